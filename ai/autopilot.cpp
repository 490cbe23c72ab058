// Robot riders: personalities, the start procedure, the recovery manoeuvre
// and the step that runs them. The path and line picking are in
// ai/autopilot_path.cpp, the riding controller in ai/autopilot_ride.cpp.
//
// Sections:
//   [personality]  the personality table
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
#include "ai/autopilot_internal.h"

using namespace autopilot_internal;

namespace {
constexpr float PROGRESS_SPEED = 1.0f; // ft/s toward its target that a robot must average to make progress
// s a robot in a row behind the first waits after its reaction, per row:
// the launch rides straight ahead at full throttle, and leaving with the
// row in front it rode into the backs of those bikes.
constexpr float START_ROW_WAIT = 0.3f;
constexpr float RIGHTING_LEAN = 0.5f; // rad: a slow bike leaned further is stood up before it rides on
constexpr int PROGRESS_SAMPLE_TICKS = TICKS_PER_SECOND / 4; // spacing of the distance samples
// ft the distance to the target must fall over the stall measure's window
constexpr float PROGRESS_FALL = (float)(PROGRESS_SPEED * (PROGRESS_WINDOW - 1) * PROGRESS_SAMPLE_TICKS * STEP_SECONDS);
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

// ---------------------------------------------------------------------------// ---------------------------------------------------------------------------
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
    float steer = clampf(2 * (rho - clampf(4 * (lam_t - lam), -4, 4)), -1, 1);
    if (s < 10 && fabsf(lam) > RIGHTING_LEAN) {
        // Still lying over after a fall: the foot stands the bike up where
        // it is. Driven on with the bars at full lock it circles on its
        // side, often away from its line, and others ride into it.
        V = 0;
        steer = 0;
    }
    controls_set_steer(c, steer);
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

// The row of the grid a bike stands in: 0 at a slot's line-up point, one
// more for every 10 ft behind it, by the slot it stands most directly
// behind.
int grid_row(const Track &t, const BikeState &b) {
    const GateTables &g = t.gates;
    const dReal *at = dBodyGetPosition(b.body[BodyFrame]);
    float best = 1e30f, back = 0;
    for (int k = 0; k < g.slot_count; k++) {
        const StartGateSlot &s = g.slots[k];
        float dx = (float)at[0] - s.position[0], dz = (float)at[2] - s.position[2];
        float along = dx * sinf(s.angle) + dz * cosf(s.angle); // behind the line-up point
        float side = fabsf(dx * cosf(s.angle) - dz * sinf(s.angle));
        if (side < best) best = side, back = along;
    }
    int row = (int)floorf(back / 10 + 0.5f);
    return row < 0 ? 0 : row;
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
            p.sigma += START_ROW_WAIT * (float)grid_row(*r.track, b);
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
    const dReal *at = dBodyGetPosition(b.body[BodyFrame]);
    if (p.count <= 0) {
        // No line to ride: the robot waits where it is, which is no progress.
        if (r.tick < r.start_tick) return;
        ar.lineless_ticks++;
        if (r.tick <= r.start_tick + 5 * TICKS_PER_SECOND) ar.progress_tick = r.tick;
        if (r.tick - ar.progress_tick > ar.longest_stall) {
            ar.longest_stall = r.tick - ar.progress_tick;
            ar.stall_at[0] = (float)at[0];
            ar.stall_at[1] = (float)at[2];
        }
        return;
    }
    const LinePoint &t = p.path[p.target < p.count ? p.target : p.count - 1];
    float d = planar_length(t.x - (float)at[0], t.z - (float)at[2]);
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
    if (p.count - p.target < 10 && !rd.progress.finished) auto_pilot_pick(ai, r, slot);
    if (!rd.progress.finished) stall_measure(ai.riders[slot], r, b);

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
