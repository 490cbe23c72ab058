// Robot riders: personalities, line picking, the riding controller, the
// start procedure and the recovery manoeuvre.
//
// Sections:
//   [helpers]      vectors and body readings
//   [personality]  the personality table
//   [path]         the robot's path, following, progress
//   [pick]         auto_pilot_pick
//   [speed]        auto_pilot_speed
//   [ride]         turn_radius_to, traffic, auto_pilot_ride
//   [recovery]     the recovery manoeuvre
//   [start]        holding, blips, the launch
//   [step]         auto_pilot_step
#include "ai/autopilot.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bike/contact.h"
#include "files/log.h"
#include "files/toolkit.h"
#include "track/surface.h"
#include "track/track.h"


// ---------------------------------------------------------------------------
// [helpers]
// ---------------------------------------------------------------------------
namespace {
constexpr float FAR_RADIUS = 1.0e5f; // ft: a turn wider than this is ridden as a straight line
constexpr float PROGRESS_SPEED = 1.0f; // ft/s toward its target that a robot must average to make progress
constexpr int PROGRESS_SAMPLE_TICKS = TICKS_PER_SECOND / 4; // spacing of the distance samples
// ft the distance to the target must fall over the stall measure's window
constexpr float PROGRESS_FALL = (float)(PROGRESS_SPEED * (PROGRESS_WINDOW - 1) * PROGRESS_SAMPLE_TICKS * STEP_SECONDS);

using V3 = Vec3;
V3 v3(const dReal *p) { return {(float)p[0], (float)p[1], (float)p[2]}; }
V3 lp(const LinePoint &p) { return {p.x, p.y, p.z}; }

V3 to_body(dBodyID body, V3 w) {
    dVector3 r;
    dBodyVectorFromWorld(body, w.x, w.y, w.z, r);
    return v3(r);
}
V3 to_world(dBodyID body, float x, float y, float z) {
    dVector3 r;
    dBodyVectorToWorld(body, x, y, z, r);
    return v3(r);
}

bool rider_off(const BikeState &b) { return rider_is_off(b); }
double clock_s(const RaceSession &r) { return r.tick * STEP_SECONDS; }
int second_gear(const BikeState &b) { return b.model.gear_ratio[1] > 0 ? 1 : 0; }

// The travel axes of a bike: lateral a and backward b (unit, horizontal
// when the velocity is).
void travel_axes(V3 v, float s, V3 &a, V3 &b) {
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
float front_slip(const BikeState &b) {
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
float slip_speed(const WheelContact &w) {
    return sqrtf(w.slip[0] * w.slip[0] + w.slip[1] * w.slip[1] + w.slip[2] * w.slip[2]);
}
} // namespace

// ---------------------------------------------------------------------------
// [personality]
// ---------------------------------------------------------------------------
static const Personality PERSONALITY_TABLE[PERSONALITIES] = {
    {"dalby", 0, 0, 1.0f, 0.2f, 0.4f},
    {"corvin", 2, 1, 10.0f, 0.2f, 0.4f},
    {"fenn", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

int personality_find(const char *name) {
    for (int i = 0; i < PERSONALITIES; i++)
        if (name && strcmp(name, PERSONALITY_TABLE[i].name) == 0) return i;
    log_printf("auto pilot personality '%s' not found\n", name ? name : "");
    return 0;
}

const Personality &personality(int index) {
    return PERSONALITY_TABLE[index < 0 || index >= PERSONALITIES ? 0 : index];
}

// ---------------------------------------------------------------------------
// [path]
// ---------------------------------------------------------------------------
namespace {
void path_reserve(AutoPilot &p, int n) {
    if (n <= p.capacity) return;
    int cap = p.capacity * 2 > n ? p.capacity * 2 : n + 64;
    LinePoint *d = (LinePoint *)mem_alloc((size_t)cap * sizeof(LinePoint));
    if (p.count > 0) memcpy(d, p.path, (size_t)p.count * sizeof(LinePoint));
    free(p.path);
    p.path = d;
    p.capacity = cap;
}

const LinePoint &path_at(const AutoPilot &p, int i) { return p.path[i < 0 ? 0 : (i >= p.count ? p.count - 1 : i)]; }

// The path at fractional position q.
V3 path_pos(const AutoPilot &p, float q) {
    int i = (int)floorf(q);
    float f = q - (float)i;
    V3 a = lp(path_at(p, i)), b = lp(path_at(p, i + 1));
    return a + (b - a) * f;
}

// Advances the target by one when the frame is near it (and not facing
// against the path there).
void path_follow(AutoPilot &p, const BikeState &b, int tick) {
    if (p.count <= 0) return;
    if (p.target >= p.count) {
        p.count = 0;
        p.target = 0;
        return;
    }
    dBodyID frame = b.body[BodyFrame];
    V3 pos = v3(dBodyGetPosition(frame));
    const LinePoint &t = p.path[p.target];
    float dx = t.x - pos.x, dz = t.z - pos.z;
    float d2 = dx * dx + dz * dz;
    float radius = p.recovery == 3 ? 30.0f : 60.0f;
    if (d2 > radius * radius) return;
    if (d2 > 16.0f && p.target > 0) {
        // The path's direction through the target, from the point before
        // it to the point after: where two lines were joined the step
        // between them may run sideways or a little back, and a robot
        // must not be held by that one step.
        const LinePoint &q = p.path[p.target - 1];
        const LinePoint &u = p.target + 1 < p.count ? p.path[p.target + 1] : t;
        V3 fwd = to_world(frame, 0, 0, 1) * -1.0f;
        if (fwd.x * (u.x - q.x) + fwd.z * (u.z - q.z) < 0) return;
    }
    p.target++;
    p.last_advance = tick;
    if (p.recovery > 0) p.recovery--;
    if (p.target >= p.count) {
        p.count = 0;
        p.target = 0;
    }
}
} // namespace

float auto_pilot_progress(const float *f, int t) {
    for (int i = t - 1; i >= 0; i--) {
        if (f[i] >= 0) continue;
        if (i + 1 < t && f[i + 1] > 0) return (float)(i + 1) + clampf(-f[i] / (f[i + 1] - f[i]), 0, 1);
        return (float)(i + 1);
    }
    if (t > 1 && f[1] > 0) return clampf(-f[0] / (f[1] - f[0]), 0, 1);
    return 0;
}

namespace {
// Path progress of the robot (step 3 of the ride): needs the distances
// ahead of the points up to the target.
float path_progress(const AutoPilot &p, const BikeState &b) {
    dBodyID frame = b.body[BodyFrame];
    V3 pos = v3(dBodyGetPosition(frame));
    V3 fwd = to_world(frame, 0, 0, 1) * -1.0f;
    int t = p.target < p.count ? p.target : p.count - 1;
    if (t < 0) return 0;
    // Only the points near the target matter: the search stops at the
    // first point behind the bike, so walk down from the target.
    for (int i = t - 1; i >= 0; i--) {
        float fi = dot(lp(p.path[i]) - pos, fwd);
        if (fi >= 0) continue;
        float fn = dot(lp(p.path[i + 1]) - pos, fwd);
        if (i + 1 < t && fn > 0) return (float)(i + 1) + clampf(-fi / (fn - fi), 0, 1);
        return (float)(i + 1);
    }
    if (t > 1) {
        float f0 = dot(lp(p.path[0]) - pos, fwd), f1 = dot(lp(p.path[1]) - pos, fwd);
        if (f1 > 0) return clampf(-f0 / (f1 - f0), 0, 1);
    }
    return 0;
}

// The take-off index ahead of w (the first airborne pair), -1 for none.
int takeoff_index(const AutoPilot &p, int w) {
    int end = w + 20 < p.count ? w + 20 : p.count;
    for (int i = w; i < end - 1; i++)
        if (p.path[i].speed < 0 && p.path[i + 1].speed < 0) return i;
    return -1;
}
} // namespace

// ---------------------------------------------------------------------------
// [pick]
// ---------------------------------------------------------------------------
static int pick_level(AiSession &ai, const RaceSession &r, int slot) {
    const Personality &pe = personality(ai.riders[slot].pilot.personality);
    if (r.standings_count > 1 && r.standings[0].slot == slot) {
        const StandingsEntry &second = r.standings[1];
        const GateProgress &lead = r.riders[slot].progress;
        int k = second.gates_passed - 1;
        if (k >= 0 && k < lead.tick_count && lead.passing_ticks[k] >= 0 &&
            second.tick - lead.passing_ticks[k] > pe.margin * TICKS_PER_SECOND)
            return pe.leading_level;
    }
    return pe.level;
}

bool auto_pilot_pick(AiSession &ai, RaceSession &r, int slot) {
    AiRider &ar = ai.riders[slot];
    AutoPilot &p = ar.pilot;
    LineStore &s = ai.store;
    BikeState &b = *r.riders[slot].bike;
    int st = lines_stretch_of(s, p.next_stretch);
    if (st < 0) return false;
    if (lines_count(s, st) == 0) {
        // A stretch nobody has ridden cleanly yet: go on to the lines of
        // the next one rather than stop on the course for good.
        int next = lines_stretch_of(s, p.next_stretch + 1);
        if (p.next_stretch == 0 || lines_count(s, next) == 0) return false;
        p.ring[p.next_stretch % PICK_RING] = 0;
        p.next_stretch++;
        st = next;
    }
    int level = pick_level(ai, r, slot);
    V3 pos = v3(dBodyGetPosition(b.body[BodyFrame]));

    float centre[3] = {0, 0, 0}, d_path = 0, last_speed = 0;
    if (p.count >= 3) {
        const LinePoint *e = p.path + p.count - 3;
        lines_turn_centre(e[0], e[1], e[2], centre);
        d_path = hypotf(e[2].x - centre[0], e[2].z - centre[2]);
        last_speed = fabsf(e[2].speed);
    }
    int best_cost = LINE_TIME_NONE;
    for (int k = 0; k < LINES_PER_STRETCH; k++) {
        const RidingLine &l = lines_slot(s, st, k);
        if (l.count > 0) {
            int c = line_cost(l, level);
            if (c < best_cost) best_cost = c;
        }
    }
    int planned = level < LINE_LEVELS ? lines_planned(s, level, st) : 0;
    float tau = (float)clock_s(r);
    float gain = clampf((tau - 40) * 0.05f, 0, 1);
    int win = 0;
    float win_value = -1, win_q = 0, win_m = 0, win_since = 0;
    for (int k = 0; k < LINES_PER_STRETCH; k++) {
        const RidingLine &l = lines_slot(s, st, k);
        if (l.count <= 0) continue;
        float m;
        if (p.count < 3) {
            float d = length(lp(l.points[0]) - pos);
            float t = clampf((100 - d) / 96, 0, 1);
            m = 10 * t * t * t;
        } else if (l.count < 2) {
            m = 0;
        } else {
            float d0 = hypotf(l.points[0].x - centre[0], l.points[0].z - centre[2]);
            float d1 = hypotf(l.points[1].x - centre[0], l.points[1].z - centre[2]);
            float a = clampf((last_speed - fabsf(l.points[0].speed) - 15) * -0.2f, 0, 1);
            float bb = clampf((fabsf(d_path - d0) - 5) * -0.2857143f, 0, 1) * clampf((fabsf(d1 - d0) - 3) * -0.5f, 0, 1);
            m = a * bb * bb * bb;
        }
        int cost = line_cost(l, level);
        float q = cost < 1 ? 1.0f : (float)best_cost / (float)cost;
        if (planned != 0 && l.id == planned) q += gain * (1 - q);
        if (st == 0) q = 0.2f * q + 0.8f;
        float since = (float)((double)(r.tick - l.last_picked) * STEP_SECONDS);
        float value = m + clampf(since / 3, 0, 1) * q;
        if (value > win_value) {
            win_value = value;
            win = k;
            win_q = q;
            win_m = m;
            win_since = since;
        }
    }
    if (win_value <= 0) {
        // Every value is 0: the first slot that holds a line.
        for (int k = 0; k < LINES_PER_STRETCH; k++)
            if (lines_slot(s, st, k).count > 0) {
                win = k;
                break;
            }
    }
    if (s.debug_level >= 1)
        log_printf("auto pilot: picking %d score = %f match = %f last_picked = %f\n", win, win_q, win_m, win_since);
    RidingLine &w = lines_slot(s, st, win);
    const LinePoint &end = w.points[w.count - 1];
    for (int k = 0; k < LINES_PER_STRETCH; k++) {
        RidingLine &l = lines_slot(s, st, k);
        if (l.count <= 0) continue;
        const LinePoint &e = l.points[l.count - 1];
        float dx = e.x - end.x, dy = e.y - end.y, dz = e.z - end.z;
        if (k == win || dx * dx + dy * dy + dz * dz <= 9.0f) l.last_picked = r.tick;
    }
    p.ring[p.next_stretch % PICK_RING] = w.id;
    int drop = p.target - 30;
    if (drop > 0) {
        memmove(p.path, p.path + drop, (size_t)(p.count - drop) * sizeof(LinePoint));
        p.count -= drop;
        p.target -= drop;
    }
    path_reserve(p, p.count + w.count);
    memcpy(p.path + p.count, w.points, (size_t)w.count * sizeof(LinePoint));
    p.count += w.count;
    if (p.next_stretch == 0) {
        // The race's first stretch: aim past the points at the gate, and
        // give the start the time it takes before the stall rule may act.
        p.target = p.count - 1;
        for (int i = 0; i < p.count; i++)
            if (length(lp(p.path[i]) - lp(p.path[0])) > 10) {
                p.target = i;
                break;
            }
        p.last_advance = 30 * TICKS_PER_SECOND;
    }
    p.next_stretch++;
    return true;
}

// ---------------------------------------------------------------------------
// [speed]
// ---------------------------------------------------------------------------
void auto_pilot_speed(BikeState &b, float s, float v_target) {
    ControlInputs &c = b.controls;
    bool off = rider_off(b);
    if (b.wheel[1].depth > 0) {
        float throttle = 0;
        if (s < v_target - 1) throttle = 1;
        else if (s < v_target) throttle = v_target - s;
        controls_set_throttle(c, throttle, off);
        float brake = s >= v_target ? clampf(s - v_target, 0, 1) : 0;
        controls_set_front_brake(c, brake);
        controls_set_rear_brake(c, brake);
        if (b.engine.gear > 0) {
            controls_set_clutch(c, 1);
        } else {
            float rpm = b.engine.omega * 9.549296f;
            controls_set_clutch(c, clampf((rpm - (b.model.shift_down_rpm - 1000)) / 1000, 0, 1));
        }
        return;
    }
    controls_set_front_brake(c, 0);
    controls_set_rear_brake(c, 0);
    dBodyID frame = b.body[BodyFrame];
    float wx = to_body(frame, v3(dBodyGetAngularVel(frame))).x;
    float front_y = (float)dBodyGetPosition(b.body[BodyFrontWheel])[1];
    float rear_y = (float)dBodyGetPosition(b.body[BodyRearWheel])[1];
    if ((rear_y > front_y && wx < 0) || wx < -PI_F / 4) {
        // Nose dropping: drive the rear wheel to lift it.
        controls_set_throttle(c, 1, off);
        controls_set_clutch(c, 0.125f);
        return;
    }
    controls_set_throttle(c, 0, off);
    if (front_y > rear_y + 1 && wx >= -PI_F / 8) {
        // Nose high: the rear brake pulls it down.
        controls_set_clutch(c, 0);
        controls_set_rear_brake(c, 1);
    } else {
        controls_set_clutch(c, 0.125f);
    }
}

// ---------------------------------------------------------------------------
// [ride]
// ---------------------------------------------------------------------------
float turn_radius_to(float x, float y, float rc) {
    if (y <= 0) return x >= 0 ? 10.0f : -10.0f;
    float nx, ny;
    if (!std::isfinite(rc) || fabsf(rc) > FAR_RADIUS) {
        // Riding straight: the nearest point of the travel line.
        nx = 0;
        ny = y;
    } else {
        float dx = x - rc, dy = y;
        float d = sqrtf(dx * dx + dy * dy);
        if (d < 1e-6f) {
            nx = x;
            ny = y;
        } else {
            nx = rc + dx / d * fabsf(rc);
            ny = dy / d * fabsf(rc);
        }
    }
    float xp = x + 2 * (x - nx), yp = y + 2 * (y - ny);
    if (fabsf(xp) < 1e-6f) xp = xp < 0 ? -1e-6f : 1e-6f;
    return (xp * xp + yp * yp) / (2 * xp);
}

namespace {
// Corners of a rider's box in the x-z plane, in the traffic rule's order.
void traffic_box(const float pos[2], const float back[2], float s, float out[4][2]) {
    float lat[2] = {-back[1], back[0]}; // lateral axis: backward turned a quarter
    static const float corner_lat[4] = {-2, -2, 2, 2};
    float corner_back[4] = {-(4 + s), 4, 4, -(4 + s)};
    for (int k = 0; k < 4; k++) {
        out[k][0] = pos[0] + corner_lat[k] * lat[0] + corner_back[k] * back[0];
        out[k][1] = pos[1] + corner_lat[k] * lat[1] + corner_back[k] * back[1];
    }
}

// Side of point p relative to the side from a to b: the sign of the dot
// product with the side's normal, 0 counting as positive.
bool positive_side(const float a[2], const float b[2], const float p[2]) {
    float nx = b[1] - a[1], nz = -(b[0] - a[0]);
    return nx * (p[0] - a[0]) + nz * (p[1] - a[1]) >= 0;
}

// Bit i set: corner i of `other` lies on the positive side of each side k
// of `box`, one mask per side.
void corner_sides(const float box[4][2], const float other[4][2], unsigned mask[4]) {
    for (int k = 0; k < 4; k++) {
        mask[k] = 0;
        for (int i = 0; i < 4; i++)
            if (positive_side(box[k], box[(k + 1) % 4], other[i])) mask[k] |= 1u << i;
    }
}

// Whether the two end corners of side j (corners j and j + 1) lie on
// opposite sides, by a mask of corner_sides.
bool side_straddles(unsigned mask, int j) { return ((mask >> j) ^ (mask >> ((j + 1) % 4))) & 1u; }
} // namespace

bool traffic_boxes_meet(const float pos_a[2], const float back_a[2], float s_a, const float pos_b[2],
                        const float back_b[2], float s_b) {
    float a[4][2], b[4][2];
    traffic_box(pos_a, back_a, s_a, a);
    traffic_box(pos_b, back_b, s_b, b);
    // Each side of this box against every side of the other: two riders
    // on parallel courses have parallel matching sides, which never cross.
    // Each corner is placed against each side once, not once per pair.
    unsigned ma[4], mb[4];
    corner_sides(a, b, ma);
    // No side of this box has corners of the other on both sides of it:
    // nothing can cross.
    if ((ma[0] % 15) == 0 && (ma[1] % 15) == 0 && (ma[2] % 15) == 0 && (ma[3] % 15) == 0) return false;
    corner_sides(b, a, mb);
    for (int k = 0; k < 4; k++)
        for (int j = 0; j < 4; j++)
            if (side_straddles(ma[k], j) && side_straddles(mb[j], k)) return true;
    return false;
}

namespace {
// The rider ahead in the way of this robot, or -1.
int traffic_ahead(const RaceSession &r, int slot, V3 pos, V3 bk, float s) {
    float pa[2] = {pos.x, pos.z};
    float hb = hypotf(bk.x, bk.z);
    float ba[2] = {hb > 0 ? bk.x / hb : 0, hb > 0 ? bk.z / hb : 1};
    float best = 1000000;
    int ahead = -1;
    // A box runs from 4 ft behind its rider to 4 + s ft ahead and is 4 ft
    // wide: every corner lies within this reach of its middle, and boxes
    // whose reaches do not overlap cannot meet. The margin keeps rounding
    // from ever turning away a pair that the full test would take.
    float half = 4 + s / 2;
    float reach = sqrtf(half * half + 4) + 0.05f;
    float mid[2] = {pa[0] - ba[0] * (s / 2), pa[1] - ba[1] * (s / 2)};
    for (int o = 0; o < RACE_SLOTS; o++) {
        const BikeState *ob = r.riders[o].bike;
        if (o == slot || !ob) continue;
        dBodyID of = ob->body[BodyFrame];
        V3 q = v3(dBodyGetPosition(of)), qv = v3(dBodyGetLinearVel(of));
        float dx = q.x - pos.x, dz = q.z - pos.z, d2 = dx * dx + dz * dz;
        if (d2 >= best) continue;
        float qs = length(qv);
        // The middles lie at most s/2 and qs/2 from the riders, and the
        // other's reach is at most 6 + qs/2: far riders go without the rest.
        float coarse = reach + s / 2 + 6 + qs;
        if (d2 > coarse * coarse) continue;
        V3 qa, qb;
        travel_axes(qv, qs, qa, qb);
        float hq = hypotf(qb.x, qb.z);
        float bq[2] = {hq > 0 ? qb.x / hq : 0, hq > 0 ? qb.z / hq : 1};
        // The other must lie further ahead along this robot's travel than
        // this robot along the other's; that costs less than the boxes.
        if (!(dx * ba[0] + dz * ba[1] < -dx * bq[0] - dz * bq[1])) continue;
        float qhalf = 4 + qs / 2;
        float both = reach + sqrtf(qhalf * qhalf + 4);
        float mx = q.x - bq[0] * (qs / 2) - mid[0], mz = q.z - bq[1] * (qs / 2) - mid[1];
        if (mx * mx + mz * mz > both * both) continue;
        float pq[2] = {q.x, q.z};
        if (!traffic_boxes_meet(pa, ba, s, pq, bq, qs)) continue;
        best = d2;
        ahead = o;
    }
    return ahead;
}

// Lean limit by the grip and bank of the ground at a point.
float grip_clamp(const Terrain &t, dBodyID frame, float x, float z, float lam_t, float lam) {
    TerrainVec n = terrain_normal(t, x, z);
    V3 nb = to_body(frame, {n.x, n.y, n.z});
    float bank = atan2f(nb.x, nb.y);
    const SurfaceType &st = t.surfaces[terrain_surface_index(t, x, z)];
    float g = fminf(atanf(st.friction[0][0]), 3 * PI_F / 8);
    return clampf(lam_t, lam - bank - g, lam - bank + g);
}
} // namespace

void auto_pilot_ride(AiSession &ai, RaceSession &r, int slot) {
    AutoPilot &p = ai.riders[slot].pilot;
    BikeState &b = *r.riders[slot].bike;
    ControlInputs &c = b.controls;
    dBodyID frame = b.body[BodyFrame];
    bool off = rider_off(b);

    // 1. Stall.
    if (r.tick - p.last_advance > 3 * TICKS_PER_SECOND) {
        if (p.recovery == 0) auto_pilot_abandon(ai, r, slot);
        p.recovery = 3;
        return;
    }
    // 2.
    controls_set_sit(c, 0, off);

    V3 pos = v3(dBodyGetPosition(frame)), v = v3(dBodyGetLinearVel(frame));
    float s = length(v);
    float lam = bike_lean_angle(frame);
    float rho = to_body(frame, v3(dBodyGetAngularVel(frame))).z;
    V3 a, bk;
    travel_axes(v, s, a, bk);
    float load = 0;
    for (int w = 0; w < 2; w++)
        if (b.wheel[w].depth > 0) load += (float)b.wheel[w].feedback.f1[1];
    float mass = b.total_mass > 0 ? b.total_mass : 1;
    float k = fmaxf(load / (GRAVITY * mass) - 1, 1);
    int n = p.count;

    // 3.-4. Progress and target speed.
    float prog = path_progress(p, b);
    int w = (int)floorf(prog);
    float V = fabsf(path_at(p, w).speed) + (prog - w) * (fabsf(path_at(p, w + 1).speed) - fabsf(path_at(p, w).speed));

    // 5. Take-off ahead.
    int it = takeoff_index(p, w);
    float T = 1000000;
    if (it >= 0 && s > 0) T = length(lp(path_at(p, w)) - pos) / s + (float)(it - w) * 0.25f;

    // 6. Current turn.
    float tl = tanf(lam);
    float rc = fabsf(tl) > 1e-9f ? -s * s / (GRAVITY * k * tl) : 2 * FAR_RADIUS;
    float G = 4, S = PI_F / k;

    // 7. Traffic.
    int ahead = traffic_ahead(r, slot, pos, bk, s);
    if (ahead >= 0) {
        float tau = (float)((r.tick - r.start_tick) * STEP_SECONDS);
        if (tau > 100) tau = 100;
        float f = clampf((tau - 3) / 2, 0, 1) * clampf((120 - tau) / 100, 0, 1);
        float D = 8 * f + 12;
        dBodyID of = r.riders[ahead].bike->body[BodyFrame];
        V3 q = v3(dBodyGetPosition(of)), qv = v3(dBodyGetLinearVel(of));
        V3 M = fabsf(rc) < FAR_RADIUS ? pos + a * rc : pos + a * FAR_RADIUS;
        V3 qq = q - M;
        float qq2 = dot(qq, qq);
        V3 u_vec = qq2 > 0 ? qv - qq * (dot(qv, qq) / qq2) : qv;
        float u = dot(u_vec, bk) < 0 ? length(u_vec) : 0;
        float d = length(q - pos);
        if (d < D) {
            V = fminf(V, (1 - f / 4) * u);
        } else if (u < V) {
            float a1 = (s - u) / 5;
            float x = s * a1 - 2.5f * a1 * a1 - (u * a1 + d);
            if (x > -D) {
                V = V + (u - V) * clampf((x + D) / 3, 0, 1);
                for (int i = 0; i < PICK_RING; i++) p.ring[i] = 0;
            }
        }
    }

    // 8. Aim point.
    V3 A;
    if (r.riders[slot].progress.gates_passed < 1) {
        A = path_pos(p, prog + 4);
    } else {
        int j = 0;
        int end = w + 7 < n ? w + 7 : n;
        for (int i = w + 1; i < end; i++) {
            V3 d = lp(p.path[i]) - pos;
            d.y = 0;
            V3 bh = {bk.x, 0, bk.z};
            if (fabsf(dot(d, a)) > -dot(d, bh) / 8) break;
            j++;
        }
        float kappa = clampf((20 - j) / 17.0f, 0, 1);
        G = 4 * kappa;
        S = kappa * S;
        if (T < 2) {
            float beta = clampf(2 * (2 - T), 0, 1);
            V3 base = lp(path_at(p, w + 3));
            V3 dir = lp(path_at(p, it + 3)) - lp(path_at(p, it));
            A = base + (pos + dir - base) * beta;
        } else if (j > 4 && fabsf(lam) < PI_F / 8) {
            A = path_pos(p, prog + 3);
        } else {
            A = path_pos(p, prog + 2);
        }
    }

    // 9. Turn radius and lean.
    V3 d = A - pos;
    float R = turn_radius_to(dot(d, a), -dot(d, bk), rc);
    float lam_star = atan2f(-s * s / R, GRAVITY * k);

    // 10. Grip limit.
    float lam_t = lam_star;
    const Terrain &ter = r.track->terrain;
    for (int m = 4; m >= 0; m--) {
        const LinePoint &q = path_at(p, w + m);
        lam_t = grip_clamp(ter, frame, q.x, q.z, lam_t, lam);
    }
    {
        dBodyID fw = b.body[BodyFrontWheel];
        V3 fp = v3(dBodyGetPosition(fw)), fv = v3(dBodyGetLinearVel(fw));
        V3 q = fp + fv * 0.25f;
        lam_t = grip_clamp(ter, frame, q.x, q.z, lam_t, lam);
    }
    if (lam_t != lam_star) {
        V = fminf(V, sqrtf(GRAVITY * k * fabsf(R) * tanf(fabsf(lam_t))));
        p.grip_mark = r.tick;
    }

    // 11.-13. Throttle scale, low speed, take-off.
    float fslip = slip_speed(b.wheel[0]);
    float K = clampf((16 - fslip) / 16, 0, 1);
    if (s < 7.5f) {
        lam_t = 0;
        K = 1;
    } else if (s < 10) {
        float e = (s - 7.5f) * 0.4f;
        lam_t = e * lam_t;
        K = 1 - e * (1 - K);
    }
    if (T < 3) {
        float e = clampf((3 - T) / 2, 0, 1);
        K = K + e * (1 - K);
        V = V + e * (fmaxf(fabsf(path_at(p, w).speed) + 2, s) - V);
        float lim = PI_F / 2 - (7 * PI_F / 16) * e;
        lam_t = clampf(lam_t, -lim, lim);
        S = S + clampf((3 - T) / 3, 0, 1) * (PI_F / 8 - S);
    }

    // 14. Roll-rate demand.
    float rs = G * (lam_t - lam);
    if ((rs < 0 && lam >= 0) || (rs >= 0 && lam < 0)) S *= 2;
    rs = clampf(rs, -S, S);

    // 15. Steering lock.
    AssistValues &as = b.control.assist;
    as.full_lock_speed = 1;
    as.restricted_lock_speed = 50;
    as.restricted_lock_angle = (1 + 4 * clampf(fabsf(rs) / PI_F, 0, 1)) * PI_F / 180;

    // 16. Steering.
    float delta = clampf(rs - rho, -0.125f, 0.125f);
    float s1 = 4 * (rho - (rs - delta));
    AssistValues unit = as;
    unit.steering_strength = 1;
    float angle = (float)dJointGetHingeAngle(b.joint[JointSteering]);
    float rate = (float)dJointGetHingeAngleRate(b.joint[JointSteering]);
    float h = arcade_steer_torque(unit, 0, front_slip(b), angle, rate);
    float steer = b.wheel[0].depth <= 0 ? h : h + (s1 - h) * clampf((4 - fslip) / 4, 0, 1);
    controls_set_steer(c, clampf(steer, -1, 1));

    // 17.-18. Speed and throttle shaping.
    auto_pilot_speed(b, s, V);
    float x = K * c.throttle;
    float y;
    if (r.tick <= p.grip_mark + TICKS_PER_SECOND / 8) y = x < 0 ? 0 : fminf(x, p.shaped + 1.0f / 32);
    else y = fminf(fmaxf(x, p.shaped - 1.0f / 32), 1);
    p.shaped = y;
    controls_set_throttle(c, clampf(y, 0, 1), off);
}

// ---------------------------------------------------------------------------
// [recovery]
// ---------------------------------------------------------------------------
static void auto_pilot_recover(AiSession &ai, RaceSession &r, int slot) {
    AutoPilot &p = ai.riders[slot].pilot;
    BikeState &b = *r.riders[slot].bike;
    ControlInputs &c = b.controls;
    dBodyID frame = b.body[BodyFrame];
    bool off = rider_off(b);
    if (r.tick - p.last_advance > 40 * TICKS_PER_SECOND) {
        p.recovery = 3;
        p.target = r.tick % p.count;
        p.last_advance = r.tick;
    }
    float prog = path_progress(p, b);
    int w = (int)floorf(prog);
    int it = takeoff_index(p, w);
    int target = p.target < p.count ? p.target : p.count - 1;
    const LinePoint &tp = p.path[target];
    if (r.tick - p.last_advance > 19 * TICKS_PER_SECOND) {
        // Stuck for good: pull the front wheel toward the target and take
        // half the bike's weight off the ground.
        dBodyID fw = b.body[BodyFrontWheel];
        V3 fp = v3(dBodyGetPosition(fw));
        float dx = tp.x - fp.x, dz = tp.z - fp.z, dl = hypotf(dx, dz);
        float want[3] = {dl > 0 ? 5 * dx / dl : 0, 0, dl > 0 ? 5 * dz / dl : 0};
        const dReal *fv = dBodyGetLinearVel(fw);
        float vel[3] = {(float)fv[0], (float)fv[1], (float)fv[2]};
        float force[3];
        bike_push_force(vel, want, 2000, force);
        dBodyAddForce(fw, force[0], force[1], force[2]);
        dBodyAddForce(frame, 0, 16 * b.total_mass, 0);
        float angle = (float)dJointGetHingeAngle(b.joint[JointSteering]);
        float rate = (float)dJointGetHingeAngleRate(b.joint[JointSteering]);
        controls_set_steer(c, clampf(-(angle + rate) / 4, -1, 1));
        controls_set_sit(c, 1, off);
        controls_set_throttle(c, 0, off);
        controls_set_clutch(c, 0);
        controls_set_front_brake(c, 0);
        controls_set_rear_brake(c, 0);
        return;
    }
    dVector3 rel;
    dBodyGetPosRelPoint(frame, tp.x, tp.y, tp.z, rel);
    float X = (float)rel[0], Z = (float)rel[2];
    V3 v = v3(dBodyGetLinearVel(frame));
    float s = length(v);
    float lam = bike_lean_angle(frame);
    float rho = to_body(frame, v3(dBodyGetAngularVel(frame))).z;
    float V, S;
    controls_set_sit(c, 0, off);
    if (s >= 20) {
        V = 15;
        S = 0.5f;
    } else if (s >= 10) {
        V = 15;
        S = 0.5f * (1.0f / 3 + (2.0f / 3) * 0.1f * (s - 10));
    } else {
        controls_set_sit(c, 1, off);
        S = 1.0f / 6;
        V = fabsf(lam) > 1.0f / 6 ? 5 : 15;
    }
    float lam_t;
    if (fabsf(X) > -Z) lam_t = X >= 0 ? -S : S;
    else lam_t = clampf(0.5f * X / Z, -S, S);
    if (-Z < 4 * fabsf(X) || (it >= 0 && w <= it && it <= w + 8)) p.recovery = 3;
    controls_set_steer(c, clampf(2 * (rho - clampf(4 * (lam_t - lam), -4, 4)), -1, 1));
    auto_pilot_speed(b, s, V);
    // A bike stopped facing up a bank spins its rear wheel at the rev limit
    // and never climbs; easing off as the wheel spins lets it find grip or
    // roll back down to where it can turn.
    controls_set_throttle(c, c.throttle * clampf((16 - slip_speed(b.wheel[1])) / 16, 0, 1), off);
}

// ---------------------------------------------------------------------------
// [start]
// ---------------------------------------------------------------------------
namespace {
float uniform(std::mt19937 &rng) { return (float)((double)rng() / 4294967296.0); }

void start_hold(BikeState &b, float throttle) {
    ControlInputs &c = b.controls;
    bool off = rider_off(b);
    controls_set_front_brake(c, 1);
    controls_set_rear_brake(c, 1);
    controls_set_clutch(c, 0);
    controls_set_steer(c, 0);
    controls_set_sit(c, 1, off);
    controls_set_throttle(c, throttle, off);
    b.engine.auto_shift = false;
    b.engine.gear = second_gear(b);
}

// The start procedure; false once it has handed over to the riding
// controller.
bool auto_pilot_start(AiSession &ai, RaceSession &r, int slot) {
    AutoPilot &p = ai.riders[slot].pilot;
    BikeState &b = *r.riders[slot].bike;
    float clock = (float)clock_s(r);
    float t0 = (float)(r.start_tick * STEP_SECONDS);
    if (clock >= t0 + 5) return false;
    float ready = (float)(r.ready_tick * STEP_SECONDS);
    if (clock < ready) {
        // Waiting: blips of the throttle now and then.
        if (p.sigma == 0) p.sigma = 2 * uniform(ai.rng);
        if (p.sigma >= 0) {
            start_hold(b, 0);
            if (clock > p.sigma) p.sigma = -(clock + 0.25f + 0.5f * uniform(ai.rng));
        } else {
            start_hold(b, 1);
            if (clock > -p.sigma) p.sigma = fminf(clock + 2 + 0.5f * uniform(ai.rng), ready);
        }
        return true;
    }
    if (p.sigma <= ready) p.sigma = ready + 0.125f + 0.375f * uniform(ai.rng);
    if (p.sigma < t0) {
        start_hold(b, 0);
        if (clock > p.sigma) {
            const Personality &pe = personality(p.personality);
            p.sigma = t0 + pe.reaction_lo + uniform(ai.rng) * (pe.reaction_hi - pe.reaction_lo);
        }
        return true;
    }
    if (clock < p.sigma) {
        start_hold(b, 1);
        return true;
    }
    float elapsed = clock - p.sigma;
    if (elapsed >= 2) return false;
    ControlInputs &c = b.controls;
    bool off = rider_off(b);
    float e = clampf(4 * elapsed, 0, 1);
    controls_set_throttle(c, 1, off);
    controls_set_clutch(c, e);
    controls_set_sit(c, 1 - e, off);
    controls_set_front_brake(c, 0);
    controls_set_rear_brake(c, 0);
    controls_set_steer(c, 0);
    if (e < 0.75f) {
        b.engine.auto_shift = false;
        b.engine.gear = second_gear(b);
    } else {
        b.engine.auto_shift = true;
    }
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// [step]
// ---------------------------------------------------------------------------
namespace {
// Keeps the robot's longest time without progress after the first 5 s of
// the race, and where it was then. Progress is a new target, or coming a
// foot nearer the target than at the last progress while the distance fell
// at PROGRESS_SPEED or more over the last 2 s: a bike held in place still
// creeps an inch at a time, and one rocking to and fro only wins back what
// it lost.
void stall_measure(AiRider &ar, const RaceSession &r, const BikeState &b) {
    const AutoPilot &p = ar.pilot;
    if (p.count <= 0) return;
    const LinePoint &t = p.path[p.target < p.count ? p.target : p.count - 1];
    const dReal *at = dBodyGetPosition(b.body[BodyFrame]);
    float d = hypotf(t.x - (float)at[0], t.z - (float)at[2]);
    int sample = (r.tick / PROGRESS_SAMPLE_TICKS) % PROGRESS_WINDOW;
    if (t.x != ar.progress_target[0] || t.z != ar.progress_target[1]) {
        ar.progress_target[0] = t.x;
        ar.progress_target[1] = t.z;
        ar.progress_distance = d;
        ar.progress_tick = r.tick;
        for (float &w : ar.progress_window) w = d;
    } else {
        // The oldest sample, 2 to 2.25 s old, is the next one to be replaced.
        float then = ar.progress_window[(sample + 1) % PROGRESS_WINDOW];
        if (d <= ar.progress_distance - 1.0f && d <= then - PROGRESS_FALL) {
            ar.progress_distance = d;
            ar.progress_tick = r.tick;
        }
    }
    if (r.tick % PROGRESS_SAMPLE_TICKS == 0) ar.progress_window[sample] = d;
    if (r.tick <= r.start_tick + 5 * TICKS_PER_SECOND) ar.progress_tick = r.tick;
    if (r.tick - ar.progress_tick > ar.longest_stall) {
        ar.longest_stall = r.tick - ar.progress_tick;
        ar.stall_at[0] = (float)at[0];
        ar.stall_at[1] = (float)at[2];
    }
}
} // namespace

void auto_pilot_step(AiSession &ai, RaceSession &r, int slot) {
    RaceRider &rd = r.riders[slot];
    if (!rd.bike || !r.track) return;
    BikeState &b = *rd.bike;
    AutoPilot &p = ai.riders[slot].pilot;
    if (p.personality < 0) p.personality = personality_find(rd.personality ? rd.personality : "dalby");

    // 1. Assists.
    b.engine.wheelie_mode = WHEELIE_CUT_ENGINE | WHEELIE_FREE_FRONT;
    b.engine.front_antilock = true;
    b.engine.rear_antilock = true;
    b.engine.auto_shift = true;

    bool off = rider_off(b);
    if (off && !p.was_off) auto_pilot_abandon(ai, r, slot);
    p.was_off = off;

    // 2.-3. Following and picking.
    path_follow(p, b, r.tick);
    if (!rd.progress.finished) stall_measure(ai.riders[slot], r, b);
    if (p.count - p.target < 10 && !rd.progress.finished) auto_pilot_pick(ai, r, slot);

    b.riding_back = p.recovery > 0 && p.count > 0;

    // 4. Nothing to ride.
    if (p.count == 0) {
        ControlInputs &c = b.controls;
        controls_set_throttle(c, 0, off);
        controls_set_clutch(c, 0);
        controls_set_front_brake(c, 1);
        controls_set_rear_brake(c, 1);
        controls_set_steer(c, 0);
        controls_set_sit(c, 1, off);
        return;
    }
    // 5.-6.
    if (auto_pilot_start(ai, r, slot)) return;
    if (p.recovery == 0) auto_pilot_ride(ai, r, slot);
    else auto_pilot_recover(ai, r, slot);
}
