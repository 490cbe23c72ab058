// A bike and its rider on the GL side: the catalogue bike's models and maps
// with a number plate made for the rider, loaded once per rider, and the
// drawing of them at a pose: every body's model at its body, the rider body
// bent by its skeleton, the head turned toward where the rider goes, the
// plates and the chrome pass. The scene draws every rider with it, and the
// viewer shows a bike at rest from the same loading.
//
// Sections:
//   [records]  parts, texture groups, BikeLook, RiderDraw
//   [loading]
//   [drawing]
#pragma once
#include "bike/catalogue.h"
#include "bike/pose.h"
#include "render/gl_drawing.h"
#include "render/rider.h"

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
enum BikePart {
    LookFrame = 0, LookForkUpper, LookForkLower, LookSwingarm, LookFrontWheel, LookRearWheel,
    LookRiderBody, LookRiderBodyFirstPerson, LookHead, LookFrontPlate, LookSidePlates, LookRiderPlate,
    BIKE_PARTS
};

// The maps a part is drawn with.
enum BikeGroup { GroupBike = 0, GroupWheels, GroupHead, GroupBody, GroupPlate, BIKE_GROUPS };

struct BikeLook {
    const BikeModel *model;               // catalogue entry, nullptr when not loaded
    const char *names[BIKE_PARTS];        // model file names (into the catalogue), "" none
    const char *textures[BIKE_GROUPS];    // colour texture names; the plate's is made (nullptr)
    Model *models[BIKE_PARTS];            // nullptr: absent, skipped
    GLuint colour[BIKE_GROUPS];           // 0 when the picture is missing
    GLuint normal[BIKE_GROUPS];           // companions with shader programs, else 0
    GLuint specular[BIKE_GROUPS];
    GLuint plate;                         // the number plate, owned by the look
    char number[4];                       // the plate's text
    float rest[POSE_POINTS][3];           // the stock rider's rest skeleton (rider body frame)
    bool opaque[BIKE_GROUPS];             // the colour texture has no alpha: an opaque rider needs no blending
};

// What one call draws. View mode 0 is any rider; 1 the rider the camera
// rides on with the rider hidden; 2 that rider shown (the first-person
// body when the bike has one). Modes 1 and 2 leave out what the rider's own
// eye cannot see.
struct RiderDraw {
    int view_mode;          // 0, 1 or 2
    float alpha;            // material alpha, 1 opaque
    const float *eye;       // world, ft: level of detail and reflections
    GLuint environment;     // the chrome pass's texture; 0 leaves the pass out
    float lod_factor;       // the distance scale of the level-of-detail choice times this, >= 1
    bool whole_bike;        // no first-person reduction in view modes 1 and 2 (the rider is off the bike)
    int leave_out;          // benchmarks: bits 1 << BikeGroup not drawn, and RIDER_NO_CHROME; 0 draws all
};
constexpr int RIDER_NO_CHROME = 1 << BIKE_GROUPS; // RiderDraw::leave_out: no chrome pass

// ---------------------------------------------------------------------------
// [loading]
// ---------------------------------------------------------------------------
// Loads the models and maps of catalogue bike m and makes its plate showing
// `number` in the colours the bike graphics' options ask for (white with
// black figures by default). bike_texture (nullptr: the catalogue's) picks
// another graphics scheme. Always succeeds: absent parts are skipped.
void bike_look_load(BikeLook &l, GlDrawing &gl, const BikeModel &m, const char *number, const char *bike_texture);
// Deletes the plate texture (GL context current).
void bike_look_release(BikeLook &l);

// ---------------------------------------------------------------------------
// [drawing]
// ---------------------------------------------------------------------------
// Draws the bike and rider at pose p with the camera in the model-view
// matrix and the lights set. Ends with units 1 and 2 cleared, unit 0
// active, blending off, lighting on and the fixed-function program.
void bike_look_draw(GlDrawing &gl, const BikeLook &l, const BikePose &p, const RiderDraw &d);
// Whether a part (BikePart) is drawn in a view mode, in the opaque or the
// chrome pass. body_part is the rider body model in use (the first-person
// one in view mode 2 when the bike has it); the other body model is never
// drawn, nor the head and the rider's plate from the rider's own eye. Under
// first-person reduction (view modes 1 and 2 without whole_bike) the eye
// on the bike cannot see the swingarm and rear wheel, nor in the chrome
// pass the lower fork and front wheel.
bool bike_part_drawn(int part, int body_part, int view_mode, bool chrome, bool whole_bike);
