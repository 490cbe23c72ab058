// The main loop's race hooks: a race set up through the loop's request on a
// stock track shows in the loop's record, steps, cycles the viewed rider and
// is torn down at shutdown.
#include "bike/pose.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "core/game.h"
#include "core/race_link.h"
#include "files/files.h"
#include "race/race.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

TEST(RaceLink, LoopRequestSetsUpStepsAndShutsDownTheRace) {
    char tmpl[] = "/tmp/quarrow-link-XXXXXX";
    setenv("XDG_DATA_HOME", mkdtemp(tmpl), 1);
    setenv("KZ_HOME", (std::string(QUARROW_BUILD_DIR) + "/data").c_str(), 1);
    file_reset();
    ASSERT_TRUE(file_locate_data());

    static GameRace race; // large: kept out of the stack
    GameHooks hooks = loop_default_hooks();
    race_link_hooks(hooks, race);
    const GameSimHooks &sim = hooks.sim;
    static GameRun g;
    memset(&g, 0, sizeof g);
    g.viewed_slot = NO_SLOT;
    // The local rider's steps go to the telemetry file, a row each.
    CommandLine cmd;
    cmdline_defaults(cmd);
    std::string telemetry = std::string(tmpl) + "/ride.csv";
    cmd.telemetry = telemetry.c_str();
    g.cmd = &cmd;
    int grid[RIDER_SLOTS] = {GATE_HUMAN, GATE_ROBOT, GATE_ROBOT_4STROKE};
    LoopRaceRequest q{"tracks/practice", grid, false, false, 0, 2, 1};
    sim.race_setup(sim.ctx, g, q);

    RaceSession &r = race.race;
    ASSERT_TRUE(g.track_loaded);
    EXPECT_EQ(r.target_laps, 2);
    EXPECT_TRUE(g.slot_local[0]);
    EXPECT_TRUE(g.slot_has_bike[1]);
    EXPECT_FALSE(g.slot_local[1]);
    EXPECT_NE(strstr(r.riders[2].bike->model.id, "250"), nullptr);
    EXPECT_EQ(g.viewed_slot, 0);
    EXPECT_FALSE(g.time_trial_running);
    // The digit keys can reach the track's cameras.
    EXPECT_GT(g.track_camera_count, 0);
    EXPECT_EQ(g.track_camera_count, r.track->scenery.camera_count);
    // In the track-camera view, with switching turned on (sit), the chosen
    // camera turns to the viewed rider within a few seconds of steps.
    {
        g.view_mode = TrackCameraView;
        g.track_camera = 0;
        float values[LOOP_CONTROLS] = {};
        values[LC_SIT] = 1.0f;
        for (int i = 0; i < 5 * TICKS_PER_SECOND; i++) race_link_camera_step(race, g, values);
        const TrackCamera &cam = r.track->scenery.cameras[0];
        BikePose p;
        bike_pose(*r.riders[g.viewed_slot].bike, p);
        float yaw = std::atan2(p.position[PoseFrame][0] - cam.position[0], p.position[PoseFrame][2] - cam.position[2]);
        EXPECT_NEAR(cam.yaw, yaw, 0.1f); // from 2.3 rad away (the camera starts facing +z)
        EXPECT_EQ(g.track_camera, 0);
        g.view_mode = RiderView;
    }

    ControlInputs c;
    controls_clear(c);
    c.clutch = 1;
    c.throttle = 0.5f;
    sim.set_local_controls(sim.ctx, g, c);
    for (int i = 0; i < 10; i++) sim.race_step(sim.ctx, g);
    EXPECT_EQ(r.tick, 10);
    EXPECT_EQ(r.riders[0].bike->controls.throttle, 0.5f);
    EXPECT_FALSE(sim.race_leader_finished(sim.ctx, g));

    // Cycling the view walks the running order both ways and stops at its
    // ends instead of wrapping round.
    ASSERT_EQ(r.standings_count, 3);
    const int first = r.standings[0].slot, last = r.standings[2].slot;
    struct Move { int direction, viewed; } moves[] = {
        {-1, first}, {+1, r.standings[1].slot}, {+1, last}, {+1, last}, {-1, r.standings[1].slot}, {-1, first},
    };
    sim.view_cycle(sim.ctx, g, -1);
    EXPECT_EQ(g.viewed_slot, first);
    for (const Move &m : moves) {
        sim.view_cycle(sim.ctx, g, m.direction);
        EXPECT_EQ(g.viewed_slot, m.viewed) << "after " << m.direction;
    }

    sim.race_shutdown(sim.ctx, g);
    FILE *f = fopen(telemetry.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char line[1024];
    int rows = 0;
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_EQ(strncmp(line, "tick,x,y,z,", 11), 0) << line;
    while (fgets(line, sizeof line, f)) EXPECT_EQ(atoi(line), rows++) << "one row a step, in order";
    fclose(f);
    EXPECT_EQ(rows, 10);
    sim.race_lookup(sim.ctx, g);
    EXPECT_FALSE(g.track_loaded);
    EXPECT_FALSE(g.slot_has_bike[0]);
}
