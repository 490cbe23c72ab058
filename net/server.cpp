// The race server's logic: seats, the set-up exchange, the race clock and
// the state stream, reliable relays, the order and the rotation of races.
//
// Sections:
//   [helpers]   sending, logging, seats
//   [races]     starting a race, the order, finishing, the rotation
//   [messages]  reliable messages from clients
//   [receive]   datagrams from clients
//   [tick]      the per-tick work
#include "net/server.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/digest.h"
#include "files/log.h"
#include "race/penalty.h"
#include "race/results.h"
#include "track/gates.h"

// ---------------------------------------------------------------------------
// [helpers]
// ---------------------------------------------------------------------------
static void send(RaceServer &s, const NetAddress &to, const uint8_t *data, int size) {
    s.bytes_sent += size;
    s.datagrams_sent++;
    if (s.io.send) s.io.send(s.io.context, to, data, size);
}

static void logf(RaceServer &s, const char *format, ...) __attribute__((format(printf, 2, 3)));
static void logf(RaceServer &s, const char *format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (s.io.log) s.io.log(s.io.context, line);
}

// A refused datagram's log line. Anyone can send datagrams, so these lines
// are limited per window and the rest only counted, so that a flood cannot
// fill the log.
static void refusal(RaceServer &s, const NetAddress &from, const char *why) {
    s.datagrams_ignored++;
    if (s.now - s.refusal_window >= SERVER_REFUSAL_WINDOW || s.now < s.refusal_window) {
        if (s.refusal_quiet > 0) logf(s, "%ld more refused datagrams not logged", s.refusal_quiet);
        s.refusal_window = s.now;
        s.refusal_lines = 0;
        s.refusal_quiet = 0;
    }
    if (s.refusal_lines >= SERVER_REFUSAL_LINES) {
        s.refusal_quiet++;
        return;
    }
    s.refusal_lines++;
    logf(s, "refused %u.%u.%u.%u:%u: %s%s", from.ip >> 24, (from.ip >> 16) & 255, (from.ip >> 8) & 255, from.ip & 255,
         from.port, why, s.refusal_lines == SERVER_REFUSAL_LINES ? " (further refusals are counted, not logged)" : "");
}

// The session id offered to a join from `from`: the same for every Contact
// from that address, unknowable without the server's secret, never 0.
static uint32_t join_session(const RaceServer &s, const NetAddress &from) {
    uint8_t text[sizeof s.secret + 6], d[DIGEST_SIZE];
    memcpy(text, s.secret, sizeof s.secret);
    put_u32(text + sizeof s.secret, from.ip);
    text[sizeof s.secret + 4] = (uint8_t)(from.port & 255);
    text[sizeof s.secret + 5] = (uint8_t)(from.port >> 8);
    digest_of(text, sizeof text, d);
    uint32_t v = get_u32(d);
    return v ? v : 1;
}

static bool same_address(const NetAddress &a, const NetAddress &b) { return a.ip == b.ip && a.port == b.port; }

static int seat_of(const RaceServer &s, const NetAddress &from) {
    for (int i = 0; i < s.config.slots; i++)
        if (s.seats[i].stage != SeatFree && same_address(s.seats[i].address, from)) return i;
    return -1;
}

static const char *seat_name(const Seat &seat) { return seat.info.name[0] ? seat.info.name : "(unnamed)"; }

// Whoever rides slot next starts with its own state ticks: every other
// seat forgets what it was sent of the slot.
static void seat_forget(RaceServer &s, int slot) {
    for (int i = 0; i < s.config.slots; i++) s.seats[i].sent_tick[slot] = 0;
}

static void seat_free(RaceServer &s, int slot, const char *why) {
    Seat &seat = s.seats[slot];
    if (seat.stage == SeatFree) return;
    seat_forget(s, slot);
    logf(s, "leave: slot %d '%s' #%s (%s)", slot, seat_name(seat), seat.info.number, why);
    memset(&seat, 0, sizeof seat);
    seat.stage = SeatFree;
}

static void queue_text(RaceServer &s, int slot, int type, const char *text) {
    Seat &seat = s.seats[slot];
    if (!reliable_queue(seat.out, type, text, (int)strnlen(text, NET_RELIABLE_PAYLOAD)) && !seat.out.full_reported) {
        seat.out.full_reported = true;
        logf(s, "slot %d: reliable queue full, messages dropped", slot);
    }
}

void server_broadcast_text(RaceServer &s, const char *text) {
    for (int i = 0; i < s.config.slots; i++)
        if (s.seats[i].stage >= SeatTrack) queue_text(s, i, MsgText, text);
}

int server_seated(const RaceServer &s) {
    int n = 0;
    for (int i = 0; i < s.config.slots; i++) n += s.seats[i].stage != SeatFree;
    return n;
}

// ---------------------------------------------------------------------------
// [races]
// ---------------------------------------------------------------------------
static const ServerTrack &race_track(const RaceServer &s) { return s.tracks[s.race.track]; }

static void send_track_info(RaceServer &s, int slot) {
    Seat &seat = s.seats[slot];
    uint8_t b[NET_DATAGRAM_MAX];
    const ServerTrack &t = race_track(s);
    seat.race = s.race.id;
    int n = packet_track_info(b, s.race.id, s.race.duration, s.race.laps, s.race.start_tick, t.digest, t.name);
    send(s, seat.address, b, n);
    seat.stage = SeatTrack;
    seat.last_send = s.now;
}

// A new race on track index `track`: the clock starts over and every seat
// that had loaded the previous one is told to restart.
static void race_begin(RaceServer &s, int track) {
    ServerRace &r = s.race;
    r.id++;
    r.track = track;
    r.duration = (int)(s.config.minutes * 60 * 128 + 0.5);
    r.laps = s.config.laps;
    r.start_tick = s.config.start_ticks;
    r.tick = 0;
    r.running = server_seated(s) > 0;
    r.target_laps = r.duration > 0 ? 0 : r.laps;
    r.winner_tick = -1;
    r.over = false;
    r.over_tick = 0;
    for (int i = 0; i < s.config.slots; i++) memset(&s.riders[i], 0, sizeof s.riders[i]); // no rider above the slots
    for (int i = 0; i < s.config.slots; i++) {
        Seat &seat = s.seats[i];
        // Everyone seated rides a race that starts: its line-up is open
        // until the gate drops.
        if (seat.stage >= SeatTrack) {
            ServerRider &rd = s.riders[i];
            rd.present = true;
            snprintf(rd.number, sizeof rd.number, "%s", seat.info.number);
            snprintf(rd.bike, sizeof rd.bike, "%s", seat.info.bike);
        }
        seat.has_state = false;
        seat.state_tick = 0;
        memset(seat.sent_tick, 0, sizeof seat.sent_tick);
        memset(seat.sent_at, 0, sizeof seat.sent_at);
        seat.gates_out_count = 0;
        seat.last_send = 0; // Restart goes out at the next tick
    }
    if (r.duration) logf(s, "race %u: %s, %g minutes + %d laps", r.id, race_track(s).name, s.config.minutes, r.laps);
    else logf(s, "race %u: %s, %d laps", r.id, race_track(s).name, r.laps);
}

// The final order's figures: each rider's cutting penalty, paid in laps
// where it exceeds the rider's best lap, the rest added to its last
// passing; the field's times are those of every rider of the race.
static void race_final_order(RaceServer &s) {
    PenaltyRider v[SERVER_SEATS];
    for (int i = 0; i < SERVER_SEATS; i++) {
        const ServerRider &rd = s.riders[i];
        v[i] = {rd.passing, rd.gates_passed, rd.gates_passed, rd.present};
    }
    const ServerTrack &t = race_track(s);
    PenaltyRace race = {t.first_lap, t.normal_lap, s.race.start_tick};
    for (int i = 0; i < SERVER_SEATS; i++) {
        ServerRider &rd = s.riders[i];
        if (!rd.present) continue;
        PenaltyResult p = penalty_apply(v, SERVER_SEATS, race, i);
        rd.penalty = p.penalty;
        rd.final_gates = p.gates_passed;
        rd.final_tick = p.final_tick;
    }
}

int server_standings(const RaceServer &s, StandingRow *rows) {
    int n = 0;
    for (int i = 0; i < SERVER_SEATS; i++) {
        const ServerRider &rd = s.riders[i];
        if (!rd.present) continue;
        StandingRow row = {i, rd.gates_passed, rd.gates_passed > 0 ? rd.passing[rd.gates_passed - 1] : 0};
        if (row.tick < 0) row.tick = 0;
        if (s.race.over) row = {i, rd.final_gates, rd.final_tick};
        int at = n;
        while (at > 0) {
            const StandingRow &o = rows[at - 1];
            bool before = row.gates_passed > o.gates_passed ||
                          (row.gates_passed == o.gates_passed && row.tick < o.tick);
            if (!before) break;
            rows[at] = rows[at - 1];
            at--;
        }
        rows[at] = row;
        n++;
    }
    return n;
}

static void race_log_results(RaceServer &s) {
    static StandingRow rows[SERVER_SEATS];
    int n = server_standings(s, rows);
    const ServerTrack &t = race_track(s);
    ResultsRace rr;
    memset(&rr, 0, sizeof rr);
    rr.time_limit_s = s.race.duration / 128.0;
    rr.laps = s.race.laps;
    rr.track = t.name;
    rr.start_tick = s.race.start_tick;
    rr.first_lap = t.first_lap;
    rr.normal_lap = t.normal_lap;
    char line[RESULTS_ROW_SIZE];
    logf(s, "race %u over: %d riders", s.race.id, n);
    results_format_header(line, sizeof line);
    logf(s, "%s", line);
    for (int i = 0; i < n; i++) {
        const ServerRider &rd = s.riders[rows[i].slot];
        ResultsRider r;
        r.number = rd.number;
        r.bike = rd.bike;
        r.gates_passed = rows[i].gates_passed;
        r.final_tick = rows[i].tick;
        r.passing_ticks = rd.passing;
        r.passing_count = rd.gates_passed;
        results_format_row(rr, r, line, sizeof line);
        logf(s, "%s", line);
    }
}

// Laps a rider completed before tick `limit`: its lap-end passings before it.
static int laps_before(const ServerTrack &t, const ServerRider &rd, int limit) {
    int laps = 0;
    for (int k = t.first_lap - 1; k < rd.gates_passed; k += t.normal_lap) {
        if (rd.passing[k] >= limit) break;
        if (rd.passing[k] >= 0) laps++;
    }
    return laps;
}

// Finishing, as every client's race decides it: a timed race rides on for
// the lap in progress when the time runs out plus the configured laps; a
// rider is done on reaching the target, or on ending a lap once someone
// has finished.
static void rider_finish_check(RaceServer &s, ServerRider &rd) {
    ServerRace &r = s.race;
    const ServerTrack &t = race_track(s);
    int passed = rd.gates_passed;
    if (rd.finished || !lap_ended(passed, t.first_lap, t.normal_lap)) return;
    bool someone_done = r.winner_tick >= 0;
    if (someone_done || (r.target_laps > 0 && laps_completed(passed, t.first_lap, t.normal_lap) >= r.target_laps)) {
        rd.finished = true;
        if (r.winner_tick < 0) r.winner_tick = r.tick;
    }
}

static void race_check_finish(RaceServer &s) {
    ServerRace &r = s.race;
    const ServerTrack &t = race_track(s);
    if (r.over || !r.running) return;
    if (r.duration > 0 && r.tick >= r.start_tick + r.duration) {
        // Reports from before the limit may still be arriving: the target
        // only grows.
        int limit = r.start_tick + r.duration, leader = 0;
        for (int i = 0; i < s.config.slots; i++)
            if (s.riders[i].present && laps_before(t, s.riders[i], limit) > leader)
                leader = laps_before(t, s.riders[i], limit);
        if (leader + 1 + r.laps > r.target_laps) r.target_laps = leader + 1 + r.laps;
    }
    int riders = 0, done = 0;
    for (int i = 0; i < s.config.slots; i++) {
        const ServerRider &rd = s.riders[i];
        if (!rd.present) continue;
        riders++;
        bool gone = s.seats[i].stage == SeatFree;
        if (rd.finished || gone) done++;
    }
    bool grace_over = r.winner_tick >= 0 && r.tick - r.winner_tick >= SERVER_FINISH_GRACE;
    if (riders > 0 && (done == riders || grace_over)) {
        r.over = true;
        r.over_tick = r.tick;
        s.races_finished++;
        race_final_order(s);
        race_log_results(s);
    }
}

// ---------------------------------------------------------------------------
// [messages]
// ---------------------------------------------------------------------------
struct MessageContext {
    RaceServer *server;
    int slot;
};

static void rider_gate(RaceServer &s, int slot, uint32_t race, int gate, int tick) {
    ServerRider &rd = s.riders[slot];
    if (race != s.race.id || !rd.present || rd.finished || s.race.over) return;
    if (gate < rd.gates_passed || gate >= SERVER_POSITIONS) return;
    for (int k = rd.gates_passed; k < gate; k++) rd.passing[k] = -1;
    rd.passing[gate] = tick;
    rd.gates_passed = gate + 1;
    rider_finish_check(s, rd);
    for (int i = 0; i < s.config.slots; i++) {
        Seat &o = s.seats[i];
        if (i == slot || o.stage == SeatFree || o.race != s.race.id) continue;
        if (o.gates_out_count < SERVER_GATE_QUEUE) o.gates_out[o.gates_out_count++] = {slot, gate, tick};
    }
}

static void client_message(void *context, int type, const uint8_t *payload, int size) {
    MessageContext &m = *(MessageContext *)context;
    RaceServer &s = *m.server;
    Seat &seat = s.seats[m.slot];
    char text[NET_RELIABLE_PAYLOAD + 1];
    switch (type) {
    case MsgClientInfo:
        text_field_copy(payload, size, seat.info_text, sizeof seat.info_text);
        client_info_parse(seat.info, payload, size);
        break;
    case MsgText: {
        text_field_copy(payload, size, text, sizeof text);
        char line[RIDER_NAME_SIZE + NET_RELIABLE_PAYLOAD + 4];
        snprintf(line, sizeof line, "%s: %s", seat_name(seat), text);
        line[NET_RELIABLE_PAYLOAD] = 0;
        logf(s, "chat: slot %d %s", m.slot, line);
        server_broadcast_text(s, line);
        break;
    }
    case MsgGates:
        if (size >= 12)
            rider_gate(s, m.slot, get_u32(payload), (int32_t)get_u32(payload + 4), (int32_t)get_u32(payload + 8));
        break;
    case MsgCommand:
        if (size == 8 && memcmp(payload, "sendfile", 8) == 0) {
            seat.upload_bytes = 0;
            queue_text(s, m.slot, MsgCommand, "sendready");
        } else if (size >= 10 && memcmp(payload, "sendpart -", 10) == 0) {
            seat.upload_bytes += size - 10;
        } else if (size >= 9 && memcmp(payload, "namefile ", 9) == 0) {
            text_field_copy(payload + 9, size - 9, text, sizeof text);
            logf(s, "upload: slot %d sent '%s' (%ld bytes)", m.slot, text, seat.upload_bytes);
            seat.upload_bytes = 0;
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// [receive]
// ---------------------------------------------------------------------------
// After TrackAck or a BikeAck of `after`: the BikeInfos of the riders above
// it, or the race start when none is left. A seat still setting up a race
// that has since started over finishes that set-up under its old id and is
// told to restart once it has loaded.
static void send_bikes_or_start(RaceServer &s, int slot, int after) {
    Seat &seat = s.seats[slot];
    uint8_t b[NET_DATAGRAM_MAX];
    int sent = 0;
    if (after < -1) after = -1;
    for (int i = after + 1; i < SERVER_SEATS && i < s.config.slots; i++) {
        const Seat &o = s.seats[i];
        if (i == slot || !s.riders[i].present) continue;
        int n = packet_bike_info(b, seat.race, i, o.info_text);
        send(s, seat.address, b, n);
        seat.bikes_highest = i;
        sent++;
    }
    if (sent > 0) {
        seat.stage = SeatBikes;
        return;
    }
    // The line-up closes at the gate drop: later arrivals watch this race.
    ServerRider &rd = s.riders[slot];
    int entry = rd.present ? slot : NET_NO_SLOT;
    int n = packet_race_start(b, seat.race, entry, seat.info_text);
    send(s, seat.address, b, n);
    seat.stage = SeatStarting;
}

// A rider enters the current race when seated before the gate drop. Riders
// already set up for this race would never learn of it, so the race starts
// over with a new id that brings everyone through the set-up again.
static void rider_enter(RaceServer &s, int slot) {
    ServerRace &r = s.race;
    if (!r.running) {
        r.running = true;
        r.tick = 0;
    }
    if (r.over || r.tick >= r.start_tick) return;
    bool others = false;
    for (int i = 0; i < s.config.slots; i++)
        if (i != slot && s.seats[i].stage >= SeatBikes && s.seats[i].race == r.id) others = true;
    if (others) race_begin(s, r.track);
    ServerRider &rd = s.riders[slot];
    memset(&rd, 0, sizeof rd);
    rd.present = true;
    snprintf(rd.number, sizeof rd.number, "%s", s.seats[slot].info.number);
    snprintf(rd.bike, sizeof rd.bike, "%s", s.seats[slot].info.bike);
}

static void send_text(RaceServer &s, const NetAddress &to, const char *text) {
    uint8_t b[NET_DATAGRAM_MAX];
    send(s, to, b, packet_server_message(b, text));
}

// The slot to offer `from`: its own live offer, else the first free slot
// not on offer, else the free slot offered longest ago; -1 when full.
static int offer_seat(RaceServer &s, const NetAddress &from) {
    int oldest = -1;
    for (int i = 0; i < s.config.slots; i++) {
        if (s.seats[i].stage != SeatFree) continue;
        bool live = s.offer_time[i] > 0 && s.now - s.offer_time[i] < SERVER_OFFER_SECONDS;
        if (live && same_address(s.offer_to[i], from)) return i;
        if (oldest < 0 || s.offer_time[i] < s.offer_time[oldest]) oldest = i;
    }
    for (int i = 0; i < s.config.slots; i++) {
        if (s.seats[i].stage != SeatFree) continue;
        bool live = s.offer_time[i] > 0 && s.now - s.offer_time[i] < SERVER_OFFER_SECONDS;
        if (!live) return i;
    }
    return oldest;
}

// A Contact is answered but seats nobody: the Welcome offers the first free
// slot and the address's session id.
static void handle_contact(RaceServer &s, const NetAddress &from, const ClientPacket &p) {
    if (p.contact_constant != (uint32_t)NET_CONTACT_CONSTANT) {
        send_text(s, from, "Server version does not match client version\n");
        refusal(s, from, "another protocol version");
        return;
    }
    int slot = seat_of(s, from);
    if (slot >= 0) seat_free(s, slot, "contacted again");
    slot = offer_seat(s, from);
    if (slot < 0) {
        uint8_t b[1];
        send(s, from, b, packet_server_full(b));
        refusal(s, from, "server full");
        return;
    }
    if (s.config.password[0] && !p.password_set) {
        send_text(s, from, "This server needs a password\n");
        refusal(s, from, "no password");
        return;
    }
    s.offer_time[slot] = s.now > 0 ? s.now : 1e-9;
    s.offer_to[slot] = from;
    uint8_t b[NET_DATAGRAM_MAX];
    send(s, from, b, packet_welcome(b, slot, join_session(s, from), NET_PROTOCOL_VERSION));
}

// The seat is taken here, once the session and the password proof check out.
static void handle_join(RaceServer &s, const NetAddress &from, const ClientPacket &p) {
    if (p.session != join_session(s, from) || p.slot < 0 || p.slot >= s.config.slots) {
        refusal(s, from, "client info without a welcome");
        return;
    }
    uint8_t proof[4];
    password_proof(s.config.password, p.session, proof);
    if (memcmp(proof, p.proof, 4) != 0) {
        send_text(s, from, "Wrong password\n");
        refusal(s, from, "wrong password");
        return;
    }
    int slot = p.slot;
    if (s.seats[slot].stage != SeatFree) {
        // Someone else joined into the offered seat meanwhile.
        send_text(s, from, "The offered seat was taken; join again\n");
        refusal(s, from, "seat taken meanwhile");
        return;
    }
    Seat &seat = s.seats[slot];
    memset(&seat, 0, sizeof seat);
    seat_forget(s, slot);
    s.offer_time[slot] = 0;
    seat.address = from;
    seat.session = p.session;
    seat.last_heard = s.now;
    seat.bikes_highest = -1;
    reliable_out_reset(seat.out);
    reliable_in_reset(seat.in);
    text_field_copy(p.data, p.data_size, seat.info_text, sizeof seat.info_text);
    client_info_parse(seat.info, p.data, p.data_size);
    logf(s, "join: slot %d '%s' #%s on %s from %u.%u.%u.%u:%u", slot, seat_name(seat), seat.info.number,
         seat.info.bike, from.ip >> 24, (from.ip >> 16) & 255, (from.ip >> 8) & 255, from.ip & 255, from.port);
    rider_enter(s, slot);
    send_track_info(s, slot);
    // The server's race rules, in the order the client takes them.
    char text[SERVER_NAME_SIZE + 16];
    if (s.config.no_arcade) queue_text(s, slot, MsgCommand, "no_arcade");
    if (s.config.off_course_bias > 0) {
        snprintf(text, sizeof text, "off_course_bias %g", (double)s.config.off_course_bias);
        queue_text(s, slot, MsgCommand, text);
    }
    if (s.config.off_course_scale > 0) {
        snprintf(text, sizeof text, "off_course_scale %g", (double)s.config.off_course_scale);
        queue_text(s, slot, MsgCommand, text);
    }
    if (s.config.knockout[0]) {
        snprintf(text, sizeof text, "knockout %s", s.config.knockout);
        queue_text(s, slot, MsgCommand, text);
    }
}

static void handle_client_info(RaceServer &s, int slot) {
    Seat &seat = s.seats[slot];
    if (seat.stage == SeatTrack && seat.race == s.race.id) send_track_info(s, slot); // our TrackInfo went missing
}

void server_receive(RaceServer &s, const NetAddress &from, const uint8_t *data, int size, double now) {
    s.now = now;
    ClientPacket p;
    if (!packet_decode_client(data, size, p)) {
        refusal(s, from, "not a client datagram");
        return;
    }
    if (p.type == PktContact) {
        handle_contact(s, from, p);
        return;
    }
    int slot = seat_of(s, from);
    if (slot < 0 && p.type == PktClientInfo) {
        handle_join(s, from, p);
        return;
    }
    if (slot < 0 || p.slot != slot || p.session != s.seats[slot].session) {
        // A client refused earlier (wrong password) leaves by waiting for
        // this answer; it carries nothing and seats nobody.
        if (p.type == PktDisconnect && slot < 0) {
            uint8_t b[1];
            send(s, from, b, packet_disconnected(b));
        }
        refusal(s, from, slot < 0 ? "not seated" : "another seat's session");
        return;
    }
    Seat &seat = s.seats[slot];
    seat.last_heard = now;
    uint8_t b[NET_DATAGRAM_MAX];
    switch (p.type) {
    case PktClientInfo:
        handle_client_info(s, slot);
        break;
    case PktTrackAck:
        if (p.race == seat.race && seat.stage >= SeatTrack && seat.stage <= SeatStarting)
            send_bikes_or_start(s, slot, -1);
        break;
    case PktBikeAck:
        if (p.race == seat.race && (seat.stage == SeatBikes || seat.stage == SeatStarting))
            send_bikes_or_start(s, slot, p.bike_ack >= seat.bikes_highest ? seat.bikes_highest : p.bike_ack);
        break;
    case PktLoaded:
        if (p.race == seat.race && seat.stage == SeatStarting) {
            seat.stage = SeatRacing;
            seat.next_states = s.race.tick;
            seat.next_sync = s.race.tick;
        }
        break;
    case PktStates:
        if (seat.stage == SeatRacing && p.race == s.race.id && seat.race == s.race.id) {
            if (!seat.has_state || p.client_tick > seat.state_tick) {
                memcpy(seat.state, p.state, NET_STATE_SIZE);
                seat.state_tick = p.client_tick;
                seat.has_state = true;
            }
            if (p.server_tick > 0 && p.server_tick <= s.race.tick) seat.lag = s.race.tick - p.server_tick;
            seat.echo_tick = p.client_tick;
        }
        break;
    case PktRestart:
        if (seat.stage == SeatRestarting && p.race == s.race.id) send_track_info(s, slot);
        break;
    case PktDisconnect:
        send(s, seat.address, b, packet_disconnected(b));
        seat_free(s, slot, "left");
        break;
    case PktReliable: {
        MessageContext m = {&s, slot};
        if (reliable_receive(seat.in, p.sequence, p.message_type, p.data, p.data_size, client_message, &m) &&
            s.seats[slot].stage != SeatFree)
            send(s, seat.address, b, packet_server_reliable_ack(b, p.sequence));
        break;
    }
    case PktReliableAck:
        reliable_ack(seat.out, p.sequence);
        break;
    default:
        s.datagrams_ignored++;
        break;
    }
}

// ---------------------------------------------------------------------------
// [tick]
// ---------------------------------------------------------------------------
// Where a rider is, in feet, from its newest state; false without one.
static bool rider_position(const RaceServer &s, int slot, float out[3]) {
    const Seat &o = s.seats[slot];
    if (!o.has_state || o.race != s.race.id) return false;
    float extent = race_track(s).extent > 0 ? race_track(s).extent : 1.0f;
    for (int i = 0; i < 3; i++) {
        uint32_t raw = (uint32_t)o.state[3 * i] | (uint32_t)o.state[3 * i + 1] << 8 | (uint32_t)o.state[3 * i + 2] << 16;
        out[i] = (float)(raw / 16777215.0) * extent;
    }
    return true;
}

// The point a client looks at: its own rider, or for one that only
// watches, the leader, whom its view follows.
static bool seat_focus(const RaceServer &s, int slot, float out[3]) {
    if (s.riders[slot].present) return rider_position(s, slot, out);
    static StandingRow rows[SERVER_SEATS];
    int n = server_standings(s, rows);
    for (int i = 0; i < n; i++)
        if (rider_position(s, rows[i].slot, out)) return true;
    return false;
}

struct StreamCandidate {
    int slot;
    bool near;          // within SERVER_NEAR_FT of the focus
    float distance;     // ft
    float priority;     // ticks since last sent, weighted by closeness
};

// The riders of one state packet to a client. Riders near the client's
// focus go whenever they have a newer state (the nearest first, as many as
// one datagram holds); the farther ones share a fixed number of records by
// how long they have waited, weighted by the inverse square of their
// distance, so they are refreshed less often the farther they are, and none
// is forgotten: each is refreshed within SERVER_STALE_TICKS. A packet thus
// carries at most NET_STATES_MAX_RECORDS near riders and the larger of
// stream_records and what the field needs to be refreshed in time.
static int stream_choose(RaceServer &s, int slot, int *chosen) {
    Seat &seat = s.seats[slot];
    const ServerRace &r = s.race;
    float focus[3];
    bool have_focus = seat_focus(s, slot, focus);
    static StreamCandidate c[SERVER_SEATS];
    int n = 0;
    for (int i = 0; i < s.config.slots; i++) {
        const Seat &o = s.seats[i];
        if (i == slot || !o.has_state || o.race != r.id || !s.riders[i].present) continue;
        if (seat.sent_tick[i] != 0 && o.state_tick <= seat.sent_tick[i]) continue; // nothing newer
        float p[3], d = 0;
        if (have_focus && rider_position(s, i, p))
            d = sqrtf((p[0] - focus[0]) * (p[0] - focus[0]) + (p[1] - focus[1]) * (p[1] - focus[1]) +
                      (p[2] - focus[2]) * (p[2] - focus[2]));
        int waited = seat.sent_tick[i] == 0 ? 1 << 20 : r.tick - seat.sent_at[i];
        float w = d <= SERVER_NEAR_FT ? 1.0f : (SERVER_NEAR_FT / d) * (SERVER_NEAR_FT / d);
        // A rider about to look gone to the client goes before any other.
        float due = waited >= SERVER_STALE_TICKS - 2 * SERVER_STATE_TICKS ? 1e9f : 0.0f;
        c[n++] = {i, d <= SERVER_NEAR_FT, d, due + (float)waited * w};
    }
    if (s.config.full_rate) {
        for (int k = 0; k < n; k++) chosen[k] = c[k].slot;
        return n;
    }
    std::sort(c, c + n, [](const StreamCandidate &a, const StreamCandidate &b) {
        if (a.near != b.near) return a.near;
        if (a.near) return a.distance < b.distance || (a.distance == b.distance && a.slot < b.slot);
        return a.priority > b.priority || (a.priority == b.priority && a.slot < b.slot);
    });
    int near = 0;
    while (near < n && c[near].near) near++;
    if (near > NET_STATES_MAX_RECORDS) near = NET_STATES_MAX_RECORDS;
    // Enough records that every farther rider is refreshed within the
    // stale time.
    int far = s.config.stream_records > 0 ? s.config.stream_records : SERVER_STREAM_RECORDS;
    int field = 0;
    for (int i = 0; i < s.config.slots; i++) field += i != slot && s.riders[i].present && s.seats[i].has_state;
    int needed = (field * SERVER_STATE_TICKS + SERVER_STALE_TICKS - 2 * SERVER_STATE_TICKS - 1) /
                 (SERVER_STALE_TICKS - 2 * SERVER_STATE_TICKS);
    // A few more go by closeness, so riders coming near are fresh.
    if (far < needed + SERVER_STREAM_SPARE) far = needed + SERVER_STREAM_SPARE;
    int take = 0;
    for (int k = 0; k < n; k++)
        if (k < near || (!c[k].near && far-- > 0)) chosen[take++] = c[k].slot;
    std::sort(chosen, chosen + take);
    return take;
}

static void seat_stream(RaceServer &s, int slot) {
    Seat &seat = s.seats[slot];
    ServerRace &r = s.race;
    uint8_t b[NET_DATAGRAM_MAX];
    if (r.tick >= seat.next_sync) {
        seat.next_sync = r.tick + SERVER_SYNC_TICKS;
        send(s, seat.address, b, packet_time_sync(b, r.id, r.tick, seat.echo_tick));
    }
    if (r.tick < seat.next_states) return;
    seat.next_states = r.tick + SERVER_STATE_TICKS;
    static int chosen[SERVER_SEATS];
    int count = stream_choose(s, slot, chosen);
    int n = packet_states_begin(b, r.id, r.tick, seat.echo_tick);
    int records = 0;
    for (int k = 0; k < count; k++) {
        int i = chosen[k];
        const Seat &o = s.seats[i];
        if (records == NET_STATES_MAX_RECORDS) {
            send(s, seat.address, b, n);
            n = packet_states_begin(b, r.id, r.tick, seat.echo_tick);
            records = 0;
        }
        n = packet_states_add(b, n, i, o.lag, o.state_tick, o.state);
        seat.sent_tick[i] = o.state_tick;
        seat.sent_at[i] = r.tick;
        records++;
    }
    send(s, seat.address, b, n);
}

void server_tick(RaceServer &s, double now) {
    s.now = now;
    ServerRace &r = s.race;
    if (server_seated(s) == 0) {
        // Nobody to race: the clock holds at zero for the next arrival.
        if (r.running || r.tick != 0) race_begin(s, r.over ? (r.track + 1) % s.track_count : r.track);
        r.running = false;
        return;
    }
    if (r.running) r.tick++;
    // What the server sends, once a minute while anyone is seated.
    if (s.report_time <= 0 || now < s.report_time) {
        s.report_time = now;
        s.report_bytes = s.bytes_sent;
    } else if (now - s.report_time >= SERVER_REPORT_SECONDS) {
        double kbit = (double)(s.bytes_sent - s.report_bytes) * 8 / (now - s.report_time) / 1000;
        logf(s, "output: %.0f kbit/s to %d clients (%.1f per client)", kbit, server_seated(s),
             kbit / server_seated(s));
        s.report_time = now;
        s.report_bytes = s.bytes_sent;
    }
    race_check_finish(s);
    if (r.over && r.tick - r.over_tick >= SERVER_RESULTS_TICKS) race_begin(s, (r.track + 1) % s.track_count);

    uint8_t b[NET_DATAGRAM_MAX];
    for (int i = 0; i < s.config.slots; i++) {
        Seat &seat = s.seats[i];
        if (seat.stage == SeatFree) continue;
        // Watchers send nothing while a race runs; they are timed out when
        // the next race's restart goes unanswered.
        bool watching = seat.stage == SeatRacing && !s.riders[i].present;
        if (!watching && now - seat.last_heard > SERVER_TIMEOUT) {
            seat_free(s, i, "timed out");
            continue;
        }
        // A seat on an earlier race is brought to the current one.
        if ((seat.stage == SeatRacing && seat.race != r.id) ||
            (seat.stage == SeatRestarting && now - seat.last_send >= SERVER_RESEND)) {
            seat.stage = SeatRestarting;
            seat.last_send = now;
            send(s, seat.address, b, packet_restart(b, r.id));
        }
        if (seat.stage == SeatRacing) seat_stream(s, i);
        // Gate passings of the others, in batches.
        if (seat.gates_out_count > 0 && seat.out.count < RELIABLE_QUEUE) {
            uint8_t payload[NET_RELIABLE_PAYLOAD];
            int count = seat.gates_out_count < NET_GATES_PER_MESSAGE ? seat.gates_out_count : NET_GATES_PER_MESSAGE;
            int size = gates_message_encode(payload, r.id, seat.gates_out, count);
            reliable_queue(seat.out, MsgGates, payload, size);
            memmove(seat.gates_out, seat.gates_out + count, sizeof seat.gates_out[0] * (size_t)(seat.gates_out_count - count));
            seat.gates_out_count -= count;
        }
        const ReliableMessage *m = reliable_due(seat.out, now);
        if (m) send(s, seat.address, b, packet_server_reliable(b, m->sequence, m->type, m->payload, m->size));
    }
}

// ---------------------------------------------------------------------------
// set-up
// ---------------------------------------------------------------------------
bool server_init(RaceServer &s, const ServerConfig &c, const ServerTrack *tracks, int count, const ServerIo &io,
                 unsigned seed) {
    s = RaceServer{};
    if (count < 1) return false;
    s.config = c;
    if (s.config.slots < 1) s.config.slots = 1;
    if (s.config.slots > SERVER_SEATS) s.config.slots = SERVER_SEATS;
    if (s.config.laps < 1) s.config.laps = 1;
    if (s.config.minutes < 0) s.config.minutes = 0;
    if (s.config.start_ticks < 0) s.config.start_ticks = 0;
    s.io = io;
    s.track_count = count < SERVER_TRACKS ? count : SERVER_TRACKS;
    for (int i = 0; i < s.track_count; i++) {
        s.tracks[i] = tracks[i];
        if (s.tracks[i].first_lap < 1) s.tracks[i].first_lap = 1;
        if (s.tracks[i].normal_lap < 1) s.tracks[i].normal_lap = 1;
    }
    s.seats = (Seat *)mem_alloc(sizeof(Seat) * SERVER_SEATS);
    s.riders = (ServerRider *)mem_alloc(sizeof(ServerRider) * SERVER_SEATS);
    memset(s.seats, 0, sizeof(Seat) * SERVER_SEATS);
    memset(s.riders, 0, sizeof(ServerRider) * SERVER_SEATS);
    s.offer_time = (double *)mem_alloc(sizeof(double) * SERVER_SEATS);
    s.offer_to = (NetAddress *)mem_alloc(sizeof(NetAddress) * SERVER_SEATS);
    memset(s.offer_time, 0, sizeof(double) * SERVER_SEATS);
    memset(s.offer_to, 0, sizeof(NetAddress) * SERVER_SEATS);
    s.rng.seed(seed);
    for (int i = 0; i < (int)sizeof s.secret; i += 4) put_u32(s.secret + i, (uint32_t)s.rng());
    race_begin(s, 0);
    return true;
}

void server_clear(RaceServer &s) {
    for (int i = 0; i < s.config.slots; i++) memset(&s.seats[i], 0, sizeof s.seats[i]);
    memset(s.offer_time, 0, sizeof(double) * SERVER_SEATS);
    s.race.over = false;
    race_begin(s, 0);
    s.race.running = false;
    s.datagrams_ignored = 0;
    s.races_finished = 0;
}

void server_free(RaceServer &s) {
    free(s.seats);
    free(s.riders);
    free(s.offer_time);
    free(s.offer_to);
    s.offer_time = nullptr;
    s.offer_to = nullptr;
    s.seats = nullptr;
    s.riders = nullptr;
}
