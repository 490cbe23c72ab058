// Number stamping: centring, the blend of one pixel, the condensed digits
// for a number too wide, and clipping when there are none.
#include "ui/stamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A digit font of solid white glyphs, each `glyph_w` x 4 pixels, side by
// side in one row ("0" first).
struct SolidDigits {
    std::vector<unsigned char> rgba;
    StampFont f{};
    SolidDigits(int glyph_w, unsigned char alpha) {
        int w = glyph_w * 10, h = 4;
        rgba.assign((size_t)w * h * 4, 255);
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = alpha;
        font_clear(f.font);
        for (int d = 0; d < 10; d++) {
            float *g = f.font.glyph['0' + d];
            g[0] = (float)(d * glyph_w) / w;
            g[1] = 0;
            g[2] = (float)((d + 1) * glyph_w) / w;
            g[3] = 1;
        }
        f.rgba = rgba.data();
        f.width = w;
        f.height = h;
    }
};

std::vector<unsigned char> black(int w, int h) {
    std::vector<unsigned char> img((size_t)w * h * 4, 0);
    for (size_t i = 3; i < img.size(); i += 4) img[i] = 255;
    return img;
}

bool white_at(const std::vector<unsigned char> &img, int w, int x, int y) { return img[((size_t)y * w + x) * 4] == 255; }

TEST(Stamp, CentresTheNumberAndBlendsByTheTint) {
    SolidDigits digits(3, 255);
    StampFont none{};
    std::vector<unsigned char> img = black(16, 16);
    const float tint[4] = {1, 1, 1, 1};
    stamp_text(digits.f, none, img.data(), 16, 16, tint, "12");
    // 6 x 4 pixels from (5, 6).
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            EXPECT_EQ(x >= 5 && x < 11 && y >= 6 && y < 10, white_at(img, 16, x, y)) << x << "," << y;

    // Half the tint's alpha over black: colour 255 x 0.5 (cut), alpha 0.25 + 0.5.
    img = black(16, 16);
    const float half[4] = {1, 1, 1, 0.5f};
    stamp_text(digits.f, none, img.data(), 16, 16, half, "1");
    const unsigned char *p = &img[((size_t)7 * 16 + 7) * 4];
    EXPECT_EQ(127, p[0]);
    EXPECT_EQ(191, p[3]);
}

TEST(Stamp, TooWideNumbersTakeTheCondensedDigitsOrAreClipped) {
    SolidDigits digits(8, 255), condensed(4, 255);
    StampFont none{};
    const float tint[4] = {1, 1, 1, 1};
    // "123" is 24 pixels in the digits, more than 9/8 of 16: condensed, 12 wide from 2.
    std::vector<unsigned char> img = black(16, 16);
    stamp_text(digits.f, condensed.f, img.data(), 16, 16, tint, "123");
    EXPECT_FALSE(white_at(img, 16, 1, 8));
    EXPECT_TRUE(white_at(img, 16, 2, 8));
    EXPECT_TRUE(white_at(img, 16, 13, 8));
    EXPECT_FALSE(white_at(img, 16, 14, 8));
    // Without condensed digits: 24 pixels from -4, clipped at both sides.
    img = black(16, 16);
    stamp_text(digits.f, none, img.data(), 16, 16, tint, "123");
    EXPECT_TRUE(white_at(img, 16, 0, 8));
    EXPECT_TRUE(white_at(img, 16, 15, 8));
    // No digit pixels, or no text: the image stays as it was.
    img = black(16, 16);
    stamp_text(none, condensed.f, img.data(), 16, 16, tint, "1");
    stamp_text(digits.f, condensed.f, img.data(), 16, 16, tint, "");
    EXPECT_EQ(black(16, 16), img);
}

}  // namespace
