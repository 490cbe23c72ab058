// Robot riders: the robot's path (reserving, following, progress) and the
// line it picks at each pick point.
//
// Sections:
//   [path]         the robot's path, following, progress
//   [pick]         auto_pilot_pick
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

// [path]
// ---------------------------------------------------------------------------
namespace autopilot_internal {
void path_reserve(AutoPilot &p, int n) {
    if (n <= p.capacity) return;
    int cap = p.capacity * 2 > n ? p.capacity * 2 : n + 64;
    LinePoint *d = (LinePoint *)mem_alloc((size_t)cap * sizeof(LinePoint));
    if (p.count > 0) memcpy(d, p.path, (size_t)p.count * sizeof(LinePoint));
    free(p.path);
    p.path = d;
    p.capacity = cap;
}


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
        p.progress = 0;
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
        p.progress = 0;
    }
}
} // namespace autopilot_internal

// The nearest stretch of path[lo..hi] to pos (x-z), as a path position
// read one point on (at most t), and its squared distance.
static float nearest_progress(const LinePoint *path, int lo, int hi, int t, Vec3 pos, float fallback, float &d2_out) {
    float near = fallback, near_d2 = 1e30f;
    for (int i = lo; i < hi; i++) {
        float ax = path[i].x, az = path[i].z;
        float dx = path[i + 1].x - ax, dz = path[i + 1].z - az;
        float l2 = dx * dx + dz * dz;
        float f = l2 > 0 ? clampf(((pos.x - ax) * dx + (pos.z - az) * dz) / l2, 0, 1) : 0;
        float ex = ax + dx * f - pos.x, ez = az + dz * f - pos.z;
        float d2 = ex * ex + ez * ez;
        if (d2 < near_d2) {
            near_d2 = d2;
            near = min_number((float)(i + 1) + f, (float)t);
        }
    }
    d2_out = near_d2;
    return near;
}

float auto_pilot_progress(const LinePoint *path, int count, int target, Vec3 pos, Vec3 fwd, float last) {
    int t = target < count ? target : count - 1;
    if (t <= 0) return 0;
    // Within reach of the last progress.
    float held = clampf(last, 0, (float)t);
    int mid = (int)floorf(held);
    int lo = mid - PROGRESS_REACH > 0 ? mid - PROGRESS_REACH : 0;
    int hi = mid + PROGRESS_REACH < t ? mid + PROGRESS_REACH : t;
    float near_d2;
    // The rule: just past the last point below the target that lies behind
    // the bike. Only the points near the target matter, so walk down from
    // it. A bike heading across its path (landed sideways off a bent line,
    // turning back to it) sees its path ahead or lying along its side: the
    // crossing the rule finds is then far off, a jump back to the path's
    // start or on to the target, and the nearest stretch serves instead.
    for (int i = t - 1; i >= lo; i--) {
        float fi = dot(lp(path[i]) - pos, fwd);
        if (fi >= 0) continue;
        float fn = dot(lp(path[i + 1]) - pos, fwd);
        float f = i + 1 < t && fn > 0 ? clampf(-fi / (fn - fi), 0, 1) : 0;
        float cx = path[i].x + (path[i + 1].x - path[i].x) * f - pos.x;
        float cz = path[i].z + (path[i + 1].z - path[i].z) * f - pos.z;
        float d = sqrtf(cx * cx + cz * cz);
        if (d > PROGRESS_SLACK) {
            float near = nearest_progress(path, lo, hi, t, pos, held, near_d2);
            if (d > sqrtf(near_d2) + PROGRESS_SLACK) return near;
        }
        return (float)(i + 1) + f;
    }
    return nearest_progress(path, lo, hi, t, pos, held, near_d2);
}

namespace autopilot_internal {
float path_progress(AutoPilot &p, const BikeState &b) {
    dBodyID frame = b.body[BodyFrame];
    p.progress = auto_pilot_progress(p.path, p.count, p.target, v3(dBodyGetPosition(frame)),
                                     to_world(frame, 0, 0, 1) * -1.0f, p.progress);
    return p.progress;
}

// The take-off index ahead of w (the first airborne pair), -1 for none.
int takeoff_index(const AutoPilot &p, int w) {
    int end = w + 20 < p.count ? w + 20 : p.count;
    for (int i = w; i < end - 1; i++)
        if (p.path[i].speed < 0 && p.path[i + 1].speed < 0) return i;
    return -1;
}

int flight_points(const AutoPilot &p, int it) {
    int i = it;
    while (i < p.count && p.path[i].speed < 0) i++;
    return i - it;
}
} // namespace autopilot_internal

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
        // How well the line continues the path, and how fast it rates. A
        // line another robot took in the last seconds is worth as much as
        // any: valued down for that, it lost to lines starting a few feet
        // beside the path, and the swerve onto them at the gate, often
        // straight off a roller or a landing, threw robots off the bike.
        float value = m + q;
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
        p.progress = p.progress > (float)drop ? p.progress - (float)drop : 0;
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

