// Surface types: what the ground under a wheel is made of. Each type carries
// a ground texture name, a friction curve over slip speed, a rolling-
// resistance curve over speed and sink, up to four kinds of thrown dirt
// ("roost") and the erosion parameters the deformation reads. A track
// defines them in "tileinfo" (or the older "texturelist") and assigns one to
// every tile through "tilemap".
//
// The readers work on bytes in memory so that loading, tests and fuzzing
// share one path; terrain_load (track/terrain.h) feeds them the files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>

struct Terrain;

constexpr int MAX_SURFACE_TYPES = 256;     // surface types of one track
constexpr int SURFACE_CURVE_POINTS = 8;    // points of each curve
constexpr int MAX_ROOST_SLOTS = 4;         // thrown-dirt kinds per surface
constexpr int SURFACE_NAME_SIZE = 256;     // texture names, terminator included (longer ones are cut)
constexpr int ROOST_NAME_SIZE = 128;       // particle texture names, terminator included
constexpr int TILEINFO_LINE_SIZE = 1024;   // longest tileinfo/texturelist line, terminator included
constexpr float SURFACE_MIN_SPEED = 1.0f / 1048576.0f; // 2^-20: a given point never ends a curve

enum RoostKind {
    RoostNone = 0,   // empty slot; it and every later slot are unused
    RoostThrown = 1, // thrown off a slipping wheel
    RoostSplash = 2, // splashed sideways, up and out
};

struct RoostParams {
    int kind;                       // RoostKind
    char texture[ROOST_NAME_SIZE];  // particle sprite name, "@roost.png" by default
    int texture_handle;             // 0 until the renderer loads the sprite
    float count;                    // particles per step; the fraction is rolled each step
    float dig;                      // kept with the slot; nothing reads it yet
    float slip_threshold;           // ft/s, least slip speed that throws roost (kind 1)
    float slow_angle;               // rad, spread at slow_speed
    float fast_angle;               // rad, spread at fast_speed
    float slow_speed;               // rad/s wheel spin where slow_angle applies
    float fast_speed;               // rad/s wheel spin where fast_angle applies
    float size;                     // ft, initial particle size
    float grow;                     // ft/s size growth
    float drag;                     // fraction of velocity lost per second
    float vscale;                   // initial velocity scaled by a random factor in [0, vscale)
    float randomize;                // ft/s amplitude of the velocity jitter per axis
    uint8_t color[4];               // r, g, b, a at birth
    int8_t fade[4];                 // r, g, b, a change per step
};

enum ErosionParam {
    ErodeDepth = 0,        // scale of the height moved per event
    ErodeLower = 1,        // lbf, force below which nothing erodes
    ErodeUpper = 2,        // lbf, force at which the full displacement applies
    ErodeDisplacement = 3, // ft, how far the dirt is pushed back at full force
    ErodeRadius = 4,       // ft, brush radius
    ErodeMaxSlope = 5,     // rise per unit of displacement the dirt may be pushed up
    ErodeOffSpeed = 6,     // ft/s, wheel speed below which nothing erodes
    ErodeOnSpeed = 7,      // ft/s, wheel speed from which the full force counts
    ERODE_PARAMS = 8
};

struct SurfaceType {
    char texture[SURFACE_NAME_SIZE];         // ground texture name as written ("" = none)
    int texture_handle;                      // 0 until the renderer loads it
    int blend;                               // (base << 16) | (overlay << 8) | corner mask, or -256
    float friction[SURFACE_CURVE_POINTS][2]; // (friction, slip speed ft/s), ascending; speed 0 ends the list
    float roll[SURFACE_CURVE_POINTS][3];     // (lbf at no sink, lbf at full sink, speed ft/s), ascending; speed 0 ends
    RoostParams roost[MAX_ROOST_SLOTS];      // kinds of thrown dirt; the first kind-0 slot ends the list
    float erosion[ERODE_PARAMS];             // indexed by ErosionParam
};

// --- records and curves ----------------------------------------------------
void roost_defaults(RoostParams &r);        // the defaults a new slot starts with (kind 0)
void surface_defaults(SurfaceType &s);      // a surface with no points, no roost, default erosion
// Friction at slip speed s (ft/s); linear in the square of the speed.
float surface_friction(const SurfaceType &s, float slip_speed);
// Rolling resistance (lbf) at speed v and sink fraction f in [0, 1].
float surface_rolling_resistance(const SurfaceType &s, float speed, float sink);

// --- files -----------------------------------------------------------------
// Parses tileinfo text into types[0..count); warnings go to the message
// lines. Never fails. Does not compute blend codes.
void tileinfo_parse(const char *text, size_t size, SurfaceType *types, int &count);
// Parses texturelist text (one surface per line); never fails.
void texturelist_parse(const char *text, size_t size, SurfaceType *types, int &count);
// Fills the blend code of every surface from the texture names.
void surface_blend_codes(SurfaceType *types, int count);
// Copies a tilemap of `size` bytes into the terrain's T x T map: bytes past
// the end of a short file are 0, every byte is clamped to count - 1.
void tilemap_apply(Terrain &t, const unsigned char *data, size_t size);

// --- queries ---------------------------------------------------------------
// Tile under (x, z), clamped to the map, and its surface index.
int terrain_surface_index(const Terrain &t, float x, float z);
// Surface index of tile (col, row), the tile clamped to the map; 0 without
// a tile map.
int terrain_tile_surface(const Terrain &t, int col, int row);
const SurfaceType &terrain_surface_at(const Terrain &t, float x, float z);

// --- roost ------------------------------------------------------------------
// One wheel's contact as the wheel contacts see it in this step.
struct RoostContact {
    float penetration;         // ft; nothing is thrown unless > 0
    float point[3];            // ft, contact point on the ground
    float normal[3];           // unit ground normal
    float center[3];           // ft, wheel body position
    float velocity[3];         // ft/s, wheel body linear velocity
    float angular_velocity[3]; // rad/s, wheel body angular velocity
    float axis[3];             // unit wheel axle in world space
    float slip_velocity[3];    // ft/s, velocity of the contact point (ground at rest)
};

// Where the particles go: the scene's particle pool takes them; false when
// no particle is free (the throw is then dropped).
typedef bool (*ParticleSpawnFn)(void *user, const float position[3], const float velocity[3],
                                const RoostParams &params);

// A small fixed queue that a scene can drain once per frame, and that tests
// read; when full, further particles are refused.
constexpr int PARTICLE_QUEUE_SIZE = 1024;
struct QueuedParticle {
    float position[3];           // ft
    float velocity[3];           // ft/s
    const RoostParams *params;   // points into the terrain's surface table
};
struct ParticleQueue {
    QueuedParticle items[PARTICLE_QUEUE_SIZE];
    int count;                   // 0..PARTICLE_QUEUE_SIZE
};
bool particle_queue_spawn(void *queue, const float position[3], const float velocity[3],
                          const RoostParams &params);

struct RoostEmitter {
    ParticleSpawnFn spawn;  // never null when emitting
    void *user;             // handed to spawn
    unsigned alternation;   // flips splash sides between steps
};

// Throws dirt for both wheels of a bike (front first) for one step.
// density is the Roost Density setting (percent); returns particles spawned.
int roost_emit(RoostEmitter &e, const Terrain &t, const RoostContact &front, const RoostContact &rear,
               int density, std::mt19937 &rng);
