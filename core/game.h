// The run of the game: start-up, the frame loop with its fixed 1/128 s
// steps, and shutdown. One GameRun record holds the loop's own state; the
// subsystems it drives (race, bikes, AI, demos, network, drawing, sound,
// menus) are reached through the GameHooks tables, whose defaults are the
// seams in core/seams.cpp that those subsystems fill in.
//
// Sections:
//   [limits]   step length, caps, table sizes
//   [records]  ViewMode, lists, the run record
//   [hooks]    what the loop calls in the other subsystems
//   [loop]     frame, frame advance, steps, after the steps
//   [startup]  lists, start-up, shutdown, the whole run
//   [capture]  screenshots and video frames
#pragma once
#include "bike/bike.h"
#include "bike/controls.h"
#include "core/cmdline.h"
#include "files/toolkit.h"  // STEP_SECONDS, TICKS_PER_SECOND, RIDER_SLOTS

#include <cstdio>

struct PlatformWindow;
struct Config;
struct FileHandle;
struct GraphicsDerived;

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr double FRAME_ADVANCE_MAX = 0.125;      // simulated time one frame may carry (16 steps)
constexpr int WARP_STEPS = 100;                  // steps per frame with --warp
constexpr int FRAME_HISTOGRAM_BUCKETS = 8;       // < 1, 2, 4 ... 64 steps, then the rest
constexpr int LOOP_CONTROLS = 9;                 // control values of a step
// RIDER_SLOTS (race participants) comes from files/toolkit.h.
constexpr int NO_SLOT = NO_RIDER_SLOT;           // "no rider slot"
constexpr int MAX_TRACKS = 512;                  // track list entries
constexpr int MAX_DEMOS = 4096;                  // demo list entries
constexpr int DEMO_PAGE = 20;                    // demos per Playback Race page
constexpr int WINDOW_DRAW_TRIES = 162;           // begin-frame attempts before giving up
constexpr int FIXED_KEY_COUNT = 12;              // menu navigation keys
constexpr int MAX_CAPTURE_AXES = 64;             // joystick axes watched by a binding capture
constexpr int PAD_CONTROLS = 12;                 // riding bindings a gamepad drives without set-up
constexpr int MENU_NONE = -1;
constexpr int MENU_MAIN = 0;
constexpr int MENU_CHAT = 16;
constexpr int KEY_MENU_DRAG = 16;                // pointer drag event handed to a menu
constexpr int AUDIO_CAPTURE_RATE = 88320;        // samples per second with --record-audio
constexpr int AUDIO_CAPTURE_STEP = 690;          // samples per step (88320 / 128)

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
enum ViewMode {
    RiderView = 0,
    EditorView = 2,
    OrbitView = 3,
    TrackCameraView = 4,
    TitleView = 5,
};

// Index of a control value of a step (the riding bindings add into these).
enum LoopControl {
    LC_STEER = 0,  // Left +1, Right -1
    LC_THROTTLE,
    LC_FRONT_BRAKE,
    LC_REAR_BRAKE,
    LC_SHIFT,      // Upshift +1, Downshift -1
    LC_CLUTCH,
    LC_SIT,
    LC_BACK_UP,
    LC_LEAN,       // Lean Forward -1, Lean Backward +1
};

enum FixedKey {
    FK_UP = 0, FK_DOWN, FK_LEFT, FK_RIGHT, FK_ENTER, FK_KEYPAD_ENTER, FK_ESC, FK_PAUSE,
    FK_CURSOR_LEFT, FK_CURSOR_RIGHT, FK_PAGE_UP, FK_PAGE_DOWN,
};

// Folder names and display names, pooled strings.
struct NameList {
    const char *folders[MAX_TRACKS];  // track folder / demo file name
    const char *names[MAX_TRACKS];    // display name
    int count;                        // 0..MAX_TRACKS
};

struct DemoList {
    const char *files[MAX_DEMOS];
    const char *names[MAX_DEMOS];
    int count;                        // 0..MAX_DEMOS
    int page;                         // Playback Race page shown, 0 first
};

// What the loop asks of a race set-up.
struct LoopRaceRequest {
    const char *track;     // track folder
    const int *grid;       // RIDER_SLOTS GateChoice values
    bool replay;           // a demo named on the command line is playing
    bool record_demo;      // the Record Demo setting
    int time_limit_steps;  // 0 = decided by laps
    int laps;
    int skill;             // Robot Skill, SkillChoice
};

struct GameHooks;
struct RenderFrame;
struct SoundFrame;

struct GameRun {
    const CommandLine *cmd;           // options of this run
    Config *config;
    const GameHooks *hooks;
    PlatformWindow *window;           // nullptr before creation and after destruction
    // loop state
    ViewMode view_mode;
    bool paused;
    bool quit;                        // set by the Quit item and the window's close request
    int menu;                         // MenuId, MENU_NONE for none
    bool menu_changed;                // the open menu changed during this frame's steps
    int highlighted;                  // highlighted menu item
    int capture_binding;              // binding waiting for a key or axis, -1 none
    int capture_axes[MAX_CAPTURE_AXES]; // axis handles watched by the capture
    int capture_axis_count;
    bool online;                      // a server connection is open
    int server_step, local_step;      // online step counts (network)
    int catchup_threshold;            // local steps below which a lagging client catches up fast
    bool has_race_slot;               // online: the server gave the local rider a slot
    bool spy;                         // console spy mode
    bool config_kept;                 // the configuration could not be read: it is not written over
    // the race as the loop sees it (the race owns it)
    bool track_loaded;
    int viewed_slot;                  // 0..RIDER_SLOTS-1, NO_SLOT none
    bool slot_local[RIDER_SLOTS];     // driven by the local player
    bool slot_has_bike[RIDER_SLOTS];
    int grid[RIDER_SLOTS];            // start grid: GateChoice values
    bool time_trial_running;
    int track_camera;                 // -1 = free camera
    int track_camera_count;
    // timing
    double simulated_time;            // s, steps run up to here
    double target_time;               // s, steps should have run up to here
    double last_frame_time;           // s, platform clock at the last measurement
    double game_clock;                // s, sum of all advances
    int frame_histogram[FRAME_HISTOGRAM_BUCKETS];
    double shortest_advance;          // s since the last general-HUD draw
    double longest_advance;
    long long steps_run;              // race steps run
    // input
    float control_values[LOOP_CONTROLS];
    ControlInputs local_controls;     // last controls handed to the local bike
    float sticky_sit;                 // 0 or 1 with 'Sticky Sit/Dab'
    float sit_before;                 // control 6 of the previous step
    int mouse_x_axis, mouse_y_axis;   // axis handles, -1 none
    int pointer_x, pointer_y;         // pixels
    int hover_x, hover_y;             // pointer at the last hover check
    bool left_held;
    float pad_buttons[PAD_CONTROLS];  // 0/1: gamepad buttons held, per riding binding (default layout)
    int fixed_keys[FIXED_KEY_COUNT];  // FixedKey order
    // output
    int screenshot_counter;           // next number, 0 = not yet determined
    bool screenshot_pending;          // the Screenshot key was pressed; taken in the next frame
    unsigned char *capture_pixels;    // frame buffer for screenshots and video
    long capture_size;                // bytes of capture_pixels
    FileHandle *audio_capture;        // --record-audio file, nullptr none
    bool sound_open;
    int draw_width, draw_height;      // drawable size of the last frame
    RenderFrame *render_frame;        // what drawing reads, filled each drawn frame; nullptr: not kept
    SoundFrame *sound_frame;          // what engine sound reads, filled with it; nullptr: not kept
    // lists
    NameList tracks;
    DemoList demos;
    const char *demo_to_play;         // demo named on the command line
    const char *track_to_load;        // listed folder named by --track, nullptr none
    int debug_level;
};

// ---------------------------------------------------------------------------
// [hooks]
// ---------------------------------------------------------------------------
// Everything the loop asks of other subsystems: one small table per
// subsystem, each with the context its functions receive (the subsystem's
// own record; the seams need none). loop_default_hooks() gives the seams of
// core/seams.cpp; the game replaces the race and network tables
// (core/race_link.h, core/net_link.h) and the drawing functions with its
// OpenGL code, tests replace what they watch.

// The race and what rides on it: bikes, robots, demos, the points series.
struct GameSimHooks {
    void *ctx;
    void (*world_create)(void *ctx, GameRun &g);            // object lists, dynamics world
    void (*series_load)(void *ctx, GameRun &g);             // the points-series list, after the track list
    bool (*demo_open)(void *ctx, GameRun &g, const char *file, const char **track); // replay file -> its track
    void (*race_setup)(void *ctx, GameRun &g, const LoopRaceRequest &r);
    void (*race_lookup)(void *ctx, GameRun &g);             // refresh track_loaded, viewed slot, bikes
    bool (*race_leader_finished)(void *ctx, GameRun &g);    // the leader completed the lap count
    void (*set_local_controls)(void *ctx, GameRun &g, const ControlInputs &c); // to the local bike
    void (*race_step)(void *ctx, GameRun &g);
    void (*replay_seek)(void *ctx, GameRun &g, double seconds);
    void (*view_cycle)(void *ctx, GameRun &g, int direction); // viewed slot to the previous (-1) / next (+1) standing
    void (*time_trial_reset)(void *ctx, GameRun &g);
    void (*bikes_to_ground)(void *ctx, GameRun &g);         // leaving the editor
    void (*race_shutdown)(void *ctx, GameRun &g);           // series, lines, bikes, demo, track, world
    // Once per drawn frame, before drawing: fills g.render_frame and
    // g.sound_frame (when the run has them) from the race and the view.
    void (*frame_fill)(void *ctx, GameRun &g);
};

// The multiplayer client.
struct GameNetHooks {
    void *ctx;
    void (*step)(void *ctx, GameRun &g);                    // every step, before the race step
    void (*leave)(void *ctx, GameRun &g);                   // at shutdown while online
};

// Drawing, the cameras and the track editor.
struct GameViewHooks {
    void *ctx;
    bool (*gl_init)(void *ctx, GameRun &g);                 // GL strings, capabilities, shaders, GL state
    void (*hud_load)(void *ctx, GameRun &g);                // text drawing, HUD images
    void (*draw)(void *ctx, GameRun &g, int width, int height); // the view for the mode, HUD, menus
    void (*gl_finish)(void *ctx, GameRun &g);
    void (*terrain_frame)(void *ctx, GameRun &g);
    void (*camera_step)(void *ctx, GameRun &g, const float values[LOOP_CONTROLS]);
    bool (*editor_key)(void *ctx, GameRun &g, int code, bool down); // true when the editor takes it
    void (*editor_step)(void *ctx, GameRun &g);
};

// Engine sound and the sound recording.
struct GameSoundHooks {
    void *ctx;
    void (*frame)(void *ctx, GameRun &g);                   // engine voices and the mixer hook
    void (*capture_step)(void *ctx, GameRun &g, unsigned char *frames, int bytes); // one step of sound
    void (*close)(void *ctx, GameRun &g);
};

// The menus and the rider's own settings.
struct GameMenuHooks {
    void *ctx;
    // bike defaults from Stability, skin lists, and the rider setup's lines
    // in the configuration file (config_set_setup_hooks) before it is read
    void (*setup_prepare)(void *ctx, GameRun &g);
    void (*key)(void *ctx, GameRun &g, int code);           // a key-down for the open menu
    void (*pointer)(void *ctx, GameRun &g, int x, int y, bool drag);
    void (*rider_options)(void *ctx, GameRun &g, bool *reversed_steering, bool *sticky_sit);
};

struct GameHooks {
    GameSimHooks sim;
    GameNetHooks net;
    GameViewHooks view;
    GameSoundHooks sound;
    GameMenuHooks menu;
};

const GameHooks &loop_default_hooks();

// ---------------------------------------------------------------------------
// [loop]
// ---------------------------------------------------------------------------
// The run state as at the start of the loop.
void game_init(GameRun &g, const CommandLine *cmd, Config *config, const GameHooks *hooks);
// Bucket of the frame-time histogram for an elapsed time (s).
int frame_histogram_bucket(double elapsed);
// Frame advance: measures (and sleeps to the cap), counts the histogram,
// moves the game clock and the target time. Returns the advance in s.
double loop_frame_advance(GameRun &g);
// Scale of an online frame advance by how far the local step count lags the
// server's.
double online_advance_factor(int server_step, int local_step, int catchup_threshold);
// Runs the steps up to the target time, each taking the events stamped
// before its deadline.
void loop_run_steps(GameRun &g);
// One input event as a step handles it.
void loop_handle_event(GameRun &g, int code, bool down);
// Warp restarts, terrain update, message expiry.
void loop_after_steps(GameRun &g);
// View-mode normalisation at the start of a frame.
void loop_normalise_view(GameRun &g);
// One pass of the frame loop; false when the loop ends.
bool loop_frame(GameRun &g);
// Engine-sound volume of the frame (0..1) before the per-slot rules: 0 when
// paused or editing; 1 with no menu open; with a menu open 0 while riding
// and 0.25 while watching another rider. volume: the Volume setting, 0..10.
double frame_volume(const GameRun &g, double volume);
// Volume of one slot's engine: absent riders are silent, others than the
// viewed one are scaled by the Competitor Volume setting (0..10).
double slot_volume(const GameRun &g, int slot, bool absent, double frame_vol, double competitor_volume);
// Start grid rotated by one place: entry i moves to (i + 1) mod 160.
void grid_rotate(int grid[RIDER_SLOTS]);
// Starts capturing a key or axis for a binding (the menus call this).
void loop_begin_capture(GameRun &g, int binding);

// ---------------------------------------------------------------------------
// [startup]
// ---------------------------------------------------------------------------
// Tracks: folders holding a terrain file, display names from their "desc",
// sorted by display name ignoring case. Logs "%s -> %s" at debug level 1.
int track_list_build(NameList &list, const char *const *files, int debug_level);
// The folder of a listed track named by its folder ("tracks/rabbithill") or
// by the folder's last part ("rabbithill"); nullptr when not listed.
const char *track_list_find(const NameList &list, const char *name);
// Demos under "demos/" ending in ".kzdemo".
int demo_list_build(DemoList &list, const char *const *files, int debug_level);
// The engine parameters derived from the settings, after the command line.
const GraphicsDerived &game_graphics();
// AI line learning (--learn).
bool game_learning();
// The options of this run, for the subsystems that read them (--erode,
// --fugly, --novertexarrays, --practice ...); defaults before the run.
const CommandLine &game_command_line();
// 0, 1 with --debug, 2 with --super-debug.
int game_debug_level();
// The whole run: start-up, loop, shutdown. Returns the exit code.
int game_run(int argc, const char *const *argv, const GameHooks &hooks);

// ---------------------------------------------------------------------------
// [capture]
// ---------------------------------------------------------------------------
// Next screenshot number. A counter below 1 is first raised to the highest
// "screenshot%u" number in the file list.
int screenshot_next_number(int *counter, const char *const *files);
// Reads the frame and saves "@screenshot%03d.png"; adds the message line.
void screenshot_take(GameRun &g);
// Writes the frame (rows from the bottom up, as window_read_pixels gives
// them) to out as a binary PPM, top row first.
bool video_frame_write(FILE *out, const unsigned char *rgb, int width, int height);
