// Drawing the ground: the heightfield as a level-of-detail mesh refined
// around the camera, textured with ground textures the program composes
// itself from the surface pictures of the tiles, the decals and the
// shading. A full-track layer of coarse block textures lies under up to six
// finer levels, each a 4 x 4 window of textures that follows the camera.
// Composed textures are kept; one is redone per frame when it comes into
// view or the ground under it changes (oldest change first). With the
// shader methods on a track with dynamic lighting every texture has a
// normal map (the ground's slopes and shadows) and a specular map, and the
// terrain program lights the ground per pixel; otherwise the baked shading
// is multiplied into the colour.
//
// The scene's calls, in order: ground_setup at track load, then every frame
// ground_mark_dirty for each changed rectangle of the frame,
// ground_update_textures before the view is cleared (the copy method draws
// into the back buffer), ground_draw with the view's matrices set; and
// ground_free before the track goes.
//
// Sections:
//   [limits]    levels, windows, blocks, shading chunks
//   [records]   GroundSettings, Ground
//   [set-up]    method choice, set-up, freeing
//   [frame]     dirty marks, texture update, drawing
#pragma once
#include "render/frame.h"
#include "render/gl_drawing.h"
#include "render/ground_compose.h"

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int GROUND_LEVELS = 6;                 // finer texture levels 0..5; level l textures span 2^l tiles
constexpr int GROUND_WINDOW = 4;                 // textures per side of a level's window
constexpr int GROUND_WINDOW_SLOTS = GROUND_WINDOW * GROUND_WINDOW;
constexpr int GROUND_BLOCK_TILES = 64;           // tiles per side of a block texture
constexpr int GROUND_MAX_BLOCKS = 1 << (2 * (TERRAIN_MAX_EXPONENT - 6)); // blocks of the largest terrain
constexpr int GROUND_COPY_MAX_SIZE = 256;        // texels: software and copy methods
constexpr int GROUND_SHADING_CHUNK = 512;        // texels per side of a shading texture
constexpr int GROUND_SHADING_CORE = 384;         // samples each one covers, plus its border
constexpr int GROUND_SHADING_BORDER = 64;        // samples of border on every side
constexpr int GROUND_MAX_SHADING_CHUNKS = 11;    // per side: 4097 samples / 384, rounded up
constexpr int GROUND_ROOT_TILES = 64;            // the coarsest drawn patches span a block

// How ground textures are composed.
enum GroundMethod {
    GROUND_TEXSUBIMAGE = 1, // on the CPU, uploaded
    GROUND_COPY = 2,        // drawn into the back buffer and copied
    GROUND_FRAMEBUFFER = 3, // drawn straight into the texture
};

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
struct GroundSettings {
    int requested;          // RenderMethodChoice: 0 Software, 1 Hardware/Copy, 2 Hardware/Direct,
                            // 3 Shaders/Copy, 4 Shaders/Direct
    int texture_size;       // texels, 32..1024 (the ground texture resolution)
    bool mipmaps;           // ground textures with mipmap chains
    int lowest_level;       // ground texture reduction: finer levels below it are not used, 0..10
    double detail;          // ft, geometric detail threshold (0.125 / Ground Geometric Detail)
    bool vertex_arrays;     // false: one vertex at a time (--novertexarrays)
    float sun[3];           // unit vector towards the sun, for the light on changed ground
    bool dynamic_lighting;  // the track lights its ground per pixel (with Shaders/Copy or Shaders/Direct)
};

// A composed texture: a block, or one slot of a level's window.
struct GroundTexture {
    GLuint id;
    GLuint normal, specular; // companions with shader maps, else 0
    int state;              // -1 must be composed before drawing, 0 up to date, > 0 dirty since that frame
};

struct GroundLevel {
    bool used;                                // at or above the lowest level
    int count;                                // textures per side of the whole terrain at this level
    int x0, z0;                               // window origin, in textures of this level
    GroundTexture slots[GROUND_WINDOW_SLOTS]; // ring: texture (x, z) lives in slot (x & 3) + 4 (z & 3)
    int holds_x[GROUND_WINDOW_SLOTS];         // which texture each slot holds, -1 none
    int holds_z[GROUND_WINDOW_SLOTS];
    bool rendered[GROUND_WINDOW_SLOTS];
};

struct GroundVertex {
    float x, y, z;          // ft
    float s, t;             // in the composed texture
    unsigned char rgba[4];
};

// One quarter of a drawn patch with the texture it takes.
struct GroundQuarter {
    int bucket;             // texture index: blocks first, then the level slots
    int level, j, k, q;     // node and quarter (bit 0: +x half, bit 1: +z half)
    int finer;              // bit 0: the neighbour across the quarter's x edge is split, bit 1: across its z edge
};
constexpr int GROUND_QUARTER_VERTICES = 12; // most a quarter draws: four triangles

// Everything the ground drawing keeps for one track. Large: allocate it.
struct Ground {
    GlDrawing *gl;
    Terrain *terrain;
    int method;                   // GroundMethod in use
    int size;                     // M: texels per side of every composed texture
    bool mipmaps;
    bool vertex_arrays;
    bool split_decals;            // the driver needs decals drawn in pieces of at most 256 pixels
    bool shader_maps;             // every texture has normal and specular companions; drawn by the terrain program
    GLuint framebuffer;           // GROUND_FRAMEBUFFER only
    int frame;                    // advanced per drawn frame (wraps to 1); the dirty stamp
    int composed;                 // textures composed by the last update
    int triangles;                // drawn by the last ground_draw
    long texture_bytes;           // the composed textures and shading chunks take, counted into the texture memory

    // Textures.
    int block_tiles;              // tiles per side of a block: 64, or the whole terrain when smaller
    int blocks;                   // blocks per side
    GroundTexture block[GROUND_MAX_BLOCKS];
    GroundLevel levels[GROUND_LEVELS];
    int camera_tile[2];           // x, z

    // What textures are composed from.
    Image flat[MAX_SURFACE_TYPES];      // stand-ins for surfaces without a picture
    GLuint surface_texture[MAX_SURFACE_TYPES];
    GroundDecal *decals;                // [decal_count]
    GLuint *decal_texture;              // [decal_count]
    GLuint *decal_normal;               // [decal_count] "_tnorm" maps with shader maps (texture cache), 0 none
    GLuint *decal_specular;             // [decal_count] "_tspec" maps with shader maps (texture cache), 0 none
    GroundSource source;
    unsigned char *shading;             // [S * S * 3] the baked shading, relit where the ground changed
    unsigned char *baked;               // [S * S * 3] the shading as loaded
    float *baked_light;                 // [S * S] sunlight on the ground as loaded
    float sun[3];
    int chunks;                         // shading textures per side
    GLuint shading_texture[GROUND_MAX_SHADING_CHUNKS * GROUND_MAX_SHADING_CHUNKS];
    unsigned char *normals;             // [S * S * 3] with shader maps: ground normals in the terrain normal-map encoding
    GLuint normal_texture[GROUND_MAX_SHADING_CHUNKS * GROUND_MAX_SHADING_CHUNKS]; // laid out as the shading
    unsigned char *scratch;             // compose and upload buffer, max(M, 512)^2 x 3 bytes

    // Mesh.
    unsigned char *split;               // [terrain_lod_node_count(n)] refinement marks
    GroundQuarter *quarters;
    int quarter_count, quarter_capacity;
    GroundVertex *vertices;             // [GROUND_QUARTER_VERTICES * quarter_capacity]
    int *bucket_first;                  // [buckets + 1] first vertex of each texture's triangles
    int buckets;
};

// ---------------------------------------------------------------------------
// [set-up]
// ---------------------------------------------------------------------------
// The method a request gets on a driver (algorithm of the settings menu's
// Terrain Rendering Method): Direct needs framebuffer objects (and
// `framebuffer_made`), else it falls back to the software method; the
// texture size is limited to GROUND_COPY_MAX_SIZE except with Direct.
int ground_method_for(const GlCaps &caps, int requested, bool framebuffer_made, int texture_size, int *size);
// The ground's settings from the frame's drawing settings (detail, texture
// levels, size and mipmaps, the method, vertex arrays) and the track's sun.
GroundSettings ground_settings_from(const RenderSettings &r, const float sun[3], bool dynamic_lighting);
// At track load, with the GL context current and t loaded: chooses the
// method (logging "Terrain texture rendering with ..."), makes every
// texture, loads the surface and decal pictures (a surface without one is
// drawn in its dirt colour, said once in the log), composes every block and
// computes the node errors. False with "Error creating low LOD textures"
// shown when textures cannot be made.
bool ground_setup(Ground &g, GlDrawing &gl, Terrain &t, const GroundSettings &s);
// Frees the textures, the framebuffer and the buffers (GL context current).
void ground_free(Ground &g);

// ---------------------------------------------------------------------------
// [frame]
// ---------------------------------------------------------------------------
// The ground changed over a rectangle of samples: relights it and stamps
// the textures over it with the frame counter.
void ground_mark_dirty(Ground &g, const TerrainRect &samples);
// Once per frame before the view is drawn: composes pending blocks, moves
// the level windows to the camera (eye in ft) and composes at most one
// more texture. Returns the textures composed. Leaves the viewport and the
// matrices as it found them.
int ground_update_textures(Ground &g, const float eye[3]);
// Draws the ground with the current projection and model-view (the eye in
// ft for the refinement); depth test and fog are the caller's, and with
// shader maps light 0 (the sun) and the material.
void ground_draw(Ground &g, const float eye[3]);

// A look at the ground for tools and benchmarks: the projection (vertical
// field of view in degrees, width over height, clip planes in ft) and the
// model-view of an eye facing (-sin yaw, 0, -cos yaw) turned down by pitch
// (both in radians).
void ground_look(const float eye[3], float yaw, float pitch, float fov, float aspect, float near_plane,
                 float far_plane);
