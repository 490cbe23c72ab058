// A loopback in memory for the multiplayer tests: datagrams wait in one
// queue by destination, sockets are ports, and the clock is the test's.
// Each test points g_wire at its own Wire. server_log collects the
// server's lines.
#pragma once
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "net/server.h"
#include "platform/net.h"
#include "track/track.h"

namespace {

// ---------------------------------------------------------------------------
// A loopback in memory: datagrams wait in one queue by destination.
// ---------------------------------------------------------------------------
constexpr uint32_t LOOP_IP = 0x7f000001;
constexpr uint16_t SERVER_PORT = 19800;

struct Datagram {
    NetAddress from, to;
    std::vector<uint8_t> data;
};

struct Wire {
    std::deque<Datagram> queue;
    double now = 100.0;
    int next_port = 40000;
    double drop_to_server = 0;     // fraction of client datagrams lost
    int sent = 0;                  // client datagrams sent
    int own_states = 0;            // of them OwnState
    std::mt19937 rng{7};
} *g_wire;

bool w_resolve(const char *text, int default_port, NetAddress &out) {
    if (strcmp(text, "nowhere") == 0) return false;
    out.ip = LOOP_IP;
    out.port = (uint16_t)default_port;
    return true;
}
int w_open(const NetAddress *) { return g_wire->next_port++; }
int w_send(int sock, const NetAddress &to, const void *data, int size) {
    g_wire->sent++;
    if (size > 0 && ((const uint8_t *)data)[0] == PktStates) g_wire->own_states++;
    if (g_wire->drop_to_server > 0 &&
        std::uniform_real_distribution<double>(0, 1)(g_wire->rng) < g_wire->drop_to_server)
        return size;
    const uint8_t *p = (const uint8_t *)data;
    g_wire->queue.push_back({{LOOP_IP, (uint16_t)sock}, to, std::vector<uint8_t>(p, p + size)});
    return size;
}
int w_receive(int sock, void *buf, int size, NetAddress *from) {
    for (auto it = g_wire->queue.begin(); it != g_wire->queue.end(); ++it) {
        if (it->to.port != sock) continue;
        int n = (int)it->data.size() < size ? (int)it->data.size() : size;
        if (n > 0) memcpy(buf, it->data.data(), (size_t)n);
        *from = it->from;
        g_wire->queue.erase(it);
        return n;
    }
    return -1;
}
void w_close(int) {}
const char *w_error() { return ""; }
double w_now() { return g_wire->now; }

const NetIo WIRE_IO = {w_resolve, w_open, w_send, w_receive, w_close, w_error, w_now};

void server_send(void *, const NetAddress &to, const uint8_t *data, int size) {
    g_wire->queue.push_back({{LOOP_IP, SERVER_PORT}, to, std::vector<uint8_t>(data, data + size)});
}
std::vector<std::string> g_server_log;
void server_log(void *, const char *line) { g_server_log.push_back(line); }

// Delivers what waits for the server.
void server_pump(RaceServer &s) {
    for (auto it = g_wire->queue.begin(); it != g_wire->queue.end();) {
        if (it->to.port != SERVER_PORT) {
            ++it;
            continue;
        }
        Datagram d = *it;
        it = g_wire->queue.erase(it);
        server_receive(s, d.from, d.data.data(), (int)d.data.size(), g_wire->now);
    }
}

// A server's record of a stock track, as quarrow-server prepares it.
inline bool server_track_load(const char *name, ServerTrack &st) {
    static Track t;
    TrackOptions opt;
    memset(&opt, 0, sizeof opt);
    opt.texture_method = TerrainTexSubImage;
    if (!track_load(t, name, opt)) return false;
    memset(&st, 0, sizeof st);
    snprintf(st.name, sizeof st.name, "%s", name);
    memcpy(st.digest, track_digest(t), NET_DIGEST_SIZE);
    st.first_lap = t.gates.first_lap_count;
    st.normal_lap = t.gates.normal_lap_count;
    st.extent = t.terrain.extent;
    track_free(t);
    return true;
}

} // namespace
