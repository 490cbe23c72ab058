// Rest skeleton, limb bones and the head's turn.
#include "render/rider.h"

#include "files/toolkit.h"

#include <cmath>
#include <cstring>

namespace {

// Bend hints from a limb's start in the rest pose, side-mirrored: elbows
// out and back, knees forward and a little out.
constexpr float REST_ELBOW_HINT[3] = {1.0f, -0.2f, 0.6f};
constexpr float REST_KNEE_HINT[3] = {0.35f, 0.0f, -1.0f};

// Offset of the rest hands from the bar's centre, and of the rest feet
// above the pegs (boot soles on the pegs).
constexpr float BAR_REACH = 2.68f, BAR_BACK = 0.07f;
constexpr float HAND_OFFSET[3] = {1.1f, 0.17f, 0.25f};
constexpr float FOOT_OFFSET[3] = {0.0f, 0.12f, 0.05f};

// Head look limits, ft to the side and up per ft ahead.
constexpr float HEAD_SIDE_LIMIT = 0.75f, HEAD_UP_LIMIT = 0.5f;

void sub3(const float a[3], const float b[3], float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}

// Row-by-row R: out = R^T v (a world direction into the body's frame).
void to_body(const float R[9], const float v[3], float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = R[0 * 3 + i] * v[0] + R[1 * 3 + i] * v[1] + R[2 * 3 + i] * v[2];
}

// A frame (column by column) from a segment and a second direction in its
// bend plane; false when they are parallel.
bool segment_frame(const float along[3], const float side[3], float f[9]) {
    float a[3] = {along[0], along[1], along[2]};
    if (normalise3(a) < 1e-6f) return false;
    float d = dot3(side, a);
    float b[3] = {side[0] - a[0] * d, side[1] - a[1] * d, side[2] - a[2] * d};
    if (normalise3(b) < 1e-6f) return false;
    float c[3];
    cross3(a, b, c);
    for (int i = 0; i < 3; i++) f[i] = a[i], f[3 + i] = b[i], f[6 + i] = c[i];
    return true;
}

// One bone from `start` toward `end`, bent toward `other` (the limb's far
// end, or its start for the outer segment); rest and current points.
void segment_bone(const float rest[POSE_POINTS][3], const float cur[POSE_POINTS][3], int start, int end, int other,
                  ModelBone &bone) {
    std::memcpy(bone.centre, rest[start], sizeof bone.centre);
    std::memcpy(bone.translation, cur[start], sizeof bone.translation);
    float ra[3], rb[3], ca[3], cb[3], fr[9], fc[9];
    sub3(rest[end], rest[start], ra);
    sub3(rest[other], rest[start], rb);
    sub3(cur[end], cur[start], ca);
    sub3(cur[other], cur[start], cb);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (!segment_frame(ra, rb, fr) || !segment_frame(ca, cb, fc)) {
        std::memcpy(bone.rotation, identity, sizeof identity);
        return;
    }
    // Q = Fc Fr^T, both column by column.
    for (int col = 0; col < 3; col++)
        for (int row = 0; row < 3; row++) {
            float s = 0;
            for (int k = 0; k < 3; k++) s += fc[k * 3 + row] * fr[k * 3 + col];
            bone.rotation[col * 3 + row] = s;
        }
}

}  // namespace

void rider_rest_skeleton(const BikeModel &m, float out[POSE_POINTS][3]) {
    const RiderGeometry &g = m.rider;
    std::memcpy(out[PoseHead], g.neck, sizeof out[PoseHead]);
    // The stock bars stand above and behind the steering head along the rake.
    const float rake = std::atan2(m.fork_upper_pos[2] - m.fork_lower_pos[2], m.fork_upper_pos[1] - m.fork_lower_pos[1]);
    const float bar[3] = {m.front_wheel.pos[0], m.front_wheel.pos[1] + (BAR_REACH * std::cos(rake) - BAR_BACK * std::sin(rake)),
                          m.front_wheel.pos[2] + (BAR_REACH * std::sin(rake) + BAR_BACK * std::cos(rake))};
    for (int s = 0; s < 2; s++) {
        float side = s == 0 ? -1.0f : 1.0f;
        float *shoulder = out[PoseShoulderLeft + s], *hip = out[PoseHipLeft + s];
        float *hand = out[PoseHandLeft + s], *foot = out[PoseFootLeft + s];
        std::memcpy(shoulder, g.shoulder[s], 3 * sizeof(float));
        std::memcpy(hip, g.hip[s], 3 * sizeof(float));
        for (int i = 0; i < 3; i++) {
            float h = i == 0 ? side * HAND_OFFSET[0] : HAND_OFFSET[i];
            hand[i] = bar[i] + h - m.rider_pos[i];
            foot[i] = m.frame_pos[i] + g.foot_peg[s][i] + FOOT_OFFSET[i] - m.rider_pos[i];
        }
        float elbow_hint[3], knee_hint[3];
        for (int i = 0; i < 3; i++) {
            elbow_hint[i] = shoulder[i] + (i == 0 ? side * REST_ELBOW_HINT[0] : REST_ELBOW_HINT[i]);
            knee_hint[i] = hip[i] + (i == 0 ? side * REST_KNEE_HINT[0] : REST_KNEE_HINT[i]);
        }
        limb_middle(shoulder, hand, g.upper_arm, g.forearm, elbow_hint, out[PoseElbowLeft + s]);
        limb_middle(hip, foot, g.thigh, g.shin, knee_hint, out[PoseKneeLeft + s]);
    }
}

void rider_bones(const float rest[POSE_POINTS][3], const BikePose &p, ModelBone bones[RIDER_BONE_COUNT]) {
    // The pose's skeleton in the rider body's frame.
    float cur[POSE_POINTS][3];
    const float *R = p.rotation[PoseRider];
    for (int k = 0; k < POSE_POINTS; k++) {
        float d[3];
        sub3(p.points[k], p.position[PoseRider], d);
        to_body(R, d, cur[k]);
    }
    ModelBone &torso = bones[0];
    std::memset(&torso, 0, sizeof torso);
    torso.rotation[0] = torso.rotation[4] = torso.rotation[8] = 1;
    for (int s = 0; s < 2; s++) {
        segment_bone(rest, cur, PoseShoulderLeft + s, PoseElbowLeft + s, PoseHandLeft + s, bones[1 + s]);
        segment_bone(rest, cur, PoseElbowLeft + s, PoseHandLeft + s, PoseShoulderLeft + s, bones[3 + s]);
        segment_bone(rest, cur, PoseHipLeft + s, PoseKneeLeft + s, PoseFootLeft + s, bones[5 + s]);
        segment_bone(rest, cur, PoseKneeLeft + s, PoseFootLeft + s, PoseHipLeft + s, bones[7 + s]);
    }
}

void rider_head_rotation(const BikePose &p, float rotation[9]) {
    const float *R = p.rotation[PoseRider];
    float v[3];
    to_body(R, p.velocity[PoseRider], v);
    const float m = v[0], o = v[2], t = std::sqrt(m * m + o * o);
    float up = std::fmax(t * (60 - t) * 0.005833333333333333f, 0.0f) + t / 4;
    // Per foot ahead along -z: how far to the side and how far up.
    float ahead = -o, side = 0, rise = 0;
    if (t > 1.0f && ahead > 1e-3f) {
        side = clampf(m / ahead, -HEAD_SIDE_LIMIT, HEAD_SIDE_LIMIT);
        rise = clampf(up / t, -HEAD_UP_LIMIT, HEAD_UP_LIMIT);
    }
    // The head's turn in the rider body's frame, then into the world: R H.
    const float look[3] = {side, rise, -1};
    float H[9];
    look_along(look, H);
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            rotation[row * 3 + col] =
                R[row * 3 + 0] * H[0 * 3 + col] + R[row * 3 + 1] * H[1 * 3 + col] + R[row * 3 + 2] * H[2 * 3 + col];
}

bool rider_bar_tilt(const BikeModel &m, BikePose &p) {
    if (p.crashed) return false;
    float chest[3], bar[3], pivot[3], gap[3];
    for (int i = 0; i < 3; i++) {
        chest[i] = 0.5f * (p.points[PoseShoulderLeft][i] + p.points[PoseShoulderRight][i]);
        bar[i] = 0.5f * (p.points[PoseHandLeft][i] + p.points[PoseHandRight][i]);
        pivot[i] = 0.5f * (p.points[PoseHipLeft][i] + p.points[PoseHipRight][i]);
        gap[i] = chest[i] - bar[i];
    }
    const float d = length3(gap);
    if (!(d < RIDER_BAR_REACH)) return false;
    const float k = 0.375f * std::fmin(RIDER_BAR_REACH - d, 1.0f);
    float *R = p.rotation[PoseRider];
    const float x[3] = {R[0], R[3], R[6]};
    float y[3] = {R[1] + k * R[2], R[4] + k * R[5], R[7] + k * R[8]}, z[3], xn[3];
    normalise3(y);
    cross3(x, y, z);
    normalise3(z);
    cross3(y, z, xn);
    float N[9];
    for (int r = 0; r < 3; r++) N[r * 3 + 0] = xn[r], N[r * 3 + 1] = y[r], N[r * 3 + 2] = z[r];
    // The points fixed on the rider body, in its frame, then placed anew
    // about the hips.
    float *pos = p.position[PoseRider], d_pivot[3], local_pivot[3], moved[3];
    sub3(pivot, pos, d_pivot);
    to_body(R, d_pivot, local_pivot);
    for (int i = 0; i < 3; i++)
        moved[i] = pivot[i] - (N[i * 3] * local_pivot[0] + N[i * 3 + 1] * local_pivot[1] + N[i * 3 + 2] * local_pivot[2]);
    const int fixed[5] = {PoseHead, PoseShoulderLeft, PoseShoulderRight, PoseHipLeft, PoseHipRight};
    for (int f : fixed) {
        float rel[3], local[3];
        sub3(p.points[f], pos, rel);
        to_body(R, rel, local);
        for (int i = 0; i < 3; i++)
            p.points[f][i] = moved[i] + N[i * 3] * local[0] + N[i * 3 + 1] * local[1] + N[i * 3 + 2] * local[2];
    }
    for (int s = 0; s < 2; s++) {
        float hint[3];
        std::memcpy(hint, p.points[PoseElbowLeft + s], sizeof hint);
        limb_middle(p.points[PoseShoulderLeft + s], p.points[PoseHandLeft + s], m.rider.upper_arm, m.rider.forearm, hint,
                    p.points[PoseElbowLeft + s]);
    }
    std::memcpy(R, N, sizeof N);
    std::memcpy(pos, moved, sizeof moved);
    return true;
}
