// The CPU compositor of ground textures: each tile's picture across the
// tile (over white by its alpha), decals by their alpha, the shading
// multiplied in with 128 keeping the colour, and the mip level a picture
// shows at a scale.
#include <gtest/gtest.h>

#include <cstring>

#include "render/ground_compose.h"

namespace {

void flat_rgba(Image &img, int side, const unsigned char rgba[4])
{
    image_make(img, side, side, 4);
    for (int k = 0; k < side * side; k++)
        memcpy(img.pixels + k * 4, rgba, 4);
    image_build_chain(img, false);
}

TEST(GroundCompose, SurfacesDecalsAndShading)
{
    Terrain t{};
    terrain_create(t, 2, 1.0f, 0.0f); // 4 x 4 tiles of 2 ft, 9 x 9 samples
    Image red, clear, decal;
    const unsigned char red_px[4] = {200, 40, 20, 255}, clear_px[4] = {0, 0, 0, 0}, decal_px[4] = {0, 0, 250, 128};
    flat_rgba(red, 4, red_px);
    flat_rgba(clear, 4, clear_px);
    flat_rgba(decal, 8, decal_px);
    t.tilemap[0 * 4 + 1] = 1; // tile (1, 0) is the see-through picture
    // Shading: the samples of tile (2, 0) bright, of tile (3, 3) dark.
    for (int j = 0; j <= 8; j++)
        for (int i = 0; i <= 8; i++) {
            unsigned char v = 128;
            if (i >= 4 && i <= 6 && j <= 2) v = 255;
            if (i >= 6 && j >= 6) v = 64;
            memset(t.shading + (j * 9 + i) * 3, v, 3);
        }
    GroundDecal d{3.0f, 5.0f, 1.0f, 0.0f, {1.0f, 1.0f}, &decal}; // covers (2..4, 4..6) ft in tiles (1, 2)
    GroundSource src{};
    src.terrain = &t;
    for (const Image *&s : src.surfaces) s = &red;
    src.surfaces[1] = &clear;
    src.decals = &d;
    src.decal_count = 1;
    src.shading = t.shading;
    unsigned char rgb[16 * 16 * 3];
    ground_compose(src, GroundRegion{0, 0, 4}, 16, rgb);

    struct Case {
        const char *what;
        int x, y;                // pixel, 4 per tile
        unsigned char want[3];
    } cases[] = {
        {"the picture, shading 128", 1, 1, {200, 40, 20}},
        // Three eighths into the see-through tile from the red one: an
        // eighth of the red (alpha 1/2 at the edge, 0 half a tile in).
        {"alpha 0 shows white, blended with the red beside it", 5, 1, {249, 229, 227}},
        {"shading 255 nearly doubles", 10, 1, {255, 80, 40}},
        {"shading 64 halves", 14, 14, {100, 20, 10}},
        {"a half-alpha decal", 5, 10, {100, 20, 136}},
    };
    for (const Case &c : cases) {
        const unsigned char *p = rgb + (c.y * 16 + c.x) * 3;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(c.want[k], p[k], 1) << c.what << " channel " << k;
    }
    image_free(red);
    image_free(clear);
    image_free(decal);
    terrain_free(t);
}

TEST(GroundCompose, MipLevelIsTheNearest)
{
    Image img;
    const unsigned char px[4] = {1, 2, 3, 4};
    flat_rgba(img, 64, px); // levels 0..6
    const struct {
        double texels;
        int level;
    } cases[] = {{0.25, 0}, {1.0, 0}, {1.4, 0}, {1.5, 1}, {2.0, 1}, {3.0, 2}, {16.0, 4}, {1000.0, 6}};
    for (const auto &c : cases) EXPECT_EQ(c.level, ground_mip_level(img, c.texels)) << c.texels;
    image_free(img);
}

} // namespace
