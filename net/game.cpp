// The game's one multiplayer session.
#include "net/game.h"

#include <cstring>

namespace {
ClientSession g_session;
ClientRace g_race;
bool g_ready;
} // namespace

ClientSession &net_game_session() { return g_session; }
ClientRace &net_game_race() { return g_race; }

void net_game_begin(RaceSession &r, DemoSession *d, const NetIo &io, const RiderInfo &player, const char *address,
                    const char *password, double fake_lag_ms, double fake_loss) {
    if (g_ready) client_free(g_session);
    ClientHooks hooks;
    client_race_bind(g_race, g_session, r, d, hooks);
    g_race.player = player;
    g_race.base.skill = 1;
    g_race.base.apply_setup = true;
    g_race.rng.seed(1);
    client_init(g_session, io, hooks);
    g_ready = true;
    client_set_fake(g_session, fake_lag_ms, fake_loss);
    r.hooks.network_step = client_race_network_step;
    if (address && address[0]) client_request(g_session, address, password);
}

void net_game_leave() {
    if (g_ready) client_leave(g_session);
}
