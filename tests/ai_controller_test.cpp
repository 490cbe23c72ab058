// The riding controller on a bike in a small world: riding a path, the
// start procedure, standing still without a path, and the stall rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "ai/autopilot.h"
#include "tests/bike_fixture.h"

namespace {

constexpr float START_X = 512, START_Z = 900; // ft, on flat ground

// One robot on flat grippy ground, its race around it, and a straight path
// toward -z at `speed` ft/s, `offset` ft ahead of the bike.
struct RobotWorld {
    BikeTestWorld tw;
    std::unique_ptr<RaceSession> r;
    std::unique_ptr<AiSession> ai;
    BikeState *b;
    float z0 = 0;      // frame z as placed
    bool hold = false; // keep the bike where it is (a bike that is stuck)...
    float hold_speed = 0; // ...or move it along the path at this speed, ft/s
    BikeState *other = nullptr; // a second rider, slot 1, kept upright at other_speed toward -z
    float other_speed = 0;

    explicit RobotWorld(int start_tick, float (*ground)(float, float) = nullptr)
        : tw(7, 4.0f, [ground](float x, float z) { return ground ? ground(x, z) : 0.0f; }), r(new RaceSession),
          ai(new AiSession) {
        SurfaceType &s = tw.track->terrain.surfaces[0];
        s.friction[0][0] = 1, s.friction[0][1] = 1;
        s.friction[1][0] = 1, s.friction[1][1] = 0;
        b = &tw.add(START_X, START_Z, 0);
        z0 = (float)dBodyGetPosition(b->body[BodyFrame])[2];
        race_init(*r);
        r->track = tw.track;
        r->riders[0].bike = b;
        r->riders[0].kind = AIRider;
        r->riders[0].present = true;
        r->riders[0].personality = "dalby";
        r->start_tick = start_tick;
        r->ready_tick = RACE_READY_TICKS;
        ai_init(*ai, false);
        ai_rider_reset(*ai, *r, 0);
    }
    ~RobotWorld() {
        r->riders[0].bike = nullptr; // the test world owns the bikes
        r->riders[1].bike = nullptr;
        race_free(*r);
        ai_free(*ai);
    }
    void path(float offset, float speed, int n) {
        AutoPilot &p = ai->riders[0].pilot;
        free(p.path);
        p.path = (LinePoint *)malloc(sizeof(LinePoint) * n);
        p.capacity = p.count = n;
        for (int i = 0; i < n; i++) p.path[i] = {START_X, 2.5f, START_Z - offset - speed * 0.25f * i, speed, 0};
        p.target = 1;
        p.last_advance = r->tick;
        p.next_stretch = 1 << 20; // no store: never picks
    }
    // Another rider `lateral` ft to the side of the path, `ahead` ft
    // along it from the robot.
    void add_other(float lateral, float ahead, float speed) {
        other = &tw.add(START_X + lateral, START_Z - ahead, 0);
        other_speed = speed;
        r->riders[1].bike = other;
        r->riders[1].kind = LocalRider;
        r->riders[1].present = true;
    }
    void step() {
        auto_pilot_step(*ai, *r, 0);
        tw.w.tick = r->tick;
        tw.tick();
        if (hold) bike_set_velocity(*b, 0, 0, -hold_speed);
        if (other) {
            bike_set_velocity(*other, 0, 0, -other_speed);
            for (int k = 0; k < BIKE_BODIES; k++) dBodySetAngularVel(other->body[k], 0, 0, 0);
        }
        r->tick++;
    }
    void run(float seconds) {
        for (int i = 0; i < (int)(seconds * TICKS_PER_SECOND); i++) step();
    }
    float z() const { return (float)dBodyGetPosition(b->body[BodyFrame])[2]; }
    float x() const { return (float)dBodyGetPosition(b->body[BodyFrame])[0]; }
};

TEST(RidingController, RidesAStraightPathAtItsSpeed) {
    RobotWorld w(-10 * TICKS_PER_SECOND); // the start lies behind: riding at once
    w.path(0, 30, 400);
    w.run(12);
    EXPECT_LT(w.z(), w.z0 - 150) << "rode along the path";
    EXPECT_NEAR(w.x(), START_X, 6) << "stayed on it";
    EXPECT_NEAR(bike_speed(*w.b), 30, 6);
    EXPECT_EQ(w.ai->riders[0].pilot.recovery, 0);
    EXPECT_FALSE(rider_is_off(*w.b));
}

// Picking the next line: the one that continues the robot's path wins over
// one starting 4 ft beside it, though another robot took it a moment ago.
TEST(RidingController, PicksTheLineThatContinuesItsPathThoughJustTaken) {
    RobotWorld w(-10 * TICKS_PER_SECOND);
    w.path(0, 30, 12);
    AutoPilot &p = w.ai->riders[0].pilot;
    lines_store_init(w.ai->store, 1, 1);
    p.next_stretch = 1;
    const float z_end = p.path[p.count - 1].z;
    auto put = [&](int k, float dx) -> RidingLine & {
        LinePoint points[8];
        for (int i = 0; i < 8; i++) points[i] = {START_X + dx, 2.5f, z_end - 7.5f * (i + 1), 30, 0};
        RidingLine &l = lines_slot(w.ai->store, 1, k);
        line_set_points(l, points, 8);
        l.id = lines_new_id();
        l.last_picked = LINE_PICKED_NEVER;
        return l;
    };
    const RidingLine &beside = put(0, 4);
    RidingLine &on = put(1, 0);
    on.last_picked = w.r->tick;
    ASSERT_TRUE(auto_pilot_pick(*w.ai, *w.r, 0));
    EXPECT_EQ(p.ring[1 % PICK_RING], on.id) << "not the line " << beside.id << " beside the path";
    EXPECT_NEAR(p.path[12].x, START_X, 0.01f);
}

// Traffic: a slower rider ahead in the robot's way holds it back; one a lane
// over, or one behind, does not.
TEST(RidingController, SlowsOnlyForARiderAheadInItsWay) {
    struct Case {
        float lateral, ahead; // ft, where the other rider starts
        bool held;
    } cases[] = {{0, 40, true}, {1.5f, 40, true}, {7, 40, false}, {0, -15, false}};
    for (const Case &c : cases) {
        RobotWorld w(-10 * TICKS_PER_SECOND);
        w.path(0, 30, 400);
        w.add_other(c.lateral, c.ahead, 8);
        w.run(8);
        float behind = w.z() - (float)dBodyGetPosition(w.other->body[BodyFrame])[2];
        if (c.held) {
            EXPECT_GT(behind, 6) << c.lateral << " " << c.ahead << ": stays behind";
            EXPECT_LT(bike_speed(*w.b), 14) << c.lateral << " " << c.ahead;
        } else {
            EXPECT_LT(behind, -20) << c.lateral << " " << c.ahead << ": rides on past";
        }
        EXPECT_FALSE(rider_is_off(*w.b)) << c.lateral << " " << c.ahead;
    }
}

// A rider stopped on the path is ridden round, not queued behind: on the
// side that needs the smaller swerve when the course is wide, on the other
// side when the course ends beside it. Neither rider is touched.
TEST(RidingController, RidesRoundAStoppedRiderOnTheSideWithRoom) {
    struct Case {
        const char *what;
        float lateral;    // ft, the stopped rider's x from the path
        float course_end; // ft of x from the path where the course ends, 0 = none
        int side;         // -1: passed at smaller x, +1 at larger x
    } cases[] = {
        {"wide course", 1, 0, -1},
        {"wide course, other side", -1, 0, 1},
        {"course ends beside it", -1, 1, -1},
    };
    for (const Case &c : cases) {
        RobotWorld w(-10 * TICKS_PER_SECOND);
        Terrain &t = w.tw.track->terrain;
        if (c.course_end > 0) {
            // Surface 1 off the course: the tiles from course_end on.
            t.surfaces[1] = t.surfaces[0];
            t.surface_count = 2;
            for (int row = 0; row < t.tiles; row++)
                for (int col = 0; col < t.tiles; col++)
                    if ((col + 0.5f) * t.tile_size >= START_X + c.course_end) t.tilemap[row * t.tiles + col] = 1;
        }
        memset(w.ai->course_ground, 0, sizeof w.ai->course_ground);
        w.ai->course_ground[0] = 1;
        w.path(0, 30, 400);
        w.add_other(c.lateral, 90, 0);
        float other_z = (float)dBodyGetPosition(w.other->body[BodyFrame])[2];
        float x_alongside = START_X;
        for (int i = 0; i < 8 * TICKS_PER_SECOND; i++) {
            float before = w.z();
            w.step();
            if (before > other_z && w.z() <= other_z) x_alongside = w.x();
        }
        float other_x = START_X + c.lateral;
        EXPECT_LT(w.z(), other_z - 40) << c.what << ": rode on past";
        EXPECT_GT((x_alongside - other_x) * (float)c.side, 3.5f) << c.what << ": x alongside " << x_alongside;
        EXPECT_FALSE(rider_is_off(*w.b)) << c.what;
        EXPECT_EQ(w.other->bump_timer, 0) << c.what;
    }
}

// Following a rider at its own speed late in a race, the robot keeps a gap
// that lets it brake in time when the rider ahead slows hard (landing
// short, braking for a turn): its front wheel never meets the other's back.
// Lining up for a take-off changes nothing: the jump is rolled short
// rather than the rider ahead run into.
TEST(RidingController, KeepsAGapToTheRiderAhead) {
    for (bool take_off : {false, true}) {
        RobotWorld w(-110 * TICKS_PER_SECOND); // late in a race: the least following distance
        w.path(0, 30, 400);
        if (take_off) {
            // The line leaves the ground from point 26 (about 195 ft on), in
            // reach of the robot while the rider ahead brakes.
            AutoPilot &p = w.ai->riders[0].pilot;
            for (int i = 26; i < 40; i++) p.path[i].speed = -p.path[i].speed;
        }
        w.run(3); // up to speed
        w.add_other(0, START_Z - w.z() + 13, 30);
        int touched = 0;
        for (int i = 0; i < 6 * TICKS_PER_SECOND; i++) {
            if (i >= 3 * TICKS_PER_SECOND) w.other_speed = fmaxf(w.other_speed - 26.0f / TICKS_PER_SECOND, 6); // braking hard
            w.step();
            if (w.b->bump_timer > 0 || w.other->bump_timer > 0) touched++;
        }
        EXPECT_EQ(touched, 0) << "steps with a bike-to-bike bump" << (take_off ? ", a take-off ahead" : "");
        EXPECT_FALSE(rider_is_off(*w.b));
    }
}

// Closing fast on a rider crawling far up its path, the robot starts braking
// while he is still well beyond the reach of its traffic box (about a
// second of its speed), so that it comes down at a moderate rate: rollers,
// landings or a downhill leave it less braking than flat ground, and a robot
// that only braked at a second's distance ran into him.
TEST(RidingController, BrakesEarlyClosingOnACrawlingRider) {
    RobotWorld w(-110 * TICKS_PER_SECOND);
    w.path(0, 50, 400);
    for (int i = 0; i < 12 * TICKS_PER_SECOND && bike_speed(*w.b) < 46; i++) w.step();
    ASSERT_GE(bike_speed(*w.b), 46) << "up to speed";
    w.add_other(0, START_Z - w.z() + 100, 6);
    float speed_at_60 = 0; // ft/s when the frames first came within 60 ft
    int touched = 0;
    for (int i = 0; i < 6 * TICKS_PER_SECOND; i++) {
        w.step();
        float d = w.z() - (float)dBodyGetPosition(w.other->body[BodyFrame])[2];
        if (speed_at_60 == 0 && d < 60) speed_at_60 = bike_speed(*w.b);
        if (w.b->bump_timer > 0 || w.other->bump_timer > 0) touched++;
    }
    EXPECT_LT(speed_at_60, 40) << "slowing before the traffic box reaches him";
    EXPECT_EQ(touched, 0) << "steps with a bike-to-bike bump";
    EXPECT_LT(bike_speed(*w.b), 10) << "following the crawling rider";
}

// Behind a rider a little slower on the way to a jump its line flies, the
// robot still reaches the lip at the line's take-off speed: held back to its
// gap it would land short. Before a hop (a short flight) it is held back.
TEST(RidingController, FliesAJumpAtItsSpeedBehindARiderNearlyAsFast) {
    struct Case {
        int flight; // line points in the air
        bool held;
    } cases[] = {{12, false}, {2, true}};
    for (const Case &c : cases) {
        RobotWorld w(-110 * TICKS_PER_SECOND);
        w.path(0, 40, 400);
        AutoPilot &p = w.ai->riders[0].pilot;
        const int lip = 40; // about 300 ft on
        for (int i = lip; i < lip + c.flight; i++) p.path[i].speed = -p.path[i].speed;
        w.run(3); // up to speed
        w.add_other(0, START_Z - w.z() + 14, 34);
        while (p.progress < lip && w.r->tick < 12 * TICKS_PER_SECOND) w.step();
        float speed = bike_speed(*w.b);
        if (c.held) EXPECT_LT(speed, 36) << "held back before a hop";
        else EXPECT_GT(speed, 38) << "at the take-off speed, the line's 40 ft/s";
    }
}

TEST(RidingController, HoldsAtTheGateUntilItsReactionThenLaunches) {
    RobotWorld w(8 * TICKS_PER_SECOND); // the gate drops 8 s in
    w.path(0, 30, 400);
    w.run(5.5f); // past the ready moment: revving against the brakes
    const ControlInputs &c = w.b->controls;
    EXPECT_EQ(c.clutch, 0);
    EXPECT_EQ(c.front_brake, 1);
    EXPECT_EQ(c.rear_brake, 1);
    EXPECT_NEAR(w.z(), w.z0, 1);
    float revving = 0;
    for (int i = 0; i < 2 * TICKS_PER_SECOND; i++) {
        w.step();
        revving = fmaxf(revving, w.b->controls.throttle);
    }
    EXPECT_EQ(revving, 1);
    EXPECT_NEAR(w.z(), w.z0, 1) << "no move before the gate drops";
    EXPECT_EQ(w.b->engine.gear, 1);
    w.run(5);
    EXPECT_LT(w.z(), w.z0 - 30) << "gone after the drop";
}

// A robot in a row behind the first leaves 0.3 s a row after its reaction,
// so that it does not launch into the back of the bike in front of it.
TEST(RidingController, LaterRowsWaitBeforeTheyLaunch) {
    int launch[3];
    for (int row = 0; row < 3; row++) {
        RobotWorld w(8 * TICKS_PER_SECOND);
        GateTables &g = w.tw.track->gates;
        g.slot_count = 1;
        g.slots[0] = {};
        g.slots[0].position[0] = START_X;
        g.slots[0].position[2] = START_Z - 10.0f * row; // the bike stands `row` rows behind it
        w.path(0, 30, 400);
        launch[row] = -1;
        for (int i = 0; i < 12 * TICKS_PER_SECOND && launch[row] < 0; i++) {
            w.step();
            if (w.r->tick > w.r->start_tick && w.b->controls.front_brake == 0) launch[row] = w.r->tick;
        }
        ASSERT_GE(launch[row], 0) << "row " << row << " launched";
    }
    EXPECT_NEAR(launch[1] - launch[0], 0.3f * TICKS_PER_SECOND, 1);
    EXPECT_NEAR(launch[2] - launch[0], 0.6f * TICKS_PER_SECOND, 1);
}

// Over a row of rollers (short flights every 2 s) a robot that starts off
// its line steers back onto it between the hops instead of flying on along
// each take-off from wherever it happens to be.
TEST(RidingController, ComesBackToItsLineOverRollers) {
    RobotWorld w(-10 * TICKS_PER_SECOND);
    constexpr float SIDE = 10; // ft: the line lies this far to the robot's side
    w.path(0, 30, 400);
    AutoPilot &p = w.ai->riders[0].pilot;
    for (int i = 0; i < p.count; i++) {
        p.path[i].x += SIDE;
        if (i % 8 >= 6) p.path[i].speed = -30; // two points in the air
    }
    w.r->riders[0].progress.gates_passed = 1; // past the start: take-offs are lined up
    w.run(10);
    EXPECT_LT(w.z(), w.z0 - 200) << "rode along the line";
    EXPECT_NEAR(w.x(), START_X + SIDE, 3) << "back on the line";
    EXPECT_FALSE(rider_is_off(*w.b));
}

// A line round a bend faster than the ground holds: the robot leans no
// further than its share of the grip and slows to the speed that lean
// holds, instead of leaning to the tyre's peak and sliding into the turn.
TEST(RidingController, LeansOnlyToItsShareOfTheGripRoundABend) {
    RobotWorld w(-10 * TICKS_PER_SECOND);
    constexpr float RADIUS = 60, SPEED = 44; // ft, ft/s: 32 ft/s^2 of pull, 45 degrees of lean on grip 1
    w.path(0, 30, 400);
    AutoPilot &p = w.ai->riders[0].pilot;
    // 40 ft straight, then a left-hand circle (toward -x, travel toward -z).
    for (int i = 0; i < p.count; i++) {
        float run = SPEED * 0.25f * i;
        LinePoint &q = p.path[i];
        q.speed = SPEED;
        if (run <= 40) continue;
        float a = (run - 40) / RADIUS;
        q.x = START_X - RADIUS + RADIUS * cosf(a);
        q.z = START_Z - 40 - RADIUS * sinf(a);
    }
    w.r->riders[0].progress.gates_passed = 1;
    float most = 0;
    for (int i = 0; i < 6 * TICKS_PER_SECOND; i++) {
        w.step();
        most = std::max(most, fabsf(bike_lean_angle(w.b->body[BodyFrame])));
    }
    float cx = START_X - RADIUS, cz = START_Z - 40;
    EXPECT_FALSE(rider_is_off(*w.b)) << "stays on";
    EXPECT_LT(most, atanf(0.8f)) << "leans within the grip it keeps";
    EXPECT_NEAR(hypotf(w.x() - cx, w.z() - cz), RADIUS, 12) << "on the circle";
    EXPECT_LT(bike_speed(*w.b), 36) << "slowed for the bend";
}

// A row of rollers that throws the front wheel up: while the front is up
// and the rear drives, the throttle stays shut, so the front comes down
// again instead of the bike riding on on its back wheel and tipping over.
TEST(RidingController, ShutsTheThrottleWhileTheFrontIsThrownUp) {
    RobotWorld w(-10 * TICKS_PER_SECOND, [](float, float z) {
        float u = fmodf(START_Z - 60 - z + 3000, 30); // a roller every 30 ft past the first 60
        return z < START_Z - 60 && u < 16 ? 1.5f * sinf(u / 16 * PI_F) : 0.0f;
    });
    w.path(0, 26, 400);
    w.r->riders[0].progress.gates_passed = 1;
    int up = 0, driven = 0;
    for (int i = 0; i < 10 * TICKS_PER_SECOND; i++) {
        // What the controller sees this step, and what it sets.
        const BikeState &b = *w.b;
        float front = (float)dBodyGetPosition(b.body[BodyFrontWheel])[1];
        float rear = (float)dBodyGetPosition(b.body[BodyRearWheel])[1];
        bool wheelie = b.wheel[0].depth <= 0 && b.wheel[1].depth > 0 && front > rear + 0.5f;
        auto_pilot_step(*w.ai, *w.r, 0);
        up += wheelie;
        driven += wheelie && b.controls.throttle > 0;
        w.tw.w.tick = w.r->tick;
        w.tw.tick();
        w.r->tick++;
    }
    EXPECT_GT(up, 0) << "the rollers threw the front up";
    EXPECT_EQ(driven, 0) << "steps driven with the front up";
    EXPECT_FALSE(rider_is_off(*w.b));
    EXPECT_LT(w.z(), w.z0 - 150) << "rode over the rollers";
    EXPECT_NEAR(w.x(), START_X, 6);
}

// Crawling (a queue, setting off again) the rider puts a foot down; at
// riding speed both feet stay up.
TEST(RidingController, PutsAFootDownOnlyWhenCrawling) {
    struct Case {
        float speed; // ft/s the bike is held at
        bool foot;
    } cases[] = {{2, true}, {30, false}};
    for (const Case &c : cases) {
        RobotWorld w(-10 * TICKS_PER_SECOND);
        w.path(0, 30, 400);
        w.hold = true;
        w.hold_speed = c.speed;
        w.run(1);
        EXPECT_EQ(w.ai->riders[0].pilot.recovery, 0) << c.speed;
        EXPECT_EQ(w.b->controls.sit > 0, c.foot) << c.speed;
    }
}

// Turns the whole bike, rider and all, by `angle` rad about the travel
// line on the ground under its frame (toward -z): a bike lying over.
void lay_over(BikeState &b, float angle) {
    const dReal *f = dBodyGetPosition(b.body[BodyFrame]);
    dReal pivot[3] = {f[0], 0, f[2]};
    dQuaternion q;
    dQFromAxisAndAngle(q, 0, 0, 1, angle);
    dMatrix3 rot;
    dRfromQ(rot, q);
    for (int k = 0; k < BIKE_BODIES; k++) {
        const dReal *p = dBodyGetPosition(b.body[k]);
        dVector3 d = {p[0] - pivot[0], p[1] - pivot[1], p[2] - pivot[2]}, t;
        dMultiply0_331(t, rot, d);
        dBodySetPosition(b.body[k], pivot[0] + t[0], pivot[1] + t[1] + 0.5, pivot[2] + t[2]);
        dQuaternion turned;
        dQMultiply0(turned, q, dBodyGetQuaternion(b.body[k]));
        dBodySetQuaternion(b.body[k], turned);
    }
}

// A robot in recovery whose bike still lies over does not drive it round in
// circles on its side: no throttle, bars straight, while the foot stands it
// up where it is.
TEST(RidingController, RecoveryStandsALyingBikeUpBeforeRiding) {
    RobotWorld w(-10 * TICKS_PER_SECOND);
    w.path(60, 30, 200);
    w.ai->riders[0].pilot.recovery = 3;
    lay_over(*w.b, 1.1f);
    float x0 = w.x(), z0 = w.z();
    for (int i = 0; i < TICKS_PER_SECOND / 2; i++) {
        w.step();
        if (rider_is_off(*w.b)) break;
        if (fabsf(bike_lean_angle(w.b->body[BodyFrame])) <= 0.5f) break;
        EXPECT_EQ(w.b->controls.throttle, 0);
        EXPECT_EQ(w.b->controls.steer, 0);
    }
    EXPECT_NEAR(w.x(), x0, 3);
    EXPECT_NEAR(w.z(), z0, 3);
}

TEST(RidingController, StandsStillWithoutAPath) {
    RobotWorld w(-10 * TICKS_PER_SECOND);
    w.run(3);
    const ControlInputs &c = w.b->controls;
    EXPECT_EQ(c.throttle, 0);
    EXPECT_EQ(c.front_brake, 1);
    EXPECT_EQ(c.rear_brake, 1);
    EXPECT_NEAR(w.z(), w.z0, 1);
}

TEST(RidingController, StallTurnsIntoRecoveryPushAndTargetJump) {
    RobotWorld w(-10 * TICKS_PER_SECOND);
    w.path(100, 30, 200);
    w.hold = true; // stuck: no advance can come
    AutoPilot &p = w.ai->riders[0].pilot;
    int start = w.r->tick;
    w.run(2.9f);
    EXPECT_FALSE(w.b->riding_back);
    w.run(0.2f);
    EXPECT_EQ(p.recovery, 3) << "no advance for 3 s";
    EXPECT_TRUE(w.b->riding_back) << "other robots pass through a recovering robot";
    w.run(17);
    // Past 19 s: pulled toward the target with the rider sitting, no drive.
    EXPECT_EQ(w.b->controls.throttle, 0);
    EXPECT_EQ(w.b->controls.sit, 1);
    while (w.r->tick - start <= 40 * TICKS_PER_SECOND + 1) w.step();
    EXPECT_GT(p.last_advance, start) << "the target index moved after 40 s";
    EXPECT_EQ(p.target, p.last_advance % p.count);
    EXPECT_EQ(p.recovery, 3);
}

// Held in place in recovery (a bike facing up a bank it cannot climb), the
// robot does not keep its rear wheel spinning at the rev limit.
TEST(RidingController, RecoveryEasesOffASpinningRearWheel) {
    RobotWorld w(-10 * TICKS_PER_SECOND);
    w.path(100, 30, 200);
    w.hold = true;
    w.run(4);
    ASSERT_EQ(w.ai->riders[0].pilot.recovery, 3);
    float slip = 0;
    int n = 0;
    for (; n < 10 * TICKS_PER_SECOND; n++) {
        w.step();
        const float *v = w.b->wheel[1].slip;
        slip += sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    EXPECT_LT(slip / n, 16) << "mean rear wheel slip, ft/s";
}

// The stall a race reports is time without progress: a robot held in place
// or creeping stalls; one still riding toward a target far ahead does not,
// though its target has not advanced yet; one pulled free after 15 s stalled
// for those 15 s, not for the time it takes to make up for them.
TEST(RidingController, StallIsTimeWithoutProgress) {
    struct Case {
        const char *what;
        bool held;
        float first_s, first_speed, then_s, then_speed; // held phases, ft/s along the path
        float lo, hi;                                   // s, the longest stall expected
    } cases[] = {
        {"held", true, 21, 0, 0, 0, 20, 22},
        {"creeping", true, 18, 0.5f, 0, 0, 17.5f, 18.5f}, // till the pull at 19 s
        {"riding", false, 21, 0, 0, 0, 0, 2},
        {"pulled free", true, 15, 0, 6, 5, 15, 16},
    };
    for (const Case &c : cases) {
        RobotWorld w(-10 * TICKS_PER_SECOND);
        w.path(100, 30, 200);
        w.hold = c.held;
        w.hold_speed = c.first_speed;
        w.run(c.first_s);
        w.hold_speed = c.then_speed;
        w.run(c.then_s);
        float stall = (float)(w.ai->riders[0].longest_stall * STEP_SECONDS);
        EXPECT_GE(stall, c.lo) << c.what;
        EXPECT_LT(stall, c.hi) << c.what;
    }
}

} // namespace
