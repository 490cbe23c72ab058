// The graphics presets and the engine parameters derived from the graphics
// settings. See core/config.h.
//
// Sections:
//   [presets]   graphics presets
//   [derived]   engine parameters from the graphics settings
#include "core/config.h"

#include "files/files.h"
#include "files/log.h"
#include "files/toolkit.h"
#include "platform/platform.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Holds four fixed graphics presets as rows of setting values, copies a chosen row into a Config,
// finds which row a Config matches exactly, and turns the graphics settings into engine
// parameters. config_apply_preset and config_matching_preset read the same PRESETS table, so a
// config just given a preset matches that preset again, and any single edit away from a row makes
// the match return -1, which preset_name shows as "Custom". config_derive only reads the Config
// and returns a new GraphicsDerived by value.
const char *const PRESET_NAMES[PRESET_COUNT] = {"Compatibility", "High FPS", "Normal", "High Detail"};

// One column of the graphics presets.
struct PresetColumn {
    double ground_detail;
    double ground_texture_detail;
    int ground_texture_dim; // index into TEXTURE_DIMS
    int ground_mipmaps;
    int texture_compress;   // CompressChoice
    int render_texture;     // RenderMethodChoice
    int use_shader;
    double model_detail;
    double model_texture_detail;
    int lens_flare;
    int reflections;
    double roost_density;
};
// Rows must stay in the order of PRESET_NAMES, and each row's values are placed by position, so
// they must follow the field order of PresetColumn.
const PresetColumn PRESETS[PRESET_COUNT] = {
    {70, 9, 1, 1, COMPRESS_NO, RENDER_SOFTWARE, 1, 50, 9, 1, 1, 1000},         // Compatibility
    {50, 7, 1, 1, COMPRESS_YES, RENDER_HARDWARE_DIRECT, 0, 25, 7, 0, 0, 0},    // High FPS
    {70, 9, 2, 1, COMPRESS_YES, RENDER_SHADERS_DIRECT, 1, 50, 9, 1, 1, 1000},  // Normal
    {90, 10, 3, 1, COMPRESS_NO, RENDER_SHADERS_DIRECT, 1, 75, 10, 1, 1, 1000}, // High Detail
};

} // namespace

// ---------------------------------------------------------------------------
// [presets]
// ---------------------------------------------------------------------------
const char *preset_name(int preset) {
    // Any index outside 0..PRESET_COUNT-1, including the -1 from config_matching_preset, is named
    // "Custom".
    return preset >= 0 && preset < PRESET_COUNT ? PRESET_NAMES[preset] : "Custom";
}

void config_apply_preset(Config &c, int preset) {
    // An out-of-range preset leaves every setting as it was.
    if (preset < 0 || preset >= PRESET_COUNT)
        return;
    const PresetColumn &p = PRESETS[preset];
    c.ground_detail.value = p.ground_detail;
    c.ground_texture_detail.value = p.ground_texture_detail;
    c.ground_texture_dim.index = p.ground_texture_dim;
    c.ground_mipmaps.index = p.ground_mipmaps;
    c.texture_compress.index = p.texture_compress;
    c.render_texture.index = p.render_texture;
    c.use_shader.index = p.use_shader;
    c.model_detail.value = p.model_detail;
    c.model_texture_detail.value = p.model_texture_detail;
    c.lens_flare.index = p.lens_flare;
    c.reflections.index = p.reflections;
    c.roost_density.value = p.roost_density;
}

int config_matching_preset(const Config &c) {
    for (int k = 0; k < PRESET_COUNT; k++) {
        const PresetColumn &p = PRESETS[k];
        // The doubles are compared exactly, so a ground detail of 70.5 matches no row and the
        // result is -1. Settings outside PresetColumn, such as hide_rider, never affect the match.
        if (c.ground_detail.value == p.ground_detail && c.ground_texture_detail.value == p.ground_texture_detail &&
            c.ground_texture_dim.index == p.ground_texture_dim && c.ground_mipmaps.index == p.ground_mipmaps &&
            c.texture_compress.index == p.texture_compress && c.render_texture.index == p.render_texture &&
            c.use_shader.index == p.use_shader && c.model_detail.value == p.model_detail &&
            c.model_texture_detail.value == p.model_texture_detail && c.lens_flare.index == p.lens_flare &&
            c.reflections.index == p.reflections && c.roost_density.value == p.roost_density)
            return k;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// [derived]
// ---------------------------------------------------------------------------
GraphicsDerived config_derive(const Config &c) {
    GraphicsDerived d{};
    // Detail 0 asks for the coarsest ground: an unlimited error threshold.
    d.terrain_detail = c.ground_detail.value > 0 ? 0.125 / c.ground_detail.value : HUGE_VAL;
    // Truncates toward zero after clamping: detail 9 gives 1, 7.5 gives 2, and anything above 10
    // gives 0.
    d.ground_texture_reduction = static_cast<int>(clampd(10 - c.ground_texture_detail.value, 0, 10));
    int dim = c.ground_texture_dim.index;
    // The index is clamped to 0..5 so the shift yields 32..1024 texels; High Detail's index 3
    // gives 256.
    dim = dim < 0 ? 0 : dim > 5 ? 5 : dim;
    d.ground_texture_size = 32 << dim;
    // Model detail 50 gives t = 1, 75 gives 0.5, and 25 gives 1.5, which the cube below turns into
    // 3.375, so scaling grows fast below detail 50.
    double t = clampd(100 - c.model_detail.value, 0, 100) * 0.02;
    if (t > 1)
        t = t * t * t;
    d.lod_scale = t;
    // Bias is 50 at detail 10 or less, 0 at 30 or more; detail 25 gives 50 - 50 * 0.75 = 12.5.
    d.lod_bias = 50 - 50 * clampd((c.model_detail.value - 10) * 0.05, 0, 1);
    d.model_texture_reduction = static_cast<int>(clampd(10 - c.model_texture_detail.value, 0, 10));
    d.texture_compression = c.texture_compress.index;
    // Any fractional part of the density is dropped.
    d.roost_frequency = static_cast<int>(c.roost_density.value);
    d.reflections = c.reflections.index != 0;
    return d;
}

