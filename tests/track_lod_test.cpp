// Node errors of the ground's level-of-detail quadtree: their values, the
// ordering between levels that keeps the refinement whole, and passes spread
// over calls by a work budget giving the same errors as one unlimited pass.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "track/deform.h"

namespace {

struct LodFixture : ::testing::Test {
    Terrain t{};
    void SetUp() override
    {
        terrain_create(t, 5, 2.0f, 0.0f); // 65 x 65 samples, 32 tiles, 128 ft
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> bump(-0.5f, 0.5f);
        for (int k = 0; k < t.samples * t.samples; k++)
            t.heights[k] = bump(rng) + 0.1f * (float)(k % t.samples);
        terrain_update_range(t);
    }
    void TearDown() override { terrain_free(t); }
    std::vector<float> errors() const
    {
        const float *e = t.lod.errors[t.lod.in_use];
        return std::vector<float>(e, e + terrain_lod_node_count(t.n));
    }
    // The errors a fresh unlimited pass gives for the heights as they are now.
    std::vector<float> fresh() const
    {
        Terrain copy{};
        terrain_create(copy, t.n, t.cell_size, 0.0f);
        std::copy(t.heights, t.heights + t.samples * t.samples, copy.heights);
        terrain_lod_setup(copy.lod, copy, t.lod.threshold);
        const float *e = copy.lod.errors[copy.lod.in_use];
        std::vector<float> out(e, e + terrain_lod_node_count(t.n));
        terrain_free(copy);
        return out;
    }
};

TEST_F(LodFixture, FinestNodeErrorIsTheMissOverTheThresholdPlusHalfTheDiagonal)
{
    for (int k = 0; k < t.samples * t.samples; k++)
        t.heights[k] = 0.0f;
    // A 1 ft spike at the centre of finest node (3, 5): its triangles'
    // corners are all 0, so the miss is 1.
    t.heights[(5 * 2 + 1) * t.samples + 3 * 2 + 1] = 1.0f;
    terrain_lod_setup(t.lod, t, 0.02);
    const double side = t.extent / 32.0, half_diagonal = 0.7071067811865476 * side;
    EXPECT_FLOAT_EQ((float)((50.0 + half_diagonal) * (50.0 + half_diagonal)), terrain_lod_error(t.lod, 5, 3, 5));
    EXPECT_FLOAT_EQ((float)(half_diagonal * half_diagonal), terrain_lod_error(t.lod, 5, 0, 0));
    EXPECT_EQ(0.0f, terrain_lod_error(t.lod, 5, -1, 0));
    // Its parent (1, 2) reaches further than a flat node of the same level
    // far away.
    EXPECT_GT(terrain_lod_error(t.lod, 4, 1, 2), terrain_lod_error(t.lod, 4, 12, 12));
}

TEST_F(LodFixture, NoNodeErrsLessThanItsChildren)
{
    terrain_lod_setup(t.lod, t, 0.125 / 70);
    for (int level = 0; level < t.n; level++)
        for (int k = 0; k < 1 << level; k++)
            for (int j = 0; j < 1 << level; j++)
                for (int q = 0; q < 4; q++)
                    ASSERT_GE(terrain_lod_error(t.lod, level, j, k),
                              terrain_lod_error(t.lod, level + 1, 2 * j + (q & 1), 2 * k + (q >> 1)))
                        << "level " << level << " node " << j << "," << k;
}

TEST_F(LodFixture, BudgetedPassesMatchOneUnlimitedPass)
{
    terrain_lod_setup(t.lod, t, 0.01);
    for (long long budget : {1LL, 37LL, 8000LL}) {
        SCOPED_TRACE(budget);
        const std::vector<float> before = errors();
        terrain_brush(t, 40.0f, 70.0f, 9.0f, 0.5f + 0.001f * (float)budget);
        const std::vector<float> want = fresh();
        const long long spent_before = t.lod.work_done;
        int calls = 0;
        while (!terrain_lod_update(t.lod, t, budget)) {
            ASSERT_LT(++calls, 1000000);
            // The errors in use stay those of the last completed pass.
            if (calls == 1) {
                EXPECT_EQ(before, errors());
            }
        }
        EXPECT_EQ(want, errors());
        // A call overspends by at most one row and one triangle.
        const long long spent = t.lod.work_done - spent_before;
        EXPECT_LE(spent, (long long)(calls + 1) * (budget + t.samples + TERRAIN_LOD_TRIANGLE_COST));
        EXPECT_TRUE(terrain_lod_update(t.lod, t, budget)); // nothing left to do
        EXPECT_EQ(t.lod.work_done - spent_before, spent);
    }
}

TEST_F(LodFixture, AChangeDuringAPassIsTakenUpByTheNext)
{
    terrain_lod_setup(t.lod, t, 0.01);
    terrain_brush(t, 20.0f, 20.0f, 6.0f, -1.0f);
    EXPECT_FALSE(terrain_lod_update(t.lod, t, 500));
    terrain_brush(t, 100.0f, 90.0f, 6.0f, 1.5f); // while the pass runs
    int calls = 0;
    while (!terrain_lod_update(t.lod, t, 500)) ASSERT_LT(++calls, 100000);
    EXPECT_EQ(fresh(), errors());
}

TEST_F(LodFixture, TheFrameUpdateSpendsTheWorkLimit)
{
    terrain_lod_setup(t.lod, t, 0.01);
    terrain_brush(t, 64.0f, 64.0f, 5.0f, 1.0f);
    const long long before = t.lod.work_done;
    terrain_frame_update(t);
    const long long spent = t.lod.work_done - before;
    EXPECT_GE(spent, TERRAIN_WORK_LIMIT);
    EXPECT_LE(spent, TERRAIN_WORK_LIMIT + t.samples + TERRAIN_LOD_TRIANGLE_COST);
    terrain_frame_update(t, 0); // the unlimited variant finishes it
    EXPECT_EQ(fresh(), errors());
}

} // namespace
