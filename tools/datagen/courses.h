// The designed courses of the stock tracks: each lap is a closed centreline
// with a width and a target speed at every point, the jumps, whoops and
// banked turns placed along it, and a start straight that leads from the
// start gate into the lap. The stock-data generator carves the terrain, lays
// the surfaces and places the gates from this description; tools that need a
// rider's line round a stock track (the autopilot that makes riding lines)
// read the same points through course_centreline.
//
// courses.cpp depends only on the C++ standard library; it builds as a
// library of its own that the generator, the autopilot and the tests link.
#pragma once
#include <string>
#include <vector>

#include "files/toolkit.h" // smoothstep01, pi

// What is built into the ground along a stretch of the course.
enum CourseFeatureKind {
    FeatureTabletop = 0,  // take-off face, flat table, landing face
    FeatureDouble = 1,    // take-off mound, gap, landing mound
    FeatureTriple = 2,    // the same as a double with a longer gap
    FeatureWhoops = 3,    // a row of rounded bumps
    FeatureBerm = 4,      // the outside of the turn raised into a banked wall
    FeatureOffCamber = 5, // the track falls away towards the outside of the turn
    FeatureRoller = 6,    // one rounded bump to roll or scrub
    FeatureStepUp = 7,    // take-off face onto a higher table that rejoins downhill
};

// Ground kinds laid on the course; the indices are the stock tileinfo's.
enum CourseSurface {
    SurfaceGrass = 0,    // off the course
    SurfaceLoam = 1,     // soft dark dirt, most of an outdoor course
    SurfaceHardpack = 2, // dry packed clay: start pad, stadium lanes
    SurfaceSand = 3,     // deep loose sand
    SurfaceRuts = 4,     // cut-up loam in the corners and whoops
    SurfaceInfield = 5,  // lumpy dry dirt of a stadium floor between the lanes
    COURSE_SURFACES = 6
};

struct CourseFeature {
    CourseFeatureKind kind;
    float s;       // ft along the lap where it begins
    float length;  // ft along the lap it takes up
    float height;  // ft: lip or table height of a jump, height of whoops and rollers (unused by berms)
    float angle;   // rad: take-off face (jumps); bank at the outer edge (berms); cross-slope (off-camber)
    float gap;     // ft: lip to landing crest (doubles, triples), length of the top (tabletops, step-ups),
                   // bump to bump (whoops)
};

struct CourseStretch {
    float s0, s1;          // ft along the lap, s0 < s1; the first stretch that holds s counts
    CourseSurface surface; // what the course is made of there
};

// One point of a centreline.
struct CoursePoint {
    float x, z;       // ft, horizontal position
    float y;          // ft, height of the designed course surface on the centreline
    float s;          // ft along the path from its start (the lap's finish line)
    float tx, tz;     // unit tangent, direction of travel
    float curvature;  // 1/ft, positive when the course turns left; left of travel is (tz, -tx)
    float half_width; // ft, from the centreline to the course edge
    float speed;      // ft/s, a fast rider's target speed here
};

struct CourseHill {
    float x, z;   // ft, centre
    float radius; // ft, where the slope is steepest
    float height; // ft, negative for a hollow
};

struct CourseControl {
    float x, z;       // ft
    float half_width; // ft
};

// The whole design of one stock track.
struct CourseDesign {
    std::string name;          // track folder name under tracks/
    std::string title;         // display name (first line of desc)
    int size_exponent;         // n of the heightfield: 2^(n+1) + 1 samples per side
    float cell_size;           // ft between samples
    unsigned seed;             // seed of the natural terrain
    float hill_amplitude;      // ft, height of the rolling terrain around the course
    float shoulder;            // ft over which the course blends into the ground beside it
    float smoothing;           // ft, half-window over which the course evens out the natural ground
    bool stadium;              // flat floor inside a wall of stands
    float floor_x0, floor_z0, floor_x1, floor_z1; // ft, stadium floor (stadium only)
    float stand_height;        // ft, top of the stands (stadium only)
    std::vector<CourseHill> hills;
    std::vector<CourseControl> lap;   // closed loop through these points, in riding order
    std::vector<CourseControl> start; // start straight: from the gate row towards the lap
    int start_slots;           // riders side by side at the start gate
    std::vector<CourseFeature> features;
    std::vector<CourseStretch> stretches; // surface by stretch; the rest of the lap is loam
    float gate_spacing;        // ft between timing gates along the lap
};

constexpr int STOCK_COURSES = 3;

// The designs, in a fixed order ("rabbithill" first, the default track).
const CourseDesign &course_design(int index);
// Index of the named design, or -1.
int course_find(const std::string &name);

// The natural ground around a course: rolling noise from the design's seed
// plus the shapes of the place (hills, the stands of a stadium).
constexpr int GROUND_NOISE_SIZE = 256; // lattice values per side of the noise table
struct CourseGround {
    float lattice[GROUND_NOISE_SIZE * GROUND_NOISE_SIZE]; // values in [-1, 1]
};
void course_ground_init(const CourseDesign &d, CourseGround &g);
float course_ground_height(const CourseDesign &d, const CourseGround &g, float x, float z); // ft

// The start straight begins with a level pad; the gate row stands on it.
constexpr float START_PAD_LENGTH = 60.0f; // ft of level ground from the start of the straight
constexpr float START_ROW_S = 45.0f;      // ft along the straight to the riders' line-up points

// A sampled path: the lap (closed, starting at the finish line) or the start
// straight (open, from the gate row to where it meets the lap).
struct CoursePath {
    std::vector<CoursePoint> points; // evenly spaced along the path
    float length;                    // ft
    bool closed;
    std::vector<float> base;         // ft per point: course surface height before the features
    std::vector<float> feature_turn; // per design feature: +1 when the lap turns left over it, -1 right
};

// Samples the lap of a design every `step` ft with curvature, width, target
// speeds and the height of the designed course surface on the centreline.
void course_sample_lap(const CourseDesign &d, const CourseGround &g, float step, CoursePath &out);
// The start straight; also sets where it joins the lap (start_join_s).
void course_sample_start(const CourseDesign &d, const CourseGround &g, const CoursePath &lap, float step,
                         CoursePath &out, float &join_s);

// Height added by the features at distance s along the lap and signed
// lateral offset `side` (ft, positive to the left of travel); berm_part,
// when given, gets the height of the berms there, eased off more slowly
// toward their ends than the ground itself (what shapes a berm's back).
float course_feature_height(const CourseDesign &d, const CoursePath &lap, float s, float side,
                            float *berm_part = nullptr);
// Distance from the start of a jump to its take-off lip (ft), -1 for
// features that are not jumps; and the speed (ft/s) a rider needs at the
// lip to land where the jump was designed to be landed.
float course_feature_lip(const CourseFeature &f);
float course_takeoff_speed(const CourseFeature &f);
// The surface laid on the course at distance s along the lap.
CourseSurface course_surface_at(const CourseDesign &d, float s);

// The centreline of the named stock track's lap with heights, widths and
// target speeds, one point every `step` ft, starting at the finish line.
// False when no stock track has that name.
bool course_centreline(const std::string &track, float step, std::vector<CoursePoint> &out);
// The start straight of the named stock track, from the middle of the gate
// row's pad to where it meets the lap, one point every `step` ft (speeds 0:
// riders accelerate from the gate); `join_s` is the distance along the lap
// (as course_centreline measures it) where it meets the lap.
bool course_start_line(const std::string &track, float step, std::vector<CoursePoint> &out, float &join_s);
