#include "files/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

// Published RIPEMD-160 test vectors.
TEST(Digest, KnownVectors) {
    struct Case {
        const char *text, *hex;
    } cases[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    };
    for (const Case &c : cases) {
        unsigned char d[DIGEST_SIZE];
        char hex[DIGEST_HEX_SIZE];
        digest_of(c.text, strlen(c.text), d);
        digest_to_hex(d, hex);
        EXPECT_STREQ(hex, c.hex) << c.text;
        unsigned char back[DIGEST_SIZE];
        ASSERT_TRUE(digest_from_hex(hex, back));
        EXPECT_EQ(0, memcmp(back, d, DIGEST_SIZE));
    }
    unsigned char junk[DIGEST_SIZE];
    EXPECT_FALSE(digest_from_hex("9c1185a5c5e9fc5461280897", junk));
    EXPECT_FALSE(digest_from_hex("zz1185a5c5e9fc54612808977ee8f548b2258d31", junk));
}

// The race shuffles and the robots rely on the published generator and its
// standard seeding: the 10000th output for the default seed is fixed.
TEST(Random, PublishedMersenneTwister) {
    std::mt19937 rng(5489u);
    rng.discard(9999);
    EXPECT_EQ(rng(), 4123659995u);
}
