// Reading a race back from its passing tables: the positions a rider
// skipped, and the overtakes along the way. An overtake is a pair of riders
// who passed two neighbouring positions of the sequence in opposite orders,
// so positions won and lost between gates count, not only the final order.
// The headless race report and the race check print these figures.
#pragma once
#include "race/penalty.h"

struct RaceSession;

// Positions before the rider's next one that it never passed (-1 ticks).
int review_missed(const PenaltyRider &rider);
// Overtakes among the riders: for every pair and every position k >= 1 both
// passed together with k - 1, one when the order at k differs from the
// order at k - 1 (passings on the same tick have no order).
int review_overtakes(const PenaltyRider *riders, int n_riders);

// The same for the riders of a race (riders without a bike or not taking
// part leave the overtakes alone).
int race_missed_gates(const RaceSession &r, int slot);
int race_overtakes(const RaceSession &r);
