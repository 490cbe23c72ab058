// The configuration file: its key table, the line reader and the writer.
// See core/config.h.
//
// Sections:
//   [keys]      the key table
//   [hooks]     the rider setup's lines
//   [reading]   line parsing and the file reader
//   [writing]   the file writer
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
#include <sys/stat.h>
// ---------------------------------------------------------------------------
// [keys]
// ---------------------------------------------------------------------------
namespace {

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

} // namespace

// ---------------------------------------------------------------------------
// [hooks]
// ---------------------------------------------------------------------------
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

namespace {

void say_why(char *why, int why_size, const char *format, ...) __attribute__((format(printf, 3, 4)));
void say_why(char *why, int why_size, const char *format, ...) {
    if (!why || why_size <= 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(why, (size_t)why_size, format, args);
    va_end(args);
}

// The longest configuration read: far beyond any the game writes.
constexpr size_t CONFIG_FILE_LIMIT = 1 << 20;

} // namespace

ConfigReadStatus config_read_file(Config &c, const char *name, char *why, int why_size) {
    say_why(why, why_size, "%s", "");
    // A user file (the home folder's, or a path) is read whole first, so
    // that a file which is there but cannot be read is told apart from one
    // that is missing.
    char path[FILE_PATH_MAX];
    if (file_home_path(name, path, sizeof path)) {
        struct stat st;
        bool there = stat(path, &st) == 0;
        if (there || errno != ENOENT) {
            if (there && S_ISDIR(st.st_mode)) {
                say_why(why, why_size, "%s", strerror(EISDIR));
                return ConfigUnreadable;
            }
            FileBytes b;
            if (!file_read_path(path, CONFIG_FILE_LIMIT, b)) {
                say_why(why, why_size, "%s", strerror(errno));
                return ConfigUnreadable;
            }
            bool whole = !b.read_error && !b.truncated;
            if (whole) config_read_text(c, (const char *)b.data, b.size);
            else say_why(why, why_size, "%s", b.read_error ? "a read failed part way" : "it is far too long");
            file_bytes_free(b);
            return whole ? ConfigRead : ConfigUnreadable;
        }
        if (name[0] != '@') return ConfigMissing;
    }
    // Not in the home folder: a configuration shipped in a data folder.
    FileHandle *f = file_open(name, "rb");
    if (!f)
        return ConfigMissing;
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
    return ConfigRead;
}

bool config_read(Config &c, const char *name) {
    return config_read_file(c, name, nullptr, 0) == ConfigRead;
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

bool config_write(const Config &c, const char *name, char *why, int why_size) {
    char temp[FILE_PATH_MAX];
    if (snprintf(temp, sizeof temp, "%s.part", name) >= (int)sizeof temp) {
        say_why(why, why_size, "the name is too long");
        return false;
    }
    FileHandle *f = file_open(temp, "wb");
    if (!f) {
        say_why(why, why_size, "%s", strerror(errno));
        return false;
    }
    ConfigOut o{f, nullptr};
    write_all(c, o);
    bool ok = file_write_ok(f);
    int err = errno;
    file_close(f);
    if (ok && !file_rename(temp, name)) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        say_why(why, why_size, "%s", strerror(err));
        char path[FILE_PATH_MAX];
        if (file_home_path(temp, path, sizeof path)) remove(path);
    }
    return ok;
}
