// The built-in bike catalogue: every rideable bike is one constant BikeModel
// record giving the multibody geometry, masses, suspension ranges, drivetrain,
// engine torque tables and file names. A bike in the world starts from a copy.
//
// Bike axes: x along the axles, y up, z from the front wheel toward the rear
// (front axle at z = 1.11, rear axle at z = 6.0). Units: ft, slug, s, lbf,
// ft*lbf, rad; engine speed in rad/s (rpm = omega * 9.549296585513721).
#pragma once

constexpr int BIKE_MODEL_COUNT = 45;     // models in the catalogue
constexpr int BIKE_ID_SIZE = 24;         // model id text, terminator included
constexpr int BIKE_CLASS_SIZE = 8;       // engine class text, terminator included
constexpr int BIKE_FILE_COUNT = 23;      // model, texture and shape files per model
constexpr int BIKE_FILE_NAME_SIZE = 48;  // one file name, terminator included
constexpr int TORQUE_POINTS = 50;        // torque table entries, 500 rpm apart
constexpr int BIKE_GEAR_SLOTS = 6;        // gearbox slots; ratio <= 0 marks an absent gear

// Index of each file in BikeModel::files.
enum BikeFile {
    FileFrameModel, FileFrameShape, FileBikeTexture,
    FileForkUpperModel, FileForkUpperShape, FileForkLowerModel, FileForkLowerShape,
    FileSwingarmModel, FileSwingarmShape, FileFrontWheelModel, FileFrontWheelShape,
    FileRearWheelModel, FileRearWheelShape, FileWheelTexture,
    FileRiderHeadModel, FileRiderHeadTexture, FileRiderBodyModel, FileRiderBodyFpModel,
    FileRiderShape, FileRiderBodyTexture, FileSidePlatesModel, FileFrontPlateModel,
    FileRiderPlateModel,
};

struct WheelSpec {
    float pos[3];       // axle centre at rest, bike axes, ft
    float ring_radius;  // axle to the tire tube's centre line, ft
    float tube_radius;  // tire tube radius, ft; outer radius = ring + tube
    float tire_mass;    // slug
    float hub_radius;   // ft
    float hub_mass;     // slug
};

// Rider pose points and limb lengths (read by the rider pose and drawing).
struct RiderGeometry {
    float neck[3];              // relative to the rider body, ft
    float shoulder[2][3];       // left, right; relative to the rider body
    float hip[2][3];            // left, right; relative to the rider body
    float grip[2][3];           // left, right; relative to the frame body
    float foot_peg[2][3];       // left, right; relative to the frame body
    float upper_arm, forearm, thigh, shin; // ft
    int rest_pose_table;        // index of the rider model's rest-pose joint table
};

struct BikeModel {
    char id[BIKE_ID_SIZE];             // e.g. "crf450(2013)"
    char engine_class[BIKE_CLASS_SIZE]; // "450f", "250f", "250", "125" or "50"
    WheelSpec front_wheel;
    WheelSpec rear_wheel;
    float frame_pos[3];                // rest position of the frame body, ft
    float frame_mass;                  // frame without the rider's share, slug
    float frame_box[3];                // inertia box side lengths, ft
    float fork_upper_pos[3];           // also the steering hinge anchor
    float swingarm_pos[3];
    float swingarm_pivot[3];           // swingarm hinge anchor
    float fork_lower_pos[3];
    float fork_leg_spacing;            // ft
    float fork_leg_length;             // ft
    float fork_mass;                   // each fork body, slug
    float fork_spring_min, fork_spring_max;   // lbf/ft
    float fork_preload_min, fork_preload_max; // ft
    float fork_oil_min, fork_oil_max;         // air gap, ft (setting 0 gives min)
    float fork_compression;            // lbf*s/ft at the middle setting
    float fork_rebound;                // lbf*s/ft at the middle setting
    float fork_travel;                 // ft
    float swingarm_side_mass;          // each of two sides, slug
    float shock_spring_min, shock_spring_max;
    float shock_preload_min, shock_preload_max;
    float shock_compression;
    float shock_rebound;
    float swingarm_travel;             // rad, full extension to full compression
    float shock_lever_top, shock_lever_bottom;
    float primary_ratio;               // crank turns per gearbox input turn
    float front_sprocket, rear_sprocket; // teeth
    float gear_ratio[BIKE_GEAR_SLOTS];      // <= 0: absent gear; gear 0 always exists
    float engine_inertia;              // slug*ft^2
    float clutch_stiffness;            // ft*lbf/rad
    float clutch_damping;              // ft*lbf*s/rad
    float torque_closed[TORQUE_POINTS]; // ft*lbf at k * 500 rpm, closed throttle
    float torque_open[TORQUE_POINTS];   // ft*lbf at k * 500 rpm, full throttle
    float shift_down_rpm, shift_up_rpm;
    float rider_pos[3];                // rest position of the rider body
    float rider_mass;                  // slug
    char files[BIKE_FILE_COUNT][BIKE_FILE_NAME_SIZE]; // indexed by BikeFile
    RiderGeometry rider;
};

// The table in stored order (lookups scan it in this order).
const BikeModel *bike_catalogue();
// Index into bike_catalogue() of the k-th entry of the bike menu, k < BIKE_MODEL_COUNT.
int bike_menu_index(int k);
// First entry whose id equals the text, or nullptr.
const BikeModel *bike_model_get(const char *id);
// Never fails: the last exact match, else the fallback (see the .cpp); when
// the fallback is used and `fallback` is non-null, *fallback is set true.
const BikeModel &bike_model_lookup(const char *id, bool *fallback);
// bike_model_lookup plus the player's message line when the id was unknown.
const BikeModel &bike_model_find(const char *id);
