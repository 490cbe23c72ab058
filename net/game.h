// The game's one multiplayer session: what the main loop and the menus call.
// The socket layer is handed in by the program that links it (the game's
// main passes the platform/net.h functions), so the rest of the game and its
// tests build without sockets.
#pragma once
#include "net/client_race.h"

struct DemoSession;

// The program's session and its race binding (zeroed until net_game_begin).
ClientSession &net_game_session();
ClientRace &net_game_race();
// Binds the session to the game's race and demos, installs the race's
// network step and, with an address, asks for the connection (the first
// client step connects). fake_lag_ms and fake_loss as "--fake-lag" and
// "--fake-loss" give them.
void net_game_begin(RaceSession &r, DemoSession *d, const NetIo &io, const RiderInfo &player, const char *address,
                    const char *password, double fake_lag_ms, double fake_loss);
// Leaving at shutdown or from a menu: Disconnect once, then the reset.
void net_game_leave();
