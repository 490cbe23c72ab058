// Recording demos: the header, the per-step sampling and blocks, message
// blocks, the stop with its backups and rename, namedemo, and the helpers
// for file names and copies.
//
// Sections:
//   [bytes]     little-endian writing, header fields
//   [record]    start, step, message, stop, name
//   [files]     backups, time-trial names, copying, old bike ids
#include "demo/demo.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include "bike/bike.h"
#include "files/files.h"
#include "files/log.h"
#include "track/track.h"

namespace {

// ---------------------------------------------------------------------------
// [bytes]
// ---------------------------------------------------------------------------
void put_int32(uint8_t *out, int32_t v) {
    // Writes least significant byte first: 0x01020304 becomes the bytes 04 03 02 01, the order
    // get_int32 in the player reads back.
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++) out[i] = (uint8_t)(u >> (8 * i));
}

// Once one write falls short, write_failed stays set and every later call returns false even when
// its own write succeeds; a size of zero or less writes nothing and returns true regardless.
// demo_record_stop reads the flag to decide whether to rename.
bool write_bytes(DemoRecorder &d, const void *data, int size) {
    if (size <= 0) return true;
    if (file_write(d.file, data, size) != size) d.write_failed = true;
    return !d.write_failed;
}

// The length goes out XORed with the previous block's length, so the player can walk the chain
// backwards: lengths 40 then 60 store 40 and then 60^40 = 20. previous_length moves on even if the
// write fails, so the chain stays consistent with what the next head assumes.
bool write_block_head(DemoRecorder &d, int length, int tick, int type) {
    uint8_t head[DEMO_BLOCK_HEAD];
    put_int32(head, length ^ d.previous_length);
    put_int32(head + 4, tick);
    head[8] = (uint8_t)type;
    d.previous_length = length;
    return write_bytes(d, head, sizeof head);
}

// A header field as written: a missing text is empty, and the characters
// that separate fields and lines are replaced so a name cannot break the
// header apart.
void field_text(const char *text, char *out, int size) {
    // Output is cut at size-1 characters and always terminated, so size must be at least 1; "a|b"
    // becomes "a_b".
    int n = 0;
    for (const char *p = text ? text : ""; *p && n < size - 1; p++)
        out[n++] = (*p == '|' || *p == '\n' || *p == '\r') ? '_' : *p;
    out[n] = 0;
}

// Kind 2 is recorded in every scope, kind 1 only in the two online scopes, kind 0 in all but
// spectating, and any other kind never.
bool recorded_kind(DemoScope scope, int kind) {
    switch (scope) {
    case DemoOnlineRacing: return kind == 0 || kind == 1 || kind == 2;
    case DemoOnlineSpectating: return kind == 1 || kind == 2;
    default: return kind == 0 || kind == 2;
    }
}

// The entry `back` places before the newest one.
const HistoryEntry &entry_back(const StateHistory &h, int back) {
    // The double modulo keeps the index non-negative: with a size of 8, head 2 and back 5 give (-3
    // % 8 + 8) % 8 = 5.
    return h.entries[((h.head - back) % HISTORY_SIZE + HISTORY_SIZE) % HISTORY_SIZE];
}

int unsaved_count(const StateHistory &h) {
    // Counts above HISTORY_SIZE are capped, since only that many entries are held.
    int u = h.unsaved < HISTORY_SIZE ? h.unsaved : HISTORY_SIZE, n = 0;
    // Entries dropped by an out-of-order insert may be among them: only
    // stored ones are written.
    for (int k = 0; k < u; k++) n += entry_back(h, k).tick >= 0;
    return n;
}

} // namespace

// ---------------------------------------------------------------------------
// [record]
// ---------------------------------------------------------------------------
void demo_recorder_init(DemoRecorder &d) {
    memset(&d, 0, sizeof d);
}

bool demo_recording(const DemoRecorder &d) {
    return d.file != nullptr;
}

bool demo_record_start(DemoRecorder &d, const char *name, bool rotate, int backups, const DemoHeader &h,
                       const DemoSlot *slots, int slot_count, DemoScope scope) {
    // A recording still open is stopped and renamed first, before the recorder is zeroed for the
    // new one.
    if (d.file) demo_record_stop(d);
    demo_recorder_init(d);
    // False here, or when the temporary file cannot be opened, leaves the recorder zeroed with no
    // file, so demo_recording reports false.
    if (!name || snprintf(d.name, sizeof d.name, "%s", name) >= (int)sizeof d.name) return false;
    if (snprintf(d.temp, sizeof d.temp, "%s%s", name, DEMO_TEMP_SUFFIX) >= (int)sizeof d.temp) return false;
    d.rotate = rotate;
    d.backups = backups < 0 ? 0 : (backups > DEMO_MAX_BACKUPS ? DEMO_MAX_BACKUPS : backups);
    d.file = file_open(d.temp, "wb");
    if (!d.file) return false;

    // A rider's position in d.slots is its index in the header and in every record's first byte;
    // at most DEMO_MAX_RIDERS are kept, the limit the player checks.
    for (int s = 0; s < slot_count && s < DEMO_MAX_RIDERS; s++)
        if (slots[s].bike && recorded_kind(scope, slots[s].kind)) d.slots[d.count++] = s;

    char track[DEMO_TRACK_SIZE];
    field_text(h.track, track, sizeof track);
    // Header write failures only set write_failed and start still returns true; the demo is then
    // refused at stop. Each rider record below ends with an empty line, which the player reads to
    // find its end.
    if (file_printf(d.file, "KZ%02d %d %d %d %d\n%s\n", DEMO_VERSION_CURRENT, d.count, h.duration, h.laps,
                    h.start_tick, track) < 0)
        d.write_failed = true;
    for (int i = 0; i < d.count; i++) {
        const DemoSlot &s = slots[d.slots[i]];
        char f[7][DEMO_FIELD_SIZE];
        const char *src[7] = {s.bike_id,       s.rider_texture, s.bike_texture, s.wheel_texture,
                              s.helmet_texture, s.number,       s.name};
        for (int k = 0; k < 7; k++) field_text(src[k], f[k], DEMO_FIELD_SIZE);
        if (file_printf(d.file, "%s|%s|%s|%s|%s\n%s\n%s\n\n", f[0], f[1], f[2], f[3], f[4], f[5], f[6]) < 0)
            d.write_failed = true;
    }
    d.previous_length = 0;
    if (file_flush(d.file) != 0) d.write_failed = true;
    return true;
}

void demo_record_step(DemoRecorder &d, StateHistory *histories, const DemoSlot *slots, int slot_count,
                      const Terrain &ground, int tick, bool force) {
    // A block is only written on ticks that pass both this test and the DEMO_BLOCK_TICKS one
    // below, unless forced.
    if (!force && tick % DEMO_SAMPLE_TICKS != 0) return;
    // Histories are indexed by slot, so slots from HISTORY_SLOTS on are never sampled.
    for (int s = 0; s < slot_count && s < HISTORY_SLOTS; s++) {
        // Replayed riders already hold the snapshots they are posed from.
        if (!slots[s].bike || (slots[s].kind != 0 && slots[s].kind != 2)) continue;
        PackedState st;
        bike_pack_state(*slots[s].bike, ground, st);
        history_insert(histories[s], st, tick);
    }
    if (!force && tick % DEMO_BLOCK_TICKS != 0) return;
    if (!d.file) return;

    int n = 0;
    // The total must be known first because the block head carries the payload length before any
    // record.
    for (int i = 0; i < d.count; i++) n += unsaved_count(histories[d.slots[i]]);
    if (n == 0) return; // an empty block would only lengthen the chain
    write_block_head(d, n * DEMO_RECORD_SIZE, tick, DemoBlockStates);
    for (int i = 0; i < d.count; i++) {
        StateHistory &h = histories[d.slots[i]];
        int u = h.unsaved < HISTORY_SIZE ? h.unsaved : HISTORY_SIZE;
        // Walking from the oldest unsaved entry to the newest writes records in tick order;
        // entries with a negative tick are skipped, matching unsaved_count.
        for (int k = u - 1; k >= 0; k--) {
            const HistoryEntry &e = entry_back(h, k);
            if (e.tick < 0) continue;
            uint8_t rec[DEMO_RECORD_SIZE];
            // Records carry the rider's position in d.slots, not the slot number.
            rec[0] = (uint8_t)i;
            put_int32(rec + 1, e.tick);
            memcpy(rec + 5, e.state.b, PACKED_STATE_SIZE);
            write_bytes(d, rec, sizeof rec);
        }
        // Reset even if writes failed, so no entry is written twice.
        h.unsaved = 0;
    }
    if (file_flush(d.file) != 0) d.write_failed = true;
}

void demo_record_message(DemoRecorder &d, const char *text, int tick) {
    if (!d.file || !text) return;
    // No terminator is written; an empty text gives a zero-length block, which the player reads
    // but does not show.
    int length = (int)strlen(text);
    write_block_head(d, length, tick, DemoBlockMessage);
    write_bytes(d, text, length);
    if (file_flush(d.file) != 0) d.write_failed = true;
}

// The file under the temporary name is closed and left on disk, never renamed.
void demo_record_discard(DemoRecorder &d) {
    if (d.file) file_close(d.file);
    d.file = nullptr;
    d.rename_to[0] = 0;
}

bool demo_record_stop(DemoRecorder &d) {
    if (!d.file) return false;
    if (file_flush(d.file) != 0) d.write_failed = true;
    file_close(d.file);
    d.file = nullptr;
    bool ok = !d.write_failed;
    if (ok) {
        // Rotation happens only after a clean recording, so a failed one leaves the backups as
        // they were.
        if (d.rotate) demo_rotate_backups(d.backups);
        // A name the home folder cannot take keeps the demo under its
        // default name rather than losing it.
        ok = (d.rename_to[0] && file_rename(d.temp, d.rename_to)) || file_rename(d.temp, d.name);
    }
    d.rename_to[0] = 0;
    return ok;
}

const char *demo_record_name(DemoRecorder &d, bool time_trial, const char *argument) {
    // Only the first whitespace-separated word of the argument is used.
    if (time_trial || !d.file) return "Not currently recording a demo";
    const char *p = argument ? argument : "";
    while (*p && isspace((unsigned char)*p)) p++;
    int len = 0;
    while (p[len] && !isspace((unsigned char)p[len])) len++;
    if (len == 0) return "No demo name given";
    // Leaves room for the seven characters of ".kzdemo" and the terminator; "my run" is stored as
    // "@demos/my.kzdemo" and "race.kzdemo" keeps its name unchanged.
    if (len + 8 > DEMO_LINE_SIZE) return "Name too long";
    const char *ext = ".kzdemo";
    bool has_ext = len >= 7 && strncmp(p + len - 7, ext, 7) == 0;
    snprintf(d.rename_to, sizeof d.rename_to, "@demos/%.*s%s", len, p, has_ext ? "" : ext);
    return "Demo name updated";
}

// ---------------------------------------------------------------------------
// [files]
// ---------------------------------------------------------------------------
void demo_backup_name(int k, char *out, int size) {
    // Two-digit numbers: 0 gives default00, 7 gives default07.
    snprintf(out, (size_t)size, "@demos/default%02d.kzdemo", k);
}

void demo_rotate_backups(int backups) {
    int n = backups < 0 ? 0 : (backups > DEMO_MAX_BACKUPS ? DEMO_MAX_BACKUPS : backups);
    char from[64], to[64];
    // Moving from the highest index down means no backup is overwritten before it is moved: with 3
    // backups, 01 goes to 02, then 00 to 01, then DEMO_DEFAULT to 00. Zero backups moves nothing.
    for (int i = n - 2; i >= 0; i--) {
        demo_backup_name(i, from, sizeof from);
        demo_backup_name(i + 1, to, sizeof to);
        file_rename(from, to);
    }
    if (n > 0) {
        demo_backup_name(0, to, sizeof to);
        file_rename(DEMO_DEFAULT, to);
    }
}

void demo_track_file(const char *track, const char *file, char *out, int size) {
    // An empty result marks a track or file name that track_file_name rejects.
    if (!track_file_name(track ? track : "", file, out, size)) out[0] = 0;
}

// Copying goes to a temporary name renamed at the end, so `to` never holds a partial copy; a read
// returning zero or less ends the copy as the end of the file would.
bool demo_copy_file(const char *from, const char *to) {
    char temp[DEMO_NAME_SIZE];
    if (snprintf(temp, sizeof temp, "%s%s", to, DEMO_TEMP_SUFFIX) >= (int)sizeof temp) return false;
    FileHandle *in = file_open(from, "rb");
    if (!in) return false;
    FileHandle *out = file_open(temp, "wb");
    if (!out) {
        file_close(in);
        return false;
    }
    char chunk[1024];
    bool ok = true;
    for (;;) {
        int n = file_read(in, chunk, sizeof chunk);
        if (n <= 0) break;
        if (file_write(out, chunk, n) != n) {
            ok = false;
            break;
        }
    }
    if (file_flush(out) != 0) ok = false;
    file_close(in);
    file_close(out);
    return ok && file_rename(temp, to);
}

const char *demo_bike_id(const char *id) {
    // Ids without an entry come back as the same pointer, which split_rider_line in the player
    // compares against to decide whether to replace the bike field.
    static const char *const renamed[][2] = {
        {"crf250", "crf250(2008)"},
        {"kx250f", "kx250f(2008)"},
        {"rmz250", "rmz250(2008)"},
        {"yz250f", "yz250f(2008)"},
    };
    for (const auto &r : renamed)
        if (strcmp(id, r[0]) == 0) return r[1];
    return id;
}

// Only regular files ending ".kzdemo.part", with a name before the suffix and unmodified for at
// least min_age seconds, are renamed; returns how many were kept.
int demo_recover_cut_recordings(int min_age) {
    char folder[FILE_PATH_MAX];
    if (!file_home_path("@demos", folder, sizeof folder)) return 0;
    DIR *d = opendir(folder);
    if (!d) return 0;
    const char *suffix = ".kzdemo.part";
    const size_t suffix_len = strlen(suffix);
    int recovered = 0;
    time_t now = time(nullptr);
    while (struct dirent *e = readdir(d)) {
        size_t len = strlen(e->d_name);
        if (len <= suffix_len || strcmp(e->d_name + len - suffix_len, suffix) != 0) continue;
        char from[FILE_PATH_MAX];
        if (snprintf(from, sizeof from, "%s/%s", folder, e->d_name) >= (int)sizeof from) continue;
        struct stat st;
        if (stat(from, &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < min_age) continue;
        // A free name: nothing already there is replaced.
        char to[FILE_PATH_MAX] = "";
        // Tries name-recovered.kzdemo, then -recovered2 up to -recovered9; a file with none of
        // these names free stays as it is.
        for (int k = 1; k < 10 && !to[0]; k++) {
            char candidate[FILE_PATH_MAX];
            char number[8] = "";
            if (k > 1) snprintf(number, sizeof number, "%d", k);
            if (snprintf(candidate, sizeof candidate, "%s/%.*s-recovered%s.kzdemo", folder,
                         (int)(len - suffix_len), e->d_name, number) >= (int)sizeof candidate)
                break;
            if (access(candidate, F_OK) != 0) memcpy(to, candidate, sizeof to);
        }
        if (!to[0] || rename(from, to) != 0) continue;
        // The path always holds the '/' put there by the format above, so strrchr finds it.
        const char *shown = strrchr(to, '/') + 1;
        message_printf("Recording cut short kept as demos/%.200s", shown);
        log_printf("Recording %s was cut short: kept as %s\n", from, to);
        recovered++;
    }
    closedir(d);
    return recovered;
}
