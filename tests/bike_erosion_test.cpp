// The ground giving way under the wheels as the physics tick runs: ridden
// over again and again with erosion on, the same strip of dirt wears into a
// rut; with erosion off the ground never changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/bike_fixture.h"

namespace {

constexpr int TICKS = 128; // per second
constexpr int PASSES = 10;

float flat(float, float) { return 0.0f; }

// 128 ft of flat dirt with 1 ft samples: the default surface, whose erosion
// values are those of plain loam, with a firm grip.
struct Dirt : BikeTestWorld {
    Dirt() : BikeTestWorld(6, 1.0f, flat)
    {
        SurfaceType &s = track->terrain.surfaces[0];
        s.friction[0][0] = 1.0f, s.friction[0][1] = 1.0f;
        s.friction[1][0] = 1.0f, s.friction[1][1] = 0.0f;
    }
    // Lowest ground along the strip the wheels ride (ft, <= 0 on flat dirt).
    float rut_bottom() const
    {
        const Terrain &t = track->terrain;
        float low = 0;
        for (int j = 20; j <= 116; j++)
            for (int i = 58; i <= 70; i++)
                low = std::min(low, terrain_sample(t, i, j));
        return low;
    }
};

void hold(BikeState &b, float throttle, float brake)
{
    bike_set_control(b, CONTROL_THROTTLE, throttle);
    bike_set_control(b, CONTROL_CLUTCH, 1);
    bike_set_control(b, CONTROL_FRONT_BRAKE, brake);
    bike_set_control(b, CONTROL_REAR_BRAKE, brake);
}

// One pass: from a standstill near the south edge, hard on the throttle in
// first gear up the strip, then braking to a stop, then left standing while
// the events it rode away from are dug. Returns the ticks ridden.
void ride_pass(Dirt &d, BikeState &b, int erode)
{
    bike_place(b, 64, 116, 0);
    for (int t = 0; t < 5 * TICKS; t++) {
        if (t < 2 * TICKS) hold(b, 0.7f, 0);
        else hold(b, 0, 0.6f);
        physics_tick(d.w, d.table, &d.track->terrain, erode);
    }
}

TEST(Erosion, RidingTheSameLoamTenTimesDeepensTheRutOnlyWithErosionOn)
{
    for (int erode : {0, 20}) {
        SCOPED_TRACE(erode);
        Dirt d;
        BikeState &b = d.add(64, 116, 0);
        std::vector<float> bottom;
        for (int pass = 0; pass < PASSES; pass++) {
            ride_pass(d, b, erode);
            ASSERT_TRUE(bike_is_finite(b));
            bottom.push_back(d.rut_bottom());
        }
        const Terrain &t = d.track->terrain;
        if (erode == 0) {
            // Not one sample moved, nothing was handed to the renderer.
            for (int k = 0; k < t.samples * t.samples; k++)
                ASSERT_EQ(t.heights[k], 0.0f) << k;
            EXPECT_EQ(t.change_count, 0);
            EXPECT_EQ(erosion_ring_pending(b.erosion), 0);
            continue;
        }
        // The first pass leaves a mark, no later pass fills it in, and by the
        // tenth the rut is well over twice as deep, but still a rut a wheel
        // rides in, not a hole.
        EXPECT_LT(bottom[0], -0.01f);
        for (int pass = 1; pass < PASSES; pass++)
            EXPECT_LE(bottom[pass], bottom[pass - 1]) << pass;
        EXPECT_LT(bottom[PASSES - 1], 2.5f * bottom[0]);
        EXPECT_GT(bottom[PASSES - 1], -1.5f);
        EXPECT_GT(t.change_count, 0);
    }
}

TEST(Erosion, APoseResetDropsTheEventsNotYetDug)
{
    Dirt d;
    BikeState &b = d.add(64, 116, 0);
    for (int t = 0; t < 2 * TICKS; t++) {
        hold(b, 0.7f, 0);
        physics_tick(d.w, d.table, &d.track->terrain, 100);
    }
    ASSERT_GT(erosion_ring_pending(b.erosion), 0); // the last feet are still under the bike
    bike_reset_pose(b);
    EXPECT_EQ(erosion_ring_pending(b.erosion), 0);
}

} // namespace
