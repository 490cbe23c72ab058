// Engine profiles: the built-in one of each engine class, the pipe comb's
// taps, and the ".braap" files that give a bike its own sound.
//
// Sections:
//   [classes]   built-in profile and class default file of a class
//   [pipe]      the pipe comb's taps
//   [braap]     reading a ".braap" file
//   [find]      which file a bike uses
#include "sound/engine.h"
#include "sound/engine_internal.h"

#include "files/files.h"

#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// [classes]
// ---------------------------------------------------------------------------
EngineClassProfile engine_class_profile(const char *engine_class) {
    if (!engine_class) return ProfileFourStroke;
    if (std::strcmp(engine_class, "50") == 0) return ProfileFifty;
    size_t n = std::strlen(engine_class);
    return n > 0 && engine_class[n - 1] == 'f' ? ProfileFourStroke : ProfileTwoStroke;
}

const char *engine_class_braap(const char *engine_class) {
    static const char *const FILES[][2] = {
        {"50", "@default50.braap"},     {"125", "@default125.braap"}, {"250f", "@default250f.braap"},
        {"250", "@default250.braap"},   {"450f", "@default450f.braap"},
    };
    if (!engine_class) return nullptr;
    for (const auto &f : FILES)
        if (std::strcmp(engine_class, f[0]) == 0) return f[1];
    return nullptr;
}

// ---------------------------------------------------------------------------
// [pipe]
// ---------------------------------------------------------------------------
namespace {

// A round trip through a pipe of length L (ft) in samples, held to the ring.
int pipe_delay(double L) {
    double d = std::trunc(2.0 * L / SOUND_SPEED * SOUND_RATE);
    if (!(d >= 0)) return 0;
    return d > SOUND_RING - 1 ? SOUND_RING - 1 : (int)d;
}

}  // namespace

void engine_pipe_taps(EngineProfile &p, float L, float S, float G, int a, int b) {
    a = clampi(a, 0, SOUND_TAPS - 1);
    b = clampi(b, a, SOUND_TAPS - 1);
    double m = L < S ? L : S;
    int r = b - a;
    if (r == 0) {
        p.tap_delay[a] = SOUND_RING - pipe_delay(L);
        p.tap_gain[a] = G;
        return;
    }
    for (int i = a; i <= b; i++) {
        double k = i - a;
        double q = k / r;
        double Lk = L - m * (k + q * q) / (r + 1);
        p.tap_delay[i] = SOUND_RING - pipe_delay(Lk);
        p.tap_gain[i] = G / (float)(r + 1);
    }
}

// ---------------------------------------------------------------------------
// [braap]
// ---------------------------------------------------------------------------
namespace {

constexpr size_t BRAAP_FILE_MAX = 1 << 20;  // bytes of a ".braap" file read at most

// The line begins with the keyword (after white space when `indent`), and
// with `spaced` the keyword ends in white space or the line's end. Returns
// the text after the keyword, or nullptr.
const char *keyword(const char *line, const char *word, bool indent, bool spaced) {
    if (indent)
        while (*line == ' ' || *line == '\t') line++;
    size_t n = std::strlen(word);
    if (std::strncmp(line, word, n) != 0) return nullptr;
    const char *rest = line + n;
    if (spaced && *rest && *rest != ' ' && *rest != '\t' && *rest != '\n' && *rest != '\r') return nullptr;
    return rest;
}

Scan line_scan(const char *text) { return Scan{text, text + std::strlen(text)}; }

// "%f" from the text after a keyword; false leaves *v alone.
bool line_float(const char *rest, float *v) {
    Scan sc = line_scan(rest);
    return scan_float(sc, v);
}

// Up to SOUND_LIST_MAX numbers, read until one fails; the count.
int line_list(const char *rest, float *out) {
    Scan sc = line_scan(rest);
    int n = 0;
    while (n < SOUND_LIST_MAX && scan_float(sc, &out[n])) n++;
    return n;
}

void line_pipe(EngineProfile &p, const char *rest) {
    Scan sc = line_scan(rest);
    float v[3] = {0, PIPE_DEFAULT_SPREAD, PIPE_DEFAULT_GAIN};
    long tap[2] = {0, SOUND_TAPS - 1};
    if (!scan_float(sc, &v[0])) return;  // a "pipe" line with no length is ignored
    if (scan_float(sc, &v[1]) && scan_float(sc, &v[2]) && scan_int(sc, &tap[0])) scan_int(sc, &tap[1]);
    engine_pipe_taps(p, v[0], v[1], v[2], (int)tap[0], (int)tap[1]);
}

// The table name after "soundtable": from the first non-blank character up
// to the trailing white space.
void line_name(const char *rest, char *out, int size) {
    while (*rest == ' ' || *rest == '\t') rest++;
    size_t n = std::strlen(rest);
    while (n > 0 && (rest[n - 1] == ' ' || rest[n - 1] == '\t' || rest[n - 1] == '\n' || rest[n - 1] == '\r')) n--;
    if (n == 0) return;
    if (n > (size_t)size - 1) n = (size_t)size - 1;
    std::memcpy(out, rest, n);
    out[n] = 0;
}

}  // namespace

void braap_parse(EngineProfile &p, const char *text, size_t size, char *table_name, int table_name_size) {
    if (table_name_size > 0) table_name[0] = 0;
    for (float &g : p.tap_gain) g = 0;
    int bias_count = -1, scale_count = -1;  // -1: no line, the profile keeps its list
    char line[SOUND_LINE_SIZE];
    size_t at = 0;
    while (at < size) {
        // A line is read up to its first 1023 characters; the rest of a
        // longer one is passed over, not taken for lines of its own.
        const char *end = (const char *)std::memchr(text + at, '\n', size - at);
        size_t length = end ? (size_t)(end - (text + at)) : size - at;
        size_t keep = length < SOUND_LINE_SIZE - 1 ? length : SOUND_LINE_SIZE - 1;
        std::memcpy(line, text + at, keep);
        line[keep] = 0;
        at += length + (end ? 1 : 0);
        if (char *hash = std::strchr(line, '#')) *hash = 0;
        const char *rest;
        float v;
        if ((rest = keyword(line, "pipe", false, false))) line_pipe(p, rest);
        else if ((rest = keyword(line, "minrpm", false, false))) {
            if (line_float(rest, &v)) p.minrpm = v;
        } else if ((rest = keyword(line, "lowtorque", false, false))) {
            if (line_float(rest, &v)) p.lowtorque = v;
        } else if ((rest = keyword(line, "hightorque", false, false))) {
            if (line_float(rest, &v)) p.hightorque = v;
        } else if ((rest = keyword(line, "bias", true, true))) {
            bias_count = line_list(rest, p.bias);
        } else if ((rest = keyword(line, "scale", true, true))) {
            scale_count = line_list(rest, p.scale);
        } else if ((rest = keyword(line, "soundtable", true, true))) {
            line_name(rest, table_name, table_name_size);
        }
    }
    if (bias_count >= 0) p.bias_count = bias_count;
    if (scale_count >= 0) p.scale_count = scale_count;
    if (p.bias_count == 0) {
        p.bias[0] = 0;
        p.bias_count = 1;
    }
    if (p.scale_count == 0) {
        p.scale[0] = 1;
        p.scale_count = 1;
    }
}

bool braap_read(EngineSound &s, EngineProfile &p, const char *file) {
    FileBytes text;
    if (!file_read_all(file, BRAAP_FILE_MAX, text)) return false;
    char table[SOUND_NAME_SIZE];
    braap_parse(p, (const char *)text.data, text.size, table, (int)sizeof table);
    file_bytes_free(text);
    if (table[0])
        if (const SoundTable *t = sound_table_get(s, table)) p.table = t;
    return true;
}

// ---------------------------------------------------------------------------
// [find]
// ---------------------------------------------------------------------------
void engine_profile_find(EngineSound &s, EngineProfile &p, const char *engine_class, const char *texture) {
    engine_sound_builtins(s);
    p = s.builtin[engine_class_profile(engine_class)];
    if (texture && texture[0]) {
        constexpr int SUFFIX = 7;  // ".braap" and the terminator
        char name[SOUND_NAME_SIZE];
        size_t n = std::strlen(texture);
        if (n > sizeof name - SUFFIX) n = sizeof name - SUFFIX;
        std::memcpy(name, texture, n);
        name[n] = 0;
        char *slash = std::strrchr(name, '/');
        char *base = slash ? slash + 1 : name;
        char *dot = std::strrchr(base, '.');
        if (dot) {
            std::strcpy(dot, ".braap");
            if (braap_read(s, p, name)) return;
            *dot = 0;
        }
        // Cut at the last "-" in turn: "@yz250f-alt1" then "@yz250f".
        while (char *dash = std::strrchr(base, '-')) {
            std::strcpy(dash, ".braap");
            if (braap_read(s, p, name)) return;
            *dash = 0;
        }
    }
    if (const char *file = engine_class_braap(engine_class)) braap_read(s, p, file);
}
