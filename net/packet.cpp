// Encoders and decoders of the multiplayer datagrams, the client info text
// and the password proof.
//
// Sections:
//   [bytes]   little-endian helpers and the writer
//   [client]  client datagrams
//   [server]  server datagrams
//   [text]    client info, proof, text fields, gate messages
#include "net/packet.h"

#include <cstdio>
#include <cstring>

#include "files/digest.h"

// ---------------------------------------------------------------------------
// [bytes]
// ---------------------------------------------------------------------------
uint32_t get_u32(const uint8_t *p) {
    // Byte 0 is the lowest byte, so bytes 01 02 00 00 give 0x0201, which is 513.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint16_t get_u16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }

void put_u32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

void put_u16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void writer_init(PacketWriter &w, uint8_t *buf, int size) {
    w.buf = buf;
    w.size = size;
    w.len = 0;
    w.overflow = false;
}

// A write that does not fit is dropped whole and sets overflow, leaving len unchanged. A later,
// smaller write can still fit.
void writer_bytes(PacketWriter &w, const void *data, int n) {
    if (n <= 0) return;
    if (w.len + n > w.size) {
        w.overflow = true;
        return;
    }
    memcpy(w.buf + w.len, data, (size_t)n);
    w.len += n;
}

void writer_u8(PacketWriter &w, int v) {
    uint8_t b = (uint8_t)v;
    writer_bytes(w, &b, 1);
}

void writer_u32(PacketWriter &w, uint32_t v) {
    uint8_t b[4];
    put_u32(b, v);
    writer_bytes(w, b, 4);
}

// This copies up to max bytes, stops at the first nul and writes no terminator. The count is cut
// to the room left, so it never overflows. A null text writes nothing, and the return value is the
// number of bytes written.
int writer_text(PacketWriter &w, const char *text, int max) {
    int n = (int)strnlen(text ? text : "", (size_t)(max > 0 ? max : 0));
    if (n > w.size - w.len) n = w.size - w.len;
    writer_bytes(w, text, n);
    return n;
}

// ---------------------------------------------------------------------------
// [client]
// ---------------------------------------------------------------------------
static void head(PacketWriter &w, uint8_t *out, int type) {
    // Every datagram is capped at NET_DATAGRAM_MAX, with its type in byte 0.
    writer_init(w, out, NET_DATAGRAM_MAX);
    writer_u8(w, type);
}

// Layout: type, the password flag and seven zero bytes, then the constant at byte 9, where
// packet_decode_client reads it.
int packet_contact(uint8_t *out, bool password_set) {
    PacketWriter w;
    head(w, out, PktContact);
    const uint8_t fields[8] = {(uint8_t)(password_set ? 1 : 0), 0, 0, 0, 0, 0, 0, 0};
    writer_bytes(w, fields, 8);
    writer_u32(w, NET_CONTACT_CONSTANT);
    return w.len;
}

// Layout: type, slot, session, the proof at byte 9 and 28 reserved bytes. The info text starts at
// byte 41 with no terminator.
int packet_client_info(uint8_t *out, int slot, uint32_t session, const uint8_t proof[4], const char *info) {
    PacketWriter w;
    head(w, out, PktClientInfo);
    writer_u32(w, (uint32_t)slot);
    writer_u32(w, session);
    writer_bytes(w, proof, 4);
    uint8_t reserved[28] = {};
    writer_bytes(w, reserved, sizeof reserved);
    writer_text(w, info, NET_CLIENT_INFO_SPACE);
    return w.len;
}

// 13 bytes: type, slot, session and race.
int packet_ack13(uint8_t *out, int type, int slot, uint32_t session, uint32_t race) {
    PacketWriter w;
    head(w, out, type);
    writer_u32(w, (uint32_t)slot);
    writer_u32(w, session);
    writer_u32(w, race);
    return w.len;
}

// highest is written with put_u32 past the writer, at byte 13, so out needs 17 bytes.
int packet_bike_ack(uint8_t *out, int slot, uint32_t session, uint32_t race, int highest) {
    int n = packet_ack13(out, PktBikeAck, slot, session, race);
    put_u32(out + n, (uint32_t)highest);
    return n + 4;
}

// The race sits at byte 9, the server tick at 13, the client tick at 17 and the state from 21,
// matching the PktStates case of packet_decode_client.
int packet_own_state(uint8_t *out, int slot, uint32_t session, uint32_t race, int server_tick, int client_tick,
                     const uint8_t state[NET_STATE_SIZE]) {
    PacketWriter w;
    head(w, out, PktStates);
    writer_u32(w, (uint32_t)slot);
    writer_u32(w, session);
    writer_u32(w, race);
    writer_u32(w, (uint32_t)server_tick);
    writer_u32(w, (uint32_t)client_tick);
    writer_bytes(w, state, NET_STATE_SIZE);
    return w.len;
}

int packet_disconnect(uint8_t *out, int slot, uint32_t session) {
    PacketWriter w;
    head(w, out, PktDisconnect);
    writer_u32(w, (uint32_t)slot);
    writer_u32(w, session);
    return w.len;
}

// The payload is cut to NET_RELIABLE_PAYLOAD. The message type is one byte at offset 13, and the
// payload follows it.
int packet_client_reliable(uint8_t *out, int slot, uint32_t session, uint32_t sequence, int message_type,
                           const void *payload, int size) {
    if (size > NET_RELIABLE_PAYLOAD) size = NET_RELIABLE_PAYLOAD;
    PacketWriter w;
    head(w, out, PktReliable);
    writer_u32(w, (uint32_t)slot);
    writer_u32(w, session);
    writer_u32(w, sequence);
    writer_u8(w, message_type);
    writer_bytes(w, payload, size);
    return w.len;
}

int packet_client_reliable_ack(uint8_t *out, int slot, uint32_t session, uint32_t sequence) {
    PacketWriter w;
    head(w, out, PktReliableAck);
    writer_u32(w, (uint32_t)slot);
    writer_u32(w, session);
    writer_u32(w, sequence);
    return w.len;
}

// p is zeroed first, so fields a type does not carry read as zero. The data and state pointers
// point into d and live only as long as d.
bool packet_decode_client(const uint8_t *d, int size, ClientPacket &p) {
    memset(&p, 0, sizeof p);
    if (!d || size < 1 || size > NET_RECEIVE_BUFFER) return false;
    p.type = d[0];
    if (p.type == PktContact) {
        // Contact carries no slot or session: the flag is at byte 1 and the constant at byte 9.
        if (size < NET_CONTACT_SIZE) return false;
        p.password_set = d[1] != 0;
        p.contact_constant = get_u32(d + 9);
        return true;
    }
    // Every other type has the slot at byte 1 and the session at byte 5.
    if (size < 9) return false;
    p.slot = (int32_t)get_u32(d + 1);
    p.session = get_u32(d + 5);
    switch (p.type) {
    case PktDisconnect:
        return true;
    case PktClientInfo:
        if (size < NET_CLIENT_INFO_HEAD) return false;
        memcpy(p.proof, d + 9, 4);
        p.data = d + NET_CLIENT_INFO_HEAD;
        p.data_size = size - NET_CLIENT_INFO_HEAD;
        return true;
    case PktTrackAck:
    case PktLoaded:
    case PktRestart:
        if (size < NET_ACK13_SIZE) return false;
        p.race = get_u32(d + 9);
        return true;
    case PktBikeAck:
        if (size < NET_BIKE_ACK_SIZE) return false;
        p.race = get_u32(d + 9);
        p.bike_ack = (int32_t)get_u32(d + 13);
        return true;
    case PktStates:
        if (size < NET_OWN_STATE_SIZE) return false;
        p.race = get_u32(d + 9);
        p.server_tick = (int32_t)get_u32(d + 13);
        p.client_tick = (int32_t)get_u32(d + 17);
        p.state = d + 21;
        return true;
    case PktReliable:
        // Reliable datagrams are also bounded above, so data_size never exceeds
        // NET_RELIABLE_PAYLOAD.
        if (size < NET_RELIABLE_HEAD || size > NET_RELIABLE_HEAD + NET_RELIABLE_PAYLOAD) return false;
        p.sequence = get_u32(d + 9);
        p.message_type = d[13];
        p.data = d + NET_RELIABLE_HEAD;
        p.data_size = size - NET_RELIABLE_HEAD;
        return true;
    case PktReliableAck:
        if (size < NET_RELIABLE_ACK_SIZE) return false;
        p.sequence = get_u32(d + 9);
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// [server]
// ---------------------------------------------------------------------------
int packet_server_full(uint8_t *out) {
    // A single type byte with no fields.
    out[0] = PktServerFull;
    return 1;
}

int packet_welcome(uint8_t *out, int slot, uint32_t session, int version) {
    PacketWriter w;
    head(w, out, PktWelcome);
    writer_u32(w, (uint32_t)slot);
    writer_u32(w, session);
    writer_u32(w, (uint32_t)version);
    return w.len;
}

// Race, duration, laps and start tick fill bytes 1 to 16 and the digest starts at 17. The decoder
// expects the track name from byte 37.
int packet_track_info(uint8_t *out, uint32_t race, int duration, int laps, int start_tick,
                      const uint8_t digest[NET_DIGEST_SIZE], const char *track) {
    PacketWriter w;
    head(w, out, PktTrackInfo);
    writer_u32(w, race);
    writer_u32(w, (uint32_t)duration);
    writer_u32(w, (uint32_t)laps);
    writer_u32(w, (uint32_t)start_tick);
    writer_bytes(w, digest, NET_DIGEST_SIZE);
    writer_text(w, track, NET_DATAGRAM_MAX);
    return w.len;
}

int packet_bike_info(uint8_t *out, uint32_t race, int slot, const char *info) {
    PacketWriter w;
    head(w, out, PktBikeInfo);
    writer_u32(w, race);
    writer_u32(w, (uint32_t)slot);
    writer_text(w, info, NET_DATAGRAM_MAX);
    return w.len;
}

int packet_race_start(uint8_t *out, uint32_t race, int entry, const char *info) {
    PacketWriter w;
    head(w, out, PktRaceStart);
    writer_u32(w, race);
    writer_u32(w, (uint32_t)entry);
    writer_text(w, info, NET_DATAGRAM_MAX);
    return w.len;
}

int packet_time_sync(uint8_t *out, uint32_t race, int server_tick, int echo_tick) {
    PacketWriter w;
    head(w, out, PktTimeSync);
    writer_u32(w, race);
    writer_u32(w, (uint32_t)server_tick);
    writer_u32(w, (uint32_t)echo_tick);
    return w.len;
}

// The 17-byte header ends with a record count of zero at byte 13; packet_states_add raises it.
int packet_states_begin(uint8_t *out, uint32_t race, int server_tick, int echo_tick) {
    PacketWriter w;
    head(w, out, PktStates);
    writer_u32(w, race);
    writer_u32(w, (uint32_t)server_tick);
    writer_u32(w, (uint32_t)echo_tick);
    writer_u32(w, 0);
    return w.len;
}

// Without a header or with no room, len comes back unchanged. Otherwise an 8-byte record head and
// the state are appended and the count at byte 13 goes up by one. The lag is clamped to 0..65535,
// so -5 becomes 0 and 70000 becomes 65535.
int packet_states_add(uint8_t *out, int len, int slot, int lag, int tick, const uint8_t state[NET_STATE_SIZE]) {
    if (len < NET_STATES_HEAD || len + NET_STATE_RECORD > NET_DATAGRAM_MAX) return len;
    uint8_t *r = out + len;
    put_u16(r, (uint16_t)slot);
    put_u16(r + 2, (uint16_t)(lag < 0 ? 0 : lag > 65535 ? 65535 : lag));
    put_u32(r + 4, (uint32_t)tick);
    memcpy(r + 8, state, NET_STATE_SIZE);
    put_u32(out + 13, get_u32(out + 13) + 1);
    return len + NET_STATE_RECORD;
}

int packet_restart(uint8_t *out, uint32_t race) {
    PacketWriter w;
    head(w, out, PktRestart);
    writer_u32(w, race);
    return w.len;
}

// The server's disconnect is the bare type byte, with no slot or session.
int packet_disconnected(uint8_t *out) {
    out[0] = PktDisconnect;
    return 1;
}

int packet_server_message(uint8_t *out, const char *text) {
    PacketWriter w;
    head(w, out, PktServerMessage);
    writer_text(w, text, NET_DATAGRAM_MAX);
    return w.len;
}

// Unlike the client form there is no slot or session: the sequence is at 1, the type at 5 and the
// payload from 6.
int packet_server_reliable(uint8_t *out, uint32_t sequence, int message_type, const void *payload, int size) {
    if (size > NET_RELIABLE_PAYLOAD) size = NET_RELIABLE_PAYLOAD;
    PacketWriter w;
    head(w, out, PktReliable);
    writer_u32(w, sequence);
    writer_u8(w, message_type);
    writer_bytes(w, payload, size);
    return w.len;
}

int packet_server_reliable_ack(uint8_t *out, uint32_t sequence) {
    PacketWriter w;
    head(w, out, PktReliableAck);
    writer_u32(w, sequence);
    return w.len;
}

// The same entry checks as packet_decode_client: null, empty or oversized input is rejected and p
// is zeroed.
bool packet_decode_server(const uint8_t *d, int size, ServerPacket &p) {
    memset(&p, 0, sizeof p);
    if (!d || size < 1 || size > NET_RECEIVE_BUFFER) return false;
    p.type = d[0];
    switch (p.type) {
    case PktServerFull:
    case PktDisconnect:
        return true;
    case PktWelcome:
        if (size < 13) return false;
        p.slot = (int32_t)get_u32(d + 1);
        p.session = get_u32(d + 5);
        p.version = (int32_t)get_u32(d + 9);
        return true;
    case PktTrackInfo:
        if (size < 37) return false;
        p.race = get_u32(d + 1);
        p.duration = (int32_t)get_u32(d + 5);
        p.laps = (int32_t)get_u32(d + 9);
        p.start_tick = (int32_t)get_u32(d + 13);
        p.digest = d + 17;
        p.data = d + 37;
        p.data_size = size - 37;
        return true;
    case PktBikeInfo:
    case PktRaceStart:
        if (size < 9) return false;
        p.race = get_u32(d + 1);
        p.slot = (int32_t)get_u32(d + 5);
        p.data = d + 9;
        p.data_size = size - 9;
        return true;
    case PktTimeSync:
        if (size < 13) return false;
        p.race = get_u32(d + 1);
        p.server_tick = (int32_t)get_u32(d + 5);
        p.echo_tick = (int32_t)get_u32(d + 9);
        return true;
    case PktStates:
        if (size < NET_STATES_HEAD) return false;
        p.race = get_u32(d + 1);
        p.server_tick = (int32_t)get_u32(d + 5);
        p.echo_tick = (int32_t)get_u32(d + 9);
        // record_count is the sender's figure and is not checked against records_size here;
        // packet_state_record checks each record.
        p.record_count = (int32_t)get_u32(d + 13);
        p.records = d + NET_STATES_HEAD;
        p.records_size = size - NET_STATES_HEAD;
        return true;
    case PktServerValue:
    case PktRestart:
        if (size < 5) return false;
        p.race = get_u32(d + 1);
        return true;
    // A message has no fields after the type, so its text may be empty.
    case PktServerMessage:
        p.data = d + 1;
        p.data_size = size - 1;
        return true;
    case PktReliable:
        if (size < 6 || size > 6 + NET_RELIABLE_PAYLOAD) return false;
        p.sequence = get_u32(d + 1);
        p.message_type = d[5];
        p.data = d + 6;
        p.data_size = size - 6;
        return true;
    case PktReliableAck:
        if (size < 5) return false;
        p.sequence = get_u32(d + 1);
        return true;
    default:
        return false;
    }
}

bool packet_state_record(const ServerPacket &p, int i, StateRecord &out) {
    if (p.type != PktStates || i < 0 || !p.records) return false;
    // The offset is computed in long so a large i cannot overflow the multiplication. Record i
    // starts at i*NET_STATE_RECORD, and reading past records_size fails.
    long off = (long)i * NET_STATE_RECORD;
    if (off + NET_STATE_RECORD > p.records_size) return false;
    const uint8_t *r = p.records + off;
    out.slot = get_u16(r);
    out.lag = get_u16(r + 2);
    out.tick = (int32_t)get_u32(r + 4);
    out.state = r + 8;
    return true;
}

// ---------------------------------------------------------------------------
// [text]
// ---------------------------------------------------------------------------
int client_info_build(const RiderInfo &r, char *out, int space) {
    if (!out || space <= 0) return 0;
    // The 6 counts the four bars and two newlines. The full form is used only when it fits with
    // its terminator, so total < space.
    size_t total = strlen(r.bike) + strlen(r.rider_texture) + strlen(r.bike_texture) + strlen(r.wheel_texture) +
                   strlen(r.helmet_texture) + strlen(r.number) + strlen(r.name) + 6;
    int n;
    if (total < (size_t)space)
        n = snprintf(out, (size_t)space, "%s|%s|%s|%s|%s\n%s\n%s", r.bike, r.rider_texture, r.bike_texture,
                     r.wheel_texture, r.helmet_texture, r.number, r.name);
    else
        n = snprintf(out, (size_t)space, "%s\n%s\n%s", r.bike, r.number, r.name);
    if (n < 0) n = 0;
    // The return value is the length actually stored, never above space-1.
    if (n >= space) n = space - 1;
    return n;
}

// Copies [from, to) into a terminated field, cut to its size.
static void field_copy(char *dst, int dst_size, const uint8_t *from, const uint8_t *to) {
    // A reversed range gives an empty field.
    int n = (int)(to - from);
    if (n > dst_size - 1) n = dst_size - 1;
    if (n < 0) n = 0;
    memcpy(dst, from, (size_t)n);
    dst[n] = 0;
}

// The text ends at the first nul or at size. The first line splits on bars into up to five fields,
// then come a number line and a name line. For example "b|r\n7\nAl" gives bike b, rider texture r,
// empty other textures, number 7 and name Al, and the short form "b\n7\nAl" gives bike b.
void client_info_parse(RiderInfo &r, const uint8_t *text, int size) {
    memset(&r, 0, sizeof r);
    if (!text || size <= 0) return;
    const uint8_t *end = (const uint8_t *)memchr(text, 0, (size_t)size);
    if (!end) end = text + size;
    const uint8_t *line_end = (const uint8_t *)memchr(text, '\n', (size_t)(end - text));
    const uint8_t *first_end = line_end ? line_end : end;
    char *fields[5] = {r.bike, r.rider_texture, r.bike_texture, r.wheel_texture, r.helmet_texture};
    const int sizes[5] = {RIDER_BIKE_SIZE, RIDER_TEXTURE_SIZE, RIDER_TEXTURE_SIZE, RIDER_TEXTURE_SIZE,
                          RIDER_TEXTURE_SIZE};
    const uint8_t *p = text;
    for (int i = 0; i < 5 && p <= first_end; i++) {
        const uint8_t *bar = (const uint8_t *)memchr(p, '|', (size_t)(first_end - p));
        // The fifth field ignores bars and takes the rest of the line.
        const uint8_t *stop = (bar && i < 4) ? bar : first_end;
        field_copy(fields[i], sizes[i], p, stop);
        if (stop == first_end) break;
        p = stop + 1;
    }
    // Without a newline only the first line's fields are filled.
    if (!line_end) return;
    const uint8_t *num = line_end + 1;
    const uint8_t *num_end = (const uint8_t *)memchr(num, '\n', (size_t)(end - num));
    const uint8_t *num_stop = num_end ? num_end : end;
    field_copy(r.number, RIDER_NUMBER_SIZE, num, num_stop);
    if (!num_end) return;
    const uint8_t *name = num_end + 1;
    const uint8_t *name_end = (const uint8_t *)memchr(name, '\n', (size_t)(end - name));
    field_copy(r.name, RIDER_NAME_SIZE, name, name_end ? name_end : end);
}

void password_proof(const char *password, uint32_t session, uint8_t out[4]) {
    // A null or empty password gives four zero bytes.
    memset(out, 0, 4);
    if (!password || !password[0]) return;
    Digest d;
    digest_init(d);
    digest_update(d, password, strlen(password));
    uint8_t s[4];
    put_u32(s, session);
    // The session is added as four little-endian bytes after the password bytes.
    digest_update(d, s, 4);
    unsigned char h[DIGEST_SIZE];
    digest_final(d, h);
    // The first four digest bytes are stored in reverse order.
    out[0] = h[3];
    out[1] = h[2];
    out[2] = h[1];
    out[3] = h[0];
}

// Copying stops at a nul, at size or at out_size-1, and out is always terminated. Null data gives
// an empty string.
int text_field_copy(const uint8_t *data, int size, char *out, int out_size) {
    if (!out || out_size <= 0) return 0;
    int n = 0;
    while (data && n < size && n < out_size - 1 && data[n]) {
        out[n] = (char)data[n];
        n++;
    }
    out[n] = 0;
    return n;
}

int gates_message_encode(uint8_t *out, uint32_t race, const GatePassing *p, int count) {
    // The count is clamped to 0..NET_GATES_PER_MESSAGE. Each passing takes 12 bytes after the
    // 8-byte head, so 3 passings take 44 bytes.
    if (count > NET_GATES_PER_MESSAGE) count = NET_GATES_PER_MESSAGE;
    if (count < 0) count = 0;
    put_u32(out, race);
    put_u32(out + 4, (uint32_t)count);
    for (int i = 0; i < count; i++) {
        put_u32(out + 8 + 12 * i, (uint32_t)p[i].slot);
        put_u32(out + 12 + 12 * i, (uint32_t)p[i].gate);
        put_u32(out + 16 + 12 * i, (uint32_t)p[i].tick);
    }
    return 8 + 12 * count;
}

bool gates_message_decode(const uint8_t *payload, int size, uint32_t *race, GatePassing *out, int max, int *count) {
    *count = 0;
    // On failure *race is left unwritten.
    if (!payload || size < 8) return false;
    *race = get_u32(payload);
    uint32_t n = get_u32(payload + 4);
    // Only whole records present are read: size 40 holds (40-8)/12 = 2, even if the header says 5.
    // The count is then capped at max.
    uint32_t present = (uint32_t)(size - 8) / 12;
    if (n > present) n = present;
    if (max < 0) max = 0;
    if (n > (uint32_t)max) n = (uint32_t)max;
    for (uint32_t i = 0; i < n; i++) {
        out[i].slot = (int32_t)get_u32(payload + 8 + 12 * i);
        out[i].gate = (int32_t)get_u32(payload + 12 + 12 * i);
        out[i].tick = (int32_t)get_u32(payload + 16 + 12 * i);
    }
    *count = (int)n;
    return true;
}
