// The bike in the world: landing, rolling, jumping, colliding with another
// bike and with a statue, stated with physical figures.
#include <gtest/gtest.h>

#include "tests/bike_fixture.h"

namespace {

float flat(float, float) { return 0.0f; }

double frame_y(const BikeState &b) { return dBodyGetPosition(b.body[BodyFrame])[1]; }

TEST(BikeDrop, OneFootOntoFlatGroundLandsOnBothWheelsAndTheSuspensionTakesTheLoad) {
    BikeTestWorld tw(5, 4.0f, flat);
    BikeState &b = tw.add(64, 64, 0, 1.0f);
    double e0 = bike_energy(b), worst_gain = 0;
    float min_fork = 0, min_arm = 0;
    // The wheels hang 1.25 ft above the ground: about 0.28 s of fall; by
    // 0.75 s the landing has been taken up.
    for (int t = 0; t < 96; t++) {
        tw.tick();
        ASSERT_TRUE(bike_is_finite(b)) << "tick " << t;
        worst_gain = std::max(worst_gain, bike_energy(b) - e0);
        min_fork = std::min(min_fork, bike_fork_position(b));
        min_arm = std::min(min_arm, bike_swingarm_angle(b));
    }
    // It sits on both tires with both ends sagged under the bike's weight,
    // still upright and practically at rest.
    EXPECT_GT(b.wheel[0].depth, 0.02f);
    EXPECT_GT(b.wheel[1].depth, 0.02f);
    EXPECT_LT(b.wheel[0].depth, 0.3f);
    EXPECT_LT(b.wheel[1].depth, 0.3f);
    EXPECT_LT(bike_fork_position(b), -0.05f);
    EXPECT_GT(bike_fork_position(b), -0.6f);
    EXPECT_LT(bike_swingarm_angle(b), -0.03f);
    EXPECT_GT(bike_swingarm_angle(b), -0.4f);
    EXPECT_GT(min_fork, -1.0f);
    EXPECT_GT(min_arm, -0.55f);
    EXPECT_LT(bike_speed(b), 1.5f);
    EXPECT_NEAR(bike_lean_angle(b.body[BodyFrame]), 0.0f, 0.1f);
    EXPECT_NEAR(frame_y(b), 1.75, 0.2);
    // Kinetic plus gravitational energy never rises above what the drop
    // started with (springs only give back what they took).
    EXPECT_LT(worst_gain, 2.0);
}

TEST(BikeDrop, LeftAloneOnFlatGroundNothingRunsAwayAndEnergyOnlyFalls) {
    BikeTestWorld tw(5, 4.0f, flat);
    BikeState &b = tw.add(64, 64, 0.3f, 0.25f);
    double e0 = bike_energy(b), worst_gain = 0, top_speed = 0;
    for (int t = 0; t < 128 * 20; t++) {
        tw.tick();
        ASSERT_TRUE(bike_is_finite(b)) << "tick " << t;
        worst_gain = std::max(worst_gain, bike_energy(b) - e0);
        top_speed = std::max(top_speed, (double)bike_speed(b));
    }
    // Without the rider's foot the bike topples at some point; it must come
    // to rest where it fell, gaining no energy on the way.
    EXPECT_LT(worst_gain, 2.0);
    EXPECT_LT(top_speed, 10.0);
    EXPECT_LT(bike_speed(b), 0.5f);
    const dReal *p = dBodyGetPosition(b.body[BodyFrame]);
    EXPECT_LT(fabs(p[0] - 64) + fabs(p[2] - 64), 12.0);
}

TEST(BikeSlope, ReleasedOnASlopeItRollsDownhill) {
    // A 15 % grade falling toward -z, the way the bike faces.
    BikeTestWorld tw(6, 4.0f, [](float, float z) { return 0.15f * z; });
    BikeState &b = tw.add(128, 400, 0);
    b.control.assist.auto_dab = false; // it would hold the bike still
    double y0 = frame_y(b), z0 = dBodyGetPosition(b.body[BodyFrame])[2];
    ControlInputs c;
    controls_clear(c); // lever pulled: the engine does not hold it back
    float top_speed = 0;
    for (int t = 0; t < 128 * 3; t++) {
        bike_set_controls(b, c);
        tw.tick();
        ASSERT_TRUE(bike_is_finite(b));
        top_speed = std::max(top_speed, bike_speed(b));
    }
    double dz = dBodyGetPosition(b.body[BodyFrame])[2] - z0;
    // Free rolling gains about g * 0.15 = 4.8 ft/s^2 less rolling losses;
    // without a foot down it topples within the three seconds, having
    // rolled several feet down the grade.
    EXPECT_LT(dz, -5.0);
    EXPECT_LT(frame_y(b), y0 - 0.75);
    EXPECT_GT(top_speed, 4.0f);
}

TEST(BikeDrop, FromJumpHeightItLandsCompressesAndRecovers) {
    BikeTestWorld tw(5, 4.0f, flat);
    BikeState &b = tw.add(64, 64, 0, 8.0f);
    float min_fork = 0, min_arm = 0;
    for (int t = 0; t < 128 * 3; t++) {
        tw.tick();
        ASSERT_TRUE(bike_is_finite(b));
        min_fork = std::min(min_fork, bike_fork_position(b));
        min_arm = std::min(min_arm, bike_swingarm_angle(b));
    }
    // An 8 ft fall lands at about 23 ft/s: both ends use most of their
    // travel, then come back to the static sag.
    EXPECT_LT(min_fork, -0.5f);
    EXPECT_LT(min_arm, -0.25f);
    EXPECT_GT(bike_fork_position(b), min_fork + 0.25f);
    EXPECT_GT(bike_swingarm_angle(b), min_arm + 0.1f);
    EXPECT_GT(b.wheel[0].depth + b.wheel[1].depth, 0.0f);
    EXPECT_LT(bike_speed(b), 3.0f);
}

TEST(BikeCollision, TwoBikesDrivenHeadOnTouchPushApartAndStayFinite) {
    BikeTestWorld tw(5, 4.0f, flat);
    // Facing each other 20 ft apart along z, closing at 15 ft/s each.
    BikeState &a = tw.add(64, 74, 0);
    BikeState &b = tw.add(64, 54, (float)M_PI);
    bike_set_velocity(a, 0, 0, -15);
    bike_set_velocity(b, 0, 0, 15);
    double closest = 1e9;
    float a_bump = 0, b_bump = 0;
    for (int t = 0; t < 128 * 3; t++) {
        tw.tick();
        ASSERT_TRUE(bike_is_finite(a));
        ASSERT_TRUE(bike_is_finite(b));
        closest = std::min(closest, frame_distance(a, b));
        a_bump = std::max(a_bump, a.bump_timer);
        b_bump = std::max(b_bump, b.bump_timer);
    }
    EXPECT_GE(a.first_contact_tick, 0);
    EXPECT_GE(b.first_contact_tick, 0);
    // Front against front at more than 10 ft/s: both get the head-on bump.
    EXPECT_GE(a_bump, 190.0f);
    EXPECT_GE(b_bump, 190.0f);
    // The frames never pass through each other (with the tires touching,
    // frame to frame is about 6.5 ft) and end up apart.
    EXPECT_GT(closest, 4.0);
    EXPECT_GT(frame_distance(a, b), closest);
    EXPECT_LT(bike_speed(a), 16.0f);
    EXPECT_LT(bike_speed(b), 16.0f);
}

// The pair search of a field: a row of bikes 24 ft apart where only a bike
// parked against its neighbour and a rider thrown onto the next bike touch.
// Every other bike must be left alone, and the thrown rider, well outside
// his own bike's usual reach, must still be found.
TEST(BikeCollision, InAFieldOnlyTheBikesWithinReachMeet) {
    BikeTestWorld tw(7, 4.0f, flat); // 512 ft square
    const int row = 12;
    for (int i = 0; i < row; i++) tw.add(40.0f + 24 * i, 100, 0);
    BikeState &parked = tw.add(40.0f + 24 * 5, 104, 0); // its front wheel in bike 5's rear
    BikeState &thrower = *tw.table.bikes[9], &target = *tw.table.bikes[8];
    bike_rider_detach(thrower);
    const dReal *r = dBodyGetPosition(target.body[BodyRider]);
    dBodySetPosition(thrower.body[BodyRider], r[0] - 0.5, r[1], r[2]);
    collision_pass(tw.w, tw.table);
    dJointGroupEmpty(tw.w.contacts);
    for (int i = 0; i < tw.bikes; i++) {
        bool meets = i == 5 || i == 8 || i == 9 || tw.table.bikes[i] == &parked;
        EXPECT_EQ(tw.table.bikes[i]->bike_contact_this_step, meets) << "bike " << i;
    }
}

// A robot riding back to its line passes through other robots, so that a
// pile of bikes cannot pin it, but never through the local rider's bike.
TEST(BikeCollision, ABikeRidingBackMeetsOnlyTheLocalRider) {
    struct Case {
        bool back_a, back_b;
        int local;
        bool meet;
    } cases[] = {
        {false, false, MAX_BIKES, true}, {true, false, MAX_BIKES, false}, {false, true, MAX_BIKES, false},
        {true, true, MAX_BIKES, false},  {true, false, 1, true},          {false, true, 0, true},
    };
    for (const Case &c : cases) {
        BikeTestWorld tw(5, 4.0f, flat);
        BikeState &a = tw.add(64, 64, 0);
        BikeState &b = tw.add(64.5f, 64, 0); // overlapping a
        a.riding_back = c.back_a;
        b.riding_back = c.back_b;
        tw.table.local = c.local;
        collision_pass(tw.w, tw.table);
        dJointGroupEmpty(tw.w.contacts);
        EXPECT_EQ(a.last_contact_tick >= 0, c.meet) << c.back_a << c.back_b << " local " << c.local;
        EXPECT_EQ(b.last_contact_tick >= 0, c.meet) << c.back_a << c.back_b << " local " << c.local;
    }
}

TEST(BikeCollision, ABikeDrivenIntoAStatueStopsAtItAndStaysFinite) {
    // Alone, and listed after a crowd of posts sunk 100 ft under it in the
    // same cells: every object of a crowded cell is looked at.
    for (int crowd : {0, 100}) {
        SCOPED_TRACE(crowd);
        BikeTestWorld tw(5, 4.0f, flat);
        // A post of three stacked 1 ft spheres standing 15 ft ahead of the bike.
        Scenery &s = tw.track->scenery;
        SceneryShape &shape = s.shapes[0];
        shape.sphere_count = 3;
        shape.spheres = (ShapeSphere *)calloc(3, sizeof(ShapeSphere));
        for (int i = 0; i < 3; i++) shape.spheres[i] = ShapeSphere{{0, 1.0f + 2.0f * i, 0}, 1.0f, 0.5f, 20000, 1000};
        shape.bounding_radius = 6;
        s.shape_count = 1;
        s.objects = (SceneryObject *)calloc((size_t)crowd + 1, sizeof(SceneryObject));
        s.object_count = s.object_capacity = crowd + 1;
        for (int i = 0; i <= crowd; i++) {
            SceneryObject &o = s.objects[i];
            o.shape = 0;
            o.position[0] = 64;
            o.position[1] = i < crowd ? -100.0f : 0.0f;
            o.position[2] = 48;
            o.rotation[0] = o.rotation[4] = o.rotation[8] = 1;
        }
        object_grid_build(s, tw.track->terrain.extent);

        BikeState &b = tw.add(64, 64, 0);
        bike_set_velocity(b, 0, 0, -15);
        double nearest = 1e9;
        for (int t = 0; t < 128 * 3; t++) {
            tw.tick();
            ASSERT_TRUE(bike_is_finite(b));
            const dReal *fw = dBodyGetPosition(b.body[BodyFrontWheel]);
            nearest = std::min(nearest, fabs(fw[2] - 48));
        }
        const dReal *fw = dBodyGetPosition(b.body[BodyFrontWheel]);
        // The front tire (1.17 ft) never gets through the post (1 ft): the
        // wheel centre stays more than a foot in front of it, and the bike
        // is stopped or thrown back.
        EXPECT_GT(nearest, 1.0);
        EXPECT_GT(fw[2], 48.0);
        EXPECT_LT(fw[2], 51.0); // it got there: unhindered it would roll far past
        EXPECT_LT(dBodyGetLinearVel(b.body[BodyFrame])[2], 3.0);
    }
}

// Bike B's front wheel against bike A's frame, from behind A's side: A
// faces -x, B faces -z with its front wheel just into A's frame.
struct SideHit {
    BikeTestWorld tw{5, 4.0f, flat};
    BikeState &a = tw.add(64, 64, (float)M_PI / 2);
    BikeState &b = tw.add(0, 0, 0);
    SideHit() {
        const dReal *f = dBodyGetPosition(a.body[BodyFrame]);
        bike_reset_pose(b);
        // B's front wheel sits 2.49 ft ahead of its frame: put the wheel
        // centre 1.2 ft behind A's frame centre.
        bike_translate(b, (float)f[0], (float)f[1] - 1.98f, (float)f[2] + 1.2f - 1.11f);
    }
};

TEST(BikeCollision, AFrontEndRunningIntoARidingBikeIsBumped) {
    struct Case {
        float a_speed, b_speed;
        float a_bump, b_bump;
    } cases[] = {
        {6, 12, 0, 256}, // B arrives fast at a bike riding along
        {6, 8, 0, 0},    // B too slow to be bumped
        {4, 12, 0, 0},   // A barely moving: nothing to push back
    };
    for (const Case &c : cases) {
        for (bool b_first : {false, true}) {
            SideHit h;
            bike_set_velocity(h.a, -c.a_speed, 0, 0);
            bike_set_velocity(h.b, 0, 0, -c.b_speed);
            h.tw.w.tick = 40;
            if (b_first) bike_bike_contacts(h.b, h.a, false);
            else bike_bike_contacts(h.a, h.b, false);
            dJointGroupEmpty(h.tw.w.contacts);
            EXPECT_EQ(h.a.bump_timer, c.a_bump) << c.a_speed << " " << c.b_speed << " " << b_first;
            EXPECT_EQ(h.b.bump_timer, c.b_bump) << c.a_speed << " " << c.b_speed << " " << b_first;
            EXPECT_EQ(h.a.last_contact_tick, 40);
            EXPECT_EQ(h.b.first_contact_tick, 40);
        }
    }
}

// As forces (a bike already joined to another this step), a contact pushes
// the bikes apart while they close and never pulls them together while they
// part: a pull held tangled bikes locked to each other.
TEST(BikeCollision, ContactForcesPushAndNeverPull) {
    for (float b_speed : {-12.0f, 30.0f}) { // B closing on A, B backing away fast
        SideHit h;
        bike_set_velocity(h.b, 0, 0, b_speed);
        bike_bike_contacts(h.b, h.a, true);
        double on_b = dBodyGetForce(h.b.body[BodyFrontWheel])[2]; // +z: away from A
        double on_a = dBodyGetForce(h.a.body[BodyFrame])[2];
        EXPECT_EQ(h.b.last_contact_tick, h.tw.w.tick) << b_speed;
        EXPECT_GE(on_b, 0) << b_speed;
        EXPECT_LE(on_a, 0) << b_speed;
        if (b_speed < 0) {
            EXPECT_GT(on_b, 100) << "closing: pushed apart";
        }
    }
}

TEST(BikeCollision, OnlineOnlyEligibleBikesMeetTheLocalBike) {
    BikeTestWorld tw(5, 4.0f, flat);
    BikeState &local = tw.add(64, 64, 0);
    BikeState &near = tw.add(64.5f, 64, 0); // overlapping the local bike
    bool eligible[MAX_BIKES] = {};
    collision_pass_online(tw.w, tw.table, eligible, false);
    dJointGroupEmpty(tw.w.contacts);
    EXPECT_EQ(near.last_contact_tick, -1); // not eligible: passes through
    eligible[1] = true;
    collision_pass_online(tw.w, tw.table, eligible, true);
    dJointGroupEmpty(tw.w.contacts);
    EXPECT_EQ(near.last_contact_tick, -1); // a watching client collides nothing
    collision_pass_online(tw.w, tw.table, eligible, false);
    dJointGroupEmpty(tw.w.contacts);
    EXPECT_EQ(near.last_contact_tick, 0);
    EXPECT_EQ(local.last_contact_tick, 0);

    struct Case {
        double d;
        float w;
    } weights[] = {{12, 0}, {10, 0}, {9.9, 0.1f}, {5, 0.5f}, {5.7, 0.5f}, {0.5, 1}, {10000, 0}};
    for (const Case &c : weights) EXPECT_FLOAT_EQ(replay_weight(c.d), c.w) << c.d;
}

} // namespace
