// Control setters and the steering and assist math on plain values.
#include "bike/controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include "files/toolkit.h"
#include <limits>

namespace {

TEST(Controls, SettersClampAndHoldOffValuesAtZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int index;
        float in;
        bool off;
        float stored;
    } cases[] = {
        {CONTROL_THROTTLE, 1.5f, false, 1},   {CONTROL_THROTTLE, -2, false, 0},
        {CONTROL_THROTTLE, 0.7f, true, 0},    {CONTROL_THROTTLE, nan, false, 0},
        {CONTROL_CLUTCH, 0.4f, true, 0.4f},   {CONTROL_CLUTCH, 9, false, 1},
        {CONTROL_FRONT_BRAKE, 0.5f, true, 0.5f}, {CONTROL_REAR_BRAKE, -1, false, 0},
        {CONTROL_STEER, -3, true, -1},        {CONTROL_STEER, nan, false, 0},
        {CONTROL_SIT, 1, true, 0},            {CONTROL_SIT, 2, false, 1},
        {CONTROL_BACK_UP, 1, true, 0},        {CONTROL_BACK_UP, 0.25f, false, 0.25f},
        {CONTROL_LEAN, -5, false, -1},        {CONTROL_LEAN, 0.5f, true, 0},
        {CONTROL_SHIFT, 0.6f, false, 1},      {CONTROL_SHIFT, -0.6f, true, -1},
        {CONTROL_SHIFT, 0.5f, false, 0},      {CONTROL_SHIFT, nan, false, 0},
    };
    for (const Case &c : cases) {
        ControlInputs in;
        controls_clear(in);
        for (int k = 0; k < CONTROL_COUNT; k++)
            controls_set(in, k, 0.25f, false);
        EXPECT_TRUE(controls_set(in, c.index, c.in, c.off));
        EXPECT_EQ(controls_get(in, c.index), c.stored) << "index " << c.index << " value " << c.in;
        for (int k = 0; k < CONTROL_SHIFT; k++) {
            if (k != c.index) {
                EXPECT_EQ(controls_get(in, k), 0.25f) << "index " << k << " changed by " << c.index;
            }
        }
    }
    ControlInputs in;
    controls_clear(in);
    EXPECT_FALSE(controls_set(in, CONTROL_COUNT, 1, false));
    EXPECT_FALSE(controls_set(in, -1, 1, false));
    EXPECT_EQ(controls_get(in, 99), 0.0f);
}

AssistValues assists()
{
    AssistValues a;
    assist_defaults(a);
    return a;
}

TEST(Steering, LockLimitNarrowsWithSpeedAndGrip)
{
    AssistValues a = assists(); // full lock below 10 ft/s, restricted from 50
    EXPECT_FLOAT_EQ(steering_lock_limit(a, 0.0f, 1.0f), PI_F / 4);
    EXPECT_FLOAT_EQ(steering_lock_limit(a, 10.0f, 1.0f), PI_F / 4);
    EXPECT_NEAR(steering_lock_limit(a, 50.0f, 1.0f), 0.0872665f, 1e-6f);
    EXPECT_NEAR(steering_lock_limit(a, 80.0f, 0.5f), 2 * 0.0872665f, 1e-6f);   // half the grip: twice the angle
    EXPECT_NEAR(steering_lock_limit(a, 80.0f, 0.01f), 8 * 0.0872665f, 1e-6f);  // grip floor 1/8
    a.restricted_lock_angle = 0.2f;
    EXPECT_FLOAT_EQ(steering_lock_limit(a, 80.0f, 0.125f), PI_F / 4);         // angle cap pi/4
    a = assists();
    float mid = steering_lock_limit(a, 20.0f, 1.0f);
    EXPECT_GT(mid, 0.0872665f);
    EXPECT_LT(mid, PI_F / 4);
    a.restricted_lock_speed = 5.0f; // below full lock speed: the gap is kept at 1 ft/s
    EXPECT_TRUE(std::isfinite(steering_lock_limit(a, 10.5f, 1.0f)));
}

TEST(Steering, TorqueBoundsNearTheGround)
{
    AssistValues a = assists();
    float lo, hi;
    const float lock = 0.1f;
    // 0.6 ft above the ground: full bounds whatever the slip angle.
    steering_torque_bounds(a, 40.0f, 0.6f, lock, 0.7f, &lo, &hi);
    EXPECT_EQ(lo, -400.0f);
    EXPECT_EQ(hi, 400.0f);
    // Slow front wheel: full bounds too.
    steering_torque_bounds(a, 0.5f, 0.0f, lock, 0.7f, &lo, &hi);
    EXPECT_EQ(lo, -400.0f);
    // On the ground, slipping far past the lock: the torque may only steer
    // back toward the slip.
    steering_torque_bounds(a, 40.0f, 0.0f, lock, 0.7f, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, 100.0f);
    EXPECT_EQ(hi, 400.0f);
    steering_torque_bounds(a, 40.0f, 0.0f, lock, -0.7f, &lo, &hi);
    EXPECT_EQ(lo, -400.0f);
    EXPECT_FLOAT_EQ(hi, -100.0f);
    // Just past the limit the bound still allows full torque.
    steering_torque_bounds(a, 40.0f, 0.0f, lock, lock + 1e-4f, &lo, &hi);
    EXPECT_NEAR(lo, -400.0f, 2.0f);
    // Halfway between the limit and the release angle b: a quarter of the
    // way out of the full bound (k = 0.5).
    const float b = 1.125f * lock + 0.015f;
    steering_torque_bounds(a, 40.0f, 0.0f, lock, (lock + b) / 2, &lo, &hi);
    EXPECT_NEAR(lo, -400.0f * (1.25f * 0.5f - 0.25f), 1e-2f);
}

TEST(Steering, DirectAndLeanSteering)
{
    AssistValues a = assists();
    // At standstill with direct steering 1 and strength 75, steer 1 gives S = 75.
    EXPECT_FLOAT_EQ(steering_part(a, 1.0f, 0.0f, 0.0f, 0.0f), 75.0f);
    // Direct steering 0: the roll-rate controller alone; at standstill no
    // lean is allowed, so the bars do not follow the steer input.
    a.direct_steering = 0.0f;
    EXPECT_FLOAT_EQ(steering_part(a, 1.0f, 0.0f, 0.0f, 0.0f), 0.0f);
    // Moving, steering right asks the bike to roll: the controller saturates
    // at the strength and turns around when the roll rate overshoots.
    float s1 = steering_part(a, 1.0f, 40.0f, 0.0f, 0.0f);
    float s2 = steering_part(a, 1.0f, 40.0f, 0.0f, -20.0f);
    EXPECT_FLOAT_EQ(std::fabs(s1), 75.0f);
    EXPECT_FLOAT_EQ(s2, -s1);
    // Half direct: the blend of both parts.
    a.direct_steering = 0.5f;
    EXPECT_FLOAT_EQ(steering_part(a, 1.0f, 40.0f, 0.0f, 0.0f), (37.5f - s1) * 0.5f + s1);
}

TEST(Steering, AllowedLean)
{
    AssistValues a = assists(); // max dab speed 30, roll limit pi/4
    EXPECT_EQ(steering_allowed_lean(a, 0.0f, 4), 0.0f);
    EXPECT_FLOAT_EQ(steering_allowed_lean(a, 30.0f, 4), 2 * PI_F);
    EXPECT_NEAR(steering_allowed_lean(a, 15.0f, 4), (1 - std::pow(0.75f, 4.0f)) * PI_F / 4, 1e-6f);
    EXPECT_NEAR(steering_allowed_lean(a, 15.0f, 32), (1 - std::pow(0.75f, 32.0f)) * PI_F / 4, 1e-6f);
    float v = std::sqrt((225.0f + 900.0f) / 2); // halfway in v^2 between 15 and 30 ft/s
    EXPECT_NEAR(steering_allowed_lean(a, v, 4), PI_F / 4 + (2 * PI_F - PI_F / 4) * 0.5f, 1e-4f);
}

TEST(Steering, RollPartAndLandingDamping)
{
    AssistValues a = assists();
    // Plain damping and leveling above the slow speed.
    EXPECT_FLOAT_EQ(steering_roll_part(a, 0.5f, 0.1f, 40.0f, 1.0f), 0.5f * 60 + 0.1f * 20);
    // The landing multiplier scales the damping only.
    EXPECT_FLOAT_EQ(steering_roll_part(a, 0.5f, 0.1f, 40.0f, 2.0f), 0.5f * 120 + 0.1f * 20);
    // Rolling further into a lean past the limit (roll rate of the lean's
    // sign) is damped harder; rolling back up is not.
    float lean = PI_F / 4 + 0.1f;
    EXPECT_NEAR(steering_roll_part(a, 0.5f, lean, 40.0f, 1.0f), 0.5f * 60 * (0.1f * 10 + 1) + lean * 20, 1e-3f);
    EXPECT_NEAR(steering_roll_part(a, 0.5f, -lean, 40.0f, 1.0f), 0.5f * 60 - lean * 20, 1e-4f);
    EXPECT_NEAR(steering_roll_part(a, -0.5f, -lean, 40.0f, 1.0f), -0.5f * 60 * (0.1f * 10 + 1) - lean * 20, 1e-3f);
    // Below the slow damping speed both parts grow toward the slow factor.
    a.slow_damping_speed = 40.0f;
    a.slow_damping_factor = 2.0f;
    EXPECT_FLOAT_EQ(steering_roll_part(a, 0.5f, 0.1f, 0.0f, 1.0f), 2 * (0.5f * 60 + 0.1f * 20));
    EXPECT_FLOAT_EQ(steering_roll_part(a, 0.5f, 0.1f, 20.0f, 1.0f), 1.5f * (0.5f * 60 + 0.1f * 20));

    // Landing factor 2 falls back to 1 over 32 steps with falloff 0.25 s.
    a = assists();
    float m = a.land_damping_factor;
    int steps = 0;
    while (m > 1.0f && steps < 1000) {
        m = landing_multiplier_decay(a, m);
        steps++;
    }
    EXPECT_EQ(steps, 32);
    a.land_damping_falloff = 0.0f;
    EXPECT_EQ(landing_multiplier_decay(a, 2.0f), 1.0f);
}

TEST(Steering, BumpTimerLimitsTheRollPart)
{
    struct Case {
        float b;
        int timer;
        float out;
    } cases[] = {
        {500, 0, 500},  {500, -3, 500}, {500, 96, 100}, {-500, 96, -100},
        {50, 96, 50},   {500, 192, 0},  {500, 224, -250}, {500, 400, -500},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(steering_bump_limit(c.b, c.timer), c.out) << c.b << " at " << c.timer;
}

TEST(Steering, DabLockFraction)
{
    const float lock = 0.5f;
    // Slow, bars turned past 15 degrees into the lean: full fraction.
    EXPECT_FLOAT_EQ(steering_dab_lock_fraction(0, lock, 0, PI_F / 6, 0.2f), 1.0f);
    EXPECT_FLOAT_EQ(steering_dab_lock_fraction(0, lock, 0, -PI_F / 6, -0.2f), 1.0f);
    // Bars straight, no slip: nothing.
    EXPECT_FLOAT_EQ(steering_dab_lock_fraction(20, lock, 0, 0, 0.2f), 0.0f);
    // Fast, slipping against the lean beyond c: full fraction.
    EXPECT_FLOAT_EQ(steering_dab_lock_fraction(20, lock, -0.5f, 0, 0.2f), 1.0f);
    // A zero lock limit never divides by zero.
    EXPECT_FLOAT_EQ(steering_dab_lock_fraction(20, 0.0f, -0.1f, 0, 0.2f), 1.0f);
}

TEST(Arcade, LeanMotorAndSteering)
{
    AssistValues a = assists(); // roll damping 60: s = 0.5
    // Upright, steering right: lean toward -pi/4 * steer, capped speed.
    EXPECT_FLOAT_EQ(arcade_motor_speed(a, 1.0f, 0.0f), -1.25f);
    EXPECT_FLOAT_EQ(arcade_motor_speed(a, -1.0f, 0.0f), 1.25f);
    EXPECT_FLOAT_EQ(arcade_motor_speed(a, 0.0f, 0.03125f), -1.25f * 0.5f);
    EXPECT_FLOAT_EQ(arcade_motor_speed(a, 0.0f, 0.0f), 0.0f);
    // Steering torque saturates at 2/3 of the strength and has a dead zone.
    EXPECT_FLOAT_EQ(arcade_steer_torque(a, -1.0f, 0.0f, 0.0f, 0.0f), 50.0f);
    EXPECT_FLOAT_EQ(arcade_steer_torque(a, 0.0f, 0.02f, 0.0f, 0.0f), 0.0f);
}

TEST(Assists, PushRuleAndBackUpRhythm)
{
    float f[3];
    const float zero[3] = {0, 0, 0};
    const float slow[3] = {0.2f, 0.0f, 0.0f};
    bike_push_force(slow, zero, 1000.0f, f);
    EXPECT_EQ(f[0], 0.0f);
    const float fast[3] = {0.0f, -30.0f, 10.0f};
    bike_push_force(fast, zero, 1000.0f, f);
    EXPECT_EQ(f[1], 0.0f);                             // horizontal only
    EXPECT_NEAR(f[2], -1000.0f * 10 / std::sqrt(1000.0f), 1e-2f); // full force, along -d
    const float mid[3] = {0.75f, 0.0f, 0.0f};
    bike_push_force(mid, zero, 1000.0f, f);
    EXPECT_NEAR(f[0], -400.0f, 1e-3f);

    // The walking stride repeats every 128 ticks, 0 at the start of a stride.
    const int start = 1000;
    for (int t = 2000; t < 2128; t++)
        EXPECT_FLOAT_EQ(back_up_stride(t, start), back_up_stride(t + 128, start));
    EXPECT_FLOAT_EQ(back_up_stride(2048, start), 0.0f);
    EXPECT_NEAR(back_up_stride(2048 + 64, start), 1.0f, 1e-3f);
    // Before the start gate has dropped a full stride ago, only every fourth
    // stride walks.
    EXPECT_EQ(back_up_stride(128 + 64, start), 0.0f);
    EXPECT_GT(back_up_stride(512 + 64, start), 0.9f);
}

TEST(Assists, RealignTurnsTowardTheTarget)
{
    // A bike at the origin facing -z (its z axis points backwards).
    const float at[2] = {0, 0}, facing_north[2] = {0, 1};
    struct Case {
        float tx, tz;
        float velocity, share;
        bool lift;
    } cases[] = {
        {0, -10, -PI_F / 2, 0, false},   // straight ahead: no turning torque
        {1, -10, -PI_F / 2, 0.4f, false}, // slightly right: turn right, gently
        {-1, -10, PI_F / 2, 0.4f, false}, // slightly left: turn left
        {10, 0, -PI_F / 2, 1, true},      // abeam: full torque, wheels lifted
        {0, 10, -PI_F / 2, 1, true},      // behind
        {-3, -10, PI_F / 2, 1, true},     // outside the cone ahead
    };
    for (const Case &c : cases) {
        const float target[2] = {c.tx, c.tz};
        float v = 0, share = -1;
        bool lift = false;
        ASSERT_TRUE(realign_motor(at, facing_north, target, &v, &share, &lift)) << c.tx << "," << c.tz;
        EXPECT_FLOAT_EQ(v, c.velocity) << c.tx << "," << c.tz;
        EXPECT_NEAR(share, c.share, 1e-6f) << c.tx << "," << c.tz;
        EXPECT_EQ(lift, c.lift) << c.tx << "," << c.tz;
    }
    // A bike pointing (nearly) straight up or down has no heading to turn.
    const float upright[2] = {0.01f, 0.02f}, target[2] = {5, 5};
    float v, share;
    bool lift;
    EXPECT_FALSE(realign_motor(at, upright, target, &v, &share, &lift));
}

TEST(ControlState, ResetKeepsTheAssists)
{
    ControlState s;
    control_state_init(s);
    EXPECT_TRUE(s.assist.auto_align);
    EXPECT_FALSE(s.assist.arcade);
    EXPECT_EQ(s.landing_multiplier, 1.0f);
    s.assist.leveling = 77.0f;
    s.fall_timer = 300;
    s.crash_count = 4;
    s.dab_progress = 0.5f;
    control_state_reset(s);
    EXPECT_EQ(s.assist.leveling, 77.0f);
    EXPECT_EQ(s.fall_timer, 0);
    EXPECT_EQ(s.crash_count, 0);
    EXPECT_EQ(s.dab_progress, 0.0f);

    AssistValues wild;
    assist_defaults(wild);
    wild.leveling = 500.0f;
    wild.max_dab_speed = 1.0f;
    wild.restricted_lock_angle = 3.0f;
    wild.slow_damping_factor = std::numeric_limits<float>::quiet_NaN();
    assist_set(s.assist, wild);
    EXPECT_EQ(s.assist.leveling, 100.0f);
    EXPECT_EQ(s.assist.max_dab_speed, 7.0f);
    EXPECT_FLOAT_EQ(s.assist.restricted_lock_angle, PI_F / 4);
    EXPECT_EQ(s.assist.slow_damping_factor, 1.0f);
}

} // namespace
