// Command-line parsing. Options are matched one argument at a time; an
// option with a value takes it from "--name=value" or from the next argument.
// "--" ends the options, after which "-x.kzdemo" is a file name.
#include "core/cmdline.h"

#include "files/toolkit.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void cmdline_defaults(CommandLine &c) {
    // Zeroing turns every switch off, leaves all strings null and makes messages empty, so say can
    // append to it.
    std::memset(&c, 0, sizeof c);
    // -1 marks a value not given, which the start-up can tell apart from a given 0.
    c.texture_detail = -1;
    c.ground_texture_detail = -1;
    c.roost_frequency = -1;
    c.lod_scale = 1;
    c.depth = 16;
    c.zdepth = 16;
    c.draw_fps = c.draw_time = c.draw_ping = c.draw_render_stats = -1;
    c.chase_center[0] = 0.0f;
    c.chase_center[1] = 2.52f;
    c.chase_center[2] = 0.52f;
}

namespace {

void say(CommandLine &c, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Each message is appended after the text already gathered.
void say(CommandLine &c, const char *format, ...) {
    size_t used = std::strlen(c.messages);
    // Once the buffer is full, later messages are dropped. vsnprintf cuts off the last one and
    // always ends it with a terminator.
    if (used + 1 >= sizeof c.messages) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(c.messages + used, sizeof c.messages - used, format, args);
    va_end(args);
}

// The parser's state is shared by the option matchers. A valued option that takes the next
// argument advances i.
struct Parser {
    CommandLine &c;
    int argc;
    const char *const *argv;
    // Matching starts at 1, so argv[0] is never treated as an option or a file.
    int i;              // argument being matched
    bool options_ended; // "--" seen
    const char *value;  // value of the last matched option, nullptr none
};

bool flag(Parser &p, const char *name) { return std::strcmp(p.argv[p.i], name) == 0; }

// An option with a value. "--" is recognised here, as only a value option
// could otherwise swallow it.
bool valued(Parser &p, const char *name) {
    const char *arg = p.argv[p.i];
    if (std::strcmp(arg, "--") == 0) {
        p.options_ended = true;
        return false;
    }
    size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0) return false;
    if (arg[n] == 0) {
        // In "--width 800" the value is the next argument. Moving i onto it makes the loop's
        // increment skip it. At the end of argv the value is null.
        p.value = p.i + 1 < p.argc ? p.argv[++p.i] : nullptr;
        return true;
    }
    // "--width=800" keeps the value inside the same argument. Something like "--widthx" matches no
    // option.
    if (arg[n] == '=') {
        p.value = arg + n + 1;
        return true;
    }
    return false;
}

// "%d" and "%f" as the game always read them; non-finite floats count as
// unreadable (they would turn every clamp and division that follows into
// nonsense).
bool read_int(const char *v, int *out) { return v && std::sscanf(v, "%d", out) == 1; }
// sscanf reads a leading number, so "12abc" is read as 12.
bool read_float(const char *v, float *out) {
    return v && std::sscanf(v, "%f", out) == 1 && std::isfinite(*out);
}
// atoi gives 0 for text that is not a number, so a depth or draw option with a bad or missing
// value becomes 0 instead of an error.
int decimal(const char *v) { return v ? std::atoi(v) : 0; }

// Matches argv[p.i] against the option table; false when it names no
// option. *bad_name is set when the option's value does not parse.
bool match_option(Parser &p, const char **bad_name) {
    CommandLine &c = p.c;
    int iv = 0;
    float fv = 0;
    // Switches.
    if (flag(p, "--fugly")) { c.fugly = true; return true; }
    if (flag(p, "--nosound")) { c.nosound = true; return true; }
    if (flag(p, "--novertexarrays")) { c.novertexarrays = true; return true; }
    if (flag(p, "--learn")) { c.learn = true; return true; }
    if (flag(p, "--nolearn")) { c.learn = false; return true; }
    if (flag(p, "--nommx")) { c.nommx = true; return true; }
    if (flag(p, "--debug")) { c.debug_level = 1; return true; }
    if (flag(p, "--super-debug")) { c.debug_level = 2; return true; }
    if (flag(p, "--practice")) { c.practice = true; return true; }
    if (flag(p, "--warp")) { c.warp = true; return true; }
    if (flag(p, "--record-video")) { c.record_video = true; return true; }
    if (flag(p, "--editor")) { c.editor = true; return true; }
    if (flag(p, "--hidden-pause")) { c.hidden_pause = true; return true; }
    if (flag(p, "--hidden-hud")) { c.hidden_hud = true; return true; }
    if (flag(p, "--accurate-skip")) { c.accurate_skip = true; return true; }
    if (flag(p, "--open-home")) { c.open_home = true; return true; }
    if (flag(p, "--glfinish")) { c.glfinish = true; return true; }
    if (flag(p, "--print-orientation")) { c.print_orientation = true; return true; }
    // Options with a value. Longer names that start like shorter ones
    // ("--ground-texture-detail") need no care: a match needs the exact
    // name followed by nothing or "=".
    if (valued(p, "--texture-detail")) {
        // Out-of-range numbers are clamped rather than refused. Only text that does not parse
        // counts as bad.
        if (read_int(p.value, &iv)) c.texture_detail = clampi(iv, 0, 4); else *bad_name = "--texture-detail";
    } else if (valued(p, "--ground-texture-detail")) {
        if (read_int(p.value, &iv)) c.ground_texture_detail = clampi(iv, 0, 4); else *bad_name = "--ground-texture-detail";
    } else if (valued(p, "--roostfrequency")) {
        if (read_int(p.value, &iv)) c.roost_frequency = clampi(iv, 0, 1000); else *bad_name = "--roostfrequency";
    } else if (valued(p, "--erode")) {
        if (read_float(p.value, &fv)) c.erode = clampf(fv, 0, 100); else *bad_name = "--erode";
    } else if (valued(p, "--detail")) {
        if (read_float(p.value, &fv)) { c.detail = fv; c.has_detail = true; } else *bad_name = "--detail";
    } else if (valued(p, "--max-detail-distance")) {
        if (read_float(p.value, &fv)) c.max_detail_distance = fv; else *bad_name = "--max-detail-distance";
    } else if (valued(p, "--lod-scale")) {
        if (read_float(p.value, &fv)) { c.lod_scale = clampf(fv, 1e-6f, 1e6f); c.has_lod_scale = true; } else *bad_name = "--lod-scale";
    } else if (valued(p, "--lod-bias")) {
        if (read_float(p.value, &fv)) { c.lod_bias = fv; c.has_lod_bias = true; } else *bad_name = "--lod-bias";
    } else if (valued(p, "--lock-fps")) {
        if (read_float(p.value, &fv)) c.lock_fps = fv; else *bad_name = "--lock-fps";
    } else if (valued(p, "--fake-lag")) {
        // The value is given in milliseconds. Example: 250 becomes 0.25 s, and anything over 1000
        // is capped at 1 s.
        if (read_float(p.value, &fv)) c.fake_lag = clampf(fv * 0.001f, 0, 1); else *bad_name = "--fake-lag";
    } else if (valued(p, "--fake-loss")) {
        if (read_int(p.value, &iv)) c.fake_loss = clampi(iv, 0, 100); else *bad_name = "--fake-loss";
    } else if (valued(p, "--record-audio")) {
        // A missing value leaves record_audio null, which means no recording.
        c.record_audio = p.value;
    } else if (valued(p, "--telemetry")) {
        if (p.value) c.telemetry = p.value; else *bad_name = "--telemetry";
    } else if (valued(p, "--rotate-lineup")) {
        // If no number parses, the default of 0 stays.
        if (p.value) std::sscanf(p.value, "%d", &c.rotate_lineup);
    } else if (valued(p, "--bikes")) {
        // The value is taken in and ignored.
        say(c, "--bikes doesn't do anything anymore\n");
    } else if (valued(p, "--width")) {
        if (p.value && std::sscanf(p.value, "%d", &c.width) == 1) c.has_width = true;
    } else if (valued(p, "--height")) {
        if (p.value && std::sscanf(p.value, "%d", &c.height) == 1) c.has_height = true;
    } else if (valued(p, "--depth")) {
        c.depth = decimal(p.value);
    } else if (valued(p, "--zdepth")) {
        c.zdepth = decimal(p.value);
    } else if (valued(p, "--draw-fps")) {
        c.draw_fps = decimal(p.value);
    } else if (valued(p, "--draw-time")) {
        c.draw_time = decimal(p.value);
    } else if (valued(p, "--draw-ping")) {
        c.draw_ping = decimal(p.value);
    } else if (valued(p, "--draw-render-stats")) {
        c.draw_render_stats = decimal(p.value);
    } else if (valued(p, "--track")) {
        if (p.value) c.track = p.value;
    } else if (valued(p, "--connect")) {
        if (p.value) {
            const char *v = p.value;
            // Only a leading "quarrow:" is stripped, its 8 characters. The rest is kept as given.
            if (std::strncmp(v, "quarrow:", 8) == 0) v += 8;
            c.connect = v;
        }
    } else if (valued(p, "--password")) {
        if (p.value) c.password = p.value;
    } else if (valued(p, "--chase-center")) {
        float x, y, z;
        // Exactly three comma-separated finite numbers are needed, for example "0,2.5,0.5".
        // Otherwise the defaults stay and the option is reported as bad.
        if (p.value && std::sscanf(p.value, "%f,%f,%f", &x, &y, &z) == 3 && std::isfinite(x) &&
            std::isfinite(y) && std::isfinite(z)) {
            c.chase_center[0] = x;
            c.chase_center[1] = y;
            c.chase_center[2] = z;
        } else {
            *bad_name = "--chase-center";
        }
    } else {
        // Neither a switch nor a valued option matched. The caller decides between "--", a bad
        // option and a file name.
        return false;
    }
    return true;
}

}  // namespace

int cmdline_parse(CommandLine &c, int argc, const char *const *argv) {
    // options_ended stays true for the rest of the arguments once "--" is seen.
    Parser p{c, argc, argv, 1, false, nullptr};
    for (; p.i < argc; p.i++) {
        const char *arg = argv[p.i];
        // The value is cleared so that one option's value cannot carry over to the next argument.
        p.value = nullptr;
        if (!p.options_ended) {
            const char *bad_name = nullptr;
            if (match_option(p, &bad_name)) {
                // The first value that does not parse stops parsing with exit code 1. The options
                // read before it keep their values.
                if (bad_name) {
                    say(c, "Bad arg for %s\n", bad_name);
                    return 1;
                }
                continue;
            }
            if (p.options_ended) continue; // the "--" itself
            // Before "--", anything starting with '-' that is not an option is an error. After it,
            // such an argument is taken as the file.
            if (arg[0] == '-') {
                say(c, "bad option '%s'\n", arg);
                return 1;
            }
        }
        // Only one file argument is accepted.
        if (c.demo_file) {
            say(c, "Too many files!\n");
            return 1;
        }
        c.demo_file = arg;
    }
    // -1 tells the caller to go on with the run.
    return -1;
}
