// Cost of the race's own work in a step: race_step (physics plus gate tests,
// standings, start gates and hooks) against the bare physics tick of the
// same bikes, measured in the same run, for 1, 40 and 160 riders lined up
// on flat ground with a course of gates. Then the cost of the telemetry
// file: the one-rider race stepped with and without a row per step written,
// the two interleaved block by block in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <unistd.h>

#include "bike/world.h"
#include "files/files.h"
#include "race/race.h"
#include "race/telemetry.h"
#include "track/track.h"

namespace {

const int RIDER_COUNTS[] = {1, 40, 160};
constexpr int COUNTS = 3;
constexpr int RESET_TICKS = 512; // the race is set up again this often

double g_seconds_per_rider_step[2][COUNTS]; // [race, physics][count index]
double g_telemetry_step[2];                 // s per step: [with, without] the telemetry row
constexpr int TELEMETRY_BLOCK = 64;         // steps timed together before switching

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Flat ground 1024 ft square; 40 start slots in a row across the track, 12
// gates ahead of them.
Track *make_track() {
    std::string text = "startinggate:\n";
    for (int i = 0; i < 40; i++) text += "[" + std::to_string(112 + 20 * i) + " 0 1000] 0\n";
    text += "checkpoints:\n";
    for (int i = 0; i < 12; i++) text += "400 [512 0 " + std::to_string(900 - 60 * i) + "] [0 0 -1]\n";
    text += "firstlap: 0 1 2 3 4 5 6 7 8 9 10 11\nnormallap: 0 1 2 3 4 5 6 7 8 9 10 11\n";
    Track *t = (Track *)calloc(1, sizeof(Track));
    scenery_init(t->scenery);
    terrain_create(t->terrain, 7, 4.0f, 0.0f);
    terrain_update_range(t->terrain);
    timing_gates_parse(t->gates, text.data(), text.size(), 0);
    t->loaded = true;
    snprintf(t->folder, sizeof t->folder, "bench/flat");
    return t;
}

void setup(RaceSession &r, int riders, std::mt19937 &rng) {
    static int grid[RACE_SLOTS];
    for (int s = 0; s < RACE_SLOTS; s++) grid[s] = s < riders ? GRID_ROBOT : GRID_EMPTY;
    RaceSetup a;
    memset(&a, 0, sizeof a);
    a.grid = grid;
    a.laps = 3;
    race_setup(r, a, rng);
    r.tick = r.start_tick + 1; // the gates are down; every rider is racing
}

void run(benchmark::State &state, bool race) {
    int which = (int)state.range(0);
    int riders = RIDER_COUNTS[which];
    Track *track = make_track();
    RaceSession *r = new RaceSession;
    race_init(*r);
    r->track = track;
    std::mt19937 rng(1);
    setup(*r, riders, rng);
    double measured = 0;
    long steps = 0;
    for (auto _ : state) {
        if (steps > 0 && steps % RESET_TICKS == 0) setup(*r, riders, rng);
        double t0 = cpu_seconds();
        if (race) {
            race_step(*r);
        } else {
            r->world.tick = r->tick;
            physics_tick(r->world, r->table);
            r->tick++;
        }
        double s = cpu_seconds() - t0;
        state.SetIterationTime(s);
        measured += s;
        steps++;
    }
    double per_rider = measured / (double)steps / riders;
    g_seconds_per_rider_step[race ? 0 : 1][which] = per_rider;
    state.counters["us_per_rider_step"] = per_rider * 1e6;
    state.counters["riders"] = riders;
    race_free(*r);
    delete r;
    scenery_free(track->scenery);
    terrain_free(track->terrain);
    free(track);
}

// One race; each block of steps is timed with or without the telemetry row,
// the two taking turns, so both see the same riders, heat and caches.
void BM_RaceTelemetry(benchmark::State &state) {
    Track *track = make_track();
    RaceSession *r = new RaceSession;
    race_init(*r);
    r->track = track;
    std::mt19937 rng(1);
    setup(*r, 1, rng);
    char path[] = "/tmp/quarrow-race-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    TelemetryWriter tw;
    if (fd < 0 || !telemetry_open(tw, path)) {
        state.SkipWithError("can't write a telemetry file in /tmp");
        return;
    }
    double spent[2] = {0, 0};
    long counted[2] = {0, 0}, steps = 0;
    for (auto _ : state) {
        if (steps > 0 && steps % RESET_TICKS == 0) setup(*r, 1, rng);
        int with = (int)(steps / TELEMETRY_BLOCK % 2 == 0);
        double t0 = cpu_seconds();
        race_step(*r);
        if (with) telemetry_step(tw, *r, 0);
        double t = cpu_seconds() - t0;
        state.SetIterationTime(t);
        spent[with ? 0 : 1] += t;
        counted[with ? 0 : 1]++;
        steps++;
    }
    telemetry_close(tw);
    unlink(path);
    for (int k = 0; k < 2; k++) g_telemetry_step[k] = counted[k] ? spent[k] / counted[k] : 0;
    state.counters["us_with"] = g_telemetry_step[0] * 1e6;
    state.counters["us_without"] = g_telemetry_step[1] * 1e6;
    race_free(*r);
    delete r;
    scenery_free(track->scenery);
    terrain_free(track->terrain);
    free(track);
}

void BM_RaceStep(benchmark::State &state) { run(state, true); }
void BM_PhysicsTick(benchmark::State &state) { run(state, false); }

BENCHMARK(BM_RaceStep)->DenseRange(0, COUNTS - 1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhysicsTick)->DenseRange(0, COUNTS - 1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RaceTelemetry)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv) {
    if (!file_locate_data()) {
        fprintf(stderr, "race_bench: can't find the stock data (set KZ_HOME to the build's data folder)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\n%8s %24s %24s %8s\n", "riders", "race us/rider-step", "physics us/rider-step", "ratio");
    for (int i = 0; i < COUNTS; i++) {
        double a = g_seconds_per_rider_step[0][i], b = g_seconds_per_rider_step[1][i];
        if (a <= 0 || b <= 0) continue; // filtered out
        printf("%8d %24.2f %24.2f %8.2f\n", RIDER_COUNTS[i], a * 1e6, b * 1e6, a / b);
    }
    if (g_telemetry_step[0] > 0 && g_telemetry_step[1] > 0)
        printf("\ntelemetry, one rider: %.2f us a step with the row, %.2f us without, ratio %.3f\n",
               g_telemetry_step[0] * 1e6, g_telemetry_step[1] * 1e6, g_telemetry_step[0] / g_telemetry_step[1]);
    return 0;
}
