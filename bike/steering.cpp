// Steering: the lock, roll and arcade math, and the per-step steering
// functions of the bike step that apply it to a bike's bodies.
//
// Sections:
//   [math]       steering lock, roll controller, arcade
//   [bike]       the steering model, arcade steering, steering damping
#include "bike/controls.h"

#include "bike/bike.h"
#include "bike/contact.h"
#include "files/toolkit.h"
#include "track/surface.h"
#include "track/terrain.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "bike/body_helpers.h"

using namespace bike_body;

// ---------------------------------------------------------------------------
// [math]
// ---------------------------------------------------------------------------
float steering_lock_limit(const AssistValues &a, float vf, float mu0)
{
    // q blends between the two lock angles by the reciprocal of speed: it is 1 at or below
    // full_lock_speed and 0 at or above l2. Example: l1 = 10, l2 = 30, vf = 20 gives (0.05 -
    // 0.0333) / (0.1 - 0.0333) = 0.25. Speeds below 1 count as 1. l2 is kept at least l1 + 1 so
    // the two reciprocals differ.
    float l1 = a.full_lock_speed;
    float l2 = std::max(l1 + 1.0f, a.restricted_lock_speed);
    float q = clampf((1.0f / std::max(1.0f, vf) - 1.0f / l2) / (1.0f / l1 - 1.0f / l2), 0.0f, 1.0f);
    // Written as a negated test so a NaN friction is also raised to the 0.125 floor, which keeps
    // the division below within 8 times restricted_lock_angle.
    if (!(mu0 >= 0.125f))
        mu0 = 0.125f;
    // Lower friction gives a larger restricted angle, never past a quarter turn of pi.
    float lim = std::min(a.restricted_lock_angle / mu0, QUARTER_PI_F);
    return lim + (QUARTER_PI_F - lim) * q;
}

// Starts from the symmetric ±max_steering_force. It narrows one side only when the bike moves
// faster than 1 and the front tyre is less than 0.5 above the ground.
void steering_torque_bounds(const AssistValues &a, float vf, float clearance, float lock_limit,
                            float sigma, float *lower, float *upper)
{
    float f = a.max_steering_force;
    *lower = -f;
    *upper = f;
    if (!(vf > 1.0f && clearance < 0.5f))
        return;
    // The slip limit widens from lock_limit when the tyre touches to a quarter pi at a clearance
    // of 0.5 or more.
    float lim = lock_limit + (QUARTER_PI_F - lock_limit) * clampf(2.0f * clearance, 0.0f, 1.0f);
    float b = 1.125f * lim + 0.015f;
    if (sigma > lim) {
        // k falls from 1 at sigma = lim to 0 at sigma = b. The bound goes from -f up to +0.25f and
        // crosses 0 at k = 0.2, so far past the limit only torque against the slip is allowed. b
        // always exceeds lim, so the divisor is never zero.
        float k = clampf((sigma - b) / (lim - b), 0.0f, 1.0f);
        *lower = -f * (1.25f * k - 0.25f);
    } else if (sigma < -lim) {
        float k = clampf((sigma + b) / (b - lim), 0.0f, 1.0f);
        *upper = f * (1.25f * k - 0.25f);
    }
}

// Lowers m by a fixed amount each step, so a multiplier starting at land_damping_factor reaches 1
// after land_damping_falloff seconds. NaN, values at or below 1, or a non-positive falloff all
// return 1.
float landing_multiplier_decay(const AssistValues &a, float m)
{
    if (!(m > 1.0f))
        return 1.0f;
    if (a.land_damping_falloff <= 0.0f)
        return 1.0f;
    m -= (a.land_damping_factor - 1.0f) * STEP_SECONDS_F / a.land_damping_falloff;
    return m < 1.0f ? 1.0f : m;
}

// Adds a damping term proportional to roll rate, scaled up by the landing multiplier, to a
// leveling term proportional to lean.
float steering_roll_part(const AssistValues &a, float roll_rate, float lean, float v, float landing_multiplier)
{
    float b = roll_rate * a.roll_damping * landing_multiplier;
    float lv = lean * a.leveling;
    if (v < a.slow_damping_speed) {
        // Below slow_damping_speed both terms are scaled by a factor that runs from
        // slow_damping_factor at rest to 1 at that speed. Example: a factor of 0.2 at half the
        // speed gives 0.6.
        float m = a.slow_damping_factor + (1.0f - a.slow_damping_factor) * clampf(v / a.slow_damping_speed, 0.0f, 1.0f);
        b *= m;
        lv *= m;
    }
    // Rolling further into a lean beyond the limit angle is damped harder.
    bool further = (roll_rate < 0.0f) != (lean >= 0.0f);
    float al = std::fabs(lean);
    if (further && al > a.roll_limit_angle)
        b *= (al - a.roll_limit_angle) * a.roll_limit_factor + 1.0f;
    return b + lv;
}

// Gives the lean the rider may hold at speed v. It is 0 at rest, 2 pi (no limit) at or above
// max_dab_speed, and otherwise grows with v squared.
float steering_allowed_lean(const AssistValues &a, float v, int exponent)
{
    if (v == 0.0f)
        return 0.0f;
    float d2 = a.max_dab_speed * a.max_dab_speed;
    float v2 = v * v;
    if (v2 >= d2)
        return 2.0f * PI_F;
    if (v2 <= 225.0f) {
        // Up to a speed of 15 the lean is (1 - (1 - v²/d²)^exponent) times roll_limit_angle.
        // Example: max_dab_speed 30 and v 15 give 1 - 0.75^4 = 0.68 of the limit.
        float f = 1.0f - clampf(v2 / d2, 0.0f, 1.0f);
        float p = 1.0f;
        for (int k = 0; k < exponent; k++)
            p *= f;
        return (1.0f - p) * a.roll_limit_angle;
    }
    // Between 15 and max_dab_speed the lean rises linearly in v² from roll_limit_angle to 2 pi.
    // Reaching here implies d2 > 225, so the divisor is positive.
    return a.roll_limit_angle + (2.0f * PI_F - a.roll_limit_angle) * clampf((v2 - 225.0f) / (d2 - 225.0f), 0.0f, 1.0f);
}

float steering_part(const AssistValues &a, float steer, float v, float lean, float roll_rate)
{
    float s0 = a.steering_strength * steer * a.direct_steering;
    if (a.direct_steering >= 1.0f)
        return s0;
    float allowed = steering_allowed_lean(a, v, 4);
    // The target roll rate steers the lean toward -steer times the allowed lean, with gain 2.5. A
    // target that opposes the present lean gets the wider clamp.
    float target = (-steer * allowed - lean) * 2.5f;
    bool against = (target < 0.0f && lean >= 0.0f) || (target >= 0.0f && lean < 0.0f);
    float lim = against ? 9.817477f : 3.926991f;
    target = clampf(target, -lim, lim);
    // The two lines below form a dead band of ±0.125 around the target. Inside it e is 0. Outside
    // it e is 4 times the excess, clamped to ±1. Example: target 1 and roll rate 0.5 give d =
    // 0.125 and e = 4 × (0.5 - 0.875) → -1.
    float d = clampf(target - roll_rate, -0.125f, 0.125f);
    float e = clampf(4.0f * (roll_rate - (target - d)), -1.0f, 1.0f);
    float i = a.steering_strength * e;
    // The roll-rate term is weighted by 1 - direct_steering.
    return (s0 - i) * a.direct_steering + i;
}

// Non-positive timers pass b through unchanged. From 192 down to 1 the limit opens from 0 toward
// 200; for example, a timer of 96 allows ±100. Above 192, b is reversed, fully so at 256.
float steering_bump_limit(float b, int bump_timer)
{
    if (bump_timer <= 0)
        return b;
    if (bump_timer <= 192) {
        float lim = 200.0f * clampf((192.0f - (float)bump_timer) / 192.0f, 0.0f, 1.0f);
        return clampf(b, -lim, lim);
    }
    return -clampf(((float)bump_timer - 192.0f) / 64.0f, 0.0f, 1.0f) * b;
}

float steering_dab_lock_fraction(float vf, float lock_limit, float sigma, float steering_angle, float lean)
{
    // w ramps from 0 at vf 5 to 1 at vf 15. a and c mark where the slip, taken on the side the
    // bike leans to, begins and ends counting toward full lock.
    float w = clampf((vf - 5.0f) / 10.0f, 0.0f, 1.0f);
    float a = 0.25f * w * lock_limit;
    float c = (0.625f * w + 0.125f) * lock_limit;
    float num, y;
    if (lean >= 0.0f) {
        num = -sigma - a;
        // y reaches 1 when the bars turn from pi/12 to pi/6 toward the lean side. Example: vf 15,
        // lean ≥ 0 and sigma -0.5 L give x = 0.25 L / 0.5 L = 0.5.
        y = (steering_angle - PI_F / 12.0f) * 12.0f / PI_F;
    } else {
        num = sigma - a;
        y = -(steering_angle + PI_F / 12.0f) * 12.0f / PI_F;
    }
    // A zero lock limit leaves no range: any slip past it counts as full lock.
    float x = c - a > 0.0f ? clampf(num / (c - a), 0.0f, 1.0f) : (num > 0.0f ? 1.0f : 0.0f);
    y = clampf(y, 0.0f, 1.0f);
    return std::max(x, y);
}

float arcade_motor_speed(const AssistValues &a, float steer, float lean)
{
    // s runs from 0 at roll_damping 40 to 1 at 80. The motor speed saturates once the lean is 1/16
    // from the target, at 1.5 or down to 1.0. Example: s 0 and an offset of 0.03 give 0.72.
    float s = clampf((a.roll_damping - 40.0f) * 0.025f, 0.0f, 1.0f);
    float target = -steer * QUARTER_PI_F;
    float x = lean - target;
    float m = (1.5f - 0.5f * s) * std::min(std::fabs(x), 0.0625f) * 16.0f;
    return lean >= target ? -m : m;
}

namespace {
// A dead zone: moves v toward zero by `by` and gives 0 inside ±by.
float toward_zero(float v, float by)
{
    if (v > by)
        return v - by;
    if (v < -by)
        return v + by;
    return 0.0f;
}
} // namespace

float arcade_steer_torque(const AssistValues &a, float steer, float slip, float angle, float rate)
{
    // Angle error toward slip - 0.5 steer, clamped to ±0.25 less a 1/32 dead zone. It sets a
    // desired rate 8e, whose error beyond 1/2400 becomes torque, capped at 2/3 of
    // steering_strength.
    float t = slip - 0.5f * steer;
    float e = toward_zero(clampf(t - angle, -0.25f, 0.25f), 1.0f / 32.0f);
    float r = toward_zero(8.0f * e - rate, 1.0f / 2400.0f);
    float c = clampf(0.5f * r, -2.0f / 3.0f, 2.0f / 3.0f);
    return c * a.steering_strength;
}

// ---------------------------------------------------------------------------
// [bike]
// ---------------------------------------------------------------------------
namespace {

// Steering axis in bike axes (upper fork toward lower fork reversed), unit.
Vec steering_axis(const BikeModel &m)
{
    Vec u = model_offset(m.fork_upper_pos, m.fork_lower_pos);
    float l = length(u);
    // A zero-length fork offset falls back to +y so no division by zero occurs.
    return l > 0.0f ? u * (1.0f / l) : Vec{0.0f, 1.0f, 0.0f};
}

float front_slip_angle(const BikeState &b)
{
    Vec u = steering_axis(b.model);
    // Front wheel velocity in the upper fork's axes. a is its sideways part and c its part across
    // the steering axis in the y-z plane.
    Vec w = world_to_body(b.body[BodyForkUpper], body_velocity(b.body[BodyFrontWheel]));
    float a = w.x;
    float c = dot(w, Vec{0.0f, -u.z, u.y});
    // At an in-plane speed of 1 or less the slip angle is 0, so a nearly stopped wheel has none.
    if (a * a + c * c > 1.0f)
        return -std::atan2(a, -c);
    return 0.0f;
}

void apply_steer_torque(BikeState &b, float tau)
{
    // Equal and opposite torques about the world steering axis turn the front assembly against the
    // frame without adding net torque to the bike.
    Vec axis = body_to_world(b.body[BodyFrame], steering_axis(b.model)) * tau;
    dBodyAddTorque(b.body[BodyFrontWheel], axis.x, axis.y, axis.z);
    dBodyAddTorque(b.body[BodyFrame], -axis.x, -axis.y, -axis.z);
}

} // namespace

bool steering_model(BikeState &b, RideQuantities *ride)
{
    ControlState &s = b.control;
    // Cleared first so a rider who is off leaves 0. On that path *ride is not written and false is
    // returned.
    s.lock_fraction = 0.0f;
    if (rider_is_off(b))
        return false;
    const AssistValues &a = s.assist;
    const Ride r = ride_quantities(b);
    *ride = r;
    dBodyID front = b.body[BodyFrontWheel];
    Vec fp = vec(dBodyGetPosition(front));

    // Without terrain, friction 1 and a huge clearance leave the torque bounds at full force.
    float mu0 = 1.0f;
    float clearance = 1e9f;
    if (b.world && b.world->terrain && b.world->terrain->samples > 0) {
        const Terrain &t = *b.world->terrain;
        mu0 = terrain_surface_at(t, fp.x, fp.z).friction[0][0];
        // Height of the front wheel centre above the ground, less ring and tube radius: the gap
        // under the tyre.
        clearance = fp.y - terrain_height(t, fp.x, fp.z) - b.model.front_wheel.ring_radius -
                    b.model.front_wheel.tube_radius;
    }
    float lock = steering_lock_limit(a, r.vf, mu0);
    float sigma = front_slip_angle(b);
    float lower, upper;
    steering_torque_bounds(a, r.vf, clearance, lock, sigma, &lower, &upper);

    float steer = b.controls.steer;
    float bpart, spart;
    // Negated so a NaN depth also counts as in the air.
    if (!(b.wheel[0].depth > 0.0f) || std::fabs(r.front_rate) <= QUARTER_PI_F) {
        // In the air or nearly stopped: centre the bars and get ready to
        // damp the landing.
        s.landing_multiplier = a.land_damping_factor;
        bpart = -50.0f * r.steer_angle;
        spart = a.steering_strength * steer * a.direct_steering;
    } else {
        // The roll part uses the multiplier before this step's decay.
        bpart = steering_roll_part(a, r.roll_rate, r.lean, r.v, s.landing_multiplier);
        s.landing_multiplier = landing_multiplier_decay(a, s.landing_multiplier);
        spart = steering_part(a, steer, r.v, r.lean, r.roll_rate);
    }
    bpart = steering_bump_limit(bpart, (int)b.bump_timer);
    // The summed torque is scaled by 1.5, then clamped to the slip-dependent bounds.
    float tau = clampf(1.5f * (bpart + spart), lower, upper);
    apply_steer_torque(b, tau);
    s.lock_fraction = steering_dab_lock_fraction(r.vf, lock, sigma, r.steer_angle, r.lean);
    return true;
}

void arcade_steering(BikeState &b)
{
    ControlState &s = b.control;
    s.lock_fraction = 0.0f;
    if (rider_is_off(b))
        return;
    const AssistValues &a = s.assist;
    dBodyID frame = b.body[BodyFrame];
    float steer = b.controls.steer;
    float lean = bike_lean_angle(frame);
    // The lean grows with the frame's roll rate about its own z axis, and
    // the motor speed is negative while the bike leans past the target, so
    // the motor turns the frame about +z: about -z it would push the lean
    // away from the target and lay a standing bike on its side.
    angular_motor(b, body_axis(frame, 2), arcade_motor_speed(a, steer, lean), 1000.0f);

    float angle = (float)dJointGetHingeAngle(b.joint[JointSteering]);
    float rate = (float)dJointGetHingeAngleRate(b.joint[JointSteering]);
    apply_steer_torque(b, arcade_steer_torque(a, steer, front_slip_angle(b), angle, rate));

    // A drag point far behind the bike keeps it from spinning out.
    dVector3 tail;
    // Velocity of a point 20 along the frame's z axis. The force opposing it at that point acts as
    // a drag.
    dBodyGetRelPointVel(frame, 0.0, 0.0, 20.0, tail);
    dBodyAddForceAtRelPos(frame, -0.25 * tail[0], -0.25 * tail[1], -0.25 * tail[2], 0.0, 0.0, 20.0);
}

void steering_damping_step(BikeState &b)
{
    dBodyID front = b.body[BodyFrontWheel];
    // The axle part of the wheel's spin is removed so only turning about other axes is damped. The
    // frame takes the reaction.
    Vec axle = body_axis(front, 0);
    Vec w = vec(dBodyGetAngularVel(front));
    Vec t = (w - axle * dot(axle, w)) * -b.control.assist.steering_damping;
    dBodyAddTorque(front, t.x, t.y, t.z);
    dBodyAddTorque(b.body[BodyFrame], -t.x, -t.y, -t.z);
}
