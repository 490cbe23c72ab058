// The race in the game: the program's one race session, its demo session and
// points-series list, and the main loop's race and demo hooks that drive them.
#pragma once

struct DemoSession;
struct GameHooks;
struct RaceSession;
struct SeriesList;

// Replaces the race and demo seams of the hooks (set-up, lookup, step, local
// controls, time trial, viewed rider, points series, opening a demo named on
// the command line, seeking in a replay, shutdown).
void race_link_hooks(GameHooks &h);
// The program's race; robots, demos, the network and sound fill its hooks.
RaceSession &game_race();
// The program's demo session, attached to game_race() from its first use
// until the race shutdown hook frees it.
DemoSession &game_demo();
SeriesList &game_series();
// A typed console line: "/namedemo NAME" (or "\namedemo NAME") renames the
// demo being recorded and shows the reply as a message. True when the line
// was that command; the console offers its typed lines here before handing
// the rest to the network's chat.
bool game_console_demo(const char *line);
