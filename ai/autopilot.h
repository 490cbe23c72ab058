// Robot riders: line picking, the riding controller that rides a bike along
// the picked lines, the start procedure, the recovery manoeuvre, learning
// lines from the riders who are not robots and rating the lines from the
// robots' own runs. The race reaches all of it through its hooks
// (ai_install_hooks); tests and tools may call the pieces directly.
//
// Sections:
//   [limits]       personality table size, ring sizes
//   [records]      Personality, AutoPilot, LineRecorder, AiRider, AiSession
//   [session]      installing the race hooks, preparing a race, saving lines
//   [controller]   auto_pilot_step and its parts
//   [learning]     sampling, learning and rating at gate passings
#pragma once
#include <random>

#include "ai/lines.h"
#include "race/race.h"

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int PERSONALITIES = 4;            // dalby, corvin, fenn, tester
constexpr int PICK_RING = 4;                // picked line ids kept, by stretch mod 4
constexpr int COUNTED_RING = 4;             // counted passing ticks kept, by count mod 4
constexpr int AI_TRACK_FOLDER_SIZE = 512;   // track folder name, terminator included
constexpr int PROGRESS_WINDOW = 9;          // distance samples kept for the stall measure, 1/4 s apart
constexpr int PROGRESS_REACH = 8;           // path points either side of the last progress the progress may move to
constexpr float PROGRESS_SLACK = 15.0f;     // ft the rule's crossing may lie beyond the nearest stretch of path

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
struct Personality {
    const char *name;
    int level;          // plan level while racing normally, 0..3
    int leading_level;  // level when leading by more than the margin
    float margin;       // s
    float reaction_lo;  // s after the gate drop, earliest start
    float reaction_hi;  // s, latest start
};
// Index 0..PERSONALITIES-1 of a named personality; unknown names log a
// line and give the first.
int personality_find(const char *name);
const Personality &personality(int index);

struct AutoPilot {
    LinePoint *path;       // [count] points to ride, grown by picking
    int count, capacity;
    int target;            // index of the target point, 0..count
    int next_stretch;      // counted index of the stretch the next pick is for
    int ring[PICK_RING];   // ids of the lines picked, by stretch mod 4; 0 = none
    int last_advance;      // tick the target last advanced
    int recovery;          // 0 riding, 1..3 recovery manoeuvre
    float sigma;           // s of race clock: start procedure moment; 0 after set-up
    int grip_mark;         // tick the grip limit last cut the lean
    float shaped;          // throttle after shaping in the previous step
    int personality;       // index into the personality table
    bool was_off;          // the rider was off the bike in the previous step
    float progress;        // path position passed at the last reading, 0..target; follows the path's drops
    float close_cap;       // ft/s: the speed closing on a slower rider further up the path leaves, as last worked out
    float close_speed;     // ft/s: that rider's speed along the path
    int close_tick;        // tick they were worked out
};

// Samples of a rider who is not a robot, one buffer per stretch parity.
struct LineRecorder {
    LinePoint *buf[2];     // [count[i]] samples of the stretch of that parity
    int count[2], capacity[2];
    int spoiled;           // bit i: buffer i is unusable
};

struct AiRider {
    AutoPilot pilot;
    LineRecorder rec;
    int counted;                  // counted passings so far
    int counted_tick[COUNTED_RING]; // tick of counted passing c at [c mod 4]; [0] starts as T0
    bool rate_ok[COUNTED_RING];   // robot was on its line at that passing
    // Progress: the robot advanced its target or came nearer to it at a
    // foot a second or more; a robot that is pulled, crawls or rides toward
    // its target is not stuck, one that circles it or lies still is.
    float progress_target[2];     // x, z of the target the distance is kept for
    float progress_distance;      // ft from the frame to it at the last progress
    float progress_window[PROGRESS_WINDOW]; // ft to it, sampled every 1/4 s, by sample number mod the size
    int progress_tick;            // tick of the last progress
    int longest_stall;            // ticks, longest time without progress after the start
    float stall_at[2];            // x, z of the frame when that stall was last measured
    int lineless_ticks;           // ticks after the gate drop spent unfinished with no line to ride
};

// A rider's frame as the robots' traffic check sees it in one tick.
struct TrafficRider {
    Vec3 position; // ft
    float speed;   // ft/s, length of its velocity
    float back[2]; // x-z unit backward axis of its traffic box
    float reach;   // furthest corner of its box from the box's middle, less the margin
    float middle[2]; // x-z middle of its box
    bool stopped;    // off the bike or all but stopped: ridden round, not followed
};

struct AiSession {
    LineStore store;
    int skill;                    // level of the loaded lines, -1 = none loaded
    bool learn;                   // write learned lines back to the track folder
    bool loaded;                  // the lines file was read
    char folder[AI_TRACK_FOLDER_SIZE]; // track folder the store belongs to
    AiRider riders[RACE_SLOTS];
    std::mt19937 rng;             // start blips and reactions
    int warned;                   // "no riding lines" message shown for this race
    // Surfaces of the course: 1 at a surface index that holds a fair share
    // of the riding lines' points, 0 elsewhere (the grass or infield beside
    // the course). Set with the lines; all 0 without lines.
    unsigned char course_ground[MAX_SURFACE_TYPES];
    // Every rider's frame, read once per tick for every robot's traffic
    // check and passing instead of once per robot and rider (see
    // auto_pilot_ride).
    int traffic_tick;             // tick the table is for; -1 none yet
    TrafficRider traffic[RACE_SLOTS];
    int traffic_count;            // slots with a bike, 0..RACE_SLOTS
    int traffic_slots[RACE_SLOTS]; // those slots, in slot order
    int stopped_count;            // of those, riders off the bike or all but stopped, 0..RACE_SLOTS
    int stopped[RACE_SLOTS];      // their slots, in slot order
    RaceSession *race;            // the race whose hooks reach this session; nullptr: none installed
};

// ---------------------------------------------------------------------------
// [session]
// ---------------------------------------------------------------------------
// Zeroes the session (no store) and remembers whether learning is on.
void ai_init(AiSession &ai, bool learn);
void ai_free(AiSession &ai);
// Fills the race's AI hooks and its realign hook with this session as their
// context. One session serves one race; races side by side each have their
// own. ai_free takes the hooks out of the race again.
void ai_install_hooks(RaceSession &r, AiSession &ai);
// What the hooks do: save the store (learning on), load the lines of the
// skill for the race's track, reset the per-rider state.
void ai_save_lines(AiSession &ai);
void ai_prepare(AiSession &ai, RaceSession &r, int skill);
// Marks the surfaces the loaded lines run on as the course's (course_ground).
void ai_find_course_ground(AiSession &ai, const Terrain &t);
// Per-rider state back to the start (new bike).
void ai_rider_reset(AiSession &ai, const RaceSession &r, int slot);

// ---------------------------------------------------------------------------
// [controller]
// ---------------------------------------------------------------------------
// One step of a robot: assists, following, picking, start, riding or recovery.
void auto_pilot_step(AiSession &ai, RaceSession &r, int slot);
// Picks the next line and appends it to the robot's path; false when no line.
bool auto_pilot_pick(AiSession &ai, RaceSession &r, int slot);
void auto_pilot_ride(AiSession &ai, RaceSession &r, int slot);
// Throttle, clutch and brakes toward target speed v_target at speed s.
void auto_pilot_speed(BikeState &b, float s, float v_target);
// Signed radius (ft) of the circle through the bike, tangent to its travel,
// through an aim pushed away from the current turn. lateral/forward are the
// aim's coordinates in the travel axes; rc the current turn radius.
float turn_radius_to(float lateral, float forward, float rc);
// Path progress (fractional index, 0..target) of a bike at pos heading fwd
// on path[count]: just past the last point below the target that lies
// behind the bike. It stays within PROGRESS_REACH points of the last
// progress: when no point there lies behind, or the bike heads so far
// across its path that the crossing lies PROGRESS_SLACK beyond the path's
// nearest stretch, that stretch gives the progress (one point on).
float auto_pilot_progress(const LinePoint *path, int count, int target, Vec3 pos, Vec3 fwd, float last);
// Whether two riders' boxes (see the traffic rule) meet; pos and back are
// x-z positions and backward unit axes, s the speeds.
bool traffic_boxes_meet(const float pos_a[2], const float back_a[2], float s_a, const float pos_b[2],
                        const float back_b[2], float s_b);

// ---------------------------------------------------------------------------
// [learning]
// ---------------------------------------------------------------------------
// Every 32 ticks for a rider who is not a robot and not finished.
void line_sample_step(AiSession &ai, RaceSession &r, int slot);
// A counted gate was passed (position is the sequence position just passed).
void line_learn(AiSession &ai, RaceSession &r, int slot, int position);
// A robot abandons its line: failures for the current and, within 1 s of
// its end, the previous stretch's line.
void auto_pilot_abandon(AiSession &ai, RaceSession &r, int slot);
