// Engine voices in the game: made with each bike, updated each drawn frame.
#include "core/sound_link.h"

#include "bike/catalogue.h"
#include "bike/setup.h"
#include "core/audio_link.h"
#include "core/game.h"
#include "core/race_link.h"

namespace {

// Starts the engine sound on the first call that needs it, on whatever game_audio() gives then;
// later calls reuse it until sound_close clears ready.
EngineSound &engine(GameSound &gs) {
    if (!gs.ready) {
        engine_sound_init(gs.engine, game_audio());
        gs.ready = true;
    }
    return gs.engine;
}

void voice_create(void *ctx, RaceSession &r, int slot) {
    GameSound &gs = *(GameSound *)ctx;
    const BikeState *b = r.riders[slot].bike;
    // A slot with no bike still gets a voice, with a null engine class.
    engine_voice_create(engine(gs), slot, b ? b->model.engine_class : nullptr, sound_rider_texture(r, slot));
}

void voice_destroy(void *ctx, RaceSession &, int slot) {
    GameSound &gs = *(GameSound *)ctx;
    // Frees only a started engine, so ending a voice never starts the engine sound.
    if (gs.ready) engine_voice_free(gs.engine, slot);
}

// After the frame records were filled: every rider's voice from the heard one.
void sound_frame(void *ctx, GameRun &g) {
    GameSound &gs = *(GameSound *)ctx;
    if (g.sound_frame) engine_sound_frame(engine(gs), *g.sound_frame);
}

// Before the output closes: every voice goes with it.
void sound_close(void *ctx, GameRun &) {
    GameSound &gs = *(GameSound *)ctx;
    if (!gs.ready) return;
    engine_sound_free(gs.engine);
    // Re-initialising on a null output leaves the engine silent, and ready false lets the next
    // frame start it afresh.
    engine_sound_init(gs.engine, nullptr);
    gs.ready = false;
}

}  // namespace

void sound_link_hooks(GameHooks &h, GameSound &gs, GameRace &gr) {
    h.sound.ctx = &gs;
    h.sound.frame = sound_frame;
    h.sound.close = sound_close;
    gr.voices = RaceVoiceHooks{&gs, voice_create, voice_destroy};
    // A race already set up takes the voice hooks now; otherwise they wait in gr.voices.
    if (gr.ready) gr.race.hooks.voice = gr.voices;
}

const char *sound_rider_texture(const RaceSession &r, int slot) {
    const RaceRider &rd = r.riders[slot];
    // Order is robot roster texture, then the player's non-empty choice, then the model's; a
    // player with an empty choice falls through to the model's, or null without a bike.
    if (rd.kind == AIRider && rd.roster >= 0 && roster_entry(rd.roster).bike_texture)
        return roster_entry(rd.roster).bike_texture;
    if (rd.kind == LocalRider) {
        const char *chosen = setup_texture(rider_setup(), SETUP_BIKE_TEXTURE);
        if (chosen && chosen[0]) return chosen;
    }
    return rd.bike ? rd.bike->model.files[FileBikeTexture] : nullptr;
}
