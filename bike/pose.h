// A bike and its rider as drawing and sound see them: the seven bodies'
// positions, rotations and velocities, the joints' readings, the rider's
// skeleton points and the engine's state, read out of a BikeState once per
// drawn frame into a plain record. Nothing here names the dynamics library,
// so the drawing and sound code can read a pose without it.
//
// Axes as in the bike: y up, a bike at rest faces -z with its axles along x.
// Units: ft, s, rad, ft*lbf.
//
// Sections:
//   [limits]    bodies and skeleton points
//   [pose]      BikePose
//   [functions] bike_pose, the two-bone rule
#pragma once

struct BikeState;

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
// Bodies in the order of BikeBody (bike/bike.h).
enum PoseBody {
    PoseFrame = 0, PoseFrontWheel, PoseRearWheel, PoseForkUpper, PoseForkLower, PoseSwingarm, PoseRider,
    POSE_BODIES
};

// The rider's skeleton, left before right.
enum PosePoint {
    PoseHead = 0,       // the rider body's neck point, where the head sits
    PoseShoulderLeft, PoseShoulderRight,
    PoseElbowLeft, PoseElbowRight,
    PoseHandLeft, PoseHandRight,
    PoseHipLeft, PoseHipRight,
    PoseKneeLeft, PoseKneeRight,
    PoseFootLeft, PoseFootRight,
    POSE_POINTS
};

// ---------------------------------------------------------------------------
// [pose]
// ---------------------------------------------------------------------------
struct BikePose {
    float position[POSE_BODIES][3];   // ft, world: each body's origin (its centre of mass)
    float rotation[POSE_BODIES][9];   // row by row; column k is the body's k-th axis in world
    float velocity[POSE_BODIES][3];   // ft/s, world, linear
    float wheel_spin[2];              // rad in [-pi, pi], front, rear: the wheel turned about its
                                      // axle against the fork or swingarm; falls while rolling forward
    float steering;                   // rad, -pi/4..pi/4, the steering hinge
    float fork_travel;                // ft, 0 extended, negative compressed
    float swingarm_angle;             // rad, 0 extended, negative compressed
    float points[POSE_POINTS][3];     // ft, world, indexed by PosePoint
    float engine_speed;               // rad/s, crankshaft
    float engine_rpm;                 // engine_speed in revolutions per minute
    float engine_torque;              // ft*lbf, at the current speed and throttle
    float throttle;                   // 0..1
    int gear;                         // 0..5, 0 = first
    bool crashed;                     // the rider is off the bike (fall timer running)
};

// ---------------------------------------------------------------------------
// [functions]
// ---------------------------------------------------------------------------
// Reads one bike into out. Shoulders, hips and head are fixed points of the
// rider body. On the bike, hands hold the grips (turning with the bars) and
// feet stand on the pegs; off it, hands reach toward the grips and feet lie
// where they fell, neither further than the limb. Elbows and knees follow
// the two-bone rule, elbows bent out and back, knees forward. No
// allocation; the bodies are only read.
void bike_pose(const BikeState &b, BikePose &out);

// The two-bone rule of a limb from `start` (shoulder, hip) to `end` (hand,
// foot) with segment lengths first and second: the middle joint lies at
// `first` from the start, toward the side of `hint`. The reach used is at
// most 0.95 x (first + second), so a limb is never drawn straight.
void limb_middle(const float start[3], const float end[3], float first, float second, const float hint[3],
                 float out[3]);
