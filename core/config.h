// The user's settings and the configuration file that keeps them between
// runs: "@config" in the home folder, one key=value line per setting, read
// once at start (before the command line) and written once at shutdown.
//
// The setting records here are the same ones the menus draw and change and
// the console sets, so every other part reads its current values from the
// program's Config (config_settings()).
//
// Sections:
//   [limits]    table sizes
//   [records]   choice, slider and text settings, control bindings
//   [config]    the Config record and its defaults
//   [file]      reading and writing the configuration
//   [presets]   the four graphics presets
//   [derived]   engine parameters computed from the graphics settings
//   [lists]     track list and display modes supplied at start-up
//   [bindings]  resolving bindings against the window's keys and axes
//
// Start-up order: config_set_display_modes (the modes are listed first) and
// config_set_setup_hooks, then config_read and config_derive; the command
// line; config_set_track_list once the track list exists (then
// config_select_track for "--track"); config_resolve_bindings once the
// window exists. Shutdown: config_release_bindings with the window, then
// config_write after the window is gone.
#pragma once
#include <cstddef>
#include <string>

struct FileHandle;
struct DisplayMode;
struct PlatformWindow;

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int CONFIG_LINE_SIZE = 1024;          // bytes read per line, terminator included
constexpr int CONFIG_GATES = 40;                // "slot00".."slot39": Gate 1..Gate 40
constexpr int CONFIG_SERVER_HISTORY = 16;       // "server_name_hist00".."15"
constexpr int CONFIG_SERVER_HISTORY_SIZE = 128; // bytes per history entry
constexpr int CONFIG_SERVER_NAME_MAX = 127;     // Server text, characters
constexpr int CONFIG_BINDINGS = 20;             // riding and function-key bindings
constexpr int CONFIG_RIDING_BINDINGS = 12;      // the first 12 bindings drive the bike
constexpr int CONFIG_VIDEO_MODES = 64;          // distinct "%dx%d" display-mode entries
constexpr int TEXT_SETTING_SIZE = 128;          // text buffer of a text setting, terminator included

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
// Screen rectangle of a menu item in pointer pixels; set when the menu draws it.
struct SettingRect {
    int x0, y0, x1, y1;
};

struct ChoiceSetting {
    const char *label;          // menu text
    const char *const *choices; // count texts; not owned
    int count;                  // 0..; 0 only for a list not supplied yet
    int index;                  // 0..count-1 (0 when count is 0)
    SettingRect rect;
};

struct SliderSetting {
    const char *label;
    double value; // min..max
    double step;  // the menu's increment
    double min, max;
    SettingRect rect;
};

struct TextSetting {
    const char *label;
    int max_length;               // 0..TEXT_SETTING_SIZE-1 characters
    char text[TEXT_SETTING_SIZE]; // at most max_length characters, terminated
    SettingRect rect;
};

struct ControlBinding {
    const char *key;         // configuration key, "throttle_key" ...
    const char *label;       // menu text, "Throttle" ...
    const char *default_key; // key name before the file is read
    const char *key_name;    // pooled (intern) or nullptr; never ""
    int key_code;            // resolved at start by the main loop; KEY_NONE until then
    const char *axis_name;   // pooled or nullptr; never ""
    int axis;                // open axis handle, -1 = none
    float axis_low;          // raw/32768 at which the value is 0 (default 0)
    float axis_high;         // raw/32768 at which the value is 1 (default 1); != axis_low
    float value;             // 0..1, current
    SettingRect rect;
};

// Binding order: the order of the file and of the Customize Controls menu.
enum ConfigBindingId {
    BIND_THROTTLE = 0,
    BIND_FRONT_BRAKE,
    BIND_REAR_BRAKE,
    BIND_LEFT,
    BIND_RIGHT,
    BIND_CLUTCH,
    BIND_UPSHIFT,
    BIND_DOWNSHIFT,
    BIND_DAB,
    BIND_BACK_UP,
    BIND_LEAN_FORWARD,
    BIND_LEAN_BACKWARD, // last riding binding
    BIND_PAUSE,
    BIND_STEP,
    BIND_REWIND,
    BIND_SKIP,
    BIND_PREV,
    BIND_NEXT,
    BIND_CONSOLE,
    BIND_SCREENSHOT,
    BIND_COUNT
};
static_assert(BIND_COUNT == CONFIG_BINDINGS, "binding table");

// Choice texts' indices that other parts test against.
enum GateChoice { GATE_EMPTY = 0, GATE_HUMAN, GATE_ROBOT, GATE_ROBOT_2STROKE, GATE_ROBOT_4STROKE };
enum SkillChoice { SKILL_NOVICE = 0, SKILL_AMATEUR, SKILL_EXPERT };
enum RenderMethodChoice {
    RENDER_SOFTWARE = 0,
    RENDER_HARDWARE_COPY,
    RENDER_HARDWARE_DIRECT,
    RENDER_SHADERS_COPY,
    RENDER_SHADERS_DIRECT
};
enum CompressChoice { COMPRESS_NO = 0, COMPRESS_YES, COMPRESS_ALWAYS };
enum PlaybackChoice { PLAYBACK_ONLY = 0, PLAYBACK_RACE_AGAINST };
enum VideoModeChoice { VIDEO_DEFAULT_FULLSCREEN = 0, VIDEO_WINDOWED, VIDEO_FIRST_MODE };
// No/Yes choices have index 0 for "No" and 1 for "Yes".

// A choice takes the index whose text equals `text` exactly (case-sensitive);
// false and unchanged when no choice matches.
bool choice_set_text(ChoiceSetting &s, const char *text);
// The current choice's text, "" when the list is empty.
const char *choice_text(const ChoiceSetting &s);
// Clamps to min..max; NaN leaves the value unchanged.
void slider_set(SliderSetting &s, double v);
// Reads a number as "%f" does and stores it clamped; false and unchanged when
// no number can be read.
bool slider_read(SliderSetting &s, const char *text);
// Copies at most max_length characters.
void text_set(TextSetting &s, const char *text);
// Parses a saved binding: "(low,high)axis name", "(k)key name" or "key name",
// after leading white space. An empty value leaves the binding unbound.
void binding_read(ControlBinding &b, const char *value);
// Forgets key and axis (names, code, handle), range back to 0..1.
void binding_clear(ControlBinding &b);

// ---------------------------------------------------------------------------
// [config]
// ---------------------------------------------------------------------------
// The rider setup's lines in the configuration file; ctx is handed to both.
struct ConfigSetupHooks {
    void *ctx;
    bool (*read)(void *ctx, const char *key, const char *value); // true: the line is the setup's
    void (*write)(void *ctx, FileHandle *f);
};

struct Config {
    // window and displays
    int xres, yres;     // windowed size, pixels; >= 0
    int draw_fps;       // 0 off, else on
    int draw_time;
    int draw_ping;
    int spy;            // spy mode
    // race
    const char *track;  // pooled folder name of the saved track
    ChoiceSetting track_choice; // "Track": display names of the track list
    ChoiceSetting record;       // Record Demo
    ChoiceSetting skill;        // Robot Skill, SkillChoice
    SliderSetting minutes;      // race length, minutes
    SliderSetting laps;
    ChoiceSetting gates[CONFIG_GATES]; // GateChoice
    SliderSetting ghost_fade_distance; // ft
    ChoiceSetting time_trial_abort;    // Backing Up Aborts Attempt
    // display and network
    ChoiceSetting video_mode;          // VideoModeChoice, then the display modes
    const char *video_mode_pending;    // pooled text read before the modes were known, or nullptr
    TextSetting server_name;
    char server_history[CONFIG_SERVER_HISTORY][CONFIG_SERVER_HISTORY_SIZE]; // newest first; each < 127 chars
    // graphics (the twelve preset settings and more)
    SliderSetting ground_detail;
    SliderSetting ground_texture_detail;
    ChoiceSetting ground_texture_dim;  // 32x32 .. 1024x1024
    ChoiceSetting ground_mipmaps;
    ChoiceSetting texture_compress;    // CompressChoice
    ChoiceSetting use_fbo;             // read only: sets render_texture when read
    ChoiceSetting render_texture;      // RenderMethodChoice
    ChoiceSetting use_shader;
    SliderSetting model_detail;
    SliderSetting model_texture_detail;
    SliderSetting roost_density;
    ChoiceSetting lens_flare;
    ChoiceSetting reflections;
    // camera and sound
    ChoiceSetting hide_rider;
    ChoiceSetting rigid_camera;
    SliderSetting fov;                   // degrees
    SliderSetting first_person_height;   // 0..1 between the two eye points
    SliderSetting first_person_angle;    // degrees
    SliderSetting third_person_height;
    SliderSetting third_person_distance;
    SliderSetting volume;                // 0..10
    SliderSetting comp_volume;           // 0..10
    ChoiceSetting playback_mode;         // PlaybackChoice
    // console values
    int billboard_optimize_lookahead;
    int message_lines;                   // 0..MESSAGE_RING
    int demo_backups;
    ControlBinding bindings[CONFIG_BINDINGS]; // ConfigBindingId order
    // track list supplied by the main loop (config_set_track_list)
    const char *const *track_folders;    // track_choice.count folder names; not owned
    ConfigSetupHooks setup_hooks;        // the rider setup's lines; null functions: none
};

// Every setting at its start value: the key table's defaults, then the
// Compatibility graphics preset.
void config_defaults(Config &c);
// The program's settings, for the whole run (defaults on first use).
Config &config_settings();

// ---------------------------------------------------------------------------
// [file]
// ---------------------------------------------------------------------------
// The rider setup keeps its own lines in the same file: c.setup_hooks, set
// after config_defaults. Every line read is offered to the read hook first
// (true = taken); the write hook writes the setup's lines after
// "time_trial_abort".
void config_set_setup_hooks(Config &c, const ConfigSetupHooks &hooks);

// What reading the configuration found.
enum ConfigReadStatus {
    ConfigMissing = 0,    // no such file: every setting keeps its default
    ConfigRead = 1,
    ConfigUnreadable = 2, // the file is there but could not be read whole
};
constexpr int CONFIG_WHY_SIZE = 256; // reason text of a failure, terminator included
// Reads a configuration file (the data name "@config" in the game: the home
// folder's file, else one in the data folders); every setting not named in
// it keeps its value. An unreadable file (no permission, a folder, a read
// error part way) leaves every setting as it was, with the reason in `why`;
// the caller must then not write over it.
ConfigReadStatus config_read_file(Config &c, const char *name, char *why, int why_size);
// The same, true only when the file was read.
bool config_read(Config &c, const char *name = "@config");
// Writes every setting (no backup) through "<name>.part", renamed over the
// file only when it was written whole, so a full disk never leaves half a
// configuration. False, with the reason in `why` when given, when it could
// not be written; the old file is then untouched.
bool config_write(const Config &c, const char *name = "@config", char *why = nullptr, int why_size = 0);

// One line as read from the file; trailing CR and LF are removed here.
void config_read_line(Config &c, const char *line);
// A whole file's bytes held in memory: split into lines as the file reader
// does (a longer line keeps its first CONFIG_LINE_SIZE-1 bytes, the rest of
// it is dropped).
void config_read_text(Config &c, const char *text, size_t size);
// The file's text without the setup lines (the write hook needs a file).
void config_write_text(const Config &c, std::string &out);

// ---------------------------------------------------------------------------
// [presets]
// ---------------------------------------------------------------------------
enum GraphicsPreset {
    PRESET_COMPATIBILITY = 0,
    PRESET_HIGH_FPS,
    PRESET_NORMAL,
    PRESET_HIGH_DETAIL,
    PRESET_COUNT
};
// Menu text of a preset: "Compatibility", "High FPS", "Normal", "High Detail".
const char *preset_name(int preset);
// Copies a preset column into the twelve graphics settings.
void config_apply_preset(Config &c, int preset);
// The first preset whose twelve values all equal the current ones, or -1
// ("Custom").
int config_matching_preset(const Config &c);

// ---------------------------------------------------------------------------
// [derived]
// ---------------------------------------------------------------------------
// Computed right after reading; command-line options may then override them.
struct GraphicsDerived {
    double terrain_detail;        // 0.125 / Ground Geometric Detail; +inf at detail 0
    int ground_texture_reduction; // 0..10 levels skipped
    int ground_texture_size;      // 32..1024 pixels
    double lod_scale;             // model level-of-detail distance scale, > 0
    double lod_bias;              // 0..50
    int model_texture_reduction;  // 0..10
    int texture_compression;      // CompressChoice
    int roost_frequency;          // 0..1000, hundredths of a particle per step
    bool reflections;
};
GraphicsDerived config_derive(const Config &c);

// ---------------------------------------------------------------------------
// [lists]
// ---------------------------------------------------------------------------
// The track list of the main loop: folder names and display names, sorted by
// display name; both arrays must outlive the Config. Selects the saved track
// when it is in the list (else the first entry).
void config_set_track_list(Config &c, const char *const *folders, const char *const *names, int count);
// Points the Track setting at a folder name; false when it is not listed.
bool config_select_track(Config &c, const char *folder);
// Folder of the selected track (the saved name while no list is set).
const char *config_track_folder(const Config &c);
// Video Mode choices after "Default Fullscreen" and "Windowed": one "%dx%d"
// per distinct size of the zero-terminated mode list. A mode read from the
// file before the list was known is chosen now; otherwise the current
// choice is kept when it is still offered.
void config_set_display_modes(Config &c, const DisplayMode *modes);
// Size of a Video Mode entry; 0 x 0 for "Default Fullscreen" (the desktop's)
// and for "Windowed" (the caller uses xres x yres).
void config_video_mode_size(const Config &c, int index, int *width, int *height);

// ---------------------------------------------------------------------------
// [bindings]
// ---------------------------------------------------------------------------
// Every binding with a key name gets its key code (KEY_NONE when the name
// names no key); every binding with an axis name gets an open axis handle
// (-1 when there is no such axis). Handles already open are closed first.
void config_resolve_bindings(Config &c, PlatformWindow *w);
// Closes every binding's axis.
void config_release_bindings(Config &c, PlatformWindow *w);
// The value of an axis binding for a raw axis reading (-32767..32767):
// clamp((raw / 32768 - low) / (high - low), 0, 1).
float binding_axis_value(const ControlBinding &b, int raw);
