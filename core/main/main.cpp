// The game executable: the SDL2 window back-end, the OpenGL parts of the
// frame that no drawing subsystem has taken over yet, and the run.
#include "core/game.h"
#include "core/net_link.h"
#include "core/race_link.h"
#include "files/log.h"
#include "net/client.h"
#include "platform/platform.h"
#include "platform/sdl/platform_sdl.h"

#include <SDL_opengl.h>

namespace {

const char *gl_text(GLenum which) {
    const GLubyte *s = glGetString(which);
    return s ? (const char *)s : "";
}

bool game_gl_init(void *, GameRun &g) {
    log_printf("GL_VENDOR: %s\n", gl_text(GL_VENDOR));
    log_printf("GL_RENDERER: %s\n", gl_text(GL_RENDERER));
    log_printf("GL_VERSION: %s\n", gl_text(GL_VERSION));
    log_printf("GL_EXTENSIONS: %s\n", gl_text(GL_EXTENSIONS));
    glClearColor(0.19607843f, 0.6f, 0.8f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (g.cmd && g.cmd->fugly) glShadeModel(GL_FLAT);
    return true;
}

// Until the scene is drawn, a frame is the clear colour.
void game_draw(void *, GameRun &, int width, int height) {
    glViewport(0, 0, width, height);
    glClearColor(0.19607843f, 0.6f, 0.8f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void game_gl_finish(void *, GameRun &) { glFinish(); }

}  // namespace

int main(int argc, char **argv) {
    platform_set_backend(platform_sdl_backend());
    log_set_message_box_hook(platform_backend()->message_box);
    // The race and the client session of the run, handed to their hooks.
    static GameRace race;
    static GameNet net;
    GameHooks hooks = loop_default_hooks();
    race_link_hooks(hooks, race);
    net_link_hooks(hooks, net, race, net_socket_io());
    hooks.view.gl_init = game_gl_init;
    hooks.view.draw = game_draw;
    hooks.view.gl_finish = game_gl_finish;
    int code = game_run(argc, argv, hooks);
    platform_sdl_quit();
    return code;
}
