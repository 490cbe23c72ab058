// The HUD record of one drawn frame from the race, the viewed rider's pose
// and the settings: pitboard timing, the results table, the start banner,
// the lean against the ground, the frame rate and the clocks.
#pragma once
#include "ui/hud.h"

struct GameRun;
struct GameRace;
struct GameNet;
struct RaceSession;

// Lap time k (1-based) of a slot in ticks: lap 1 from the start tick, each
// later lap from the end of the one before; 0 when the lap is not complete.
int hud_lap_ticks(const RaceSession &r, int slot, int lap);
// The pitboard gap of the rider at standings index i (s): + the lead over
// the second rider for the leader, - the deficit to the rider ahead for
// everybody else, 0 when either has no passing yet.
float hud_gap_seconds(const RaceSession &r, int i);
// The riders ahead of standings index i about to lap it: those a lap or
// more ahead who passed the gate they now stand at no more than 3 s after
// the rider at i last did (that passing no more than 15 s ago), each as
// " %.5s (%.1f) " with its number and the seconds; "" for none.
void hud_lapping_text(const RaceSession &r, int i, char *out, int size);
// The track camera's ticker and lap box: every rider of the running order
// as "position number name" with the gap to the rider ahead, scrolled one
// cell every HUD_TICKER_SECONDS of the race clock; the leader's lap, last
// when it equals the race's laps, finished past them.
void hud_ticker_fill(HudFrame &h, const RaceSession &r);
// Fills h for the viewed slot; g's frame-advance extremes are read and
// reset. net (may be null) gives the ping while connected.
void hud_fill(HudFrame &h, GameRun &g, const GameRace &gr, const GameNet *net);
