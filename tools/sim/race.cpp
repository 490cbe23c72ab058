// quarrow-sim race: runs a whole race without drawing and prints the final
// order (or the running order when the time cap stops it) as rows of the
// results table, followed by every rider's lap times.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <vector>

#include "files/files.h"
#include "files/log.h"
#include "race/race.h"
#include "race/results.h"
#include "track/track.h"
#include "tools/sim/sim.h"
#include "tools/sim/sim_race.h"

const char *const SIM_RACE_USAGE = "race --track NAME [--laps N | --minutes M] [--controls FILE] [--robots N] "
                                   "[--skill 0|1|2] [--learn] [--seed S] [--results FILE] [--max-minutes M] [--bike ID] "
                                   "[--erode N] [--record FILE] [--save-heights FILE] [--quiet] [--telemetry FILE] "
                                   "[--time-trial]";

namespace {

constexpr double RACE_MAX_MINUTES = 24 * 60;    // longest time cap and time limit accepted
constexpr int RACE_MAX_LAPS = 10000;            // most laps accepted
constexpr int RACE_MAX_ROBOTS = RACE_SLOTS - 1; // robots beside the local rider

// Fills o with defaults, parses the arguments and checks how they combine. On any error it prints
// the reason and returns false.
bool race_options(int argc, char **argv, SimRaceOptions &o) {
    memset(&o, 0, sizeof o);
    o.max_minutes = 30;
    o.seed = 1;
    o.skill = 1;
    o.bike = "crf450(2013)";
    bool has_laps = false;
    // The seed is parsed as an int and then converted, so --seed -1 becomes 4294967295.
    int seed = (int)o.seed;
    const SimOption options[] = {
        {"--track", SIM_TEXT, &o.track, nullptr},         {"--controls", SIM_TEXT, &o.controls, nullptr},
        {"--results", SIM_TEXT, &o.results, nullptr},     {"--bike", SIM_TEXT, &o.bike, nullptr},
        {"--record", SIM_TEXT, &o.record, nullptr},       {"--laps", SIM_INT, &o.laps, &has_laps},
        {"--minutes", SIM_DOUBLE, &o.minutes, nullptr},   {"--max-minutes", SIM_DOUBLE, &o.max_minutes, nullptr},
        {"--robots", SIM_INT, &o.robots, nullptr},        {"--skill", SIM_INT, &o.skill, nullptr},
        {"--seed", SIM_INT, &seed, nullptr},              {"--erode", SIM_ERODE, &o.erode, nullptr},
        {"--learn", SIM_FLAG, &o.learn, nullptr},         {"--quiet", SIM_FLAG, &o.quiet, nullptr},
        {"--time-trial", SIM_FLAG, &o.time_trial, nullptr}, {"--telemetry", SIM_TEXT, &o.telemetry, nullptr},
        {"--save-heights", SIM_TEXT, &o.save_heights, nullptr},
    };
    bool ok = sim_parse_options(argc, argv, options, (int)(sizeof options / sizeof options[0]), SIM_RACE_USAGE, nullptr);
    o.seed = (unsigned)seed;
    if (!ok) return false;
    if (!o.track) {
        fprintf(stderr, "quarrow-sim: race needs --track NAME\n");
        return false;
    }
    if (o.time_trial && (!o.controls || o.robots > 0 || o.minutes > 0 || o.record || o.results)) {
        fprintf(stderr, "quarrow-sim: a time trial is ridden alone from --controls FILE, against the clock and the "
                        "ghost (no --robots, --minutes, --record or --results)\n");
        return false;
    }
    if (o.telemetry && !o.controls) {
        fprintf(stderr, "quarrow-sim: --telemetry records the local rider: give --controls FILE\n");
        return false;
    }
    // Without --laps a timed race asks for 1 lap and a lap race for 3.
    if (!has_laps) o.laps = o.minutes > 0 ? 1 : 3;
    // A timed race may stop at the lap in which time runs out (--laps 0).
    int least_laps = o.minutes > 0 ? 0 : 1;
    if (o.laps < least_laps || o.laps > RACE_MAX_LAPS) {
        fprintf(stderr, "quarrow-sim: --laps must lie between %d and %d\n", least_laps, RACE_MAX_LAPS);
        return false;
    }
    if (o.minutes < 0 || o.minutes > RACE_MAX_MINUTES || o.max_minutes <= 0 || o.max_minutes > RACE_MAX_MINUTES) {
        fprintf(stderr, "quarrow-sim: --minutes and --max-minutes must lie between 0 and %.0f\n", RACE_MAX_MINUTES);
        return false;
    }
    if (o.robots < 0 || o.robots > RACE_MAX_ROBOTS) {
        fprintf(stderr, "quarrow-sim: --robots must lie between 0 and %d\n", RACE_MAX_ROBOTS);
        return false;
    }
    // Asking for more robots than the roster holds only warns.
    if (o.robots > ROSTER_SIZE)
        fprintf(stderr, "quarrow-sim: the roster holds %d robots: %d of the %d asked for race\n", ROSTER_SIZE,
                ROSTER_SIZE, o.robots);
    if (o.skill < 0 || o.skill > 2) {
        fprintf(stderr, "quarrow-sim: --skill must be 0, 1 or 2\n");
        return false;
    }
    if (!o.controls && o.robots == 0) {
        fprintf(stderr, "quarrow-sim: race needs a rider: --controls FILE for the local rider, or robots\n");
        return false;
    }
    if (!sim_check_bike("--bike", o.bike)) return false;
    // Files written after the race: a folder that is not there is known now,
    // not after minutes of racing.
    const char *outputs[3][2] = {{"--results", o.results}, {"--record", o.record}, {"--save-heights", o.save_heights}};
    for (const auto &out : outputs) {
        // Names starting with @ are not checked. Names without a slash lie in the working folder
        // and need no check.
        if (!out[1] || out[1][0] == '@') continue;
        char folder[FILE_PATH_MAX];
        snprintf(folder, sizeof folder, "%s", out[1]);
        char *slash = strrchr(folder, '/');
        if (!slash) continue;
        // Cuts at the last slash: "out/r.csv" gives out, while "/r.csv" keeps the slash and gives
        // /.
        slash[slash == folder ? 1 : 0] = 0;
        struct stat st;
        if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
            fprintf(stderr, "quarrow-sim: %s %s: the folder %s %s\n", out[0], out[1], folder,
                    stat(folder, &st) != 0 ? "does not exist" : "is not a folder");
            return false;
        }
    }
    return true;
}

// "laps done, simulated time, real-time factor" on the error stream.
void progress_line(SimProgress &p, const RaceSession &r) {
    // The real-time factor is simulated over real seconds: 120 s simulated in 10 s real prints
    // x12.0.
    double real = sim_progress_elapsed(p);
    double simulated = r.tick * STEP_SECONDS;
    // Laps are those of the current leader, the first in the running order.
    int leader_laps = r.standings_count > 0 ? race_laps(r, r.standings[0].slot) : 0;
    char target[32];
    if (r.target_laps == TARGET_LAPS_UNKNOWN) snprintf(target, sizeof target, "?");
    else snprintf(target, sizeof target, "%d", r.target_laps);
    sim_progress_line(p, "race: laps %d/%s, %.1f s simulated, x%.1f real time", leader_laps, target, simulated,
                      real > 0 ? simulated / real : 0.0);
}

void print_order(const RaceSession &r) {
    sim_print_standings(r);
    // Uses the same choice of order as sim_print_standings, so the lap lines follow the rows
    // printed above.
    const StandingsEntry *order = r.over ? r.final_standings : r.standings;
    int count = r.over ? r.final_count : r.standings_count;
    printf("\n%4s | %4s | %10s\n", "No.", "Lap", "Lap Time");
    for (int i = 0; i < count; i++) {
        const RaceRider &rd = r.riders[order[i].slot];
        int laps = race_laps(r, order[i].slot);
        for (int l = 1; l <= laps; l++) {
            // A negative lap time prints as "-".
            int t = lap_time(r.track->gates, rd.progress, l, r.start_tick);
            char text[32];
            if (t < 0) snprintf(text, sizeof text, "%10s", "-");
            else results_format_time(t, text, sizeof text);
            printf("%4s | %4d | %s\n", rd.number, l, text);
        }
    }
}

// The ground's heights as a terrain.hf with raw heights (header, ':', then
// every sample as 16 bits, little-endian, row by row), so that the ruts a
// race cut can be looked at (quarrow-view --track NAME --heights FILE).
bool save_heights(const Terrain &t, const char *path) {
    FILE *f = fopen(path, "wb");
    if (!f) return false;
    const float lo = t.min_height, hi = t.max_height;
    // Maps lo..hi onto 0..65535. Flat ground gets scale 0, so every sample is 0.
    const float scale = hi > lo ? 65535.0f / (hi - lo) : 0.0f;
    bool ok = fprintf(f, "%d %f %f %f\n:", t.n, (double)t.cell_size, (double)lo, (double)hi) > 0;
    std::vector<unsigned char> row((size_t)t.samples * 2);
    // Writing stops at the first failed write; the one row buffer is reused for every row.
    for (int j = 0; ok && j < t.samples; j++) {
        for (int i = 0; i < t.samples; i++) {
            // Rounds to nearest: with lo 0 and hi 10, height 5 gives 32767.5 + 0.5, stored as
            // 32768.
            const float q = (t.heights[(size_t)j * t.samples + i] - lo) * scale + 0.5f;
            const unsigned v = q <= 0.0f ? 0u : q >= 65535.0f ? 65535u : (unsigned)q;
            row[2 * i] = (unsigned char)(v & 255);
            row[2 * i + 1] = (unsigned char)(v >> 8);
        }
        ok = fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    // The close result counts, so a failure while flushing buffered data also returns false.
    return fclose(f) == 0 && ok;
}

} // namespace

// Exits 0 when done, 1 when a track, file, demo or setup failed, and 2 for bad options or when the
// simulated time cap came first.
int sim_race(int argc, char **argv) {
    SimRaceOptions o;
    if (!race_options(argc, argv, o)) return 2;
    ControlsScript script;
    if (int rc = sim_start(script, o.controls)) return rc;
    std::unique_ptr<RaceRun> run(new RaceRun());
    Track &track = run->track;
    if (!sim_load_track(track, o.track)) {
        controls_script_free(script);
        return 1;
    }
    // Without timing gates the race still runs; this is only a warning.
    if (!gate_tables_timed(track.gates))
        fprintf(stderr, "quarrow-sim: warning: track '%s' has no timing gates; no lap can be completed\n", o.track);

    TelemetryWriter telemetry;
    // Zeroed before the optional open; the steps and the close below use it whether or not a file
    // was opened.
    memset(&telemetry, 0, sizeof telemetry);
    if (o.telemetry && !telemetry_open(telemetry, o.telemetry)) {
        fprintf(stderr, "quarrow-sim: can't write the telemetry file %s\n", o.telemetry);
        track_free(track);
        controls_script_free(script);
        return 1;
    }

    RaceSession &r = run->race;
    race_init(r);
    r.track = &track;
    r.erode = o.erode;
    sim_race_install_hooks(run->hooks, r, o);

    // The local rider takes the first grid place and robots follow, up to RACE_SLOTS. --controls
    // with --robots 3 gives human, robot, robot, robot.
    static int grid[RACE_SLOTS];
    int w = 0;
    if (o.controls) grid[w++] = GRID_HUMAN;
    for (int i = 0; i < o.robots && w < RACE_SLOTS; i++) grid[w++] = GRID_ROBOT;
    RaceSetup a;
    memset(&a, 0, sizeof a);
    a.grid = o.time_trial ? nullptr : grid; // no grid: practice, where the time trial runs
    // A limit in ticks, 0 without --minutes; 1.5 minutes gives 90 times TICKS_PER_SECOND.
    a.time_limit = (int)llround(o.minutes * 60 * TICKS_PER_SECOND);
    a.laps = o.laps;
    a.skill = o.skill;
    a.local_bike = o.bike;
    a.apply_setup = true;
    a.record_demo = o.record != nullptr;
    // race_setup draws from this generator, seeded with --seed.
    std::mt19937 rng(o.seed);
    int code = 0;
    bool ready = race_setup(r, a, rng);
    if (ready && o.robots > 0 && !o.time_trial) sim_race_lines_warning(run->hooks, o.track);
    if (!ready) {
        fprintf(stderr, "quarrow-sim: the race could not be set up\n");
        code = 1;
    } else if (o.record && !demo_recording(run->hooks.demo.recorder)) {
        fprintf(stderr, "quarrow-sim: %s\n", message_newest());
        sim_race_finish(run->hooks, r);
        code = 1;
    } else if (o.time_trial) {
        code = sim_time_trial_ride(*run, o, script, telemetry);
        sim_race_finish(run->hooks, r);
    } else {
        SimProgress progress;
        sim_progress_init(progress, o.quiet);
        // The cap counts simulated ticks, not wall-clock time.
        long long cap = llround(o.max_minutes * 60 * TICKS_PER_SECOND);
        while (!r.over && r.tick < cap) {
            if (o.controls) race_set_local_controls(r, controls_script_at(script, r.tick));
            race_step(r);
            telemetry_step(telemetry, r, r.local_slot);
            // The clock is read only every 128 ticks rather than on every step.
            if ((r.tick & 127) == 0 && sim_progress_due(progress)) progress_line(progress, r);
        }
        sim_progress_end(progress);

        // The order is printed first, then reported, then finished; the finish reports whether the
        // demo was kept.
        print_order(r);
        sim_race_report(run->hooks, r);
        bool demo_kept = sim_race_finish(run->hooks, r);
        fflush(stdout);
        if (!demo_kept) {
            fprintf(stderr, "quarrow-sim: %s\n", message_newest());
            code = 1;
        }
        // Reaching the cap gives 2, replacing a 1 from the demo.
        if (!r.over) {
            fprintf(stderr, "quarrow-sim: time cap of %g simulated minutes reached before every rider finished\n",
                    o.max_minutes);
            code = 2;
        } else if (o.results) {
            // A results file needs a winner who finished; without one only a message is printed
            // and the exit code is unchanged.
            if (r.final_count == 0 || !r.riders[r.final_standings[0].slot].progress.finished) {
                fprintf(stderr, "quarrow-sim: the winner did not finish; no results file written\n");
            } else if (!race_results_write(r, o.results)) {
                fprintf(stderr, "quarrow-sim: can't write the results file %s: %s\n", o.results, strerror(errno));
                code = 1;
            }
        }
    }
    // A failed close sets 1 only when no other code was set.
    if (!telemetry_close(telemetry)) {
        fprintf(stderr, "quarrow-sim: writing the telemetry file %s failed\n", o.telemetry);
        if (code == 0) code = 1;
    }
    // The heights are saved after the race, so they include the ruts it cut. They are saved even
    // when the race could not be set up, and a failure sets 1 over any earlier code.
    if (o.save_heights && !save_heights(track.terrain, o.save_heights)) {
        fprintf(stderr, "quarrow-sim: can't write the heights file %s: %s\n", o.save_heights, strerror(errno));
        code = 1;
    }
    // The race is freed before the track, because r.track points at it.
    race_free(r);
    track_free(track);
    controls_script_free(script);
    return code;
}
