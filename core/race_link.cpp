// The main loop's race hooks: the loop's grid, limits and controls handed to
// the race session, and the race's state read back into the loop's record.
// The race carries the game's demo session: every race is recorded when the
// Record Demo setting says so, and a demo named on the command line (or
// chosen) replaces the grid's riders with the demo's. Every hook reaches the
// run's GameRace through its context.
#include "core/race_link.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "bike/pose.h"
#include "bike/setup.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "core/frame.h"
#include "core/game.h"
#include "files/log.h"
#include "track/deform.h"
#include "files/toolkit.h"
#include "platform/platform.h"
#include "track/track.h"

RaceSession &game_race(GameRace &gr, const CommandLine *cmd) {
    if (!gr.ready) {
        race_init(gr.race);
        gr.race.results_file = "@results.txt";
        gr.race.series = &gr.series;
        gr.series.count = 0;
        gr.series.active_series = gr.series.active_event = -1;
        gr.rng.seed((unsigned)time(nullptr));
        // Robots ride the stock lines; the player's riding is learned into
        // them and written back only with --learn.
        ai_init(gr.ai, cmd && cmd->learn);
        ai_install_hooks(gr.race, gr.ai);
        gr.race.hooks.voice = gr.voices;
        // Dirt thrown by the wheels queues for the next drawn frame.
        gr.particles.count = 0;
        gr.roost_rng.seed(5489u);
        gr.race.roost.spawn = particle_queue_spawn;
        gr.race.roost.user = &gr.particles;
        gr.race.roost_rng = &gr.roost_rng;
        gr.ready = true;
    }
    if (!gr.demo_ready) {
        demo_session_init(gr.demo);
        demo_session_attach(gr.demo, gr.race);
        gr.demo_ready = true;
    }
    return gr.race;
}

namespace {

// The run's race record, set up at its first use.
GameRace &link(void *ctx, const GameRun &g) {
    GameRace &gr = *(GameRace *)ctx;
    game_race(gr, g.cmd);
    return gr;
}

void link_series_load(void *ctx, GameRun &g) { game_series_load(link(ctx, g).series, g.tracks, g.debug_level); }

void link_race_lookup(void *ctx, GameRun &g) {
    RaceSession &r = link(ctx, g).race;
    g.track_loaded = r.track && r.track->loaded;
    for (int s = 0; s < RIDER_SLOTS; s++) {
        g.slot_has_bike[s] = r.riders[s].bike != nullptr;
        g.slot_local[s] = r.riders[s].bike && r.riders[s].kind == LocalRider;
    }
    g.viewed_slot = r.viewed_slot < RACE_SLOTS ? r.viewed_slot : NO_SLOT;
    g.time_trial_running = r.practice && r.track && gate_tables_timed(r.track->gates);
}

// --telemetry: one file for the run, rows of every race in turn (the tick
// starts again at each set-up).
void telemetry_start(GameRace &gr, const GameRun &g) {
    if (gr.telemetry_tried || !g.cmd || !g.cmd->telemetry) return;
    gr.telemetry_tried = true;
    if (!telemetry_open(gr.telemetry, g.cmd->telemetry)) {
        message_printf("Can't write the telemetry file %.200s", g.cmd->telemetry);
    }
}

// What every set-up shares: the player from the rider setup, the run's
// options, the demo backups; the race's own fields stay 0.
void setup_base(GameRace &gr, const GameRun &g, RaceSetup &a) {
    RaceSession &r = gr.race;
    telemetry_start(gr, g);
    r.debug_level = g.debug_level;
    r.erode = g.cmd && g.cmd->erode > 0 ? g.cmd->erode : 0.0f;
    const RiderSetup &setup = rider_setup();
    memset(&a, 0, sizeof a);
    a.online = g.online;
    a.local_bike = bike_catalogue()[bike_menu_index(setup.bike)].id;
    a.local_number = setup.number[0] ? setup.number : nullptr;
    a.local_name = setup.name[0] ? setup.name : nullptr;
    a.apply_setup = true;
    a.tester = g.cmd && g.cmd->practice;
    int backups = g.config ? g.config->demo_backups : 0;
    gr.demo.backups = backups < 0 ? 0 : backups > DEMO_MAX_BACKUPS ? DEMO_MAX_BACKUPS : backups;
}

// After a set-up: the digit keys choose among the new track's cameras.
void setup_done(void *ctx, GameRun &g) {
    RaceSession &r = ((GameRace *)ctx)->race;
    g.track_camera_count = r.track && r.track->loaded ? r.track->scenery.camera_count : 0;
    if (g.track_camera >= g.track_camera_count) g.track_camera = -1;
    // The race's data is loaded: ask to keep the game's memory resident.
    platform_set_working_set();
    link_race_lookup(ctx, g);
}

void link_race_setup(void *ctx, GameRun &g, const LoopRaceRequest &q) {
    GameRace &gr = link(ctx, g);
    RaceSession &r = gr.race;
    RaceSetup a;
    setup_base(gr, g, a);
    a.grid = q.grid;
    a.playback = q.replay;
    a.record_demo = q.record_demo;
    a.time_limit = q.time_limit_steps;
    a.laps = q.laps;
    a.skill = q.skill;
    a.track = q.track;
    if (q.replay && g.demo_to_play) {
        // Watching a demo with nobody of our own on the grid: a recording
        // would hold no rider and replace the last race's demo with an empty
        // one, so there is nothing to record.
        bool own_rider = false;
        for (int s = 0; q.grid && s < RIDER_SLOTS; s++) own_rider = own_rider || q.grid[s] != GATE_EMPTY;
        a.record_demo = a.record_demo && own_rider;
        if (!demo_race_setup(r, gr.demo, g.demo_to_play, a, gr.rng))
            log_printf("Can't play the demo %s\n", g.demo_to_play);
    } else {
        race_setup(r, a, gr.rng);
    }
    setup_done(ctx, g);
}

// The track of a demo named on the command line, so the first race is set
// up on it.
bool link_demo_open(void *ctx, GameRun &g, const char *file, const char **track) {
    GameRace &gr = link(ctx, g);
    *track = nullptr;
    DemoPlayer probe;
    demo_player_init(probe);
    if (!demo_play_open(probe, file, false)) return false;
    snprintf(gr.demo_track, sizeof gr.demo_track, "%s", probe.header.track);
    demo_play_close(probe);
    *track = gr.demo_track;
    return true;
}

// Rewind and Skip while a demo plays; --accurate-skip runs every step of a
// forward skip so the gates passed on the way count.
void link_replay_seek(void *ctx, GameRun &g, double seconds) {
    GameRace &gr = link(ctx, g);
    demo_seek(gr.race, gr.demo, seconds, g.cmd && g.cmd->accurate_skip);
    link_race_lookup(ctx, g);
}

bool link_race_leader_finished(void *ctx, GameRun &g) {
    RaceSession &r = link(ctx, g).race;
    return r.standings_count > 0 && rider_finished(r, r.standings[0].slot);
}

void link_set_local_controls(void *ctx, GameRun &g, const ControlInputs &c) {
    race_set_local_controls(link(ctx, g).race, c);
}

void link_race_step(void *ctx, GameRun &g) {
    GameRace &gr = link(ctx, g);
    race_step(gr.race);
    telemetry_step(gr.telemetry, gr.race, gr.race.local_slot);
}

void link_time_trial_reset(void *ctx, GameRun &g) {
    time_trial_reset(link(ctx, g).race);
    link_race_lookup(ctx, g);
}

// The viewed rider moves one place up (-1) or down (+1) the running order,
// staying put at the leader and at the last rider.
void link_view_cycle(void *ctx, GameRun &g, int direction) {
    RaceSession &r = link(ctx, g).race;
    if (r.standings_count == 0) return;
    int at = 0;
    for (int i = 0; i < r.standings_count; i++)
        if (r.standings[i].slot == r.viewed_slot) at = i;
    at = clampi(at + (direction < 0 ? -1 : 1), 0, r.standings_count - 1);
    r.viewed_slot = r.standings[at].slot;
    g.viewed_slot = r.viewed_slot;
}

void link_race_shutdown(void *ctx, GameRun &g) {
    GameRace &gr = link(ctx, g);
    RaceSession &r = gr.race;
    race_series_record(r);
    if (r.track && r.track->loaded && r.hooks.ai.save_lines) r.hooks.ai.save_lines(r.hooks.ai.ctx, r);
    if (r.hooks.demo.close) r.hooks.demo.close(r.hooks.demo.ctx, r);
    race_free(r);
    if (!telemetry_close(gr.telemetry) && g.cmd && g.cmd->telemetry)
        log_printf("Writing the telemetry file %s failed\n", g.cmd->telemetry);
    ai_free(gr.ai);
    demo_session_free(gr.demo);
    gr.demo_ready = false;
    series_free_all(gr.series);
}

} // namespace

void game_series_load(SeriesList &series, const NameList &tracks, int debug_level) {
    // Series name tracks by their folder under "tracks/".
    const char *names[MAX_TRACKS];
    int count = 0;
    for (int i = 0; i < tracks.count; i++) {
        const char *slash = strrchr(tracks.folders[i], '/');
        names[count++] = slash ? slash + 1 : tracks.folders[i];
    }
    series_load_all(series, names, count, debug_level);
}

bool race_link_series_event(GameRace &gr, GameRun &g, int series, bool practice) {
    link(&gr, g);
    RaceSetup a;
    setup_base(gr, g, a);
    a.record_demo = g.config && g.config->record.index != 0;
    bool ok = race_series_start_event(gr.race, series, practice, a, gr.rng);
    setup_done(&gr, g);
    return ok;
}

bool game_console_demo(GameRace &gr, const char *line) {
    static const char NAMEDEMO[] = "namedemo";
    // A command follows a leading slash or backslash; the name is read from
    // right after the command's own name.
    if (!line || (line[0] != '/' && line[0] != '\\')) return false;
    if (strncmp(line + 1, NAMEDEMO, sizeof NAMEDEMO - 1) != 0) return false;
    demo_name_command(game_race(gr, nullptr), gr.demo, line + sizeof NAMEDEMO);
    return true;
}

// The view of a frame until the cameras come: behind and above the viewed
// rider, looking along its heading and a little down; an eye over the
// track's corner without one.
void chase_view(const RaceSession &r, FrameView &v) {
    memset(&v, 0, sizeof v);
    v.fov = 60.0f;
    v.rotation[0] = v.rotation[4] = v.rotation[8] = 1.0f;
    const BikeState *b = r.viewed_slot < RACE_SLOTS ? r.riders[r.viewed_slot].bike : nullptr;
    if (!b) {
        v.eye[1] = 50.0f;
        return;
    }
    BikePose p;
    bike_pose(*b, p);
    // The bike faces -z: its backward direction on the ground is the frame's z axis.
    float back[3] = {p.rotation[PoseFrame][2], 0.0f, p.rotation[PoseFrame][8]};
    if (length3(back) < 1e-4f) back[0] = 0, back[2] = 1;
    normalise3(back);
    for (int i = 0; i < 3; i++) v.eye[i] = p.position[PoseFrame][i] + 14.0f * back[i];
    v.eye[1] += 6.0f;
    // Looking forward along the heading and a little down.
    const float dir[3] = {-back[0], -0.35f, -back[2]};
    look_along(dir, v.rotation);
    for (int i = 0; i < 3; i++) v.velocity[i] = p.velocity[PoseFrame][i];
}

static CameraRig &race_cameras(GameRace &gr, const GameRun &g) {
    if (!gr.cameras_ready) {
        camera_rig_init(gr.cameras);
        if (g.cmd) memcpy(gr.cameras.chase_center, g.cmd->chase_center, sizeof gr.cameras.chase_center);
        gr.cameras_ready = true;
    }
    return gr.cameras;
}

// The rider's own eye: a point of the rider body between the two eye
// points by the 1st Person Height setting, looking along the body turned
// up or down by the 1st Person Angle setting.
static void rider_eye_view(const BikePose &p, float height, float angle_degrees, float fov, FrameView &v) {
    static const float P0[3] = {0.0f, 0.5f, -0.4f};
    static const float P1[3] = {0.0f, 1.0583829879760742f, -1.1933695077896118f};
    memset(&v, 0, sizeof v);
    const float *R = p.rotation[PoseRider];
    float local[3];
    for (int i = 0; i < 3; i++) local[i] = P0[i] + height * (P1[i] - P0[i]);
    for (int i = 0; i < 3; i++)
        v.eye[i] = p.position[PoseRider][i] + R[i * 3 + 0] * local[0] + R[i * 3 + 1] * local[1] + R[i * 3 + 2] * local[2];
    const float a = angle_degrees * PI_F / 180.0f, ca = std::cos(a), sa = std::sin(a);
    for (int i = 0; i < 3; i++) {
        float y = R[i * 3 + 1], z = R[i * 3 + 2];
        v.rotation[i * 3 + 0] = R[i * 3 + 0];
        v.rotation[i * 3 + 1] = y * ca - z * sa;
        v.rotation[i * 3 + 2] = y * sa + z * ca;
    }
    v.fov = fov;
    memcpy(v.velocity, p.velocity[PoseRider], sizeof v.velocity);
}

// The view of a frame: the current track or free camera in TrackCameraView,
// the rider's own eye in RiderView, else the chase camera behind the
// player's bike or the orbit camera around another rider.
static void frame_view(GameRace &gr, const GameRun &g, FrameView &view) {
    const RaceSession &r = gr.race;
    CameraRig &rig = race_cameras(gr, g);
    const Track *track = r.track && r.track->loaded ? r.track : nullptr;
    if (g.view_mode == TrackCameraView && rig.keycam && rig.key_count > 0) {
        keyframe_view(rig.keys, rig.key_count, r.tick, view);
        return;
    }
    if (g.view_mode == TrackCameraView && track) {
        int current = g.track_camera < track->scenery.camera_count ? g.track_camera : FREE_CAMERA;
        track_camera_view(current == FREE_CAMERA ? rig.free : track->scenery.cameras[current], view);
        view.eye_slot = RACE_NO_SLOT;
        return;
    }
    const BikeState *b = r.viewed_slot < RACE_SLOTS ? r.riders[r.viewed_slot].bike : nullptr;
    if (!b || !g.config) {
        chase_view(r, view);
        view.eye_slot = RACE_NO_SLOT;
        return;
    }
    BikePose p;
    bike_pose(*b, p);
    const Config &c = *g.config;
    if (g.view_mode == RiderView) {
        rider_eye_view(p, (float)c.first_person_height.value, (float)c.first_person_angle.value, (float)c.fov.value,
                       view);
        view.eye_slot = r.viewed_slot;
        if (g.cmd && g.cmd->print_orientation)
            printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", g.game_clock, view.eye[0],
                   view.eye[1], view.eye[2], view.rotation[0], view.rotation[3], view.rotation[6], view.rotation[2],
                   view.rotation[5], view.rotation[8]);
        return;
    }
    ChaseSettings s{(float)c.third_person_distance.value, (float)c.third_person_height.value,
                    c.rigid_camera.index == 1, (float)c.fov.value};
    orbit_view_camera(rig, p, r.viewed_slot == r.local_slot, s, track ? &track->terrain : nullptr, view);
    view.eye_slot = RACE_NO_SLOT;
}

void link_frame_fill(void *ctx, GameRun &g) {
    GameRace &gr = link(ctx, g);
    RaceSession &r = gr.race;
    g.render_frame = &gr.render_frame;
    g.sound_frame = &gr.sound_frame;
    FrameView view;
    frame_view(gr, g, view);
    RenderSettings settings;
    render_settings_fill(settings, game_graphics(), *g.config, *g.cmd);
    // The dirt the wheels throw from the next step on: the roost budget of
    // the settings (Roost Density, or --roostfrequency for this run).
    r.roost_density = settings.roost_frequency;
    frame_fill_render(gr.render_frame, r, g, view, settings, &gr.particles);
    if (settings.debug_level >= 2) frame_fill_lines(gr.render_frame, gr.ai.store, gr.lines, RENDER_LINES);
    frame_fill_sound(gr.sound_frame, r, g, view, g.config->volume.value, g.config->comp_volume.value, nullptr);
}

void race_link_terrain_frame(GameRace &gr) {
    Track *track = gr.ready ? gr.race.track : nullptr;
    if (track && track->loaded) terrain_frame_update(track->terrain);
}

void race_link_camera_step(GameRace &gr, GameRun &g, const float *values) {
    RaceSession &r = gr.race;
    CameraRig &rig = race_cameras(gr, g);
    if (g.view_mode == OrbitView) {
        orbit_controls(rig, values);
        return;
    }
    if (g.view_mode != TrackCameraView) return;
    Track *track = r.track && r.track->loaded ? r.track : nullptr;
    CameraTarget target;
    memset(&target, 0, sizeof target);
    const RaceRider *viewed = r.viewed_slot < RACE_SLOTS ? &r.riders[r.viewed_slot] : nullptr;
    if (viewed && viewed->bike) {
        BikePose p;
        bike_pose(*viewed->bike, p);
        target.present = true;
        memcpy(target.position, p.position[PoseFrame], sizeof target.position);
        if (!g.paused) memcpy(target.velocity, p.velocity[PoseFrame], sizeof target.velocity);
        target.gates_passed = viewed->progress.gates_passed;
    }
    rig.current = g.track_camera;
    float fov = g.config ? (float)g.config->fov.value : 90.0f;
    if (track)
        track_camera_step(rig, track->scenery.cameras, track->scenery.camera_count, &track->gates,
                          track->scenery.gate_camera, values, target, &track->terrain, fov);
    else
        track_camera_step(rig, nullptr, 0, nullptr, nullptr, values, target, nullptr, fov);
    g.track_camera = rig.current;
}

void race_link_hooks(GameHooks &h, GameRace &gr) {
    // world_create and bikes_to_ground stay as they were (the seams take no
    // context; the table's context is the race's from here on).
    GameSimHooks &s = h.sim;
    s.ctx = &gr;
    s.series_load = link_series_load;
    s.race_setup = link_race_setup;
    s.race_lookup = link_race_lookup;
    s.race_leader_finished = link_race_leader_finished;
    s.set_local_controls = link_set_local_controls;
    s.race_step = link_race_step;
    s.time_trial_reset = link_time_trial_reset;
    s.view_cycle = link_view_cycle;
    s.demo_open = link_demo_open;
    s.replay_seek = link_replay_seek;
    s.race_shutdown = link_race_shutdown;
    s.frame_fill = link_frame_fill;
}
