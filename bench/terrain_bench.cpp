// Ground queries and erosion, each against a plain baseline on the same
// data in the same run:
// - terrain_height against a bare bilinear lookup on the same grid;
// - one applied erosion event (two brushes) against adding a constant to the
//   same number of samples.
// The ratios are printed after the benchmark table.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "track/deform.h"
#include "track/terrain.h"

namespace {

constexpr int GRID_EXPONENT = 9;    // 1025 x 1025 samples, a stock-sized track
constexpr float CELL = 2.0f;        // ft
constexpr int QUERY_POINTS = 4096;  // points cycled through by the height queries

struct Ground {
    Terrain t{};
    std::vector<float> xs, zs;
    Ground()
    {
        terrain_create(t, GRID_EXPONENT, CELL, 0.0f);
        for (int j = 0; j < t.samples; j++)
            for (int i = 0; i < t.samples; i++)
                t.heights[j * t.samples + i] = 20.0f * sinf(i * 0.05f) * cosf(j * 0.03f);
        terrain_update_range(t);
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> d(-10.0f, t.extent + 10.0f);
        for (int k = 0; k < QUERY_POINTS; k++) {
            xs.push_back(d(rng));
            zs.push_back(d(rng));
        }
    }
};

Ground &ground()
{
    static Ground g;
    return g;
}

// The baseline: clamped bilinear interpolation of the four corner samples.
float bilinear(const Terrain &t, float x, float z)
{
    const float fx = x / t.cell_size, fz = z / t.cell_size;
    const float fi = floorf(fx), fj = floorf(fz);
    const int i = (int)fi, j = (int)fj;
    const float u = fx - fi, v = fz - fj;
    const float a = terrain_sample(t, i, j), b = terrain_sample(t, i + 1, j);
    const float c = terrain_sample(t, i, j + 1), d = terrain_sample(t, i + 1, j + 1);
    return (a + u * (b - a)) * (1.0f - v) + (c + u * (d - c)) * v;
}

void BM_BilinearBaseline(benchmark::State &state)
{
    Ground &g = ground();
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bilinear(g.t, g.xs[k], g.zs[k]));
        k = (k + 1) & (QUERY_POINTS - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BilinearBaseline);

void BM_TerrainHeight(benchmark::State &state)
{
    Ground &g = ground();
    int k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_height(g.t, g.xs[k], g.zs[k]));
        k = (k + 1) & (QUERY_POINTS - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TerrainHeight);

// One event per iteration, recorded and applied far behind the bike. The
// default surface brushes with a 4 ft radius: 4 x 4 samples per brush on 2 ft
// cells, two brushes per event.
void BM_ErosionEvent(benchmark::State &state)
{
    Ground &g = ground();
    static ErosionRing ring;
    erosion_ring_clear(ring);
    ErosionWheel w{};
    w.depth = 0.1f;
    w.velocity[2] = -40.0f;
    w.force[2] = 1000.0f;
    int k = 0;
    for (auto _ : state) {
        w.contact[0] = 100.0f + g.xs[k] * 0.5f;
        w.contact[2] = 100.0f + g.zs[k] * 0.5f;
        erosion_record(ring, g.t, w);
        benchmark::DoNotOptimize(erosion_apply(ring, g.t, 0.0f, 0.0f, 100));
        k = (k + 1) & (QUERY_POINTS - 1);
        if (g.t.mark_count > TERRAIN_MAX_MARKS / 2)
            terrain_frame_update(g.t, 0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ErosionEvent);

// The least work an event must do: touch the same samples twice.
void BM_ErosionBaseline(benchmark::State &state)
{
    Ground &g = ground();
    const int side = 2 * (int)ceilf(4.0f / CELL);
    int k = 0;
    for (auto _ : state) {
        for (int brush = 0; brush < 2; brush++) {
            const int i0 = 50 + (int)(g.xs[k] * 0.25f) + brush, j0 = 50 + (int)(g.zs[k] * 0.25f);
            for (int j = j0; j < j0 + side; j++)
                for (int i = i0; i < i0 + side; i++)
                    g.t.heights[j * g.t.samples + i] += 1e-6f;
        }
        benchmark::ClobberMemory();
        k = (k + 1) & (QUERY_POINTS - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ErosionBaseline);

// Keeps each run's time per iteration so the ratios can be printed.
struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            ns[r.benchmark_name()] = r.GetAdjustedCPUTime(); // CPU time: the machine is shared
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char *what, const char *base, const char *label) {
        if (reporter.ns.count(what) && reporter.ns.count(base) && reporter.ns[base] > 0)
            printf("%s: %.2f x the baseline (%.2f ns against %.2f ns)\n", label, reporter.ns[what] / reporter.ns[base],
                   reporter.ns[what], reporter.ns[base]);
    };
    if (reporter.ns.count("BM_TerrainHeight") && reporter.ns["BM_TerrainHeight"] > 0)
        printf("terrain_height: %.1f million queries per second\n", 1e3 / reporter.ns["BM_TerrainHeight"]);
    ratio("BM_TerrainHeight", "BM_BilinearBaseline", "terrain_height");
    ratio("BM_ErosionEvent", "BM_ErosionBaseline", "one erosion event");
    benchmark::Shutdown();
    return 0;
}
