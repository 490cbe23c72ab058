// A race step allocates nothing: robots racing on a stock track, bunched
// after the start (bike against bike, shapes on the ground, the robots'
// own steps), make no call to the allocator once the race is under way,
// outside the dynamics library's world step. That step keeps its working
// memory from step to step and grows it, rarely, when an island larger
// than any before comes up (two bikes joined by their contacts), which is
// the library's own affair. The test binary counts the C allocator's calls
// itself; under the address sanitizer, which owns the allocator, it is
// skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>

#include "ai/autopilot.h"
#include "files/files.h"
#include "bike/world.h"
#include "race/race.h"

#if defined(__SANITIZE_ADDRESS__)
#define ALLOC_COUNTED 0
#else
#define ALLOC_COUNTED 1
extern "C" {
void *__libc_malloc(size_t n);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t n);
}
namespace {
std::atomic<long> g_allocations{0}; // outside the world step
std::atomic<long> g_in_step{0};     // inside it
std::atomic<bool> g_stepping{false};
void counted() {
    if (g_stepping.load(std::memory_order_relaxed)) g_in_step.fetch_add(1, std::memory_order_relaxed);
    else g_allocations.fetch_add(1, std::memory_order_relaxed);
}
void step_begins(void *, const PhysicsWorld &) { g_stepping = true; }
void step_ends(void *, const PhysicsWorld &) { g_stepping = false; }
} // namespace
extern "C" void *malloc(size_t n) {
    counted();
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t n, size_t size) {
    counted();
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, size_t n) {
    counted();
    return __libc_realloc(p, n);
}
#endif

namespace {

TEST(RaceStep, RobotsRacingMakeNoAllocation) {
#if !ALLOC_COUNTED
    GTEST_SKIP() << "the address sanitizer owns the allocator";
#else
    ASSERT_TRUE(file_locate_data());
    RaceSession *r = new RaceSession;
    race_init(*r);
    AiSession ai;
    ai_init(ai, false);
    ai_install_hooks(*r, ai);
    static int grid[RACE_SLOTS];
    for (int i = 0; i < 40; i++) grid[i] = GRID_ROBOT;
    RaceSetup a;
    memset(&a, 0, sizeof a);
    a.grid = grid;
    a.laps = 3;
    a.skill = 1;
    a.track = "tracks/rabbithill";
    std::mt19937 rng(3);
    ASSERT_TRUE(race_setup(*r, a, rng));
    // The first seconds after the drop fill what fills once (the contact
    // group's blocks among them).
    while (r->tick < r->start_tick + 2 * TICKS_PER_SECOND) race_step(*r);
    r->world.watch = StepWatch{step_begins, nullptr, nullptr, step_ends};
    long before = g_allocations.load(), before_in_step = g_in_step.load();
    int bikes_touching = 0;
    // At least 6 s, and on until bikes have met (the pack reaches the first
    // turn), at most 90 s.
    for (int i = 0; i < 90 * TICKS_PER_SECOND && (i < 6 * TICKS_PER_SECOND || bikes_touching == 0); i++) {
        race_step(*r);
        for (int s = 0; s < RACE_SLOTS; s++)
            if (r->riders[s].bike && r->riders[s].bike->last_contact_tick == r->tick - 1) bikes_touching++;
    }
    r->world.watch = StepWatch{nullptr, nullptr, nullptr, nullptr};
    long made = g_allocations.load() - before;
    EXPECT_EQ(made, 0) << "allocations while racing (the world steps made "
                       << g_in_step.load() - before_in_step << " more)";
    // The window had bikes against bikes, so those passes ran.
    EXPECT_GT(bikes_touching, 0);
    race_free(*r);
    ai_free(ai);
    delete r;
#endif
}

} // namespace
