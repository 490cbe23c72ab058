// Realign target: where a fallen bike is turned to, from the fastest riding
// line of its stretch, the robot's path or the next timing gate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ai/realign.h"
#include "files/files.h"
#include "track/track.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

std::string g_root; // scratch folder of this run

struct DataEnvironment : ::testing::Environment {
    void SetUp() override {
        g_root = test_home("realign");
        ASSERT_TRUE(file_locate_data());
    }
    void TearDown() override { fs::remove_all(g_root); }
};
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new DataEnvironment);

// Three gates on x = 0, 50, 100, every one counted, the same each lap.
GateTables three_gates() {
    GateTables g;
    memset(&g, 0, sizeof g);
    g.gate_count = 3;
    for (int i = 0; i < 3; i++) {
        g.gates[i].position[0] = 50.0f * i;
        g.gates[i].position[2] = 7.0f;
        g.gates[i].radius = 10;
        g.first_lap[i] = g.normal_lap[i] = i;
    }
    g.first_lap_count = g.normal_lap_count = 3;
    g.first_lap_counted = g.normal_lap_counted = 3;
    return g;
}

// n points 1 ft apart along +x from (x0, 0, z).
std::vector<LinePoint> straight(float x0, float z, int n) {
    std::vector<LinePoint> p;
    for (int i = 0; i < n; i++) p.push_back({x0 + (float)i, 0, z, 20, 0});
    return p;
}

struct Store {
    LineStore s;
    Store() {
        memset(&s, 0, sizeof s);
        lines_store_init(s, 3, 3);
    }
    ~Store() { lines_store_free(s); }
    void put(int stretch, int slot, const std::vector<LinePoint> &p, int own_a) {
        RidingLine &l = lines_slot(s, stretch, slot);
        line_set_points(l, p.data(), (int)p.size());
        l.own_a = own_a;
        l.id = lines_new_id();
    }
};

TEST(AiRealign, FollowsTheFastestLineOfTheStretch) {
    GateTables g = three_gates();
    Store st;
    // Stretch 1 (after the first counted gate): a slow line, then the fastest
    // line, then one as fast that must not replace it.
    st.put(1, 0, straight(0, 0, 10), 500);
    st.put(1, 1, straight(0, 10, 10), 300);
    st.put(1, 2, straight(0, 20, 10), 300);
    st.put(2, 0, straight(100, 10, 5), 400);
    st.put(4, 0, straight(200, 10, 6), 400); // second stretch of every normal lap
    struct Case {
        const char *what;
        int gates_passed;
        float x;
        bool found;
        float tx;
    } cases[] = {
        {"4 points past the nearest", 1, 2.2f, true, 6},
        {"spills into the next stretch's line", 1, 7.0f, true, 101},
        {"at a line's end the next stretch is searched", 1, 9.4f, true, 104},
        {"spill into a stretch without lines: no target", 2, 103.0f, false, 0},
        {"normal-lap stretches wrap with the laps", 3 + 3 * 2 + 1, 201.2f, true, 205},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const float pos[3] = {c.x, 0, 10};
        float t[3] = {-1, -1, -1};
        ASSERT_EQ(realign_target_at(st.s, g, c.gates_passed, pos, nullptr, t), c.found);
        if (!c.found) continue;
        EXPECT_FLOAT_EQ(t[0], c.tx);
        EXPECT_FLOAT_EQ(t[2], 10);
    }
}

TEST(AiRealign, FallsBackToTheNextGate) {
    GateTables g = three_gates();
    Store st;
    const float pos[3] = {3, 0, 10};
    float t[3];
    // Empty store: the gate at the rider's gates-passed position.
    ASSERT_TRUE(realign_target_at(st.s, g, 1, pos, nullptr, t));
    EXPECT_FLOAT_EQ(t[0], 50);
    EXPECT_FLOAT_EQ(t[2], 7);
    // A fastest line of a single point cannot give a direction.
    st.put(2, 0, straight(0, 10, 1), 100);
    st.put(2, 1, straight(0, 10, 8), 200);
    ASSERT_TRUE(realign_target_at(st.s, g, 2, pos, nullptr, t));
    EXPECT_FLOAT_EQ(t[0], 100);
    // Without timing there is nothing to turn toward.
    GateTables none;
    memset(&none, 0, sizeof none);
    EXPECT_FALSE(realign_target_at(st.s, none, 1, pos, nullptr, t));
}

TEST(AiRealign, RobotsTurnToTheirPathTarget) {
    GateTables g = three_gates();
    Store st;
    st.put(1, 0, straight(0, 10, 10), 300);
    std::vector<LinePoint> path = straight(0, -30, 6);
    AutoPilot p;
    memset(&p, 0, sizeof p);
    p.path = path.data();
    p.count = (int)path.size();
    const float pos[3] = {0, 0, -30};
    float t[3];
    p.target = 3;
    ASSERT_TRUE(realign_target_at(st.s, g, 1, pos, &p, t));
    EXPECT_FLOAT_EQ(t[0], 3);
    EXPECT_FLOAT_EQ(t[2], -30);
    // A target at the path's end (nothing left to ride) gives the next gate,
    // not the lines of riders.
    p.target = 6;
    ASSERT_TRUE(realign_target_at(st.s, g, 1, pos, &p, t));
    EXPECT_FLOAT_EQ(t[0], 50);
}

// Through the hook the race's AI session installs: the bike's own slot and
// race decide, and only a running race with a gate passed gets a target.
TEST(AiRealign, HookAnswersForTheRiderOfTheRunningRace) {
    std::string track = g_root + "/bare";
    fs::copy(std::string(QUARROW_BUILD_DIR) + "/data/tracks/practice", track, fs::copy_options::recursive);
    for (const char *f : {"lines_novice", "lines_amateur", "lines_expert"}) fs::remove(track + "/" + f);
    RaceSession r;
    AiSession ai;
    race_init(r);
    ai_init(ai, false);
    ai_install_hooks(r, ai);
    static int grid[RACE_SLOTS];
    grid[0] = GRID_HUMAN;
    RaceSetup a;
    memset(&a, 0, sizeof a);
    a.grid = grid;
    a.laps = 2;
    a.skill = 1;
    a.track = track.c_str();
    a.local_bike = "crf450(2013)";
    std::mt19937 rng(7);
    ASSERT_TRUE(race_setup(r, a, rng));
    ASSERT_TRUE(r.riders[0].bike);
    // The world carries the hook to the bike controls with the session.
    EXPECT_EQ(r.world.realign.ctx, &ai);
    EXPECT_NE(r.world.realign.target, nullptr);
    const BikeState &b = *r.riders[0].bike;
    const GateTables &g = r.track->gates;
    float t[3];

    EXPECT_FALSE(realign_target(ai, b, t)) << "before the gate drop";
    r.tick = r.start_tick;
    r.riders[0].progress.gates_passed = 0;
    EXPECT_FALSE(realign_target(ai, b, t)) << "no gate passed yet";
    r.riders[0].progress.gates_passed = 1;
    ASSERT_TRUE(realign_target(ai, b, t)) << "no lines: the next gate";
    const float *gate = g.gates[gate_sequence_gate(g, 1)].position;
    EXPECT_FLOAT_EQ(t[0], gate[0]);
    EXPECT_FLOAT_EQ(t[2], gate[2]);

    // A line through the bike's position in its stretch is followed.
    const dReal *p = dBodyGetPosition(b.body[BodyFrame]);
    std::vector<LinePoint> line = straight((float)p[0], (float)p[2], 8);
    int stretch = lines_stretch_of(ai.store, counted_gates(g, 1));
    ASSERT_GE(stretch, 0);
    RidingLine &l = lines_slot(ai.store, stretch, 0);
    line_set_points(l, line.data(), (int)line.size());
    l.own_a = 200;
    ASSERT_TRUE(realign_target(ai, b, t));
    EXPECT_FLOAT_EQ(t[0], line[4].x);
    EXPECT_FLOAT_EQ(t[2], line[4].z);

    r.over = true;
    EXPECT_FALSE(realign_target(ai, b, t)) << "race over";
    race_free(r);
    ai_free(ai);
    EXPECT_EQ(r.hooks.realign.target, nullptr) << "a freed session leaves the race";
    EXPECT_EQ(r.hooks.ai.controls, nullptr);
}

} // namespace
