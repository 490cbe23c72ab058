// Riding lines: the robots' memory of how a track is ridden. A line is a
// short recorded path over one stretch (from one counted timing gate to the
// next) with the statistics of the robots' runs on it. The store keeps 45
// line slots per stretch for one track and one skill level, reads and writes
// the "lines_*" files of the track folder, accepts new lines from riders who
// are not robots, thins crowded stretches, rates lines from the robots' own
// runs and chains the fastest lines into a plan per skill level.
//
// Everything here works on plain numbers and the store; the robots that
// ride the lines are in ai/autopilot.h.
//
// Sections:
//   [limits]   slot counts and sentinel times
//   [records]  LinePoint, RidingLine, LineStore
//   [store]    creation, clearing, stretch numbering
//   [files]    parsing, loading and saving the lines files
//   [learn]    offering a recorded line, eviction, thinning, rating
//   [plans]    geometry of joins, line costs, the lap estimate
#pragma once
#include <cstddef>

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int LINES_PER_STRETCH = 45;          // line slots of one stretch
constexpr int LINE_TIME_NONE = 1000000;        // ticks: "no time" for own, best and plan costs
constexpr int LINE_SUM_CAP = 100000000;        // ticks: largest run-time sum kept
constexpr int LINE_COUNT_CAP = 65535;          // largest runs or failures count kept
constexpr int LINE_PICKED_NEVER = -1000000;    // last-picked tick after a race set-up
constexpr int LINE_THIN_LIMIT = 44;            // first-lap stretches are thinned below this many lines
constexpr int LINE_RELIABLE_KEEP = 23;         // reliable lines protected from eviction below this many
constexpr int LINE_LEVELS = 3;                 // skill levels with a plan: 0 novice, 1 amateur, 2 expert
constexpr int LINE_LEVEL_EXPLORE = 3;          // level of the tester: lines tried least cost least
constexpr int LINE_SECONDS = 128;              // ticks per second of line times

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
struct LinePoint {
    float x, y, z;  // ft, frame body position
    float speed;    // ft/s, |velocity| of the frame; negative while neither wheel touches
    float lean;     // rad, lean of the frame
};

struct RidingLine {
    LinePoint *points;  // [count], owned; count 0 = empty slot
    int count;          // points in use
    int capacity;       // points allocated
    int own_a;          // ticks from the stretch start to its end gate when recorded; LINE_TIME_NONE = none
    int own_b;          // ticks from the stretch start to the end of the following stretch; LINE_TIME_NONE = none
    int runs;           // completed robot runs, 0..LINE_COUNT_CAP
    int best_a, best_b; // shortest run times, LINE_TIME_NONE = none
    int sum_a, sum_b;   // totals of run times, 0..LINE_SUM_CAP
    int failures;       // runs abandoned on this line, 0..LINE_COUNT_CAP
    int last_picked;    // tick a robot last chose it (or a line ending near it); LINE_PICKED_NEVER after set-up
    int id;             // unique per program run, >= 1 while the slot holds a line
};

// The lines of one track and skill level.
struct LineStore {
    int c1, c2;            // counted references of the first lap and of the normal lap
    int stretches;         // c1 + c2; 0 = no timing, nothing stored
    RidingLine *slots;     // [stretches * LINES_PER_STRETCH]
    int *plans;            // [LINE_LEVELS * stretches], line ids, 0 = none
    float first_lap_s;     // s, estimated first lap of the expert plan (0 = unknown)
    float normal_lap_s;    // s, estimated normal lap of the expert plan (0 = unknown)
    int debug_level;       // 0, 1, 2: learning and picking messages are logged from 1 on
};

// ---------------------------------------------------------------------------
// [store]
// ---------------------------------------------------------------------------
// Sizes an empty store for c1 first-lap and c2 normal-lap stretches (frees
// what it held). Either count <= 0 gives a store without stretches.
void lines_store_init(LineStore &s, int c1, int c2);
void lines_store_free(LineStore &s);
// Empties every slot and the plans, keeping the size.
void lines_store_clear(LineStore &s);
// The slot `k` (0..LINES_PER_STRETCH-1) of stretch `stretch`.
RidingLine &lines_slot(LineStore &s, int stretch, int k);
const RidingLine &lines_slot(const LineStore &s, int stretch, int k);
// The stretch ended by the k-th counted passing (k >= 0): first-lap
// stretches once, then the normal lap round and round. -1 without stretches.
int lines_stretch_of(const LineStore &s, int k);
// The line with this id, or nullptr; *stretch gets its stretch.
RidingLine *lines_find(LineStore &s, int id, int *stretch);
// Number of non-empty slots of a stretch.
int lines_count(const LineStore &s, int stretch);
// A new id (1, 2, ...; program wide).
int lines_new_id();
// Every line's last-picked tick back to LINE_PICKED_NEVER.
void lines_reset_picks(LineStore &s);
// Copies n points into a slot, growing its storage.
void line_set_points(RidingLine &l, const LinePoint *p, int n);

// ---------------------------------------------------------------------------
// [files]
// ---------------------------------------------------------------------------
// "lines_novice", "lines_amateur", "lines_expert" for skill 0, 1, 2 (others clamp).
const char *lines_file_name(int skill);
// Reads lines text into the emptied store. Returns false (store left empty)
// when the header is missing or its stretch count differs from the store's.
// Large statistics are rescaled; every line gets a new id.
bool lines_parse(LineStore &s, const char *text, size_t size);
// The text of the whole store as the lines file holds it; the caller frees
// the result with free(). *size gets its length.
char *lines_format(const LineStore &s, size_t *size);
// Reads "<track folder>/<lines file of skill>" through the file layer, then
// thins the store and computes the plans. False (store empty) when the file
// is missing or does not fit the track.
bool lines_load(LineStore &s, const char *track_folder, int skill);
// Writes the store to the track folder; false after the message
// "Can't save riding lines '%s'".
bool lines_save(const LineStore &s, const char *track_folder, int skill);

// ---------------------------------------------------------------------------
// [learn]
// ---------------------------------------------------------------------------
enum LineOffer {
    OfferCanceled = 0,  // empty or spoiled recording
    OfferDuplicate,     // the same line is already stored
    OfferTooSlow,       // not faster than 4/5 of the slot's expected time
    OfferAccepted,      // stored in a free slot or in place of the eviction victim
};
// Expected ticks of a line, for eviction and thinning.
int line_expected_ticks(const RidingLine &l);
// Slot of the eviction victim of a full stretch (-1 when it has no lines).
int lines_evict_victim(const LineStore &s, int stretch);
// Offers a recorded line for a stretch with its times A and B (ticks).
// *slot_out (may be null) gets the slot it went to, -1 when refused.
LineOffer lines_offer(LineStore &s, int stretch, const LinePoint *p, int n, int a, int b, bool spoiled,
                      int *slot_out);
// Thins every first-lap stretch holding LINE_THIN_LIMIT or more lines.
void lines_thin(LineStore &s);
// Whether two polylines cross in the x-z plane.
bool lines_cross(const RidingLine &a, const RidingLine &b);
// A completed robot run on the line with this id: times A and B in ticks.
void lines_rate(LineStore &s, int id, int a, int b);
// A run abandoned on the line with this id.
void lines_fail(LineStore &s, int id);

// ---------------------------------------------------------------------------
// [plans]
// ---------------------------------------------------------------------------
// Centre of the turn through three points in the x-z plane (y from p1):
// the circle through them, or far out to the side when they are in line.
void lines_turn_centre(const LinePoint &p1, const LinePoint &p2, const LinePoint &p3, float out[3]);
// Whether `next` can follow `prev`: it starts on the circle `prev` ends on,
// continues along it, and is not much slower.
bool lines_join(const RidingLine &prev, const RidingLine &next);
// Cost of a line for a level (ticks; LINE_TIME_NONE for untested lines).
int line_cost(const RidingLine &l, int level);
// Lap estimates and the plans of levels 0..2.
void lines_plan(LineStore &s);
// The planned line id of a level for a stretch, 0 for none.
int lines_planned(const LineStore &s, int level, int stretch);
