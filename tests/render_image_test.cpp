// Images: mipmap chains and their filter, custom chains, decoding every
// format with the PNG variants, option text, damaged files and their single
// message with the pattern fallback, links and loops, animations, the
// reductions before upload, the image cache, the number plate, PNG writing
// and the skin list.
#include <gtest/gtest.h>

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "render/image.h"
#include "tests/render_files.h"
#include "track/terrain.h"

namespace {

// A PNG of any colour type and depth, written with libpng: `rows` holds the
// packed rows as the format stores them.
struct PngSpec {
    // Takes the header fields as libpng's own colour-type constant and bit depth; rows and palette
    // are moved in, and the tRNS, grey key and text fields are set by the caller afterwards, as
    // the palette-with-tRNS and grey-key cases do.
    PngSpec(int w, int h, int c, int d, std::string r, std::vector<png_color> p = {})
        : width(w), height(h), colour(c), depth(d), rows(std::move(r)), palette(std::move(p)) {}
    // Passed unchanged to png_set_IHDR, so colour must be a PNG_COLOR_TYPE_* value and depth a
    // depth libpng allows for it.
    int width, height, colour, depth;
    std::string rows;                 // height rows of packed samples
    std::vector<png_color> palette;
    std::vector<unsigned char> trans; // palette alphas
    bool grey_trans = false;          // grey tRNS key
    // Only written when grey_trans is set; a grey sample equal to it decodes as fully clear, so
    // key 9 makes the second pixel of the grey-key case transparent.
    png_uint_16 grey_key = 0;
    // The before texts go into the main info and are written ahead of the image rows; the after
    // texts go into a second info written by png_write_end, so a test can place text chunks on
    // both sides of the image data.
    std::vector<std::pair<std::string, std::string>> texts_before, texts_after;
};

// libpng write callback: the io pointer is the string handed to png_set_write_fn, and each block
// libpng emits is appended, so the whole file builds up in memory.
void png_grow(png_structp png, png_bytep data, png_size_t n) {
    ((std::string *)png_get_io_ptr(png))->append((const char *)data, n);
}
// Flush callback; there is nothing to flush when writing into a string.
void png_nothing(png_structp) {}

// Builds a complete PNG file in a string from the spec, returning an empty string if libpng
// reports an error.
std::string png_make(const PngSpec &s) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here; both structs are freed and the empty result
    // tells the caller the file could not be made.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    // Passing &out as the io pointer is what lets png_grow find the string to append to.
    png_set_write_fn(png, &out, png_grow, png_nothing);
    // No interlacing, so each png_write_row below is one whole row in top-to-bottom order.
    png_set_IHDR(png, info, s.width, s.height, s.depth, s.colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // PLTE is written only when a palette is given, so the non-palette specs carry none.
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), (int)s.palette.size());
    // With no colour key this writes palette alphas only; by the PNG rules, palette entries beyond
    // trans.size() stay fully opaque.
    if (!s.trans.empty()) png_set_tRNS(png, info, s.trans.data(), (int)s.trans.size(), nullptr);
    if (s.grey_trans) {
        png_color_16 key = {};
        key.gray = s.grey_key;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    // The png_text entries point into the strings held by s, which is a const reference alive for
    // the whole call, so the pointers stay valid until the chunks are written.
    std::vector<png_text> before;
    for (const auto &t : s.texts_before) {
        png_text x = {};
        x.compression = PNG_TEXT_COMPRESSION_NONE;
        x.key = (png_charp)t.first.c_str();
        x.text = (png_charp)t.second.c_str();
        before.push_back(x);
    }
    if (!before.empty()) png_set_text(png, info, before.data(), (int)before.size());
    // Emits the header, palette, tRNS and the before texts, all ahead of the image data.
    png_write_info(png, info);
    // The row stride comes from the packed data: a 2 x 1 picture of 2-bit grey is one byte over
    // one row, so rows.size() must be a whole multiple of height for the rows to line up.
    const size_t row = s.rows.size() / s.height;
    for (int y = 0; y < s.height; y++) png_write_row(png, (png_const_bytep)s.rows.data() + row * y);
    // A separate info struct holds only the after texts, so png_write_end writes them after the
    // image data without repeating the earlier chunks.
    png_infop end = png_create_info_struct(png);
    std::vector<png_text> after;
    for (const auto &t : s.texts_after) {
        png_text x = {};
        x.compression = PNG_TEXT_COMPRESSION_NONE;
        x.key = (png_charp)t.first.c_str();
        x.text = (png_charp)t.second.c_str();
        after.push_back(x);
    }
    if (!after.empty()) png_set_text(png, end, after.data(), (int)after.size());
    png_write_end(png, end);
    // png_destroy_write_struct frees only the info passed to it, so the end info is freed on its
    // own first.
    png_destroy_info_struct(png, &end);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8-bit RGB picture of one colour: rgb_png(2, 2, 1, 2, 3) packs twelve bytes, six per row.
std::string rgb_png(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
    PngSpec s(w, h, PNG_COLOR_TYPE_RGB, 8, std::string());
    for (int k = 0; k < w * h; k++) s.rows += std::string{(char)r, (char)g, (char)b};
    return png_make(s);
}

// A J7 file of w x h pixels, every byte stored as given (so the predicted
// values are easy to foresee only for 1 x 1).
std::string j7_raw(int w, int h, const std::string &bytes) {
    // The word, then width and height on their own line, then the bytes unchanged: j7_raw(1, 1,
    // "abcd") is "J7\n1 1\nabcd".
    return "J7\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + bytes;
}

// A link file is the word LINK, the target name and a newline.
std::string link_to(const std::string &target) { return "LINK " + target + "\n"; }

// Copies as many bytes as given into a fresh image; with an empty list, as in the odd-height case,
// the pixels stay as image_make leaves them.
Image image_from(int w, int h, int channels, const std::vector<int> &bytes) {
    Image img;
    image_make(img, w, h, channels);
    for (size_t k = 0; k < bytes.size(); k++) img.pixels[k] = (unsigned char)bytes[k];
    return img;
}

// Each test gets a new store reading from its own in-memory files, so files added by one test
// never reach another.
struct StoreFixture : ::testing::Test {
    MemoryFiles mem;
    ImageStore *store = nullptr;
    void SetUp() override {
        store = new ImageStore;
        image_store_init(*store, mem.reader());
        // The white picture is what a link loop falls back to; the link test removes it to see a
        // loop end without it.
        mem.files["@colors/white.png"] = rgb_png(8, 8, 255, 255, 255);
    }
    void TearDown() override {
        image_store_free(*store);
        delete store;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// chains
// ---------------------------------------------------------------------------

TEST(ImageChain, LevelsHalveDownToOnePixelWithoutPadding) {
    struct Case { int w, h, levels; size_t bytes; };
    // Each level halves both sides, rounding down, and a side already at 1 stays 1: 8 x 2 gives
    // 8x2, 4x1, 2x1 and 1x1, four levels of 16 + 4 + 2 + 1 pixels; 5 x 3 gives 5x3, 2x1 and 1x1.
    const Case cases[] = {
        {1, 1, 1, 3}, {4, 4, 3, (16 + 4 + 1) * 3}, {8, 2, 4, (16 + 4 + 2 + 1) * 3}, {5, 3, 3, (15 + 2 + 1) * 3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(image_level_count(c.w, c.h), c.levels) << c.w << "x" << c.h;
        EXPECT_EQ(image_chain_bytes(c.w, c.h, 3), c.bytes) << c.w << "x" << c.h;
    }
    Image img;
    image_make(img, 8, 2, 4);
    int w, h;
    image_level_size(img, 2, w, h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // Levels are packed back to back without padding: level 2 of an 8 x 2 RGBA picture starts
    // after 16 + 4 pixels of 4 bytes, 80 bytes in.
    EXPECT_EQ(image_level(img, 2) - img.pixels, (16 + 4) * 4);
    image_free(img);
}

TEST(ImageChain, AlphaWeightsColourOnlyInMixedBlocks) {
    // One 2 x 2 block per case: its four RGBA pixels and the level-1 pixel.
    struct Case { const char *what; std::vector<int> px; bool max_alpha; std::vector<int> want; };
    // Mixed alphas: only the first pixel is opaque, so red is 200 x 255 / 255 = 200 while alpha
    // averages to 255 / 4 = 63. Truncation: red is 255 x 100 / (100 + 50 + 50 + 50) = 102 and
    // alpha 250 / 4 = 62. Opaque blue truncates (0 + 0 + 0 + 1) / 4 to 0.
    const Case cases[] = {
        {"mixed alphas weight the colour", {200, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, {200, 0, 0, 63}},
        {"all opaque average plainly", {200, 100, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 1, 255}, false,
         {50, 25, 0, 255}},
        {"all clear average plainly", {200, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, {50, 25, 0, 0}},
        {"largest alpha on request", {10, 20, 30, 40, 10, 20, 30, 200, 10, 20, 30, 0, 10, 20, 30, 0}, true,
         {10, 20, 30, 200}},
        {"weights truncate", {255, 0, 0, 100, 0, 0, 0, 50, 0, 0, 0, 50, 0, 0, 0, 50}, false, {102, 0, 0, 62}},
    };
    for (const Case &c : cases) {
        Image img = image_from(2, 2, 4, c.px);
        image_build_chain(img, c.max_alpha);
        const unsigned char *p = image_level(img, 1);
        EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), c.want) << c.what;
        image_free(img);
    }
    // A one-pixel-wide level averages pairs down its column.
    Image col = image_from(1, 4, 3, {10, 10, 10, 20, 20, 20, 100, 0, 0, 101, 0, 0});
    // 1 x 4 RGB: level 1 is 1 x 2, (10 + 20) / 2 = 15 and (100 + 101) / 2 = 100 by truncation;
    // level 2 averages those to (15 + 100) / 2 = 57.
    image_build_chain(col, false);
    const unsigned char *l1 = image_level(col, 1), *l2 = image_level(col, 2);
    EXPECT_EQ((std::vector<int>{l1[0], l1[3], l2[0]}), (std::vector<int>{15, 100, 57}));
    image_free(col);
}

TEST(ImageChain, CustomLevelsComeFromTheBandBelow) {
    // 4 x 6: level 0 the top 4 x 4, level 1 (2 x 2) at the band's left,
    // level 2 (1 x 1) does not fit below it and starts the next column.
    std::vector<int> px(4 * 6, 0);
    // Level 0 is all 10, so a level taken from it rather than from the band would show 10, not the
    // values 1 to 4 and 9 expected.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) px[y * 4 + x] = 10;
    // The 2 x 2 level 1 sits in rows 4 and 5, columns 0 and 1 of the band.
    px[4 * 4 + 0] = 1, px[4 * 4 + 1] = 2, px[5 * 4 + 0] = 3, px[5 * 4 + 1] = 4;
    // Level 2 takes column 2 of row 4, to the right of level 1.
    px[4 * 4 + 2] = 9;
    std::vector<int> rgb;
    // Each grey value becomes an RGB triple.
    for (int v : px) rgb.insert(rgb.end(), {v, v, v});
    Image img = image_from(4, 6, 3, rgb);
    char error[IMAGE_ERROR_SIZE];
    ASSERT_TRUE(image_chain_from_custom(img, "@x.png", error));
    // On success the band is cut off: height drops from 6 to the square 4, and the band gives the
    // levels below level 0.
    EXPECT_EQ(img.height, 4);
    EXPECT_EQ(img.levels, 3);
    const unsigned char *l1 = image_level(img, 1), *l2 = image_level(img, 2);
    // Offsets 0, 3, 6 and 9 are the four RGB pixels of the 2 x 2 level in row order.
    EXPECT_EQ((std::vector<int>{l1[0], l1[3], l1[6], l1[9], l2[0]}), (std::vector<int>{1, 2, 3, 4, 9}));
    image_free(img);

    // Unlike 6, a height of 5 is refused with a warning naming the file, and the image is left at
    // its full height.
    Image odd = image_from(4, 5, 3, {});
    EXPECT_FALSE(image_chain_from_custom(odd, "@odd.png", error));
    EXPECT_STREQ(error, "Warning: Invalid height for custom MIP map in '@odd.png'");
    EXPECT_EQ(odd.height, 5);
    image_free(odd);
}

// ---------------------------------------------------------------------------
// decoding
// ---------------------------------------------------------------------------

TEST(ImageDecode, FormatIsTheFirstWord) {
    struct Case { std::string text; ImageFormat want; };
    // Leading whitespace is skipped and the word must end at whitespace or at the end: J77 and
    // LINKED are not J7 or LINK, and anything not recognised, the empty text included, is taken as
    // PNG.
    const Case cases[] = {
        {"J7 1 1", IMAGE_FORMAT_J7},       {"  \nJ6\n", IMAGE_FORMAT_J6},   {"P6\n", IMAGE_FORMAT_PNM},
        {"P3 ", IMAGE_FORMAT_PNM},         {"P5\n", IMAGE_FORMAT_PNM},      {"ANIM1\n1", IMAGE_FORMAT_ANIM},
        {"LINK @a.png", IMAGE_FORMAT_LINK}, {"J77 1 1", IMAGE_FORMAT_PNG},  {"LINKED", IMAGE_FORMAT_PNG},
        {"", IMAGE_FORMAT_PNG},
    };
    for (const Case &c : cases)
        EXPECT_EQ(image_format_of((const unsigned char *)c.text.data(), c.text.size()), c.want) << c.text;
}

TEST(ImageDecode, EveryFormatGivesEightBitRgbOrRgba) {
    // Each case decodes to one known pixel at (1, 0) of a 2 x 1 picture.
    PngSpec palette(2, 1, PNG_COLOR_TYPE_PALETTE, 8, std::string("\x00\x01", 2), {{1, 2, 3}, {40, 50, 60}});
    PngSpec palette_alpha = palette;
    // Index 1 gets alpha 7, so the decoded picture gains a fourth channel.
    palette_alpha.trans = {255, 7};
    // 0x30 is the bits 00 11 0000, high bits first; the second sample, 3, is the 2-bit maximum and
    // scales to 255.
    PngSpec grey2(2, 1, PNG_COLOR_TYPE_GRAY, 2, std::string("\x30", 1)); // samples 0 and 3
    // 16-bit samples keep their high byte: 0xabcd decodes as 0xab.
    PngSpec grey16(2, 1, PNG_COLOR_TYPE_GRAY, 16, std::string("\x00\x00\xab\xcd", 4));
    PngSpec grey_key(2, 1, PNG_COLOR_TYPE_GRAY, 8, std::string("\x05\x09", 2));
    grey_key.grey_trans = true;
    grey_key.grey_key = 9;
    // The second pixel's big-endian samples 0x1100 to 0x4400 keep their high bytes, 0x11 to 0x44.
    PngSpec rgba16(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, std::string(8, '\0') + std::string("\x11\x00\x22\x00\x33\x00\x44\x00", 8));
    // Grey 0x80 with alpha 0x40 becomes RGBA with the grey in each colour channel.
    PngSpec grey_alpha(2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, std::string("\x00\x00\x80\x40", 4));
    struct Case { const char *what; std::string file; int channels; std::vector<int> pixel; };
    // The text formats scale to 255: P3 with maximum 15 gives 15 -> 255 and 5 -> 85. Lengths are
    // given explicitly where the bytes hold NULs. In J6 and J7 each expected second pixel equals
    // its stored bytes added, modulo 256, to the first pixel's: 1 + 0xff wraps to 0.
    const Case cases[] = {
        {"palette", png_make(palette), 3, {40, 50, 60}},
        {"palette with tRNS", png_make(palette_alpha), 4, {40, 50, 60, 7}},
        {"2-bit grey", png_make(grey2), 3, {255, 255, 255}},
        {"16-bit grey", png_make(grey16), 3, {0xab, 0xab, 0xab}},
        {"grey tRNS key", png_make(grey_key), 4, {9, 9, 9, 0}},
        {"16-bit RGBA", png_make(rgba16), 4, {0x11, 0x22, 0x33, 0x44}},
        {"grey with alpha", png_make(grey_alpha), 4, {0x80, 0x80, 0x80, 0x40}},
        {"P6", std::string("P6\n2 1\n255\n\0\0\0\x0a\x0b\x0c", 17), 3, {10, 11, 12}},
        {"P3 with comment", "P3\n# c\n2 1\n15\n0 0 0 15 0 5\n", 3, {255, 0, 85}},
        {"P5", std::string("P5 2 1 255\n\x01\x63", 13), 3, {99, 99, 99}},
        {"J6", std::string("J6\n2 1\n\x01\x02\x03\x01\x01\x01", 13), 3, {2, 3, 4}},
        {"J7", std::string("J7\n2 1\n\x01\x02\x03\x04\xff\x00\x00\x00", 15), 4, {0, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        Image img;
        char error[IMAGE_ERROR_SIZE];
        // No options pointer is passed, so no option text is returned.
        ASSERT_TRUE(image_decode((const unsigned char *)c.file.data(), c.file.size(), img, nullptr, error))
            << c.what << ": " << error;
        EXPECT_EQ(img.channels, c.channels) << c.what;
        // The pixel at (1, 0) spans bytes channels to 2 x channels, whichever channel count the
        // format decoded to.
        std::vector<int> got(img.pixels + c.channels, img.pixels + 2 * c.channels);
        EXPECT_EQ(got, c.pixel) << c.what;
        image_free(img);
    }
}

TEST_F(StoreFixture, OptionTextIsChunksInOrderThenTheInfoFile) {
    // Sixteen bytes make a 2 x 2 RGBA picture.
    PngSpec s(2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, std::string(16, '\x7f'));
    s.texts_before = {{"a", "[mip_max_alpha]"}};
    s.texts_after = {{"b", "[numberbackground:0.5,2,-1]"}};
    mem.files["@bike.png"] = png_make(s);
    mem.files["@bike.png.info"] = "[compress] [numberforeground:0.25,0.5,0.75]";
    store->compression = 1;
    ImageLoad l;
    ASSERT_TRUE(image_load_file(*store, "@bike.png", l));
    // Chunk texts are joined with nothing between them, in file order around the image data, then
    // the .info text follows as stored, spaces kept.
    EXPECT_STREQ(l.options, "[mip_max_alpha][numberbackground:0.5,2,-1][compress] [numberforeground:0.25,0.5,0.75]");
    EXPECT_TRUE(l.flags.mip_max_alpha);
    EXPECT_FALSE(l.flags.mip_custom);
    ASSERT_TRUE(l.flags.has_number_background && l.flags.has_number_foreground);
    // Number colours clamp to 0..1: 2 becomes 1 and -1 becomes 0.
    EXPECT_EQ(std::vector<float>(l.flags.number_background, l.flags.number_background + 3),
              (std::vector<float>{0.5f, 1.0f, 0.0f}));
    EXPECT_FLOAT_EQ(l.flags.number_foreground[2], 0.75f);
    // In mode 1 this PNG, whose options include [compress], gets the compress flag and no repeat
    // flags.
    EXPECT_EQ(l.texture_flags, TEXTURE_COMPRESS);
    image_load_free(l);

    // Compression follows the mode: "No" never, "Always" every PNG, and
    // never for the other formats.
    struct Case { int mode; const char *name; int flags; };
    // The expected flags tie repeat to the names: "-repeat" gives both directions and "-hrepeat"
    // only the horizontal one; the .ppm is not compressed even in mode 2.
    mem.files["@plain-repeat.png"] = rgb_png(2, 2, 1, 2, 3);
    mem.files["@raw-hrepeat.ppm"] = std::string("P6 1 1 255\n\1\2\3", 14);
    const Case cases[] = {
        {0, "@bike.png", 0},
        {2, "@plain-repeat.png", TEXTURE_COMPRESS | TEXTURE_REPEAT_H | TEXTURE_REPEAT_V},
        {2, "@raw-hrepeat.ppm", TEXTURE_REPEAT_H},
    };
    for (const Case &c : cases) {
        store->compression = c.mode;
        ASSERT_TRUE(image_load_file(*store, c.name, l)) << c.name;
        EXPECT_EQ(l.texture_flags, c.flags) << c.name << " mode " << c.mode;
        image_load_free(l);
    }
}

// Every damaged or missing file gives one message line naming it and the
// missing-texture pattern; none takes the program down.
TEST_F(StoreFixture, DamagedFilesGiveOneLineAndThePattern) {
    std::string good = rgb_png(4, 4, 9, 9, 9);
    std::string bad_crc = good;
    // XOR with 0x55 changes the byte whatever it held, so the checksum can no longer match.
    bad_crc[bad_crc.size() - 14] ^= 0x55; // the IDAT chunk's CRC, just before the 12 bytes of IEND
    // Dropping 30 bytes loses the end chunk and the tail of the image data.
    std::string cut = good.substr(0, good.size() - 30);
    const std::string j7 = j7_raw(1, 1, "abcd");
    mem.files["@f.png"] = good;
    // 8 x 4 differs in size and RGBA in channel count from @f.png, for the two mismatch cases.
    mem.files["@other.png"] = rgb_png(8, 4, 1, 1, 1);
    mem.files["@rgba.png"] = png_make(PngSpec(4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, std::string(64, 'x')));
    struct Case { const char *name; std::string bytes; const char *says; };
    // A .seq header reads as length, image count, ticks per step and loop, then the step sequence,
    // then each image stored as a J7 or named on a "PNG" line. So @short.seq promises three steps
    // but gives two, @index.seq asks for image 5 of 1, and @frame.seq has a frame kind that is not
    // recognised.
    const Case cases[] = {
        {"@crc.png", bad_crc, "CRC"},
        {"@cut.png", cut, "@cut.png"},
        {"@junk.png", "not a picture at all", "@junk.png"},
        {"@cut.j7", "J7\n4 4\n" + std::string(10, 'x'), "short"},
        {"@huge.ppm", "P6\n100000 2\n255\n", "@huge.ppm"},
        {"@missing-frame.seq", "ANIM1\n2 2 4 1\n0 1\n" + j7 + "PNG @nowhere.png\n", "@nowhere.png"},
        {"@short.seq", "ANIM1\n3 1 4 1\n0 0", "EOF while reading .seq '@short.seq'"},
        {"@index.seq", "ANIM1\n2 1 4 1\n0 5\n" + j7, "shows image 5 of 1"},
        {"@size.seq", "ANIM1\n2 2 4 1\n0 1\nPNG @f.png\nPNG @other.png\n", "Width/height mismatch reading .seq"},
        {"@depth.seq", "ANIM1\n2 2 4 1\n0 1\nPNG @f.png\nPNG @rgba.png\n", "Depth mismatch reading .seq"},
        {"@frame.seq", "ANIM1\n1 1 4 1\n0\nGIF x\n", "Error reading .seq frame 0 of '@frame.seq'"},
        {"@empty.link", "LINK   \n", "@empty.link"},
        {"@dangling.link", "LINK @gone.png\n", "@gone.png"},
    };
    for (const Case &c : cases) {
        mem.files[c.name] = c.bytes;
        // The watch collects message lines printed while it is alive, so each case counts only its
        // own.
        MessageWatch watch;
        ImageLoad l;
        EXPECT_FALSE(image_load_file(*store, c.name, l)) << c.name;
        const std::vector<std::string> lines = watch.lines();
        // Exactly one line per failure, whether the damage is in the file itself, a frame or a
        // link target.
        ASSERT_EQ(lines.size(), 1u) << c.name << "\n" << watch.all();
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        // The returned error text carries the same detail as the printed line.
        EXPECT_NE(std::string(l.error).find(c.says), std::string::npos) << l.error;
        EXPECT_EQ(l.kind, IMAGE_LOAD_MISSING);
        EXPECT_EQ(l.image.width, 64);
        EXPECT_EQ(l.image.pixels[0], 255); // magenta corner of the pattern
        image_load_free(l);
    }
    // A file that is not there is said only at verbosity 1: companion maps
    // are probed by name.
    for (int verbosity : {0, 1}) {
        // Only verbosity decides whether a missing file is printed; the error text below is set
        // either way.
        store->verbosity = verbosity;
        MessageWatch watch;
        ImageLoad l;
        EXPECT_FALSE(image_load_file(*store, "@absent.png", l));
        EXPECT_STREQ(l.error, "Can't open texture \"@absent.png\"");
        // Zero lines at verbosity 0 and one at verbosity 1.
        EXPECT_EQ(watch.lines().size(), (size_t)verbosity);
        image_load_free(l);
    }
}

TEST_F(StoreFixture, LinksAreFollowedAndLoopsEndAtWhite) {
    mem.files["@a.link"] = link_to("@b.link");
    mem.files["@b.link"] = link_to("@c.png");
    mem.files["@c.png"] = rgb_png(2, 2, 10, 20, 30);
    ImageLoad l;
    ASSERT_TRUE(image_load_file(*store, "@a.link", l));
    // file is where the pixels came from after following the chain; name stays as asked.
    EXPECT_STREQ(l.file, "@c.png");
    EXPECT_STREQ(l.name, "@a.link");
    EXPECT_EQ(l.image.pixels[2], 30);
    image_load_free(l);
    // Loading records the end of the chain for each link passed through, so both links now resolve
    // to @c.png.
    EXPECT_STREQ(image_link_target(*store, "@a.link"), "@c.png");
    EXPECT_STREQ(image_link_target(*store, "@b.link"), "@c.png");
    // Known links go straight to their file.
    mem.reads.clear();
    // The second load reads @c.png first and opens no .link file at all.
    ASSERT_TRUE(image_load_file(*store, "@a.link", l));
    image_load_free(l);
    ASSERT_FALSE(mem.reads.empty());
    EXPECT_EQ(mem.reads[0], "@c.png");
    for (const std::string &r : mem.reads) EXPECT_EQ(r.find(".link"), std::string::npos) << r;

    // A link to itself, and a ring of two: one line, then plain white.
    mem.files["@self.link"] = link_to("@self.link");
    mem.files["@x.link"] = link_to("@y.link");
    mem.files["@y.link"] = link_to("@x.link");
    for (const char *name : {"@self.link", "@x.link"}) {
        MessageWatch watch;
        // A loop still loads, as plain white, with the pending marker as its file.
        ASSERT_TRUE(image_load_file(*store, name, l)) << name;
        EXPECT_STREQ(l.file, IMAGE_LINK_PENDING);
        EXPECT_EQ(l.image.pixels[0], 255);
        image_load_free(l);
        ASSERT_EQ(watch.lines().size(), 1u) << watch.all();
        EXPECT_NE(watch.lines()[0].find("Link loop"), std::string::npos);
    }
    // Without the white picture a loop still ends, with that one line.
    mem.files.erase("@colors/white.png");
    mem.files["@z.link"] = link_to("@z.link");
    MessageWatch watch;
    // With no white picture to fall back on, the load fails as missing, yet prints only the one
    // loop line.
    EXPECT_FALSE(image_load_file(*store, "@z.link", l));
    EXPECT_EQ(l.kind, IMAGE_LOAD_MISSING);
    image_load_free(l);
    EXPECT_EQ(watch.lines().size(), 1u) << watch.all();
}

// ---------------------------------------------------------------------------
// animations
// ---------------------------------------------------------------------------

TEST_F(StoreFixture, SeqFilesMixStoredAndNamedFrames) {
    // A 1 x 1 RGBA picture with four distinct bytes, so the frame taken from it can be told apart
    // from the stored one.
    PngSpec alpha(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, "\x07\x08\x09\x0a");
    mem.files["@f1a.png"] = png_make(alpha);
    // J7 1 x 1: the first pixel's prediction is 0, so the bytes are the pixel.
    mem.files["@fire.seq"] = "ANIM1\n4 2 3 0\n1 0 1 1\n" + j7_raw(1, 1, "\x01\x02\x03\x04") + "PNG\n@f1a.png  \n";
    ImageLoad l;
    ASSERT_TRUE(image_load_file(*store, "@fire.seq", l)) << l.error;
    ASSERT_EQ(l.kind, IMAGE_LOAD_ANIMATED);
    const AnimatedImage &a = l.animation;
    // "4 2 3 0" is length 4, two images, 3 ticks a step and no loop; "1 0 1 1" is the sequence.
    EXPECT_EQ(a.length, 4);
    EXPECT_EQ(a.image_count, 2);
    EXPECT_EQ(a.ticks_per_step, 3);
    EXPECT_FALSE(a.loop);
    EXPECT_EQ(image_level0(a.images[0]), "\x01\x02\x03\x04");
    // The trailing spaces after the named frame are ignored, since @f1a.png is found.
    EXPECT_EQ(image_level0(a.images[1]), "\x07\x08\x09\x0a");
    EXPECT_EQ(image_level0(l.image), "\x07\x08\x09\x0a"); // the texture starts with step 0's image
    image_load_free(l);
}

TEST(ImageAnimation, StepsFollowTheClockAndStopOrWrap) {
    int sequence[3] = {2, 0, 1};
    AnimatedImage a = {};
    a.length = 3;
    a.sequence = sequence;
    a.ticks_per_step = 4;
    a.image_count = 3;
    struct Case { bool loop; int start, tick, image; };
    // The step is (tick - start) / 4: tick 13 is 3 ticks in, still step 0, image 2; tick 14 is
    // step 1, image 0. Without loop, steps past the end hold the last one, so ticks 22 and 500
    // give sequence[2] = 1. With loop the step wraps: tick 22 is step 3 -> 0 -> image 2, tick 26
    // step 4 -> 1 -> 0, tick 30 step 5 -> 2 -> 1.
    const Case cases[] = {
        {false, 10, 0, 2},  {false, 10, 13, 2}, {false, 10, 14, 0}, {false, 10, 22, 1},
        {false, 10, 500, 1}, {true, 10, 22, 2}, {true, 10, 26, 0},  {true, 10, 30, 1},
    };
    for (const Case &c : cases) {
        a.loop = c.loop;
        EXPECT_EQ(animated_image_at(a, c.start, c.tick), c.image) << c.loop << " " << c.tick;
    }
}

// ---------------------------------------------------------------------------
// reductions before upload
// ---------------------------------------------------------------------------

TEST(ImageTexture, OddSidesGrowToPowersOfTwoAndSkippingStopsAt128) {
    struct Case { int w, h, skip; bool resampled; int out_w, out_h; };
    // Odd sides grow to the next power of two: 1000 x 600 becomes 1024 x 1024 and 3 x 1 becomes 4
    // x 1. Skipped levels agree with halving only while the smaller side stays at least 128: 512
    // goes to 128 after two of three skips, 1024 x 256 to 512 x 128, and 256 x 64 not at all.
    const Case cases[] = {
        {1000, 600, 0, true, 1024, 1024}, {512, 512, 3, false, 128, 128}, {256, 64, 3, false, 256, 64},
        {1024, 256, 5, false, 512, 128},  {3, 1, 0, true, 4, 1},          {1, 1, 2, false, 1, 1},
    };
    for (const Case &c : cases) {
        Image img;
        image_make(img, c.w, c.h, 3);
        image_build_chain(img, false);
        // True only when pixels were resampled; dropping levels alone returns false.
        EXPECT_EQ(image_fit_texture(img, c.skip), c.resampled) << c.w << "x" << c.h;
        EXPECT_EQ(img.width, c.out_w) << c.w << "x" << c.h;
        EXPECT_EQ(img.height, c.out_h) << c.w << "x" << c.h;
        // The level count is recomputed for the new size.
        EXPECT_EQ(img.levels, image_level_count(c.out_w, c.out_h));
        image_free(img);
    }
    // Nearest sampling: target x takes source x * W / W2.
    Image row = image_from(3, 1, 3, {10, 10, 10, 20, 20, 20, 30, 30, 30});
    // With W = 3 and W2 = 4, target x = 0, 1, 2, 3 take source 0, 0, 1, 2, that is 10, 10, 20, 30.
    image_fit_texture(row, 0);
    EXPECT_EQ((std::vector<int>{row.pixels[0], row.pixels[3], row.pixels[6], row.pixels[9]}),
              (std::vector<int>{10, 10, 20, 30}));
    image_free(row);
}

TEST_F(StoreFixture, FullDetailSkipsNothingAndTheWarningNamesOddSizes) {
    mem.files["@big.png"] = rgb_png(512, 512, 1, 2, 3);
    mem.files["@odd.png"] = rgb_png(100, 60, 1, 2, 3);
    // Two skipped levels take 512 down to 128.
    store->skip_levels = 2;
    ImageLoad l;
    ASSERT_TRUE(image_load_file(*store, "@big.png", l));
    EXPECT_EQ(l.image.width, 128);
    image_load_free(l);
    // A leading "!" asks for full detail; the stored name drops it.
    ASSERT_TRUE(image_load_file(*store, "!@big.png", l));
    EXPECT_EQ(l.image.width, 512);
    EXPECT_TRUE(l.full_detail);
    EXPECT_STREQ(l.name, "@big.png");
    image_load_free(l);
    MessageWatch watch;
    ASSERT_TRUE(image_load_file(*store, "@odd.png", l));
    EXPECT_TRUE(l.resampled);
    // A picture that had to be resampled prints exactly one warning naming it.
    EXPECT_EQ(watch.all(), "Warning: Non power of 2 texture '@odd.png'\n");
    image_load_free(l);
}

TEST(ImageTexture, BorderColourIsTheEdgeAverage) {
    // 3 x 3: edge pixels 8 x (30, 60, 90, 255) around a white centre.
    std::vector<int> px;
    for (int k = 0; k < 9; k++) {
        if (k == 4) px.insert(px.end(), {255, 255, 255, 0});
        else px.insert(px.end(), {30, 60, 90, 255});
    }
    Image img = image_from(3, 3, 4, px);
    float rgba[4];
    image_border_colour(img, rgba);
    // The centre pixel is not on the edge, so its white and its zero alpha leave the average of
    // the eight equal edge pixels exact.
    EXPECT_FLOAT_EQ(rgba[0], 30 / 255.0f);
    EXPECT_FLOAT_EQ(rgba[2], 90 / 255.0f);
    EXPECT_FLOAT_EQ(rgba[3], 1.0f);
    image_free(img);
}

// ---------------------------------------------------------------------------
// the image cache
// ---------------------------------------------------------------------------

TEST_F(StoreFixture, CacheSharesNamesAndPurgesOldGenerations) {
    mem.files["@font.png"] = rgb_png(256, 256, 1, 1, 1);
    mem.files["@track.png"] = rgb_png(4, 4, 2, 2, 2);
    store->skip_levels = 1;
    // The "!" makes this first request full detail, and later requests for the name share that one
    // image.
    const Image *font = image_load(*store, "!@font.png");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->width, 256); // the first request decides the detail
    EXPECT_EQ(image_load(*store, "@font.png"), font);
    {
        MessageWatch watch;
        // A name differing only in case finds the same entry and prints one warning.
        EXPECT_EQ(image_load(*store, "@FONT.png"), font);
        EXPECT_EQ(watch.all(), "Warning: case mismatch on '@FONT.png'\n");
    }
    image_store_next_generation(*store); // generation 1: the first race
    const Image *track = image_load(*store, "@track.png");
    ASSERT_NE(track, nullptr);
    image_store_next_generation(*store); // generation 2 does not ask for it
    store->verbosity = 1;
    MessageWatch watch;
    // An entry last asked for in generation 1 is deleted by a purge in generation 2, while the
    // font from generation 0 is kept.
    image_store_purge(*store);
    EXPECT_EQ(watch.all(), "deleting image @track.png\n");
    EXPECT_EQ(store->cache_count, 1); // generation 0 stays
    // Asked for again in generation 3, kept through that purge.
    image_load(*store, "@track.png");
    image_store_next_generation(*store);
    image_load(*store, "@track.png");
    image_store_purge(*store);
    EXPECT_EQ(store->cache_count, 2);
    EXPECT_EQ(image_load(*store, "@absent.png"), nullptr);
}

// ---------------------------------------------------------------------------
// number plate, PNG writing, names
// ---------------------------------------------------------------------------

TEST(ImagePlate, DigitsInTheForegroundOnTheBackgroundWithClampingEdges) {
    // Colours are 0..1 floats; 0.5 comes out as byte 128.
    const float bg[3] = {1, 1, 1}, fg[3] = {0, 0, 0.5f};
    Image plate;
    image_number_plate("8", bg, fg, glyph_source_builtin(), plate);
    ASSERT_EQ(plate.width, PLATE_SIDE);
    ASSERT_EQ(plate.channels, 4);
    auto at = [&](int x, int y) { return plate.pixels + ((size_t)y * PLATE_SIDE + x) * 4; };
    // The middle stroke of an 8 crosses the centre; the corners are plate.
    const unsigned char *centre = at(64, 64), *corner = at(10, 10);
    // The centre takes the foreground at full alpha; the corner is background at full alpha.
    EXPECT_EQ((std::vector<int>{centre[0], centre[1], centre[2], centre[3]}), (std::vector<int>{0, 0, 128, 255}));
    EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2], corner[3]}), (std::vector<int>{255, 255, 255, 255}));
    // Every level keeps a clear edge: the right column is white with alpha 0, and the left column,
    // top left and bottom row have alpha 0 wherever the level is more than one pixel across.
    for (int level = 0; level < plate.levels; level++) {
        int w, h;
        image_level_size(plate, level, w, h);
        const unsigned char *p = image_level(plate, level);
        for (int y = 0; y < h; y++) {
            const unsigned char *right = p + ((size_t)y * w + w - 1) * 4;
            EXPECT_EQ((std::vector<int>{right[0], right[1], right[2], right[3]}), (std::vector<int>{255, 255, 255, 0}))
                << "level " << level;
            // At width 1 the left column is the right column, already checked.
            if (w > 1) {
                EXPECT_EQ(p[(size_t)y * w * 4 + 3], 0) << "left column, level " << level;
            }
        }
        if (w > 1 && h > 1) {
            EXPECT_EQ(p[3], 0);
            EXPECT_EQ(p[((size_t)(h - 1) * w) * 4 + 3], 0) << "bottom row, level " << level;
        }
    }
    image_free(plate);

    // The glyph source is a seam: whatever it draws is what gets coloured.
    struct Full {
        // Draws full coverage into every byte, so the whole plate takes the foreground.
        static void draw(void *, const char *, unsigned char *v, int w, int h) { std::memset(v, 255, (size_t)w * h); }
    };
    // The first field is the context passed back as draw's first argument.
    image_number_plate("x", bg, fg, GlyphSource{nullptr, Full::draw}, plate);
    EXPECT_EQ(at(64, 64)[0], 0);
    // A point near the lower left, away from the clear edge, is foreground blue.
    EXPECT_EQ(at(5, 120)[2], 128);
    image_free(plate);
}

TEST(ImagePng, WrittenFilesReadBack) {
    // RGB with texts, through the decoder.
    const std::vector<unsigned char> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const char *keys[] = {"a", "b"}, *texts[] = {"[mip_custom]", "[compress]"};
    ImageBytes png;
    ASSERT_TRUE(png_encode(rgb.data(), 2, 2, 3, 8, 6, keys, texts, 2, png));
    Image img;
    char *options = nullptr;
    char error[IMAGE_ERROR_SIZE];
    // The decoder returns the option text in memory the caller frees with std::free.
    ASSERT_TRUE(image_decode(png.data, png.size, img, &options, error)) << error;
    EXPECT_EQ(std::vector<unsigned char>(img.pixels, img.pixels + 12), rgb);
    // The two text chunks come back joined in order with nothing between them.
    EXPECT_STREQ(options, "[mip_custom][compress]");
    std::free(options);
    image_free(img);
    image_bytes_free(png);
    // 16-bit grey: samples big-endian in the file whatever the host.
    const unsigned short grey[2] = {0x1234, 0xfedc};
    // The samples go in host order and png_decode_grey16 returns them unchanged, whatever the
    // host's byte order.
    ASSERT_TRUE(png_encode((const unsigned char *)grey, 2, 1, 1, 16, 4, nullptr, nullptr, 0, png));
    TerrainImage t;
    ASSERT_TRUE(png_decode_grey16(png.data, png.size, t));
    EXPECT_EQ(t.grey16[0], 0x1234);
    EXPECT_EQ(t.grey16[1], 0xfedc);
    terrain_image_free(t);
    image_bytes_free(png);
    // The same RGB at 16 bits is refused.
    EXPECT_FALSE(png_encode(rgb.data(), 2, 2, 3, 16, 6, nullptr, nullptr, 0, png));
}

TEST(ImageNames, CompanionMapsAndSkins) {
    char names[IMAGE_COMPANION_NAMES][IMAGE_NAME_SIZE];
    // Six names: three for the picture's own base with the suffix, .seq first and .ppm third, then
    // three for the second base.
    ASSERT_EQ(image_companion_names("@bikes/rm.v2/rm125.png", "@bikes/rm.v2/frame", "_norm", names), 6);
    EXPECT_STREQ(names[0], "@bikes/rm.v2/rm125_norm.seq");
    EXPECT_STREQ(names[2], "@bikes/rm.v2/rm125_norm.ppm");
    EXPECT_STREQ(names[4], "@bikes/rm.v2/frame_norm.png");
    // Without a second base only the first three are made.
    EXPECT_EQ(image_companion_names("@a.png", nullptr, "_spec", names), 3);

    const char *files[] = {"riders/rider_blue.png",  "riders/rider_blue_norm.png", "riders/rider_red.png.gz",
                           "riders/rider_spec.png", "other/rider_green.png",      "riders/rider_blue.png.info",
                           "riders/crowd.png",       "rider_.png",                 nullptr};
    SkinList list;
    // Finds the pictures whose names begin with the prefix, keeping the directory and adding "@".
    skin_list("rider_", files, list);
    std::vector<std::string> got;
    for (int k = 0; k < list.count; k++)
        got.push_back(std::string(list.entries[k].display) + "=" + (list.entries[k].texture ? list.entries[k].texture : ""));
    // A "default" entry with no texture comes first. Companion maps and .info files are left out,
    // ".gz" is dropped from the name, files without the prefix are skipped, and the bare
    // "rider_.png" gives an empty display name.
    EXPECT_EQ(got, (std::vector<std::string>{"default=", "blue=@riders/rider_blue.png", "red=@riders/rider_red.png",
                                             "green=@other/rider_green.png", "=@rider_.png"}));
}
