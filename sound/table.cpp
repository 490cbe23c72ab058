// Sound tables and their recordings: the built-in one-cycle tables, the
// table file reader, and the caches that share tables and recordings by name
// for the life of an EngineSound.
//
// Sections:
//   [scan]        a cursor over text read token by token, scanf-style
//   [recordings]  reading raw 16-bit recordings, the recording cache
//   [parse]       the sound table file
//   [cache]       built-ins, the table cache, init and free
#include "sound/engine.h"
#include "sound/engine_internal.h"

#include "files/files.h"
#include "files/log.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A table file longer than this reads as truncated, and sound_table_get then reports it as
// unreadable.
constexpr size_t TABLE_FILE_MAX = 16 << 20;    // bytes of a table file read at most
constexpr int CYCLES_MAX = 1 << 20;            // engine cycles of one recording, at most

// Allocates strlen + 1 bytes so the terminator is copied too. The copy is released with std::free
// in sound_table_free and engine_sound_free.
char *copy_name(const char *name) {
    size_t n = std::strlen(name) + 1;
    char *c = (char *)mem_alloc(n);
    std::memcpy(c, name, n);
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// [scan]
// ---------------------------------------------------------------------------
static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Stops at s.end, so it never reads past the text, which need not be terminated.
void scan_skip(Scan &s) {
    while (s.p < s.end && is_space(*s.p)) s.p++;
}

// Copies the next run of non-space characters and terminates it. It returns false at the end of
// the text, or when the token needs size or more bytes. With size 4, "ABC" fits, but "ABCD" fails
// after the cursor has already moved past "ABC".
bool scan_word(Scan &s, char *out, int size) {
    scan_skip(s);
    int n = 0;
    while (s.p < s.end && !is_space(*s.p)) {
        if (n + 1 >= size) return false;
        out[n++] = *s.p++;
    }
    out[n] = 0;
    return n > 0;
}

// Copies the start of the next token for strtol/strtod, which need a
// terminated string.
static int scan_number_text(Scan &s, char *buf) {
    // Only the whitespace skip moves the cursor here. The token is copied but not consumed, and it
    // is cut at NUMBER_TOKEN_MAX - 1 characters.
    scan_skip(s);
    int n = 0;
    while (s.p + n < s.end && n + 1 < NUMBER_TOKEN_MAX && !is_space(s.p[n])) {
        buf[n] = s.p[n];
        n++;
    }
    buf[n] = 0;
    return n;
}

// The cursor moves only past what strtol used, so "12x" gives 12 and leaves "x" for the next read.
// Values outside the 32-bit int range fail, and on failure the cursor stays just after the skipped
// whitespace.
bool scan_int(Scan &s, long *v) {
    char buf[NUMBER_TOKEN_MAX];
    if (scan_number_text(s, buf) == 0) return false;
    char *after;
    long x = std::strtol(buf, &after, 10);
    if (after == buf || x < -2147483647L - 1 || x > 2147483647L) return false;
    s.p += after - buf;
    *v = x;
    return true;
}

// Values above 3.0e38 in magnitude are rejected so the narrowing to float stays finite. The cursor
// advances the same way as in scan_int.
bool scan_float(Scan &s, float *v) {
    char buf[NUMBER_TOKEN_MAX];
    if (scan_number_text(s, buf) == 0) return false;
    char *after;
    double x = std::strtod(buf, &after);
    if (after == buf || !std::isfinite(x) || std::fabs(x) > 3.0e38) return false;
    s.p += after - buf;
    *v = (float)x;
    return true;
}

namespace {

// ---------------------------------------------------------------------------
// [recordings]
// ---------------------------------------------------------------------------
SoundRecording *recording_slot(EngineSound &s) {
    // A slot is free while its name is null. The result is null when every slot is taken.
    for (SoundRecording &r : s.recordings)
        if (!r.name) return &r;
    return nullptr;
}

// Takes ownership of samples: when no slot is free they are freed here and null is returned. The
// name is copied.
SoundRecording *recording_add(EngineSound &s, const char *name, float *samples, int count) {
    SoundRecording *r = recording_slot(s);
    if (!r) {
        std::free(samples);
        return nullptr;
    }
    r->name = copy_name(name);
    r->samples = samples;
    r->count = count;
    return r;
}

// Matches the SoundRecordingFn shape for sound_table_parse. ctx is the EngineSound that
// sound_table_get passes.
const SoundRecording *recording_for_table(void *ctx, const char *name) {
    return sound_recording_get(*(EngineSound *)ctx, name);
}

// ---------------------------------------------------------------------------
// [cache]
// ---------------------------------------------------------------------------
SoundTable *table_slot(EngineSound &s) {
    for (SoundTable &t : s.tables)
        if (!t.name) return &t;
    return nullptr;
}

// A one-row, two-column table whose cells hold one cycle of w: the load-0
// column w x 0.25, the load-1 column w itself.
void builtin_table(EngineSound &s, const char *name, double (*w)(double x)) {
    // Sample i is taken at x = i / (SOUND_BUILTIN_SAMPLES - 1), so the first and last samples fall
    // at x = 0 and x = 1. Each cell has one cycle and no remap, and its recordings are named
    // "<name>/0" and "<name>/1".
    SoundTable *t = table_slot(s);
    if (!t) return;
    std::memset(t, 0, sizeof *t);
    t->name = copy_name(name);
    t->rows = 1;
    t->columns = 2;
    t->row_value[0] = 0;
    t->column_value[0] = 0;
    t->column_value[1] = 1;
    t->cells = (SoundCell *)mem_alloc(sizeof(SoundCell) * 2);
    for (int c = 0; c < 2; c++) {
        float *samples = (float *)mem_alloc(sizeof(float) * SOUND_BUILTIN_SAMPLES);
        double k = c == 0 ? 0.25 : 1.0;
        for (int i = 0; i < SOUND_BUILTIN_SAMPLES; i++)
            samples[i] = (float)(w((double)i / (SOUND_BUILTIN_SAMPLES - 1)) * k);
        char rec_name[SOUND_NAME_SIZE];
        std::snprintf(rec_name, sizeof rec_name, "%s/%d", name, c);
        t->cells[c] = SoundCell{recording_add(s, rec_name, samples, SOUND_BUILTIN_SAMPLES), 1, nullptr, 0};
    }
}

double four_stroke_wave(double x) {
    // A rectified sine shifted down by 0.5 and halved over the whole cycle. Over the first quarter
    // it adds two periods of sin(16 pi x), fading linearly from 1 to 0.
    double w = (std::fabs(std::sin(3 * PI_D * x + 0.5246)) - 0.5) * 0.5;
    if (x < 0.25) w += std::sin(16 * PI_D * x) * (1 - 4 * x);
    return w;
}

// One period of sine over the first quarter with the same linear fade, then silence.
double two_stroke_wave(double x) { return x < 0.25 ? std::sin(8 * PI_D * x) * (1 - 4 * x) : 0.0; }

}  // namespace

// Cached by name. Otherwise the file is read as little-endian signed 16-bit samples scaled to [-1,
// 1): bytes 00 80 give -32768, or -1.0, and FF FF give -1/32768. An odd last byte is ignored.
// Failed reads are not cached, so they are retried on every call.
const SoundRecording *sound_recording_get(EngineSound &s, const char *name) {
    if (!name || !name[0]) return nullptr;
    for (const SoundRecording &r : s.recordings)
        if (r.name && std::strcmp(r.name, name) == 0) return &r;
    FileBytes bytes;
    // One byte beyond the largest allowed recording, so a longer file shows as truncated and loads
    // as nothing.
    bool read = file_read_all(name, (size_t)SOUND_RECORDING_MAX * 2 + 1, bytes);
    int count = read && !bytes.truncated ? (int)(bytes.size / 2) : 0;
    float *samples = count > 0 ? (float *)std::malloc(sizeof(float) * (size_t)count) : nullptr;
    if (samples) {
        const unsigned char *b = bytes.data;
        for (int i = 0; i < count; i++) {
            int v = (int)(b[2 * i] | (b[2 * i + 1] << 8));
            if (v >= 32768) v -= 65536;
            samples[i] = (float)v / 32768.0f;
        }
    }
    file_bytes_free(bytes);
    return samples ? recording_add(s, name, samples, count) : nullptr;
}

// ---------------------------------------------------------------------------
// [parse]
// ---------------------------------------------------------------------------
namespace {

// Frees the cells of a table that did not load; false for the caller.
bool cells_drop(SoundTable &t) {
    // The recordings are not freed here; they belong to the recording cache. Rows and columns are
    // zeroed so a second call frees nothing twice.
    if (t.cells)
        for (int i = 0; i < t.rows * t.columns; i++) std::free(t.cells[i].remap);
    std::free(t.cells);
    t.cells = nullptr;
    t.rows = t.columns = 0;
    return false;
}

}  // namespace

// Zeroing clears the name, which is what marks the slot free for table_slot.
void sound_table_free(SoundTable &t) {
    cells_drop(t);
    std::free(t.name);
    std::memset(&t, 0, sizeof t);
}

// The text is "SOUNDTABLE rows columns", then the row values and the column values. Each cell
// follows in row-major order: integers ending in -1, a float cycle count and a recording name.
// Everything but t.name is reset, including failed.
bool sound_table_parse(SoundTable &t, const char *name, const char *text, size_t size, SoundRecordingFn load,
                       void *ctx, char *error, int error_size) {
    char *keep_name = t.name;
    std::memset(&t, 0, sizeof t);
    t.name = keep_name;
    Scan sc = {text, text + size};
    char word[SOUND_NAME_SIZE];
    long rows = 0, columns = 0;
    // Rows and columns are range-checked before they index row_value and column_value.
    bool ok = scan_word(sc, word, (int)sizeof word) && std::strcmp(word, "SOUNDTABLE") == 0 && scan_int(sc, &rows) &&
              scan_int(sc, &columns) && rows >= 1 && rows <= SOUND_TABLE_MAX_ROWS && columns >= 1 &&
              columns <= SOUND_TABLE_MAX_COLUMNS;
    if (ok) {
        t.rows = (int)rows;
        t.columns = (int)columns;
        for (int r = 0; r < t.rows && ok; r++) ok = scan_float(sc, &t.row_value[r]);
        for (int c = 0; c < t.columns && ok; c++) ok = scan_float(sc, &t.column_value[c]);
    }
    if (!ok) {
        std::snprintf(error, (size_t)error_size, "Error reading '%.512s'", name);
        t.rows = t.columns = 0;
        return false;
    }

    // Zeroed so that cells_drop, after an error, finds null remaps in the cells not yet reached.
    t.cells = (SoundCell *)mem_alloc(sizeof(SoundCell) * (size_t)(t.rows * t.columns));
    std::memset(t.cells, 0, sizeof(SoundCell) * (size_t)(t.rows * t.columns));
    long remap[SOUND_REMAP_MAX];  // 8 KB, read before the cell's cycles are known
    for (int r = 0; r < t.rows; r++) {
        for (int c = 0; c < t.columns; c++) {
            SoundCell &cell = t.cells[r * t.columns + c];
            int count = 0;
            long v = 0;
            bool bad = false;
            while (true) {
                // -1 ends the list even when it is full, so SOUND_REMAP_MAX entries followed by -1
                // are accepted. One more entry is an error.
                if (!scan_int(sc, &v) || (v != -1 && count == SOUND_REMAP_MAX)) {
                    bad = true;
                    break;
                }
                if (v == -1) break;
                remap[count++] = v;
            }
            if (bad) {
                std::snprintf(error, (size_t)error_size, "(%d, %d) Bad remap entry", r, c);
                return cells_drop(t);
            }
            float cycles = 0;
            if (!scan_float(sc, &cycles) || !scan_word(sc, word, (int)sizeof word)) {
                std::snprintf(error, (size_t)error_size, "Error reading '%.512s'", name);
                return cells_drop(t);
            }
            // The float is held to 1..CYCLES_MAX and then truncated, so 3.7 gives 3 and 0.5 gives
            // 1.
            cell.cycles = (int)clampf(cycles, 1, CYCLES_MAX);
            if (count > 0) {
                cell.remap = (int *)mem_alloc(sizeof(int) * (size_t)count);
                // Each entry is brought into 0..cycles-1, negatives too. With 4 cycles, -3 gives
                // (-3 + 4) % 4 = 1, and 9 gives 1.
                for (int i = 0; i < count; i++) cell.remap[i] = (int)(((remap[i] % cell.cycles) + cell.cycles) % cell.cycles);
                cell.remap_count = count;
            }
            cell.recording = load ? load(ctx, word) : nullptr;
            if (!cell.recording) {
                std::snprintf(error, (size_t)error_size, "(%d, %d) Error reading '%.512s'", r, c, word);
                return cells_drop(t);
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// [cache]
// ---------------------------------------------------------------------------
void engine_sound_init(EngineSound &s, AudioDevice *device) {
    // Zeroing leaves every cache slot free and marks the built-ins as not made.
    std::memset(&s, 0, sizeof s);
    s.device = device;
    for (EngineVoice &v : s.voices) v.output = SOUND_NO_VOICE;
}

void engine_sound_free(EngineSound &s) {
    // Voices and their rings go first, then the tables, then the recordings their cells point to.
    // Clearing builtins_ready lets engine_sound_builtins rebuild them after the next init.
    for (int i = 0; i < SOUND_VOICES; i++) {
        engine_voice_free(s, i);
        std::free(s.voices[i].ring);
        s.voices[i].ring = nullptr;
    }
    for (SoundTable &t : s.tables) sound_table_free(t);
    for (SoundRecording &r : s.recordings) {
        std::free(r.name);
        std::free(r.samples);
        r = SoundRecording{};
    }
    s.builtins_ready = false;
}

void engine_sound_builtins(EngineSound &s) {
    // Runs once between init and free. Later calls return at once.
    if (s.builtins_ready) return;
    s.builtins_ready = true;
    builtin_table(s, SOUND_TABLE_FOUR_STROKE, four_stroke_wave);
    builtin_table(s, SOUND_TABLE_TWO_STROKE, two_stroke_wave);
    const SoundTable *four = sound_table_get(s, SOUND_TABLE_FOUR_STROKE);
    const SoundTable *two = sound_table_get(s, SOUND_TABLE_TWO_STROKE);
    struct Builtin {
        const SoundTable *table;
        float firings_per_rev, lowtorque, hightorque, length, spread, gain;
    };
    // The two two-stroke profiles differ only in hightorque. With the voice's load (torque - low)
    // / (high - low), a torque of 0 gives 0.5 on the four-stroke and 0.7 on the third profile.
    const Builtin b[3] = {
        {four, 0.5f, -2.5f, 2.5f, PIPE_FOUR_STROKE_LENGTH, PIPE_DEFAULT_SPREAD, PIPE_DEFAULT_GAIN},
        {two, 1.0f, -3.5f, 3.5f, PIPE_TWO_STROKE_LENGTH, PIPE_TWO_STROKE_SPREAD, PIPE_TWO_STROKE_GAIN},
        {two, 1.0f, -3.5f, 1.5f, PIPE_TWO_STROKE_LENGTH, PIPE_TWO_STROKE_SPREAD, PIPE_TWO_STROKE_GAIN},
    };
    for (int i = 0; i < 3; i++) {
        EngineProfile &p = s.builtin[i];
        std::memset(&p, 0, sizeof p);
        p.table = b[i].table;
        p.firings_per_rev = b[i].firings_per_rev;
        p.lowtorque = b[i].lowtorque;
        p.hightorque = b[i].hightorque;
        p.minrpm = 1000;
        for (int k = 0; k < SOUND_TAPS; k++) p.tap_delay[k] = SOUND_RING;
        engine_pipe_taps(p, b[i].length, b[i].spread, b[i].gain, 0, SOUND_TAPS - 1);
        // A single bias of 0 and scale of 1, so fire() leaves the heard speed as it is on every
        // firing.
        p.bias[0] = 0;
        p.bias_count = 1;
        p.scale[0] = 1;
        p.scale_count = 1;
    }
}

// A hit returns the table, or null if its load failed before. A miss claims a slot, reads the file
// and parses it, loading each cell's recording through the recording cache.
const SoundTable *sound_table_get(EngineSound &s, const char *name) {
    if (!name || !name[0]) return nullptr;
    for (const SoundTable &t : s.tables)
        if (t.name && std::strcmp(t.name, name) == 0) return t.failed ? nullptr : &t;
    SoundTable *t = table_slot(s);
    // Nothing is cached here, so the message repeats on every call.
    if (!t) {
        message_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    // Set before parsing because sound_table_parse keeps t.name while it resets the rest.
    t->name = copy_name(name);
    FileBytes text;
    char error[MESSAGE_LINE_SIZE + 512];
    bool ok = false;
    if (!file_read_all(name, TABLE_FILE_MAX, text) || text.truncated)
        std::snprintf(error, sizeof error, "Error reading '%.512s'", name);
    else
        ok = sound_table_parse(*t, name, (const char *)text.data, text.size, recording_for_table, &s, error,
                               (int)sizeof error);
    file_bytes_free(text);
    if (!ok) {
        // Remembered as failed, so that every rider on the bike does not
        // repeat the message.
        message(error);
        // The slot keeps its name, so later calls for this name find it and return null without
        // reading the file again.
        t->failed = true;
        return nullptr;
    }
    return t;
}
