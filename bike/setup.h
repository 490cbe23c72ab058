// The player's rider setup: chosen bike, identity, riding assists and the
// mechanic's adjustments, kept in menu units (0-100 sliders, mph, degrees,
// teeth) and stored as key=value lines in the configuration file and in
// named setup files. setup_apply hands it to one bike in simulation units.
//
// BikeState (bike/bike.h) embeds `SuspensionValues suspension;` which the
// fork and shock forces read; the assists go into its ControlState and the
// drivetrain values into its EngineState.
//
// Sections:
//   [limits]      table sizes
//   [settings]    numeric, choice and text settings of the RiderSetup
//   [lines]       reading and writing key=value lines
//   [bike]        the values a bike receives, and setup_apply
#pragma once

struct FileHandle;
struct BikeState;
struct BikeModel;
struct AssistValues;
struct EngineState;

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int SETUP_BIKE_COUNT = 45;          // bike models in menu order
constexpr int SETUP_NAME_MAX = 63;            // rider name, characters
constexpr int SETUP_NUMBER_MAX = 3;           // race number, characters
constexpr int SETUP_TEXTURE_OPTIONS = 64;     // texture variants per list
constexpr int SETUP_TEXTURE_NAME_SIZE = 128;  // bytes per variant name

// ---------------------------------------------------------------------------
// [settings]
// ---------------------------------------------------------------------------
enum SetupNumberId {
    SETUP_STABILITY = 0,
    SETUP_LEVELING,
    SETUP_ROLL_DAMPING,
    SETUP_ROLL_LIMIT_ANGLE,
    SETUP_ROLL_LIMIT_FACTOR,
    SETUP_STEERING_DAMPING,
    SETUP_STEERING_STRENGTH,
    SETUP_MAX_STEERING_FORCE,
    SETUP_DIRECT_STEERING,
    SETUP_SLOW_DAMPING_SPEED,
    SETUP_SLOW_DAMPING_FACTOR,
    SETUP_LAND_DAMPING_FALLOFF,
    SETUP_LAND_DAMPING_FACTOR,
    SETUP_FULL_LOCK_SPEED,
    SETUP_RESTRICTED_LOCK_SPEED,
    SETUP_RESTRICTED_LOCK,
    SETUP_AUTO_CLUTCH_RPMS,
    SETUP_BRAKE_TORQUE,
    SETUP_REAR_BRAKE_TORQUE,
    SETUP_MAX_DAB_SPEED,
    SETUP_FRONT_SPROCKET,
    SETUP_REAR_SPROCKET,
    SETUP_FORK_COMPRESSION,
    SETUP_FORK_REBOUND,
    SETUP_FORK_SPRING_RATE,
    SETUP_FORK_PRELOAD,
    SETUP_FORK_OIL_LEVEL,
    SETUP_SHOCK_COMPRESSION,
    SETUP_SHOCK_REBOUND,
    SETUP_SHOCK_SPRING_RATE,
    SETUP_SHOCK_PRELOAD,
    SETUP_RIDER_YSPRING,
    SETUP_RIDER_YDAMPING,
    SETUP_RIDER_ZSPRING,
    SETUP_RIDER_ZDAMPING,
    SETUP_RIDER_MASS_DISTRIBUTION,
    SETUP_NUMBER_COUNT
};

enum SetupChoiceId {
    SETUP_ARCADE = 0,
    SETUP_FRONT_BRAKE,
    SETUP_REAR_BRAKE,
    SETUP_STOP_WHEELIES,
    SETUP_AUTO_SHIFT,
    SETUP_AUTO_DAB,
    SETUP_AUTO_ALIGN,
    SETUP_STICKY_DAB,
    SETUP_REVERSE_STEERING,
    SETUP_LEAN_INDICATOR,
    SETUP_CHOICE_COUNT
};

enum SetupTextureId {
    SETUP_RIDER_TEXTURE = 0,
    SETUP_HEAD_TEXTURE,
    SETUP_BIKE_TEXTURE,
    SETUP_WHEEL_TEXTURE,
    SETUP_TEXTURE_COUNT
};

struct SetupNumber {
    const char *key;   // configuration key
    const char *label; // menu label
    double value;      // min..max
    double step;       // menu step
    double min, max;
};

struct SetupChoice {
    const char *key;
    const char *label;
    const char *const *options; // option texts, count entries
    int count;
    int index;                  // 0..count-1
};

struct SetupTexture {
    const char *key;
    const char *label;
    char options[SETUP_TEXTURE_OPTIONS][SETUP_TEXTURE_NAME_SIZE];
    int count; // 0..SETUP_TEXTURE_OPTIONS
    int index; // 0..max(count-1, 0)
};

struct RiderSetup {
    int bike;                          // 0..SETUP_BIKE_COUNT-1, menu order
    char name[SETUP_NAME_MAX + 1];
    char number[SETUP_NUMBER_MAX + 1];
    SetupTexture textures[SETUP_TEXTURE_COUNT];
    SetupNumber numbers[SETUP_NUMBER_COUNT];
    SetupChoice choices[SETUP_CHOICE_COUNT];
    double refused_at;                 // game clock (s) of the last refusal; starts at -20
};

// Bike ids in menu order ("bike" choice options).
const char *setup_bike_id(int index);
int setup_bike_index(const char *id); // -1 when unknown
const char *setup_bike(const RiderSetup &s);

// Lists the texture variants of a bike (bike texture choice); installed by
// the texture code. Without it the list stays empty and the bike uses its
// model's own texture.
typedef int (*SetupTextureLister)(const char *bike_id, char out[][SETUP_TEXTURE_NAME_SIZE], int max);
void setup_set_bike_texture_lister(SetupTextureLister lister);
// Replaces the options of a texture choice (filled at start-up).
void setup_set_texture_options(RiderSetup &s, int which, const char *const *names, int count);
const char *setup_texture(const RiderSetup &s, int which); // "" when the list is empty

void setup_defaults(RiderSetup &s);
// The program's one setup (defaults on first use).
RiderSetup &rider_setup();

double setup_number(const RiderSetup &s, int id);
int setup_choice(const RiderSetup &s, int id);
void stability_preset(RiderSetup &s, int level);

// ---------------------------------------------------------------------------
// [lines]
// ---------------------------------------------------------------------------
// One key=value line: true when the key is a setup key (whether or not the
// value was usable). Unknown option texts and unparsable numbers leave the
// setting as it was; numbers are clamped to the setting's range.
bool setup_set(RiderSetup &s, const char *key, const char *value);
// Every setup key, one line each, in a fixed order (stability first of the
// assists, so that reading back restores the individual values).
void setup_write(const RiderSetup &s, FileHandle *f);
// A whole line "key=value\r\n" as read from a setup file; false for a line
// without "=" or with a key that is not a setup key.
bool setup_line(RiderSetup &s, const char *line);

// Reads a setup file (one key=value line each, through the file layer):
// every setup line is taken, other lines are skipped. False when the file
// cannot be opened (nothing changes); the caller tells the player.
bool setup_read_file(RiderSetup &s, const char *name);

// The configuration file's hooks, on rider_setup().
bool setup_config_read(const char *key, const char *value);
void setup_config_write(FileHandle *f);

// ---------------------------------------------------------------------------
// [bike]
// ---------------------------------------------------------------------------
struct SuspensionValues {
    float fork_compression_factor;  // 0.5..2, times the model's fork_compression
    float fork_rebound_factor;      // 0.5..2
    float fork_spring_fraction;     // 0..1 between fork_spring_min and max
    float fork_preload_fraction;    // 0..1
    float fork_oil_fraction;        // 0..1 between fork_oil_min and max
    float shock_compression_factor; // 0.5..2
    float shock_rebound_factor;     // 0.5..2
    float shock_spring_fraction;    // 0..1
    float shock_preload_fraction;   // 0..1
    float rider_yspring;            // 0..1
    float rider_ydamping;           // 0..1
    float rider_zspring;            // 0..1
    float rider_zdamping;           // 0..1
    float mass_distribution;        // 0.33..0.5 share of the rider's mass on the rider body
    float front_sprocket_adjustment; // teeth, -2..2
    float rear_sprocket_adjustment;  // teeth, -2..2
    // Derived from the model by suspension_values_update:
    float fork_compression;   // lbf*s/ft
    float fork_rebound;       // lbf*s/ft
    float fork_spring;        // lbf/ft
    float fork_preload;       // ft
    float fork_air_gap;       // ft
    float shock_compression;
    float shock_rebound;
    float shock_spring;
    float shock_preload;
};

// Middle settings (factors 1, fractions 0.5, distribution 1/3) with the
// derived values of the model.
void suspension_defaults(SuspensionValues &v, const BikeModel &m);
void suspension_values_update(SuspensionValues &v, const BikeModel &m);

// The mechanic's hand-over without the dynamics library: everything a bike
// receives from the setup, clamped as the bike-side setters do.
void setup_hand_over(const RiderSetup &s, const BikeModel &m, bool arcade_allowed,
                     AssistValues &assist, EngineState &engine, SuspensionValues &susp);

// Final drive ratio from the stock sprockets and the adjustments.
float setup_final_drive(float front_sprocket, float rear_sprocket, float front_adj, float rear_adj);

// The speed check of setup_apply: true when a bike at this frame speed
// (ft/s) may be set up. A refusal is remembered; a second one within 10 s
// of game clock shows the mechanic's message.
bool setup_mechanic_ready(RiderSetup &s, float speed, double game_clock);

// Applies the setup to a bike at rest. False (nothing applied) while the
// bike moves faster than 0.125 ft/s; a second refusal within 10 s of game
// clock shows the mechanic's message.
bool setup_apply(RiderSetup &s, BikeState &b, double game_clock, bool arcade_allowed);
