// The game's network link: a run started with --connect joins a race server
// (in this process, over a datagram exchange in memory on 127.0.0.1 with a
// clock the test drives), takes its slot, races on the server's clock with
// one client step per simulation step, chats, and leaves at shutdown.
#include "core/config.h"
#include "core/game.h"
#include "core/net_link.h"
#include "core/race_link.h"
#include "files/files.h"
#include "files/log.h"
#include "net/game.h"
#include "net/server.h"
#include "platform/platform.h"
#include "race/race.h"
#include "track/track.h"
#include "tests/net_wire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

Wire g_wire_store;

bool logged(const char *prefix) {
    for (const std::string &l : g_server_log)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

class NetLink : public ::testing::Test {
protected:
    void SetUp() override {
        g_wire_store = Wire{};
        g_wire_store.now = 50.0;
        g_wire = &g_wire_store;
        g_server_log.clear();
        char tmpl[] = "/tmp/quarrow-netlink-XXXXXX";
        setenv("XDG_DATA_HOME", mkdtemp(tmpl), 1);
        setenv("KZ_HOME", (std::string(QUARROW_BUILD_DIR) + "/data").c_str(), 1);
        file_reset();
        ASSERT_TRUE(file_locate_data());
        ASSERT_TRUE(shape_digest_check()); // as start-up does
        message_reset();
        platform_set_backend(nullptr);
        headless_clock_set(ClockTime{1000, 0});
        window = window_create("Quarrow", 640, 480, 16, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        race = std::make_unique<GameRace>();
        net = std::make_unique<GameNet>();
        hooks = loop_default_hooks();
        race_link_hooks(hooks, *race);
        net_link_hooks(hooks, *net, *race, WIRE_IO);
        cmdline_defaults(cmd);
        config = std::make_unique<Config>();
        config_defaults(*config);
        for (int i = 0; i < CONFIG_BINDINGS; i++) {
            config->bindings[i].key_code = KEY_NONE;
            config->bindings[i].axis = -1;
        }
    }
    void TearDown() override {
        net_game_free(net->client);
        if (server.seats) server_free(server);
        window_destroy(window);
        headless_clock_release();
    }
    // A run as start-up leaves it: no menu with --connect, nothing loaded.
    std::unique_ptr<GameRun> start_run() {
        auto g = std::make_unique<GameRun>();
        game_init(*g, &cmd, config.get(), &hooks);
        g->window = window;
        g->menu = MENU_NONE;
        g->viewed_slot = NO_SLOT;
        return g;
    }
    void start_server() {
        ServerTrack st;
        ASSERT_TRUE(server_track_load("tracks/rabbithill", st));
        ServerConfig c;
        memset(&c, 0, sizeof c);
        c.slots = 4;
        c.laps = 3;
        c.start_ticks = 256;
        ServerIo io = {nullptr, server_send, server_log};
        ASSERT_TRUE(server_init(server, c, &st, 1, io, 5));
    }
    // A frame of one simulation step of the game loop, then the server's turn.
    void step(GameRun &g, int n = 1) {
        for (int k = 0; k < n; k++) {
            g_wire->now += STEP_SECONDS;
            g.target_time += STEP_SECONDS;
            loop_normalise_view(g);
            loop_run_steps(g);
            server_pump(server);
            server_tick(server, g_wire->now);
        }
    }

    PlatformWindow *window = nullptr;
    std::unique_ptr<GameRace> race;
    std::unique_ptr<GameNet> net;
    GameHooks hooks;
    CommandLine cmd;
    std::unique_ptr<Config> config;
    RaceServer server{};
};

TEST_F(NetLink, ConnectJoinsRacesOnTheServerClockChatsAndLeaves) {
    start_server();

    // Without --connect the network step stays silent.
    auto offline = start_run();
    step(*offline, 64);
    EXPECT_FALSE(offline->online);
    EXPECT_EQ(g_wire->sent, 0);

    cmd.connect = "127.0.0.1";
    auto run = start_run();
    GameRun &g = *run;
    // Bounded: 20 simulated seconds are far more than the joining exchange takes.
    for (int k = 0; k < 20 * TICKS_PER_SECOND && !(g.has_race_slot && g.server_step > 0 && g.track_loaded); k++)
        step(g);
    const ClientSession &c = net->client.session;
    ASSERT_TRUE(g.online) << c.last_message << " sent " << g_wire->sent;
    ASSERT_TRUE(g.has_race_slot) << c.last_message;
    ASSERT_TRUE(g.track_loaded);
    EXPECT_EQ(server_seated(server), 1);
    EXPECT_TRUE(logged("join:"));

    RaceSession &r = race->race;
    EXPECT_EQ(c.state, ClientRacing);
    EXPECT_TRUE(r.online);
    EXPECT_EQ(r.local_slot, c.slot);
    EXPECT_TRUE(g.slot_local[c.slot]);
    EXPECT_EQ(g.catchup_threshold, c.start_tick);

    // One client step per simulation step: the server clock estimate and the
    // race tick move together, and the frame advance is left near one.
    int server_before = g.server_step, local_before = r.tick, states_before = g_wire->own_states;
    step(g, 2 * TICKS_PER_SECOND);
    EXPECT_EQ(r.tick - local_before, 2 * TICKS_PER_SECOND);
    EXPECT_EQ(g_wire->own_states - states_before, 2 * TICKS_PER_SECOND / 4); // every fourth tick
    EXPECT_NEAR(g.server_step - server_before, 2 * TICKS_PER_SECOND, 2);
    EXPECT_NEAR(g.server_step, g.local_step, 2);
    EXPECT_NEAR(online_advance_factor(g.server_step, g.local_step, g.catchup_threshold), 1.0, 0.02);

    // A typed line is chat; one right after it is refused and stays typed;
    // sendfile is the console's command, other commands are not ours.
    EXPECT_TRUE(net_link_console_line(*net, "hello from the game"));
    EXPECT_FALSE(net_link_console_line(*net, "too soon"));
    EXPECT_FALSE(net_link_console_line(*net, "/togglefps"));
    EXPECT_TRUE(net_link_console_line(*net, "/ sendfile ../x"));
    EXPECT_STREQ(c.last_message, "Filename may only contain alphanumeric characters, '_' or '.'");
    step(g, TICKS_PER_SECOND);
    bool chat = false;
    for (const std::string &l : g_server_log) chat |= l.find("hello from the game") != std::string::npos;
    EXPECT_TRUE(chat);

    // Shutdown leaves the server once and the loop is offline again.
    hooks.net.leave(hooks.net.ctx, g);
    EXPECT_FALSE(g.online);
    EXPECT_FALSE(g.has_race_slot);
    server_pump(server);
    EXPECT_EQ(server_seated(server), 0);
    EXPECT_FALSE(client_connected(c));
    hooks.sim.race_shutdown(hooks.sim.ctx, g);
}

} // namespace
