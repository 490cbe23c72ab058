// Networked races as the clients ride them: two clients and the race server
// in this process, joined by datagrams in memory on 127.0.0.1 with a clock
// the test drives. Riders who meet collide on both clients and the remote
// bike settles back onto the states it is sent; the ground is read afresh
// and locked for a networked race; the server's knockout table lengthens a
// fall.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bike/bike.h"
#include "demo/session.h"
#include "files/files.h"
#include "files/log.h"
#include "net/game.h"
#include "net/server.h"
#include "race/race.h"
#include "track/deform.h"
#include "track/track.h"
#include "tests/net_wire.h"

namespace {

constexpr const char *TRACK = "tracks/practice";

// One client: its race, demo histories and session.
struct Client {
    RaceSession race;
    DemoSession demo;
    NetGame net;
};

double frame_distance(const BikeState &a, const BikeState &b) {
    const dReal *p = dBodyGetPosition(a.body[BodyFrame]), *q = dBodyGetPosition(b.body[BodyFrame]);
    return sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

class NetRace : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quarrow-netrace-XXXXXX";
        setenv("XDG_DATA_HOME", mkdtemp(tmpl), 1);
        setenv("KZ_HOME", (std::string(QUARROW_BUILD_DIR) + "/data").c_str(), 1);
        file_reset();
        ASSERT_TRUE(file_locate_data());
        ASSERT_TRUE(shape_digest_check());
        message_reset();
        g_wire = &wire;
        for (int i = 0; i < 4; i++) fall_penalty_table()[i] = 0;
    }
    void TearDown() override {
        for (auto &c : clients) {
            net_game_leave(c->net);
            net_game_free(c->net);
            demo_session_detach(c->demo);
            demo_session_free(c->demo);
            race_free(c->race);
        }
        if (server.seats) server_free(server);
        for (int i = 0; i < FALL_PENALTY_ENTRIES; i++) fall_penalty_table()[i] = 0;
        g_wire = nullptr;
    }
    void start_server(const char *knockout = "") {
        ServerTrack st;
        ASSERT_TRUE(server_track_load(TRACK, st));
        ServerConfig c;
        memset(&c, 0, sizeof c);
        c.slots = 4;
        c.laps = 3;
        c.start_ticks = 256;
        snprintf(c.knockout, sizeof c.knockout, "%s", knockout);
        ServerIo io = {nullptr, server_send, server_log};
        ASSERT_TRUE(server_init(server, c, &st, 1, io, 5));
    }
    Client &add_client(const char *number) {
        clients.push_back(std::make_unique<Client>());
        Client &c = *clients.back();
        race_init(c.race);
        demo_session_init(c.demo);
        demo_session_attach(c.demo, c.race);
        RiderInfo player;
        memset(&player, 0, sizeof player);
        snprintf(player.bike, sizeof player.bike, "crf450(2013)");
        snprintf(player.number, sizeof player.number, "%s", number);
        snprintf(player.name, sizeof player.name, "Rider %s", number);
        net_game_begin(c.net, c.race, &c.demo, WIRE_IO, player, "localhost", nullptr, 0, 0);
        c.net.race.base.apply_setup = false;
        return c;
    }
    // One tick of everything: every client's race step (its client step
    // first), then the server.
    void tick(int n = 1) {
        for (int k = 0; k < n; k++) {
            wire.now += STEP_SECONDS;
            for (auto &c : clients) race_step(c->race);
            server_pump(server);
            server_tick(server, wire.now);
        }
    }
    bool all_racing() const {
        for (const auto &c : clients)
            if (c->net.session.state != ClientRacing || c->race.local_slot >= RACE_SLOTS) return false;
        return true;
    }

    Wire wire;
    RaceServer server{};
    std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(NetRace, RidersWhoMeetCollideOnBothClientsAndTheRemoteBikeSettlesBack) {
    start_server();
    Client &a = add_client("11");
    Client &b = add_client("22");
    for (int k = 0; k < 10 * TICKS_PER_SECOND && !all_racing(); k++) tick();
    ASSERT_TRUE(all_racing()) << a.net.session.last_message << " / " << b.net.session.last_message;
    int sa = a.race.local_slot, sb = b.race.local_slot;
    ASSERT_NE(sa, sb);
    tick(TICKS_PER_SECOND); // states flow both ways
    BikeState &a_own = *a.race.riders[sa].bike, &b_own = *b.race.riders[sb].bike;
    BikeState &b_at_a = *a.race.riders[sb].bike, &a_at_b = *b.race.riders[sa].bike;
    ASSERT_LT(frame_distance(b_at_a, b_own), 0.5) << "client a sees b where b is";

    // A's bike is put across b's path, overlapping it: both clients see the
    // bikes interpenetrate and push them apart.
    const dReal *pb = dBodyGetPosition(b_own.body[BodyFrame]);
    const dReal *pa = dBodyGetPosition(a_own.body[BodyFrame]);
    bike_translate(a_own, (float)(pb[0] - pa[0]) + 1.0f, (float)(pb[1] - pa[1]), (float)(pb[2] - pa[2]));
    float a_start[3], b_start[3];
    for (int i = 0; i < 3; i++) {
        a_start[i] = (float)dBodyGetPosition(a_own.body[BodyFrame])[i];
        b_start[i] = (float)pb[i];
    }
    bool touched_at_a = false, touched_at_b = false;
    for (int k = 0; k < TICKS_PER_SECOND / 2; k++) {
        tick();
        touched_at_a |= a_own.last_contact_tick >= 0 && b_at_a.first_contact_tick >= 0;
        touched_at_b |= b_own.last_contact_tick >= 0;
    }
    EXPECT_TRUE(touched_at_a) << "client a: no contact with b";
    EXPECT_TRUE(touched_at_b) << "client b: no contact with a";
    auto moved = [](const BikeState &bike, const float from[3]) {
        const dReal *p = dBodyGetPosition(bike.body[BodyFrame]);
        return hypot(p[0] - from[0], p[2] - from[2]);
    };
    // Both bikes deflected: each moved off the point where it stood.
    EXPECT_GT(moved(a_own, a_start), 0.3);
    EXPECT_GT(moved(b_own, b_start), 0.3);
    EXPECT_GT(b_at_a.weight, 0.0f);

    // A rides away; on client a the remote b returns to the states b sends.
    bike_translate(a_own, 40, 0, 0);
    tick(2 * TICKS_PER_SECOND);
    EXPECT_LT(frame_distance(b_at_a, b_own), 1.0);
    EXPECT_LT(frame_distance(a_at_b, a_own), 1.0);
}

TEST_F(NetRace, TheServersKnockoutTableLengthensAFallUntilTheSessionEnds) {
    start_server("300 600");
    Client &a = add_client("11");
    for (int k = 0; k < 10 * TICKS_PER_SECOND && !all_racing(); k++) tick();
    ASSERT_TRUE(all_racing()) << a.net.session.last_message;
    tick(TICKS_PER_SECOND); // the server's rules arrive as reliable messages
    BikeState &own = *a.race.riders[a.race.local_slot].bike;
    own.control.crash_count = 1;
    rider_fall_start(own);
    EXPECT_EQ(own.control.fall_timer, FALL_TIME_STEPS + 600);
    net_game_leave(a.net);
    tick();
    EXPECT_EQ(fall_penalty_table()[1], 0) << "offline falls take no penalty";
}

TEST_F(NetRace, RuttedGroundIsReadAgainAndLockedForANetworkedRace) {
    RaceSession r;
    race_init(r);
    RaceSetup a;
    memset(&a, 0, sizeof a);
    a.track = TRACK;
    a.laps = 1;
    std::mt19937 rng(1);
    ASSERT_TRUE(race_setup(r, a, rng)); // practice, offline
    Terrain &t = r.track->terrain;
    float x = t.extent / 2, z = t.extent / 2, before = terrain_height(t, x, z);
    terrain_brush(t, x, z, 4, -1.0f);
    ASSERT_TRUE(t.modified);
    ASSERT_LT(terrain_height(r.track->terrain, x, z), before - 0.5f);

    int grid[RACE_SLOTS] = {GRID_HUMAN};
    a.grid = grid;
    a.online = true;
    a.server_start_tick = 256;
    ASSERT_TRUE(race_setup(r, a, rng));
    Terrain &fresh = r.track->terrain;
    EXPECT_FLOAT_EQ(terrain_height(fresh, x, z), before);
    EXPECT_FALSE(fresh.modified);
    EXPECT_TRUE(fresh.locked);
    terrain_brush(fresh, x, z, 4, -1.0f);
    EXPECT_FLOAT_EQ(terrain_height(fresh, x, z), before) << "a networked race never changes the ground";

    a.online = false;
    ASSERT_TRUE(race_setup(r, a, rng));
    EXPECT_FALSE(r.track->terrain.locked);
    race_free(r);
}

} // namespace
