// Setting up and freeing what drawing needs.
#include "render/gl_drawing.h"

#include "files/files.h"
#include "files/log.h"

#include <cstring>

void gl_drawing_init(GlDrawing &d, const GlDrawingSettings &settings) {
    // Every field, the shader table's included, starts at zero before anything is set up.
    std::memset(&d, 0, sizeof d);
    // Detection has to come first: the shader check, the build and the texture cache all read
    // d.caps.
    gl_detect(d.caps);
    if (!settings.programs) {
        log_printf("Shader programs switched off\n");
    } else if (!gl_shaders_usable(d.caps)) {
        log_printf("Shader programs need the fragment-shader extension and 4 texture units\n");
    } else if (shaders_build(d.shaders, d.caps, glsl_programs())) {
        log_printf("Shader programs built\n");
    }
    image_store_init(d.images, image_reader_files());
    d.images.skip_levels = settings.skip_levels;
    d.images.compression = settings.compression;
    d.images.verbosity = settings.verbosity;
    // The texture cache is given pointers to d.images and d.caps, so d must stay where it is until
    // gl_drawing_free.
    texture_cache_init(d.textures, &d.images, &d.caps);
    model_cache_init(d.models, image_reader_files(), file_list());
    d.models.verbosity = settings.verbosity;
    model_drawer_init(d.drawer, &d.shaders, &d.stats);
    // Installs release_lists as the model cache's release hook, so released sub-meshes have their
    // display lists deleted.
    model_drawer_attach(d.drawer, d.models);
    d.drawer.vertex_arrays = settings.vertex_arrays;
    d.drawer.lod_scale = settings.lod_scale;
    d.drawer.lod_bias = settings.lod_bias;
}

void gl_drawing_free(GlDrawing &d, bool context_current) {
    // Without a context the display lists are gone already, so the hook that deletes them is
    // removed before the caches are freed.
    if (!context_current) d.models.release = nullptr;
    model_drawer_free(d.drawer);
    model_cache_free(d.models);
    texture_cache_free(d.textures, context_current);
    image_store_free(d.images);
    // The programs are released last, and only while the context is still current.
    if (context_current) shaders_release(d.shaders);
}
