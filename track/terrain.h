// The heightfield terrain: a square grid of height samples, triangulated
// with diagonals alternating like a chessboard, plus the per-sample shading
// and shadow images, the tile map of surface types (track/surface.h) and the
// decals. Everything standing on the ground asks terrain_height; the wheel
// colliders test the triangles of terrain_cell_triangles, which are exactly
// the ones terrain_height interpolates on.
//
// Axes: y up, the grid in x-z. Sample (i, j) stands at x = i * cell_size,
// z = j * cell_size; the grid covers [0, extent] x [0, extent]. Outside it
// the edge rows and columns continue flat.
#pragma once
#include <cstddef>
#include "track/surface.h"
#include "track/terrain_lod.h"

constexpr int TERRAIN_MAX_EXPONENT = 11;   // largest size exponent loaded (S = 4097, 64 MB of heights)
constexpr int TERRAIN_DIGEST_SIZE = 20;    // RIPEMD-160 of the quantised heights
constexpr int TERRAIN_PATH_SIZE = 1024;    // folder path, terminator included
constexpr int TERRAIN_ERROR_SIZE = 1024;   // log-only failure reason, terminator included
constexpr int TERRAIN_MAX_MARKS = 256;     // changed rectangles waiting for the renderer
constexpr int TERRAIN_MAX_UPDATES = 64;    // rectangles handed to the renderer in one frame
constexpr int TERRAIN_WORK_LIMIT = 8000;   // samples handed over per drawn frame
constexpr int DECAL_NAME_SIZE = 256;       // decal texture names, terminator included

// How the renderer updates ground textures; only passed on here. TexSubImage
// keeps surface textures as images in memory, the others as GL textures.
enum TerrainTextureMethod {
    TerrainTexSubImage = 0,
    TerrainCopyTexSubImage = 1,
    TerrainFramebuffer = 2,
};

struct TerrainVec {
    float x, y, z;
};

struct TerrainTriangle {
    TerrainVec v[3]; // world space, ft; (v1 - v0) x (v2 - v0) points up
};

// An inclusive rectangle of samples, columns i0..i1 and rows j0..j1, inside the grid.
struct TerrainRect {
    int i0, j0, i1, j1;
};

struct TerrainDecal {
    float x, z;                         // ft
    float angle, sin_angle, cos_angle;  // rad, with its sine and cosine
    float size[2];                      // the two size values as written
    char texture[DECAL_NAME_SIZE];      // texture name
    int texture_handle;                 // 0 until the renderer loads it
};

struct Terrain {
    int n;                    // size exponent from terrain.hf, 0..TERRAIN_MAX_EXPONENT
    int samples;              // S = 2^(n+1) + 1 samples per side; 0 when empty
    int tiles;                // T = 2^n tiles per side
    float cell_size;          // ft between neighbouring samples, > 0
    float inv_cell_size;      // 1 / cell_size
    float tile_size;          // ft, 2 * cell_size
    float extent;             // ft, cell_size * (S - 1)
    float min_height;         // ft, <= every sample; widened by deformation
    float max_height;         // ft, >= every sample; widened by deformation
    float *heights;           // [S * S], row-major: heights[j * S + i]
    unsigned char *shading;   // [S * S * 3] RGB, half-intensity (128 = texture's own brightness)
    unsigned char *shadows;   // [S * S], the file's values inverted; 0 without a shadow image
    unsigned char *tilemap;   // [T * T] surface index per tile, each < surface_count
    SurfaceType *surfaces;    // [MAX_SURFACE_TYPES]
    int surface_count;        // 1..MAX_SURFACE_TYPES once loaded
    TerrainDecal *decals;     // [decal_capacity]
    int decal_count;          // 0..decal_capacity
    int decal_capacity;
    bool has_decal_list;      // a decals file was read (terrain_save writes one back)
    unsigned char heights_digest[TERRAIN_DIGEST_SIZE]; // of the 16-bit heights as loaded
    int texture_method;       // TerrainTextureMethod
    char folder[TERRAIN_PATH_SIZE]; // track folder the terrain came from
    char error[TERRAIN_ERROR_SIZE]; // why the last load failed, with the file, for tools and the log
    char warning[TERRAIN_ERROR_SIZE]; // damage the last load went around (a short tilemap); "" none

    // Deformation (track/deform.h).
    bool modified;            // some sample changed since load
    bool locked;              // changes are ignored (networked races)
    int change_count;         // brushes applied since load
    // Renderer hand-over: brushes mark rectangles; terrain_frame_update moves
    // up to the work limit of them into `updates`, which the renderer reads.
    TerrainRect marks[TERRAIN_MAX_MARKS];
    int mark_count;           // 0..TERRAIN_MAX_MARKS
    bool marks_overflow;      // too many marks: the whole grid is to be refreshed
    TerrainRect updates[TERRAIN_MAX_UPDATES];
    int update_count;         // 0..TERRAIN_MAX_UPDATES, rectangles handed over this frame
    // Level-of-detail node errors, made by the ground drawing's set-up and
    // brought up to date after changes by terrain_frame_update.
    TerrainLod lod;
};

// --- loading and saving ------------------------------------------------------
// Loads a track folder's terrain, surface types, tile map and decals through
// the file layer (folder + "/" + file, e.g. "@tracks/rabbithill"). Returns 1,
// or 0 after a message, with the record released. Frees what t held before.
int terrain_load(Terrain &t, const char *folder, int texture_method, int debug_level);
// Releases everything; safe on an empty or partly loaded record.
void terrain_free(Terrain &t);
// Writes terrain.hf (header only), terrain.png, shading.ppm, shadingx2.ppm,
// tilemap and (when the track had one) decals into folder (null: the folder
// it was loaded from). Returns 1 or 0.
int terrain_save(Terrain &t, const char *folder);

// Makes a flat terrain in memory (heights `height`, neutral shading, no
// shadows, one default surface type, tilemap 0): for tools and tests that
// build ground in code. After writing heights call terrain_update_range.
void terrain_create(Terrain &t, int n, float cell_size, float height);
// Recomputes min_height and max_height from the samples.
void terrain_update_range(Terrain &t);

// --- queries ---------------------------------------------------------------
// On an empty record (no track loaded) the ground is level at 0 with surface 0.
// Height of sample (i, j) with both indices clamped to the grid.
inline float terrain_sample(const Terrain &t, int i, int j)
{
    const int last = t.samples - 1;
    i = i < 0 ? 0 : (i > last ? last : i);
    j = j < 0 ? 0 : (j > last ? last : j);
    return t.heights[j * t.samples + i];
}
// Height (ft) of the triangulated ground at (x, z).
float terrain_height(const Terrain &t, float x, float z);
// Upward, not normalised normal of the triangle terrain_height uses at (x, z).
TerrainVec terrain_normal(const Terrain &t, float x, float z);
// The two triangles of cell (i, j); cells outside the grid use clamped samples.
void terrain_cell_triangles(const Terrain &t, int i, int j, TerrainTriangle out[2]);
// The same split of cell (i, j) with cell size c, the heights read through
// height(a, b) at sample (a, b): for callers that hold the samples already.
template <class Height>
inline void terrain_cell_split(float c, int i, int j, Height &&height, TerrainTriangle out[2]) {
    const int f = ((i ^ j) & 1) == 0 ? 1 : 0;
    auto p = [&](int a, int b) {
        TerrainVec v = {(float)a * c, height(a, b), (float)b * c};
        return v;
    };
    out[0].v[0] = p(i, j);
    out[0].v[1] = p(i, j + 1);
    out[0].v[2] = p(i + 1, j + f);
    out[1].v[0] = p(i + 1, j + 1);
    out[1].v[1] = p(i + 1, j);
    out[1].v[2] = p(i, j + 1 - f);
}

// --- readers on bytes in memory (loading, tests, fuzzing) ---------------------
struct TerrainHeader {
    int n;             // size exponent
    float cell_size;   // ft
    float min_height;  // ft
    float max_height;  // ft
    size_t consumed;   // bytes of the header, trailing white space included
};
// Parses "%d %f %f %f " from the start of data. False when fewer than four
// values parse, or when the values cannot describe a grid (exponent outside
// 0..TERRAIN_MAX_EXPONENT, cell size not a positive finite number, heights
// not finite).
bool terrain_header_parse(const unsigned char *data, size_t size, TerrainHeader &h);

// An 8- or 16-bit image decoded from memory. 16-bit samples for grey height
// images, 8-bit channels otherwise.
struct TerrainImage {
    int width, height;       // pixels, 1..TERRAIN_IMAGE_MAX_SIDE
    int channels;            // 1 (grey), 3 (RGB) or 4 (RGBA)
    unsigned char *pixels;   // [width * height * channels] 8-bit, or null for 16-bit
    unsigned short *grey16;  // [width * height] 16-bit grey, or null
};
constexpr int TERRAIN_IMAGE_MAX_SIDE = 16384; // larger images are refused
void terrain_image_free(TerrainImage &img);
// PPM/PGM ("P6", "P5", "P3", "P2") or predicted ("J6", "J7") image, 8-bit
// channels rescaled to 0-255. False with a reason in `error` (may be null).
// `consumed` (may be null) receives the bytes the image took, so that images
// stored one after another can be read in turn.
bool pnm_decode(const unsigned char *data, size_t size, TerrainImage &img, const char **error,
                size_t *consumed = nullptr);
// PNG read as 16-bit grey (8-bit grey widened by 257; colour takes its first
// channel), cropped to at most max_width x max_height pixels.
bool png_decode_grey16(const unsigned char *data, size_t size, TerrainImage &img,
                       int max_width = TERRAIN_IMAGE_MAX_SIDE, int max_height = TERRAIN_IMAGE_MAX_SIDE);
