// The game's drawing state behind one opaque record, so that the game's
// start-up and frame code reach GL without including it: capabilities and
// programs decided once at start-up, the texture and model caches, and the
// drawing counts.
#pragma once

struct GlGame;
struct GlDrawing;

struct GlGameSettings {
    bool use_shader;              // 'Use Shader Programs'
    int model_texture_reduction;  // levels skipped, 0..10
    int texture_compression;      // CompressChoice
    float lod_scale, lod_bias;    // model level of detail
    bool vertex_arrays;           // false with --novertexarrays
    bool flat_shading;            // --fugly
    int verbosity;                // debug level: 1 or more shows loader details
};

// A record for the run (allocated; freed by gl_game_free).
GlGame *gl_game_create();
// Once the window's context exists: the driver's strings and capabilities
// into the log, the programs built when the setting asks and the driver
// can (the result holds for the whole run), the GL state every frame starts
// from, and the caches. False when there is no usable context.
bool gl_game_init(GlGame &gl, const GlGameSettings &settings);
// The caches and programs, for the drawing that shares them (text, HUD).
GlDrawing &gl_game_drawing(GlGame &gl);
// Whether the shader programs are in use for this run.
bool gl_game_shaders(const GlGame &gl);
// The title view until the scene is drawn: the window in the title colour.
void gl_game_title(GlGame &gl, int width, int height);
// Waits for the driver to finish the frame (--glfinish).
void gl_game_finish(GlGame &gl);
// Frees the caches and the record once the window and its context have
// gone (the GL objects went with the context).
void gl_game_free(GlGame *gl);
