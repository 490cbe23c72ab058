// The multiplayer client session: joins a race server, learns the track
// and the other riders, starts the race on the server's clock, streams the
// own rider's state and takes everyone else's, reports gate passings and
// carries chat, server commands and uploads over the reliable messages.
// One client step runs per simulation tick, before the race step.
//
// The session reaches the socket through NetIo (platform/net.h: the programs
// hand it the POSIX sockets; tests a loopback in memory) and the race
// through ClientHooks (net/client_race.cpp binds them to a RaceSession and
// its DemoSession).
//
// Sections:
//   [limits]   states, timing, sizes
//   [records]  ClientHooks, ClientSession
//   [calls]    step, connect, leave, chat, uploads, readings
#pragma once
#include <cstdint>

#include "net/packet.h"
#include "net/reliable.h"
#include "platform/net.h"

struct FileHandle;

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
enum ClientState {
    ClientContacting = 0,
    ClientSendingInfo = 3,
    ClientTrackKnown = 5,
    ClientReceivingBikes = 7,
    ClientLoaded = 9,
    ClientRacing = 11,
    ClientRestarting = 14,
    ClientLeaving = 15,
};

constexpr double CLIENT_SEND_INTERVAL = 1.0;   // s between repeats of a state's packet
constexpr double CLIENT_CHAT_INTERVAL = 2.0;   // s a chat line must wait after the previous one
constexpr double CLIENT_UPLOAD_INTERVAL = 0.25; // s between upload parts
constexpr int CLIENT_LAG_QUEUE = 1024;         // datagrams held by a simulated lag
constexpr int CLIENT_ADDRESS_SIZE = 256;       // server address request, terminator included
constexpr int CLIENT_PASSWORD_SIZE = 256;
constexpr int CLIENT_MESSAGE_SIZE = 256;       // last message kept for callers and tests
constexpr int CLIENT_KIND_LOCAL = 1;           // per-slot kinds handed to the race set-up
constexpr int CLIENT_KIND_REMOTE = 5;
constexpr int CLIENT_WATCH_BEHIND = 127;       // ticks a watching client poses riders behind
constexpr float OFF_COURSE_BIAS_DEFAULT = 10.0f;
constexpr float OFF_COURSE_SCALE_DEFAULT = 1.5f;

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
struct ClientSession;

// The race as the session changes it. Every hook may be null (then the
// session only keeps its own records).
struct ClientHooks {
    void *context;
    bool (*stock_shapes_ok)(void *context);                 // stock physics files unchanged
    bool (*track_installed)(void *context, const char *name);
    void (*histories_reset)(void *context);
    // Sets the race up from c.kinds, c.duration, c.laps, c.start_tick,
    // c.track_name and the rider infos; false when it could not be.
    bool (*race_setup)(void *context, ClientSession &c);
    const uint8_t *(*track_digest)(void *context);         // of the loaded track, nullptr none
    int (*tick)(void *context);                              // the race's current tick
    void (*set_tick)(void *context, int tick);
    bool (*replayed_bike)(void *context, int slot);         // a ReplayedRider with a bike
    void (*apply_state)(void *context, int slot, int tick, const uint8_t state[NET_STATE_SIZE]);
    bool (*has_bike)(void *context, int slot);
    int (*gates_passed)(void *context, int slot, int *last_tick); // own rider's passings
    bool (*pack_own)(void *context, int slot, uint8_t out[NET_STATE_SIZE]);
    void (*remote_gate)(void *context, int slot, int gate, int tick);
    void (*results_refresh)(void *context);
    void (*server_text)(void *context, const char *text);   // recorded into a demo
    bool (*arcade_on)(void *context);                       // the player's arcade option
    void (*arcade_off)(void *context);                      // on every local bike
    void (*rider_info)(void *context, RiderInfo &out);      // the player's current choices
    bool (*editing_rider)(void *context);                   // a menu edits the rider now
};

struct LaggedDatagram {
    double arrival;                        // s
    int size;                              // 0..NET_RECEIVE_BUFFER
    uint8_t data[NET_RECEIVE_BUFFER];
};

constexpr int CLIENT_TRACK_NAME_SIZE = 256;   // track name kept, terminator included

struct ClientSession {
    NetIo io;
    ClientHooks hooks;
    char address_request[CLIENT_ADDRESS_SIZE]; // "" none; cleared after a failed attempt
    char password[CLIENT_PASSWORD_SIZE];
    int sock;                              // -1: not connected
    NetAddress server;
    ClientState state;
    double last_send;                      // s, 0 after every state change
    int slot;                              // NET_NO_SLOT = none
    uint32_t session, race;
    int duration, laps, start_tick;        // from TrackInfo; duration in ticks, 0 = laps only
    uint8_t digest[NET_DIGEST_SIZE];       // the server's track
    char track_name[CLIENT_TRACK_NAME_SIZE];
    int race_entry;                        // NET_NO_SLOT: watching only
    int bikes_highest;                     // NET_NO_SLOT: no BikeInfo yet
    int newest_server_tick;                // 0 none
    int server_tick_estimate;              // 0 not running
    int reported_gates;                    // own passings already reported
    int own_lag;                           // ticks, from the echoed tick
    ReliableOut out;
    ReliableIn in;
    RiderInfo *riders;                     // [NET_SLOTS] rider info by slot, allocated by client_init
    int kinds[NET_SLOTS];                  // 0, CLIENT_KIND_LOCAL or CLIENT_KIND_REMOTE
    int state_tick[NET_SLOTS];             // newest state applied per slot
    int lag[NET_SLOTS];                    // round trip per slot, ticks
    float off_course_bias, off_course_scale;
    int knockout[NET_KNOCKOUT];
    bool arcade_disabled;
    bool info_changed;                     // the player changed bike or outfit
    double last_chat;                      // s, -1e9 none
    // upload
    FileHandle *upload;                    // nullptr none
    bool send_ready;
    double next_part;                      // s
    char upload_name[NET_DATAGRAM_MAX + 1]; // "namefile " + name
    // simulated lag and loss
    double fake_lag;                       // s, 0..1
    double fake_loss;                      // percent, 0..100
    LaggedDatagram *lagged;                // [CLIENT_LAG_QUEUE] ring, allocated on first use
    int lagged_head, lagged_count;
    // what was last shown
    char last_message[CLIENT_MESSAGE_SIZE];
    char leave_reason[CLIENT_MESSAGE_SIZE]; // the message that sent the session to Leaving, "" none
    long messages_shown;
};

// ---------------------------------------------------------------------------
// [calls]
// ---------------------------------------------------------------------------
// A session with no socket, the hooks and socket layer given; allocates
// the rider table.
void client_init(ClientSession &c, const NetIo &io, const ClientHooks &hooks);
void client_free(ClientSession &c);
// One simulation tick's network work.
void client_step(ClientSession &c);
// Asks for a connection at the next step ("host[:port]"); password may be
// null.
void client_request(ClientSession &c, const char *address, const char *password);
// Leaves from a menu: one Disconnect, then the reset.
void client_leave(ClientSession &c);
// The reset after Disconnected or a leave.
void client_reset(ClientSession &c);
// Simulated lag (ms, clamped to 1 s) and loss (percent, 0..100).
void client_set_fake(ClientSession &c, double lag_ms, double loss_percent);
// A typed line that is not a console command.
void client_chat(ClientSession &c, const char *text);
// The sendfile console command: its argument text.
void client_send_file(ClientSession &c, const char *argument);
// A server command text (type 24), as the reliable layer hands it over.
void client_command(ClientSession &c, const char *text, int size);
// The player changed bike or outfit.
void client_info_changed(ClientSession &c);
// Readings for the HUD and the main loop.
int client_rider_lag(const ClientSession &c, int slot);
int client_server_tick(const ClientSession &c);
bool client_connected(const ClientSession &c);
// Text of the race length: "%d minutes + %d laps", "%d minutes" or "%d laps".
void client_race_length(int duration, int laps, char *out, int size);
