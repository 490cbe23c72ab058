// The toolkit's inline stand-ins for library calls: they must give the
// library's bits, or contacts and robots would ride differently.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include "files/toolkit.h"

namespace {

uint32_t bits(float x) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    return u;
}

// Signed zeros and a single NaN included.
TEST(ToolkitNumbers, LargerAndSmallerMatchTheLibraryBitForBit) {
    const float nan = std::nanf(""), inf = INFINITY;
    // Through pointers, so the compiler calls the library rather than folding.
    float (*volatile lib_max)(float, float) = fmaxf;
    float (*volatile lib_min)(float, float) = fminf;
    const float v[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, -2.5f, inf, -inf, nan};
    for (float a : v)
        for (float b : v) {
            if (a != a && b != b) continue; // both NaN: any NaN will do
            EXPECT_EQ(bits(max_number(a, b)), bits(lib_max(a, b))) << a << " " << b;
            EXPECT_EQ(bits(min_number(a, b)), bits(lib_min(a, b))) << a << " " << b;
        }
}

// Special values, then random pairs over the magnitudes a track has (and
// some far outside them), where a second rounding would show.
TEST(ToolkitNumbers, PlanarLengthMatchesHypotfBitForBit) {
    float (*volatile lib_hypot)(float, float) = hypotf;
    const float inf = INFINITY, nan = std::nanf("");
    const float v[] = {0.0f, -0.0f, 1.0f, -3.0f, 1e-40f, 3e38f, -3e38f, inf, -inf, nan};
    for (float a : v)
        for (float b : v) {
            float want = lib_hypot(a, b), got = planar_length(a, b);
            if (want != want) EXPECT_NE(got, got) << a << " " << b;
            else EXPECT_EQ(bits(got), bits(want)) << a << " " << b;
        }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-30, 30);
    int wrong = 0;
    for (int k = 0; k < 200000; k++) {
        float a = std::ldexp(mantissa(rng), exponent(rng)), b = std::ldexp(mantissa(rng), exponent(rng));
        if (bits(planar_length(a, b)) != bits(lib_hypot(a, b))) wrong++;
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
