// The multiplayer client in the game: the loop's network step drives the
// program's one client session (net/game.h) once per simulation step, keeps
// the loop's online readings (connection, server and local step counts, the
// catch-up threshold, the race slot) and leaves the server at shutdown.
// With "--connect" the session is bound to the game's race and demo session
// and asks for the connection at the first step.
//
// The socket layer is handed in by the program (the game passes the POSIX
// table of platform/net.h), so this file and its tests build without
// sockets.
#pragma once

struct GameHooks;
struct GameRun;
struct NetIo;

// Replaces the network seams of the hooks (the step and the leave) and keeps
// io for the session. Call after race_link_hooks: the session rides on the
// game's race.
void net_link_hooks(GameHooks &h, const NetIo &io);
// Binds the session to the game's race (once) and asks for a connection to
// "host[:port]"; the next network step connects. The player's rider info is
// taken from the rider setup. What the multiplayer menu calls ("--connect"
// is asked for by the run's first network step).
void net_link_connect(GameRun &g, const char *address, const char *password);
// A typed console line that is not a command of another subsystem: "sendfile
// NAME" (after a leading "/" or "\") starts an upload, any line not starting
// with "/" or "\" is chat. Returns false when the line is left in the input:
// a chat line refused as too soon after the previous one, or a command that
// is not ours.
bool net_link_console_line(const char *line);
