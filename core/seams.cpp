// The seams: what the loop asks of the race, bikes, AI, demos, network,
// drawing, sound and menus, as empty functions until each of those fills its
// own in. Each does the least that keeps the loop honest: no track is ever
// loaded, so the title view shows and the menus stand open. The rider setup's
// configuration lines, its steering options, the points-series list and the
// sound recording's blocks are already wired.
#include "core/game.h"

#include "bike/setup.h"
#include "core/audio_link.h"
#include "core/config.h"
#include "platform/platform.h"
#include "race/series.h"

namespace {

SeriesList g_series; // the points-series list read at start

// start-up
// The rider setup keeps its lines in the configuration file: hand them over
// before the file is read, and have them written back at shutdown.
void seam_setup_prepare(GameRun &) { config_set_setup_hooks(setup_config_read, setup_config_write); }
bool seam_gl_init(GameRun &) { return true; }
void seam_hud_load(GameRun &) {}
void seam_world_create(GameRun &) {}
void seam_series_load(GameRun &g) { series_load_all(g_series, g.tracks.folders, g.tracks.count, g.debug_level); }
bool seam_demo_open(GameRun &, const char *, const char **track) {
    *track = nullptr;
    return false;
}
void seam_race_setup(GameRun &, const LoopRaceRequest &) {}

// frame
void seam_race_lookup(GameRun &) {}
void seam_draw(GameRun &, int, int) {}
void seam_gl_finish(GameRun &) {}
void seam_sound_frame(GameRun &) {}
void seam_terrain_frame(GameRun &) {}
bool seam_race_leader_finished(GameRun &) { return false; }

// step
// Until the menus exist, Escape or Enter on the open menu closes it.
void seam_menu_key(GameRun &g, int code) {
    if (code == g.fixed_keys[FK_ENTER] || code == g.fixed_keys[FK_KEYPAD_ENTER]) g.menu = MENU_NONE;
}
void seam_menu_pointer(GameRun &, int, int, bool) {}
bool seam_editor_key(GameRun &, int, bool) { return false; }
void seam_editor_step(GameRun &) {}
void seam_set_local_controls(GameRun &, const ControlInputs &) {}
void seam_rider_options(GameRun &, bool *reversed, bool *sticky) {
    const RiderSetup &s = rider_setup();
    *reversed = setup_choice(s, SETUP_REVERSE_STEERING) != 0;
    *sticky = setup_choice(s, SETUP_STICKY_DAB) != 0;
}
void seam_camera_step(GameRun &, const float *) {}
void seam_network_step(GameRun &) {}
void seam_race_step(GameRun &) {}
void seam_replay_seek(GameRun &, double) {}
void seam_view_cycle(GameRun &, int) {}
void seam_time_trial_reset(GameRun &) {}
void seam_bikes_to_ground(GameRun &) {}

// shutdown
void seam_net_leave(GameRun &) {}
void seam_race_shutdown(GameRun &) {}
void seam_sound_close(GameRun &) {}

const GameHooks DEFAULT_HOOKS = {
    seam_setup_prepare,
    seam_gl_init,
    seam_hud_load,
    seam_world_create,
    seam_series_load,
    seam_demo_open,
    seam_race_setup,
    seam_race_lookup,
    seam_draw,
    seam_gl_finish,
    seam_sound_frame,
    seam_terrain_frame,
    seam_race_leader_finished,
    seam_menu_key,
    seam_menu_pointer,
    seam_editor_key,
    seam_editor_step,
    seam_set_local_controls,
    seam_rider_options,
    seam_camera_step,
    seam_network_step,
    seam_race_step,
    seam_replay_seek,
    seam_view_cycle,
    seam_time_trial_reset,
    seam_bikes_to_ground,
    game_audio_capture_step,  // the offline mix of the run's sound output
    seam_net_leave,
    seam_race_shutdown,
    seam_sound_close,
};

}  // namespace

const GameHooks &loop_default_hooks() { return DEFAULT_HOOKS; }
