// Timing gates: where riders line up for the start, the invisible gates a
// rider must pass in order to complete a lap, the lap sequence built from
// them, and the per-step passing test the race counts laps with.
//
// The race's gate sequence is the first-lap list followed by the normal-lap
// list repeated forever: sequence position k refers to first_lap[k] while
// k < n, else to normal_lap[(k - n) mod m].
#pragma once
#include <cstddef>

#include "files/toolkit.h"

constexpr int MAX_START_SLOTS = RIDER_SLOTS; // start gate slots ("Gate 1" .. "Gate 160"), one a rider slot
constexpr int MAX_TIMING_GATES = 256;   // gates of one track
constexpr int MAX_LAP_REFS = 256;       // references in each lap list
constexpr int GATE_UNCOUNTED = 100000;  // added to a reference: must be passed, not an AI segment boundary
constexpr int GATE_NAME_SIZE = 1024;    // longest start-gate model/texture/shape name, terminator included

struct StartGateSlot {
    float position[3];    // ft, where a rider lines up
    float angle;          // rad in [-pi, pi]; heading a faces (-sin a, 0, -cos a)
    int gate_object;      // scenery object index of the start-gate model, or -1
    float drop;           // start-gate animation state, owned by the race
    const char *model;    // interned name; "@startgate.jm" by default, nullptr for "null"
    const char *texture;  // interned name; "@startgate.ppm" by default, nullptr for "null"
    const char *shape;    // interned name; "@startgate.shp" by default, nullptr for "null"
};

struct TimingGate {
    float position[3];  // ft, gate centre
    float direction[3]; // direction of travel through the gate; only x and z count for passing
    float radius;       // ft, horizontal radius of the passing zone
};

// The gate tables of one track. Timing exists only when gate_count > 0 and
// both lap lists hold at least one counted reference; otherwise all three
// counts are 0 (start slots may still exist).
struct GateTables {
    StartGateSlot slots[MAX_START_SLOTS];
    int slot_count;                   // 0..MAX_START_SLOTS
    TimingGate gates[MAX_TIMING_GATES];
    int gate_count;                   // 0..MAX_TIMING_GATES
    int first_lap[MAX_LAP_REFS];      // gate index, + GATE_UNCOUNTED when uncounted; index < gate_count
    int first_lap_count;              // n, 0..MAX_LAP_REFS
    int normal_lap[MAX_LAP_REFS];     // as first_lap
    int normal_lap_count;             // m, 0..MAX_LAP_REFS
    int first_lap_counted;            // c1: counted references of the first lap
    int normal_lap_counted;           // c2: counted references of the normal lap
};

// One rider's progress along the gate sequence (kept by the race per slot).
struct GateProgress {
    int gates_passed;    // sequence positions passed; the next gate to pass is this position
    int *passing_ticks;  // [tick_count], tick of each passing, -1 where a position was skipped
    int tick_count;      // entries in use, 0..tick_capacity
    int tick_capacity;   // entries allocated
    bool finished;       // the race is over for this rider; stops the passing test
};

// --- tables --------------------------------------------------------------
void gate_tables_clear(GateTables &t);
// Parses the text of a timing_gates file into t (replacing what was there).
// Never fails: malformed text ends the section being read, and a file
// without usable timing leaves the gate and lap tables empty. Does not place
// start-gate objects (track loading does that through the scenery).
void timing_gates_parse(GateTables &t, const char *text, size_t size, int debug_level);
// Reads the track's timing_gates file through the file layer; a file that
// cannot be opened leaves the tables empty, silently. Returns whether the
// file was opened.
bool timing_gates_load(GateTables &t, const char *path, int debug_level);
// Writes the tables back (track editor). Returns 1, or 0 after the message
// "Can't open 'timing_gates'".
int timing_gates_save(const GateTables &t, const char *path);
// True when the track has timing (laps can be completed).
bool gate_tables_timed(const GateTables &t);

// --- the sequence ----------------------------------------------------------
// The reference (gate index, possibly + GATE_UNCOUNTED) at sequence position
// k >= 0, or -1 when the track has no timing.
int gate_sequence_ref(const GateTables &t, int k);
// The gate index at sequence position k, or -1 when the track has no timing.
int gate_sequence_gate(const GateTables &t, int k);
// True when position k is the last gate of a lap.
bool gate_sequence_lap_end(const GateTables &t, int k);
// The position at which a race of `laps` laps ends: n + m * (laps - 1) - 1.
int gate_race_end_position(const GateTables &t, int laps);
// Counted references among the first k sequence positions.
int counted_gates(const GateTables &t, int k);
// Wraps an angle into [-pi, pi] the way start slots are read.
float gate_wrap_angle(float a);

// --- a rider's progress -------------------------------------------------------
void gate_progress_init(GateProgress &p);
void gate_progress_free(GateProgress &p);
// Room for at least `capacity` passings, the ones recorded kept.
void gate_progress_reserve(GateProgress &p, int capacity);
// Records the tick at position k, growing the table (doubling, from 64)
// with -1 entries for positions skipped; it only grows when a rider
// reaches a position never reached before.
void gate_progress_record(GateProgress &p, int k, int tick);
// Sets gates passed to k, keeps at most k passing ticks and clears the
// finished flag when k is lower than before.
void set_gates_passed(GateProgress &p, int k);
// The passing test, once per simulation step for a locally simulated rider:
// chassis_position is the bike body's position (ft), tick the current step.
// Returns true when a gate was passed in this step.
bool gate_passing_step(const GateTables &t, GateProgress &p, const float chassis_position[3], int tick);
// Whether the point passes gate g: inside its radius (height ignored) and on
// or past the gate's line in its direction of travel.
bool gate_point_passes(const TimingGate &g, float x, float z);
int laps_completed(const GateTables &t, const GateProgress &p);

// --- lap arithmetic -----------------------------------------------------------
// The sequence positions of a race: the first lap is its first n positions
// (it ends on passing position n - 1), every later lap m positions more.
// Every table of passings in the game and the server counts laps with these.
//
// Laps completed once gates_passed positions are passed: (gates - n) / m + 1
// when gates >= n; 0 before that, and when m <= 0.
int laps_completed(int gates_passed, int first_lap, int normal_lap);
// Whether passing position gates_passed - 1 ended a lap; false when m <= 0.
bool lap_ended(int gates_passed, int first_lap, int normal_lap);
// The position whose passing ends lap `lap` (1-based): n - 1 + m * (lap - 1).
long long lap_end_position(int first_lap, int normal_lap, int lap);
// Ticks of lap `lap` (1-based, <= laps completed); race_start_tick ends lap
// 0. Returns -1 when the lap is not complete or an end tick is unknown.
int lap_time(const GateTables &t, const GateProgress &p, int lap, int race_start_tick);
