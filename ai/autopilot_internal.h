// The robot riders' shared pieces: vector and body readings, and the path
// queries that the line picking, the riding controller and the recovery
// all use. Only ai/ includes this.
#pragma once
#include <cmath>

#include "ai/autopilot.h"
#include "bike/contact.h"
#include "files/toolkit.h"

namespace autopilot_internal {

using V3 = Vec3;
inline V3 v3(const dReal *p) { return {(float)p[0], (float)p[1], (float)p[2]}; }
inline V3 lp(const LinePoint &p) { return {p.x, p.y, p.z}; }

inline V3 to_body(dBodyID body, V3 w) {
    dVector3 r;
    dBodyVectorFromWorld(body, w.x, w.y, w.z, r);
    return v3(r);
}
inline V3 to_world(dBodyID body, float x, float y, float z) {
    dVector3 r;
    dBodyVectorToWorld(body, x, y, z, r);
    return v3(r);
}

inline bool rider_off(const BikeState &b) { return rider_is_off(b); }
inline double clock_s(const RaceSession &r) { return r.tick * STEP_SECONDS; }
inline int second_gear(const BikeState &b) { return b.model.gear_ratio[1] > 0 ? 1 : 0; }

// The travel axes of a bike: lateral a and backward b (unit, horizontal
// when the velocity is).
inline void travel_axes(V3 v, float s, V3 &a, V3 &b) {
    if (s <= 0) {
        a = {1, 0, 0};
        b = {0, 0, 1};
        return;
    }
    a = {-v.z / s, 0, v.x / s};
    b = {-v.x / s, -v.y / s, -v.z / s};
}
// Slip angle of the front tyre, as the steering models measure it: the
// front wheel's velocity in the upper fork's axes, across the wheel against
// along it in the plane normal to the steering axis.
inline float front_slip(const BikeState &b) {
    const float *up = b.model.fork_upper_pos, *lo = b.model.fork_lower_pos;
    V3 u = {up[0] - lo[0], up[1] - lo[1], up[2] - lo[2]};
    float l = length(u);
    u = l > 0 ? u * (1 / l) : V3{0, 1, 0};
    V3 w = to_body(b.body[BodyForkUpper], v3(dBodyGetLinearVel(b.body[BodyFrontWheel])));
    float a = w.x;
    float c = w.y * -u.z + w.z * u.y;
    return a * a + c * c > 1 ? -atan2f(a, -c) : 0;
}

// Speed of the wheel's material point at its ground contact, ft/s.
inline float slip_speed(const WheelContact &w) {
    return sqrtf(w.slip[0] * w.slip[0] + w.slip[1] * w.slip[1] + w.slip[2] * w.slip[2]);
}

// ---------------------------------------------------------------------------
// The robot's path (ai/autopilot_path.cpp)
// ---------------------------------------------------------------------------
inline const LinePoint &path_at(const AutoPilot &p, int i) { return p.path[i < 0 ? 0 : (i >= p.count ? p.count - 1 : i)]; }
// Makes room for n points, keeping those there.
void path_reserve(AutoPilot &p, int n);
// The path at fractional position q.
V3 path_pos(const AutoPilot &p, float q);
// Advances the target by one when the frame is near it (and not facing
// against the path there).
void path_follow(AutoPilot &p, const BikeState &b, int tick);
// Path progress of the robot: the fractional path position it has passed
// (auto_pilot_progress), kept as the pilot's last progress.
float path_progress(AutoPilot &p, const BikeState &b);
// The take-off index ahead of w (the first airborne pair), -1 for none.
int takeoff_index(const AutoPilot &p, int w);
// Points in the air from take-off index it on, up to the path's end.
int flight_points(const AutoPilot &p, int it);

} // namespace autopilot_internal
