// Snapshots for a full field of 160 riders, against one physics tick of the
// same 160 bikes in the same run:
// - packing every bike and inserting the snapshot into its history (what
//   the recorder does on a sampling tick);
// - posing every bike from its history between two snapshots (what every
//   step does for replayed riders).
// The ratios are printed after the benchmark table.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bike/world.h"
#include "demo/history.h"
#include "track/terrain.h"

namespace {

constexpr int RIDERS = RIDER_SLOTS; // a full field
constexpr float SPACING = 24.0f;   // ft between bikes, so that none touch

struct Field {
    PhysicsWorld world;
    Terrain ground{};
    BikeTable table;
    BikeShape shapes[BIKE_BODIES];
    StateHistory *hist;
    int tick = 0;

    Field() {
        world_create(world);
        terrain_create(ground, 8, 2.0f, 0.0f);
        for (int j = 0; j < ground.samples; j++)
            for (int i = 0; i < ground.samples; i++)
                ground.heights[j * ground.samples + i] = 0.5f * sinf(i * 0.07f) * cosf(j * 0.05f);
        terrain_update_range(ground);
        world.terrain = &ground;
        memset(&table, 0, sizeof table);
        table.local = MAX_BIKES;
        // Body order frame, front wheel, rear wheel, upper fork, lower fork,
        // swingarm, rider; the stock list is in digest order.
        static const int stock_of_body[BIKE_BODIES] = {0, 4, 5, 1, 2, 3, 6};
        const BikeShape *sp[BIKE_BODIES];
        for (int k = 0; k < BIKE_BODIES; k++) {
            const char *text = stock_shape_text(stock_of_body[k]);
            bike_shape_parse(shapes[k], stock_shape_name(stock_of_body[k]), text, strlen(text));
            sp[k] = &shapes[k];
        }
        for (int s = 0; s < RIDERS; s++) {
            BikeState *b = bike_build(world, bike_model_find("crf450(2013)"), s, "1", sp);
            bike_place(*b, 40 + SPACING * (s % 16), 40 + SPACING * (s / 16), 0);
            table.bikes[s] = b;
        }
        hist = new StateHistory[HISTORY_SLOTS];
        history_reset_all(hist, HISTORY_SLOTS);
        // Settle, sampling every 4th tick as a race does.
        for (int t = 0; t < 64; t++) step();
    }
    void step() {
        physics_tick(world, table);
        tick++;
        if (tick % 4 == 0) pack_all();
    }
    void pack_all() {
        for (int s = 0; s < RIDERS; s++) {
            PackedState st;
            bike_pack_state(*table.bikes[s], ground, st);
            history_insert(hist[s], st, tick);
        }
    }
};

Field &field() {
    static Field *f = new Field();
    return *f;
}

void BM_WorldTick160(benchmark::State &state) {
    Field &f = field();
    for (auto _ : state) {
        physics_tick(f.world, f.table);
        f.tick++;
    }
    state.SetItemsProcessed(state.iterations() * RIDERS);
}
BENCHMARK(BM_WorldTick160)->Unit(benchmark::kMicrosecond);

void BM_PackAndInsert160(benchmark::State &state) {
    Field &f = field();
    for (auto _ : state) {
        f.tick += 4;
        f.pack_all();
    }
    state.SetItemsProcessed(state.iterations() * RIDERS);
}
BENCHMARK(BM_PackAndInsert160)->Unit(benchmark::kMicrosecond);

// Posing at a tick between two snapshots: interpolation, all seven bodies
// with their velocities, the ground lift.
void BM_PoseFromHistory160(benchmark::State &state) {
    Field &f = field();
    int newest = f.hist[0].entries[f.hist[0].head].tick;
    int k = 0;
    for (auto _ : state) {
        int t = newest - 3 + (k++ & 3);
        for (int s = 0; s < RIDERS; s++) history_pose_bike(f.hist[s], t, 5, *f.table.bikes[s], f.ground);
    }
    state.SetItemsProcessed(state.iterations() * RIDERS);
}
BENCHMARK(BM_PoseFromHistory160)->Unit(benchmark::kMicrosecond);

struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) ns[r.benchmark_name()] = r.GetAdjustedCPUTime(); // the machine is shared
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char *what, const char *label) {
        const char *base = "BM_WorldTick160";
        if (reporter.ns.count(what) && reporter.ns.count(base) && reporter.ns[base] > 0)
            printf("%s for 160 riders: %.3f x one physics tick of them (%.1f us against %.1f us)\n", label,
                   reporter.ns[what] / reporter.ns[base], reporter.ns[what], reporter.ns[base]);
    };
    ratio("BM_PackAndInsert160", "packing and inserting");
    ratio("BM_PoseFromHistory160", "posing from the histories");
    benchmark::Shutdown();
    return 0;
}
