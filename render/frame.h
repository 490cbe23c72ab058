// What one drawn frame shows: the track, every rider's pose, the camera,
// the dirt thrown since the previous frame, the ground rectangles that
// changed, the viewport and the drawing settings. The main loop fills one
// RenderFrame per drawn frame (core/frame.h) and the drawing reads nothing
// else of the simulation, so the picture is a function of this record. It
// is large (about 140 KB): keep it in static or allocated storage.
//
// Sections:
//   [limits]    riders, text sizes
//   [records]   RenderCamera, RenderSettings, RenderRider, RenderLine, RenderFrame
#pragma once
#include "bike/pose.h"
#include "files/toolkit.h"
#include "track/surface.h"
#include "track/terrain.h"

struct Track;

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int RENDER_RIDERS = RIDER_SLOTS;   // rider slots, 0..159
constexpr int RENDER_NO_SLOT = NO_RIDER_SLOT; // "no rider slot"
constexpr int RENDER_NUMBER_SIZE = 4;     // rider number text, 3 characters and terminator
constexpr int RENDER_MODEL_ID_SIZE = 24;  // bike model id, terminator included
constexpr int RENDER_LINES = 4096;        // riding lines drawn at debug level 2

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
// The eye the frame is drawn from.
struct RenderCamera {
    float position[3];   // ft, world
    float rotation[9];   // row by row; columns are the camera's x, y, z axes in world; it looks along -z
    float fov;           // degrees
};

// The settings drawing reads, copied from the game's settings each frame.
struct RenderSettings {
    double terrain_detail;        // 0.125 / Ground Geometric Detail; +inf at detail 0
    int ground_texture_reduction; // 0..10 levels skipped
    int ground_texture_size;      // 32..1024 pixels
    bool ground_mipmaps;          // 'Enable Ground Mipmaps'
    double lod_scale;             // model level-of-detail distance scale, > 0
    double lod_bias;              // 0..50
    int model_texture_reduction;  // 0..10
    int texture_compression;      // CompressChoice (core/config.h)
    int roost_frequency;          // 0..1000, hundredths of a particle per step
    bool reflections;             // environment (chrome) passes
    int terrain_method;           // RenderMethodChoice of 'Terrain Rendering Method'
    bool shaders;                 // 'Use Shader Programs'
    bool lens_flares;             // 'Enable Lens Flares'
    bool hide_first_person_rider; // 'Hide 1st Person Rider'
    float ghost_fade_distance;    // ft, 'Ghost Fade Distance'
    int billboard_lookahead;      // billboard_optimize_lookahead, 1 = no regrouping
    bool fugly;                   // --fugly: flat shading, no sky
    bool vertex_arrays;           // false with --novertexarrays
    int debug_level;              // 0, 1 (--debug), 2 (--super-debug)
};

// One rider on the track.
struct RenderRider {
    int slot;                          // 0..RENDER_RIDERS-1
    int kind;                          // RiderKind: 0 local, 1 replayed (demo, ghost, remote), 2 robot
    bool present;                      // takes part in the running order
    int gates_passed;                  // lap sequence positions passed
    char number[RENDER_NUMBER_SIZE];   // rider number text
    char model[RENDER_MODEL_ID_SIZE];  // bike model id
    BikePose pose;
};

// One of the robots' riding lines, drawn at debug level 2: `count` points
// `stride` bytes apart, each starting with x, y, z (ft, world). The points
// belong to the line store, which stays put while the frame is drawn.
struct RenderLine {
    const float *points;
    int stride;
    int count;
};

struct RenderFrame {
    const Track *track;               // the loaded track; nullptr: nothing to draw but the title
    int tick;                         // race steps since set-up (flaggers, animated textures)
    double game_clock;                // s, the loop's game clock
    bool online;                      // a networked race (no ghost fading)
    int width, height;                // viewport, pixels
    RenderCamera camera;
    int viewed_slot;                  // the rider the view belongs to, RENDER_NO_SLOT none
    int eye_slot;                     // the rider whose own eye the view is (first person), RENDER_NO_SLOT none
    int local_slot;                   // the player's rider, RENDER_NO_SLOT none
    int laps;                         // the race's laps (the finish flagger)
    int half_way_lap;                 // the lap the half-way flag shows on
    int leader_gates;                 // lap sequence positions the leader has passed, 0 without one
    int rider_count;                  // 0..RENDER_RIDERS
    RenderRider riders[RENDER_RIDERS]; // the riders with a bike, in slot order
    int particle_count;               // 0..PARTICLE_QUEUE_SIZE
    QueuedParticle particles[PARTICLE_QUEUE_SIZE]; // dirt thrown since the previous frame
    int terrain_update_count;         // 0..TERRAIN_MAX_UPDATES
    TerrainRect terrain_updates[TERRAIN_MAX_UPDATES]; // ground samples changed since the previous frame
    int line_count;                   // 0..RENDER_LINES, filled at debug level 2 only
    const RenderLine *lines;          // [line_count]
    RenderSettings settings;
};
