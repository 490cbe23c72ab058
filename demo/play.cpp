// Playing demos: the header and rider records, the read-ahead of blocks
// (and of the fixed-size records of the older format), and repositioning
// for seeks. A damaged or truncated file plays up to the damage: every
// length, index and tick read from it is checked before it is used.
//
// Sections:
//   [header]      open, parse, close
//   [read-ahead]  blocks of version 6, records of version 5
//   [rewind]      walking the block chain backwards
#include "demo/demo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "files/files.h"
#include "files/log.h"

namespace {

int32_t get_int32(const uint8_t *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// ---------------------------------------------------------------------------
// [header]
// ---------------------------------------------------------------------------
// One line that must end with a newline; the newline is removed.
bool read_line(FileHandle *f, char *buf, int size) {
    if (!file_gets(f, buf, size)) return false;
    size_t n = strlen(buf);
    if (n == 0 || buf[n - 1] != '\n') return false;
    buf[n - 1] = 0;
    if (n >= 2 && buf[n - 2] == '\r') buf[n - 2] = 0;
    return true;
}

void copy_field(char *out, int size, const char *from, size_t len) {
    if (len > (size_t)size - 1) len = (size_t)size - 1;
    memcpy(out, from, len);
    out[len] = 0;
}

// "bike|rider|bike graphics|wheel|helmet": missing fields are empty.
void split_rider_line(const char *line, DemoRiderRecord &r) {
    char *fields[5] = {r.bike, r.rider_texture, r.bike_texture, r.wheel_texture, r.helmet_texture};
    const int sizes[5] = {DEMO_BIKE_SIZE, DEMO_FIELD_SIZE, DEMO_FIELD_SIZE, DEMO_FIELD_SIZE, DEMO_FIELD_SIZE};
    const char *p = line;
    for (int k = 0; k < 5; k++) {
        const char *end = k < 4 ? strchr(p, '|') : nullptr;
        size_t len = end ? (size_t)(end - p) : strlen(p);
        copy_field(fields[k], sizes[k], p, len);
        if (!end) {
            for (int j = k + 1; j < 5; j++) fields[j][0] = 0;
            break;
        }
        p = end + 1;
    }
    const char *id = demo_bike_id(r.bike);
    if (id != r.bike) copy_field(r.bike, DEMO_BIKE_SIZE, id, strlen(id));
}

// Why a demo was refused, as the player reads it.
bool refuse(DemoPlayer &p, const char *name, const char *why) {
    message_printf("Can't play demo %.200s: %s", name, why);
    demo_play_close(p);
    return false;
}

bool parse_header(DemoPlayer &p, const char *name) {
    char line[DEMO_LINE_SIZE];
    DemoHeader &h = p.header;
    if (!read_line(p.file, line, sizeof line)) return refuse(p, name, "not a demo file");
    int v = 0, n = 0, duration = 0, laps = 0, start = DEMO_DEFAULT_START;
    int got = sscanf(line, "KZ%d %d %d %d %d", &v, &n, &duration, &laps, &start);
    if (got < 3) return refuse(p, name, "not a demo file");
    if (v == 4) return refuse(p, name, "demos of version 4 are not supported");
    if (v < 4 || v > DEMO_VERSION_CURRENT) return refuse(p, name, "unknown demo version");
    if (n < 0 || n > DEMO_MAX_RIDERS || duration < 0 || laps < 0 || start < 0 || start > DEMO_MAX_TICK)
        return refuse(p, name, "its header is damaged");
    h.version = v;
    h.rider_count = n;
    h.duration = duration;
    h.laps = laps;
    h.start_tick = start;
    if (!read_line(p.file, line, sizeof line) || strlen(line) >= sizeof h.track)
        return refuse(p, name, "its track line is damaged");
    memcpy(h.track, line, strlen(line) + 1); // fits: checked above

    p.riders = (DemoRiderRecord *)mem_alloc(sizeof(DemoRiderRecord) * (size_t)(n > 0 ? n : 1));
    memset(p.riders, 0, sizeof(DemoRiderRecord) * (size_t)(n > 0 ? n : 1));
    for (int k = 0; k < n; k++) {
        DemoRiderRecord &r = p.riders[k];
        if (!read_line(p.file, line, sizeof line)) return refuse(p, name, "its rider list is damaged");
        split_rider_line(line, r);
        if (!read_line(p.file, line, sizeof line)) return refuse(p, name, "its rider list is damaged");
        copy_field(r.number, DEMO_NUMBER_SIZE, line, strlen(line));
        if (v >= 6) {
            if (!read_line(p.file, line, sizeof line)) return refuse(p, name, "its rider list is damaged");
            copy_field(r.name, DEMO_RIDER_NAME_SIZE, line, strlen(line));
            // Lines up to and including an empty one end the record.
            do {
                if (!read_line(p.file, line, sizeof line)) return refuse(p, name, "its rider list is damaged");
            } while (line[0]);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// [read-ahead]
// ---------------------------------------------------------------------------
// Moves the read position n bytes on, by seeking where the file allows it
// and by reading otherwise. False at the end of the data.
bool skip_bytes(DemoPlayer &p, long long n) {
    if (n <= 0) return true;
    long at = file_position(p.file);
    if (at + n < (long long)0x7fffffff && file_seek(p.file, (long)(at + n))) return true;
    char scratch[1024];
    while (n > 0) {
        int want = n < (long long)sizeof scratch ? (int)n : (int)sizeof scratch;
        int got = file_read(p.file, scratch, want);
        if (got <= 0) return false;
        n -= got;
    }
    return true;
}

// Play stops at damage: the tick of the last whole block is kept so the
// player can be told how far the demo got.
void mark_damage(DemoPlayer &p) {
    p.ended = true;
    if (p.damaged) return;
    p.damaged = true;
    long long t = p.next_tick - p.tick_offset;
    p.damage_tick = p.blocks_read > 0 && t > 0 && t <= DEMO_MAX_TICK ? (int)t : 0;
}

void insert_record(DemoPlayer &p, StateHistory *histories, int index, long long tick, const uint8_t *state) {
    if (index < 0 || index >= p.header.rider_count) return;
    int slot = p.slot_of[index];
    if (slot < 0 || slot >= HISTORY_SLOTS || tick < 0 || tick > DEMO_MAX_TICK) return;
    PackedState s;
    memcpy(s.b, state, PACKED_STATE_SIZE);
    history_insert(histories[slot], s, (int)tick);
}

void read_ahead_blocks(DemoPlayer &p, StateHistory *histories, int *tick) {
    for (int blocks = 0; blocks < DEMO_BLOCKS_PER_STEP && !p.ended; blocks++) {
        if (p.next_tick > (long long)*tick + DEMO_READ_AHEAD) break;
        uint8_t head[DEMO_BLOCK_HEAD];
        int got = file_read(p.file, head, sizeof head);
        if (got != (int)sizeof head) {
            // The end of the data between blocks is the end of the demo;
            // part of a block head is a recording cut short.
            if (got > 0) mark_damage(p);
            p.ended = true;
            break;
        }
        uint32_t length = (uint32_t)get_int32(head) ^ (uint32_t)p.previous_length;
        int32_t block_tick = get_int32(head + 4);
        int type = head[8];
        // A length or tick no recording can produce is damage: play stops
        // here. So is a states block that does not hold whole records.
        if (length > 0x7fffffffu || block_tick < 0 || block_tick > DEMO_MAX_TICK ||
            (type == DemoBlockStates && length % DEMO_RECORD_SIZE != 0)) {
            mark_damage(p);
            break;
        }
        long long d = length;
        if (type == DemoBlockStates) {
            // The ghost's lap starts now: its first snapshot is lined up
            // with the clock, rather than the tick its block was written
            // at, which lies up to a block's worth of ticks later.
            bool align = false;
            if (!p.first_seen) {
                p.first_seen = true;
                p.first_tick = block_tick;
                if (p.time_trial) align = true;
                else *tick = block_tick;
            }
            for (long long k = 0; k < d / DEMO_RECORD_SIZE; k++) {
                uint8_t rec[DEMO_RECORD_SIZE];
                if (file_read(p.file, rec, sizeof rec) != (int)sizeof rec) {
                    mark_damage(p);
                    break;
                }
                long long rec_tick = get_int32(rec + 1);
                // A record of a rider the header does not list is damage.
                if (rec[0] >= p.header.rider_count || rec_tick < 0 || rec_tick > DEMO_MAX_TICK) {
                    mark_damage(p);
                    break;
                }
                if (align && rec_tick >= 0 && rec_tick <= DEMO_MAX_TICK) {
                    p.tick_offset = (int)(*tick - rec_tick);
                    p.first_tick = (int)rec_tick;
                    align = false;
                }
                insert_record(p, histories, rec[0], rec_tick + p.tick_offset, rec + 5);
            }
            if (align) p.tick_offset = *tick - block_tick;
            if (p.ended) break;
        } else if (type == DemoBlockMessage) {
            char text[DEMO_MESSAGE_MAX + 1];
            int n = d < DEMO_MESSAGE_MAX ? (int)d : DEMO_MESSAGE_MAX;
            if (file_read(p.file, text, n) != n || !skip_bytes(p, d - n)) {
                mark_damage(p);
                break;
            }
            text[n] = 0;
            if (text[0]) message(text);
            p.messages_read++;
        } else if (!skip_bytes(p, d)) {
            mark_damage(p);
            break;
        }
        p.previous_length = (int)length;
        p.position += d + DEMO_BLOCK_HEAD;
        p.next_tick = (long long)block_tick + p.tick_offset;
        p.blocks_read++;
    }
}

void read_ahead_records(DemoPlayer &p, StateHistory *histories, int *tick) {
    if (!p.first_seen) {
        // The first record of each rider belongs to the tick playback began at.
        p.first_seen = true;
        p.first_tick = *tick;
        p.next_tick = *tick;
    }
    for (int n = 0; n < DEMO_BLOCKS_PER_STEP && !p.ended; n++) {
        if (p.next_tick > (long long)*tick + DEMO_OLD_READ_AHEAD) break;
        for (int k = 0; k < p.header.rider_count; k++) {
            uint8_t rec[PACKED_STATE_SIZE];
            int got = file_read(p.file, rec, sizeof rec);
            if (got != (int)sizeof rec) {
                // Records come a whole tick at a time: anything less is a
                // recording cut short.
                if (got > 0 || k > 0) {
                    p.ended = true;
                    p.damaged = true;
                    p.damage_tick = (int)(p.next_tick > 0 ? p.next_tick - 1 : 0);
                }
                p.ended = true;
                return;
            }
            insert_record(p, histories, k, p.next_tick, rec);
        }
        p.next_tick++;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// [header] public
// ---------------------------------------------------------------------------
void demo_player_init(DemoPlayer &p) {
    memset(&p, 0, sizeof p);
    for (int &s : p.slot_of) s = -1;
}

bool demo_playing(const DemoPlayer &p) {
    return p.file != nullptr;
}

void demo_play_close(DemoPlayer &p) {
    if (p.file) file_close(p.file);
    free(p.riders);
    demo_player_init(p);
}

bool demo_play_open_handle(DemoPlayer &p, FileHandle *f, const char *name, bool time_trial) {
    demo_play_close(p);
    if (!f) return false;
    p.file = f;
    snprintf(p.name, sizeof p.name, "%s", name ? name : "");
    if (!parse_header(p, p.name)) return false;
    p.time_trial = time_trial;
    p.header_end = file_position(f);
    p.position = p.header_end;
    p.previous_length = 0;
    p.first_seen = false;
    p.next_tick = 1;
    p.tick_offset = 0;
    return true;
}

bool demo_play_open(DemoPlayer &p, const char *name, bool time_trial) {
    demo_play_close(p);
    if (!name) return false;
    FileHandle *f = file_open(name, "rb");
    if (!f) return false; // no such demo: the race simply runs without it
    return demo_play_open_handle(p, f, name, time_trial);
}

void demo_read_ahead(DemoPlayer &p, StateHistory *histories, int *tick) {
    if (!p.file) return;
    if (p.header.version >= 6) read_ahead_blocks(p, histories, tick);
    else read_ahead_records(p, histories, tick);
}

// ---------------------------------------------------------------------------
// [rewind]
// ---------------------------------------------------------------------------
bool demo_play_rewind(DemoPlayer &p, StateHistory *histories, int current, int target) {
    if (!p.file) return false;
    if (target < 0) target = 0;
    long pos;
    int prev;
    if (p.header.version >= 6 && target > current) {
        // Forwards: block heads are read and payloads skipped until the
        // block whose snapshots reach the target's read-ahead window.
        pos = p.position;
        prev = p.previous_length;
        for (;;) {
            uint8_t head[8];
            if (!file_seek(p.file, pos) || file_read(p.file, head, 8) != 8) break;
            uint32_t length = (uint32_t)get_int32(head) ^ (uint32_t)prev;
            int32_t block_tick = get_int32(head + 4);
            if (length > 0x7fffffffu || block_tick < 0 || block_tick > DEMO_MAX_TICK) break;
            if ((long long)block_tick + p.tick_offset > (long long)target - DEMO_READ_AHEAD) break;
            if ((long long)pos + DEMO_BLOCK_HEAD + length > 0x7fffffffLL) break;
            pos += DEMO_BLOCK_HEAD + (long)length;
            prev = (int)length;
        }
    } else if (p.header.version >= 6) {
        // Each block's length field is its length XOR the one before it, so
        // knowing a block's length walks the chain back. A chain that does
        // not lead back to the first block cleanly restarts from the top.
        pos = p.position;
        prev = p.previous_length;
        while (pos > p.header_end) {
            long start = pos - ((long)prev + DEMO_BLOCK_HEAD);
            uint8_t head[8];
            if (start < p.header_end || !file_seek(p.file, start) || file_read(p.file, head, 8) != 8) {
                pos = p.header_end;
                prev = 0;
                break;
            }
            int before = (int)((uint32_t)get_int32(head) ^ (uint32_t)prev);
            int32_t block_tick = get_int32(head + 4);
            pos = start;
            prev = before;
            if ((long long)block_tick + p.tick_offset <= (long long)target - DEMO_READ_AHEAD) break;
        }
        if (pos <= p.header_end) {
            pos = p.header_end;
            prev = 0;
        }
    } else {
        if (p.first_seen && target < p.first_tick) target = p.first_tick;
        long long at = p.header_end + (long long)(target - p.first_tick) * p.header.rider_count * PACKED_STATE_SIZE;
        if (at > 0x7fffffffLL) at = 0x7fffffffLL;
        pos = (long)at;
        prev = 0;
    }
    // Seeking to the end of the file or past it ends playback normally.
    if (!file_seek(p.file, pos)) {
        long end = file_position(p.file);
        (void)end;
        if (p.header.version < 6) {
            p.ended = true;
            history_reset_all(histories, HISTORY_SLOTS);
            p.next_tick = target;
            return true;
        }
        return false;
    }
    p.position = pos;
    p.previous_length = prev;
    p.next_tick = p.header.version >= 6 ? (p.first_seen ? target : 1) : target;
    p.ended = false;
    history_reset_all(histories, HISTORY_SLOTS);
    return true;
}
