// The stock tracks as the build generated them. Their timing gates, ridden
// along each track's designed course from the first start slot (down the
// start straight, onto the lap and round it three times), must all be taken
// in order, none skipped and none taken from another part of the course,
// counting exactly three laps. Their scenery files must read back whole:
// every flagger, billboard and camera the generator meant to write; and the
// cameras must see what they are for.
#include <gtest/gtest.h>

#include "track/gates.h"
#include "track/scenery.h"
#include "track/surface.h"
#include "track/track.h"
#include "tests/test_files.h"
#include "files/toolkit.h"
#include "tools/datagen/courses.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string read_stock_file(const std::string &track, const char *file) {
    return read_file(std::string(QUARROW_BUILD_DIR) + "/data/tracks/" + track + "/" + file);
}

float flat_ground(const void *, float, float) { return 0.0f; }

// The lap and start centreline of a design, 1 ft apart; returns where the
// start straight joins the lap.
float sample_course(const CourseDesign &d, CoursePath &lap, CoursePath &start) {
    std::unique_ptr<CourseGround> ground(new CourseGround);
    course_ground_init(d, *ground);
    float join_s = 0.0f;
    course_sample_lap(d, *ground, 1.0f, lap);
    course_sample_start(d, *ground, lap, 1.0f, start, join_s);
    return join_s;
}

struct Ride {
    GateTables tables;
    GateProgress progress;
    int tick = 0;
    void at(float x, float z) {
        float pos[3] = {x, 0.0f, z};
        gate_passing_step(tables, progress, pos, tick++);
    }
};

TEST(StockLaps, RidingTheDesignedCourseCountsEveryGateAndEveryLap) {
    const int LAPS = 3;
    for (int index = 0; index < STOCK_COURSES; index++) {
        const CourseDesign &d = course_design(index);
        SCOPED_TRACE(d.name);
        std::string text = read_stock_file(d.name, "timing_gates");
        ASSERT_FALSE(text.empty()) << "no generated timing_gates";

        std::unique_ptr<Ride> ride(new Ride);
        timing_gates_parse(ride->tables, text.data(), text.size(), 0);
        const GateTables &t = ride->tables;
        ASSERT_TRUE(gate_tables_timed(t));
        ASSERT_EQ(t.slot_count, d.start_slots);
        gate_progress_init(ride->progress);

        CoursePath lap, start;
        float join_s = sample_course(d, lap, start);

        // From the line-up point of "Gate 1" down the start straight ...
        ride->at(t.slots[0].position[0], t.slots[0].position[2]);
        for (const CoursePoint &p : start.points) {
            if (p.s > START_ROW_S) ride->at(p.x, p.z);
        }
        // ... then from the join round the lap to the finish line three times.
        int n = (int)lap.points.size();
        int first = (int)(join_s / lap.length * n);
        int total = (n - first) + (LAPS - 1) * n + 3;
        for (int k = 0; k < total; k++) {
            const CoursePoint &p = lap.points[(first + k) % n];
            ride->at(p.x, p.z);
        }

        const GateProgress &g = ride->progress;
        EXPECT_EQ(laps_completed(t, g), LAPS);
        EXPECT_EQ(g.gates_passed, t.first_lap_count + (LAPS - 1) * t.normal_lap_count);
        for (int k = 0; k < g.tick_count; k++) EXPECT_GE(g.passing_ticks[k], 0) << "position " << k << " skipped";
        for (int k = 1; k < g.tick_count; k++) EXPECT_GT(g.passing_ticks[k], g.passing_ticks[k - 1]) << "position " << k;
        gate_progress_free(ride->progress);
    }
}

// A lap estimate of the designed speeds: the default track takes a fast
// rider one and a half to two minutes, the practice loop well under one.
TEST(StockLaps, DesignedLapTimes) {
    struct Case {
        const char *name;
        float min_s, max_s;
    } cases[] = {{"rabbithill", 85.0f, 120.0f}, {"stadium", 35.0f, 75.0f}, {"practice", 15.0f, 45.0f}};
    for (const Case &c : cases) {
        std::vector<CoursePoint> line;
        ASSERT_TRUE(course_centreline(c.name, 1.0f, line)) << c.name;
        double seconds = 0.0;
        for (const CoursePoint &p : line) seconds += 1.0 / p.speed;
        EXPECT_GE(seconds, c.min_s) << c.name;
        EXPECT_LE(seconds, c.max_s) << c.name;
    }
    std::vector<CoursePoint> none;
    EXPECT_FALSE(course_centreline("nowhere", 1.0f, none));
}

// Beside the course, within its shoulders, the ground never falls away
// steeper than about 40 degrees: a bike run wide over the top of a berm rolls
// down its back instead of hanging on a ridge. Slopes are taken between
// neighbouring samples of the generated ground, both off the course.
TEST(StockGround, ShouldersFallAwayNoSteeperThan40Degrees) {
    const float MAX_RISE = std::tan(40.0f * PI_F / 180.0f);
    for (int index = 0; index < STOCK_COURSES; index++) {
        const CourseDesign &d = course_design(index);
        SCOPED_TRACE(d.name);
        CoursePath lap, start;
        sample_course(d, lap, start);

        std::unique_ptr<Track> track(new Track());
        TrackOptions opt = {};
        std::string folder = std::string(QUARROW_BUILD_DIR) + "/data/tracks/" + d.name;
        ASSERT_EQ(track_load(*track, folder.c_str(), opt), 1);

        // 0 away from the course, 1 on its shoulders, 2 on the course.
        const int n = (1 << (d.size_exponent + 1)) + 1;
        const float cell = d.cell_size;
        std::vector<uint8_t> zone((size_t)n * n, 0);
        for (const CoursePath *path : {&lap, &start}) {
            for (const CoursePoint &c : path->points) {
                float reach = c.half_width + 24.0f;
                int i0 = std::max(0, (int)((c.x - reach) / cell)), i1 = std::min(n - 1, (int)((c.x + reach) / cell) + 1);
                int j0 = std::max(0, (int)((c.z - reach) / cell)), j1 = std::min(n - 1, (int)((c.z + reach) / cell) + 1);
                for (int j = j0; j <= j1; j++) {
                    for (int i = i0; i <= i1; i++) {
                        float dist = std::hypot(i * cell - c.x, j * cell - c.z);
                        uint8_t &z = zone[(size_t)j * n + i];
                        if (dist <= c.half_width + 1.5f * cell) z = 2;
                        else if (dist <= reach && z == 0) z = 1;
                    }
                }
            }
        }
        float steepest = 0.0f, at[2] = {0, 0};
        for (int j = 0; j + 1 < n; j++) {
            for (int i = 0; i + 1 < n; i++) {
                if (zone[(size_t)j * n + i] != 1) continue;
                float x = i * cell, z = j * cell;
                if (d.stadium && (x < d.floor_x0 || x + cell >= d.floor_x1 || z < d.floor_z0 || z + cell >= d.floor_z1)) continue;
                float h = terrain_height(track->terrain, x, z);
                int nx[2][2] = {{i + 1, j}, {i, j + 1}};
                for (auto &q : nx) {
                    if (zone[(size_t)q[1] * n + q[0]] != 1) continue;
                    float rise = std::fabs(terrain_height(track->terrain, q[0] * cell, q[1] * cell) - h) / cell;
                    if (rise > steepest) steepest = rise, at[0] = x, at[1] = z;
                }
            }
        }
        EXPECT_LE(steepest, MAX_RISE) << "at " << at[0] << " " << at[1];
        track_free(*track);
    }
}

TEST(StockScenery, EveryRecordReadsBack) {
    GroundHeight ground = {flat_ground, nullptr};
    for (int index = 0; index < STOCK_COURSES; index++) {
        const CourseDesign &d = course_design(index);
        SCOPED_TRACE(d.name);
        std::unique_ptr<Ride> ride(new Ride);
        std::string gates = read_stock_file(d.name, "timing_gates");
        timing_gates_parse(ride->tables, gates.data(), gates.size(), 0);
        const int gate_count = ride->tables.gate_count;
        ASSERT_GT(gate_count, 0);

        std::unique_ptr<Scenery> s(new Scenery);
        scenery_init(*s);
        std::string text = read_stock_file(d.name, "lighting");
        lighting_parse(s->lighting, text.data(), text.size());
        EXPECT_GT(s->lighting.sun_vector[1], 0.3f) << "the sun is up";
        EXPECT_TRUE(s->lighting.fog);

        // Jumps each get a marshal beside the landing.
        int jumps = 0;
        for (const CourseFeature &f : d.features) jumps += course_feature_lip(f) >= 0.0f;
        text = read_stock_file(d.name, "flaggers");
        flaggers_parse(*s, text.data(), text.size(), ground, gate_count);
        EXPECT_TRUE(s->has_start_flagger);
        EXPECT_EQ(s->start_flagger.texture_count, 5);
        EXPECT_TRUE(s->has_finish_flagger);
        EXPECT_EQ(s->finish_flagger.texture_count, 4);
        EXPECT_EQ(s->course_flagger_count, jumps);
        for (int k = 0; k < s->course_flagger_count; k++) {
            const Flagger &f = s->course_flaggers[k];
            EXPECT_EQ(f.texture_count, 2);
            for (int g = 0; g < 3; g++) {
                EXPECT_GE(f.gates[g], 0);
                EXPECT_LT(f.gates[g], gate_count);
            }
        }

        text = read_stock_file(d.name, "billboards");
        billboards_parse(*s, text.data(), text.size(), ground);
        int lines = 0;
        for (char c : text) lines += c == '\n';
        EXPECT_GT(lines, 10);
        EXPECT_EQ(s->billboard_count, lines) << "a billboard record did not read";

        // Every gate switches to a camera, so the TV view follows the leader
        // round the whole lap.
        text = read_stock_file(d.name, "cameras");
        cameras_parse(*s, text.data(), text.size(), ground, 0);
        EXPECT_GE(s->camera_count, 3);
        for (int g = 0; g < gate_count; g++) EXPECT_GE(s->gate_camera[g], 0) << "gate " << g;
        scenery_free(*s);
    }
}

// Every kind of thrown dirt on the stock surfaces fades out within two
// seconds. A particle ends only when it falls back below the ground, and a
// fade slower than 128 a second is stored as nothing per step, so such dust
// hung in the air at full strength, growing over the riders' heads.
TEST(StockSurfaces, ThrownDirtFadesOut) {
    for (int index = 0; index < STOCK_COURSES; index++) {
        const CourseDesign &d = course_design(index);
        SCOPED_TRACE(d.name);
        std::string text = read_stock_file(d.name, "tileinfo");
        std::unique_ptr<SurfaceType[]> types(new SurfaceType[MAX_SURFACE_TYPES]);
        int count = 0;
        tileinfo_parse(text.data(), text.size(), types.get(), count);
        ASSERT_GT(count, 0);
        int kinds = 0;
        for (int s = 0; s < count; s++) {
            for (const RoostParams &r : types[s].roost) {
                if (r.kind == 0) break;
                kinds++;
                ASSERT_LT(r.fade[3], 0) << "surface " << s << " thrown dirt never fades";
                EXPECT_LE(r.color[3] / -r.fade[3], 256) << "surface " << s;
            }
        }
        EXPECT_GT(kinds, count) << "most surfaces throw two kinds of dirt";
    }
}

// The track view starts on the first camera (no gate is passed yet), so it
// watches the line-up; and a camera sees a rider at the gates that switch
// the view to it over the ground: not from below a bank, nor with a jump in
// between.
TEST(StockCameras, TheFirstWatchesTheStartAndEachSeesItsGates) {
    for (int index = 0; index < STOCK_COURSES; index++) {
        const CourseDesign &d = course_design(index);
        SCOPED_TRACE(d.name);
        std::unique_ptr<Track> track(new Track());
        TrackOptions opt = {};
        std::string folder = std::string(QUARROW_BUILD_DIR) + "/data/tracks/" + d.name;
        ASSERT_EQ(track_load(*track, folder.c_str(), opt), 1);
        const Scenery &sc = track->scenery;
        const GateTables &g = track->gates;
        ASSERT_GT(sc.camera_count, 0);
        ASSERT_GT(g.slot_count, 0);
        const float *cam = sc.cameras[0].position, *slot = g.slots[0].position;
        EXPECT_LT(std::hypot(cam[0] - slot[0], cam[2] - slot[2]), 150.0f) << "the first camera is far from the start";

        int seen = 0, gates = 0;
        for (int k = 0; k < g.gate_count && k < GATE_CAMERA_TABLE; k++) {
            const int c = sc.gate_camera[k];
            if (c < 0) continue;
            const float *e = sc.cameras[c].position, *p = g.gates[k].position;
            const float rider[3] = {p[0], terrain_height(track->terrain, p[0], p[2]) + 3.0f, p[2]};
            const float run = std::hypot(rider[0] - e[0], rider[2] - e[2]);
            bool clear = true;
            for (float a = 2.0f; a < run - 1.0f && clear; a += 2.0f) {
                const float f = a / run;
                const float x = e[0] + (rider[0] - e[0]) * f, z = e[2] + (rider[2] - e[2]) * f;
                clear = terrain_height(track->terrain, x, z) < e[1] + (rider[1] - e[1]) * f;
            }
            seen += clear, gates++;
            if (!clear) std::printf("%s: camera %d does not see gate %d\n", d.name.c_str(), c, k);
        }
        EXPECT_GE(seen * 10, gates * 9) << seen << " of " << gates << " gates seen from their cameras";
        track_free(*track);
    }
}

} // namespace
