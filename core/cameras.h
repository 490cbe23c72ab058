// The cameras that look at the race from outside the rider's eyes: the
// chase camera behind the player's bike, the orbit camera the player turns
// around another rider, the track's fixed cameras that switch as the viewed
// rider passes the timing gates, and the free-flying camera. Plain CPU code
// over plain records: the loop steps them and turns them into a FrameView.
//
// Sections:
//   [records]   CameraRig, ChaseSettings, CameraTarget
//   [ground]    camera_ground_height
//   [orbit]     orbit_view_camera, orbit_controls
//   [track]     camera_select, track_camera_step, track_camera_view
//   [keyframes] keyframe_view
#pragma once
#include "core/frame.h"
#include "track/scenery.h"

struct BikePose;
struct GateTables;
struct Terrain;

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
constexpr float CAMERA_GROUND_RADIUS = 10.0f;  // ft, ground smoothing under a camera
constexpr float CAMERA_GROUND_CLEARANCE = 5.0f; // ft, orbit cameras stay this far above the ground
constexpr float FREE_CAMERA_CLEARANCE = 2.0f;  // ft, the free camera's
constexpr int FREE_CAMERA = -1;                // current camera: the free one
constexpr int MAX_CAMERA_KEYFRAMES = 256;      // keyframes of the camera path; more are refused
constexpr float FOV_FROM_FRAMING = 114.59155902616465f; // 2 * 180 / pi: a framing camera's field of view is this times atan(size / distance)

// One point of a camera path: where the camera stands, how it is turned,
// its field of view and when it is there.
struct CameraKeyframe {
    float position[3];   // ft
    float rotation[4];   // unit quaternion x, y, z, w
    float fov;           // degrees
    int tick;            // race step
};

// The camera state of a whole run.
struct CameraRig {
    float chase_center[3];  // ft, bike body frame: the point the orbit view looks at
    float orbit_angle;      // rad, [-pi, pi]
    float orbit_distance;   // ft, >= 0.25
    float orbit_height;     // ft
    TrackCamera free;       // the camera the player flies
    float free_speed;       // ft/s, -100..100
    int current;            // FREE_CAMERA or an index into the track cameras
    bool free_chosen;       // the player picked or flew the free camera
    bool auto_switch;       // follow the viewed rider's gate passings
    bool sit_held;          // the sit control was above 0.5 last step
    CameraKeyframe keys[MAX_CAMERA_KEYFRAMES]; // the camera path, by rising tick
    int key_count;          // 0..MAX_CAMERA_KEYFRAMES
    bool keycam;            // the track-camera view follows the keyframes
};

// The chase camera's settings ('3rd Person Distance', '3rd Person Height',
// 'Rigid 3rd person camera', 'Field Of View').
struct ChaseSettings {
    float distance, height;
    bool rigid;
    float fov;  // degrees
};

// What the track cameras aim at: the viewed bike, its gate progress.
struct CameraTarget {
    bool present;           // false: no viewed bike (cameras hold still)
    float position[3];      // ft
    float velocity[3];      // ft/s; zero while paused
    int gates_passed;       // sequence positions passed
};

// The rig as a run starts: chase centre (0, 2.52, 0.52), orbit 0 rad at
// 10 ft and 5 ft up, the free camera current, switching off.
void camera_rig_init(CameraRig &c);

// ---------------------------------------------------------------------------
// [ground]
// ---------------------------------------------------------------------------
// The ground height under (x, z) smoothed over radius r: the mean of the
// height samples within r, samples in the ring r..r+cell weighing less the
// further out they lie. Without samples in reach, the nearest sample's.
float camera_ground_height(const Terrain &t, float x, float z, float r);

// ---------------------------------------------------------------------------
// [orbit]
// ---------------------------------------------------------------------------
// The view of a bike from outside: behind it (local: the chase camera,
// following its velocity at speed unless rigid) or from the rig's orbit
// angle (another rider), never lower than the ground (terrain may be null)
// plus CAMERA_GROUND_CLEARANCE. The listener moves with the bike.
void orbit_view_camera(const CameraRig &c, const BikePose &pose, bool local, const ChaseSettings &s,
                       const Terrain *terrain, FrameView &out);
// One step of the orbit controls while another rider is watched (controls
// are the loop's control values, LC_*): steer turns, throttle closes in,
// front brake backs off, shift raises or lowers.
void orbit_controls(CameraRig &c, const float *controls);

// ---------------------------------------------------------------------------
// [track]
// ---------------------------------------------------------------------------
// The digit keys: 0 the free camera, 1..9 the track camera of that number,
// the last one when there are fewer.
void camera_select(CameraRig &c, int digit, int camera_count);
// One simulation step of the track-camera view: the sit control toggles
// automatic switching (on its rise through 0.5), the current camera aims at
// the target, the free camera flies (throttle, front brake) and takes the
// field of view fov. gates and gate_camera may be null (no switching).
void track_camera_step(CameraRig &c, TrackCamera *cameras, int camera_count, const GateTables *gates,
                       const int *gate_camera, const float *controls, const CameraTarget &target,
                       const Terrain *terrain, float fov);
// The view from a track or free camera (the listener stands still).
void track_camera_view(const TrackCamera &cam, FrameView &out);

// ---------------------------------------------------------------------------
// [keyframes]
// ---------------------------------------------------------------------------
// The view along a camera path at tick (count > 0): between the keyframe
// before and the first one after the tick, position and field of view
// linearly and the rotation by the shorter way (normalised); before the
// first and after the last keyframe, that keyframe. The listener stands
// still.
void keyframe_view(const CameraKeyframe *keys, int count, int tick, FrameView &out);
