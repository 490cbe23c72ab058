// Everything drawing needs once a GL context exists: what the driver
// offers, the programs, the texture and model caches, the model drawer and
// the drawing counts. The game and the viewer each keep one.
#pragma once
#include "render/gl_model.h"
#include "render/gl_texture.h"

struct GlDrawing {
    GlCaps caps;
    ShaderTable shaders;     // in use when the programs were asked for and built
    RenderStats stats;
    ImageStore images;       // links, image cache, level skip and compression settings
    TextureCache textures;
    ModelCache models;
    ModelDrawer drawer;
};

struct GlDrawingSettings {
    bool programs;           // build the shader programs when the driver can
    int skip_levels;         // model texture reduction, 0..10
    int compression;         // CompressChoice
    int verbosity;           // 1 or more: loaders say more
    bool vertex_arrays;      // false: one triangle at a time
    float lod_scale, lod_bias;
};

// Detects the driver (logging its strings), builds the programs when asked
// and possible (logging the outcome), and sets up the caches reading
// through the file layer. Large: d lives in allocated storage.
void gl_drawing_init(GlDrawing &d, const GlDrawingSettings &settings);
// Frees the caches; with context_current also every GL object (without,
// the context has gone and took them along).
void gl_drawing_free(GlDrawing &d, bool context_current);
