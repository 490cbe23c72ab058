// The engine sound of the run: a voice for every rider of the game's race
// on the run's sound output (core/audio_link.h), made and ended with each
// bike through the race's voice hooks, and updated every drawn frame from
// the heard frame record the loop keeps (GameRun::sound_frame) through the
// loop's sound hook.
#pragma once
#include "sound/engine.h"

struct GameHooks;
struct GameRace;
struct RaceSession;

// Owned by the program's run (the game's main keeps one, tests their own).
// Start it value-initialised: the first hook starts the engine sound.
struct GameSound {
    EngineSound engine;  // on game_audio() (nullptr: every voice silent); started at the first use
    bool ready;          // engine started
};

// Replaces the sound seams of the hooks (the frame and the close) with gs as
// their context, and gives gr's race the voice hooks that make and end a
// rider's voice with its bike.
void sound_link_hooks(GameHooks &h, GameSound &gs, GameRace &gr);
// The bike graphics a rider's voice looks for its ".braap" file next to: a
// robot's own, the player's chosen one, else the bike model's.
const char *sound_rider_texture(const RaceSession &r, int slot);
