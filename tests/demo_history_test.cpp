// Snapshots and the state history: packing a riding bike and posing another
// from it, the ring's insert rules, the choice of neighbours, interpolation
// with its extrapolation limit and the wheel-angle wrap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include "demo/history.h"
#include "files/log.h"
#include "tests/bike_fixture.h"

namespace {

float bumps(float x, float z) {
    return 0.6f * sinf(x * 0.21f) + 0.4f * cosf(z * 0.17f);
}

// A snapshot whose frame sits at x (fraction of the extent) with the other
// fields at recognisable values.
PackedState state_at(double x, uint8_t fill = 100) {
    // Every byte starts at the fill value, so the tests below can tell this snapshot's bytes apart
    // from another built with a different fill; only the frame position is then written over it.
    PackedState s;
    memset(s.b, fill, sizeof s.b);
    packed_put(s, PackFramePos, 3, x);
    return s;
}

// Gives the gap between one field of two snapshots in quantisation steps of that field's width.
// For example, fractions 0.500 and 0.502 in a one-byte field give lround(0.002 * 255) = 1 step.
int field_distance(const PackedState &a, const PackedState &b, int offset, int bytes) {
    double full = bytes == 1 ? 255 : bytes == 2 ? 65535 : 16777215;
    return (int)lround(fabs(packed_get(a, offset, bytes) - packed_get(b, offset, bytes)) * full);
}

// Rides a bike over bumps with the bars turned so that every joint is away
// from rest, then returns it.
BikeState &ridden_bike(BikeTestWorld &w) {
    // Three hundred ticks with throttle, steering and lean held, over the bumpy ground, leave the
    // suspension, steering, rider and wheels all away from rest.
    BikeState &b = w.add(60, 60, 0.3f);
    for (int t = 0; t < 300; t++) {
        ControlInputs c{};
        c.throttle = 0.6f;
        c.clutch = 1;
        c.steer = 0.4f;
        c.lean = -0.3f;
        bike_set_controls(b, c);
        w.tick();
    }
    return b;
}

TEST(DemoSnapshot, PackingARiddenBikeAndPosingAnotherFromItGivesTheSamePoseAndBytes) {
    BikeTestWorld w(6, 1.0f, bumps);
    BikeState &a = ridden_bike(w);
    BikeState &b = w.add(20, 20, 0);
    const Terrain &ground = w.track->terrain;

    // Held a foot up, so that the ground lift (tested below) stays out of it.
    bike_translate(a, 0, 1.0f, 0);
    PackedState s;
    bike_pack_state(a, ground, s);
    // Bit 0 of the rear-suspension byte is set for a record packed straight from a bike; the
    // far-extrapolation test expects it cleared on an interpolated pose.
    EXPECT_EQ(s.b[PackRearSusp] & 1, 1) << "a sampled record";
    // Older, pose and newer are all the same with an interval of 1, so the unpacked bike is given
    // its pose and no motion between neighbours.
    HistoryPose p{s, s, s, 1};
    bike_unpack_state(b, ground, p, 5);

    PackedState again;
    bike_pack_state(b, ground, again);
    struct Field { const char *name; int offset, bytes, count; } fields[] = {
        {"frame position", PackFramePos, 3, 3}, {"frame rotation", PackFrameQuat, 2, 4},
        {"steering", PackSteer, 1, 1},          {"rear suspension", PackRearSusp, 1, 1},
        {"front suspension", PackFrontSusp, 1, 1}, {"rider offset", PackRiderOffset, 2, 3},
        {"rider rotation", PackRiderQuat, 2, 4}, {"front wheel", PackFrontWheel, 1, 1},
        {"rear wheel", PackRearWheel, 1, 1},    {"engine speed", PackRpm, 2, 1},
    };
    // Each component of every field is checked on its own, allowing two steps of drift from
    // unpacking and packing again.
    for (const Field &f : fields)
        for (int i = 0; i < f.count; i++)
            EXPECT_LE(field_distance(s, again, f.offset + i * f.bytes, f.bytes), 2) << f.name << " " << i;
    // The drive byte holds gear and throttle as whole values, so it must come back bit for bit.
    EXPECT_EQ(again.b[PackDrive], s.b[PackDrive]);

    // Every body stands where it stood on the ridden bike, within the
    // quantisation (steering and wheel angles are the coarsest).
    for (int k = 0; k < BIKE_BODIES; k++) {
        const dReal *pa = dBodyGetPosition(a.body[k]), *pb = dBodyGetPosition(b.body[k]);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(pa[i], pb[i], 0.03) << "body " << k << " axis " << i;
    }
    // Engine speed goes through a two-byte field, so it only has to come back within 0.6.
    EXPECT_NEAR(b.engine.omega, a.engine.omega, 0.6);
    EXPECT_EQ(b.engine.gear, a.engine.gear);
}

TEST(DemoSnapshot, RiderOffTheBikeIsDetachedAndBroughtBackWhenASnapshotShowsHimOn) {
    // On flat ground at height 0, neither bike is lifted by the terrain.
    BikeTestWorld w(5, 1.0f, [](float, float) { return 0.0f; });
    BikeState &a = w.add(20, 20, 0);
    BikeState &b = w.add(40, 20, 0);
    const Terrain &ground = w.track->terrain;
    PackedState s;
    rider_fall_start(a);
    bike_pack_state(a, ground, s);
    // A fallen rider shows as all three low bits of the drive byte set.
    EXPECT_EQ(s.b[PackDrive] & 7, 7);
    HistoryPose p{s, s, s, 1};
    bike_unpack_state(b, ground, p, 5);
    EXPECT_FALSE(b.rider_mounted);
    EXPECT_GT(b.control.fall_timer, 0);
    EXPECT_EQ(b.controls.throttle, 0.0f);
    // While the rider is off, the unpacked bike gets a fall timer, zero throttle and a rising
    // slide level.
    EXPECT_GT(b.control.dab_progress, 0.0f) << "the slide level rises while the rider is off";

    // The low bits hold gear 2, which is not the off-bike value 7, and the high nibble of 15
    // unpacks as throttle 1.0.
    s.b[PackDrive] = 2 | 15 << 4; // third gear, full throttle
    p = HistoryPose{s, s, s, 1};
    bike_unpack_state(b, ground, p, 5);
    EXPECT_TRUE(b.rider_mounted);
    EXPECT_EQ(b.control.fall_timer, 0);
    EXPECT_EQ(b.engine.gear, 2);
    EXPECT_FLOAT_EQ(b.controls.throttle, 1.0f);
}

TEST(DemoSnapshot, ABikePosedBelowTheGroundIsLiftedByItsRearWheelAndGetsTheNeighboursVelocity) {
    BikeTestWorld w(5, 1.0f, [](float, float) { return 2.0f; });
    BikeState &a = w.add(20, 20, 0);
    BikeState &b = w.add(40, 20, 0);
    const Terrain &ground = w.track->terrain;
    PackedState low, ahead;
    // Dropped 1.5 ft, the frame pose sits below the height-2 ground. The second snapshot is the
    // same pose moved 2 ft along -z.
    bike_translate(a, 0, -1.5f, 0);
    bike_pack_state(a, ground, low);
    bike_translate(a, 0, 0, -2.0f);
    bike_pack_state(a, ground, ahead);
    // The newer neighbour lies 2 ft ahead over an interval of 8 ticks. That is 0.25 ft a tick,
    // which the test expects as 32 ft/s on every body.
    HistoryPose p{low, low, ahead, 8};
    bike_unpack_state(b, ground, p, 5);
    const dReal *c = dBodyGetPosition(b.body[BodyRearWheel]);
    // The wheel centre minus ring and tube radius is the tire's lowest point.
    float radius = b.model.rear_wheel.ring_radius + b.model.rear_wheel.tube_radius;
    EXPECT_NEAR(c[1] - radius, 2.0, 1e-3) << "the tire's lowest point rests on the ground";
    // 2 ft forwards over 8 ticks: 32 ft/s along -z, for every body.
    for (int k = 0; k < BIKE_BODIES; k++) EXPECT_NEAR(dBodyGetLinearVel(b.body[k])[2], -32.0, 0.05) << k;
}

TEST(DemoHistory, InsertKeepsTickOrderDropsNewerEntriesAndIgnoresARepeatedTick) {
    StateHistory h;
    history_reset(h);
    // Ticks 0, 4, …, 40 give 11 entries, and each of them counts as unsaved.
    for (int t = 0; t <= 40; t += 4) history_insert(h, state_at(t / 100.0), t);
    EXPECT_EQ(h.entries[h.head].tick, 40);
    EXPECT_EQ(h.unsaved, 11);

    // Tick 20 is already stored, so this insert is dropped entirely, fill and all.
    history_insert(h, state_at(0.9), 20); // equal tick: nothing changes
    EXPECT_EQ(h.entries[h.head].tick, 40);
    EXPECT_EQ(h.unsaved, 11);

    // Tick 22 lies below the newest tick, so the entries newer than it (24, 28, 32, 36, 40) are
    // cut before it is added. That leaves six entries plus this one.
    history_insert(h, state_at(0.5), 22); // older than the newest: 24..40 go
    EXPECT_EQ(h.entries[h.head].tick, 22);
    int count = 0;
    // Only slots with a non-negative tick are counted as in use.
    for (const HistoryEntry &e : h.entries) count += e.tick >= 0;
    EXPECT_EQ(count, 7); // 0..20 and 22

    // The ring overwrites its oldest entry and the unsaved count saturates.
    for (int t = 100; t < 100 + 4 * 200; t += 4) history_insert(h, state_at(0.1), t);
    EXPECT_EQ(h.unsaved, HISTORY_SIZE);
    int oldest = 1 << 30;
    for (const HistoryEntry &e : h.entries) oldest = e.tick >= 0 && e.tick < oldest ? e.tick : oldest;
    EXPECT_EQ(oldest, 100 + 4 * (200 - HISTORY_SIZE));
}

TEST(DemoHistory, SlotOutOfRangeIsRefusedWithAMessage) {
    // Static storage keeps the array of histories off the stack.
    static StateHistory all[HISTORY_SLOTS];
    history_reset_all(all, HISTORY_SLOTS);
    message_reset();
    // Both an index equal to the slot count and a negative index are refused, and the refusal
    // leaves a line in the message ring.
    EXPECT_FALSE(add_state_to_history(all, HISTORY_SLOTS, state_at(0.5), 4));
    EXPECT_FALSE(add_state_to_history(all, -1, state_at(0.5), 4));
    const MessageRing &ring = message_ring();
    // The newest message sits one place behind write_index, wrapping round the ring.
    EXPECT_STREQ(ring.lines[(ring.write_index + MESSAGE_RING - 1) % MESSAGE_RING],
                 "add_state_to_history: slot out of range");
    EXPECT_TRUE(add_state_to_history(all, 159, state_at(0.5), 4));
    EXPECT_EQ(all[159].entries[all[159].head].tick, 4);
}

TEST(DemoHistory, ASingleEntryPosesExactlyThereAtAnyTickWithNoMotion) {
    StateHistory h;
    history_reset(h);
    HistoryPose p;
    EXPECT_FALSE(history_pose_at(h, 10, 5, p)) << "an empty ring leaves the rider alone";
    PackedState s = state_at(0.25, 77);
    history_insert(h, s, 50);
    // Ticks before, on, just after and far after the only entry all return that entry unchanged,
    // with equal neighbours and interval 1.
    for (int t : {-5, 0, 49, 50, 51, 500}) {
        ASSERT_TRUE(history_pose_at(h, t, 5, p));
        EXPECT_EQ(memcmp(p.pose.b, s.b, sizeof s.b), 0) << t;
        EXPECT_EQ(memcmp(p.older.b, p.newer.b, sizeof s.b), 0) << t;
        EXPECT_EQ(p.interval, 1);
    }
}

TEST(DemoHistory, NeighboursAndInterpolationBetweenAndPastTheStoredTicks) {
    StateHistory h;
    history_reset(h);
    history_insert(h, state_at(0.10), 100);
    history_insert(h, state_at(0.20), 104);
    history_insert(h, state_at(0.30), 108);
    // Positions move linearly between neighbours. At tick 107 the fraction is (107 − 104) / 4 =
    // 0.75 of the way from 0.20 to 0.30, which gives 0.275. Past the newest, the last step of
    // 0.025 a tick runs on: 8 ticks give 0.30 + 0.2 = 0.50. At 64 ticks that would be 1.9, so it
    // is clamped to 1.0. The interval reported is the 4-tick gap between the neighbours used.
    struct Case { int t; double x; int interval; } cases[] = {
        {90, 0.10, 1},    // before the oldest: the oldest, standing
        {100, 0.10, 1},
        {102, 0.15, 4},   // half way
        {104, 0.20, 4},   // exactly a stored tick
        {107, 0.275, 4},
        {108, 0.30, 4},
        {116, 0.50, 4},   // extrapolated 8 ticks past the newest
        {172, 1.00, 4},   // 64 ticks past: clamped to the extent
    };
    for (const Case &c : cases) {
        HistoryPose p;
        ASSERT_TRUE(history_pose_at(h, c.t, 5, p));
        EXPECT_NEAR(packed_get(p.pose, PackFramePos, 3), c.x, 1e-6) << c.t;
        EXPECT_EQ(p.interval, c.interval) << c.t;
    }
}

TEST(DemoHistory, FarPastTheNewestOnlyTheFrameRunsOnAndOnlyFor64Ticks) {
    StateHistory h;
    history_reset(h);
    // The fills 40 and 90 show which neighbour each byte of the pose was taken from. The frame
    // moves 0.004 over 4 ticks, which is 0.001 a tick.
    PackedState a = state_at(0.100, 40), b = state_at(0.104, 90);
    history_insert(h, a, 0);
    history_insert(h, b, 4);
    HistoryPose p;
    // Tick 104 is 100 ticks past the newest entry, but only 64 ticks of motion are applied: 0.104
    // + 0.064 = 0.168.
    ASSERT_TRUE(history_pose_at(h, 104, 5, p));
    // 64 ticks on at 0.001 per tick.
    EXPECT_NEAR(packed_get(p.pose, PackFramePos, 3), 0.104 + 0.064, 1e-6);
    for (int i = PackSteer; i < PACKED_STATE_SIZE; i++) {
        // Bytes come from the newer snapshot, apart from these. The rear-suspension byte loses its
        // sampled bit, and the drive byte keeps the older snapshot's high (throttle) nibble with
        // the newer snapshot's low bits. The quaternion bytes are skipped.
        if (i == PackRearSusp) EXPECT_EQ(p.pose.b[i], b.b[i] & 0xfe) << "an interpolated record";
        else if (i == PackDrive) EXPECT_EQ(p.pose.b[i], (a.b[i] & 0xf0) | (b.b[i] & 15)) << "throttle bits of the older";
        else if (i >= PackFrameQuat && i < PackSteer) continue;
        else if (i >= PackRiderQuat && i < PackFrontWheel) continue;
        else EXPECT_EQ(p.pose.b[i], b.b[i]) << "byte " << i;
    }
    HistoryPose later;
    // Tick 1000 is also past the 64-tick limit, so it must give exactly the same bytes as tick
    // 104.
    ASSERT_TRUE(history_pose_at(h, 1000, 5, later));
    EXPECT_EQ(memcmp(later.pose.b, p.pose.b, sizeof p.pose.b), 0) << "the pose holds after 64 ticks";
}

TEST(DemoHistory, WheelAnglesTakeTheShortWayBackOrTheLongWayForwards) {
    // A byte covers one wheel turn. Motion goes backwards only when the backward gap is at most 32
    // steps (1/8 turn). For 100 → 60 the backward gap is 40 steps, so the wheel goes forwards 216
    // steps; half of that gives 100 + 108 = 208 mod 256, about 207. For 5 → 250 it goes 11 steps
    // back, and 0.75 of that from 5 lands near 252.
    struct Case { int from, to; double f; int expect; } cases[] = {
        {250, 5, 0.5, 0},     // forwards through 255 and 0
        {5, 250, 0.75, 252},  // backwards through 0: within 1/8 turn
        {100, 70, 0.5, 85},   // backwards, less than 1/8 turn
        {100, 60, 0.5, 207},  // 40 steps back is more than 1/8: forwards, through 255
        {100, 40, 0.5, 197},  // forwards most of a turn
        {100, 100, 0.5, 100},
    };
    for (const Case &c : cases) {
        PackedState a = state_at(0.5), b = state_at(0.5), out;
        a.b[PackFrontWheel] = a.b[PackRearWheel] = (uint8_t)c.from;
        b.b[PackFrontWheel] = b.b[PackRearWheel] = (uint8_t)c.to;
        packed_interpolate(a, b, c.f, 5, out);
        int d = abs(out.b[PackFrontWheel] - c.expect);
        // The error is measured round the circle, so 255 against an expected 0 counts as 1.
        EXPECT_LE(d < 128 ? d : 256 - d, 1) << c.from << " -> " << c.to << " gave " << (int)out.b[PackFrontWheel];
        EXPECT_EQ(out.b[PackRearWheel], out.b[PackFrontWheel]);
    }
}

TEST(DemoHistory, QuaternionsTakeTheShortArcAndStayUnitAndOldDemosDoNotInterpolate) {
    PackedState a = state_at(0.5), b = state_at(0.5), out;
    // Components are stored as (q + 1) / 2 in two bytes. qb is minus a 90° turn about y, the same
    // rotation as its positive form. The short arc therefore flips it, and halfway lands on a 45°
    // turn with w = cos(π/8) and y = sin(π/8).
    const double qa[4] = {1, 0, 0, 0}, qb[4] = {-0.7071, 0, -0.7071, 0}; // 90 degrees about y, negated
    for (int i = 0; i < 4; i++) {
        packed_put(a, PackFrameQuat + 2 * i, 2, (qa[i] + 1) / 2);
        packed_put(b, PackFrameQuat + 2 * i, 2, (qb[i] + 1) / 2);
    }
    packed_interpolate(a, b, 0.5, 5, out);
    double q[4], n = 0;
    for (int i = 0; i < 4; i++) {
        q[i] = packed_get(out, PackFrameQuat + 2 * i, 2) * 2 - 1;
        n += q[i] * q[i];
    }
    EXPECT_NEAR(n, 1.0, 1e-3);
    EXPECT_NEAR(q[0], cos(M_PI / 8), 1e-3) << "45 degrees, not the long way round";
    EXPECT_NEAR(q[2], sin(M_PI / 8), 1e-3);

    // With 4 as the last argument, the output is the older snapshot unchanged, whatever the
    // fraction.
    packed_interpolate(a, b, 0.5, 4, out);
    EXPECT_EQ(memcmp(out.b, a.b, sizeof a.b), 0);
}

} // namespace
