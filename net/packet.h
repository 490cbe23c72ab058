// The datagrams between a multiplayer client and a race server: their
// types and layouts, encoders that write them into a byte buffer and
// decoders that read them back or refuse them, the reliable-message payloads
// carried inside, the rider's client info text and the password proof.
//
// Every integer after the type byte is 32-bit little-endian, written and
// read byte by byte. Decoders never read past the length they are given and
// hand out text and record fields as pointers into the datagram with their
// lengths; nothing is allocated.
//
// Sections:
//   [limits]    sizes, types, message types
//   [records]   decoded client and server packets, rider info
//   [bytes]     little-endian helpers and the writer
//   [client]    what a client sends, and the server's decoder of it
//   [server]    what a server sends, and the client's decoder of it
//   [text]      client info text, password proof, text fields
#pragma once
#include <cstddef>
#include <cstdint>

#include "files/toolkit.h"

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int NET_PROTOCOL_VERSION = 6;        // Welcome version this client speaks
constexpr int NET_DATAGRAM_MAX = 1023;         // longest datagram sent, and bytes read of one
constexpr int NET_RECEIVE_BUFFER = 1024;       // receive buffer (read length while lag/loss is simulated)
constexpr int NET_SLOTS = RIDER_SLOTS;         // rider slots
constexpr int NET_NO_SLOT = NO_RIDER_SLOT;     // "no slot" / "watching only"
constexpr int NET_STATE_SIZE = 39;             // one packed snapshot
constexpr int NET_STATE_RECORD = 47;           // slot, lag, tick, snapshot
constexpr int NET_STATES_HEAD = 17;            // bytes before the first States record
constexpr int NET_STATES_MAX_RECORDS = (NET_DATAGRAM_MAX - NET_STATES_HEAD) / NET_STATE_RECORD; // 21
constexpr int NET_DIGEST_SIZE = 20;            // track digest
constexpr int NET_RELIABLE_HEAD = 14;          // client Reliable header
constexpr int NET_RELIABLE_PAYLOAD = 466;      // longest reliable payload
constexpr int NET_RELIABLE_PACKET = 480;       // longest Reliable packet (head + payload)
constexpr int NET_CLIENT_INFO_HEAD = 41;       // ClientInfo bytes before its text
constexpr int NET_CLIENT_INFO_SPACE = 982;     // text space of a ClientInfo
constexpr int NET_INFO_MESSAGE_SPACE = 465;    // text space of a type-3 message
constexpr int NET_CONTACT_CONSTANT = 20;       // Contact bytes 9..12
constexpr int NET_GATES_PER_MESSAGE = (NET_RELIABLE_PAYLOAD - 8) / 12; // server type-21 records: 38
constexpr int NET_UPLOAD_PART = 256;           // raw bytes of one "sendpart -" message
constexpr int NET_KNOCKOUT = 16;               // entries of the knockout table

enum PacketType {
    PktContact = 0,        // client
    PktServerFull = 1,     // server
    PktWelcome = 2,        // server
    PktClientInfo = 3,     // client
    PktTrackInfo = 4,      // server
    PktTrackAck = 5,       // client
    PktBikeInfo = 6,       // server
    PktBikeAck = 7,        // client
    PktRaceStart = 8,      // server
    PktLoaded = 9,         // client
    PktTimeSync = 10,      // server
    PktStates = 11,        // server States; client OwnState
    PktServerValue = 13,   // server, ignored by clients
    PktRestart = 14,       // server Restart; client RestartAck
    PktDisconnect = 15,    // client Disconnect; server Disconnected
    PktServerMessage = 16, // server
    PktReliable = 17,      // both
    PktReliableAck = 18,   // both
};

enum MessageType {
    MsgClientInfo = 3,     // client: the rebuilt client info text
    MsgText = 19,          // client: a chat line; server: a line to show
    MsgGates = 21,         // gate passings
    MsgCommand = 24,       // command texts both ways
};

// Fixed lengths of what a client sends.
constexpr int NET_CONTACT_SIZE = 13;
constexpr int NET_ACK13_SIZE = 13;             // TrackAck, Loaded, RestartAck
constexpr int NET_BIKE_ACK_SIZE = 17;
constexpr int NET_OWN_STATE_SIZE = 60;
constexpr int NET_DISCONNECT_SIZE = 9;
constexpr int NET_RELIABLE_ACK_SIZE = 13;

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
// A datagram a client sent, as the server reads it. Pointers point into the
// datagram; texts are not terminated (use their lengths).
struct ClientPacket {
    int type;                  // PacketType
    bool password_set;         // Contact
    uint32_t contact_constant; // Contact: NET_CONTACT_CONSTANT from a client of this protocol
    int32_t slot;              // all but Contact (unchecked: compare with the seat)
    uint32_t session;
    uint32_t race;             // TrackAck, BikeAck, Loaded, OwnState, RestartAck
    int32_t bike_ack;          // BikeAck: highest BikeInfo slot received
    int32_t server_tick;       // OwnState: newest server tick received
    int32_t client_tick;       // OwnState: the client's tick
    uint8_t proof[4];          // ClientInfo: password proof bytes as sent
    const uint8_t *state;      // OwnState: NET_STATE_SIZE bytes
    uint32_t sequence;         // Reliable, ReliableAck
    int message_type;          // Reliable
    const uint8_t *data;       // ClientInfo text or Reliable payload
    int data_size;             // bytes at data
};

// A datagram a server sent, as the client reads it.
struct ServerPacket {
    int type;                  // PacketType
    int32_t slot;              // Welcome: assigned slot; BikeInfo: its rider; RaceStart: race entry
    uint32_t session;          // Welcome
    int32_t version;           // Welcome
    uint32_t race;             // TrackInfo .. States, Restart (new id)
    int32_t duration;          // TrackInfo: ticks, 0 = laps only
    int32_t laps;              // TrackInfo
    int32_t start_tick;        // TrackInfo: the gate drop
    const uint8_t *digest;     // TrackInfo: NET_DIGEST_SIZE bytes
    int32_t server_tick;       // TimeSync, States
    int32_t echo_tick;         // TimeSync, States: 0 = none
    int32_t record_count;      // States: as the header says (may exceed what the datagram holds)
    const uint8_t *records;    // States: the record bytes present
    int records_size;          // bytes at records
    uint32_t sequence;         // Reliable, ReliableAck
    int message_type;          // Reliable
    const uint8_t *data;       // text (TrackInfo name, BikeInfo/RaceStart info, ServerMessage) or payload
    int data_size;
};

// One States record.
struct StateRecord {
    int slot;                  // 0..65535 as sent; only < NET_SLOTS is a rider
    int lag;                   // round-trip lag, ticks
    int32_t tick;
    const uint8_t *state;      // NET_STATE_SIZE bytes
};

// The seven strings of a rider's client info.
constexpr int RIDER_BIKE_SIZE = 32;       // bike model id, terminator included
constexpr int RIDER_TEXTURE_SIZE = 256;   // texture names, terminator included
constexpr int RIDER_NUMBER_SIZE = 4;      // 3 characters kept
constexpr int RIDER_NAME_SIZE = 64;       // terminator included
struct RiderInfo {
    char bike[RIDER_BIKE_SIZE];
    char rider_texture[RIDER_TEXTURE_SIZE];
    char bike_texture[RIDER_TEXTURE_SIZE];
    char wheel_texture[RIDER_TEXTURE_SIZE];
    char helmet_texture[RIDER_TEXTURE_SIZE];
    char number[RIDER_NUMBER_SIZE];
    char name[RIDER_NAME_SIZE];
};

// One gate passing carried by a server type-21 message.
struct GatePassing {
    int32_t slot;
    int32_t gate;              // sequence position passed
    int32_t tick;
};

// ---------------------------------------------------------------------------
// [bytes]
// ---------------------------------------------------------------------------
uint32_t get_u32(const uint8_t *p);
uint16_t get_u16(const uint8_t *p);
void put_u32(uint8_t *p, uint32_t v);
void put_u16(uint8_t *p, uint16_t v);

// Appends fields to a datagram; a write that would pass `size` sets
// overflow and writes nothing.
struct PacketWriter {
    uint8_t *buf;
    int size;                  // capacity, <= NET_DATAGRAM_MAX for a datagram
    int len;                   // bytes written, 0..size
    bool overflow;
};
void writer_init(PacketWriter &w, uint8_t *buf, int size);
void writer_u8(PacketWriter &w, int v);
void writer_u32(PacketWriter &w, uint32_t v);
void writer_bytes(PacketWriter &w, const void *data, int n);
// Writes as much of the text as fits (no terminator); returns bytes written.
int writer_text(PacketWriter &w, const char *text, int max);

// ---------------------------------------------------------------------------
// [client]  Encoders return the datagram length (out holds NET_DATAGRAM_MAX).
// ---------------------------------------------------------------------------
int packet_contact(uint8_t *out, bool password_set);
int packet_client_info(uint8_t *out, int slot, uint32_t session, const uint8_t proof[4], const char *info);
// TrackAck, Loaded and RestartAck.
int packet_ack13(uint8_t *out, int type, int slot, uint32_t session, uint32_t race);
int packet_bike_ack(uint8_t *out, int slot, uint32_t session, uint32_t race, int highest);
int packet_own_state(uint8_t *out, int slot, uint32_t session, uint32_t race, int server_tick, int client_tick,
                     const uint8_t state[NET_STATE_SIZE]);
int packet_disconnect(uint8_t *out, int slot, uint32_t session);
// payload is cut to NET_RELIABLE_PAYLOAD bytes.
int packet_client_reliable(uint8_t *out, int slot, uint32_t session, uint32_t sequence, int message_type,
                           const void *payload, int size);
int packet_client_reliable_ack(uint8_t *out, int slot, uint32_t session, uint32_t sequence);
// False when the bytes are not a datagram a client sends (unknown type, too
// short, payload too long).
bool packet_decode_client(const uint8_t *data, int size, ClientPacket &out);

// ---------------------------------------------------------------------------
// [server]
// ---------------------------------------------------------------------------
int packet_server_full(uint8_t *out);
int packet_welcome(uint8_t *out, int slot, uint32_t session, int version);
int packet_track_info(uint8_t *out, uint32_t race, int duration, int laps, int start_tick,
                      const uint8_t digest[NET_DIGEST_SIZE], const char *track);
int packet_bike_info(uint8_t *out, uint32_t race, int slot, const char *info);
int packet_race_start(uint8_t *out, uint32_t race, int entry, const char *info);
int packet_time_sync(uint8_t *out, uint32_t race, int server_tick, int echo_tick);
// States header with count 0; add records with packet_states_add.
int packet_states_begin(uint8_t *out, uint32_t race, int server_tick, int echo_tick);
// Appends a record and raises the count; returns the new length, or len
// unchanged when the datagram is full.
int packet_states_add(uint8_t *out, int len, int slot, int lag, int tick, const uint8_t state[NET_STATE_SIZE]);
int packet_restart(uint8_t *out, uint32_t race);
int packet_disconnected(uint8_t *out);
int packet_server_message(uint8_t *out, const char *text);
int packet_server_reliable(uint8_t *out, uint32_t sequence, int message_type, const void *payload, int size);
int packet_server_reliable_ack(uint8_t *out, uint32_t sequence);
// False when the bytes are not a datagram a server sends.
bool packet_decode_server(const uint8_t *data, int size, ServerPacket &out);
// Record i of a decoded States packet; false when the datagram ends before
// the record is complete.
bool packet_state_record(const ServerPacket &p, int i, StateRecord &out);

// ---------------------------------------------------------------------------
// [text]
// ---------------------------------------------------------------------------
// "%s|%s|%s|%s|%s\n%s\n%s", or "%s\n%s\n%s" (bike, number, name) when the
// long form would not be shorter than `space`; always terminated within
// space bytes. Returns the text length.
int client_info_build(const RiderInfo &r, char *out, int space);
// Splits a client info text of `size` bytes (not terminated; stops at a
// zero byte) into r.
void client_info_parse(RiderInfo &r, const uint8_t *text, int size);
// The password proof of a session: the first four bytes of the digest of
// the password and the session id, reversed. All zero without a password.
void password_proof(const char *password, uint32_t session, uint8_t out[4]);
// Copies a text field of a datagram into a terminated buffer, stopping at
// a zero byte; returns the length copied.
int text_field_copy(const uint8_t *data, int size, char *out, int out_size);
// Server type-21 payload: race id, count, records. Returns payload size.
int gates_message_encode(uint8_t *out, uint32_t race, const GatePassing *p, int count);
// Reads a server type-21 payload; the count is cut to the records present
// and to `max`. False when the payload is shorter than its head.
bool gates_message_decode(const uint8_t *payload, int size, uint32_t *race, GatePassing *out, int max, int *count);
