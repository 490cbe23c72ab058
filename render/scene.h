// The scene's workings that need no GL: the projection slopes, the pool of
// dirt particles the wheels throw, the billboards' far-to-near order with
// the regrouping by texture, and the flaggers' flag choice. The drawing
// (render/gl_scene.h) runs these every frame; tests run them alone.
//
// Sections:
//   [limits]
//   [projection]
//   [particles]   ParticlePool: spawn, step, reset
//   [billboards]  keys, radix sort, regrouping
//   [flaggers]
#pragma once
#include <cstdint>

#include "track/surface.h"
#include "track/terrain.h"

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int PARTICLE_POOL_SIZE = 2000;   // particles thrown and flying at once
constexpr int SCENE_STEP_CATCH_UP = 128;   // particle steps one frame runs at most (1 s)

// ---------------------------------------------------------------------------
// [projection]
// ---------------------------------------------------------------------------
// Half-width and half-height of the view at distance 1 for a window and a
// field of view (degrees): horizontal up to 4:3, fixed vertically at the
// 4:3 value on wider windows.
void projection_slopes(int width, int height, float fov, float *hw, float *hh);

// The sky box is a cube about the eye; its side faces (north -z, east +x,
// south +z, west -x) reach from +1 down to -1 of its half size. The
// ground is drawn first: where a view ray meets it, the sky there is never
// seen. With the eye over the ground a ray that drops below the lowest
// ground before it leaves the ground's square meets the ground. Each side
// face is cut into SKY_COLUMNS columns across, and sky_bottoms gives the
// height the face needs to reach down to at each column edge (the first
// at the face's left edge seen from inside, across to its right edge,
// which is the next face's left edge and has the same height): every ray
// under the line through them meets the ground. -1 everywhere (the whole
// box) without ground, off the ground's square, or with the eye closer
// than SKY_GROUND_CLEARANCE to the ground under it (the near plane may
// open it).
constexpr int SKY_SIDES = 4;
constexpr int SKY_COLUMNS = 8;
constexpr float SKY_GROUND_CLEARANCE = 1.0f; // ft
void sky_bottoms(const Terrain *ground, const float eye[3], float far_plane, float bottom[SKY_SIDES][SKY_COLUMNS + 1]);

// ---------------------------------------------------------------------------
// [particles]
// ---------------------------------------------------------------------------
struct Particle {
    float position[3];       // ft, bottom centre of its sprite
    float velocity[3];       // ft/s
    float size;              // ft, sprite height and width
    float grow;              // ft/s
    float drag;              // fraction of velocity lost per second
    int rgba[4];             // 0..255
    int fade[4];             // change per step
    int texture;             // the sprite's handle as the drawing knows it (the surface's roost slot)
    int next;                // next in the free or live list, -1 ends
};

struct ParticlePool {
    Particle items[PARTICLE_POOL_SIZE];
    int live;                // first live particle, -1 none
    int free_list;           // first free particle, -1 none
    int live_count;          // 0..PARTICLE_POOL_SIZE
};

// Every particle free, in index order.
void particles_reset(ParticlePool &p);
// Takes a free particle to the head of the live list at position with its
// velocity and the look of params (texture = the handle the caller uses
// for the params' sprite); false when none is free (the throw is dropped).
bool particle_spawn(ParticlePool &p, const float position[3], const float velocity[3], const RoostParams &params,
                    int texture);
// One simulation step: particles move, slow, fall, grow and fade; a falling
// particle below the ground goes back to the free list.
void particles_step(ParticlePool &p, const Terrain &t);

// ---------------------------------------------------------------------------
// [billboards]
// ---------------------------------------------------------------------------
// One sprite standing upright and turned to face the camera.
struct SceneSprite {
    float position[3];       // ft, bottom centre
    float width, height;     // ft
    unsigned char rgba[4];
    unsigned texture;        // the GL texture; 0 hidden
    bool opaque;             // texture and tint fully opaque: drawn without blending
    uint32_t key;            // far-to-near key of this frame
};

// The key of a point along the view axis v (the camera's z axis): larger is
// nearer the camera's back, so sorting by key puts the farthest first.
uint32_t sprite_key(const float v[3], const float p[3], float extra);
// The draw order of count sprites: those in front of the eye (key below
// eye_key), sorted by key with a stable four-pass radix sort, far first.
// order and scratch hold count entries; returns how many are listed.
int sprites_order(const SceneSprite *s, int count, uint32_t eye_key, int *order, int *scratch);
// Moves a later sprite with the same texture up behind each sprite when no
// sprite in between overlaps it on screen, looking `lookahead` - 1 entries
// ahead (1 or less: no change). eye and the view axis v give the overlap
// test on the ground plane.
void sprites_regroup(const SceneSprite *s, int *order, int n, int lookahead, const float eye[3], const float v[3]);

// ---------------------------------------------------------------------------
// [flaggers]
// ---------------------------------------------------------------------------
// The start flagger's flag (0..4) and how far (0..1) it has walked, at time t
// (s since set-up), the starter's sequence 5 s after set-up.
int start_flag(float t, float walk_time, float *walked);
// The finish flagger's flag (0..3) from the laps the leader completed.
int finish_flag(int leader_laps, int race_laps, int half_way_lap);
