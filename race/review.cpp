// Missed positions and overtakes from plain passing tables.
#include "race/review.h"

#include "race/race.h"

// Any index outside the table reads as -1, so a table shorter than gates_passed counts its tail as
// missed.
static int review_tick(const PenaltyRider &p, int k) { return k >= 0 && k < p.count ? p.ticks[k] : -1; }

int review_missed(const PenaltyRider &rider) {
    int missed = 0;
    // Only positions below gates_passed count: ticks {100, -1, 250, -1} with 3 passed give 1
    // missed.
    for (int k = 0; k < rider.gates_passed; k++) missed += review_tick(rider, k) < 0;
    return missed;
}

int review_overtakes(const PenaltyRider *riders, int n_riders) {
    // Positions no rider reached are never compared.
    int last = 0;
    for (int i = 0; i < n_riders; i++)
        if (riders[i].gates_passed > last) last = riders[i].gates_passed;
    int overtakes = 0;
    // Starts at 1 because each test needs position k - 1 as well.
    for (int k = 1; k < last; k++)
        for (int i = 0; i < n_riders; i++) {
            int a0 = review_tick(riders[i], k - 1), a1 = review_tick(riders[i], k);
            if (a0 < 0 || a1 < 0) continue;
            for (int j = i + 1; j < n_riders; j++) {
                int b0 = review_tick(riders[j], k - 1), b1 = review_tick(riders[j], k);
                if (b0 < 0 || b1 < 0) continue;
                // Equal ticks at either position count nothing: a at 100 then 300, b at 120 then
                // 280, swap order and add 1.
                if ((a0 < b0 && a1 > b1) || (a0 > b0 && a1 < b1)) overtakes++;
            }
        }
    return overtakes;
}

// Braced initialisation fills PenaltyRider's members in declaration order, so this order must
// follow that declaration.
static PenaltyRider review_rider(const RaceRider &rd) {
    return {rd.progress.passing_ticks, rd.progress.tick_count, rd.progress.gates_passed, rd.present};
}

int race_missed_gates(const RaceSession &r, int slot) {
    // A slot out of range or without a rider reports 0 missed.
    if (slot < 0 || slot >= RACE_SLOTS || !r.riders[slot].present) return 0;
    return review_missed(review_rider(r.riders[slot]));
}

int race_overtakes(const RaceSession &r) {
    PenaltyRider v[RACE_SLOTS];
    int n = 0;
    for (const RaceRider &rd : r.riders)
        if (rd.present && rd.bike) v[n++] = review_rider(rd);
    return review_overtakes(v, n);
}
