// Robots in a race on a stock track: learning from a rider who is not a
// robot (saved only with learning on), rating from the robots' runs, and
// robots on a track without riding lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>

#include "ai/autopilot.h"
#include "files/files.h"
#include "files/log.h"
#include "track/track.h"
#include "tests/test_files.h"

namespace {

namespace fs = std::filesystem;

std::string g_root; // scratch folder of this run

struct DataEnvironment : ::testing::Environment {
    void SetUp() override {
        g_root = test_home("ai");
        ASSERT_TRUE(file_locate_data());
    }
    void TearDown() override { fs::remove_all(g_root); }
};
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new DataEnvironment);

// A copy of a stock track folder without its riding lines, as a plain path.
std::string bare_track(const char *name, const char *copy) {
    std::string to = g_root + "/" + copy;
    fs::remove_all(to);
    fs::copy(std::string(QUARROW_BUILD_DIR) + "/data/tracks/" + name, to, fs::copy_options::recursive);
    for (const char *f : {"lines_novice", "lines_amateur", "lines_expert"}) fs::remove(to + "/" + f);
    return to;
}

struct Race {
    RaceSession r;
    AiSession ai;
    Race(bool learn) {
        race_init(r);
        ai_init(ai, learn);
        ai_install_hooks(r, ai);
    }
    ~Race() {
        race_free(r);
        ai_free(ai);
    }
    bool setup(const std::string &track, bool human, int robots, int laps) {
        static int grid[RACE_SLOTS];
        memset(grid, 0, sizeof grid);
        int w = 0;
        if (human) grid[w++] = GRID_HUMAN;
        for (int i = 0; i < robots; i++) grid[w++] = GRID_ROBOT;
        RaceSetup a;
        memset(&a, 0, sizeof a);
        a.grid = grid;
        a.laps = laps;
        a.skill = 1;
        a.track = track.c_str();
        a.local_bike = "crf450(2013)";
        std::mt19937 rng(7);
        return race_setup(r, a, rng);
    }
    int lines() const {
        int n = 0;
        for (int s = 0; s < ai.store.stretches; s++) n += lines_count(ai.store, s);
        return n;
    }
};

// The player's ride: the robots' own controller drives the local bike along
// the stock lines, and hands its controls over as a player's would be.
void ride_as_player(Race &race, int seconds) {
    int slot = race.r.local_slot;
    ASSERT_LT(slot, RACE_SLOTS);
    LineStore stock;
    memset(&stock, 0, sizeof stock);
    lines_store_init(stock, race.ai.store.c1, race.ai.store.c2);
    ASSERT_TRUE(lines_load(stock, "tracks/practice", 1));
    int end = race.r.start_tick + seconds * TICKS_PER_SECOND;
    while (race.r.tick < end && !race.r.riders[slot].progress.finished) {
        // Picks from the stock lines; learning goes to the race's own store.
        std::swap(race.ai.store, stock);
        auto_pilot_step(race.ai, race.r, slot);
        std::swap(race.ai.store, stock);
        ControlInputs c = race.r.riders[slot].bike->controls;
        race_set_local_controls(race.r, c);
        race_step(race.r);
    }
    lines_store_free(stock);
}

TEST(RobotRace, LearningFromThePlayerIsSavedOnlyWithLearningOn) {
    for (bool learn : {true, false}) {
        std::string track = bare_track("practice", learn ? "learn_on" : "learn_off");
        Race race(learn);
        ASSERT_TRUE(race.setup(track, true, 0, 2));
        EXPECT_EQ(race.lines(), 0);
        ride_as_player(race, 120);
        int learned = race.lines();
        EXPECT_GT(learned, 3) << "learn " << learn;
        // Every learned line has its own times and no runs yet.
        for (int s = 0; s < race.ai.store.stretches; s++)
            for (int k = 0; k < LINES_PER_STRETCH; k++) {
                const RidingLine &l = lines_slot(race.ai.store, s, k);
                if (l.count == 0) continue;
                EXPECT_LT(l.own_a, l.own_b);
                EXPECT_EQ(l.runs, 0);
            }
        // The next set-up keeps the lines in the track folder, with learning on only.
        ASSERT_TRUE(race.setup(track, false, 1, 1));
        EXPECT_EQ(fs::exists(track + "/lines_amateur"), learn);
        if (!learn) continue;
        EXPECT_EQ(race.lines(), learned) << "read back";

        // A robot racing on the learned lines rates them.
        int end = race.r.start_tick + 150 * TICKS_PER_SECOND;
        while (race.r.tick < end && !race.r.over) race_step(race.r);
        int rated = 0;
        for (int s = 0; s < race.ai.store.stretches; s++)
            for (int k = 0; k < LINES_PER_STRETCH; k++) rated += lines_slot(race.ai.store, s, k).runs > 0;
        EXPECT_GT(rated, 0);
    }
}

TEST(RobotRace, RobotsWithoutLinesWaitAtTheGate) {
    std::string track = bare_track("practice", "no_lines");
    Race race(false);
    ASSERT_TRUE(race.setup(track, false, 3, 1));
    const MessageRing &m = message_ring();
    const char *last = m.lines[(m.write_index + MESSAGE_RING - 1) % MESSAGE_RING];
    EXPECT_NE(strstr(last, "No riding lines"), nullptr) << last;
    float start[RACE_SLOTS][3];
    for (int s = 0; s < 3; s++) {
        const dReal *p = dBodyGetPosition(race.r.riders[s].bike->body[BodyFrame]);
        for (int k = 0; k < 3; k++) start[s][k] = (float)p[k];
    }
    int end = race.r.start_tick + 20 * TICKS_PER_SECOND;
    while (race.r.tick < end) race_step(race.r);
    for (int s = 0; s < 3; s++) {
        const BikeState &b = *race.r.riders[s].bike;
        const dReal *p = dBodyGetPosition(b.body[BodyFrame]);
        float dx = (float)p[0] - start[s][0], dz = (float)p[2] - start[s][2];
        EXPECT_LT(dx * dx + dz * dz, 4.0f) << "slot " << s;
        EXPECT_EQ(b.controls.throttle, 0);
        EXPECT_EQ(b.controls.front_brake, 1);
        // Waiting is what the race report shows: no line since the drop,
        // and a stall that runs from 5 s after it.
        const AiRider &a = race.ai.riders[s];
        EXPECT_EQ(a.lineless_ticks, 20 * TICKS_PER_SECOND) << "slot " << s;
        EXPECT_GE(a.longest_stall, 14 * TICKS_PER_SECOND) << "slot " << s;
    }
}

} // namespace
