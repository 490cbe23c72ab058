// The configuration file and the setting records: see core/config.h.
//
// Sections:
//   [tables]    choice texts and the key table
//   [records]   choice, slider, text and binding helpers
//   [defaults]  start values
//   [lists]     track list and display modes
//   [bindings]  key codes and axis handles at run time
//
// The file reader and writer are in core/config_file.cpp, the graphics
// presets and derived engine parameters in core/config_graphics.cpp.
#include "core/config.h"

#include "files/files.h"
#include "files/log.h"
#include "files/toolkit.h"
#include "platform/platform.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// [tables]
// ---------------------------------------------------------------------------
namespace {

// The index order here is the No/Yes rule: 0 is "No" and 1 is "Yes". choice_init calls that pass 1
// start at "Yes", and the use_fbo reader tests the index against zero.
const char *const NO_YES[] = {"No", "Yes"};
const char *const SKILLS[] = {"Novice", "Amateur", "Expert"};
// The order must match GateChoice, GATE_EMPTY = 0 through GATE_ROBOT_4STROKE = 4. These exact
// texts are what "slotNN" lines store and what choice_set_text compares against, case included.
const char *const GATE_CHOICES[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
const char *const TEXTURE_DIMS[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
const char *const COMPRESS_CHOICES[] = {"No", "Yes", "Always"};
// The order must match RenderMethodChoice. The use_fbo reader sets the index to
// RENDER_HARDWARE_COPY or RENDER_HARDWARE_DIRECT directly.
const char *const RENDER_METHODS[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                      "Shaders/Direct"};
const char *const PLAYBACK_MODES[] = {"Playback Only", "Race Against"};

// Deduces the array length from the array's type at compile time, so each choice count follows its
// table: count_of(SKILLS) is 3. Passing a plain pointer does not compile.
template <int N> constexpr int count_of(const char *const (&)[N]) { return N; }

// Video Mode choices: two fixed entries, then one per distinct display-mode
// size. A platform fact shared by every Config.
constexpr int VIDEO_TEXT_SIZE = 24;
// Backing store for the "%dx%d" entries that g_video_choices points at. Rewriting it changes the
// texts seen by every Config whose video_mode.choices is g_video_choices. Two ints of at most 11
// characters each, plus "x" and the terminator, fill exactly 24 bytes.
char g_video_texts[CONFIG_VIDEO_MODES][VIDEO_TEXT_SIZE];
// Width and height of choice VIDEO_FIRST_MODE + k. Used to drop duplicate sizes and to answer
// config_video_mode_size.
int g_video_sizes[CONFIG_VIDEO_MODES][2];
const char *g_video_choices[VIDEO_FIRST_MODE + CONFIG_VIDEO_MODES] = {"Default Fullscreen", "Windowed"};
// Counts the two fixed entries too. config_defaults copies it, so a Config defaulted before
// config_set_display_modes offers only those two.
int g_video_count = VIDEO_FIRST_MODE; // VIDEO_FIRST_MODE..VIDEO_FIRST_MODE+CONFIG_VIDEO_MODES

struct BindingDefault {
    const char *key, *label, *default_key;
};
// Rows are in ConfigBindingId order. key is the file key that the reader matches exactly, and
// default_key becomes key_name in config_defaults.
const BindingDefault BINDING_DEFAULTS[CONFIG_BINDINGS] = {
    {"throttle_key", "Throttle", "x"},
    {"front_brake_key", "Front Brake", "c"},
    {"rear_brake_key", "Rear Brake", "v"},
    {"left_key", "Left", "left"},
    {"right_key", "Right", "right"},
    {"clutch_key", "Clutch", "z"},
    {"upshift_key", "Upshift", "up"},
    {"downshift_key", "Downshift", "down"},
    {"dab_key", "Sit/Dab", "right ctrl"},
    {"back_up_key", "Back up", "b"},
    {"lean_forward_key", "Lean Forward", "n"},
    {"lean_backward_key", "Lean Backward", "m"},
    {"pause_key", "Pause", "pause"},
    {"step_key", "Step", "."},
    {"rewind_key", "Rewind", "\\"},
    {"skip_key", "Skip", "/"},
    {"prev_key", "Previous Bike", "["},
    {"next_key", "Next Bike", "]"},
    {"console_key", "Chat", "t"},
    {"screenshot_key", "Screenshot", "s"},
};

} // namespace

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
bool choice_set_text(ChoiceSetting &s, const char *text) {
    // Linear scan where the first exact match wins. With count 0 (no track list yet) nothing
    // matches and the index is left alone.
    for (int i = 0; i < s.count; i++) {
        if (strcmp(s.choices[i], text) == 0) {
            s.index = i;
            return true;
        }
    }
    return false;
}

const char *choice_text(const ChoiceSetting &s) {
    // An index outside the list yields "" rather than reading past the table, so the writer then
    // emits "key=".
    if (s.count <= 0 || s.index < 0 || s.index >= s.count)
        return "";
    return s.choices[s.index];
}

void slider_set(SliderSetting &s, double v) {
    // The check is needed because every comparison with NaN is false, so the clamp below would
    // pass NaN straight into value.
    if (std::isnan(v))
        return;
    // Clamps to the range: with laps at 0..50, 72 stores 50 and -3 stores 0.
    s.value = v < s.min ? s.min : v > s.max ? s.max : v;
}

bool slider_read(SliderSetting &s, const char *text) {
    // "%f" reads a single-precision number after optional white space;
    // trailing text is not looked at.
    char *end = nullptr;
    // The number is parsed as a float and widened to double. "inf" parses and is clamped to max.
    float v = strtof(text, &end);
    if (end == text || std::isnan(v))
        return false;
    slider_set(s, v);
    return true;
}

void text_set(TextSetting &s, const char *text) {
    // max is held to 0..TEXT_SETTING_SIZE-1 so that n characters plus the terminator always fit in
    // text. For example, with max_length 127 a 200-character value keeps 127 characters and sets
    // text[127] to 0.
    int max = s.max_length;
    if (max < 0)
        max = 0;
    if (max > TEXT_SETTING_SIZE - 1)
        max = TEXT_SETTING_SIZE - 1;
    size_t n = strnlen(text, static_cast<size_t>(max));
    memcpy(s.text, text, n);
    s.text[n] = 0;
}

// Leaves key, label, default_key and rect untouched. An open axis handle is only overwritten, not
// closed; closing is done in config_resolve_bindings and config_release_bindings.
void binding_clear(ControlBinding &b) {
    b.key_name = nullptr;
    b.key_code = KEY_NONE;
    b.axis_name = nullptr;
    b.axis = -1;
    b.axis_low = 0.0f;
    b.axis_high = 1.0f;
    b.value = 0.0f;
}

void binding_read(ControlBinding &b, const char *value) {
    while (isspace(static_cast<unsigned char>(*value)))
        value++;
    binding_clear(b);
    // The axis form is tried only when the value starts with '(' and has a ')'. Anything else is a
    // key name.
    const char *close = value[0] == '(' ? strchr(value, ')') : nullptr;
    if (close) {
        float low = 0.0f, high = 0.0f;
        // A range whose ends coincide (or are not numbers) would divide by
        // zero when the axis is read; such a value is taken as a key name.
        if (sscanf(value, "(%f,%f)", &low, &high) == 2 && std::isfinite(low) && std::isfinite(high) &&
            low != high) {
            b.axis_low = low;
            b.axis_high = high;
            // "(0,1)" with nothing after the parenthesis sets the range but no axis name, so the
            // binding ends up unbound.
            if (close[1])
                b.axis_name = intern(close + 1);
            return;
        }
    }
    // A range that failed the test above, such as "(1,1)x", does not start with "(k)". It
    // therefore becomes the whole key name "(1,1)x".
    if (strncmp(value, "(k)", 3) == 0)
        value += 3;
    // An empty rest keeps key_name null, which preserves the rule that a name is never "".
    if (*value)
        b.key_name = intern(value);
}

// ---------------------------------------------------------------------------
// [defaults]
// ---------------------------------------------------------------------------
namespace {

void choice_init(ChoiceSetting &s, const char *label, const char *const *choices, int count, int index) {
    // Resetting the whole record also zeroes rect, which the menu fills in when it draws.
    s = ChoiceSetting{};
    s.label = label;
    s.choices = choices;
    s.count = count;
    s.index = index;
}

void slider_init(SliderSetting &s, const char *label, double value, double step, double min, double max) {
    s = SliderSetting{};
    s.label = label;
    s.value = value;
    s.step = step;
    s.min = min;
    s.max = max;
}

} // namespace

void config_defaults(Config &c) {
    // Zeroes every field, including setup_hooks and video_mode_pending. The hooks must therefore
    // be set after this call.
    c = Config{};
    c.xres = 640;
    c.yres = 480;
    c.draw_fps = 0;
    c.draw_time = 0;
    c.draw_ping = 1;
    c.spy = 0;
    c.track = "rabbithill";
    // The Track choice stays empty until config_set_track_list supplies the names.
    choice_init(c.track_choice, "Track", nullptr, 0, 0);
    c.track_folders = nullptr;
    choice_init(c.record, "Record Demo", NO_YES, 2, 0);
    choice_init(c.skill, "Robot Skill", SKILLS, count_of(SKILLS), SKILL_NOVICE);
    slider_init(c.minutes, "Minutes", 0, 1, 0, 60);
    slider_init(c.laps, "Laps", 5, 1, 0, 50);
    // Gate labels are fixed texts so the records can point at them.
    static const char *const GATE_LABELS[CONFIG_GATES] = {
        "Gate 1",  "Gate 2",  "Gate 3",  "Gate 4",  "Gate 5",  "Gate 6",  "Gate 7",  "Gate 8",
        "Gate 9",  "Gate 10", "Gate 11", "Gate 12", "Gate 13", "Gate 14", "Gate 15", "Gate 16",
        "Gate 17", "Gate 18", "Gate 19", "Gate 20", "Gate 21", "Gate 22", "Gate 23", "Gate 24",
        "Gate 25", "Gate 26", "Gate 27", "Gate 28", "Gate 29", "Gate 30", "Gate 31", "Gate 32",
        "Gate 33", "Gate 34", "Gate 35", "Gate 36", "Gate 37", "Gate 38", "Gate 39", "Gate 40"};
    // GATE_LABELS is static, so the label pointers outlive this call.
    for (int i = 0; i < CONFIG_GATES; i++)
        choice_init(c.gates[i], GATE_LABELS[i], GATE_CHOICES, count_of(GATE_CHOICES), GATE_EMPTY);
    // The default grid: five robots around the player in the middle of the line.
    c.gates[17].index = c.gates[18].index = GATE_ROBOT;
    c.gates[19].index = GATE_HUMAN;
    c.gates[20].index = c.gates[21].index = c.gates[22].index = GATE_ROBOT;
    slider_init(c.ghost_fade_distance, "Ghost Fade Distance", 10, 1, 0, 40);
    choice_init(c.time_trial_abort, "Backing Up Aborts Attempt", NO_YES, 2, 1);

    // Takes the display-mode count at the time of this call.
    choice_init(c.video_mode, "Video Mode", g_video_choices, g_video_count, VIDEO_DEFAULT_FULLSCREEN);
    c.server_name = TextSetting{};
    c.server_name.label = "Server";
    c.server_name.max_length = CONFIG_SERVER_NAME_MAX;
    // max_length must be set first, since text_set copies at most max_length characters and would
    // store "" with 0.
    text_set(c.server_name, "localhost");

    slider_init(c.ground_detail, "Ground Geometric Detail", 50, 1, 0, 100);
    slider_init(c.ground_texture_detail, "Ground Texture Levels", 9, 1, 0, 10);
    choice_init(c.ground_texture_dim, "Ground Texture Resolution", TEXTURE_DIMS, count_of(TEXTURE_DIMS), 2);
    choice_init(c.ground_mipmaps, "Enable Ground Mipmaps", NO_YES, 2, 1);
    choice_init(c.texture_compress, "Compress Textures", COMPRESS_CHOICES, count_of(COMPRESS_CHOICES),
                COMPRESS_YES);
    choice_init(c.use_fbo, "Use Framebuffer Objects", NO_YES, 2, 1);
    choice_init(c.render_texture, "Terrain Rendering Method", RENDER_METHODS, count_of(RENDER_METHODS),
                RENDER_HARDWARE_DIRECT);
    choice_init(c.use_shader, "Use Shader Programs", NO_YES, 2, 1);
    slider_init(c.model_detail, "Model Geometric Detail", 50, 1, 0, 100);
    slider_init(c.model_texture_detail, "Model Texture Detail", 9, 1, 0, 10);
    slider_init(c.roost_density, "Roost Density", 250, 10, 0, 1000);
    choice_init(c.lens_flare, "Enable Lens Flares", NO_YES, 2, 1);
    choice_init(c.reflections, "Enable Reflections", NO_YES, 2, 1);

    choice_init(c.hide_rider, "Hide 1st Person Rider", NO_YES, 2, 0);
    choice_init(c.rigid_camera, "Rigid 3rd person camera", NO_YES, 2, 0);
    slider_init(c.fov, "Field Of View", 110, 1, 10, 170);
    slider_init(c.first_person_height, "1st Person Height", 0, 0.03125, 0, 1);
    slider_init(c.first_person_angle, "1st Person Angle", 0, 1, 0, 40);
    slider_init(c.third_person_height, "3rd Person Height", 5, 1, 0, 20);
    slider_init(c.third_person_distance, "3rd Person Distance", 10, 1, 5, 40);
    slider_init(c.volume, "Volume", 10, 1, 0, 10);
    slider_init(c.comp_volume, "Competitor Volume", 8, 1, 0, 10);
    choice_init(c.playback_mode, "Playback Mode", PLAYBACK_MODES, count_of(PLAYBACK_MODES), PLAYBACK_ONLY);

    c.billboard_optimize_lookahead = 8;
    c.message_lines = 5;
    c.demo_backups = 0;

    for (int i = 0; i < CONFIG_BINDINGS; i++) {
        ControlBinding &b = c.bindings[i];
        b = ControlBinding{};
        b.key = BINDING_DEFAULTS[i].key;
        b.label = BINDING_DEFAULTS[i].label;
        b.default_key = BINDING_DEFAULTS[i].default_key;
        // binding_clear runs before key_name is set so that the range starts at 0..1 and no axis
        // is named. key_name then starts as the table's default text.
        binding_clear(b);
        b.key_name = b.default_key;
    }

    // The graphics settings start from the most compatible column; the menu
    // defaults above are what the other columns are compared with.
    config_apply_preset(c, PRESET_COMPATIBILITY);
}

// The first call applies the defaults. Every later call returns the same object with whatever
// changes were made since.
Config &config_settings() {
    static Config settings;
    static bool ready = false;
    if (!ready) {
        config_defaults(settings);
        ready = true;
    }
    return settings;
}

// ---------------------------------------------------------------------------
// [lists]
// ---------------------------------------------------------------------------
void config_set_track_list(Config &c, const char *const *folders, const char *const *names, int count) {
    // Null arrays or a negative count are treated as an empty list.
    if (!folders || !names || count < 0)
        count = 0;
    c.track_folders = count > 0 ? folders : nullptr;
    c.track_choice.choices = count > 0 ? names : nullptr;
    c.track_choice.count = count;
    // Index 0 stays selected when the saved track is not in the list.
    c.track_choice.index = 0;
    if (c.track)
        config_select_track(c, c.track);
}

// The stock tracks live under "tracks/", while a saved or default track may
// be given by its folder's last part ("rabbithill"): an exact folder wins,
// then the first folder whose last part matches.
bool config_select_track(Config &c, const char *folder) {
    // Without a list this returns false. The file reader still stores c.track, so a later
    // config_set_track_list selects it.
    if (!c.track_folders || !folder)
        return false;
    int found = -1;
    for (int i = 0; i < c.track_choice.count && found < 0; i++)
        if (strcmp(c.track_folders[i], folder) == 0)
            found = i;
    // Second pass, by last path part: "rabbithill" matches "tracks/rabbithill" through strrchr. A
    // folder with no '/' can match only in the first pass.
    for (int i = 0; i < c.track_choice.count && found < 0; i++) {
        const char *slash = strrchr(c.track_folders[i], '/');
        if (slash && strcmp(slash + 1, folder) == 0)
            found = i;
    }
    if (found < 0)
        return false;
    c.track_choice.index = found;
    // c.track now points into the caller's folder array, which is why that array must outlive the
    // Config.
    c.track = c.track_folders[found];
    return true;
}

const char *config_track_folder(const Config &c) {
    if (c.track_folders && c.track_choice.index >= 0 && c.track_choice.index < c.track_choice.count)
        return c.track_folders[c.track_choice.index];
    return c.track ? c.track : "";
}

void config_set_display_modes(Config &c, const DisplayMode *modes) {
    char saved[VIDEO_TEXT_SIZE];
    // The current text is copied before the loop runs, because choice_text may point into
    // g_video_texts, which the loop overwrites.
    snprintf(saved, sizeof saved, "%s", choice_text(c.video_mode));
    int n = 0;
    // Stops at an all-zero entry, a null list, or 64 distinct sizes. Bit depth is ignored, so
    // 800x600 at 16 and at 32 bits gives one entry.
    for (const DisplayMode *m = modes; m && (m->width || m->height || m->bits) && n < CONFIG_VIDEO_MODES; m++) {
        bool seen = false;
        for (int k = 0; k < n && !seen; k++)
            seen = g_video_sizes[k][0] == m->width && g_video_sizes[k][1] == m->height;
        if (seen)
            continue;
        g_video_sizes[n][0] = m->width;
        g_video_sizes[n][1] = m->height;
        snprintf(g_video_texts[n], VIDEO_TEXT_SIZE, "%dx%d", m->width, m->height);
        g_video_choices[VIDEO_FIRST_MODE + n] = g_video_texts[n];
        n++;
    }
    g_video_count = VIDEO_FIRST_MODE + n;
    c.video_mode.choices = g_video_choices;
    c.video_mode.count = g_video_count;
    c.video_mode.index = VIDEO_DEFAULT_FULLSCREEN;
    // The pending text read from the file is tried first, then the previous choice. If neither is
    // offered, Default Fullscreen stays selected. Clearing pending means it is tried only once.
    if (!c.video_mode_pending || !choice_set_text(c.video_mode, c.video_mode_pending))
        choice_set_text(c.video_mode, saved);
    c.video_mode_pending = nullptr;
}

void config_video_mode_size(const Config &c, int index, int *width, int *height) {
    *width = *height = 0;
    // Indices 0 and 1 give a negative k and so 0 x 0. k is also bounded by this Config's count and
    // by the table size.
    int k = index - VIDEO_FIRST_MODE;
    if (k >= 0 && k < c.video_mode.count - VIDEO_FIRST_MODE && k < CONFIG_VIDEO_MODES) {
        *width = g_video_sizes[k][0];
        *height = g_video_sizes[k][1];
    }
}

// ---------------------------------------------------------------------------
// [bindings]
// ---------------------------------------------------------------------------
void config_resolve_bindings(Config &c, PlatformWindow *w) {
    for (ControlBinding &b : c.bindings) {
        b.key_code = b.key_name ? key_code(w, b.key_name) : KEY_NONE;
        if (b.axis >= 0)
            axis_close(w, b.axis);
        b.axis = b.axis_name ? axis_open(w, b.axis_name) : -1;
    }
}

void config_release_bindings(Config &c, PlatformWindow *w) {
    for (ControlBinding &b : c.bindings) {
        if (b.axis >= 0)
            axis_close(w, b.axis);
        // Key codes are kept; only axis handles are released.
        b.axis = -1;
    }
}

float binding_axis_value(const ControlBinding &b, int raw) {
    float span = b.axis_high - b.axis_low;
    // Returns 0 instead of dividing by zero when the ends coincide.
    if (span == 0.0f)
        return 0.0f;
    // With low 0 and high 1, raw 16384 gives 0.5, and raw 32767 gives just under 1. With low 1 and
    // high 0, raw 0 gives (0-1)/-1 = 1, which reverses the axis.
    float v = (static_cast<float>(raw) / 32768.0f - b.axis_low) / span;
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}
