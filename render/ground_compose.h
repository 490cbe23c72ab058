// Composing a ground texture on the CPU: for a square region of tiles, the
// surface pictures of its tiles, the decals over them and the ground's
// shading multiplied in, exactly as the drawing passes of the hardware
// methods lay them (render/gl_terrain.h): the same mip level of each
// picture, bilinear samples at the same points, the same blending, each
// pass rounded to 8 bits as a frame buffer keeps it. Nothing here touches
// GL, so the software method and the tests share it.
#pragma once
#include "render/image.h"
#include "track/terrain.h"

// A decal as the compositor lays it: a rectangle turned by its angle.
struct GroundDecal {
    float x, z;            // ft, centre
    float cos_angle, sin_angle;
    float half[2];         // ft, half extents along the decal's own x and z
    const Image *image;    // its picture with chain
};

// What ground textures are composed from. The pictures stay the caller's.
struct GroundSource {
    const Terrain *terrain;
    const Image *surfaces[MAX_SURFACE_TYPES]; // picture of each surface index, never null once set up
    const GroundDecal *decals;                // [decal_count]
    int decal_count;
    const unsigned char *shading;             // [S * S * 3] half-intensity, as Terrain::shading
};

// A square of tiles: columns tile_x .. tile_x + tiles - 1, rows tile_z ...
struct GroundRegion {
    int tile_x, tile_z, tiles;
};

// Where a tile meets a tile of another surface the two pictures blend: over
// the half tile next to each edge the neighbour's picture is laid over the
// tile's by an alpha falling from 1/2 at the edge to 0 at the tile's middle,
// edges in this order: -x, +x, -z, +z (the neighbour's offset in tiles).
constexpr int GROUND_EDGES = 4;
constexpr int GROUND_EDGE_STEP[GROUND_EDGES][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

// The mip level a picture shows where one pixel spans `texels` texels of its
// level 0: the nearest level, as GL picks with linear filtering inside the
// level (LINEAR_MIPMAP_NEAREST).
int ground_mip_level(const Image &img, double texels);
// The decal's rectangle reaches into the region's square (ft).
bool ground_decal_touches(const GroundDecal &d, float x0, float z0, float x1, float z1);
// Composes the region into size x size RGB pixels, row 0 at the region's
// smallest z, column 0 at its smallest x.
void ground_compose(const GroundSource &src, const GroundRegion &r, int size, unsigned char *rgb);
// The flat picture standing in for a surface without one: 4 x 4 of colour
// with its chain.
void ground_flat_image(Image &img, const unsigned char colour[3]);
