// The client session against the race server, both in this process and
// joined by a datagram exchange in memory with a clock the test drives:
// seating, refusals, the set-up exchange, the clock, the state stream,
// reliable messages under loss and lag, gate relays and the order, and
// hostile datagrams aimed at either side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/log.h"
#include "net/client.h"
#include "net/server.h"
#include "tests/net_wire.h"

namespace {

// ---------------------------------------------------------------------------
// Race hooks of a test client: a rider that passes gates when told, a tick.
// ---------------------------------------------------------------------------
struct FakeRace {
    // Advanced by Rig::tick only while the client is in ClientRacing; h_tick reads it and
    // h_set_tick overwrites it when the session sets the clock.
    int tick = 0;
    bool set_up = false;
    // Returned through h_gates as the count of positions passed and the tick of the latest one; a
    // count of k is relayed as gate k-1, so own_gates = 1 at tick 300 reappears as "1:0@300".
    int own_gates = 0, own_gate_tick = 0;
    std::vector<std::string> remote_gates;  // "slot:gate@tick"
    std::vector<std::string> texts;
    // Counted per slot by h_apply, one per state record applied, whatever its contents.
    int states_applied[NET_SLOTS] = {};
    char number[4] = "7";
    char name[16] = "Rider";
    // Returned by h_shapes; setting it false makes the next request fail locally with "Fixed file
    // mismatch".
    bool shapes_ok = true;
    // Rebuilt by h_setup from the session's kinds table; h_replayed answers from it.
    std::vector<int> remote_slots;
};

// Every hook receives the FakeRace that hooks_for stored as the context, so this cast is only
// valid for hooks built there.
FakeRace &fr(void *ctx) { return *(FakeRace *)ctx; }
bool h_shapes(void *ctx) { return fr(ctx).shapes_ok; }
// Only the name start_server gives the server track counts as installed.
bool h_installed(void *, const char *name) { return strcmp(name, "tracks/loop") == 0; }
// Clearing first keeps a restart's set-up from appending the same slots twice.
bool h_setup(void *ctx, ClientSession &c) {
    fr(ctx).set_up = true;
    fr(ctx).remote_slots.clear();
    for (int s = 0; s < NET_SLOTS; s++)
        if (c.kinds[s] == CLIENT_KIND_REMOTE) fr(ctx).remote_slots.push_back(s);
    return true;
}
int h_tick(void *ctx) { return fr(ctx).tick; }
void h_set_tick(void *ctx, int t) { fr(ctx).tick = t; }
// A slot counts as replayed only if set-up marked it CLIENT_KIND_REMOTE.
bool h_replayed(void *ctx, int slot) {
    for (int s : fr(ctx).remote_slots)
        if (s == slot) return true;
    return false;
}
void h_apply(void *ctx, int slot, int, const uint8_t *) { fr(ctx).states_applied[slot]++; }
// Writes the latest passing tick through t and returns the passing count.
int h_gates(void *ctx, int, int *t) {
    *t = fr(ctx).own_gate_tick;
    return fr(ctx).own_gates;
}
void h_remote_gate(void *ctx, int slot, int gate, int tick) {
    fr(ctx).remote_gates.push_back(std::to_string(slot) + ":" + std::to_string(gate) + "@" + std::to_string(tick));
}
void h_text(void *ctx, const char *t) { fr(ctx).texts.push_back(t); }
// The bike is fixed, so the server's result rows show "crf450(2013)" for every rider.
void h_info(void *ctx, RiderInfo &r) {
    snprintf(r.bike, sizeof r.bike, "crf450(2013)");
    snprintf(r.number, sizeof r.number, "%s", fr(ctx).number);
    snprintf(r.name, sizeof r.name, "%s", fr(ctx).name);
}

// Zeroing first leaves every hook not set below as null; the context must outlive the session,
// which holds for races[] as a fixture member.
ClientHooks hooks_for(FakeRace &f) {
    ClientHooks h;
    memset(&h, 0, sizeof h);
    h.context = &f;
    h.stock_shapes_ok = h_shapes;
    h.track_installed = h_installed;
    h.race_setup = h_setup;
    h.tick = h_tick;
    h.set_tick = h_set_tick;
    h.replayed_bike = h_replayed;
    h.apply_state = h_apply;
    h.gates_passed = h_gates;
    h.remote_gate = h_remote_gate;
    h.server_text = h_text;
    h.rider_info = h_info;
    return h;
}

// Three clients and a server sharing one in-memory wire, with wire.now as the only clock.
struct Rig : ::testing::Test {
    Wire wire;
    RaceServer server;
    static constexpr int CLIENTS = 3;
    ClientSession *clients[CLIENTS];
    FakeRace races[CLIENTS];

    // g_wire points at this fixture's wire before any client is created with WIRE_IO.
    void SetUp() override {
        g_wire = &wire;
        g_server_log.clear();
        message_reset();
        for (int i = 0; i < CLIENTS; i++) {
            clients[i] = new ClientSession;
            client_init(*clients[i], WIRE_IO, hooks_for(races[i]));
            // Numbers 10, 11 and 12 by client index; the seating test checks each client sees its
            // neighbour's number.
            snprintf(races[i].number, sizeof races[i].number, "%d", 10 + i);
        }
    }
    void TearDown() override {
        for (ClientSession *c : clients) {
            client_free(*c);
            delete c;
        }
        if (server.seats) server_free(server);
        g_wire = nullptr;
    }
    // The track "tracks/loop" has three positions per lap; start_ticks 256 is the gate drop two
    // seconds after the first join at 128 ticks a second.
    void start_server(int slots, const char *password, int laps = 2) {
        ServerConfig c;
        memset(&c, 0, sizeof c);
        c.slots = slots;
        c.laps = laps;
        c.start_ticks = 256;
        snprintf(c.password, sizeof c.password, "%s", password);
        ServerTrack t;
        memset(&t, 0, sizeof t);
        snprintf(t.name, sizeof t.name, "tracks/loop");
        t.first_lap = 3;
        t.normal_lap = 3;
        ServerIo io = {nullptr, server_send, server_log};
        ASSERT_TRUE(server_init(server, c, &t, 1, io, 5));
    }
    // One tick of everything: clients step, the server reads and ticks.
    void tick(int n = 1) {
        // Each step is 1/128 s; clients step before the server reads their datagrams, so a
        // client's send reaches the server within the same step.
        for (int k = 0; k < n; k++) {
            wire.now += 1.0 / 128;
            for (int i = 0; i < CLIENTS; i++) {
                client_step(*clients[i]);
                if (clients[i]->state == ClientRacing) races[i].tick++;
            }
            // The server reads its queued datagrams before ticking, so its tick acts on this
            // step's input.
            server_pump(server);
            server_tick(server, wire.now);
        }
    }
};

TEST_F(Rig, ThreeClientsAreSeatedAndRaceOnTheServerClock) {
    start_server(8, "");
    for (int i = 0; i < CLIENTS; i++) client_request(*clients[i], "localhost", nullptr);
    // Eight seconds of simulated time, enough for contact, set-up and the state stream.
    tick(128 * 8);
    for (int i = 0; i < CLIENTS; i++) {
        SCOPED_TRACE(i);
        ClientSession &c = *clients[i];
        EXPECT_EQ(c.state, ClientRacing);
        // All three request in the same step and are seated in request order, so client i gets
        // slot i.
        EXPECT_EQ(c.slot, i);
        EXPECT_EQ(c.race, server.race.id);
        EXPECT_EQ(c.race_entry, i);
        EXPECT_TRUE(races[i].set_up);
        EXPECT_EQ(races[i].remote_slots.size(), 2u); // the other two riders
        // The client clock is set from the server's and may lag it by a few ticks.
        EXPECT_NEAR(races[i].tick, server.race.tick, 8);
        for (int s : races[i].remote_slots) EXPECT_GT(races[i].states_applied[s], 10);
        EXPECT_STREQ(c.riders[(i + 1) % CLIENTS].number, std::to_string(10 + (i + 1) % CLIENTS).c_str());
    }
    EXPECT_EQ(server_seated(server), 3);
    int joins = 0;
    // rfind with position 0 is a prefix test.
    for (const std::string &l : g_server_log) joins += l.rfind("join:", 0) == 0;
    EXPECT_EQ(joins, 3);

    // Gate passings go to the server's order and on to the other clients.
    races[1].own_gates = 1;
    races[1].own_gate_tick = 300;
    tick(128 * 2);
    races[1].own_gates = 2;
    races[1].own_gate_tick = 400;
    races[0].own_gates = 1;
    races[0].own_gate_tick = 310;
    tick(128 * 3);
    // The third client hears every relayed passing in tick order: 300, 310, then 400.
    EXPECT_EQ(races[2].remote_gates, (std::vector<std::string>{"1:0@300", "0:0@310", "1:1@400"}));
    // Client 0 is not sent its own passing at 310, only client 1's.
    EXPECT_EQ(races[0].remote_gates, (std::vector<std::string>{"1:0@300", "1:1@400"}));
    StandingRow rows[SERVER_SEATS];
    ASSERT_EQ(server_standings(server, rows), 3);
    // Slot 1 leads with two positions, slot 0 has one, slot 2 none.
    EXPECT_EQ(rows[0].slot, 1);
    EXPECT_EQ(rows[1].slot, 0);
    EXPECT_EQ(rows[2].slot, 2);

    // Leaving frees the seat and logs it.
    client_leave(*clients[2]);
    // Four steps are enough for the leave datagram to reach the server.
    tick(4);
    EXPECT_EQ(server_seated(server), 2);
    EXPECT_EQ(g_server_log.back().rfind("leave: slot 2", 0), 0u) << g_server_log.back();
}

TEST_F(Rig, RefusalsGiveTheirMessages) {
    // One seat and a password, so each refusal can be provoked in turn.
    start_server(1, "right");
    // The wrong password.
    client_request(*clients[0], "localhost", "wrong");
    tick(128 * 3);
    // The session only records "Disconnected"; the server's reason lands in the message ring,
    // searched below.
    EXPECT_STREQ(clients[0]->last_message, "Disconnected\n");
    EXPECT_FALSE(client_connected(*clients[0]));
    bool told = false;
    // Scans every ring line, since the reason's position in the ring is not fixed.
    for (int i = 0; i < MESSAGE_RING; i++) told |= strstr(message_ring().lines[i], "Wrong password") != nullptr;
    EXPECT_TRUE(told);
    EXPECT_EQ(server_seated(server), 0);

    // The right one takes the only seat; the next client finds it full.
    client_request(*clients[1], "localhost", "right");
    tick(128 * 3);
    EXPECT_EQ(clients[1]->state, ClientRacing);
    client_request(*clients[2], "localhost", nullptr);
    tick(128 * 2);
    EXPECT_STREQ(clients[2]->last_message, "Server is full\n");
    EXPECT_EQ(server_seated(server), 1);

    // Mismatched stock shapes never reach the server; neither does an
    // address that does not resolve.
    client_reset(*clients[0]);
    races[0].shapes_ok = false;
    client_request(*clients[0], "localhost", nullptr);
    tick();
    // One tick suffices because the shape check fails before anything is sent.
    EXPECT_STREQ(clients[0]->last_message, "Fixed file mismatch\n");
    EXPECT_FALSE(client_connected(*clients[0]));
    races[0].shapes_ok = true;
    client_request(*clients[0], "nowhere", nullptr);
    tick();
    EXPECT_STREQ(clients[0]->last_message, "Can't resolve address\n");
    // A failed resolve leaves no address pending.
    EXPECT_EQ(clients[0]->address_request[0], 0);
}

TEST_F(Rig, ChatAndGatesArriveOnceInOrderThroughLossAndLag) {
    start_server(4, "");
    // One datagram in five toward the server is dropped.
    wire.drop_to_server = 0.2;
    for (int i = 0; i < CLIENTS; i++) {
        // 150 ms lag and 20 loss; client_set_fake clamps these, as the last test shows 5000 and
        // 150 becoming 1.0 s and 100.
        client_set_fake(*clients[i], 150, 20);
        client_request(*clients[i], "localhost", nullptr);
    }
    srand(11);
    // Twenty seconds so retransmits can seat all three through the losses.
    tick(128 * 20);
    for (int i = 0; i < CLIENTS; i++) ASSERT_EQ(clients[i]->state, ClientRacing) << i;
    for (int k = 0; k < 5; k++) {
        // Chat sent sooner than this after the last line is refused as spam, as the final test
        // shows.
        wire.now += 2.5; // past the spam guard
        client_chat(*clients[0], ("line " + std::to_string(k)).c_str());
        // Each round raises the count by one, so round k relays gate k at tick 1000 + k.
        races[0].own_gates = k + 1;
        races[0].own_gate_tick = 1000 + k;
        tick(128);
    }
    // Thirty more seconds for every reliable message to be retransmitted through loss and lag.
    tick(128 * 30);
    std::vector<std::string> want;
    // Chat arrives as the sender's name, "Rider" from FakeRace, then ": " and the line.
    for (int k = 0; k < 5; k++) want.push_back("Rider: line " + std::to_string(k));
    // The sender also receives its own chat, once and in order.
    for (int i = 0; i < CLIENTS; i++) EXPECT_EQ(races[i].texts, want) << i;
    // Starts at 1 because the sender is not sent its own gate passings.
    for (int i = 1; i < CLIENTS; i++)
        EXPECT_EQ(races[i].remote_gates,
                  (std::vector<std::string>{"0:0@1000", "0:1@1001", "0:2@1002", "0:3@1003", "0:4@1004"}))
            << i;
}

TEST_F(Rig, HostileDatagramsSeatNobodyAndCrashNeither) {
    start_server(4, "");
    client_request(*clients[0], "localhost", nullptr);
    tick(128 * 4);
    ASSERT_EQ(clients[0]->state, ClientRacing);
    std::mt19937 rng(3);
    NetAddress stranger = {0x7f000001, 5555};
    // The client's address on the wire uses its socket number as the port.
    NetAddress client_addr = {LOOP_IP, (uint16_t)clients[0]->sock};
    for (int k = 0; k < 3000; k++) {
        // Lengths 0 to 63, so empty datagrams are sent too.
        int n = (int)(rng() % 64);
        std::vector<uint8_t> d((size_t)n);
        for (auto &b : d) b = (uint8_t)rng();
        // On odd rounds the first byte is forced into 1..18 so the datagram reaches a type's own
        // parser.
        if (n > 0 && k % 2) d[0] = (uint8_t)(1 + rng() % 18); // known types
        if (n > 0 && d[0] == PktContact) d[0] = PktClientInfo; // a Contact would seat a stranger fairly
        server_receive(server, stranger, d.data(), n, wire.now);
        // The client hears only its server: forge the server's address,
        // leaving out the packets whose whole point is to end or restart the
        // session (a forged Restart with a far race id strands any client).
        if (n > 0 && (d[0] == PktDisconnect || d[0] == PktServerMessage || d[0] == PktRestart))
            d[0] = PktServerValue;
        wire.queue.push_back({{LOOP_IP, SERVER_PORT}, client_addr, d});
        // Both sides step every fifty forged datagrams, so the client keeps its session alive
        // meanwhile.
        if (k % 50 == 0) tick();
    }
    tick(128);
    // Only the genuine client holds a seat after three thousand forgeries.
    EXPECT_EQ(server_seated(server), 1);
    EXPECT_GT(server.datagrams_ignored, 1000);
    // A States packet claiming more records than it holds applies those it
    // has and says the rest is missing.
    uint8_t b[NET_DATAGRAM_MAX];
    // A zeroed state record; only its slot number matters here.
    uint8_t st[NET_STATE_SIZE] = {};
    int n = packet_states_begin(b, clients[0]->race, server.race.tick + 10, 0);
    // Slot 200 is out of range, so the client skips this record.
    n = packet_states_add(b, n, 200, 0, 5, st); // slot out of range: skipped
    // Overwrites the four bytes at offset 13 with 50, more records than the datagram can hold.
    put_u32(b + 13, 50);
    // The 20 bytes past n are sent too but are still fewer than fifty records need.
    wire.queue.push_back({{LOOP_IP, SERVER_PORT}, client_addr, std::vector<uint8_t>(b, b + n + 20)});
    // Only the client steps, so the last message comes from this packet alone.
    client_step(*clients[0]);
    EXPECT_STREQ(clients[0]->last_message, "State packet too small");
}

TEST_F(Rig, LateRidersWatchThenEveryoneRidesTheNextRace) {
    start_server(4, "", 2);
    client_request(*clients[0], "localhost", nullptr);
    // Four seconds passes the drop at 256 ticks after the first join.
    tick(128 * 4); // past the gate drop (2 s after the first join)
    ASSERT_EQ(clients[0]->state, ClientRacing);
    EXPECT_EQ(clients[0]->race_entry, 0);
    client_request(*clients[1], "localhost", nullptr);
    tick(128 * 3);
    ASSERT_EQ(clients[1]->state, ClientRacing);
    // A rider seated after the drop only watches: no race entry and no kind in slot 1.
    EXPECT_EQ(clients[1]->race_entry, NET_NO_SLOT); // the line-up closed at the drop
    EXPECT_EQ(clients[1]->kinds[1], 0);
    uint32_t first = server.race.id;

    // The only rider finishes two laps (three positions each); reporting
    // the last position alone leaves the others missed.
    races[0].own_gates = 6;
    races[0].own_gate_tick = 2000;
    tick(128 * 2);
    // Either the race has ended or the server already started the next one.
    EXPECT_TRUE(server.race.over || server.race.id > first);
    EXPECT_EQ(races[1].remote_gates, (std::vector<std::string>{"0:5@2000"}));
    // After the results stand, the next race brings both through a restart.
    races[0].own_gates = 0;
    // Eight seconds for the results to stand and the restart to reach both clients.
    tick(128 * 8);
    EXPECT_GT(server.race.id, first);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clients[i]->state, ClientRacing);
        EXPECT_EQ(clients[i]->race, server.race.id);
        EXPECT_EQ(clients[i]->race_entry, i);
    }
    bool over_logged = false, rows = false;
    for (const std::string &l : g_server_log) {
        over_logged |= l.find("race " + std::to_string(first) + " over") == 0;
        // A result row carries the bike and the count of two laps.
        rows |= l.find("  0 | crf450(2013) |    2 |") != std::string::npos || l.find("| crf450(2013) |    2 |") != std::string::npos;
    }
    EXPECT_TRUE(over_logged);
    EXPECT_TRUE(rows);

    // A client that falls silent loses its seat.
    for (int k = 0; k < 128 * 20; k++) {
        wire.now += 1.0 / 128;
        client_step(*clients[0]);
        races[0].tick++;
        server_pump(server);
        server_tick(server, wire.now);
    }
    EXPECT_EQ(server_seated(server), 1);
    // The most recent log line is the timeout of the silent client.
    EXPECT_NE(g_server_log.back().find("timed out"), std::string::npos) << g_server_log.back();
}

TEST_F(Rig, AFileUploadGoesOutInPartsAndEndsWithItsName) {
    // A home folder with an outgoing file, and the stock data.
    char home[] = "/tmp/quarrow-net-upload-XXXXXX";
    ASSERT_TRUE(mkdtemp(home));
    setenv("XDG_DATA_HOME", home, 1);
    // QUARROW_BUILD_DIR is a string literal joined to "/data" at compile time.
    setenv("KZ_HOME", QUARROW_BUILD_DIR "/data", 1);
    file_reset();
    ASSERT_TRUE(file_locate_data());
    std::string dir = std::string(home) + "/quarrow/outgoing";
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    FILE *f = fopen((dir + "/lap.txt").c_str(), "wb");
    ASSERT_TRUE(f);
    // Six hundred bytes, the size the server's upload line reports.
    for (int i = 0; i < 600; i++) fputc('a' + i % 26, f);
    fclose(f);

    start_server(4, "");
    client_request(*clients[0], "localhost", nullptr);
    tick(128 * 3);
    ASSERT_EQ(clients[0]->state, ClientRacing);
    client_send_file(*clients[0], "nosuch.txt");
    EXPECT_STREQ(clients[0]->last_message, "Can't open file");
    // The leading space is dropped: the server logs the name as 'lap.txt'.
    client_send_file(*clients[0], " lap.txt");
    EXPECT_STREQ(clients[0]->last_message, "Sending file");
    tick(128 * 6);
    // The upload is released once its last part has gone out.
    EXPECT_EQ(clients[0]->upload, nullptr);
    bool logged = false;
    for (const std::string &l : g_server_log) logged |= l == "upload: slot 0 sent 'lap.txt' (600 bytes)";
    EXPECT_TRUE(logged);
    // Eleven hundred characters are rejected before any file is opened.
    std::string long_name(1100, 'x');
    client_send_file(*clients[0], long_name.c_str());
    EXPECT_STREQ(clients[0]->last_message, "Filename too long");
    EXPECT_EQ(system(("rm -rf " + std::string(home)).c_str()), 0);
    file_reset();
}

TEST(NetClient, ServerCommandsAndRaceLength) {
    static ClientSession c;
    Wire wire;
    g_wire = &wire;
    ClientHooks h;
    memset(&h, 0, sizeof h);
    // All hooks null: only commands and messages that never call into the race are used.
    client_init(c, WIRE_IO, h);
    // Worked: "5 x 7" gives 5, then 5 again since x does not parse and repeats the previous entry,
    // then 7, and 7 again because entries after the list keep the last value.
    const char *k = "knockout 5 x 7";
    client_command(c, k, (int)strlen(k));
    EXPECT_EQ(c.knockout[0], 5);
    EXPECT_EQ(c.knockout[1], 5); // does not parse: the previous entry
    EXPECT_EQ(c.knockout[2], 7);
    EXPECT_EQ(c.knockout[3], 7);
    // The command word must match whole; a longer word changes nothing.
    client_command(c, "knockoutx 1", 11); // not the command word
    EXPECT_EQ(c.knockout[0], 5);
    client_command(c, "off_course_bias 3.5", 19);
    EXPECT_FLOAT_EQ(c.off_course_bias, 3.5f);
    client_command(c, "no_arcade", 9);
    EXPECT_TRUE(c.arcade_disabled);
    client_command(c, "sendready", 9);
    EXPECT_TRUE(c.send_ready);
    // Any text after senddenied still cancels the ready flag.
    client_command(c, "senddenied now", 14);
    EXPECT_FALSE(c.send_ready);
    EXPECT_STREQ(c.last_message, "Send file denied");
    client_send_file(c, "  bad/name");
    EXPECT_STREQ(c.last_message, "Filename may only contain alphanumeric characters, '_' or '.'");
    // The first chat fails for lack of a server, yet still starts the spam guard, so the immediate
    // second one is refused as spam.
    client_chat(c, "hello");
    EXPECT_STREQ(c.last_message, "Not connected to server");
    client_chat(c, "again");
    EXPECT_STREQ(c.last_message, "No one likes a spammer");

    char text[64];
    struct {
        int duration, laps;
        const char *want;
    } cases[] = {{0, 3, "3 laps"}, {128 * 60 * 5, 0, "5 minutes"}, {128 * 90, 1, "2 minutes + 1 laps"}};
    for (auto &cs : cases) {
        client_race_length(cs.duration, cs.laps, text, sizeof text);
        EXPECT_STREQ(text, cs.want);
    }
    // Lag is capped at one second and loss at 100.
    client_set_fake(c, 5000, 150);
    EXPECT_DOUBLE_EQ(c.fake_lag, 1.0);
    EXPECT_DOUBLE_EQ(c.fake_loss, 100.0);
    client_free(c);
    g_wire = nullptr;
}

} // namespace

namespace {

// What waits on the wire for `to`, taken off it.
std::vector<std::vector<uint8_t>> take_for(Wire &w, const NetAddress &to) {
    std::vector<std::vector<uint8_t>> out;
    // erase returns the next element, so the loop advances only when nothing is removed.
    for (auto it = w.queue.begin(); it != w.queue.end();) {
        if (it->to.ip == to.ip && it->to.port == to.port) {
            out.push_back(it->data);
            it = w.queue.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

} // namespace

TEST_F(Rig, JoinFloodsLeaveEverySeatFreeAndTheLogShort) {
    start_server(4, "right");
    std::mt19937 rng(9);
    size_t log_before = g_server_log.size();
    for (int k = 0; k < 2000; k++) {
        // Five hundred addresses across seven ports, so many offers come from the same address
        // again.
        NetAddress from = {0x0a000000u + (uint32_t)(k % 500), (uint16_t)(1024 + k % 7)};
        uint8_t b[NET_DATAGRAM_MAX], proof[4];
        switch (k % 3) {
        // The contact asks for a password, and the welcome's session is answered with a proof of
        // the wrong one.
        case 0: { // a whole join with the wrong password, as a client would make it
            server_receive(server, from, b, packet_contact(b, true), wire.now);
            for (const auto &d : take_for(wire, from)) {
                ServerPacket p;
                if (!packet_decode_server(d.data(), (int)d.size(), p) || p.type != PktWelcome) continue;
                password_proof("wrong", p.session, proof);
                server_receive(server, from, b, packet_client_info(b, p.slot, p.session, proof, "b\n1\nX"), wire.now);
            }
            break;
        }
        case 1: { // a client info with a guessed session
            // The right password proves nothing without the session the server issued.
            password_proof("right", (uint32_t)rng(), proof);
            server_receive(server, from, b, packet_client_info(b, (int)(rng() % 4), (uint32_t)rng(), proof, "b\n1\nX"),
                           wire.now);
            break;
        }
        default: { // noise
            int n = 1 + (int)(rng() % 64);
            for (int i = 0; i < n; i++) b[i] = (uint8_t)rng();
            server_receive(server, from, b, n, wire.now);
            break;
        }
        }
        // Replies are taken off so the queue holds nothing but what the real client exchanges
        // later.
        take_for(wire, from);
        // Every hundred offers the clock moves 0.05 s and the server ticks, so pending offers can
        // age.
        if (k % 100 == 99) {
            wire.now += 0.05;
            server_tick(server, wire.now);
        }
    }
    EXPECT_EQ(server_seated(server), 0);
    // However many refusals, the log grows by at most SERVER_REFUSAL_LINES plus one line.
    EXPECT_LE(g_server_log.size() - log_before, (size_t)SERVER_REFUSAL_LINES + 1);

    // The real client is seated at once, in the middle of the offers.
    client_request(*clients[0], "localhost", "right");
    tick(128);
    EXPECT_EQ(clients[0]->state, ClientRacing);
    EXPECT_EQ(server_seated(server), 1);
}
