// The race server's logic, free of sockets: seats clients, checks their
// password proof, hands out the track, the other riders and the race start,
// keeps the race clock, sends time sync and state packets, relays reliable
// messages, gate passings and chat, keeps the order from the gate passings,
// and turns the races over in a rotation of tracks. The program around it
// (server/) owns the socket and calls server_receive for every datagram and
// server_tick once per race tick; datagrams go out through ServerIo.
//
// Sections:
//   [limits]   seats, tracks, timing
//   [records]  ServerTrack, ServerConfig, Seat, ServerRace, RaceServer
//   [calls]    set-up, datagrams in, ticks, standings
#pragma once
#include <cstdint>
#include <random>

#include "net/packet.h"
#include "net/reliable.h"
#include "platform/net.h"

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int SERVER_SEATS = 160;              // the most clients one server seats
constexpr int SERVER_TRACKS = 32;              // tracks in the rotation
constexpr int SERVER_NAME_SIZE = 256;          // track name, password, terminator included
constexpr int SERVER_POSITIONS = 1024;         // sequence positions remembered per rider
constexpr int SERVER_STATE_TICKS = 4;          // ticks between state packets to a client
constexpr int SERVER_SYNC_TICKS = 128;         // ticks between time syncs to a client
constexpr int SERVER_START_TICKS = 10 * 128;   // default ticks from a race's start to its gate drop
constexpr double SERVER_RESEND = 1.0;          // s between repeats of an unanswered set-up packet
constexpr double SERVER_TIMEOUT = 15.0;        // s of silence after which a seat is freed
constexpr int SERVER_FINISH_GRACE = 60 * 128;  // ticks the field has after the winner finishes
constexpr int SERVER_RESULTS_TICKS = 5 * 128;  // ticks the results stand before the next race
constexpr int SERVER_GATE_QUEUE = 256;         // gate passings waiting to be relayed to one client
constexpr int SERVER_STREAM_RECORDS = 3;       // records of riders beyond SERVER_NEAR_FT per state packet to one client
constexpr int SERVER_STREAM_SPARE = 2;         // records beyond what the stale time needs, for the nearer of them
constexpr int SERVER_STALE_TICKS = 112;        // every rider reaches every client at least this often (clients
                                               // count a rider silent for 1 s as gone)
constexpr float SERVER_NEAR_FT = 25.0f;        // riders this close to a client's focus keep full rate (up to 21):
                                               // fresh before they come within twice the reach of collisions
constexpr double SERVER_OFFER_SECONDS = 3.0;   // s a Welcome's offered slot is kept from other joins
constexpr double SERVER_REPORT_SECONDS = 60.0; // s between log lines of the server's output while clients are seated
constexpr int SERVER_REFUSAL_LINES = 10;       // refusal log lines per window, at most
constexpr double SERVER_REFUSAL_WINDOW = 60.0; // s

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
// What the server knows of a track: its name as clients look it up, its
// digest and its lap sequence lengths.
struct ServerTrack {
    char name[SERVER_NAME_SIZE];        // e.g. "tracks/rabbithill"
    uint8_t digest[NET_DIGEST_SIZE];
    int first_lap;                      // n: sequence positions of the first lap, >= 1
    int normal_lap;                     // m: positions of a later lap, >= 1
    float extent;                       // ft across the terrain (packed positions are fractions of it); 0 unknown
};

struct ServerConfig {
    NetAddress bind;                    // port NET_DEFAULT_PORT, ip 0 = every address
    char password[SERVER_NAME_SIZE];    // "" = none
    int laps;                           // >= 1
    double minutes;                     // time limit, 0 = laps only
    int slots;                          // seats offered, 1..SERVER_SEATS
    int start_ticks;                    // from a race's start to its gate drop, >= 0
    bool full_rate;                     // every rider to every client at every state packet
    int stream_records;                 // records of the farther riders per state packet, 0 = SERVER_STREAM_RECORDS
    // Race rules sent to every client as it joins (server commands).
    bool no_arcade;                     // arcade physics off
    float off_course_bias;              // s; 0: the clients' default
    float off_course_scale;             // 0: the clients' default
    char knockout[SERVER_NAME_SIZE];    // extra fall steps by crash count, "" none: "N N N ..."
};

// A Contact takes no seat: its Welcome offers a free slot and a session id
// drawn from the address and the server's secret, and the seat is taken
// only by a ClientInfo that carries them and a good password proof. An
// offer keeps its slot from other joins for a few seconds only; when every
// free slot is on offer, the oldest offer is made again, so joins that are
// never completed cannot keep a real client out.
enum SeatStage {
    SeatFree = 0,
    SeatTrack,          // TrackInfo sent, waiting for TrackAck
    SeatBikes,          // BikeInfos sent, waiting for BikeAck
    SeatStarting,       // RaceStart sent, waiting for Loaded
    SeatRacing,         // loaded: time sync and states flow
    SeatRestarting,     // Restart sent, waiting for RestartAck
};

struct Seat {
    SeatStage stage;
    NetAddress address;
    uint32_t session;
    RiderInfo info;
    char info_text[NET_CLIENT_INFO_SPACE];
    double last_heard;                  // s
    double last_send;                   // s of the last set-up packet, 0 = send now
    int bikes_highest;                  // highest BikeInfo slot sent, -1 none
    uint32_t race;                      // race id of the last TrackInfo sent to the seat
    bool has_state;
    uint8_t state[NET_STATE_SIZE];      // newest own state
    int state_tick;                     // its tick
    int lag;                            // round trip, ticks
    int echo_tick;                      // newest client tick heard, echoed back
    int next_states;                    // server tick of the next state packet
    int next_sync;                      // server tick of the next time sync
    int sent_tick[SERVER_SEATS];        // state tick of each rider last streamed to this seat, 0 none
    int sent_at[SERVER_SEATS];          // server tick it went out
    GatePassing gates_out[SERVER_GATE_QUEUE]; // passings of others still to relay
    int gates_out_count;
    // reliable messages
    ReliableOut out;
    ReliableIn in;
    // uploads
    long upload_bytes;
};

// A rider of the current race; kept when its seat empties, so the order
// still holds everyone who started.
struct ServerRider {
    bool present;                       // rides this race (race entry = its slot)
    char number[RIDER_NUMBER_SIZE];
    char bike[RIDER_BIKE_SIZE];
    int gates_passed;                   // sequence positions passed, 0..SERVER_POSITIONS
    int passing[SERVER_POSITIONS];      // tick of each position, -1 missed
    bool finished;
    // once the race is over: cutting penalties paid
    int penalty;                        // ticks left after whole laps were taken off
    int final_gates;                    // positions counted, <= gates_passed
    int final_tick;                     // tick of the last counted position plus penalty
};

struct ServerRace {
    uint32_t id;                        // 1, 2, ... ; 0 none
    int track;                          // index into RaceServer::tracks
    int duration;                       // ticks, 0 = laps only
    int laps;
    int start_tick;                     // the gate drop
    int tick;                           // server tick, 0 while nobody is seated
    bool running;                       // the clock runs (someone is seated)
    int target_laps;                    // laps the leader rides; 0 while a timed race runs
    int winner_tick;                    // tick the first rider finished, -1 none
    bool over;
    int over_tick;                      // tick the race ended
};

// Where datagrams and log lines go.
struct ServerIo {
    void *context;
    void (*send)(void *context, const NetAddress &to, const uint8_t *data, int size);
    void (*log)(void *context, const char *line);      // one line, no newline
};

struct StandingRow {
    int slot;
    int gates_passed;
    int tick;                           // tick of the last passed position, 0 none
};

struct RaceServer {
    ServerConfig config;
    ServerIo io;
    ServerTrack tracks[SERVER_TRACKS];
    int track_count;                    // 1..SERVER_TRACKS
    Seat *seats;                        // [SERVER_SEATS], allocated by server_init
    ServerRider *riders;                // [SERVER_SEATS], by slot, allocated by server_init
    ServerRace race;
    std::mt19937 rng;                   // session ids
    double now;                         // s, the time of the call in progress
    long datagrams_ignored;             // foreign, malformed or out-of-turn datagrams
    uint8_t secret[16];                 // keys the session ids offered to joins
    double *offer_time;                 // [SERVER_SEATS] s a free slot was last offered, 0 never
    NetAddress *offer_to;               // [SERVER_SEATS] to whom
    double refusal_window;              // s, start of the refusal log's window
    int refusal_lines;                  // lines logged in that window
    long refusal_quiet;                 // refusals not logged in that window
    long bytes_sent, datagrams_sent;    // everything sent, UDP and IP headers not counted
    double report_time;                 // s of the last output report, 0 none yet
    long report_bytes;                  // bytes_sent then
    int races_finished;
};

// ---------------------------------------------------------------------------
// [calls]
// ---------------------------------------------------------------------------
// Sets the server up with its tracks (at least one) and seeds the session
// ids. The seats are allocated here and freed by server_free.
bool server_init(RaceServer &s, const ServerConfig &c, const ServerTrack *tracks, int count, const ServerIo &io,
                 unsigned seed);
void server_free(RaceServer &s);
// Frees every seat and starts over with the first track (the fuzz target's
// fresh server for each input).
void server_clear(RaceServer &s);
// One datagram from `from`, at wall time now (s).
void server_receive(RaceServer &s, const NetAddress &from, const uint8_t *data, int size, double now);
// One race tick at wall time now: the clock, state packets, time syncs,
// repeats of set-up packets and reliable messages, time-outs, the end of
// the race and the next one.
void server_tick(RaceServer &s, double now);
// The running order of the race: more positions first, then the earlier
// last passing, then the lower slot. Once the race is over it is the final
// order, cutting penalties paid as every client's race pays them. Returns
// the row count.
int server_standings(const RaceServer &s, StandingRow *rows);
// Seats in use.
int server_seated(const RaceServer &s);
// Queues a line of text to every seated client (type 19).
void server_broadcast_text(RaceServer &s, const char *text);
