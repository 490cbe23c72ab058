// Snapshots of a bike and its rider and the per-rider ring of them that
// drives every rider whose motion is not simulated here: demo riders, the
// time-trial ghost and remote riders. A PackedState is 39 bytes that
// quantise the frame and rider poses, the suspension, the wheels and a few
// engine and control values; a StateHistory keeps 128 of them by tick and
// poses its rider at any tick by interpolation, or by a short extrapolation
// past the newest one.
//
// Sections:
//   [limits]    sizes and byte offsets
//   [records]   PackedState, StateHistory, HistoryPose
//   [packing]   a bike into 39 bytes, and back onto a bike (demo/packed.cpp)
//   [history]   insert, select, interpolate (demo/history.cpp)
#pragma once
#include <cstdint>

#include "files/toolkit.h"

struct BikeState;
struct Terrain;

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int PACKED_STATE_SIZE = 39;      // bytes of one snapshot
constexpr int HISTORY_SIZE = 128;          // snapshots kept per rider
constexpr int HISTORY_SLOTS = RIDER_SLOTS; // one ring per rider slot
constexpr int HISTORY_EXTRAPOLATE = 64;    // ticks a pose may run past the newest snapshot (1/2 s)
constexpr int DEMO_VERSION_CURRENT = 6;    // format version written; poses use 5 unless a demo says otherwise

// Byte offsets inside a PackedState.
enum PackedField {
    PackFramePos = 0,       // 3 x 24 bits
    PackFrameQuat = 9,      // 4 x 16 bits, w x y z
    PackSteer = 17,         // 8 bits
    PackRearSusp = 18,      // 8 bits; bit 0: 1 sampled, 0 interpolated
    PackFrontSusp = 19,     // 8 bits; bit 0: build marker, never read
    PackRiderOffset = 20,   // 3 x 16 bits
    PackRiderQuat = 26,     // 4 x 16 bits
    PackFrontWheel = 34,    // 8 bits
    PackRearWheel = 35,     // 8 bits
    PackDrive = 36,         // gear, slide, throttle or fall time
    PackRpm = 37,           // 16 bits
};

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
struct PackedState {
    uint8_t b[PACKED_STATE_SIZE]; // little-endian fields at the PackedField offsets
};

struct HistoryEntry {
    int32_t tick;          // -1: empty (its state is then all zero)
    PackedState state;
};

struct StateHistory {
    HistoryEntry entries[HISTORY_SIZE]; // ticks rise backwards from head, wrapping 0 -> 127
    int head;                           // newest entry, 0..HISTORY_SIZE-1
    int unsaved;                        // entries added since the demo file last took them, 0..HISTORY_SIZE
};

// What a history gives for one tick: the pose, the two stored snapshots
// around it (their motion sets the bodies' velocities) and their distance.
struct HistoryPose {
    PackedState pose;
    PackedState older, newer;
    int interval;          // ticks between older and newer, >= 1
};

// ---------------------------------------------------------------------------
// [packing]
// ---------------------------------------------------------------------------
// Quantises a bike's pose. Positions are stored relative to the terrain's
// extent and lowest height. Bit 0 of the rear suspension byte is set: a
// sampled record.
void bike_pack_state(const BikeState &b, const Terrain &t, PackedState &out);
// Poses all seven bodies from p.pose, gives them the velocities of the
// motion from p.older to p.newer, lifts the bike out of the ground under
// its rear wheel and applies the drive byte (rider off or on, gear,
// throttle) and the engine speed. version 4 places the rider at the rest
// point instead of the stored offset.
void bike_unpack_state(BikeState &b, const Terrain &t, const HistoryPose &p, int version);

// Encoding helpers shared by the history and the tests: an n-byte
// little-endian normalised value (v in [0, 1]) and back.
void packed_put(PackedState &s, int offset, int bytes, double v);
double packed_get(const PackedState &s, int offset, int bytes);

// ---------------------------------------------------------------------------
// [history]
// ---------------------------------------------------------------------------
// Empties a ring: every entry tick -1 with a zero state, head and unsaved 0.
void history_reset(StateHistory &h);
void history_reset_all(StateHistory *all, int count);
// Inserts a snapshot. An equal tick already stored changes nothing; an
// older tick than the newest drops every entry at or after it. Negative
// ticks are not stored.
void history_insert(StateHistory &h, const PackedState &s, int tick);
// The insert for slot-indexed tables: a slot outside 0..HISTORY_SLOTS-1
// shows "add_state_to_history: slot out of range" and stores nothing.
bool add_state_to_history(StateHistory *all, int slot, const PackedState &s, int tick);
// Chooses the pose for tick t (t < 0 counts as 0). False when the ring is
// empty: the rider is then left alone.
bool history_pose_at(const StateHistory &h, int t, int version, HistoryPose &out);
// A at fraction f (>= 0) of the way to B; positions go on past B when f > 1,
// the rest stops at B. Version 4 keeps A.
void packed_interpolate(const PackedState &a, const PackedState &b, double f, int version, PackedState &out);
// Convenience: select and unpack onto a bike. False when the ring is empty.
bool history_pose_bike(const StateHistory &h, int t, int version, BikeState &b, const Terrain &ground);
