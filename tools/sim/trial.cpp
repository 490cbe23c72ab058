// quarrow-sim race --time-trial: the practice ride of the game with its
// time trial, ridden from a controls file. Every lap end starts the next
// attempt; a lap that beats the ghost (or the first timed lap) is kept as the
// track's fast lap and the ghost rides it in the attempts that follow, as
// the game does. Prints a row per lap and the best lap.
#include <cmath>
#include <cstring>

#include "files/files.h"
#include "race/results.h"
#include "tools/sim/sim_race.h"

namespace {

// The demo session's hooks with a counter in front of the lap-end rotation,
// so the command sees each lap end and whether its lap became the ghost.
struct TrialWatch {
    RaceDemoHooks inner;
    int lap_ends;  // rotations seen
    bool kept;     // the last lap end kept its lap as the fast lap
};

void watch_rotate(void *ctx, RaceSession &r, bool keep) {
    TrialWatch &w = *(TrialWatch *)ctx;
    w.lap_ends++;
    w.kept = keep;
    w.inner.rotate(w.inner.ctx, r, keep);
}

// The other demo hooks pass straight through to the session.
void pass_history_clear(void *ctx, RaceSession &r) {
    const RaceDemoHooks &h = ((TrialWatch *)ctx)->inner;
    h.history_clear(h.ctx, r);
}
void pass_history_pose(void *ctx, RaceSession &r, int slot) {
    const RaceDemoHooks &h = ((TrialWatch *)ctx)->inner;
    h.history_pose(h.ctx, r, slot);
}
void pass_record_start(void *ctx, RaceSession &r) {
    const RaceDemoHooks &h = ((TrialWatch *)ctx)->inner;
    h.record_start(h.ctx, r);
}
void pass_step(void *ctx, RaceSession &r) {
    const RaceDemoHooks &h = ((TrialWatch *)ctx)->inner;
    h.step(h.ctx, r);
}
void pass_close(void *ctx, RaceSession &r) {
    const RaceDemoHooks &h = ((TrialWatch *)ctx)->inner;
    h.close(h.ctx, r);
}
int pass_ghost_load(void *ctx, RaceSession &r) {
    const RaceDemoHooks &h = ((TrialWatch *)ctx)->inner;
    return h.ghost_load(h.ctx, r);
}

void time_text(int ticks, char *buf, int size) {
    if (ticks > 0) results_format_time(ticks, buf, size);
    else snprintf(buf, (size_t)size, "%10s", "-");
}

} // namespace

int sim_time_trial_ride(RaceRun &run, const SimRaceOptions &o, ControlsScript &script, TelemetryWriter &tw) {
    RaceSession &r = run.race;
    if (!gate_tables_timed(run.track.gates)) {
        fprintf(stderr, "quarrow-sim: a time trial needs timing gates; track '%s' has none\n", o.track);
        return 1;
    }
    TrialWatch watch;
    memset(&watch, 0, sizeof watch);
    watch.inner = r.hooks.demo;
    RaceDemoHooks &h = r.hooks.demo;
    h = RaceDemoHooks{&watch,      pass_history_clear, pass_history_pose, pass_record_start,
                      pass_step,   pass_close,         pass_ghost_load,   watch_rotate};

    printf("%4s | %10s | %10s | %s\n", "Lap", "Lap Time", "Ghost Lap", "Ghost");
    const GateTables &g = run.track.gates;
    const int lap_end = g.first_lap_count + g.normal_lap_count - 1; // position that ends a timed lap
    const int first_tick = r.tick;
    const long long cap = first_tick + llround(o.max_minutes * 60 * TICKS_PER_SECOND);
    int timed = 0, seen = 0, ghost_ticks = 0;
    int ghost_start = -1; // tick the ghost set off on its lap, with the attempt
    while (timed < o.laps && r.tick < cap) {
        race_set_local_controls(r, controls_script_at(script, r.tick - first_tick));
        race_step(r);
        telemetry_step(tw, r, r.local_slot);
        // The ghost home before the rider: the time it took round.
        const GateProgress &ghost = r.riders[1].progress;
        if (ghost_start >= 0 && r.riders[1].present && r.riders[1].kind == ReplayedRider && ghost_ticks == 0 &&
            ghost.gates_passed > lap_end && lap_end < ghost.tick_count && ghost.passing_ticks[lap_end] >= 0)
            ghost_ticks = ghost.passing_ticks[lap_end] - ghost_start;
        if (watch.lap_ends == seen) continue;
        seen = watch.lap_ends;
        ghost_start = r.tick;
        int ghost_lap = ghost_ticks;
        ghost_ticks = 0;
        // The first crossing of the line starts the first attempt; it is no lap.
        if (r.last_lap <= 0) continue;
        timed++;
        char lap[32], ghost_text[32];
        time_text(r.last_lap, lap, sizeof lap);
        time_text(ghost_lap, ghost_text, sizeof ghost_text);
        printf("%4d | %s | %s | %s\n", timed, lap, ghost_text, watch.kept ? "new" : "kept");
    }
    r.hooks.demo = watch.inner;
    char best[32];
    time_text(r.best_lap, best, sizeof best);
    printf("\nbest lap: %s\n", best);
    char fast[DEMO_NAME_SIZE];
    demo_track_file(run.track.folder, DEMO_FAST_LAP, fast, sizeof fast);
    // A data name of the game lives in the home folder.
    const char *home = fast[0] == '@' ? file_home_folder() : nullptr;
    printf("ghost: %s%s\n", home ? home : "", home ? fast + 1 : fast);
    fflush(stdout);
    if (timed < o.laps) {
        fprintf(stderr, "quarrow-sim: time cap of %g simulated minutes reached after %d of %d timed laps\n",
                o.max_minutes, timed, o.laps);
        return 2;
    }
    return 0;
}
