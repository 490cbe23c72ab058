// Cutting penalties over plain passing tables, shared by the clients' race
// and the race server so that a cut costs the same wherever the final
// order is worked out.
//
// A rider's passing table holds the tick of every sequence position passed,
// -1 where a position was skipped. A skipped stretch costs the time the
// field needs for it plus one second, less the time the rider took; at the
// end of the race a penalty larger than the rider's best lap is paid in
// whole laps, the rest is added to the last passing.
#pragma once

// One rider's passings, borrowed from whoever keeps them.
struct PenaltyRider {
    const int *ticks;           // [count], tick of each position, -1 skipped
    int count;                  // entries readable in ticks, >= 0
    int gates_passed;           // positions passed; the next to pass is this one
    bool counts_for_expected;   // its times feed the field's expected stretch times
};

// The lap layout and the gate drop of a race.
struct PenaltyRace {
    int first_lap;              // n: positions of the first lap, >= 1
    int normal_lap;             // m: positions of a later lap, >= 1
    int start_tick;             // the gate drop; ends "position -1"
};

// A rider's place in the final order once its penalty is paid.
struct PenaltyResult {
    int penalty;                // ticks left after whole laps were taken off
    int gates_passed;           // positions counted after lap removal
    int final_tick;             // tick of the last counted position plus penalty
};

constexpr int PENALTY_DEFAULT_TICKS = 60 * 128; // expected stretch time when nobody rode it
constexpr int PENALTY_GRACE_TICKS = 128;        // one second added to every expected stretch
constexpr int PENALTY_MAX = 0x3fffffff;         // penalties are clamped here

// Expected ticks from position p0 to p1 (p0 = -1: from the gate drop): the
// mean over counting riders of their mean clean time for that stretch, in
// every normal lap when it lies past the first lap.
int penalty_expected_ticks(const PenaltyRider *riders, int n_riders, const PenaltyRace &race, int p0, int p1);
// Ticks of cutting penalty of riders[rider], before any lap is removed.
int penalty_cut(const PenaltyRider *riders, int n_riders, const PenaltyRace &race, int rider);
// The fastest of laps 2 .. laps completed (earlier on ties), 0 when none.
int penalty_best_lap(const PenaltyRider &rider, const PenaltyRace &race);
// riders[rider]'s final gates and tick once its penalty is paid.
PenaltyResult penalty_apply(const PenaltyRider *riders, int n_riders, const PenaltyRace &race, int rider);
