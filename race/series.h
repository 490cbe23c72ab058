// Points series: the ".series" files that list a championship's robots,
// points scales and events, the "_standings" file that keeps each event's
// finishing positions, the scoring into round ranks, and the grid of the
// next event.
#pragma once
#include "files/toolkit.h"

constexpr int SERIES_MAX = 32;          // series files kept
constexpr int SERIES_EVENTS_MAX = 32;   // events per series
constexpr int SERIES_POINTS = 40;       // finishing positions with points
constexpr int SERIES_ENTRANTS_MAX = RIDER_SLOTS - 1; // robots per series; one more slot for the player
constexpr int SERIES_TEXT_MAX = 1024;   // longest name read from a series file, with terminator
constexpr int SERIES_GRID = RIDER_SLOTS; // race grid entries, one a rider slot
constexpr int GRID_EMPTY = 0, GRID_HUMAN = 1, GRID_ROBOT = 2, GRID_ROSTER = 1000; // grid values

struct SeriesEvent {
    char name[128];                       // display name
    char track_name[64];                  // track folder name
    int track;                            // index into the track list
    int minutes, laps;                    // race limits
    int moto_points[SERIES_POINTS];       // points for positions 1..40
    int round_points[SERIES_POINTS];      // 0 first: the round goes on with the next event
    int results[SERIES_ENTRANTS_MAX + 1]; // 0-based positions; the player is last
    int round_ranks[SERIES_ENTRANTS_MAX + 1]; // 0-based, round-closing events only
    int round_scores[SERIES_ENTRANTS_MAX + 1]; // round points won, round-closing events only
};

struct PointsSeries {
    char name[128];   // display name
    char file[256];   // data name of the series file, without "@"
    char standings[300]; // where the standings are written: "@" + file + "_standings"
    int entrant_count; // N robots; index N is the player
    int entrants[SERIES_ENTRANTS_MAX]; // rider numbers
    int skill;        // 0 Novice, 1 Amateur, 2 Expert
    int event_count;  // E, 1..SERIES_EVENTS_MAX
    SeriesEvent events[SERIES_EVENTS_MAX];
    int completed;    // events with recorded results, 0..event_count
    int totals[SERIES_ENTRANTS_MAX + 1]; // series points per entrant (sum of round scores)
};

struct FileHandle;

// Reads a series file's text. Track names are looked up in the given list;
// an event on a track that is not there rejects the whole file. False on any
// malformed or incomplete file.
bool series_parse(FileHandle *f, const char *const *tracks, int track_count, PointsSeries &s);
// Reads "@<file>" and its standings file "@<file>_standings".
bool series_load(const char *file, const char *const *tracks, int track_count, PointsSeries &s);
// Reads the complete lines of the standings file: completed becomes their
// count and the events' results are filled; then the scores are computed.
void series_read_standings(FileHandle *f, PointsSeries &s);
bool series_write_standings(const PointsSeries &s);

// Recomputes round ranks, round scores and totals from the completed events.
void series_score(PointsSeries &s);

// One rider of a race's standings, in order, as the series sees it.
struct SeriesFinisher {
    bool local;          // the player
    const char *number;  // rider number as text
    bool counts;         // the player takes a position (race over, or finished without penalty)
};
// Records the race of event `event` (only when it is the series' next one):
// fills its results, advances completed, rescores and writes the standings.
// Returns false when the race was not the next event.
bool series_record_race(PointsSeries &s, int event, const SeriesFinisher *order, int count);

// The grid of the next event: 160 entries of GRID_* values. False when every
// event is completed or the series is too large to line up.
bool series_next_grid(const PointsSeries &s, int grid[SERIES_GRID]);

// "%d (%d-%d)" and friends: the round column of the standings table.
void series_round_text(const PointsSeries &s, int event, int entrant, char *buf, int size);

// All series of the data folders, read once at start.
struct SeriesList {
    int count;
    PointsSeries *series[SERIES_MAX];
    int active_series, active_event; // -1 when none
};
void series_load_all(SeriesList &list, const char *const *tracks, int track_count, int debug_level);
void series_free_all(SeriesList &list);
