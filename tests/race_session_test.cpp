// Race session tests: a ridden race on flat ground built in code, the start
// rules, the order with its finishing and cutting rules on passings written
// by hand, the time trial, and a two-event series through the race.
#include "race/race.h"
#include "race/results.h"

#include "files/files.h"
#include "files/log.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>
#include "tests/test_files.h"

namespace {

std::string g_home; // the home folder the tests write into

// Stock shapes from the build's data folder, user files into a fresh home.
struct DataEnvironment : ::testing::Environment {
    void SetUp() override {
        g_home = test_home("race") + "/quarrow";
        ASSERT_TRUE(file_locate_data());
    }
};
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new DataEnvironment);


// A straight course on flat ground 512 ft square: riders line up at z = 480
// facing -z and meet gates 0..3 at z = 430, 380, 330, 280. The first lap is
// gates 0 1 and a normal lap gates 2 3, so a two-lap race is one straight.
const char *const STRAIGHT_GATES = "startinggate:\n"
                                   "[256 0 480] 0\n[266 0 480] 0\n[246 0 480] 0\n"
                                   "checkpoints:\n"
                                   "20 [256 0 430] [0 0 -1]\n20 [256 0 380] [0 0 -1]\n"
                                   "20 [256 0 330] [0 0 -1]\n20 [256 0 280] [0 0 -1]\n"
                                   "firstlap: 0 1\nnormallap: 2 3\n";

// Twelve gates to a lap (first lap = normal lap), for passings by hand.
std::string twelve_gate_course() {
    std::string s = "checkpoints:\n";
    for (int i = 0; i < 12; i++) s += "10 [" + std::to_string(40 + 30 * i) + " 0 100] [1 0 0]\n";
    s += "firstlap:";
    for (int i = 0; i < 12; i++) s += " " + std::to_string(i);
    s += "\nnormallap:";
    for (int i = 0; i < 12; i++) s += " " + std::to_string(i);
    return s + "\n";
}

struct RaceFixture {
    RaceSession *r;
    Track *track;
    std::mt19937 rng{7};

    explicit RaceFixture(const std::string &gates) {
        track = (Track *)calloc(1, sizeof(Track));
        scenery_init(track->scenery);
        terrain_create(track->terrain, 6, 4.0f, 0.0f);
        terrain_update_range(track->terrain);
        timing_gates_parse(track->gates, gates.data(), gates.size(), 0);
        track->loaded = true;
        snprintf(track->folder, sizeof track->folder, "tests/flat");
        r = new RaceSession;
        race_init(*r);
        r->track = track;
    }
    ~RaceFixture() {
        race_free(*r);
        delete r;
        scenery_free(track->scenery);
        terrain_free(track->terrain);
        free(track);
    }
    RaceSetup setup(const int *grid, int laps, int minutes = 0) {
        RaceSetup a;
        memset(&a, 0, sizeof a);
        a.grid = grid;
        a.laps = laps;
        a.time_limit = minutes * 60 * TICKS_PER_SECOND;
        a.local_bike = "crf450(2013)";
        a.apply_setup = true;
        return a;
    }
    // Full throttle in first gear from the tick given on.
    void ride(int from_tick, int until_tick) {
        ControlInputs c;
        controls_clear(c);
        c.clutch = 1;
        while (r->tick < until_tick && !r->over) {
            c.throttle = r->tick >= from_tick ? 1.0f : 0.0f;
            race_set_local_controls(*r, c);
            race_step(*r);
        }
    }
    // Present riders with passings written by hand: ticks[k] per sequence
    // position, -1 for a missed one.
    void passings(int slot, const std::vector<int> &ticks) {
        RaceRider &rd = r->riders[slot];
        rd.present = true;
        if (!rd.number[0]) snprintf(rd.number, sizeof rd.number, "%u", (unsigned)(50 + slot) % 100u);
        set_gates_passed(rd.progress, 0);
        GateProgress &p = rd.progress;
        free(p.passing_ticks);
        p.passing_ticks = (int *)malloc(sizeof(int) * (ticks.size() + 1));
        p.tick_capacity = (int)ticks.size() + 1;
        for (size_t k = 0; k < ticks.size(); k++) p.passing_ticks[k] = ticks[k];
        p.tick_count = (int)ticks.size();
        p.gates_passed = (int)ticks.size();
    }
};

// Passing ticks of a rider who takes `per_gate` ticks for every gate after T0.
std::vector<int> steady(int t0, int positions, int per_gate) {
    std::vector<int> v;
    for (int k = 0; k < positions; k++) v.push_back(t0 + per_gate * (k + 1));
    return v;
}

} // namespace

// ---------------------------------------------------------------------------
// A race ridden by the local rider
// ---------------------------------------------------------------------------
TEST(RaceSession, RiddenRaceFinishesWithItsLapsAndRepeatsExactly) {
    std::vector<int> first_run;
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        RaceFixture f(STRAIGHT_GATES);
        int grid[RACE_SLOTS] = {GRID_HUMAN};
        ASSERT_TRUE(race_setup(*f.r, f.setup(grid, 2), f.rng));
        RaceSession &r = *f.r;
        EXPECT_EQ(r.local_slot, 0);
        EXPECT_EQ(r.target_laps, 2);
        EXPECT_EQ(r.half_way_lap, 1);
        EXPECT_GE(r.start_tick, 13 * TICKS_PER_SECOND);
        EXPECT_LT(r.start_tick, 15 * TICKS_PER_SECOND);
        EXPECT_EQ(r.track->gates.slots[0].drop, 1.0f) << "gates up before the start";
        f.ride(r.start_tick, r.start_tick + 60 * TICKS_PER_SECOND);
        EXPECT_EQ(r.track->gates.slots[2].drop, 0.0f) << "gates down after the start";
        ASSERT_TRUE(r.over) << "gates passed " << r.riders[0].progress.gates_passed;

        const GateProgress &p = r.riders[0].progress;
        ASSERT_EQ(p.gates_passed, 4);
        EXPECT_TRUE(p.finished);
        EXPECT_EQ(race_laps(r, 0), 2);
        for (int k = 0; k < 4; k++) EXPECT_GT(p.passing_ticks[k], k ? p.passing_ticks[k - 1] : r.start_tick);
        // The race ended in the step of the last gate.
        EXPECT_EQ(r.tick, p.passing_ticks[3] + 1);
        EXPECT_EQ(lap_time(r.track->gates, p, 1, r.start_tick), p.passing_ticks[1] - r.start_tick);
        EXPECT_EQ(lap_time(r.track->gates, p, 2, r.start_tick), p.passing_ticks[3] - p.passing_ticks[1]);
        ASSERT_EQ(r.final_count, 1);
        EXPECT_EQ(r.final_standings[0].tick, p.passing_ticks[3]);
        EXPECT_EQ(r.riders[0].penalty, 0);
        // The frame really is past the finishing gate.
        EXPECT_LT(dBodyGetPosition(r.riders[0].bike->body[BodyFrame])[2], 280.0);

        std::vector<int> ticks(p.passing_ticks, p.passing_ticks + 4);
        ticks.push_back(r.start_tick);
        if (run == 0) first_run = ticks;
        else EXPECT_EQ(ticks, first_run);
    }
}

TEST(RaceSession, GridKindsPlacementAndRoster) {
    RaceFixture f(STRAIGHT_GATES);
    int grid[RACE_SLOTS] = {GRID_HUMAN, GRID_HUMAN, GRID_ROBOT_125, GRID_ROBOT_250, GRID_ROSTER + 42};
    ASSERT_TRUE(race_setup(*f.r, f.setup(grid, 3), f.rng));
    RaceSession &r = *f.r;
    EXPECT_EQ(r.local_slot, 0);
    EXPECT_FALSE(r.riders[1].present) << "a second Human stays empty";
    EXPECT_EQ(r.riders[2].kind, AIRider);
    EXPECT_NE(strstr(r.riders[2].bike->model.id, "125"), nullptr);
    EXPECT_NE(strstr(r.riders[3].bike->model.id, "250"), nullptr);
    EXPECT_STREQ(r.riders[4].number, "42");
    EXPECT_STREQ(r.riders[4].name, ROBOT_NAME);
    EXPECT_STREQ(r.riders[0].number, "999");

    // The shuffle is a permutation and depends on the generator alone.
    std::vector<int> order(r.roster_order, r.roster_order + ROSTER_SIZE), sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < ROSTER_SIZE; i++) EXPECT_EQ(sorted[i], i);
    std::mt19937 again(7);
    RaceFixture g(STRAIGHT_GATES);
    ASSERT_TRUE(race_setup(*g.r, g.setup(grid, 3), again));
    EXPECT_TRUE(std::equal(order.begin(), order.end(), g.r->roster_order));

    // Three slots: the fourth rider lines up in a second row 10 ft behind
    // the first slot, the first row 10/16 ft behind its line-up point.
    float x, z, a;
    race_grid_position(r, 0, &x, &z, &a);
    EXPECT_FLOAT_EQ(x, 256);
    EXPECT_FLOAT_EQ(z, 480 + 10.0f / 16);
    race_grid_position(r, 3, &x, &z, &a);
    EXPECT_FLOAT_EQ(x, 256);
    EXPECT_FLOAT_EQ(z, 480 + 10 * (1 + 1.0f / 16));

    // More robots of a kind than the roster holds: those it has race, and
    // the player is told how many.
    int two_strokes = 0;
    for (int i = 0; i < ROSTER_SIZE; i++) two_strokes += strstr(roster_entry(i).bike, "125") != nullptr;
    int many[RACE_SLOTS] = {};
    for (int s = 0; s <= two_strokes; s++) many[s] = GRID_ROBOT_125;
    ASSERT_TRUE(race_setup(*f.r, f.setup(many, 3), f.rng));
    int racing = 0;
    for (int s = 0; s < RACE_SLOTS; s++) racing += r.riders[s].bike != nullptr;
    EXPECT_EQ(racing, two_strokes);
    char told[128];
    snprintf(told, sizeof told, "%d robots asked for, %d race: the roster has no more", two_strokes + 1, two_strokes);
    EXPECT_STREQ(message_newest(), told);

    // An all-Empty grid gets one robot; a missing track sets nothing up.
    int empty[RACE_SLOTS] = {};
    ASSERT_TRUE(race_setup(*f.r, f.setup(empty, 3), f.rng));
    EXPECT_EQ(r.riders[0].kind, AIRider);
    RaceSetup bad = f.setup(grid, 3);
    bad.track = "/nonexistent/track";
    RaceFixture h(STRAIGHT_GATES);
    h.r->track = nullptr;
    EXPECT_FALSE(race_setup(*h.r, bad, h.rng));
    EXPECT_STREQ(h.r->last_message, "Can't load track '/nonexistent/track'");
    EXPECT_EQ(h.r->standings_count, 0);
}

TEST(RaceSession, FalseStartHoldsTheRiderUntilFifteenSecondsAfterTheDrop) {
    // A networked race starts at the server's tick; offline the gate drops
    // at a drawn tick and the same rule applies, since the start gate itself
    // does not stop a bike.
    for (bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline");
        RaceFixture f(STRAIGHT_GATES);
        int grid[RACE_SLOTS] = {GRID_HUMAN};
        RaceSetup a = f.setup(grid, 2);
        a.online = online;
        a.server_start_tick = 20 * TICKS_PER_SECOND;
        ASSERT_TRUE(race_setup(*f.r, a, f.rng));
        RaceSession &r = *f.r;
        r.has_race_slot = true;
        if (online) {
            EXPECT_EQ(r.start_tick, 20 * TICKS_PER_SECOND);
        }
        // Throttle open from the first step: the rider leaves the line early.
        int caught = -1;
        ControlInputs c;
        controls_clear(c);
        c.clutch = 1;
        c.throttle = 1;
        while (r.tick < r.start_tick + FALSE_START_TICKS + 2 * TICKS_PER_SECOND) {
            race_set_local_controls(r, c);
            int before = r.hold;
            race_step(r);
            if (before == 0 && r.hold > 0) {
                ASSERT_EQ(caught, -1) << "the hold starts once";
                caught = r.tick - 1;
                EXPECT_EQ(r.hold, r.start_tick + FALSE_START_TICKS - caught - 1);
                EXPECT_STREQ(r.last_message, "15 second false start penalty");
            }
            if (r.hold > 0) {
                const ControlInputs &held = r.riders[0].bike->controls;
                EXPECT_EQ(held.throttle, 0);
                EXPECT_EQ(held.clutch, 0);
                EXPECT_EQ(held.front_brake, 1);
                EXPECT_EQ(held.rear_brake, 1);
                EXPECT_EQ(held.sit, 1);
            }
            // The last held step is the one before T0 + 15 s.
            if (r.tick == r.start_tick + FALSE_START_TICKS - 1) {
                EXPECT_EQ(r.hold, 1);
            }
            if (r.tick == r.start_tick + FALSE_START_TICKS) {
                EXPECT_EQ(r.hold, 0);
            }
        }
        ASSERT_GE(caught, 0);
        EXPECT_LT(caught, r.start_tick);
        EXPECT_EQ(r.riders[0].progress.gates_passed, 0) << "held short of the first gate";
        // Released at T0 + 15 s, the rider rides on.
        EXPECT_GT(bike_speed(*r.riders[0].bike), 5.0f);
    }
}

// Every surface of the fixture's track throws a couple of clods.
static void every_surface_throws(RaceFixture &f) {
    for (int k = 0; k < MAX_SURFACE_TYPES; k++) {
        RoostParams &p = f.track->terrain.surfaces[k].roost[0];
        roost_defaults(p);
        p.kind = RoostThrown;
        p.count = 2;
    }
}

// The race's thrown dirt goes into queue, at full density.
static void roost_catch(RaceSession &r, ParticleQueue &queue, std::mt19937 &rng) {
    queue.count = 0;
    r.roost.spawn = particle_queue_spawn;
    r.roost.user = &queue;
    r.roost_rng = &rng;
    r.roost_density = 100;
}

TEST(RaceSession, WheelsThrowDirtAndRutTheGroundOnlyWhenAskedTo) {
    // A fraction of one is an amount too: 0.5 cuts shallow ruts.
    for (float erode : {0.0f, 0.5f, 100.0f}) {
        SCOPED_TRACE(erode);
        RaceFixture f(STRAIGHT_GATES);
        // Every surface throws dirt off a slipping wheel.
        every_surface_throws(f);
        for (int k = 0; k < MAX_SURFACE_TYPES; k++) f.track->terrain.surfaces[k].roost[0].slip_threshold = 0;
        int grid[RACE_SLOTS] = {GRID_HUMAN};
        ASSERT_TRUE(race_setup(*f.r, f.setup(grid, 2), f.rng));
        RaceSession &r = *f.r;
        static ParticleQueue queue;
        std::mt19937 roost_rng(3);
        roost_catch(r, queue, roost_rng);
        r.erode = erode;
        std::vector<float> before(f.track->terrain.heights,
                                  f.track->terrain.heights + f.track->terrain.samples * f.track->terrain.samples);
        f.ride(r.start_tick, r.start_tick + 6 * TICKS_PER_SECOND);
        bool changed = false;
        for (size_t i = 0; i < before.size(); i++) changed = changed || before[i] != f.track->terrain.heights[i];
        EXPECT_EQ(changed, erode > 0);
        EXPECT_GT(queue.count, 0) << "no dirt thrown";
        EXPECT_EQ(r.erosion[0] != nullptr, erode > 0);
    }
}

// A replayed rider (a demo's) has no ground pass: its wheels are found on the
// ground for the dirt, and the spin of its posed rear wheel throws it.
TEST(RaceSession, ReplayedRiderThrowsDirtFromItsSpinningWheel) {
    RaceFixture f(STRAIGHT_GATES);
    every_surface_throws(f);
    int grid[RACE_SLOTS] = {GRID_HUMAN};
    ASSERT_TRUE(race_setup(*f.r, f.setup(grid, 2), f.rng));
    RaceSession &r = *f.r;
    r.riders[0].kind = ReplayedRider;
    r.table.replayed[0] = true;
    BikeState &b = *r.riders[0].bike;
    bike_set_weight(b, 0.0f);
    static ParticleQueue queue;
    std::mt19937 roost_rng(3);
    roost_catch(r, queue, roost_rng);
    // The pose a demo would give every step: standing where it was set up,
    // a little into the ground, the rear wheel spinning at 60 rad/s.
    dVector3 at[BIKE_BODIES];
    for (int k = 0; k < BIKE_BODIES; k++) memcpy(at[k], dBodyGetPosition(b.body[k]), sizeof at[k]);
    const WheelContact &rear = b.wheel[1];
    const double sink = at[BodyRearWheel][1] - rear.ring_radius - rear.tube_radius + 0.05;
    for (float spin : {0.0f, 60.0f}) {
        SCOPED_TRACE(spin);
        queue.count = 0;
        for (int step = 0; step < TICKS_PER_SECOND / 4; step++) {
            for (int k = 0; k < BIKE_BODIES; k++) {
                dBodySetPosition(b.body[k], at[k][0], at[k][1] - sink, at[k][2]);
                dBodySetLinearVel(b.body[k], 0, 0, 0);
                dBodySetAngularVel(b.body[k], 0, 0, 0);
            }
            dVector3 axle;
            dBodyVectorToWorld(b.body[BodyRearWheel], 1, 0, 0, axle);
            dBodySetAngularVel(b.body[BodyRearWheel], spin * axle[0], spin * axle[1], spin * axle[2]);
            race_step(r);
        }
        if (spin > 0) EXPECT_GT(queue.count, 0) << "no dirt thrown";
        else EXPECT_EQ(queue.count, 0) << "a wheel standing still throws nothing";
    }
}

// ---------------------------------------------------------------------------
// Order, finishing and penalties on passings written by hand
// ---------------------------------------------------------------------------
TEST(RaceSession, LapRaceFinishesEachRiderAtTheFlag) {
    RaceFixture f(twelve_gate_course());
    int grid[RACE_SLOTS] = {};
    ASSERT_TRUE(race_setup(*f.r, f.setup(grid, 2), f.rng));
    RaceSession &r = *f.r;
    for (int s = 0; s < RACE_SLOTS; s++) race_remove_rider(r, s);
    int t0 = r.start_tick;
    r.tick = t0 + 10000;
    // Leader through position 23 (the end of lap 2); the second rider ends
    // lap 1 before the leader's finish and lap 2 after; the third is still
    // on its second lap.
    f.passings(0, steady(t0, 24, 100));
    f.passings(1, steady(t0, 24, 110));
    f.passings(2, steady(t0, 20, 120));
    standings_update(r);
    EXPECT_FALSE(r.over) << "the last rider has not reached a lap end after the flag";
    EXPECT_TRUE(rider_finished(r, 0));
    EXPECT_TRUE(rider_finished(r, 1));
    EXPECT_FALSE(rider_finished(r, 2));
    EXPECT_EQ(r.standings[0].slot, 0);
    EXPECT_EQ(r.standings[2].slot, 2);
    // Its next lap end: done, the race is over with the order unchanged.
    f.passings(2, steady(t0, 24, 120));
    r.riders[2].progress.finished = false;
    standings_update(r);
    ASSERT_TRUE(r.over);
    for (int i = 0; i < 3; i++) EXPECT_EQ(r.final_standings[i].slot, i);
    char row[RESULTS_ROW_SIZE];
    race_results_row(r, 2, row, sizeof row);
    // Lap 2 of 12 x 120 ticks = 11.25 s is its best, lap 1 never counts.
    EXPECT_STREQ(row, "  52 |              |    2 |   0:22.500 |    2 |   0:11.250");
}

// Watching robots (or a demo): the view starts on the leader and stays on
// that rider when the lead changes; it moves only when the rider's bike goes.
// With a local rider the view starts there and a rider watched by choice
// (spy mode) is kept the same way.
TEST(RaceSession, ViewedRiderStaysWhenTheLeadChanges) {
    RaceFixture f(twelve_gate_course());
    struct Case { int grid0, first, picked; } cases[] = {{GRID_ROBOT_250, 0, 2}, {GRID_HUMAN, 0, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.grid0);
        int grid[RACE_SLOTS] = {c.grid0, GRID_ROBOT_250, GRID_ROBOT_250};
        ASSERT_TRUE(race_setup(*f.r, f.setup(grid, 2), f.rng));
        RaceSession &r = *f.r;
        EXPECT_EQ(r.viewed_slot, c.first);
        int t0 = r.start_tick;
        r.tick = t0 + 2000;
        // Slot 1 takes the lead, then slot 2: the view stays put.
        f.passings(0, steady(t0, 3, 100));
        f.passings(1, steady(t0, 4, 100));
        standings_update(r);
        ASSERT_EQ(r.standings[0].slot, 1);
        EXPECT_EQ(r.viewed_slot, c.first);
        r.viewed_slot = c.picked; // Next Bike
        f.passings(0, steady(t0, 6, 90));
        standings_update(r);
        ASSERT_EQ(r.standings[0].slot, 0);
        EXPECT_EQ(r.viewed_slot, c.picked);
        // The watched rider's bike is gone: back to the local rider, or to
        // the leader without one.
        race_remove_rider(r, c.picked);
        standings_update(r);
        EXPECT_EQ(r.viewed_slot, 0);
        race_remove_rider(r, 0);
        standings_update(r);
        EXPECT_EQ(r.viewed_slot, 1);
    }
}

TEST(RaceSession, NetworkedRaceEndsWithoutRemoteRidersGoneSilent) {
    for (int silent_ticks : {TICKS_PER_SECOND, RACE_GONE_TICKS - 1, RACE_GONE_TICKS}) {
        SCOPED_TRACE(silent_ticks);
        RaceFixture f(twelve_gate_course());
        int grid[RACE_SLOTS] = {GRID_HUMAN};
        RaceSetup a = f.setup(grid, 1);
        a.online = true;
        a.server_start_tick = 1000;
        ASSERT_TRUE(race_setup(*f.r, a, f.rng));
        RaceSession &r = *f.r;
        EXPECT_FALSE(r.over) << "a spectator alone does not end a race nobody has ridden";
        r.has_race_slot = true;
        f.passings(0, steady(1000, 12, 100));
        // A remote rider half a lap behind, last heard of silent_ticks ago.
        r.riders[1].kind = ReplayedRider;
        f.passings(1, steady(1000, 6, 100));
        r.tick = 3000;
        r.riders[1].last_heard_tick = r.tick - silent_ticks;
        standings_update(r);
        EXPECT_TRUE(rider_finished(r, 0));
        EXPECT_EQ(r.over, silent_ticks >= RACE_GONE_TICKS);
    }
}

TEST(RaceSession, CuttingCostsTheExpectedTimeAndLapsBeyondTheBestLap) {
    struct Case {
        const char *name;
        int cut_ticks;          // what the cutter took for the 5-position stretch of its first lap
        int second_cut_ticks;   // the same on its second lap, 0 = rode it
        int want_penalty;       // after lap removal
        int want_gates;         // gates passed after penalties
    };
    // Others take 100 ticks a gate: the stretch 2 -> 7 (four positions
    // missed) is expected to take 500 ticks, plus one second.
    const Case cases[] = {
        {"clean", 0, 0, 0, 24},
        {"one cut", 20, 0, 628 - 20, 24},
        {"two cuts pay a lap", 20, 20, 2 * 608 - 720, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RaceFixture f(twelve_gate_course());
        int grid[RACE_SLOTS] = {};
        ASSERT_TRUE(race_setup(*f.r, f.setup(grid, 2), f.rng));
        RaceSession &r = *f.r;
        for (int s = 0; s < RACE_SLOTS; s++) race_remove_rider(r, s);
        int t0 = r.start_tick;
        f.passings(0, steady(t0, 24, 100));
        f.passings(1, steady(t0, 24, 100));
        // The cutter: 100 ticks a gate, except the cut stretches.
        std::vector<int> cutter;
        int t = t0;
        for (int k = 0; k < 24; k++) {
            int lap_k = k % 12;
            bool missed = c.cut_ticks && lap_k >= 3 && lap_k <= 6 && (k < 12 || c.second_cut_ticks);
            if (missed) {
                cutter.push_back(-1);
                continue;
            }
            int cut = k < 12 ? c.cut_ticks : c.second_cut_ticks;
            t += (lap_k == 7 && cut) ? cut : 100;
            cutter.push_back(t);
        }
        f.passings(2, cutter);
        r.tick = t + 1;
        EXPECT_EQ(race_expected_ticks(r, 2, 7), 500);
        for (int s = 0; s < 3; s++) r.riders[s].progress.finished = true;
        standings_update(r);
        ASSERT_TRUE(r.over);
        EXPECT_EQ(r.riders[2].penalty, c.want_penalty);
        EXPECT_EQ(r.riders[2].final_gates, c.want_gates);
        EXPECT_EQ(r.final_standings[2].slot, 2) << "the cutter ends behind the clean riders";
    }
}

TEST(RaceSession, TimedRaceRunsTheLapOfTheLimitPlusTheConfiguredLaps) {
    // A lap of 12 x 1000 ticks (93.75 s): ten minutes run out in lap 7.
    for (int laps : {2, 0}) {
        SCOPED_TRACE(laps);
        RaceFixture f(twelve_gate_course());
        int grid[RACE_SLOTS] = {};
        ASSERT_TRUE(race_setup(*f.r, f.setup(grid, laps, 10), f.rng));
        RaceSession &r = *f.r;
        for (int s = 0; s < RACE_SLOTS; s++) race_remove_rider(r, s);
        EXPECT_EQ(r.target_laps, TARGET_LAPS_UNKNOWN);
        int t0 = r.start_tick, limit = 10 * 60 * TICKS_PER_SECOND;
        f.passings(0, steady(t0, 38, 1000));
        r.tick = t0 + limit / 2;
        standings_update(r);
        EXPECT_EQ(r.half_way_lap, 4) << "three laps done at half time";
        f.passings(0, steady(t0, 76, 1000));
        r.tick = t0 + limit;
        standings_update(r);
        EXPECT_EQ(r.target_laps, TARGET_LAPS_UNKNOWN) << "lap 7 not done yet";
        f.passings(0, steady(t0, 12 * 7, 1000));
        r.tick = t0 + 12 * 7 * 1000 + 1;
        standings_update(r);
        EXPECT_EQ(r.target_laps, 7 + laps);
        EXPECT_EQ(r.over, laps == 0);
        f.passings(0, steady(t0, 12 * (7 + laps), 1000));
        standings_update(r);
        EXPECT_TRUE(rider_finished(r, 0));
        EXPECT_TRUE(r.over);
    }
}

// ---------------------------------------------------------------------------
// Time trial
// ---------------------------------------------------------------------------
TEST(RaceSession, TimeTrialLapBecomesTheBestLap) {
    RaceFixture f(STRAIGHT_GATES);
    ASSERT_TRUE(race_setup(*f.r, f.setup(nullptr, 1000), f.rng));
    RaceSession &r = *f.r;
    EXPECT_TRUE(r.practice);
    EXPECT_EQ(r.track->gates.slots[0].drop, 0.0f) << "the start lies in the past: gates down";
    EXPECT_GE(r.tick - r.start_tick, 285 * TICKS_PER_SECOND);
    EXPECT_LE(r.tick - r.start_tick, 287 * TICKS_PER_SECOND);
    // Placed at the gate before the line (sequence position n - 2 = 0).
    EXPECT_EQ(r.riders[0].progress.gates_passed, 0);
    EXPECT_NEAR(dBodyGetPosition(r.riders[0].bike->body[BodyFrame])[2], 430, 5);
    int start = r.tick;
    f.ride(start, start + 40 * TICKS_PER_SECOND);
    const GateProgress &p = r.riders[0].progress;
    ASSERT_GT(r.last_lap, 0) << "gates passed " << p.gates_passed;
    EXPECT_EQ(r.best_lap, r.last_lap);
    // After the lap the attempt restarts at the line: positions kept up to n - 1.
    EXPECT_LE(p.gates_passed, 2);
    EXPECT_FALSE(r.over);
}

// ---------------------------------------------------------------------------
// Publication: two events of a series, and the results file
// ---------------------------------------------------------------------------
TEST(RaceSession, TwoSeriesEventsRecordPointsAndTheResultsFile) {
    std::string points;
    for (int i = 0; i < SERIES_POINTS; i++) points += std::to_string(i < 4 ? 10 - 3 * i : 0) + " ";
    std::string zero;
    for (int i = 0; i < SERIES_POINTS; i++) zero += "0 ";
    std::string text = "\"Test Cup\"\n3 Novice\n20 21 22\n2\n\"Moto 1\" flat 0 2\n" + points + "\n" + zero +
                       "\n\"Moto 2\" flat 0 2\n" + points + "\n" + points + "\n";
    FILE *out = fopen((g_home + "/cup.series").c_str(), "wb");
    ASSERT_TRUE(out);
    fputs(text.c_str(), out);
    fclose(out);
    const char *tracks[] = {"flat"};
    static PointsSeries cup;
    ASSERT_TRUE(series_load("cup.series", tracks, 1, cup));
    SeriesList list;
    memset(&list, 0, sizeof list);
    list.count = 1;
    list.series[0] = &cup;
    list.active_series = list.active_event = -1;

    RaceFixture f(twelve_gate_course());
    RaceSession &r = *f.r;
    r.series = &list;
    r.results_file = "@results.txt";
    r.results_date = 1234;
    RaceSetup base = f.setup(nullptr, 1);
    // Finishing order by slot: `order` lists the slots first to last.
    auto finish = [&](const std::vector<int> &order) {
        int t0 = r.start_tick;
        for (size_t i = 0; i < order.size(); i++) f.passings(order[i], steady(t0, 24, 100 + 5 * (int)i));
        r.tick = t0 + 24 * 200;
        for (int s : order) r.riders[s].progress.finished = true;
        standings_update(r);
        ASSERT_TRUE(r.over);
    };

    // Event 1: robots on gates 1-3, the player on gate 4; player wins, then 22, 20, 21.
    ASSERT_TRUE(race_series_start_event(r, 0, false, base, f.rng));
    EXPECT_EQ(list.active_event, 0);
    EXPECT_EQ(r.local_slot, 3);
    EXPECT_STREQ(r.riders[0].number, "20");
    EXPECT_STREQ(r.riders[2].number, "22");
    finish({3, 2, 0, 1});
    EXPECT_EQ(cup.completed, 1);
    EXPECT_EQ(list.active_event, -1);
    EXPECT_EQ(read_file(g_home + "/cup.series_standings"), "3 4 2 1 \n");

    std::string results = read_file(g_home + "/results.txt");
    EXPECT_EQ(results.substr(0, results.find("\r\n")), "Time=0.00|Laps=2|Track=flat|Date=1234");
    EXPECT_NE(results.find(" 999 | crf450(2013) |    2 |   0:18.750 |    2 |   0:09.375\r\n"), std::string::npos);
    EXPECT_NE(results.find("\r\n24\r\n   "), std::string::npos);

    // Event 2 lines the riders up from last to first on gates 7, 9, 11, 13:
    // 21 (last), 20, 22, then the player.
    ASSERT_TRUE(race_series_start_event(r, 0, false, base, f.rng));
    EXPECT_STREQ(r.riders[6].number, "21");
    EXPECT_STREQ(r.riders[8].number, "20");
    EXPECT_STREQ(r.riders[10].number, "22");
    EXPECT_EQ(r.local_slot, 12);
    finish({6, 12, 8, 10});
    EXPECT_EQ(cup.completed, 2);
    EXPECT_EQ(read_file(g_home + "/cup.series_standings"), "3 4 2 1 \n3 1 4 2 \n");
    // Moto points 10 7 4 1: 20 has 4 + 4, 21 has 1 + 10, 22 has 7 + 1,
    // the player 10 + 7: round ranks player, 21, 20, 22.
    EXPECT_EQ(cup.events[1].round_ranks[3], 0);
    EXPECT_EQ(cup.events[1].round_ranks[1], 1);
    EXPECT_EQ(cup.events[1].round_ranks[0], 2);
    EXPECT_EQ(cup.events[1].round_ranks[2], 3);
    EXPECT_EQ(cup.totals[3], 10);
    EXPECT_EQ(cup.totals[2], 1);

    // Every event recorded: no further race.
    EXPECT_FALSE(race_series_start_event(r, 0, false, base, f.rng));
}

TEST(RaceSession, AbandonedSeriesEventPlacesThePlayerOnlyForACleanFinish) {
    // Robots 20 and 21; one-lap motos. The player leads over the line while
    // 21 is still out, and the next set-up abandons the race.
    std::string points;
    for (int i = 0; i < SERIES_POINTS; i++) points += std::to_string(i < 3 ? 3 - i : 0) + " ";
    std::string text = "Duo\n2 Expert\n20 21\n1\nMoto flat 0 1\n" + points + "\n" + points + "\n";
    struct Case {
        const char *name;
        bool cut;
        const char *standings;
    };
    const Case cases[] = {{"clean", false, "2 3 1 \n"}, {"cut", true, "1 2 3 \n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = std::string("duo_") + c.name + ".series";
        FILE *out = fopen((g_home + "/" + file).c_str(), "wb");
        ASSERT_TRUE(out);
        fputs(text.c_str(), out);
        fclose(out);
        const char *tracks[] = {"flat"};
        static PointsSeries duo;
        ASSERT_TRUE(series_load(file.c_str(), tracks, 1, duo));
        SeriesList list;
        memset(&list, 0, sizeof list);
        list.count = 1;
        list.series[0] = &duo;
        list.active_series = list.active_event = -1;

        RaceFixture f(twelve_gate_course());
        RaceSession &r = *f.r;
        r.series = &list;
        ASSERT_TRUE(race_series_start_event(r, 0, false, f.setup(nullptr, 1), f.rng));
        ASSERT_EQ(r.local_slot, 2);
        int t0 = r.start_tick;
        std::vector<int> player = steady(t0, 12, 90);
        if (c.cut)
            for (int k = 3; k <= 6; k++) player[k] = -1;
        f.passings(2, player);
        f.passings(0, steady(t0, 12, 100));
        f.passings(1, steady(t0, 6, 100));
        r.tick = t0 + 1500;
        standings_update(r);
        ASSERT_FALSE(r.over);
        EXPECT_TRUE(rider_finished(r, 2));
        EXPECT_EQ(race_cut_penalty(r, 2) > 0, c.cut);

        ASSERT_TRUE(race_setup(r, f.setup(nullptr, 1), f.rng)); // abandons the event
        EXPECT_EQ(duo.completed, 1);
        EXPECT_EQ(list.active_event, -1);
        EXPECT_EQ(read_file(g_home + "/" + file + "_standings"), c.standings);
    }
}

TEST(RaceSession, StockChampionshipLinesUpRobotsOfTheRoster) {
    const char *tracks[] = {"practice", "rabbithill", "stadium"};
    static PointsSeries s;
    ASSERT_TRUE(series_load("series/championship.series", tracks, 3, s));
    EXPECT_GT(s.event_count, 1);
    for (int i = 0; i < s.entrant_count; i++) EXPECT_GE(roster_find_number(s.entrants[i]), 0) << s.entrants[i];
    int grid[SERIES_GRID];
    ASSERT_TRUE(series_next_grid(s, grid));
    int humans = 0;
    for (int g : grid) humans += g == GRID_HUMAN;
    EXPECT_EQ(humans, 1);
}
