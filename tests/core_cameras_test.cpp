// The outside cameras: the chase camera's direction by speed, the ground it
// keeps above, the orbit camera, camera choice by digit and by gate, the
// aiming of fixed cameras and the free camera's flight.
#include "core/cameras.h"

#include "bike/pose.h"
#include "core/game.h"
#include "files/toolkit.h"
#include "track/gates.h"
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A 5 x 5 sample grid, 4 ft apart, with heights from a function.
struct SmallGround {
    std::vector<float> heights;
    Terrain t;
    template <class F> explicit SmallGround(F height) : heights(25) {
        std::memset(&t, 0, sizeof t);
        t.samples = 5;
        t.cell_size = 4.0f;
        for (int j = 0; j < 5; j++)
            for (int i = 0; i < 5; i++) heights[j * 5 + i] = height(i, j);
        t.heights = heights.data();
    }
};

// A bike at (50, 0, 50), upright, facing -z, moving with velocity v.
BikePose bike_at(float vx, float vz) {
    BikePose p;
    std::memset(&p, 0, sizeof p);
    p.position[PoseFrame][0] = 50.0f;
    p.position[PoseFrame][2] = 50.0f;
    p.rotation[PoseFrame][0] = p.rotation[PoseFrame][4] = p.rotation[PoseFrame][8] = 1.0f;
    p.velocity[PoseFrame][0] = vx;
    p.velocity[PoseFrame][2] = vz;
    return p;
}

// The view's looking direction (its -z column).
void looking(const FrameView &v, float dir[3]) {
    for (int i = 0; i < 3; i++) dir[i] = -v.rotation[i * 3 + 2];
}

}  // namespace

TEST(Cameras, GroundUnderACameraIsSmoothedOverItsRadius) {
    SmallGround flat([](int, int) { return 7.0f; });
    EXPECT_FLOAT_EQ(camera_ground_height(flat.t, 8.0f, 8.0f, 10.0f), 7.0f);
    // Heights rising with the column: a mean over a window symmetric about
    // the middle column is that column's height; far off the grid only the
    // nearest sample counts.
    SmallGround slope([](int i, int) { return (float)i; });
    EXPECT_NEAR(camera_ground_height(slope.t, 8.0f, 8.0f, 5.0f), 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(camera_ground_height(slope.t, 500.0f, 8.0f, 10.0f), 4.0f);
    // A lone peak pulls the smoothed height up less the further it lies.
    SmallGround peak([](int i, int j) { return i == 2 && j == 2 ? 100.0f : 0.0f; });
    float near = camera_ground_height(peak.t, 8.0f, 8.0f, 4.0f);
    float ring = camera_ground_height(peak.t, 3.0f, 8.0f, 4.0f);
    EXPECT_GT(near, ring);
    EXPECT_GT(ring, 0.0f);
    EXPECT_FLOAT_EQ(camera_ground_height(peak.t, 0.0f, 0.0f, 4.0f), 0.0f);
}

TEST(Cameras, ChaseCameraFollowsTheBodyAtLowSpeedAndTheVelocityAtSpeed) {
    CameraRig rig;
    camera_rig_init(rig);
    rig.chase_center[1] = rig.chase_center[2] = 0.0f;  // look at the bike's origin
    struct Case {
        float vx, vz;
        bool rigid;
        float dx, dz;  // expected horizontal direction from eye to bike
    } cases[] = {
        {30.0f, 0.0f, false, 1.0f, 0.0f},    // speed 30 exactly: the velocity
        {9.9f, 0.0f, false, 0.0f, -1.0f},    // below 10: the body
        {40.0f, 0.0f, true, 0.0f, -1.0f},    // rigid: always the body
        {20.0f, 0.0f, false, 10.0f / std::sqrt(100.25f), -0.5f / std::sqrt(100.25f)},  // half way
    };
    ChaseSettings s{10.0f, 5.0f, false, 70.0f};
    for (const Case &c : cases) {
        s.rigid = c.rigid;
        FrameView v;
        orbit_view_camera(rig, bike_at(c.vx, c.vz), true, s, nullptr, v);
        SCOPED_TRACE(c.vx);
        EXPECT_NEAR((50.0f - v.eye[0]) / 10.0f, c.dx, 1e-4f);
        EXPECT_NEAR((50.0f - v.eye[2]) / 10.0f, c.dz, 1e-4f);
        EXPECT_FLOAT_EQ(v.eye[1], 5.0f);
        EXPECT_FLOAT_EQ(v.fov, 70.0f);
        EXPECT_FLOAT_EQ(v.velocity[0], c.vx);
        // It looks at the bike.
        float dir[3];
        looking(v, dir);
        float to[3] = {50.0f - v.eye[0], -v.eye[1], 50.0f - v.eye[2]};
        normalise3(to);
        EXPECT_NEAR(dot3(dir, to), 1.0f, 1e-5f);
    }
}

TEST(Cameras, OrbitCameraCirclesAnotherRiderAndStaysAboveTheGround) {
    CameraRig rig;
    camera_rig_init(rig);
    rig.chase_center[1] = rig.chase_center[2] = 0.0f;
    rig.orbit_angle = HALF_PI_F;
    ChaseSettings s{30.0f, 20.0f, false, 60.0f};  // the chase settings do not apply
    FrameView v;
    orbit_view_camera(rig, bike_at(0, 0), false, s, nullptr, v);
    EXPECT_NEAR(v.eye[0], 60.0f, 1e-4f);
    EXPECT_NEAR(v.eye[2], 50.0f, 1e-4f);
    EXPECT_FLOAT_EQ(v.eye[1], 5.0f);
    // A hill where the camera would stand lifts it to the ground + 5.
    SmallGround hill([](int, int) { return 100.0f; });
    orbit_view_camera(rig, bike_at(0, 0), false, s, &hill.t, v);
    EXPECT_FLOAT_EQ(v.eye[1], 105.0f);

    // Steering turns and wraps, the throttle closes in no nearer than 0.25.
    float controls[LOOP_CONTROLS] = {};
    controls[LC_STEER] = 1.0f;
    controls[LC_THROTTLE] = 1.0f;
    rig.orbit_angle = PI_F - 0.001f;
    rig.orbit_distance = 0.26f;
    orbit_controls(rig, controls);
    orbit_controls(rig, controls);
    EXPECT_LT(rig.orbit_angle, 0.0f);
    EXPECT_FLOAT_EQ(rig.orbit_distance, 0.25f);
}

TEST(Cameras, DigitKeysChooseTheFreeOrATrackCamera) {
    struct Case {
        int digit, count, current;
    } cases[] = {{0, 3, FREE_CAMERA}, {1, 3, 0}, {3, 3, 2}, {9, 3, 2}, {4, 0, FREE_CAMERA}};
    for (const Case &c : cases) {
        CameraRig rig;
        camera_rig_init(rig);
        camera_select(rig, c.digit, c.count);
        EXPECT_EQ(rig.current, c.current) << c.digit << " of " << c.count;
    }
}

TEST(Cameras, AutomaticSwitchingFollowsTheGatesPassed) {
    GateTables gates;
    gate_tables_clear(gates);
    gates.gate_count = 3;
    const int first[] = {0, 1 + GATE_UNCOUNTED, 2}, normal[] = {1 + GATE_UNCOUNTED, 2};
    std::memcpy(gates.first_lap, first, sizeof first);
    std::memcpy(gates.normal_lap, normal, sizeof normal);
    gates.first_lap_count = 3, gates.first_lap_counted = 2;
    gates.normal_lap_count = 2, gates.normal_lap_counted = 1;
    int gate_camera[GATE_CAMERA_TABLE];
    for (int &g : gate_camera) g = -1;
    gate_camera[0] = 0, gate_camera[1] = 1, gate_camera[2] = 2;
    TrackCamera cams[3] = {};
    for (int i = 0; i < 3; i++) cams[i].position[0] = 100.0f * (float)i, cams[i].fov = 90.0f;

    CameraTarget target{true, {0, 0, 50}, {0, 0, 0}, 0};
    float controls[LOOP_CONTROLS] = {};
    CameraRig rig;
    camera_rig_init(rig);
    rig.current = 0;
    controls[LC_SIT] = 1.0f;  // rising through 0.5 turns switching on
    struct Step {
        int gates_passed, current;
    } steps[] = {{1, 0}, {2, 1}, {3, 2}, {4, 1}, {5, 2}};  // positions 3, 4 wrap into the normal lap
    for (const Step &s : steps) {
        target.gates_passed = s.gates_passed;
        track_camera_step(rig, cams, 3, &gates, gate_camera, controls, target, nullptr, 60.0f);
        EXPECT_TRUE(rig.auto_switch);  // held, not toggled again
        EXPECT_EQ(rig.current, s.current) << s.gates_passed;
    }
    // Switching to a camera turns it straight at the rider.
    float want = std::atan2(0.0f - 200.0f, 50.0f);
    EXPECT_NEAR(cams[2].yaw, want, 0.05f);
    // A rig whose free camera nobody placed starts on the camera of the
    // rider's last gate, turned at the rider, rather than at the map's corner.
    CameraRig fresh;
    camera_rig_init(fresh);
    float rest[LOOP_CONTROLS] = {};
    target.gates_passed = 2;
    track_camera_step(fresh, cams, 3, &gates, gate_camera, rest, target, nullptr, 60.0f);
    EXPECT_EQ(fresh.current, 1);
    EXPECT_NEAR(cams[1].yaw, std::atan2(0.0f - 100.0f, 50.0f), 0.05f);
    // The free camera, once chosen, is never switched away from.
    camera_select(rig, 0, 3);
    target.gates_passed = 2;
    track_camera_step(rig, cams, 3, &gates, gate_camera, controls, target, nullptr, 60.0f);
    EXPECT_EQ(rig.current, FREE_CAMERA);
    // A second press turns switching off.
    controls[LC_SIT] = 0.0f;
    track_camera_step(rig, cams, 3, &gates, gate_camera, controls, target, nullptr, 60.0f);
    controls[LC_SIT] = 1.0f;
    track_camera_step(rig, cams, 3, &gates, gate_camera, controls, target, nullptr, 60.0f);
    EXPECT_FALSE(rig.auto_switch);
}

TEST(Cameras, AFixedCameraTurnsOntoAMovingRiderAndKeepsItInView) {
    TrackCamera cam = {};
    cam.yaw = 1.0f;  // looking well away
    cam.fov = 90.0f;
    CameraRig rig;
    camera_rig_init(rig);
    rig.auto_switch = true;
    rig.current = 0;
    float controls[LOOP_CONTROLS] = {};
    // A rider crossing in front at 40 ft/s, 100 ft away, seen for 3 s.
    CameraTarget target{true, {-60, 10, 100}, {40, 0, 0}, 0};
    for (int step = 0; step < 3 * TICKS_PER_SECOND; step++) {
        track_camera_step(rig, &cam, 1, nullptr, nullptr, controls, target, nullptr, 60.0f);
        for (int i = 0; i < 3; i++) target.position[i] += target.velocity[i] * STEP_SECONDS_F;
    }
    FrameView v;
    track_camera_view(cam, v);
    float dir[3], to[3] = {target.position[0], target.position[1], target.position[2]};
    looking(v, dir);
    normalise3(to);
    EXPECT_GT(dot3(dir, to), std::cos(0.1f));  // within about 6 degrees
}

TEST(Cameras, FreeCameraSpeedsUpWithThrottleAndCoastsToAStop) {
    CameraRig rig;
    camera_rig_init(rig);
    float controls[LOOP_CONTROLS] = {};
    CameraTarget none{};
    controls[LC_THROTTLE] = 1.0f;
    for (int i = 0; i < 10 * TICKS_PER_SECOND; i++)
        track_camera_step(rig, nullptr, 0, nullptr, nullptr, controls, none, nullptr, 75.0f);
    EXPECT_NEAR(rig.free_speed, 100.0f - 60.0f / 128.0f, 1e-3f);  // capped, then eased
    EXPECT_GT(rig.free.position[2], 500.0f);                    // yaw 0 flies along +z
    EXPECT_FLOAT_EQ(rig.free.fov, 75.0f);
    controls[LC_THROTTLE] = 0.0f;
    rig.free_speed = 0.5f;
    track_camera_step(rig, nullptr, 0, nullptr, nullptr, controls, none, nullptr, 75.0f);
    EXPECT_FLOAT_EQ(rig.free_speed, 0.5f - 60.0f / 128.0f);
    track_camera_step(rig, nullptr, 0, nullptr, nullptr, controls, none, nullptr, 75.0f);
    EXPECT_EQ(rig.free_speed, 0.0f);  // stops at zero, no reversing
    // Flying into a hill keeps it 2 ft above the smoothed ground.
    SmallGround hill([](int, int) { return 30.0f; });
    rig.free.position[0] = rig.free.position[1] = rig.free.position[2] = 8.0f;
    rig.free_speed = 50.0f;
    track_camera_step(rig, nullptr, 0, nullptr, nullptr, controls, none, &hill.t, 75.0f);
    EXPECT_FLOAT_EQ(rig.free.position[1], 32.0f);
}

// The camera path: halfway between two keyframes the camera stands halfway
// with the field of view between, turned halfway by the shorter way (a
// quaternion and its negation are the same turn); before the first and
// after the last keyframe it holds there.
TEST(KeyframeView, InterpolatesBetweenKeyframesAndHoldsAtTheEnds) {
    const float s = std::sqrt(0.5f);
    // 0: no turn; 1: a quarter turn about y written with the opposite sign.
    const CameraKeyframe keys[2] = {{{0, 10, 0}, {0, 0, 0, 1}, 60, 128},
                                    {{20, 10, -40}, {0, -s, 0, -s}, 90, 256}};
    FrameView v;
    keyframe_view(keys, 2, 192, v);
    EXPECT_NEAR(v.eye[0], 10, 1e-4f);
    EXPECT_NEAR(v.eye[2], -20, 1e-4f);
    EXPECT_NEAR(v.fov, 75, 1e-4f);
    // An eighth of a turn about y, first and third rows negated.
    const float c = std::cos(0.3926991f * 2), n = std::sin(0.3926991f * 2);
    const float want[9] = {-c, 0, -n, 0, 1, 0, n, 0, -c};
    for (int k = 0; k < 9; k++) EXPECT_NEAR(v.rotation[k], want[k], 1e-4f) << k;
    EXPECT_EQ(v.velocity[0], 0.0f);

    keyframe_view(keys, 2, 0, v);
    EXPECT_EQ(v.eye[0], 0.0f);
    EXPECT_EQ(v.fov, 60.0f);
    keyframe_view(keys, 2, 1000, v);
    EXPECT_EQ(v.eye[2], -40.0f);
    EXPECT_EQ(v.fov, 90.0f);
}
