// Ride scripts: a CSV file of control values over ticks, so that a ride can
// be repeated exactly.
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include "files/files.h"
#include "tools/sim/sim.h"

namespace {

// controls_script_load refuses larger files.
constexpr int SCRIPT_FILE_MAX = 64 << 20;  // bytes of one controls file
constexpr int SCRIPT_COLUMNS = 10;         // tick and the nine controls

// Header names must match these exactly and may come in any order; only tick is required.
const char *const COLUMN_NAMES[SCRIPT_COLUMNS] = {"tick", "throttle", "clutch", "front_brake", "rear_brake",
                                                  "steer", "sit", "back_up", "lean", "shift"};
// Control index of each column after tick.
const int COLUMN_CONTROL[SCRIPT_COLUMNS] = {-1, CONTROL_THROTTLE, CONTROL_CLUTCH, CONTROL_FRONT_BRAKE,
                                            CONTROL_REAR_BRAKE, CONTROL_STEER, CONTROL_SIT, CONTROL_BACK_UP,
                                            CONTROL_LEAN, CONTROL_SHIFT};

// Writes the formatted message into error, cut to size bytes including the terminator.
void fail(char *error, int size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(error, (size_t)size, format, args);
    va_end(args);
}

// Every row and the idle inputs start from this state. A control that the header leaves out
// therefore keeps its cleared value, and the clutch stays released.
void controls_start(ControlInputs &c) {
    controls_clear(c);
    c.clutch = 1; // lever released unless the script says otherwise
}

// Next line of the text: [begin, end) without its line end.
bool next_line(const char *&p, const char *stop, const char *&begin, const char *&end) {
    // A final line without a line end still counts. A trailing newline adds no empty line, since p
    // then equals stop.
    if (p >= stop) return false;
    begin = p;
    while (p < stop && *p != '\n') p++;
    end = p;
    if (p < stop) p++;
    // Drops the carriage return of CRLF files.
    if (end > begin && end[-1] == '\r') end--;
    return true;
}

// Only spaces and tabs may appear; an empty line is blank too.
bool blank(const char *b, const char *e) {
    for (; b < e; b++)
        if (*b != ' ' && *b != '\t') return false;
    return true;
}

// Splits a line on commas into at most `max` trimmed fields.
int split(const char *b, const char *e, char fields[][64], int max, bool &too_long) {
    // Returns the count of all fields, including those past max, so that callers can spot a line
    // with too many values; only the first max are stored.
    int n = 0;
    too_long = false;
    const char *f = b;
    for (const char *p = b;; p++) {
        if (p == e || *p == ',') {
            const char *fb = f, *fe = p;
            while (fb < fe && (*fb == ' ' || *fb == '\t')) fb++;
            while (fe > fb && (fe[-1] == ' ' || fe[-1] == '\t')) fe--;
            if (n < max) {
                // Stored fields are cut to 63 characters; too_long marks the whole line once any
                // stored field reached 64.
                if (fe - fb >= 64) too_long = true;
                snprintf(fields[n], 64, "%.*s", (int)(fe - fb), fb);
            }
            n++;
            // A line ending in a comma yields a last, empty field.
            f = p + 1;
            if (p == e) break;
        }
    }
    return n;
}

} // namespace

// Reads a header line naming the columns, then one row per non-blank line. Line numbers in
// messages count from 1 and include blank lines. On any failure s holds no table and error says
// why.
bool controls_script_parse(ControlsScript &s, const char *text, size_t size, char *error, int error_size) {
    memset(&s, 0, sizeof s);
    const char *p = text, *stop = text + size;
    const char *b, *e;
    int line = 0;
    char fields[SCRIPT_COLUMNS][64];
    int column_of[SCRIPT_COLUMNS]; // field position -> column
    int columns = 0;
    bool too_long;
    // Header: the first line that is not blank.
    for (;;) {
        if (!next_line(p, stop, b, e)) {
            fail(error, error_size, "no header line naming the columns");
            return false;
        }
        line++;
        if (!blank(b, e)) break;
    }
    // The split keeps counting past SCRIPT_COLUMNS, so an eleventh name is caught here rather than
    // being dropped.
    columns = split(b, e, fields, SCRIPT_COLUMNS, too_long);
    if (columns > SCRIPT_COLUMNS) {
        fail(error, error_size, "line %d: more than %d columns", line, SCRIPT_COLUMNS);
        return false;
    }
    bool seen[SCRIPT_COLUMNS] = {};
    for (int i = 0; i < columns; i++) {
        int found = -1;
        for (int k = 0; k < SCRIPT_COLUMNS; k++)
            if (strcmp(fields[i], COLUMN_NAMES[k]) == 0) found = k;
        if (found < 0) {
            fail(error, error_size, "line %d: unknown column '%s'", line, fields[i]);
            return false;
        }
        if (seen[found]) {
            fail(error, error_size, "line %d: column '%s' named twice", line, fields[i]);
            return false;
        }
        seen[found] = true;
        column_of[i] = found;
    }
    if (!seen[0]) {
        fail(error, error_size, "line %d: no 'tick' column", line);
        return false;
    }
    // Rows: counted first so that the table is allocated once.
    int rows = 0;
    // A separate copy of the cursor is used, so the second pass starts again at the first row.
    for (const char *q = p; next_line(q, stop, b, e);)
        if (!blank(b, e)) rows++;
    if (rows > CONTROLS_MAX_ROWS) {
        fail(error, error_size, "more than %d rows", CONTROLS_MAX_ROWS);
        return false;
    }
    // Allocates at least one row, so a script with only a header still gets a non-null table with
    // count 0.
    s.rows = (ControlsRow *)calloc((size_t)(rows > 0 ? rows : 1), sizeof(ControlsRow));
    if (!s.rows) {
        fail(error, error_size, "out of memory");
        return false;
    }
    int last_tick = -1;
    while (next_line(p, stop, b, e)) {
        line++;
        if (blank(b, e)) continue;
        int n = split(b, e, fields, SCRIPT_COLUMNS, too_long);
        if (n != columns) {
            fail(error, error_size, "line %d: %d values for %d columns", line, n, columns);
            controls_script_free(s);
            return false;
        }
        // s.count stays below the allocated rows because both passes skip the same blank lines.
        ControlsRow &r = s.rows[s.count];
        controls_start(r.c);
        for (int i = 0; i < n; i++) {
            char *end = nullptr;
            errno = 0;
            double v = strtod(fields[i], &end);
            // A field that was too long fails the whole line, so the message names that line's
            // first field whatever its length.
            if (too_long || end == fields[i] || *end || errno || !std::isfinite(v)) {
                fail(error, error_size, "line %d: '%s' is not a number", line, fields[i]);
                controls_script_free(s);
                return false;
            }
            int col = column_of[i];
            if (col == 0) {
                // The tick must be whole: "12.0" is accepted as 12 and "12.5" is rejected.
                if (v != floor(v) || v < 0 || v > 2147483647.0) {
                    fail(error, error_size, "line %d: tick '%s' is not a whole number >= 0", line, fields[i]);
                    controls_script_free(s);
                    return false;
                }
                r.tick = (int)v;
            } else {
                controls_set(r.c, COLUMN_CONTROL[col], (float)v, false);
            }
        }
        // Equal ticks are allowed; only a decrease fails.
        if (r.tick < last_tick) {
            fail(error, error_size, "line %d: tick %d comes before the previous row's %d", line, r.tick, last_tick);
            controls_script_free(s);
            return false;
        }
        last_tick = r.tick;
        s.count++;
    }
    return true;
}

bool controls_script_load(ControlsScript &s, const char *path, char *error, int error_size) {
    memset(&s, 0, sizeof s);
    FileBytes b;
    if (!file_read_path(path, SCRIPT_FILE_MAX, b)) {
        fail(error, error_size, "can't open it: %s", strerror(errno));
        return false;
    }
    if (b.truncated || b.read_error) {
        fail(error, error_size, b.truncated ? "larger than %d bytes" : "can't read it", SCRIPT_FILE_MAX);
        file_bytes_free(b);
        return false;
    }
    bool ok = controls_script_parse(s, (const char *)b.data, b.size, error, error_size);
    file_bytes_free(b);
    return ok;
}

void controls_script_free(ControlsScript &s) {
    free(s.rows);
    memset(&s, 0, sizeof s);
}

// Returns the last row whose tick is at or before the given tick. s.next only moves forward, so
// calls must come in non-decreasing tick order. With rows at ticks 0 and 10, tick 5 gives the
// tick-0 row and tick 10 the tick-10 row. Of two rows with the same tick, the later wins.
const ControlInputs &controls_script_at(ControlsScript &s, int tick) {
    static ControlInputs idle; // before the first row: no input, lever released
    controls_start(idle);
    while (s.next < s.count && s.rows[s.next].tick <= tick) s.next++;
    return s.next == 0 ? idle : s.rows[s.next - 1].c;
}

// Returns 0 when ready, 2 for a bad controls file and 1 when the stock data is missing. On a
// nonzero result no table is left to free; on 0 the caller frees s.
int sim_start(ControlsScript &s, const char *controls_path) {
    memset(&s, 0, sizeof s);
    if (controls_path) {
        char error[256];
        if (!controls_script_load(s, controls_path, error, sizeof error)) {
            fprintf(stderr, "quarrow-sim: controls file %s: %s\n", controls_path, error);
            return 2;
        }
    }
    if (!sim_init_data()) {
        controls_script_free(s);
        return 1;
    }
    return 0;
}
