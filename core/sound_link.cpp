// Engine voices in the game: made with each bike, updated each drawn frame.
#include "core/sound_link.h"

#include "bike/catalogue.h"
#include "bike/pose.h"
#include "bike/setup.h"
#include "core/audio_link.h"
#include "core/config.h"
#include "core/game.h"
#include "core/race_link.h"

#include <cstring>

namespace {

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
    engine_voice_create(engine(gs), slot, b ? b->model.engine_class : nullptr, sound_rider_texture(r, slot));
}

void voice_destroy(void *ctx, RaceSession &, int slot) {
    GameSound &gs = *(GameSound *)ctx;
    if (gs.ready) engine_voice_free(gs.engine, slot);
}

void sound_frame(void *ctx, GameRun &g) {
    GameSound &gs = *(GameSound *)ctx;
    if (!gs.race || !gs.race->ready) return;
    const RaceSession &r = gs.race->race;
    FrameView rider_view;
    const FrameView *view = gs.camera;
    if (!view) {
        sound_rider_view(rider_view, r, g.viewed_slot);
        view = &rider_view;
    }
    double volume = g.config ? g.config->volume.value : 10, competitors = g.config ? g.config->comp_volume.value : 10;
    frame_fill_sound(gs.frame, r, g, *view, volume, competitors, nullptr);
    engine_sound_frame(engine(gs), gs.frame);
}

// Before the output closes: every voice goes with it.
void sound_close(void *ctx, GameRun &) {
    GameSound &gs = *(GameSound *)ctx;
    if (!gs.ready) return;
    engine_sound_free(gs.engine);
    engine_sound_init(gs.engine, nullptr);
    gs.ready = false;
}

}  // namespace

void sound_link_hooks(GameHooks &h, GameSound &gs, GameRace &gr) {
    gs.race = &gr;
    h.sound.ctx = &gs;
    h.sound.frame = sound_frame;
    h.sound.close = sound_close;
    gr.voices = RaceVoiceHooks{&gs, voice_create, voice_destroy};
    if (gr.ready) gr.race.hooks.voice = gr.voices;
}

void sound_rider_view(FrameView &view, const RaceSession &r, int slot) {
    std::memset(&view, 0, sizeof view);
    view.rotation[0] = view.rotation[4] = view.rotation[8] = 1;
    view.fov = 75;
    if (slot < 0 || slot >= RACE_SLOTS || !r.riders[slot].bike) return;
    BikePose pose;
    bike_pose(*r.riders[slot].bike, pose);
    std::memcpy(view.eye, pose.points[PoseHead], sizeof view.eye);
    std::memcpy(view.rotation, pose.rotation[PoseFrame], sizeof view.rotation);
    std::memcpy(view.velocity, pose.velocity[PoseFrame], sizeof view.velocity);
}

const char *sound_rider_texture(const RaceSession &r, int slot) {
    const RaceRider &rd = r.riders[slot];
    if (rd.kind == AIRider && rd.roster >= 0 && roster_entry(rd.roster).bike_texture)
        return roster_entry(rd.roster).bike_texture;
    if (rd.kind == LocalRider) {
        const char *chosen = setup_texture(rider_setup(), SETUP_BIKE_TEXTURE);
        if (chosen && chosen[0]) return chosen;
    }
    return rd.bike ? rd.bike->model.files[FileBikeTexture] : nullptr;
}
