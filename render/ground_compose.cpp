// The CPU compositor of ground textures.
#include "render/ground_compose.h"

#include <cmath>
#include <cstring>

#include "track/surface.h"

namespace {

// Bilinear sample of `level` at (s, t) in 0..1, texel centres at
// (i + 0.5) / w, edges clamped; rgba 0..255 (alpha 255 for RGB).
void sample(const Image &img, int level, double s, double t, double rgba[4])
{
    // The level's size comes from halving level 0 once per level, and u, v shift by half a texel
    // so that a whole number lands on a texel centre. For example, w = 4 and s = 0.5 give u = 1.5,
    // fu = 1 and a = 0.5, so texels 1 and 2 blend equally.
    int w, h;
    image_level_size(img, level, w, h);
    const unsigned char *px = image_level(img, level);
    const int ch = img.channels;
    const double u = s * w - 0.5, v = t * h - 0.5;
    const double fu = std::floor(u), fv = std::floor(v);
    const double a = u - fu, b = v - fv;
    int i0 = (int)fu, j0 = (int)fv, i1 = i0 + 1, j1 = j0 + 1;
    // Each neighbour is clamped on its own, so near an edge both indices can fall on the same
    // border texel. For example, s = 0.05 with w = 4 gives i0 = -1 → 0 and i1 = 0, which holds the
    // edge colour instead of wrapping.
    i0 = i0 < 0 ? 0 : (i0 >= w ? w - 1 : i0);
    i1 = i1 < 0 ? 0 : (i1 >= w ? w - 1 : i1);
    j0 = j0 < 0 ? 0 : (j0 >= h ? h - 1 : j0);
    j1 = j1 < 0 ? 0 : (j1 >= h ? h - 1 : j1);
    const unsigned char *p00 = px + ((size_t)j0 * w + i0) * ch, *p10 = px + ((size_t)j0 * w + i1) * ch;
    const unsigned char *p01 = px + ((size_t)j1 * w + i0) * ch, *p11 = px + ((size_t)j1 * w + i1) * ch;
    for (int c = 0; c < 4; c++) {
        // A 3-channel picture has no fourth byte, so its alpha is fixed at fully opaque and the
        // loop stops before reading past the pixel.
        if (c == 3 && ch == 3) {
            rgba[3] = 255.0;
            break;
        }
        // Blends along x within each of the two rows first, then between the rows by b.
        const double top = p00[c] + (p10[c] - p00[c]) * a;
        const double bottom = p01[c] + (p11[c] - p01[c]) * a;
        rgba[c] = top + (bottom - top) * b;
    }
}

unsigned char to_byte(double v)
{
    // Rounds halves up and then clamps. For example, 255.6 → 256 → 255, and -0.4 → 0.
    v = std::floor(v + 0.5);
    return (unsigned char)(v < 0.0 ? 0.0 : (v > 255.0 ? 255.0 : v));
}

// Shading channel c at sample coordinates (sx, sz), bilinear, clamped to the grid.
double shading_at(const unsigned char *shading, int samples, double sx, double sz, int c)
{
    // Unlike sample, there is no half-sample shift: grid point (i, j) sits at coordinate (i, j)
    // exactly, and points past the last one repeat it.
    const double fi = std::floor(sx), fj = std::floor(sz);
    const double a = sx - fi, b = sz - fj;
    const int last = samples - 1;
    int i0 = (int)fi, j0 = (int)fj, i1 = i0 + 1, j1 = j0 + 1;
    i0 = i0 < 0 ? 0 : (i0 > last ? last : i0);
    i1 = i1 < 0 ? 0 : (i1 > last ? last : i1);
    j0 = j0 < 0 ? 0 : (j0 > last ? last : j0);
    j1 = j1 < 0 ? 0 : (j1 > last ? last : j1);
    const double top = shading[((size_t)j0 * samples + i0) * 3 + c] +
                       (shading[((size_t)j0 * samples + i1) * 3 + c] - shading[((size_t)j0 * samples + i0) * 3 + c]) * a;
    const double bottom = shading[((size_t)j1 * samples + i0) * 3 + c] +
                          (shading[((size_t)j1 * samples + i1) * 3 + c] - shading[((size_t)j1 * samples + i0) * 3 + c]) * a;
    return top + (bottom - top) * b;
}

// Texels per pixel along the screen's two axes for a decal of w x h texels
// whose pixels are `pixel` ft wide (the larger, as GL's level choice takes).
double decal_texels(const GroundDecal &d, int w, int h, double pixel)
{
    // su and sv are decal texels per pixel along the decal's own axes, turned onto the screen axes
    // by the angle; at angle 0, x = su and y = sv.
    const double su = w / (2.0 * d.half[0]) * pixel, sv = h / (2.0 * d.half[1]) * pixel;
    const double x = std::sqrt(su * d.cos_angle * su * d.cos_angle + sv * d.sin_angle * sv * d.sin_angle);
    const double y = std::sqrt(su * d.sin_angle * su * d.sin_angle + sv * d.cos_angle * sv * d.cos_angle);
    return x > y ? x : y;
}

} // namespace

int ground_mip_level(const Image &img, double texels)
{
    // The negated test also sends NaN to level 0, as well as zero and negative spans.
    if (!(texels > 0.0))
        return 0;
    // Level L covers lambda up to L + 0.5. For example, texels 4 give lambda 2 and ceil(2.5) - 1 =
    // 2; texels 2.5 give lambda 1.32 and level 1; anything at or under 2^0.5 stays at 0. The
    // result is clamped to the last level of the chain.
    const double lambda = std::log2(texels);
    int level = lambda <= 0.5 ? 0 : (int)std::ceil(lambda + 0.5) - 1;
    return level >= img.levels ? img.levels - 1 : level;
}

bool ground_decal_touches(const GroundDecal &d, float x0, float z0, float x1, float z1)
{
    // rx and rz are the half sides of the axis-aligned box around the turned rectangle. The
    // comparisons are strict, so a box that only meets the square's edge does not count.
    const float rx = std::fabs(d.cos_angle) * d.half[0] + std::fabs(d.sin_angle) * d.half[1];
    const float rz = std::fabs(d.sin_angle) * d.half[0] + std::fabs(d.cos_angle) * d.half[1];
    return d.x + rx > x0 && d.x - rx < x1 && d.z + rz > z0 && d.z - rz < z1;
}

void ground_flat_image(Image &img, const unsigned char colour[3])
{
    // Every level is built from identical pixels, so each level shows the same colour.
    image_make(img, 4, 4, 3);
    for (int k = 0; k < 16; k++)
        memcpy(img.pixels + k * 3, colour, 3);
    image_build_chain(img, false);
}

void ground_compose(const GroundSource &src, const GroundRegion &r, int size, unsigned char *rgb)
{
    const Terrain &t = *src.terrain;
    // For example, 8 tiles into 256 pixels gives 1/32 tile per pixel, and pixel_ft is that times
    // the tile's size in ft.
    const double tiles_per_pixel = (double)r.tiles / size;
    const double pixel_ft = tiles_per_pixel * t.tile_size;
    const float x0 = r.tile_x * t.tile_size, z0 = r.tile_z * t.tile_size;
    const float x1 = x0 + r.tiles * t.tile_size, z1 = z0 + r.tiles * t.tile_size;

    // Surfaces: every tile's picture across the tile, laid over white by
    // its alpha.
    for (int py = 0; py < size; py++) {
        // Each pixel samples at its centre; row is the tile that centre falls in.
        const double tz = r.tile_z + (py + 0.5) * tiles_per_pixel;
        const int row = (int)std::floor(tz);
        for (int px = 0; px < size; px++) {
            const double tx = r.tile_x + (px + 0.5) * tiles_per_pixel;
            // Longest side times tiles per pixel is the texels one pixel spans. For example, a
            // 256-texel picture at 1/32 tile per pixel spans 8 texels and shows level 3.
            const Image &img = *src.surfaces[terrain_tile_surface(t, (int)std::floor(tx), row)];
            const int side = img.width > img.height ? img.width : img.height;
            const int level = ground_mip_level(img, side * tiles_per_pixel);
            double c[4];
            // The fraction within the tile is the sample point, so each picture repeats once per
            // tile.
            sample(img, level, tx - std::floor(tx), tz - std::floor(tz), c);
            unsigned char *out = rgb + ((size_t)py * size + px) * 3;
            // Laying the picture over white: alpha 0 leaves 255, and alpha 1 leaves the picture's
            // colour.
            const double alpha = c[3] / 255.0;
            for (int k = 0; k < 3; k++)
                out[k] = to_byte(255.0 + (c[k] - 255.0) * alpha);
        }
    }

    // Edges between surfaces: the neighbour's picture (over white) by the
    // falling alpha, each edge a pass of its own.
    for (int py = 0; py < size; py++) {
        // This pass blends into the bytes the surface pass wrote, so it must run after it.
        const double tz = r.tile_z + (py + 0.5) * tiles_per_pixel;
        const int row = (int)std::floor(tz);
        const double fz = tz - row;
        for (int px = 0; px < size; px++) {
            const double tx = r.tile_x + (px + 0.5) * tiles_per_pixel;
            const int col = (int)std::floor(tx);
            const double fx = tx - col;
            const int own = terrain_tile_surface(t, col, row);
            unsigned char *out = rgb + ((size_t)py * size + px) * 3;
            for (int e = 0; e < GROUND_EDGES; e++) {
                const int dx = GROUND_EDGE_STEP[e][0], dz = GROUND_EDGE_STEP[e][1];
                // into is the pixel's distance from that edge in tiles. Pixels half a tile or more
                // away are left alone.
                const double into = dx < 0 ? fx : dx > 0 ? 1.0 - fx : dz < 0 ? fz : 1.0 - fz;
                if (into >= 0.5)
                    continue;
                const int other = terrain_tile_surface(t, col + dx, row + dz);
                if (other == own)
                    continue;
                const Image &img = *src.surfaces[other];
                const int side = img.width > img.height ? img.width : img.height;
                double c[4];
                // The neighbour is sampled at this tile's own fractions, so its picture carries on
                // across the edge as its own tiling would.
                sample(img, ground_mip_level(img, side * tiles_per_pixel), fx, fz, c);
                // a falls from 0.5 at the edge to 0 at the tile's middle. For example, fx = 0.1 on
                // the -x edge gives a = 0.4. Near a corner, two edges each blend and round in
                // turn.
                const double a = 0.5 - into, alpha = c[3] / 255.0;
                for (int k = 0; k < 3; k++)
                    out[k] = to_byte(out[k] + (255.0 + (c[k] - 255.0) * alpha - out[k]) * a);
            }
        }
    }

    // Decals, in their order, blended by their alpha.
    for (int d = 0; d < src.decal_count; d++) {
        const GroundDecal &dec = src.decals[d];
        // Decals without a picture or outside the region are skipped. Later decals land over
        // earlier ones.
        if (!dec.image || !ground_decal_touches(dec, x0, z0, x1, z1))
            continue;
        // One level serves the whole decal over this region, since its texel span per pixel is the
        // same everywhere.
        const int level = ground_mip_level(*dec.image, decal_texels(dec, dec.image->width, dec.image->height, pixel_ft));
        for (int py = 0; py < size; py++) {
            // The pixel centre in ft, relative to the decal's centre.
            const double wz = z0 + (py + 0.5) * pixel_ft - dec.z;
            for (int px = 0; px < size; px++) {
                const double wx = x0 + (px + 0.5) * pixel_ft - dec.x;
                // Turns the offset into the decal's frame and scales it so the rectangle spans
                // 0..1, with its centre at 0.5.
                const double s = (wx * dec.cos_angle + wz * dec.sin_angle) / (2.0 * dec.half[0]) + 0.5;
                const double tt = (wz * dec.cos_angle - wx * dec.sin_angle) / (2.0 * dec.half[1]) + 0.5;
                // The rectangle is half-open; pixels outside it keep the colour already composed.
                if (s < 0.0 || s >= 1.0 || tt < 0.0 || tt >= 1.0)
                    continue;
                double c[4];
                sample(*dec.image, level, s, tt, c);
                unsigned char *out = rgb + ((size_t)py * size + px) * 3;
                const double alpha = c[3] / 255.0;
                for (int k = 0; k < 3; k++)
                    out[k] = to_byte(out[k] + (c[k] - out[k]) * alpha);
            }
        }
    }

    // Shading: 128 keeps the colour, 255 nearly doubles it.
    const double samples_per_pixel = 2.0 * tiles_per_pixel;
    // The shading grid has two samples per tile along each axis, so tile coordinates are doubled
    // here.
    for (int py = 0; py < size; py++) {
        const double sz = 2.0 * r.tile_z + (py + 0.5) * samples_per_pixel;
        for (int px = 0; px < size; px++) {
            const double sx = 2.0 * r.tile_x + (px + 0.5) * samples_per_pixel;
            unsigned char *out = rgb + ((size_t)py * size + px) * 3;
            for (int k = 0; k < 3; k++) {
                // The shading is rounded to a byte first, as a stored buffer would hold it.
                const double shade = to_byte(shading_at(src.shading, t.samples, sx, sz, k));
                // Scales by 2 × shade / 255. For example, 128 gives about 1.004 and 255 gives 2,
                // and the result clamps at 255.
                out[k] = to_byte(2.0 * out[k] * shade / 255.0);
            }
        }
    }
}
