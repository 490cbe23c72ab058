// Rider controls: clamping setters, the steering and assist math, and the
// per-step rider functions of the bike step.
//
// Sections:
//   [controls]   clamping setters
//   [assists]    assist defaults and bike-side setters
//   [state]      control state init and reset, fall penalty table
//   [math]       steering lock, roll controller, arcade, push rule
//   [bike]       setters on a bike, crash cycle, assists, springs, steering, dab
#include "bike/controls.h"

#include "bike/bike.h"
#include "bike/contact.h"
#include "track/surface.h"
#include "track/terrain.h"

#include <cmath>
#include <algorithm>
#include <cstring>

namespace {

constexpr float PI_F = 3.14159265358979323846f;
constexpr float QUARTER_PI = 0.7853981633974483f;
constexpr float STEP_H = 1.0f / 128.0f; // s per step

// Clamps with NaN counted as 0 (then clamped), so that a broken input device
// or packet can never poison the bike's state.
float clamp_input(float v, float lo, float hi)
{
    if (v != v)
        v = 0.0f;
    return v < lo ? lo : (v > hi ? hi : v);
}

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

int fall_penalties[FALL_PENALTY_ENTRIES]; // extra fall steps; zero offline

} // namespace

// ---------------------------------------------------------------------------
// [controls]
// ---------------------------------------------------------------------------
void controls_clear(ControlInputs &c)
{
    c = ControlInputs{};
}

void controls_set_throttle(ControlInputs &c, float v, bool rider_off)
{
    c.throttle = rider_off ? 0.0f : clamp_input(v, 0.0f, 1.0f);
}

void controls_set_clutch(ControlInputs &c, float v)
{
    c.clutch = clamp_input(v, 0.0f, 1.0f);
}

void controls_set_front_brake(ControlInputs &c, float v)
{
    c.front_brake = clamp_input(v, 0.0f, 1.0f);
}

void controls_set_rear_brake(ControlInputs &c, float v)
{
    c.rear_brake = clamp_input(v, 0.0f, 1.0f);
}

void controls_set_steer(ControlInputs &c, float v)
{
    c.steer = clamp_input(v, -1.0f, 1.0f);
}

void controls_set_sit(ControlInputs &c, float v, bool rider_off)
{
    c.sit = rider_off ? 0.0f : clamp_input(v, 0.0f, 1.0f);
}

void controls_set_back_up(ControlInputs &c, float v, bool rider_off)
{
    c.back_up = rider_off ? 0.0f : clamp_input(v, 0.0f, 1.0f);
}

void controls_set_lean(ControlInputs &c, float v, bool rider_off)
{
    c.lean = rider_off ? 0.0f : clamp_input(v, -1.0f, 1.0f);
}

void controls_set_shift(ControlInputs &c, float v)
{
    c.shift = v > 0.5f ? 1 : (v < -0.5f ? -1 : 0);
}

bool controls_set(ControlInputs &c, int index, float v, bool rider_off)
{
    switch (index) {
    case CONTROL_THROTTLE: controls_set_throttle(c, v, rider_off); return true;
    case CONTROL_CLUTCH: controls_set_clutch(c, v); return true;
    case CONTROL_FRONT_BRAKE: controls_set_front_brake(c, v); return true;
    case CONTROL_REAR_BRAKE: controls_set_rear_brake(c, v); return true;
    case CONTROL_STEER: controls_set_steer(c, v); return true;
    case CONTROL_SIT: controls_set_sit(c, v, rider_off); return true;
    case CONTROL_BACK_UP: controls_set_back_up(c, v, rider_off); return true;
    case CONTROL_LEAN: controls_set_lean(c, v, rider_off); return true;
    case CONTROL_SHIFT: controls_set_shift(c, v); return true;
    default: return false;
    }
}

float controls_get(const ControlInputs &c, int index)
{
    switch (index) {
    case CONTROL_THROTTLE: return c.throttle;
    case CONTROL_CLUTCH: return c.clutch;
    case CONTROL_FRONT_BRAKE: return c.front_brake;
    case CONTROL_REAR_BRAKE: return c.rear_brake;
    case CONTROL_STEER: return c.steer;
    case CONTROL_SIT: return c.sit;
    case CONTROL_BACK_UP: return c.back_up;
    case CONTROL_LEAN: return c.lean;
    case CONTROL_SHIFT: return (float)c.shift;
    default: return 0.0f;
    }
}

// ---------------------------------------------------------------------------
// [assists]
// ---------------------------------------------------------------------------
void assist_defaults(AssistValues &a)
{
    a.leveling = 20.0f;
    a.roll_damping = 60.0f;
    a.roll_limit_angle = QUARTER_PI;
    a.roll_limit_factor = 10.0f;
    a.steering_damping = 45.0f;
    a.steering_strength = 75.0f;
    a.max_steering_force = 400.0f;
    a.direct_steering = 1.0f;
    a.slow_damping_speed = 0.0f;
    a.slow_damping_factor = 1.0f;
    a.land_damping_falloff = 0.25f;
    a.land_damping_factor = 2.0f;
    a.full_lock_speed = 10.0f;
    a.restricted_lock_speed = 50.0f;
    a.restricted_lock_angle = 0.0872665f;
    a.max_dab_speed = 30.0f;
    a.arcade = false;
    a.auto_dab = false;
    a.auto_align = true;
}

void assist_set(AssistValues &a, const AssistValues &w)
{
    a.leveling = clamp_input(w.leveling, 0.0f, 100.0f);
    a.roll_damping = clamp_input(w.roll_damping, 0.0f, 100.0f);
    a.roll_limit_angle = clamp_input(w.roll_limit_angle, 0.0f, PI_F);
    a.roll_limit_factor = clamp_input(w.roll_limit_factor, 0.0f, 64.0f);
    a.steering_damping = clamp_input(w.steering_damping, 0.0f, 100.0f);
    a.steering_strength = clamp_input(w.steering_strength, 0.0f, 100.0f);
    a.max_steering_force = clamp_input(w.max_steering_force, 0.0f, 1000.0f);
    a.direct_steering = clamp_input(w.direct_steering, 0.0f, 1.0f);
    a.slow_damping_speed = clamp_input(w.slow_damping_speed, 0.0f, 100.0f);
    a.slow_damping_factor = clamp_input(w.slow_damping_factor, 1.0f, 10.0f);
    a.land_damping_falloff = clamp_input(w.land_damping_falloff, 0.0f, 0.5f);
    a.land_damping_factor = clamp_input(w.land_damping_factor, 1.0f, 3.0f);
    a.full_lock_speed = clamp_input(w.full_lock_speed, 1.0f, 100.0f);
    a.restricted_lock_speed = clamp_input(w.restricted_lock_speed, 1.0f, 100.0f);
    a.restricted_lock_angle = clamp_input(w.restricted_lock_angle, 0.0f, QUARTER_PI);
    a.max_dab_speed = clamp_input(w.max_dab_speed, 7.0f, 100.0f);
    a.arcade = w.arcade;
    a.auto_dab = w.auto_dab;
    a.auto_align = w.auto_align;
}

// ---------------------------------------------------------------------------
// [state]
// ---------------------------------------------------------------------------
void control_state_init(ControlState &s)
{
    s = ControlState{};
    assist_defaults(s.assist);
    control_state_reset(s);
}

void control_state_reset(ControlState &s)
{
    AssistValues keep = s.assist;
    s = ControlState{};
    s.assist = keep;
    s.landing_multiplier = 1.0f;
}

int *fall_penalty_table()
{
    return fall_penalties;
}

// ---------------------------------------------------------------------------
// [math]
// ---------------------------------------------------------------------------
float steering_lock_limit(const AssistValues &a, float vf, float mu0)
{
    float l1 = a.full_lock_speed;
    float l2 = std::max(l1 + 1.0f, a.restricted_lock_speed);
    float q = clampf((1.0f / std::max(1.0f, vf) - 1.0f / l2) / (1.0f / l1 - 1.0f / l2), 0.0f, 1.0f);
    if (!(mu0 >= 0.125f))
        mu0 = 0.125f;
    float lim = std::min(a.restricted_lock_angle / mu0, QUARTER_PI);
    return lim + (QUARTER_PI - lim) * q;
}

void steering_torque_bounds(const AssistValues &a, float vf, float clearance, float lock_limit,
                            float sigma, float *lower, float *upper)
{
    float f = a.max_steering_force;
    *lower = -f;
    *upper = f;
    if (!(vf > 1.0f && clearance < 0.5f))
        return;
    float lim = lock_limit + (QUARTER_PI - lock_limit) * clampf(2.0f * clearance, 0.0f, 1.0f);
    float b = 1.125f * lim + 0.015f;
    if (sigma > lim) {
        float k = clampf((sigma - b) / (lim - b), 0.0f, 1.0f);
        *lower = -f * (1.25f * k - 0.25f);
    } else if (sigma < -lim) {
        float k = clampf((sigma + b) / (b - lim), 0.0f, 1.0f);
        *upper = f * (1.25f * k - 0.25f);
    }
}

float landing_multiplier_decay(const AssistValues &a, float m)
{
    if (!(m > 1.0f))
        return 1.0f;
    if (a.land_damping_falloff <= 0.0f)
        return 1.0f;
    m -= (a.land_damping_factor - 1.0f) * STEP_H / a.land_damping_falloff;
    return m < 1.0f ? 1.0f : m;
}

float steering_roll_part(const AssistValues &a, float roll_rate, float lean, float v, float landing_multiplier)
{
    float b = roll_rate * a.roll_damping * landing_multiplier;
    float lv = lean * a.leveling;
    if (v < a.slow_damping_speed) {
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

float steering_allowed_lean(const AssistValues &a, float v, int exponent)
{
    if (v == 0.0f)
        return 0.0f;
    float d2 = a.max_dab_speed * a.max_dab_speed;
    float v2 = v * v;
    if (v2 >= d2)
        return 2.0f * PI_F;
    if (v2 <= 225.0f) {
        float f = 1.0f - clampf(v2 / d2, 0.0f, 1.0f);
        float p = 1.0f;
        for (int k = 0; k < exponent; k++)
            p *= f;
        return (1.0f - p) * a.roll_limit_angle;
    }
    return a.roll_limit_angle + (2.0f * PI_F - a.roll_limit_angle) * clampf((v2 - 225.0f) / (d2 - 225.0f), 0.0f, 1.0f);
}

float steering_part(const AssistValues &a, float steer, float v, float lean, float roll_rate)
{
    float s0 = a.steering_strength * steer * a.direct_steering;
    if (a.direct_steering >= 1.0f)
        return s0;
    float allowed = steering_allowed_lean(a, v, 4);
    float target = (-steer * allowed - lean) * 2.5f;
    bool against = (target < 0.0f && lean >= 0.0f) || (target >= 0.0f && lean < 0.0f);
    float lim = against ? 9.817477f : 3.926991f;
    target = clampf(target, -lim, lim);
    float d = clampf(target - roll_rate, -0.125f, 0.125f);
    float e = clampf(4.0f * (roll_rate - (target - d)), -1.0f, 1.0f);
    float i = a.steering_strength * e;
    return (s0 - i) * a.direct_steering + i;
}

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
    float w = clampf((vf - 5.0f) / 10.0f, 0.0f, 1.0f);
    float a = 0.25f * w * lock_limit;
    float c = (0.625f * w + 0.125f) * lock_limit;
    float num, y;
    if (lean >= 0.0f) {
        num = -sigma - a;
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
    float s = clampf((a.roll_damping - 40.0f) * 0.025f, 0.0f, 1.0f);
    float target = -steer * QUARTER_PI;
    float x = lean - target;
    float m = (1.5f - 0.5f * s) * std::min(std::fabs(x), 0.0625f) * 16.0f;
    return lean >= target ? -m : m;
}

namespace {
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
    float t = slip - 0.5f * steer;
    float e = toward_zero(clampf(t - angle, -0.25f, 0.25f), 1.0f / 32.0f);
    float r = toward_zero(8.0f * e - rate, 1.0f / 2400.0f);
    float c = clampf(0.5f * r, -2.0f / 3.0f, 2.0f / 3.0f);
    return c * a.steering_strength;
}

void bike_push_force(const float vel[3], const float target[3], float fmax, float out[3])
{
    float d[3] = {vel[0] - target[0], vel[1] - target[1], vel[2] - target[2]};
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    out[0] = out[1] = out[2] = 0.0f;
    if (!(len >= 0.25f))
        return;
    float k = clampf((len - 0.25f) * 0.8f, 0.0f, 1.0f);
    out[0] = -k * fmax * d[0] / len;
    out[2] = -k * fmax * d[2] / len;
}

float back_up_stride(int tick, int start_tick)
{
    int gate = (start_tick + 128) & ~127;
    if (tick < gate && (tick & 384) != 0)
        return 0.0f;
    return (1.0f - std::cos((float)(tick & 127) * 0.049473900056532176f)) / 2.0f;
}

// ---------------------------------------------------------------------------
// [bike]
// ---------------------------------------------------------------------------
namespace {

constexpr float CRASH_SPEED_SQ = 961.0f;        // (31 ft/s)^2 rider against frame
constexpr float CRASH_ACCEL_SQ = 1893376.0f;    // (1376 ft/s^2)^2 rider acceleration
constexpr float TETHER_K = 5000.0f;             // lbf/ft
constexpr float TETHER_C = 500.0f;              // lbf*s/ft
constexpr float RIDER_SPRING_SCALE = 0.21333333333333335f; // per slug of rider

struct Vec {
    float x, y, z;
};

Vec vec(const dReal *p)
{
    return Vec{(float)p[0], (float)p[1], (float)p[2]};
}
Vec vec(const float *p)
{
    return Vec{p[0], p[1], p[2]};
}
Vec operator+(Vec a, Vec b) { return Vec{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return Vec{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, float k) { return Vec{a.x * k, a.y * k, a.z * k}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(Vec a) { return std::sqrt(dot(a, a)); }

// Column k of a body's rotation: its own axis k in world space.
Vec body_axis(dBodyID body, int k)
{
    const dReal *r = dBodyGetRotation(body);
    return Vec{(float)r[k], (float)r[4 + k], (float)r[8 + k]};
}

Vec body_point(dBodyID body, Vec local)
{
    dVector3 out;
    dBodyGetRelPointPos(body, local.x, local.y, local.z, out);
    return vec(out);
}

Vec body_velocity(dBodyID body)
{
    return vec(dBodyGetLinearVel(body));
}

Vec point_velocity(dBodyID body, Vec p)
{
    dVector3 out;
    dBodyGetPointVel(body, p.x, p.y, p.z, out);
    return vec(out);
}

Vec world_to_body(dBodyID body, Vec v)
{
    dVector3 out;
    dBodyVectorFromWorld(body, v.x, v.y, v.z, out);
    return vec(out);
}

Vec body_to_world(dBodyID body, Vec v)
{
    dVector3 out;
    dBodyVectorToWorld(body, v.x, v.y, v.z, out);
    return vec(out);
}

// A point given in frame axes relative to frame_pos, turned into a point of
// another body's own frame (the model's parts all start unrotated).
Vec model_offset(const float a[3], const float b[3])
{
    return Vec{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// Soft contact joint between two bodies in the contact group: depth > 0
// pushes body1 along the normal.
void soft_joint(BikeState &b, dBodyID body1, dBodyID body2, Vec pos, Vec normal, float depth, float k, float c)
{
    dContact ct;
    std::memset(&ct, 0, sizeof ct);
    double erp, cfm;
    contact_soft(k, c, erp, cfm);
    ct.surface.mode = dContactSoftERP | dContactSoftCFM;
    ct.surface.mu = 0.0;
    ct.surface.soft_erp = erp;
    ct.surface.soft_cfm = cfm;
    ct.geom.pos[0] = pos.x;
    ct.geom.pos[1] = pos.y;
    ct.geom.pos[2] = pos.z;
    ct.geom.normal[0] = normal.x;
    ct.geom.normal[1] = normal.y;
    ct.geom.normal[2] = normal.z;
    ct.geom.depth = depth;
    dJointID j = dJointCreateContact(b.world->world, b.world->contacts, &ct);
    dJointAttach(j, body1, body2);
}

// One-sided tether: pulls body1's point p1 toward body2's point p2 once they
// are further apart than the slack.
void tether(BikeState &b, dBodyID body1, Vec p1, dBodyID body2, Vec p2, float slack)
{
    Vec d = p2 - p1;
    float dist = length(d);
    if (!(dist > slack) || dist <= 0.0f)
        return;
    soft_joint(b, body1, body2, p1, d * (1.0f / dist), dist - slack, TETHER_K, TETHER_C);
}

void angular_motor(BikeState &b, Vec axis, float velocity, float fmax)
{
    dJointID j = dJointCreateAMotor(b.world->world, b.world->contacts);
    dJointAttach(j, b.body[BodyFrame], 0);
    dJointSetAMotorNumAxes(j, 1);
    dJointSetAMotorAxis(j, 0, 0, axis.x, axis.y, axis.z);
    dJointSetAMotorParam(j, dParamVel, velocity);
    dJointSetAMotorParam(j, dParamFMax, fmax);
}

void push_frame(BikeState &b, Vec target, float fmax)
{
    Vec v = body_velocity(b.body[BodyFrame]);
    float vel[3] = {v.x, v.y, v.z};
    float tgt[3] = {target.x, target.y, target.z};
    float f[3];
    bike_push_force(vel, tgt, fmax, f);
    if (f[0] != 0.0f || f[2] != 0.0f)
        dBodyAddForce(b.body[BodyFrame], f[0], 0.0, f[2]);
}

float ground_height(const BikeState &b, float x, float z, bool *found)
{
    if (b.world && b.world->terrain && b.world->terrain->samples > 0) {
        *found = true;
        return terrain_height(*b.world->terrain, x, z);
    }
    *found = false;
    return 0.0f;
}

// The quantities the steering, assists and dab share.
struct Ride {
    float v;              // frame speed, ft/s
    float vf;             // front wheel ground speed, ft/s
    float lean;           // bike lean angle, rad
    float steer_angle;    // steering head angle, rad
    float roll_rate;      // frame angular velocity about its own z, rad/s
    float front_rate;     // front axle rate, rad/s
};

Ride ride_quantities(const BikeState &b)
{
    Ride r;
    dBodyID frame = b.body[BodyFrame];
    r.v = length(body_velocity(frame));
    r.front_rate = (float)dJointGetHingeAngleRate(b.joint[JointFrontAxle]);
    r.vf = (b.model.front_wheel.ring_radius + b.model.front_wheel.tube_radius) * r.front_rate;
    r.lean = bike_lean_angle(frame);
    r.steer_angle = (float)dJointGetHingeAngle(b.joint[JointSteering]);
    r.roll_rate = world_to_body(frame, vec(dBodyGetAngularVel(frame))).z;
    return r;
}

// Steering axis in bike axes (upper fork toward lower fork reversed), unit.
Vec steering_axis(const BikeModel &m)
{
    Vec u = model_offset(m.fork_upper_pos, m.fork_lower_pos);
    float l = length(u);
    return l > 0.0f ? u * (1.0f / l) : Vec{0.0f, 1.0f, 0.0f};
}

float front_slip_angle(const BikeState &b)
{
    Vec u = steering_axis(b.model);
    Vec w = world_to_body(b.body[BodyForkUpper], body_velocity(b.body[BodyFrontWheel]));
    float a = w.x;
    float c = dot(w, Vec{0.0f, -u.z, u.y});
    if (a * a + c * c > 1.0f)
        return -std::atan2(a, -c);
    return 0.0f;
}

void apply_steer_torque(BikeState &b, float tau)
{
    Vec axis = body_to_world(b.body[BodyFrame], steering_axis(b.model)) * tau;
    dBodyAddTorque(b.body[BodyFrontWheel], axis.x, axis.y, axis.z);
    dBodyAddTorque(b.body[BodyFrame], -axis.x, -axis.y, -axis.z);
}

Vec rider_rest_point(const BikeState &b)
{
    return body_point(b.body[BodyFrame], model_offset(b.model.rider_pos, b.model.frame_pos));
}

// Grip point of one side in the upper fork's own frame.
Vec grip_on_fork(const BikeModel &m, int side)
{
    Vec g = vec(m.rider.grip[side]);
    return g + model_offset(m.frame_pos, m.fork_upper_pos);
}

void feet_to_pegs(BikeState &b)
{
    for (int k = 0; k < 2; k++) {
        Vec p = body_point(b.body[BodyFrame], vec(b.model.rider.foot_peg[k]));
        Vec v = point_velocity(b.body[BodyFrame], p);
        FootPoint &f = b.control.feet[k];
        f.pos[0] = p.x, f.pos[1] = p.y, f.pos[2] = p.z;
        f.vel[0] = v.x, f.vel[1] = v.y, f.vel[2] = v.z;
    }
}

void feet_fall(BikeState &b)
{
    const float reach = b.model.rider.thigh + b.model.rider.shin;
    for (int k = 0; k < 2; k++) {
        FootPoint &f = b.control.feet[k];
        Vec p = vec(f.pos);
        Vec v = vec(f.vel);
        v.y -= GRAVITY * STEP_H;
        v = v * (1.0f - 1.0f / 16.0f);
        p = p + v * STEP_H;
        bool found;
        float g = ground_height(b, p.x, p.z, &found) + 0.25f;
        if (found && p.y < g) {
            p.y = g;
            v.y = 0.0f;
        }
        Vec hip = body_point(b.body[BodyRider], vec(b.model.rider.hip[k]));
        Vec d = p - hip;
        float l = length(d);
        if (l > reach)
            p = hip + d * (reach / l);
        f.pos[0] = p.x, f.pos[1] = p.y, f.pos[2] = p.z;
        f.vel[0] = v.x, f.vel[1] = v.y, f.vel[2] = v.z;
    }
}

} // namespace

bool realign_motor(const float frame_xz[2], const float zaxis_xz[2], const float target_xz[2], float *velocity,
                   float *torque_share, bool *lift)
{
    float zx = zaxis_xz[0], zz = zaxis_xz[1];
    float l2 = zx * zx + zz * zz;
    if (!(l2 > 1.0f / 1024.0f))
        return false;
    float l = std::sqrt(l2);
    zx /= l, zz /= l;
    float dx = target_xz[0] - frame_xz[0], dz = target_xz[1] - frame_xz[1];
    float a = dx * zx + dz * zz; // negative when the target lies ahead (z points backwards)
    float side = dx * zz - dz * zx;
    *velocity = side >= 0.0f ? -PI_F / 2.0f : PI_F / 2.0f;
    *lift = a >= 0.0f || std::fabs(side) >= -a / 4.0f;
    *torque_share = *lift ? 1.0f : 4.0f * std::fabs(side) / std::fabs(a);
    return true;
}

bool rider_is_off(const BikeState &b)
{
    return b.control.fall_timer > 0;
}

void bike_set_control(BikeState &b, int index, float v)
{
    controls_set(b.controls, index, v, rider_is_off(b));
}

void bike_set_controls(BikeState &b, const ControlInputs &c)
{
    bool off = rider_is_off(b);
    controls_set_throttle(b.controls, c.throttle, off);
    controls_set_clutch(b.controls, c.clutch);
    controls_set_front_brake(b.controls, c.front_brake);
    controls_set_rear_brake(b.controls, c.rear_brake);
    controls_set_steer(b.controls, c.steer);
    controls_set_sit(b.controls, c.sit, off);
    controls_set_back_up(b.controls, c.back_up, off);
    controls_set_lean(b.controls, c.lean, off);
    b.controls.shift = c.shift < -1 ? -1 : (c.shift > 1 ? 1 : c.shift);
}

void rider_fall_start(BikeState &b)
{
    if (rider_is_off(b))
        return;
    bike_rider_detach(b);
    // Feet start where the rider's feet were, moving with the rider.
    for (int k = 0; k < 2; k++) {
        Vec p = body_point(b.body[BodyFrame], vec(b.model.rider.foot_peg[k]));
        Vec v = point_velocity(b.body[BodyRider], p);
        FootPoint &f = b.control.feet[k];
        f.pos[0] = p.x, f.pos[1] = p.y, f.pos[2] = p.z;
        f.vel[0] = v.x, f.vel[1] = v.y, f.vel[2] = v.z;
    }
    int n = b.control.crash_count;
    n = n < 0 ? 0 : (n > FALL_PENALTY_ENTRIES - 1 ? FALL_PENALTY_ENTRIES - 1 : n);
    int penalty = fall_penalties[n] < 0 ? 0 : fall_penalties[n];
    b.control.fall_timer = FALL_TIME_STEPS + penalty;
    b.control.crash_count += 1;
    b.controls.throttle = 0.0f;
    b.controls.sit = 0.0f;
    b.controls.back_up = 0.0f;
    b.controls.lean = 0.0f;
}

void crash_detection(BikeState &b, int tick)
{
    if (rider_is_off(b))
        return;
    dBodyID rider = b.body[BodyRider];
    Vec r = vec(dBodyGetPosition(rider));
    Vec vr = body_velocity(rider);
    Vec vf = point_velocity(b.body[BodyFrame], r);
    Vec d = vr - vf;
    if (dot(d, d) > CRASH_SPEED_SQ) {
        rider_fall_start(b);
        return;
    }
    // The ring holds the velocity of four steps ago in this tick's slot; it
    // is only complete once the bike has run four steps since its reset.
    if (b.steps < RIDER_VELOCITY_RING)
        return;
    Vec old = vec(b.control.rider_velocity[tick & (RIDER_VELOCITY_RING - 1)]);
    Vec a = (vr - old) * (0.25f / STEP_H) + Vec{0.0f, GRAVITY, 0.0f};
    if (dot(a, a) > CRASH_ACCEL_SQ)
        rider_fall_start(b);
}

void rider_off_step(BikeState &b)
{
    ControlState &s = b.control;
    if (s.fall_timer <= 0)
        return;
    const BikeModel &m = b.model;
    dBodyID rider = b.body[BodyRider];
    dBodyID frame = b.body[BodyFrame];
    dBodyID fork = b.body[BodyForkUpper];
    if (length(body_velocity(rider)) >= 2.0f) {
        float slack = 0.875f * (m.rider.upper_arm + m.rider.forearm);
        for (int k = 0; k < 2; k++)
            tether(b, rider, body_point(rider, vec(m.rider.shoulder[k])), fork, body_point(fork, grip_on_fork(m, k)),
                   slack);
        if (s.fall_timer > FALL_TIME_STEPS - 1) {
            Vec hip = (vec(m.rider.hip[0]) + vec(m.rider.hip[1])) * 0.5f;
            Vec grips = (vec(m.rider.grip[0]) + vec(m.rider.grip[1])) * 0.5f;
            Vec behind{0.0f, grips.y, grips.z + 10.0f};
            tether(b, rider, body_point(rider, hip), frame, body_point(frame, behind), 8.0f);
        }
    } else {
        s.fall_timer -= 1;
    }
    if (s.fall_timer > 0 && s.fall_timer < FALL_TIME_STEPS) {
        // Draw the rider back onto the bike over the last three seconds.
        float slack = 5.0f * clampf(((float)s.fall_timer - 128.0f) / 384.0f, 0.0f, 1.0f);
        Vec rest = model_offset(m.rider_pos, m.frame_pos);
        const Vec side[3] = {{0.0f, 0.0f, 0.0f}, {5.0f, 10.0f, 0.0f}, {-5.0f, 10.0f, 0.0f}};
        for (const Vec &o : side)
            tether(b, rider, body_point(rider, o), frame, body_point(frame, rest + o), slack);
    }
    if (s.fall_timer <= 0) {
        s.fall_timer = 0;
        bike_rider_attach(b);
    }
}

void assists_step(BikeState &b, int tick, int start_tick)
{
    ControlState &s = b.control;
    ControlInputs &c = b.controls;
    s.saved_sit = c.sit;
    s.saved_front_brake = c.front_brake;
    s.saved_rear_brake = c.rear_brake;
    bool off = rider_is_off(b);
    dBodyID frame = b.body[BodyFrame];
    float v = length(body_velocity(frame));
    if (c.back_up > 0.0f && v < 5.0f) {
        float f = back_up_stride(tick, start_tick);
        c.sit = off ? 0.0f : 1.0f;
        push_frame(b, body_axis(frame, 2) * (4.0f * f), 2000.0f);
        angular_motor(b, Vec{0.0f, 1.0f, 0.0f}, -c.steer * f * (PI_F / 2.0f), 2000.0f);
        return;
    }
    const AssistValues &a = s.assist;
    if (!a.auto_dab)
        return;
    float d = a.max_dab_speed;
    if (v > d)
        return;
    float lean = std::fabs(bike_lean_angle(frame));
    if (v > 15.0f && lean < clampf((v - 15.0f) / 15.0f, 0.0f, 1.0f) * QUARTER_PI)
        return;
    if (c.throttle == 0.0f || c.clutch == 0.0f || v < 5.0f || lean > PI_F / 16.0f) {
        float want = clampf((v - d) / (0.0f - d), 0.0f, 1.0f);
        c.sit = off ? 0.0f : std::max(want, c.sit);
        if (v < 5.0f && (c.throttle == 0.0f || c.clutch == 0.0f) && b.wheel[0].depth > 0.0f &&
            b.wheel[1].depth > 0.0f) {
            c.front_brake = 1.0f;
            c.rear_brake = 1.0f;
            push_frame(b, Vec{0.0f, 0.0f, 0.0f}, 1000.0f);
        }
    }
}

void rider_springs(BikeState &b)
{
    if (rider_is_off(b))
        return;
    const BikeModel &m = b.model;
    const SuspensionValues &sv = b.suspension;
    dBodyID frame = b.body[BodyFrame];
    dBodyID rider = b.body[BodyRider];
    float sit = b.controls.sit;
    Vec rest = rider_rest_point(b);
    Vec r = vec(dBodyGetPosition(rider));
    Vec y = body_axis(frame, 1);
    Vec z = body_axis(frame, 2);
    float dz = dot(z, rest - r);
    float dy = dot(y, rest - r);

    float tz = clampf((0.5f * sit + 0.5f) * dy - b.controls.lean, -0.75f, 0.75f);
    float ez = dz - tz;
    float kz, cz;
    if (std::fabs(dz) <= 0.75f) {
        kz = std::fabs(ez) * 100.0f + sv.rider_zspring * 600.0f;
        cz = 0.0f;
    } else {
        kz = cz = 2500.0f;
    }
    float ey = dy + 0.125f - 0.5f * sit;
    float ky, cy;
    if (dy >= -0.75f && dy <= 0.5f) {
        ky = sv.rider_yspring * 400.0f;
        cy = sv.rider_ydamping * 100.0f;
    } else {
        ky = cy = 2500.0f;
    }
    float scale = m.rider_mass * RIDER_SPRING_SCALE;
    kz *= scale, cz *= scale, ky *= scale, cy *= scale;
    if (kz > 0.0f)
        soft_joint(b, rider, frame, r, ez < 0.0f ? z * -1.0f : z, std::fabs(ez), kz, cz);
    if (ky + cy > 0.0f)
        soft_joint(b, rider, frame, r, ey < 0.0f ? y * -1.0f : y, std::fabs(ey), ky, cy);

    if (b.rider_mounted) {
        dJointSetHinge2Param(b.joint[JointRiderMount], dParamSuspensionERP, 0.0);
        dJointSetHinge2Param(b.joint[JointRiderMount], dParamSuspensionCFM,
                             1.0 / ((sv.rider_zdamping * 30.0f + 5.0f) * scale));
    }
}

void steering_model(BikeState &b)
{
    ControlState &s = b.control;
    s.lock_fraction = 0.0f;
    if (rider_is_off(b))
        return;
    const AssistValues &a = s.assist;
    const Ride r = ride_quantities(b);
    dBodyID front = b.body[BodyFrontWheel];
    Vec fp = vec(dBodyGetPosition(front));

    float mu0 = 1.0f;
    float clearance = 1e9f;
    if (b.world && b.world->terrain && b.world->terrain->samples > 0) {
        const Terrain &t = *b.world->terrain;
        mu0 = terrain_surface_at(t, fp.x, fp.z).friction[0][0];
        clearance = fp.y - terrain_height(t, fp.x, fp.z) - b.model.front_wheel.ring_radius -
                    b.model.front_wheel.tube_radius;
    }
    float lock = steering_lock_limit(a, r.vf, mu0);
    float sigma = front_slip_angle(b);
    float lower, upper;
    steering_torque_bounds(a, r.vf, clearance, lock, sigma, &lower, &upper);

    float steer = b.controls.steer;
    float bpart, spart;
    if (!(b.wheel[0].depth > 0.0f) || std::fabs(r.front_rate) <= QUARTER_PI) {
        // In the air or nearly stopped: centre the bars and get ready to
        // damp the landing.
        s.landing_multiplier = a.land_damping_factor;
        bpart = -50.0f * r.steer_angle;
        spart = a.steering_strength * steer * a.direct_steering;
    } else {
        bpart = steering_roll_part(a, r.roll_rate, r.lean, r.v, s.landing_multiplier);
        s.landing_multiplier = landing_multiplier_decay(a, s.landing_multiplier);
        spart = steering_part(a, steer, r.v, r.lean, r.roll_rate);
    }
    bpart = steering_bump_limit(bpart, (int)b.bump_timer);
    float tau = clampf(1.5f * (bpart + spart), lower, upper);
    apply_steer_torque(b, tau);
    s.lock_fraction = steering_dab_lock_fraction(r.vf, lock, sigma, r.steer_angle, r.lean);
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
    dBodyGetRelPointVel(frame, 0.0, 0.0, 20.0, tail);
    dBodyAddForceAtRelPos(frame, -0.25 * tail[0], -0.25 * tail[1], -0.25 * tail[2], 0.0, 0.0, 20.0);
}

void steering_damping_step(BikeState &b)
{
    dBodyID front = b.body[BodyFrontWheel];
    Vec axle = body_axis(front, 0);
    Vec w = vec(dBodyGetAngularVel(front));
    Vec t = (w - axle * dot(axle, w)) * -b.control.assist.steering_damping;
    dBodyAddTorque(front, t.x, t.y, t.z);
    dBodyAddTorque(b.body[BodyFrame], -t.x, -t.y, -t.z);
}

void dab_step(BikeState &b)
{
    ControlState &s = b.control;
    if (rider_is_off(b)) {
        s.dab_progress = std::min(1.0f, s.dab_progress + 8.0f * STEP_H);
        return;
    }
    const ControlInputs &c = b.controls;
    if (c.sit == 0.0f)
        return;
    const AssistValues &a = s.assist;
    const Ride r = ride_quantities(b);
    dBodyID frame = b.body[BodyFrame];
    if (!(b.wheel[0].depth > 0.0f)) {
        // With the front wheel up a foot only reaches ground right below.
        Vec p = vec(dBodyGetPosition(b.body[BodyRider]));
        bool found;
        float g = ground_height(b, p.x, p.z, &found);
        if (!found || p.y - g > b.model.rider_pos[1] + 1.0f)
            return;
    }
    if (r.v > a.max_dab_speed)
        return;
    float al = std::fabs(r.lean);
    if (r.v > 15.0f && !(b.wheel[0].depth > 0.0f && b.wheel[1].depth > 0.0f && al >= 0.5890486f))
        return;
    s.dab_progress = std::min(1.0f, s.dab_progress + 8.0f * STEP_H);
    if (a.arcade || b.bump_timer > 0.0f)
        return;

    // A bike that is down and nearly stopped is turned back toward the
    // track, its wheels lifted while it still points the wrong way.
    float target[3];
    if (a.auto_align && c.back_up <= 0.125f && r.v < 5.0f && al > PI_F / 8.0f && al < 0.35f * PI_F &&
        b.world->realign.target && b.world->realign.target(b.world->realign.ctx, b, target)) {
        const dReal *p = dBodyGetPosition(frame);
        Vec z = body_axis(frame, 2);
        const float pos[2] = {(float)p[0], (float)p[2]}, axis[2] = {z.x, z.z}, goal[2] = {target[0], target[2]};
        float velocity, share;
        bool lift;
        if (realign_motor(pos, axis, goal, &velocity, &share, &lift)) {
            angular_motor(b, Vec{0.0f, 1.0f, 0.0f}, velocity, 320.0f * b.total_mass * share);
            if (lift) {
                for (int k = 0; k < 2; k++)
                    if (b.wheel[k].depth > 0.0f)
                        dBodyAddForce(b.body[k == 0 ? BodyFrontWheel : BodyRearWheel], 0.0, GRAVITY * b.total_mass,
                                      0.0);
                return;
            }
        }
    }

    // The foot pushes the bike back up toward a small lean.
    float g = r.lean >= 0.0f ? -PI_F / 8.0f : PI_F / 8.0f;
    if (al < PI_F / 16.0f)
        g = al * g * 16.0f / PI_F;
    float torque = 0.0f;
    if (g > 0.0f && g > r.roll_rate)
        torque = -400.0f;
    else if (g < 0.0f && g < r.roll_rate)
        torque = 400.0f;
    if (al < PI_F / 32.0f)
        torque = al * torque * 32.0f / PI_F;
    if (c.back_up < 0.125f) {
        float allowed = steering_allowed_lean(a, r.v, 32) * 1.25f;
        float st = g >= 0.0f ? -c.steer : c.steer;
        float sv = clampf(2.0f * st - 1.0f, 0.0f, 1.0f);
        float k = clampf((al - allowed) / 0.25f, 0.0f, 1.0f);
        torque *= k + (1.0f - k) * sv;
        if (r.v > 5.0f)
            torque *= s.lock_fraction;
    }
    if (torque == 0.0f)
        return;
    Vec at = body_point(frame, Vec{0.0f, 4.0f, 0.0f});
    Vec y = body_axis(frame, 1);
    if (y.y >= 0.707f) {
        Vec f = body_axis(frame, 0) * torque;
        f.y += std::fabs(torque) / 8.0f;
        dBodyAddForceAtPos(frame, f.x, f.y, f.z, at.x, at.y, at.z);
    } else {
        dBodyAddForceAtPos(frame, 0.0, std::fabs(torque), 0.0, at.x, at.y, at.z);
    }
}

void assists_restore(BikeState &b)
{
    ControlState &s = b.control;
    b.controls.sit = s.saved_sit;
    b.controls.front_brake = s.saved_front_brake;
    b.controls.rear_brake = s.saved_rear_brake;
    s.dab_progress = std::max(0.0f, s.dab_progress - 4.0f * STEP_H);
    if (rider_is_off(b))
        feet_fall(b);
    else
        feet_to_pegs(b);
}

void rider_velocity_store(BikeState &b, int tick)
{
    Vec v = body_velocity(b.body[BodyRider]);
    float *slot = b.control.rider_velocity[tick & (RIDER_VELOCITY_RING - 1)];
    slot[0] = v.x, slot[1] = v.y, slot[2] = v.z;
}
