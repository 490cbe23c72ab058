// Fuzzes the tileinfo and texturelist readers, the blend codes over the names
// they produced, the curves of every surface, and the tile map clamping.
#include "track/surface.h"
#include "track/terrain.h"

#include <cstddef>
#include <cstdint>

// The table both readers write into; texturelist_parse gets the count tileinfo_parse left, so the
// second reader starts from the first one's entries.
static SurfaceType g_types[MAX_SURFACE_TYPES];
static Terrain g_ground;

static void exercise(int count, const uint8_t *data, size_t size) {
    surface_blend_codes(g_types, count);
    for (int k = 0; k < count; k++)
        for (float s : {-1.0f, 0.0f, 0.5f, 3.0f, 40.0f, 1e30f}) {
            surface_friction(g_types[k], s);
            surface_rolling_resistance(g_types[k], s, 0.5f);
        }
    if (count > 0) {
        // The ground gets this input's types before tilemap_apply, so the check below tests
        // indices against the count just parsed.
        for (int k = 0; k < count; k++) g_ground.surfaces[k] = g_types[k];
        g_ground.surface_count = count;
        tilemap_apply(g_ground, data, size);
        // Any tile index at or above the surface count stops the run with a trap the fuzzer
        // records.
        for (int k = 0; k < g_ground.tiles * g_ground.tiles; k++)
            if (g_ground.tilemap[k] >= count) __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    // The ground is created on the first input only and reused by every later one.
    if (!g_ground.heights) terrain_create(g_ground, 3, 1.0f, 0.0f);
    int count = 0;
    tileinfo_parse((const char *)data, size, g_types, count);
    exercise(count, data, size);
    texturelist_parse((const char *)data, size, g_types, count);
    exercise(count, data, size);
    return 0;
}
