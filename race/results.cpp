/*
 * Builds the results file and the standings rows from plain race and rider records that callers
 * fill in, without reading the race session. Laps are counted from sequence positions passed: n
 * positions for the first lap, m for each later one. Lap end ticks come from each rider's passing
 * table, and times are turned into text at 128 ticks per second. results_write prints a summary
 * line, the header and one row per rider, then each rider's passing times.
 */
#include "race/results.h"

#include "files/files.h"
#include "track/gates.h"

#include <cstdio>

// The first lap needs first_lap positions and each later lap normal_lap more; with n = 5, m = 8: 4
// gives 0, 5 and 12 give 1, 13 gives 2. A normal_lap of 0 or less returns 0 before any division by
// zero.
int results_laps(const ResultsRace &race, int gates_passed) {
    if (gates_passed < race.first_lap || race.normal_lap <= 0) return 0;
    return (gates_passed - race.first_lap) / race.normal_lap + 1;
}

// Tick at which lap `lap` (1-based) ended, or -1 when not recorded.
static int results_lap_end(const ResultsRace &race, const ResultsRider &r, int lap) {
    // Lap 0 "ends" at T0, so lap 1 is timed from the gate drop; an index past the rider's passing
    // table gives -1, the same as a missed passing.
    if (lap <= 0) return race.start_tick;
    int k = (int)lap_end_position(race.first_lap, race.normal_lap, lap);
    if (k < 0 || k >= r.passing_count) return -1;
    return r.passing_ticks[k];
}

void results_best_lap(const ResultsRace &race, const ResultsRider &r, int *lap, int *ticks) {
    *lap = 0;
    *ticks = 0;
    int laps = results_laps(race, r.gates_passed);
    // Starts at lap 2 so the start lap is never rated; with lap ends 1000, 2300 and 3500, lap 2
    // takes 1300 and lap 3 takes 1200, so lap 3 wins. A strict < keeps the earlier lap on ties.
    for (int l = 2; l <= laps; l++) {
        int a = results_lap_end(race, r, l - 1), b = results_lap_end(race, r, l);
        // A lap with a missed end passing or no positive length is left out.
        if (a < 0 || b < 0 || b <= a) continue;
        if (*lap == 0 || b - a < *ticks) {
            *lap = l;
            *ticks = b - a;
        }
    }
}

static void results_split(int ticks, int *min, int *sec, int *ms) {
    // The int is promoted to double, so large tick counts do not overflow before the cast: 7777
    // ticks is 60757.8 ms, truncated to 60757, printed "  1:00.757".
    long total = (long)(ticks * (1000.0 / 128.0)); // truncated milliseconds
    // A negative span, such as a final tick before T0, prints as zero.
    if (total < 0) total = 0;
    *min = (int)(total / 60000);
    *sec = (int)(total / 1000 - 60 * (total / 60000));
    *ms = (int)(total % 1000);
}

void results_format_time(int ticks, char *buf, size_t size) {
    int m, s, ms;
    results_split(ticks, &m, &s, &ms);
    snprintf(buf, size, "%3d:%02d.%03d", m, s, ms);
}

void results_format_header(char *buf, size_t size) {
    // Widths match the row: 3 + 1 + 2 + 1 + 3 = 10 characters of time under "Total Time" and "Best
    // Time".
    snprintf(buf, size, "%4s | %12s | %4s | %10s | %4s | %10s", "No.", "Bike", "Laps", "Total Time", "BLap",
             "Best Time");
}

void results_format_row(const ResultsRace &race, const ResultsRider &r, char *buf, size_t size) {
    int best_lap, best_ticks;
    results_best_lap(race, r, &best_lap, &best_ticks);
    char total[32], best[32];
    // final_tick already carries the penalty, so the total includes it.
    results_format_time(r.final_tick - race.start_tick, total, sizeof total);
    results_format_time(best_ticks, best, sizeof best);
    // Null number or bike print as blank columns.
    snprintf(buf, size, "%4s | %12s | %4d | %s | %4d | %s", r.number ? r.number : "", r.bike ? r.bike : "",
             results_laps(race, r.gates_passed), total, best_lap, best);
}

bool results_write(const char *name, const ResultsRace &race, const ResultsRider *riders, int count) {
    // Binary mode leaves the explicit \r\n line ends unchanged.
    FileHandle *f = file_open(name, "wb");
    if (!f) return false;
    char row[RESULTS_ROW_SIZE];
    file_printf(f, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", race.time_limit_s, race.laps,
                race.track ? race.track : "", race.date);
    results_format_header(row, sizeof row);
    file_printf(f, "%s\r\n", row);
    for (int i = 0; i < count; i++) {
        results_format_row(race, riders[i], row, sizeof row);
        file_printf(f, "%s\r\n", row);
    }
    // Second section: per rider a blank line, the passed count, then one time per passed position.
    for (int i = 0; i < count; i++) {
        const ResultsRider &r = riders[i];
        file_printf(f, "\r\n%d\r\n", r.gates_passed);
        bool open_line = false;
        for (int k = 0; k < r.gates_passed; k++) {
            // Positions beyond passing_count print -1, the same as a missed one.
            int t = k < r.passing_count ? r.passing_ticks[k] : -1;
            if (open_line) file_puts(f, " ");
            if (t < 0)
                file_printf(f, "%8d", -1);
            else
                file_printf(f, "%8.3f", (t - race.start_tick) / 128.0);
            open_line = true;
            // k + 1 is the count of positions passed so far, so the line closes where lap_ended
            // reports a lap boundary for that count.
            if (lap_ended(k + 1, race.first_lap, race.normal_lap)) {
                file_puts(f, "\r\n");
                open_line = false;
            }
        }
        // A list cut short by penalties still ends its line.
        if (open_line) file_puts(f, "\r\n");
    }
    file_close(f);
    return true;
}
