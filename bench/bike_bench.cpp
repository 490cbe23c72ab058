// Standing bikes on flat ground: what one simulated step costs per bike
// when nothing but the ground touches (collision pass, world step, bike
// steps) against a bare world step on the same bodies and joints with the
// same number of contact joints, for 1, 10, 40 and 160 bikes standing apart.
// The two run in turns, one game tick then one bare step on a twin world,
// so that a busy machine slows both alike and the ratio stays meaningful.
// This is not a race: race_bench times robot races. Then a pile-up: eight
// bikes dropped onto one another, the whole tick per step while they tangle.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstdio>
#include <cstring>
#include "tests/bike_fixture.h"

namespace {

constexpr int RESET_TICKS = 128; // bikes are put back on their wheels this often
const int BIKE_COUNTS[] = {1, 10, 40, 160};
constexpr int COUNTS = 4;

double g_seconds_per_bike_step[2][COUNTS]; // [game, bare][count index]

float flat(float, float) { return 0.0f; }

// The thread's own processor time: the machine may be shared, and wall
// time would then measure the neighbours.
double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Bikes on a grid 24 ft apart: none touches another.
void place_all(BikeTestWorld &tw) {
    for (int i = 0; i < tw.bikes; i++) {
        BikeState &b = *tw.table.bikes[i];
        bike_place(b, 40.0f + 24 * (i % 16), 40.0f + 24 * (i / 16), 0);
        b.control.assist.auto_dab = false;
    }
}

BikeTestWorld *make_world(int bikes) {
    BikeTestWorld *tw = new BikeTestWorld(7, 4.0f, flat); // 1024 ft square
    for (int i = 0; i < bikes; i++) tw->add(0, 0, 0);
    place_all(*tw);
    return tw;
}

// The contacts a bike standing on its wheels has in a tick: two tire
// contacts with friction and the rider's two soft springs.
void bare_contacts(BikeTestWorld &tw) {
    for (int i = 0; i < tw.bikes; i++) {
        BikeState &b = *tw.table.bikes[i];
        for (int wheel = 0; wheel < 2; wheel++) {
            dContact ct;
            memset(&ct, 0, sizeof ct);
            ct.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1 | dContactFDir1;
            ct.surface.mu = 1;
            contact_soft(1648, 262.1f, ct.surface.soft_erp, ct.surface.soft_cfm);
            const dReal *p = dBodyGetPosition(b.wheel[wheel].body);
            ct.geom.pos[0] = p[0];
            ct.geom.pos[1] = p[1] - 1.0;
            ct.geom.pos[2] = p[2];
            ct.geom.normal[1] = 1;
            ct.geom.depth = 0.1;
            ct.fdir1[0] = 1;
            dJointAttach(dJointCreateContact(tw.w.world, tw.w.contacts, &ct), b.wheel[wheel].body, 0);
        }
        for (int axis = 0; axis < 2; axis++) {
            dContact ct;
            memset(&ct, 0, sizeof ct);
            ct.surface.mode = dContactSoftERP | dContactSoftCFM;
            contact_soft(300, 50, ct.surface.soft_erp, ct.surface.soft_cfm);
            const dReal *p = dBodyGetPosition(b.body[BodyRider]);
            for (int k = 0; k < 3; k++) ct.geom.pos[k] = p[k];
            ct.geom.normal[axis == 0 ? 1 : 2] = 1;
            ct.geom.depth = 0.01;
            dJointAttach(dJointCreateContact(tw.w.world, tw.w.contacts, &ct), b.body[BodyRider], b.body[BodyFrame]);
        }
    }
}

void BM_GameAgainstBare(benchmark::State &state) {
    int which = (int)state.range(0);
    int bikes = BIKE_COUNTS[which];
    BikeTestWorld *game = make_world(bikes), *bare = make_world(bikes);
    double game_seconds = 0, bare_seconds = 0;
    long steps = 0;
    for (auto _ : state) {
        if (steps > 0 && steps % RESET_TICKS == 0) {
            place_all(*game);
            place_all(*bare);
        }
        double t0 = cpu_seconds();
        game->tick();
        double t1 = cpu_seconds();
        bare_contacts(*bare);
        world_step(bare->w);
        double t2 = cpu_seconds();
        state.SetIterationTime(t2 - t0);
        game_seconds += t1 - t0;
        bare_seconds += t2 - t1;
        steps++;
    }
    double per_game = game_seconds / (double)steps / bikes, per_bare = bare_seconds / (double)steps / bikes;
    g_seconds_per_bike_step[0][which] = per_game;
    g_seconds_per_bike_step[1][which] = per_bare;
    state.counters["game_us_per_bike_step"] = per_game * 1e6;
    state.counters["bare_us_per_bike_step"] = per_bare * 1e6;
    state.counters["ratio"] = per_bare > 0 ? per_game / per_bare : 0;
    state.counters["bikes"] = bikes;
    delete game;
    delete bare;
}

// Eight bikes in a heap: two rows of four, each 1.5 ft from the next and
// turned against its neighbours, so that wheels, frames and riders overlap.
constexpr int PILE_BIKES = 8;
constexpr int PILE_TICKS = 256; // ticks of one pile before it is heaped again
double g_pile_step;             // s per step

void pile_place(BikeTestWorld &tw) {
    for (int i = 0; i < tw.bikes; i++) {
        BikeState &b = *tw.table.bikes[i];
        bike_place(b, 64.0f + 1.5f * (i % 4), 64.0f + 2.0f * (i / 4), 0.7f * i);
        b.control.assist.auto_dab = false;
    }
}

void BM_PileUp(benchmark::State &state) {
    BikeTestWorld *tw = new BikeTestWorld(7, 4.0f, flat);
    for (int i = 0; i < PILE_BIKES; i++) tw->add(0, 0, 0);
    pile_place(*tw);
    double spent = 0;
    long steps = 0;
    for (auto _ : state) {
        if (steps > 0 && steps % PILE_TICKS == 0) pile_place(*tw);
        double t0 = cpu_seconds();
        tw->tick();
        double t = cpu_seconds() - t0;
        state.SetIterationTime(t);
        spent += t;
        steps++;
    }
    g_pile_step = spent / (double)steps;
    state.counters["us_per_step"] = g_pile_step * 1e6;
    delete tw;
}

BENCHMARK(BM_PileUp)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(4 * PILE_TICKS);
BENCHMARK(BM_GameAgainstBare)->DenseRange(0, COUNTS - 1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\nStanding bikes on flat ground (not a race: race_bench times races)\n");
    printf("%8s %22s %22s %8s\n", "bikes", "game us/bike-step", "bare us/bike-step", "ratio");
    for (int i = 0; i < COUNTS; i++) {
        double g = g_seconds_per_bike_step[0][i], b = g_seconds_per_bike_step[1][i];
        if (g <= 0 || b <= 0) continue; // filtered out
        printf("%8d %22.2f %22.2f %8.2f\n", BIKE_COUNTS[i], g * 1e6, b * 1e6, g / b);
    }
    if (g_pile_step > 0) printf("\npile-up of %d bikes: %.3f ms per step\n", PILE_BIKES, g_pile_step * 1e3);
    return 0;
}
