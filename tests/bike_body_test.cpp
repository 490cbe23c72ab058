// The multibody bike: rest pose, masses, joint limits, suspension forces,
// shapes and their digest, placing and weighting.
#include <gtest/gtest.h>

#include <string>
#include "files/digest.h"
#include "tests/bike_fixture.h"

namespace {

float flat(float, float) { return 0.0f; }

TEST(BikeBody, FreshBikeAtTheOriginSitsOnAGroundPlaneWithBothTiresTouching) {
    PhysicsWorld w;
    world_create(w);
    BikeState *b = bike_build(w, bike_model_find("crf450(2013)"), 7, "12", nullptr);
    struct Case {
        int body;
        double y, z;
    } rest[] = {{BodyFrame, 1.98, 3.6}, {BodyRider, 4.5, 4.12}, {BodyFrontWheel, 1.09, 1.11},
                {BodyRearWheel, 1.04, 6.0}, {BodyForkUpper, 2.9, 2.16}, {BodySwingarm, 1.34, 4.99}};
    for (const Case &c : rest) {
        const dReal *p = dBodyGetPosition(b->body[c.body]);
        EXPECT_NEAR(p[0], 0, 1e-6) << c.body;
        EXPECT_NEAR(p[1], c.y, 1e-6) << c.body;
        EXPECT_NEAR(p[2], c.z, 1e-6) << c.body;
    }
    // The tori reach 1.1666667 and 1.0833333 ft below the axles.
    TerrainTriangle floor;
    floor.v[0] = {-20, 0, 20};
    floor.v[1] = {20, 0, 20};
    floor.v[2] = {0, 0, -20};
    const float depth[2] = {0.0766667f, 0.0433333f};
    for (int i = 0; i < 2; i++) {
        const WheelContact &wc = b->wheel[i];
        const dReal *p = dBodyGetPosition(wc.body);
        float c[3] = {(float)p[0], (float)p[1], (float)p[2]}, axle[3] = {1, 0, 0};
        EXPECT_NEAR(torus_triangle_depth(c, axle, wc.ring_radius, wc.tube_radius, floor).depth, depth[i], 1e-5f);
    }
    EXPECT_EQ(b->owner, 7);
    EXPECT_STREQ(b->number, "12");
    EXPECT_FLOAT_EQ(b->weight, 1.0f);
    bike_destroy(b);
    world_destroy(w);
}

TEST(BikeBody, FrameCarriesTheRidersShareOfMass) {
    PhysicsWorld w;
    world_create(w);
    BikeState *b = bike_build(w, bike_model_find("crf450(2013)"), 0, "", nullptr);
    dMass m;
    dBodyGetMass(b->body[BodyFrame], &m);
    EXPECT_NEAR(m.mass, 4.735 + 5.46875 * 2 / 3, 1e-5);
    dBodyGetMass(b->body[BodyRider], &m);
    EXPECT_NEAR(m.mass, 5.46875 / 3, 1e-5);
    bike_set_mass_distribution(*b, 0.5f);
    dBodyGetMass(b->body[BodyFrame], &m);
    EXPECT_NEAR(m.mass, 4.735 + 2.734375, 1e-5);
    // The seven bodies: frame and rider share the rider, the rest the model.
    double wheels = 0.15625 + 0.40625 + 0.3125 + 0.46875, forks = 2 * 0.703125, arm = 2 * 0.5025;
    EXPECT_NEAR(b->total_mass, 4.735 + 5.46875 + wheels + forks + arm, 1e-4);
    bike_destroy(b);
    world_destroy(w);
}

TEST(BikeBody, JointLimits) {
    PhysicsWorld w;
    world_create(w);
    BikeState *b = bike_build(w, bike_model_find("kx125"), 0, "", nullptr);
    EXPECT_DOUBLE_EQ(dJointGetHingeParam(b->joint[JointSteering], dParamLoStop), -0.7853981633974483);
    EXPECT_DOUBLE_EQ(dJointGetHingeParam(b->joint[JointSteering], dParamHiStop), 0.7853981633974483);
    EXPECT_NEAR(dJointGetSliderParam(b->joint[JointForkSlider], dParamLoStop), -1.0, 1e-6);
    EXPECT_NEAR(dJointGetSliderParam(b->joint[JointForkSlider], dParamHiStop), 0.0, 1e-5);
    EXPECT_NEAR(dJointGetHingeParam(b->joint[JointSwingarm], dParamLoStop), -0.55, 1e-6);
    EXPECT_NEAR(dJointGetHingeParam(b->joint[JointSwingarm], dParamHiStop), 0.0, 1e-5);
    // Compressing the fork (lower fork toward the upper) reads negative.
    const dReal *p = dBodyGetPosition(b->body[BodyForkLower]);
    dBodySetPosition(b->body[BodyForkLower], p[0], p[1] + 0.2 * 0.8916, p[2] + 0.2 * 0.4528);
    EXPECT_NEAR(bike_fork_position(*b), -0.2, 1e-3);
    bike_destroy(b);
    world_destroy(w);
}

TEST(Suspension, ForcesVanishAtFullExtensionAndRampInOverTheFirstThirtySecond) {
    PhysicsWorld w;
    world_create(w);
    BikeState *b = bike_build(w, bike_model_find("yz250f(2013)"), 0, "", nullptr);
    const SuspensionValues &s = b->suspension;
    ASSERT_GT(s.fork_spring, 0);
    EXPECT_EQ(fork_force(*b, 0, 0), 0);
    EXPECT_EQ(fork_force(*b, 0.01f, -3), 0); // beyond the top stop
    EXPECT_EQ(shock_torque(*b, 0, 0), 0);
    float p = -1.0f / 64; // travel 1 ft
    float g = s.fork_air_gap;
    float air = 82.46169f * (powf((1 + g) / (1 + g + p), 1.4f) - 1);
    float unramped = air + (s.fork_preload - p) * s.fork_spring;
    EXPECT_NEAR(fork_force(*b, p, 0), unramped / 2, 1e-3f);
    // Damping: rebound while extending, compression while compressing.
    EXPECT_NEAR(fork_force(*b, -0.5f, 1) - fork_force(*b, -0.5f, 0), -s.fork_rebound, 1e-2f);
    EXPECT_NEAR(fork_force(*b, -0.5f, -1) - fork_force(*b, -0.5f, 0), s.fork_compression, 1e-2f);
    // The shock pushes the swingarm back down, harder the further it is in.
    float half = shock_torque(*b, -0.275f, 0), full = shock_torque(*b, -0.55f, 0);
    EXPECT_GT(half, 0);
    EXPECT_GT(full, half);
    EXPECT_LT(shock_torque(*b, -0.275f, 1), half);
    bike_destroy(b);
    world_destroy(w);
}

TEST(BikeShapes, ReadingShapeText) {
    struct Case {
        const char *text;
        bool ok;
        int count;
        float bounding;
    } cases[] = {
        {"1\n0 0 0 0.5 1 100 10\n", true, 1, 0.5f},
        {"2 0 3 4 1 0.5 2500 250   1 0 0 0.25 1 1 1", true, 2, 6.0f},
        {"0", true, 0, 0.0f},
        {"x", false, 0, 0.0f},
        {"", false, 0, 0.0f},
        {"2 0 0 0 1 1 1 1", false, 0, 0.0f},     // ends before the second sphere
        {"1 0 0 zero 1 1 1 1", false, 0, 0.0f},
        {"100000 0 0 0 1 1 1 1", false, 0, 0.0f}, // more spheres than a shape holds
    };
    for (const Case &c : cases) {
        BikeShape s;
        EXPECT_EQ(bike_shape_parse(s, "t.shp", c.text, strlen(c.text)), c.ok) << c.text;
        EXPECT_EQ(s.count, c.count) << c.text;
        EXPECT_NEAR(s.bounding_radius, c.bounding, 1e-6f) << c.text;
    }
    BikeShape s;
    ASSERT_TRUE(bike_shape_parse(s, "one.shp", "1 0 0 0 0.5 1 100 10", 20));
    EXPECT_FLOAT_EQ(s.spheres[0].radius, 0.5f);
    EXPECT_FLOAT_EQ(s.spheres[0].friction, 1);
    EXPECT_FLOAT_EQ(s.spheres[0].stiffness, 100);
    EXPECT_FLOAT_EQ(s.spheres[0].damping, 10);
    EXPECT_STREQ(s.name, "one.shp");
}

TEST(BikeShapes, StockShapesParseAndMatchTheExpectedDigest) {
    Digest d;
    digest_init(d);
    for (int k = 0; k < STOCK_SHAPES; k++) {
        BikeShape s;
        const char *text = stock_shape_text(k);
        EXPECT_TRUE(bike_shape_parse(s, stock_shape_name(k), text, strlen(text))) << stock_shape_name(k);
        EXPECT_GT(s.count, 0) << stock_shape_name(k);
        digest_update(d, text, strlen(text));
    }
    unsigned char out[DIGEST_SIZE];
    char hex[DIGEST_HEX_SIZE];
    digest_final(d, out);
    digest_to_hex(out, hex);
    EXPECT_STREQ(hex, stock_shape_digest());
}

TEST(BikePlacing, RaisedUntilNothingTouchesAndTurnedByTheHeading) {
    BikeTestWorld tw(5, 4.0f, flat);
    BikeState &b = tw.add(60, 70, (float)M_PI / 2);
    // At ground height both tires would sink in: one quarter-foot step up.
    const dReal *f = dBodyGetPosition(b.body[BodyFrame]);
    EXPECT_NEAR(f[1], 1.98 + 0.25, 1e-5);
    EXPECT_FALSE(bike_ground_contacts(b));
    dJointGroupEmpty(tw.w.contacts);
    // Heading pi/2 turns the bike from facing -z to facing -x: the front
    // wheel, 2.49 ft ahead of the frame, now lies toward -x.
    const dReal *fw = dBodyGetPosition(b.body[BodyFrontWheel]);
    EXPECT_NEAR(f[0] - fw[0], 2.49, 1e-4);
    EXPECT_NEAR(f[2] - fw[2], 0.0, 1e-4);
    EXPECT_NEAR(bike_steering_angle(b), 0, 1e-6);
    EXPECT_NEAR(bike_fork_position(b), 0, 1e-6);
    EXPECT_EQ(b.settled, 0);
}

TEST(BikeWeight, WeightZeroTakesTheBikeOutOfThePhysics) {
    BikeTestWorld tw(5, 4.0f, flat);
    BikeState &b = tw.add(60, 60, 0, 3.0f);
    b.first_contact_tick = 5;
    bike_set_weight(b, -2);
    EXPECT_EQ(b.weight, 0);
    for (int k = 0; k < BIKE_BODIES; k++) EXPECT_FALSE(dBodyIsEnabled(b.body[k]));
    double y = dBodyGetPosition(b.body[BodyFrame])[1];
    for (int t = 0; t < 32; t++) tw.tick();
    EXPECT_EQ(dBodyGetPosition(b.body[BodyFrame])[1], y); // frozen in the air
    bike_set_weight(b, 0.5f);
    EXPECT_EQ(b.first_contact_tick, -1); // coming back from 0 forgets the touch
    for (int k = 0; k < BIKE_BODIES; k++) EXPECT_TRUE(dBodyIsEnabled(b.body[k]));
    bike_set_weight(b, 7);
    EXPECT_EQ(b.weight, 1);
}

TEST(BikeContacts, TheProbeFindsTheSameGroundAsTheFullWheelContact) {
    // Gently rolling ground so that the wheels are not over one flat plane.
    BikeTestWorld tw(5, 2.0f, [](float x, float z) { return 0.3f * sinf(x * 0.2f) + 0.2f * cosf(z * 0.3f); });
    BikeState &b = tw.add(31, 33, 0.4f);
    for (int t = 0; t < 64; t++) tw.tick(); // settled onto its tires
    ASSERT_TRUE(bike_ground_contacts(b));
    dJointGroupEmpty(tw.w.contacts);
    for (int i = 0; i < 2; i++) {
        WheelContact full = b.wheel[i], probe = b.wheel[i];
        probe.depth = 0;
        ASSERT_TRUE(wheel_ground_probe(tw.track->terrain, probe)) << i;
        EXPECT_NEAR(probe.depth, full.depth, 1e-4f) << i;
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(probe.point[k], full.point[k], 1e-3f) << i;
            EXPECT_NEAR(probe.normal[k], full.normal[k], 1e-3f) << i;
        }
    }
    // Lifted clear of the ground both find nothing.
    bike_translate(b, 0, 5, 0);
    EXPECT_FALSE(bike_ground_contacts(b));
    EXPECT_EQ(b.wheel[0].depth, 0);
    EXPECT_FALSE(wheel_ground_probe(tw.track->terrain, b.wheel[1]));
}

// The ground pass joins every sphere of the shapes that touches the ground,
// however it passes over the rest: a bike turned every way and sunk into
// rough ground, flat ground and terraces stepping down along x, at times with
// its rider thrown clear, makes one joint per sphere that a look at that
// sphere alone finds touching, on the body carrying it.
TEST(BikeContacts, ShapeSpheresTouchingTheGroundAreAllJoined) {
    const std::function<float(float, float)> grounds[] = {
        [](float x, float z) { return 0.4f * sinf(x * 1.3f) * cosf(z * 0.9f); },
        [](float, float) { return 0.0f; },
        [](float x, float) { return -0.5f * floorf(x / 2.5f); },
    };
    for (const auto &ground : grounds) {
        BikeTestWorld tw(5, 1.0f, ground);
        BikeState &b = tw.add(31, 33, 0.4f);
        const Terrain &t = tw.track->terrain;
        struct Joined {
            int per_body[BIKE_BODIES];
            const BikeState *b;
        } joined;
        tw.w.watch.ctx = &joined;
        tw.w.watch.contact = [](void *ctx, const dContact &, dBodyID b1, dBodyID) {
            Joined &j = *(Joined *)ctx;
            for (int k = 0; k < BIKE_BODIES; k++) j.per_body[k] += j.b->body[k] == b1;
        };
        joined.b = &b;
        const int shaped[5] = {BodyFrame, BodyForkUpper, BodyForkLower, BodySwingarm, BodyRider};
        int touching = 0;
        for (int n = 0; n < 160; n++) {
            bike_rotate(b, n % 3 == 0, n % 3 == 1, n % 3 == 2, 0.7f + 0.3f * n);
            const dReal *p = dBodyGetPosition(b.body[BodyFrame]);
            float x = 31 + 0.37f * (n % 7), z = 33 + 0.23f * (n % 5);
            bike_translate(b, x - (float)p[0], terrain_height(t, x, z) + 2.5f - 0.06f * (n % 37) - (float)p[1],
                           z - (float)p[2]);
            if (n % 8 == 7) { // the rider thrown well clear of the bike, into the ground there
                const dReal *q = dBodyGetPosition(b.body[BodyRider]);
                dBodySetPosition(b.body[BodyRider], q[0] + 14, terrain_height(t, (float)q[0] + 14, (float)q[2] - 9),
                                 q[2] - 9);
            }
            memset(joined.per_body, 0, sizeof joined.per_body);
            bike_ground_contacts(b);
            dJointGroupEmpty(tw.w.contacts);
            for (int body : shaped) {
                BikeShape &s = b.shape[body];
                const dReal *q = dBodyGetPosition(b.body[body]);
                const dReal *R = dBodyGetRotation(b.body[body]);
                int expect = 0;
                for (int i = 0; i < s.count; i++) {
                    BikeShape one;
                    memset(&one, 0, sizeof one);
                    one.count = 1;
                    one.spheres[0] = s.spheres[i];
                    BikeSphere &sp = one.spheres[0];
                    for (int r = 0; r < 3; r++)
                        sp.world[r] = (float)(R[r * 4 + 0] * sp.centre[0] + R[r * 4 + 1] * sp.centre[1] +
                                              R[r * 4 + 2] * sp.centre[2] + q[r]);
                    expect += sphere_ground_contacts(nullptr, one, 0, t);
                }
                EXPECT_EQ(joined.per_body[body], expect) << "pose " << n << " body " << body;
                touching += expect;
            }
        }
        EXPECT_GT(touching, 100); // the poses put spheres on the ground
    }
}

} // namespace
