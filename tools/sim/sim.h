// quarrow-sim: the headless simulator. One file per command; main.cpp
// dispatches on the first argument. Nothing here opens a window or sound.
#pragma once
#include <cstdio>
#include "bike/controls.h"

struct Track;
struct BikeState;
struct RaceSession;

// A command: argc/argv after the command name. Returns the exit code.
typedef int (*SimCommand)(int argc, char **argv);
int sim_drop(int argc, char **argv);
int sim_race(int argc, char **argv);
int sim_replay(int argc, char **argv);
int sim_series(int argc, char **argv);

// --- shared helpers (common.cpp) ------------------------------------------
// Finds the stock data and checks the stock shapes; false after a message.
bool sim_init_data();
// Loads a track by name ("rabbithill"), data folder name or path; false
// after a message on stderr.
bool sim_load_track(Track &t, const char *name);
// Parses a number option value; false after a message naming the option.
bool sim_parse_double(const char *option, const char *text, double &out);
bool sim_parse_int(const char *option, const char *text, int &out);

// One option of a command: "--name VALUE", or a flag standing alone.
enum SimOptionKind {
    SIM_TEXT,   // const char *: the value as given
    SIM_INT,    // int: a whole number
    SIM_DOUBLE, // double: a finite number
    SIM_FLAG,   // bool: set by the option alone
    SIM_ERODE,  // float: a number clamped to 0..100, as the game clamps its --erode
};
struct SimOption {
    const char *name;   // with its "--"
    SimOptionKind kind;
    void *value;        // the field of the kind above
    bool *given;        // set when the option appears; nullptr: not wanted
};
// Reads a command's options against its table, values into their fields.
// A word not starting with "-" goes to *positional (one only; nullptr: no
// such word is taken). False after a message on stderr (the usage line
// follows the unknown and unexpected ones).
bool sim_parse_options(int argc, char **argv, const SimOption *options, int count, const char *usage,
                       const char **positional);
// The usage line of each command, as its file defines it.
extern const char *const SIM_DROP_USAGE;
extern const char *const SIM_JOIN_USAGE;
extern const char *const SIM_RACE_USAGE;
extern const char *const SIM_REPLAY_USAGE;
extern const char *const SIM_SERIES_USAGE;

// Checks a bike id against the catalogue; false after a message naming the
// option and the ids there are.
bool sim_check_bike(const char *option, const char *id);

// Progress of long headless work on the error stream: on a terminal one
// line redrawn in place a few times a second, elsewhere a line every
// SIM_PROGRESS_SECONDS (none for work that ends sooner); nothing with --quiet.
constexpr double SIM_PROGRESS_SECONDS = 5.0;
struct SimProgress {
    bool quiet;
    bool terminal;       // stderr is a terminal: the line is redrawn with "\r"
    bool drawn;          // a terminal line is showing and wants its newline
    double begin, last;  // monotonic seconds
};
void sim_progress_init(SimProgress &p, bool quiet);
// True when a line is due now (always false with quiet).
bool sim_progress_due(SimProgress &p);
// Seconds since sim_progress_init.
double sim_progress_elapsed(const SimProgress &p);
void sim_progress_line(SimProgress &p, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Ends a terminal's redrawn line so that the next message starts clean.
void sim_progress_end(SimProgress &p);

// Prints the results header and a row per rider: the final standings once the
// race is over, else the running order.
void sim_print_standings(const RaceSession &r);

// --- controls files (controls_file.cpp) -----------------------------------
// A ride script: rows of ControlInputs, each holding from its tick until
// the next row's tick.
constexpr int CONTROLS_MAX_ROWS = 1 << 20; // rows of one file
struct ControlsRow {
    int tick;           // >= 0, not below the previous row's
    ControlInputs c;    // clamped as the bike's setters clamp
};
struct ControlsScript {
    ControlsRow *rows;  // [count], allocated by controls_script_load
    int count;
    int next;           // playback position
};
// Reads a CSV file with a header naming columns out of tick, throttle,
// clutch, front_brake, rear_brake, steer, sit, back_up, lean, shift.
// Missing columns stay 0 (clutch 1). False with the reason in `error`.
bool controls_script_load(ControlsScript &s, const char *path, char *error, int error_size);
bool controls_script_parse(ControlsScript &s, const char *text, size_t size, char *error, int error_size);
void controls_script_free(ControlsScript &s);
// A command's start: zeroes the script, reads the controls file when one is
// named (exit 2 after its message), then finds the stock data (exit 1).
// Returns 0 when the command may go on, else its exit code.
int sim_start(ControlsScript &s, const char *controls_path);
// The controls in force at a tick (ticks must be asked in increasing order).
const ControlInputs &controls_script_at(ControlsScript &s, int tick);
