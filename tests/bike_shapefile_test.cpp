// Shapes read through the data folders: the cache, missing files, and the
// start-up digest of the stock shapes with all seven files and with one gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include "bike/bike.h"
#include "files/digest.h"
#include "files/files.h"

namespace fs = std::filesystem;

namespace {

// Points the file layer at a stock data folder, with an empty home folder
// so that nothing of the user's can stand in for a stock file.
void use_data(const std::string &data, const std::string &home) {
    fs::create_directories(home);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("KZ_HOME", data.c_str(), 1);
    file_reset();
    ASSERT_TRUE(file_locate_data()) << data;
}

TEST(ShapeFiles, StockShapesLoadAndMatch) {
    std::string tmp = testing::TempDir() + "quarrow_shapes_home";
    use_data(std::string(QUARROW_BUILD_DIR) + "/data", tmp);
    for (int round = 0; round < 2; round++) { // the second from the cache
        BikeShape s, expected;
        ASSERT_TRUE(shape_load(s, "@generic_rider.shp"));
        bike_shape_parse(expected, "x", stock_shape_text(6), strlen(stock_shape_text(6)));
        ASSERT_EQ(s.count, expected.count);
        EXPECT_FLOAT_EQ(s.bounding_radius, expected.bounding_radius);
        EXPECT_FLOAT_EQ(s.spheres[0].centre[1], expected.spheres[0].centre[1]);
        EXPECT_STREQ(s.name, "@generic_rider.shp");
        EXPECT_FALSE(shape_load(s, "@no_such_shape.shp"));
        EXPECT_EQ(s.count, 0);
    }
    EXPECT_TRUE(shape_digest_check());
    EXPECT_TRUE(stock_shapes_match());
    char hex[41];
    shape_digest_text(hex);
    EXPECT_STREQ(hex, stock_shape_digest());
}

TEST(ShapeFiles, AMissingStockShapeLeavesTheOthersInTheDigestAndNoMatch) {
    std::string dir = testing::TempDir() + "quarrow_shapes_six";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string data = std::string(QUARROW_BUILD_DIR) + "/data/";
    fs::copy_file(data + "zzzz.saf", dir + "/zzzz.saf");
    Digest d;
    digest_init(d);
    for (int k = 0; k < STOCK_SHAPES; k++) {
        if (k == 2) continue; // the lower fork's shape is missing
        fs::copy_file(data + (stock_shape_name(k) + 1), dir + "/" + (stock_shape_name(k) + 1));
        digest_update(d, stock_shape_text(k), strlen(stock_shape_text(k)));
    }
    unsigned char out[DIGEST_SIZE];
    char six[DIGEST_HEX_SIZE], hex[DIGEST_HEX_SIZE];
    digest_final(d, out);
    digest_to_hex(out, six);
    use_data(dir, testing::TempDir() + "quarrow_shapes_home");
    EXPECT_FALSE(shape_digest_check());
    EXPECT_FALSE(stock_shapes_match());
    shape_digest_text(hex);
    EXPECT_STREQ(hex, six);
    fs::remove_all(dir);
}

} // namespace
