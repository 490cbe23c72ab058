// Timing gates: reading and writing the timing_gates file, the lap sequence
// and the per-step passing test.
//
// [SECTION] reading timing_gates
// [SECTION] writing timing_gates
// [SECTION] the lap sequence
// [SECTION] the passing test and lap times
#include "track/gates.h"

#include "files/files.h"
#include "files/log.h"
#include "files/toolkit.h"
#include "track/textscan.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Slots given fewer than three names take these, and slots with exactly these names are saved
// without names.
static const char *const START_MODEL = "@startgate.jm";
static const char *const START_TEXTURE = "@startgate.ppm";
static const char *const START_SHAPE = "@startgate.shp";

//-----------------------------------------------------------------------------
// [SECTION] reading timing_gates
//-----------------------------------------------------------------------------

void gate_tables_clear(GateTables &t) {
    // All counts become zero, so the tables read as untimed until parsing fills them.
    memset(&t, 0, sizeof t);
}

static void gate_timing_clear(GateTables &t) {
    // Drops gates and both lap lists but keeps the start slots.
    t.gate_count = 0;
    t.first_lap_count = t.normal_lap_count = 0;
    t.first_lap_counted = t.normal_lap_counted = 0;
}

// Angles already in range come back unchanged; NaN fails that test and reaches the finite check.
// For example 4 gives x = 1.1366, frac = 0.1366, result 4 - 2 pi = -2.2832.
float gate_wrap_angle(float a) {
    const double pi = PI_D;
    if (a >= -pi && a <= pi) return a;
    if (!std::isfinite(a)) return 0.0f;
    double x = (a + pi) / (2.0 * pi);
    double frac = x - floor(x);
    return (float)(frac * 2.0 * pi - pi);
}

// A name from a start slot line: "null" is none, everything else is kept.
static const char *gate_slot_name(const char *name) {
    // Only the exact word "null" means no name; every other name is interned.
    return strcmp(name, "null") == 0 ? nullptr : intern(name);
}

// Reads the integers of one lap list after its keyword: at most
// MAX_LAP_REFS are kept, the rest of the list is read and dropped so that
// what follows still parses. Returns the counted references.
static int gate_read_lap(TextScan &s, int *refs, int &count, int gate_count) {
    // counted excludes the references flagged as uncounted, so a lap made only of uncounted gates
    // counts 0.
    int counted = 0;
    count = 0;
    for (;;) {
        int v = 0;
        if (!text_scan_int(s, v)) break;
        // Past the limit values are still read, so the scan ends where the list does, but they are
        // dropped.
        if (count >= MAX_LAP_REFS) continue;
        int flag = 0;
        if (v < 0) v = 0;
        // Any value from GATE_UNCOUNTED up keeps the flag, and its remainder picks the gate; a
        // plain value is a counted gate.
        if (v >= GATE_UNCOUNTED) {
            flag = GATE_UNCOUNTED;
        } else {
            counted++;
        }
        int index = v % GATE_UNCOUNTED;
        // A gate number beyond the table becomes the last gate; with no gates the index ends at 0,
        // and the timed test later clears the lists.
        if (index > gate_count - 1) index = gate_count - 1;
        if (index < 0) index = 0;
        refs[count++] = index + flag;
    }
    return counted;
}

void timing_gates_parse(GateTables &t, const char *text, size_t size, int debug_level) {
    // Cleared first, so text with neither section leaves empty, untimed tables.
    gate_tables_clear(t);
    TextScan s;
    text_scan_init(s, text, size);
    char word[GATE_NAME_SIZE];
    if (!text_scan_word(s, word, sizeof word)) {
        text_scan_close(s);
        return;
    }

    // The text may also begin with the checkpoints keyword and no start slots.
    bool checkpoints = strcmp(word, "checkpoints:") == 0;
    if (strcmp(word, "startinggate:") == 0) {
        // One slot per line; the section ends at the first line without four
        // numbers, which must be the checkpoints line.
        text_scan_skip_line(s);
        for (;;) {
            // Remembered so that reading can return into this very line when it holds the
            // checkpoints keyword.
            long line_start = text_scan_tell(s);
            char line[GATE_NAME_SIZE];
            if (!text_scan_line(s, line, sizeof line)) break; // end of text: no timing
            float x, y, z, a;
            char n1[GATE_NAME_SIZE], n2[GATE_NAME_SIZE], n3[GATE_NAME_SIZE];
            int got = sscanf(line, " [ %f %f %f ] %f %1023s %1023s %1023s", &x, &y, &z, &a, n1, n2, n3);
            if (got < 4) {
                // This line must be the checkpoints line; reading goes on
                // right after the keyword.
                int used = 0;
                // %n gives the characters read through the keyword, so gate numbers on the same
                // line are still read.
                if (sscanf(line, " %1023s%n", word, &used) == 1 && strcmp(word, "checkpoints:") == 0) {
                    text_scan_seek(s, line_start + used);
                    checkpoints = true;
                }
                break;
            }
            // Extra slots are read and dropped, so the section still ends at the right line.
            if (t.slot_count >= MAX_START_SLOTS) continue;
            StartGateSlot &slot = t.slots[t.slot_count++];
            slot.position[0] = x;
            slot.position[1] = y;
            slot.position[2] = z;
            slot.angle = gate_wrap_angle(a);
            slot.gate_object = -1;
            slot.drop = 0.0f;
            // A missing name takes the default, while "null" gives no name at all.
            slot.model = got > 4 ? gate_slot_name(n1) : START_MODEL;
            slot.texture = got > 5 ? gate_slot_name(n2) : START_TEXTURE;
            slot.shape = got > 6 ? gate_slot_name(n3) : START_SHAPE;
        }
    }
    if (!checkpoints) {
        text_scan_close(s);
        return;
    }

    // Gates may span lines; the list ends at the first text that does not fit.
    for (;;) {
        float r, p[3], d[3];
        // All seven numbers must be found, in any layout of whitespace and lines, for a gate to
        // count.
        int got = text_scan_format(s, 7, "%f [ %f %f %f ] [ %f %f %f ] ", &r, &p[0], &p[1], &p[2], &d[0], &d[1], &d[2]);
        if (got != 7) break;
        // Gates beyond the table are read and dropped so that the lap lists after them still
        // parse.
        if (t.gate_count >= MAX_TIMING_GATES) continue;
        TimingGate &g = t.gates[t.gate_count++];
        g.radius = r;
        memcpy(g.position, p, sizeof p);
        memcpy(g.direction, d, sizeof d);
    }

    // The first lap list must come straight after the gates, and the normal lap list is read only
    // after it.
    if (text_scan_word(s, word, sizeof word) && strcmp(word, "firstlap:") == 0) {
        t.first_lap_counted = gate_read_lap(s, t.first_lap, t.first_lap_count, t.gate_count);
        if (text_scan_word(s, word, sizeof word) && strcmp(word, "normallap:") == 0)
            t.normal_lap_counted = gate_read_lap(s, t.normal_lap, t.normal_lap_count, t.gate_count);
    }

    text_scan_close(s);
    // Without a usable timing setup the gates and lap lists are dropped while the start slots
    // stay.
    if (!gate_tables_timed(t)) {
        gate_timing_clear(t);
        return;
    }
    if (debug_level >= 1)
        log_printf("Found %d timing gates, first lap has %d gates, normal lap has %d\n", t.gate_count,
                   t.first_lap_count, t.normal_lap_count);
}

// False only when the file can't be read; the tables are cleared in every case.
bool timing_gates_load(GateTables &t, const char *path, int debug_level) {
    gate_tables_clear(t);
    TextFile tf;
    if (!text_file_read(tf, path)) return false;
    timing_gates_parse(t, tf.data, tf.size, debug_level);
    text_file_free(tf);
    return true;
}

bool gate_tables_timed(const GateTables &t) {
    // A lap needs at least one counted gate, so a lap of only uncounted references leaves the
    // track untimed.
    return t.gate_count > 0 && t.first_lap_count > 0 && t.normal_lap_count > 0 && t.first_lap_counted > 0 &&
           t.normal_lap_counted > 0;
}

//-----------------------------------------------------------------------------
// [SECTION] writing timing_gates
//-----------------------------------------------------------------------------

static bool gate_slot_default_names(const StartGateSlot &s) {
    return s.model && s.texture && s.shape && strcmp(s.model, START_MODEL) == 0 &&
           strcmp(s.texture, START_TEXTURE) == 0 && strcmp(s.shape, START_SHAPE) == 0;
}

// Empty sections are left out, and lap references are written with their flags, so reading the
// file back gives the same tables. Returns 1 once written, 0 when the file can't be opened.
int timing_gates_save(const GateTables &t, const char *path) {
    FileHandle *f = file_open(path, "wb");
    if (!f) {
        message("Can't open 'timing_gates'\n");
        return 0;
    }
    if (t.slot_count > 0) {
        file_puts(f, "startinggate:\n");
        for (int i = 0; i < t.slot_count; i++) {
            const StartGateSlot &s = t.slots[i];
            file_printf(f, "[%f %f %f]", s.position[0], s.position[1], s.position[2]);
            file_printf(f, " %f", s.angle);
            // Default names are left out; the reader fills them in again.
            if (gate_slot_default_names(s)) {
                file_puts(f, "\n");
            } else {
                // No name is written as "null", which the reader turns back into no name.
                file_printf(f, " %s %s %s\n", s.model ? s.model : "null", s.texture ? s.texture : "null",
                            s.shape ? s.shape : "null");
            }
        }
    }
    if (t.gate_count > 0) {
        file_puts(f, "checkpoints:\n");
        for (int i = 0; i < t.gate_count; i++) {
            const TimingGate &g = t.gates[i];
            file_printf(f, "%f ", g.radius);
            file_printf(f, "[%f %f %f]", g.position[0], g.position[1], g.position[2]);
            file_puts(f, " ");
            file_printf(f, "[%f %f %f]\n", g.direction[0], g.direction[1], g.direction[2]);
        }
    }
    if (t.first_lap_count > 0) {
        file_puts(f, "firstlap:\n");
        for (int i = 0; i < t.first_lap_count; i++) file_printf(f, "%d ", t.first_lap[i]);
        file_puts(f, "\n");
    }
    if (t.normal_lap_count > 0) {
        file_puts(f, "normallap:\n");
        for (int i = 0; i < t.normal_lap_count; i++) file_printf(f, "%d ", t.normal_lap[i]);
        file_puts(f, "\n");
    }
    file_close(f);
    return 1;
}

//-----------------------------------------------------------------------------
// [SECTION] the lap sequence
//-----------------------------------------------------------------------------

int gate_sequence_ref(const GateTables &t, int k) {
    if (!gate_tables_timed(t) || k < 0) return -1;
    if (k < t.first_lap_count) return t.first_lap[k];
    // The first lap is run once and the normal lap repeats after it: with 5 and 4 references, k =
    // 7 gives normal_lap[(7 - 5) % 4], that is normal_lap[2].
    return t.normal_lap[(k - t.first_lap_count) % t.normal_lap_count];
}

int gate_sequence_gate(const GateTables &t, int k) {
    int ref = gate_sequence_ref(t, k);
    // Strips the uncounted flag, leaving the gate index.
    return ref < 0 ? -1 : ref % GATE_UNCOUNTED;
}

bool gate_sequence_lap_end(const GateTables &t, int k) {
    // Position k closes a lap when k + 1 gates passed is a lap boundary.
    return gate_tables_timed(t) && lap_ended(k + 1, t.first_lap_count, t.normal_lap_count);
}

int gate_race_end_position(const GateTables &t, int laps) {
    // The position of the last gate of lap laps: first lap 5, normal lap 4 and 3 laps give 5 - 1 +
    // 4 x 2 = 12.
    return (int)lap_end_position(t.first_lap_count, t.normal_lap_count, laps);
}

int counted_gates(const GateTables &t, int k) {
    if (!gate_tables_timed(t) || k <= 0) return 0;
    int n = t.first_lap_count, m = t.normal_lap_count;
    int total = 0;
    int first = k < n ? k : n;
    for (int i = 0; i < first; i++) total += t.first_lap[i] < GATE_UNCOUNTED;
    if (k <= n) return total;
    int rest = k - n;
    // Whole normal laps add their counted references at once; only the part lap is walked
    // reference by reference.
    total += (rest / m) * t.normal_lap_counted;
    for (int i = 0; i < rest % m; i++) total += t.normal_lap[i] < GATE_UNCOUNTED;
    return total;
}

//-----------------------------------------------------------------------------
// [SECTION] the passing test and lap times
//-----------------------------------------------------------------------------

void gate_progress_init(GateProgress &p) {
    memset(&p, 0, sizeof p);
}

void gate_progress_free(GateProgress &p) {
    // Zeroed after freeing, so the progress can be used again or freed twice.
    free(p.passing_ticks);
    gate_progress_init(p);
}

void set_gates_passed(GateProgress &p, int k) {
    if (k < 0) k = 0;
    // Moving back reopens a finished race, and ticks recorded past the new position are forgotten.
    if (k < p.gates_passed) p.finished = false;
    p.gates_passed = k;
    if (p.tick_count > k) p.tick_count = k;
}

static int gate_tick_at(const GateProgress &p, int k) {
    // -1 means no tick was recorded at k.
    return k < p.tick_count ? p.passing_ticks[k] : -1;
}

void gate_progress_reserve(GateProgress &p, int capacity) {
    if (capacity <= p.tick_capacity) return;
    // Recorded ticks are copied into the larger table before the old one is freed.
    int *grown = (int *)mem_alloc(sizeof(int) * (size_t)capacity);
    if (p.tick_count > 0) memcpy(grown, p.passing_ticks, sizeof(int) * (size_t)p.tick_count);
    free(p.passing_ticks);
    p.passing_ticks = grown;
    p.tick_capacity = capacity;
}

void gate_progress_record(GateProgress &p, int k, int tick) {
    if (k >= p.tick_capacity) {
        // Capacity doubles from 64 until it holds k: k = 100 gives 128.
        int cap = p.tick_capacity > 0 ? p.tick_capacity : 64;
        while (cap <= k) cap *= 2;
        gate_progress_reserve(p, cap);
    }
    while (p.tick_count <= k) p.passing_ticks[p.tick_count++] = -1;
    p.passing_ticks[k] = tick;
}

bool gate_point_passes(const TimingGate &g, float x, float z) {
    float dx = x - g.position[0];
    float dz = z - g.position[2];
    // Inside the radius in x and z, height ignored, and on the side the gate's direction points
    // to.
    return dx * dx + dz * dz <= g.radius * g.radius && dx * g.direction[0] + dz * g.direction[2] >= 0.0f;
}

bool gate_passing_step(const GateTables &t, GateProgress &p, const float chassis_position[3], int tick) {
    if (p.finished || !gate_tables_timed(t)) return false;
    // Positions behind the current one are tried first, then the current one and two ahead of it.
    static const int offsets[5] = {-3, -2, 0, 1, 2};
    int s = p.gates_passed;
    bool look_behind = false;
    for (int offset : offsets) {
        int k = s + offset;
        if (k < 0) continue;
        bool never_passed = gate_tick_at(p, k) == -1;
        // Once any tried position has no tick, gates behind may be taken; a gate behind that
        // already has a tick does not pull progress back.
        if (never_passed) look_behind = true;
        const TimingGate &g = t.gates[gate_sequence_gate(t, k)];
        if (gate_point_passes(g, chassis_position[0], chassis_position[2])) {
            if (offset < 0 && !look_behind) continue;
            gate_progress_record(p, k, tick);
            // Passing sets progress just past the gate, which can go back to a missed gate or skip
            // ahead by up to two.
            p.gates_passed = k + 1;
            return true;
        }
        // No gate beyond an unpassed lap end can be taken in this step.
        if (gate_sequence_lap_end(t, k) && never_passed) break;
    }
    return false;
}

int laps_completed(const GateTables &t, const GateProgress &p) {
    if (!gate_tables_timed(t)) return 0;
    return laps_completed(p.gates_passed, t.first_lap_count, t.normal_lap_count);
}

int laps_completed(int gates_passed, int first_lap, int normal_lap) {
    // First lap 5, normal lap 4 and 13 gates passed give (13 - 5) / 4 + 1 = 3 laps.
    if (gates_passed < first_lap || normal_lap <= 0) return 0;
    return (gates_passed - first_lap) / normal_lap + 1;
}

bool lap_ended(int gates_passed, int first_lap, int normal_lap) {
    return normal_lap > 0 && gates_passed - first_lap >= 0 && (gates_passed - first_lap) % normal_lap == 0;
}

long long lap_end_position(int first_lap, int normal_lap, int lap) {
    // Done in long long so that a large lap number times the normal lap length does not overflow
    // int.
    return first_lap - 1 + (long long)normal_lap * (lap - 1);
}

int lap_time(const GateTables &t, const GateProgress &p, int lap, int race_start_tick) {
    // Lap 1 is timed from the race start; a lap whose end or start has no recorded tick gives -1.
    if (lap < 1 || lap > laps_completed(t, p)) return -1;
    int n = t.first_lap_count, m = t.normal_lap_count;
    int end = gate_tick_at(p, (int)lap_end_position(n, m, lap));
    int start = lap == 1 ? race_start_tick : gate_tick_at(p, (int)lap_end_position(n, m, lap - 1));
    if (end < 0 || start < 0) return -1;
    return end - start;
}
