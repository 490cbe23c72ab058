// The configuration file and the setting records: see core/config.h.
//
// Sections:
//   [tables]    choice texts, key table, presets
//   [records]   choice, slider, text and binding helpers
//   [defaults]  start values
//   [reading]   line parsing and the file reader
//   [writing]   the file writer
//   [presets]   graphics presets
//   [derived]   engine parameters from the graphics settings
//   [lists]     track list and display modes
//   [bindings]  key codes and axis handles at run time
#include "core/config.h"

#include "files/files.h"
#include "files/log.h"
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

const char *const NO_YES[] = {"No", "Yes"};
const char *const SKILLS[] = {"Novice", "Amateur", "Expert"};
const char *const GATE_CHOICES[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
const char *const TEXTURE_DIMS[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
const char *const COMPRESS_CHOICES[] = {"No", "Yes", "Always"};
const char *const RENDER_METHODS[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                      "Shaders/Direct"};
const char *const PLAYBACK_MODES[] = {"Playback Only", "Race Against"};
const char *const PRESET_NAMES[PRESET_COUNT] = {"Compatibility", "High FPS", "Normal", "High Detail"};

template <int N> constexpr int count_of(const char *const (&)[N]) { return N; }

// Video Mode choices: two fixed entries, then one per distinct display-mode
// size. A platform fact shared by every Config.
constexpr int VIDEO_TEXT_SIZE = 24;
char g_video_texts[CONFIG_VIDEO_MODES][VIDEO_TEXT_SIZE];
int g_video_sizes[CONFIG_VIDEO_MODES][2];
const char *g_video_choices[VIDEO_FIRST_MODE + CONFIG_VIDEO_MODES] = {"Default Fullscreen", "Windowed"};
int g_video_count = VIDEO_FIRST_MODE; // VIDEO_FIRST_MODE..VIDEO_FIRST_MODE+CONFIG_VIDEO_MODES

struct BindingDefault {
    const char *key, *label, *default_key;
};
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

// The keys of the file, in the order they are written. Entries marked with
// a special kind stand for a group of lines or a line handled on its own.
enum FieldKind {
    FIELD_INT,
    FIELD_CHOICE,
    FIELD_SLIDER,
    FIELD_TEXT,
    FIELD_TRACK,    // "track": folder name
    FIELD_GATES,    // "slot00".."slot39"
    FIELD_SETUP,    // the rider setup's lines (write hook)
    FIELD_HISTORY,  // "server_name_hist00".."15"
    FIELD_BINDINGS, // the twenty "*_key" lines
    FIELD_USE_FBO,  // read only: picks a terrain rendering method
    FIELD_VIDEO_MODE, // a choice whose display-mode entries may come later
    FIELD_IGNORED,  // an old key, accepted and dropped
};

struct Field {
    const char *key;
    FieldKind kind;
    size_t offset; // of the record in Config; 0 for groups
};

#define FIELD(key, kind) {#key, kind, offsetof(Config, key)}
const Field FIELDS[] = {
    FIELD(xres, FIELD_INT),
    FIELD(yres, FIELD_INT),
    FIELD(draw_fps, FIELD_INT),
    FIELD(draw_time, FIELD_INT),
    FIELD(draw_ping, FIELD_INT),
    FIELD(spy, FIELD_INT),
    {"track", FIELD_TRACK, 0},
    FIELD(record, FIELD_CHOICE),
    FIELD(skill, FIELD_CHOICE),
    FIELD(minutes, FIELD_SLIDER),
    FIELD(laps, FIELD_SLIDER),
    {"slot", FIELD_GATES, 0},
    FIELD(ghost_fade_distance, FIELD_SLIDER),
    FIELD(time_trial_abort, FIELD_CHOICE),
    {"", FIELD_SETUP, 0},
    FIELD(video_mode, FIELD_VIDEO_MODE),
    FIELD(server_name, FIELD_TEXT),
    {"server_name_hist", FIELD_HISTORY, 0},
    FIELD(ground_detail, FIELD_SLIDER),
    FIELD(ground_texture_detail, FIELD_SLIDER),
    FIELD(ground_texture_dim, FIELD_CHOICE),
    FIELD(ground_mipmaps, FIELD_CHOICE),
    FIELD(texture_compress, FIELD_CHOICE),
    FIELD(render_texture, FIELD_CHOICE),
    FIELD(use_shader, FIELD_CHOICE),
    FIELD(roost_density, FIELD_SLIDER),
    FIELD(lens_flare, FIELD_CHOICE),
    FIELD(reflections, FIELD_CHOICE),
    FIELD(hide_rider, FIELD_CHOICE),
    FIELD(rigid_camera, FIELD_CHOICE),
    FIELD(model_detail, FIELD_SLIDER),
    FIELD(model_texture_detail, FIELD_SLIDER),
    FIELD(fov, FIELD_SLIDER),
    FIELD(first_person_height, FIELD_SLIDER),
    FIELD(first_person_angle, FIELD_SLIDER),
    FIELD(third_person_height, FIELD_SLIDER),
    FIELD(third_person_distance, FIELD_SLIDER),
    FIELD(volume, FIELD_SLIDER),
    FIELD(comp_volume, FIELD_SLIDER),
    FIELD(playback_mode, FIELD_CHOICE),
    FIELD(billboard_optimize_lookahead, FIELD_INT),
    FIELD(message_lines, FIELD_INT),
    FIELD(demo_backups, FIELD_INT),
    {"", FIELD_BINDINGS, 0},
    FIELD(use_fbo, FIELD_USE_FBO),
    {"ground_texture_distance", FIELD_IGNORED, 0},
};
#undef FIELD

template <typename T> T &field_of(Config &c, const Field &f) {
    return *reinterpret_cast<T *>(reinterpret_cast<char *>(&c) + f.offset);
}
template <typename T> const T &field_of(const Config &c, const Field &f) {
    return *reinterpret_cast<const T *>(reinterpret_cast<const char *>(&c) + f.offset);
}

// One column of the graphics presets.
struct PresetColumn {
    double ground_detail;
    double ground_texture_detail;
    int ground_texture_dim; // index into TEXTURE_DIMS
    int ground_mipmaps;
    int texture_compress;   // CompressChoice
    int render_texture;     // RenderMethodChoice
    int use_shader;
    double model_detail;
    double model_texture_detail;
    int lens_flare;
    int reflections;
    double roost_density;
};
const PresetColumn PRESETS[PRESET_COUNT] = {
    {70, 9, 1, 1, COMPRESS_NO, RENDER_SOFTWARE, 1, 50, 9, 1, 1, 1000},         // Compatibility
    {50, 7, 1, 1, COMPRESS_YES, RENDER_HARDWARE_DIRECT, 0, 25, 7, 0, 0, 0},    // High FPS
    {70, 9, 2, 1, COMPRESS_YES, RENDER_SHADERS_DIRECT, 1, 50, 9, 1, 1, 1000},  // Normal
    {90, 10, 3, 1, COMPRESS_NO, RENDER_SHADERS_DIRECT, 1, 75, 10, 1, 1, 1000}, // High Detail
};

} // namespace

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
bool choice_set_text(ChoiceSetting &s, const char *text) {
    for (int i = 0; i < s.count; i++) {
        if (strcmp(s.choices[i], text) == 0) {
            s.index = i;
            return true;
        }
    }
    return false;
}

const char *choice_text(const ChoiceSetting &s) {
    if (s.count <= 0 || s.index < 0 || s.index >= s.count)
        return "";
    return s.choices[s.index];
}

void slider_set(SliderSetting &s, double v) {
    if (std::isnan(v))
        return;
    s.value = v < s.min ? s.min : v > s.max ? s.max : v;
}

bool slider_read(SliderSetting &s, const char *text) {
    // "%f" reads a single-precision number after optional white space;
    // trailing text is not looked at.
    char *end = nullptr;
    float v = strtof(text, &end);
    if (end == text || std::isnan(v))
        return false;
    slider_set(s, v);
    return true;
}

void text_set(TextSetting &s, const char *text) {
    int max = s.max_length;
    if (max < 0)
        max = 0;
    if (max > TEXT_SETTING_SIZE - 1)
        max = TEXT_SETTING_SIZE - 1;
    size_t n = strnlen(text, static_cast<size_t>(max));
    memcpy(s.text, text, n);
    s.text[n] = 0;
}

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
    const char *close = value[0] == '(' ? strchr(value, ')') : nullptr;
    if (close) {
        float low = 0.0f, high = 0.0f;
        // A range whose ends coincide (or are not numbers) would divide by
        // zero when the axis is read; such a value is taken as a key name.
        if (sscanf(value, "(%f,%f)", &low, &high) == 2 && std::isfinite(low) && std::isfinite(high) &&
            low != high) {
            b.axis_low = low;
            b.axis_high = high;
            if (close[1])
                b.axis_name = intern(close + 1);
            return;
        }
    }
    if (strncmp(value, "(k)", 3) == 0)
        value += 3;
    if (*value)
        b.key_name = intern(value);
}

// ---------------------------------------------------------------------------
// [defaults]
// ---------------------------------------------------------------------------
namespace {

void choice_init(ChoiceSetting &s, const char *label, const char *const *choices, int count, int index) {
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
    c = Config{};
    c.xres = 640;
    c.yres = 480;
    c.draw_fps = 0;
    c.draw_time = 0;
    c.draw_ping = 1;
    c.spy = 0;
    c.track = "rabbithill";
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
    for (int i = 0; i < CONFIG_GATES; i++)
        choice_init(c.gates[i], GATE_LABELS[i], GATE_CHOICES, count_of(GATE_CHOICES), GATE_EMPTY);
    // The default grid: five robots around the player in the middle of the line.
    c.gates[17].index = c.gates[18].index = GATE_ROBOT;
    c.gates[19].index = GATE_HUMAN;
    c.gates[20].index = c.gates[21].index = c.gates[22].index = GATE_ROBOT;
    slider_init(c.ghost_fade_distance, "Ghost Fade Distance", 10, 1, 0, 40);
    choice_init(c.time_trial_abort, "Backing Up Aborts Attempt", NO_YES, 2, 1);

    choice_init(c.video_mode, "Video Mode", g_video_choices, g_video_count, VIDEO_DEFAULT_FULLSCREEN);
    c.server_name = TextSetting{};
    c.server_name.label = "Server";
    c.server_name.max_length = CONFIG_SERVER_NAME_MAX;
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
        binding_clear(b);
        b.key_name = b.default_key;
    }

    // The graphics settings start from the most compatible column; the menu
    // defaults above are what the other columns are compared with.
    config_apply_preset(c, PRESET_COMPATIBILITY);
}

Config &config_settings() {
    static Config settings;
    static bool ready = false;
    if (!ready) {
        config_defaults(settings);
        ready = true;
    }
    return settings;
}

void config_set_setup_hooks(Config &c, const ConfigSetupHooks &hooks) {
    c.setup_hooks = hooks;
}

// ---------------------------------------------------------------------------
// [reading]
// ---------------------------------------------------------------------------
namespace {

// "%d": optional white space and sign, then decimal digits; trailing text is
// not looked at. A number beyond int is treated as no number.
bool read_int(const char *text, int *out) {
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Two decimal digits below `limit`, making up the rest of the key.
int numbered_key(const char *rest, int limit) {
    if (!isdigit(static_cast<unsigned char>(rest[0])) || !isdigit(static_cast<unsigned char>(rest[1])) ||
        rest[2])
        return -1;
    int n = (rest[0] - '0') * 10 + (rest[1] - '0');
    return n < limit ? n : -1;
}

void read_int_field(Config &c, const Field &f, const char *value) {
    int v;
    if (!read_int(value, &v))
        return;
    int &dst = field_of<int>(c, f);
    // A negative window size cannot be created, and more message lines than
    // the ring holds cannot be shown: such values count as malformed or are
    // held to what the ring can show.
    if ((&dst == &c.xres || &dst == &c.yres) && v < 0)
        return;
    if (&dst == &c.message_lines)
        v = v < 0 ? 0 : v > MESSAGE_RING ? MESSAGE_RING : v;
    dst = v;
}

void read_field(Config &c, const Field &f, const char *key, const char *value) {
    switch (f.kind) {
    case FIELD_INT:
        read_int_field(c, f, value);
        break;
    case FIELD_CHOICE:
        choice_set_text(field_of<ChoiceSetting>(c, f), value);
        break;
    case FIELD_SLIDER:
        slider_read(field_of<SliderSetting>(c, f), value);
        break;
    case FIELD_TEXT:
        text_set(field_of<TextSetting>(c, f), value);
        break;
    case FIELD_TRACK:
        c.track = intern(value);
        if (c.track_folders)
            config_select_track(c, c.track);
        break;
    case FIELD_GATES: {
        int n = numbered_key(key + strlen(f.key), CONFIG_GATES);
        if (n >= 0)
            choice_set_text(c.gates[n], value);
        break;
    }
    case FIELD_HISTORY: {
        int n = numbered_key(key + strlen(f.key), CONFIG_SERVER_HISTORY);
        size_t len = strlen(value);
        if (n >= 0 && len < CONFIG_SERVER_HISTORY_SIZE - 1)
            memcpy(c.server_history[n], value, len + 1);
        break;
    }
    case FIELD_BINDINGS:
        for (ControlBinding &b : c.bindings) {
            if (strcmp(b.key, key) == 0) {
                binding_read(b, value);
                break;
            }
        }
        break;
    case FIELD_VIDEO_MODE:
        // Display modes listed after the file was read still find the
        // saved mode (config_set_display_modes).
        c.video_mode_pending = choice_set_text(c.video_mode, value) ? nullptr : intern(value);
        break;
    case FIELD_USE_FBO:
        if (choice_set_text(c.use_fbo, value))
            c.render_texture.index = c.use_fbo.index ? RENDER_HARDWARE_DIRECT : RENDER_HARDWARE_COPY;
        break;
    case FIELD_SETUP:
    case FIELD_IGNORED:
        break;
    }
}

// Whether the key names this field (for the groups: starts with its prefix
// or is one of its keys).
bool field_matches(const Field &f, const Config &c, const char *key) {
    switch (f.kind) {
    case FIELD_GATES:
    case FIELD_HISTORY:
        return strncmp(key, f.key, strlen(f.key)) == 0;
    case FIELD_BINDINGS:
        for (const ControlBinding &b : c.bindings)
            if (strcmp(b.key, key) == 0)
                return true;
        return false;
    case FIELD_SETUP:
        return false;
    default:
        return strcmp(f.key, key) == 0;
    }
}

} // namespace

void config_read_line(Config &c, const char *line) {
    char buf[CONFIG_LINE_SIZE];
    size_t n = strnlen(line, CONFIG_LINE_SIZE - 1);
    memcpy(buf, line, n);
    buf[n] = 0;
    char *eq = strchr(buf, '=');
    if (!eq)
        return;
    *eq = 0;
    const char *key = buf;
    char *value = eq + 1;
    size_t len = strlen(value);
    while (len > 0 && (value[len - 1] == '\r' || value[len - 1] == '\n'))
        value[--len] = 0;

    if (c.setup_hooks.read && c.setup_hooks.read(c.setup_hooks.ctx, key, value))
        return;
    for (const Field &f : FIELDS) {
        if (field_matches(f, c, key)) {
            read_field(c, f, key, value);
            return;
        }
    }
}

void config_read_text(Config &c, const char *text, size_t size) {
    char line[CONFIG_LINE_SIZE];
    size_t i = 0;
    while (i < size) {
        size_t n = 0;
        // Up to and including the newline, at most CONFIG_LINE_SIZE-1 bytes.
        while (i < size && n < CONFIG_LINE_SIZE - 1) {
            char ch = text[i++];
            line[n++] = ch;
            if (ch == '\n')
                break;
        }
        line[n] = 0;
        // An over-long line keeps its head; its tail is not a line of its own.
        if (n == CONFIG_LINE_SIZE - 1 && line[n - 1] != '\n') {
            while (i < size && text[i] != '\n')
                i++;
            if (i < size)
                i++;
        }
        config_read_line(c, line);
    }
}

bool config_read(Config &c, const char *name) {
    FileHandle *f = file_open(name, "rb");
    if (!f)
        return false;
    char line[CONFIG_LINE_SIZE];
    while (file_gets(f, line, sizeof line)) {
        size_t n = strlen(line);
        if (n == sizeof line - 1 && line[n - 1] != '\n') {
            // Drop the rest of an over-long line.
            char rest[CONFIG_LINE_SIZE];
            while (file_gets(f, rest, sizeof rest)) {
                size_t m = strlen(rest);
                if (m > 0 && rest[m - 1] == '\n')
                    break;
            }
        }
        config_read_line(c, line);
    }
    file_close(f);
    return true;
}

// ---------------------------------------------------------------------------
// [writing]
// ---------------------------------------------------------------------------
namespace {

// Lines go either to an open file or to a string.
struct ConfigOut {
    FileHandle *file;
    std::string *text;
};

void out_printf(ConfigOut &o, const char *format, ...) __attribute__((format(printf, 2, 3)));
void out_printf(ConfigOut &o, const char *format, ...) {
    char small[CONFIG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
        return;
    std::string big;
    const char *line = small;
    if (n >= static_cast<int>(sizeof small)) {
        big.resize(static_cast<size_t>(n) + 1);
        va_start(args, format);
        vsnprintf(&big[0], big.size(), format, args);
        va_end(args);
        big.resize(static_cast<size_t>(n));
        line = big.c_str();
    }
    if (o.file)
        file_puts(o.file, line);
    else
        o.text->append(line, static_cast<size_t>(n));
}

// A value is written up to its first newline so that it stays one line.
int value_len(const char *s) { return static_cast<int>(strcspn(s, "\n")); }

void write_field(const Config &c, const Field &f, ConfigOut &o) {
    switch (f.kind) {
    case FIELD_INT:
        out_printf(o, "%s=%d\n", f.key, field_of<int>(c, f));
        break;
    case FIELD_CHOICE:
    case FIELD_VIDEO_MODE: {
        const char *t = choice_text(field_of<ChoiceSetting>(c, f));
        out_printf(o, "%s=%s\n", f.key, t);
        break;
    }
    case FIELD_SLIDER:
        out_printf(o, "%s=%f\n", f.key, field_of<SliderSetting>(c, f).value);
        break;
    case FIELD_TEXT: {
        const char *t = field_of<TextSetting>(c, f).text;
        out_printf(o, "%s=%.*s\n", f.key, value_len(t), t);
        break;
    }
    case FIELD_TRACK: {
        const char *t = config_track_folder(c);
        out_printf(o, "track=%.*s\n", value_len(t), t);
        break;
    }
    case FIELD_GATES:
        for (int i = 0; i < CONFIG_GATES; i++)
            out_printf(o, "slot%02d=%s\n", i, choice_text(c.gates[i]));
        break;
    case FIELD_SETUP:
        if (o.file && c.setup_hooks.write)
            c.setup_hooks.write(c.setup_hooks.ctx, o.file);
        break;
    case FIELD_HISTORY:
        for (int i = 0; i < CONFIG_SERVER_HISTORY; i++) {
            const char *h = c.server_history[i];
            size_t len = strnlen(h, CONFIG_SERVER_HISTORY_SIZE);
            if (len < CONFIG_SERVER_HISTORY_SIZE - 1)
                out_printf(o, "server_name_hist%02d=%.*s\n", i, value_len(h), h);
        }
        break;
    case FIELD_BINDINGS:
        for (const ControlBinding &b : c.bindings) {
            if (b.key_name)
                out_printf(o, "%s=(k)%.*s\n", b.key, value_len(b.key_name), b.key_name);
            else if (b.axis_name)
                out_printf(o, "%s=(%f,%f)%.*s\n", b.key, b.axis_low, b.axis_high, value_len(b.axis_name),
                           b.axis_name);
        }
        break;
    case FIELD_USE_FBO:
    case FIELD_IGNORED:
        break;
    }
}

void write_all(const Config &c, ConfigOut &o) {
    for (const Field &f : FIELDS)
        write_field(c, f, o);
}

} // namespace

void config_write_text(const Config &c, std::string &out) {
    ConfigOut o{nullptr, &out};
    write_all(c, o);
}

bool config_write(const Config &c, const char *name) {
    FileHandle *f = file_open(name, "wb");
    if (!f)
        return false;
    ConfigOut o{f, nullptr};
    write_all(c, o);
    file_close(f);
    return true;
}

// ---------------------------------------------------------------------------
// [presets]
// ---------------------------------------------------------------------------
const char *preset_name(int preset) {
    return preset >= 0 && preset < PRESET_COUNT ? PRESET_NAMES[preset] : "Custom";
}

void config_apply_preset(Config &c, int preset) {
    if (preset < 0 || preset >= PRESET_COUNT)
        return;
    const PresetColumn &p = PRESETS[preset];
    c.ground_detail.value = p.ground_detail;
    c.ground_texture_detail.value = p.ground_texture_detail;
    c.ground_texture_dim.index = p.ground_texture_dim;
    c.ground_mipmaps.index = p.ground_mipmaps;
    c.texture_compress.index = p.texture_compress;
    c.render_texture.index = p.render_texture;
    c.use_shader.index = p.use_shader;
    c.model_detail.value = p.model_detail;
    c.model_texture_detail.value = p.model_texture_detail;
    c.lens_flare.index = p.lens_flare;
    c.reflections.index = p.reflections;
    c.roost_density.value = p.roost_density;
}

int config_matching_preset(const Config &c) {
    for (int k = 0; k < PRESET_COUNT; k++) {
        const PresetColumn &p = PRESETS[k];
        if (c.ground_detail.value == p.ground_detail && c.ground_texture_detail.value == p.ground_texture_detail &&
            c.ground_texture_dim.index == p.ground_texture_dim && c.ground_mipmaps.index == p.ground_mipmaps &&
            c.texture_compress.index == p.texture_compress && c.render_texture.index == p.render_texture &&
            c.use_shader.index == p.use_shader && c.model_detail.value == p.model_detail &&
            c.model_texture_detail.value == p.model_texture_detail && c.lens_flare.index == p.lens_flare &&
            c.reflections.index == p.reflections && c.roost_density.value == p.roost_density)
            return k;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// [derived]
// ---------------------------------------------------------------------------
namespace {
double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
} // namespace

GraphicsDerived config_derive(const Config &c) {
    GraphicsDerived d{};
    // Detail 0 asks for the coarsest ground: an unlimited error threshold.
    d.terrain_detail = c.ground_detail.value > 0 ? 0.125 / c.ground_detail.value : HUGE_VAL;
    d.ground_texture_reduction = static_cast<int>(clampd(10 - c.ground_texture_detail.value, 0, 10));
    int dim = c.ground_texture_dim.index;
    dim = dim < 0 ? 0 : dim > 5 ? 5 : dim;
    d.ground_texture_size = 32 << dim;
    double t = clampd(100 - c.model_detail.value, 0, 100) * 0.02;
    if (t > 1)
        t = t * t * t;
    d.lod_scale = t;
    d.lod_bias = 50 - 50 * clampd((c.model_detail.value - 10) * 0.05, 0, 1);
    d.model_texture_reduction = static_cast<int>(clampd(10 - c.model_texture_detail.value, 0, 10));
    d.texture_compression = c.texture_compress.index;
    d.roost_frequency = static_cast<int>(c.roost_density.value);
    d.reflections = c.reflections.index != 0;
    return d;
}

// ---------------------------------------------------------------------------
// [lists]
// ---------------------------------------------------------------------------
void config_set_track_list(Config &c, const char *const *folders, const char *const *names, int count) {
    if (!folders || !names || count < 0)
        count = 0;
    c.track_folders = count > 0 ? folders : nullptr;
    c.track_choice.choices = count > 0 ? names : nullptr;
    c.track_choice.count = count;
    c.track_choice.index = 0;
    if (c.track)
        config_select_track(c, c.track);
}

// The stock tracks live under "tracks/", while a saved or default track may
// be given by its folder's last part ("rabbithill"): an exact folder wins,
// then the first folder whose last part matches.
bool config_select_track(Config &c, const char *folder) {
    if (!c.track_folders || !folder)
        return false;
    int found = -1;
    for (int i = 0; i < c.track_choice.count && found < 0; i++)
        if (strcmp(c.track_folders[i], folder) == 0)
            found = i;
    for (int i = 0; i < c.track_choice.count && found < 0; i++) {
        const char *slash = strrchr(c.track_folders[i], '/');
        if (slash && strcmp(slash + 1, folder) == 0)
            found = i;
    }
    if (found < 0)
        return false;
    c.track_choice.index = found;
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
    snprintf(saved, sizeof saved, "%s", choice_text(c.video_mode));
    int n = 0;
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
    if (!c.video_mode_pending || !choice_set_text(c.video_mode, c.video_mode_pending))
        choice_set_text(c.video_mode, saved);
    c.video_mode_pending = nullptr;
}

void config_video_mode_size(const Config &c, int index, int *width, int *height) {
    *width = *height = 0;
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
        b.axis = -1;
    }
}

float binding_axis_value(const ControlBinding &b, int raw) {
    float span = b.axis_high - b.axis_low;
    if (span == 0.0f)
        return 0.0f;
    float v = (static_cast<float>(raw) / 32768.0f - b.axis_low) / span;
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}
