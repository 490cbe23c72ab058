// The race in the game: the program's one race session and points-series
// list, and the main loop's race hooks that drive them.
#pragma once

struct GameHooks;
struct RaceSession;
struct SeriesList;

// Replaces the race seams of the hooks (set-up, lookup, step, local
// controls, time trial, viewed rider, points series, shutdown).
void race_link_hooks(GameHooks &h);
// The program's race; robots, demos, the network and sound fill its hooks.
RaceSession &game_race();
SeriesList &game_series();
