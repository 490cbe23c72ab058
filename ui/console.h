// The chat line's commands: the command table with its three kinds of match,
// the parsing of each command's arguments and their effects on the settings
// and the camera keyframes, and chat text with its spam guard. What lies in
// other subsystems (track-info files, setups, demos, file transfers, the
// engine sound's pipe) is reached through ConsoleHooks; the game fills them
// in, tests install their own.
//
// Sections:
//   [table]     command ids, the match rule and console_match
//   [state]     keyframes, the spam guard and the targets commands change
//   [run]       console_run_line
#pragma once

// ---------------------------------------------------------------------------
// [table]
// ---------------------------------------------------------------------------
enum ConsoleCommandId {
    CONSOLE_SAVETRACKINFO,
    CONSOLE_RENDERSTATS,
    CONSOLE_TOGGLESPY,
    CONSOLE_BBOPT,
    CONSOLE_PIPE,
    CONSOLE_NAMEDEMO,
    CONSOLE_CAMANGLE,
    CONSOLE_FOV,
    CONSOLE_FPSHIST,
    CONSOLE_FORCERELOAD,
    CONSOLE_READSETUP,
    CONSOLE_WRITESETUP,
    CONSOLE_RANDDUMP,
    CONSOLE_ADDKEY,
    CONSOLE_DELETEKEY,
    CONSOLE_RMKEY,
    CONSOLE_CLEARKEYS,
    CONSOLE_LISTKEYS,
    CONSOLE_TOGGLEKEYCAM,
    CONSOLE_TOGGLEFPS,
    CONSOLE_TOGGLETIME,
    CONSOLE_TOGGLEPING,
    CONSOLE_SENDFILE,
    CONSOLE_LISTFILES,
    CONSOLE_MESSAGELINES,
    CONSOLE_DEMOBACKUPS,
    CONSOLE_COMMAND_COUNT
};

enum ConsoleMatch {
    CONSOLE_EXACT,  // the whole text is the name
    CONSOLE_PREFIX, // the text starts with the name; arguments follow at once
    CONSOLE_WORD,   // blanks may come first; blank or end after the name
};

struct ConsoleCommand {
    const char *name;
    ConsoleMatch match;
    ConsoleCommandId id;
};

// The table in matching order.
const ConsoleCommand *console_commands();

// Matches the text after the leading slash against the table in order.
// Returns the command id, or -1 when nothing matches; *args (when given)
// points at the text right after the command's name.
int console_match(const char *text, const char **args);

// ---------------------------------------------------------------------------
// [state]
// ---------------------------------------------------------------------------
constexpr int MAX_KEYFRAMES = 256;      // camera keyframes kept
constexpr double CHAT_SPAM_GAP_S = 2.0; // a chat line this soon after the last is refused
constexpr int CHAT_SEND_BYTES = 466;    // bytes of a chat line sent to the server
constexpr int FPS_BUCKETS = 8;          // frame-rate histogram buckets: 128 >> i frames/s

struct Keyframe {
    float position[3];
    float rotation[4]; // quaternion w, x, y, z
    float fov_deg;
    int step;          // ticks since race set-up
};

// The free camera's aim, as camangle and addkey see it.
struct ConsoleCamera {
    float position[3];
    float yaw, pitch;           // rad
    float yaw_rate, pitch_rate; // rad/s
};

// What the commands read and change. Null pointers leave their commands
// without effect (the message is still given).
struct ConsoleTarget {
    bool *draw_fps, *draw_time, *draw_ping;
    bool *spy_mode;
    bool *render_stats;     // the HUD resets its maxima when this turns on
    bool *force_reload;
    int *billboard_lookahead;
    int *message_lines;
    int *demo_backups;
    float *fov_deg;         // Field Of View setting, 10..170
    int *fps_histogram;     // FPS_BUCKETS counts, cleared by fpshist
    ConsoleCamera *camera;  // the free camera
    bool viewed_bike;       // the viewed slot has a bike
    const char *viewed_bike_class; // its class ("250f", ...), or null
    int current_step;       // the race's current tick
    double game_clock;      // s
    bool connected;         // a server connection is open
};

// Effects that belong to other subsystems. Each hook may be null; ctx is
// handed back to every call.
struct ConsoleHooks {
    void *ctx;
    // A message line; when null the lines go to the message ring.
    void (*say)(void *ctx, const char *line);
    void (*send_chat)(void *ctx, const char *text, int length);
    void (*save_track_info)(void *ctx);
    void (*set_pipe)(void *ctx, const float values[3], int a, int b);
    void (*name_demo)(void *ctx, const char *name);
    // 1 read and applied, 0 the file could not be opened.
    int (*read_setup)(void *ctx, const char *name);
    void (*write_setup)(void *ctx, const char *name);
    void (*rand_dump)(void *ctx);
    void (*send_file)(void *ctx, const char *args);
    void (*list_files)(void *ctx, const char *filter);
};

struct Console {
    Keyframe keyframes[MAX_KEYFRAMES]; // sorted by step
    int keyframe_count;                // 0 .. MAX_KEYFRAMES
    bool keycam;                       // the free camera follows the keyframes
    double last_chat_clock;            // game clock of the last chat sent; -inf before
};

void console_init(Console &c);

// ---------------------------------------------------------------------------
// [run]
// ---------------------------------------------------------------------------
// Runs one line of the chat line: a command when it starts with "/" or "\",
// chat text otherwise. Returns false when the line should stay in the input
// (no such command, a command that needs a bike without one, chat refused
// by the spam guard).
bool console_run_line(Console &c, const ConsoleTarget &t, const ConsoleHooks &h, const char *line);
