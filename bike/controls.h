// Rider controls and the rider's side of the bike: the control values the
// player, the AI riders, demos or the network hand to a bike once per step,
// their clamping setters, the assist values received from the rider setup,
// and the run-time state of steering, dab, backing up and the crash cycle.
//
// BikeState (bike/bike.h) embeds `ControlInputs controls;` and
// `ControlState control;`. The pure steering and assist math below works on
// plain numbers so that it can be checked without the dynamics library; the
// functions taking a BikeState apply it to the bodies.
//
// Sections:
//   [controls]   ControlInputs, indices and clamping setters (bike/controls.cpp)
//   [assists]    AssistValues received from the setup (bike/controls.cpp)
//   [state]      ControlState: dab, landing damping, crash cycle (bike/controls.cpp,
//                the fall penalty table in bike/rider.cpp)
//   [math]       steering lock, roll controller, allowed lean (bike/steering.cpp),
//                push rule, back-up stride, realign motor (bike/rider.cpp)
//   [bike]       per-step functions called by the bike step: the steering
//                (bike/steering.cpp) and the rider (bike/rider.cpp)
#pragma once

// ---------------------------------------------------------------------------
// [controls]
// ---------------------------------------------------------------------------
struct ControlInputs {
    float throttle;    // 0..1; 0 while the rider is off
    float clutch;      // 0..1 engagement, 1 = lever released
    float front_brake; // 0..1
    float rear_brake;  // 0..1
    float steer;       // -1..1 handlebar input
    float sit;         // 0..1 crouch / dab; 0 while the rider is off
    float back_up;     // 0..1 walk the bike backwards; 0 while the rider is off
    float lean;        // -1..1, negative = weight forward; 0 while the rider is off
    int shift;         // -1, 0 or +1; gear_shift acts on changes only
};

// Index of a control value, as control bindings name them.
enum ControlIndex {
    CONTROL_THROTTLE = 0,
    CONTROL_CLUTCH,
    CONTROL_FRONT_BRAKE,
    CONTROL_REAR_BRAKE,
    CONTROL_STEER,
    CONTROL_SIT,
    CONTROL_BACK_UP,
    CONTROL_LEAN,
    CONTROL_SHIFT,
    CONTROL_COUNT
};

// All zero: no throttle, lever pulled, no brakes, centred.
void controls_clear(ControlInputs &c);

// Clamping setters. rider_off is true while the fall timer runs; the values
// the rider cannot hold while off the bike are then stored as 0. NaN counts
// as 0.
void controls_set_throttle(ControlInputs &c, float v, bool rider_off);
void controls_set_clutch(ControlInputs &c, float v);
void controls_set_front_brake(ControlInputs &c, float v);
void controls_set_rear_brake(ControlInputs &c, float v);
void controls_set_steer(ControlInputs &c, float v);
void controls_set_sit(ControlInputs &c, float v, bool rider_off);
void controls_set_back_up(ControlInputs &c, float v, bool rider_off);
void controls_set_lean(ControlInputs &c, float v, bool rider_off);
// Stores -1, 0 or +1: values above 0.5 give +1, below -0.5 give -1.
void controls_set_shift(ControlInputs &c, float v);
// By index; false (nothing changed) for an index outside the table.
bool controls_set(ControlInputs &c, int index, float v, bool rider_off);
// By index; 0 for an index outside the table.
float controls_get(const ControlInputs &c, int index);

// ---------------------------------------------------------------------------
// [assists]
// ---------------------------------------------------------------------------
struct AssistValues {
    float leveling;              // 0..100
    float roll_damping;          // 0..100
    float roll_limit_angle;      // rad, 0..pi
    float roll_limit_factor;     // 0..64
    float steering_damping;      // 0..100
    float steering_strength;     // 0..100
    float max_steering_force;    // 0..1000 (ft*lbf)
    float direct_steering;       // 0..1
    float slow_damping_speed;    // ft/s, 0..100
    float slow_damping_factor;   // 1..10
    float land_damping_falloff;  // s, 0..0.5
    float land_damping_factor;   // 1..3
    float full_lock_speed;       // ft/s, 1..100
    float restricted_lock_speed; // ft/s, 1..100
    float restricted_lock_angle; // rad, 0..pi/4
    float max_dab_speed;         // ft/s, 7..100
    bool arcade;                 // arcade steering (a motor leans the frame)
    bool auto_dab;               // dab and hold the bike when stopped
    bool auto_align;             // turn the bike back toward the track after a fall
};

// The values a bike has before any setup reaches it.
void assist_defaults(AssistValues &a);

// Bike-side setters used by the setup: each clamps to the range above.
void assist_set(AssistValues &a, const AssistValues &wanted);

// ---------------------------------------------------------------------------
// [state]
// ---------------------------------------------------------------------------
struct BikeState;

constexpr int FALL_TIME_STEPS = 512;       // steps of stillness before the rider is put back
constexpr int FALL_PENALTY_ENTRIES = 16;   // extra fall steps by crash count (multiplayer)
constexpr int RIDER_VELOCITY_RING = 4;     // steps of rider velocity kept for crash detection

struct FootPoint {
    float pos[3]; // world, ft
    float vel[3]; // world, ft/s
};

struct ControlState {
    AssistValues assist;
    float dab_progress;       // 0..1
    float landing_multiplier; // >= 1, roll damping boost after a landing
    float lock_fraction;      // 0..1, written by the steering model, read by the dab
    int fall_timer;           // steps; > 0 while the rider is off the bike
    int crash_count;          // crashes since the last pose reset
    FootPoint feet[2];        // left, right; drawn while the rider is off
    float rider_velocity[RIDER_VELOCITY_RING][3]; // rider body velocity, slot = tick & 3
    float saved_sit;          // sit, brakes saved around the assists of one step
    float saved_front_brake;
    float saved_rear_brake;
};

// Construction defaults: assists at their defaults, the rest reset.
void control_state_init(ControlState &s);
// Pose reset: everything but the assists back to rest; crash count cleared.
void control_state_reset(ControlState &s);

// The program-wide extra fall time by crash count (0 offline; filled by the
// multiplayer client).
int *fall_penalty_table();

// Where the realign assist turns a bike that is down and nearly stopped:
// the world the bike lives in carries this hook (PhysicsWorld::realign),
// which the race fills. target returns false (no realign this step) unless
// the race is running, the bike has passed a gate and is not marked behind
// the leader; otherwise it writes the world point to turn toward (the
// riding line ahead, or the next gate). Without a hook nothing realigns.
struct RealignHook {
    void *ctx;
    bool (*target)(void *ctx, const BikeState &b, float target[3]);
};

// ---------------------------------------------------------------------------
// [math]  pure helpers, single precision as the bike keeps its values
// ---------------------------------------------------------------------------
// Steering lock limit (rad) from the front wheel ground speed vf (ft/s) and
// the grip mu0 of the surface under the front wheel.
float steering_lock_limit(const AssistValues &a, float vf, float mu0);
// Lean (rad) the rider may reach at speed v (ft/s); exponent 4 for the
// steering model, 32 for the dab.
float steering_allowed_lean(const AssistValues &a, float v, int exponent);
// Steering part S of the torque: the direct part, blended with the roll-rate
// controller (steering by leaning) as direct steering falls below 1.
float steering_part(const AssistValues &a, float steer, float v, float lean, float roll_rate);
// Landing multiplier decay by one step.
float landing_multiplier_decay(const AssistValues &a, float m);
// Roll part B of the steering torque before the bump handling.
float steering_roll_part(const AssistValues &a, float roll_rate, float lean, float v, float landing_multiplier);
// Bump handling of the roll part by the bump timer.
float steering_bump_limit(float b, int bump_timer);
// Torque bounds from the front slip angle sigma near the ground.
void steering_torque_bounds(const AssistValues &a, float vf, float clearance, float lock_limit,
                            float sigma, float *lower, float *upper);
// Lock fraction used by the dab.
float steering_dab_lock_fraction(float vf, float lock_limit, float sigma, float steering_angle, float lean);
// Arcade lean motor speed (rad/s) toward the lean the steer asks for.
float arcade_motor_speed(const AssistValues &a, float steer, float lean);
// Arcade steering torque from slip angle, steering angle and its rate.
float arcade_steer_torque(const AssistValues &a, float steer, float slip, float angle, float rate);
// Push rule: horizontal force (x, z) toward a target velocity, at most fmax.
void bike_push_force(const float vel[3], const float target[3], float fmax, float out[3]);
// Stride of the backing-up walk at a tick.
float back_up_stride(int tick, int start_tick);

// ---------------------------------------------------------------------------
// [bike]  per-step functions, in the bike step's order
// ---------------------------------------------------------------------------
// Realign motor and wheel lift (pure part): the frame position (x, z), its
// z axis projected on the ground (not normalised) and the target give the
// motor's target yaw velocity (rad/s, about world +y) and its torque share
// of 320 x mass; false when the bike points nowhere (z axis near vertical).
// *lift is true when the target lies outside the narrow cone ahead: full
// torque, the touching wheels are lifted and the dab ends there.
bool realign_motor(const float frame_xz[2], const float zaxis_xz[2], const float target_xz[2], float *velocity,
                   float *torque_share, bool *lift);

// A bike step calls, after its timers:
//   crash_detection(b, tick); rider_off_step(b);
//   assists_step(b, tick, start_tick);      saves sit and brakes, may change them
//   rider_springs(b); suspension_forces(b);
//   steering_model(b, &ride) or, with assist.arcade, arcade_steering(b);
//   auto_shift(b, tick); drivetrain_step(b); brake_step(b);
//   steering_damping_step(b); joint_feedback_correction(b); dab_step(b, ride read or null);
//   assists_restore(b);                     restores them, dab decays, feet move
//   rider_velocity_store(b, tick);
struct BikeState;

// The quantities the steering, assists and dab share. They read only body
// motion and joint angles, which the bike step does not change, so the
// steering model's reading serves the dab in the same step.
struct RideQuantities {
    float v;              // frame speed, ft/s
    float vf;             // front wheel ground speed, ft/s
    float lean;           // bike lean angle, rad
    float steer_angle;    // steering head angle, rad
    float roll_rate;      // frame angular velocity about its own z, rad/s
    float front_rate;     // front axle rate, rad/s
};

// Setters on a bike: clamp and respect the rider being off.
void bike_set_control(BikeState &b, int index, float v);
void bike_set_controls(BikeState &b, const ControlInputs &c);

bool rider_is_off(const BikeState &b);
// Rider against frame speed and the rider's acceleration over four steps.
void crash_detection(BikeState &b, int tick);
// Detaches the rider, starts the fall timer (plus the penalty), counts the crash.
void rider_fall_start(BikeState &b);
// Tethers while the rider tumbles, the countdown while he lies still, the
// pull back onto the bike and the re-attachment at the end.
void rider_off_step(BikeState &b);
void assists_step(BikeState &b, int tick, int start_tick);
void rider_springs(BikeState &b);
// Stores the ride quantities it read in *ride and returns true, or false
// when the rider is off and it read none.
bool steering_model(BikeState &b, RideQuantities *ride);
void arcade_steering(BikeState &b);
void steering_damping_step(BikeState &b);
// The foot down: dab progress, realigning a bike that is down and the dab
// torque that pushes a leaning bike back up.
// ride: this step's ride quantities when the steering model read them, or null.
void dab_step(BikeState &b, const RideQuantities *ride);
void assists_restore(BikeState &b);
void rider_velocity_store(BikeState &b, int tick);
