// The scenery of a track: lighting and sky, lens flares, billboards, static
// objects (statues and start gates) with their collision shapes and the 8 x 8
// object grid the colliders search, flaggers and track cameras. (Decals
// belong to the ground and are read with it, track/terrain.h.)
//
// Everything here is read from small text files in the track folder. The
// readers take the text already in memory, so they never touch the ground
// themselves: heights in these files are offsets above the ground, and the
// caller passes a GroundHeight that turns them into world heights.
// Texture and model names are kept (interned); the renderer loads them.
#pragma once
#include <cstddef>

// --- limits ------------------------------------------------------------------
constexpr int MAX_FLARE_ELEMENTS = 8;  // elements of one flare; more are ignored
constexpr int MAX_FLARES = 16;         // flares of one track; more are ignored
constexpr int MAX_TRACK_CAMERAS = 256; // track cameras; more are ignored
constexpr int GATE_CAMERA_TABLE = 256; // gate-to-camera entries, one per timing gate index
constexpr int OBJECT_GRID = 8;         // object grid cells per side
constexpr int MAX_TRACK_SHAPES = 256;  // distinct collision shapes of one track
constexpr int FLAGGER_TEXTURES = 5;    // flag textures of the start flagger (finish 4, course 2)
constexpr int SKY_FACES = 5;           // north, east, south, west, up
constexpr int SCENERY_NAME_SIZE = 1024; // longest name in a scenery file, terminator included

// The ground under the scenery: height (ft) at (x, z).
struct GroundHeight {
    float (*height)(const void *context, float x, float z);
    const void *context;
};
float ground_height_at(const GroundHeight &g, float x, float z);

// --- lighting ----------------------------------------------------------------
struct FlareElement {
    float a, b;          // a: sideways offset; b: place along the line from the screen centre
    float color[3];      // rgb
    float size;          // half-size
    const char *texture; // interned name
};

struct Flare {
    FlareElement elements[MAX_FLARE_ELEMENTS];
    int element_count;   // 0..MAX_FLARE_ELEMENTS
    float where[3];      // a point, or a direction when is_point is false
    bool is_point;
};

struct Lighting {
    float sun_vector[3];     // unit vector towards the sun
    float sun_color[3];
    float ambient[3];
    float global_ambient[3];
    float near_plane;        // ft, in [1/1024, 0.875]
    float far_plane;         // ft, in [near_plane, 1048576]
    bool dynamic_lighting;
    bool fog;                // fog colour and density were given
    float fog_color[3];
    float fog_density;       // exponential fog
    const char *sky[SKY_FACES]; // interned names: north, east, south, west, up
    const char *sky_env;        // interned environment texture name
    Flare flares[MAX_FLARES];
    int flare_count;            // 0..MAX_FLARES
    Flare building;             // the flare whose elements are being read
};

// --- billboards ----------------------------------------------------------------
struct Billboard {
    float position[3];       // ft; y = ground height + y_offset
    float width;             // ft
    float y_offset;          // ft above the ground, as in the file
    float height;            // ft
    const char *texture;     // interned name, the colour prefix removed
    unsigned char color[4];  // rgba tint; 255 each when the name has no "#rrggbb#" prefix
    bool tinted;             // the name had a colour prefix
};

// --- objects and their shapes --------------------------------------------------
struct ShapeSphere {
    float centre[3];   // ft, in the object's own frame
    float radius;      // ft
    float friction;
    float stiffness;   // contact stiffness
    float damping;     // contact damping
};

struct SceneryShape {
    const char *name;        // interned data name
    ShapeSphere *spheres;    // [sphere_count]
    int sphere_count;        // >= 0
    float bounding_radius;   // largest |centre| + radius over the spheres, 0 without any
};

struct SceneryObject {
    const char *model;        // interned, nullptr for none
    const char *texture;      // interned, nullptr for none
    const char *normal_map;   // interned, nullptr unless normal mapping found one
    const char *specular_map; // interned, nullptr unless normal mapping found one
    const char *shape_name;   // interned, nullptr for none
    int shape;                // index into Scenery::shapes, -1 for none (no collisions)
    float position[3];        // ft; y = ground height + y_offset
    float y_offset;           // ft above the ground, as in the file
    float heading;            // rad about +y
    float rotation[9];        // row-major 3 x 3 turn by heading about +y
    bool from_statues;        // read from "statues" (written back by statues_save)
};

// --- flaggers ------------------------------------------------------------------
struct Flagger {
    float point[3];     // ft; the point (course, finish) or walk start A (start flagger); y above ground added
    float point_b[3];   // ft; walk end B of the start flagger
    float width, height; // ft
    float walk_time;    // s, the start flagger's walk from A to B
    int gates[4];       // course flagger's timing-gate indices, -1 = none
    const char *textures[FLAGGER_TEXTURES]; // interned; texture 0 is also its billboard
    int texture_count;  // textures read
};

// --- cameras -------------------------------------------------------------------
struct TrackCamera {
    float position[3];  // ft
    float yaw, pitch;   // rad
    float yaw_rate, pitch_rate;
    float fov;          // degrees, 90 unless given
    float framing;      // framing size, 0 unless given
};

// An object as the bikes' contact pass first looks at it: where it stands
// and how far its shape reaches, copied from the object and its shape when
// the grid is built (objects do not move after loading).
struct ObjectReach {
    float position[3];  // the object's position
    float radius;       // its shape's bounding radius
    bool solid;         // it has a shape (a valid index into Scenery::shapes)
};

// Everything above for one track. Lists grow as they are read (count and
// capacity side by side); all of it is freed by scenery_free.
struct Scenery {
    Lighting lighting;
    Billboard *billboards; int billboard_count, billboard_capacity;
    SceneryObject *objects; int object_count, object_capacity;
    SceneryShape shapes[MAX_TRACK_SHAPES]; int shape_count;
    // The object grid: the objects of cell (row r by z, column c by x) are
    // grid_items[grid_first[r * 8 + c] .. grid_first[r * 8 + c + 1]).
    int grid_first[OBJECT_GRID * OBJECT_GRID + 1];
    int *grid_items; int grid_item_count;
    ObjectReach *grid_reach;  // beside grid_items: each item's object position and reach, for the contact pass
    bool has_start_flagger, has_finish_flagger;
    Flagger start_flagger, finish_flagger;
    Flagger *course_flaggers; int course_flagger_count, course_flagger_capacity;
    TrackCamera cameras[MAX_TRACK_CAMERAS]; int camera_count;
    int gate_camera[GATE_CAMERA_TABLE]; // camera index per timing gate, -1 = none
};

// Options that change what the readers look for.
struct SceneryOptions {
    bool normal_mapping; // look for normal and specular maps beside textures
};

void scenery_init(Scenery &s);
void scenery_free(Scenery &s);

// --- readers (text in memory; each reports through message lines) ---------------
void lighting_defaults(Lighting &l);
void lighting_parse(Lighting &l, const char *text, size_t size);
void billboards_parse(Scenery &s, const char *text, size_t size, const GroundHeight &ground);
// Statues: objects with shapes loaded through the file layer ("Warning:
// missing shape file %.900s" for a shape that cannot be read).
void statues_parse(Scenery &s, const char *text, size_t size, const GroundHeight &ground,
                   const SceneryOptions &opt);
void flaggers_parse(Scenery &s, const char *text, size_t size, const GroundHeight &ground, int gate_count);
void cameras_parse(Scenery &s, const char *text, size_t size, const GroundHeight &ground, int debug_level);

// --- loaders by path (a file that cannot be opened leaves the defaults) -----------
void lighting_load(Lighting &l, const char *path);
void cameras_load(Scenery &s, const char *path, const GroundHeight &ground, int debug_level);
// Writers for the track editor: 1, or 0 after "Can't open 'billboards'" /
// "Can't open 'statues'".
int billboards_save(const Scenery &s, const char *path);
int statues_save(const Scenery &s, const char *path);

// --- objects, shapes and the grid ------------------------------------------------
// Adds an object standing at ground height + y; loads its shape (with the
// warning for a missing shape file). Returns the object index.
int scenery_add_object(Scenery &s, const char *model, const char *texture, const char *shape, float x, float y,
                       float z, float heading, const GroundHeight &ground, bool from_statues,
                       const SceneryOptions &opt);
// Reads a shape file; false (and sh untouched) when it yields no shape.
bool shape_parse(SceneryShape &sh, const char *text, size_t size);
// The grid cell along one axis for a coordinate, on a terrain of this extent.
int object_grid_cell(float coord, float extent);
// Enters every object into the grid (objects without shape with radius 0).
void object_grid_build(Scenery &s, float extent);
