// Engine, clutch, gearbox and brakes.
//
// Sections:
//   [state]   init and reset
//   [math]    torque tables, clutch engagement, gears, the driveline spring
//   [bike]    the engine, brakes and gearbox of a bike
#include "bike/engine.h"

#include "bike/bike.h"

#include <cmath>

// Sets up the engine state and steps the drivetrain and brakes of a bike. drivetrain_step takes
// the table torque (cut in a power wheelie), the rear axle's angle and rate and the overall ratio,
// and passes them to driveline_step. That step advances the engine speed and the reference angle
// in EngineState and returns the clutch torque, applied to the rear wheel and reversed on the
// frame. brake_step drives the axle hinge motors toward zero speed with a torque limit. gear_shift
// and auto_shift change the gear through gear_select.
static_assert(ENGINE_TORQUE_POINTS == TORQUE_POINTS, "torque tables of the catalogue");
static_assert(GEAR_COUNT == BIKE_GEAR_SLOTS, "gear slots of the catalogue");

namespace {


} // namespace

// ---------------------------------------------------------------------------
// [state]
// ---------------------------------------------------------------------------
void engine_init(EngineState &e, float engine_inertia, float front_sprocket, float rear_sprocket)
{
    e = EngineState{};
    e.inertia = engine_inertia;
    // Sprockets are cut to whole teeth, at least 3: 14 and 50.7 give a final drive of 50/14 ≈
    // 3.571.
    float front = std::floor(front_sprocket) < 3.0f ? 3.0f : std::floor(front_sprocket);
    float rear = std::floor(rear_sprocket) < 3.0f ? 3.0f : std::floor(rear_sprocket);
    e.final_drive = rear / front;
    e.front_brake_torque = 250.0f;
    e.rear_brake_torque = 250.0f;
    e.auto_clutch_rpm = 5000.0f;
    e.front_antilock = true;
    e.rear_antilock = false;
    e.auto_shift = false;
    e.wheelie_mode = WHEELIE_FREE_FRONT;
    engine_reset(e);
}

void engine_reset(EngineState &e)
{
    e.omega = 0.0f;
    e.reference = 0.0f;
    e.gear = 0;
    e.last_shift = 0;
    e.clutch_engagement = 0.0f;
}

// ---------------------------------------------------------------------------
// [math]
// ---------------------------------------------------------------------------
float engine_table_torque(const float closed[ENGINE_TORQUE_POINTS], const float open[ENGINE_TORQUE_POINTS],
                          float rpm, float throttle)
{
    // Entries are 500 rpm apart: 3250 rpm gives x = 6.5, halfway between entries 6 and 7. The
    // throttle then blends the closed curve linearly into the open one.
    float x = rpm * 0.002f;
    // Below 0 (pushed backwards in gear) and NaN use the first entries.
    if (!(x >= 0.0f))
        x = 0.0f;
    // At the top x = 49, so i and j are both 49 and t is 0, which keeps j inside the table.
    if (x > (float)(ENGINE_TORQUE_POINTS - 1))
        x = (float)(ENGINE_TORQUE_POINTS - 1);
    int i = (int)std::floor(x);
    float t = x - (float)i;
    int j = i + 1 < ENGINE_TORQUE_POINTS ? i + 1 : ENGINE_TORQUE_POINTS - 1;
    float c = closed[i] + t * (closed[j] - closed[i]);
    float o = open[i] + t * (open[j] - open[i]);
    return c + (o - c) * throttle;
}

float clutch_engagement(float rpm, float auto_clutch_rpm, float lever)
{
    // The automatic clutch ramps from 0 at auto_clutch_rpm to 1 at 2000 rpm above it, capped by
    // the lever. With auto 5000 and 6000 rpm the ramp is 0.5. From 7000 rpm up only the lever
    // counts.
    if (rpm <= auto_clutch_rpm + 2000.0f) {
        float a = clampf((rpm - auto_clutch_rpm) / 2000.0f, 0.0f, 1.0f);
        return a < lever ? a : lever;
    }
    return lever;
}

int gear_select(const float ratios[GEAR_COUNT], int gear, int d)
{
    // Example: moving from gear 3 to an absent gear 4 falls back to 3. Gear 0 is returned even
    // when its own ratio is not positive.
    int g = gear + d;
    g = g < 0 ? 0 : (g > GEAR_COUNT - 1 ? GEAR_COUNT - 1 : g);
    while (g > 0 && !(ratios[g] > 0.0f))
        g--;
    return g;
}

float angle_wrap(float a)
{
    if (!std::isfinite(a))
        return 0.0f;
    // remainder shrinks large angles first, so the loops below run at most a few times.
    if (std::fabs(a) > 64.0f)
        a = std::remainder(a, 2.0f * PI_F);
    while (a > PI_F)
        a -= 2.0f * PI_F;
    while (a < -PI_F)
        a += 2.0f * PI_F;
    return a;
}

float driveline_step(EngineState &e, const DrivelineStep &in)
{
    float rpm = e.omega * RPM_PER_RAD_S;
    // phi is the driveline twist: how far the rigid-driveline angle leads the real rear wheel
    // angle.
    float phi = angle_wrap(e.reference - in.wheel_angle);
    float engagement = clutch_engagement(rpm, e.auto_clutch_rpm, in.lever);
    float damp = clampf((e.omega - in.ratio * in.wheel_rate) * in.damping, -500.0f, 500.0f);
    float tc = in.stiffness * phi + damp;
    // The automatic clutch only keeps a slow engine from stalling: it never
    // holds back the wheel dragging the engine along.
    if (tc < 0.0f)
        engagement = in.lever;
    tc = clampf(tc, -1e6f, 1e6f);
    // The twist can reach at most engagement × pi/4 (pi/8 at engagement 0.5). Past that the
    // reference is dragged along, which is how the clutch slips. tc still uses the unclamped phi
    // of this step.
    float slip = engagement * (PI_F / 4.0f);
    if (phi > slip)
        e.reference = in.wheel_angle + slip;
    else if (phi < -slip)
        e.reference = in.wheel_angle - slip;
    // Torque grows with engagement squared: at 0.5 only a quarter of tc gets through.
    float m = engagement * engagement * tc;
    if (e.inertia > 0.0f && in.ratio > 0.0f) {
        // The reference advances by omega/ratio, so a rigid driveline keeps phi steady. Without
        // positive inertia and ratio, omega stays unchanged.
        float accel = (in.engine_torque - m / in.ratio) / e.inertia;
        e.omega += STEP_SECONDS_F * accel;
        e.reference = angle_wrap(e.reference + STEP_SECONDS_F * e.omega / in.ratio);
    }
    e.clutch_engagement = engagement;
    return m;
}

float brake_limit(float torque, float input, bool antilock, float depth, float slip_sq)
{
    // Antilock lets go only while the wheel touches and its slip speed exceeds 2 ft/s (squared
    // slip above 4).
    if (antilock && depth > 0.0f && slip_sq > 4.0f)
        return 0.0f;
    return torque * input;
}

bool wheelie_cut(int wheelie_mode, float front_depth, float rear_depth, float pitch_rate)
{
    return (wheelie_mode & WHEELIE_CUT_ENGINE) && !(front_depth > 0.0f) && rear_depth > 0.0f &&
           pitch_rate > -0.03125f;
}

// ---------------------------------------------------------------------------
// [bike]
// ---------------------------------------------------------------------------
namespace {

float slip_squared(const WheelContact &w)
{
    return w.slip[0] * w.slip[0] + w.slip[1] * w.slip[1] + w.slip[2] * w.slip[2];
}

} // namespace

float engine_rpm(const BikeState &b)
{
    return b.engine.omega * RPM_PER_RAD_S;
}

float engine_overall_ratio(const BikeState &b)
{
    return b.model.gear_ratio[b.engine.gear] * b.model.primary_ratio * b.engine.final_drive;
}

float engine_torque(const BikeState &b)
{
    float t = engine_table_torque(b.model.torque_closed, b.model.torque_open, engine_rpm(b), b.controls.throttle);
    // Only drive torque is cut; negative engine braking stays. The x component of the frame's
    // angular velocity in frame coordinates is the pitch rate.
    if (t >= 0.0f && (b.engine.wheelie_mode & WHEELIE_CUT_ENGINE)) {
        const dReal *w = dBodyGetAngularVel(b.body[BodyFrame]);
        dVector3 local;
        dBodyVectorFromWorld(b.body[BodyFrame], w[0], w[1], w[2], local);
        if (wheelie_cut(b.engine.wheelie_mode, b.wheel[0].depth, b.wheel[1].depth, (float)local[0]))
            t = 0.0f;
    }
    return t;
}

void drivetrain_step(BikeState &b)
{
    DrivelineStep in;
    in.engine_torque = engine_torque(b);
    in.wheel_angle = (float)dJointGetHingeAngle(b.joint[JointRearAxle]);
    in.wheel_rate = (float)dJointGetHingeAngleRate(b.joint[JointRearAxle]);
    in.ratio = engine_overall_ratio(b);
    in.stiffness = b.model.clutch_stiffness;
    in.damping = b.model.clutch_damping;
    in.lever = b.controls.clutch;
    float m = driveline_step(b.engine, in);
    dBodyAddRelTorque(b.body[BodyRearWheel], -m, 0, 0);
    dBodyAddRelTorque(b.body[BodyFrame], m, 0, 0);
}

void brake_step(BikeState &b)
{
    const WheelContact &f = b.wheel[0];
    const WheelContact &r = b.wheel[1];
    float front = brake_limit(b.engine.front_brake_torque, b.controls.front_brake, b.engine.front_antilock, f.depth,
                              slip_squared(f));
    // In a stoppie the front brake lets go so the rider does not go over the bars.
    if ((b.engine.wheelie_mode & WHEELIE_FREE_FRONT) && f.depth > 0.0f && !(r.depth > 0.0f))
        front = 0.0f;
    // A zero limit leaves the wheel free to turn.
    dJointSetHingeParam(b.joint[JointFrontAxle], dParamVel, 0.0);
    dJointSetHingeParam(b.joint[JointFrontAxle], dParamFMax, front);
    float rear = brake_limit(b.engine.rear_brake_torque, b.controls.rear_brake, b.engine.rear_antilock, r.depth,
                             slip_squared(r));
    dJointSetHingeParam(b.joint[JointRearAxle], dParamVel, 0.0);
    dJointSetHingeParam(b.joint[JointRearAxle], dParamFMax, rear);
}

void gear_shift(BikeState &b, int s)
{
    // A held +1 shifts only once, because last_shift must change first. While the rider is off,
    // last_shift is not updated either.
    if (b.control.fall_timer > 0 || s == b.engine.last_shift || s < -1 || s > 1)
        return;
    b.engine.last_shift = s;
    b.engine.gear = gear_select(b.model.gear_ratio, b.engine.gear, s);
}

void auto_shift(BikeState &b, int tick)
{
    if (!b.engine.auto_shift || (tick & 31) != 0)
        return;
    // Requires a loaded rear suspension (swingarm angle below -0.01) and no rear wheel slipping on
    // the ground.
    if (!(dJointGetHingeAngle(b.joint[JointSwingarm]) < -0.01))
        return;
    const WheelContact &r = b.wheel[1];
    if (r.depth > 0.0f && slip_squared(r) > 4.0f)
        return;
    // The rpm comes from the rear wheel speed through the ratio, not from the engine's own omega.
    float rpm = engine_overall_ratio(b) * (float)dJointGetHingeAngleRate(b.joint[JointRearAxle]) * 9.549296f;
    int d = 0;
    if (rpm < b.model.shift_down_rpm)
        d = -1;
    else if (rpm > b.model.shift_up_rpm)
        d = 1;
    // Even with d = 0, gear_select still moves the gear down past an absent gear.
    b.engine.gear = gear_select(b.model.gear_ratio, b.engine.gear, d);
}
