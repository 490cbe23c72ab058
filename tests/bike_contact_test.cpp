// Contact kernels: wheel spring, soft contact parameters, torus and sphere
// against triangles, normal fix-up and lean angle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include "bike/contact.h"
#include "bike/contact_geometry.h"
#include "track/terrain.h"

namespace {

constexpr float R = 0.8333333f, r = 0.3333333f; // front wheel ring and tube
const float AXLE_X[3] = {1, 0, 0};

TerrainTriangle tri(float a0, float a1, float a2, float b0, float b1, float b2, float c0, float c1, float c2) {
    TerrainTriangle t;
    t.v[0] = {a0, a1, a2};
    t.v[1] = {b0, b1, b2};
    t.v[2] = {c0, c1, c2};
    return t;
}

// A flat triangle at y = 0 much larger than a wheel, its normal up.
const TerrainTriangle FLOOR = tri(-10, 0, 10, 10, 0, 10, 0, 0, -10);

TEST(WheelSpring, StiffnessAndDampingGrowWithTheCubeOfPenetration) {
    struct Case {
        float depth, k, c;
    } cases[] = {
        {0.0f, 1000, 200},
        {0.1f, 1648, 262.1f},        // q = 0.3
        {0.5f, 25000, 2500},         // deeper than the tube: q = 1
    };
    for (const Case &t : cases) {
        float k, c;
        wheel_contact_spring(t.depth, r, k, c);
        EXPECT_NEAR(k, t.k, 0.05f) << t.depth;
        EXPECT_NEAR(c, t.c, 0.01f) << t.depth;
    }
    double erp, cfm;
    contact_soft(1648, 262.1f, erp, cfm);
    EXPECT_NEAR(erp, 12.875 / (12.875 + 262.1), 1e-6);
    EXPECT_NEAR(cfm, 1 / (12.875 + 262.1), 1e-6);
}

TEST(TorusTriangle, UprightWheelOverAFlatTriangle) {
    struct Case {
        const char *what;
        float centre_y;     // wheel centre height
        float depth;        // expected
        float point_y;      // expected contact point height
    } cases[] = {
        {"lowest point 0.1 ft above", R + 0.1f, r - 0.1f, 0.1f - r},
        {"lowest point 0.2 ft below", R - 0.2f, r + 0.2f, -0.2f - r},
        {"whole core circle under the plane", -R - 0.5f, 2 * R, -2 * R - 0.5f},
        {"lowest point a tube radius above", R + r + 0.01f, -0.01f, -r},
    };
    for (const Case &t : cases) {
        float c[3] = {0.5f, t.centre_y, 0.25f};
        ContactHit h = torus_triangle_depth(c, AXLE_X, R, r, FLOOR);
        EXPECT_NEAR(h.depth, t.depth, 1e-5f) << t.what;
        if (h.depth <= 0) continue;
        EXPECT_NEAR(h.normal[1], 1.0f, 1e-6f) << t.what;
        EXPECT_NEAR(h.point[0], 0.5f, 1e-5f) << t.what;
        EXPECT_NEAR(h.point[1], t.point_y, 1e-5f) << t.what;
        EXPECT_NEAR(h.point[2], 0.25f, 1e-5f) << t.what;
    }
}

TEST(TorusTriangle, VertexNearTheWheelPlanePushesAlongTheAxle) {
    // One vertex 0.1 ft to the +x side of the wheel's plane, over the hub;
    // the rest of the triangle lies far off to that side.
    float c[3] = {0, 0, 0};
    ContactHit h = torus_triangle_depth(c, AXLE_X, R, r, tri(0.1f, 0, 0, 5, -1, 3, 5, -1, -3));
    EXPECT_NEAR(h.depth, r - 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(h.normal[0], -1.0f);
    EXPECT_FLOAT_EQ(h.point[0], 0.1f);
    // The mirror image pushes the other way.
    h = torus_triangle_depth(c, AXLE_X, R, r, tri(-0.1f, 0, 0, -5, -1, -3, -5, -1, 3));
    EXPECT_NEAR(h.depth, r - 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(h.normal[0], 1.0f);
}

TEST(TorusTriangle, SteepEdgeThroughTheCoreCircleTouchesAlmostATubeDeep) {
    // Edge 0 runs along x at z = -0.3 through the wheel's disc; the triangle
    // falls away steeply behind it while the wheel's lowest point is below
    // its plane outside it.
    float c[3] = {0, 0, 0};
    ContactHit h = torus_triangle_depth(c, AXLE_X, R, r, tri(-2, 0, -0.3f, 2, 0, -0.3f, 0, -5, -3));
    EXPECT_FLOAT_EQ(h.depth, r - 1.0f / 1048576.0f);
    // The edge pushes the wheel straight away from itself, toward +z.
    EXPECT_NEAR(h.normal[0], 0.0f, 1e-6f);
    EXPECT_NEAR(h.normal[1], 0.0f, 1e-6f);
    EXPECT_NEAR(h.normal[2], 1.0f, 1e-6f);
}

TEST(TorusTriangle, ProbeSkipsTrianglesNeedingTheGeneralCase) {
    float c[3] = {0, 0, 0};
    TerrainTriangle vertex_case = tri(0.1f, 0, 0, 5, -1, 3, 5, -1, -3);
    EXPECT_GT(torus_triangle_depth(c, AXLE_X, R, r, vertex_case).depth, 0.0f);
    EXPECT_LE(torus_triangle_depth(c, AXLE_X, R, r, vertex_case, true).depth, 0.0f);
    float above[3] = {0, R + 0.1f, 0};
    EXPECT_NEAR(torus_triangle_depth(above, AXLE_X, R, r, FLOOR, true).depth, r - 0.1f, 1e-5f);
}

// The wheel's ground pass passes over triangles the quick look calls clear:
// none of them may touch. Wheels at every tilt near triangles of every
// slope, many just clear of the tube, the rest touching or sunk; every
// other wheel stands far out on a track, where single precision is coarser.
TEST(TorusTriangle, TrianglesCalledClearNeverTouch) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float centres[2][3] = {{0, 0, 0}, {1731.3f, 152.7f, 1190.4f}};
    int clear = 0, touching = 0;
    for (int n = 0; n < 200000; n++) {
        float a[3] = {u(rng), u(rng) * (n % 4 == 0 ? 1.0f : 0.2f), u(rng)};
        float l = sqrtf(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        if (l < 0.1f) continue;
        for (float &x : a) x /= l;
        const float *c = centres[n % 2];
        float size = n % 3 == 0 ? 0.5f : 2.0f, spread = 1.6f;
        float o[3] = {c[0] + u(rng) * spread, c[1] + u(rng) * spread - 0.8f, c[2] + u(rng) * spread};
        TerrainTriangle t = tri(o[0], o[1] + u(rng) * size, o[2] + size, o[0] + size, o[1] + u(rng) * size, o[2] - size,
                                o[0] - size, o[1] + u(rng) * size, o[2] - size);
        bool said_clear = contact_geometry::torus_triangle_clear(vec3(c), vec3(a), R, r, t);
        ContactHit h = torus_triangle_depth(c, a, R, r, t);
        clear += said_clear;
        touching += h.depth > 0;
        if (said_clear) {
            ASSERT_LE(h.depth, 0.0f) << "case " << n;
        }
    }
    // Both kinds came up often enough to mean something.
    EXPECT_GT(clear, 20000);
    EXPECT_GT(touching, 20000);
}

// A caller keeping the deepest contact passes the depth it has: a triangle
// may then come back as no contact only when its own depth does not exceed
// that; otherwise the answer is the one without it.
TEST(TorusTriangle, DepthToBeatOnlyDropsShallowerContacts) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float beats[] = {0.02f, 0.1f, 0.2f, 0.3f, 0.5f};
    int dropped = 0;
    for (int n = 0; n < 60000; n++) {
        float a[3] = {u(rng), u(rng) * (n % 4 == 0 ? 1.0f : 0.2f), u(rng)};
        float l = sqrtf(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        if (l < 0.1f) continue;
        for (float &x : a) x /= l;
        float c[3] = {0, 0, 0};
        float size = n % 3 == 0 ? 0.5f : 2.0f, spread = 1.6f;
        float o[3] = {u(rng) * spread, u(rng) * spread - 0.8f, u(rng) * spread};
        TerrainTriangle t = tri(o[0], o[1] + u(rng) * size, o[2] + size, o[0] + size, o[1] + u(rng) * size, o[2] - size,
                                o[0] - size, o[1] + u(rng) * size, o[2] - size);
        ContactHit full = torus_triangle_depth(c, a, R, r, t);
        for (float beat : beats) {
            ContactHit h = torus_triangle_depth(c, a, R, r, t, false, beat);
            if (h.depth == full.depth && memcmp(h.point, full.point, sizeof h.point) == 0) continue;
            ASSERT_LE(h.depth, 0.0f) << "case " << n << " beat " << beat;
            ASSERT_LE(full.depth, beat) << "case " << n;
            dropped += full.depth > 0;
        }
    }
    EXPECT_GT(dropped, 1000); // contacts were dropped, so the skips were put to the test
}

// The same for whole ground cells: a cell called clear has no triangle that
// touches. Wheels at every tilt, above, on and sunk in rough ground of
// three cell sizes; the cells under and around them.
TEST(TorusTriangle, CellsCalledClearNeverTouch) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float sizes[3] = {0.5f, 1.0f, 2.0f};
    int clear = 0, touching = 0;
    for (float cs : sizes) {
        Terrain t;
        memset(&t, 0, sizeof t);
        terrain_create(t, 3, cs, 0.0f); // 17 x 17 samples
        for (int k = 0; k < t.samples * t.samples; k++) t.heights[k] = u(rng) * cs * 0.7f;
        terrain_update_range(t);
        for (int n = 0; n < 12000; n++) {
            float a[3] = {u(rng), u(rng) * (n % 4 == 0 ? 1.0f : 0.2f), u(rng)};
            float l = sqrtf(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
            if (l < 0.1f) continue;
            for (float &x : a) x /= l;
            float c[3] = {(5 + 2 * u(rng)) * cs, 0, (5 + 2 * u(rng)) * cs};
            c[1] = terrain_height(t, c[0], c[2]) + 0.3f + (R + r) * 1.6f * u(rng);
            int ci = (int)floorf(c[0] / cs), cj = (int)floorf(c[2] / cs);
            for (int j = cj - 3; j <= cj + 3; j++) {
                for (int i = ci - 3; i <= ci + 3; i++) {
                    TerrainTriangle tris[2];
                    terrain_cell_triangles(t, i, j, tris);
                    float lo = tris[0].v[0].y, hi = lo;
                    for (const TerrainTriangle &x : tris)
                        for (const TerrainVec &v : x.v) lo = fminf(lo, v.y), hi = fmaxf(hi, v.y);
                    bool said_clear = contact_geometry::torus_cell_clear(vec3(c), R, r, i * cs, (i + 1) * cs, j * cs,
                                                                         (j + 1) * cs, lo, hi);
                    float depth = fmaxf(torus_triangle_depth(c, a, R, r, tris[0]).depth,
                                        torus_triangle_depth(c, a, R, r, tris[1]).depth);
                    clear += said_clear;
                    touching += depth > 0;
                    if (said_clear) {
                        ASSERT_LE(depth, 0.0f) << "cell size " << cs << " case " << n << " cell " << i << " " << j;
                    }
                }
            }
        }
        terrain_free(t);
    }
    EXPECT_GT(clear, 100000);
    EXPECT_GT(touching, 20000);
}

TEST(CircleNearestPoint, PointsOnTheAxleStillGetAPointOfTheCircle) {
    float c[3] = {1, 2, 3};
    float on_axle[3] = {1.5f, 2, 3}, out[3];
    circle_nearest_point(c, AXLE_X, R, on_axle, out);
    EXPECT_FLOAT_EQ(out[0], 1);
    EXPECT_NEAR(out[1], 2 + R, 1e-6f);
    EXPECT_FLOAT_EQ(out[2], 3);
    float beside[3] = {7, 2, 5};
    circle_nearest_point(c, AXLE_X, R, beside, out);
    EXPECT_FLOAT_EQ(out[0], 1);
    EXPECT_NEAR(out[2], 3 + R, 1e-6f);
}

TEST(SphereTriangle, InteriorEdgeAndVertexRegions) {
    TerrainTriangle t = tri(0, 0, 0, 1, 0, 0, 0, 0, -1);
    struct Case {
        const char *what;
        float centre[3];
        float radius, depth;
        float normal[3];
    } cases[] = {
        {"over the interior", {0.25f, 0.5f, -0.25f}, 0.75f, 0.25f, {0, 1, 0}},
        {"beside edge 0", {0.5f, 0, 0.5f}, 0.75f, 0.25f, {0, 0, 1}},
        {"beyond vertex 1", {1.3f, 0, 0.4f}, 0.75f, 0.25f, {0.6f, 0, 0.8f}},
        {"out of reach", {0.25f, 2, -0.25f}, 0.75f, -1.25f, {0, 1, 0}},
    };
    for (const Case &c : cases) {
        ContactHit h = sphere_triangle_depth(c.centre, c.radius, t);
        EXPECT_NEAR(h.depth, c.depth, 1e-5f) << c.what;
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(h.normal[i], c.normal[i], 1e-5f) << c.what;
            EXPECT_NEAR(h.point[i], c.centre[i] - c.radius * c.normal[i], 1e-5f) << c.what;
        }
    }
}

TEST(ContactNormal, DownwardNormalsFromOverhangsAreTurnedUpOrLevel) {
    struct Case {
        float in[3], out[3];
    } cases[] = {
        {{0, -1, 0}, {0, 1, 0}},
        {{0.6f, -0.8f, 0}, {1, 0, 0}},
        {{0.01f, -1, 0.01f}, {0, 1, 0}}, // too little sideways part to keep
        {{0, 0.6f, 0.8f}, {0, 0.6f, 0.8f}},
        {{0, 2, 0}, {0, 1, 0}},          // also normalised
    };
    for (const Case &c : cases) {
        float n[3] = {c.in[0], c.in[1], c.in[2]};
        contact_normal_fixup(n);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(n[i], c.out[i], 1e-6f);
    }
}

TEST(LeanAngle, ArcadeGripFallsWithLeanToFortyFiveDegrees) {
    struct Case {
        float lean, grip;
    } cases[] = {{0, 1}, {(float)M_PI / 6, 0.75f}, {-(float)M_PI / 6, 0.75f}, {(float)M_PI / 4, 0.625f},
                 {(float)M_PI / 2, 0.625f}};
    for (const Case &c : cases) EXPECT_NEAR(arcade_grip(c.lean), c.grip, 1e-6f) << c.lean;
}

TEST(LeanAngle, RollAboutTheDirectionOfTravel) {
    dInitODE2(0);
    dWorldID w = dWorldCreate();
    dBodyID body = dBodyCreate(w);
    for (double roll : {0.0, 0.3, -0.5, 1.2}) {
        dMatrix3 R3;
        dRFromAxisAndAngle(R3, 0, 0, 1, roll);
        dBodySetRotation(body, R3);
        EXPECT_NEAR(bike_lean_angle(body), roll, 1e-5) << roll;
    }
    // Heading does not change the lean.
    dMatrix3 yaw, roll, both;
    dRFromAxisAndAngle(yaw, 0, 1, 0, 2.0);
    dRFromAxisAndAngle(roll, 0, 0, 1, 0.3);
    dMultiply0_333(both, yaw, roll);
    dBodySetRotation(body, both);
    EXPECT_NEAR(bike_lean_angle(body), 0.3, 1e-5);
    dWorldDestroy(w);
}

} // namespace
