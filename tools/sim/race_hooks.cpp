// The hooks a headless race runs with: robots ride with the robot
// controller on the lines of the chosen skill (learning written back with
// --learn); with --record the race is recorded as a demo.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/autopilot.h"
#include "demo/session.h"
#include "race/race.h"
#include "race/review.h"
#include "track/track.h"
#include "tools/sim/sim_race.h"

// Sets up the robot controller on the race first. A demo session is then attached only when
// --record names a file or the race is a time trial. sim_race_finish is the call that saves lines,
// closes the demo and frees both sessions.
void sim_race_install_hooks(SimRaceHooks &h, RaceSession &r, const SimRaceOptions &o) {
    ai_init(h.ai, o.learn);
    ai_install_hooks(r, h.ai);
    // A time trial records even without --record. In that case no name is copied into record_name.
    h.recording = o.record != nullptr || o.time_trial;
    if (h.recording) {
        demo_session_init(h.demo);
        if (o.record) snprintf(h.demo.record_name, sizeof h.demo.record_name, "%s", o.record);
        demo_session_attach(h.demo, r);
    }
}

// The race's save and close hooks run before ai_free and demo_session_free release the sessions
// behind them. The function returns false only when a recording was made and the demo reports
// record_failed.
bool sim_race_finish(SimRaceHooks &h, RaceSession &r) {
    // Learned lines are kept as the game keeps them at exit.
    if (r.hooks.ai.save_lines) r.hooks.ai.save_lines(r.hooks.ai.ctx, r);
    // And the demo is closed and put in place as at exit.
    if (r.hooks.demo.close) r.hooks.demo.close(r.hooks.demo.ctx, r);
    // This is read before demo_session_free, while the flag is still in the session.
    bool kept = !h.recording || !h.demo.record_failed;
    ai_free(h.ai);
    if (h.recording) demo_session_free(h.demo);
    h.recording = false;
    return kept;
}

void sim_race_report(const SimRaceHooks &h, const RaceSession &r) {
    // Each robot adds at most one to each count. For example, a robot with three falls still adds
    // one to fell.
    int robots = 0, finished = 0, stalled = 0, standing = 0, missed = 0, cut = 0, lapped = 0, lineless = 0, fell = 0;
    float longest = 0;
    std::vector<double> laps_after_first;
    std::string without_lines;
    printf("\n%4s | %-11s | %4s | %12s | %6s | %7s | %5s | %s\n", "No.", "Personality", "Laps", "Mean Lap (s)",
           "Missed", "Cut (s)", "Falls", "Longest Stall (s) at x z");
    for (int s = 0; s < RACE_SLOTS; s++) {
        const RaceRider &rd = r.riders[s];
        if (!rd.bike || rd.kind != AIRider) continue;
        const AiRider &a = h.ai.riders[s];
        robots++;
        finished += rd.progress.finished;
        // longest_stall is counted in ticks, and STEP_SECONDS turns it into seconds. A 7 s stall
        // counts in standing (5 s or more) but not in stalled (20 s or more).
        float stall = (float)(a.longest_stall * STEP_SECONDS);
        if (stall > longest) longest = stall;
        stalled += stall >= 20;
        standing += stall >= 5;
        int laps = race_laps(r, s);
        // A robot is lapped when it finished with fewer laps than the target, such as 3 of 4. When
        // the target is unknown, no robot counts.
        lapped += rd.progress.finished && r.target_laps != TARGET_LAPS_UNKNOWN && laps < r.target_laps;
        int gates_missed = race_missed_gates(r, s);
        missed += gates_missed > 0;
        int penalty = race_cut_penalty(r, s);
        cut += penalty > 0;
        // Every fall keeps the rider off the bike for 4 s or more.
        int falls = rd.bike->control.crash_count;
        fell += falls > 0;
        if (a.lineless_ticks > 0) {
            lineless++;
            without_lines += " ";
            without_lines += rd.number;
        }
        double sum = 0;
        int timed = 0;
        // Laps run from 1 to the laps ridden. A lap time of zero or less is skipped, so the mean
        // covers only timed laps. Only laps from 2 on feed the median, which leaves out the first
        // lap.
        for (int l = 1; l <= laps; l++) {
            int t = lap_time(r.track->gates, rd.progress, l, r.start_tick);
            if (t <= 0) continue;
            sum += t * STEP_SECONDS, timed++;
            if (l >= 2) laps_after_first.push_back(t * STEP_SECONDS);
        }
        printf("%4s | %-11s | %4d | %12.2f | %6d | %7.1f | %5d | %5.1f at %.0f %.0f\n", rd.number,
               rd.personality ? rd.personality : "-", laps, timed ? sum / timed : 0.0, gates_missed,
               penalty * STEP_SECONDS, falls, stall, a.stall_at[0], a.stall_at[1]);
    }
    // With no robots, neither the summary nor the missed-gate list is printed.
    if (robots == 0) return;
    printf("robots: %d raced, %d finished, %d stuck for 20 s or more, longest stall %.1f s\n", robots, finished,
           stalled, longest);
    double median = 0;
    if (!laps_after_first.empty()) {
        std::sort(laps_after_first.begin(), laps_after_first.end());
        size_t n = laps_after_first.size();
        // With an even count, the two middle times are averaged: 50, 52, 54 and 60 give (52 + 54)
        // / 2 = 53.
        median = n % 2 ? laps_after_first[n / 2] : (laps_after_first[n / 2 - 1] + laps_after_first[n / 2]) / 2;
    }
    printf("review: median lap %.1f s (laps 2 on), %d missed a gate, %d with a cutting penalty, %d lapped, %d stood "
           "still 5 s or more, %d fell off, %d without riding lines, %d overtakes\n",
           median, missed, cut, lapped, standing, fell, lineless, race_overtakes(r));
    if (lineless > 0) printf("robots without riding lines:%s\n", without_lines.c_str());
    // Where the robots miss gates: each gate with the robots' misses of it,
    // most missed first, so that a track maker sees which gate to look at.
    const GateTables &g = r.track->gates;
    // A negative gate_count gives an empty table rather than a bad size.
    std::vector<int> misses(g.gate_count > 0 ? g.gate_count : 0, 0);
    for (int s = 0; s < RACE_SLOTS; s++) {
        const RaceRider &rd = r.riders[s];
        if (!rd.bike || rd.kind != AIRider) continue;
        // Only sequence entries present in both counts are read. A negative passing tick marks a
        // miss, and sequence indices that map outside the gate table are dropped.
        int count = std::min(rd.progress.gates_passed, rd.progress.tick_count);
        for (int k = 0; k < count; k++) {
            int gi = gate_sequence_gate(g, k);
            if (rd.progress.passing_ticks[k] < 0 && gi >= 0 && gi < g.gate_count) misses[gi]++;
        }
    }
    std::vector<int> order;
    for (int gi = 0; gi < (int)misses.size(); gi++)
        if (misses[gi] > 0) order.push_back(gi);
    // The stable sort keeps gates with equal miss counts in gate-index order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return misses[a] > misses[b]; });
    if (order.empty()) return;
    printf("missed gates (x z: misses):");
    for (int gi : order) printf(" %.0f %.0f: %d;", g.gates[gi].position[0], g.gates[gi].position[2], misses[gi]);
    printf("\n");
}

// Returns false only when the store has stretches and each of them holds at least one line. A
// negative skill names the lines file of skill 0.
bool sim_race_lines_warning(const SimRaceHooks &h, const char *track) {
    const LineStore &s = h.ai.store;
    int empty = 0;
    for (int st = 0; st < s.stretches; st++) empty += lines_count(s, st) == 0;
    if (s.stretches > 0 && empty == 0) return false;
    const char *file = lines_file_name(h.ai.skill < 0 ? 0 : h.ai.skill);
    // With no stretches, or all of them empty, the robots wait at the start. Otherwise the warning
    // gives the number of empty stretches, such as 3 of 12.
    if (s.stretches <= 0 || empty == s.stretches)
        fprintf(stderr, "quarrow-sim: warning: track '%s' has no riding lines (%s): robots wait at the start\n",
                track, file);
    else
        fprintf(stderr, "quarrow-sim: warning: track '%s': %d of %d stretches have no riding lines (%s)\n", track,
                empty, s.stretches, file);
    return true;
}
