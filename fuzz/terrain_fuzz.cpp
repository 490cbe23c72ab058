// Fuzzes the terrain.hf header and the image readers on the same bytes, then
// queries a small ground built from whatever header was accepted, so heights,
// normals and triangles see every accepted cell size and height range.
#include "track/terrain.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

static Terrain g_ground;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    TerrainHeader h;
    if (terrain_header_parse(data, size, h)) {
        // Keep the grid small: the exponent only sets the size.
        terrain_create(g_ground, h.n < 3 ? h.n : 3, h.cell_size, h.min_height);
        const size_t count = (size_t)g_ground.samples * (size_t)g_ground.samples;
        const uint8_t *raw = data + h.consumed;
        const size_t left = size - h.consumed;
        for (size_t k = 0; k < count && 2 * k + 1 < left; k++)
            g_ground.heights[k] = h.min_height + (float)(raw[2 * k] | raw[2 * k + 1] << 8) *
                                                 (h.max_height - h.min_height) * (1.0f / 65535.0f);
        for (int k = 0; k < 16; k++) {
            const float x = (k - 3) * g_ground.extent * 0.173f, z = (7 - k) * g_ground.extent * 0.119f;
            terrain_height(g_ground, x, z);
            terrain_normal(g_ground, x, z);
            TerrainTriangle tri[2];
            terrain_cell_triangles(g_ground, k - 4, 9 - k, tri);
            terrain_surface_index(g_ground, x, z);
        }
        terrain_free(g_ground);
    }
    TerrainImage img;
    const char *error = nullptr;
    if (pnm_decode(data, size, img, &error)) terrain_image_free(img);
    if (png_decode_grey16(data, size, img, 64, 64)) terrain_image_free(img);
    return 0;
}
