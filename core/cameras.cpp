// The outside cameras: chase, orbit, the track's fixed cameras and the free
// camera.
//
// Sections:
//   [helpers]   angles, look-at rotation
//   [ground]    smoothed ground height
//   [orbit]     chase and orbit cameras
//   [track]     fixed and free cameras
#include "core/cameras.h"

#include "core/game.h"
#include "bike/pose.h"
#include "files/toolkit.h"
#include "track/gates.h"
#include "track/terrain.h"

#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// [helpers]
// ---------------------------------------------------------------------------
namespace {

// TWO_PI_F is used to wrap angles back into range and as the largest angular rate, in radians per
// second, that the automatic aim takes from the target's motion.
constexpr float TWO_PI_F = 2.0f * PI_F;
// Automatic aim uses no steering, so with manual aim, full steering asks the camera to turn at
// this many radians per second. The turn rate then reaches it gradually, through rate_toward.
constexpr float MANUAL_YAW_RATE = 1.1780972450961724f;   // 3 pi / 8 per unit of steering

// Into (-pi, pi].
float wrap_angle(float a) {
    // std::fmod keeps the sign of a, so this leaves a strictly between -2 pi and 2 pi, and at most
    // one of the two corrections below applies. Example: a = 4 stays 4 here, then 4 - 2 pi gives
    // about -2.283.
    a = std::fmod(a, TWO_PI_F);
    if (a > PI_F) a -= TWO_PI_F;
    if (a <= -PI_F) a += TWO_PI_F;
    return a;
}

// Zero counts as neither sign. So a zero rate or a zero error never adds the target's rate in
// camera_aim.
bool same_sign(float a, float b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }

// Moves rate toward wanted: the difference shrinks by step without crossing
// zero.
float rate_toward(float rate, float wanted, float step) {
    // Example: rate 5, wanted 2, step 1 gives diff 3, then 2, and the result is 4. With rate 2.5
    // the diff of 0.5 is within the step, so the result is exactly 2.
    float diff = rate - wanted;
    if (diff > step) diff -= step;
    else if (diff < -step) diff += step;
    else diff = 0;
    return wanted + diff;
}

}  // namespace

void camera_rig_init(CameraRig &c) {
    // Zeroing the whole record leaves orbit_angle at 0, auto_switch, free_chosen and sit_held
    // false, the free camera at the map origin and no keyframes (key_count 0).
    std::memset(&c, 0, sizeof c);
    // These are the same chase centre values as in cmdline_defaults.
    c.chase_center[1] = 2.52f;
    c.chase_center[2] = 0.52f;
    c.orbit_distance = 10.0f;
    c.orbit_height = 5.0f;
    c.current = FREE_CAMERA;
}

// ---------------------------------------------------------------------------
// [ground]
// ---------------------------------------------------------------------------
float camera_ground_height(const Terrain &t, float x, float z, float r) {
    // With no samples there is no grid, so the ground is taken as height 0.
    if (t.samples <= 0 || !t.heights) return 0.0f;
    const int last = t.samples - 1;
    const float cs = t.cell_size;
    // The grid starts at world 0 with cell_size between samples. It is square, samples by samples,
    // stored row by row in z. The index box covers x - r to x + r, clamped to the grid.
    int i0 = clampi((int)std::floor((x - r) / cs), 0, last), i1 = clampi((int)std::ceil((x + r) / cs), 0, last);
    int j0 = clampi((int)std::floor((z - r) / cs), 0, last), j1 = clampi((int)std::ceil((z + r) / cs), 0, last);
    double sum = 0, weight = 0;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            float dx = (float)i * cs - x, dz = (float)j * cs - z;
            float d = std::sqrt(dx * dx + dz * dz);
            // Full weight inside r, then a linear fall-off across one cell. Example: r = 10 and cs
            // = 4 with a sample 12 ft away gives (14 - 12) / 4 = 0.5.
            float w = d < r ? 1.0f : (d < r + cs ? (r + cs - d) / cs : 0.0f);
            if (w <= 0) continue;
            // The sum is kept in double so that adding many samples keeps its precision.
            sum += (double)w * t.heights[j * t.samples + i];
            weight += w;
        }
    if (weight > 0) return (float)(sum / weight);
    // When no sample has any weight, for instance when (x, z) lies far outside the grid, the
    // nearest clamped sample is used.
    int i = clampi((int)std::lround(x / cs), 0, last), j = clampi((int)std::lround(z / cs), 0, last);
    return t.heights[j * t.samples + i];
}

// ---------------------------------------------------------------------------
// [orbit]
// ---------------------------------------------------------------------------
void orbit_view_camera(const CameraRig &c, const BikePose &pose, bool local, const ChaseSettings &s,
                       const Terrain *terrain, FrameView &out) {
    std::memset(&out, 0, sizeof out);
    // m is a row-major 3x3 matrix whose columns are the bike's axes. The look point is therefore
    // the chase centre carried from the bike's body frame into the world.
    const float *p = pose.position[PoseFrame], *m = pose.rotation[PoseFrame], *v = pose.velocity[PoseFrame];
    float look[3];
    for (int i = 0; i < 3; i++)
        look[i] = p[i] + m[i * 3 + 0] * c.chase_center[0] + m[i * 3 + 1] * c.chase_center[1] +
                  m[i * 3 + 2] * c.chase_center[2];

    float d[3], distance, height;
    if (local) {
        // The bike faces its -z axis.
        float h[3] = {-m[2], 0.0f, -m[8]};
        float hv[3] = {v[0], 0.0f, v[2]};
        float speed2 = hv[0] * hv[0] + hv[2] * hv[2];
        if (s.rigid) {
            std::memcpy(d, h, sizeof d);
        } else if (speed2 >= 900.0f) {
            std::memcpy(d, hv, sizeof d);
        } else {
            // The blend runs from heading at 10 ft/s to velocity at 30 ft/s, meeting the branch
            // above without a jump. Example: 20 ft/s gives t = 0.5.
            float t = clamp01((std::sqrt(speed2) - 10.0f) * 0.05f);
            for (int i = 0; i < 3; i++) d[i] = h[i] + t * (hv[i] - h[i]);
        }
        // When the heading is vertical and the bike is at rest, d has no length. Looking along -z
        // then keeps the eye defined.
        if (normalise3(d) < 1e-6f) d[0] = 0, d[1] = 0, d[2] = -1;
        distance = -s.distance;  // behind the bike
        height = s.height;
    } else {
        // An orbit_angle of 0 puts the eye on the +z side of the look point.
        d[0] = std::sin(c.orbit_angle), d[1] = 0.0f, d[2] = std::cos(c.orbit_angle);
        distance = c.orbit_distance;
        height = c.orbit_height;
    }
    for (int i = 0; i < 3; i++) out.eye[i] = look[i] + d[i] * distance;
    // The eye height is set absolutely rather than from d, which has no vertical part. Ground
    // clearance only ever raises the eye.
    float lowest = look[1] + height;
    if (terrain) {
        float ground = camera_ground_height(*terrain, out.eye[0], out.eye[2], CAMERA_GROUND_RADIUS);
        if (ground + CAMERA_GROUND_CLEARANCE > lowest) lowest = ground + CAMERA_GROUND_CLEARANCE;
    }
    out.eye[1] = lowest;

    // The direction is taken after the height is set, so a raised eye tilts downward onto the
    // bike.
    float dir[3] = {look[0] - out.eye[0], look[1] - out.eye[1], look[2] - out.eye[2]};
    look_along(dir, out.rotation);
    out.fov = s.fov;
    std::memcpy(out.velocity, v, sizeof out.velocity);
}

void orbit_controls(CameraRig &c, const float *controls) {
    // Full steering turns the orbit by pi/512 per step. A single correction is enough because one
    // step cannot pass 2 pi.
    float a = c.orbit_angle + controls[LC_STEER] * (PI_F / 512.0f);
    if (a > PI_F) a -= TWO_PI_F;
    if (a < -PI_F) a += TWO_PI_F;
    c.orbit_angle = a;
    if (controls[LC_THROTTLE] > 0.5f) {
        c.orbit_distance -= 1.0f / 64.0f;
        if (c.orbit_distance < 0.25f) c.orbit_distance = 0.25f;
    }
    if (controls[LC_FRONT_BRAKE] > 0.5f) c.orbit_distance += 1.0f / 64.0f;
    // Shift moves the height by up to one step's seconds per step, in ft, in either direction,
    // with no limit.
    c.orbit_height += STEP_SECONDS_F * controls[LC_SHIFT];
}

// ---------------------------------------------------------------------------
// [track]
// ---------------------------------------------------------------------------
void camera_select(CameraRig &c, int digit, int camera_count) {
    if (camera_count < 0) camera_count = 0;
    // Digit 0 gives -1, the free camera. Example: digit 3 with five cameras gives index 2, the
    // third camera. Digit 9 with four cameras gives 3, the last one.
    c.current = (digit < camera_count ? digit : camera_count) - 1;
    // With no cameras every digit ends here on the free camera.
    if (c.current < FREE_CAMERA) c.current = FREE_CAMERA;
    if (c.current == FREE_CAMERA) c.free_chosen = true;
}

namespace {

void aim_at(float &yaw, float &pitch, const float cam[3], const float p[3]) {
    float dx = p[0] - cam[0], dy = p[1] - cam[1], dz = p[2] - cam[2];
    // Yaw is measured from +z toward +x, the same convention that track_camera_view uses to
    // rebuild the direction.
    yaw = std::atan2(dx, dz);
    pitch = std::atan2(dy, std::sqrt(dx * dx + dz * dz));
}

void camera_aim(TrackCamera &cam, bool automatic, bool switched, const float *controls, const CameraTarget &t) {
    const float s = STEP_SECONDS_F;
    float want_yaw, want_pitch;
    if (automatic) {
        float q[3];
        // q is where the target will be one step later. The angle change toward q, divided by the
        // step, gives the target's angular rate as seen from the camera.
        for (int i = 0; i < 3; i++) q[i] = t.position[i] + t.velocity[i] * s;
        float yaw, pitch, qyaw, qpitch;
        aim_at(yaw, pitch, cam.position, t.position);
        aim_at(qyaw, qpitch, cam.position, q);
        float yaw_rate = clampf(wrap_angle(qyaw - yaw) / s, -TWO_PI_F, TWO_PI_F);
        float pitch_rate = clampf(wrap_angle(qpitch - pitch) / s, -TWO_PI_F, TWO_PI_F);
        // A freshly switched camera snaps onto the target instead of swinging over from its old
        // aim.
        if (switched) cam.yaw = yaw, cam.pitch = pitch;
        float d = clampf(wrap_angle(yaw - cam.yaw), -HALF_PI_F, HALF_PI_F);
        // The yaw error is capped at a quarter turn. The target's own rate is added only when it
        // points the same way as the error, which helps the camera catch up but never drags it
        // further off.
        want_yaw = d + (same_sign(yaw_rate, d) ? yaw_rate : 0.0f);
        float pd = pitch - cam.pitch;
        want_pitch = (same_sign(pitch_rate, pd) ? pitch_rate : 0.0f) + pd * QUARTER_PI_F;
        if (switched) cam.yaw_rate = want_yaw, cam.pitch_rate = want_pitch;
        if (cam.framing > 0) {
            float dx = t.position[0] - cam.position[0], dy = t.position[1] - cam.position[1],
                  dz = t.position[2] - cam.position[2];
            float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
            // The result is 2 atan(framing / distance) in degrees. Example: framing 10 at 100 ft
            // gives about 11.4 degrees.
            float want_fov = FOV_FROM_FRAMING * std::atan2(cam.framing, dist);
            if (switched) {
                cam.fov = want_fov;
            } else {
                // Each step the field of view moves by at most s times (2 |diff| + 1): faster for
                // large gaps, with a floor so that small gaps still close.
                float diff = want_fov - cam.fov, most = s * (2.0f * std::fabs(diff) + 1.0f);
                cam.fov += clampf(diff, -most, most);
            }
        }
    } else {
        want_yaw = controls[LC_STEER] * MANUAL_YAW_RATE;
        want_pitch = controls[LC_SHIFT] * QUARTER_PI_F;
    }
    // The rates change by at most pi rad/s each step. A switch has already set them to the wanted
    // values, so in that case nothing ramps.
    cam.yaw_rate = rate_toward(cam.yaw_rate, want_yaw, PI_F * s);
    cam.pitch_rate = rate_toward(cam.pitch_rate, want_pitch, PI_F * s);
    cam.yaw += s * cam.yaw_rate;
    if (cam.yaw > PI_F) cam.yaw -= TWO_PI_F;
    if (cam.yaw < -PI_F) cam.yaw += TWO_PI_F;
    // Pitch is clamped to straight up or down, while yaw wraps.
    cam.pitch = clampf(cam.pitch + s * cam.pitch_rate, -HALF_PI_F, HALF_PI_F);
}

// The camera of the gate the target passed last, -1 none.
int gate_passed_camera(const GateTables *gates, const int *gate_camera, int gates_passed) {
    if (!gates || !gate_camera || gates_passed <= 0) return -1;
    // gates_passed counts sequence positions, so the last gate passed is at position gates_passed
    // - 1.
    int ref = gate_sequence_ref(*gates, gates_passed - 1);
    if (ref < 0) return -1;
    int gate = ref >= GATE_UNCOUNTED ? ref - GATE_UNCOUNTED : ref;
    // Gates beyond the camera table have no camera.
    return gate < GATE_CAMERA_TABLE ? gate_camera[gate] : -1;
}

}  // namespace

void track_camera_step(CameraRig &c, TrackCamera *cameras, int camera_count, const GateTables *gates,
                       const int *gate_camera, const float *controls, const CameraTarget &target,
                       const Terrain *terrain, float fov) {
    const float s = STEP_SECONDS_F;
    bool sit = controls[LC_SIT] > 0.5f;
    // Toggling only on the rise through 0.5 means a held control flips the switching once.
    if (sit && !c.sit_held) c.auto_switch = !c.auto_switch;
    c.sit_held = sit;
    // This also catches a camera count that has shrunk since the camera was selected.
    if (c.current >= camera_count || !cameras) c.current = FREE_CAMERA;

    bool switched = false;
    if (c.current == FREE_CAMERA && !c.free_chosen && cameras && camera_count > 0) {
        // Nobody has placed the free camera yet, so it would look from the
        // map's corner: start on the camera of the viewed rider's last gate,
        // or the track's first.
        int cam = gate_passed_camera(gates, gate_camera, target.present ? target.gates_passed : 0);
        // A gate camera outside the track's list falls back to camera 0.
        c.current = cam >= 0 && cam < camera_count ? cam : 0;
        TrackCamera &first = cameras[c.current];
        if (target.present) aim_at(first.yaw, first.pitch, first.position, target.position);
        switched = true;
    }
    if (c.auto_switch && target.present) {
        int cam = gate_passed_camera(gates, gate_camera, target.gates_passed);
        // Automatic switching never leaves a free camera that is current and chosen.
        if (cam >= 0 && cam < camera_count && cam != c.current && c.current != FREE_CAMERA) {
            c.current = cam;
            switched = true;
        }
    }
    TrackCamera &aimed = c.current == FREE_CAMERA ? c.free : cameras[c.current];
    // Aiming is automatic only while switching is on and a target exists. Otherwise steer and
    // shift turn the camera by hand.
    camera_aim(aimed, c.auto_switch && target.present, switched, controls, target);

    // The throttle and brake fly the free camera whichever camera is current. Throttle adds 80 and
    // the decay below takes 60, so holding it gains about 20 ft/s each second, up to 100.
    if (controls[LC_THROTTLE] > 0.5f) c.free_speed = std::fmin(c.free_speed + 80.0f * s, 100.0f);
    if (controls[LC_FRONT_BRAKE] > 0.5f) c.free_speed = std::fmax(c.free_speed - 80.0f * s, -100.0f);
    c.free_speed = rate_toward(c.free_speed, 0.0f, 60.0f * s);
    // Any real motion marks the free camera as chosen, so it is no longer replaced by a track
    // camera.
    if (std::fabs(c.free_speed) > 0.0001f) {
        c.free_chosen = true;
        TrackCamera &f = c.free;
        float step = c.free_speed * s, cp = std::cos(f.pitch);
        f.position[0] += step * std::sin(f.yaw) * cp;
        f.position[1] += step * std::sin(f.pitch);
        f.position[2] += step * std::cos(f.yaw) * cp;
        if (terrain) {
            float low = camera_ground_height(*terrain, f.position[0], f.position[2], CAMERA_GROUND_RADIUS) +
                        FREE_CAMERA_CLEARANCE;
            // The ground clamp only lifts the camera, and only while it moves.
            if (f.position[1] < low) f.position[1] = low;
        }
    }
    c.free.fov = fov;
}

void track_camera_view(const TrackCamera &cam, FrameView &out) {
    // Zeroing leaves the velocity at 0, which makes the listener stand still.
    std::memset(&out, 0, sizeof out);
    std::memcpy(out.eye, cam.position, sizeof out.eye);
    float cp = std::cos(cam.pitch);
    float dir[3] = {std::sin(cam.yaw) * cp, std::sin(cam.pitch), std::cos(cam.yaw) * cp};
    look_along(dir, out.rotation);
    out.fov = cam.fov;
}

// ---------------------------------------------------------------------------
// [keyframes]
// ---------------------------------------------------------------------------
void keyframe_view(const CameraKeyframe *keys, int count, int tick, FrameView &out) {
    std::memset(&out, 0, sizeof out);
    out.eye_slot = NO_SLOT;
    if (count <= 0) return;
    int i = 0;
    while (i < count && keys[i].tick <= tick) i++;
    float q[4];
    if (i > 0 && i < count) {
        const CameraKeyframe &a = keys[i - 1], &b = keys[i];
        // Example: keys at ticks 100 and 140 with tick 110 give f = 0.25. Equal ticks use a
        // itself.
        float f = a.tick == b.tick ? 0.0f : clamp01((float)(tick - a.tick) / (float)(b.tick - a.tick));
        for (int k = 0; k < 3; k++) out.eye[k] = a.position[k] + (b.position[k] - a.position[k]) * f;
        out.fov = a.fov + (b.fov - a.fov) * f;
        float dot = 0;
        for (int k = 0; k < 4; k++) dot += a.rotation[k] * b.rotation[k];
        // q and -q stand for the same rotation. Flipping a toward b makes the blend take the
        // shorter way.
        float sign = dot < 0 ? -1.0f : 1.0f;
        float len2 = 0;
        for (int k = 0; k < 4; k++) {
            q[k] = sign * a.rotation[k] + (b.rotation[k] - sign * a.rotation[k]) * f;
            len2 += q[k] * q[k];
        }
        float len = std::sqrt(len2);
        // A blend that cancels to zero length falls back to the identity rotation.
        for (int k = 0; k < 4; k++) q[k] = len > 0 ? q[k] / len : (k == 3 ? 1.0f : 0.0f);
    } else {
        // i == 0 means tick lies before the first key, and i == count means it lies after the
        // last.
        const CameraKeyframe &k = keys[i == 0 ? 0 : count - 1];
        std::memcpy(out.eye, k.position, sizeof out.eye);
        out.fov = k.fov;
        std::memcpy(q, k.rotation, sizeof q);
    }
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // The standard rotation matrix of a unit quaternion, row-major.
    const float m[9] = {1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * w * z, 2 * x * z + 2 * w * y,
                        2 * x * y + 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * w * x,
                        2 * x * z - 2 * w * y, 2 * y * z + 2 * w * x, 1 - 2 * x * x - 2 * y * y};
    // The first and third rows negated: the keyframes' axes into the view's.
    for (int c = 0; c < 3; c++) {
        out.rotation[c] = -m[c];
        out.rotation[3 + c] = m[3 + c];
        out.rotation[6 + c] = -m[6 + c];
    }
}
