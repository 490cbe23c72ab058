// Cost of the robot riders: a race of 20 and of 40 robots on the default
// stock track, each step split into the robots' controllers and the rest of
// the race step (collisions, world step, bike steps, gates) for the same
// bikes in the same run. Thread CPU time, so that other work on the machine
// does not count. Prints the real-time factors with and without the robots'
// controllers and the share the controllers add.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "ai/autopilot.h"
#include "files/files.h"
#include "race/race.h"

namespace {

constexpr int ROBOT_COUNTS[] = {20, 40};
constexpr int COUNTS = 2;
constexpr int WARM_TICKS = 8 * TICKS_PER_SECOND;     // after the gate drop, before measuring
constexpr int RACE_TICKS = 60 * TICKS_PER_SECOND;    // measured steps of one race before a new set-up

RaceSession g_race;
AiSession g_ai;
double g_seconds[COUNTS][2]; // per step: [0] robots' controllers, [1] the rest of the race step

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

bool race_start(int robots, unsigned seed) {
    static int grid[RACE_SLOTS];
    memset(grid, 0, sizeof grid);
    for (int i = 0; i < robots; i++) grid[i] = GRID_ROBOT;
    RaceSetup a;
    memset(&a, 0, sizeof a);
    a.grid = grid;
    a.laps = 3;
    a.skill = 1;
    a.track = "tracks/rabbithill";
    std::mt19937 rng(seed);
    if (!race_setup(g_race, a, rng)) return false;
    // The robots' controllers are called here, not from the race step,
    // so that the two parts can be timed apart.
    g_race.hooks.ai.controls = nullptr;
    while (g_race.tick < g_race.start_tick + WARM_TICKS) {
        for (int s = 0; s < RACE_SLOTS; s++)
            if (g_race.riders[s].bike && g_race.riders[s].kind == AIRider) auto_pilot_step(g_ai, g_race, s);
        race_step(g_race);
    }
    return true;
}

void BM_RobotRace(benchmark::State &state) {
    int which = (int)state.range(0);
    int robots = ROBOT_COUNTS[which];
    race_init(g_race);
    ai_init(g_ai, false);
    ai_install_hooks(g_race, g_ai);
    if (!race_start(robots, 1)) {
        state.SkipWithError("the race could not be set up (stock data missing?)");
        return;
    }
    double ai = 0, rest = 0;
    long steps = 0, since = 0;
    for (auto _ : state) {
        if (since == RACE_TICKS) {
            state.PauseTiming();
            race_start(robots, 1 + (unsigned)steps);
            since = 0;
            state.ResumeTiming();
        }
        double t0 = cpu_seconds();
        for (int s = 0; s < RACE_SLOTS; s++)
            if (g_race.riders[s].bike && g_race.riders[s].kind == AIRider) auto_pilot_step(g_ai, g_race, s);
        double t1 = cpu_seconds();
        race_step(g_race);
        double t2 = cpu_seconds();
        ai += t1 - t0;
        rest += t2 - t1;
        state.SetIterationTime(t2 - t0);
        steps++;
        since++;
    }
    g_seconds[which][0] = ai / (double)steps;
    g_seconds[which][1] = rest / (double)steps;
    state.counters["robots"] = robots;
    state.counters["ai_us_per_step"] = ai / (double)steps * 1e6;
    state.counters["race_us_per_step"] = rest / (double)steps * 1e6;
    race_free(g_race);
    ai_free(g_ai);
}

BENCHMARK(BM_RobotRace)->DenseRange(0, COUNTS - 1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2048);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!file_locate_data()) {
        fprintf(stderr, "ai_bench: can't find the stock data folder\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\n%8s %14s %14s %14s %14s %10s\n", "robots", "race us/step", "robots us/step", "RTF without",
           "RTF with", "AI adds");
    for (int i = 0; i < COUNTS; i++) {
        double a = g_seconds[i][0], r = g_seconds[i][1];
        if (r <= 0) continue; // filtered out
        printf("%8d %14.1f %14.1f %14.2f %14.2f %9.1f%%\n", ROBOT_COUNTS[i], r * 1e6, a * 1e6, STEP_SECONDS / r,
               STEP_SECONDS / (r + a), 100.0 * a / r);
    }
    return 0;
}
