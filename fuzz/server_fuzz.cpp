// Fuzzes the race server with a stream of datagrams from a handful of
// addresses: the input is cut into records {address byte, tick count byte,
// length byte, bytes}. The first address is walked through a proper
// join first so the fuzzed bytes also reach a seated, racing client's paths.
// Whatever arrives, no seat may go to an address that never sent a Contact.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/toolkit.h"
#include "net/server.h"

static RaceServer g_server;
static bool g_ready;
static bool g_contacted[8];
static uint8_t g_last[NET_DATAGRAM_MAX];
static int g_last_size;

static void sink(void *, const NetAddress &, const uint8_t *data, int size) {
    memcpy(g_last, data, (size_t)size);
    g_last_size = size;
}

static NetAddress address(int k) { return NetAddress{0x7f000001u, (uint16_t)(40000 + k)}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 16384) return 0;
    if (!g_ready) {
        ServerTrack t;
        memset(&t, 0, sizeof t);
        strcpy(t.name, "tracks/fuzz");
        t.first_lap = 2;
        t.normal_lap = 2;
        ServerConfig c;
        memset(&c, 0, sizeof c);
        c.slots = 4;
        c.laps = 1;
        c.start_ticks = 8;
        ServerIo io = {nullptr, sink, nullptr};
        server_init(g_server, c, &t, 1, io, 1);
        g_ready = true;
    }
    double now = 1000.0;
    // A fresh server state each run keeps runs independent.
    server_clear(g_server);
    g_server.rng.seed(1);
    memset(g_contacted, 0, sizeof g_contacted);

    // A proper join for address 0: Contact, ClientInfo, TrackAck, Loaded.
    uint8_t b[NET_DATAGRAM_MAX];
    server_receive(g_server, address(0), b, packet_contact(b, false), now);
    g_contacted[0] = true;
    uint32_t session = get_u32(g_last + 5);
    uint8_t proof[4] = {};
    server_receive(g_server, address(0), b, packet_client_info(b, 0, session, proof, "bike\n1\nFuzz"), now);
    uint32_t race = g_server.race.id;
    server_receive(g_server, address(0), b, packet_ack13(b, PktTrackAck, 0, session, race), now);
    server_receive(g_server, address(0), b, packet_ack13(b, PktLoaded, 0, session, race), now);

    size_t i = 0;
    while (i + 3 <= size) {
        int who = data[i] & 7, ticks = data[i + 1] & 15, len = data[i + 2];
        i += 3;
        if ((size_t)len > size - i) len = (int)(size - i);
        if (len > 0 && data[i] == PktContact) g_contacted[who] = true;
        // Datagrams from address 0 keep its slot and session so they pass
        // the seat check and reach the handlers.
        uint8_t d[NET_RECEIVE_BUFFER];
        memcpy(d, data + i, (size_t)len);
        if (who == 0 && len >= 9 && d[0] != PktContact) {
            put_u32(d + 1, 0);
            put_u32(d + 5, session);
        }
        server_receive(g_server, address(who), d, len, now);
        for (int k = 0; k < ticks; k++) {
            now += STEP_SECONDS;
            server_tick(g_server, now);
        }
        i += (size_t)len;
    }
    for (int s = 0; s < SERVER_SEATS; s++) {
        const Seat &seat = g_server.seats[s];
        if (seat.stage == SeatFree) continue;
        int who = seat.address.port - 40000;
        if (who < 0 || who >= 8 || !g_contacted[who]) abort();
    }
    StandingRow rows[SERVER_SEATS];
    server_standings(g_server, rows);
    return 0;
}
