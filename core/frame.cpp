// Filling the drawn and heard frames from the race.
#include "core/frame.h"

#include "core/cmdline.h"
#include "core/config.h"
#include "core/game.h"
#include "ai/lines.h"
#include "race/race.h"
#include "track/track.h"

#include <cstring>

// Copies the race and loop state into the RenderFrame and SoundFrame records that drawing and
// engine sound read once per drawn frame. render_settings_fill gathers derived graphics values,
// settings and command-line options into a RenderSettings that frame_fill_render then copies whole
// into the frame. frame_fill_render clears the line table, so frame_fill_lines must run after it
// when riding lines are wanted. The static_asserts tie the frame records' slot counts, no-slot
// value, rider kinds and text sizes to the race's, so the slot loops and fixed-size byte copies
// below line up.
static_assert(RENDER_RIDERS == RACE_SLOTS && SOUND_RIDERS == RACE_SLOTS, "a frame has every rider slot");
static_assert(RENDER_NO_SLOT == RACE_NO_SLOT && RENDER_NO_SLOT == NO_SLOT, "one value for no slot");
static_assert(RENDER_NUMBER_SIZE == RACE_NUMBER_SIZE, "rider numbers as the race keeps them");
static_assert(RENDER_MODEL_ID_SIZE == BIKE_ID_SIZE, "bike model ids as the catalogue keeps them");
static_assert(LocalRider == 0 && ReplayedRider == 1 && AIRider == 2, "rider kinds by value");

void render_settings_fill(RenderSettings &s, const GraphicsDerived &d, const Config &c, const CommandLine &cmd) {
    s.terrain_detail = d.terrain_detail;
    s.ground_texture_reduction = d.ground_texture_reduction;
    s.ground_texture_size = d.ground_texture_size;
    s.ground_mipmaps = c.ground_mipmaps.index != 0;
    s.lod_scale = d.lod_scale;
    s.lod_bias = d.lod_bias;
    s.model_texture_reduction = d.model_texture_reduction;
    s.texture_compression = d.texture_compression;
    s.roost_frequency = d.roost_frequency;
    s.reflections = d.reflections;
    s.terrain_method = c.render_texture.index;
    s.shaders = c.use_shader.index != 0;
    s.lens_flares = c.lens_flare.index != 0;
    s.hide_first_person_rider = c.hide_rider.index != 0;
    s.ghost_fade_distance = (float)c.ghost_fade_distance.value;
    s.billboard_lookahead = c.billboard_optimize_lookahead;
    s.fugly = cmd.fugly;
    s.vertex_arrays = !cmd.novertexarrays;
    s.debug_level = cmd.debug_level;
}

void frame_fill_render(RenderFrame &f, const RaceSession &r, const GameRun &g, const FrameView &view,
                       const RenderSettings &settings, ParticleQueue *particles) {
    // A track that is present but not loaded counts as none, which also skips the terrain updates
    // below.
    const Track *track = r.track && r.track->loaded ? r.track : nullptr;
    f.track = track;
    f.tick = r.tick;
    f.game_clock = g.game_clock;
    f.online = r.online;
    f.width = g.draw_width;
    f.height = g.draw_height;
    std::memcpy(f.camera.position, view.eye, sizeof f.camera.position);
    std::memcpy(f.camera.rotation, view.rotation, sizeof f.camera.rotation);
    f.camera.fov = view.fov;
    f.viewed_slot = g.viewed_slot;
    f.local_slot = r.local_slot;
    f.eye_slot = view.eye_slot;
    f.laps = r.laps;
    f.half_way_lap = r.half_way_lap;
    // Reads the first standing as the leader; with no standings this is 0.
    f.leader_gates = r.standings_count > 0 ? r.standings[0].gates_passed : 0;
    f.line_count = 0;
    f.lines = nullptr;

    // Riders are packed: only slots with a bike take an entry, so with bikes in slots 0 and 3,
    // riders[1].slot is 3.
    f.rider_count = 0;
    for (int s = 0; s < RACE_SLOTS; s++) {
        const RaceRider &rd = r.riders[s];
        if (!rd.bike) continue;
        RenderRider &out = f.riders[f.rider_count++];
        out.slot = s;
        out.kind = (int)rd.kind;
        out.present = rd.present;
        out.gates_passed = rd.progress.gates_passed;
        std::memcpy(out.number, rd.number, sizeof out.number);
        // The last byte is forced to 0 so the copied text ends even when the race's buffer was
        // full.
        out.number[RENDER_NUMBER_SIZE - 1] = 0;
        std::memcpy(out.model, rd.bike->model.id, sizeof out.model);
        out.model[RENDER_MODEL_ID_SIZE - 1] = 0;
        bike_pose(*rd.bike, out.pose);
    }

    f.particle_count = 0;
    if (particles) {
        // Clamps the count to the frame's capacity and a negative count to 0, then empties the
        // queue so each particle is drawn in one frame only.
        int n = particles->count < PARTICLE_QUEUE_SIZE ? particles->count : PARTICLE_QUEUE_SIZE;
        std::memcpy(f.particles, particles->items, sizeof(QueuedParticle) * (n > 0 ? n : 0));
        f.particle_count = n > 0 ? n : 0;
        particles->count = 0;
    }

    f.terrain_update_count = 0;
    if (track) {
        const Terrain &t = track->terrain;
        // The terrain's own update count is not reset here.
        int n = t.update_count < TERRAIN_MAX_UPDATES ? t.update_count : TERRAIN_MAX_UPDATES;
        for (int i = 0; i < n; i++) f.terrain_updates[i] = t.updates[i];
        f.terrain_update_count = n > 0 ? n : 0;
    }
    f.settings = settings;
}

void frame_fill_lines(RenderFrame &f, const LineStore &store, RenderLine *table, int capacity) {
    int n = 0;
    // A store with no slot array yields no lines.
    const int slots = store.slots ? store.stretches * LINES_PER_STRETCH : 0;
    for (int i = 0; i < slots && n < capacity; i++) {
        const RidingLine &l = store.slots[i];
        if (!l.points || l.count < 2) continue;
        // Each entry points into the store's point memory with a stride of one LinePoint, so the
        // store must stay unchanged while the frame is drawn.
        table[n++] = RenderLine{&l.points[0].x, (int)sizeof(LinePoint), l.count};
    }
    f.lines = table;
    f.line_count = n;
}

void frame_fill_sound(SoundFrame &f, const RaceSession &r, const GameRun &g, const FrameView &view, double volume,
                      double competitor_volume, const bool *absent) {
    f.tick = r.tick;
    f.viewed_slot = g.viewed_slot;
    std::memcpy(f.listener.position, view.eye, sizeof f.listener.position);
    std::memcpy(f.listener.velocity, view.velocity, sizeof f.listener.velocity);
    std::memcpy(f.listener.rotation, view.rotation, sizeof f.listener.rotation);

    double frame_vol = frame_volume(g, volume);
    BikePose pose;
    for (int s = 0; s < RACE_SLOTS; s++) {
        // Unlike the drawn frame, sound riders are indexed by slot and every slot is written; a
        // slot without a bike gets only present false and volume 0, its other fields keep their
        // old values.
        SoundRider &out = f.riders[s];
        const BikeState *b = r.riders[s].bike;
        out.present = b != nullptr;
        if (!b) {
            out.volume = 0;
            continue;
        }
        bike_pose(*b, pose);
        // A null absent array counts every rider as present.
        out.volume = (float)slot_volume(g, s, absent && absent[s], frame_vol, competitor_volume);
        out.engine_speed = pose.engine_speed;
        out.engine_torque = pose.engine_torque;
        out.throttle = pose.throttle;
        // Position and velocity are taken from the PoseFrame entry of the pose.
        std::memcpy(out.position, pose.position[PoseFrame], sizeof out.position);
        std::memcpy(out.velocity, pose.velocity[PoseFrame], sizeof out.velocity);
    }
}
