// The hooks a headless race runs with: robots ride with the robot
// controller on the lines of the chosen skill (learning written back with
// --learn); with --record the race is recorded as a demo.
#include <cstdio>

#include "ai/autopilot.h"
#include "demo/session.h"
#include "race/race.h"
#include "track/track.h"
#include "tools/sim/sim_race.h"

namespace {
AiSession g_ai; // the robots of the one race a run of the tool holds
DemoSession g_demo; // its recording (--record)
}

void sim_race_install_hooks(RaceSession &r, const SimRaceOptions &o) {
    ai_init(g_ai, o.learn);
    ai_install_hooks(r, g_ai);
    if (o.record) {
        demo_session_init(g_demo);
        snprintf(g_demo.record_name, sizeof g_demo.record_name, "%s", o.record);
        demo_session_attach(g_demo, r);
    }
}

void sim_race_report(const RaceSession &r) {
    int robots = 0, finished = 0, stalled = 0;
    float longest = 0;
    printf("\n%4s | %-11s | %4s | %12s | %s\n", "No.", "Personality", "Laps", "Mean Lap (s)", "Longest Stall (s) at x z");
    for (int s = 0; s < RACE_SLOTS; s++) {
        const RaceRider &rd = r.riders[s];
        if (!rd.bike || rd.kind != AIRider) continue;
        robots++;
        finished += rd.progress.finished;
        float stall = (float)(g_ai.riders[s].longest_stall * STEP_SECONDS);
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
               laps, timed ? sum / timed : 0.0, stall, g_ai.riders[s].stall_at[0], g_ai.riders[s].stall_at[1]);
    }
    if (robots > 0)
        printf("robots: %d raced, %d finished, %d stuck for 20 s or more, longest stall %.1f s\n", robots, finished,
               stalled, longest);
}
