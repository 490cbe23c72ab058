// The HUD's timing from the passing ticks: pitboard gaps both ways, lap
// times from the start tick and from lap end to lap end, and the results
// table's rows once the leader has finished.
#include "core/hud_fill.h"
#include "race/race.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

// Two riders on a course of two positions for the first lap and two per
// lap after it (lap ends at positions 1, 3, 5 ...).
struct TwoRiders {
    std::unique_ptr<Track> track{new Track{}};
    std::unique_ptr<RaceSession> r{new RaceSession};
    int ticks[2][8];

    TwoRiders() {
        race_init(*r);
        track->gates.first_lap_count = 2;
        track->gates.normal_lap_count = 2;
        r->track = track.get();
        r->start_tick = 100;
        for (int s = 0; s < 2; s++) {
            r->riders[s].present = true;
            GateProgress &p = r->riders[s].progress;
            p.passing_ticks = ticks[s];
            p.tick_capacity = 8;
        }
    }
    void pass(int slot, int tick) {
        GateProgress &p = r->riders[slot].progress;
        ticks[slot][p.tick_count++] = tick;
        p.gates_passed = p.tick_count;
    }
    void order(int first, int second) {
        r->standings_count = 2;
        const int slots[2] = {first, second};
        for (int i = 0; i < 2; i++) {
            const GateProgress &p = r->riders[slots[i]].progress;
            r->standings[i] = StandingsEntry{slots[i], p.gates_passed, p.gates_passed ? ticks[slots[i]][p.gates_passed - 1] : 0};
        }
    }
};

TEST(HudTiming, GapsReadBothWaysAtTheSameGate) {
    TwoRiders t;
    t.pass(0, 200);
    t.pass(1, 456);  // the same gate 2 s later
    t.order(0, 1);
    EXPECT_FLOAT_EQ(2.0f, hud_gap_seconds(*t.r, 0));
    EXPECT_FLOAT_EQ(-2.0f, hud_gap_seconds(*t.r, 1));
    // The leader one gate further: compared at the gate both passed.
    t.pass(0, 300);
    t.order(0, 1);
    EXPECT_FLOAT_EQ(2.0f, hud_gap_seconds(*t.r, 0));
    EXPECT_FLOAT_EQ(-2.0f, hud_gap_seconds(*t.r, 1));
}

TEST(HudTiming, LapTimesFromTheStartThenLapEndToLapEnd) {
    TwoRiders t;
    const int passings[] = {228, 356, 484, 740, 868, 1124};
    for (int tick : passings) t.pass(0, tick);
    EXPECT_EQ(356 - 100, hud_lap_ticks(*t.r, 0, 1));
    EXPECT_EQ(740 - 356, hud_lap_ticks(*t.r, 0, 2));
    EXPECT_EQ(1124 - 740, hud_lap_ticks(*t.r, 0, 3));
    EXPECT_EQ(0, hud_lap_ticks(*t.r, 0, 4));  // not complete
}

TEST(HudTiming, RidersAboutToLapAreListedWithinThreeSeconds) {
    struct Case {
        int behind_ticks;  // the leader at v's last gate this long after v
        const char *text;
    } cases[] = {{320, " 7 (2.5) "}, {448, ""}};
    for (const Case &c : cases) {
        TwoRiders t;
        std::snprintf(t.r->riders[0].number, sizeof t.r->riders[0].number, "7");
        // v (slot 1) passed positions 0..2; the leader is a lap (two
        // positions) ahead and has just passed position 4, the same gate
        // as v's position 2.
        const int v_ticks[] = {200, 400, 600};
        for (int tick : v_ticks) t.pass(1, tick);
        const int leader[] = {150, 300, 350, 500};
        for (int tick : leader) t.pass(0, tick);
        t.pass(0, 600 + c.behind_ticks);
        t.order(0, 1);
        char text[128];
        hud_lapping_text(*t.r, 1, text, sizeof text);
        EXPECT_STREQ(c.text, text) << c.behind_ticks;
    }
}

// The track camera's ticker: the running order with the gaps, the scroll
// along the race clock, and the lap box from the leader's laps.
TEST(HudTicker, RunningOrderWithGapsToTheRiderAhead) {
    TwoRiders t;
    std::snprintf(t.r->riders[0].number, sizeof t.r->riders[0].number, "7");
    std::snprintf(t.r->riders[0].name, sizeof t.r->riders[0].name, "A name far longer than one cell holds");
    std::snprintf(t.r->riders[1].number, sizeof t.r->riders[1].number, "123");
    std::snprintf(t.r->riders[1].name, sizeof t.r->riders[1].name, "Bo");
    t.pass(1, 200);
    t.pass(0, 456);  // 2 s behind at the same gate
    t.order(1, 0);
    HudFrame h{};
    hud_ticker_fill(h, *t.r);
    EXPECT_TRUE(h.ticker);
    ASSERT_EQ(2, h.ticker_count);
    EXPECT_STREQ("1 123 Bo", h.ticker_cells[0].line);
    EXPECT_STREQ("", h.ticker_cells[0].gap);
    EXPECT_STREQ("2   7 A name far longer than ", h.ticker_cells[1].line);  // 23 bytes of the name
    EXPECT_STREQ(" -2.000", h.ticker_cells[1].gap);
}

TEST(HudTicker, ScrollsOneCellEveryTwoSecondsRoundTheOrder) {
    const struct {
        int tick;
        float offset;
    } cases[] = {{0, 0}, {128, 0.5f}, {384, 1.5f}, {512, 0}, {640, 0.5f}};
    for (const auto &c : cases) {
        TwoRiders t;
        t.order(0, 1);
        t.r->tick = c.tick;
        HudFrame h{};
        hud_ticker_fill(h, *t.r);
        EXPECT_FLOAT_EQ(c.offset, h.ticker_offset) << c.tick;
    }
    TwoRiders none;  // no running order yet: nothing to scroll
    HudFrame h{};
    none.r->tick = 384;
    hud_ticker_fill(h, *none.r);
    EXPECT_EQ(0, h.ticker_count);
    EXPECT_EQ(0.0f, h.ticker_offset);
}

TEST(HudTicker, LapBoxFollowsTheLeaderToTheFlag) {
    // Three laps; lap ends at positions 1, 3, 5 (two positions a lap after
    // the first two).
    const struct {
        int leader_gates;
        int lap;
        HudLapBox box;
    } cases[] = {{0, 1, LAP_BOX_NORMAL}, {2, 2, LAP_BOX_NORMAL}, {4, 3, LAP_BOX_LAST}, {5, 3, LAP_BOX_LAST},
                 {6, 4, LAP_BOX_FINISHED}};
    for (const auto &c : cases) {
        TwoRiders t;
        t.r->laps = 3;
        for (int k = 0; k < c.leader_gates; k++) t.pass(1, 200 + 100 * k);
        t.order(1, 0);
        HudFrame h{};
        hud_ticker_fill(h, *t.r);
        EXPECT_EQ(c.lap, h.lap_box_lap) << c.leader_gates;
        EXPECT_EQ(c.box, h.lap_box) << c.leader_gates;
    }
}

}  // namespace
