// Missed positions and overtakes read from passing tables.
#include <gtest/gtest.h>

#include "race/review.h"

namespace {
PenaltyRider rider(const int *ticks, int count, int passed) { return {ticks, count, passed, true}; }
} // namespace

TEST(RaceReview, MissedPositionsAreTheSkippedOnesBeforeTheNext) {
    const int ticks[] = {10, -1, 30, -1, -1};
    EXPECT_EQ(review_missed(rider(ticks, 5, 3)), 1);
    EXPECT_EQ(review_missed(rider(ticks, 5, 5)), 3);
    EXPECT_EQ(review_missed(rider(ticks, 0, 0)), 0);
}

TEST(RaceReview, OvertakesCountEveryChangeOfOrderBetweenNeighbouringPositions) {
    // A leads, B passes A at position 1 and loses it at 2, where C passes
    // both; D skipped position 1 and E passes on A's tick, so neither
    // counts against A there.
    const int a[] = {10, 20, 30}, b[] = {12, 18, 35}, c[] = {15, 25, 28}, d[] = {5, -1, 40}, e[] = {11, 20, 31};
    const PenaltyRider field[] = {rider(a, 3, 3), rider(b, 3, 3), rider(c, 3, 3), rider(d, 3, 3), rider(e, 3, 3)};
    // Position 1: B passes A and E. Position 2: A and E pass B again, C passes A, B and E.
    EXPECT_EQ(review_overtakes(field, 5), 7);
    // One rider alone, or a pair whose only change spans a skipped position: none.
    EXPECT_EQ(review_overtakes(field, 1), 0);
    const PenaltyRider steady[] = {rider(a, 3, 3), rider(d, 3, 3)};
    EXPECT_EQ(review_overtakes(steady, 2), 0);
}
