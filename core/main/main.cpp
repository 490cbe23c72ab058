// The game executable: the SDL2 window back-end, the drawing state reached
// through the view hooks, and the run.
#include "core/config.h"
#include "core/game.h"
#include "core/hud_fill.h"
#include "core/menus.h"
#include "core/net_link.h"
#include "core/race_link.h"
#include "core/sound_link.h"
#include "files/log.h"
#include "net/client.h"
#include "platform/platform.h"
#include "platform/sdl/platform_sdl.h"
#include "render/gl_drawing.h"
#include "render/gl_game.h"
#include "render/gl_hud.h"
#include "render/gl_text.h"

#include <csignal>

namespace {

// What the view hooks reach: the drawing state, and the race whose track
// hands its changed ground over once a drawn frame.
struct GameView {
    GlGame *gl;
    GameRace *race;
    GlText *text;       // fonts and the title picture
    GameMenus *menus;
    MenuPage *page;     // the open menu laid out, each frame
    GlHud *hud;         // the HUD's pictures
    HudFrame *hud_frame; // what the HUD shows, filled each frame
    int stat_max[HUD_STATS]; // render statistics' maxima while they are shown
    bool stats_shown;   // they were shown last frame
};

// The drawing counts of the frame for the render statistics; the maxima
// start again each time the display is switched on.
void game_render_stats(GameView &v, HudFrame &f) {
    f.render_stats = v.menus->render_stats;
    if (!f.render_stats) {
        v.stats_shown = false;
        return;
    }
    if (!v.stats_shown)
        for (int &m : v.stat_max) m = 0;
    v.stats_shown = true;
    const GlDrawing &d = gl_game_drawing(*v.gl);
    const int now[HUD_STATS] = {d.stats.ground_polygons, d.stats.model_triangles, d.stats.billboards,
                                d.stats.decals,          d.stats.texture_changes, d.shaders.program_changes};
    for (int k = 0; k < HUD_STATS; k++) {
        f.stat_now[k] = now[k];
        if (now[k] > v.stat_max[k]) v.stat_max[k] = now[k];
        f.stat_max[k] = v.stat_max[k];
    }
}

GlGame &view_gl(void *ctx) { return *((GameView *)ctx)->gl; }

// Capabilities, programs and GL state, once the window's context exists.
bool game_gl_init(void *ctx, GameRun &g) {
    const GraphicsDerived &d = game_graphics();
    GlGameSettings s{};
    s.use_shader = g.config && g.config->use_shader.index == 1;
    s.model_texture_reduction = d.model_texture_reduction;
    s.texture_compression = d.texture_compression;
    s.lod_scale = (float)d.lod_scale;
    s.lod_bias = (float)d.lod_bias;
    s.vertex_arrays = !(g.cmd && g.cmd->novertexarrays);
    s.flat_shading = g.cmd && g.cmd->fugly;
    s.verbosity = g.debug_level;
    return gl_game_init(view_gl(ctx), s);
}

// The fonts and the title picture, once the context exists.
void game_hud_load(void *ctx, GameRun &) {
    GameView &v = *(GameView *)ctx;
    GlDrawing &d = gl_game_drawing(*v.gl);
    gl_text_init(*v.text, d.images, d.textures);
    gl_hud_init(*v.hud, d.textures);
}

// What lies flat over the scene: the title, then the open menu.
void game_overlays(GameView &v, GameRun &g, int width, int height) {
    GlText &t = *v.text;
    gl_overlay_begin(t, &gl_game_drawing(*v.gl).shaders, width, height);
    if (g.view_mode == TitleView) {
        title_screen_draw(t, "");
    } else {
        hud_fill(*v.hud_frame, g, *v.race, v.menus->net);
        game_render_stats(v, *v.hud_frame);
        if (v.hud_frame->riding) hud_draw_riding(t, *v.hud, gl_game_drawing(*v.gl).textures, *v.hud_frame);
        hud_draw_general(t, *v.hud_frame);
    }
    menus_layout(*v.menus, g, width, height, *v.page);
    if (v.page->console) console_draw(t, v.menus->scroll);
    menu_page_draw(t, *v.page);
}

// One whole frame of the title screen with a status line (a race loading).
void game_show_status(void *ctx, GameRun &g, const char *text) {
    GameView &v = *(GameView *)ctx;
    int width = 0, height = 0;
    if (!window_begin_frame(g.window, &width, &height)) return;
    gl_overlay_begin(*v.text, &gl_game_drawing(*v.gl).shaders, width, height);
    title_screen_draw(*v.text, text);
    window_end_frame(g.window);
}

// Until the scene is drawn, a frame is the title colour under the overlays.
void game_draw(void *ctx, GameRun &g, int width, int height) {
    GameView &v = *(GameView *)ctx;
    gl_game_title(*v.gl, width, height);
    game_overlays(v, g, width, height);
}

void game_gl_finish(void *ctx, GameRun &) { gl_game_finish(view_gl(ctx)); }

void game_terrain_frame(void *ctx, GameRun &) { race_link_terrain_frame(*((GameView *)ctx)->race); }

void game_camera_step(void *ctx, GameRun &g, const float values[LOOP_CONTROLS]) {
    race_link_camera_step(*((GameView *)ctx)->race, g, values);
}

}  // namespace

int main(int argc, char **argv) {
    // A closed pipe (the reader of --record-video gone) is a failed write
    // that the loop answers with a normal quit, configuration saved, not a
    // signal that kills the game.
    signal(SIGPIPE, SIG_IGN);
    platform_set_backend(platform_sdl_backend());
    log_set_message_box_hook(platform_backend()->message_box);
    // The race and the client session of the run, handed to their hooks.
    static GameRace race;
    static GameNet net;
    static GameSound sound;
    GlGame *gl = gl_game_create();
    GameHooks hooks = loop_default_hooks();
    race_link_hooks(hooks, race);
    net_link_hooks(hooks, net, race, net_socket_io());
    sound_link_hooks(hooks, sound, race);
    static GameMenus menus;
    menus_init(menus, &race, &net);
    menus_hooks(hooks, menus);
    static GlText text;
    static MenuPage page;
    static GlHud hud;
    static HudFrame hud_frame;
    static GameView view;
    view.gl = gl;
    view.race = &race;
    view.text = &text;
    view.menus = &menus;
    view.page = &page;
    view.hud = &hud;
    view.hud_frame = &hud_frame;
    hooks.view.ctx = &view;
    menus.show_status = game_show_status;
    menus.status_ctx = &view;
    hooks.view.hud_load = game_hud_load;
    hooks.view.gl_init = game_gl_init;
    hooks.view.draw = game_draw;
    hooks.view.gl_finish = game_gl_finish;
    hooks.view.terrain_frame = game_terrain_frame;
    hooks.view.camera_step = game_camera_step;
    int code = game_run(argc, argv, hooks);
    gl_game_free(gl);
    platform_sdl_quit();
    return code;
}
