// Packing a bike into a 39-byte snapshot and posing a bike from one.
//
// Sections:
//   [fields]    normalised little-endian fields
//   [math]      quaternions and the seven body poses of a snapshot
//   [packing]   bike_pack_state
//   [unpacking] bike_unpack_state
#include "demo/history.h"

#include <cmath>
#include <cstring>
#include "bike/bike.h"
#include "files/toolkit.h"
#include "track/terrain.h"

namespace {

constexpr double RIDER_OFFSET_RANGE = 16.0;  // ft either way of the frame
constexpr double RPM_RANGE = 32768.0;         // rpm stored at full scale
constexpr double RPM_PER_RAD_S_D = 9.549296585513721;
constexpr double RAD_S_PER_RPM = 0.10471975511965977;

// The ranges positions are stored in: [0, extent] across, and
// [min_height, min_height + extent] upwards. A record without ground keeps
// a unit range so that nothing divides by zero.
double pack_extent(const Terrain &t) {
    return t.extent > 0 && std::isfinite(t.extent) ? (double)t.extent : 1.0;
}

double pack_floor(const Terrain &t) {
    return std::isfinite(t.min_height) ? (double)t.min_height : 0.0;
}

// ---------------------------------------------------------------------------
// [math]
// ---------------------------------------------------------------------------
struct BodyPose {
    double p[3];   // ft, world
    double q[4];   // w x y z, unit
};

void quat_mul(const double a[4], const double b[4], double out[4]) {
    double w = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    double x = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    double y = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    double z = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
    out[0] = w;
    out[1] = x;
    out[2] = y;
    out[3] = z;
}

void quat_axis_angle(double ax, double ay, double az, double angle, double out[4]) {
    double n = sqrt(ax * ax + ay * ay + az * az);
    double s = sin(angle / 2) / (n > 0 ? n : 1);
    out[0] = cos(angle / 2);
    out[1] = ax * s;
    out[2] = ay * s;
    out[3] = az * s;
}

void quat_normalise(double q[4]) {
    double n = sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!(n > 0)) {
        q[0] = 1;
        q[1] = q[2] = q[3] = 0;
        return;
    }
    for (int i = 0; i < 4; i++) q[i] /= n;
}

// v turned by the unit quaternion q.
void quat_rotate(const double q[4], const double v[3], double out[3]) {
    double w = q[0], x = q[1], y = q[2], z = q[3];
    double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                   2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                   2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    for (int i = 0; i < 3; i++) out[i] = r[i * 3] * v[0] + r[i * 3 + 1] * v[1] + r[i * 3 + 2] * v[2];
}

// The world point of a body-frame offset.
void pose_transform(const BodyPose &b, const double q[3], double out[3]) {
    double r[3];
    quat_rotate(b.q, q, r);
    for (int i = 0; i < 3; i++) out[i] = b.p[i] + r[i];
}

void sub3(const float a[3], const float b[3], double out[3]) {
    for (int i = 0; i < 3; i++) out[i] = (double)a[i] - b[i];
}

void get_quat(const PackedState &s, int offset, double q[4]) {
    for (int i = 0; i < 4; i++) q[i] = packed_get(s, offset + 2 * i, 2) * 2 - 1;
    quat_normalise(q);
}

void put_quat(PackedState &s, int offset, const double q[4]) {
    for (int i = 0; i < 4; i++) packed_put(s, offset + 2 * i, 2, (clampd_nan_low(q[i], -1, 1) + 1) / 2);
}

// The seven body poses a snapshot describes, in BikeBody order.
void snapshot_poses(const BikeModel &m, const Terrain &t, const PackedState &s, int version,
                    BodyPose out[BIKE_BODIES]) {
    double extent = pack_extent(t), floor_y = pack_floor(t);
    BodyPose &frame = out[BodyFrame];
    frame.p[0] = packed_get(s, PackFramePos, 3) * extent;
    frame.p[1] = packed_get(s, PackFramePos + 3, 3) * extent + floor_y;
    frame.p[2] = packed_get(s, PackFramePos + 6, 3) * extent;
    get_quat(s, PackFrameQuat, frame.q);

    // Upper fork: turned about the steering axis by the steering angle.
    double steer_axis[3], d[3], local[3], r[4];
    sub3(m.fork_upper_pos, m.fork_lower_pos, steer_axis);
    double steer = packed_get(s, PackSteer, 1) * (PI_D / 2) - QUARTER_PI_D;
    BodyPose &upper = out[BodyForkUpper];
    sub3(m.fork_upper_pos, m.frame_pos, d);
    pose_transform(frame, d, upper.p);
    quat_axis_angle(steer_axis[0], steer_axis[1], steer_axis[2], steer, r);
    quat_mul(frame.q, r, upper.q);

    // Swingarm: turned about x at its pivot.
    double travel = m.swingarm_travel;
    double a = travel * packed_get(s, PackRearSusp, 1) - travel;
    BodyPose &arm = out[BodySwingarm];
    quat_axis_angle(1, 0, 0, a, r);
    quat_mul(frame.q, r, arm.q);
    double off[3], turned[3];
    sub3(m.swingarm_pos, m.swingarm_pivot, off);
    quat_rotate(r, off, turned);
    sub3(m.swingarm_pivot, m.frame_pos, d);
    for (int i = 0; i < 3; i++) local[i] = d[i] + turned[i];
    pose_transform(frame, local, arm.p);

    // Lower fork: slid along the legs toward the upper fork.
    double fork_travel = m.fork_travel;
    double p = fork_travel * packed_get(s, PackFrontSusp, 1) - fork_travel;
    BodyPose &lower = out[BodyForkLower];
    sub3(m.fork_lower_pos, m.fork_upper_pos, d);
    double len = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    double k = len > 0 ? 1 + p / len : 1;
    for (int i = 0; i < 3; i++) local[i] = d[i] * k;
    pose_transform(upper, local, lower.p);
    memcpy(lower.q, upper.q, sizeof lower.q);

    // Wheels: on their carriers, turned about -x by their angles.
    struct WheelSide { int body, carrier, field; const float *pos, *carrier_pos; };
    const WheelSide wheels[2] = {
        {BodyFrontWheel, BodyForkLower, PackFrontWheel, m.front_wheel.pos, m.fork_lower_pos},
        {BodyRearWheel, BodySwingarm, PackRearWheel, m.rear_wheel.pos, m.swingarm_pos},
    };
    for (const WheelSide &w : wheels) {
        BodyPose &wheel = out[w.body];
        const BodyPose &carrier = out[w.carrier];
        sub3(w.pos, w.carrier_pos, d);
        pose_transform(carrier, d, wheel.p);
        quat_axis_angle(-1, 0, 0, packed_get(s, w.field, 1) * 2 * PI_D - PI_D, r);
        quat_mul(carrier.q, r, wheel.q);
    }

    BodyPose &rider = out[BodyRider];
    if (version == 4) {
        sub3(m.rider_pos, m.frame_pos, d);
        pose_transform(frame, d, rider.p);
        memcpy(rider.q, frame.q, sizeof rider.q);
    } else {
        for (int i = 0; i < 3; i++)
            rider.p[i] = frame.p[i] + packed_get(s, PackRiderOffset + 2 * i, 2) * 2 * RIDER_OFFSET_RANGE -
                         RIDER_OFFSET_RANGE;
        get_quat(s, PackRiderQuat, rider.q);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// [fields]
// ---------------------------------------------------------------------------
void packed_put(PackedState &s, int offset, int bytes, double v) {
    double full = bytes == 1 ? 255.0 : bytes == 2 ? 65535.0 : 16777215.0;
    // The guard keeps a decoded value from encoding one step lower.
    double scaled = floor(clampd_nan_low(v, 0.0, 1.0) * full + 1e-7);
    uint32_t raw = (uint32_t)(scaled < full ? scaled : full);
    for (int i = 0; i < bytes; i++) s.b[offset + i] = (uint8_t)(raw >> (8 * i));
}

double packed_get(const PackedState &s, int offset, int bytes) {
    double full = bytes == 1 ? 255.0 : bytes == 2 ? 65535.0 : 16777215.0;
    uint32_t raw = 0;
    for (int i = 0; i < bytes; i++) raw |= (uint32_t)s.b[offset + i] << (8 * i);
    return raw / full;
}

// ---------------------------------------------------------------------------
// [packing]
// ---------------------------------------------------------------------------
void bike_pack_state(const BikeState &b, const Terrain &t, PackedState &out) {
    const BikeModel &m = b.model;
    double extent = pack_extent(t), floor_y = pack_floor(t);
    const dReal *fp = dBodyGetPosition(b.body[BodyFrame]);
    packed_put(out, PackFramePos, 3, fp[0] / extent);
    packed_put(out, PackFramePos + 3, 3, (fp[1] - floor_y) / extent);
    packed_put(out, PackFramePos + 6, 3, fp[2] / extent);
    const dReal *fq = dBodyGetQuaternion(b.body[BodyFrame]);
    double q[4] = {fq[0], fq[1], fq[2], fq[3]};
    put_quat(out, PackFrameQuat, q);

    double steer = clampd_nan_low(dJointGetHingeAngle(b.joint[JointSteering]), -QUARTER_PI_D, QUARTER_PI_D);
    packed_put(out, PackSteer, 1, (steer + QUARTER_PI_D) * (2 / PI_D));
    double travel = m.swingarm_travel > 0 ? m.swingarm_travel : 1;
    double arm = clampd_nan_low(dJointGetHingeAngle(b.joint[JointSwingarm]), -travel, 0);
    packed_put(out, PackRearSusp, 1, (arm + travel) / travel);
    out.b[PackRearSusp] |= 1; // a sampled record
    double fork_travel = m.fork_travel > 0 ? m.fork_travel : 1;
    double fork = clampd_nan_low(dJointGetSliderPosition(b.joint[JointForkSlider]), -fork_travel, 0);
    packed_put(out, PackFrontSusp, 1, (fork + fork_travel) / fork_travel);
    out.b[PackFrontSusp] &= 0xfe; // build marker: this program writes 0

    const dReal *rp = dBodyGetPosition(b.body[BodyRider]);
    for (int i = 0; i < 3; i++)
        packed_put(out, PackRiderOffset + 2 * i, 2,
                   (clampd_nan_low(rp[i] - fp[i], -RIDER_OFFSET_RANGE, RIDER_OFFSET_RANGE) + RIDER_OFFSET_RANGE) /
                       (2 * RIDER_OFFSET_RANGE));
    const dReal *rq = dBodyGetQuaternion(b.body[BodyRider]);
    double q2[4] = {rq[0], rq[1], rq[2], rq[3]};
    put_quat(out, PackRiderQuat, q2);

    const int axles[2] = {JointFrontAxle, JointRearAxle};
    for (int w = 0; w < 2; w++) {
        double a = clampd_nan_low(dJointGetHingeAngle(b.joint[axles[w]]), -PI_D, PI_D);
        packed_put(out, PackFrontWheel + w, 1, (a + PI_D) / (2 * PI_D));
    }

    int drive;
    if (b.control.fall_timer > 0) {
        int fall = (b.control.fall_timer * 15 - 15) / 127;
        drive = 7 | (fall < 15 ? fall : 15) << 4;
    } else {
        int gear = b.engine.gear < 0 ? 0 : (b.engine.gear > 6 ? 6 : b.engine.gear);
        double th = b.controls.throttle * 15;
        int throttle = th > 0 ? (th < 15 ? (int)th : 15) : 0;
        drive = gear | (b.control.dab_progress > 0 ? 8 : 0) | throttle << 4;
    }
    out.b[PackDrive] = (uint8_t)drive;
    packed_put(out, PackRpm, 2, clampd_nan_low(b.engine.omega * RPM_PER_RAD_S_D, 0, RPM_RANGE) / RPM_RANGE);
}

// ---------------------------------------------------------------------------
// [unpacking]
// ---------------------------------------------------------------------------
// The turn from orientation `from` to `to` (unit quaternions, w x y z) as
// an axis times its angle, the short way round.
static void rotation_vector(const double from[4], const double to[4], double out[3]) {
    double inv[4] = {from[0], -from[1], -from[2], -from[3]}, rel[4];
    quat_mul(to, inv, rel);
    if (rel[0] < 0)
        for (double &c : rel) c = -c;
    double s = sqrt(rel[1] * rel[1] + rel[2] * rel[2] + rel[3] * rel[3]);
    out[0] = out[1] = out[2] = 0;
    if (s > 1e-12) {
        double angle = 2 * atan2(s, rel[0]);
        for (int i = 0; i < 3; i++) out[i] = rel[i + 1] / s * angle;
    }
}

// A vector scaled down to length `cap` when it is longer.
static void cap_length(double v[3], double cap) {
    double l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (l2 > cap * cap) {
        double k = cap / sqrt(l2);
        for (int i = 0; i < 3; i++) v[i] *= k;
    }
}

// A remote bike the local rider has touched: instead of being posed it is
// pulled toward the snapshot by a spring on its frame, and its controls are
// set so that its own step rides like the snapshot. Close to the local bike
// the spring is weak, so the touch plays out physically; it stiffens as
// the bikes part and over the half second after the first touch.
static void soft_follow(BikeState &b, const BodyPose pose[BIKE_BODIES], const BodyPose older[BIKE_BODIES],
                        const BodyPose newer[BIKE_BODIES], double dt, const PackedState &snap) {
    const BikeModel &m = b.model;
    int tick = b.world ? b.world->tick : 0;
    const int half = TICKS_PER_SECOND / 2, quarter = TICKS_PER_SECOND / 4;
    double q = clampd((0.667 - b.weight) * 2.994012, 0, 1);
    double sg = clampd((q - 0.5) * 2.6666667, 0, 1);
    double a;
    if (tick - b.first_contact_tick > half && tick - b.last_contact_tick > half) {
        b.first_contact_tick = -1;
        a = 1;
    } else if (b.first_contact_tick < 1) {
        a = 1;
    } else {
        a = clampd((double)(tick - b.first_contact_tick - quarter) / quarter, 0, 1);
    }
    double mix = a + sg * (1 - a);
    double k = mix * (45000 * q + 5000), c = 500 * mix;

    dBodyID frame = b.body[BodyFrame];
    const dReal *fp = dBodyGetPosition(frame), *fv = dBodyGetLinearVel(frame), *fw = dBodyGetAngularVel(frame);
    double f[3], torque[3];
    for (int i = 0; i < 3; i++) {
        double target_v = (newer[BodyFrame].p[i] - older[BodyFrame].p[i]) / dt;
        f[i] = k * (pose[BodyFrame].p[i] - fp[i]) - c * (fv[i] - target_v);
    }
    cap_length(f, 2500);
    dBodyAddForce(frame, f[0], f[1], f[2]);

    // The turn from the frame's orientation to the snapshot's, as an axis
    // times its angle.
    const dReal *cq = dBodyGetQuaternion(frame);
    const double now_q[4] = {cq[0], cq[1], cq[2], cq[3]};
    double rv[3];
    rotation_vector(now_q, pose[BodyFrame].q, rv);
    for (int i = 0; i < 3; i++) torque[i] = k * STEP_SECONDS * rv[i] - c * fw[i];
    cap_length(torque, 2500);
    dBodyAddTorque(frame, torque[0], torque[1], torque[2]);

    // Controls that make the bike's own step follow the snapshot.
    double steer_target = packed_get(snap, PackSteer, 1) * (PI_D / 2) - QUARTER_PI_D;
    double steer = (steer_target - dJointGetHingeAngle(b.joint[JointSteering]) -
                    dJointGetHingeAngleRate(b.joint[JointSteering])) / 4;
    int drive = snap.b[PackDrive];
    bool off = (drive & 7) == 7;
    ControlInputs &ci = b.controls;
    ci.steer = (float)clampd(steer, -1, 1);
    if (off) {
        ci.throttle = 0;
        ci.sit = 0;
        ci.lean = 0;
    } else {
        int gear = drive & 7;
        b.engine.gear = gear_select(m.gear_ratio, gear < 5 ? gear : 5, 0);
        ci.throttle = (float)(drive >> 4) / 15.0f;
        ci.sit = (drive & 8) ? 1.0f : 0.0f;
        // The snapshot's rider offset in its frame's axes, against the
        // rider's rest offset.
        double o[3], ol[3], back[4] = {pose[BodyFrame].q[0], -pose[BodyFrame].q[1], -pose[BodyFrame].q[2],
                                        -pose[BodyFrame].q[3]};
        for (int i = 0; i < 3; i++) o[i] = pose[BodyRider].p[i] - pose[BodyFrame].p[i];
        quat_rotate(back, o, ol);
        double r0y = m.rider_pos[1] - m.frame_pos[1], r0z = m.rider_pos[2] - m.frame_pos[2];
        ci.lean = (float)clampd((r0y - ol[1]) * (0.5 * ci.sit + 0.5) - (r0z - ol[2]), -1, 1);
    }
    b.engine.omega = (float)(packed_get(snap, PackRpm, 2) * RPM_RANGE * RAD_S_PER_RPM);
}

void bike_unpack_state(BikeState &b, const Terrain &t, const HistoryPose &p, int version) {
    const BikeModel &m = b.model;
    BodyPose pose[BIKE_BODIES], older[BIKE_BODIES], newer[BIKE_BODIES];
    snapshot_poses(m, t, p.pose, version, pose);
    snapshot_poses(m, t, p.older, version, older);
    snapshot_poses(m, t, p.newer, version, newer);
    double dt = (p.interval < 2 ? 1 : p.interval) * STEP_SECONDS;
    if (b.weight > 0 && b.first_contact_tick != -1) {
        soft_follow(b, pose, older, newer, dt, p.pose);
        return;
    }

    // Lift the bike where the lowest point of its rear wheel is below ground.
    double down[3] = {0, -(double)(m.rear_wheel.ring_radius + m.rear_wheel.tube_radius), 0}, low[3];
    quat_rotate(pose[BodyFrame].q, down, low);
    for (int i = 0; i < 3; i++) low[i] += pose[BodyRearWheel].p[i];
    double ground = terrain_height(t, (float)low[0], (float)low[2]);
    double lift = ground > low[1] ? ground - low[1] : 0;

    for (int k = 0; k < BIKE_BODIES; k++) {
        dBodyID body = b.body[k];
        dBodySetPosition(body, pose[k].p[0], pose[k].p[1] + lift, pose[k].p[2]);
        dQuaternion q = {pose[k].q[0], pose[k].q[1], pose[k].q[2], pose[k].q[3]};
        dBodySetQuaternion(body, q);
        double v[3];
        for (int i = 0; i < 3; i++) v[i] = (newer[k].p[i] - older[k].p[i]) / dt;
        dBodySetLinearVel(body, v[0], v[1], v[2]);
        // Rotation from older to newer, as an axis times its angle.
        double w[3];
        rotation_vector(older[k].q, newer[k].q, w);
        for (int i = 0; i < 3; i++) w[i] = w[i] / dt;
        dBodySetAngularVel(body, w[0], w[1], w[2]);
    }

    int drive = p.pose.b[PackDrive];
    bool off = (drive & 7) == 7;
    if (off) {
        if (b.rider_mounted) bike_rider_detach(b);
        b.controls.throttle = 0;
        b.control.fall_timer = (drive >> 4) * 127 / 15 + 1;
    } else {
        if (b.control.fall_timer > 0 || !b.rider_mounted) {
            bike_rider_attach(b);
            const BodyPose &r = pose[BodyRider];
            dBodySetPosition(b.body[BodyRider], r.p[0], r.p[1] + lift, r.p[2]);
            dQuaternion q = {r.q[0], r.q[1], r.q[2], r.q[3]};
            dBodySetQuaternion(b.body[BodyRider], q);
            b.control.fall_timer = 0;
        }
        int gear = drive & 7;
        b.engine.gear = gear_select(m.gear_ratio, gear < 5 ? gear : 5, 0);
        b.controls.throttle = (float)(drive >> 4) / 15.0f;
    }
    if (off || (drive & 8)) {
        float level = b.control.dab_progress + 8.0f * (float)STEP_SECONDS;
        b.control.dab_progress = level < 1 ? level : 1;
    }
    b.engine.omega = (float)(packed_get(p.pose, PackRpm, 2) * RPM_RANGE * RAD_S_PER_RPM);
}
