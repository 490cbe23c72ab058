// The per-rider ring of snapshots: insertion by tick, the choice of the two
// snapshots around a tick and the interpolation between them.
//
// Sections:
//   [ring]          reset and insert
//   [interpolate]   packed_interpolate
//   [select]        history_pose_at
#include "demo/history.h"

#include <cmath>
#include <cstring>
#include "bike/bike.h"
#include "files/toolkit.h"
#include "files/log.h"

namespace {

int ring_prev(int i) {
    return (i + HISTORY_SIZE - 1) % HISTORY_SIZE;
}

int ring_next(int i) {
    return (i + 1) % HISTORY_SIZE;
}

void entry_clear(HistoryEntry &e) {
    e.tick = -1;
    memset(&e.state, 0, sizeof e.state);
}

// At f = 1 exactly B, so that a held pose keeps the newest bytes.
double lerp(double a, double b, double f) {
    return f == 1 ? b : a + f * (b - a);
}

} // namespace

// ---------------------------------------------------------------------------
// [ring]
// ---------------------------------------------------------------------------
void history_reset(StateHistory &h) {
    memset(h.entries, 0, sizeof h.entries);
    for (HistoryEntry &e : h.entries) e.tick = -1;
    h.head = 0;
    h.unsaved = 0;
}

void history_reset_all(StateHistory *all, int count) {
    for (int i = 0; i < count; i++) history_reset(all[i]);
}

void history_insert(StateHistory &h, const PackedState &s, int tick) {
    if (tick < 0) return;
    int i = h.head, steps = 0;
    while (steps < HISTORY_SIZE && h.entries[i].tick > tick) {
        i = ring_prev(i);
        steps++;
    }
    if (steps < HISTORY_SIZE && h.entries[i].tick == tick) return;
    // The new entry follows the newest older one; everything that was
    // stored after that (ticks at or past the new one) is dropped, so the
    // ring stays in tick order. With nothing newer the ring just advances
    // over its oldest entry.
    int at = ring_next(i);
    if (steps > 0)
        for (int k = at, n = 0; n < steps; k = ring_next(k), n++) entry_clear(h.entries[k]);
    h.head = at;
    h.entries[at].tick = tick;
    h.entries[at].state = s;
    h.unsaved = h.unsaved < HISTORY_SIZE ? h.unsaved + 1 : HISTORY_SIZE;
}

bool add_state_to_history(StateHistory *all, int slot, const PackedState &s, int tick) {
    if (slot < 0 || slot >= HISTORY_SLOTS) {
        message("add_state_to_history: slot out of range");
        return false;
    }
    history_insert(all[slot], s, tick);
    return true;
}

// ---------------------------------------------------------------------------
// [interpolate]
// ---------------------------------------------------------------------------
void packed_interpolate(const PackedState &a, const PackedState &b, double f, int version, PackedState &out) {
    out = a;
    if (!(f > 0) || version == 4) return;
    // Positions go on past B: that is the extrapolation of a late sample.
    for (int i = 0; i < 3; i++) {
        int at = PackFramePos + 3 * i;
        packed_put(out, at, 3, clampd_nan_low(lerp(packed_get(a, at, 3), packed_get(b, at, 3), f), 0.0, 1.0));
    }
    if (f > 1) f = 1;

    const int quats[2] = {PackFrameQuat, PackRiderQuat};
    for (int at : quats) {
        double qa[4], qb[4], dot = 0;
        for (int i = 0; i < 4; i++) {
            qa[i] = packed_get(a, at + 2 * i, 2) * 2 - 1;
            qb[i] = packed_get(b, at + 2 * i, 2) * 2 - 1;
            dot += qa[i] * qb[i];
        }
        double q[4], n = 0;
        for (int i = 0; i < 4; i++) {
            q[i] = lerp(qa[i], dot < 0 ? -qb[i] : qb[i], f);
            n += q[i] * q[i];
        }
        n = sqrt(n);
        for (int i = 0; i < 4; i++) packed_put(out, at + 2 * i, 2, ((n > 0 ? q[i] / n : qa[i]) + 1) / 2);
    }

    const int bytes8[3] = {PackSteer, PackRearSusp, PackFrontSusp};
    for (int at : bytes8) packed_put(out, at, 1, clampd_nan_low(lerp(packed_get(a, at, 1), packed_get(b, at, 1), f), 0.0, 1.0));
    const int words[4] = {PackRiderOffset, PackRiderOffset + 2, PackRiderOffset + 4, PackRpm};
    for (int at : words) packed_put(out, at, 2, clampd_nan_low(lerp(packed_get(a, at, 2), packed_get(b, at, 2), f), 0.0, 1.0));

    // Wheels turn forwards by up to 7/8 of a turn or back by up to 1/8.
    for (int at = PackFrontWheel; at <= PackRearWheel; at++) {
        double wa = a.b[at] / 255.0, wb = b.b[at] / 255.0;
        if (wb < wa - 0.125) wa -= 1;
        else if (wb > wa + 0.875) wb -= 1;
        double v = lerp(wa, wb, f);
        if (v < 0) v += 1;
        packed_put(out, at, 1, v);
    }

    int low_a = a.b[PackDrive] & 15, low_b = b.b[PackDrive] & 15;
    int low = (int)(low_a + f * (low_b - low_a));
    out.b[PackDrive] = (uint8_t)((a.b[PackDrive] & 0xf0) | (low & 15));
    out.b[PackRearSusp] &= 0xfe; // an interpolated record
}

// ---------------------------------------------------------------------------
// [select]
// ---------------------------------------------------------------------------
bool history_pose_at(const StateHistory &h, int t, int version, HistoryPose &out) {
    if (t < 0) t = 0;
    int i = h.head, steps = 0;
    while (steps < HISTORY_SIZE && h.entries[i].tick >= t) {
        i = ring_prev(i);
        steps++;
    }
    int older, newer;
    if (steps == 0) {
        // Every stored entry is older than t.
        if (h.entries[h.head].tick < 0) return false;
        newer = h.head;
        older = h.entries[ring_prev(h.head)].tick < 0 ? h.head : ring_prev(h.head);
    } else if (steps == HISTORY_SIZE || h.entries[i].tick < 0) {
        // Nothing older than t: start at the oldest entry.
        older = ring_next(i);
        newer = steps == 1 ? older : ring_next(older);
    } else {
        older = i;
        newer = ring_next(i);
    }
    const HistoryEntry &a = h.entries[older], &b = h.entries[newer];
    int ta = a.tick, tb = b.tick;
    if (ta >= t || ta == tb) {
        out.pose = a.state;
        out.older = out.newer = a.state;
        out.interval = 1;
    } else if (tb == t) {
        out.pose = b.state;
        out.older = a.state;
        out.newer = b.state;
        out.interval = tb - ta;
    } else {
        // At most half a second past the newest snapshot.
        long long at = t < (long long)tb + HISTORY_EXTRAPOLATE ? t : (long long)tb + HISTORY_EXTRAPOLATE;
        packed_interpolate(a.state, b.state, (double)(at - ta) / (double)(tb - ta), version, out.pose);
        out.older = a.state;
        out.newer = b.state;
        out.interval = tb - ta;
    }
    return true;
}

bool history_pose_bike(const StateHistory &h, int t, int version, BikeState &b, const Terrain &ground) {
    HistoryPose p;
    if (!history_pose_at(h, t, version, p)) return false;
    bike_unpack_state(b, ground, p, version);
    return true;
}
