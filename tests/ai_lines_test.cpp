// Riding-line store: files, learning offers, eviction, thinning, joins,
// costs and plans; and the controller's pure geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/autopilot.h"
#include "ai/lines.h"

namespace {

// A straight line of n points along +x from (x0, 0, z), 1/4 s apart at speed v.
std::vector<LinePoint> straight(float x0, float z, int n, float v) {
    std::vector<LinePoint> p;
    for (int i = 0; i < n; i++) p.push_back({x0 + v * 0.25f * i, 0, z, v, 0});
    return p;
}

struct Store {
    LineStore s;
    Store(int c1, int c2) {
        memset(&s, 0, sizeof s);
        lines_store_init(s, c1, c2);
    }
    ~Store() { lines_store_free(s); }
    // Puts a line straight into a slot with the given statistics.
    RidingLine &put(int st, int k, const std::vector<LinePoint> &p, int own_b, int runs, int sum_b, int failures) {
        RidingLine &l = lines_slot(s, st, k);
        line_set_points(l, p.data(), (int)p.size());
        l.own_a = own_b / 2;
        l.own_b = own_b;
        l.runs = runs;
        l.sum_a = sum_b / 2;
        l.sum_b = sum_b;
        l.failures = failures;
        l.id = lines_new_id();
        return l;
    }
};

TEST(LineFiles, RoundTripKeepsLinesAndRescalesStatistics) {
    Store a(1, 2);
    a.put(0, 0, straight(0, 0, 3, 20), 640, 4, 2400, 1);
    a.put(2, 0, straight(0, 5, 2, -30), 700, 0, 0, 0);
    size_t n;
    char *text = lines_format(a.s, &n);
    Store b(1, 2);
    ASSERT_TRUE(lines_parse(b.s, text, n));
    free(text);
    EXPECT_EQ(lines_count(b.s, 0), 1);
    EXPECT_EQ(lines_count(b.s, 1), 0);
    EXPECT_EQ(lines_count(b.s, 2), 1);
    const RidingLine &l = lines_slot(b.s, 0, 0);
    EXPECT_EQ(l.count, 3);
    EXPECT_EQ(l.runs, 4);
    EXPECT_EQ(l.sum_b, 2400);
    EXPECT_EQ(l.failures, 1);
    EXPECT_FLOAT_EQ(l.points[2].x, 10);
    EXPECT_FLOAT_EQ(lines_slot(b.s, 2, 0).points[0].speed, -30);
    EXPECT_NE(l.id, lines_slot(a.s, 0, 0).id); // loaded lines get new ids

    // Sum B three times the cap: runs halve until it fits, averages kept.
    const char *big = "ct03 1\n1\n2 100 200 1000 50 90 150000000 300000000 70000\n[0 0 0] 1 0\n[1 0 0] 1 0\n";
    LineStore one;
    memset(&one, 0, sizeof one);
    lines_store_init(one, 1, 1);
    EXPECT_FALSE(lines_parse(one, big, strlen(big))); // 1 stretch in the file, 2 in the store
    lines_store_free(one);
    LineStore single;
    memset(&single, 0, sizeof single);
    lines_store_init(single, 1, 1);
    std::string two = "ct03 2\n0\n1\n2 100 200 1000 50 90 150000000 300000000 70000\n[0 0 0] 1 0\n[1 0 0] 1 0\n";
    ASSERT_TRUE(lines_parse(single, two.c_str(), two.size()));
    const RidingLine &r = lines_slot(single, 1, 0);
    EXPECT_LE(r.sum_b, LINE_SUM_CAP);
    EXPECT_EQ(r.runs, 250); // 1000 halved twice
    EXPECT_NEAR((double)r.sum_b / r.runs, 300000, 1);
    EXPECT_NEAR((double)r.sum_a / r.runs, 150000, 1);
    EXPECT_EQ(r.failures, 17500);
    lines_store_free(single);
}

TEST(LineFiles, BrokenTextIsRefusedOrDropped) {
    struct Case {
        const char *text;
        bool ok;
        int lines; // in stretch 0
    } cases[] = {
        {"", false, 0},
        {"ct02 2\n", false, 0},
        {"ct03 2\n1\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n0\n", true, 1},
        {"ct03 2\n2\n1 1 1 0 1 1 0 0 0\n[0 0 0] 1 0\n1 1 1 0 1 1 0 0 0\n[0 x 0] 1 0\n", true, 1},
        {"ct03 2\n1\n1 1 1 0 1 1 0 0 0\n[nan 0 0] 1 0\n", true, 0},
        {"ct03 2\n1\n-5 1 1 0 1 1 0 0 0\n", true, 0},
        {"ct03 2\n1\n99999999999 1 1 0 1 1 0 0 0\n", true, 0},
    };
    for (const Case &c : cases) {
        LineStore s;
        memset(&s, 0, sizeof s);
        lines_store_init(s, 1, 1);
        EXPECT_EQ(lines_parse(s, c.text, strlen(c.text)), c.ok) << c.text;
        EXPECT_EQ(lines_count(s, 0), c.lines) << c.text;
        lines_store_free(s);
    }
}

TEST(LineLearning, OffersAreDuplicateTooSlowOrAccepted) {
    Store st(1, 1);
    std::vector<LinePoint> p = straight(0, 0, 8, 30);
    int slot;
    EXPECT_EQ(lines_offer(st.s, 0, p.data(), 0, 100, 200, false, &slot), OfferCanceled);
    EXPECT_EQ(lines_offer(st.s, 0, p.data(), 8, 100, 200, true, &slot), OfferCanceled);
    EXPECT_EQ(lines_offer(st.s, 0, p.data(), 8, 100, 200, false, &slot), OfferAccepted);
    EXPECT_EQ(slot, 0);
    const RidingLine &l = lines_slot(st.s, 0, 0);
    EXPECT_EQ(l.own_a, 100);
    EXPECT_EQ(l.own_b, 200);
    EXPECT_EQ(l.best_b, LINE_TIME_NONE);
    std::vector<LinePoint> q = p;
    q[3].x += 0.05f; // within 1/16 ft
    EXPECT_EQ(lines_offer(st.s, 0, q.data(), 8, 90, 150, false, nullptr), OfferDuplicate);

    // A full stretch of lines expected to take 1000 ticks: an offer must
    // take at most 4/5 of that to get in.
    Store full(1, 1);
    for (int k = 0; k < LINES_PER_STRETCH; k++) full.put(0, k, straight(0, 3.0f * k, 5, 20), 800, 0, 0, 0);
    std::vector<LinePoint> n = straight(0, -50, 5, 25);
    EXPECT_EQ(lines_offer(full.s, 0, n.data(), 5, 300, 801, false, nullptr), OfferTooSlow);
    EXPECT_EQ(lines_offer(full.s, 0, n.data(), 5, 300, 800, false, &slot), OfferAccepted);
    EXPECT_EQ(lines_slot(full.s, 0, slot).own_b, 800);
}

TEST(LineLearning, EvictionSparesReliableLinesOnlyWhileTheyAreFew) {
    for (int reliable : {10, 23}) {
        Store st(1, 1);
        // Every line starts next to another (3 ft apart in pairs), so none
        // gets the lone-start discount except where noted.
        for (int k = 0; k < LINES_PER_STRETCH; k++) {
            bool rel = k < reliable;
            // reliable lines are the slowest: 2000 ticks against 1000 + k
            st.put(0, k, straight(0, 1.0f * (k / 2), 4, 20), 0, rel ? 10 : 0, rel ? 20000 + 10 * k : 0, 0);
            if (!rel) lines_slot(st.s, 0, k).own_b = (1000 + k) * 4 / 5;
        }
        int v = lines_evict_victim(st.s, 0);
        if (reliable < LINE_RELIABLE_KEEP) EXPECT_EQ(v, LINES_PER_STRETCH - 1) << "costliest unreliable";
        else EXPECT_EQ(v, reliable - 1) << "costliest of all";
    }
    // A lone start costs 3/4: the line far from the others is kept.
    Store st(1, 1);
    st.put(0, 0, straight(0, 0, 4, 20), 1000, 0, 0, 0);
    st.put(0, 1, straight(0, 1, 4, 20), 900, 0, 0, 0);
    st.put(0, 2, straight(0, 100, 4, 20), 1100, 0, 0, 0);
    EXPECT_EQ(lines_evict_victim(st.s, 0), 0);
}

TEST(LineLearning, ExpectedTimesAndRating) {
    RidingLine l;
    memset(&l, 0, sizeof l);
    l.own_b = 800;
    EXPECT_EQ(line_expected_ticks(l), 1000);
    l.failures = 1;
    EXPECT_EQ(line_expected_ticks(l), 1000 + 5 * 128);
    l.runs = 3;
    l.sum_b = 3000;
    EXPECT_EQ(line_expected_ticks(l), 1000 + 5 * 128 / 4);

    Store st(1, 1);
    RidingLine &r = st.put(0, 0, straight(0, 0, 4, 20), 900, 0, 0, 0);
    r.best_a = r.best_b = LINE_TIME_NONE;
    lines_rate(st.s, r.id, 400, 900);
    lines_rate(st.s, r.id, 300, 950);
    lines_fail(st.s, r.id);
    EXPECT_EQ(r.runs, 2);
    EXPECT_EQ(r.best_a, 300);
    EXPECT_EQ(r.best_b, 900);
    EXPECT_EQ(r.sum_b, 1850);
    EXPECT_EQ(r.failures, 1);
    lines_rate(st.s, 0, 1, 1); // id 0 names no line
    EXPECT_EQ(r.runs, 2);
}

TEST(LineThinning, CrowdedFirstLapStretchLosesCrossingLines) {
    Store st(2, 1);
    // 40 parallel lines and 5 diagonals that cross many of them.
    for (int k = 0; k < 40; k++) st.put(0, k, straight(0, 2.0f * k, 6, 20), 640, 0, 0, 0);
    for (int k = 40; k < 45; k++) {
        std::vector<LinePoint> d;
        for (int i = 0; i < 6; i++) d.push_back({5.0f * i + (k - 40), 0, 16.0f * i, 20, 0});
        st.put(0, k, d, 640, 0, 0, 0);
    }
    for (int k = 0; k < 45; k++) st.put(2, k, straight(0, 2.0f * k, 6, 20), 640, 0, 0, 0);
    lines_thin(st.s);
    EXPECT_LT(lines_count(st.s, 0), LINE_THIN_LIMIT);
    EXPECT_EQ(lines_count(st.s, 2), 45); // normal-lap stretches are left alone
    int diagonals = 0;
    for (int k = 40; k < 45; k++) diagonals += lines_slot(st.s, 0, k).count > 0;
    EXPECT_LT(diagonals, 5);
}

TEST(LinePlans, TurnCentreJoinAndCosts) {
    float c[3];
    // Points on the circle of radius 10 about (5, 7).
    LinePoint p1 = {15, 1, 7, 10, 0}, p2 = {5, 2, 17, 10, 0}, p3 = {-5, 3, 7, 10, 0};
    lines_turn_centre(p1, p2, p3, c);
    EXPECT_NEAR(c[0], 5, 1e-3);
    EXPECT_NEAR(c[2], 7, 1e-3);
    EXPECT_FLOAT_EQ(c[1], 1);
    LinePoint q1 = {0, 0, 0, 1, 0}, q2 = {1, 0, 0, 1, 0}, q3 = {2, 0, 0, 1, 0};
    lines_turn_centre(q1, q2, q3, c);
    EXPECT_GT(fabsf(c[2]), 1e5f); // in line: far out to the side

    RidingLine a, b;
    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    std::vector<LinePoint> pa = straight(0, 0, 4, 20), pb = straight(20, 0, 4, 20), pc = straight(20, 6, 4, 20);
    a.points = pa.data(), a.count = 4;
    b.points = pb.data(), b.count = 4;
    EXPECT_TRUE(lines_join(a, b));
    b.points = pc.data(); // 6 ft to the side: not on a's circle
    EXPECT_FALSE(lines_join(a, b));
    pb[0].speed = pb[1].speed = 2; // much slower than a ends
    b.points = pb.data();
    EXPECT_FALSE(lines_join(a, b));

    RidingLine l;
    memset(&l, 0, sizeof l);
    struct Cost {
        int runs, failures, sum_a, level, want;
    } costs[] = {
        {4, 0, 400, 0, LINE_TIME_NONE}, {5, 0, 500, 0, 100},      {5, 5, 500, 0, 100 + 320},
        {5, 5, 500, 1, 100 + 366},      {1, 1, 100, 2, 100 + 1280}, {0, 0, 0, 2, LINE_TIME_NONE},
        {0, 0, 0, 3, 0},                {1, 0, 0, 3, 5000},          {1, 6, 0, 3, 100000},
    };
    for (const Cost &k : costs) {
        l.runs = k.runs;
        l.failures = k.failures;
        l.sum_a = k.sum_a;
        EXPECT_EQ(line_cost(l, k.level), k.want) << k.runs << " " << k.failures << " level " << k.level;
    }
}

TEST(LinePlans, FastestJoinedChainIsPlanned) {
    // Two first-lap stretches and one normal-lap stretch along +x; in each
    // stretch a fast and a slow line, the slow one starting where the fast
    // one of the stretch before ends.
    Store st(2, 1);
    for (int s = 0; s < 3; s++) {
        st.put(s, 0, straight(100.0f * s, 0, 5, 20), 0, 5, 5 * 2 * 300, 0); // avg A 300
        st.put(s, 1, straight(100.0f * s, 40, 5, 20), 0, 5, 5 * 2 * 200, 0); // faster, off to the side
    }
    // Stretch s runs from x = 30 s to 30 s + 20; the next starts 10 ft on,
    // in line, so lines at the same z join and the two rows never meet.
    for (int s = 0; s < 3; s++)
        for (int k = 0; k < 2; k++) {
            std::vector<LinePoint> p = straight(30.0f * s, k ? 40.0f : 0.0f, 5, 20);
            line_set_points(lines_slot(st.s, s, k), p.data(), 5);
        }
    lines_plan(st.s);
    for (int s = 0; s < 3; s++) EXPECT_EQ(lines_planned(st.s, 0, s), lines_slot(st.s, s, 1).id) << s;
    EXPECT_NEAR(st.s.normal_lap_s, 200.0 / 128, 0.01);
    // Untested lines never enter a plan.
    lines_slot(st.s, 1, 1).runs = 0;
    lines_slot(st.s, 1, 0).runs = 0;
    lines_plan(st.s);
    EXPECT_EQ(lines_planned(st.s, 0, 1), 0);
}

TEST(Controller, TurnRadiusToAim) {
    struct Case {
        float x, y, rc, want;
    } cases[] = {
        {3, 0, 50, 10},     // behind or abreast: a tight turn to that side
        {-3, -5, 50, -10},
        {0, -5, 50, 10},    // straight behind counts as the positive side
        {0, 10, 1e9f, 5e11f}, // straight ahead while riding straight: an enormous radius
    };
    for (const Case &c : cases) {
        float r = turn_radius_to(c.x, c.y, c.rc);
        EXPECT_TRUE(std::isfinite(r));
        if (fabsf(c.want) <= 10) EXPECT_FLOAT_EQ(r, c.want) << c.x << " " << c.y;
        else EXPECT_GT(fabsf(r), 1e6f);
    }
    // Riding straight, an aim 10 left and 20 ahead: the aim moves three
    // times as far out, to 30 left: R = (30^2 + 20^2) / 60.
    EXPECT_NEAR(turn_radius_to(10, 20, 1e9f), (900.0f + 400.0f) / 60.0f, 1e-3);
    // Already on a left turn through the aim: the aim stays, the radius is the turn's.
    float r = turn_radius_to(10 - 10 * cosf(0.5f), 10 * sinf(0.5f), 10);
    EXPECT_NEAR(r, 10, 1e-3);
}

TEST(Controller, PathProgressAndTrafficBoxes) {
    // A line west along z 400, then a left turn south along x 50, points
    // 10 ft apart; the target is the last point (x 50, z 300).
    std::vector<LinePoint> bent;
    for (int i = 0; i <= 5; i++) bent.push_back({100.0f - 10 * i, 0, 400, 30, 0});
    for (int i = 1; i <= 10; i++) bent.push_back({50, 0, 400.0f - 10 * i, 30, 0});
    const int n = (int)bent.size(), target = n - 1;
    struct ProgressCase {
        const char *what;
        float x, z, fx, fz; // bike position and heading
        float last, want;
    } progress_cases[] = {
        // Half-way between points 2 and 3 heading along: one point on.
        {"on the line", 75, 400, -1, 0, 0, 3.5f},
        {"past every point", 50, 295, 0, -1, 14, 15},
        // Landed 25 ft west of the south leg, turning back east to it:
        // every point lies ahead. The progress stays beside the bike
        // (point 11 at z 340, one point on), not at the path's start.
        {"landed wide heading back across", 25, 340, 1, 0, 10, 12},
        // Just over the south leg still heading east: the points behind
        // run along the bike's side down to the target; the progress stays
        // beside the bike (point 10), not at the target.
        {"crossing the line heading across it", 53, 350, 1, 0, 9, 11},
        // Lost near the start of the turn: the nearest point within reach
        // of the last progress, never the far end of the path.
        {"lost far from the last progress", 25, 300, 1, 0, 3, 3 + PROGRESS_REACH + 1},
    };
    for (const ProgressCase &c : progress_cases) {
        float got = auto_pilot_progress(bent.data(), n, target, {c.x, 0, c.z}, {c.fx, 0, c.fz}, c.last);
        EXPECT_NEAR(got, c.want, 1e-3f) << c.what;
    }

    float back[2] = {0, 1}; // both riding toward -z
    float a[2] = {0, 0};
    struct Case {
        float bx, bz, speed;
        bool meet;
    } cases[] = {
        {1, -15, 0, true},   // a little to the side, inside the box ahead of a 20 ft/s rider
        {10, -15, 0, false}, // well beside the lane
        {1, 40, 0, false},   // far behind
    };
    for (const Case &c : cases) {
        float b[2] = {c.bx, c.bz};
        EXPECT_EQ(traffic_boxes_meet(a, back, 20, b, back, c.speed), c.meet) << c.bx << " " << c.bz;
    }
}

TEST(Personalities, LookupFallsBackToTheFirst) {
    EXPECT_EQ(personality_find("corvin"), 1);
    EXPECT_EQ(personality_find("tester"), 3);
    EXPECT_EQ(personality_find("nobody"), 0);
    EXPECT_EQ(personality(2).leading_level, 0);
    EXPECT_FLOAT_EQ(personality(2).reaction_hi, 0.1f);
}

} // namespace
