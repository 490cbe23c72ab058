/*
 * Runs lines typed into the in-game console: a line starting with "/" or "\" is matched against a
 * fixed command table and run, any other line is sent as chat. The Console record holds the state
 * the console owns (camera keyframes kept ordered by step, the keycam flag and the clock of the
 * last chat), ConsoleTarget points at the game values the commands change, and ConsoleHooks
 * carries callbacks for actions done elsewhere, most of them skipped when null. Replies go to the
 * say hook, or to message without one. console_init must run before the first line.
 */
#include "ui/console.h"

#include "files/log.h"
#include "files/toolkit.h"

#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------
// [table]
// ---------------------------------------------------------------------------
static const ConsoleCommand COMMANDS[CONSOLE_COMMAND_COUNT] = {
    {"savetrackinfo", CONSOLE_EXACT, CONSOLE_SAVETRACKINFO},
    {"renderstats", CONSOLE_EXACT, CONSOLE_RENDERSTATS},
    {"togglespy", CONSOLE_EXACT, CONSOLE_TOGGLESPY},
    {"bbopt", CONSOLE_PREFIX, CONSOLE_BBOPT},
    {"pipe", CONSOLE_PREFIX, CONSOLE_PIPE},
    {"namedemo", CONSOLE_PREFIX, CONSOLE_NAMEDEMO},
    {"camangle", CONSOLE_PREFIX, CONSOLE_CAMANGLE},
    {"fov", CONSOLE_PREFIX, CONSOLE_FOV},
    {"fpshist", CONSOLE_PREFIX, CONSOLE_FPSHIST},
    {"forcereload", CONSOLE_EXACT, CONSOLE_FORCERELOAD},
    {"readsetup", CONSOLE_PREFIX, CONSOLE_READSETUP},
    {"writesetup", CONSOLE_PREFIX, CONSOLE_WRITESETUP},
    {"randdump", CONSOLE_EXACT, CONSOLE_RANDDUMP},
    {"addkey", CONSOLE_EXACT, CONSOLE_ADDKEY},
    {"deletekey", CONSOLE_EXACT, CONSOLE_DELETEKEY},
    {"rmkey", CONSOLE_EXACT, CONSOLE_RMKEY},
    {"clearkeys", CONSOLE_EXACT, CONSOLE_CLEARKEYS},
    {"listkeys", CONSOLE_EXACT, CONSOLE_LISTKEYS},
    {"togglekeycam", CONSOLE_EXACT, CONSOLE_TOGGLEKEYCAM},
    {"togglefps", CONSOLE_EXACT, CONSOLE_TOGGLEFPS},
    {"toggletime", CONSOLE_EXACT, CONSOLE_TOGGLETIME},
    {"toggleping", CONSOLE_EXACT, CONSOLE_TOGGLEPING},
    {"sendfile", CONSOLE_WORD, CONSOLE_SENDFILE},
    {"listfiles", CONSOLE_WORD, CONSOLE_LISTFILES},
    {"messagelines", CONSOLE_WORD, CONSOLE_MESSAGELINES},
    {"demobackups", CONSOLE_WORD, CONSOLE_DEMOBACKUPS},
};

// The table holds CONSOLE_COMMAND_COUNT entries in matching order.
const ConsoleCommand *console_commands() { return COMMANDS; }

static bool is_blank(char ch) { return std::isspace((unsigned char)ch) != 0; }

// The table is tried in order and the first entry that fits wins. CONSOLE_EXACT needs the whole
// text to be the name; CONSOLE_PREFIX only needs the text to start with it, so "fov90" and "fov
// 90" both match fov; CONSOLE_WORD skips leading blanks and needs a blank or the end after the
// name.
int console_match(const char *text, const char **args) {
    for (const ConsoleCommand &cmd : COMMANDS) {
        size_t n = std::strlen(cmd.name);
        const char *at = text;
        if (cmd.match == CONSOLE_WORD)
            while (is_blank(*at)) at++;
        if (std::strncmp(at, cmd.name, n) != 0) continue;
        const char *rest = at + n;
        // Even a trailing blank makes an exact command fail, so "togglefps " is not recognised.
        if (cmd.match == CONSOLE_EXACT && *rest != 0) continue;
        if (cmd.match == CONSOLE_WORD && *rest != 0 && !is_blank(*rest)) continue;
        // args points into text itself, just after the name.
        if (args) *args = rest;
        return cmd.id;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// [state]
// ---------------------------------------------------------------------------
void console_init(Console &c) {
    // With the last chat at minus infinity, the first chat always passes the spam gap test.
    std::memset(&c, 0, sizeof c);
    c.last_chat_clock = -HUGE_VAL;
}

static void say(const ConsoleHooks &h, const char *line) {
    if (h.say) h.say(h.ctx, line);
    else message(line);
}

static void sayf(const ConsoleHooks &h, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void sayf(const ConsoleHooks &h, const char *format, ...) {
    // Replies longer than 1023 characters are cut by vsnprintf.
    char line[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    say(h, line);
}

static void toggle(const ConsoleHooks &h, bool *flag, const char *what) {
    // With no flag to change, OFF is reported and nothing is stored.
    bool on = flag ? !*flag : false;
    if (flag) *flag = on;
    sayf(h, "%.60s %s", what, on ? "ON" : "OFF");
}

// An integer setting from "%d"; a number that does not parse leaves it as
// it was. The message names the value in force.
static void set_int(const ConsoleHooks &h, int *setting, const char *args, const char *format) {
    int v;
    // %d stops at the first non-digit: "bbopt 12x" sets 12, "bbopt abc" keeps the old value and
    // reports it. A missing setting reports 0.
    if (setting && std::sscanf(args, "%d", &v) == 1) *setting = v;
    char line[128];
    std::snprintf(line, sizeof line, format, setting ? *setting : 0);
    say(h, line);
}

static const char *skip_blanks(const char *s) {
    while (is_blank(*s)) s++;
    return s;
}

// A setup name: leading and trailing blanks removed, cut to fit.
static void setup_name(const char *args, char *out, size_t size) {
    const char *s = skip_blanks(args);
    size_t n = std::strlen(s);
    while (n > 0 && is_blank(s[n - 1])) n--;
    // Names longer than size - 1 keep their first size - 1 characters; size must be at least 1.
    if (n >= size) n = size - 1;
    std::memcpy(out, s, n);
    out[n] = 0;
}

// The keyframe of the free camera at the current step. The rotation turns
// by yaw about y after pitch about x: q = q_yaw * q_pitch from half angles.
static Keyframe keyframe_of(const ConsoleTarget &t) {
    // Without a camera the position stays zero and the rotation is the identity (1, 0, 0, 0).
    Keyframe k = {};
    if (t.camera) {
        for (int i = 0; i < 3; i++) k.position[i] = t.camera->position[i];
        float cy = std::cos(t.camera->yaw * 0.5f), sy = std::sin(t.camera->yaw * 0.5f);
        float cp = std::cos(t.camera->pitch * 0.5f), sp = std::sin(t.camera->pitch * 0.5f);
        // In w, x, y, z order these four are the product of (cy, 0, sy, 0) and (cp, sp, 0, 0).
        // Example: yaw 90 degrees and pitch 0 give about (0.707, 0, 0.707, 0).
        k.rotation[0] = cy * cp;
        k.rotation[1] = cy * sp;
        k.rotation[2] = sy * cp;
        k.rotation[3] = 0.0f - sy * sp; // +0 rather than -0 when level
    } else {
        k.rotation[0] = 1.0f;
    }
    k.fov_deg = t.fov_deg ? *t.fov_deg : 0.0f;
    k.step = t.current_step;
    return k;
}

// Index of the first keyframe later than step, or the count when none is.
static int keyframe_after(const Console &c, int step) {
    // Relies on the keyframes being sorted by step. Example with steps 10, 20, 20, 30: step 20
    // gives index 3.
    int i = 0;
    while (i < c.keyframe_count && c.keyframes[i].step <= step) i++;
    return i;
}

static void keyframe_add(Console &c, const ConsoleTarget &t, const ConsoleHooks &h) {
    if (c.keyframe_count >= MAX_KEYFRAMES) {
        sayf(h, "No room for more than %d keyframes", MAX_KEYFRAMES);
        return;
    }
    // The new key goes after every keyframe with the same or an earlier step, which keeps the list
    // sorted; the count check guarantees a free slot for the shift.
    int at = keyframe_after(c, t.current_step);
    std::memmove(&c.keyframes[at + 1], &c.keyframes[at], sizeof(Keyframe) * (size_t)(c.keyframe_count - at));
    c.keyframes[at] = keyframe_of(t);
    c.keyframe_count++;
    say(h, "Keyframe added");
}

static void keyframe_delete(Console &c, const ConsoleTarget &t, const ConsoleHooks &h) {
    // With one keyframe or none the list is simply emptied, and the message appears even when
    // nothing was there.
    if (c.keyframe_count < 2) {
        c.keyframe_count = 0;
    } else {
        // Removes the first keyframe later than the current step, or the last one when none is
        // later. Example with steps 10, 20, 30: at step 15 the 20 goes, at step 35 the 30 goes.
        int at = keyframe_after(c, t.current_step);
        if (at == c.keyframe_count) at--;
        std::memmove(&c.keyframes[at], &c.keyframes[at + 1], sizeof(Keyframe) * (size_t)(c.keyframe_count - at - 1));
        c.keyframe_count--;
    }
    say(h, "Keyframe deleted");
}

// ---------------------------------------------------------------------------
// [run]
// ---------------------------------------------------------------------------
static bool run_command(Console &c, const ConsoleTarget &t, const ConsoleHooks &h, const char *text) {
    const char *args = nullptr;
    // args stays null when nothing matches; only the matched cases read it.
    int id = console_match(text, &args);
    switch (id) {
    case CONSOLE_SAVETRACKINFO:
        if (h.save_track_info) h.save_track_info(h.ctx);
        return true;
    case CONSOLE_RENDERSTATS:
        if (t.render_stats) *t.render_stats = true;
        return true;
    case CONSOLE_TOGGLESPY: toggle(h, t.spy_mode, "Spy mode"); return true;
    case CONSOLE_BBOPT:
        set_int(h, t.billboard_lookahead, args, "Billboard optimization window is now %d");
        return true;
    case CONSOLE_PIPE: {
        // Without a viewed bike the command reports failure, the same as an unknown command.
        if (!t.viewed_bike) return false;
        bool four_stroke_250 = t.viewed_bike_class && std::strcmp(t.viewed_bike_class, "250f") == 0;
        float p[3] = {1.75f, 0.3f, -0.75f};
        if (four_stroke_250) {
            p[0] = 5.0f;
            p[1] = 0.9182072f;
            p[2] = -0.85f;
        }
        int a = 0, b = 15;
        // Only the values given replace the defaults: "pipe 2 0.5" gives 2, 0.5, -0.75 with 0 and
        // 15.
        std::sscanf(args, "%f %f %f %d %d", &p[0], &p[1], &p[2], &a, &b);
        if (h.set_pipe) h.set_pipe(h.ctx, p, a, b);
        say(h, "Pipe updated");
        return true;
    }
    case CONSOLE_NAMEDEMO:
        if (h.name_demo) h.name_demo(h.ctx, skip_blanks(args));
        return true;
    case CONSOLE_CAMANGLE: {
        if (!t.viewed_bike) return false;
        float yaw, pitch;
        // Fewer than two numbers only print the usage. The degrees are turned into radians and
        // both turn rates are zeroed.
        if (std::sscanf(args, "%f %f", &yaw, &pitch) < 2) {
            say(h, "Usage: camangle <yaw> <pitch>");
            return true;
        }
        if (t.camera) {
            t.camera->yaw = yaw * PI_F / 180.0f;
            t.camera->pitch = pitch * PI_F / 180.0f;
            t.camera->yaw_rate = 0.0f;
            t.camera->pitch_rate = 0.0f;
        }
        say(h, "Camera aimed");
        return true;
    }
    case CONSOLE_FOV: {
        float fov;
        if (std::sscanf(args, "%f", &fov) != 1) {
            say(h, "Usage: fov <degrees>");
            return true;
        }
        // Clamped to 10..170 degrees: "fov 200" stores 170.
        if (t.fov_deg) *t.fov_deg = clampf(fov, 10.0f, 170.0f);
        say(h, "fov set");
        return true;
    }
    case CONSOLE_FPSHIST: {
        char line[256];
        int n = 0;
        line[0] = 0;
        // Buckets are labelled 128, 64, 32 and so on, halving per bucket, and each count is reset
        // once printed.
        for (int i = 0; i < FPS_BUCKETS; i++) {
            int count = t.fps_histogram ? t.fps_histogram[i] : 0;
            n += std::snprintf(line + n, sizeof line - (size_t)n, "%d=%d ", 128 >> i, count);
            if (t.fps_histogram) t.fps_histogram[i] = 0;
        }
        say(h, line);
        return true;
    }
    case CONSOLE_FORCERELOAD:
        if (t.force_reload) *t.force_reload = true;
        say(h, "Track will be reloaded on next restart");
        return true;
    case CONSOLE_READSETUP: {
        char name[256];
        setup_name(args, name, sizeof name);
        // No read_setup hook is reported as a read error.
        say(h, h.read_setup && h.read_setup(h.ctx, name) ? "Setup updated" : "Error reading setup");
        return true;
    }
    case CONSOLE_WRITESETUP: {
        char name[256];
        setup_name(args, name, sizeof name);
        // The reply is the same whatever write_setup does or whether it exists.
        if (h.write_setup) h.write_setup(h.ctx, name);
        say(h, "Setup written");
        return true;
    }
    case CONSOLE_RANDDUMP:
        if (h.rand_dump) h.rand_dump(h.ctx);
        return true;
    case CONSOLE_ADDKEY: keyframe_add(c, t, h); return true;
    case CONSOLE_DELETEKEY:
    case CONSOLE_RMKEY: keyframe_delete(c, t, h); return true;
    case CONSOLE_CLEARKEYS:
        c.keyframe_count = 0;
        say(h, "Keyframes cleared");
        return true;
    case CONSOLE_LISTKEYS:
        for (int i = 0; i < c.keyframe_count; i++) {
            const Keyframe &k = c.keyframes[i];
            sayf(h, "pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f", k.position[0],
                 k.position[1], k.position[2], k.rotation[0], k.rotation[1], k.rotation[2], k.rotation[3],
                 k.step * STEP_SECONDS);
        }
        return true;
    case CONSOLE_TOGGLEKEYCAM: toggle(h, &c.keycam, "Keycam mode"); return true;
    case CONSOLE_TOGGLEFPS: toggle(h, t.draw_fps, "FPS display"); return true;
    case CONSOLE_TOGGLETIME: toggle(h, t.draw_time, "Time display"); return true;
    case CONSOLE_TOGGLEPING: toggle(h, t.draw_ping, "Ping display"); return true;
    case CONSOLE_SENDFILE:
        if (h.send_file) h.send_file(h.ctx, skip_blanks(args));
        return true;
    case CONSOLE_LISTFILES:
        if (h.list_files) h.list_files(h.ctx, skip_blanks(args));
        return true;
    case CONSOLE_MESSAGELINES:
        set_int(h, t.message_lines, args, "Maximum showing messages is now %d");
        return true;
    case CONSOLE_DEMOBACKUPS:
        set_int(h, t.demo_backups, args, "Now keeping %d demo backups");
        return true;
    default: return false;
    }
}

static bool run_chat(Console &c, const ConsoleTarget &t, const ConsoleHooks &h, const char *line) {
    // A chat within CHAT_SPAM_GAP_S of the last accepted one is refused and returns false; the
    // clock is updated before the connection check, so a chat refused for no connection still
    // starts a new gap.
    if (t.game_clock <= c.last_chat_clock + CHAT_SPAM_GAP_S) {
        say(h, "No one likes a spammer");
        return false;
    }
    c.last_chat_clock = t.game_clock;
    if (!t.connected) {
        say(h, "Not connected to server");
        return true;
    }
    int n = (int)std::strlen(line);
    // Text past CHAT_SEND_BYTES is not sent; the hook gets the length separately.
    if (n > CHAT_SEND_BYTES) n = CHAT_SEND_BYTES;
    if (h.send_chat) h.send_chat(h.ctx, line, n);
    return true;
}

bool console_run_line(Console &c, const ConsoleTarget &t, const ConsoleHooks &h, const char *line) {
    // The "/" or "\" is dropped before matching; an empty line goes to chat.
    if (line[0] == '/' || line[0] == '\\') return run_command(c, t, h, line + 1);
    return run_chat(c, t, h, line);
}
