// The rider: the push and back-up rules, the crash cycle (falling off and
// climbing back on), the assists, the rider springs, the dab and the feet.
//
// Sections:
//   [math]       push rule, back-up stride, realign motor
//   [hooks]      fall penalty table
//   [bike]       setters on a bike, crash cycle, assists, springs, dab
#include "bike/controls.h"

#include "bike/bike.h"
#include "bike/contact.h"
#include "bike/world.h"
#include "files/toolkit.h"
#include "track/surface.h"
#include "track/terrain.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include "bike/body_helpers.h"

using namespace bike_body;

namespace {

// Extra fall steps by crash count. rider_fall_start reads the entry at crash_count, clamped to the
// last entry, and treats negative entries as zero. Nothing in this file writes the table;
// fall_penalty_table hands the array out for that.
int fall_penalties[FALL_PENALTY_ENTRIES]; // extra fall steps; zero offline

constexpr float CRASH_SPEED_SQ = 961.0f;        // (31 ft/s)^2 rider against frame
constexpr float CRASH_ACCEL_SQ = 1893376.0f;    // (1376 ft/s^2)^2 rider acceleration
// Spring and damping shared by every tether. soft_joint turns them into the contact's ERP and CFM
// through contact_soft.
constexpr float TETHER_K = 5000.0f;             // lbf/ft
constexpr float TETHER_C = 500.0f;              // lbf*s/ft
// rider_springs multiplies all four rider spring and damping rates by rider_mass times this, so a
// heavier rider gets proportionally stiffer springs. A 5 slug rider gives a scale of about 1.07.
constexpr float RIDER_SPRING_SCALE = 0.21333333333333335f; // per slug of rider

} // namespace

// ---------------------------------------------------------------------------
// [math]
// ---------------------------------------------------------------------------
void bike_push_force(const float vel[3], const float target[3], float fmax, float out[3])
{
    float d[3] = {vel[0] - target[0], vel[1] - target[1], vel[2] - target[2]};
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    out[0] = out[1] = out[2] = 0.0f;
    // A mismatch under 0.25 ft/s, or a NaN one, leaves the force at zero.
    if (!(len >= 0.25f))
        return;
    // k ramps from 0 at 0.25 ft/s to 1 at 1.5 ft/s. A 1 ft/s mismatch gives k = 0.6, so 60% of
    // fmax acts against it. Only x and z are set, so the push never lifts the body or presses it
    // down.
    float k = clampf((len - 0.25f) * 0.8f, 0.0f, 1.0f);
    out[0] = -k * fmax * d[0] / len;
    out[2] = -k * fmax * d[2] / len;
}

float back_up_stride(int tick, int start_tick)
{
    // gate is the first multiple of 128 above start_tick: 128 for a start at 100, 256 for a start
    // at 128. Before the gate, any tick with bit 128 or 256 set yields no stride. An early press
    // therefore only strides in ticks whose value mod 512 is below 128.
    int gate = (start_tick + 128) & ~127;
    if (tick < gate && (tick & 384) != 0)
        return 0.0f;
    // A 0..1 bump that starts again from 0 whenever tick & 127 wraps to 0.
    return (1.0f - std::cos((float)(tick & 127) * 0.049473900056532176f)) / 2.0f;
}

bool realign_motor(const float frame_xz[2], const float zaxis_xz[2], const float target_xz[2], float *velocity,
                   float *torque_share, bool *lift)
{
    float zx = zaxis_xz[0], zz = zaxis_xz[1];
    float l2 = zx * zx + zz * zz;
    // If the z axis's horizontal projection has squared length 1/1024 or less (the bike standing
    // on end), or is NaN, there is no heading to turn.
    if (!(l2 > 1.0f / 1024.0f))
        return false;
    float l = std::sqrt(l2);
    zx /= l, zz /= l;
    float dx = target_xz[0] - frame_xz[0], dz = target_xz[1] - frame_xz[1];
    float a = dx * zx + dz * zz; // negative when the target lies ahead (z points backwards)
    // side is the target's offset across the heading, and its sign picks the motor's direction.
    // Lift is asked for when the target lies behind, or when it is off to the side by at least a
    // quarter of its distance ahead. Otherwise the share 4|side|/|a| stays below 1 and fades as
    // the heading lines up; a = -8 with side = 1 gives a share of 0.5. Since a = 0 always lifts,
    // the division never sees a zero.
    float side = dx * zz - dz * zx;
    *velocity = side >= 0.0f ? -PI_F / 2.0f : PI_F / 2.0f;
    *lift = a >= 0.0f || std::fabs(side) >= -a / 4.0f;
    *torque_share = *lift ? 1.0f : 4.0f * std::fabs(side) / std::fabs(a);
    return true;
}

// ---------------------------------------------------------------------------
// [hooks]
// ---------------------------------------------------------------------------
int *fall_penalty_table()
{
    // Callers fill the penalty table through this pointer; it holds FALL_PENALTY_ENTRIES ints.
    return fall_penalties;
}


// ---------------------------------------------------------------------------
// [bike]
// ---------------------------------------------------------------------------
namespace {

// Soft contact joint between two bodies in the contact group: depth > 0
// pushes body1 along the normal.
void soft_joint(BikeState &b, dBodyID body1, dBodyID body2, Vec pos, Vec normal, float depth, float k, float c)
{
    dContact ct;
    // Zeroing leaves every contact field not set below at zero, such as bounce and the second
    // friction direction.
    std::memset(&ct, 0, sizeof ct);
    double erp, cfm;
    contact_soft(k, c, erp, cfm);
    ct.surface.mode = dContactSoftERP | dContactSoftCFM;
    // With no friction the joint acts only along the normal, as a spring-damper between the two
    // bodies.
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
    world_contact(*b.world, ct, body1, body2);
}

// One-sided tether: pulls body1's point p1 toward body2's point p2 once they
// are further apart than the slack.
void tether(BikeState &b, dBodyID body1, Vec p1, dBodyID body2, Vec p2, float slack)
{
    Vec d = p2 - p1;
    float dist = length(d);
    // Nothing is added inside the slack or for a NaN distance. Otherwise the depth is the excess:
    // with slack 2 and points 3 ft apart, it is 1 ft along the unit direction from p1 to p2.
    if (!(dist > slack) || dist <= 0.0f)
        return;
    soft_joint(b, body1, body2, p1, d * (1.0f / dist), dist - slack, TETHER_K, TETHER_C);
}

void push_frame(BikeState &b, Vec target, float fmax)
{
    Vec v = body_velocity(b.body[BodyFrame]);
    float vel[3] = {v.x, v.y, v.z};
    float tgt[3] = {target.x, target.y, target.z};
    float f[3];
    bike_push_force(vel, tgt, fmax, f);
    // A zero result, from a velocity already at the target, adds no force at all.
    if (f[0] != 0.0f || f[2] != 0.0f)
        dBodyAddForce(b.body[BodyFrame], f[0], 0.0, f[2]);
}

float ground_height(const BikeState &b, float x, float z, bool *found)
{
    // Without terrain samples, found is false and callers skip every ground test.
    if (b.world && b.world->terrain && b.world->terrain->samples > 0) {
        *found = true;
        return terrain_height(*b.world->terrain, x, z);
    }
    *found = false;
    return 0.0f;
}

Vec rider_rest_point(const BikeState &b)
{
    // The world position the rider body's origin takes when sitting at rest on the frame;
    // rider_springs measures the rider's offset from it.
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
    // While seated, each foot point copies its peg's world position and velocity from the frame.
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
    // A foot never lies further from its hip than thigh plus shin.
    const float reach = b.model.rider.thigh + b.model.rider.shin;
    for (int k = 0; k < 2; k++) {
        FootPoint &f = b.control.feet[k];
        Vec p = vec(f.pos);
        Vec v = vec(f.vel);
        // Each foot moves as a loose point: gravity first, then a 1/16 velocity loss per step,
        // then the move itself.
        v.y -= GRAVITY * STEP_SECONDS_F;
        v = v * (1.0f - 1.0f / 16.0f);
        p = p + v * STEP_SECONDS_F;
        bool found;
        // A landed foot rests 0.25 ft above the terrain and loses its vertical velocity. With no
        // terrain it keeps falling.
        float g = ground_height(b, p.x, p.z, &found) + 0.25f;
        if (found && p.y < g) {
            p.y = g;
            v.y = 0.0f;
        }
        Vec hip = body_point(b.body[BodyRider], vec(b.model.rider.hip[k]));
        Vec d = p - hip;
        float l = length(d);
        // Only the position is pulled back within reach, and the velocity is kept. A foot 3 ft
        // from the hip with a 2.5 ft leg moves to 2.5 ft along the same line.
        if (l > reach)
            p = hip + d * (reach / l);
        f.pos[0] = p.x, f.pos[1] = p.y, f.pos[2] = p.z;
        f.vel[0] = v.x, f.vel[1] = v.y, f.vel[2] = v.z;
    }
}

} // namespace

bool rider_is_off(const BikeState &b)
{
    // A running fall timer is the only sign that the rider is off the bike.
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
    // Shift is clamped to -1..1, so a 3 becomes 1.
    b.controls.shift = c.shift < -1 ? -1 : (c.shift > 1 ? 1 : c.shift);
}

void rider_fall_start(BikeState &b)
{
    // A fall already running is neither restarted nor counted a second time.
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
    // The penalty index is the number of earlier crashes, clamped to the table. The third fall
    // reads entry 2, and every fall past the table's end reads its last entry.
    n = n < 0 ? 0 : (n > FALL_PENALTY_ENTRIES - 1 ? FALL_PENALTY_ENTRIES - 1 : n);
    int penalty = fall_penalties[n] < 0 ? 0 : fall_penalties[n];
    b.control.fall_timer = FALL_TIME_STEPS + penalty;
    b.control.crash_count += 1;
    // Inputs that need a seated rider are cleared at the fall.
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
    // The rider's velocity is compared with the frame's velocity at the rider's own position, so
    // the bike's rotation alone does not count as the rider moving against it.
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
    // Four-step average acceleration plus gravity: a rider in free fall reads zero and one at rest
    // reads GRAVITY. The slot has to be read before rider_velocity_store overwrites it for this
    // tick.
    Vec a = (vr - old) * (0.25f / STEP_SECONDS_F) + Vec{0.0f, GRAVITY, 0.0f};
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
    // While the rider still moves at 2 ft/s or more, the timer does not count down. The shoulders
    // are tethered to the grips, with 7/8 of the arm length as slack.
    if (length(body_velocity(rider)) >= 2.0f) {
        float slack = 0.875f * (m.rider.upper_arm + m.rider.forearm);
        for (int k = 0; k < 2; k++)
            tether(b, rider, body_point(rider, vec(m.rider.shoulder[k])), fork, body_point(fork, grip_on_fork(m, k)),
                   slack);
        // This holds only while the timer is at or above FALL_TIME_STEPS, before the countdown has
        // reached it. The hip is then tethered with 8 ft of slack to a point 10 ft behind the
        // grips, since +z points backward.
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
        // Tethers at the rider's origin and at points 5 ft to either side and 10 ft up hold the
        // rider's rotation as well as its position.
        const Vec side[3] = {{0.0f, 0.0f, 0.0f}, {5.0f, 10.0f, 0.0f}, {-5.0f, 10.0f, 0.0f}};
        for (const Vec &o : side)
            tether(b, rider, body_point(rider, o), frame, body_point(frame, rest + o), slack);
    }
    // The timer only reaches zero through the slow countdown, and the rider is then reattached.
    if (s.fall_timer <= 0) {
        s.fall_timer = 0;
        bike_rider_attach(b);
    }
}

void assists_step(BikeState &b, int tick, int start_tick)
{
    ControlState &s = b.control;
    ControlInputs &c = b.controls;
    // Sit and both brakes are saved before the assists override them; assists_restore puts them
    // back.
    s.saved_sit = c.sit;
    s.saved_front_brake = c.front_brake;
    s.saved_rear_brake = c.rear_brake;
    bool off = rider_is_off(b);
    dBodyID frame = b.body[BodyFrame];
    float v = length(body_velocity(frame));
    // Backing up under 5 ft/s pushes the frame toward up to 4 ft/s along its z axis, which is
    // backward for a bike facing -z. It also yaws the frame with the steering, both scaled by the
    // stride, and skips the dab assist.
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
    // Above 15 ft/s the assist needs a lean past a threshold that grows from 0 at 15 ft/s to a
    // quarter pi at 30 ft/s; at 22.5 ft/s the threshold is pi/8.
    if (v > 15.0f && lean < clampf((v - 15.0f) / 15.0f, 0.0f, 1.0f) * QUARTER_PI_F)
        return;
    if (c.throttle == 0.0f || c.clutch == 0.0f || v < 5.0f || lean > PI_F / 16.0f) {
        // want is 1 - v/d. With a 20 mph limit (about 29.3 ft/s) and a speed of 14.7 ft/s it is
        // 0.5, and sit is raised to at least that.
        float want = clampf((v - d) / (0.0f - d), 0.0f, 1.0f);
        c.sit = off ? 0.0f : std::max(want, c.sit);
        // When nearly stopped, not driving and on both wheels, full brakes and a push toward zero
        // velocity hold the bike still.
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
    // dz and dy are the rider's offset from its rest point along the frame's back-forward and up
    // axes.
    float dz = dot(z, rest - r);
    float dy = dot(y, rest - r);

    // The forward target moves with the vertical offset, more so when sitting, and with the lean
    // input, within ±0.75 ft.
    float tz = clampf((0.5f * sit + 0.5f) * dy - b.controls.lean, -0.75f, 0.75f);
    float ez = dz - tz;
    float kz, cz;
    // Within 0.75 ft of rest, the forward spring stiffens with the error and has no damping.
    // Beyond that, a stiff 2500 spring and damper bring the rider back.
    if (std::fabs(dz) <= 0.75f) {
        kz = std::fabs(ez) * 100.0f + sv.rider_zspring * 600.0f;
        cz = 0.0f;
    } else {
        kz = cz = 2500.0f;
    }
    // Sitting lowers the vertical target: at sit 1 the error is dy - 0.375 ft.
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
    // Each joint's normal follows the sign of its error, and its depth is the error's size. A
    // joint whose rates are all zero is not made.
    if (kz > 0.0f)
        soft_joint(b, rider, frame, r, ez < 0.0f ? z * -1.0f : z, std::fabs(ez), kz, cz);
    if (ky + cy > 0.0f)
        soft_joint(b, rider, frame, r, ey < 0.0f ? y * -1.0f : y, std::fabs(ey), ky, cy);

    if (b.rider_mounted) {
        // With ERP 0, ODE's CFM = 1/(hk + c) reduces to 1/c. The mount's suspension axis then acts
        // as a pure damper with c = (rider_zdamping*30 + 5)*scale, so a zdamping of 0.5 at scale 1
        // gives 20.
        dJointSetHinge2Param(b.joint[JointRiderMount], dParamSuspensionERP, 0.0);
        dJointSetHinge2Param(b.joint[JointRiderMount], dParamSuspensionCFM,
                             1.0 / ((sv.rider_zdamping * 30.0f + 5.0f) * scale));
    }
}

void dab_step(BikeState &b, const RideQuantities *ride)
{
    ControlState &s = b.control;
    if (rider_is_off(b)) {
        // While the rider is off, dab_progress keeps climbing toward 1.
        s.dab_progress = std::min(1.0f, s.dab_progress + 8.0f * STEP_SECONDS_F);
        return;
    }
    const ControlInputs &c = b.controls;
    // Only a sitting rider dabs.
    if (c.sit == 0.0f)
        return;
    const AssistValues &a = s.assist;
    // A caller can pass ride quantities it has already computed; otherwise they are worked out
    // here.
    const Ride r = ride ? *ride : ride_quantities(b);
    dBodyID frame = b.body[BodyFrame];
    if (!(b.wheel[0].depth > 0.0f)) {
        // With the front wheel up a foot only reaches ground right below.
        Vec p = vec(dBodyGetPosition(b.body[BodyRider]));
        bool found;
        float g = ground_height(b, p.x, p.z, &found);
        // With no terrain, or the rider more than 1 ft above its seated height over the ground,
        // the foot cannot reach.
        if (!found || p.y - g > b.model.rider_pos[1] + 1.0f)
            return;
    }
    if (r.v > a.max_dab_speed)
        return;
    float al = std::fabs(r.lean);
    // Above 15 ft/s the dab acts only with both wheels down and a large lean.
    if (r.v > 15.0f && !(b.wheel[0].depth > 0.0f && b.wheel[1].depth > 0.0f && al >= 0.5890486f))
        return;
    s.dab_progress = std::min(1.0f, s.dab_progress + 8.0f * STEP_SECONDS_F);
    // Progress is counted even in arcade mode or while bumped, but no force is applied then.
    if (a.arcade || b.bump_timer > 0.0f)
        return;

    // A bike that is down and nearly stopped is turned back toward the
    // track, its wheels lifted while it still points the wrong way.
    float target[3];
    // Realigning needs the assist on, no backing up, a speed under 5 ft/s, a lean between pi/8 and
    // 0.35 pi, and a world hook that supplies a target.
    if (a.auto_align && c.back_up <= 0.125f && r.v < 5.0f && al > PI_F / 8.0f && al < 0.35f * PI_F &&
        b.world->realign.target && b.world->realign.target(b.world->realign.ctx, b, target)) {
        const dReal *p = dBodyGetPosition(frame);
        Vec z = body_axis(frame, 2);
        const float pos[2] = {(float)p[0], (float)p[2]}, axis[2] = {z.x, z.z}, goal[2] = {target[0], target[2]};
        float velocity, share;
        bool lift;
        if (realign_motor(pos, axis, goal, &velocity, &share, &lift)) {
            angular_motor(b, Vec{0.0f, 1.0f, 0.0f}, velocity, 320.0f * b.total_mass * share);
            // Lifting gives each grounded wheel's body an upward force equal to the whole bike's
            // weight, and the lean push is skipped.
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
    // g is the wanted roll rate, opposite to the lean. Under pi/16 of lean it scales down
    // linearly: at pi/32 of lean it is pi/16 instead of pi/8.
    if (al < PI_F / 16.0f)
        g = al * g * 16.0f / PI_F;
    float torque = 0.0f;
    // The ±400 acts only while the roll rate falls short of g, and it fades again below pi/32 of
    // lean.
    if (g > 0.0f && g > r.roll_rate)
        torque = -400.0f;
    else if (g < 0.0f && g < r.roll_rate)
        torque = 400.0f;
    if (al < PI_F / 32.0f)
        torque = al * torque * 32.0f / PI_F;
    if (c.back_up < 0.125f) {
        // Without back-up, the torque is kept in full only once the lean passes the
        // steering-allowed lean by 0.25 rad. Below that it survives in proportion to steering
        // against the lean: full at a steer of 1, none at 0.5 or less. Above 5 ft/s it is also
        // scaled by lock_fraction.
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
    // The push acts 4 ft up the frame, along its x axis, with a lift of an eighth of it. This
    // holds while the frame's up axis keeps a world-y of 0.707 or more; a bike tilted further only
    // gets lifted.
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
    // Undoes the assists' overrides of sit and brakes.
    b.controls.sit = s.saved_sit;
    b.controls.front_brake = s.saved_front_brake;
    b.controls.rear_brake = s.saved_rear_brake;
    // dab_progress loses 4 x step here. If dab_step added 8 x step in the same step, a held dab
    // still climbs by 4 x step.
    s.dab_progress = std::max(0.0f, s.dab_progress - 4.0f * STEP_SECONDS_F);
    // The feet fall freely while the rider is off, and sit on the pegs otherwise.
    if (rider_is_off(b))
        feet_fall(b);
    else
        feet_to_pegs(b);
}

void rider_velocity_store(BikeState &b, int tick)
{
    Vec v = body_velocity(b.body[BodyRider]);
    // The mask wraps tick into the ring, so crash_detection finds this velocity again
    // RIDER_VELOCITY_RING ticks later.
    float *slot = b.control.rider_velocity[tick & (RIDER_VELOCITY_RING - 1)];
    slot[0] = v.x, slot[1] = v.y, slot[2] = v.z;
}
