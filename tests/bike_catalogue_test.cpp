// The built-in catalogue: lookups and their fallback, menu order, shared
// values, file names and the shape of the torque tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include "bike/catalogue.h"
#include "files/log.h"

namespace {

// Treats write_index as the next slot to fill, so the newest line sits one slot before it; adding
// MESSAGE_RING before the modulo keeps the index non-negative, so a write_index of 0 gives slot
// MESSAGE_RING - 1.
std::string last_message() {
    const MessageRing &r = message_ring();
    return r.lines[(r.write_index + MESSAGE_RING - 1) % MESSAGE_RING];
}

TEST(BikeCatalogue, LookupsAndFallbacks) {
    struct Case {
        const char *asked, *found;
        bool fallback;
    } cases[] = {
        {"crf450(2013)", "crf450(2013)", false},
        {"rs50yz", "rs50yz", false},
        {"cr125x", "cr125", true},       // contains "125": the first 125 stored
        {"foo", "kx250f(2013)", true},   // otherwise the first stored "250f"
        {"", "kx250f(2013)", true},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected flag, so the check below fails unless the lookup
        // actually writes it.
        bool fallback = !c.fallback;
        EXPECT_STREQ(bike_model_lookup(c.asked, &fallback).id, c.found) << c.asked;
        EXPECT_EQ(fallback, c.fallback) << c.asked;
        // In these cases bike_model_get returns null exactly when the lookup needed a fallback.
        EXPECT_EQ(bike_model_get(c.asked) != nullptr, !c.fallback) << c.asked;
    }
    // bike_model_find gives the same fallback and logs the substitution, which is read back from
    // the newest ring line.
    EXPECT_STREQ(bike_model_find("cr125x").id, "cr125");
    EXPECT_NE(last_message().find("bike info for 'cr125x' not found using 'cr125' instead"), std::string::npos)
        << last_message();
}

TEST(BikeCatalogue, StoredAndMenuOrder) {
    const BikeModel *m = bike_catalogue();
    EXPECT_STREQ(m[0].id, "crf450(2013)");
    EXPECT_STREQ(m[BIKE_MODEL_COUNT - 1].id, "rs50yz");
    // Menu order differs from stored order: menu slot 0 is "450sxf(2013)" while stored slot 0 is
    // "crf450(2013)".
    EXPECT_STREQ(m[bike_menu_index(0)].id, "450sxf(2013)");
    EXPECT_STREQ(m[bike_menu_index(1)].id, "crf450(2013)");
    // Every menu slot must map into range with no index repeated, so the menu lists each stored
    // model exactly once.
    bool seen[BIKE_MODEL_COUNT] = {};
    for (int k = 0; k < BIKE_MODEL_COUNT; k++) {
        int i = bike_menu_index(k);
        ASSERT_GE(i, 0);
        ASSERT_LT(i, BIKE_MODEL_COUNT);
        EXPECT_FALSE(seen[i]) << m[i].id;
        seen[i] = true;
    }
}

TEST(BikeCatalogue, EveryModelIsRideable) {
    const BikeModel *m = bike_catalogue();
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
        const BikeModel &b = m[i];
        EXPECT_GT(b.gear_ratio[0], 0) << b.id;
        EXPECT_GT(b.primary_ratio, 1) << b.id;
        EXPECT_LT(b.fork_spring_min, b.fork_spring_max) << b.id;
        EXPECT_FLOAT_EQ(b.front_wheel.pos[2], 1.11f);
        EXPECT_FLOAT_EQ(b.rear_wheel.pos[2], 6.0f);
        EXPECT_STREQ(b.files[FileFrameShape], "@generic_frame.shp");
        EXPECT_STREQ(b.files[FileRiderShape], "@generic_rider.shp");
        // Each full-throttle curve rises to a peak, then has one zero entry
        // followed only by engine braking: the rev limit.
        int zero = -1;
        // Only the first zero entry is recorded; later zeros count as engine braking.
        for (int k = 0; k < TORQUE_POINTS; k++)
            if (b.torque_open[k] == 0 && zero < 0) zero = k;
        // Stops the whole test here rather than running the range checks below against a missing
        // or too-early rev limit.
        ASSERT_GT(zero, 10) << b.id;
        for (int k = 0; k < zero; k++) EXPECT_GT(b.torque_open[k], 0) << b.id << " " << k;
        for (int k = zero + 1; k < TORQUE_POINTS; k++) EXPECT_LE(b.torque_open[k], 0) << b.id << " " << k;
        // Closed throttle idles: pushing below 1500 rpm, braking above.
        EXPECT_GT(b.torque_closed[2], 0) << b.id;
        // Entry 3 is the idle crossover: with 500 rpm per entry that is 1500 rpm.
        EXPECT_EQ(b.torque_closed[3], 0) << b.id;
        EXPECT_LT(b.torque_closed[4], 0) << b.id;
        // Braking at entry 49 must be stronger than at entry 20.
        EXPECT_LT(b.torque_closed[49], b.torque_closed[20]) << b.id;
    }
}

TEST(BikeCatalogue, TorqueRowsAndFileNames) {
    const BikeModel &crf = *bike_model_get("crf450(2013)");
    // 7250 rpm sits halfway between entries 14 and 15.
    EXPECT_FLOAT_EQ((crf.torque_closed[14] + crf.torque_closed[15]) / 2, -3.5f);
    EXPECT_FLOAT_EQ((crf.torque_open[14] + crf.torque_open[15]) / 2, 30.95f);
    EXPECT_FLOAT_EQ(crf.torque_open[24], 0);
    EXPECT_FLOAT_EQ(crf.torque_open[49], -34);
    EXPECT_FLOAT_EQ(crf.torque_closed[21], -9);
    EXPECT_FLOAT_EQ(crf.torque_closed[48], -23);
    const BikeModel &rs = *bike_model_get("rs50yz");
    EXPECT_FLOAT_EQ(rs.torque_closed[5], -0.6f);
    EXPECT_FLOAT_EQ(rs.torque_closed[49], -11.5f);
    EXPECT_FLOAT_EQ(rs.torque_open[49], -5.5f);
    EXPECT_FLOAT_EQ(bike_model_get("yz125")->torque_open[49], -11);
    EXPECT_FLOAT_EQ(bike_model_get("yz250f(2013)")->torque_closed[49], -23);

    EXPECT_STREQ(crf.files[FileFrameModel], "@crf450v2013_frame.jm");
    EXPECT_STREQ(crf.files[FileBikeTexture], "@crf450v2013.png");
    // The SE model has its own texture but reuses the base model's frame and front plate files.
    const BikeModel &se = *bike_model_get("yz250f_se(2006)");
    EXPECT_STREQ(se.files[FileBikeTexture], "@yz250f_se.png");
    EXPECT_STREQ(se.files[FileFrameModel], "@yz250f_frame.jm");
    EXPECT_STREQ(se.files[FileFrontPlateModel], "@yz250f_front_plate.jm");
    // A model may point at another model's file, here the kx125 swingarm.
    EXPECT_STREQ(bike_model_get("rs50kx")->files[FileSwingarmModel], "@kx125_swingarm.jm");
}

} // namespace
