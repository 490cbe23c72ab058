// The game's drawing state: set up once the context exists.
#include "render/gl_game.h"

#include "data/glsl.h"
#include "files/files.h"
#include "files/log.h"
#include "render/gl_model.h"
#include "render/gl_texture.h"

#include <cstdlib>
#include <cstring>

struct GlGame {
    GlCaps caps;
    ShaderTable shaders;
    RenderStats stats;
    ImageStore images;
    TextureCache textures;
    ModelCache models;
    ModelDrawer drawer;
    bool ready;          // gl_game_init ran
};

GlGame *gl_game_create() {
    GlGame *gl = (GlGame *)mem_alloc(sizeof(GlGame));
    std::memset(gl, 0, sizeof *gl);
    return gl;
}

bool gl_game_init(GlGame &gl, const GlGameSettings &settings) {
    gl_detect(gl.caps);
    if (gl.caps.major == 0) return false;
    if (gl.caps.framebuffer_objects) log_printf("Framebuffer objects available\n");
    if (!settings.use_shader) {
        log_printf("Shader programs switched off in the settings\n");
    } else if (!gl_shaders_usable(gl.caps)) {
        log_printf("Shader programs need the fragment-shader extension and 4 texture units\n");
    } else if (shaders_build(gl.shaders, gl.caps, glsl_programs())) {
        log_printf("Shader programs built\n");
    }
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (settings.flat_shading) glShadeModel(GL_FLAT);

    image_store_init(gl.images, image_reader_files());
    gl.images.skip_levels = settings.model_texture_reduction;
    gl.images.compression = settings.texture_compression;
    gl.images.verbosity = settings.verbosity;
    texture_cache_init(gl.textures, &gl.images, &gl.caps);
    model_cache_init(gl.models, image_reader_files(), file_list());
    gl.models.verbosity = settings.verbosity;
    model_drawer_init(gl.drawer, &gl.shaders, &gl.stats);
    model_drawer_attach(gl.drawer, gl.models);
    gl.drawer.vertex_arrays = settings.vertex_arrays;
    gl.drawer.lod_scale = settings.lod_scale;
    gl.drawer.lod_bias = settings.lod_bias;
    gl.ready = true;
    return true;
}

bool gl_game_shaders(const GlGame &gl) { return gl.shaders.in_use; }

void gl_game_title(GlGame &gl, int width, int height) {
    render_stats_clear(gl.stats, gl.shaders);
    glViewport(0, 0, width, height);
    glClearColor(0.19607843f, 0.6f, 0.8f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void gl_game_finish(GlGame &) { glFinish(); }

void gl_game_free(GlGame *gl) {
    if (!gl) return;
    if (gl->ready) {
        // The context has gone, and every GL object with it: free only
        // what lives in memory.
        gl->models.release = nullptr;
        model_drawer_free(gl->drawer);
        model_cache_free(gl->models);
        texture_cache_free(gl->textures, false);
        image_store_free(gl->images);
    }
    std::free(gl);
}
