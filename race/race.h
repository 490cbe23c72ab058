// The race session: the riders on the loaded track, their line-up behind
// the start gate, the gate drop, the running order kept from the timing
// gates, the finishing rule, cutting penalties, the time trial of practice
// mode and the publication of the final order (results file, points series).
//
// One RaceSession record holds the whole race; the game keeps one for the
// program's run, tests and tools keep their own, and any number may run side
// by side. Everything the race needs from subsystems built on top of it
// (robot controllers, state histories and demos, the network, engine
// voices) is reached through the RaceHooks tables, each with the context of
// the subsystem's own record; a null hook does nothing.
//
// Sections:
//   [limits]   slots, grid values, fixed times
//   [roster]   the 80 robots
//   [records]  RaceRider, StandingsEntry, the hook tables, RaceSession
//   [setup]    race_setup, race_free
//   [step]     race_step and the local rider's controls
//   [order]    standings, finishing, penalties, time trial
//   [publish]  results file and series recording
#pragma once
#include <random>

#include "bike/world.h"
#include "race/series.h"
#include "track/deform.h"
#include "track/gates.h"
#include "track/surface.h"

struct Track;

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int RACE_SLOTS = RIDER_SLOTS;           // rider slots, 0..159
constexpr int RACE_NO_SLOT = NO_RIDER_SLOT;       // "no rider slot"
constexpr int RACE_NUMBER_SIZE = 4;               // rider number, 3 characters and terminator
constexpr int RACE_NAME_SIZE = 64;                // displayed rider name, terminator included
constexpr int ROSTER_SIZE = 80;                   // robots of the roster
constexpr int TARGET_LAPS_UNKNOWN = 1000000;      // target / half-way lap of a timed race before the limit
constexpr int RACE_READY_TICKS = 5 * TICKS_PER_SECOND;          // robots get ready 5 s after set-up
constexpr int PRACTICE_START_TICK = 300 * TICKS_PER_SECOND;     // practice starts 300 s in
constexpr int FALSE_START_TICKS = 15 * TICKS_PER_SECOND;        // hold after a false start, from T0
// Online, an unfinished remote rider unheard of this long counts as gone at
// the race's end. The race server refreshes far riders less often than near
// ones (at least every 0.875 s), so a second of silence on a lossy link is
// not enough to say a rider has left.
constexpr int RACE_GONE_TICKS = 4 * TICKS_PER_SECOND;
constexpr int STRETCH_DEFAULT_TICKS = 60 * TICKS_PER_SECOND;    // expected stretch time without data
constexpr int GATE_ANIMATION_TICKS = 10 * TICKS_PER_SECOND;     // start gates animate until T0 + 10 s
constexpr float START_GATE_TILT = 0.5890486f;     // rad (3 pi / 16): a start gate that is up
constexpr float FALSE_START_DISTANCE2 = 9.0f;     // ft^2: moving 3 ft before the drop is a false start

// Grid values (one per slot; race_setup's input). GRID_EMPTY, GRID_HUMAN,
// GRID_ROBOT and GRID_ROSTER come with race/series.h.
constexpr int GRID_ROBOT_125 = 3;   // the next roster robot on a bike whose id contains "125"
constexpr int GRID_ROBOT_250 = 4;   // the next roster robot on a bike whose id contains "250"
constexpr int GRID_REMOTE = 5;      // a remote rider of a networked race

enum RiderKind {
    LocalRider = 0,     // driven by the player
    ReplayedRider = 1,  // posed from a state history: demo riders, the ghost, remote riders
    AIRider = 2,
};

// ---------------------------------------------------------------------------
// [roster]
// ---------------------------------------------------------------------------
struct RosterEntry {
    const char *number;         // "20" .. "99"
    const char *personality;    // "corvin", "dalby" or "fenn"
    const char *bike;           // bike model id
    const char *rider_texture;  // nullptr: the bike's default
    const char *helmet_texture;
    const char *bike_texture;
    const char *wheel_texture;
};
const RosterEntry &roster_entry(int index); // index 0..ROSTER_SIZE-1
// Roster index of the robot with this number, -1 when there is none.
int roster_find_number(int number);
constexpr const char *ROBOT_NAME = "Vuvivaziv"; // every robot's displayed name

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
struct RaceRider {
    bool present;                     // takes part in the standings (has a rider)
    RiderKind kind;
    BikeState *bike;                  // nullptr: no bike (empty slot, or a bike that could not be built)
    GateProgress progress;            // gates passed, passing ticks, finished flag
    char number[RACE_NUMBER_SIZE];    // rider number text
    char name[RACE_NAME_SIZE];        // displayed name
    const char *personality;          // AI riders; nullptr otherwise
    int roster;                       // roster index, -1 for none
    int penalty;                      // ticks of cutting penalty left after lap removal (final standings)
    int final_gates;                  // gates passed after penalties (final standings)
    int final_tick;                   // tick of the last passed position plus penalty (final standings)
    int last_heard_tick;              // networked: tick of the last data received for the rider
};

// One rider of the running order.
struct StandingsEntry {
    int slot;           // 0..RACE_SLOTS-1
    int gates_passed;   // sequence positions passed (after penalties in the final standings)
    int tick;           // tick of the last passed position, 0 when none (penalty included in the final standings)
};

struct RaceSession;

// Seams for the subsystems built on the race: one small table per
// subsystem, each with the context its functions receive (the subsystem's
// own record, filled in by its install function). Every function may be
// null and then does nothing.
//
// Robot riders (ai_install_hooks). Lines are saved and the per-gate line
// tables cleared before a new race; the lines of the skill are loaded and
// thinned and the lap estimates computed during set-up; each step the
// controller writes an AIRider's controls (auto_pilot_step); each gate
// passing lets the riding lines learn and be rated; every step, after the
// bike step of a rider who is not a robot, the riding lines sample how it
// rides.
struct RaceAiHooks {
    void *ctx;
    void (*save_lines)(void *ctx, RaceSession &r);
    void (*prepare)(void *ctx, RaceSession &r, int skill);
    void (*controls)(void *ctx, RaceSession &r, int slot);
    void (*gate_passed)(void *ctx, RaceSession &r, int slot, int position);
    void (*sample)(void *ctx, RaceSession &r, int slot);
};

// State histories and demos (demo_session_attach). history_pose poses a
// ReplayedRider at the current tick; step records the step and reads
// ahead; close ends playback; ghost_load rebuilds the time-trial ghost
// riders from the fast-lap demo (returns how many were added); rotate turns
// the time-trial demo files over at a lap end (keep: the lap becomes the
// new fast lap).
struct RaceDemoHooks {
    void *ctx;
    void (*history_clear)(void *ctx, RaceSession &r);
    void (*history_pose)(void *ctx, RaceSession &r, int slot);
    void (*record_start)(void *ctx, RaceSession &r);
    void (*step)(void *ctx, RaceSession &r);
    void (*close)(void *ctx, RaceSession &r);
    int (*ghost_load)(void *ctx, RaceSession &r);
    void (*rotate)(void *ctx, RaceSession &r, bool keep);
};

// Network: runs at the start of every race step, for headless runs that
// have no main loop; the game's loop runs its own network hook before
// race_step and leaves this one null.
struct RaceNetHooks {
    void *ctx;
    void (*step)(void *ctx, RaceSession &r);
};

// Engine voices, made and ended with each bike.
struct RaceVoiceHooks {
    void *ctx;
    void (*create)(void *ctx, RaceSession &r, int slot);
    void (*destroy)(void *ctx, RaceSession &r, int slot);
};

// Progress of a set-up ("Resetting...", "Loading bikes..."), for drawing.
struct RaceStatusHook {
    void *ctx;
    void (*show)(void *ctx, RaceSession &r, const char *text);
};

struct RaceHooks {
    RaceAiHooks ai;
    RaceDemoHooks demo;
    RaceNetHooks net;
    RaceVoiceHooks voice;
    RaceStatusHook status;
    // Where the bike controls turn a fallen bike (installed with the robots:
    // it follows their riding lines); handed to the world at every set-up.
    RealignHook realign;
};

struct RaceSetup {
    const int *grid;            // RACE_SLOTS grid values, nullptr: practice mode
    bool playback;              // a demo is playing (Empty slots take its riders)
    bool record_demo;
    int time_limit;             // ticks; 0 = a race decided by laps
    int laps;                   // laps, or laps to add after the time limit
    int skill;                  // 0 novice, 1 amateur, 2 expert
    const char *track;          // track to load (folder as track_load takes it); nullptr keeps r.track
    bool online;                // networked race
    int server_start_tick;      // T0 of a networked race
    const char *local_bike;     // the player's bike id; nullptr: the first catalogue entry
    const char *local_number;   // nullptr: "999"
    const char *local_name;     // nullptr: "Player"
    bool apply_setup;           // hand the player's rider setup to the local bike
    bool tester;                // robots ride with the "tester" personality (--practice)
};

struct RaceSession {
    RaceHooks hooks;
    int debug_level;
    // where the race is run
    Track *track;                         // the loaded track (not owned unless own_track)
    bool own_track;                       // r.track was loaded by race_setup and is freed by race_free
    PhysicsWorld world;                   // created by the first race_setup
    bool world_ready;
    BikeTable table;                      // the bikes of the world step, kept in step with riders[]
    float erode;                          // 0..100, the erosion amount (--erode, fractions kept); 0 = the ground stays
    ErosionRing *erosion[RACE_SLOTS];     // pending erosion events per slot, allocated when first needed
    RoostEmitter roost;                   // dirt thrown by the wheels; spawn null = none
    std::mt19937 *roost_rng;              // the scene's generator for roost; null = none
    int roost_density;                    // percent, the Roost Density setting
    // the riders
    RaceRider riders[RACE_SLOTS];
    int roster_order[ROSTER_SIZE];        // permutation of the roster drawn at set-up
    int local_slot;                       // the LocalRider, RACE_NO_SLOT when none
    int viewed_slot;                      // chosen at set-up (local slot, else the leader), then kept while it has a bike
    bool has_race_slot;                   // networked: the server gave the local rider a slot
    // timing
    int tick;                             // steps since set-up (practice starts at PRACTICE_START_TICK)
    int start_tick;                       // T0, the gate drop
    int ready_tick;                       // RACE_READY_TICKS
    int time_limit;                       // ticks, 0 = laps only
    int laps;                             // configured laps
    int target_laps;                      // laps the leader must complete, TARGET_LAPS_UNKNOWN while unknown
    int half_way_lap;                     // TARGET_LAPS_UNKNOWN while unknown
    int skill;
    bool practice;                        // set up without a grid: free ride and time trial
    bool online;
    bool playback;
    bool over;                            // the final standings are published
    int hold;                             // ticks left of a false-start hold
    float off_course_bias;                // s, networked: the server's off-course settings (10 by default)
    float off_course_scale;               //    and the pace factor (1.5 by default)
    float start_position[3];              // ft, the local rider's frame on the grid
    // order
    StandingsEntry standings[RACE_SLOTS]; int standings_count;
    StandingsEntry final_standings[RACE_SLOTS]; int final_count;
    // time trial
    int best_lap, last_lap;               // ticks, 0 = none
    int tt_local_laps, tt_ghost_laps;     // laps completed before this step's updates
    // publication
    const char *results_file;             // "@results.txt" in the game; nullptr: not written
    SeriesList *series;                   // the points series; nullptr: none
    char track_name[512];                 // track folder name written to the results file
    long results_date;                    // calendar time written to the results file; 0: now
    // messages shown (tests read the last)
    char last_message[128];
};

// ---------------------------------------------------------------------------
// [setup]
// ---------------------------------------------------------------------------
// A zeroed session with no track, no riders and no hooks.
void race_init(RaceSession &r);
// Tears the previous race down and sets a new one up; rng draws the roster
// shuffle and the gate drop. Returns false (no riders) when the track could
// not be loaded or there is none.
bool race_setup(RaceSession &r, const RaceSetup &a, std::mt19937 &rng);
// Destroys every bike, the world and an owned track.
void race_free(RaceSession &r);
// Builds and places the bike of one slot (used by set-up, and by the demo
// and network code for riders that join); false leaves the slot without a bike.
bool race_add_rider(RaceSession &r, int slot, RiderKind kind, const char *bike, const char *number,
                    const char *name, int grid_index);
void race_remove_rider(RaceSession &r, int slot);
// Where a rider lines up for grid index w: slot position and heading (rad).
void race_grid_position(const RaceSession &r, int w, float *x, float *z, float *heading);

// ---------------------------------------------------------------------------
// [step]
// ---------------------------------------------------------------------------
// The local rider's controls for the next step (ignored without a local bike).
void race_set_local_controls(RaceSession &r, const ControlInputs &c);
// One simulation step of the whole race.
void race_step(RaceSession &r);
// Runs the false-start rule for the local rider (part of race_step).
void race_false_start(RaceSession &r);
// Whether a rider has been far slower than the reference rider (the first
// of the standings with passings at s - 1 and s) over the stretch ending at
// sequence position s: slower than off_course_scale times the reference
// plus off_course_bias seconds.
bool race_off_course(const RaceSession &r, int slot, int s);
// Networked: which replayed riders collide with the local rider this step.
// A rider silent for a second never does; once the race is settled, riders
// far behind the pace pass through, unless the local rider is such a rider
// too. All false without a local bike.
void race_collision_eligible(const RaceSession &r, bool eligible[RACE_SLOTS]);

// ---------------------------------------------------------------------------
// [order]
// ---------------------------------------------------------------------------
void standings_update(RaceSession &r);
bool rider_finished(RaceSession &r, int slot);
void time_trial_reset(RaceSession &r);
// The race's last sequence position, n + m (target laps - 1) - 1, as a long
// (target laps may still be unknown).
long long race_final_position(const RaceSession &r);
// Expected ticks of the stretch between positions p0 (-1: the start at T0)
// and p1 > p0, from the riders who rode it without missing a position.
int race_expected_ticks(const RaceSession &r, int p0, int p1);
// A rider's cutting penalty (ticks) before any lap is removed.
int race_cut_penalty(const RaceSession &r, int slot);
// Laps completed of a slot (0 without timing).
int race_laps(const RaceSession &r, int slot);

// ---------------------------------------------------------------------------
// [publish]
// ---------------------------------------------------------------------------
// Writes the results file of the final standings to `name`.
bool race_results_write(const RaceSession &r, const char *name);
// Records the race in the active series event (when there is one): the
// final standings when the race is over, else the running order.
void race_series_record(RaceSession &r);
// "Enter Next Event" (practice false) and "Practice Next Event" (true):
// sets the race up for the series' next event from `base` (player and
// options) and, unless practised, makes it the active event. False when
// every event is recorded or the race could not be set up.
bool race_series_start_event(RaceSession &r, int series, bool practice, const RaceSetup &base,
                             std::mt19937 &rng);
// The results row of a slot, as the results table prints it (final values
// once the race is over, running values before).
void race_results_row(const RaceSession &r, int slot, char *buf, int size);
