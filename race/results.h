// The results file "@results.txt": the final order of the last race with
// totals, best laps and every rider's gate passing times. Also the row
// format the headless tools print standings in.
#pragma once
#include <cstddef>

struct ResultsRace {
    double time_limit_s; // 0 for a race decided by laps
    int laps;            // configured laps
    const char *track;   // track folder name
    long date;           // calendar time, seconds
    int start_tick;      // T0: the tick the start gate dropped
    int first_lap;       // n: sequence positions of the first lap (>= 1)
    int normal_lap;      // m: sequence positions of a normal lap (>= 1)
};

struct ResultsRider {
    const char *number;        // rider number text
    const char *bike;          // bike id
    int gates_passed;          // after penalties
    int final_tick;            // tick of the last passed position, penalty included
    const int *passing_ticks;  // per sequence position; -1 where missed
    int passing_count;         // entries in passing_ticks
};

constexpr int RESULTS_ROW_SIZE = 96; // one formatted standings row, with terminator

// Laps completed for a number of passed positions.
int results_laps(const ResultsRace &race, int gates_passed);
// The fastest lap among laps 2.. (earlier on ties); lap 0 and 0 ticks when
// fewer than two laps were completed.
void results_best_lap(const ResultsRace &race, const ResultsRider &r, int *lap, int *ticks);
// "%4s | %12s | %4d | %3d:%02d.%03d | %4d | %3d:%02d.%03d" for one rider.
void results_format_row(const ResultsRace &race, const ResultsRider &r, char *buf, size_t size);
// The header row "No. | Bike | Laps | Total Time | BLap | Best Time".
void results_format_header(char *buf, size_t size);
// Minutes, seconds and milliseconds of a tick count, as the table shows them.
void results_format_time(int ticks, char *buf, size_t size);

// Writes the whole results file to `name` ("@results.txt" in the game).
bool results_write(const char *name, const ResultsRace &race, const ResultsRider *riders, int count);
