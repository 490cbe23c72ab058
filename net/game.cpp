// The game's multiplayer session.
#include "net/game.h"

#include <cstring>

// A session that is already ready is freed first. The base values are fixed and the rng is seeded
// with 1, so the set-up's draws repeat from run to run.
void net_game_begin(NetGame &n, RaceSession &r, DemoSession *d, const NetIo &io, const RiderInfo &player,
                    const char *address, const char *password, double fake_lag_ms, double fake_loss) {
    if (n.ready) client_free(n.session);
    ClientHooks hooks;
    client_race_bind(n.race, n.session, r, d, hooks);
    n.race.player = player;
    n.race.base.skill = 1;
    n.race.base.apply_setup = true;
    n.race.rng.seed(1);
    client_init(n.session, io, hooks);
    n.ready = true;
    client_set_fake(n.session, fake_lag_ms, fake_loss);
    client_race_install_step(n.race, r);
    // A connection is asked for only with a non-empty address; otherwise the session waits
    // unconnected.
    if (address && address[0]) client_request(n.session, address, password);
}

void net_game_leave(NetGame &n) {
    if (n.ready) client_leave(n.session);
}

// Free is skipped when begin never ran, and after it ready is false again.
void net_game_free(NetGame &n) {
    if (n.ready) client_free(n.session);
    n.ready = false;
}
