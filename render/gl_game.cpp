// The game's drawing state: set up once the context exists.
#include "render/gl_game.h"

#include "files/log.h"
#include "render/gl_drawing.h"
#include "render/gl_scene.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

struct GlGame {
    GlDrawing gl;
    Scene *scene;        // what the game's frames are drawn with
    bool ready;          // gl_game_init ran
};

GlGame *gl_game_create() {
    GlGame *g = (GlGame *)mem_alloc(sizeof(GlGame));
    std::memset(g, 0, sizeof *g);
    g->scene = scene_create();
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
    g.ready = true;
    if (g.gl.caps.major == 0) return false;
    if (g.gl.caps.framebuffer_objects) log_printf("Framebuffer objects available\n");
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (settings.flat_shading) glShadeModel(GL_FLAT);
    return true;
}

namespace {

constexpr int MEASURE_FRAMES = 6;    // test frames timed
constexpr int MEASURE_LAYERS = 12;   // viewport-filling layers a frame
constexpr int MEASURE_GRID = 24;     // quads per side of a layer
constexpr int MEASURE_TEXTURE = 128; // texels per side of the test texture

double measure_clock() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec * 1e-6;
}

}  // namespace

double gl_game_measure(int width, int height) {
    if (width <= 0 || height <= 0 || !glGetString(GL_VERSION)) return -1;
    static unsigned char texels[MEASURE_TEXTURE * MEASURE_TEXTURE * 4];
    for (int y = 0; y < MEASURE_TEXTURE; y++)
        for (int x = 0; x < MEASURE_TEXTURE; x++) {
            unsigned char *p = texels + 4 * (y * MEASURE_TEXTURE + x);
            bool dark = ((x >> 3) ^ (y >> 3)) & 1;
            p[0] = dark ? 90 : 200, p[1] = dark ? 70 : 160, p[2] = dark ? 50 : 120, p[3] = 200;
        }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, MEASURE_TEXTURE, MEASURE_TEXTURE, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.1, 0.1, -0.075, 0.075, 0.1, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float light[4] = {0.3f, 0.8f, 0.5f, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glFinish();
    double start = measure_clock();
    for (int frame = 0; frame < MEASURE_FRAMES; frame++) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (int layer = 0; layer < MEASURE_LAYERS; layer++) {
            // Layers from far to near, each a little tilted so the light varies.
            float z = -2.0f + 0.1f * (float)layer, step = 2.4f / MEASURE_GRID;
            glBegin(GL_QUADS);
            for (int j = 0; j < MEASURE_GRID; j++)
                for (int i = 0; i < MEASURE_GRID; i++) {
                    float x0 = -1.2f + step * (float)i, y0 = -0.9f + step * (float)j;
                    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                    for (const auto &c : corners) {
                        glNormal3f(0.2f * (float)(i % 3) - 0.2f, 0.2f * (float)(j % 3) - 0.2f, 1);
                        glTexCoord2f((float)(i + (int)c[0]) / 4.0f, (float)(j + (int)c[1]) / 4.0f);
                        glVertex3f(x0 + step * c[0], y0 + step * c[1], z);
                    }
                }
            glEnd();
        }
        glFinish();
    }
    double per_frame = (measure_clock() - start) / MEASURE_FRAMES;
    glDeleteTextures(1, &texture);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return per_frame;
}

GlDrawing &gl_game_drawing(GlGame &g) { return g.gl; }

bool gl_game_shaders(const GlGame &g) { return g.gl.shaders.in_use; }

void gl_game_title(GlGame &g, int width, int height) {
    render_stats_clear(g.gl.stats, g.gl.shaders);
    glViewport(0, 0, width, height);
    glClearColor(0.19607843f, 0.6f, 0.8f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void scene_draw(GlGame &g, const RenderFrame *frame, Terrain *terrain, int width, int height) {
    if (!frame || !frame->track) {
        gl_game_title(g, width, height);
        return;
    }
    scene_frame(*g.scene, g.gl, *frame, terrain);
}

const SceneStats &gl_game_stats(const GlGame &g) { return g.scene->stats; }

void gl_game_finish(GlGame &) { glFinish(); }

void gl_game_free(GlGame *g) {
    if (!g) return;
    // The context has gone, and every GL object with it.
    scene_free(g->scene, false);
    if (g->ready) gl_drawing_free(g->gl, false);
    std::free(g);
}
