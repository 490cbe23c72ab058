// The multibody bike: seven bodies, six joints, their masses and stops, the
// fork and shock forces, the joint feedback correction, and the operations
// that place, reset, rotate, translate and weight a bike.
//
// Sections:
//   [vectors]     small helpers on double 3-vectors
//   [masses]      mass distributions of the bodies
//   [joints]      joint creation and the rider mount
//   [lifecycle]   bike_build, bike_create, bike_destroy
//   [posing]      reset, rotate, translate, place, weight
//   [suspension]  fork and shock forces, joint feedback correction
//   [readings]    joint angles and positions
#include "bike/bike.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include "bike/contact.h"
#include "files/log.h"
#include "track/terrain.h"

namespace {

// ---------------------------------------------------------------------------
// [vectors]
// ---------------------------------------------------------------------------
void v3_sub(dReal out[3], const float a[3], const float b[3]) {
    out[0] = (dReal)a[0] - b[0];
    out[1] = (dReal)a[1] - b[1];
    out[2] = (dReal)a[2] - b[2];
}

// World point of a body-frame offset q of body b: position + R q.
void body_transform(dBodyID b, const dReal q[3], dReal out[3]) {
    const dReal *p = dBodyGetPosition(b);
    const dReal *R = dBodyGetRotation(b);
    for (int i = 0; i < 3; i++) out[i] = p[i] + R[i * 4 + 0] * q[0] + R[i * 4 + 1] * q[1] + R[i * 4 + 2] * q[2];
}

void body_vector(dBodyID b, const dReal q[3], dReal out[3]) {
    const dReal *R = dBodyGetRotation(b);
    for (int i = 0; i < 3; i++) out[i] = R[i * 4 + 0] * q[0] + R[i * 4 + 1] * q[1] + R[i * 4 + 2] * q[2];
}

const float *body_rest(const BikeModel &m, int k) {
    switch (k) {
    case BodyFrame: return m.frame_pos;
    case BodyFrontWheel: return m.front_wheel.pos;
    case BodyRearWheel: return m.rear_wheel.pos;
    case BodyForkUpper: return m.fork_upper_pos;
    case BodyForkLower: return m.fork_lower_pos;
    case BodySwingarm: return m.swingarm_pos;
    default: return m.rider_pos;
    }
}

// ---------------------------------------------------------------------------
// [masses]
// ---------------------------------------------------------------------------
// ODE keeps the centre of mass at the body origin; the sums below are
// symmetric, so only rounding is removed.
void mass_centre(dMass &m) {
    m.c[0] = m.c[1] = m.c[2] = 0;
}

void wheel_mass(dMass &out, const WheelSpec &w) {
    dMassSetSphereTotal(&out, w.hub_mass, w.hub_radius);
    for (int i = 0; i < 16; i++) {
        double a = i * (PI_D / 8);
        dMass t;
        dMassSetSphereTotal(&t, w.tire_mass / 16.0, w.tube_radius);
        // The first at (0, ring, 0), each next turned by pi/8 about x.
        dMassTranslate(&t, 0, w.ring_radius * cos(a), w.ring_radius * sin(a));
        dMassAdd(&out, &t);
    }
    mass_centre(out);
}

void fork_mass(dMass &out, const BikeModel &m) {
    dMass leg;
    dMassSetZero(&out);
    for (int s = -1; s <= 1; s += 2) {
        dMassSetCylinderTotal(&leg, m.fork_mass / 2.0, 2, m.fork_leg_spacing / 8.0, m.fork_leg_length * 2.0 / 3.0);
        dMassTranslate(&leg, s * m.fork_leg_spacing / 2.0, 0, 0);
        dMassAdd(&out, &leg);
    }
    double dy = (double)m.fork_lower_pos[1] - m.fork_upper_pos[1];
    double dz = (double)m.fork_lower_pos[2] - m.fork_upper_pos[2];
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, atan(dz / dy));
    dMassRotate(&out, R);
    mass_centre(out);
}

void swingarm_mass(dMass &out, const BikeModel &m) {
    double dy = (double)m.rear_wheel.pos[1] - m.swingarm_pivot[1];
    double dz = (double)m.rear_wheel.pos[2] - m.swingarm_pivot[2];
    double len = sqrt(dy * dy + dz * dz + pow((double)m.rear_wheel.pos[0] - m.swingarm_pivot[0], 2));
    double a = m.frame_box[0] / 4.0;
    dMassSetZero(&out);
    for (int s = -1; s <= 1; s += 2) {
        dMass side;
        dMassSetBoxTotal(&side, m.swingarm_side_mass, a, a, len);
        dMassTranslate(&side, s * m.frame_box[0] / 2.0, 0, 0);
        dMassAdd(&out, &side);
    }
    dMatrix3 R;
    dRFromAxisAndAngle(R, 1, 0, 0, -atan(dy / dz));
    dMassRotate(&out, R);
    mass_centre(out);
}

void body_masses(BikeState &b, float d) {
    const BikeModel &m = b.model;
    dMass mass;
    dMassSetBoxTotal(&mass, (1 - d) * m.rider_mass + m.frame_mass, m.frame_box[0], m.frame_box[1], m.frame_box[2]);
    dBodySetMass(b.body[BodyFrame], &mass);
    wheel_mass(mass, m.front_wheel);
    dBodySetMass(b.body[BodyFrontWheel], &mass);
    wheel_mass(mass, m.rear_wheel);
    dBodySetMass(b.body[BodyRearWheel], &mass);
    fork_mass(mass, m);
    dBodySetMass(b.body[BodyForkUpper], &mass);
    dBodySetMass(b.body[BodyForkLower], &mass);
    swingarm_mass(mass, m);
    dBodySetMass(b.body[BodySwingarm], &mass);
    dMassSetSphereTotal(&mass, d * m.rider_mass, 1.0);
    dBodySetMass(b.body[BodyRider], &mass);
}

// ---------------------------------------------------------------------------
// [joints]
// ---------------------------------------------------------------------------
// The fork and swingarm top out at 0, but their high stops sit a hair above
// it: a stop exactly at a joint resting with no velocity gives the solver a
// degenerate row, and the whole island's step then fails (the bike drops
// through the ground). The suspension forces vanish at 0 anyway.
constexpr double TOP_STOP = 1e-6; // ft for the fork, rad for the swingarm

// Anchors and axes are given at the rest pose at the origin, where bike
// axes and world axes agree.
void joints_create(BikeState &b) {
    const BikeModel &m = b.model;
    dWorldID w = b.world->world;
    dReal steer_axis[3];
    v3_sub(steer_axis, m.fork_upper_pos, m.fork_lower_pos);

    dJointID j = dJointCreateHinge(w, 0);
    dJointAttach(j, b.body[BodyForkLower], b.body[BodyFrontWheel]);
    dJointSetHingeAnchor(j, m.front_wheel.pos[0], m.front_wheel.pos[1], m.front_wheel.pos[2]);
    dJointSetHingeAxis(j, 1, 0, 0);
    b.joint[JointFrontAxle] = j;

    j = dJointCreateHinge(w, 0);
    dJointAttach(j, b.body[BodySwingarm], b.body[BodyRearWheel]);
    dJointSetHingeAnchor(j, m.rear_wheel.pos[0], m.rear_wheel.pos[1], m.rear_wheel.pos[2]);
    dJointSetHingeAxis(j, 1, 0, 0);
    b.joint[JointRearAxle] = j;

    j = dJointCreateHinge(w, 0);
    dJointAttach(j, b.body[BodyForkUpper], b.body[BodyFrame]);
    dJointSetHingeAnchor(j, m.fork_upper_pos[0], m.fork_upper_pos[1], m.fork_upper_pos[2]);
    dJointSetHingeAxis(j, steer_axis[0], steer_axis[1], steer_axis[2]);
    dJointSetHingeParam(j, dParamLoStop, -0.7853981633974483);
    dJointSetHingeParam(j, dParamHiStop, 0.7853981633974483);
    b.joint[JointSteering] = j;

    // The slider's axis points from the upper fork down the legs, so that the
    // position reads 0 fully extended and negative when compressed, with the
    // stops at -travel and 0, and a positive rate extends the fork.
    j = dJointCreateSlider(w, 0);
    dJointAttach(j, b.body[BodyForkLower], b.body[BodyForkUpper]);
    dJointSetSliderAxis(j, -steer_axis[0], -steer_axis[1], -steer_axis[2]);
    dJointSetSliderParam(j, dParamBounce, 0);
    dJointSetSliderParam(j, dParamLoStop, -m.fork_travel);
    dJointSetSliderParam(j, dParamHiStop, TOP_STOP);
    b.joint[JointForkSlider] = j;

    j = dJointCreateHinge(w, 0);
    dJointAttach(j, b.body[BodySwingarm], b.body[BodyFrame]);
    dJointSetHingeAnchor(j, m.swingarm_pivot[0], m.swingarm_pivot[1], m.swingarm_pivot[2]);
    dJointSetHingeAxis(j, 1, 0, 0);
    dJointSetHingeParam(j, dParamBounce, 0);
    dJointSetHingeParam(j, dParamLoStop, -m.swingarm_travel);
    dJointSetHingeParam(j, dParamHiStop, TOP_STOP);
    b.joint[JointSwingarm] = j;

    b.joint[JointRiderMount] = dJointCreateHinge2(w, 0);
    for (int k = 0; k < BIKE_JOINTS; k++) dJointSetFeedback(b.joint[k], &b.feedback[k]);
}

// Attaches the rider mount with the rider where it is now: the anchor 50 ft
// ahead of the frame so that turning about axis 2 moves the rider almost
// straight up and down relative to the frame.
void rider_mount_attach(BikeState &b) {
    const BikeModel &m = b.model;
    dBodyID frame = b.body[BodyFrame];
    dJointID j = b.joint[JointRiderMount];
    dJointAttach(j, b.body[BodyRider], frame);
    dReal q[3] = {-(dReal)m.frame_pos[0], (dReal)m.rider_pos[1] - m.frame_pos[1], -50.0 - m.frame_pos[2]};
    dReal anchor[3];
    body_transform(frame, q, anchor);
    dJointSetHinge2Anchor(j, anchor[0], anchor[1], anchor[2]);
    dReal a1[3] = {0, 1, 1}, a2[3] = {1, 0, 0}, w1[3], w2[3];
    body_vector(frame, a1, w1);
    body_vector(frame, a2, w2);
    dReal n1 = sqrt(w1[0] * w1[0] + w1[1] * w1[1] + w1[2] * w1[2]);
    for (int i = 0; i < 3; i++) w1[i] /= n1;
    dReal ax1[4] = {w1[0], w1[1], w1[2], 0}, ax2[4] = {w2[0], w2[1], w2[2], 0};
    dJointSetHinge2Axes(j, ax1, ax2);
    dJointSetHinge2Param(j, dParamLoStop, 0);
    dJointSetHinge2Param(j, dParamHiStop, 0);
    b.rider_mounted = true;
}

void body_clear_motion(dBodyID body) {
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
}

} // namespace

// ---------------------------------------------------------------------------
// [lifecycle]
// ---------------------------------------------------------------------------
BikeState *bike_build(PhysicsWorld &w, const BikeModel &m, int owner, const char *number,
                      const BikeShape *const shapes[BIKE_BODIES]) {
    BikeState *b = (BikeState *)mem_alloc(sizeof(BikeState));
    memset(b, 0, sizeof *b);
    b->model = m;
    b->world = &w;
    b->owner = owner;
    snprintf(b->number, sizeof b->number, "%s", number ? number : "");
    for (int k = 0; k < BIKE_BODIES; k++)
        if (shapes && shapes[k]) b->shape[k] = *shapes[k];

    for (int k = 0; k < BIKE_BODIES; k++) {
        b->body[k] = dBodyCreate(w.world);
        const float *p = body_rest(m, k);
        dBodySetPosition(b->body[k], p[0], p[1], p[2]);
    }
    dBodySetFiniteRotationMode(b->body[BodyFrontWheel], 1);
    dBodySetFiniteRotationMode(b->body[BodyRearWheel], 1);
    body_masses(*b, 1.0f / 3.0f);
    joints_create(*b);

    for (int i = 0; i < 2; i++) {
        WheelContact &c = b->wheel[i];
        const WheelSpec &s = i == 0 ? m.front_wheel : m.rear_wheel;
        c.body = b->body[i == 0 ? BodyFrontWheel : BodyRearWheel];
        c.axle[0] = 1;
        c.ring_radius = s.ring_radius;
        c.tube_radius = s.tube_radius;
    }

    b->race_int_capacity = RACE_ARRAY_START;
    b->race_ints = (int *)mem_alloc(sizeof(int) * RACE_ARRAY_START);
    for (int k = 0; k < 3; k++) {
        b->race_record_capacity[k] = RACE_ARRAY_START;
        b->race_records[k] = (RaceRecord *)mem_alloc(sizeof(RaceRecord) * RACE_ARRAY_START);
    }

    controls_clear(b->controls);
    b->controls.clutch = 1;
    control_state_init(b->control);
    engine_init(b->engine, m.engine_inertia, m.front_sprocket, m.rear_sprocket);
    suspension_defaults(b->suspension, m);
    float total = 0;
    for (int k = 0; k < BIKE_BODIES; k++) {
        dMass mass;
        dBodyGetMass(b->body[k], &mass);
        total += (float)mass.mass;
    }
    b->total_mass = total;
    b->weight = 1;
    bike_reset_pose(*b);
    return b;
}

BikeState *bike_create(PhysicsWorld &w, const char *model_id, int owner, const char *number,
                       const char *rider_texture, const char *head_texture, const char *bike_texture,
                       const char *wheel_texture) {
    // Textures and models belong to the drawing code, which fills the
    // handles when it loads them; the physics needs only the shapes.
    (void)rider_texture;
    (void)head_texture;
    (void)bike_texture;
    (void)wheel_texture;
    const BikeModel &m = bike_model_find(model_id);
    static const int shape_file[BIKE_BODIES] = {FileFrameShape, FileFrontWheelShape, FileRearWheelShape,
                                                FileForkUpperShape, FileForkLowerShape, FileSwingarmShape,
                                                FileRiderShape};
    BikeShape *loaded = (BikeShape *)mem_alloc(sizeof(BikeShape) * BIKE_BODIES);
    const BikeShape *shapes[BIKE_BODIES];
    for (int k = 0; k < BIKE_BODIES; k++)
        shapes[k] = shape_load(loaded[k], m.files[shape_file[k]]) ? &loaded[k] : nullptr;
    BikeState *b = bike_build(w, m, owner, number, shapes);
    free(loaded);
    return b;
}

void bike_destroy(BikeState *b) {
    if (!b) return;
    for (int k = 0; k < BIKE_JOINTS; k++)
        if (b->joint[k]) dJointDestroy(b->joint[k]);
    for (int k = 0; k < BIKE_BODIES; k++)
        if (b->body[k]) dBodyDestroy(b->body[k]);
    free(b->race_ints);
    for (int k = 0; k < 3; k++) free(b->race_records[k]);
    free(b);
}

// ---------------------------------------------------------------------------
// [posing]
// ---------------------------------------------------------------------------
void bike_reset_pose(BikeState &b) {
    dMatrix3 I;
    dRSetIdentity(I);
    for (int k = 0; k < BIKE_BODIES; k++) {
        const float *p = body_rest(b.model, k);
        dBodySetPosition(b.body[k], p[0], p[1], p[2]);
        dBodySetRotation(b.body[k], I);
        body_clear_motion(b.body[k]);
    }
    // The frame is at its rest pose with the identity rotation, so the
    // rider's rest point is simply rider_pos.
    rider_mount_attach(b);
    controls_clear(b.controls);
    b.controls.clutch = 1;
    control_state_reset(b.control);
    engine_reset(b.engine);
    memset(b.feedback, 0, sizeof b.feedback);
    for (int i = 0; i < 2; i++) {
        b.wheel[i].depth = 0;
        memset(&b.wheel[i].feedback, 0, sizeof b.wheel[i].feedback);
    }
    b.bump_timer = 0;
    b.last_contact_tick = -1;
    b.first_contact_tick = -1;
    b.bike_contact_this_step = false;
    b.riding_back = false;
    b.settled = 0;
    b.steps = 0;
    b.race_int_count = 0;
    for (int k = 0; k < 3; k++) b.race_record_count[k] = 0;
    erosion_ring_clear(b.erosion);
    b.weight = 1;
}

void bike_rotate(BikeState &b, float ax, float ay, float az, float angle) {
    dMatrix3 R;
    dRFromAxisAndAngle(R, ax, ay, az, angle);
    for (int k = 0; k < BIKE_BODIES; k++) {
        const dReal *p = dBodyGetPosition(b.body[k]);
        dReal np[3];
        for (int i = 0; i < 3; i++) np[i] = R[i * 4 + 0] * p[0] + R[i * 4 + 1] * p[1] + R[i * 4 + 2] * p[2];
        dMatrix3 NR;
        dMultiply0_333(NR, R, dBodyGetRotation(b.body[k]));
        dBodySetPosition(b.body[k], np[0], np[1], np[2]);
        dBodySetRotation(b.body[k], NR);
    }
}

void bike_translate(BikeState &b, float dx, float dy, float dz) {
    for (int k = 0; k < BIKE_BODIES; k++) {
        const dReal *p = dBodyGetPosition(b.body[k]);
        dBodySetPosition(b.body[k], p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

float bike_place(BikeState &b, float x, float z, float heading) {
    float h = b.world->terrain ? terrain_height(*b.world->terrain, x, z) : 0.0f;
    // The ground test makes contact joints; they go into a group of their
    // own, as the world's group may already hold the joints other bikes
    // made for the next step (a rider's springs), which must survive a bike
    // placed in the middle of a race.
    dJointGroupID shared = b.world->contacts;
    dJointGroupID probe = b.world->terrain ? dJointGroupCreate(0) : nullptr;
    if (probe) b.world->contacts = probe;
    // Raised a quarter foot at a time until nothing touches, so that no
    // bike starts inside the ground; the bound keeps a broken ground from
    // lifting it for ever.
    for (int tries = 0; tries < 400; tries++) {
        bike_reset_pose(b);
        bike_rotate(b, 0, 1, 0, heading);
        bike_translate(b, x, h, z);
        if (!b.world->terrain) break;
        bool touched = bike_ground_contacts(b);
        dJointGroupEmpty(b.world->contacts);
        for (int i = 0; i < 2; i++) b.wheel[i].depth = 0;
        b.settled = 0;
        if (!touched) break;
        h += 0.25f;
    }
    if (probe) {
        b.world->contacts = shared;
        dJointGroupDestroy(probe);
    }
    return h;
}

void bike_set_weight(BikeState &b, float w) {
    if (!(w >= 0)) w = 0;
    if (w > 1) w = 1;
    if (b.weight == 0) {
        for (int k = 0; k < BIKE_BODIES; k++) {
            dBodySetForce(b.body[k], 0, 0, 0);
            dBodySetTorque(b.body[k], 0, 0, 0);
        }
        b.first_contact_tick = -1;
    }
    b.weight = w;
    for (int k = 0; k < BIKE_BODIES; k++) {
        if (w == 0) dBodyDisable(b.body[k]);
        else dBodyEnable(b.body[k]);
    }
}

void bike_rider_attach(BikeState &b) {
    dBodyID frame = b.body[BodyFrame], rider = b.body[BodyRider];
    dReal q[3];
    v3_sub(q, b.model.rider_pos, b.model.frame_pos);
    dReal p[3];
    body_transform(frame, q, p);
    dBodySetPosition(rider, p[0], p[1], p[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    const dReal *v = dBodyGetLinearVel(frame);
    dBodySetLinearVel(rider, v[0], v[1], v[2]);
    const dReal *wv = dBodyGetAngularVel(frame);
    dBodySetAngularVel(rider, wv[0], wv[1], wv[2]);
    rider_mount_attach(b);
}

void bike_rider_detach(BikeState &b) {
    dJointAttach(b.joint[JointRiderMount], 0, 0);
    b.rider_mounted = false;
}

void bike_set_mass_distribution(BikeState &b, float d) {
    if (!(d >= 0)) d = 0;
    if (d > 1) d = 1;
    const BikeModel &m = b.model;
    dMass mass;
    dMassSetBoxTotal(&mass, (1 - d) * m.rider_mass + m.frame_mass, m.frame_box[0], m.frame_box[1], m.frame_box[2]);
    dBodySetMass(b.body[BodyFrame], &mass);
    // A rider body without mass would break the solver: keep a sliver.
    dMassSetSphereTotal(&mass, d > 0.01f ? d * m.rider_mass : 0.01 * m.rider_mass, 1.0);
    dBodySetMass(b.body[BodyRider], &mass);
}

// ---------------------------------------------------------------------------
// [suspension]
// ---------------------------------------------------------------------------
float fork_force(const BikeState &b, float p, float v) {
    const SuspensionValues &s = b.suspension;
    float travel = b.model.fork_travel;
    float c = v >= 0 ? s.fork_rebound : s.fork_compression;
    float f1 = (s.fork_preload - p) * s.fork_spring - v * c;
    float x = -p;
    if (x < 0) x = 0;
    if (x > travel) x = travel;
    // An extended fork (r below zero) pushes nothing: the air spring's power
    // is worked out only for a fork that is in.
    float r = -32 * p / travel;
    if (!(r >= 0)) return 0;
    float g = s.fork_air_gap;
    float air = 82.46169f * (powf((travel + g) / (travel + g - x), 1.4f) - 1);
    return (air + f1) * (r < 1 ? r : 1);
}

float shock_torque(const BikeState &b, float a, float w) {
    const SuspensionValues &s = b.suspension;
    float t = b.model.swingarm_travel;
    float t0 = b.model.shock_lever_top, t1 = b.model.shock_lever_bottom;
    float sr = -a / t;
    float lever = t0 + (t1 - t0) * sr / t;
    float u = t0 * sr + 0.5f * sr * (t1 - t0) * sr / t;
    float c = w >= 0 ? s.shock_rebound : s.shock_compression;
    float m = lever * (u + s.shock_preload) * s.shock_spring + lever * lever * (-w * c);
    float q = -32 * a / t;
    if (!(q >= 0)) return 0;
    return m * (q < 1 ? q : 1);
}

void suspension_forces(BikeState &b) {
    dJointID slider = b.joint[JointForkSlider];
    float p = (float)dJointGetSliderPosition(slider);
    float v = (float)dJointGetSliderPositionRate(slider);
    float f = fork_force(b, p, v);
    // The slider's motor pushes toward extension with at most F, or holds
    // against motion with at most |F| when the force pulls the other way.
    dJointSetSliderParam(slider, dParamVel, f >= 0 ? 100.0 : 0.0);
    dJointSetSliderParam(slider, dParamFMax, fabsf(f));

    dJointID arm = b.joint[JointSwingarm];
    float a = (float)dJointGetHingeAngle(arm);
    float w = (float)dJointGetHingeAngleRate(arm);
    float m = shock_torque(b, a, w);
    dJointSetHingeParam(arm, dParamVel, m >= 0 ? 100.0 : 0.0);
    dJointSetHingeParam(arm, dParamFMax, fabsf(m));
}

void joint_feedback_correction(BikeState &b) {
    if (!b.rider_mounted || b.control.fall_timer > 0 || b.steps < 2) return;
    const dReal *origin = dBodyGetPosition(b.body[BodyFrame]);
    dReal F[3] = {0, 0, 0}, T[3] = {0, 0, 0};
    for (int k = 0; k < BIKE_JOINTS; k++) {
        dBodyID b1 = dJointGetBody(b.joint[k], 0), b2 = dJointGetBody(b.joint[k], 1);
        if (!b1 || !b2) return;
        const dJointFeedback &fb = b.feedback[k];
        const dReal *p1 = dBodyGetPosition(b1), *p2 = dBodyGetPosition(b2);
        const dReal *f1 = fb.f1, *f2 = fb.f2;
        // The moments about the frame's centre, r x f, each term held in a
        // register: a vector just stored to memory and read back whole
        // stalled the step.
        dReal r1x = p1[0] - origin[0], r1y = p1[1] - origin[1], r1z = p1[2] - origin[2];
        dReal r2x = p2[0] - origin[0], r2y = p2[1] - origin[1], r2z = p2[2] - origin[2];
        dReal c1[3] = {r1y * f1[2] - r1z * f1[1], r1z * f1[0] - r1x * f1[2], r1x * f1[1] - r1y * f1[0]};
        dReal c2[3] = {r2y * f2[2] - r2z * f2[1], r2z * f2[0] - r2x * f2[2], r2x * f2[1] - r2y * f2[0]};
        for (int i = 0; i < 3; i++) {
            F[i] += f1[i] + f2[i];
            T[i] += c1[i] + fb.t1[i] + c2[i] + fb.t2[i];
        }
    }
    dBodyAddForce(b.body[BodyFrame], -F[0], -F[1], -F[2]);
    dBodyAddTorque(b.body[BodyFrame], -T[0], -T[1], -T[2]);
}

// ---------------------------------------------------------------------------
// [readings]
// ---------------------------------------------------------------------------
float bike_steering_angle(const BikeState &b) { return (float)dJointGetHingeAngle(b.joint[JointSteering]); }
float bike_fork_position(const BikeState &b) { return (float)dJointGetSliderPosition(b.joint[JointForkSlider]); }
float bike_swingarm_angle(const BikeState &b) { return (float)dJointGetHingeAngle(b.joint[JointSwingarm]); }

float bike_speed(const BikeState &b) {
    const dReal *v = dBodyGetLinearVel(b.body[BodyFrame]);
    return (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
