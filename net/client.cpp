// The multiplayer client session.
//
// Sections:
//   [helpers]   messages, sending, resets
//   [connect]   request, connect, leave, reset
//   [messages]  server reliable messages and commands
//   [receive]   datagrams from the server, simulated lag and loss
//   [racing]    gate reports, own state, client info updates
//   [step]      the client step
//   [console]   chat and uploads
#include "net/client.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/files.h"
#include "files/log.h"

// ---------------------------------------------------------------------------
// [helpers]
// ---------------------------------------------------------------------------
static void show(ClientSession &c, const char *text) {
    // Each call reaches the shared message output, keeps a copy for callers and counts it in
    // messages_shown.
    message(text);
    // At most 255 bytes are kept in the 256-byte buffer, so the terminator always fits and longer
    // text is cut.
    size_t n = strnlen(text, sizeof c.last_message - 1);
    memcpy(c.last_message, text, n);
    c.last_message[n] = 0;
    c.messages_shown++;
}

// Without a clock every time reads 0.0, so checks such as now - last_send never see time pass.
static double now_of(const ClientSession &c) { return c.io.now ? c.io.now() : 0.0; }

// sock is -1 whenever there is no connection; client_reset and client_free both set it.
static bool connected(const ClientSession &c) { return c.sock >= 0; }

// Sends a datagram; a failure shows the socket's error name and changes
// nothing else (the state's packet goes again a second later).
static bool send_bytes(ClientSession &c, const uint8_t *data, int size) {
    // With no socket or no send function nothing goes out and the caller gets false.
    if (!connected(c) || !c.io.send) return false;
    if (c.io.send(c.sock, c.server, data, size) >= 0) return true;
    // error_take may be missing or return null or ""; then the failed send shows nothing.
    const char *name = c.io.error_take ? c.io.error_take() : "";
    if (name && name[0]) {
        char text[160];
        snprintf(text, sizeof text, "sendto error (%.100s)", name);
        show(c, text);
    }
    return false;
}

// Zeroing last_send lets the new state's first packet go at the next step, once the clock has
// passed CLIENT_SEND_INTERVAL.
static void enter(ClientSession &c, ClientState s) {
    c.state = s;
    c.last_send = 0;
    // The whole message buffer is copied, so leave_reason holds whatever show stored just before,
    // such as the version mismatch text.
    if (s == ClientLeaving) memcpy(c.leave_reason, c.last_message, sizeof c.leave_reason);
}

static bool queue_message(ClientSession &c, int type, const void *payload, int size) {
    // While full_reported stays true, repeated failures show no further message.
    if (reliable_queue(c.out, type, payload, size)) return true;
    if (!c.out.full_reported) {
        c.out.full_reported = true;
        show(c, "Message queue full");
    }
    return false;
}

static void clear_race_records(ClientSession &c) {
    // Called for each accepted TrackInfo, so nothing from an earlier race survives into the next
    // one.
    memset(c.riders, 0, sizeof(RiderInfo) * NET_SLOTS);
    memset(c.kinds, 0, sizeof c.kinds);
    memset(c.state_tick, 0, sizeof c.state_tick);
    memset(c.lag, 0, sizeof c.lag);
    // With bikes_highest back at NET_NO_SLOT, the first BikeInfo of the race is accepted for any
    // slot.
    c.bikes_highest = NET_NO_SLOT;
    c.race_entry = NET_NO_SLOT;
    c.server_tick_estimate = 0;
    c.newest_server_tick = 0;
    c.reported_gates = 0;
    if (c.hooks.histories_reset) c.hooks.histories_reset(c.hooks.context);
}

// Safe to call with no upload open; upload is always left null.
static void upload_close(ClientSession &c) {
    if (c.upload) file_close(c.upload);
    c.upload = nullptr;
}

// ---------------------------------------------------------------------------
// [connect]
// ---------------------------------------------------------------------------
void client_init(ClientSession &c, const NetIo &io, const ClientHooks &hooks) {
    // Zeroing first leaves every field not set below at 0, false or null; lagged stays null until
    // a simulated datagram needs it.
    memset(&c, 0, sizeof c);
    c.io = io;
    c.hooks = hooks;
    c.sock = -1;
    c.riders = (RiderInfo *)mem_alloc(sizeof(RiderInfo) * NET_SLOTS);
    // A time far in the past lets the first chat line pass the interval check.
    c.last_chat = -1e9;
    // sock is already -1 here, so the reset closes nothing and only sets the remaining fields.
    client_reset(c);
}

void client_free(ClientSession &c) {
    // Pointers are nulled and sock set to -1, so a second client_free closes and frees nothing
    // more.
    if (connected(c) && c.io.close) c.io.close(c.sock);
    c.sock = -1;
    upload_close(c);
    free(c.riders);
    free(c.lagged);
    c.riders = nullptr;
    c.lagged = nullptr;
}

void client_reset(ClientSession &c) {
    // The reset keeps io, hooks, password, the rider table, fake lag settings and any open upload;
    // it clears the connection and race state.
    if (connected(c) && c.io.close) c.io.close(c.sock);
    c.sock = -1;
    c.slot = NET_NO_SLOT;
    c.race_entry = NET_NO_SLOT;
    c.session = c.race = 0;
    c.duration = c.laps = c.start_tick = 0;
    c.server_tick_estimate = c.newest_server_tick = c.reported_gates = 0;
    reliable_out_reset(c.out);
    reliable_in_reset(c.in);
    c.state = ClientContacting;
    c.last_send = 0;
    // An empty request keeps client_step from reconnecting after a Disconnect or a leave.
    c.address_request[0] = 0;
    c.info_changed = false;
    c.arcade_disabled = false;
    c.off_course_bias = OFF_COURSE_BIAS_DEFAULT;
    c.off_course_scale = OFF_COURSE_SCALE_DEFAULT;
    memset(c.knockout, 0, sizeof c.knockout); // a server's penalties end with its session
    // Datagrams still held by a simulated lag are dropped without being handled.
    c.lagged_head = c.lagged_count = 0;
}

void client_request(ClientSession &c, const char *address, const char *password) {
    // The "%s" form cuts long text to the buffer and turns a null argument into ""; the connection
    // itself starts at the next client_step.
    snprintf(c.address_request, sizeof c.address_request, "%s", address ? address : "");
    snprintf(c.password, sizeof c.password, "%s", password ? password : "");
}

void client_set_fake(ClientSession &c, double lag_ms, double loss_percent) {
    // Example: 250 ms gives 0.25 s, 5000 ms is clamped to 1 s, a negative lag to 0; a loss of 150
    // becomes 100.
    double lag = lag_ms / 1000.0;
    c.fake_lag = lag < 0 ? 0 : lag > 1 ? 1 : lag;
    c.fake_loss = loss_percent < 0 ? 0 : loss_percent > 100 ? 100 : loss_percent;
}

static bool client_connect(ClientSession &c) {
    // The checks run in order: stock shapes, address, socket. Each failure clears the request, so
    // client_step does not retry on every tick.
    if (c.hooks.stock_shapes_ok && !c.hooks.stock_shapes_ok(c.hooks.context)) {
        show(c, "Fixed file mismatch\n");
        c.address_request[0] = 0;
        return false;
    }
    if (!c.io.resolve || !c.io.resolve(c.address_request, NET_DEFAULT_PORT, c.server)) {
        show(c, "Can't resolve address\n");
        c.address_request[0] = 0;
        return false;
    }
    c.sock = c.io.open ? c.io.open(nullptr) : -1;
    if (c.sock < 0) {
        show(c, "Can't create socket\n");
        c.address_request[0] = 0;
        return false;
    }
    c.state = ClientContacting;
    // The first Contact goes at once; setting last_send delays its repeat by CLIENT_SEND_INTERVAL.
    c.last_send = now_of(c);
    uint8_t b[NET_DATAGRAM_MAX];
    // The contact packet tells the server whether a password is given; a failed send still leaves
    // the session connected and Contacting.
    if (send_bytes(c, b, packet_contact(b, c.password[0] != 0))) show(c, "Contacting server\n");
    return true;
}

void client_leave(ClientSession &c) {
    if (connected(c)) {
        uint8_t b[NET_DATAGRAM_MAX];
        // A single Disconnect is sent, and the reset follows whether or not it went out.
        if (send_bytes(c, b, packet_disconnect(b, c.slot, c.session))) show(c, "Disconnecting\n");
    }
    client_reset(c);
}

bool client_connected(const ClientSession &c) { return connected(c); }
int client_server_tick(const ClientSession &c) { return c.server_tick_estimate; }
int client_rider_lag(const ClientSession &c, int slot) {
    // The own slot reports own_lag from the echoed tick; other slots report the lag from their
    // state records, and an out-of-range slot reads 0.
    if (slot == c.slot && slot < NET_SLOTS) return c.own_lag;
    return slot >= 0 && slot < NET_SLOTS ? c.lag[slot] : 0;
}

void client_race_length(int duration, int laps, char *out, int size) {
    // Duration is in ticks at 128 per second: 23040 ticks is 180 s, so 3 minutes, and with 2 laps
    // the text is "3 minutes + 2 laps"; a zero duration gives "N laps".
    int minutes = (int)lround(duration / 128.0 / 60.0);
    if (duration > 0 && laps > 0) snprintf(out, (size_t)size, "%d minutes + %d laps", minutes, laps);
    else if (duration > 0) snprintf(out, (size_t)size, "%d minutes", minutes);
    else snprintf(out, (size_t)size, "%d laps", laps);
}

// ---------------------------------------------------------------------------
// [messages]
// ---------------------------------------------------------------------------
static bool word_is(const char *text, int size, const char *word) {
    int n = (int)strlen(word);
    // A prefix test only; a text shorter than the word never matches, and callers check what
    // follows the word themselves.
    return size >= n && memcmp(text, word, (size_t)n) == 0;
}

void client_command(ClientSession &c, const char *text, int size) {
    char t[NET_RELIABLE_PAYLOAD + 1];
    // The copy is always terminated, and n is measured on the copy rather than on size.
    text_field_copy((const uint8_t *)text, size, t, sizeof t);
    int n = (int)strlen(t);
    // Only the exact text matches; trailing characters make it an unknown command that is ignored.
    if (strcmp(t, "no_arcade") == 0) {
        c.arcade_disabled = true;
        // The message shows only if arcade physics was on, but arcade_off runs either way.
        if (c.hooks.arcade_on && c.hooks.arcade_on(c.hooks.context)) show(c, "Arcade physics disabled");
        if (c.hooks.arcade_off) c.hooks.arcade_off(c.hooks.context);
    } else if (word_is(t, n, "off_course_bias ")) {
        float v;
        // The offset is the length of the prefix including its space; a value that does not parse
        // leaves the setting unchanged.
        if (sscanf(t + 16, "%f", &v) == 1) c.off_course_bias = v;
    } else if (word_is(t, n, "off_course_scale ")) {
        float v;
        if (sscanf(t + 17, "%f", &v) == 1) c.off_course_scale = v;
    } else if (word_is(t, n, "knockout") && (n == 8 || isspace((unsigned char)t[8]))) {
        const char *p = t + 8;
        // Every one of the NET_KNOCKOUT entries is written: "knockout 5 x" gives 5 to each entry,
        // and "knockout" alone gives 0 to each.
        for (int i = 0; i < NET_KNOCKOUT; i++) {
            while (*p && isspace((unsigned char)*p)) p++;
            char *end = nullptr;
            long v = strtol(p, &end, 10);
            if (end == p) {
                // An entry that does not parse repeats the previous one.
                c.knockout[i] = i > 0 ? c.knockout[i - 1] : 0;
                while (*p && !isspace((unsigned char)*p)) p++;
            } else {
                // Values are clamped to plus or minus 2147483647 before narrowing to int.
                c.knockout[i] = (int)(v > 2147483647L ? 2147483647L : v < -2147483647L ? -2147483647L : v);
                p = end;
            }
        }
    } else if (strcmp(t, "sendready") == 0) {
        // send_ready lets upload_step start sending parts.
        c.send_ready = true;
    } else if (word_is(t, n, "senddenied") && (n == 10 || isspace((unsigned char)t[10]))) {
        // A denial closes the upload and forgets its name, so no namefile command follows.
        show(c, "Send file denied");
        c.send_ready = false;
        upload_close(c);
        c.upload_name[0] = 0;
    }
}

static void server_message(void *context, int type, const uint8_t *payload, int size) {
    // Called by reliable_receive for each message it hands over, with the session passed as the
    // context.
    ClientSession &c = *(ClientSession *)context;
    if (type == MsgText) {
        char text[NET_RELIABLE_PAYLOAD + 1];
        text_field_copy(payload, size, text, sizeof text);
        show(c, text);
        if (c.hooks.server_text) c.hooks.server_text(c.hooks.context, text);
    } else if (type == MsgGates) {
        GatePassing g[NET_GATES_PER_MESSAGE];
        uint32_t race = 0;
        int count = 0;
        // A message that fails to decode or belongs to another race is dropped whole.
        if (!gates_message_decode(payload, size, &race, g, NET_GATES_PER_MESSAGE, &count) || race != c.race) return;
        for (int i = 0; i < count; i++) {
            int s = g[i].slot;
            // The own slot is skipped, since its passings come from gates_passed in racing.
            if (s < 0 || s >= NET_SLOTS || s == c.slot || g[i].gate < 0) continue;
            if (c.hooks.has_bike && !c.hooks.has_bike(c.hooks.context, s)) continue;
            if (c.hooks.remote_gate) c.hooks.remote_gate(c.hooks.context, s, g[i].gate, g[i].tick);
        }
        // The results refresh once per message, even if no entry was applied.
        if (c.hooks.results_refresh) c.hooks.results_refresh(c.hooks.context);
    } else if (type == MsgCommand) {
        client_command(c, (const char *)payload, size);
    }
}

// ---------------------------------------------------------------------------
// [receive]
// ---------------------------------------------------------------------------
static bool slot_assigned(const ClientSession &c) { return c.slot < NET_SLOTS; }

static void clock_and_states(ClientSession &c, const ServerPacket &p) {
    // own_lag is the number of ticks between the echoed tick and the race's current tick; an echo
    // of 0 means none and leaves own_lag unchanged.
    int current = c.hooks.tick ? c.hooks.tick(c.hooks.context) : c.server_tick_estimate;
    if (p.echo_tick != 0) c.own_lag = current - p.echo_tick;
    if (p.type == PktStates) {
        for (int i = 0; i < p.record_count; i++) {
            StateRecord r;
            if (!packet_state_record(p, i, r)) {
                show(c, "State packet too small");
                break;
            }
            // Records naming a slot outside the table are skipped rather than ending the loop.
            if (r.slot >= NET_SLOTS) continue;
            if (c.hooks.replayed_bike && !c.hooks.replayed_bike(c.hooks.context, r.slot)) continue;
            // Older or repeated ticks are dropped, so reordered datagrams never rewind a rider;
            // state_tick is zeroed per race, so a record at tick 0 is never applied.
            if (r.tick <= c.state_tick[r.slot]) continue;
            c.state_tick[r.slot] = r.tick;
            c.lag[r.slot] = r.lag;
            if (c.hooks.apply_state) c.hooks.apply_state(c.hooks.context, r.slot, r.tick, r.state);
        }
    }
    // The race clock is set only from the first packet after a reset, while newest_server_tick is
    // still 0.
    if (c.newest_server_tick == 0 && c.hooks.set_tick) c.hooks.set_tick(c.hooks.context, p.server_tick);
    // The estimate only moves forward; client_step adds one per step between packets.
    if (p.server_tick > c.newest_server_tick) {
        c.newest_server_tick = p.server_tick;
        c.server_tick_estimate = p.server_tick;
    }
}

static void handle_datagram(ClientSession &c, const uint8_t *data, int size) {
    ServerPacket p;
    // Each packet type below is accepted only in certain states, so late or repeated packets fall
    // through without effect.
    if (!packet_decode_server(data, size, p)) return;
    uint8_t b[NET_DATAGRAM_MAX];
    char text[NET_DATAGRAM_MAX + 1];
    switch (p.type) {
    case PktServerFull:
        show(c, "Server is full\n");
        break;
    case PktWelcome:
        // Only the first Welcome counts; repeats arriving after the state has moved on are
        // ignored.
        if (c.state != ClientContacting) break;
        // An out-of-range slot becomes NET_NO_SLOT, so every later packet that needs an assigned
        // slot is dropped.
        c.slot = p.slot >= 0 && p.slot < NET_SLOTS ? p.slot : NET_NO_SLOT;
        c.session = p.session;
        if (p.version == NET_PROTOCOL_VERSION) {
            enter(c, ClientSendingInfo);
        } else {
            show(c, "Server version does not match client version\n");
            enter(c, ClientLeaving);
        }
        break;
    case PktTrackInfo: {
        if (!slot_assigned(c) || (c.state != ClientSendingInfo && c.state != ClientRestarting)) break;
        // A Restart has already stored the new race number, so a TrackInfo for any other nonzero
        // race is ignored.
        if (c.race != 0 && p.race != c.race) break;
        c.race = p.race;
        c.duration = p.duration;
        c.laps = p.laps;
        c.start_tick = p.start_tick;
        // The digest is kept for the comparison made when the race starts.
        memcpy(c.digest, p.digest, NET_DIGEST_SIZE);
        text_field_copy(p.data, p.data_size, text, sizeof text);
        if (c.hooks.track_installed && !c.hooks.track_installed(c.hooks.context, text)) {
            char line[200];
            snprintf(line, sizeof line, "Can't find track '%.150s'\n", text);
            show(c, line);
            enter(c, ClientLeaving);
            break;
        }
        // The same text is copied again, cut to the track name buffer.
        text_field_copy(p.data, p.data_size, c.track_name, sizeof c.track_name);
        clear_race_records(c);
        enter(c, ClientTrackKnown);
        break;
    }
    case PktBikeInfo: {
        if (!slot_assigned(c) || (c.state != ClientTrackKnown && c.state != ClientReceivingBikes)) break;
        if (p.race != c.race || p.slot < 0 || p.slot >= NET_SLOTS) break;
        // BikeInfo must arrive in increasing slot order: after slot 4, a repeat of 4 or an info
        // for 2 is dropped, and the acknowledgment reports 4.
        if (c.bikes_highest != NET_NO_SLOT && p.slot <= c.bikes_highest) break;
        client_info_parse(c.riders[p.slot], p.data, p.data_size);
        c.kinds[p.slot] = CLIENT_KIND_REMOTE;
        c.bikes_highest = p.slot;
        enter(c, ClientReceivingBikes);
        break;
    }
    case PktRaceStart: {
        if (!slot_assigned(c) || (c.state != ClientTrackKnown && c.state != ClientReceivingBikes)) break;
        if (p.race != c.race) break;
        // The own slot rides only if the server gave a race entry; otherwise its kind goes back to
        // 0 and the client only watches.
        c.kinds[c.slot] = CLIENT_KIND_LOCAL;
        client_info_parse(c.riders[c.slot], p.data, p.data_size);
        c.race_entry = p.slot >= 0 && p.slot < NET_SLOTS ? p.slot : NET_NO_SLOT;
        if (c.race_entry == NET_NO_SLOT) c.kinds[c.slot] = 0;
        if (c.hooks.race_setup) c.hooks.race_setup(c.hooks.context, c);
        enter(c, ClientLoaded);
        // The digest check runs after the set-up and after entering Loaded; a mismatch moves
        // straight on to Leaving.
        const uint8_t *mine = c.hooks.track_digest ? c.hooks.track_digest(c.hooks.context) : nullptr;
        if (mine && memcmp(mine, c.digest, NET_DIGEST_SIZE) != 0) {
            char line[200];
            snprintf(line, sizeof line, "Client track modified - does not match server's track (%.100s)\n",
                     c.track_name);
            show(c, line);
            enter(c, ClientLeaving);
        }
        break;
    }
    case PktTimeSync:
    case PktStates:
        // TimeSync and States are handled alike; the first one after loading shows the race length
        // and starts Racing.
        if (!slot_assigned(c) || (c.state != ClientLoaded && c.state != ClientRacing) || p.race != c.race) break;
        clock_and_states(c, p);
        if (c.state != ClientRacing) {
            client_race_length(c.duration, c.laps, text, sizeof text);
            show(c, text);
            enter(c, ClientRacing);
        }
        break;
    case PktRestart:
        // Only a higher race number restarts, so repeats of the same Restart are ignored.
        if (!slot_assigned(c) || (c.state != ClientLoaded && c.state != ClientRacing) || p.race <= c.race) break;
        c.race = p.race;
        enter(c, ClientRestarting);
        break;
    case PktDisconnect:
        show(c, "Disconnected\n");
        // The reset clears the address request, so no reconnect follows.
        client_reset(c);
        break;
    case PktServerMessage:
        text_field_copy(p.data, p.data_size, text, sizeof text);
        show(c, text);
        // show runs first, so enter stores this text as the leave reason.
        enter(c, ClientLeaving);
        break;
    case PktReliable:
        // Every arrival is acknowledged, repeats included, except one too
        // far ahead to be held: the server sends it again later.
        if (reliable_receive(c.in, p.sequence, p.message_type, p.data, p.data_size, server_message, &c))
            send_bytes(c, b, packet_client_reliable_ack(b, c.slot, c.session, p.sequence));
        break;
    case PktReliableAck:
        // An acknowledged message leaves the outgoing queue and is not sent again.
        reliable_ack(c.out, p.sequence);
        break;
    default:
        break;
    }
}

// Datagrams wait here while a lag or loss is simulated.
static void lag_push(ClientSession &c, const uint8_t *data, int size, double now) {
    // The ring is allocated on the first held datagram; once it is full, new arrivals are dropped.
    if (!c.lagged) c.lagged = (LaggedDatagram *)mem_alloc(sizeof(LaggedDatagram) * CLIENT_LAG_QUEUE);
    if (c.lagged_count >= CLIENT_LAG_QUEUE) return;
    // The tail wraps around: with head 1020 and count 10 the new entry goes at index 6.
    LaggedDatagram &d = c.lagged[(c.lagged_head + c.lagged_count) % CLIENT_LAG_QUEUE];
    d.arrival = now;
    d.size = size;
    memcpy(d.data, data, (size_t)size);
    c.lagged_count++;
}

static void receive_all(ClientSession &c) {
    bool simulated = c.fake_lag > 0 || c.fake_loss > 0;
    // Reads use the larger receive buffer while a lag or loss is simulated and NET_DATAGRAM_MAX
    // otherwise.
    int read_size = simulated ? NET_RECEIVE_BUFFER : NET_DATAGRAM_MAX;
    uint8_t buf[NET_RECEIVE_BUFFER];
    double now = now_of(c);
    // The loop drains the socket until receive returns a negative count.
    while (connected(c) && c.io.receive) {
        NetAddress from;
        int n = c.io.receive(c.sock, buf, read_size, &from);
        if (n < 0) break;
        // Datagrams from any other address or port are dropped.
        if (from.ip != c.server.ip || from.port != c.server.port) continue; // not our server
        if (simulated) {
            // Where RAND_MAX is 32767, each percent is about 327 draws in 32768: a 10 percent
            // setting drops draws below 3270, about one datagram in ten.
            if (rand() < c.fake_loss * 327) continue;
            lag_push(c, buf, n, now);
        } else {
            handle_datagram(c, buf, n);
        }
    }
    // Held datagrams are handled in arrival order, and the loop stops at the first one still too
    // young; a handled Disconnect closes the socket and ends the loop.
    while (connected(c) && c.lagged_count > 0) {
        LaggedDatagram &d = c.lagged[c.lagged_head];
        // Example: a datagram held at 10.0 s with a 0.25 s lag is handled at the first step after
        // 10.25 s.
        if (d.arrival + c.fake_lag >= now) break;
        c.lagged_head = (c.lagged_head + 1) % CLIENT_LAG_QUEUE;
        c.lagged_count--;
        handle_datagram(c, d.data, d.size);
    }
    // A pending socket error is taken and shown once after the reads.
    if (connected(c) && c.io.error_take) {
        const char *name = c.io.error_take();
        if (name && name[0]) show(c, name);
    }
}

// ---------------------------------------------------------------------------
// [racing]
// ---------------------------------------------------------------------------
static void racing(ClientSession &c) {
    // The rider counts as riding only with an assigned slot, a race entry and, if the hook is
    // given, a bike.
    bool riding = slot_assigned(c) && c.race_entry != NET_NO_SLOT &&
                  (!c.hooks.has_bike || c.hooks.has_bike(c.hooks.context, c.slot));
    if (riding && c.hooks.gates_passed) {
        int last_tick = 0;
        int count = c.hooks.gates_passed(c.hooks.context, c.slot, &last_tick);
        // Passings are reported only when their count changes; the message holds the race, the
        // index of the last gate passed (count - 1) and its tick. A drop to 0 only resets the
        // count.
        if (count != c.reported_gates) {
            c.reported_gates = count;
            if (count > 0) {
                uint8_t payload[12];
                put_u32(payload, c.race);
                put_u32(payload + 4, (uint32_t)(count - 1));
                put_u32(payload + 8, (uint32_t)last_tick);
                queue_message(c, MsgGates, payload, 12);
            }
        }
    }
    int tick = c.hooks.tick ? c.hooks.tick(c.hooks.context) : c.server_tick_estimate;
    // The own state goes out on every fourth race tick (0, 4, 8...); a pack_own that returns false
    // skips that tick, and with no hook a zeroed state is sent.
    if (riding && tick % 4 == 0) {
        uint8_t state[NET_STATE_SIZE] = {};
        if (!c.hooks.pack_own || c.hooks.pack_own(c.hooks.context, c.slot, state)) {
            uint8_t b[NET_DATAGRAM_MAX];
            send_bytes(c, b, packet_own_state(b, c.slot, c.session, c.race, c.newest_server_tick, tick, state));
        }
    }
    // The info stays pending while a menu edits the rider and goes out at a later racing step.
    if (c.info_changed && !(c.hooks.editing_rider && c.hooks.editing_rider(c.hooks.context))) {
        RiderInfo r;
        memset(&r, 0, sizeof r);
        if (c.hooks.rider_info) c.hooks.rider_info(c.hooks.context, r);
        char text[NET_INFO_MESSAGE_SPACE + 1];
        int n = client_info_build(r, text, NET_INFO_MESSAGE_SPACE + 1);
        queue_message(c, MsgClientInfo, text, n);
        c.info_changed = false;
    }
}

void client_info_changed(ClientSession &c) { c.info_changed = true; }

// ---------------------------------------------------------------------------
// [console]
// ---------------------------------------------------------------------------
void client_chat(ClientSession &c, const char *text) {
    // last_chat is set before the connection check, so a refused line still starts the wait: a
    // line at 10.0 s blocks one at 11.5 s but not one at 12.0 s.
    double now = now_of(c);
    if (now - c.last_chat < CLIENT_CHAT_INTERVAL) {
        show(c, "No one likes a spammer");
        return;
    }
    c.last_chat = now;
    if (!connected(c)) {
        show(c, "Not connected to server");
        return;
    }
    // At most NET_RELIABLE_PAYLOAD bytes are sent, without a terminator.
    queue_message(c, MsgText, text, (int)strnlen(text, NET_RELIABLE_PAYLOAD));
}

void client_send_file(ClientSession &c, const char *argument) {
    // Leading spaces are skipped; only letters, digits, '_' and '.' may follow, so the name cannot
    // leave the outgoing folder. An empty name passes this check.
    const char *name = argument ? argument : "";
    while (*name && isspace((unsigned char)*name)) name++;
    for (const char *p = name; *p; p++)
        if (!isalnum((unsigned char)*p) && *p != '_' && *p != '.') {
            show(c, "Filename may only contain alphanumeric characters, '_' or '.'");
            return;
        }
    char path[NET_DATAGRAM_MAX + 1];
    size_t len = strlen(name);
    // The limits leave room for the 10-character "@outgoing/" or the 9-character "namefile "
    // prefix, plus the terminator.
    if (len + 10 >= sizeof path || len + 9 >= sizeof c.upload_name) {
        show(c, "Filename too long");
        return;
    }
    snprintf(path, sizeof path, "@outgoing/%s", name);
    // A new send replaces any upload still open.
    if (c.upload) {
        upload_close(c);
        show(c, "Stopping previous transfer");
    }
    c.upload = file_open(path, "rb");
    if (!c.upload) {
        show(c, "Can't open file");
        return;
    }
    // upload_name is the command sent after the last part.
    snprintf(c.upload_name, sizeof c.upload_name, "namefile %s", name);
    // Only "sendfile" goes now; parts follow once the server's "sendready" command sets
    // send_ready.
    if (connected(c)) queue_message(c, MsgCommand, "sendfile", 8);
    else show(c, "Not connected to server");
    show(c, "Sending file");
}

static void upload_step(ClientSession &c, double now) {
    // One part is sent per CLIENT_UPLOAD_INTERVAL, each prefixed with the 10 bytes "sendpart -".
    if (!c.send_ready || !c.upload || now < c.next_part) return;
    c.next_part = now + CLIENT_UPLOAD_INTERVAL;
    uint8_t part[10 + NET_UPLOAD_PART];
    memcpy(part, "sendpart -", 10);
    int n = file_read(c.upload, part + 10, NET_UPLOAD_PART);
    if (n > 0) {
        if (connected(c)) queue_message(c, MsgCommand, part, 10 + n);
        else show(c, "Not connected to server");
    }
    // A short read ends the upload: the file is closed, namefile is queued and send_ready cleared.
    // If the file size is an exact multiple of the part size, the end comes with an empty read one
    // interval later.
    if (n < NET_UPLOAD_PART) {
        upload_close(c);
        if (connected(c)) queue_message(c, MsgCommand, c.upload_name, (int)strlen(c.upload_name));
        else show(c, "Not connected to server");
        c.send_ready = false;
    }
}

// ---------------------------------------------------------------------------
// [step]
// ---------------------------------------------------------------------------
void client_step(ClientSession &c) {
    if (!connected(c)) {
        // With no request nothing happens; a failed attempt clears the request, so it is tried
        // only once.
        if (!c.address_request[0]) return;
        if (!client_connect(c)) return;
    }
    // The estimate advances one tick per step once the server's clock is known.
    if (c.server_tick_estimate > 0) c.server_tick_estimate++;
    receive_all(c);
    // Handling the received datagrams may have reset the session, for example on a Disconnect.
    if (!connected(c)) return;
    double now = now_of(c);
    upload_step(c, now);
    // At most one reliable message goes out per step.
    const ReliableMessage *m = reliable_due(c.out, now);
    uint8_t b[NET_DATAGRAM_MAX];
    if (m) send_bytes(c, b, packet_client_reliable(b, c.slot, c.session, m->sequence, m->type, m->payload, m->size));
    // In Racing the per-state work runs every step; every other state repeats its packet at most
    // once per CLIENT_SEND_INTERVAL until a server reply moves it on.
    if (c.state != ClientRacing) {
        if (now - c.last_send < CLIENT_SEND_INTERVAL) return;
        c.last_send = now;
    }
    switch (c.state) {
    case ClientContacting:
        if (send_bytes(c, b, packet_contact(b, c.password[0] != 0))) show(c, "Contacting server\n");
        break;
    case ClientSendingInfo: {
        RiderInfo r;
        memset(&r, 0, sizeof r);
        if (c.hooks.rider_info) c.hooks.rider_info(c.hooks.context, r);
        char info[NET_CLIENT_INFO_SPACE];
        client_info_build(r, info, sizeof info);
        uint8_t proof[4];
        // The proof is derived from the password and the session number from the Welcome.
        password_proof(c.password, c.session, proof);
        if (send_bytes(c, b, packet_client_info(b, c.slot, c.session, proof, info))) show(c, "Sending client info\n");
        break;
    }
    case ClientTrackKnown:
        if (send_bytes(c, b, packet_ack13(b, PktTrackAck, c.slot, c.session, c.race)))
            show(c, "Sending track acknowledgment\n");
        break;
    case ClientReceivingBikes:
        // The acknowledgment names the highest slot received so far.
        if (send_bytes(c, b, packet_bike_ack(b, c.slot, c.session, c.race, c.bikes_highest))) {
            char line[64];
            snprintf(line, sizeof line, "Sending bike acknowledgment %d\n", c.bikes_highest);
            show(c, line);
        }
        break;
    case ClientLoaded:
        // Loaded repeats until a TimeSync or States packet starts Racing.
        send_bytes(c, b, packet_ack13(b, PktLoaded, c.slot, c.session, c.race));
        break;
    case ClientRacing:
        racing(c);
        break;
    case ClientRestarting:
        if (send_bytes(c, b, packet_ack13(b, PktRestart, c.slot, c.session, c.race))) show(c, "Sending restart\n");
        break;
    case ClientLeaving:
        // Leaving repeats the Disconnect each interval until a server Disconnect or client_leave
        // resets the session.
        if (send_bytes(c, b, packet_disconnect(b, c.slot, c.session))) show(c, "Disconnecting\n");
        break;
    }
}
