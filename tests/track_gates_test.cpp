// Timing gates: the timing_gates reader, the lap sequence and the passing
// test the race counts laps with.
#include "track/gates.h"

#include "files/files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

GateTables g_tables; // large: kept out of the stack

GateTables &parse(const std::string &text) {
    timing_gates_parse(g_tables, text.data(), text.size(), 0);
    return g_tables;
}

// Eight gates on a circle of radius 100 ft around (500, 500), riders going
// anticlockwise seen from above (increasing angle in x-z).
const float RING_X = 500, RING_Z = 500, RING_R = 100;
const int RING_GATES = 8;

void ring_point(float angle, float out[3]) {
    out[0] = RING_X + RING_R * cosf(angle);
    out[1] = 0;
    out[2] = RING_Z + RING_R * sinf(angle);
}

std::string ring_file(const std::string &first, const std::string &normal) {
    std::string s = "checkpoints:\n";
    for (int i = 0; i < RING_GATES; i++) {
        float a = 2 * (float)M_PI * i / RING_GATES;
        float p[3];
        ring_point(a, p);
        char line[160];
        snprintf(line, sizeof line, "10 [%f 0 %f] [%f 0 %f]\n", p[0], p[2], -sinf(a), cosf(a));
        s += line;
    }
    return s + "firstlap: " + first + "\nnormallap: " + normal + "\n";
}

// Puts the rider at angle a on the ring and runs one passing step.
bool ride_to(GateProgress &p, float a, int tick) {
    float pos[3];
    ring_point(a, pos);
    return gate_passing_step(g_tables, p, pos, tick);
}

// Puts the rider exactly past the gate of sequence position k.
bool ride_past(GateProgress &p, int k, int tick) {
    const TimingGate &g = g_tables.gates[gate_sequence_gate(g_tables, k)];
    float pos[3] = {g.position[0] + g.direction[0], 0, g.position[2] + g.direction[2]};
    return gate_passing_step(g_tables, p, pos, tick);
}

} // namespace

TEST(TrackGatesRead, StartSectionAndCheckpoints) {
    GateTables &t = parse("startinggate:\n"
                          "[1 2 3] 0.5\n"
                          "  [ 4 5 6 ] 7 gate.jm gate.png\n"
                          "[7 8 9] -1 null null null\n"
                          "  checkpoints: 5 [10 0 20]\n"
                          "[0 0 -1] 6 [30 0 40] [1 0 0]\n"
                          "firstlap: 0 1\nnormallap: 1 100000\n");
    ASSERT_EQ(t.slot_count, 3);
    EXPECT_FLOAT_EQ(t.slots[0].position[2], 3.0f);
    EXPECT_STREQ(t.slots[0].model, "@startgate.jm");
    EXPECT_STREQ(t.slots[0].texture, "@startgate.ppm");
    EXPECT_STREQ(t.slots[0].shape, "@startgate.shp");
    EXPECT_STREQ(t.slots[1].model, "gate.jm");
    EXPECT_STREQ(t.slots[1].texture, "gate.png");
    EXPECT_STREQ(t.slots[1].shape, "@startgate.shp");
    EXPECT_NEAR(t.slots[1].angle, 7.0f - 2 * (float)M_PI, 1e-5); // wrapped into [-pi, pi]
    EXPECT_EQ(t.slots[2].model, nullptr);
    EXPECT_EQ(t.slots[2].shape, nullptr);
    for (int i = 0; i < 3; i++) EXPECT_EQ(t.slots[i].gate_object, -1);
    ASSERT_EQ(t.gate_count, 2); // a gate may span lines
    EXPECT_FLOAT_EQ(t.gates[0].radius, 5.0f);
    EXPECT_FLOAT_EQ(t.gates[0].direction[2], -1.0f);
    EXPECT_FLOAT_EQ(t.gates[1].position[2], 40.0f);
    EXPECT_EQ(t.first_lap_count, 2);
    EXPECT_EQ(t.normal_lap_count, 2);
    EXPECT_EQ(t.first_lap_counted, 2);
    EXPECT_EQ(t.normal_lap_counted, 1);
    EXPECT_TRUE(gate_tables_timed(t));
}

TEST(TrackGatesRead, WhatMakesTimingAndWhatRemains) {
    const std::string gates = "checkpoints:\n1 [0 0 0] [0 0 1]\n2 [5 0 5] [1 0 0]\n";
    struct Case {
        const char *what;
        std::string text;
        int slots, gates, n, m;
    } cases[] = {
        {"no start section", gates + "firstlap: 0 1\nnormallap: 0 1\n", 0, 2, 2, 2},
        {"blank line before checkpoints", "startinggate:\n[0 0 0] 0\n\n" + gates + "firstlap: 0\nnormallap: 0\n", 1,
         0, 0, 0},
        {"other text ends the start section", "startinggate:\n[0 0 0] 0\nbogus\n" + gates + "firstlap: 0\nnormallap: 0\n",
         1, 0, 0, 0},
        {"no first lap counted", gates + "firstlap: 100000\nnormallap: 0\n", 0, 0, 0, 0},
        {"no normal lap counted", gates + "firstlap: 0\nnormallap: 100001\n", 0, 0, 0, 0},
        {"normal lap missing", gates + "firstlap: 0 1\n", 0, 0, 0, 0},
        {"keyword must stand alone", gates + "firstlap:0 1\nnormallap: 0\n", 0, 0, 0, 0},
        {"truncated gate", "checkpoints:\n1 [0 0 0] [0 0", 0, 0, 0, 0},
        {"no gates at all", "checkpoints:\nfirstlap: 0\nnormallap: 0\n", 0, 0, 0, 0},
        {"unknown first word", "gates:\n1 [0 0 0] [0 0 1]\nfirstlap: 0\nnormallap: 0\n", 0, 0, 0, 0},
        {"empty file", "", 0, 0, 0, 0},
        {"junk after the lists is ignored", gates + "firstlap: 1\nnormallap: 0 x 1\n", 0, 2, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GateTables &t = parse(c.text);
        EXPECT_EQ(t.slot_count, c.slots);
        EXPECT_EQ(t.gate_count, c.gates);
        EXPECT_EQ(t.first_lap_count, c.n);
        EXPECT_EQ(t.normal_lap_count, c.m);
        EXPECT_EQ(gate_tables_timed(t), c.gates > 0);
    }
}

TEST(TrackGatesRead, ReferencesAreNormalised) {
    std::string text = "checkpoints:\n";
    for (int i = 0; i < 12; i++) text += "1 [0 0 0] [0 0 1]\n";
    GateTables &t = parse(text + "firstlap: 100002 999 -7 250000 3\nnormallap: 5\n");
    ASSERT_EQ(t.first_lap_count, 5);
    EXPECT_EQ(t.first_lap[0], 100002); // gate 2, uncounted
    EXPECT_EQ(t.first_lap[1], 11);     // clamped to the last gate
    EXPECT_EQ(t.first_lap[2], 0);      // negative
    EXPECT_EQ(t.first_lap[3], 100011); // uncounted and clamped
    EXPECT_EQ(t.first_lap[4], 3);
    EXPECT_EQ(t.first_lap_counted, 3);
    EXPECT_EQ(gate_sequence_gate(t, 0), 2);
}

TEST(TrackGatesRead, TablesAreBoundedAndTheRestStillParses) {
    std::string text = "startinggate:\n";
    for (int i = 0; i < MAX_START_SLOTS + 5; i++) text += "[0 0 " + std::to_string(i) + "] 0\n";
    text += "checkpoints:\n";
    for (int i = 0; i < MAX_TIMING_GATES + 10; i++) text += std::to_string(i + 1) + " [0 0 0] [0 0 1] ";
    text += "\nfirstlap:";
    for (int i = 0; i < MAX_LAP_REFS + 10; i++) text += " 7";
    text += "\nnormallap: 3\n";
    GateTables &t = parse(text);
    EXPECT_EQ(t.slot_count, MAX_START_SLOTS);
    EXPECT_FLOAT_EQ(t.slots[MAX_START_SLOTS - 1].position[2], (float)(MAX_START_SLOTS - 1));
    EXPECT_EQ(t.gate_count, MAX_TIMING_GATES);
    EXPECT_FLOAT_EQ(t.gates[MAX_TIMING_GATES - 1].radius, (float)MAX_TIMING_GATES);
    EXPECT_EQ(t.first_lap_count, MAX_LAP_REFS);
    EXPECT_EQ(t.normal_lap_count, 1);
}

TEST(TrackGatesSequence, PositionsLapEndsAndCountedGates) {
    std::string text = "checkpoints:\n";
    for (int i = 0; i < 4; i++) text += "1 [0 0 0] [0 0 1]\n";
    GateTables &t = parse(text + "firstlap: 0 1 2 3\nnormallap: 1 100002 3\n");
    EXPECT_EQ(gate_race_end_position(t, 3), 9); // 4 + 3 * 2 positions
    const int gates[10] = {0, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    const bool ends[10] = {false, false, false, true, false, false, true, false, false, true};
    for (int k = 0; k < 10; k++) {
        EXPECT_EQ(gate_sequence_gate(t, k), gates[k]) << k;
        EXPECT_EQ(gate_sequence_lap_end(t, k), ends[k]) << k;
    }
    EXPECT_EQ(gate_sequence_ref(t, 5), 100002);
    const int counted[11] = {0, 1, 2, 3, 4, 5, 5, 6, 7, 7, 8};
    for (int k = 0; k <= 10; k++) EXPECT_EQ(counted_gates(t, k), counted[k]) << k;
}

// The lap arithmetic every passing table counts with: a first lap of 3
// positions, then 5 a lap.
TEST(TrackGatesSequence, LapArithmetic) {
    const struct {
        int gates, laps;
        bool ended;
    } cases[] = {{0, 0, false}, {2, 0, false}, {3, 1, true}, {4, 1, false}, {8, 2, true}, {12, 2, false}, {13, 3, true}};
    for (const auto &c : cases) {
        EXPECT_EQ(laps_completed(c.gates, 3, 5), c.laps) << c.gates;
        EXPECT_EQ(lap_ended(c.gates, 3, 5), c.ended) << c.gates;
    }
    EXPECT_EQ(lap_end_position(3, 5, 1), 2);
    EXPECT_EQ(lap_end_position(3, 5, 3), 12);
    EXPECT_EQ(laps_completed(10, 3, 0), 0) << "no normal lap counts no laps";
    EXPECT_FALSE(lap_ended(3, 3, 0));
}

TEST(TrackGatesPassing, ZoneAndDirection) {
    TimingGate g = {{10, 5, 20}, {0, 0, 1}, 4};
    struct {
        float x, z;
        bool passes;
    } cases[] = {
        {10, 20, true},    // on the line
        {10, 24, true},    // on the rim, past the line
        {10, 24.01f, false}, // outside the radius
        {10, 19.9f, false},  // not yet over the line
        {13, 21, true},
        {14, 20, true},      // rim, on the line
        {14, 21, false},     // outside
    };
    for (const auto &c : cases) EXPECT_EQ(gate_point_passes(g, c.x, c.z), c.passes) << c.x << "," << c.z;
}

TEST(TrackGatesPassing, ARidersLineFormsLaps) {
    // First lap starts at gate 2 (the start straight joins the ring there).
    parse(ring_file("2 3 4 5 6 7 0", "1 2 3 4 5 6 7 0"));
    ASSERT_TRUE(gate_tables_timed(g_tables));
    GateProgress p;
    gate_progress_init(p);
    const int race_start = 100;
    int tick = race_start;
    // Ride anticlockwise from just before gate 2, 3.5 laps, 1/64 of a lap per step.
    float a0 = 2 * (float)M_PI * 2 / RING_GATES - 0.05f;
    for (int step = 0; step < 64 * 7 / 2; step++) ride_to(p, a0 + 2 * (float)M_PI * step / 64, ++tick);
    EXPECT_EQ(laps_completed(g_tables, p), 3);
    EXPECT_EQ(p.gates_passed, 7 + 8 * 2 + 5); // and five gates into lap 4
    for (int k = 0; k < p.gates_passed; k++) EXPECT_GE(p.passing_ticks[k], 0) << k;
    // Lap 1 is three quarters of the ring (from gate 2 round to gate 0),
    // every other lap a whole ring of 64 steps.
    // Gate 2 is passed on the second step (tick 102), gate 0 48 steps later.
    EXPECT_EQ(lap_time(g_tables, p, 1, race_start), 2 + 48);
    EXPECT_EQ(lap_time(g_tables, p, 2, race_start), 64);
    EXPECT_EQ(lap_time(g_tables, p, 3, race_start), 64);
    EXPECT_EQ(lap_time(g_tables, p, 4, race_start), -1); // not complete
    EXPECT_EQ(lap_time(g_tables, p, 0, race_start), -1);
    gate_progress_free(p);
}

TEST(TrackGatesPassing, SkippingReturningAndResetting) {
    parse(ring_file("0 1 2 3 4", "5 6 7 0 1 2 3 4"));
    GateProgress p;
    gate_progress_init(p);

    // Standing in the zone of the gate just passed passes nothing again.
    EXPECT_TRUE(ride_past(p, 0, 10));
    EXPECT_FALSE(ride_past(p, 0, 11));
    EXPECT_EQ(p.gates_passed, 1);
    EXPECT_EQ(p.passing_ticks[0], 10);

    // A rider may miss one gate: jumping from position 1 to 3 leaves 2 at -1.
    EXPECT_TRUE(ride_past(p, 1, 12));
    EXPECT_TRUE(ride_past(p, 3, 13));
    EXPECT_EQ(p.gates_passed, 4);
    EXPECT_EQ(p.passing_ticks[2], -1);
    EXPECT_EQ(p.passing_ticks[3], 13);

    // ...and go back for it: the missed position lies in the window behind.
    EXPECT_TRUE(ride_past(p, 2, 14));
    EXPECT_EQ(p.gates_passed, 3);
    EXPECT_EQ(p.passing_ticks[2], 14);

    // Position 4 ends the first lap and can never be skipped: at s = 4 the
    // rider in the zone of position 5 (or 6) gets nothing.
    set_gates_passed(p, 4);
    EXPECT_FALSE(ride_past(p, 5, 15));
    EXPECT_FALSE(ride_past(p, 6, 16));
    EXPECT_EQ(p.gates_passed, 4);
    EXPECT_TRUE(ride_past(p, 4, 17));
    EXPECT_EQ(p.gates_passed, 5);

    // A finished rider passes nothing; setting back clears the flag and
    // shortens the ticks, setting forward keeps it.
    p.finished = true;
    EXPECT_FALSE(ride_past(p, 5, 18));
    set_gates_passed(p, 6);
    EXPECT_TRUE(p.finished);
    set_gates_passed(p, 3);
    EXPECT_FALSE(p.finished);
    EXPECT_EQ(p.tick_count, 3);
    EXPECT_EQ(p.gates_passed, 3);
    gate_progress_free(p);
}

TEST(TrackGatesPassing, ReturningBehindPassedGatesIsIgnored) {
    parse(ring_file("0 1 2 3 4 5 6 7", "0 1 2 3 4 5 6 7"));
    GateProgress p;
    gate_progress_init(p);
    for (int k = 0; k < 5; k++) ASSERT_TRUE(ride_past(p, k, 20 + k));
    // Riding back through gates 2 and 1 (positions s - 3 and s - 4 ... all
    // passed) changes nothing.
    EXPECT_FALSE(ride_past(p, 2, 30));
    EXPECT_FALSE(ride_past(p, 3, 31));
    EXPECT_EQ(p.gates_passed, 5);
    // Without timing the test never passes anything.
    parse("checkpoints:\nfirstlap: 0\nnormallap: 0\n");
    float pos[3] = {0, 0, 0};
    EXPECT_FALSE(gate_passing_step(g_tables, p, pos, 40));
    EXPECT_EQ(laps_completed(g_tables, p), 0);
    gate_progress_free(p);
}

TEST(TrackGatesFile, SaveReadsBackTheSameTables) {
    char dir[] = "/tmp/quarrow-gates-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/timing_gates";
    parse("startinggate:\n[1 2 3] 0.5\n[4 5 6] -0.5 m.jm null s.shp\ncheckpoints:\n"
          "3 [1 0 2] [0 0 1]\n4 [5 0 6] [1 0 0]\nfirstlap: 0 100001\nnormallap: 1 0\n");
    static GateTables saved;
    saved = g_tables;
    ASSERT_EQ(timing_gates_save(saved, path.c_str()), 1);
    ASSERT_TRUE(timing_gates_load(g_tables, path.c_str(), 0));
    EXPECT_EQ(g_tables.slot_count, 2);
    EXPECT_STREQ(g_tables.slots[0].model, "@startgate.jm");
    EXPECT_STREQ(g_tables.slots[1].model, "m.jm");
    EXPECT_EQ(g_tables.slots[1].texture, nullptr);
    EXPECT_STREQ(g_tables.slots[1].shape, "s.shp");
    EXPECT_FLOAT_EQ(g_tables.slots[1].angle, -0.5f);
    EXPECT_EQ(g_tables.gate_count, 2);
    EXPECT_EQ(memcmp(g_tables.gates, saved.gates, sizeof(TimingGate) * 2), 0);
    EXPECT_EQ(g_tables.first_lap[1], 100001);
    EXPECT_EQ(g_tables.normal_lap_count, 2);
    // A path below a plain file cannot take the file.
    EXPECT_EQ(timing_gates_save(saved, (path + "/timing_gates").c_str()), 0);
    // A missing file leaves the track without gates, silently.
    EXPECT_FALSE(timing_gates_load(g_tables, (std::string(dir) + "/none").c_str(), 0));
    EXPECT_EQ(g_tables.gate_count, 0);
    unlink(path.c_str());
    rmdir(dir);
}
