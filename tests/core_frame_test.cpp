// The frame records filled from a ridden race: poses that match the bodies,
// a wheel's spin that follows the ground it rolled over, a rider skeleton
// on the bike, and the drawn and heard frames with the view, the volumes,
// the queued dirt and the changed ground.
#include "core/frame.h"

#include "ai/lines.h"
#include "bike/pose.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "core/game.h"
#include "files/files.h"
#include "race/race.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include "tests/test_files.h"

namespace {

struct DataEnvironment : ::testing::Environment {
    void SetUp() override {
        test_home("frame");
        ASSERT_TRUE(file_locate_data());
    }
};
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new DataEnvironment);

// Flat ground 256 ft square; riders line up at z = 200 facing -z.
const char *const GATES = "startinggate:\n[128 0 200] 0\n[138 0 200] 0\n"
                          "checkpoints:\n20 [128 0 100] [0 0 -1]\n20 [128 0 40] [0 0 -1]\n"
                          "firstlap: 0 1\nnormallap: 0 1\n";

// A local rider and a robot, stepped to the gate drop.
struct FrameFixture {
    Track *track;
    RaceSession *r;
    std::mt19937 rng{11};

    FrameFixture() {
        track = (Track *)calloc(1, sizeof(Track));
        scenery_init(track->scenery);
        terrain_create(track->terrain, 6, 2.0f, 0.0f);
        terrain_update_range(track->terrain);
        timing_gates_parse(track->gates, GATES, strlen(GATES), 0);
        track->loaded = true;
        r = new RaceSession;
        race_init(*r);
        r->track = track;
        int grid[RACE_SLOTS] = {GRID_HUMAN, GRID_ROBOT};
        RaceSetup a;
        memset(&a, 0, sizeof a);
        a.grid = grid;
        a.laps = 1;
        a.local_bike = "crf450(2013)";
        a.apply_setup = true;
        EXPECT_TRUE(race_setup(*r, a, rng));
        while (r->tick < r->start_tick) step(0);
    }
    ~FrameFixture() {
        race_free(*r);
        delete r;
        scenery_free(track->scenery);
        terrain_free(track->terrain);
        free(track);
    }
    void step(float throttle) {
        ControlInputs c;
        controls_clear(c);
        c.clutch = 1;
        c.throttle = throttle;
        race_set_local_controls(*r, c);
        race_step(*r);
    }
};

float distance(const float a[3], const float b[3]) {
    float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// World point of an offset in a body's own frame, straight from the bodies.
void world_point(const BikeState &b, int body, const float q[3], float out[3]) {
    const dReal *p = dBodyGetPosition(b.body[body]);
    const dReal *R = dBodyGetRotation(b.body[body]);
    for (int i = 0; i < 3; i++) out[i] = (float)(p[i] + R[i * 4] * q[0] + R[i * 4 + 1] * q[1] + R[i * 4 + 2] * q[2]);
}

FrameView test_view() {
    FrameView v = {{10, 20, 30}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 75, {1, 2, 3}, RENDER_NO_SLOT};
    return v;
}

}  // namespace

TEST(BikePose, MatchesTheBodiesRollsTheWheelAndKeepsTheRiderOnTheBike) {
    FrameFixture f;
    BikeState &b = *f.r->riders[0].bike;
    BikePose pose;
    bike_pose(b, pose);
    float spin = pose.wheel_spin[0], turned = 0, rolled = 0;
    float last[3];
    memcpy(last, pose.position[PoseFrontWheel], sizeof last);
    for (int i = 0; i < 3 * TICKS_PER_SECOND; i++) {
        f.step(0.5f);
        bike_pose(b, pose);
        float d = pose.wheel_spin[0] - spin;
        turned += d > (float)M_PI ? d - 2 * (float)M_PI : (d < -(float)M_PI ? d + 2 * (float)M_PI : d);
        spin = pose.wheel_spin[0];
        float dx = pose.position[PoseFrontWheel][0] - last[0], dz = pose.position[PoseFrontWheel][2] - last[2];
        rolled += std::sqrt(dx * dx + dz * dz);
        memcpy(last, pose.position[PoseFrontWheel], sizeof last);
    }
    ASSERT_GT(rolled, 20.0f) << "the bike rode off";
    // The front wheel rolls freely: it turns (backwards about its axle) by
    // the distance over its radius, a little more as the tyre gives.
    float radius = b.model.front_wheel.ring_radius + b.model.front_wheel.tube_radius;
    EXPECT_LT(turned, 0.0f);
    EXPECT_NEAR(-turned * radius / rolled, 1.0f, 0.02f);

    for (int k = 0; k < BIKE_BODIES; k++) {
        SCOPED_TRACE(k);
        const dReal *p = dBodyGetPosition(b.body[k]), *R = dBodyGetRotation(b.body[k]), *v = dBodyGetLinearVel(b.body[k]);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(pose.position[k][i], (float)p[i]);
            EXPECT_EQ(pose.velocity[k][i], (float)v[i]);
            for (int j = 0; j < 3; j++) EXPECT_EQ(pose.rotation[k][i * 3 + j], (float)R[i * 4 + j]);
        }
    }
    EXPECT_EQ(pose.engine_speed, b.engine.omega);
    EXPECT_GT(pose.engine_speed, 0.0f);
    EXPECT_EQ(pose.throttle, 0.5f);
    EXPECT_EQ(pose.gear, b.engine.gear);
    EXPECT_FALSE(pose.crashed);

    // The skeleton: limbs at their lengths, hands on the grips, feet on the
    // pegs, knees bent forward, everything close to the bike.
    const BikeModel &m = b.model;
    const RiderGeometry &g = m.rider;
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(s);
        float grip_local[3], grip[3], peg[3];
        for (int i = 0; i < 3; i++) grip_local[i] = g.grip[s][i] + m.frame_pos[i] - m.fork_upper_pos[i];
        world_point(b, BodyForkUpper, grip_local, grip);
        world_point(b, BodyFrame, g.foot_peg[s], peg);
        const float *shoulder = pose.points[PoseShoulderLeft + s], *hand = pose.points[PoseHandLeft + s];
        const float *hip = pose.points[PoseHipLeft + s], *foot = pose.points[PoseFootLeft + s];
        const float *elbow = pose.points[PoseElbowLeft + s], *knee = pose.points[PoseKneeLeft + s];
        EXPECT_LT(distance(hand, grip), 1e-4f);
        EXPECT_LT(distance(foot, peg), 1e-4f);
        EXPECT_NEAR(distance(elbow, shoulder), g.upper_arm, 1e-3f);
        EXPECT_NEAR(distance(knee, hip), g.thigh, 1e-3f);
        // Left points lie left of the frame (-x of the frame body), right ones right.
        float side = s == 0 ? -1.0f : 1.0f;
        const float *x_axis = pose.rotation[PoseFrame];
        for (const float *pt : {shoulder, hand, hip, foot, elbow, knee}) {
            float rel[3] = {pt[0] - pose.position[PoseFrame][0], pt[1] - pose.position[PoseFrame][1],
                            pt[2] - pose.position[PoseFrame][2]};
            EXPECT_GT(side * (rel[0] * x_axis[0] + rel[1] * x_axis[3] + rel[2] * x_axis[6]), 0.0f);
            EXPECT_LT(distance(pt, pose.position[PoseFrame]), 5.0f);
        }
        // Forward is the frame's -z axis: the knee sits ahead of the hip-foot line.
        float fwd[3] = {-x_axis[2], -x_axis[5], -x_axis[8]};
        float mid[3] = {(hip[0] + foot[0]) / 2, (hip[1] + foot[1]) / 2, (hip[2] + foot[2]) / 2};
        EXPECT_GT((knee[0] - mid[0]) * fwd[0] + (knee[1] - mid[1]) * fwd[1] + (knee[2] - mid[2]) * fwd[2], 0.1f);
    }
    const float *head = pose.points[PoseHead];
    EXPECT_GT(head[1], pose.points[PoseShoulderLeft][1]);
    EXPECT_GT(pose.points[PoseShoulderLeft][1], pose.points[PoseHipLeft][1]);

    // Thrown off: the feet are where they fell and no limb reaches further
    // than its length.
    rider_fall_start(b);
    for (int i = 0; i < TICKS_PER_SECOND; i++) f.step(0);
    bike_pose(b, pose);
    ASSERT_TRUE(pose.crashed);
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(s);
        EXPECT_LT(distance(pose.points[PoseFootLeft + s], b.control.feet[s].pos), 1e-4f);
        EXPECT_LE(distance(pose.points[PoseHandLeft + s], pose.points[PoseShoulderLeft + s]),
                  g.upper_arm + g.forearm + 1e-4f);
        EXPECT_LE(distance(pose.points[PoseFootLeft + s], pose.points[PoseHipLeft + s]), g.thigh + g.shin + 1e-4f);
        EXPECT_NEAR(distance(pose.points[PoseElbowLeft + s], pose.points[PoseShoulderLeft + s]), g.upper_arm, 1e-3f);
    }
}

TEST(FrameRecords, CarryTheRidersTheViewTheVolumesAndTheQueues) {
    FrameFixture f;
    for (int i = 0; i < TICKS_PER_SECOND; i++) f.step(1.0f);
    RaceSession &r = *f.r;

    static GameRun g;
    memset(&g, 0, sizeof g);
    g.viewed_slot = 0;
    g.menu = MENU_NONE;
    g.draw_width = 800;
    g.draw_height = 600;
    g.game_clock = 12.5;
    FrameView view = test_view();

    // Dirt queued by the wheels, and ground dug at (100, 150) and handed over.
    static ParticleQueue queue;
    queue.count = 0;
    RoostParams roost;
    roost_defaults(roost);
    for (int i = 0; i < 3; i++) {
        float p[3] = {1.0f * i, 2, 3}, v[3] = {0, 5, 0};
        ASSERT_TRUE(particle_queue_spawn(&queue, p, v, roost));
    }
    terrain_brush(r.track->terrain, 100, 150, 3, -0.5f);
    terrain_frame_update(r.track->terrain);

    static Config cfg;
    config_defaults(cfg);
    CommandLine cmd;
    cmdline_defaults(cmd);
    cmd.novertexarrays = true;
    RenderSettings settings;
    render_settings_fill(settings, config_derive(cfg), cfg, cmd);

    static RenderFrame rf;
    frame_fill_render(rf, r, g, view, settings, &queue);
    EXPECT_EQ(rf.track, r.track);
    EXPECT_EQ(rf.tick, r.tick);
    EXPECT_EQ(rf.width, 800);
    EXPECT_EQ(rf.height, 600);
    EXPECT_EQ(rf.viewed_slot, 0);
    EXPECT_EQ(rf.local_slot, 0);
    EXPECT_EQ(memcmp(rf.camera.rotation, view.rotation, sizeof view.rotation), 0);
    EXPECT_EQ(rf.camera.position[2], 30.0f);
    EXPECT_EQ(rf.camera.fov, 75.0f);
    EXPECT_FALSE(rf.settings.vertex_arrays);
    EXPECT_EQ(rf.settings.ghost_fade_distance, (float)cfg.ghost_fade_distance.value);

    ASSERT_EQ(rf.rider_count, 2);
    const int kinds[2] = {LocalRider, AIRider};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const RenderRider &rr = rf.riders[i];
        const BikeState &b = *r.riders[i].bike;
        EXPECT_EQ(rr.slot, i);
        EXPECT_EQ(rr.kind, kinds[i]);
        EXPECT_STREQ(rr.number, r.riders[i].number);
        EXPECT_STREQ(rr.model, b.model.id);
        EXPECT_EQ(rr.pose.position[PoseRider][1], (float)dBodyGetPosition(b.body[BodyRider])[1]);
    }

    ASSERT_EQ(rf.particle_count, 3);
    EXPECT_EQ(rf.particles[2].position[0], 2.0f);
    EXPECT_EQ(rf.particles[1].params, &roost);
    EXPECT_EQ(queue.count, 0) << "the frame takes the queued particles";
    ASSERT_GE(rf.terrain_update_count, 1);
    bool covered = false;
    for (int i = 0; i < rf.terrain_update_count; i++) {
        const TerrainRect &t = rf.terrain_updates[i];
        covered = covered || (t.i0 <= 50 && 50 <= t.i1 && t.j0 <= 75 && 75 <= t.j1);
    }
    EXPECT_TRUE(covered) << "the dug sample (50, 75) is handed to the drawing";

    // Nothing new: no particles, and no ground once the next hand-over is empty.
    terrain_frame_update(r.track->terrain);
    frame_fill_render(rf, r, g, view, settings, &queue);
    EXPECT_EQ(rf.particle_count, 0);
    EXPECT_EQ(rf.terrain_update_count, 0);

    // Sound: the viewed rider at the frame volume, the robot at the
    // competitors' share of it, absent riders silent, empty slots absent.
    static SoundFrame sf;
    bool absent[RACE_SLOTS] = {};
    frame_fill_sound(sf, r, g, view, 8, 5, absent);
    EXPECT_EQ(memcmp(sf.listener.velocity, view.velocity, sizeof view.velocity), 0);
    EXPECT_EQ(memcmp(sf.listener.position, view.eye, sizeof view.eye), 0);
    EXPECT_EQ(sf.viewed_slot, 0);
    EXPECT_FLOAT_EQ(sf.riders[0].volume, 0.8f);
    EXPECT_FLOAT_EQ(sf.riders[1].volume, 0.4f);
    EXPECT_FALSE(sf.riders[2].present);
    const BikeState &b = *r.riders[0].bike;
    EXPECT_TRUE(sf.riders[0].present);
    EXPECT_EQ(sf.riders[0].engine_speed, b.engine.omega);
    EXPECT_GT(sf.riders[0].engine_speed, 0.0f);
    EXPECT_EQ(sf.riders[0].throttle, 1.0f);
    EXPECT_EQ(sf.riders[0].position[2], (float)dBodyGetPosition(b.body[BodyFrame])[2]);
    EXPECT_EQ(sf.riders[0].velocity[2], (float)dBodyGetLinearVel(b.body[BodyFrame])[2]);
    EXPECT_LT(sf.riders[0].velocity[2], -5.0f) << "riding off toward -z";

    absent[1] = true;
    g.paused = false;
    frame_fill_sound(sf, r, g, view, 8, 5, absent);
    EXPECT_EQ(sf.riders[1].volume, 0.0f);
    EXPECT_TRUE(sf.riders[1].present);
    g.paused = true;
    frame_fill_sound(sf, r, g, view, 8, 5, nullptr);
    EXPECT_EQ(sf.riders[0].volume, 0.0f) << "paused is silent";
}

// At debug level 2 the frame points at the robots' riding lines: every line
// of two points or more, in slot order, as many as the table holds.
TEST(FrameRecords, PointAtTheRidingLinesTheTableHolds) {
    LineStore store{};
    lines_store_init(store, 1, 1);
    const LinePoint pts[3] = {{1, 2, 3, 10, 0}, {4, 5, 6, 10, 0}, {7, 8, 9, 10, 0}};
    line_set_points(lines_slot(store, 0, 0), pts, 3);
    line_set_points(lines_slot(store, 0, 4), pts, 1); // a single point draws nothing
    line_set_points(lines_slot(store, 1, 2), pts + 1, 2);
    static RenderFrame f;
    RenderLine table[2];
    struct Case { int capacity, lines; } cases[] = {{2, 2}, {1, 1}, {0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.capacity);
        frame_fill_lines(f, store, table, c.capacity);
        ASSERT_EQ(f.line_count, c.lines);
        if (c.lines == 0) continue;
        EXPECT_EQ(f.lines, table);
        EXPECT_EQ(f.lines[0].count, 3);
        const char *second = (const char *)f.lines[0].points + f.lines[0].stride;
        EXPECT_EQ(((const float *)second)[2], 6.0f) << "the second point's z";
    }
    EXPECT_EQ(f.lines[1].count, 2);
    EXPECT_EQ(f.lines[1].points[0], 4.0f);
    lines_store_free(store);
}
