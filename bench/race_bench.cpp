// Race speed in real races. Robot races on the stock tracks (rabbithill and
// stadium; 1, 10, 40 and 80 robots), every race step followed by a step of
// the bare solver on a twin world: the same bikes (bodies and joints, in the
// poses, velocities, forces and joint settings the race's world step began
// from, thrown riders off their bikes) and copies of the contact and motor
// joints that step had, with nothing else around it: the very problem the
// race's step solved, so the twin's bodies end where the race's do but for
// rounding (it says so when they do not). Both are
// timed on the thread's CPU clock step by step, so a busy machine slows both
// alike. Each case runs three times from the same seed (the same race, bit
// for bit); the table gives CPU per bike-step of both, their ratio and the
// race's real-time factor, min and median over the three, and where the
// race's time goes: its contacts (everything before its world step, the
// collision pass above all), its own world step (with the contact group's
// emptying, as the bare step has) and the rest after it (the bike steps,
// robots and race rules).
//
// Then 160 riders played back from a demo (an 80-robot race recorded here,
// its riders doubled by a copy of each running two seconds ahead), and the
// cost of the telemetry row against the same one-rider race without it.
//
// Sections:
//   [clock]     thread CPU time, min and median
//   [bare]      the twin world and its step
//   [races]     robot races against the bare solver
//   [replay]    160 riders from a demo
//   [telemetry] the telemetry row
//   [main]      options and the printout
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "ai/autopilot.h"
#include "bike/world.h"
#include "demo/demo.h"
#include "demo/session.h"
#include "files/files.h"
#include "files/log.h"
#include "race/race.h"
#include "race/telemetry.h"
#include "track/track.h"

namespace {

// ---------------------------------------------------------------------------
// [clock]
// ---------------------------------------------------------------------------
constexpr int REPEATS = 3;

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double min_of(const double v[REPEATS]) { return *std::min_element(v, v + REPEATS); }
double median_of(const double v[REPEATS]) {
    double s[REPEATS];
    std::copy(v, v + REPEATS, s);
    std::sort(s, s + REPEATS);
    return s[REPEATS / 2];
}

// ---------------------------------------------------------------------------
// [bare]
// ---------------------------------------------------------------------------
constexpr int TWIN_JOINTS_MAX = 8192; // joints of one step copied to the twin; more are dropped
constexpr int NO_BIKE = -1;

// A joint of the race's world step that is not one of a bike's own joints.
struct JointCopy {
    int type;               // dJointTypeContact or dJointTypeAMotor
    int slot[2], body[2];   // bike slot and body of each end; slot NO_BIKE = the static world
    dBodyID ends[2];        // the race's bodies, until the step places them
    dContact contact;       // as the race made it
    double axis[3], vel, fmax; // motor
};

// A body as the race's world step took it: pose, velocities and the forces
// the bike steps and contacts added.
struct BodySnap {
    dReal pos[3], quat[4], lin[3], ang[3], force[3], torque[3];
    bool enabled;
};

// Hinge, slider and hinge-2 settings the bike steps change (limits, motors,
// suspension), for both axes of a hinge-2.
const int JOINT_PARAMS[] = {dParamLoStop, dParamHiStop,  dParamVel,           dParamFMax,
                            dParamCFM,    dParamStopERP, dParamStopCFM,       dParamERP,
                            dParamFudgeFactor, dParamBounce, dParamSuspensionERP, dParamSuspensionCFM};
constexpr int JOINT_PARAM_COUNT = sizeof JOINT_PARAMS / sizeof JOINT_PARAMS[0];

struct BareTwin {
    BodySnap bodies[MAX_BIKES][BIKE_BODIES];                   // the race's bikes before the step
    dReal params[MAX_BIKES][BIKE_JOINTS][2][JOINT_PARAM_COUNT]; // their joints' settings
    bool mounted[MAX_BIKES];                                   // rider mount attached
    PhysicsWorld w;
    BikeState *bikes[MAX_BIKES]; // twin of the race's bike in the same slot
    const BikeTable *game;       // the race's bikes
    JointCopy joints[TWIN_JOINTS_MAX];  // the step's joints
    JointCopy pending[TWIN_JOINTS_MAX]; // contacts made since the last step
    int joint_count, pending_count, dropped;
    long contacts, motors, steps; // totals over the watched steps
    double watch_seconds;         // CPU spent watching: not the race's own time
    double step_began;            // CPU clock when the race step being watched began
    double before_step;           // CPU of the race steps before their world steps
    double world_began;           // CPU clock as the race's world step began
    double world_step;            // CPU of the race's world steps
    dReal stepped[MAX_BIKES][BIKE_BODIES][3]; // the race's bodies as its world step left them
    double drift;                 // furthest a twin body ended from the race's after a step, ft
};

bool own_joint(const BikeState &b, dJointID j) {
    for (int k = 0; k < BIKE_JOINTS; k++)
        if (b.joint[k] == j) return true;
    return false;
}

// Slot and body of a race body; false for a body of no bike.
bool body_place(const BikeTable &t, dBodyID body, int &slot, int &k) {
    slot = NO_BIKE;
    k = 0;
    if (!body) return true;
    for (int s = 0; s < MAX_BIKES; s++) {
        if (!t.bikes[s]) continue;
        for (int m = 0; m < BIKE_BODIES; m++)
            if (t.bikes[s]->body[m] == body) {
                slot = s;
                k = m;
                return true;
            }
    }
    return false;
}

void twin_snapshot(BareTwin &tw);

// A contact joint of the race, as it is made: only copied here, as this
// runs inside the race's own time (a clock read per contact would cost
// the race more than the copy); the watch places its bodies.
void twin_contact(void *ctx, const dContact &c, dBodyID b1, dBodyID b2) {
    BareTwin &tw = *(BareTwin *)ctx;
    if (tw.pending_count >= TWIN_JOINTS_MAX) {
        tw.dropped++;
        return;
    }
    JointCopy &j = tw.pending[tw.pending_count++];
    j.type = dJointTypeContact;
    j.contact = c;
    j.ends[0] = b1;
    j.ends[1] = b2;
}

// The race's world is about to step: its contacts are those made since the
// last step; its motors are found on the bikes' bodies.
void twin_watch(void *ctx, const PhysicsWorld &) {
    BareTwin &tw = *(BareTwin *)ctx;
    double t0 = cpu_seconds();
    tw.before_step += t0 - tw.step_began - tw.watch_seconds;
    tw.world_began = t0;
    const BikeTable &t = *tw.game;
    tw.joint_count = 0;
    for (int i = 0; i < tw.pending_count; i++) {
        JointCopy &j = tw.pending[i];
        if (body_place(t, j.ends[0], j.slot[0], j.body[0]) && body_place(t, j.ends[1], j.slot[1], j.body[1]))
            tw.joints[tw.joint_count++] = j;
    }
    tw.contacts += tw.joint_count;
    tw.pending_count = 0;
    for (int s = 0; s < MAX_BIKES; s++) {
        const BikeState *b = t.bikes[s];
        if (!b) continue;
        for (int k = 0; k < BIKE_BODIES; k++) {
            dBodyID body = b->body[k];
            int n = dBodyGetNumJoints(body);
            for (int i = 0; i < n; i++) {
                dJointID j = dBodyGetJoint(body, i);
                if (own_joint(*b, j) || dJointGetType(j) != dJointTypeAMotor) continue;
                dBodyID b0 = dJointGetBody(j, 0), b1 = dJointGetBody(j, 1);
                if (!(b0 == body || (!b0 && b1 == body))) continue; // counted from its first body
                if (tw.joint_count >= TWIN_JOINTS_MAX) {
                    tw.dropped++;
                    continue;
                }
                JointCopy &c = tw.joints[tw.joint_count];
                memset(&c, 0, sizeof c);
                c.type = dJointTypeAMotor;
                if (!body_place(t, b0, c.slot[0], c.body[0]) || !body_place(t, b1, c.slot[1], c.body[1])) continue;
                dVector3 a;
                dJointGetAMotorAxis(j, 0, a);
                for (int q = 0; q < 3; q++) c.axis[q] = a[q];
                c.vel = dJointGetAMotorParam(j, dParamVel);
                c.fmax = dJointGetAMotorParam(j, dParamFMax);
                tw.motors++;
                tw.joint_count++;
            }
        }
    }
    twin_snapshot(tw);
    tw.steps++;
    double t1 = cpu_seconds();
    tw.watch_seconds += t1 - t0;
    tw.world_began += t1 - t0;
}

// The race's world has stepped.
void twin_stepped(void *ctx, const PhysicsWorld &) {
    BareTwin &tw = *(BareTwin *)ctx;
    double t0 = cpu_seconds();
    tw.world_step += t0 - tw.world_began;
    for (int s = 0; s < MAX_BIKES; s++)
        if (tw.game->bikes[s])
            for (int k = 0; k < BIKE_BODIES; k++)
                memcpy(tw.stepped[s][k], dBodyGetPosition(tw.game->bikes[s]->body[k]), sizeof tw.stepped[s][k]);
    tw.watch_seconds += cpu_seconds() - t0;
}

bool twin_build(BareTwin &tw, const BikeTable &game) {
    memset(&tw, 0, sizeof tw);
    world_create(tw.w);
    tw.game = &game;
    for (int s = 0; s < MAX_BIKES; s++) {
        if (!game.bikes[s]) continue;
        tw.bikes[s] = bike_create(tw.w, game.bikes[s]->model.id, s, "1", nullptr, nullptr, nullptr, nullptr);
        if (!tw.bikes[s]) return false;
    }
    return true;
}

void twin_free(BareTwin &tw) {
    for (int s = 0; s < MAX_BIKES; s++)
        if (tw.bikes[s]) bike_destroy(tw.bikes[s]);
    world_destroy(tw.w);
}

dReal joint_param(dJointID j, int q) {
    switch (dJointGetType(j)) {
    case dJointTypeHinge: return dJointGetHingeParam(j, q);
    case dJointTypeSlider: return dJointGetSliderParam(j, q);
    case dJointTypeHinge2: return dJointGetHinge2Param(j, q);
    default: return 0;
    }
}

void joint_param_set(dJointID j, int q, dReal v) {
    switch (dJointGetType(j)) {
    case dJointTypeHinge: dJointSetHingeParam(j, q, v); break;
    case dJointTypeSlider: dJointSetSliderParam(j, q, v); break;
    case dJointTypeHinge2: dJointSetHinge2Param(j, q, v); break;
    default: break;
    }
}

// The race's bikes as its world step is about to take them.
void twin_snapshot(BareTwin &tw) {
    for (int s = 0; s < MAX_BIKES; s++) {
        const BikeState *g = tw.game->bikes[s];
        if (!g || !tw.bikes[s]) continue;
        for (int k = 0; k < BIKE_BODIES; k++) {
            dBodyID from = g->body[k];
            BodySnap &b = tw.bodies[s][k];
            memcpy(b.pos, dBodyGetPosition(from), sizeof b.pos);
            memcpy(b.quat, dBodyGetQuaternion(from), sizeof b.quat);
            memcpy(b.lin, dBodyGetLinearVel(from), sizeof b.lin);
            memcpy(b.ang, dBodyGetAngularVel(from), sizeof b.ang);
            memcpy(b.force, dBodyGetForce(from), sizeof b.force);
            memcpy(b.torque, dBodyGetTorque(from), sizeof b.torque);
            b.enabled = dBodyIsEnabled(from);
        }
        for (int k = 0; k < BIKE_JOINTS; k++)
            for (int group = 0; group < 2; group++)
                for (int p = 0; p < JOINT_PARAM_COUNT; p++)
                    tw.params[s][k][group][p] = joint_param(g->joint[k], JOINT_PARAMS[p] + group * dParamGroup);
        tw.mounted[s] = dJointGetBody(g->joint[JointRiderMount], 0) != nullptr;
    }
}

// A body takes a snapshot's pose and velocities.
void snap_pose(dBodyID to, const BodySnap &g) {
    dBodySetPosition(to, g.pos[0], g.pos[1], g.pos[2]);
    dBodySetQuaternion(to, g.quat);
    dBodySetLinearVel(to, g.lin[0], g.lin[1], g.lin[2]);
    dBodySetAngularVel(to, g.ang[0], g.ang[1], g.ang[2]);
}

// The twin takes the snapshot (untimed).
void twin_sync(BareTwin &tw) {
    for (int s = 0; s < MAX_BIKES; s++) {
        BikeState *b = tw.bikes[s];
        if (!b) continue;
        for (int k = 0; k < BIKE_BODIES; k++) {
            dBodyID to = b->body[k];
            const BodySnap &g = tw.bodies[s][k];
            snap_pose(to, g);
            dBodySetForce(to, g.force[0], g.force[1], g.force[2]);
            dBodySetTorque(to, g.torque[0], g.torque[1], g.torque[2]);
            if (g.enabled) dBodyEnable(to);
            else dBodyDisable(to);
        }
        // A thrown rider is off the bike in the race: so in the twin. A
        // remount is made as the race makes it, from the frame's pose, and
        // the rider then takes the race's pose.
        bool mounted = dJointGetBody(b->joint[JointRiderMount], 0) != nullptr;
        if (mounted && !tw.mounted[s]) bike_rider_detach(*b);
        if (!mounted && tw.mounted[s]) {
            bike_rider_attach(*b);
            snap_pose(b->body[BodyRider], tw.bodies[s][BodyRider]);
        }
        for (int k = 0; k < BIKE_JOINTS; k++) {
            int groups = dJointGetType(b->joint[k]) == dJointTypeHinge2 ? 2 : 1;
            for (int group = 0; group < groups; group++)
                for (int p = 0; p < JOINT_PARAM_COUNT; p++)
                    joint_param_set(b->joint[k], JOINT_PARAMS[p] + group * dParamGroup, tw.params[s][k][group][p]);
        }
    }
}

// How far the twin's step left its bodies from where the race's step left
// them: only rounding (the joints' rows come in another order) when the
// twin had the race's problem.
void twin_drift(BareTwin &tw) {
    for (int s = 0; s < MAX_BIKES; s++) {
        if (!tw.bikes[s] || !tw.game->bikes[s]) continue;
        for (int k = 0; k < BIKE_BODIES; k++) {
            const dReal *a = dBodyGetPosition(tw.bikes[s]->body[k]), *b = tw.stepped[s][k];
            for (int q = 0; q < 3; q++) {
                double e = a[q] > b[q] ? a[q] - b[q] : b[q] - a[q];
                if (!(e <= tw.drift)) tw.drift = e;
            }
        }
    }
}

dBodyID twin_body(const BareTwin &tw, int slot, int body) {
    return slot == NO_BIKE || !tw.bikes[slot] ? nullptr : tw.bikes[slot]->body[body];
}

// The bare solver's step: the joints the race's step had, then the step.
void twin_step(BareTwin &tw) {
    for (int i = 0; i < tw.joint_count; i++) {
        const JointCopy &c = tw.joints[i];
        dBodyID b0 = twin_body(tw, c.slot[0], c.body[0]), b1 = twin_body(tw, c.slot[1], c.body[1]);
        if (c.type == dJointTypeAMotor) {
            dJointID j = dJointCreateAMotor(tw.w.world, tw.w.contacts);
            dJointAttach(j, b0, b1);
            dJointSetAMotorNumAxes(j, 1);
            dJointSetAMotorAxis(j, 0, 0, c.axis[0], c.axis[1], c.axis[2]);
            dJointSetAMotorParam(j, dParamVel, c.vel);
            dJointSetAMotorParam(j, dParamFMax, c.fmax);
            continue;
        }
        dJointAttach(dJointCreateContact(tw.w.world, tw.w.contacts, &c.contact), b0, b1);
    }
    world_step(tw.w);
}

// ---------------------------------------------------------------------------
// [races]
// ---------------------------------------------------------------------------
const char *const TRACKS[] = {"rabbithill", "stadium"};
const int ROBOTS[] = {1, 10, 40, 80};
constexpr int TRACK_COUNT = 2, ROBOT_COUNTS = 4;
constexpr int WARM_TICKS = 2 * TICKS_PER_SECOND; // raced after the gate drop before timing starts

int g_race_ticks = 8 * TICKS_PER_SECOND; // timed steps of each run

struct RaceFigures {
    bool done;
    int bikes;
    double game[REPEATS], bare[REPEATS]; // s per bike-step
    double contacts[REPEATS], world[REPEATS], rest[REPEATS]; // s per bike-step of the race: before, in and after its world step
    double ratio[REPEATS];
    double rtf[REPEATS];                 // simulated s per CPU s of the race step
    double joints_per_bike;              // contact and motor joints per bike and step
};
RaceFigures g_races[TRACK_COUNT][ROBOT_COUNTS];

struct RaceRig {
    RaceSession *r;
    AiSession ai;
    BareTwin *twin;
};

bool rig_start(RaceRig &g, const char *track, int robots, DemoSession *record, const char *record_name) {
    g.r = new RaceSession;
    race_init(*g.r);
    ai_init(g.ai, false);
    ai_install_hooks(*g.r, g.ai);
    if (record) {
        demo_session_init(*record);
        snprintf(record->record_name, sizeof record->record_name, "%s", record_name);
        demo_session_attach(*record, *g.r);
    }
    static int grid[RACE_SLOTS];
    memset(grid, 0, sizeof grid);
    for (int i = 0; i < robots; i++) grid[i] = GRID_ROBOT;
    char folder[64];
    snprintf(folder, sizeof folder, "tracks/%s", track);
    RaceSetup a;
    memset(&a, 0, sizeof a);
    a.grid = grid;
    a.laps = 3;
    a.skill = 1;
    a.track = folder;
    a.record_demo = record != nullptr;
    std::mt19937 rng(1);
    return race_setup(*g.r, a, rng);
}

void rig_stop(RaceRig &g) {
    race_free(*g.r);
    ai_free(g.ai);
    delete g.r;
}

// One run of a case: the race from its seed, raced to WARM_TICKS after the
// gate drop, then g_race_ticks steps timed against the twin.
bool race_run(const char *track, int robots, int rep, RaceFigures &f) {
    RaceRig g;
    if (!rig_start(g, track, robots, nullptr, nullptr)) {
        rig_stop(g);
        return false;
    }
    RaceSession &r = *g.r;
    while (r.tick < r.start_tick + WARM_TICKS - 1) race_step(r);
    BareTwin *tw = new BareTwin;
    bool ok = twin_build(*tw, r.table);
    int bikes = 0;
    for (int s = 0; s < MAX_BIKES; s++) bikes += r.table.bikes[s] != nullptr;
    double game = 0, bare = 0;
    // One step watched untimed, so that the first timed step has the
    // contacts the bike steps made for it.
    r.world.watch = StepWatch{twin_watch, twin_contact, tw, twin_stepped};
    race_step(r);
    tw->contacts = tw->motors = tw->steps = 0;
    tw->before_step = tw->world_step = 0;
    for (int i = 0; ok && i < g_race_ticks; i++) {
        double watched = tw->watch_seconds;
        double t0 = cpu_seconds();
        // The watch subtracts what it spent since the step began.
        tw->step_began = t0 - tw->watch_seconds;
        race_step(r);
        double t1 = cpu_seconds();
        game += t1 - t0 - (tw->watch_seconds - watched);
        twin_sync(*tw);
        double t2 = cpu_seconds();
        twin_step(*tw);
        bare += cpu_seconds() - t2;
        twin_drift(*tw);
    }
    r.world.watch = StepWatch{nullptr, nullptr, nullptr, nullptr};
    if (tw->dropped) fprintf(stderr, "race_bench: %d joints beyond the twin's %d\n", tw->dropped, TWIN_JOINTS_MAX);
    if (!(tw->drift <= 1e-6))
        fprintf(stderr, "race_bench: the twin's step left a body %g ft from the race's: not the race's problem\n", tw->drift);
    f.bikes = bikes;
    f.game[rep] = game / g_race_ticks / bikes;
    f.bare[rep] = bare / g_race_ticks / bikes;
    f.ratio[rep] = game / bare;
    f.contacts[rep] = tw->before_step / g_race_ticks / bikes;
    f.world[rep] = tw->world_step / g_race_ticks / bikes;
    f.rest[rep] = (game - tw->before_step - tw->world_step) / g_race_ticks / bikes;
    f.rtf[rep] = STEP_SECONDS * g_race_ticks / game;
    f.joints_per_bike = (double)(tw->contacts + tw->motors) / (double)tw->steps / bikes;
    twin_free(*tw);
    delete tw;
    rig_stop(g);
    return ok;
}

void races(const char *only_track, int only_robots) {
    printf("Robot races against the bare solver (same bodies, joints and contacts), CPU per bike-step, %d s timed "
           "from %d s after the gate drop, %d runs: min / median\n",
           g_race_ticks / TICKS_PER_SECOND, WARM_TICKS / TICKS_PER_SECOND, REPEATS);
    printf("%-11s %6s %17s %17s %13s %15s %11s %17s %17s %17s\n", "track", "robots", "race us", "bare us", "ratio",
           "real time x", "joints/bike", "contacts us", "world step us", "rest us");
    fflush(stdout);
    for (int t = 0; t < TRACK_COUNT; t++) {
        if (only_track && strcmp(only_track, TRACKS[t]) != 0) continue;
        for (int c = 0; c < ROBOT_COUNTS; c++) {
            if (only_robots && only_robots != ROBOTS[c]) continue;
            RaceFigures &f = g_races[t][c];
            f.done = true;
            for (int rep = 0; rep < REPEATS && f.done; rep++) f.done = race_run(TRACKS[t], ROBOTS[c], rep, f);
            if (!f.done) {
                printf("%-11s %6d   the race could not be set up (stock data missing?)\n", TRACKS[t], ROBOTS[c]);
                continue;
            }
            printf("%-11s %6d %8.2f /%7.2f %8.2f /%7.2f %6.2f /%5.2f %7.1f /%6.1f %11.1f %8.2f /%7.2f %8.2f /%7.2f "
                   "%8.2f /%7.2f\n",
                   TRACKS[t], ROBOTS[c], min_of(f.game) * 1e6, median_of(f.game) * 1e6, min_of(f.bare) * 1e6,
                   median_of(f.bare) * 1e6, min_of(f.ratio), median_of(f.ratio), min_of(f.rtf), median_of(f.rtf),
                   f.joints_per_bike, min_of(f.contacts) * 1e6, median_of(f.contacts) * 1e6, min_of(f.world) * 1e6,
                   median_of(f.world) * 1e6, min_of(f.rest) * 1e6, median_of(f.rest) * 1e6);
            fflush(stdout);
        }
    }
}

// ---------------------------------------------------------------------------
// [replay]
// ---------------------------------------------------------------------------
constexpr int REPLAY_ROBOTS = 80;
constexpr int REPLAY_AHEAD = 2 * TICKS_PER_SECOND;  // the copies run this far ahead (a whole number of blocks)
constexpr int REPLAY_WARM = 3 * TICKS_PER_SECOND;   // played after the gate drop before timing starts

uint32_t get_u32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
void put_u32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

struct Block {
    int tick, type;
    std::vector<uint8_t> payload;
};

// The recorded demo with every rider doubled: rider k + n runs rider k's
// race REPLAY_AHEAD ticks ahead. False when the file is not as written.
bool demo_double(const char *from, const char *to) {
    FILE *f = fopen(from, "rb");
    if (!f) return false;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    fclose(f);
    // Header: the count line, the track line, four lines per rider.
    int version, riders, duration, laps, start;
    if (sscanf((const char *)data.data(), "KZ%d %d %d %d %d", &version, &riders, &duration, &laps, &start) != 5 ||
        riders * 2 > DEMO_MAX_RIDERS)
        return false;
    auto line_end = [&](size_t p) {
        while (p < data.size() && data[p] != '\n') p++;
        return p + 1;
    };
    size_t track_start = line_end(0), rider_start = line_end(track_start), riders_end = rider_start;
    for (int i = 0; i < 4 * riders; i++) riders_end = line_end(riders_end);
    if (riders_end > data.size()) return false;
    std::vector<Block> blocks;
    uint32_t previous = 0;
    for (size_t at = riders_end; at + DEMO_BLOCK_HEAD <= data.size();) {
        uint32_t length = get_u32(&data[at]) ^ previous;
        previous = length;
        Block b;
        b.tick = (int)get_u32(&data[at + 4]);
        b.type = data[at + 8];
        at += DEMO_BLOCK_HEAD;
        if (length > data.size() - at) return false;
        b.payload.assign(data.begin() + at, data.begin() + at + length);
        at += length;
        blocks.push_back(b);
    }
    FILE *o = fopen(to, "wb");
    if (!o) return false;
    fprintf(o, "KZ%02d %d %d %d %d\n", version, 2 * riders, duration, laps, start);
    fwrite(&data[track_start], 1, riders_end - track_start, o);
    fwrite(&data[rider_start], 1, riders_end - rider_start, o);
    previous = 0;
    for (size_t i = 0; i < blocks.size(); i++) {
        std::vector<uint8_t> out = blocks[i].payload;
        if (blocks[i].type == DemoBlockStates) {
            for (size_t k = i + 1; k < blocks.size() && blocks[k].tick <= blocks[i].tick + REPLAY_AHEAD; k++) {
                if (blocks[k].type != DemoBlockStates || blocks[k].tick != blocks[i].tick + REPLAY_AHEAD) continue;
                const std::vector<uint8_t> &ahead = blocks[k].payload;
                for (size_t p = 0; p + DEMO_RECORD_SIZE <= ahead.size(); p += DEMO_RECORD_SIZE) {
                    uint8_t rec[DEMO_RECORD_SIZE];
                    memcpy(rec, &ahead[p], sizeof rec);
                    rec[0] = (uint8_t)(rec[0] + riders);
                    put_u32(rec + 1, get_u32(rec + 1) - REPLAY_AHEAD);
                    out.insert(out.end(), rec, rec + sizeof rec);
                }
            }
        }
        uint8_t head[DEMO_BLOCK_HEAD];
        put_u32(head, (uint32_t)out.size() ^ previous);
        previous = (uint32_t)out.size();
        put_u32(head + 4, (uint32_t)blocks[i].tick);
        head[8] = (uint8_t)blocks[i].type;
        fwrite(head, 1, sizeof head, o);
        fwrite(out.data(), 1, out.size(), o);
    }
    return fclose(o) == 0;
}

struct ReplayFigures {
    bool done;
    int riders;
    double step[REPEATS]; // s per step
};
ReplayFigures g_replay;

void replay() {
    int timed = g_race_ticks;
    printf("\n160 riders: a robot among 159 played from a demo (80 robots recorded on rabbithill, each doubled %d s "
           "ahead), %d s timed from %d s after the gate drop, %d runs\n",
           REPLAY_AHEAD / TICKS_PER_SECOND, timed / TICKS_PER_SECOND, REPLAY_WARM / TICKS_PER_SECOND, REPEATS);
    fflush(stdout);
    char recorded[] = "/tmp/quarrow-race-bench-XXXXXX";
    int fd = mkstemp(recorded);
    if (fd < 0) {
        printf("  can't make a file in /tmp\n");
        return;
    }
    close(fd);
    std::string doubled = std::string(recorded) + "-160.kzdemo";
    // The recording: long enough for the warm-up, the timed runs and the lead.
    {
        RaceRig g;
        DemoSession *d = new DemoSession;
        bool ok = rig_start(g, "rabbithill", REPLAY_ROBOTS, d, recorded);
        RaceSession &r = *g.r;
        int end = r.start_tick + REPLAY_WARM + timed + REPLAY_AHEAD + TICKS_PER_SECOND;
        while (ok && r.tick < end) race_step(r);
        if (r.hooks.demo.close) r.hooks.demo.close(r.hooks.demo.ctx, r);
        rig_stop(g);
        demo_session_free(*d);
        delete d;
        if (!ok || !demo_double(recorded, doubled.c_str())) {
            printf("  the demo could not be recorded or doubled\n");
            unlink(recorded);
            unlink(doubled.c_str());
            return;
        }
    }
    g_replay.done = true;
    for (int rep = 0; rep < REPEATS && g_replay.done; rep++) {
        RaceSession *r = new RaceSession;
        DemoSession *d = new DemoSession;
        AiSession ai;
        race_init(*r);
        ai_init(ai, false);
        ai_install_hooks(*r, ai);
        demo_session_init(*d);
        demo_session_attach(*d, *r);
        // Slot 0 is never a demo's: a robot rides there among the 159 the
        // demo fills.
        static int grid[RACE_SLOTS];
        grid[0] = GRID_ROBOT;
        RaceSetup a;
        memset(&a, 0, sizeof a);
        a.grid = grid;
        a.skill = 1;
        std::mt19937 rng(1);
        g_replay.done = demo_race_setup(*r, *d, doubled.c_str(), a, rng);
        if (g_replay.done) {
            while (r->tick < r->start_tick + REPLAY_WARM) race_step(*r);
            double t0 = cpu_seconds();
            for (int i = 0; i < timed; i++) race_step(*r);
            g_replay.step[rep] = (cpu_seconds() - t0) / timed;
            g_replay.riders = 0;
            for (int s = 0; s < MAX_BIKES; s++) g_replay.riders += r->table.bikes[s] != nullptr;
        } else {
            printf("  the demo could not be played: %s\n", message_newest());
        }
        demo_session_free(*d);
        race_free(*r);
        ai_free(ai);
        delete d;
        delete r;
    }
    unlink(recorded);
    unlink(doubled.c_str());
    if (!g_replay.done) return;
    printf("%8s %23s %23s %19s\n", "riders", "us/step (min / median)", "us/rider-step", "real time x");
    double slowest = *std::max_element(g_replay.step, g_replay.step + REPEATS);
    printf("%8d %11.0f / %9.0f %11.2f / %9.2f %9.1f / %7.1f\n", g_replay.riders, min_of(g_replay.step) * 1e6,
           median_of(g_replay.step) * 1e6, min_of(g_replay.step) * 1e6 / g_replay.riders,
           median_of(g_replay.step) * 1e6 / g_replay.riders, STEP_SECONDS / slowest,
           STEP_SECONDS / median_of(g_replay.step));
}

// ---------------------------------------------------------------------------
// [telemetry]
// ---------------------------------------------------------------------------
constexpr int TELEMETRY_BLOCK = 64; // steps timed together before switching

// One robot's race on rabbithill; each block of steps is timed with or
// without the telemetry row, the two taking turns, so both see the same
// rider, heat and caches.
void telemetry() {
    printf("\nTelemetry row, one robot on rabbithill, %d s in blocks of %d steps taking turns\n",
           g_race_ticks / TICKS_PER_SECOND, TELEMETRY_BLOCK);
    RaceRig g;
    char path[] = "/tmp/quarrow-race-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    TelemetryWriter tw;
    if (!rig_start(g, "rabbithill", 1, nullptr, nullptr) || fd < 0 || !telemetry_open(tw, path)) {
        printf("  the race or the telemetry file could not be set up\n");
        rig_stop(g);
        if (fd >= 0) unlink(path);
        return;
    }
    RaceSession &r = *g.r;
    while (r.tick < r.start_tick + WARM_TICKS) race_step(r);
    double spent[2] = {0, 0};
    long counted[2] = {0, 0};
    for (int i = 0; i < g_race_ticks; i++) {
        int with = (int)(i / TELEMETRY_BLOCK % 2 == 0);
        double t0 = cpu_seconds();
        race_step(r);
        if (with) telemetry_step(tw, r, 0);
        double t = cpu_seconds() - t0;
        spent[with ? 0 : 1] += t;
        counted[with ? 0 : 1]++;
    }
    telemetry_close(tw);
    unlink(path);
    rig_stop(g);
    double a = spent[0] / counted[0], b = spent[1] / counted[1];
    printf("  %.2f us a step with the row, %.2f us without, ratio %.3f\n", a * 1e6, b * 1e6, a / b);
}

} // namespace

// ---------------------------------------------------------------------------
// [main]
// ---------------------------------------------------------------------------
int main(int argc, char **argv) {
    const char *only = nullptr, *track = nullptr;
    int robots = 0;
    for (int i = 1; i < argc; i++) {
        if (!strncmp(argv[i], "--only=", 7)) only = argv[i] + 7;
        else if (!strncmp(argv[i], "--track=", 8)) track = argv[i] + 8;
        else if (!strncmp(argv[i], "--robots=", 9)) robots = atoi(argv[i] + 9);
        else if (!strncmp(argv[i], "--seconds=", 10)) g_race_ticks = atoi(argv[i] + 10) * TICKS_PER_SECOND;
        else {
            fprintf(stderr, "usage: race_bench [--only=races|replay|telemetry] [--track=NAME] [--robots=N] "
                            "[--seconds=S]\n");
            return 2;
        }
    }
    if (g_race_ticks <= 0) g_race_ticks = TICKS_PER_SECOND;
    if (!file_locate_data()) {
        fprintf(stderr, "race_bench: can't find the stock data (set KZ_HOME to the build's data folder)\n");
        return 1;
    }
    log_printf("race_bench\n");
    if (!only || !strcmp(only, "races")) races(track, robots);
    if (!only || !strcmp(only, "replay")) replay();
    if (!only || !strcmp(only, "telemetry")) telemetry();
    return 0;
}
