// The lines files of the riding-line store: parse, format, load and save.
//
// Sections:
//   [files]   parse, format, load, save
#include "ai/lines.h"

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/files.h"
#include "files/log.h"
#include "track/textscan.h"
#include "track/track.h"
#include "files/toolkit.h"

// ---------------------------------------------------------------------------
// [files]
// ---------------------------------------------------------------------------
const char *lines_file_name(int skill) {
    static const char *const names[3] = {"lines_novice", "lines_amateur", "lines_expert"};
    // An out-of-range skill is clamped to the nearest name, so -1 gives "lines_novice" and 7 gives
    // "lines_expert".
    return names[skill < 0 ? 0 : (skill > 2 ? 2 : skill)];
}

namespace {
// A cursor over NUL-terminated text, token by token.
struct Cursor {
    // Points into the parser's NUL-terminated copy; a failed read_* still moves it past any
    // leading whitespace.
    const char *p;
};

void skip_space(Cursor &c) {
    while (*c.p == ' ' || *c.p == '\t' || *c.p == '\n' || *c.p == '\r') c.p++;
}

// Reads a decimal integer. An overflowing value is kept at ±LINE_SUM_CAP*100 instead of being
// rejected, so rescale and the clamps can still bring it into range.
bool read_ll(Cursor &c, long long &v) {
    skip_space(c);
    char *end;
    // strtoll sets errno only on overflow, so it is cleared first to tell a saturated result from
    // a real one.
    errno = 0;
    long long x = strtoll(c.p, &end, 10);
    if (end == c.p) return false;
    if (errno == ERANGE) x = x < 0 ? -LINE_SUM_CAP * 100LL : LINE_SUM_CAP * 100LL;
    c.p = end;
    v = x;
    return true;
}

// Reads a finite float: a file that says "nan" or "inf" would poison every
// distance the robots compute from the point.
bool read_float(Cursor &c, float &v) {
    skip_space(c);
    char *end;
    float x = strtof(c.p, &end);
    if (end == c.p || !std::isfinite(x)) return false;
    c.p = end;
    v = x;
    return true;
}

// Whitespace is skipped first, so "[ 1 2 3 ]" reads the same as "[1 2 3]".
bool read_char(Cursor &c, char ch) {
    skip_space(c);
    if (*c.p != ch) return false;
    c.p++;
    return true;
}

// Halves runs (scaling the sums to keep their averages) and failures until
// the statistics fit their fields, then caps them.
void rescale(long long &runs, long long &sum_a, long long &sum_b, long long &failures) {
    // Runs 70000 gives half 35000, which halves both sums and the failures and ends the loop. With
    // runs 1, half is 0 and both sums drop to 0. There are at most 16 rounds.
    for (int round = 0; round < 16 && (sum_b > LINE_SUM_CAP || runs >= 65536 || failures > LINE_COUNT_CAP);
         round++) {
        long long half = runs / 2;
        if (runs > 0) {
            sum_a = sum_a * half / runs;
            sum_b = sum_b * half / runs;
        } else {
            // With no runs (or negative runs) there is no average to keep, so the sums are halved
            // directly.
            sum_a /= 2;
            sum_b /= 2;
        }
        runs = half;
        failures /= 2;
    }
    // The clamps hold even when 16 rounds were not enough, so every field fits its int.
    sum_a = clampll(sum_a, 0, LINE_SUM_CAP);
    sum_b = clampll(sum_b, 0, LINE_SUM_CAP);
    runs = clampll(runs, 0, LINE_COUNT_CAP);
    failures = clampll(failures, 0, LINE_COUNT_CAP);
}

constexpr long long LINE_POINTS_MAX = 1 << 20; // points of one line in a file; more is a broken file
} // namespace

// Expects "ct03", a stretch count equal to s.stretches, then per stretch a line count and per line
// nine integers followed by that many "[x y z] speed lean" points. A false return leaves the store
// cleared. Once the header matches, it returns true even if a record breaks, keeping the lines
// stored before it.
bool lines_parse(LineStore &s, const char *text, size_t size) {
    lines_store_clear(s);
    if (s.stretches <= 0 || !text) return false;
    // Copied with a terminating NUL, because strtoll and strtof read until they meet one.
    char *copy = (char *)mem_alloc(size + 1);
    memcpy(copy, text, size);
    copy[size] = 0;
    Cursor c = {copy};
    long long count;
    skip_space(c);
    bool ok = strncmp(c.p, "ct03", 4) == 0;
    if (ok) c.p += 4;
    ok = ok && read_ll(c, count) && count == s.stretches;
    if (!ok) {
        free(copy);
        return false;
    }
    LinePoint *pts = nullptr;
    long long pts_cap = 0;
    bool broken = false;
    // A broken record ends the whole parse, not just its stretch. A missing line count does the
    // same through the break below.
    for (int st = 0; st < s.stretches && !broken; st++) {
        long long lines;
        if (!read_ll(c, lines)) break;
        int read = 0;
        for (long long i = 0; i < lines && !broken; i++) {
            long long v[9];
            for (int k = 0; k < 9 && !broken; k++) broken = !read_ll(c, v[k]);
            if (broken || v[0] < 0 || v[0] > LINE_POINTS_MAX) {
                broken = true;
                break;
            }
            // The point buffer only ever grows and is reused for each line. Its old contents are
            // dropped because every line refills it from index 0.
            if (v[0] > pts_cap) {
                free(pts);
                pts_cap = v[0];
                pts = (LinePoint *)mem_alloc((size_t)pts_cap * sizeof(LinePoint));
            }
            bool good = true;
            for (long long k = 0; k < v[0] && good; k++) {
                LinePoint &p = pts[k];
                good = read_char(c, '[') && read_float(c, p.x) && read_float(c, p.y) && read_float(c, p.z) &&
                       read_char(c, ']') && read_float(c, p.speed) && read_float(c, p.lean);
            }
            // A malformed point drops its line; the text after it cannot
            // be trusted to line up with the next record either.
            if (!good) {
                broken = true;
                break;
            }
            // Empty lines and lines beyond LINES_PER_STRETCH are still read, so the cursor stays
            // in step, but they are not stored. read counts only stored lines.
            if (v[0] == 0 || read >= LINES_PER_STRETCH) continue;
            RidingLine &l = lines_slot(s, st, read++);
            line_set_points(l, pts, (int)v[0]);
            long long runs = v[3], sum_a = v[6], sum_b = v[7], failures = v[8];
            rescale(runs, sum_a, sum_b, failures);
            // Times are clamped into 0..LINE_TIME_NONE.
            l.own_a = (int)clampll(v[1], 0, LINE_TIME_NONE);
            l.own_b = (int)clampll(v[2], 0, LINE_TIME_NONE);
            l.runs = (int)runs;
            l.best_a = (int)clampll(v[4], 0, LINE_TIME_NONE);
            l.best_b = (int)clampll(v[5], 0, LINE_TIME_NONE);
            l.sum_a = (int)sum_a;
            l.sum_b = (int)sum_b;
            l.failures = (int)failures;
            // Picks and ids are not written to the file, so each loaded line starts unpicked with
            // a new id.
            l.last_picked = LINE_PICKED_NEVER;
            l.id = lines_new_id();
        }
        if (s.debug_level >= 1) log_printf("%d: %d\n", st, read);
    }
    free(pts);
    free(copy);
    return true;
}

namespace {
// data stays NUL-terminated, and size excludes the NUL.
struct Text {
    char *data;
    size_t size, capacity;
};

void text_add(Text &t, const char *format, ...) __attribute__((format(printf, 2, 3)));
void text_add(Text &t, const char *format, ...) {
    for (;;) {
        va_list ap;
        va_start(ap, format);
        // vsnprintf returns the full length it needs. If that does not fit the space left, the
        // buffer grows and the loop formats again with a fresh va_list. Example: capacity 4096,
        // size 4090 and n 20 gives a new capacity of 8276.
        int n = vsnprintf(t.data + t.size, t.capacity - t.size, format, ap);
        va_end(ap);
        // On an encoding error nothing is appended.
        if (n < 0) return;
        if ((size_t)n < t.capacity - t.size) {
            t.size += (size_t)n;
            return;
        }
        size_t cap = t.capacity * 2 + (size_t)n + 64;
        char *d = (char *)mem_alloc(cap);
        memcpy(d, t.data, t.size);
        free(t.data);
        t.data = d;
        t.capacity = cap;
    }
}
} // namespace

// Writes the layout that lines_parse reads. The caller owns the returned buffer and releases it
// with free. size may be null.
char *lines_format(const LineStore &s, size_t *size) {
    Text t = {(char *)mem_alloc(4096), 0, 4096};
    t.data[0] = 0;
    text_add(t, "ct03 %d\n", s.stretches);
    for (int st = 0; st < s.stretches; st++) {
        text_add(t, "%d\n", lines_count(s, st));
        for (int k = 0; k < LINES_PER_STRETCH; k++) {
            const RidingLine &l = lines_slot(s, st, k);
            if (l.count <= 0) continue;
            text_add(t, "%d %d %d %d %d %d %d %d %d\n", l.count, l.own_a, l.own_b, l.runs, l.best_a, l.best_b, l.sum_a,
                     l.sum_b, l.failures);
            for (int i = 0; i < l.count; i++) {
                const LinePoint &p = l.points[i];
                text_add(t, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean);
            }
        }
    }
    if (size) *size = t.size;
    return t.data;
}

// The store is cleared even when the file is missing. lines_thin and lines_plan run only on a
// parsed store, in that order.
bool lines_load(LineStore &s, const char *track_folder, int skill) {
    lines_store_clear(s);
    char name[FILE_PATH_MAX];
    if (!track_file_name(track_folder, lines_file_name(skill), name, sizeof name)) return false;
    TextFile tf;
    if (!text_file_read(tf, name)) return false;
    bool ok = lines_parse(s, tf.data, tf.size);
    text_file_free(tf);
    if (!ok) {
        log_printf("Riding lines '%s' do not fit the track's timing gates\n", name);
        return false;
    }
    lines_thin(s);
    lines_plan(s);
    return true;
}

bool lines_save(const LineStore &s, const char *track_folder, int skill) {
    char name[FILE_PATH_MAX];
    FileHandle *f = nullptr;
    if (track_file_name(track_folder, lines_file_name(skill), name, sizeof name)) f = file_open(name, "w");
    if (!f) {
        message_printf("Can't save riding lines '%s'", lines_file_name(skill));
        return false;
    }
    size_t n;
    char *text = lines_format(s, &n);
    bool ok = true;
    for (size_t done = 0; done < n && ok;) {
        // Writes in pieces of at most 2^30 bytes so each length fits file_write's int. Example:
        // 2.5 GiB is written as 1, 1 and 0.5 GiB.
        int part = n - done > (1u << 30) ? 1 << 30 : (int)(n - done);
        ok = file_write(f, text + done, part) == part;
        done += (size_t)part;
    }
    // The flush is tried even after a failed write, and its result is combined with the writes'
    // result.
    ok = file_flush(f) == 0 && ok;
    file_close(f);
    free(text);
    if (!ok) message_printf("Can't save riding lines '%s'", lines_file_name(skill));
    return ok;
}
