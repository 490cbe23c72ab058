// The main loop's race hooks: the loop's grid, limits and controls handed to
// the race session, and the race's state read back into the loop's record.
// The race carries the game's demo session: every race is recorded when the
// Record Demo setting says so, and a demo named on the command line (or
// chosen) replaces the grid's riders with the demo's.
#include "core/race_link.h"

#include <cstring>
#include <ctime>
#include <random>

#include "ai/autopilot.h"
#include "bike/setup.h"
#include "core/config.h"
#include "core/game.h"
#include "demo/session.h"
#include "files/log.h"
#include "race/race.h"
#include "track/track.h"

namespace {

RaceSession g_race;      // zero until race_init on first use
SeriesList g_series;     // filled by the series hook at start-up
DemoSession g_demo;      // attached to g_race while g_demo_ready
bool g_ready;            // race_init has run
bool g_demo_ready;       // g_demo is allocated and attached
AiSession g_ai;          // the robots of the game's races; hooks installed with the race

RaceSession &race() {
    if (!g_ready) {
        race_init(g_race);
        g_race.results_file = "@results.txt";
        g_race.series = &g_series;
        g_series.active_series = g_series.active_event = -1;
        // Robots ride the stock lines; the player's riding is learned into
        // them and written back only with --learn.
        ai_init(g_ai, game_learning());
        ai_install_hooks(g_race, g_ai);
        g_ready = true;
    }
    if (!g_demo_ready) {
        demo_session_init(g_demo);
        demo_session_attach(g_demo, g_race);
        g_demo_ready = true;
    }
    return g_race;
}

// The shuffles and the gate drop of the game's races; seeded once per run.
std::mt19937 &race_rng() {
    static std::mt19937 rng((unsigned)time(nullptr));
    return rng;
}

void link_series_load(GameRun &g) {
    race();
    // Series name tracks by their folder under "tracks/".
    static const char *names[MAX_TRACKS];
    int count = 0;
    for (int i = 0; i < g.tracks.count; i++) {
        const char *slash = strrchr(g.tracks.folders[i], '/');
        names[count++] = slash ? slash + 1 : g.tracks.folders[i];
    }
    series_load_all(g_series, names, count, g.debug_level);
}

void link_race_lookup(GameRun &g) {
    RaceSession &r = race();
    g.track_loaded = r.track && r.track->loaded;
    for (int s = 0; s < RIDER_SLOTS; s++) {
        g.slot_has_bike[s] = r.riders[s].bike != nullptr;
        g.slot_local[s] = r.riders[s].bike && r.riders[s].kind == LocalRider;
    }
    g.viewed_slot = r.viewed_slot < RACE_SLOTS ? r.viewed_slot : NO_SLOT;
    g.time_trial_running = r.practice && r.track && gate_tables_timed(r.track->gates);
}

void link_race_setup(GameRun &g, const LoopRaceRequest &q) {
    RaceSession &r = race();
    r.debug_level = g.debug_level;
    r.erode = g.cmd && g.cmd->erode > 0 ? (int)g.cmd->erode : 0;
    const RiderSetup &setup = rider_setup();
    RaceSetup a;
    memset(&a, 0, sizeof a);
    a.grid = q.grid;
    a.playback = q.replay;
    a.record_demo = q.record_demo;
    a.time_limit = q.time_limit_steps;
    a.laps = q.laps;
    a.skill = q.skill;
    a.track = q.track;
    a.online = g.online;
    a.local_bike = bike_catalogue()[bike_menu_index(setup.bike)].id;
    a.local_number = setup.number[0] ? setup.number : nullptr;
    a.local_name = setup.name[0] ? setup.name : nullptr;
    a.apply_setup = true;
    a.tester = g.cmd && g.cmd->practice;
    int backups = g.config ? g.config->demo_backups : 0;
    g_demo.backups = backups < 0 ? 0 : backups > DEMO_MAX_BACKUPS ? DEMO_MAX_BACKUPS : backups;
    if (q.replay && g.demo_to_play) {
        // Watching a demo with nobody of our own on the grid: a recording
        // would hold no rider and replace the last race's demo with an empty
        // one, so there is nothing to record.
        bool own_rider = false;
        for (int s = 0; q.grid && s < RIDER_SLOTS; s++) own_rider = own_rider || q.grid[s] != GATE_EMPTY;
        a.record_demo = a.record_demo && own_rider;
        if (!demo_race_setup(r, g_demo, g.demo_to_play, a, race_rng()))
            log_printf("Can't play the demo %s\n", g.demo_to_play);
    } else {
        race_setup(r, a, race_rng());
    }
    link_race_lookup(g);
}

// The track of a demo named on the command line, so the first race is set
// up on it.
bool link_demo_open(GameRun &, const char *file, const char **track) {
    static char folder[DEMO_TRACK_SIZE];
    *track = nullptr;
    DemoPlayer probe;
    demo_player_init(probe);
    if (!demo_play_open(probe, file, false)) return false;
    snprintf(folder, sizeof folder, "%s", probe.header.track);
    demo_play_close(probe);
    *track = folder;
    return true;
}

// Rewind and Skip while a demo plays; --accurate-skip runs every step of a
// forward skip so the gates passed on the way count.
void link_replay_seek(GameRun &g, double seconds) {
    race();
    demo_seek(g_race, g_demo, seconds, g.cmd && g.cmd->accurate_skip);
    link_race_lookup(g);
}

bool link_race_leader_finished(GameRun &) {
    RaceSession &r = race();
    return r.standings_count > 0 && rider_finished(r, r.standings[0].slot);
}

void link_set_local_controls(GameRun &, const ControlInputs &c) { race_set_local_controls(race(), c); }

void link_race_step(GameRun &) { race_step(race()); }

void link_time_trial_reset(GameRun &g) {
    time_trial_reset(race());
    link_race_lookup(g);
}

// The viewed rider moves one place up (-1) or down (+1) the running order.
void link_view_cycle(GameRun &g, int direction) {
    RaceSession &r = race();
    if (r.standings_count == 0) return;
    int at = 0;
    for (int i = 0; i < r.standings_count; i++)
        if (r.standings[i].slot == r.viewed_slot) at = i;
    at = (at + (direction < 0 ? r.standings_count - 1 : 1)) % r.standings_count;
    r.viewed_slot = r.standings[at].slot;
    g.viewed_slot = r.viewed_slot;
}

void link_race_shutdown(GameRun &) {
    RaceSession &r = race();
    race_series_record(r);
    if (r.track && r.track->loaded && r.hooks.ai_save_lines) r.hooks.ai_save_lines(r);
    if (r.hooks.demo_close) r.hooks.demo_close(r);
    race_free(r);
    ai_free(g_ai);
    demo_session_free(g_demo);
    g_demo_ready = false;
    series_free_all(g_series);
}

} // namespace

RaceSession &game_race() { return race(); }
DemoSession &game_demo() {
    race();
    return g_demo;
}

bool game_console_demo(const char *line) {
    static const char NAMEDEMO[] = "namedemo";
    // A command follows a leading slash or backslash; the name is read from
    // right after the command's own name.
    if (!line || (line[0] != '/' && line[0] != '\\')) return false;
    if (strncmp(line + 1, NAMEDEMO, sizeof NAMEDEMO - 1) != 0) return false;
    race();
    demo_name_command(g_race, g_demo, line + sizeof NAMEDEMO);
    return true;
}
SeriesList &game_series() {
    race();
    return g_series;
}

void race_link_hooks(GameHooks &h) {
    h.series_load = link_series_load;
    h.race_setup = link_race_setup;
    h.race_lookup = link_race_lookup;
    h.race_leader_finished = link_race_leader_finished;
    h.set_local_controls = link_set_local_controls;
    h.race_step = link_race_step;
    h.time_trial_reset = link_time_trial_reset;
    h.view_cycle = link_view_cycle;
    h.demo_open = link_demo_open;
    h.replay_seek = link_replay_seek;
    h.race_shutdown = link_race_shutdown;
}
