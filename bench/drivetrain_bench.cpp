// What one bike's own step costs next to the dynamics solver it feeds, all
// measured in one run on the same riding bike:
// - solver: the collision pass and the world step of each tick;
// - body step: the suspension forces and the joint feedback correction
//   alone (the bike step before the engine and controls existed);
// - bike step: the whole step with the engine, brakes, steering, rider
//   springs, assists and crash checks.
// Each tick's parts are timed separately in thread CPU time; after the table the reporter
// prints (solver + step) / solver for both steps. The aim for the whole
// bike step is at most 1.3.
#include <benchmark/benchmark.h>

#include <time.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "bike/bike.h"
#include "bike/contact.h"
#include "bike/step.h"
#include "bike/world.h"
#include "track/surface.h"
#include "track/terrain.h"

namespace {

constexpr int GROUND_EXPONENT = 8; // 513 x 513 samples
constexpr float CELL = 4.0f;       // ft

// CPU time of this thread in ns: the machine may be shared, and wall time
// would charge other programs' work to whichever part was running.
double cpu_ns()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

struct Ride {
    Terrain terrain{};
    PhysicsWorld world{};
    BikeTable table{};
    BikeState *bike = nullptr;

    Ride()
    {
        terrain_create(terrain, GROUND_EXPONENT, CELL, 0.0f);
        world_create(world);
        world.terrain = &terrain;
        BikeShape shapes[STOCK_SHAPES];
        const BikeShape *use[BIKE_BODIES] = {};
        static const int body_of[STOCK_SHAPES] = {BodyFrame, BodyForkUpper, BodyForkLower, BodySwingarm,
                                                  BodyFrontWheel, BodyRearWheel, BodyRider};
        for (int k = 0; k < STOCK_SHAPES; k++) {
            const char *text = stock_shape_text(k);
            if (bike_shape_parse(shapes[k], stock_shape_name(k), text, std::strlen(text)))
                use[body_of[k]] = &shapes[k];
        }
        bike = bike_build(world, bike_model_find("crf450(2013)"), 0, "1", use);
        table.bikes[0] = bike;
        table.local = 0;
        restart();
    }

    // Back at the start, rolling at part throttle with a little steer.
    void restart()
    {
        bike_place(*bike, terrain.extent / 2, terrain.extent - 20.0f, 0.0f);
        for (int k = 0; k < 256; k++) {
            bike_set_control(*bike, CONTROL_CLUTCH, 1.0f);
            bike_set_control(*bike, CONTROL_THROTTLE, 0.35f);
            bike_set_control(*bike, CONTROL_STEER, 0.02f);
            physics_tick(world, table);
        }
    }

    bool far_along() { return dBodyGetPosition(bike->body[BodyFrame])[2] < 200.0; }
};

Ride &ride()
{
    static Ride r;
    return r;
}

// One tick with its two parts timed; full = the whole bike step.
void timed_ticks(benchmark::State &state, bool full)
{
    Ride &r = ride();
    BikeState &b = *r.bike;
    double solver = 0, step = 0;
    for (auto _ : state) {
        double t0 = cpu_ns();
        collision_pass(r.world, r.table);
        world_step(r.world);
        double t1 = cpu_ns();
        if (full) {
            bike_step(b);
        } else {
            suspension_forces(b);
            joint_feedback_correction(b);
        }
        double t2 = cpu_ns();
        r.world.tick++;
        solver += t1 - t0;
        step += t2 - t1;
        state.SetIterationTime((t2 - t0) * 1e-9);
        if (r.far_along() || !bike_is_finite(b)) {
            state.PauseTiming();
            r.restart();
            state.ResumeTiming();
        }
    }
    state.counters["solver_ns"] = solver / (double)state.iterations();
    state.counters["step_ns"] = step / (double)state.iterations();
}

void BM_BodyStepOnly(benchmark::State &state) { timed_ticks(state, false); }
void BM_WholeBikeStep(benchmark::State &state) { timed_ticks(state, true); }
BENCHMARK(BM_BodyStepOnly)->UseManualTime();
BENCHMARK(BM_WholeBikeStep)->UseManualTime();

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {} // plain text: the figures are read by people and scripts
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            auto s = run.counters.find("solver_ns"), t = run.counters.find("step_ns");
            if (s != run.counters.end() && t != run.counters.end() && s->second.value > 0)
                ratio_[run.benchmark_name()] = (s->second.value + t->second.value) / s->second.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto &r : ratio_)
            std::printf("%s: (solver + step) / solver = %.3f\n", r.first.c_str(), r.second);
        std::printf("aim for the whole bike step: at most 1.300\n");
    }

  private:
    std::map<std::string, double> ratio_;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
