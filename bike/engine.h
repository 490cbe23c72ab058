// Engine, clutch, gearbox and brakes. The engine is one rotating inertia
// integrated here, not a body of the dynamics library; it drives the rear
// wheel through a torsional spring-damper (clutch and driveline) whose
// torque goes to the rear wheel and, reversed, to the frame. Brakes are the
// axle hinges' motors holding the wheel still against the fork or swingarm
// with a limited torque.
//
// BikeState (bike/bike.h) embeds `EngineState engine;`.
//
// Sections:
//   [state]   EngineState and its reset
//   [math]    torque lookup, clutch engagement, gear selection
//   [bike]    per-step functions on a BikeState
#pragma once

constexpr int ENGINE_TORQUE_POINTS = 50;       // torque table entries, 500 rpm apart
constexpr int GEAR_COUNT = 6;                  // gear slots; a ratio <= 0 marks an absent gear
constexpr float RPM_PER_RAD_S = 9.549296585513721f; // rpm = omega * this

// Wheelie mode bits.
constexpr int WHEELIE_CUT_ENGINE = 1;    // no drive torque during a power wheelie
constexpr int WHEELIE_FREE_FRONT = 2;    // front brake lets go in a stoppie

// ---------------------------------------------------------------------------
// [state]
// ---------------------------------------------------------------------------
struct EngineState {
    float omega;             // crankshaft speed, rad/s
    float inertia;           // slug*ft^2, copy of the model's engine_inertia
    float reference;         // rad in [-pi, pi]: rear wheel angle of a rigid driveline
    int gear;                // 0..5, 0 = first; always a gear with a positive ratio
    int last_shift;          // -1, 0, 1: shift input of the previous call
    float final_drive;       // rear teeth / front teeth (>= 3 each)
    float front_brake_torque; // ft*lbf, 0..500
    float rear_brake_torque;  // ft*lbf, 0..500
    float auto_clutch_rpm;    // 0..5000
    bool front_antilock;
    bool rear_antilock;
    bool auto_shift;
    int wheelie_mode;         // WHEELIE_* bits, 0..3
    float clutch_engagement;  // 0..1 used in the last drivetrain step (telemetry)
};

// Construction defaults: stock sprockets, brakes 250/250, auto clutch
// 5000 rpm, front antilock, wheelie mode 2; omega 0, first gear.
void engine_init(EngineState &e, float engine_inertia, float front_sprocket, float rear_sprocket);
// Pose reset: omega, reference, gear and last shift back to 0.
void engine_reset(EngineState &e);

// ---------------------------------------------------------------------------
// [math]
// ---------------------------------------------------------------------------
// Interpolated engine torque (ft*lbf) at an rpm and throttle 0..1.
float engine_table_torque(const float closed[ENGINE_TORQUE_POINTS], const float open[ENGINE_TORQUE_POINTS],
                          float rpm, float throttle);
// Clutch engagement from the automatic clutch and the lever.
float clutch_engagement(float rpm, float auto_clutch_rpm, float lever);
// Gear after a change by d, clamped to 0..5 and moved down past absent gears.
int gear_select(const float ratios[GEAR_COUNT], int gear, int d);
// Wraps an angle into [-pi, pi].
float angle_wrap(float a);

// One drivetrain step on plain values (what drivetrain_step does around the
// bodies). Inputs: engine torque, rear axle angle and rate, overall ratio g,
// clutch stiffness and damping, lever and auto clutch; updates omega and the
// reference and returns the torque M on the rear wheel (-M about its x axis,
// +M to the frame).
struct DrivelineStep {
    float engine_torque;  // ft*lbf
    float wheel_angle;    // rad, rear axle hinge angle
    float wheel_rate;     // rad/s
    float ratio;          // overall ratio G, > 0
    float stiffness;      // ft*lbf/rad
    float damping;        // ft*lbf*s/rad
    float lever;          // clutch input 0..1
};
float driveline_step(EngineState &e, const DrivelineStep &in);

// Brake torque limit (ft*lbf) for an input 0..1; antilock lets go while the
// touching wheel slips faster than 2 ft/s (slip_sq: squared slip speed).
float brake_limit(float torque, float input, bool antilock, float depth, float slip_sq);
// Whether the power-wheelie cut takes the drive away: front wheel off the
// ground, rear on it, nose not dropping (pitch_rate: frame x, rad/s).
bool wheelie_cut(int wheelie_mode, float front_depth, float rear_depth, float pitch_rate);

// ---------------------------------------------------------------------------
// [bike]
// ---------------------------------------------------------------------------
struct BikeState;

float engine_rpm(const BikeState &b);
float engine_overall_ratio(const BikeState &b);
float engine_torque(const BikeState &b);
void drivetrain_step(BikeState &b);
void brake_step(BikeState &b);
void gear_shift(BikeState &b, int s);
// Only on ticks that are multiples of 32, with the rear suspension loaded.
void auto_shift(BikeState &b, int tick);
