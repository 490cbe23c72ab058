// Reading a bike out for drawing and sound: bodies, joints, engine and the
// rider's skeleton.
//
// Sections:
//   [helpers]   body points and small vector math
//   [limbs]     the two-bone rule
//   [pose]      bike_pose
#include "bike/pose.h"

#include "bike/bike.h"

#include <cmath>

static_assert(POSE_BODIES == BIKE_BODIES, "a pose has every body of the bike");
static_assert((int)PoseFrame == BodyFrame && (int)PoseFrontWheel == BodyFrontWheel &&
                  (int)PoseRearWheel == BodyRearWheel && (int)PoseForkUpper == BodyForkUpper &&
                  (int)PoseForkLower == BodyForkLower && (int)PoseSwingarm == BodySwingarm &&
                  (int)PoseRider == BodyRider,
              "pose bodies in the bike's order");

namespace {

// ---------------------------------------------------------------------------
// [helpers]
// ---------------------------------------------------------------------------
// Bend hints of the limbs, in the rider body's frame from the limb's start,
// the x part pointing away from the bike's middle: elbows out, down and
// back; knees forward and a little out.
constexpr float ELBOW_HINT[3] = {1.0f, -0.5f, 1.0f};
constexpr float KNEE_HINT[3] = {0.25f, 0.0f, -2.0f};

void copy3(float out[3], const float in[3]) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

// World point of an offset q in body k's own frame: position + R q.
void body_point(const BikeState &b, int k, const float q[3], float out[3]) {
    const dReal *p = dBodyGetPosition(b.body[k]);
    const dReal *R = dBodyGetRotation(b.body[k]);
    for (int i = 0; i < 3; i++) out[i] = (float)(p[i] + R[i * 4 + 0] * q[0] + R[i * 4 + 1] * q[1] + R[i * 4 + 2] * q[2]);
}

// World direction of a vector q in body k's own frame.
void body_vector(const BikeState &b, int k, const float q[3], float out[3]) {
    const dReal *R = dBodyGetRotation(b.body[k]);
    for (int i = 0; i < 3; i++) out[i] = (float)(R[i * 4 + 0] * q[0] + R[i * 4 + 1] * q[1] + R[i * 4 + 2] * q[2]);
}

// Angle (rad) of body `wheel` about its axle x against body `carrier`. Both
// start with the identity rotation, so their relative rotation is a turn
// about x alone: rel = Rc^T Rw, angle = atan2(rel[2][1], rel[1][1]).
float axle_angle(const BikeState &b, int carrier, int wheel) {
    const dReal *C = dBodyGetRotation(b.body[carrier]);
    const dReal *W = dBodyGetRotation(b.body[wheel]);
    double s = 0, c = 0;
    for (int k = 0; k < 3; k++) {
        s += C[k * 4 + 2] * W[k * 4 + 1];
        c += C[k * 4 + 1] * W[k * 4 + 1];
    }
    return (float)std::atan2(s, c);
}

// One limb: the end point, held within the limb's reach of the start when
// `reach_only` (a rider off the bike), and the middle joint by the two-bone
// rule with a hint offset (side-mirrored) from the start.
void limb(const BikeState &b, float side, const float start[3], const float end[3], float first, float second,
          const float hint_offset[3], bool reach_only, float end_out[3], float middle_out[3]) {
    float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    float len = std::sqrt(dot3(d, d));
    float reach = first + second;
    copy3(end_out, end);
    if (reach_only && len > reach) {
        for (int i = 0; i < 3; i++) end_out[i] = start[i] + d[i] * (reach / len);
    }
    float local[3] = {side * hint_offset[0], hint_offset[1], hint_offset[2]}, offset[3];
    body_vector(b, BodyRider, local, offset);
    float hint[3] = {start[0] + offset[0], start[1] + offset[1], start[2] + offset[2]};
    limb_middle(start, end_out, first, second, hint, middle_out);
}

}  // namespace

// ---------------------------------------------------------------------------
// [limbs]
// ---------------------------------------------------------------------------
void limb_middle(const float start[3], const float end[3], float first, float second, const float hint[3],
                 float out[3]) {
    float e[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    float h[3] = {hint[0] - start[0], hint[1] - start[1], hint[2] - start[2]};
    float d = std::sqrt(dot3(e, e));
    if (!(d > 1e-6f)) {
        // No direction to bend across: the middle joint goes toward the hint.
        float hl = std::sqrt(dot3(h, h));
        for (int i = 0; i < 3; i++) out[i] = start[i] + (hl > 1e-6f ? h[i] / hl * first : (i == 1 ? first : 0.0f));
        return;
    }
    float u[3] = {e[0] / d, e[1] / d, e[2] / d};
    float limit = 0.95f * (first + second);
    if (d > limit) d = limit;
    float g = (first * first + d * d - second * second) / (2 * d);
    float along = dot3(h, u);
    float w[3] = {h[0] - u[0] * along, h[1] - u[1] * along, h[2] - u[2] * along};
    float wl = std::sqrt(dot3(w, w));
    float rise2 = first * first - g * g;
    float rise = rise2 > 0 && wl > 1e-6f ? std::sqrt(rise2) / wl : 0.0f;
    for (int i = 0; i < 3; i++) out[i] = start[i] + u[i] * g + w[i] * rise;
}

// ---------------------------------------------------------------------------
// [pose]
// ---------------------------------------------------------------------------
void bike_pose(const BikeState &b, BikePose &out) {
    for (int k = 0; k < BIKE_BODIES; k++) {
        const dReal *p = dBodyGetPosition(b.body[k]);
        const dReal *R = dBodyGetRotation(b.body[k]);
        const dReal *v = dBodyGetLinearVel(b.body[k]);
        for (int i = 0; i < 3; i++) {
            out.position[k][i] = (float)p[i];
            out.velocity[k][i] = (float)v[i];
            for (int j = 0; j < 3; j++) out.rotation[k][i * 3 + j] = (float)R[i * 4 + j];
        }
    }
    out.wheel_spin[0] = axle_angle(b, BodyForkLower, BodyFrontWheel);
    out.wheel_spin[1] = axle_angle(b, BodySwingarm, BodyRearWheel);
    out.steering = bike_steering_angle(b);
    out.fork_travel = bike_fork_position(b);
    out.swingarm_angle = bike_swingarm_angle(b);

    out.engine_speed = b.engine.omega;
    out.engine_rpm = engine_rpm(b);
    out.engine_torque = engine_torque(b);
    out.throttle = b.controls.throttle;
    out.gear = b.engine.gear;
    out.crashed = rider_is_off(b);

    const BikeModel &m = b.model;
    const RiderGeometry &g = m.rider;
    body_point(b, BodyRider, g.neck, out.points[PoseHead]);
    for (int s = 0; s < 2; s++) {
        float side = s == 0 ? -1.0f : 1.0f;
        float *shoulder = out.points[PoseShoulderLeft + s];
        float *hip = out.points[PoseHipLeft + s];
        body_point(b, BodyRider, g.shoulder[s], shoulder);
        body_point(b, BodyRider, g.hip[s], hip);

        // The grips are given from the frame's rest position but turn with the bars.
        float grip_local[3], grip[3];
        for (int i = 0; i < 3; i++) grip_local[i] = g.grip[s][i] + (m.frame_pos[i] - m.fork_upper_pos[i]);
        body_point(b, BodyForkUpper, grip_local, grip);
        limb(b, side, shoulder, grip, g.upper_arm, g.forearm, ELBOW_HINT, out.crashed, out.points[PoseHandLeft + s],
             out.points[PoseElbowLeft + s]);

        float foot[3];
        if (out.crashed) copy3(foot, b.control.feet[s].pos);
        else body_point(b, BodyFrame, g.foot_peg[s], foot);
        limb(b, side, hip, foot, g.thigh, g.shin, KNEE_HINT, out.crashed, out.points[PoseFootLeft + s],
             out.points[PoseKneeLeft + s]);
    }
}
