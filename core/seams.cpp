// The seams: what the loop asks of the race, bikes, AI, demos, network,
// drawing, sound and menus, as empty functions until each of those fills its
// own in. Each does the least that keeps the loop honest: no track is ever
// loaded, so the title view shows and the menus stand open. The rider setup's
// configuration lines, its steering options, the reading of the
// points-series list and the sound recording's blocks are already wired. The
// seams keep no state, so their tables carry no context.
#include "core/game.h"

#include "bike/setup.h"
#include "core/audio_link.h"
#include "core/config.h"
#include "core/skins.h"
#include "files/files.h"
#include "platform/platform.h"
#include "race/series.h"

namespace {

// ---------------------------------------------------------------------------
// simulation
// ---------------------------------------------------------------------------
void seam_world_create(void *, GameRun &) {}
// The series files are read (and listed at debug level) so that a broken
// one shows at start; nothing here races them, so the list is not kept.
void seam_series_load(void *, GameRun &g) {
    SeriesList list;
    series_load_all(list, g.tracks.folders, g.tracks.count, g.debug_level);
    series_free_all(list);
}
bool seam_demo_open(void *, GameRun &, const char *, const char **track) {
    *track = nullptr;
    return false;
}
void seam_race_setup(void *, GameRun &, const LoopRaceRequest &) {}
void seam_race_lookup(void *, GameRun &) {}
bool seam_race_leader_finished(void *, GameRun &) { return false; }
void seam_set_local_controls(void *, GameRun &, const ControlInputs &) {}
void seam_race_step(void *, GameRun &) {}
void seam_replay_seek(void *, GameRun &, double) {}
void seam_view_cycle(void *, GameRun &, int) {}
void seam_time_trial_reset(void *, GameRun &) {}
void seam_bikes_to_ground(void *, GameRun &) {}
void seam_race_shutdown(void *, GameRun &) {}
void seam_frame_fill(void *, GameRun &) {}

// ---------------------------------------------------------------------------
// network
// ---------------------------------------------------------------------------
void seam_network_step(void *, GameRun &) {}
void seam_net_leave(void *, GameRun &) {}

// ---------------------------------------------------------------------------
// view
// ---------------------------------------------------------------------------
bool seam_gl_init(void *, GameRun &) { return true; }
void seam_hud_load(void *, GameRun &) {}
void seam_draw(void *, GameRun &, int, int) {}
void seam_gl_finish(void *, GameRun &) {}
void seam_terrain_frame(void *, GameRun &) {}
void seam_camera_step(void *, GameRun &, const float *) {}
bool seam_editor_key(void *, GameRun &, int, bool) { return false; }
void seam_editor_step(void *, GameRun &) {}

// ---------------------------------------------------------------------------
// sound
// ---------------------------------------------------------------------------
void seam_sound_frame(void *, GameRun &) {}
void seam_sound_close(void *, GameRun &) {}

// ---------------------------------------------------------------------------
// menus
// ---------------------------------------------------------------------------
// The rider setup keeps its lines in the configuration file: hand them over
// before the file is read, and have them written back at shutdown. The
// configuration's hooks get the program's rider setup as their context.
bool setup_line_read(void *ctx, const char *key, const char *value) {
    return setup_set(*(RiderSetup *)ctx, key, value);
}
void setup_lines_write(void *ctx, FileHandle *f) { setup_write(*(const RiderSetup *)ctx, f); }
void seam_setup_prepare(void *, GameRun &g) {
    // The texture choices exist before the configuration picks among them.
    skins_fill_setup(rider_setup(), file_list());
    if (g.config)
        config_set_setup_hooks(*g.config, ConfigSetupHooks{&rider_setup(), setup_line_read, setup_lines_write});
}
// Until the menus exist, Escape or Enter on the open menu closes it.
void seam_menu_key(void *, GameRun &g, int code) {
    if (code == g.fixed_keys[FK_ENTER] || code == g.fixed_keys[FK_KEYPAD_ENTER]) g.menu = MENU_NONE;
}
void seam_menu_pointer(void *, GameRun &, int, int, bool) {}
void seam_rider_options(void *, GameRun &, bool *reversed, bool *sticky) {
    const RiderSetup &s = rider_setup();
    *reversed = setup_choice(s, SETUP_REVERSE_STEERING) != 0;
    *sticky = setup_choice(s, SETUP_STICKY_DAB) != 0;
}

const GameHooks DEFAULT_HOOKS = {
    {
        nullptr,
        seam_world_create,
        seam_series_load,
        seam_demo_open,
        seam_race_setup,
        seam_race_lookup,
        seam_race_leader_finished,
        seam_set_local_controls,
        seam_race_step,
        seam_replay_seek,
        seam_view_cycle,
        seam_time_trial_reset,
        seam_bikes_to_ground,
        seam_race_shutdown,
        seam_frame_fill,
    },
    {nullptr, seam_network_step, seam_net_leave},
    {
        nullptr,
        seam_gl_init,
        seam_hud_load,
        seam_draw,
        seam_gl_finish,
        seam_terrain_frame,
        seam_camera_step,
        seam_editor_key,
        seam_editor_step,
    },
    {nullptr, seam_sound_frame, game_audio_capture_step, seam_sound_close},
    {nullptr, seam_setup_prepare, seam_menu_key, seam_menu_pointer, seam_rider_options},
};

}  // namespace

const GameHooks &loop_default_hooks() { return DEFAULT_HOOKS; }
