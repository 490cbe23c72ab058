// Realign target lookup for the bike controls' realign hook.
#include "ai/realign.h"

#include "track/track.h"

namespace {
// The fastest line (smallest own time A; the first on ties) of the stretch
// of counted index k that has any points, or nullptr.
const RidingLine *fastest_line(const LineStore &s, int k) {
    int st = lines_stretch_of(s, k);
    if (st < 0) return nullptr;
    const RidingLine *best = nullptr;
    for (int i = 0; i < LINES_PER_STRETCH; i++) {
        const RidingLine &l = lines_slot(s, st, i);
        if (l.count > 0 && (!best || l.own_a < best->own_a)) best = &l;
    }
    return best;
}

void point_out(const LinePoint &p, float target[3]) {
    target[0] = p.x;
    target[1] = p.y;
    target[2] = p.z;
}

// The next timing gate the rider has to pass; false without timing.
bool next_gate(const GateTables &g, int gates_passed, float target[3]) {
    int gate = gate_sequence_gate(g, gates_passed);
    if (gate < 0 || gate >= g.gate_count) return false;
    for (int i = 0; i < 3; i++) target[i] = g.gates[gate].position[i];
    return true;
}
} // namespace

bool realign_target_at(const LineStore &s, const GateTables &g, int gates_passed, const float pos[3],
                       const AutoPilot *robot, float target[3]) {
    if (robot) {
        if (robot->count <= 0 || robot->target >= robot->count) return next_gate(g, gates_passed, target);
        int t = robot->target < 0 ? 0 : robot->target;
        point_out(robot->path[t], target);
        return true;
    }
    int k = counted_gates(g, gates_passed);
    // At the last point of a line the bike has ridden it out: look once into
    // the following stretch before giving up on the lines.
    for (int pass = 0; pass < 2; pass++, k++) {
        const RidingLine *l = fastest_line(s, k);
        if (!l || l->count < 2) break;
        int near = 0;
        float best = 0;
        for (int i = 0; i < l->count; i++) {
            const LinePoint &p = l->points[i];
            float dx = p.x - pos[0], dy = p.y - pos[1], dz = p.z - pos[2];
            float d2 = dx * dx + dy * dy + dz * dz;
            if (i == 0 || d2 < best) best = d2, near = i;
        }
        if (near == l->count - 1) continue;
        int i = near + 4;
        if (i < l->count) {
            point_out(l->points[i], target);
            return true;
        }
        const RidingLine *next = fastest_line(s, k + 1);
        if (!next) return false;
        int j = i - l->count;
        point_out(next->points[j < next->count - 1 ? j : next->count - 1], target);
        return true;
    }
    return next_gate(g, gates_passed, target);
}

bool realign_target(const AiSession &ai, const BikeState &b, float target[3]) {
    const RaceSession *r = ai.race;
    if (!r || !r->track || !r->track->loaded) return false;
    // Only a running race: not before the gate drop, not once it is over.
    if (r->tick < r->start_tick || r->over) return false;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        const RaceRider &rd = r->riders[slot];
        if (rd.bike != &b) continue;
        if (rd.progress.gates_passed < 1) return false;
        const dReal *p = dBodyGetPosition(b.body[BodyFrame]);
        const float pos[3] = {(float)p[0], (float)p[1], (float)p[2]};
        const AutoPilot *robot = rd.kind == AIRider ? &ai.riders[slot].pilot : nullptr;
        return realign_target_at(ai.store, r->track->gates, rd.progress.gates_passed, pos, robot, target);
    }
    return false;
}
