// Pictures and their mipmap chains: building the chain, the custom chains
// some images carry, the option text, decoding one file's bytes, preparing a
// picture for upload, and PNG encoding.
//
// Index
//   [chain]     levels of an Image, the box filter, custom chains
//   [options]   option text
//   [decode]    format by first word; PNG through libpng; PPM/PGM/J6/J7
//   [texture]   power-of-two resampling, level skipping, border colour, pattern
//   [png]       PNG encoding and screenshots
#include "render/image.h"

#include "files/files.h"
#include "files/log.h"
#include "track/png_memory.h"
#include "track/terrain.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// [chain]
// ---------------------------------------------------------------------------

static inline int half_side(int v) { return v > 1 ? v / 2 : 1; }

// Counts levels until both sides reach 1, each side halving but never below 1. For example, 8x2
// goes 8x2, 4x1, 2x1, 1x1, which is 4 levels.
int image_level_count(int width, int height) {
    int n = 1;
    while (width > 1 || height > 1) {
        width = half_side(width);
        height = half_side(height);
        n++;
    }
    return n;
}

// The sum of all level sizes. For example, 4x4 with 3 channels is 48 + 12 + 3 = 63 bytes.
size_t image_chain_bytes(int width, int height, int channels) {
    size_t total = 0;
    for (;;) {
        total += (size_t)width * (size_t)height * (size_t)channels;
        if (width == 1 && height == 1) return total;
        width = half_side(width);
        height = half_side(height);
    }
}

void image_level_size(const Image &img, int level, int &width, int &height) {
    width = img.width;
    height = img.height;
    for (int k = 0; k < level; k++) {
        width = half_side(width);
        height = half_side(height);
    }
}

// Levels are packed one after another, so a level's offset is the total size of the levels before
// it; level 0 starts at pixels.
unsigned char *image_level(const Image &img, int level) {
    size_t at = 0;
    int w = img.width, h = img.height;
    for (int k = 0; k < level; k++) {
        at += (size_t)w * (size_t)h * (size_t)img.channels;
        w = half_side(w);
        h = half_side(h);
    }
    return img.pixels + at;
}

// The buffer is sized for the whole chain and zeroed, so levels not yet built read as black and
// clear.
void image_make(Image &img, int width, int height, int channels) {
    img.width = width;
    img.height = height;
    img.channels = channels;
    img.levels = image_level_count(width, height);
    const size_t bytes = image_chain_bytes(width, height, channels);
    img.pixels = (unsigned char *)mem_alloc(bytes);
    std::memset(img.pixels, 0, bytes);
}

// Zeroing leaves pixels null, and free(nullptr) does nothing, so a second image_free on the same
// Image is harmless.
void image_free(Image &img) {
    std::free(img.pixels);
    std::memset(&img, 0, sizeof img);
}

// One pixel of the next level from n (2 or 4) source pixels.
static void box_pixel(const unsigned char *const *src, int n, int channels, bool max_alpha, unsigned char *out) {
    // When all n pixels are opaque or all are clear, colour is a plain mean. Otherwise each colour
    // is weighted by its alpha, so clear pixels add no colour. For example, opaque red beside
    // clear black gives pure red. Integer division truncates.
    if (channels == 4) {
        int sum_a = 0, max_a = 0, opaque = 0, clear = 0;
        for (int k = 0; k < n; k++) {
            const int a = src[k][3];
            sum_a += a;
            if (a > max_a) max_a = a;
            opaque += a == 255;
            clear += a == 0;
        }
        const bool plain = opaque == n || clear == n;
        for (int c = 0; c < 3; c++) {
            int sum = 0;
            if (plain) {
                for (int k = 0; k < n; k++) sum += src[k][c];
                out[c] = (unsigned char)(sum / n);
            } else {
                for (int k = 0; k < n; k++) sum += src[k][c] * src[k][3];
                out[c] = (unsigned char)(sum / sum_a);
            }
        }
        // With max_alpha the group's highest alpha is kept, not the mean. For example, alphas 255
        // and 0 give 255 instead of 127.
        out[3] = (unsigned char)(max_alpha ? max_a : sum_a / n);
        return;
    }
    for (int c = 0; c < channels; c++) {
        int sum = 0;
        for (int k = 0; k < n; k++) sum += src[k][c];
        out[c] = (unsigned char)(sum / n);
    }
}

// Level 0 must already hold the picture; each level is made from the one just before it, which
// sits right ahead of it in the buffer. An odd side loses its last column or row, e.g. 5 wide
// becomes 2, read from columns 0..3.
void image_build_chain(Image &img, bool max_alpha) {
    const int ch = img.channels;
    int sw = img.width, sh = img.height;
    unsigned char *src = img.pixels;
    img.levels = image_level_count(img.width, img.height);
    for (int level = 1; level < img.levels; level++) {
        unsigned char *dst = src + (size_t)sw * sh * ch;
        const int dw = half_side(sw), dh = half_side(sh);
        for (int y = 0; y < dh; y++)
            for (int x = 0; x < dw; x++) {
                const unsigned char *s[4];
                int n;
                // Once a side is 1, only two source pixels remain for each output pixel.
                if (sw == 1) { // a column: pairs down it
                    s[0] = src + (size_t)(2 * y) * ch;
                    s[1] = src + (size_t)(2 * y + 1) * ch;
                    n = 2;
                } else if (sh == 1) { // a row: pairs along it
                    s[0] = src + (size_t)(2 * x) * ch;
                    s[1] = src + (size_t)(2 * x + 1) * ch;
                    n = 2;
                } else {
                    const size_t row = (size_t)sw * ch;
                    s[0] = src + (size_t)(2 * y) * row + (size_t)(2 * x) * ch;
                    s[1] = s[0] + ch;
                    s[2] = s[0] + row;
                    s[3] = s[2] + ch;
                    n = 4;
                }
                box_pixel(s, n, ch, max_alpha, dst + ((size_t)y * dw + x) * ch);
            }
        src = dst;
        sw = dw;
        sh = dh;
    }
}

// The file's picture holds level 0 in its top H rows and the smaller levels in a band of H/2 rows
// below, so the full height must be 3/2 of H. For example, 96 rows gives H = 64 and a 32-row band.
// Level 0 keeps the full width W.
bool image_chain_from_custom(Image &img, const char *name, char error[IMAGE_ERROR_SIZE]) {
    error[0] = 0;
    const int W = img.width, full = img.height;
    if ((2 * full) % 3 != 0 || full < 3) {
        std::snprintf(error, IMAGE_ERROR_SIZE, "Warning: Invalid height for custom MIP map in '%.200s'", name);
        return false;
    }
    const int H = 2 * full / 3;
    const int ch = img.channels;
    Image out;
    image_make(out, W, H, ch);
    const size_t src_row = (size_t)W * ch;
    // Level 0's rows have the same width in both images, so they copy as one block.
    std::memcpy(out.pixels, img.pixels, src_row * H);
    // Levels from 1 on sit in the band below level 0: down a column while
    // they fit, then in the next column at the band's top.
    int x = 0, y = H, column_right = 0;
    for (int level = 1; level < out.levels; level++) {
        int w, h;
        image_level_size(out, level, w, h);
        if (level > 1 && y + h > full) {
            x = column_right;
            y = H;
        }
        // On failure, the new chain is freed and img is left as it came.
        if (y + h > full || x + w > W) {
            image_free(out);
            std::snprintf(error, IMAGE_ERROR_SIZE, "Warning: Custom MIP map levels don't fit in '%.200s'", name);
            return false;
        }
        unsigned char *dst = image_level(out, level);
        for (int r = 0; r < h; r++)
            std::memcpy(dst + (size_t)r * w * ch, img.pixels + (size_t)(y + r) * src_row + (size_t)x * ch, (size_t)w * ch);
        // column_right is the furthest right edge of any level placed so far, so a new column
        // clears all of them.
        if (x + w > column_right) column_right = x + w;
        y += h;
    }
    // On success, img is replaced; the band rows are not kept.
    image_free(img);
    img = out;
    return true;
}

// ---------------------------------------------------------------------------
// [options]
// ---------------------------------------------------------------------------

static bool colour_option(const char *text, const char *key, float out[3]) {
    // Only the first occurrence of the key is read, as three comma-separated floats. A NaN (v !=
    // v) becomes 0, and other values clamp to 0..1.
    const char *at = std::strstr(text, key);
    if (!at) return false;
    float v[3];
    if (std::sscanf(at + std::strlen(key), "%f,%f,%f", &v[0], &v[1], &v[2]) != 3) return false;
    for (int k = 0; k < 3; k++) out[k] = v[k] != v[k] ? 0.0f : (v[k] < 0.0f ? 0.0f : (v[k] > 1.0f ? 1.0f : v[k]));
    return true;
}

void image_options_parse(const char *text, ImageOptions &out) {
    // Every option starts off or zero, and a null text leaves them that way. Each tag is found
    // anywhere in the text.
    std::memset(&out, 0, sizeof out);
    if (!text) return;
    out.mip_max_alpha = std::strstr(text, "[mip_max_alpha]") != nullptr;
    out.mip_custom = std::strstr(text, "[mip_custom]") != nullptr;
    out.compress = std::strstr(text, "[compress]") != nullptr;
    out.has_number_background = colour_option(text, "[numberbackground:", out.number_background);
    out.has_number_foreground = colour_option(text, "[numberforeground:", out.number_foreground);
}

// ---------------------------------------------------------------------------
// [decode]
// ---------------------------------------------------------------------------

static inline bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The first whitespace-delimited word (at most 15 characters) into word.
static size_t first_word(const unsigned char *data, size_t size, char word[16]) {
    // Skips leading whitespace, then copies at most 15 characters; a longer word is cut short. For
    // example, "P6\n…" gives "P6".
    size_t at = 0;
    while (at < size && blank(data[at])) at++;
    int n = 0;
    while (at < size && !blank(data[at]) && n < 15) word[n++] = (char)data[at++];
    word[n] = 0;
    return at;
}

// Any first word not listed here is treated as PNG; the PNG decoder then checks the signature
// itself.
ImageFormat image_format_of(const unsigned char *data, size_t size) {
    char word[16];
    first_word(data, size, word);
    if (!std::strcmp(word, "J7")) return IMAGE_FORMAT_J7;
    if (!std::strcmp(word, "J6")) return IMAGE_FORMAT_J6;
    if (!std::strcmp(word, "P3") || !std::strcmp(word, "P6") || !std::strcmp(word, "P2") || !std::strcmp(word, "P5"))
        return IMAGE_FORMAT_PNM;
    if (!std::strcmp(word, "ANIM1")) return IMAGE_FORMAT_ANIM;
    if (!std::strcmp(word, "LINK")) return IMAGE_FORMAT_LINK;
    return IMAGE_FORMAT_PNG;
}

// Appends text to a mem_alloc'd string (nullptr counts as empty).
static void text_append(char **to, const char *text, size_t len) {
    // Builds a new string holding the old text followed directly by the new one, with no
    // separator, and frees the old string.
    const size_t have = *to ? std::strlen(*to) : 0;
    char *grown = (char *)mem_alloc(have + len + 1);
    if (have) std::memcpy(grown, *to, have);
    std::memcpy(grown + have, text, len);
    grown[have + len] = 0;
    std::free(*to);
    *to = grown;
}

namespace {

struct PngSource {
    const unsigned char *data;
    size_t size;
    size_t at;
};

// Everything the decoder holds lives here, so that libpng's error jump
// leaves nothing behind.
struct PngRead {
    png_structp png;
    png_infop info, end;
    png_bytep *rows;
    Image *img;
    char **texts;
    char *error;             // IMAGE_ERROR_SIZE
};

// Because at never passes size, size - at cannot wrap. A short read raises png_error, which ends
// in png_read_failed's jump.
void png_read_memory(png_structp png, png_bytep out, png_size_t length) {
    PngSource *src = (PngSource *)png_get_io_ptr(png);
    if (src->size - src->at < length) png_error(png, "file is short");
    std::memcpy(out, src->data + src->at, length);
    src->at += length;
}

// Writes libpng's message into the caller's error buffer and jumps back to the setjmp in
// png_read_into.
[[noreturn]] void png_read_failed(png_structp png, png_const_charp text) {
    PngRead *r = (PngRead *)png_get_error_ptr(png);
    std::snprintf(r->error, IMAGE_ERROR_SIZE, "%s", text);
    png_longjmp(png, 1);
}

// Warnings are dropped, so damaged but readable files still decode.
void png_warning_quiet(png_structp, png_const_charp) {}

// Called for the chunks before the image and again for those after it, so texts from both places
// are appended in file order.
void png_collect_texts(PngRead &r, png_infop info) {
    if (!r.texts) return;
    png_textp text = nullptr;
    int count = 0;
    png_get_text(r.png, info, &text, &count);
    for (int k = 0; k < count; k++)
        if (text[k].text) text_append(r.texts, text[k].text, std::strlen(text[k].text));
}

bool png_read_into(PngRead &r, PngSource &src) {
    // After a libpng error, execution resumes here and returns false. The rows and the image may
    // already be allocated; png_decode_rgb frees the rows and image_decode frees the image.
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &src, png_read_memory);
    png_read_info(r.png, r.info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0;
    png_get_IHDR(r.png, r.info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
    // The size is checked before any pixel memory is allocated.
    if (w < 1 || h < 1 || w > (png_uint_32)IMAGE_MAX_SIDE || h > (png_uint_32)IMAGE_MAX_SIDE) {
        std::snprintf(r.error, IMAGE_ERROR_SIZE, "%ux%u is larger than %d pixels a side", (unsigned)w, (unsigned)h,
                      IMAGE_MAX_SIDE);
        return false;
    }
    // These transformations bring every PNG to 8-bit RGB or RGBA: palette to RGB, low-depth grey
    // to 8 bits, tRNS to alpha, 16 bits to 8, and grey to RGB.
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
    if (depth == 16) png_set_strip_16(r.png);
    if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r.png);
    // Lets png_read_image deliver whole, de-interlaced rows.
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const int channels = png_get_channels(r.png, r.info);
    // The rows must be tightly packed at 3 or 4 bytes a pixel, because they are read straight into
    // level 0.
    if ((channels != 3 && channels != 4) || png_get_rowbytes(r.png, r.info) != (size_t)w * channels) {
        std::snprintf(r.error, IMAGE_ERROR_SIZE, "unsupported pixel layout");
        return false;
    }
    png_collect_texts(r, r.info);
    image_make(*r.img, (int)w, (int)h, channels);
    // Row pointers aim into level 0; the rest of the chain stays zeroed until it is built.
    r.rows = (png_bytep *)mem_alloc(sizeof(png_bytep) * h);
    for (png_uint_32 y = 0; y < h; y++) r.rows[y] = r.img->pixels + (size_t)y * w * channels;
    png_read_image(r.png, r.rows);
    png_read_end(r.png, r.end);
    png_collect_texts(r, r.end);
    return true;
}

bool png_decode_rgb(const unsigned char *data, size_t size, Image &img, char **texts, char *error, size_t *consumed) {
    // Anything shorter than the 8-byte signature, or without it, is rejected before libpng is set
    // up.
    if (size < 8 || png_sig_cmp((png_const_bytep)data, 0, 8) != 0) {
        std::snprintf(error, IMAGE_ERROR_SIZE, "not an image file");
        return false;
    }
    PngRead r = {nullptr, nullptr, nullptr, nullptr, &img, texts, error};
    PngMemoryCap cap;
    r.png = png_reader_create_capped(cap, size, &r, png_read_failed, png_warning_quiet);
    if (!r.png) {
        std::snprintf(error, IMAGE_ERROR_SIZE, "PNG reader unavailable");
        return false;
    }
    r.info = png_create_info_struct(r.png);
    r.end = png_create_info_struct(r.png);
    PngSource src = {data, size, 0};
    bool ok = r.info && r.end && png_read_into(r, src);
    // Only the info structs that were created are handed to libpng to destroy.
    png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, r.end ? &r.end : nullptr);
    std::free(r.rows);
    // consumed reports how far libpng read, which can be less than size when data follows the PNG.
    if (ok && consumed) *consumed = src.at;
    // The generic message is used only when no more specific one was written.
    if (!ok && !error[0]) std::snprintf(error, IMAGE_ERROR_SIZE, "PNG data is damaged");
    return ok;
}

} // namespace

bool image_decode(const unsigned char *data, size_t size, Image &img, char **texts, char error[IMAGE_ERROR_SIZE],
                  size_t *consumed) {
    // Zeroing first makes the image_free on the failure path harmless, even when nothing was
    // allocated.
    std::memset(&img, 0, sizeof img);
    error[0] = 0;
    const ImageFormat format = image_format_of(data, size);
    if (format == IMAGE_FORMAT_PNG) {
        if (png_decode_rgb(data, size, img, texts, error, consumed)) return true;
        image_free(img);
        // Texts gathered before a failure are discarded.
        if (texts) {
            std::free(*texts);
            *texts = nullptr;
        }
        return false;
    }
    // Animation and link files are not still images and are refused here.
    if (format != IMAGE_FORMAT_J6 && format != IMAGE_FORMAT_J7 && format != IMAGE_FORMAT_PNM) {
        std::snprintf(error, IMAGE_ERROR_SIZE, "not a still image");
        return false;
    }
    TerrainImage t;
    const char *why = nullptr;
    if (!pnm_decode(data, size, t, &why, consumed)) {
        std::snprintf(error, IMAGE_ERROR_SIZE, "%s", why ? why : "damaged image");
        return false;
    }
    if (t.width > IMAGE_MAX_SIDE || t.height > IMAGE_MAX_SIDE) {
        std::snprintf(error, IMAGE_ERROR_SIZE, "%dx%d is larger than %d pixels a side", t.width, t.height,
                      IMAGE_MAX_SIDE);
        terrain_image_free(t);
        return false;
    }
    // Single-channel grey is widened to RGB by copying the value into all three bytes, e.g. 7
    // becomes 7, 7, 7.
    const int channels = t.channels == 1 ? 3 : t.channels;
    image_make(img, t.width, t.height, channels);
    const size_t count = (size_t)t.width * t.height;
    // Only level 0 is filled; the chain is left for the caller to build.
    if (t.channels == 1)
        for (size_t k = 0; k < count; k++) img.pixels[3 * k] = img.pixels[3 * k + 1] = img.pixels[3 * k + 2] = t.pixels[k];
    else
        std::memcpy(img.pixels, t.pixels, count * channels);
    terrain_image_free(t);
    return true;
}

// ---------------------------------------------------------------------------
// [texture]
// ---------------------------------------------------------------------------

static int next_power_of_two(int v) {
    // Gives 1 for 1 or less; for example, 5 → 8 and 64 → 64.
    int p = 1;
    while (p < v) p *= 2;
    return p;
}

// Sides that are not powers of two are resampled by nearest pixel, and the chain is rebuilt with a
// plain alpha mean. For example, 100x60 becomes 128x64, where output row y reads source row y × 60
// / 64. Returns true only when it resampled.
bool image_fit_texture(Image &img, int skip) {
    bool resampled = false;
    const int W2 = next_power_of_two(img.width), H2 = next_power_of_two(img.height);
    if (W2 != img.width || H2 != img.height) {
        Image out;
        const int ch = img.channels;
        image_make(out, W2, H2, ch);
        for (int y = 0; y < H2; y++) {
            const unsigned char *row = img.pixels + (size_t)(y * (long)img.height / H2) * img.width * ch;
            unsigned char *dst = out.pixels + (size_t)y * W2 * ch;
            for (int x = 0; x < W2; x++)
                std::memcpy(dst + (size_t)x * ch, row + (size_t)(x * (long)img.width / W2) * ch, (size_t)ch);
        }
        image_build_chain(out, false);
        image_free(img);
        img = out;
        resampled = true;
    }
    int skipped = 0;
    // Each step drops level 0 while both sides stay above IMAGE_REDUCE_FLOOR. This relies on the
    // chain already being built, since the next level becomes the new level 0.
    while (skipped < skip && img.width > IMAGE_REDUCE_FLOOR && img.height > IMAGE_REDUCE_FLOOR) {
        // The rest of the chain is the chain of the next level.
        const size_t drop = (size_t)img.width * img.height * img.channels;
        // rest is the bytes of every level after level 0, which is exactly the chain of the
        // half-size picture.
        const size_t rest = image_chain_bytes(img.width, img.height, img.channels) - drop;
        unsigned char *pixels = (unsigned char *)mem_alloc(rest);
        std::memcpy(pixels, img.pixels + drop, rest);
        std::free(img.pixels);
        img.pixels = pixels;
        img.width = half_side(img.width);
        img.height = half_side(img.height);
        img.levels--;
        skipped++;
    }
    return resampled;
}

// Averages the outermost ring of level 0, counting each pixel once. A channel the image lacks
// reads as 1.0, so an RGB picture gives alpha 1. An empty ring leaves all four at 1.0.
void image_border_colour(const Image &img, float rgba[4]) {
    long sum[4] = {0, 0, 0, 0};
    long n = 0;
    const int ch = img.channels;
    auto add = [&](int x, int y) {
        const unsigned char *p = img.pixels + ((size_t)y * img.width + x) * ch;
        for (int c = 0; c < ch; c++) sum[c] += p[c];
        n++;
    };
    for (int x = 0; x < img.width; x++) {
        add(x, 0);
        if (img.height > 1) add(x, img.height - 1);
    }
    for (int y = 1; y + 1 < img.height; y++) {
        add(0, y);
        if (img.width > 1) add(img.width - 1, y);
    }
    for (int c = 0; c < 4; c++) rgba[c] = c < ch && n > 0 ? (float)sum[c] / (float)n / 255.0f : 1.0f;
}

// A 64x64 checker of 8-pixel squares alternating between (255,0,255) and black, with the top-left
// square coloured.
void image_missing_pattern(Image &out) {
    constexpr int SIDE = 64, SQUARE = 8;
    image_make(out, SIDE, SIDE, 3);
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            unsigned char *p = out.pixels + ((size_t)y * SIDE + x) * 3;
            const bool lit = ((x / SQUARE) + (y / SQUARE)) % 2 == 0;
            p[0] = lit ? 255 : 0;
            p[1] = 0;
            p[2] = lit ? 255 : 0;
        }
    image_build_chain(out, false);
}

// ---------------------------------------------------------------------------
// [png]
// ---------------------------------------------------------------------------

namespace {

struct PngWrite {
    png_structp png;
    png_infop info;
    png_textp texts;
    ImageBytes *out;
    size_t capacity;
};

// Capacity doubles from 4096 until the new bytes fit; out.size counts only the bytes written.
void png_write_memory(png_structp png, png_bytep data, png_size_t length) {
    PngWrite *w = (PngWrite *)png_get_io_ptr(png);
    ImageBytes &b = *w->out;
    if (b.size + length > w->capacity) {
        size_t grown = w->capacity ? w->capacity * 2 : 4096;
        while (grown < b.size + length) grown *= 2;
        unsigned char *data2 = (unsigned char *)mem_alloc(grown);
        if (b.size) std::memcpy(data2, b.data, b.size);
        std::free(b.data);
        b.data = data2;
        w->capacity = grown;
    }
    std::memcpy(b.data + b.size, data, length);
    b.size += length;
}

// Output goes to memory, so there is nothing to flush.
void png_flush_nothing(png_structp) {}

bool png_write_into(PngWrite &w, const unsigned char *pixels, int width, int height, int channels, int bits,
                    long stride, int text_count) {
    // Any libpng error during writing returns here, and png_encode then frees the partial output.
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_set_write_fn(w.png, &w, png_write_memory, png_flush_nothing);
    // One channel writes grey at 8 or 16 bits, three write RGB, and four write RGBA.
    const int type = channels == 1 ? PNG_COLOR_TYPE_GRAY : (channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA);
    png_set_IHDR(w.png, w.info, (png_uint_32)width, (png_uint_32)height, bits, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fixed settings: the same pixels always give the same bytes.
    png_set_compression_level(w.png, 9);
    // No row filter is applied, so each row is compressed as given.
    png_set_filter(w.png, 0, PNG_FILTER_NONE);
    if (text_count > 0) png_set_text(w.png, w.info, w.texts, text_count);
    png_write_info(w.png, w.info);
    if (bits == 16) {
        const unsigned probe = 1;
        // The probe's first byte is 1 only on a little-endian host. Only there are the host-order
        // 16-bit samples swapped.
        if (*(const unsigned char *)&probe == 1) png_set_swap(w.png); // samples are stored big-endian
    }
    // Rows are taken at y × stride from pixels, and stride may be negative to walk upward through
    // memory.
    for (int y = 0; y < height; y++) png_write_row(w.png, (png_const_bytep)(pixels + (long)y * stride));
    png_write_end(w.png, nullptr);
    return true;
}

} // namespace

// out is reset first, so it is empty on every failure. Only 8-bit grey, RGB and RGBA or 16-bit
// grey are accepted. Keys and texts are referenced by pointer and must stay valid until the call
// returns.
bool png_encode(const unsigned char *pixels, int width, int height, int channels, int bits, long stride,
                const char *const *keys, const char *const *texts, int text_count, ImageBytes &out) {
    out.data = nullptr;
    out.size = 0;
    if (!pixels || width < 1 || height < 1 || text_count < 0) return false;
    if (!(bits == 8 && (channels == 1 || channels == 3 || channels == 4)) && !(bits == 16 && channels == 1))
        return false;
    PngWrite w = {nullptr, nullptr, nullptr, &out, 0};
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    if (text_count > 0) {
        w.texts = (png_textp)mem_alloc(sizeof(png_text) * text_count);
        std::memset(w.texts, 0, sizeof(png_text) * text_count);
        for (int k = 0; k < text_count; k++) {
            // Texts are stored uncompressed, with their length from strlen.
            w.texts[k].compression = PNG_TEXT_COMPRESSION_NONE;
            w.texts[k].key = (png_charp)keys[k];
            w.texts[k].text = (png_charp)texts[k];
            w.texts[k].text_length = std::strlen(texts[k]);
        }
    }
    const bool ok = w.info && png_write_into(w, pixels, width, height, channels, bits, stride, text_count);
    png_destroy_write_struct(&w.png, w.info ? &w.info : nullptr);
    std::free(w.texts);
    if (!ok) image_bytes_free(out);
    return ok;
}

// Writes an 8-bit RGB frame whose rows come bottom first. Success needs the file to open, take
// every byte and flush.
bool png_write_rgb(const char *name, const unsigned char *rgb, int width, int height) {
    if (!rgb || width <= 0 || height <= 0) return false;
    const long row = (long)width * 3;
    ImageBytes png;
    // The frame's rows come bottom first; the image's first row is its top.
    if (!png_encode(rgb + (height - 1) * row, width, height, 3, 8, -row, nullptr, nullptr, 0, png)) return false;
    FileHandle *f = file_open(name, "wb");
    const bool ok = f && file_write(f, png.data, (int)png.size) == (int)png.size && file_flush(f) == 0;
    file_close(f);
    image_bytes_free(png);
    return ok;
}
