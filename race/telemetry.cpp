// One rider's values of every step, as CSV.
#include "race/telemetry.h"

#include <cstring>

#include "files/files.h"
#include "race/race.h"

bool telemetry_open(TelemetryWriter &t, const char *name) {
    memset(&t, 0, sizeof t);
    t.file = name ? file_open(name, "wb") : nullptr;
    if (!t.file) return false;
    // Each write runs only if the one before it succeeded, so the first failure ends the header.
    bool ok = file_puts(t.file, "tick,") == 0 && file_puts(t.file, bike_telemetry_header()) == 0 &&
              file_puts(t.file, ",lap,gate\n") == 0;
    // Closing leaves the file null, so later telemetry_step calls return at their guard.
    if (!ok) telemetry_close(t);
    return ok;
}

void telemetry_step(TelemetryWriter &t, const RaceSession &r, int slot) {
    if (!t.file || slot < 0 || slot >= RACE_SLOTS || !r.riders[slot].bike) return;
    const RaceRider &rd = r.riders[slot];
    const int lap = race_laps(r, slot) + 1;
    // The lap before is complete: it reaches the disk before the next begins.
    if (lap != t.lap && t.rows > 0) file_flush(t.file);
    t.lap = lap;
    char row[BIKE_TELEMETRY_ROW_SIZE + 64];
    const int size = (int)sizeof row;
    int used = 0;
    bool ok = true;
    // Appends one separator only while every earlier piece fitted and there is room; once ok is
    // false nothing more is added.
    auto put = [&](char separator) {
        ok = ok && used < size;
        if (ok) row[used++] = separator;
    };
    // The tick has already advanced past the step being recorded, so one less is its tick.
    ok = telemetry_put_int(r.tick - 1, row, size, &used);
    put(',');
    ok = ok && bike_telemetry_row(*rd.bike, row, size, &used);
    put(',');
    ok = ok && telemetry_put_int(lap, row, size, &used);
    put(',');
    ok = ok && telemetry_put_int(rd.progress.gates_passed, row, size, &used);
    put('\n');
    // A row that did not fit or was not fully written closes the file, so later steps stop at the
    // guard and telemetry_close reports false.
    if (!ok || file_write(t.file, row, used) != used) {
        t.failed = true;
        file_close(t.file);
        t.file = nullptr;
        return;
    }
    t.rows++;
}

bool telemetry_close(TelemetryWriter &t) {
    if (t.file) {
        // A flush failure or any earlier failure both make the result false.
        t.failed = file_flush(t.file) != 0 || t.failed;
        file_close(t.file);
        t.file = nullptr;
    }
    return !t.failed;
}
