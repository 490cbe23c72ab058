// The multiplayer client in the game: the loop's network step drives the
// run's client session (net/game.h) once per simulation step, keeps the
// loop's online readings (connection, server and local step counts, the
// catch-up threshold, the race slot) and leaves the server at shutdown.
// With "--connect" the session is bound to the game's race and demo session
// and asks for the connection at the first step.
//
// The socket layer is handed in by the program (the game passes the POSIX
// table of platform/net.h), so this file and its tests build without
// sockets.
#pragma once
#include "net/game.h"

struct CommandLine;
struct GameHooks;
struct GameRace;
struct GameRun;

// The game's client session and what it rides on, owned by the program's
// run beside its GameRace. Start it value-initialised (GameNet{} or a
// static); net_link_hooks fills it.
struct GameNet {
    NetGame client;               // the session and its binding to the race
    GameRace *race;               // the game's race the session rides on
    NetIo io;                     // the program's socket layer, valid with have_io
    bool have_io;
    bool bound;                   // the session is bound to the game's race
    const GameRun *connect_taken; // the run whose "--connect" was already asked for
    const CommandLine *cmd;       // the options of the run last seen (--fake-lag, --fake-loss); nullptr: none
};

// Replaces the network seams of the hooks (the step and the leave) with n as
// their context, and keeps io and the game's race for the session.
void net_link_hooks(GameHooks &h, GameNet &n, GameRace &race, const NetIo &io);
// Binds the session to the game's race (once) and asks for a connection to
// "host[:port]"; the next network step connects. The player's rider info is
// taken from the rider setup. What the multiplayer menu calls ("--connect"
// is asked for by the run's first network step).
void net_link_connect(GameNet &n, GameRun &g, const char *address, const char *password);
// A typed console line that is not a command of another subsystem: "sendfile
// NAME" (after a leading "/" or "\") starts an upload, any line not starting
// with "/" or "\" is chat. Returns false when the line is left in the input:
// a chat line refused as too soon after the previous one, or a command that
// is not ours.
bool net_link_console_line(GameNet &n, const char *line);
