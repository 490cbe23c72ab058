// A small toolkit for building the stock models: surfaces of revolution,
// tubes swept along a path, rounded blocks, flat panels and plain boxes,
// each appended to a sub-mesh with its texture coordinates inside one
// rectangle of a texture atlas; and the image helpers the art textures share
// (tileable noise, normal maps from height, a 3 x 5 dot font).
//
// Sections:
//   [vectors]  ArtVec and its arithmetic
//   [atlas]    ArtRegion: a rectangle of a texture, mapped to stored uv
//   [shapes]   lathe, sweep, blob, box, panel
//   [finish]   transforms, bone weights, rounding to fixed steps
//   [images]   ArtImage, noise, normal maps, dot font
#pragma once
#include "tools/datagen/media.h"

#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// [vectors]
// ---------------------------------------------------------------------------
struct ArtVec {
    float x, y, z;
};
inline ArtVec operator+(ArtVec a, ArtVec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline ArtVec operator-(ArtVec a, ArtVec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline ArtVec operator*(ArtVec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float art_dot(ArtVec a, ArtVec b);
ArtVec art_cross(ArtVec a, ArtVec b);
float art_length(ArtVec a);
ArtVec art_unit(ArtVec a);              // (0, 1, 0) for a zero vector
ArtVec art_lerp(ArtVec a, ArtVec b, float t);

// ---------------------------------------------------------------------------
// [atlas]
// ---------------------------------------------------------------------------
// A rectangle of a texture in pixels, top-left origin, in an atlas of the
// given size. s runs left to right, t top to bottom, both 0..1 over it.
struct ArtRegion {
    float x0, y0, x1, y1;
    float width, height; // the whole atlas
};
// Stored texture coordinates of (s, t) in the region: the game reads v as
// 1 - v and its textures start with the top row.
void art_uv(const ArtRegion &r, float s, float t, float uv[2]);
// The centre of a region: a part painted in one colour.
ArtRegion art_swatch(const ArtRegion &r);

// ---------------------------------------------------------------------------
// [shapes]
// ---------------------------------------------------------------------------
// A surface of revolution about the axis through `base` along `axis`: each
// profile point is (radius, distance along the axis). `sides` steps round;
// s runs round the axis, t along the profile. `ref` fixes where round
// starts (any vector not along the axis).
void art_lathe(MediaSubMesh &m, ArtVec base, ArtVec axis, ArtVec ref, const std::vector<float> &radius,
               const std::vector<float> &along, int sides, const ArtRegion &r);
// A tube through the path points with an elliptic section of radii
// (across[i], up[i]): `across` lies along the path's side (up x tangent), so
// a flat strap has a large `across` and a small `up`. `up_hint` gives the
// section's up direction where the path allows. Ends are closed with caps
// when `caps` is set.
void art_sweep(MediaSubMesh &m, const std::vector<ArtVec> &path, const std::vector<float> &across,
               const std::vector<float> &up, ArtVec up_hint, int sides, bool caps, const ArtRegion &r);
// A rounded block: the superellipsoid |x/a|^p + |y/b|^p + |z/c|^p = 1 with
// p = 2 / roundness (1 an ellipsoid, toward 0 a box). Texture: s by z,
// t by y over the block's side (top of the region is its top), the same on
// both sides, so graphics painted in the region show on either flank.
void art_blob(MediaSubMesh &m, ArtVec centre, ArtVec half, float roundness, int rings, int sides,
              const ArtRegion &r);
// An axis-aligned box; every face maps the whole region.
void art_box(MediaSubMesh &m, ArtVec centre, ArtVec half, const ArtRegion &r);
// A flat plate: the convex outline (z, y pairs, counter-clockwise seen from
// +x) at x = x_mid +- thickness / 2. Both faces map the outline's bounds
// onto the region (s by z, t by y downward), the rim takes the swatch.
void art_panel(MediaSubMesh &m, const std::vector<float> &zy, float x_mid, float thickness, const ArtRegion &r);

// ---------------------------------------------------------------------------
// [finish]
// ---------------------------------------------------------------------------
// Turns the vertices from index `first` by the rotation (row by row) and
// moves them by t.
void art_transform(MediaSubMesh &m, size_t first, const float rot[9], ArtVec t);
// Rotation of `angle` radians about the unit axis, row by row.
void art_rotation(ArtVec axis, float angle, float rot[9]);
// Moves every vertex by -origin: a model in the body's own axes.
void art_move_origin(MediaSubMesh &m, ArtVec origin);
// Gives the vertices from index `first` one bone of `bones`.
void art_weight_all(MediaSubMesh &m, size_t first, int bones, int bone);
// Rounds positions to 1/1024, normals to 1/4096 and texture coordinates to
// 1/8192: the written numbers are short and the same on every machine.
void art_round(MediaSubMesh &m);
// Appends b to a (its triangles re-indexed).
void art_append(MediaSubMesh &a, const MediaSubMesh &b);

// ---------------------------------------------------------------------------
// [images]
// ---------------------------------------------------------------------------
struct ArtImage {
    int w = 0, h = 0, channels = 3;
    std::vector<uint8_t> px;
};
ArtImage art_image(int w, int h, int channels, const uint8_t fill[4]);
// Fills a rectangle (pixels, clipped) with a colour; alpha blends by a.
void art_fill(ArtImage &img, int x0, int y0, int x1, int y1, const uint8_t rgba[4]);
// Multiplies brightness in a rectangle by (1 + amount x noise), the noise
// tileable over the rectangle at `cells` lattice cells.
void art_grain(ArtImage &img, int x0, int y0, int x1, int y1, float amount, int cells, unsigned seed);
// Tileable value noise in 0..1: `period` lattice cells across the tile,
// (x, y) in cells. Lattice values come from a fixed seed.
struct ArtNoise {
    int period;
    std::vector<float> lattice;
};
ArtNoise art_noise(int period, unsigned seed);
float art_noise_at(const ArtNoise &n, float x, float y);
// A normal map (RGB, z up, tileable) from a w x h height field in 0..1,
// by a Sobel filter; strength scales the slopes.
ArtImage art_normal_map(const std::vector<float> &height, int w, int h, float strength);
// Text in the 3 x 5 dot font, `dot` pixels per dot, from (x, y) top left.
void art_text(ArtImage &img, const char *text, int x, int y, int dot, const uint8_t rgba[4]);
std::string art_png(const ArtImage &img, const std::vector<std::pair<std::string, std::string>> &texts = {});
std::string art_ppm(const ArtImage &img);
// Uniform in [0, 1) from a 32-bit generator value.
float art_unit_of(uint32_t raw);
