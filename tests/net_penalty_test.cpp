// The race server's final order against the clients': the same passings,
// one rider cutting the course, reach a server through its datagrams and a
// client's race session directly, and both must end with the same order,
// the same counted laps and the same penalised ticks.
#include "net/server.h"

#include "race/penalty.h"
#include "race/race.h"
#include "race/results.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int LAP = 12;        // positions of every lap, the first included
constexpr int LAPS = 2;
constexpr int START = 128;     // the gate drop

// Twelve gates to a lap, the first lap as the others.
std::string twelve_gate_course() {
    std::string s = "checkpoints:\n";
    for (int i = 0; i < LAP; i++) s += "10 [" + std::to_string(40 + 30 * i) + " 0 100] [1 0 0]\n";
    s += "firstlap:";
    for (int i = 0; i < LAP; i++) s += " " + std::to_string(i);
    s += "\nnormallap:";
    for (int i = 0; i < LAP; i++) s += " " + std::to_string(i);
    return s + "\n";
}

struct Datagram {
    NetAddress to;
    std::vector<uint8_t> data;
};
std::vector<Datagram> g_sent;
std::vector<std::string> g_log;

void capture_send(void *, const NetAddress &to, const uint8_t *data, int size) {
    g_sent.push_back({to, std::vector<uint8_t>(data, data + size)});
}
void capture_log(void *, const char *line) { g_log.push_back(line); }

// One client as the server sees it: its address and the seat it was given.
struct Client {
    NetAddress address;
    int slot;
    uint32_t session;
    uint32_t sequence;
};

// Contact and client info: the server seats the client in the running race.
Client seat(RaceServer &s, uint16_t port, const char *number, double now) {
    Client c = {{0x7f000001u, port}, -1, 0, 0};
    uint8_t b[NET_DATAGRAM_MAX];
    g_sent.clear();
    server_receive(s, c.address, b, packet_contact(b, false), now);
    for (const Datagram &d : g_sent) {
        ServerPacket p;
        if (d.to.port == port && packet_decode_server(d.data.data(), (int)d.data.size(), p) && p.type == PktWelcome) {
            c.slot = p.slot;
            c.session = p.session;
        }
    }
    RiderInfo info;
    memset(&info, 0, sizeof info);
    snprintf(info.number, sizeof info.number, "%s", number);
    snprintf(info.name, sizeof info.name, "rider %s", number);
    char text[NET_CLIENT_INFO_SPACE];
    client_info_build(info, text, sizeof text);
    uint8_t proof[4];
    password_proof("", c.session, proof);
    server_receive(s, c.address, b, packet_client_info(b, c.slot, c.session, proof, text), now);
    return c;
}

void send_gate(RaceServer &s, Client &c, int gate, int tick, double now) {
    uint8_t payload[12], b[NET_DATAGRAM_MAX];
    put_u32(payload, s.race.id);
    put_u32(payload + 4, (uint32_t)gate);
    put_u32(payload + 8, (uint32_t)tick);
    server_receive(s, c.address, b,
                   packet_client_reliable(b, c.slot, c.session, c.sequence++, MsgGates, payload, sizeof payload), now);
}

// Passings of a rider taking `per_gate` ticks a gate; positions in `cut` are
// skipped, and the stretch over them takes `cut_ticks` in all.
std::vector<int> passings(int per_gate, const std::vector<int> &cut, int cut_ticks) {
    std::vector<int> v;
    int t = START;
    for (int k = 0; k < LAP * LAPS; k++) {
        bool skipped = std::find(cut.begin(), cut.end(), k) != cut.end();
        if (skipped) {
            v.push_back(-1);
            continue;
        }
        bool after_cut = k > 0 && v[k - 1] < 0;
        t += after_cut ? cut_ticks : per_gate;
        v.push_back(t);
    }
    return v;
}

struct Row {
    int slot, gates, tick;
    bool operator==(const Row &o) const { return slot == o.slot && gates == o.gates && tick == o.tick; }
};

std::string rows_text(const std::vector<Row> &rows) {
    std::string s;
    for (const Row &r : rows)
        s += std::to_string(r.slot) + ":" + std::to_string(r.gates) + "@" + std::to_string(r.tick) + " ";
    return s;
}

// The client's final order for the same passings.
std::vector<Row> client_final(const std::vector<std::vector<int>> &riders, std::vector<std::string> *result_rows) {
    Track *track = (Track *)calloc(1, sizeof(Track));
    std::string gates = twelve_gate_course();
    timing_gates_parse(track->gates, gates.data(), gates.size(), 0);
    track->loaded = true;
    RaceSession *r = new RaceSession;
    race_init(*r);
    r->track = track;
    r->start_tick = START;
    r->laps = LAPS;
    r->target_laps = LAPS;
    for (size_t s = 0; s < riders.size(); s++) {
        RaceRider &rd = r->riders[s];
        rd.present = true;
        snprintf(rd.number, sizeof rd.number, "%d", (10 + (int)s) % 100);
        GateProgress &p = rd.progress;
        free(p.passing_ticks);
        p.passing_ticks = (int *)malloc(sizeof(int) * riders[s].size());
        p.tick_capacity = p.tick_count = p.gates_passed = (int)riders[s].size();
        std::copy(riders[s].begin(), riders[s].end(), p.passing_ticks);
    }
    r->tick = START + 100 * LAP * LAPS * 2;
    standings_update(*r);
    EXPECT_TRUE(r->over);
    std::vector<Row> out;
    for (int i = 0; i < r->final_count; i++) {
        const StandingsEntry &e = r->final_standings[i];
        out.push_back({e.slot, e.gates_passed, e.tick});
        char row[RESULTS_ROW_SIZE];
        race_results_row(*r, e.slot, row, sizeof row);
        result_rows->push_back(row);
    }
    race_free(*r);
    delete r;
    free(track);
    return out;
}

// The server's final order: three clients seated, every passing sent in
// the order of its tick, the race run to its end.
std::vector<Row> server_final(const std::vector<std::vector<int>> &riders, std::vector<std::string> *log_rows) {
    ServerConfig c;
    memset(&c, 0, sizeof c);
    c.laps = LAPS;
    c.slots = 8;
    c.start_ticks = START;
    ServerTrack t;
    memset(&t, 0, sizeof t);
    snprintf(t.name, sizeof t.name, "tracks/twelve");
    t.first_lap = t.normal_lap = LAP;
    RaceServer s;
    ServerIo io = {nullptr, capture_send, capture_log};
    EXPECT_TRUE(server_init(s, c, &t, 1, io, 3));
    double now = 1;
    std::vector<Client> clients;
    for (size_t i = 0; i < riders.size(); i++)
        clients.push_back(seat(s, (uint16_t)(40000 + i), std::to_string(10 + i).c_str(), now));
    struct Passing {
        int tick, rider, gate;
    };
    std::vector<Passing> all;
    for (size_t i = 0; i < riders.size(); i++)
        for (int k = 0; k < (int)riders[i].size(); k++)
            if (riders[i][k] >= 0) all.push_back({riders[i][k], (int)i, k});
    std::sort(all.begin(), all.end(), [](const Passing &a, const Passing &b) { return a.tick < b.tick; });
    for (const Passing &p : all) send_gate(s, clients[p.rider], p.gate, p.tick, now);
    g_log.clear();
    for (int i = 0; i < 4 && !s.race.over; i++) server_tick(s, now += 1.0 / 128);
    EXPECT_TRUE(s.race.over);

    StandingRow rows[SERVER_SEATS];
    int n = server_standings(s, rows);
    std::vector<Row> out;
    for (int i = 0; i < n; i++) out.push_back({rows[i].slot, rows[i].gates_passed, rows[i].tick});
    // The logged results: a line of riders, the header, then a row each.
    for (size_t i = 2; i < g_log.size(); i++) log_rows->push_back(g_log[i]);
    server_free(s);
    return out;
}

} // namespace

TEST(NetPenalty, ServerFinalOrderPaysCutsAsTheClientsDo) {
    struct Case {
        const char *name;
        std::vector<int> cut;   // positions the fast rider skips
        int cut_ticks;          // what the stretch over them took
        bool loses_lap;         // the penalty exceeds its best lap
    };
    const Case cases[] = {
        {"one short cut", {3, 4, 5, 6}, 20, false},
        {"a cut on each lap", {3, 4, 5, 6, 15, 16, 17, 18}, 20, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Slot 0 and 1 ride clean; slot 2 is the fastest and cuts.
        std::vector<std::vector<int>> riders = {passings(100, {}, 0), passings(104, {}, 0),
                                                passings(95, k.cut, k.cut_ticks)};
        std::vector<std::string> client_rows, server_rows;
        std::vector<Row> client = client_final(riders, &client_rows);
        std::vector<Row> server = server_final(riders, &server_rows);
        ASSERT_EQ(client.size(), 3u);
        EXPECT_EQ(rows_text(server), rows_text(client));
        EXPECT_EQ(server_rows, client_rows);

        // The cut costs the cutter its lead on both sides.
        const Row &cutter = *std::find_if(server.begin(), server.end(), [](const Row &r) { return r.slot == 2; });
        EXPECT_NE(server[0].slot, 2);
        EXPECT_GT(cutter.tick, riders[2][cutter.gates - 1]) << "the rest of the penalty is added";
        EXPECT_EQ(cutter.gates, k.loses_lap ? LAP * (LAPS - 1) : LAP * LAPS);
    }
}

TEST(NetPenalty, PassingTicksFromAfarNeverWrapTheFinalTick) {
    // A rider reports a cut and then a last passing at the end of the tick
    // range; another rode the stretch, so the cut costs something.
    const int clean[] = {START + 100, START + 200, START + 300, START + 400};
    const int far[] = {START + 100, -1, START + 110, INT_MAX - 10};
    const PenaltyRider riders[] = {{clean, 4, 4, true}, {far, 4, 4, true}};
    const PenaltyRace race = {4, 4, START};
    PenaltyResult r = penalty_apply(riders, 2, race, 1);
    EXPECT_EQ(r.penalty, 200 + 128 - 10);
    EXPECT_EQ(r.gates_passed, 4);
    EXPECT_EQ(r.final_tick, INT_MAX);
}
