// Robot riders: the riding controller, its speed hold, the traffic check
// against riders ahead and the line round a stopped rider.
//
// Sections:
//   [speed]        auto_pilot_speed
//   [ride]         turn_radius_to, traffic, passing, auto_pilot_ride
#include "ai/autopilot.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bike/contact.h"
#include "files/log.h"
#include "files/toolkit.h"
#include "track/surface.h"
#include "track/track.h"
#include "ai/autopilot_internal.h"

using namespace autopilot_internal;

namespace {
constexpr float FAR_RADIUS = 1.0e5f; // ft: a turn wider than this is ridden as a straight line
constexpr float FOLLOW_GAP = 8.0f;    // ft between frames kept behind a rider at any speed
constexpr float FOLLOW_TIME = 0.35f;  // s of the robot's own speed added to that gap
// Braking a robot plans on when it closes on a slower rider further up its
// path: it slows so that it could still come down to that rider's speed at
// this rate by the time it reaches the gap it keeps behind him.
constexpr float CLOSE_BRAKE = 12.0f;  // ft/s^2
constexpr float CLOSE_WIDTH = 3.0f;   // ft either side of the path a rider is in the way
constexpr float CLOSE_LIP_TIME = 0.5f; // s before a take-off in which closing does not brake
constexpr int CLOSE_EVERY = 2;         // steps between workings-out of the closing speed
constexpr float FOLLOW_JUMP_SHARE = 0.7f; // share of a flown jump's take-off speed from which a rider ahead no longer holds a robot back on the way to the lip
constexpr int JUMP_POINTS = 5;        // line points in the air from which a flight is a jump, not a hop
constexpr float HOP_TURN = 8.0f;      // degrees the line still turns onto a hop's take-off to be followed there
constexpr float DAB_SPEED = 10.0f;    // ft/s: below this a foot starts to go down
constexpr float DAB_SPEED_BAND = 2.5f; // ft/s further down it is fully down
// Share of a surface's friction the grip limit leans to. The first friction
// value is the most the tyre gives, at a slip of 1 ft/s: leaned that far,
// the slip of a bump or a landing put the front into a slide the steering
// could not bring back, and the bike fell into the turn.
constexpr float GRIP_SHARE = 0.7f;
constexpr float WHEELIE_RISE = 0.5f; // ft the front axle stands above the rear in a wheelie that is cut
} // namespace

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
constexpr float STOPPED_SPEED = 4.0f; // ft/s: a rider slower than this (or off the bike) is passed, not followed

// Every rider's frame position and speed in this tick, its traffic box,
// and the riders off the bike or all but stopped: the bodies move only in
// the world step, so one reading serves every robot.
void traffic_read(AiSession &ai, const RaceSession &r) {
    if (ai.traffic_tick == r.tick) return;
    ai.traffic_tick = r.tick;
    ai.traffic_count = 0;
    ai.stopped_count = 0;
    for (int o = 0; o < RACE_SLOTS; o++) {
        TrafficRider &t = ai.traffic[o];
        const BikeState *ob = r.riders[o].bike;
        if (!ob) continue;
        ai.traffic_slots[ai.traffic_count++] = o;
        dBodyID of = ob->body[BodyFrame];
        t.position = v3(dBodyGetPosition(of));
        V3 v = v3(dBodyGetLinearVel(of));
        t.speed = length(v);
        V3 qa, qb;
        travel_axes(v, t.speed, qa, qb);
        float hq = planar_length(qb.x, qb.z);
        t.back[0] = hq > 0 ? qb.x / hq : 0;
        t.back[1] = hq > 0 ? qb.z / hq : 1;
        float qhalf = 4 + t.speed / 2;
        t.reach = sqrtf(qhalf * qhalf + 4);
        t.middle[0] = t.position.x - t.back[0] * (t.speed / 2);
        t.middle[1] = t.position.z - t.back[1] * (t.speed / 2);
        t.stopped = rider_off(*ob) || t.speed < STOPPED_SPEED;
        if (t.stopped) ai.stopped[ai.stopped_count++] = o;
    }
}

// The rider ahead in the way of this robot, or -1; `passed` (a slot or -1)
// is being ridden round and does not count.
int traffic_ahead(AiSession &ai, const RaceSession &r, int slot, V3 pos, V3 bk, float s, int passed) {
    traffic_read(ai, r);
    float pa[2] = {pos.x, pos.z};
    float hb = planar_length(bk.x, bk.z);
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
    for (int n = 0; n < ai.traffic_count; n++) {
        int o = ai.traffic_slots[n];
        if (o == slot || o == passed) continue;
        const TrafficRider &other = ai.traffic[o];
        V3 q = other.position;
        float dx = q.x - pos.x, dz = q.z - pos.z, d2 = dx * dx + dz * dz;
        if (d2 >= best) continue;
        float qs = other.speed;
        // The middles lie at most s/2 and qs/2 from the riders, and the
        // other's reach is at most 6 + qs/2: far riders go without the rest.
        float coarse = reach + s / 2 + 6 + qs;
        if (d2 > coarse * coarse) continue;
        const float *bq = other.back;
        // The other must lie further ahead along this robot's travel than
        // this robot along the other's; that costs less than the boxes.
        if (!(dx * ba[0] + dz * ba[1] < -dx * bq[0] - dz * bq[1])) continue;
        float both = reach + other.reach;
        float mx = other.middle[0] - mid[0], mz = other.middle[1] - mid[1];
        if (mx * mx + mz * mz > both * both) continue;
        float pq[2] = {q.x, q.z};
        if (!traffic_boxes_meet(pa, ba, s, pq, bq, qs)) continue;
        best = d2;
        ahead = o;
    }
    return ahead;
}

// Passing: a rider who is off the bike or all but stopped is no one to
// follow; the robot rides round it on the side with more course, slowing
// only to a speed it can swerve at, instead of queueing behind it.
constexpr float PASS_CLEARANCE = 6.0f;   // ft from the stopped rider's frame to the passing line
constexpr float PASS_TIGHT = 3.0f;       // ft: the least clearance taken where the course is narrow
constexpr float PASS_BIKE_HALF = 1.5f;   // ft: half a bike's width, kept inside the course
constexpr float PASS_ROOM_REACH = 16.0f; // ft of course searched beside a stopped rider
constexpr int PASS_LOOK_POINTS = 12;     // path segments ahead searched (3 s of riding)
constexpr float PASS_BEHIND = 8.0f;      // ft past the stopped rider until the robot returns to its path
constexpr float PASS_GATE_NEAR = 60.0f;  // ft: a stopped rider this near a gate is passed through the gate
constexpr float PASS_GATE_MARGIN = 2.0f; // ft kept inside the end of a gate's passing zone
constexpr float PASS_SPEED = 22.0f;      // ft/s: the most speed while swerving round
constexpr float PASS_TIGHT_SPEED = 12.0f; // ft/s: the most speed through a narrow gap

struct PassPlan {
    int obstacle;  // slot of the rider passed, -1 none
    float shift;   // ft, passing line's offset from the path along (nx, nz)
    float nx, nz;  // unit horizontal normal of the path beside the rider passed
    float ahead;   // ft along the path from the robot to that rider (negative once alongside)
    bool tight;    // the course is narrower there than the clearance wants
};

// Feet of course from q along (dx, dz), up to the reach.
float course_room(const AiSession &ai, const Terrain &t, V3 q, float dx, float dz) {
    for (float d = 1; d <= PASS_ROOM_REACH; d += 1)
        if (!ai.course_ground[terrain_surface_index(t, q.x + dx * d, q.z + dz * d)]) return d - 1;
    return PASS_ROOM_REACH;
}

// The path's next segments from w - 1 on, as path_place measures points
// against them: worked out once for all the stopped riders a robot looks at.
struct PathSegments {
    int count;
    const LinePoint *start[PASS_LOOK_POINTS + 1];
    float sx[PASS_LOOK_POINTS + 1], sz[PASS_LOOK_POINTS + 1]; // unit direction
    float length[PASS_LOOK_POINTS + 1];
    float run[PASS_LOOK_POINTS + 1]; // distance along the path from the robot's progress to the start
};

// Segments starting further than `most` ft along the path are left out.
void path_segments(const AutoPilot &p, float prog, PathSegments &out, float most = 1e30f) {
    int w = (int)floorf(prog);
    int first = w - 1 > 0 ? w - 1 : 0;
    // Distance along the path from the robot back to segment `first`.
    float lw = planar_length(path_at(p, w + 1).x - path_at(p, w).x, path_at(p, w + 1).z - path_at(p, w).z);
    float run = -(prog - w) * lw;
    if (first < w) run -= planar_length(path_at(p, w).x - path_at(p, first).x, path_at(p, w).z - path_at(p, first).z);
    out.count = 0;
    for (int i = first; i < w + PASS_LOOK_POINTS && i + 1 < p.count && run <= most; i++) {
        const LinePoint &a = p.path[i], &b = p.path[i + 1];
        float sx = b.x - a.x, sz = b.z - a.z, l = planar_length(sx, sz);
        if (l < 1e-3f) continue;
        int k = out.count++;
        out.start[k] = &a;
        out.sx[k] = sx / l;
        out.sz[k] = sz / l;
        out.length[k] = l;
        out.run[k] = run;
        run += l;
    }
}

// Where a point lies against the path's next segments: the nearest
// segment's normal, the signed offset along it and the distance along the
// path from the robot's progress. False when the path has no segment there.
bool path_place(const PathSegments &g, V3 q, float &e, float &along, float &nx, float &nz) {
    float best = 1e9f;
    bool found = false;
    for (int k = 0; k < g.count; k++) {
        const LinePoint &a = *g.start[k];
        float sx = g.sx[k], sz = g.sz[k];
        float t = clampf((q.x - a.x) * sx + (q.z - a.z) * sz, 0, g.length[k]);
        float ox = q.x - (a.x + sx * t), oz = q.z - (a.z + sz * t);
        float d2 = ox * ox + oz * oz;
        if (d2 < best) {
            best = d2;
            nx = sz;
            nz = -sx;
            e = ox * nx + oz * nz;
            along = g.run[k] + t;
            found = true;
        }
    }
    return found;
}

// The stopped rider nearest ahead on the robot's path within `reach` ft,
// and the line round it.
PassPlan pass_plan(AiSession &ai, const RaceSession &r, int slot, const AutoPilot &p, float prog, V3 pos, float reach) {
    PassPlan plan = {-1, 0, 0, 0, 0, false};
    traffic_read(ai, r);
    PathSegments segments;
    segments.count = -1; // not yet worked out
    for (int k = 0; k < ai.stopped_count; k++) {
        int o = ai.stopped[k];
        if (o == slot) continue;
        V3 q = ai.traffic[o].position;
        float dx = q.x - pos.x, dz = q.z - pos.z;
        float near = reach + PASS_CLEARANCE + PASS_BEHIND; // straight-line bound of what lies within reach along the path
        if (dx * dx + dz * dz > near * near) continue;
        float e, along, nx, nz;
        if (segments.count < 0) path_segments(p, prog, segments);
        if (!path_place(segments, q, e, along, nx, nz)) continue;
        if (along < -PASS_BEHIND || fabsf(e) >= PASS_CLEARANCE) continue;
        if (plan.obstacle >= 0 && along >= plan.ahead) continue;
        plan = {o, e, nx, nz, along, false};
    }
    if (plan.obstacle < 0) return plan;
    // The course on either side of it, shortened by other stopped riders
    // beside it.
    const Terrain &t = r.track->terrain;
    V3 q = ai.traffic[plan.obstacle].position;
    float room_pos = course_room(ai, t, q, plan.nx, plan.nz), room_neg = course_room(ai, t, q, -plan.nx, -plan.nz);
    for (int k = 0; k < ai.stopped_count; k++) {
        int o = ai.stopped[k];
        if (o == slot || o == plan.obstacle) continue;
        V3 q2 = ai.traffic[o].position;
        float lx = q2.x - q.x, lz = q2.z - q.z;
        float lat = lx * plan.nx + lz * plan.nz;
        if (fabsf(lx * plan.nz - lz * plan.nx) > PASS_CLEARANCE) continue; // not beside it
        if (lat > 0) room_pos = min_number(room_pos, lat - PASS_CLEARANCE);
        else room_neg = min_number(room_neg, -lat - PASS_CLEARANCE);
    }
    // Near the next timing gates the line must also stay inside the gate.
    const GateTables &g = r.track->gates;
    for (int k = 0; k < 2; k++) {
        int gi = gate_sequence_gate(g, r.riders[slot].progress.gates_passed + k);
        if (gi < 0 || gi >= g.gate_count) continue;
        const TimingGate &tg = g.gates[gi];
        float gx = tg.position[0] - q.x, gz = tg.position[2] - q.z;
        if (gx * gx + gz * gz > PASS_GATE_NEAR * PASS_GATE_NEAR) continue;
        float gl = gx * plan.nx + gz * plan.nz;
        room_pos = min_number(room_pos, gl + tg.radius - PASS_GATE_MARGIN);
        room_neg = min_number(room_neg, tg.radius - gl - PASS_GATE_MARGIN);
    }
    float e = plan.shift;
    bool ok_pos = room_pos >= PASS_CLEARANCE + PASS_BIKE_HALF, ok_neg = room_neg >= PASS_CLEARANCE + PASS_BIKE_HALF;
    if (ok_pos && ok_neg) plan.shift = fabsf(e + PASS_CLEARANCE) <= fabsf(e - PASS_CLEARANCE) ? e + PASS_CLEARANCE : e - PASS_CLEARANCE;
    else if (ok_pos) plan.shift = e + PASS_CLEARANCE;
    else if (ok_neg) plan.shift = e - PASS_CLEARANCE;
    else {
        plan.tight = true;
        float room = max_number(room_pos, room_neg);
        float c = max_number(room - PASS_BIKE_HALF, PASS_TIGHT);
        plan.shift = room_pos >= room_neg ? e + c : e - c;
    }
    return plan;
}

// Closing on a slower rider further up the path: the box of traffic_ahead
// reaches only a second ahead along the robot's heading, and a robot at
// 35 ft/s that met a rider crawling over a double 25 ft ahead could no
// longer brake in time, ran into him, and was put down with him. The riders
// placed within CLOSE_WIDTH of the path's next segments and at most `reach`
// ft along it are looked at; the speed returned lets the robot come down to
// the nearest one's speed along the path at CLOSE_BRAKE by the time it is
// `gap` behind him. Stopped riders, the only ones ridden round, are left
// out. Returns a very large speed when there is nobody to close on;
// `closing` gets that rider's speed along the path.
float closing_speed(AiSession &ai, const RaceSession &r, int slot, const AutoPilot &p, float prog, V3 pos, float reach,
                    float gap, float &closing) {
    traffic_read(ai, r);
    float cap = 1000000;
    closing = 0;
    PathSegments segments;
    segments.count = -1; // not yet worked out
    float box[4] = {0, 0, 0, 0}; // x and z bounds of the segments, widened by CLOSE_WIDTH
    for (int n = 0; n < ai.traffic_count; n++) {
        int o = ai.traffic_slots[n];
        if (o == slot) continue;
        const TrafficRider &t = ai.traffic[o];
        float dx = t.position.x - pos.x, dz = t.position.z - pos.z;
        float d2 = dx * dx + dz * dz;
        if (d2 > reach * reach || t.stopped) continue;
        if (segments.count < 0) {
            path_segments(p, prog, segments, reach);
            // A rider further than CLOSE_WIDTH from every segment is not in
            // the way: outside their bounds widened by that, he is not placed.
            box[0] = box[2] = 1e30f, box[1] = box[3] = -1e30f;
            for (int k = 0; k < segments.count; k++) {
                const LinePoint &a = *segments.start[k];
                float bx = a.x + segments.sx[k] * segments.length[k], bz = a.z + segments.sz[k] * segments.length[k];
                box[0] = min_number(box[0], min_number(a.x, bx)), box[1] = max_number(box[1], max_number(a.x, bx));
                box[2] = min_number(box[2], min_number(a.z, bz)), box[3] = max_number(box[3], max_number(a.z, bz));
            }
            box[0] -= CLOSE_WIDTH, box[1] += CLOSE_WIDTH, box[2] -= CLOSE_WIDTH, box[3] += CLOSE_WIDTH;
        }
        V3 q = t.position;
        if (q.x < box[0] || q.x > box[1] || q.z < box[2] || q.z > box[3]) continue;
        float e, along, nx, nz;
        if (!path_place(segments, q, e, along, nx, nz)) continue;
        if (along <= 0 || along > reach || fabsf(e) >= CLOSE_WIDTH) continue;
        // The segment runs along (-nz, nx); the rider travels against its back axis.
        float u = max_number(-(t.back[0] * -nz + t.back[1] * nx) * t.speed, 0);
        float v = u + sqrtf(2 * CLOSE_BRAKE * max_number(along - gap, 0));
        if (v < cap) cap = v, closing = u;
    }
    return cap;
}

// A surface's grip angle, worked out once for the points of one step that
// lie on the same surface.
struct GripAngle {
    int surface; // -1 before the first point
    float angle;
};

// Lean limit by the grip and bank of the ground at a point.
float grip_clamp(const Terrain &t, dBodyID frame, float x, float z, float lam_t, float lam, GripAngle &grip) {
    TerrainVec n = terrain_normal(t, x, z);
    V3 nb = to_body(frame, {n.x, n.y, n.z});
    float bank = atan2f(nb.x, nb.y);
    int surface = terrain_surface_index(t, x, z);
    if (surface != grip.surface) {
        grip.surface = surface;
        grip.angle = min_number(atanf(GRIP_SHARE * t.surfaces[surface].friction[0][0]), 3 * PI_F / 8);
    }
    float g = grip.angle;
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
    V3 pos = v3(dBodyGetPosition(frame)), v = v3(dBodyGetLinearVel(frame));
    float s = length(v);
    // 2. Sit; at walking pace a foot goes down: crawling in a queue or
    // setting off again the steering alone cannot hold the bike up, and a
    // bike that tips over there costs a fall.
    controls_set_sit(c, clampf((DAB_SPEED - s) / DAB_SPEED_BAND, 0, 1), off);
    float lam = bike_lean_angle(frame);
    V3 spin = to_body(frame, v3(dBodyGetAngularVel(frame))); // x: pitch rate, z: roll rate
    float rho = spin.z;
    V3 a, bk;
    travel_axes(v, s, a, bk);
    float load = 0;
    for (int w = 0; w < 2; w++)
        if (b.wheel[w].depth > 0) load += (float)b.wheel[w].feedback.f1[1];
    float mass = b.total_mass > 0 ? b.total_mass : 1;
    float k = max_number(load / (GRAVITY * mass) - 1, 1);
    int n = p.count;

    // 3.-4. Progress and target speed.
    float prog = path_progress(p, b);
    int w = (int)floorf(prog);
    float V = fabsf(path_at(p, w).speed) + (prog - w) * (fabsf(path_at(p, w + 1).speed) - fabsf(path_at(p, w).speed));

    // 5. Take-off ahead.
    int it = takeoff_index(p, w);
    float T = 1000000;
    if (it >= 0 && s > 0) T = length(lp(path_at(p, w)) - pos) / s + (float)(it - w) * 0.25f;
    // A hop over a roller (a short flight) is lined up on the line itself:
    // the robot keeps steering back across to where the line takes off
    // instead of flying on along the take-off from wherever it happens to
    // be, which over a row of rollers walks it off the course.
    bool hop = it >= 0 && flight_points(p, it) < JUMP_POINTS;

    // 6. Current turn.
    float tl = tanf(lam);
    float rc = fabsf(tl) > 1e-9f ? -s * s / (GRAVITY * k * tl) : 2 * FAR_RADIUS;
    float G = 4, S = PI_F / k;

    // 7. Traffic: a stopped rider on the path is ridden round; any other
    // rider in the way is followed, a speed-dependent gap behind.
    float pass_reach = 1.5f * s + 15; // ft along the path: the swerve starts this far before the stopped rider
    PassPlan pass = pass_plan(ai, r, slot, p, prog, pos, pass_reach);
    // Not while lining up for a take-off or in the air: the jump is taken
    // as recorded, and the swerve comes after the landing.
    bool airborne = b.wheel[0].depth <= 0 && b.wheel[1].depth <= 0;
    bool passing = pass.obstacle >= 0 && pass.ahead < pass_reach && T >= 3 && !airborne;
    if (passing) V = min_number(V, pass.tight ? PASS_TIGHT_SPEED : PASS_SPEED);
    int ahead = traffic_ahead(ai, r, slot, pos, bk, s, passing ? pass.obstacle : -1);
    // Inside the gap kept behind the rider ahead, the speed it leaves is a
    // limit nothing later raises, a take-off included: rolling a jump short
    // costs less than riding into the back of a bike on its face. Not at a
    // jump the line flies behind a rider nearly as fast (below).
    float follow_cap = 1000000, ahead_speed = 0;
    // A gap that grows with the speed: a rider ahead who brakes or lands
    // short must not meet this robot's front wheel.
    float gap = FOLLOW_GAP + FOLLOW_TIME * s;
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
        if (d < gap) V = min_number(V, max_number(u - (gap - d), 0));
        if (d < D) {
            V = min_number(V, (1 - f / 4) * u);
        } else if (u < V) {
            float a1 = (s - u) / 5;
            float x = s * a1 - 2.5f * a1 * a1 - (u * a1 + d);
            if (x > -D) {
                V = V + (u - V) * clampf((x + D) / 3, 0, 1);
                for (int i = 0; i < PICK_RING; i++) p.ring[i] = 0;
            }
        }
        if (d < gap || d < D) follow_cap = V, ahead_speed = u;
    }
    {
        float reach = gap + s * s / (2 * CLOSE_BRAKE);
        // Worked out every CLOSE_EVERY steps, each robot in its turn (the
        // riders it looks at move a foot or so in between), and at once when
        // it rides on after a start, a fall or a recovery.
        if ((r.tick + slot) % CLOSE_EVERY == 0 || r.tick - p.close_tick >= CLOSE_EVERY) {
            p.close_cap = closing_speed(ai, r, slot, p, prog, pos, reach, gap, p.close_speed);
            p.close_tick = r.tick;
        }
        float cap = p.close_cap, u = p.close_speed;
        // Not on the face of a roller or a jump: braking there pitched the
        // bike onto its nose for the flight, and it landed leaning and fell.
        // The robot coasts over the lip and brakes once it is down.
        if (T < CLOSE_LIP_TIME) cap = max_number(cap, min_number(s, V));
        if (cap < V) V = cap;
        if (cap < follow_cap) follow_cap = cap, ahead_speed = u;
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
            V3 aim = pos + dir;
            if (hop) {
                // Across to the line: the offset from the take-off point
                // less its part along the flight. Where the line still
                // turns onto the take-off, the flight run straight back lies
                // outside the turn and the robot would straighten up too
                // early and be thrown wide: the offset is then taken from
                // the line beside the robot.
                V3 back = lp(path_at(p, it)) - pos;
                V3 ld = path_pos(p, prog + 1) - path_pos(p, prog);
                float l1 = sqrtf(ld.x * ld.x + ld.z * ld.z), l2 = sqrtf(dir.x * dir.x + dir.z * dir.z);
                if (l1 > 0 && l2 > 0 && (ld.x * dir.x + ld.z * dir.z) / (l1 * l2) < cosf(HOP_TURN * PI_F / 180))
                    back = path_pos(p, prog) - pos;
                float dl2 = dir.x * dir.x + dir.z * dir.z;
                float along = dl2 > 0 ? (back.x * dir.x + back.z * dir.z) / dl2 : 0;
                aim.x += back.x - dir.x * along;
                aim.z += back.z - dir.z * along;
            }
            A = base + (aim - base) * beta;
        } else if (j > 4 && fabsf(lam) < PI_F / 8) {
            A = path_pos(p, prog + 3);
        } else {
            A = path_pos(p, prog + 2);
        }
    }

    if (passing) {
        A.x += pass.nx * pass.shift;
        A.z += pass.nz * pass.shift;
    }

    // 9. Turn radius and lean.
    V3 d = A - pos;
    float R = turn_radius_to(dot(d, a), -dot(d, bk), rc);
    float lam_star = atan2f(-s * s / R, GRAVITY * k);

    // 10. Grip limit.
    float lam_t = lam_star;
    const Terrain &ter = r.track->terrain;
    GripAngle grip{-1, 0};
    for (int m = 4; m >= 0; m--) {
        const LinePoint &q = path_at(p, w + m);
        lam_t = grip_clamp(ter, frame, q.x, q.z, lam_t, lam, grip);
    }
    {
        dBodyID fw = b.body[BodyFrontWheel];
        V3 fp = v3(dBodyGetPosition(fw)), fv = v3(dBodyGetLinearVel(fw));
        V3 q = fp + fv * 0.25f;
        lam_t = grip_clamp(ter, frame, q.x, q.z, lam_t, lam, grip);
    }
    if (lam_t != lam_star) {
        V = min_number(V, sqrtf(GRAVITY * k * fabsf(R) * tanf(fabsf(lam_t))));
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
        V = V + e * (max_number(fabsf(path_at(p, w).speed) + 2, s) - V);
        // Upright for the take-off, but never more upright than the line
        // itself leans there: a line still turning up the face is followed
        // round, or the robot leaves the lip wide of it.
        float lean0 = fabsf(path_at(p, w).lean), lean1 = fabsf(path_at(p, w + 1).lean);
        float lean = lean0 + (prog - w) * (lean1 - lean0);
        float lim = max_number(PI_F / 2 - (7 * PI_F / 16) * e, lean);
        lam_t = clampf(lam_t, -lim, lim);
        S = S + clampf((3 - T) / 3, 0, 1) * (PI_F / 8 - S);
        // A jump the line flies (no hop) is cleared only at its take-off
        // speed: held back to the gap behind a rider climbing the face a
        // little slower, the robot left the lip short, landed on the knuckle
        // and was thrown off. A rider ahead going at least FOLLOW_JUMP_SHARE
        // of that speed is in the air ahead of it by then; a slower one, on
        // the lip or the landing, still holds it back.
        bool flies_clear = !hop && ahead_speed >= FOLLOW_JUMP_SHARE * fabsf(path_at(p, it).speed);
        if (!flies_clear) V = min_number(V, follow_cap);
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
    if (r.tick <= p.grip_mark + TICKS_PER_SECOND / 8) y = x < 0 ? 0 : min_number(x, p.shaped + 1.0f / 32);
    else y = min_number(max_number(x, p.shaped - 1.0f / 32), 1);
    // Front wheel up with the rear on the ground (a roller or a bump threw
    // it up): the steering has nothing to hold the bike up with, and drive
    // keeps the front up while the bike tips over. Off the throttle until
    // the front comes down. Not on the lip of a jump, where the front leaves
    // first and the drive keeps the nose from dropping in the flight.
    bool jump_lip = it >= 0 && !hop && T < 0.5f;
    if (b.wheel[0].depth <= 0 && b.wheel[1].depth > 0 && !jump_lip) {
        float front_y = (float)dBodyGetPosition(b.body[BodyFrontWheel])[1];
        float rear_y = (float)dBodyGetPosition(b.body[BodyRearWheel])[1];
        if (spin.x > 0 || front_y > rear_y + WHEELIE_RISE) y = 0;
    }
    p.shaped = y;
    controls_set_throttle(c, clampf(y, 0, 1), off);
}

