// Long runs: many bikes with random controls must stay finite and in the
// world for ten simulated minutes, on ground built in code and on the stock
// tracks; and the same controls must give the same poses bit for bit.
#include <gtest/gtest.h>

#include <random>
#include "files/digest.h"
#include "files/files.h"
#include "tests/bike_fixture.h"

namespace {

constexpr int SOAK_TICKS = 10 * 60 * TICKS_PER_SECOND;

// Rolling ground: a flat half and a half that climbs at 20 %, with bumps.
float rolling(float x, float z) {
    float slope = x > 256 ? 0.2f * (x - 256) : 0.0f;
    return slope + 1.5f * sinf(x * 0.11f) * sinf(z * 0.07f);
}

void random_controls(BikeState &b, std::mt19937 &rng) {
    std::uniform_real_distribution<float> u(0, 1), s(-1, 1);
    ControlInputs c;
    controls_clear(c);
    c.throttle = u(rng);
    c.clutch = u(rng) < 0.8f ? 1.0f : u(rng);
    c.front_brake = u(rng) < 0.2f ? u(rng) : 0;
    c.rear_brake = u(rng) < 0.2f ? u(rng) : 0;
    c.steer = s(rng);
    c.sit = u(rng) < 0.3f ? 1.0f : 0;
    c.back_up = u(rng) < 0.05f ? 1.0f : 0;
    c.lean = s(rng);
    int shift = (int)(rng() % 5) - 2; // mostly no change
    c.shift = shift > 1 ? 1 : (shift < -1 ? -1 : 0);
    bike_set_controls(b, c);
    gear_shift(b, c.shift);
}

// Every body finite, above the ground (less a margin for a sunk wheel) and
// not flown off.
void expect_in_world(const BikeTestWorld &tw, int tick) {
    const Terrain &t = tw.track->terrain;
    for (int s = 0; s < tw.bikes; s++) {
        const BikeState &b = *tw.table.bikes[s];
        ASSERT_TRUE(bike_is_finite(b)) << "bike " << s << " tick " << tick;
        for (int k = 0; k < BIKE_BODIES; k++) {
            const dReal *p = dBodyGetPosition(b.body[k]);
            float ground = terrain_height(t, (float)p[0], (float)p[2]);
            ASSERT_GT(p[1], ground - 3.0) << "bike " << s << " body " << k << " tick " << tick;
            ASSERT_LT(p[1], t.max_height + 200.0) << "bike " << s << " body " << k << " tick " << tick;
            ASSERT_LT(fabs(p[0] - t.extent / 2) + fabs(p[2] - t.extent / 2), 1e5) << "tick " << tick;
        }
    }
}

void soak(BikeTestWorld &tw, unsigned seed) {
    std::mt19937 rng(seed);
    for (int t = 0; t < SOAK_TICKS; t++) {
        if (t % 64 == 0)
            for (int s = 0; s < tw.bikes; s++) random_controls(*tw.table.bikes[s], rng);
        tw.tick();
        if (t % 128 == 0) {
            expect_in_world(tw, t);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    expect_in_world(tw, SOAK_TICKS);
}

TEST(BikeSoak, EightBikesTenMinutesOnFlatAndSlopedGround) {
    BikeTestWorld tw(7, 4.0f, rolling);
    // Four on the flat half, four on the slope, close enough to meet.
    for (int i = 0; i < 8; i++) tw.add(200.0f + 40 * (i % 4) + (i < 4 ? 0 : 120), 240.0f + 12 * i, 0.7f * i);
    soak(tw, 12345);
}

// The stock tracks, four riders from the start slots.
class BikeStockTrackSoak : public ::testing::TestWithParam<const char *> {};

TEST_P(BikeStockTrackSoak, FourBikesTenMinutes) {
    ASSERT_TRUE(file_locate_data()) << "stock data beside the test";
    BikeTestWorld tw(1, 1.0f, [](float, float) { return 0.0f; });
    terrain_free(tw.track->terrain);
    TrackOptions opt;
    memset(&opt, 0, sizeof opt);
    std::string folder = std::string("tracks/") + GetParam();
    ASSERT_EQ(track_load(*tw.track, folder.c_str(), opt), 1) << folder;
    tw.w.terrain = &tw.track->terrain;
    const GateTables &g = tw.track->gates;
    for (int i = 0; i < 4; i++) {
        if (g.slot_count > i) tw.add(g.slots[i].position[0], g.slots[i].position[2], g.slots[i].angle);
        else tw.add(tw.track->terrain.extent / 2 + 8 * i, tw.track->terrain.extent / 2, 0);
    }
    soak(tw, 777);
    track_free(*tw.track);
    scenery_init(tw.track->scenery);
}

INSTANTIATE_TEST_SUITE_P(Stock, BikeStockTrackSoak, ::testing::Values("practice", "rabbithill", "stadium"));

// A fixed ride of two bikes over bumps; the digest of every pose of every
// tick.
std::string ride_digest() {
    BikeTestWorld tw(6, 4.0f, rolling);
    tw.add(100, 120, 0);
    tw.add(106, 150, 0.2f);
    Digest d;
    digest_init(d);
    std::mt19937 rng(99);
    for (int t = 0; t < 3000; t++) {
        if (t % 32 == 0)
            for (int s = 0; s < tw.bikes; s++) random_controls(*tw.table.bikes[s], rng);
        tw.tick();
        for (int s = 0; s < tw.bikes; s++)
            for (int k = 0; k < BIKE_BODIES; k++) {
                dBodyID body = tw.table.bikes[s]->body[k];
                digest_update(d, dBodyGetPosition(body), 3 * sizeof(dReal));
                digest_update(d, dBodyGetQuaternion(body), 4 * sizeof(dReal));
                digest_update(d, dBodyGetLinearVel(body), 3 * sizeof(dReal));
            }
    }
    unsigned char out[DIGEST_SIZE];
    char hex[DIGEST_HEX_SIZE];
    digest_final(d, out);
    digest_to_hex(out, hex);
    return hex;
}

TEST(BikeDeterminism, TheSameControlsGiveTheSamePosesBitForBit) {
    std::string first = ride_digest();
    EXPECT_EQ(ride_digest(), first);
}

} // namespace
