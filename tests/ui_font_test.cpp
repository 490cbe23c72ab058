#include "ui/font.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

namespace {

const unsigned char M[4] = {255, 0, 255, 255}; // marker colour

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
    unsigned char *at(int x, int y) { return &rgba[((size_t)y * width + x) * 4]; }
    void mark(int x, int y) { std::copy(M, M + 4, at(x, y)); }
};

Picture blank(int w, int h) {
    Picture p;
    p.width = w;
    p.height = h;
    p.rgba.assign((size_t)w * h * 4, 0);
    return p;
}

bool png_read(const std::string &path, Picture &p) {
    png_image img = {};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGBA;
    p.width = (int)img.width;
    p.height = (int)img.height;
    p.rgba.resize(PNG_IMAGE_SIZE(img));
    return png_image_finish_read(&img, nullptr, p.rgba.data(), 0, nullptr) != 0;
}

bool has_marker(Picture &p) {
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            if (std::equal(M, M + 4, p.at(x, y))) return true;
    return false;
}

} // namespace

TEST(FontGrid, CellsRowsAndTheFillerThatEndsARow) {
    // 12 x 8: row 0 has cells at 0, 4, 6 and a filler 6..12 reaching the edge;
    // row 1 (from y = 4) has cells at 0 and 3 (filler 3..12).
    Picture p = blank(12, 8);
    for (int x : {0, 4, 6}) p.mark(x, 0);
    for (int x : {0, 3}) p.mark(x, 4);
    Font f;
    font_clear(f);
    font_read_grid(f, p.rgba.data(), p.width, p.height, "ab-c");
    struct Case { char c; float u0, v0, u1, v1, aspect; } cases[] = {
        {'a', 0, 0, 4 / 12.f, 4 / 8.f, 1.0f},
        {'b', 4 / 12.f, 0, 6 / 12.f, 4 / 8.f, 0.5f},
        {'-', 0, 4 / 8.f, 3 / 12.f, 1, 0.75f}, // the filler was skipped
        {'c', 0, 0, 4 / 12.f, 4 / 8.f, 1.0f},   // the last cell is a filler too: back to the first cell
    };
    for (const Case &c : cases) {
        const float *g = f.glyph[(unsigned char)c.c];
        EXPECT_FLOAT_EQ(g[0], c.u0) << c.c;
        EXPECT_FLOAT_EQ(g[1], c.v0) << c.c;
        EXPECT_FLOAT_EQ(g[2], c.u1) << c.c;
        EXPECT_FLOAT_EQ(g[3], c.v1) << c.c;
        EXPECT_FLOAT_EQ(f.aspect[(unsigned char)c.c], c.aspect) << c.c;
    }
    EXPECT_FLOAT_EQ(f.aspect[(unsigned char)' '], 0.75f); // a space is as wide as a hyphen
    EXPECT_FLOAT_EQ(f.aspect[(unsigned char)'z'], FONT_BLANK_ASPECT);
    EXPECT_FALSE(has_marker(p));
    EXPECT_EQ(p.at(0, 0)[3], 0);
}

TEST(FontWidth, EscapesTabsAndLineBreaks) {
    Font f;
    font_clear(f);
    f.aspect[(unsigned char)'-'] = 0.5f;
    f.aspect[(unsigned char)' '] = 0.5f; // tab stops every 4 units
    f.aspect[(unsigned char)'a'] = 1.0f;
    struct Case { const char *text; float want; } cases[] = {
        {"aa", 2.0f},
        {"\taa", 6.0f},
        {"\t\t", 8.0f},
        {"aaaa\t", 8.0f},         // strictly beyond: a tab at a stop moves on
        {"\x1b[1;31ma", 1.0f},   // colour command takes no room
        {"\x1b" "Xa", 1.0f},      // without "[" the final byte still ends it
        {"aaa\naa", 2.0f},        // only the part after the last line feed counts
        {"aaa\ra", 1.0f},
        {"\x1b[12", 0.0f},        // an unfinished escape ends with the text
        {"\x7f", FONT_BLANK_ASPECT},
    };
    for (const Case &c : cases) EXPECT_FLOAT_EQ(text_width(f, c.text), c.want) << c.text;
}

TEST(FontGrid, GeneratedFontsReadBack) {
    struct Case { const char *file, *charset; } cases[] = {
        {"font.png", nullptr},
        {"numbers.png", "0123456789"},
        {"numbers-condensed.png", "0123456789"},
    };
    std::string printable;
    for (int c = '!'; c <= '~'; c++) printable += (char)c;
    float digit_width[2] = {};
    for (const Case &c : cases) {
        Picture p;
        ASSERT_TRUE(png_read(std::string(QUARROW_BUILD_DIR) + "/data/" + c.file, p)) << c.file;
        // The picture loader resamples other sizes, which would smear the markers.
        EXPECT_EQ(p.width & (p.width - 1), 0) << c.file;
        EXPECT_EQ(p.height & (p.height - 1), 0) << c.file;
        std::string charset = c.charset ? c.charset : printable;
        Font f;
        font_clear(f);
        font_read_grid(f, p.rgba.data(), p.width, p.height, charset.c_str());
        float last_v0 = 0;
        for (char ch : charset) {
            const float *g = f.glyph[(unsigned char)ch];
            EXPECT_GT(g[2], g[0]) << c.file << " '" << ch << "'";
            EXPECT_GT(g[3], g[1]) << c.file << " '" << ch << "'";
            EXPECT_GE(g[1], last_v0) << c.file << " '" << ch << "' wrapped to the top"; // read in order
            last_v0 = g[1];
            float a = f.aspect[(unsigned char)ch];
            EXPECT_GT(a, 0.1f) << c.file << " '" << ch << "'";
            EXPECT_LT(a, 1.2f) << c.file << " '" << ch << "'";
        }
        EXPECT_FALSE(has_marker(p)) << c.file;
        if (c.charset) {
            // Stamping measures in pixels: 3 normal digits overhang a 128-pixel
            // plate's 9/8 limit and 3 condensed ones fit it; 2 normal ones fit.
            float w = (f.glyph['0'][2] - f.glyph['0'][0]) * (float)p.width;
            digit_width[c.file[7] == '-' ? 1 : 0] = w;
        } else {
            EXPECT_GT(f.aspect['W'], f.aspect['i']);
        }
    }
    EXPECT_GT(3 * digit_width[0], 144.0f);
    EXPECT_LE(2 * digit_width[0], 144.0f);
    EXPECT_LE(3 * digit_width[1], 144.0f);
}
