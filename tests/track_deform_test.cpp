// Terrain deformation: the brush, erosion events from wheels, applying them
// behind the bike, and the hand-over of marked rectangles to the renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "track/deform.h"

namespace {

// A flat 33 x 33 grid of 1 ft cells at height 0 with default surfaces.
struct DeformFixture : ::testing::Test {
    Terrain t{};
    std::unique_ptr<ErosionRing> ring{new ErosionRing()};
    void SetUp() override
    {
        terrain_create(t, 4, 1.0f, 0.0f);
        erosion_ring_clear(*ring);
    }
    void TearDown() override { terrain_free(t); }
    float sum() const
    {
        double s = 0;
        for (int k = 0; k < t.samples * t.samples; k++)
            s += t.heights[k];
        return (float)s;
    }
    int changed() const
    {
        int n = 0;
        for (int k = 0; k < t.samples * t.samples; k++)
            n += t.heights[k] != 0.0f;
        return n;
    }
    // A wheel at (x, z) moving at `speed` along -z, pushed by `force` along +z.
    static ErosionWheel wheel(float x, float z, float speed, float force)
    {
        ErosionWheel w{};
        w.depth = 0.05f;
        w.contact[0] = x;
        w.contact[2] = z;
        w.velocity[2] = -speed;
        w.force[2] = force;
        return w;
    }
};

TEST_F(DeformFixture, BrushVisitsTheSquareAroundItsCentreWithSmoothFalloff)
{
    terrain_brush(t, 16.0f, 16.0f, 4.0f, 0.5f);
    EXPECT_EQ(terrain_sample(t, 16, 16), 0.5f); // the centre takes the full amount
    EXPECT_EQ(terrain_sample(t, 20, 16), 0.0f); // at the radius the weight is 0
    EXPECT_NEAR(terrain_sample(t, 18, 16), 0.25f, 1e-6f); // half-way: 2/8 - 3/4 + 1 = 1/2
    ASSERT_EQ(t.mark_count, 1);
    const TerrainRect r = t.marks[0];
    EXPECT_EQ(r.i1 - r.i0 + 1, 8);
    EXPECT_EQ(r.j1 - r.j0 + 1, 8);
    EXPECT_EQ(r.i0, 13);
    EXPECT_EQ(r.i1, 20);
    for (int j = 0; j < t.samples; j++)
        for (int i = 0; i < t.samples; i++)
            if (terrain_sample(t, i, j) != 0.0f) {
                ASSERT_TRUE(i >= r.i0 && i <= r.i1 && j >= r.j0 && j <= r.j1) << i << "," << j;
            }
    EXPECT_EQ(t.max_height, 0.5f);
    EXPECT_EQ(t.min_height, 0.0f);
    EXPECT_TRUE(t.modified);
    EXPECT_EQ(t.change_count, 1);
    terrain_brush(t, 16.0f, 16.0f, 4.0f, -2.0f);
    EXPECT_EQ(t.min_height, -1.5f); // widened by the change
}

TEST_F(DeformFixture, BrushAtTheEdgeLockedOrEmptyChangesOnlyWhatItMay)
{
    terrain_brush(t, 0.0f, 0.0f, 3.0f, 1.0f);
    ASSERT_EQ(t.mark_count, 1);
    EXPECT_EQ(t.marks[0].i0, 0); // clipped to the grid
    EXPECT_EQ(t.marks[0].i1, 3);
    EXPECT_EQ(terrain_sample(t, 0, 0), 1.0f);
    const float before = sum();
    terrain_brush(t, -100.0f, 5.0f, 3.0f, 1.0f); // wholly outside
    terrain_brush(t, 5.0f, 5.0f, 3.0f, 0.0f);    // nothing to move
    terrain_brush(t, 5.0f, 5.0f, NAN, 1.0f);
    terrain_brush(t, 5.0f, 5.0f, 1e30f, 1.0f * 0.0f);
    EXPECT_EQ(sum(), before);
    t.locked = true;
    terrain_brush(t, 10.0f, 10.0f, 3.0f, 1.0f);
    EXPECT_EQ(sum(), before);
    EXPECT_EQ(t.change_count, 1);
    t.locked = false;
    terrain_brush(t, 10.0f, 10.0f, 1e30f, 1e-3f); // huge radius: clipped, finite work
    EXPECT_GT(sum(), before);
}

TEST_F(DeformFixture, EventsNeedSpeedForceAndRoom)
{
    // Default surface: off 10 ft/s, on 15 ft/s, lower 50 lbf.
    struct {
        float speed, force;
        bool recorded;
        float fz; // recorded force
    } cases[] = {
        {9.0f, 1000.0f, false, 0},   // below off_speed never erodes
        {12.5f, 80.0f, false, 0},    // half the force is under the lower bound
        {12.5f, 120.0f, true, 60.0f}, // half the force counts
        {15.0f, 60.0f, true, 60.0f},  // from on_speed the full force counts
        {40.0f, 40.0f, false, 0},    // under the lower bound
    };
    for (auto c : cases) {
        erosion_ring_clear(*ring);
        EXPECT_EQ(erosion_record(*ring, t, wheel(5, 5, c.speed, c.force)), c.recorded) << c.speed;
        if (c.recorded) {
            EXPECT_NEAR(ring->events[0].fz, c.fz, 1e-3f);
        }
    }
    ErosionWheel lifted = wheel(5, 5, 40, 1000);
    lifted.depth = 0.0f;
    EXPECT_FALSE(erosion_record(*ring, t, lifted));
    // A full ring drops new events until the rider moves on.
    erosion_ring_clear(*ring);
    for (int k = 0; k < EROSION_RING_SIZE - 1; k++)
        ASSERT_TRUE(erosion_record(*ring, t, wheel(5, 5, 40, 1000)));
    EXPECT_EQ(erosion_ring_pending(*ring), EROSION_RING_SIZE - 1);
    EXPECT_FALSE(erosion_record(*ring, t, wheel(5, 5, 40, 1000)));
    EXPECT_EQ(erosion_apply(*ring, t, 30.0f, 30.0f, 50), EROSION_EVENTS_PER_STEP);
    EXPECT_TRUE(erosion_record(*ring, t, wheel(5, 5, 40, 1000)));
}

TEST_F(DeformFixture, EventsDigAndDropBehindOnceTheBikeHasMovedOn)
{
    const ErosionWheel w = wheel(10, 10, 40, 1000); // full displacement 2 ft back along -z
    erosion_step(*ring, t, w, w, 10.0f, 15.0f, 0);  // no erode amount: nothing at all
    EXPECT_EQ(erosion_ring_pending(*ring), 0);
    erosion_step(*ring, t, w, w, 10.0f, 15.0f, 100);
    EXPECT_EQ(erosion_ring_pending(*ring), 2); // the bike is still within 10 ft
    EXPECT_EQ(changed(), 0);
    EXPECT_EQ(erosion_apply(*ring, t, 10.0f, 30.0f, 100), 2);
    const float a = 100.0f / 2048.0f;
    // Each event lowers its point by a and raises the drop 2 ft back by a;
    // with a 4 ft radius each brush reaches the other point at weight 1/2.
    EXPECT_NEAR(terrain_sample(t, 10, 10), 2 * (-a + 0.5f * a), 1e-6f);
    EXPECT_NEAR(terrain_sample(t, 10, 8), 2 * (a - 0.5f * a), 1e-6f);
    EXPECT_NEAR(sum(), 0.0f, 1e-4f); // dirt is moved, not made
    EXPECT_EQ(t.change_count, 4);
}

// The amount scales the dirt moved and nothing else: the same events dug
// with half the amount leave every sample at half the change, so a
// fractional amount such as 0.5 is not lost on the way to the brush.
TEST_F(DeformFixture, HalfTheAmountDigsHalfAsDeepFromTheSameEvents)
{
    for (int k = 0; k < 8; k++) {
        const ErosionWheel w = wheel(8.0f + 2 * k, 12.0f + k, 30.0f, 400.0f + 100.0f * k);
        ASSERT_TRUE(erosion_record(*ring, t, w));
    }
    std::unique_ptr<ErosionRing> again(new ErosionRing(*ring));
    Terrain half{};
    terrain_create(half, 4, 1.0f, 0.0f);
    for (int step = 0; step < 2; step++) {
        erosion_apply(*ring, t, 100.0f, 100.0f, 1.0f);
        erosion_apply(*again, half, 100.0f, 100.0f, 0.5f);
    }
    ASSERT_EQ(erosion_ring_pending(*ring), 0);
    ASSERT_EQ(erosion_ring_pending(*again), 0);
    float deepest = 0;
    for (int k = 0; k < t.samples * t.samples; k++) {
        ASSERT_EQ(half.heights[k], 0.5f * t.heights[k]) << k;
        deepest = std::min(deepest, t.heights[k]);
    }
    EXPECT_LT(deepest, 0.0f) << "the events dug nothing";
    terrain_free(half);
}

TEST_F(DeformFixture, DirtIsNotPushedUpASteepFace)
{
    // A wall 2 ft behind the push: rising 1 ft over 2 ft is more than 0.25.
    for (int j = 0; j <= 8; j++)
        for (int i = 0; i < t.samples; i++)
            t.heights[j * t.samples + i] = 1.0f;
    terrain_update_range(t);
    const float before = sum();
    ASSERT_TRUE(erosion_record(*ring, t, wheel(10, 10, 40, 1000)));
    EXPECT_EQ(erosion_apply(*ring, t, 10.0f, 30.0f, 100), 1);
    EXPECT_EQ(sum(), before);
    EXPECT_FALSE(t.modified);
}

TEST_F(DeformFixture, FrameUpdateHandsOverWithinTheWorkLimit)
{
    terrain_brush(t, 8.0f, 8.0f, 4.0f, 1.0f);   // 8 x 8 = 64 samples
    terrain_brush(t, 20.0f, 20.0f, 2.0f, 1.0f); // 4 x 4 = 16
    EXPECT_EQ(terrain_frame_update(t, 100), 80);
    EXPECT_EQ(t.update_count, 2);
    EXPECT_EQ(t.mark_count, 0);
    // A rectangle larger than what is left is split by rows.
    terrain_brush(t, 8.0f, 8.0f, 4.0f, 1.0f);
    EXPECT_EQ(terrain_frame_update(t, 20), 16);
    EXPECT_EQ(t.updates[0].j1 - t.updates[0].j0 + 1, 2);
    EXPECT_EQ(terrain_frame_update(t, 3), 8); // always at least one row
    EXPECT_EQ(terrain_frame_update(t, 0), 40);
    EXPECT_EQ(terrain_frame_update(t, 0), 0);
    EXPECT_EQ(t.update_count, 0);
    // Too many marks: the whole grid in one piece.
    for (int k = 0; k <= TERRAIN_MAX_MARKS; k++)
        terrain_brush(t, 8.0f, 8.0f, 1.0f, 0.001f);
    EXPECT_EQ(terrain_frame_update(t), t.samples * t.samples);
    EXPECT_EQ(t.update_count, 1);
    EXPECT_EQ(t.updates[0].i1, t.samples - 1);
    EXPECT_EQ(terrain_frame_update(t), 0);
    // Everything at once with more marks than one hand-over holds: one piece.
    for (int k = 0; k <= TERRAIN_MAX_UPDATES; k++)
        terrain_brush(t, 8.0f, 8.0f, 1.0f, 0.001f);
    EXPECT_EQ(terrain_frame_update(t, 0), t.samples * t.samples);
    EXPECT_EQ(t.update_count, 1);
    EXPECT_EQ(t.mark_count, 0);
}

} // namespace
