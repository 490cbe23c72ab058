// The game's drawing state: set up once the context exists.
#include "render/gl_game.h"

#include "files/log.h"
#include "render/gl_drawing.h"

#include <cstdlib>
#include <cstring>

// Keeps the drawing state behind the opaque pointer; ready tells gl_game_free whether there is any
// drawing state to free.
struct GlGame {
    GlDrawing gl;
    bool ready;          // gl_game_init ran
};

GlGame *gl_game_create() {
    GlGame *g = (GlGame *)mem_alloc(sizeof(GlGame));
    // Zeroed, so ready stays false until gl_game_init runs.
    std::memset(g, 0, sizeof *g);
    return g;
}

bool gl_game_init(GlGame &g, const GlGameSettings &settings) {
    GlDrawingSettings d{};
    d.programs = settings.use_shader;
    d.skip_levels = settings.model_texture_reduction;
    d.compression = settings.texture_compression;
    d.verbosity = settings.verbosity;
    d.vertex_arrays = settings.vertex_arrays;
    d.lod_scale = settings.lod_scale;
    d.lod_bias = settings.lod_bias;
    gl_drawing_init(g.gl, d);
    // Set before the context check, so even an init that fails has its caches freed by
    // gl_game_free.
    g.ready = true;
    // A major version of 0 means the version string was absent or could not be read as
    // "major.minor".
    if (g.gl.caps.major == 0) return false;
    if (g.gl.caps.framebuffer_objects) log_printf("Framebuffer objects available\n");
    // Back faces are culled for every frame from here on.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Alignment 1 lets pixel rows of any byte width be read and written without padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (settings.flat_shading) glShadeModel(GL_FLAT);
    return true;
}

GlDrawing &gl_game_drawing(GlGame &g) { return g.gl; }

bool gl_game_shaders(const GlGame &g) { return g.gl.shaders.in_use; }

void gl_game_title(GlGame &g, int width, int height) {
    // The drawing counts and the program-change count restart on every title frame.
    render_stats_clear(g.gl.stats, g.gl.shaders);
    glViewport(0, 0, width, height);
    glClearColor(0.19607843f, 0.6f, 0.8f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void gl_game_finish(GlGame &) { glFinish(); }

void gl_game_free(GlGame *g) {
    if (!g) return;
    // The context has gone, and every GL object with it.
    if (g->ready) gl_drawing_free(g->gl, false);
    std::free(g);
}
