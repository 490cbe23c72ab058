// Cutting penalties over plain passing tables.
#include "race/penalty.h"

#include <climits>

#include "track/gates.h"

// Positions outside 0 .. count-1 read as -1, so callers treat a position past the end of the table
// as skipped instead of reading out of range.
static int tick_at(const PenaltyRider &p, long long k) {
    if (k < 0 || k >= p.count) return -1;
    return p.ticks[k];
}

static bool race_usable(const PenaltyRace &race) { return race.first_lap >= 1 && race.normal_lap >= 1; }

// Ticks of the stretch q0 -> q1 when every position between was passed;
// -1 otherwise. q0 = -1 is the gate drop.
static int stretch_ticks(const PenaltyRider &p, const PenaltyRace &race, long long q0, long long q1) {
    // The closing position must be one the rider has already reached, and every position from q0
    // (or 0) through q1 must hold a tick, so a stretch containing a skip gives no time.
    if (q1 >= p.gates_passed) return -1;
    for (long long k = q0 < 0 ? 0 : q0; k <= q1; k++)
        if (tick_at(p, k) < 0) return -1;
    int t0 = q0 < 0 ? race.start_tick : tick_at(p, q0);
    return tick_at(p, q1) - t0;
}

int penalty_expected_ticks(const PenaltyRider *riders, int n_riders, const PenaltyRace &race, int p0, int p1) {
    if (!race_usable(race) || p1 <= p0) return PENALTY_DEFAULT_TICKS;
    int n = race.first_lap, m = race.normal_lap;
    double total = 0;
    int counted = 0;
    for (int i = 0; i < n_riders; i++) {
        const PenaltyRider &rd = riders[i];
        if (!rd.counts_for_expected) continue;
        double sum = 0;
        int count = 0;
        // From the end of the first lap on, the stretch repeats every m positions. For n = 5, m =
        // 10, p0 = 27: first = 4 + 23 % 10 = 7, then q0 = 7, 17, 27, … for as long as q0 + (p1 -
        // p0) is below gates_passed.
        if (p0 >= n - 1) {
            // The same stretch of every normal lap the rider rode, averaged.
            long long first = n - 1 + (p0 - (n - 1)) % m;
            for (long long q0 = first; q0 + (p1 - p0) < rd.gates_passed; q0 += m) {
                int t = stretch_ticks(rd, race, q0, q0 + (p1 - p0));
                if (t >= 0) sum += t, count++;
            }
        } else {
            int t = stretch_ticks(rd, race, p0, p1);
            if (t >= 0) sum += t, count++;
        }
        if (count > 0) {
            // Each rider's own mean counts once, whether the rider rode the stretch once or in
            // many laps.
            total += sum / count;
            counted++;
        }
    }
    if (counted == 0) return PENALTY_DEFAULT_TICKS;
    return (int)(total / counted);
}

int penalty_cut(const PenaltyRider *riders, int n_riders, const PenaltyRace &race, int rider) {
    if (!race_usable(race) || rider < 0 || rider >= n_riders) return 0;
    const PenaltyRider &p = riders[rider];
    // Only positions that are both passed and readable are scanned.
    int count = p.gates_passed < p.count ? p.gates_passed : p.count;
    long long penalty = 0;
    int prev = -1, prev_tick = race.start_tick;
    for (int k = 0; k < count;) {
        if (p.ticks[k] >= 0) {
            prev = k;
            prev_tick = p.ticks[k];
            k++;
            continue;
        }
        int j = k;
        while (j < count && p.ticks[j] < 0) j++;
        if (j >= count) break;
        int t = p.ticks[j];
        // The field's time from the last recorded passing (-1: the gate drop) to j, plus the
        // grace. With an expected 1000 ticks, e = 1128; a rider who took 400 pays 728, and one who
        // took 1200 pays nothing.
        long long e = (long long)penalty_expected_ticks(riders, n_riders, race, prev, j) + PENALTY_GRACE_TICKS;
        if (t - prev_tick < e) penalty += e - (t - prev_tick);
        prev = j;
        prev_tick = t;
        k = j + 1;
    }
    return penalty > PENALTY_MAX ? PENALTY_MAX : (int)penalty;
}

int penalty_best_lap(const PenaltyRider &p, const PenaltyRace &race) {
    if (!race_usable(race)) return 0;
    int n = race.first_lap, m = race.normal_lap;
    int laps = laps_completed(p.gates_passed, race.first_lap, race.normal_lap), best = 0;
    // Lap l ends at n - 1 + m·(l - 1), so lap 1 is never measured. A strict comparison keeps the
    // earlier lap on a tie.
    for (int l = 2; l <= laps; l++) {
        int end = tick_at(p, n - 1 + (long long)m * (l - 1));
        int start = tick_at(p, n - 1 + (long long)m * (l - 2));
        if (end < 0 || start < 0) continue;
        int t = end - start;
        if (t > 0 && (best == 0 || t < best)) best = t;
    }
    return best;
}

PenaltyResult penalty_apply(const PenaltyRider *riders, int n_riders, const PenaltyRace &race, int rider) {
    PenaltyResult out = {0, 0, 0};
    if (rider < 0 || rider >= n_riders) return out;
    const PenaltyRider &p = riders[rider];
    int penalty = penalty_cut(riders, n_riders, race, rider);
    int gates = p.gates_passed;
    if (race_usable(race) && laps_completed(p.gates_passed, race.first_lap, race.normal_lap) >= 2) {
        int v = penalty_best_lap(p, race);
        // Each best lap of penalty is swapped for one normal lap of gates, but only while gates
        // stays above first_lap. With penalty 250 and v = 100, two laps go and 50 ticks remain. A
        // penalty equal to v stays as ticks.
        while (v > 0 && v < penalty && gates > race.first_lap) {
            gates -= race.normal_lap;
            penalty -= v;
        }
    }
    // Ticks come from other machines: a last passing near the end of the
    // tick range plus a penalty must not wrap round to the front.
    int t = gates > 0 ? tick_at(p, gates - 1) : 0;
    long long final_tick = (long long)(t < 0 ? 0 : t) + penalty;
    out.penalty = penalty;
    out.gates_passed = gates;
    out.final_tick = final_tick > INT_MAX ? INT_MAX : (int)final_tick;
    return out;
}
