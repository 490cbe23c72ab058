// The robots' part of a race: the hooks the race calls, the store's life
// from set-up to set-up, sampling and learning from the riders who are not
// robots, and rating lines from the robots' runs.
//
// Sections:
//   [session]   init, free, hooks, prepare, save, rider reset
//   [learning]  sampling, learning and rating at counted passings
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/autopilot.h"
#include "ai/realign.h"
#include "bike/contact.h"
#include "files/log.h"
#include "track/surface.h"
#include "track/track.h"

namespace {
// The per-tick tables of riders, to be read afresh at the next tick.
void ai_tick_tables_reset(AiSession &ai) {
    ai.traffic_tick = -1;
    ai.traffic_count = 0;
    ai.stopped_count = 0;
}

constexpr int SAMPLE_TICKS = 32; // ticks between samples of a learning source

void recorder_clear(LineRecorder &rec, int i) {
    rec.count[i] = 0;
    rec.spoiled &= ~(1 << i);
}

void recorder_add(LineRecorder &rec, int i, const LinePoint &p) {
    if (rec.count[i] >= rec.capacity[i]) {
        int cap = rec.capacity[i] * 2 + 64;
        LinePoint *d = (LinePoint *)mem_alloc((size_t)cap * sizeof(LinePoint));
        if (rec.count[i] > 0) memcpy(d, rec.buf[i], (size_t)rec.count[i] * sizeof(LinePoint));
        free(rec.buf[i]);
        rec.buf[i] = d;
        rec.capacity[i] = cap;
    }
    rec.buf[i][rec.count[i]++] = p;
}

AiSession &ai_of(void *ctx) { return *(AiSession *)ctx; }

void hook_save(void *ctx, RaceSession &) { ai_save_lines(ai_of(ctx)); }
void hook_prepare(void *ctx, RaceSession &r, int skill) { ai_prepare(ai_of(ctx), r, skill); }
void hook_controls(void *ctx, RaceSession &r, int slot) { auto_pilot_step(ai_of(ctx), r, slot); }
void hook_gate(void *ctx, RaceSession &r, int slot, int position) { line_learn(ai_of(ctx), r, slot, position); }
void hook_sample(void *ctx, RaceSession &r, int slot) { line_sample_step(ai_of(ctx), r, slot); }
bool hook_realign(void *ctx, const BikeState &b, float target[3]) { return realign_target(ai_of(ctx), b, target); }
} // namespace

// ---------------------------------------------------------------------------
// [session]
// ---------------------------------------------------------------------------
void ai_init(AiSession &ai, bool learn) {
    memset(&ai.store, 0, sizeof ai.store);
    ai.skill = -1;
    ai.learn = learn;
    ai.loaded = false;
    ai.folder[0] = 0;
    memset(ai.riders, 0, sizeof ai.riders);
    ai.rng.seed(5489u);
    ai.warned = 0;
    memset(ai.course_ground, 0, sizeof ai.course_ground);
    ai_tick_tables_reset(ai);
    ai.race = nullptr;
}

void ai_free(AiSession &ai) {
    lines_store_free(ai.store);
    for (AiRider &a : ai.riders) {
        free(a.pilot.path);
        free(a.rec.buf[0]);
        free(a.rec.buf[1]);
    }
    memset(ai.riders, 0, sizeof ai.riders);
    ai.skill = -1;
    ai.folder[0] = 0;
    // The race's hooks must not reach a session that is gone.
    if (RaceSession *r = ai.race) {
        if (r->hooks.ai.ctx == &ai) memset(&r->hooks.ai, 0, sizeof r->hooks.ai);
        if (r->hooks.realign.ctx == &ai) memset(&r->hooks.realign, 0, sizeof r->hooks.realign);
        if (r->world.realign.ctx == &ai) memset(&r->world.realign, 0, sizeof r->world.realign);
    }
    ai.race = nullptr;
}

void ai_install_hooks(RaceSession &r, AiSession &ai) {
    ai.race = &r;
    ai.store.debug_level = r.debug_level;
    RaceAiHooks &h = r.hooks.ai;
    h.ctx = &ai;
    h.save_lines = hook_save;
    h.prepare = hook_prepare;
    h.controls = hook_controls;
    h.gate_passed = hook_gate;
    h.sample = hook_sample;
    r.hooks.realign.ctx = &ai;
    r.hooks.realign.target = hook_realign;
    // A world made already takes the hook now; later ones at set-up.
    if (r.world_ready) r.world.realign = r.hooks.realign;
}

void ai_save_lines(AiSession &ai) {
    if (!ai.learn || ai.skill < 0 || ai.store.stretches <= 0 || !ai.folder[0]) return;
    lines_save(ai.store, ai.folder, ai.skill);
}

void ai_prepare(AiSession &ai, RaceSession &r, int skill) {
    ai.store.debug_level = r.debug_level;
    ai.warned = 0;
    memset(ai.course_ground, 0, sizeof ai.course_ground);
    ai_tick_tables_reset(ai);
    for (int s = 0; s < RACE_SLOTS; s++) ai_rider_reset(ai, r, s);
    // Robot start blips and reactions follow the race's own draw.
    ai.rng.seed((unsigned)r.start_tick * 2654435761u + 12345u);
    if (!r.track || !r.track->loaded) return;
    const GateTables &g = r.track->gates;
    if (skill < 0) skill = 0;
    if (skill > 2) skill = 2;
    ai.skill = skill;
    snprintf(ai.folder, sizeof ai.folder, "%s", r.track->folder);
    lines_store_init(ai.store, g.first_lap_counted, g.normal_lap_counted);
    ai.loaded = ai.store.stretches > 0 && lines_load(ai.store, ai.folder, skill);
    int total = 0;
    for (int st = 0; st < ai.store.stretches; st++) total += lines_count(ai.store, st);
    if (total == 0) {
        // Robots ride only recorded lines: without any they stay at the gate.
        message_printf("No riding lines for this track ('%s'): robots will wait at the start",
                       lines_file_name(skill));
        ai.warned = 1;
    }
    lines_reset_picks(ai.store);
    ai_find_course_ground(ai, r.track->terrain);
}

void ai_find_course_ground(AiSession &ai, const Terrain &t) {
    // Without a tile map every ground is course.
    memset(ai.course_ground, t.tilemap ? 0 : 1, sizeof ai.course_ground);
    if (!t.tilemap) return;
    // Points per surface index; a surface under at least one point in 50 is
    // ridden on purpose, the rest only where a line clips a corner.
    int points[MAX_SURFACE_TYPES] = {};
    int total = 0;
    for (int st = 0; st < ai.store.stretches; st++) {
        for (int k = 0; k < LINES_PER_STRETCH; k++) {
            const RidingLine &l = lines_slot(ai.store, st, k);
            for (int i = 0; i < l.count; i++) points[terrain_surface_index(t, l.points[i].x, l.points[i].z)]++;
            total += l.count;
        }
    }
    for (int i = 0; i < MAX_SURFACE_TYPES; i++) ai.course_ground[i] = total > 0 && points[i] * 50 >= total;
}

void ai_rider_reset(AiSession &ai, const RaceSession &r, int slot) {
    AiRider &a = ai.riders[slot];
    AutoPilot &p = a.pilot;
    p.count = 0;
    p.target = 0;
    p.progress = 0;
    p.next_stretch = 0;
    for (int &id : p.ring) id = 0;
    p.last_advance = 0;
    p.recovery = 0;
    p.sigma = 0;
    p.grip_mark = -1000000;
    p.shaped = 0;
    p.personality = -1;
    p.was_off = false;
    p.close_cap = 1000000;
    p.close_speed = 0;
    p.close_tick = -1000000;
    a.rec.count[0] = a.rec.count[1] = 0;
    a.rec.spoiled = 0;
    a.counted = 0;
    a.longest_stall = 0;
    a.lineless_ticks = 0;
    a.progress_target[0] = a.progress_target[1] = 0;
    a.progress_distance = 0;
    for (float &w : a.progress_window) w = 0;
    a.progress_tick = r.start_tick;
    for (int i = 0; i < COUNTED_RING; i++) {
        a.counted_tick[i] = r.start_tick;
        a.rate_ok[i] = false;
    }
}

// ---------------------------------------------------------------------------
// [learning]
// ---------------------------------------------------------------------------
namespace {
// Appends the rider's frame to the buffer of the stretch it is in.
void sample_add(AiRider &a, BikeState &b) {
    int i = a.counted & 1;
    // A fall spoils the stretch: robots must not learn to crash.
    if (rider_is_off(b)) a.rec.spoiled |= 1 << i;
    dBodyID frame = b.body[BodyFrame];
    const dReal *p = dBodyGetPosition(frame);
    const dReal *v = dBodyGetLinearVel(frame);
    LinePoint pt;
    pt.x = (float)p[0];
    pt.y = (float)p[1];
    pt.z = (float)p[2];
    pt.speed = (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (b.wheel[0].depth <= 0 && b.wheel[1].depth <= 0) pt.speed = -pt.speed;
    pt.lean = bike_lean_angle(frame);
    recorder_add(a.rec, i, pt);
}
} // namespace

void line_sample_step(AiSession &ai, RaceSession &r, int slot) {
    RaceRider &rd = r.riders[slot];
    if (!rd.bike || rd.kind == AIRider || rd.progress.finished) return;
    if (r.tick % SAMPLE_TICKS != 0 || r.tick < r.start_tick) return;
    sample_add(ai.riders[slot], *rd.bike);
}

void auto_pilot_abandon(AiSession &ai, RaceSession &r, int slot) {
    AiRider &a = ai.riders[slot];
    AutoPilot &p = a.pilot;
    int c = a.counted;
    int cur = c % PICK_RING;
    if (p.ring[cur]) lines_fail(ai.store, p.ring[cur]);
    p.ring[cur] = 0;
    if (c > 0 && r.tick - a.counted_tick[c % COUNTED_RING] < TICKS_PER_SECOND) {
        int prev = (c - 1) % PICK_RING;
        if (p.ring[prev]) lines_fail(ai.store, p.ring[prev]);
        p.ring[prev] = 0;
    }
}

namespace {
// Whether a robot is on its path at a passing: within 4 ft of it, and the
// path there was ridden at least about as fast as the robot goes.
bool robot_on_line(const AutoPilot &p, const BikeState &b) {
    if (p.count <= 0) return false;
    const dReal *pos = dBodyGetPosition(b.body[BodyFrame]);
    int lo = p.target - 10 > 0 ? p.target - 10 : 0, hi = p.target < p.count ? p.target : p.count - 1;
    float best = 1e30f;
    int at = -1;
    for (int i = lo; i <= hi; i++) {
        float dx = p.path[i].x - (float)pos[0], dy = p.path[i].y - (float)pos[1], dz = p.path[i].z - (float)pos[2];
        float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 < best) best = d2, at = i;
    }
    return at >= 0 && best <= 16.0f && fabsf(p.path[at].speed) >= 0.9375f * bike_speed(b);
}
} // namespace

void line_learn(AiSession &ai, RaceSession &r, int slot, int position) {
    RaceRider &rd = r.riders[slot];
    if (!rd.bike || !r.track || ai.store.stretches <= 0) return;
    int ref = gate_sequence_ref(r.track->gates, position);
    if (ref < 0 || ref >= GATE_UNCOUNTED) return;
    AiRider &a = ai.riders[slot];
    // Counted from the sequence, not from the calls: a rider that skipped
    // a counted gate must not file its samples under the wrong stretch.
    int now = counted_gates(r.track->gates, position + 1);
    if (now <= a.counted) return;
    if (now > a.counted + 1) {
        while (a.counted < now) {
            a.counted++;
            a.counted_tick[a.counted % COUNTED_RING] = r.tick;
            a.rate_ok[a.counted % COUNTED_RING] = false;
            a.pilot.ring[a.counted % PICK_RING] = 0;
        }
        recorder_clear(a.rec, 0);
        recorder_clear(a.rec, 1);
        a.rec.spoiled = 3;
        return;
    }
    // The stretch ends where the gate was passed: a stretch shorter than
    // the sampling interval would otherwise get no point at all, and
    // robots could never ride past it.
    if (rd.kind != AIRider && r.tick % SAMPLE_TICKS != 0 && r.tick >= r.start_tick) sample_add(a, *rd.bike);
    int c = ++a.counted;
    a.counted_tick[c % COUNTED_RING] = r.tick;
    if (rd.kind == AIRider) {
        a.rate_ok[c % COUNTED_RING] = robot_on_line(a.pilot, *rd.bike);
        if (c >= 2) {
            int &id = a.pilot.ring[(c - 2) % PICK_RING];
            if (id && a.rate_ok[c % COUNTED_RING] && a.rate_ok[(c - 1) % COUNTED_RING]) {
                int t0 = a.counted_tick[(c - 2) % COUNTED_RING];
                lines_rate(ai.store, id, a.counted_tick[(c - 1) % COUNTED_RING] - t0, r.tick - t0);
            }
            id = 0;
        }
        return;
    }
    // The stretch completed at the previous counted passing is offered now
    // that the time to the following gate is known.
    if (c < 2) return;
    int k = c - 2, i = k & 1;
    int t0 = a.counted_tick[k % COUNTED_RING];
    int ta = a.counted_tick[(c - 1) % COUNTED_RING] - t0, tb = r.tick - t0;
    lines_offer(ai.store, lines_stretch_of(ai.store, k), a.rec.buf[i], a.rec.count[i], ta, tb,
                (a.rec.spoiled >> i) & 1, nullptr);
    recorder_clear(a.rec, i);
}
