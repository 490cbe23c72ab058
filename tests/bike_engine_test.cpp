// Engine torque tables, clutch engagement, gear selection, brakes and the
// driveline spring, checked on plain values without the dynamics library.
#include "bike/catalogue.h"
#include "bike/engine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const BikeModel &model(const char *id)
{
    const BikeModel *m = bike_model_get(id);
    EXPECT_NE(m, nullptr) << id;
    return *m;
}

TEST(EngineTorque, InterpolatesTablesAndThrottle)
{
    const BikeModel &m = model("crf450(2013)");
    struct Case {
        float rpm, throttle, torque;
    } cases[] = {
        {7250, 0.0f, -3.5f},      // halfway between -3.33 and -3.67
        {7250, 1.0f, 30.95f},     // halfway between 31 and 30.9
        {7250, 0.5f, 13.725f},
        {-3000, 1.0f, 5.0f},      // pushed backwards in gear: the 0 rpm entry
        {30000, 0.0f, m.torque_closed[49]}, // beyond the table: the last entry
        {24500, 1.0f, m.torque_open[49]},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(engine_table_torque(m.torque_closed, m.torque_open, c.rpm, c.throttle), c.torque, 1e-4f)
            << c.rpm << " rpm, throttle " << c.throttle;
}

TEST(EngineTorque, ClosedThrottleIdlesAndOpenThrottleHitsTheLimiter)
{
    // The engine alone (clutch pulled): closed throttle settles at 1500 rpm
    // from above and below; full throttle never passes the point where the
    // open table turns negative.
    for (const char *id : {"crf450(2013)", "yz250f(2013)", "cr250(2007)", "yz125", "rs50yz"}) {
        const BikeModel &m = model(id);
        int zero = 0;
        while (zero < TORQUE_POINTS - 1 && m.torque_open[zero] > 0.0f)
            zero++;
        for (float start : {0.0f, 9000.0f}) {
            EngineState e;
            engine_init(e, m.engine_inertia, m.front_sprocket, m.rear_sprocket);
            e.omega = start / RPM_PER_RAD_S;
            DrivelineStep in{};
            in.ratio = m.gear_ratio[0] * m.primary_ratio * e.final_drive;
            in.stiffness = m.clutch_stiffness;
            in.damping = m.clutch_damping;
            in.lever = 0.0f;
            for (int k = 0; k < 128 * 20; k++) {
                in.engine_torque = engine_table_torque(m.torque_closed, m.torque_open, e.omega * RPM_PER_RAD_S, 0.0f);
                EXPECT_EQ(driveline_step(e, in), 0.0f);
            }
            EXPECT_NEAR(e.omega * RPM_PER_RAD_S, 1500.0f, 50.0f) << id << " from " << start;
        }
        EngineState e;
        engine_init(e, m.engine_inertia, m.front_sprocket, m.rear_sprocket);
        DrivelineStep in{};
        in.ratio = 10.0f;
        float peak = 0.0f;
        for (int k = 0; k < 128 * 10; k++) {
            in.engine_torque = engine_table_torque(m.torque_closed, m.torque_open, e.omega * RPM_PER_RAD_S, 1.0f);
            driveline_step(e, in);
            peak = std::max(peak, e.omega * RPM_PER_RAD_S);
        }
        EXPECT_GT(peak, (zero - 2) * 500.0f) << id;
        EXPECT_LT(peak, zero * 500.0f + 250.0f) << id;
    }
}

TEST(Clutch, AutomaticClutchAndLever)
{
    struct Case {
        float rpm, auto_rpm, lever, engagement;
    } cases[] = {
        {5000, 5000, 1, 0},   {6000, 5000, 1, 0.5f}, {7000, 5000, 1, 1}, {9000, 5000, 1, 1},
        {6000, 5000, 0.2f, 0.2f},                     // the lever can only engage less
        {1000, 0, 1, 0.5f},   {2500, 0, 0.3f, 0.3f}, {2500, 0, 0, 0},
        {-500, 5000, 1, 0},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(clutch_engagement(c.rpm, c.auto_rpm, c.lever), c.engagement)
            << c.rpm << " rpm, auto " << c.auto_rpm << ", lever " << c.lever;
}

TEST(Driveline, SlipsBeyondTheClutchTwistAndDrivesTheWheel)
{
    const BikeModel &m = model("kx450f(2013)");
    EngineState e;
    engine_init(e, m.engine_inertia, m.front_sprocket, m.rear_sprocket);
    e.omega = 9000.0f / RPM_PER_RAD_S;
    DrivelineStep in{};
    in.ratio = m.gear_ratio[0] * m.primary_ratio * e.final_drive;
    in.stiffness = m.clutch_stiffness;
    in.damping = m.clutch_damping;
    in.lever = 1.0f;
    // Rear wheel held by the brake: the clutch slips, its twist never passes
    // 45 degrees, the drive torque stays positive and the engine is pulled down.
    // (The twist may pass 45 degrees by one step of engine turning.)
    float last_m = 0.0f;
    for (int k = 0; k < 256; k++) {
        float step_turn = e.omega / 128.0f / in.ratio;
        float bound = 3.14159265f / 4.0f + std::fabs(step_turn) + 1e-3f;
        in.engine_torque = engine_table_torque(m.torque_closed, m.torque_open, e.omega * RPM_PER_RAD_S, 1.0f);
        last_m = driveline_step(e, in);
        EXPECT_LE(last_m, m.clutch_stiffness * bound + 500.0f);
        EXPECT_LE(std::fabs(angle_wrap(e.reference - in.wheel_angle)), 3.14159265f / 4.0f + e.omega / 128.0f / in.ratio + 1e-3f);
    }
    EXPECT_GT(last_m, 0.0f);
    EXPECT_LT(e.omega * RPM_PER_RAD_S, 9000.0f);
}

TEST(Driveline, RollingBikeDragsAStoppedEngineThroughTheAutomaticClutch)
{
    // Engine at rest, bike rolling forward in gear, lever released: the
    // automatic clutch would read 0 engagement at 0 rpm, but a wheel pulling
    // the engine is always coupled, so the engine spins up and brakes the wheel.
    const BikeModel &m = model("yz250f(2013)");
    EngineState e;
    engine_init(e, m.engine_inertia, m.front_sprocket, m.rear_sprocket);
    DrivelineStep in{};
    in.ratio = m.gear_ratio[1] * m.primary_ratio * e.final_drive;
    in.stiffness = m.clutch_stiffness;
    in.damping = m.clutch_damping;
    in.lever = 1.0f;
    in.wheel_rate = 20.0f; // rad/s, about 21 mph
    float torque_sum = 0.0f;
    for (int k = 0; k < 128; k++) {
        in.wheel_angle = angle_wrap(in.wheel_angle + in.wheel_rate / 128.0f);
        in.engine_torque = engine_table_torque(m.torque_closed, m.torque_open, e.omega * RPM_PER_RAD_S, 0.0f);
        torque_sum += driveline_step(e, in);
    }
    EXPECT_LT(torque_sum, 0.0f);                                  // the wheel is braked
    EXPECT_GT(e.omega * RPM_PER_RAD_S, 0.8f * in.ratio * 20.0f * RPM_PER_RAD_S);
}

TEST(Gears, ShiftsStayOnPresentGears)
{
    const float five[GEAR_COUNT] = {2, 1.6f, 1.3f, 1.1f, 0.95f, -1};
    const float six[GEAR_COUNT] = {2.4f, 1.9f, 1.6f, 1.4f, 1.2f, 1.1f};
    struct Case {
        const float *ratios;
        int gear, d, result;
    } cases[] = {
        {five, 4, 1, 4}, // top of a five-speed
        {five, 3, 1, 4}, {six, 4, 1, 5}, {six, 5, 1, 5},
        {five, 0, -1, 0}, {five, 2, -1, 1}, {five, 2, 0, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gear_select(c.ratios, c.gear, c.d), c.result) << c.gear << " by " << c.d;
    const float one[GEAR_COUNT] = {3, 0, -1, 0, 0, 0};
    EXPECT_EQ(gear_select(one, 0, 1), 0);
}

TEST(Brakes, AntilockAndWheelieModes)
{
    struct Case {
        bool antilock;
        float depth, slip, torque;
    } cases[] = {
        {true, 0.05f, 2.1f, 0},     // slipping: released for this step
        {true, 0.05f, 1.9f, 125},   // gripping: held
        {true, 0.0f, 5.0f, 125},    // in the air the antilock does nothing
        {false, 0.05f, 9.0f, 125},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(brake_limit(250.0f, 0.5f, c.antilock, c.depth, c.slip * c.slip), c.torque)
            << "antilock " << c.antilock << " slip " << c.slip;

    struct Cut {
        int mode;
        float front, rear, pitch;
        bool cut;
    } cuts[] = {
        {3, 0.0f, 0.1f, 0.0f, true},        // power wheelie under "Yes"
        {3, 0.0f, 0.1f, -0.5f, false},      // nose already coming down
        {3, 0.1f, 0.1f, 0.0f, false},       // both wheels down
        {3, 0.0f, 0.0f, 0.0f, false},       // airborne
        {WHEELIE_FREE_FRONT, 0.0f, 0.1f, 0.0f, false}, // "Front Only" never cuts
        {0, 0.0f, 0.1f, 0.0f, false},
    };
    for (const Cut &c : cuts)
        EXPECT_EQ(wheelie_cut(c.mode, c.front, c.rear, c.pitch), c.cut) << "mode " << c.mode;
}

} // namespace
