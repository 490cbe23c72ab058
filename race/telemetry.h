// Race telemetry: one CSV row per step of one rider (the game's local
// rider), the bike's columns of bike/telemetry.h between the step's tick and
// the rider's lap and gate, so that a lap can be cut out and laid beside
// another. Rows are buffered and the file is flushed whenever the rider's
// lap changes, so a run that ends abruptly loses at most the lap in hand.
#pragma once
#include "bike/telemetry.h"

struct FileHandle;
struct RaceSession;

struct TelemetryWriter {
    FileHandle *file;   // nullptr: not writing
    int lap;            // lap of the last row; a change flushes the file
    long long rows;     // rows written since the file was opened
    bool failed;        // a write failed; the writer has closed the file
};

// Opens (replaces) the file and writes the header
// "tick,<bike columns>,lap,gate". False when the file cannot be written.
bool telemetry_open(TelemetryWriter &t, const char *name);
// After a race step: the row of `slot` for the step that ran at tick
// r.tick - 1. lap is the lap being ridden (laps completed + 1), gate the
// timing positions passed. Does nothing without an open file or a bike.
void telemetry_step(TelemetryWriter &t, const RaceSession &r, int slot);
// Flushes and closes; false when any write failed.
bool telemetry_close(TelemetryWriter &t);
