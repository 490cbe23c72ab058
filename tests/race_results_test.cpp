/*
 * Checks race results for two riders against the tick times of their passings, at 128 ticks per
 * second: the best lap, the formatted table row and the whole results file, whose header, table
 * and per-rider passing lines all end in CRLF.
 */
#include "race/results.h"

#include "files/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include "tests/test_files.h"

namespace {


} // namespace

// A first lap of 3 positions and normal laps of 2; the start gate dropped at
// tick 1280 (10 s).
TEST(Results, RowsBestLapsAndTimes) {
    ResultsRace race = {0.0, 3, "practice", 1700000000L, 1280, 3, 2};
    // Laps end at positions 2, 4, 6. Lap 1: 40 s, lap 2: 35 s, lap 3: 35 s.
    int winner_ticks[] = {1280 + 1000, 1280 + 3000, 1280 + 5120, 1280 + 7000, 1280 + 9600, 1280 + 11000, 1280 + 14080};
    // The second rider missed position 2 and finished only the first lap, so there is no normal
    // lap to give a best time.
    int second_ticks[] = {1280 + 1100, -1, 1280 + 5500};
    ResultsRider riders[] = {
        {"7", "CR250", 7, 1280 + 14080, winner_ticks, 7},
        {"999", "YZ125", 3, 1280 + 5500, second_ticks, 3},
    };
    int lap, ticks;
    results_best_lap(race, riders[0], &lap, &ticks);
    EXPECT_EQ(lap, 2); // the earlier of two equal laps; lap 1 never counts
    // Lap 2 runs from tick 6400 to 10880 past the gate: 4480 ticks, which is 35 s.
    EXPECT_EQ(ticks, 4480);
    results_best_lap(race, riders[1], &lap, &ticks);
    EXPECT_EQ(lap, 0);
    EXPECT_EQ(ticks, 0);

    char row[RESULTS_ROW_SIZE];
    results_format_row(race, riders[0], row, sizeof row);
    EXPECT_STREQ(row, "   7 |        CR250 |    3 |   1:50.000 |    2 |   0:35.000");
    results_format_row(race, riders[1], row, sizeof row);
    // 5500 ticks after the gate are 42968.75 ms: the row cuts this to 0:42.968, while the passing
    // lines in the file print 42.969.
    EXPECT_STREQ(row, " 999 |        YZ125 |    1 |   0:42.968 |    0 |   0:00.000");

    std::string dir = temp_folder("results");
    ASSERT_FALSE(dir.empty());
    std::string path = dir + "/results.txt";
    ASSERT_TRUE(results_write(path.c_str(), race, riders, 2));
    EXPECT_EQ(read_file(path),
              "Time=0.00|Laps=3|Track=practice|Date=1700000000\r\n"
              " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
              "   7 |        CR250 |    3 |   1:50.000 |    2 |   0:35.000\r\n"
              " 999 |        YZ125 |    1 |   0:42.968 |    0 |   0:00.000\r\n"
              "\r\n7\r\n"
              "   7.812   23.438   40.000\r\n"
              "  54.688   75.000\r\n"
              "  85.938  110.000\r\n"
              "\r\n3\r\n"
              "   8.594       -1   42.969\r\n");
}
