// Demos of whole races: a robot race recorded and played back gives the
// same order and finishing ticks, seeking during playback, and the
// time-trial ghost file kept only for a faster lap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>
#include "bike/setup.h"
#include "demo/session.h"
#include "files/files.h"
#include "files/log.h"
#include "race/race.h"
#include "track/track.h"
#include "tests/test_files.h"

namespace {

// Set once by the global environment before any test runs. The demo written to
// "@demos/robots.kzdemo" is read back from g_home + "demos/robots.kzdemo", and the ghost file from
// under this folder.
std::string g_home;

struct DataEnvironment : ::testing::Environment {
    void SetUp() override {
        g_home = test_home("demorace") + "/quarrow/";
        // The data files must be found before any race can be set up, so this is a fatal
        // assertion.
        ASSERT_TRUE(file_locate_data());
    }
};
// Google Test takes ownership of the environment registered here and runs its SetUp before the
// first test.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new DataEnvironment);


// A straight course on flat ground: three lanes lining up at z = 480 facing
// -z, gates at z = 430 .. 280; a first lap of gates 0 1 and normal laps of
// gates 2 3.
const char *const STRAIGHT_GATES = "startinggate:\n"
                                   "[256 0 480] 0\n[266 0 480] 0\n[246 0 480] 0\n"
                                   "checkpoints:\n"
                                   "20 [256 0 430] [0 0 -1]\n20 [256 0 380] [0 0 -1]\n"
                                   "20 [256 0 330] [0 0 -1]\n20 [256 0 280] [0 0 -1]\n"
                                   "firstlap: 0 1\nnormallap: 2 3\n";

// Robots without a riding controller: full throttle once the gate drops.
void full_throttle(void *, RaceSession &r, int slot) {
    ControlInputs c;
    controls_clear(c);
    c.clutch = 1;
    // Throttle stays closed until the tick after start_tick, then stays fully open; with no
    // steering the robots ride straight down the course.
    c.throttle = r.tick > r.start_tick ? 1.0f : 0.0f;
    bike_set_controls(*r.riders[slot].bike, c);
}

// Builds the straight gated course on flat terrain, a race on that track, and a demo session
// attached to the race. Each race_step on it then records or plays the demo. The destructor frees
// these in the reverse order.
struct DemoRace {
    Track *track;
    RaceSession *r;
    DemoSession d;
    std::mt19937 rng{11};

    DemoRace() {
        // calloc leaves every Track field zeroed before the scenery, terrain and gates are filled
        // in.
        track = (Track *)calloc(1, sizeof(Track));
        scenery_init(track->scenery);
        terrain_create(track->terrain, 6, 4.0f, 0.0f);
        terrain_update_range(track->terrain);
        timing_gates_parse(track->gates, STRAIGHT_GATES, strlen(STRAIGHT_GATES), 0);
        track->loaded = true;
        // The folder names the track for the time-trial ghost file, which lands under g_home +
        // "tests/flat/".
        snprintf(track->folder, sizeof track->folder, "tests/flat");
        r = new RaceSession;
        race_init(*r);
        r->track = track;
        r->hooks.ai.controls = full_throttle;
        demo_session_init(d);
        demo_session_attach(d, *r);
    }
    ~DemoRace() {
        demo_session_free(d);
        race_free(*r);
        delete r;
        scenery_free(track->scenery);
        terrain_free(track->terrain);
        free(track);
    }
    // Every field not set here stays zero. A null grid is passed when the riders come from a demo,
    // or when the grid is left to race_setup.
    RaceSetup setup(const int *grid, int laps) {
        RaceSetup a;
        memset(&a, 0, sizeof a);
        a.grid = grid;
        a.laps = laps;
        a.local_bike = "crf450(2013)";
        return a;
    }
};

struct Finish {
    int gates, tick;
    std::vector<int> passings;
    // Two finishes match only when gates passed, finishing tick and every passing tick all agree.
    bool operator==(const Finish &o) const { return gates == o.gates && tick == o.tick && passings == o.passings; }
};

// The final order by rider number, with every passing tick.
std::vector<std::pair<std::string, Finish>> final_order(const RaceSession &r) {
    std::vector<std::pair<std::string, Finish>> out;
    for (int i = 0; i < r.final_count; i++) {
        const StandingsEntry &e = r.final_standings[i];
        const GateProgress &p = r.riders[e.slot].progress;
        out.push_back({r.riders[e.slot].number, Finish{e.gates_passed, e.tick,
                                                      std::vector<int>(p.passing_ticks, p.passing_ticks + p.tick_count)}});
    }
    return out;
}

// Frame positions of every replayed rider, by rider number.
std::map<std::string, std::vector<double>> poses(const RaceSession &r) {
    std::map<std::string, std::vector<double>> out;
    for (int s = 0; s < RACE_SLOTS; s++) {
        const RaceRider &rd = r.riders[s];
        if (!rd.bike || rd.kind != ReplayedRider) continue;
        std::vector<double> v;
        for (int k = 0; k < BIKE_BODIES; k++) {
            const dReal *p = dBodyGetPosition(rd.bike->body[k]);
            v.insert(v.end(), p, p + 3);
        }
        out[rd.number] = v;
    }
    return out;
}

const char *const RACE_DEMO = "@demos/robots.kzdemo";

// Records a 20-robot race of two laps once for the tests below.
const std::vector<std::pair<std::string, Finish>> &recorded_race() {
    // The race is recorded on the first call only; later calls return the stored order and leave
    // the demo file as it is.
    static std::vector<std::pair<std::string, Finish>> order;
    if (!order.empty()) return order;
    DemoRace f;
    snprintf(f.d.record_name, sizeof f.d.record_name, "%s", RACE_DEMO);
    int grid[RACE_SLOTS] = {};
    const int robots = 20;
    for (int s = 0; s < robots; s++) grid[s] = GRID_ROBOT;
    RaceSetup a = f.setup(grid, 2);
    a.record_demo = true;
    EXPECT_TRUE(race_setup(*f.r, a, f.rng)) << f.r->last_message;
    for (int s = 0; s < robots; s++) {
        // The stock rider setup, which keeps a standing bike up.
        RiderSetup setup;
        setup_defaults(setup);
        EXPECT_TRUE(setup_apply(setup, *f.r->riders[s].bike, 0.0, true));
    }
    EXPECT_TRUE(demo_recording(f.d.recorder));
    while (!f.r->over && f.r->tick < 90 * TICKS_PER_SECOND) race_step(*f.r);
    EXPECT_TRUE(f.r->over);
    order = final_order(*f.r);
    return order;
}

TEST(DemoRace, ARobotRacePlayedBackGivesTheSameOrderAndFinishingTicks) {
    const auto &recorded = recorded_race();
    ASSERT_EQ(recorded.size(), 20u);
    // rfind with position 0 tests that the file starts with this header.
    EXPECT_EQ(read_file(g_home + "demos/robots.kzdemo").rfind("KZ06 20 0 2 ", 0), 0u);

    DemoRace f;
    // One lap is asked for, but the race takes the demo's two laps.
    ASSERT_TRUE(demo_race_setup(*f.r, f.d, RACE_DEMO, f.setup(nullptr, 1), f.rng));
    EXPECT_EQ(f.r->laps, 2);
    EXPECT_FALSE(demo_recording(f.d.recorder)) << "playing a demo records nothing unless asked";
    // The 20 recorded robots fill slots 1 to 20 as replayed riders, and slot 0 stays empty.
    for (int s = 1; s <= 20; s++) EXPECT_EQ(f.r->riders[s].kind, ReplayedRider);
    EXPECT_FALSE(f.r->riders[0].present);
    while (!demo_play_finished(*f.r, f.d) && f.r->tick < 120 * TICKS_PER_SECOND) race_step(*f.r);
    EXPECT_TRUE(f.d.player.ended);
    ASSERT_TRUE(f.r->over);
    auto played = final_order(*f.r);
    ASSERT_EQ(played.size(), recorded.size());
    for (size_t i = 0; i < played.size(); i++) {
        EXPECT_EQ(played[i].first, recorded[i].first) << "place " << i;
        EXPECT_EQ(played[i].second.tick, recorded[i].second.tick) << "rider " << played[i].first;
        EXPECT_EQ(played[i].second.passings, recorded[i].second.passings) << "rider " << played[i].first;
    }
}

TEST(DemoRace, SeekingBackAndForthThenPlayingGivesTheSamePosesAsStraightPlayback) {
    recorded_race();
    std::map<int, std::map<std::string, std::vector<double>>> straight;
    {
        DemoRace f;
        ASSERT_TRUE(demo_race_setup(*f.r, f.d, RACE_DEMO, f.setup(nullptr, 1), f.rng));
        // Poses from straight playback are kept for ticks 1600 to 2599, so every tick reached
        // after a seek must be found in this map.
        while (f.r->tick < 2600) {
            race_step(*f.r);
            if (f.r->tick >= 1600) straight[f.r->tick] = poses(*f.r);
        }
    }
    DemoRace f;
    ASSERT_TRUE(demo_race_setup(*f.r, f.d, RACE_DEMO, f.setup(nullptr, 1), f.rng));
    while (f.r->tick < 2200) race_step(*f.r);
    struct Seek { double seconds; bool accurate; } seeks[] = {
        {-1, false}, {-1, false}, {+1, false}, {-3, true}, {+2, true}, {-1, false}, {+1.5, false},
    };
    for (const Seek &s : seeks) {
        int before = f.r->tick;
        // Accurate and inaccurate seeks both must land within one tick of the requested time. The
        // 40 ticks played after each seek must then match straight playback to 1e-9.
        ASSERT_TRUE(demo_seek(*f.r, f.d, s.seconds, s.accurate));
        EXPECT_NEAR(f.r->tick, before + s.seconds * TICKS_PER_SECOND, 1.0) << s.seconds;
        for (int i = 0; i < 40; i++) {
            race_step(*f.r);
            auto want = straight.find(f.r->tick);
            ASSERT_NE(want, straight.end());
            auto got = poses(*f.r);
            ASSERT_EQ(got.size(), want->second.size());
            for (const auto &rider : got)
                for (size_t k = 0; k < rider.second.size(); k++)
                    ASSERT_NEAR(rider.second[k], want->second[rider.first][k], 1e-9)
                        << "tick " << f.r->tick << " rider " << rider.first << " after seeking " << s.seconds;
        }
    }
    // Going back before a passing takes it away again.
    while (f.r->tick < 2600) race_step(*f.r);
    int passed = 0;
    for (int s = 1; s <= 20; s++) passed += f.r->riders[s].progress.gates_passed;
    // An 8-second jump back from tick 2600 must undo some gate passings, so the total over all
    // riders drops.
    ASSERT_TRUE(demo_seek(*f.r, f.d, -8, false));
    int after = 0;
    for (int s = 1; s <= 20; s++) after += f.r->riders[s].progress.gates_passed;
    EXPECT_LT(after, passed);
}

// The time trial on the straight course, driven by placing the rider at
// each gate in turn for a number of ticks: the line (gate 1), then gates 2
// and 3, which end the timed lap.
struct TimeTrial : DemoRace {
    // Each tick the rider is put back just before the gate, so the time spent at the gate, and
    // with it the lap time, grows with the tick count.
    void hold_at(int gate, int ticks) {
        const TimingGate &g = track->gates.gates[gate];
        for (int i = 0; i < ticks; i++) {
            // The frame sits 3.6 ft behind the point a bike is placed at.
            bike_place(*r->riders[0].bike, g.position[0], g.position[2] - 5.0f, 0);
            race_step(*r);
        }
    }
    void attempt(int ticks_per_gate) {
        hold_at(1, 4);
        hold_at(2, ticks_per_gate);
        hold_at(3, 4);
    }
};

TEST(DemoRace, ATimeTrialLapFasterThanTheGhostReplacesItAndASlowerOneDoesNot) {
    char fast[DEMO_NAME_SIZE];
    // Deleting any ghost left from an earlier run makes the first timed lap the only one to
    // compare against.
    demo_track_file("tests/flat", DEMO_FAST_LAP, fast, sizeof fast);
    std::string fast_path = g_home + "tests/flat/" + DEMO_FAST_LAP;
    remove(fast_path.c_str());

    TimeTrial f;
    // Practice runs with 1000 laps, as the game starts it.
    ASSERT_TRUE(race_setup(*f.r, f.setup(nullptr, 1000), f.rng));
    ASSERT_TRUE(f.r->practice);
    // Gate 0 is passed first because it belongs only to the first lap. The attempt then crosses
    // gate 1 and goes on to gates 2 and 3.
    f.hold_at(0, 4);
    f.attempt(200);
    std::string first = read_file(fast_path);
    ASSERT_NE(first, "") << "the first timed lap becomes the ghost";
    int first_lap = f.r->last_lap;
    // Holding 200 ticks at gate 2 alone makes the lap longer than 200 ticks.
    EXPECT_GT(first_lap, 200);
    EXPECT_TRUE(f.r->riders[1].present) << "the ghost rides in slot 1";
    EXPECT_EQ(f.r->riders[1].kind, ReplayedRider);

    // Each lap is compared with the best so far. At 100 ticks a gate the lap beats the 200-tick
    // lap. At 300 and 150 it is slower than the 100-tick lap and leaves the file untouched. At 50
    // it is the fastest yet.
    struct Case { int ticks_per_gate; bool replaces; } cases[] = {{100, true}, {300, false}, {150, false}, {50, true}};
    for (const Case &c : cases) {
        std::string before = read_file(fast_path);
        f.attempt(c.ticks_per_gate);
        EXPECT_EQ(read_file(fast_path) != before, c.replaces) << c.ticks_per_gate << " ticks a gate";
        EXPECT_TRUE(f.r->riders[1].present);
    }
    EXPECT_LT(f.r->best_lap, first_lap);
}

} // namespace
