// The game's multiplayer session: what the main loop and the menus call.
// The socket layer is handed in by the program that links it (the game's
// main passes the platform/net.h functions), so the rest of the game and its
// tests build without sockets.
#pragma once
#include "net/client_race.h"

struct DemoSession;

// The client session and its race binding, owned by the program's run.
struct NetGame {
    ClientSession session;      // valid while ready
    ClientRace race;            // the session bound to the game's race and demos
    bool ready;                 // client_init has run (net_game_begin)
};

// Binds the session to the race and demos, installs the race's network step
// and, with an address, asks for the connection (the first client step
// connects). fake_lag_ms and fake_loss as "--fake-lag" and "--fake-loss"
// give them. n starts value-initialised (NetGame{}): not ready, base zeroed.
void net_game_begin(NetGame &n, RaceSession &r, DemoSession *d, const NetIo &io, const RiderInfo &player,
                    const char *address, const char *password, double fake_lag_ms, double fake_loss);
// Leaving at shutdown or from a menu: Disconnect once, then the reset.
void net_game_leave(NetGame &n);
// Frees the session's tables (after leaving); begin may start it again.
void net_game_free(NetGame &n);
