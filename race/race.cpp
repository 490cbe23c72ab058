// The race session: set-up, riders and their bikes, the race step with the
// start gate and the false-start hold, and the time trial of practice mode.
// The running order, finishing, penalties and publication are in
// race/standings.cpp.
//
// Sections:
//   [riders]     adding, placing and removing riders
//   [setup]      race_init, race_setup, race_free
//   [step]       local controls, false start, gate test, start gates, race_step
//   [timetrial]  time_trial_reset and the per-step lap check
#include "race/race.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bike/contact.h"
#include "bike/setup.h"
#include "bike/step.h"
#include "files/log.h"
#include "track/track.h"

static void race_status(RaceSession &r, const char *text) {
    if (r.hooks.status.show) r.hooks.status.show(r.hooks.status.ctx, r, text);
}

// ---------------------------------------------------------------------------
// [riders]
// ---------------------------------------------------------------------------
static void progress_restart(GateProgress &p) {
    p.gates_passed = 0;
    p.tick_count = 0;
    p.finished = false;
}

constexpr int PASSINGS_RESERVED = 64; // passings a rider has room for from the start, at least

// Room for a rider's passings of the whole race (two more for the
// positions after the finish), or for the first block of them when the
// length is not known, taken when the rider is added and when the race's
// laps are set: a gate passed in the race step then allocates nothing. A
// longer ride still grows the table as it goes.
static void progress_reserve(const RaceSession &r, GateProgress &p) {
    long long last = r.track ? race_final_position(r) : -1;
    int want = last >= 0 && last < (1 << 20) ? (int)last + 3 : 0;
    if (want < PASSINGS_RESERVED) want = PASSINGS_RESERVED;
    gate_progress_reserve(p, want);
}

void race_grid_position(const RaceSession &r, int w, float *x, float *z, float *heading) {
    const GateTables &g = r.track->gates;
    if (g.slot_count > 0) {
        // Rows of G riders; row q lines up (q + 1/16) x 10 ft behind the
        // slot's line-up point.
        const StartGateSlot &s = g.slots[w % g.slot_count];
        float back = ((float)(w / g.slot_count) + 1.0f / 16.0f) * 10.0f;
        *x = s.position[0] + sinf(s.angle) * back;
        *z = s.position[2] + cosf(s.angle) * back;
        *heading = s.angle;
    } else {
        *x = r.track->terrain.extent / 2 + 5.0f * (float)w;
        *z = r.track->terrain.extent / 2;
        *heading = 0;
    }
}

void race_remove_rider(RaceSession &r, int slot) {
    if (slot < 0 || slot >= RACE_SLOTS) return;
    RaceRider &rd = r.riders[slot];
    if (rd.bike) {
        if (r.hooks.voice.destroy) r.hooks.voice.destroy(r.hooks.voice.ctx, r, slot);
        bike_destroy(rd.bike);
    }
    rd.bike = nullptr;
    rd.present = false;
    rd.kind = ReplayedRider;
    rd.personality = nullptr;
    rd.roster = -1;
    rd.penalty = 0;
    rd.final_gates = 0;
    rd.final_tick = 0;
    progress_restart(rd.progress);
    r.table.bikes[slot] = nullptr;
    r.table.replayed[slot] = false;
    if (r.erosion[slot]) erosion_ring_clear(*r.erosion[slot]);
    if (r.table.local == slot) r.table.local = MAX_BIKES;
}

bool race_add_rider(RaceSession &r, int slot, RiderKind kind, const char *bike, const char *number,
                    const char *name, int grid_index) {
    if (slot < 0 || slot >= RACE_SLOTS || !r.world_ready || !r.track) return false;
    RaceRider &rd = r.riders[slot];
    int roster = kind == AIRider ? rd.roster : -1; // set by the caller for robots
    race_remove_rider(r, slot);
    rd.kind = kind;
    rd.roster = roster;
    snprintf(rd.number, sizeof rd.number, "%s", number ? number : "");
    snprintf(rd.name, sizeof rd.name, "%s", name ? name : "");
    const RosterEntry *robot = rd.roster >= 0 ? &roster_entry(rd.roster) : nullptr;
    BikeState *b = bike_create(r.world, bike ? bike : "", slot, rd.number, robot ? robot->rider_texture : nullptr,
                               robot ? robot->helmet_texture : nullptr, robot ? robot->bike_texture : nullptr,
                               robot ? robot->wheel_texture : nullptr);
    if (!b) return false;
    rd.bike = b;
    rd.present = true;
    progress_reserve(r, rd.progress);
    float x, z, heading;
    race_grid_position(r, grid_index, &x, &z, &heading);
    bike_place(*b, x, z, heading);
    r.table.bikes[slot] = b;
    r.table.replayed[slot] = kind == ReplayedRider;
    // Replayed riders are posed, never simulated, until a network race
    // weighs them in by distance.
    bike_set_weight(*b, kind == ReplayedRider ? 0.0f : 1.0f);
    if (kind == LocalRider) {
        const dReal *p = dBodyGetPosition(b->body[BodyFrame]);
        for (int i = 0; i < 3; i++) r.start_position[i] = (float)p[i];
        r.hold = 0;
        r.table.local = slot;
    }
    if (r.hooks.voice.create) r.hooks.voice.create(r.hooks.voice.ctx, r, slot);
    return true;
}

// The next robot of the shuffled roster not yet on the grid whose bike id
// contains `filter` (nullptr: any); -1 when none is left.
static int roster_take(RaceSession &r, bool taken[ROSTER_SIZE], const char *filter) {
    for (int i = 0; i < ROSTER_SIZE; i++) {
        int e = r.roster_order[i];
        if (taken[e]) continue;
        if (filter && !strstr(roster_entry(e).bike, filter)) continue;
        taken[e] = true;
        return e;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// [setup]
// ---------------------------------------------------------------------------
void race_init(RaceSession &r) {
    memset(&r, 0, sizeof r);
    for (int s = 0; s < RACE_SLOTS; s++) {
        gate_progress_init(r.riders[s].progress);
        r.riders[s].kind = ReplayedRider;
        r.riders[s].roster = -1;
    }
    for (int i = 0; i < ROSTER_SIZE; i++) r.roster_order[i] = i;
    r.table.local = MAX_BIKES;
    r.local_slot = RACE_NO_SLOT;
    r.viewed_slot = RACE_NO_SLOT;
    r.target_laps = TARGET_LAPS_UNKNOWN;
    r.half_way_lap = TARGET_LAPS_UNKNOWN;
    r.off_course_bias = 10.0f;
    r.off_course_scale = 1.5f;
}

void race_free(RaceSession &r) {
    for (int s = 0; s < RACE_SLOTS; s++) {
        race_remove_rider(r, s);
        gate_progress_free(r.riders[s].progress);
    }
    for (int s = 0; s < RACE_SLOTS; s++) {
        free(r.erosion[s]);
        r.erosion[s] = nullptr;
    }
    if (r.world_ready) world_destroy(r.world);
    r.world_ready = false;
    if (r.own_track && r.track) {
        track_free(*r.track);
        free(r.track);
    }
    r.track = nullptr;
    r.own_track = false;
}

// Loads the named track unless it is the one already loaded.
static bool race_track(RaceSession &r, const char *folder, bool reload) {
    // A networked race starts on the ground as it was loaded: every client
    // must ride the same heights, so a rutted terrain is read again.
    if (reload && !folder && r.track && r.track->loaded) folder = r.track->folder;
    if (folder && (reload || !(r.track && r.track->loaded && strcmp(r.track->folder, folder) == 0))) {
        if (!r.own_track || !r.track) {
            r.track = (Track *)mem_alloc(sizeof(Track));
            memset(r.track, 0, sizeof(Track));
            r.own_track = true;
        }
        TrackOptions opt;
        memset(&opt, 0, sizeof opt);
        opt.debug_level = r.debug_level;
        opt.texture_method = TerrainTexSubImage;
        char name[sizeof r.track->folder];
        snprintf(name, sizeof name, "%s", folder); // folder may be the track's own
        if (!track_load(*r.track, name, opt)) return false;
    }
    if (!r.track || !r.track->loaded) return false;
    const char *slash = strrchr(r.track->folder, '/');
    snprintf(r.track_name, sizeof r.track_name, "%s", slash ? slash + 1 : r.track->folder);
    return true;
}

// A start gate's object turned about its hinge by the drop state.
static void start_gate_pose(Track &t, const StartGateSlot &slot) {
    if (slot.gate_object < 0 || slot.gate_object >= t.scenery.object_count) return;
    SceneryObject &o = t.scenery.objects[slot.gate_object];
    float c = cosf(o.heading), s = sinf(o.heading);
    float tilt = slot.drop * START_GATE_TILT;
    float ct = cosf(tilt), st = sinf(tilt);
    // Turn about +y by the heading after tilting about the gate's own x axis.
    const float rot[9] = {c, s * st, s * ct, 0, ct, -st, -s, c * st, c * ct};
    memcpy(o.rotation, rot, sizeof rot);
}

bool race_setup(RaceSession &r, const RaceSetup &a, std::mt19937 &rng) {
    // 1. The race being abandoned still counts for its series.
    log_printf("--- race setup ---\n");
    race_series_record(r);
    race_status(r, "Resetting...");

    // 2. The roster shuffle.
    for (int i = 0; i < ROSTER_SIZE; i++) r.roster_order[i] = i;
    for (int i = ROSTER_SIZE - 1; i >= 1; i--) {
        unsigned v = (unsigned)rng();
        int j = (int)((v / 65536u) % (unsigned)i);
        int t = r.roster_order[i];
        r.roster_order[i] = r.roster_order[j];
        r.roster_order[j] = t;
    }

    // 3. Learned lines are kept before their track goes.
    race_status(r, "Remembering lines...");
    if (r.track && r.track->loaded && r.hooks.ai.save_lines) r.hooks.ai.save_lines(r.hooks.ai.ctx, r);
    if (r.hooks.demo.close) r.hooks.demo.close(r.hooks.demo.ctx, r);

    // 4. Every bike of the last race.
    race_status(r, "Cleaning up...");
    log_printf("Deallocating bikes\n");
    for (int s = 0; s < RACE_SLOTS; s++) race_remove_rider(r, s);
    log_printf("Finished deallocating bikes\n");
    r.local_slot = RACE_NO_SLOT;
    r.viewed_slot = RACE_NO_SLOT;
    r.standings_count = 0;
    r.final_count = 0;

    // 5.-7. Clocks and mode.
    r.tick = 0;
    r.ready_tick = RACE_READY_TICKS;
    r.time_limit = a.time_limit > 0 ? a.time_limit : 0;
    // A timed race may add no lap after the limit; a lap race runs one at least.
    r.laps = a.laps > 0 ? a.laps : (r.time_limit > 0 ? 0 : 1);
    r.skill = a.skill;
    r.online = a.online;
    r.playback = a.playback;
    if (a.online) {
        r.start_tick = a.server_start_tick;
    } else {
        double u = (double)(unsigned)rng() / 4294967296.0;
        r.start_tick = (int)((13.0 + 2.0 * u) * TICKS_PER_SECOND);
    }
    r.practice = a.grid == nullptr;
    r.hold = 0;
    r.best_lap = r.last_lap = 0;
    r.over = false;

    // 8. The track.
    bool rutted = a.online && r.track && r.track->loaded && r.track->terrain.modified;
    if (!race_track(r, a.track, rutted)) {
        message_printf("Can't load track '%s'", a.track ? a.track : "");
        snprintf(r.last_message, sizeof r.last_message, "Can't load track '%s'", a.track ? a.track : "");
        return false;
    }
    // Online every client keeps identical ground: nothing erodes it.
    r.track->terrain.locked = a.online;
    if (!r.world_ready) {
        world_create(r.world);
        r.world_ready = true;
    }
    r.world.terrain = &r.track->terrain;
    r.world.realign = r.hooks.realign;
    r.world.track = r.track;
    r.world.online = a.online;
    r.world.start_tick = r.start_tick;

    // 9. The grid.
    int grid[RACE_SLOTS];
    if (r.practice) {
        for (int s = 0; s < RACE_SLOTS; s++) grid[s] = GRID_EMPTY;
        grid[0] = GRID_HUMAN;
        r.tick = PRACTICE_START_TICK;
    } else {
        memcpy(grid, a.grid, sizeof grid);
    }
    bool any = false;
    for (int s = 0; s < RACE_SLOTS; s++) {
        if (grid[s] == GRID_HUMAN) {
            if (r.local_slot == RACE_NO_SLOT) r.local_slot = s;
            else grid[s] = GRID_EMPTY;
        }
        any = any || grid[s] != GRID_EMPTY;
    }
    if (!any && !a.playback) grid[0] = GRID_ROBOT;

    // 10. Robot lines of the skill.
    race_status(r, "Analyzing lines...");
    if (r.hooks.ai.prepare) r.hooks.ai.prepare(r.hooks.ai.ctx, r, a.skill);

    // 11.-12. Bikes, placed on the grid.
    race_status(r, "Loading bikes...");
    bool taken[ROSTER_SIZE] = {};
    int robots_asked = 0, robots_placed = 0; // grid robots (any roster robot of a kind) and those found
    for (int s = 0; s < RACE_SLOTS; s++) {
        int v = grid[s];
        if (v == GRID_HUMAN) {
            const char *bike = a.local_bike ? a.local_bike : bike_catalogue()[bike_menu_index(0)].id;
            if (race_add_rider(r, s, LocalRider, bike, a.local_number ? a.local_number : "999",
                               a.local_name ? a.local_name : "Player", s) &&
                a.apply_setup)
                setup_apply(rider_setup(), *r.riders[s].bike, 0.0, true);
            continue;
        }
        int robot = -1;
        if (v == GRID_ROBOT) robot = roster_take(r, taken, nullptr);
        else if (v == GRID_ROBOT_125) robot = roster_take(r, taken, "125");
        else if (v == GRID_ROBOT_250) robot = roster_take(r, taken, "250");
        else if (v >= GRID_ROSTER) {
            robot = roster_find_number(v - GRID_ROSTER);
            if (robot < 0) log_printf("No robot with number %d\n", v - GRID_ROSTER);
            else taken[robot] = true;
        }
        bool drawn = v == GRID_ROBOT || v == GRID_ROBOT_125 || v == GRID_ROBOT_250;
        if (drawn) robots_asked++;
        if (robot < 0) continue; // Empty, remote and playback riders are added by their owners
        if (drawn) robots_placed++;
        const RosterEntry &e = roster_entry(robot);
        r.riders[s].roster = robot;
        if (race_add_rider(r, s, AIRider, e.bike, e.number, ROBOT_NAME, s))
            r.riders[s].personality = a.tester ? "tester" : e.personality;
        r.riders[s].roster = r.riders[s].bike ? robot : -1;
    }

    if (robots_placed < robots_asked) {
        // The roster holds ROSTER_SIZE robots (fewer of one engine size).
        message_printf("%d robots asked for, %d race: the roster has no more", robots_asked, robots_placed);
    }

    // 13. Histories and the recorder.
    if (r.hooks.demo.history_clear) r.hooks.demo.history_clear(r.hooks.demo.ctx, r);
    if (a.record_demo && r.hooks.demo.record_start) r.hooks.demo.record_start(r.hooks.demo.ctx, r);

    // 14. Laps.
    if (r.time_limit > 0) {
        r.target_laps = TARGET_LAPS_UNKNOWN;
        r.half_way_lap = TARGET_LAPS_UNKNOWN;
    } else {
        r.target_laps = r.laps;
        r.half_way_lap = (r.laps + 1) / 2;
    }
    for (int s = 0; s < RACE_SLOTS; s++)
        if (r.riders[s].present) progress_reserve(r, r.riders[s].progress);

    // 15. Start gates up; in practice the start lies long past, so they
    // are shown down from the outset.
    GateTables &g = r.track->gates;
    for (int k = 0; k < g.slot_count; k++) {
        g.slots[k].drop = r.practice ? 0.0f : 1.0f;
        start_gate_pose(*r.track, g.slots[k]);
    }

    // 16.-17.
    if (r.practice) time_trial_reset(r);
    r.over = false;
    standings_update(r);
    return true;
}

// ---------------------------------------------------------------------------
// [step]
// ---------------------------------------------------------------------------
void race_set_local_controls(RaceSession &r, const ControlInputs &c) {
    if (r.local_slot >= RACE_SLOTS) return;
    BikeState *b = r.riders[r.local_slot].bike;
    if (!b) return;
    bike_set_controls(*b, c);
    gear_shift(*b, c.shift);
}

void race_false_start(RaceSession &r) {
    if (r.local_slot >= RACE_SLOTS) return;
    BikeState *b = r.riders[r.local_slot].bike;
    if (!b) return;
    if (r.hold == 0 && r.tick <= r.start_tick) {
        const dReal *p = dBodyGetPosition(b->body[BodyFrame]);
        double dx = p[0] - r.start_position[0], dy = p[1] - r.start_position[1], dz = p[2] - r.start_position[2];
        if (dx * dx + dy * dy + dz * dz >= FALSE_START_DISTANCE2) {
            r.hold = r.start_tick + FALSE_START_TICKS - r.tick;
            message("15 second false start penalty");
            snprintf(r.last_message, sizeof r.last_message, "15 second false start penalty");
        }
    }
    if (r.hold > 0) {
        r.hold--;
        ControlInputs &c = b->controls;
        c.front_brake = 1;
        c.rear_brake = 1;
        c.back_up = 0;
        c.clutch = 0;
        c.throttle = 0;
        c.sit = 1;
    }
}

// Tick of a rider's passing of position p, -1 when not recorded.
static int passing_tick(const GateProgress &g, int p) {
    return p >= 0 && p < g.tick_count && p < g.gates_passed ? g.passing_ticks[p] : -1;
}

bool race_off_course(const RaceSession &r, int slot, int s) {
    const GateProgress &g = r.riders[slot].progress;
    int b = -1;
    for (int k = s - 1; k >= s - 3 && k >= 0 && b < 0; k--) b = passing_tick(g, k);
    if (b < 0) b = r.start_tick;
    int c = -1;
    for (int k = s; k < g.gates_passed && c < 0; k++) c = passing_tick(g, k);
    if (c < 0) c = r.tick;
    for (int i = 0; i < r.standings_count; i++) {
        const GateProgress &ref = r.riders[r.standings[i].slot].progress;
        if (ref.gates_passed <= s) return false;
        int t0 = passing_tick(ref, s - 1), t1 = passing_tick(ref, s);
        if (t0 < 0 || t1 < 0) continue;
        double took = (double)(c - b) * STEP_SECONDS;
        double pace = (double)(t1 - t0) * STEP_SECONDS * r.off_course_scale + r.off_course_bias;
        return took >= pace;
    }
    return false;
}

// Finished, on no gate yet, or far off the pace over its last few stretches.
static bool race_behind(RaceSession const &r, int slot) {
    const GateProgress &g = r.riders[slot].progress;
    if (g.finished || g.gates_passed == 0) return true;
    int from = g.gates_passed - 3 > 1 ? g.gates_passed - 3 : 1;
    for (int m = from; m <= g.gates_passed; m++)
        if (race_off_course(r, slot, m)) return true;
    return false;
}

void race_collision_eligible(const RaceSession &r, bool eligible[RACE_SLOTS]) {
    for (int k = 0; k < RACE_SLOTS; k++) eligible[k] = false;
    if (r.local_slot >= RACE_SLOTS || !r.riders[r.local_slot].bike) return;
    bool settled = r.standings_count > 1 && (double)(r.tick - r.start_tick) * STEP_SECONDS >= r.off_course_bias;
    bool local_behind = settled && race_behind(r, r.local_slot);
    for (int k = 0; k < RACE_SLOTS; k++) {
        const RaceRider &rd = r.riders[k];
        if (k == r.local_slot || !rd.bike || rd.kind != ReplayedRider) continue;
        if (r.tick - rd.last_heard_tick >= TICKS_PER_SECOND) continue; // silent for a second
        eligible[k] = local_behind || !(settled && race_behind(r, k));
    }
}

// The passing test of one rider; a lap completed at or after the leader's
// finish, or the last lap of the race, ends the rider's race.
static void race_gate_test(RaceSession &r, int slot) {
    RaceRider &rd = r.riders[slot];
    const GateTables &g = r.track->gates;
    if (!rd.bike || rd.progress.finished) return;
    const dReal *p = dBodyGetPosition(rd.bike->body[BodyFrame]);
    float pos[3] = {(float)p[0], (float)p[1], (float)p[2]};
    if (!gate_passing_step(g, rd.progress, pos, r.tick)) return;
    int passed = rd.progress.gates_passed;
    if (r.hooks.ai.gate_passed) r.hooks.ai.gate_passed(r.hooks.ai.ctx, r, slot, passed - 1);
    int n = g.first_lap_count, m = g.normal_lap_count;
    if (lap_ended(passed, n, m)) {
        bool leader_done = r.standings_count > 0 &&
                           r.riders[r.standings[0].slot].progress.gates_passed > race_final_position(r);
        if (leader_done || laps_completed(g, rd.progress) >= r.target_laps) rd.progress.finished = true;
    }
    standings_update(r);
}

static void start_gates_step(RaceSession &r) {
    if (r.tick > r.start_tick + GATE_ANIMATION_TICKS) return;
    GateTables &g = r.track->gates;
    for (int k = 0; k < g.slot_count; k++) {
        StartGateSlot &s = g.slots[k];
        if (r.tick > r.start_tick && s.drop > 0) {
            s.drop -= 8.0f * (float)STEP_SECONDS;
            if (s.drop < 0) s.drop = 0;
            start_gate_pose(*r.track, s);
        }
    }
}

static void time_trial_step(RaceSession &r);

static void vec_copy(float out[3], const dReal *v) {
    for (int i = 0; i < 3; i++) out[i] = (float)v[i];
}

// Dirt thrown by every rider's wheels, starting at a rider that moves on
// each tick so that no rider always takes the last free particles. A
// replayed rider (demo, ghost, remote) has no ground pass of its own: its
// wheels are found on the ground afresh, and the slip is the speed of the
// wheel's point there from the pose's velocities.
static void roost_step(RaceSession &r) {
    if (!r.roost.spawn || !r.roost_rng) return;
    int slots[RACE_SLOTS], count = 0;
    for (int s = 0; s < RACE_SLOTS; s++)
        if (r.riders[s].bike) slots[count++] = s;
    for (int i = 0; i < count; i++) {
        const RaceRider &rd = r.riders[slots[(r.tick % count + i) % count]];
        BikeState &b = *rd.bike;
        RoostContact c[2];
        for (int w = 0; w < 2; w++) {
            WheelContact wc = b.wheel[w];
            dBodyID body = wc.body;
            if (rd.kind == ReplayedRider) {
                wc.depth = 0;
                if (wheel_ground_probe(r.track->terrain, wc)) {
                    dVector3 v;
                    dBodyGetPointVel(body, wc.point[0], wc.point[1], wc.point[2], v);
                    vec_copy(wc.slip, v);
                }
            }
            c[w].penetration = wc.depth;
            memcpy(c[w].point, wc.point, sizeof c[w].point);
            memcpy(c[w].normal, wc.normal, sizeof c[w].normal);
            memcpy(c[w].slip_velocity, wc.slip, sizeof c[w].slip_velocity);
            vec_copy(c[w].center, dBodyGetPosition(body));
            vec_copy(c[w].velocity, dBodyGetLinearVel(body));
            vec_copy(c[w].angular_velocity, dBodyGetAngularVel(body));
            dVector3 axis;
            dBodyVectorToWorld(body, 1, 0, 0, axis);
            vec_copy(c[w].axis, axis);
        }
        roost_emit(r.roost, r.track->terrain, c[0], c[1], r.roost_density, *r.roost_rng);
    }
}

// The ground under one rider's wheels gives way (front wheel first).
static void erosion_rider_step(RaceSession &r, int slot) {
    if (!r.erosion[slot]) {
        r.erosion[slot] = (ErosionRing *)mem_alloc(sizeof(ErosionRing));
        erosion_ring_clear(*r.erosion[slot]);
    }
    BikeState &b = *r.riders[slot].bike;
    ErosionWheel w[2];
    for (int i = 0; i < 2; i++) {
        const WheelContact &wc = b.wheel[i];
        w[i].depth = wc.depth;
        memcpy(w[i].contact, wc.point, sizeof w[i].contact);
        vec_copy(w[i].velocity, dBodyGetLinearVel(wc.body));
        vec_copy(w[i].force, wc.feedback.f1);
    }
    const dReal *p = dBodyGetPosition(b.body[BodyFrame]);
    erosion_step(*r.erosion[slot], r.track->terrain, w[0], w[1], (float)p[0], (float)p[2], r.erode);
}

void race_step(RaceSession &r) {
    if (r.hooks.net.step) r.hooks.net.step(r.hooks.net.ctx, r);
    if (!r.world_ready || !r.track || !r.track->loaded) {
        r.tick++;
        return;
    }
    const GateTables &g = r.track->gates;
    if (r.practice) {
        r.tt_local_laps = race_laps(r, 0);
        r.tt_ghost_laps = race_laps(r, 1);
    }
    r.world.tick = r.tick;
    r.world.start_tick = r.start_tick;

    // 1. Replayed riders take their recorded poses.
    for (int s = 0; s < RACE_SLOTS; s++)
        if (r.riders[s].bike && r.riders[s].kind == ReplayedRider && r.hooks.demo.history_pose)
            r.hooks.demo.history_pose(r.hooks.demo.ctx, r, s);

    // 2. Contacts, roost, the world step, erosion.
    if (r.online) {
        bool eligible[RACE_SLOTS];
        race_collision_eligible(r, eligible);
        collision_pass_online(r.world, r.table, eligible, !r.has_race_slot);
    } else {
        collision_pass(r.world, r.table);
    }
    roost_step(r);
    world_step(r.world);
    if (r.erode > 0)
        for (int s = 0; s < RACE_SLOTS; s++)
            if (r.riders[s].bike && r.riders[s].kind != ReplayedRider) erosion_rider_step(r, s);

    // 3. Controls, each bike's own step and the gate test.
    const dReal *local = nullptr;
    if (r.local_slot < RACE_SLOTS && r.riders[r.local_slot].bike)
        local = dBodyGetPosition(r.riders[r.local_slot].bike->body[BodyFrame]);
    for (int s = 0; s < RACE_SLOTS; s++) {
        RaceRider &rd = r.riders[s];
        if (!rd.bike) continue;
        if (rd.kind == AIRider && r.hooks.ai.controls) r.hooks.ai.controls(r.hooks.ai.ctx, r, s);
        if (r.online && rd.kind == ReplayedRider) {
            // Only remote bikes near the local rider take part in collisions.
            double d = 10000;
            if (local) {
                const dReal *p = dBodyGetPosition(rd.bike->body[BodyFrame]);
                d = sqrt((p[0] - local[0]) * (p[0] - local[0]) + (p[1] - local[1]) * (p[1] - local[1]) +
                         (p[2] - local[2]) * (p[2] - local[2]));
            }
            bike_set_weight(*rd.bike, replay_weight(d));
        }
        // Offline too: the start gate is scenery the wheels roll over (the
        // race tests ride through it before the drop), so only the hold
        // keeps an early starter from gaining on the field.
        if (rd.kind == LocalRider) race_false_start(r);
        bike_step(*rd.bike);
        if (gate_tables_timed(g) && (!r.online || rd.kind == LocalRider)) {
            if (rd.kind != AIRider && r.hooks.ai.sample) r.hooks.ai.sample(r.hooks.ai.ctx, r, s);
            race_gate_test(r, s);
        }
    }

    // 5. The start gates fall in 1/8 s once the start tick has passed.
    start_gates_step(r);

    // 6. The clock.
    r.tick++;
    if (r.online && (r.tick - 1) % 512 == 510) standings_update(r);

    // 7. Demo recording and read-ahead.
    if (r.hooks.demo.step) r.hooks.demo.step(r.hooks.demo.ctx, r);

    // 8. The time trial.
    if (r.practice && gate_tables_timed(g)) time_trial_step(r);
}

// ---------------------------------------------------------------------------
// [timetrial]
// ---------------------------------------------------------------------------
// Ticks of the lap that ended at sequence position n + m - 1, or 0 when a
// position of it was never passed.
static int trial_lap_ticks(const GateTables &g, const GateProgress &p) {
    int n = g.first_lap_count, m = g.normal_lap_count;
    for (int k = n - 1; k <= n + m - 1; k++)
        if (k >= p.tick_count || p.passing_ticks[k] < 0) return 0;
    return p.passing_ticks[n + m - 1] - p.passing_ticks[n - 1];
}

static void time_trial_step(RaceSession &r) {
    const GateTables &g = r.track->gates;
    int n = g.first_lap_count;
    RaceRider &ghost = r.riders[1];
    if (ghost.present && ghost.kind == ReplayedRider && race_laps(r, 1) != r.tt_ghost_laps) {
        int t = trial_lap_ticks(g, ghost.progress);
        if (t > 0 && (r.best_lap == 0 || t < r.best_lap)) r.best_lap = t;
    }
    RaceRider &me = r.riders[0];
    if (!me.present || race_laps(r, 0) == r.tt_local_laps) return;
    bool had_ghost = ghost.present;
    int ghost_gates = ghost.progress.gates_passed;
    for (int s = 1; s < RACE_SLOTS; s++) race_remove_rider(r, s);
    r.last_lap = trial_lap_ticks(g, me.progress);
    if (r.last_lap > 0 && (r.best_lap == 0 || r.last_lap < r.best_lap)) r.best_lap = r.last_lap;
    // A lap is kept as the fast lap only when it has a time: the first
    // crossing of the line starts an attempt, it is not a lap.
    bool keep = r.last_lap > 0 && (!had_ghost || ghost_gates < me.progress.gates_passed);
    if (r.hooks.demo.rotate) r.hooks.demo.rotate(r.hooks.demo.ctx, r, keep);
    if (r.hooks.demo.ghost_load) r.hooks.demo.ghost_load(r.hooks.demo.ctx, r);
    for (int s = 0; s < RACE_SLOTS; s++)
        if (r.riders[s].present) set_gates_passed(r.riders[s].progress, n - 1);
    // A rider still in the line's zone starts the next attempt at once.
    if (me.bike) {
        const dReal *p = dBodyGetPosition(me.bike->body[BodyFrame]);
        float pos[3] = {(float)p[0], (float)p[1], (float)p[2]};
        gate_passing_step(g, me.progress, pos, r.tick);
    }
    r.tt_local_laps = race_laps(r, 0);
    standings_update(r);
}

void time_trial_reset(RaceSession &r) {
    if (r.hooks.demo.close) r.hooks.demo.close(r.hooks.demo.ctx, r);
    for (int s = 1; s < RACE_SLOTS; s++) race_remove_rider(r, s);
    if (!r.track) return;
    const GateTables &g = r.track->gates;
    RaceRider &me = r.riders[0];
    if (gate_tables_timed(g) && me.bike) {
        int p = g.first_lap_count - 2 > 0 ? g.first_lap_count - 2 : 0;
        const TimingGate &gate = g.gates[gate_sequence_gate(g, p)];
        float heading = atan2f(-gate.direction[0], -gate.direction[2]);
        bike_place(*me.bike, gate.position[0], gate.position[2], heading);
        // set_gates_passed keeps the ticks below p; a fresh attempt has none.
        set_gates_passed(me.progress, 0);
        set_gates_passed(me.progress, p);
        r.tt_local_laps = race_laps(r, 0);
    }
    standings_update(r);
}
