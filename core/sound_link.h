// The engine sound of the run: a voice for every rider of the game's race
// on the run's sound output (core/audio_link.h), made and ended with each
// bike through the race's voice hooks, and updated every drawn frame from
// the heard frame record (core/frame.h) through the loop's sound hook.
#pragma once
#include "core/frame.h"
#include "sound/engine.h"

struct GameHooks;
struct GameRace;
struct GameRun;
struct RaceSession;

// Owned by the program's run (the game's main keeps one, tests their own).
// Start it value-initialised: the first hook starts the engine sound.
struct GameSound {
    EngineSound engine;        // on game_audio() (nullptr: every voice silent); started at the first use
    SoundFrame frame;          // what this frame hears
    const FrameView *camera;   // the drawn view to hear from; nullptr: from the viewed rider
    GameRace *race;            // whose riders are heard
    bool ready;                // engine started
};

// Replaces the sound seams of the hooks (the frame and the close) with gs as
// their context, and gives gr's race the voice hooks that make and end a
// rider's voice with its bike.
void sound_link_hooks(GameHooks &h, GameSound &gs, GameRace &gr);
// Where a frame is heard from without a camera: the viewed rider's head,
// looking and moving as its bike does; the origin at rest with no rider.
void sound_rider_view(FrameView &view, const RaceSession &r, int slot);
// The bike graphics a rider's voice looks for its ".braap" file next to: a
// robot's own, the player's chosen one, else the bike model's.
const char *sound_rider_texture(const RaceSession &r, int slot);
