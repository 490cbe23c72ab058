// Scripted rides of a whole bike and rider on flat ground, each checked
// against figures a motocross rider would recognise: acceleration through
// the gears, braking distances, a steady circle, a wheelie that loops out
// and the crash cycle that follows, a bike left standing, and what the
// mechanic's adjustments change.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/bike_fixture.h"

namespace {

constexpr float MPH = 1.4666667f; // ft/s per mile per hour
constexpr int TICKS = 128;        // per second

float flat(float, float) { return 0.0f; }

// Ground with one constant grip (friction at every slip speed).
struct Ground : BikeTestWorld {
    explicit Ground(float grip = 1.0f) : BikeTestWorld(8, 4.0f, flat)
    {
        SurfaceType &s = track->terrain.surfaces[0];
        s.friction[0][0] = grip, s.friction[0][1] = 1.0f;
        s.friction[1][0] = grip, s.friction[1][1] = 0.0f;
    }
    // A bike facing north (-z), at the south edge or where asked (fractions
    // of the ground's side), with the rider setup changed by the given lines.
    BikeState &bike(const char *id, std::initializer_list<const char *> setup_lines = {}, float x = 0.5f,
                    float z = -1.0f)
    {
        Terrain &t = track->terrain;
        BikeState &b = add(t.extent * x, z < 0.0f ? t.extent - 60.0f : t.extent * z, 0.0f, 0.0f, id);
        RiderSetup s;
        setup_defaults(s);
        for (const char *line : setup_lines)
            EXPECT_TRUE(setup_line(s, line)) << line;
        EXPECT_TRUE(setup_apply(s, b, 0.0, true));
        return b;
    }
};

struct Controls {
    float throttle, clutch, front_brake, rear_brake, steer, lean;
};

void hold(BikeState &b, const Controls &c)
{
    bike_set_control(b, CONTROL_THROTTLE, c.throttle);
    bike_set_control(b, CONTROL_CLUTCH, c.clutch);
    bike_set_control(b, CONTROL_FRONT_BRAKE, c.front_brake);
    bike_set_control(b, CONTROL_REAR_BRAKE, c.rear_brake);
    bike_set_control(b, CONTROL_STEER, c.steer);
    bike_set_control(b, CONTROL_LEAN, c.lean);
}

// The rider's own upshift: at the model's shift-up rpm, one gear per press.
void shift_like_a_rider(BikeState &b, bool &pressed)
{
    bool want = engine_rpm(b) > b.model.shift_up_rpm && b.engine.gear < GEAR_COUNT - 1 &&
                b.model.gear_ratio[b.engine.gear + 1] > 0.0f;
    gear_shift(b, want && !pressed ? 1 : 0);
    pressed = want && !pressed;
}

const dReal *frame_pos(const BikeState &b) { return dBodyGetPosition(b.body[BodyFrame]); }

// Whether the rider moves slower than 2 ft/s.
bool rider_still(const BikeState &b)
{
    const dReal *v = dBodyGetLinearVel(b.body[BodyRider]);
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] < 4.0;
}

float rev_limit(const BikeModel &m)
{
    int k = 0;
    while (k < TORQUE_POINTS - 1 && m.torque_open[k] > 0.0f)
        k++;
    return k * 500.0f;
}

// Figures of this model on grippy flat ground (friction 1): the full-size
// classes reach 30 mph in about 2.3 s and 60 mph in about 4.5 s, top out at
// 73-100 mph in their top gear with the engine at its limiter; the 50 needs
// about 6.5 s to 30 mph and tops out near 60 mph.
TEST(Ride, FullThrottleFromAStandstillThroughTheGears)
{
    struct Class {
        const char *id;
        float to30_max, top_min, top_max; // s, mph, mph
    } classes[] = {
        {"crf450(2013)", 3.5f, 80, 110}, {"yz250f(2013)", 3.5f, 65, 95}, {"cr250(2007)", 3.5f, 65, 95},
        {"yz125", 3.5f, 60, 90},         {"rs50yz", 10.0f, 40, 70},
    };
    for (const Class &c : classes) {
        SCOPED_TRACE(c.id);
        Ground g;
        BikeState &b = g.bike(c.id, {"auto_shift=No", "arcade=No"});
        for (int t = 0; t < TICKS; t++)
            g.tick();
        int top_gear = 0;
        while (top_gear < GEAR_COUNT - 1 && b.model.gear_ratio[top_gear + 1] > 0.0f)
            top_gear++;
        const float limit = rev_limit(b.model);
        float to30 = -1, peak_rpm = 0, top = 0;
        bool pressed = false;
        for (int t = 0; t < 25 * TICKS; t++) {
            hold(b, {1, 1, 0, 0, 0, 0});
            shift_like_a_rider(b, pressed);
            g.tick();
            ASSERT_TRUE(bike_is_finite(b));
            float v = bike_speed(b);
            if (to30 < 0 && v >= 30 * MPH)
                to30 = t / (float)TICKS;
            peak_rpm = std::max(peak_rpm, engine_rpm(b));
            top = std::max(top, v);
        }
        EXPECT_GT(to30, 1.0f);
        EXPECT_LT(to30, c.to30_max);
        EXPECT_GT(top / MPH, c.top_min);
        EXPECT_LT(top / MPH, c.top_max);
        EXPECT_EQ(b.engine.gear, top_gear);
        // The limiter holds: the engine never passes the point where its
        // full-throttle torque turns to braking, and gets close to it.
        EXPECT_LT(peak_rpm, limit);
        EXPECT_GT(peak_rpm, limit - 1500.0f);
        EXPECT_EQ(b.control.crash_count, 0);
    }
}

// Automatic shifting: first gear holds while the rear wheel spins up the
// bike (about 4 s on this ground), then one gear at a time, only on the
// ticks it looks at, up to top gear.
TEST(Ride, AutomaticShiftingWorksUpThroughTheGears)
{
    Ground g;
    BikeState &b = g.bike("crf450(2013)", {"auto_shift=Yes", "arcade=No"});
    for (int t = 0; t < TICKS; t++)
        g.tick();
    int last = b.engine.gear, changes = 0, while_spinning = 0, off_beat = 0;
    for (int t = 0; t < 20 * TICKS; t++) {
        hold(b, {1, 1, 0, 0, 0, 0});
        const float *s = b.wheel[1].slip;
        bool spinning = b.wheel[1].depth > 0 && s[0] * s[0] + s[1] * s[1] + s[2] * s[2] > 4.0f;
        g.tick();
        if (b.engine.gear != last) {
            EXPECT_EQ(b.engine.gear, last + 1);
            changes++;
            while_spinning += spinning ? 1 : 0;
            off_beat += ((g.w.tick - 1) & 31) != 0 ? 1 : 0;
            last = b.engine.gear;
        }
    }
    EXPECT_EQ(b.engine.gear, 4); // top of a five-speed
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(while_spinning, 0);
    EXPECT_EQ(off_beat, 0);
}

// From 40 mph (58.7 ft/s): about 110 ft on the front brake alone, 105 ft on
// the rear alone and 75 ft on both, the bike upright throughout.
TEST(Ride, BrakingFromFortyMphToAStop)
{
    struct Case {
        const char *name;
        float front, rear, min_ft, max_ft;
    } cases[] = {{"front", 1, 0, 60, 160}, {"rear", 0, 1, 60, 160}, {"both", 1, 1, 40, 100}};
    float distance[3] = {0, 0, 0};
    for (int k = 0; k < 3; k++) {
        const Case &c = cases[k];
        SCOPED_TRACE(c.name);
        Ground g;
        BikeState &b = g.bike("crf450(2013)", {"auto_shift=No", "arcade=No"});
        bool pressed = false;
        while (bike_speed(b) < 40 * MPH && g.w.tick < 30 * TICKS) {
            hold(b, {1, 1, 0, 0, 0, 0});
            shift_like_a_rider(b, pressed);
            g.tick();
        }
        ASSERT_GE(bike_speed(b), 40 * MPH);
        const float z0 = (float)frame_pos(b)[2];
        const int t0 = g.w.tick;
        float lean = 0;
        while (bike_speed(b) > 0.5f && g.w.tick < t0 + 20 * TICKS) {
            hold(b, {0, 0, c.front, c.rear, 0, 0});
            g.tick();
            lean = std::max(lean, std::fabs(bike_lean_angle(b.body[BodyFrame])));
        }
        distance[k] = z0 - (float)frame_pos(b)[2];
        EXPECT_LT(bike_speed(b), 0.5f);
        EXPECT_GT(distance[k], c.min_ft);
        EXPECT_LT(distance[k], c.max_ft);
        EXPECT_LT(lean, 0.1f);
        EXPECT_EQ(b.control.crash_count, 0);
    }
    EXPECT_LT(distance[2], 0.8f * std::min(distance[0], distance[1]));
}

// Throttle 0.3 in first gear: about 43 mph. Steering by leaning (the
// default Stability 100) with steer 0.04 settles at 17 degrees of lean on a
// 480 ft radius; arcade steering with steer 0.3 holds 13.5 degrees on 315 ft.
TEST(Ride, SteadyCircleAtConstantThrottle)
{
    struct Case {
        const char *arcade;
        float steer;
        bool physical_lean; // the lean balances the turn (the arcade motor holds it instead)
    } cases[] = {{"arcade=No", 0.04f, true}, {"arcade=Yes", 0.3f, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arcade);
        Ground g;
        BikeState &b = g.bike("crf450(2013)", {"auto_shift=No", c.arcade}, 0.3f, 0.5f);
        for (int t = 0; t < 26 * TICKS; t++) {
            hold(b, {0.3f, 1, 0, 0, t > 6 * TICKS ? c.steer : 0.0f, 0});
            g.tick();
        }
        float rmin = 1e9f, rmax = 0, lmin = 9, lmax = -9, vmin = 1e9f, vmax = 0;
        for (int t = 0; t < 10 * TICKS; t++) {
            hold(b, {0.3f, 1, 0, 0, c.steer, 0});
            g.tick();
            float v = bike_speed(b);
            float r = v / std::fabs((float)dBodyGetAngularVel(b.body[BodyFrame])[1]);
            float lean = bike_lean_angle(b.body[BodyFrame]);
            rmin = std::min(rmin, r), rmax = std::max(rmax, r);
            lmin = std::min(lmin, lean), lmax = std::max(lmax, lean);
            vmin = std::min(vmin, v), vmax = std::max(vmax, v);
        }
        EXPECT_EQ(b.control.crash_count, 0);
        EXPECT_GT(vmin, 30 * MPH);
        EXPECT_LT(vmax / vmin, 1.02f);
        EXPECT_GT(rmin, 100.0f);
        EXPECT_LT(rmax, 600.0f);
        EXPECT_LT(rmax / rmin, 1.03f);
        EXPECT_LT(lmax - lmin, 0.01f);
        EXPECT_LT(lmax, -0.1f); // leaning into a right-hand turn
        if (c.physical_lean) {
            float need = vmin * vmin / (32.0f * rmin); // tan of the lean the turn needs
            EXPECT_NEAR(std::tan(-lmin), need, 0.3f * need);
        }
    }
}

// Full throttle in first gear with the weight back on grippy ground: the
// front wheel comes up and the bike loops out; the crash cycle takes the
// rider off, keeps him within a few feet of the bike while he tumbles, and
// puts him back on once he has lain (nearly) still for 4 s in all. With "Stop Wheelies" the
// engine cut keeps the front wheel down.
TEST(Ride, WheelieLoopsOutAndTheRiderIsPutBackOn)
{
    int front_up[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
        const char *wheelies = k == 0 ? "stop_wheelies=No" : "stop_wheelies=Yes";
        SCOPED_TRACE(wheelies);
        Ground g(1.5f);
        BikeState &b = g.bike("crf450(2013)", {"auto_shift=No", "arcade=No", wheelies});
        for (int t = 0; t < TICKS; t++)
            g.tick();
        int crash_tick = -1, back_tick = -1, still = 0, still_when_back = -1;
        float far = 0;
        for (int t = 0; t < 20 * TICKS; t++) {
            bool gas = b.control.crash_count == 0 && t < 4 * TICKS;
            hold(b, {gas ? 1.0f : 0.0f, 1, 0, 0, 0, gas ? 1.0f : 0.0f});
            g.tick();
            ASSERT_TRUE(bike_is_finite(b));
            if (crash_tick < 0 && b.control.crash_count > 0)
                crash_tick = t;
            if (crash_tick < 0 && !(b.wheel[0].depth > 0) && b.wheel[1].depth > 0)
                front_up[k]++;
            if (rider_is_off(b)) {
                const dReal *r = dBodyGetPosition(b.body[BodyRider]), *f = frame_pos(b);
                far = std::max(far, (float)std::sqrt((r[0] - f[0]) * (r[0] - f[0]) + (r[1] - f[1]) * (r[1] - f[1]) +
                                                     (r[2] - f[2]) * (r[2] - f[2])));
                still += rider_still(b) ? 1 : 0;
            }
            if (crash_tick >= 0 && back_tick < 0 && b.rider_mounted) {
                back_tick = t;
                still_when_back = still;
            }
        }
        if (k == 0) {
            EXPECT_GT(front_up[k], TICKS / 4);
            ASSERT_GE(crash_tick, 0);
            EXPECT_EQ(b.control.crash_count, 1);
            EXPECT_LT(far, 10.0f);
            ASSERT_GE(back_tick, 0);
            EXPECT_LT(back_tick - crash_tick, 12 * TICKS);
            EXPECT_GE(still_when_back, FALL_TIME_STEPS - 1);
            EXPECT_EQ(b.control.fall_timer, 0);
        } else {
            EXPECT_EQ(b.control.crash_count, 0);
        }
    }
    EXPECT_LT(front_up[1], front_up[0]);
}

// With the default setup (and with arcade steering off) a bike left standing
// for a minute neither creeps, jitters nor slowly topples.
TEST(Ride, LeftStandingForAMinuteTheBikeStaysStill)
{
    for (const char *arcade : {"arcade=Yes", "arcade=No"}) {
        SCOPED_TRACE(arcade);
        Ground g;
        BikeState &b = g.bike("crf450(2013)", {arcade});
        for (int t = 0; t < 2 * TICKS; t++)
            g.tick();
        const dReal *p = frame_pos(b);
        const float x0 = (float)p[0], y0 = (float)p[1], z0 = (float)p[2];
        float drift = 0, top = 0, lean = 0;
        for (int t = 0; t < 60 * TICKS; t++) {
            hold(b, {0, 1, 0, 0, 0, 0});
            g.tick();
            p = frame_pos(b);
            drift = std::max(drift, std::hypot(std::hypot((float)p[0] - x0, (float)p[1] - y0), (float)p[2] - z0));
            top = std::max(top, bike_speed(b));
            lean = std::max(lean, std::fabs(bike_lean_angle(b.body[BodyFrame])));
        }
        EXPECT_LT(drift, 0.1f);
        EXPECT_LT(top, 0.1f);
        EXPECT_LT(lean, 0.03f);
        EXPECT_EQ(b.control.crash_count, 0);
    }
}

// Backing up walks the bike backwards at about 2 ft/s in a one-second
// stride; with the bars turned it also swings about the vertical.
TEST(Ride, BackingUpWalksTheBikeBackwardsAndTurnsIt)
{
    Ground g;
    BikeState &b = g.bike("crf450(2013)", {"arcade=No"}, 0.5f, 0.5f);
    g.w.start_tick = -1024; // the start gate dropped long ago
    for (int t = 0; t < TICKS; t++)
        g.tick();
    const float x0 = (float)frame_pos(b)[0], z0 = (float)frame_pos(b)[2];
    auto heading = [&] {
        const dReal *r = dBodyGetRotation(b.body[BodyFrame]);
        return (float)std::atan2(r[2], r[10]);
    };
    float fastest = 0;
    for (int t = 0; t < 4 * TICKS; t++) {
        bike_set_control(b, CONTROL_BACK_UP, 1);
        hold(b, {0, 1, 0, 0, 0, 0});
        g.tick();
        fastest = std::max(fastest, bike_speed(b));
    }
    EXPECT_GT((float)frame_pos(b)[2] - z0, 4.0f); // backwards is +z
    EXPECT_LT(std::fabs((float)frame_pos(b)[0] - x0), 0.2f);
    EXPECT_LT(fastest, 5.0f);
    EXPECT_NEAR(heading(), 0.0f, 0.02f);
    for (int t = 0; t < TICKS; t++) {
        bike_set_control(b, CONTROL_BACK_UP, 1);
        hold(b, {0, 1, 0, 0, 1, 0});
        g.tick();
    }
    EXPECT_GT(std::fabs(heading()), 0.5f);
    EXPECT_LT(std::fabs(bike_lean_angle(b.body[BodyFrame])), 0.1f);
    EXPECT_EQ(b.control.crash_count, 0);
}

// A bike left leaning at 34 degrees with the rider's foot down is stood up
// by the dab; with a realign target (the race's, through the world's hook)
// behind and to its right it is first swung round to face that point.
bool realign_target(void *ctx, const BikeState &, float t[3])
{
    const float *point = (const float *)ctx; // x, z
    t[0] = point[0], t[1] = 0, t[2] = point[1];
    return true;
}

TEST(Ride, ABikeDownIsTurnedTowardTheTrackAndStoodUp)
{
    for (bool hook : {false, true}) {
        SCOPED_TRACE(hook ? "with a target" : "without a target");
        Ground g;
        BikeState &b = g.bike("crf450(2013)", {"arcade=No"}, 0.5f, 0.5f);
        const float x = g.track->terrain.extent / 2, z = x;
        float point[2] = {x + 30, z + 30};
        g.w.realign = RealignHook{point, hook ? realign_target : nullptr};
        bike_reset_pose(b);
        bike_rotate(b, 0, 0, 1, 0.6f);
        bike_translate(b, x, 0.6f, z);
        for (int t = 0; t < 6 * TICKS; t++) {
            bike_set_control(b, CONTROL_SIT, 1);
            hold(b, {0, 1, 0, 0, 0, 0});
            g.tick();
            ASSERT_TRUE(bike_is_finite(b));
        }
        g.w.realign = RealignHook{};
        const dReal *r = dBodyGetRotation(b.body[BodyFrame]);
        const float heading = (float)std::atan2(r[2], r[10]); // 0 facing -z
        EXPECT_LT(std::fabs(bike_lean_angle(b.body[BodyFrame])), 0.05f);
        EXPECT_LT(bike_speed(b), 0.5f);
        EXPECT_NEAR(heading, hook ? -0.75f * 3.14159f : 0.0f, hook ? 0.25f : 0.05f);
    }
}

// A rider knocked 40 ft/s off his seat relative to the bike comes off; at
// 25 ft/s he holds on. The fall lasts 512 still steps plus the penalty the
// server sets for his crash count.
TEST(Ride, ARiderThrownOffComesOffAndStaysOffForTheFallTime)
{
    struct Case {
        float push; // ft/s, sideways
        int penalty;
        bool off;
    } cases[] = {{25, 0, false}, {40, 0, true}, {40, 128, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.push);
        fall_penalty_table()[0] = c.penalty;
        Ground g;
        BikeState &b = g.bike("crf450(2013)", {"arcade=No"}, 0.5f, 0.5f);
        for (int t = 0; t < TICKS; t++)
            g.tick();
        // One tick by hand, the rider knocked sideways between the world
        // step and the bike's own step, where the crash check looks.
        collision_pass(g.w, g.table);
        world_step(g.w);
        const dReal *v = dBodyGetLinearVel(b.body[BodyRider]);
        dBodySetLinearVel(b.body[BodyRider], v[0] + c.push, v[1], v[2]);
        bike_step(b);
        g.w.tick++;
        g.tick();
        EXPECT_EQ(rider_is_off(b), c.off);
        if (c.off) {
            EXPECT_EQ(b.control.fall_timer, FALL_TIME_STEPS + c.penalty);
            EXPECT_EQ(b.control.crash_count, 1);
            EXPECT_EQ(b.controls.throttle, 0.0f);
            bike_set_control(b, CONTROL_THROTTLE, 1);
            EXPECT_EQ(b.controls.throttle, 0.0f); // nothing to hold the throttle with
        }
        fall_penalty_table()[0] = 0;
    }
}

// On a 1-in-8 slope the automatic dab puts a foot down, holds both brakes
// and keeps the bike where it stopped; without it the bike rolls away.
TEST(Ride, AutomaticDabHoldsTheBikeOnASlope)
{
    for (const char *dab : {"auto_dab=Yes", "auto_dab=No"}) {
        SCOPED_TRACE(dab);
        BikeTestWorld g(7, 4.0f, [](float, float z) { return -z / 8.0f; });
        Terrain &t = g.track->terrain;
        BikeState &b = g.add(t.extent / 2, t.extent / 2, 0.0f);
        RiderSetup s;
        setup_defaults(s);
        ASSERT_TRUE(setup_line(s, dab));
        ASSERT_TRUE(setup_line(s, "arcade=No"));
        ASSERT_TRUE(setup_apply(s, b, 0.0, true));
        const float z0 = (float)frame_pos(b)[2];
        for (int t = 0; t < 10 * TICKS; t++) {
            hold(b, {0, 1, 0, 0, 0, 0});
            g.tick();
        }
        const float moved = std::fabs((float)frame_pos(b)[2] - z0);
        if (dab[9] == 'Y') {
            EXPECT_LT(moved, 1.0f);
            EXPECT_LT(bike_speed(b), 0.2f);
            EXPECT_EQ(b.control.crash_count, 0);
        } else {
            EXPECT_GT(moved, 10.0f);
        }
    }
}

// Dropped 3 ft: about 0.83 ft of fork travel with the softest spring and
// 0.64 ft with the stiffest. From a standstill in third gear, two teeth more
// on the rear sprocket pull harder early and top out lower than two fewer.
TEST(Ride, MechanicsAdjustmentsChangeTheRide)
{
    float travel[2] = {0, 0};
    const char *forks[2] = {"fork_spring_rate_adjustment=0", "fork_spring_rate_adjustment=100"};
    for (int k = 0; k < 2; k++) {
        Ground g;
        BikeState &b = g.bike("crf450(2013)", {forks[k]});
        bike_translate(b, 0, 3.0f, 0);
        for (int t = 0; t < 2 * TICKS; t++) {
            g.tick();
            travel[k] = std::min(travel[k], bike_fork_position(b));
        }
    }
    EXPECT_LT(travel[0], -0.5f);
    EXPECT_GT(travel[0], -1.0f);                // not bottomed out
    EXPECT_GT(travel[1], travel[0] + 0.1f);    // the stiffer spring travels less

    float early[2] = {0, 0}, top[2] = {0, 0};
    const char *rears[2] = {"rear_sprocket_adjustment=-2", "rear_sprocket_adjustment=2"};
    for (int k = 0; k < 2; k++) {
        Ground g;
        BikeState &b = g.bike("crf450(2013)", {"auto_shift=No", "arcade=No", rears[k]});
        for (int s : {1, 0, 1, 0})
            gear_shift(b, s);
        ASSERT_EQ(b.engine.gear, 2);
        bool pressed = false;
        for (int t = 0; t < 30 * TICKS; t++) {
            hold(b, {1, 1, 0, 0, 0, 0});
            shift_like_a_rider(b, pressed);
            g.tick();
            if (t == 3 * TICKS)
                early[k] = bike_speed(b);
            top[k] = std::max(top[k], bike_speed(b));
        }
    }
    EXPECT_GT(early[1], early[0]);
    EXPECT_LT(top[1], 0.97f * top[0]);
}

// A bike placed while another rides (a ghost or a demo rider joining in the
// middle of a race) must leave the rider already on the track alone: the
// springs that hold that rider on its bike, made in its step for the next
// world step, are not the new bike's to clear.
TEST(Ride, ABikePlacedMidRideLeavesTheOtherAlone)
{
    unsigned char digests[2][20];
    for (int placed = 0; placed < 2; placed++) {
        Ground g;
        BikeState &b = g.bike("crf450(2013)");
        BikeState *late = nullptr;
        for (int t = 0; t < 2 * TICKS; t++) {
            hold(b, {0.6f, 1, 0, 0, 0.2f, 0});
            g.tick();
            if (placed && t == TICKS) {
                const BikeShape *sp[BIKE_BODIES];
                for (int k = 0; k < BIKE_BODIES; k++)
                    sp[k] = &g.shapes[k];
                late = bike_build(g.w, bike_model_find("kx125"), 1, "2", sp);
                bike_place(*late, 100, 100, 0);
            }
        }
        bike_table_digest(g.table, digests[placed]);
        bike_destroy(late);
    }
    EXPECT_EQ(memcmp(digests[0], digests[1], sizeof digests[0]), 0);
}

} // namespace
