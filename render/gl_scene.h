// One frame of the world on screen: the projection, the sky box, the sun
// light and fog of the track, the ground, every rider's bike and body, the
// statues and start gates, the billboards with the flaggers and the dirt
// particles, and the lens flares. The scene keeps what it loaded for the
// track and the riders, and the particle pool, between frames; the picture
// is a function of the frames handed in, so a demo played again draws the
// same pictures.
//
// Sections:
//   [records]  SceneStats, Scene
//   [frame]    scene_frame
#pragma once
#include "render/frame.h"
#include "render/gl_bike.h"
#include "render/gl_terrain.h"
#include "render/scene.h"
#include "track/track.h"

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
constexpr int SCENE_ROOST_TEXTURES = MAX_SURFACE_TYPES * MAX_ROOST_SLOTS; // one per surface's roost slot
constexpr float SKY_HALF_SIZE = 2886.0f;   // ft, the sky cube around the eye

// What one frame drew, for the render statistics line: kept as a plain
// record that the HUD reads after the frame.
struct SceneStats {
    int ground_triangles;
    int model_triangles;
    int model_vertices;
    int billboards;
    int texture_changes;
    int program_changes;
    int particles;         // live dirt particles
    int riders;            // riders drawn
};

// Where a frame's time goes, when the scene is asked to measure it.
// PassParticles: the billboards, flaggers and dirt particles with their step.
enum ScenePass { PassGround = 0, PassRiders, PassParticles, PassRest, SCENE_PASSES };
// Parts a benchmark can leave out of a frame, to see what each costs in a
// frame drawn without breaks (Scene::leave_out, bits of these). From
// PartBikes on, pieces of every rider: its texture groups (BikeGroup order)
// and its chrome pass.
enum ScenePart {
    PartRiders = 1, PartStatues = 2, PartSprites = 4, PartFlares = 8, PartSky = 16,
    PartBikes = 32, PartWheels = 64, PartHeads = 128, PartBodies = 256, PartPlates = 512, PartChrome = 1024
};
static_assert(PartBikes << GroupPlate == PartPlates && PartBikes * RIDER_NO_CHROME == PartChrome,
              "rider pieces follow the texture groups");

struct SceneStatue {
    Model *model;          // nullptr: not drawn
    GLuint colour, normal, specular;
    float radius;          // ft, about the object's origin: the model's reach
    bool batched;          // drawn as part of a batch, not on its own
    bool opaque;           // the colour map has no alpha: drawn without blending or the alpha test
};

// Statues of one model and maps standing near each other, merged at track
// set-up into one mesh per level of detail: the hundreds of hay bales and
// tape stakes along a track cost a few draws instead of one each. A batch
// takes the level its nearest member would.
constexpr float STATUE_BATCH_CELL = 96.0f; // ft, the side of the squares batches are made in
constexpr int STATUE_BATCH_MAX = 64;       // statues in one batch
struct StatueBatch {
    Model *levels[MODEL_MAX_LODS + 1];          // merged meshes: the model's own, then each variant's
    const Model *stands_for[MODEL_MAX_LODS + 1]; // the member model's variant each level is made of
    int level_count;
    const Model *model;                          // the members' model
    float centre[3];                             // the merged meshes' origin
    float spread;                                // ft, the farthest member origin from the centre
    float radius;                                // ft, what the members reach about the centre
    GLuint colour, normal, specular;
    bool opaque;                                 // as its members
};

// Riders step down in detail by their size on screen rather than their
// distance alone: a rider leaves full detail where a foot of it covers fewer
// than RIDER_FULL_DETAIL_PIXELS pixels of the frame's height, and takes each
// lighter model of the art (switch distances a factor of four apart) at a
// quarter of that. A small window or a narrow view thus keeps detail no one
// could see out of the frame; a large one never gets less than the model
// distances give.
constexpr float RIDER_FULL_DETAIL_PIXELS = 96.0f; // pixels per foot
constexpr float RIDER_FIRST_LOD_DISTANCE = 32.0f; // ft, the art's first switch ("_lod5")
constexpr float CHROME_PIXELS = 16.0f;  // pixels per foot: smaller riders reflect the sky's mean colour
constexpr float OTHER_RIDER_LOD_FACTOR = 2.0f; // riders but the viewed one take their lighter models at half the size
constexpr float RIDER_RADIUS = 6.0f;   // ft about the frame body that a bike and its rider reach

// Everything the scene keeps. Large: allocate it (scene_create).
struct Scene {
    // The track the scene was set up for, known by its digest and folder.
    bool track_ready;
    unsigned char digest[DIGEST_SIZE];
    char folder[TRACK_FOLDER_SIZE];
    Ground *ground;                   // allocated with the scene; set up per track
    bool ground_ready;
    GLuint sky[SKY_FACES];
    GLuint environment;               // the chrome passes' reflection
    GLuint environment_far;           // 1x1, the reflection's mean colour: chrome of small riders
    SceneStatue *statues;             // [statue_capacity], one per scenery object
    int statue_capacity;
    StatueBatch *batches;             // [batch_count]
    int batch_count;
    GLuint *billboard_textures;       // [billboard_capacity], one per track billboard
    bool *billboard_opaque;           // [billboard_capacity], its texture fully opaque
    int billboard_capacity;
    GLuint roost_textures[SCENE_ROOST_TEXTURES];
    GLuint start_flags[FLAGGER_TEXTURES], finish_flags[FLAGGER_TEXTURES];
    GLuint *course_flags;             // [2 * course_capacity]
    int course_capacity;
    GLuint flare_textures[MAX_FLARES][MAX_FLARE_ELEMENTS];
    float flare_intensity[MAX_FLARES];
    float flare_screen[MAX_FLARES][2];

    // The frame's sprites: track billboards, flaggers, then particles.
    SceneSprite *sprites;             // [sprite_capacity]
    int *order, *scratch;             // [sprite_capacity]
    int sprite_capacity;
    GLuint shown_start, shown_finish; // flag textures shown (their animations run)
    GLuint *shown_course;             // [course_capacity]

    // Riders, by slot: loaded for a bike model and a number.
    BikeLook looks[RENDER_RIDERS];
    char look_model[RENDER_RIDERS][RENDER_MODEL_ID_SIZE];

    ParticlePool particles;
    int last_tick;                    // tick of the previous frame; -1 before the first
    float hw, hh;                     // projection slopes of the last frame
    SceneStats stats;                 // of the last frame

    // Profiling (benchmarks): with time_passes the driver is finished after
    // each pass and pass_seconds gets the wall-clock time of each; with
    // ground_only the frame draws the sky and the ground and nothing else.
    bool time_passes;
    bool ground_only;
    int leave_out;                    // ScenePart bits not drawn
    double pass_seconds[SCENE_PASSES];
};

Scene *scene_create();
// Frees what the scene holds; with context_current also its GL objects.
void scene_free(Scene *s, bool context_current);

// ---------------------------------------------------------------------------
// [frame]
// ---------------------------------------------------------------------------
// Draws the frame with the GL context current. terrain is the frame's
// track's ground, which the ground drawing keeps its changed-texture marks
// on (the race owns it); a new track (or a race set up again, seen as the
// tick going back) sets the scene up again. Without a track only clears.
void scene_frame(Scene &s, GlDrawing &gl, const RenderFrame &f, Terrain *terrain);
// The riding lines as white strips over the scene (debug level 2), fading
// with the square of the distance from the eye: alpha 1 - 0.001 d^2, kept
// within 1/16 .. 1. Blended, depth-tested, no depth writes; the model-view
// matrix is the scene's.
void riding_lines_draw(const RenderLine *lines, int count, const float eye[3]);
