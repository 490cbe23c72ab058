// The hooks a headless race runs with: robots ride with the robot
// controller on the lines of the chosen skill (learning written back with
// --learn); with --record the race is recorded as a demo.
#include <cstdio>

#include "ai/autopilot.h"
#include "demo/session.h"
#include "race/race.h"
#include "track/track.h"
#include "tools/sim/sim_race.h"

void sim_race_install_hooks(SimRaceHooks &h, RaceSession &r, const SimRaceOptions &o) {
    ai_init(h.ai, o.learn);
    ai_install_hooks(r, h.ai);
    h.recording = o.record != nullptr || o.time_trial;
    if (h.recording) {
        demo_session_init(h.demo);
        if (o.record) snprintf(h.demo.record_name, sizeof h.demo.record_name, "%s", o.record);
        demo_session_attach(h.demo, r);
    }
}

bool sim_race_finish(SimRaceHooks &h, RaceSession &r) {
    // Learned lines are kept as the game keeps them at exit.
    if (r.hooks.ai.save_lines) r.hooks.ai.save_lines(r.hooks.ai.ctx, r);
    // And the demo is closed and put in place as at exit.
    if (r.hooks.demo.close) r.hooks.demo.close(r.hooks.demo.ctx, r);
    bool kept = !h.recording || !h.demo.record_failed;
    ai_free(h.ai);
    if (h.recording) demo_session_free(h.demo);
    h.recording = false;
    return kept;
}

void sim_race_report(const SimRaceHooks &h, const RaceSession &r) {
    int robots = 0, finished = 0, stalled = 0;
    float longest = 0;
    printf("\n%4s | %-11s | %4s | %12s | %s\n", "No.", "Personality", "Laps", "Mean Lap (s)", "Longest Stall (s) at x z");
    for (int s = 0; s < RACE_SLOTS; s++) {
        const RaceRider &rd = r.riders[s];
        if (!rd.bike || rd.kind != AIRider) continue;
        robots++;
        finished += rd.progress.finished;
        float stall = (float)(h.ai.riders[s].longest_stall * STEP_SECONDS);
        if (stall > longest) longest = stall;
        stalled += stall >= 20;
        int laps = race_laps(r, s);
        double sum = 0;
        int timed = 0;
        for (int l = 1; l <= laps; l++) {
            int t = lap_time(r.track->gates, rd.progress, l, r.start_tick);
            if (t > 0) sum += t * STEP_SECONDS, timed++;
        }
        printf("%4s | %-11s | %4d | %12.2f | %5.1f at %.0f %.0f\n", rd.number, rd.personality ? rd.personality : "-",
               laps, timed ? sum / timed : 0.0, stall, h.ai.riders[s].stall_at[0], h.ai.riders[s].stall_at[1]);
    }
    if (robots > 0)
        printf("robots: %d raced, %d finished, %d stuck for 20 s or more, longest stall %.1f s\n", robots, finished,
               stalled, longest);
}
