// One bike with its rider in the dynamics world: seven rigid bodies held by
// six joints, its collision shapes, the two wheel contact records and the
// run-time values every other subsystem reads or writes. The rider is one
// body floating on the frame, held by the rider mount and soft springs, so
// that the rider's weight moves when the bike lands or the player leans.
//
// Bike axes at rest: x along the axles, y up, the bike faces -z. Units: ft,
// slug, s, lbf, rad. Bike-side values are floats; the bodies are doubles.
//
// Sections:
//   [limits]    table sizes and indices
//   [shapes]    BikeShape: spheres that touch the ground, objects and bikes
//   [contacts]  WheelContact
//   [world]     PhysicsWorld: the one dynamics world and its contact group
//   [bike]      BikeState
//   [functions] creation, posing, forces (bike/body.cpp, bike/shape*.cpp)
#pragma once
#include <ode/ode.h>

#include "bike/catalogue.h"
#include "files/toolkit.h"
#include "bike/controls.h"
#include "bike/engine.h"
#include "bike/setup.h"
#include "track/deform.h"

struct Terrain;
struct Track;

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int BIKE_BODIES = 7;              // rigid bodies per bike
constexpr int BIKE_JOINTS = 6;              // joints per bike
constexpr int MAX_BIKES = RIDER_SLOTS;      // rider slots of the world
constexpr int SHAPE_MAX_SPHERES = 64;       // spheres of one shape; longer files are refused
constexpr int SHAPE_NAME_SIZE = 64;         // shape file name, terminator included
constexpr int STOCK_SHAPES = 7;             // shape files every model uses
constexpr int BIKE_NUMBER_SIZE = 8;         // race number, 7 characters and terminator
constexpr int RACE_ARRAY_START = 16;        // first room of the race and AI arrays
constexpr float GRAVITY = 32.0f;            // ft/s^2 along -y

// Bodies, in creation order.
enum BikeBody {
    BodyFrame = 0, BodyFrontWheel, BodyRearWheel, BodyForkUpper, BodyForkLower, BodySwingarm, BodyRider,
};

// Joints, in creation order.
enum BikeJoint {
    JointFrontAxle = 0, // hinge: lower fork, front wheel
    JointRearAxle,      // hinge: swingarm, rear wheel
    JointSteering,      // hinge: upper fork, frame; stops at +-pi/4
    JointForkSlider,    // slider: lower fork, upper fork; 0 extended .. -fork_travel
    JointSwingarm,      // hinge: swingarm, frame; 0 extended .. -swingarm_travel
    JointRiderMount,    // hinge-2: rider, frame
};

// Bits returned by bike_object_contacts, one per part.
enum BikePartBit {
    PartFrame = 1, PartFrontWheel = 2, PartRearWheel = 4, PartForkUpper = 8,
    PartForkLower = 16, PartSwingarm = 32, PartRider = 64,
};

// ---------------------------------------------------------------------------
// [shapes]
// ---------------------------------------------------------------------------
struct BikeSphere {
    float centre[3];   // ft, in the body's own frame
    float world[3];    // ft, world centre as of the last collision test
    float radius;      // ft, > 0
    float friction;    // contact friction coefficient
    float stiffness;   // lbf/ft
    float damping;     // lbf*s/ft
};

struct BikeShape {
    char name[SHAPE_NAME_SIZE];              // file it was read from
    int count;                               // 0..SHAPE_MAX_SPHERES; 0 = no shape
    float bounding_radius;                   // largest |centre| + radius
    BikeSphere spheres[SHAPE_MAX_SPHERES];
};

// ---------------------------------------------------------------------------
// [contacts]
// ---------------------------------------------------------------------------
struct WheelContact {
    dBodyID body;          // the wheel body
    float axle[3];         // axle in the wheel body's frame: always (1, 0, 0)
    float ring_radius;     // ft, copied from the WheelSpec
    float tube_radius;     // ft
    float point[3];        // world, contact point on the ground
    float slip[3];         // world, velocity of the wheel's material point at the contact (ft/s)
    float normal[3];       // world, unit, from the ground toward the wheel
    float depth;           // ft; 0 when the wheel does not touch
    dJointFeedback feedback; // of this step's contact joint
};

// ---------------------------------------------------------------------------
// [world]
// ---------------------------------------------------------------------------
// The dynamics world with its fixed settings and the group the contact
// joints of one step live in. The race (or a tool) owns the table of bikes.
// Eyes on the world's steps for benchmarks: `contact` sees every contact
// joint as world_contact makes it, `fn` is called by world_step right
// before the world moves, with every joint of the step in place, and
// `stepped` right after it moved. None may change the world; a null
// function is not called.
struct PhysicsWorld;
struct StepWatch {
    void (*fn)(void *ctx, const PhysicsWorld &w);
    void (*contact)(void *ctx, const dContact &c, dBodyID b1, dBodyID b2);
    void *ctx;
    void (*stepped)(void *ctx, const PhysicsWorld &w);
};

struct PhysicsWorld {
    dWorldID world;             // gravity (0, -32, 0)
    dJointGroupID contacts;     // emptied right after every world step
    const Terrain *terrain;     // the ground every bike collides with; may be null
    const Track *track;         // statues and the object grid; may be null
    int tick;                   // current tick
    int start_tick;             // T0: the tick the start gate drops
    bool online;                // networked race: only the local rider collides
    RealignHook realign;        // where a fallen bike is turned; target null = nothing realigns
    StepWatch watch;            // sees the joints of each world step; fn null = nobody watches
};

// ---------------------------------------------------------------------------
// [bike]
// ---------------------------------------------------------------------------
struct RaceRecord {
    float v[5];
};

struct BikeState {
    BikeModel model;                       // copy of the catalogue entry
    PhysicsWorld *world;                   // the world the bodies live in
    dBodyID body[BIKE_BODIES];             // indexed by BikeBody
    dJointID joint[BIKE_JOINTS];           // indexed by BikeJoint
    dJointFeedback feedback[BIKE_JOINTS];  // filled by every world step
    WheelContact wheel[2];                 // front, rear
    BikeShape shape[BIKE_BODIES];          // per-bike copies, indexed by BikeBody; count 0 = none

    // Drawing (filled by the texture and model code; 0 = none).
    int texture_bike, texture_wheel, texture_rider_body, texture_rider_head;
    int model_handle[12];
    char number[BIKE_NUMBER_SIZE];         // race number, at most 7 characters
    int plate_texture;                     // 128 x 128 number plate; 0 = none

    int owner;                             // owner tag given at creation
    float total_mass;                      // slug, the seven bodies at creation
    float weight;                          // simulation weight 0..1 (networked races)
    bool rider_mounted;                    // the rider mount joint is attached

    // Values of the engine, controls and setup code.
    ControlInputs controls;
    ControlState control;
    EngineState engine;
    SuspensionValues suspension;

    // Contacts (bike/contact.cpp).
    float bump_timer;                      // steps; > 0 after a bike-to-bike bump
    int last_contact_tick;                 // last bike-to-bike contact, -1 = none
    int first_contact_tick;                // first bike-to-bike contact, -1 = none
    bool bike_contact_this_step;           // joined to another bike by joints this step
    bool riding_back;                      // a robot riding back to its line: robots pass through it

    int settled;                           // 0 not settled, 1 settled, 2 (gate test)
    int steps;                             // bike steps since the last pose reset

    // Race and AI arrays (grown by their owners; counts cleared on reset).
    int *race_ints; int race_int_count, race_int_capacity;
    RaceRecord *race_records[3]; int race_record_count[3], race_record_capacity[3];
    ErosionRing erosion;                   // the wheels' pending erosion events; emptied on reset
};

// ---------------------------------------------------------------------------
// [functions]
// ---------------------------------------------------------------------------
// World (bike/world.cpp). world_create calls dInitODE2 the first time.
void world_create(PhysicsWorld &w);
void world_destroy(PhysicsWorld &w);

// Shapes (bike/shape.cpp): text in memory, no file layer needed.
// Parses a shape file's text: an integer N, then N rows of seven reals.
// False (and s emptied) when it does not start with an integer or ends early.
bool bike_shape_parse(BikeShape &s, const char *name, const char *text, size_t size);
// The seven stock shape files' names, in digest order, and their text as
// the stock data ships it.
const char *stock_shape_name(int k);
const char *stock_shape_text(int k);
// The expected digest of the seven stock shapes, 40 lower-case hex digits.
const char *stock_shape_digest();

// Shapes through the file layer (bike/shape_file.cpp), cached by name.
bool shape_load(BikeShape &out, const char *name);
// Digests the seven stock shape files and remembers whether they match.
bool shape_digest_check();
bool stock_shapes_match();
// The digest of the stock shapes as found, 40 hex digits and terminator.
void shape_digest_text(char out[41]);

// Creation (bike/body.cpp). bike_build makes the bodies and joints from a
// model and the given shapes (null entries: no shape), with no file access;
// bike_create finds the model and loads the shapes through the file layer.
// Both allocate the BikeState; release it with bike_destroy.
BikeState *bike_build(PhysicsWorld &w, const BikeModel &m, int owner, const char *number,
                      const BikeShape *const shapes[BIKE_BODIES]);
BikeState *bike_create(PhysicsWorld &w, const char *model_id, int owner, const char *number,
                       const char *rider_texture, const char *head_texture, const char *bike_texture,
                       const char *wheel_texture);
void bike_destroy(BikeState *b);

void bike_reset_pose(BikeState &b);
void bike_rotate(BikeState &b, float ax, float ay, float az, float angle);
void bike_translate(BikeState &b, float dx, float dy, float dz);
// Places the bike on a start position as the race does: heading in rad (0
// faces -z) and raised in 0.25 ft steps until nothing touches the ground.
// Returns the height the frame origin offset was placed at (ft).
float bike_place(BikeState &b, float x, float z, float heading);
void bike_set_weight(BikeState &b, float w);
// Re-attaches the rider at the rest point on the frame.
void bike_rider_attach(BikeState &b);
void bike_rider_detach(BikeState &b);

// Frame mass from the rider's mass distribution d (1/3 until a setup).
void bike_set_mass_distribution(BikeState &b, float d);

// Fork and shock (bike/body.cpp).
// Fork force (lbf) at slider position p (<= 0) and rate v.
float fork_force(const BikeState &b, float p, float v);
// Shock torque (ft*lbf) at swingarm angle a (<= 0) and rate w.
float shock_torque(const BikeState &b, float a, float w);
void suspension_forces(BikeState &b);
void joint_feedback_correction(BikeState &b);

// Joint readings for drawing, packing and telemetry.
float bike_steering_angle(const BikeState &b);
float bike_fork_position(const BikeState &b);   // ft, 0 extended, negative compressed
float bike_swingarm_angle(const BikeState &b);  // rad, 0 extended, negative compressed
float bike_speed(const BikeState &b);           // frame speed, ft/s
