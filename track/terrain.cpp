// The heightfield: queries on the grid and the in-memory readers of the
// terrain files (header, PPM/PGM/predicted images, PNG heights).
//
// [SECTION] record helpers
// [SECTION] height, normal and cell triangles
// [SECTION] terrain.hf header
// [SECTION] PPM, PGM and predicted images
// [SECTION] PNG heights
#include "track/terrain.h"

#include <png.h>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "files/digest.h"
#include "files/log.h"
#include "track/png_memory.h"

// ---------------------------------------------------------------------------
// [SECTION] record helpers
// ---------------------------------------------------------------------------

void terrain_free(Terrain &t)
{
    // Zeroing the whole record after the frees leaves every pointer null and samples at 0, so a
    // later terrain_free or terrain_create on the same record frees nothing twice, and the queries
    // then see an empty record.
    free(t.heights);
    free(t.shading);
    free(t.shadows);
    free(t.tilemap);
    free(t.surfaces);
    free(t.decals);
    terrain_lod_free(t.lod);
    memset(&t, 0, sizeof t);
}

void terrain_update_range(Terrain &t)
{
    // An empty record (samples 0) returns before heights[0] is read, which leaves min_height and
    // max_height as they were.
    const int count = t.samples * t.samples;
    if (count <= 0)
        return;
    // Both bounds start at the first sample, so each one is always a real sample value and never a
    // sentinel.
    float lo = t.heights[0], hi = t.heights[0];
    for (int k = 1; k < count; k++) {
        lo = t.heights[k] < lo ? t.heights[k] : lo;
        hi = t.heights[k] > hi ? t.heights[k] : hi;
    }
    t.min_height = lo;
    t.max_height = hi;
}

void terrain_create(Terrain &t, int n, float cell_size, float height)
{
    // The old contents are released first, so t may still hold a loaded terrain when this is
    // called.
    terrain_free(t);
    // The negated test also catches NaN. A cell size so small that its reciprocal overflows falls
    // back to 1 as well, so inv_cell_size stays finite.
    if (!(cell_size > 0.0f) || !std::isfinite(1.0f / cell_size))
        cell_size = 1.0f;
    // Example: n = 3 gives s = 2^4 + 1 = 17 samples, tiles = 8 and extent = 16 * cell_size, so
    // each tile spans two cells.
    n = n < 0 ? 0 : (n > TERRAIN_MAX_EXPONENT ? TERRAIN_MAX_EXPONENT : n);
    const int s = (1 << (n + 1)) + 1;
    const int tiles = 1 << n;
    t.n = n;
    t.samples = s;
    t.tiles = tiles;
    t.cell_size = cell_size;
    t.inv_cell_size = 1.0f / cell_size;
    t.tile_size = 2.0f * cell_size;
    t.extent = cell_size * (float)(s - 1);
    t.min_height = height;
    t.max_height = height;
    t.heights = (float *)mem_alloc(sizeof(float) * (size_t)s * (size_t)s);
    for (int k = 0; k < s * s; k++)
        t.heights[k] = height;
    t.shading = (unsigned char *)mem_alloc((size_t)s * (size_t)s * 3);
    memset(t.shading, 128, (size_t)s * (size_t)s * 3);
    t.shadows = (unsigned char *)mem_alloc((size_t)s * (size_t)s);
    memset(t.shadows, 0, (size_t)s * (size_t)s);
    t.tilemap = (unsigned char *)mem_alloc((size_t)tiles * (size_t)tiles);
    memset(t.tilemap, 0, (size_t)tiles * (size_t)tiles);
    // Only entry 0 gets defaults. With surface_count 1, the all-zero tilemap refers to a valid
    // surface.
    t.surfaces = (SurfaceType *)mem_alloc(sizeof(SurfaceType) * MAX_SURFACE_TYPES);
    surface_defaults(t.surfaces[0]);
    t.surface_count = 1;
    // The digest of a flat grid: every quantised sample is 0.
    Digest d;
    digest_init(d);
    // Each sample contributes two zero bytes, s * s pairs in all, so the digest covers the same
    // byte count as one over 16-bit heights.
    const unsigned char zero[2] = {0, 0};
    for (int k = 0; k < s * s; k++)
        digest_update(d, zero, 2);
    digest_final(d, t.heights_digest);
}

// ---------------------------------------------------------------------------
// [SECTION] height, normal and cell triangles
// ---------------------------------------------------------------------------

// Splits a grid coordinate into cell index and fraction. Coordinates beyond
// one cell outside the grid are pulled in: there every sample read is the
// clamped edge, so the height does not change, and the int conversion stays
// defined for any float (NaN included).
static inline int terrain_cell_of(float f, int samples, float &frac)
{
    // The negated test sends NaN to -1 as well. Example: f = 2.75 returns 2 with frac 0.75. f = -5
    // returns -1 with frac 0, and f = samples + 3 returns samples with frac 0.
    if (!(f >= -1.0f))
        f = -1.0f;
    else if (f > (float)samples)
        f = (float)samples;
    const float fl = floorf(f);
    frac = f - fl;
    return (int)fl;
}

// The four corner samples of cell (i, j): straight reads inside the grid,
// clamped ones on and beyond its edge.
static inline void terrain_corners(const Terrain &t, int i, int j, float &h00, float &h10, float &h01, float &h11)
{
    const int s = t.samples;
    // The unsigned casts turn negative indices into huge values, so one compare rejects both
    // sides. The bound is s - 1 because the fast path also reads i + 1 and j + 1.
    if ((unsigned)i < (unsigned)(s - 1) && (unsigned)j < (unsigned)(s - 1)) {
        const float *p = t.heights + j * s + i;
        h00 = p[0];
        h10 = p[1];
        h01 = p[s];
        h11 = p[s + 1];
        return;
    }
    h00 = terrain_sample(t, i, j);
    h10 = terrain_sample(t, i + 1, j);
    h01 = terrain_sample(t, i, j + 1);
    h11 = terrain_sample(t, i + 1, j + 1);
}

float terrain_height(const Terrain &t, float x, float z)
{
    if (!t.heights)
        return 0.0f; // no track loaded: level ground at 0
    float u, v, h00, h10, h01, h11;
    // World coordinates are divided by the cell size to get grid units, and the fractions u and v
    // fall in [0, 1).
    const int i = terrain_cell_of(x * t.inv_cell_size, t.samples, u);
    const int j = terrain_cell_of(z * t.inv_cell_size, t.samples, v);
    terrain_corners(t, i, j, h00, h10, h01, h11);
    // Cell parity chooses the diagonal, which gives the chessboard split of terrain_cell_split.
    // Example: on odd cell (1, 0) with u = 0.2 and v = 0.3, u + v <= 1, so the height is h00 +
    // 0.2(h10 - h00) + 0.3(h01 - h00).
    if (((i ^ j) & 1) != 0) {
        // Diagonal (i+1, j)-(i, j+1).
        if (u + v <= 1.0f)
            return h00 + u * (h10 - h00) + v * (h01 - h00);
        return h11 + (1.0f - u) * (h01 - h11) + (1.0f - v) * (h10 - h11);
    }
    // Diagonal (i, j)-(i+1, j+1).
    if ((1.0f - u) + v <= 1.0f)
        return h10 + (1.0f - u) * (h00 - h10) + v * (h11 - h10);
    // Otherwise the point lies in the triangle holding corner (i, j+1), interpolated from h01.
    return h01 + u * (h11 - h01) + (1.0f - v) * (h00 - h01);
}

TerrainVec terrain_normal(const Terrain &t, float x, float z)
{
    if (!t.heights) {
        const TerrainVec up = {0.0f, 1.0f, 0.0f};
        return up;
    }
    float u, v;
    const int i = terrain_cell_of(x * t.inv_cell_size, t.samples, u);
    const int j = terrain_cell_of(z * t.inv_cell_size, t.samples, v);
    float h00, h10, h01, h11;
    terrain_corners(t, i, j, h00, h10, h01, h11);
    float gx, gz; // height change per cell along x and z on the chosen triangle
    // The branches match terrain_height case for case, so the normal belongs to the same triangle
    // whose height is returned. Each case takes its x and z slopes from that triangle's edges.
    if (((i ^ j) & 1) != 0) {
        if (u + v <= 1.0f) {
            gx = h10 - h00;
            gz = h01 - h00;
        } else {
            gx = h11 - h01;
            gz = h11 - h10;
        }
    } else if ((1.0f - u) + v <= 1.0f) {
        gx = h10 - h00;
        gz = h11 - h10;
    } else {
        gx = h11 - h01;
        gz = h01 - h00;
    }
    // The cross product of the triangle's two legs (one cell along x, one
    // along z), oriented upward.
    const float c = t.cell_size;
    // The legs are (c, gx, 0) and (0, gz, c); their cross product is (c*gx, -c*c, c*gz), and
    // negating it points the y component up. Example: c = 2 and gx = 1 give (-2, 4, 0), so callers
    // must normalise.
    TerrainVec nrm = {-c * gx, c * c, -c * gz};
    return nrm;
}

void terrain_cell_triangles(const Terrain &t, int i, int j, TerrainTriangle out[2])
{
    // Without heights, both triangles come back zeroed rather than as level ground.
    if (!t.heights) {
        memset(out, 0, sizeof(TerrainTriangle) * 2);
        return;
    }
    // Reading through the clamped terrain_sample lets cells outside the grid produce triangles on
    // the flat continuation.
    terrain_cell_split(t.cell_size, i, j, [&](int a, int b) { return terrain_sample(t, a, b); }, out);
}

// ---------------------------------------------------------------------------
// [SECTION] terrain.hf header
// ---------------------------------------------------------------------------

static bool is_blank(int c)
{
    // Accepts the same six characters that isspace accepts in the C locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

static size_t skip_blanks(const unsigned char *data, size_t size, size_t at)
{
    while (at < size && is_blank(data[at]))
        at++;
    return at;
}

// Reads one number the way a formatted read does: blanks skipped, then the
// longest prefix that converts. Returns false when nothing converts.
static bool scan_number(const unsigned char *data, size_t size, size_t &at, bool integer, double &out)
{
    // The token collects letters, digits, signs and dots, so "1.5e3" or "nan" arrive whole. Only
    // the converted prefix moves `at`: for " 3.5ft", at moves past "3.5" and "ft" stays for the
    // next read.
    at = skip_blanks(data, size, at);
    char token[64];
    int len = 0;
    while (at + (size_t)len < size && len < (int)sizeof token - 1) {
        const int c = data[at + (size_t)len];
        if (!(isalnum(c) || c == '+' || c == '-' || c == '.'))
            break;
        token[len++] = (char)c;
    }
    token[len] = 0;
    if (len == 0)
        return false;
    char *end = nullptr;
    if (integer) {
        // Digits only (with a sign): "0x10" reads as 0 like a decimal read.
        int k = 0;
        // An optional sign is kept for strtol. Digits are then counted from just after it.
        if (token[k] == '+' || token[k] == '-')
            k++;
        int digits = 0;
        while (token[k + digits] >= '0' && token[k + digits] <= '9')
            digits++;
        if (digits == 0)
            return false;
        // The token is cut after its digits, so strtol stops there even when letters follow.
        token[k + digits] = 0;
        out = (double)strtol(token, &end, 10);
    } else {
        out = strtod(token, &end);
    }
    // end equals token only when nothing converted, for example a lone "+".
    if (end == token)
        return false;
    at += (size_t)(end - token);
    return true;
}

bool terrain_header_parse(const unsigned char *data, size_t size, TerrainHeader &h)
{
    // Zeroing first means a failed parse leaves a header of zeros.
    memset(&h, 0, sizeof h);
    size_t at = 0;
    double v[4];
    // The first value is read as an integer and the other three as floats. The first one that
    // fails to read ends the parse.
    for (int k = 0; k < 4; k++)
        if (!scan_number(data, size, at, k == 0, v[k]))
            return false;
    // consumed also counts trailing white space, so a reader can resume right after the header.
    h.consumed = skip_blanks(data, size, at);
    // The range is checked on the double before the int cast, so a huge exponent never reaches the
    // conversion.
    if (v[0] < 0 || v[0] > TERRAIN_MAX_EXPONENT)
        return false;
    h.n = (int)v[0];
    h.cell_size = (float)v[1];
    h.min_height = (float)v[2];
    h.max_height = (float)v[3];
    // strtod accepts "inf" and "nan", so finiteness is checked here. The reciprocal test rejects
    // cell sizes whose inverse overflows, the same rule terrain_create applies.
    if (!std::isfinite(h.cell_size) || !(h.cell_size > 0.0f) || !std::isfinite(1.0f / h.cell_size))
        return false;
    return std::isfinite(h.min_height) && std::isfinite(h.max_height);
}

// ---------------------------------------------------------------------------
// [SECTION] PPM, PGM and predicted images
// ---------------------------------------------------------------------------

void terrain_image_free(TerrainImage &img)
{
    free(img.pixels);
    free(img.grey16);
    memset(&img, 0, sizeof img);
}

// Skips blanks and "#" comment lines, then reads a decimal number.
static bool pnm_number(const unsigned char *data, size_t size, size_t &at, long &out)
{
    // Blanks and whole "#" lines are skipped repeatedly until something else starts.
    for (;;) {
        at = skip_blanks(data, size, at);
        if (at < size && data[at] == '#') {
            while (at < size && data[at] != '\n')
                at++;
            continue;
        }
        break;
    }
    long v = 0;
    int digits = 0;
    // Once the value reaches 100000000, further digits are still consumed but no longer added, so
    // v cannot overflow. The range checks later reject such a value.
    while (at < size && data[at] >= '0' && data[at] <= '9') {
        if (v < 100000000)
            v = v * 10 + (data[at] - '0');
        at++;
        digits++;
    }
    out = v;
    // Fails only when no digit follows; "-5" fails because the sign is not a digit.
    return digits > 0;
}

bool pnm_decode(const unsigned char *data, size_t size, TerrainImage &img, const char **error, size_t *consumed)
{
    memset(&img, 0, sizeof img);
    const char *dummy;
    // The dummy target lets every failure path write a reason even when the caller passed null.
    const char **err = error ? error : &dummy;
    *err = nullptr;
    size_t at = skip_blanks(data, size, 0);
    char magic[3] = {0, 0, 0};
    // With fewer than two bytes the magic stays empty and matches no format.
    if (at + 2 <= size) {
        magic[0] = (char)data[at];
        magic[1] = (char)data[at + 1];
    }
    // The magic must end at a blank or at the end of data, so "P61" is refused.
    const bool word_ends = at + 2 >= size || is_blank(data[at + 2]);
    int channels = 0;
    bool ascii = false, predicted = false;
    if (word_ends) {
        if (!strcmp(magic, "P6")) channels = 3;
        else if (!strcmp(magic, "P5")) channels = 1;
        else if (!strcmp(magic, "P3")) { channels = 3; ascii = true; }
        else if (!strcmp(magic, "P2")) { channels = 1; ascii = true; }
        else if (!strcmp(magic, "J6")) { channels = 3; predicted = true; }
        else if (!strcmp(magic, "J7")) { channels = 4; predicted = true; }
    }
    const bool grey_magic = magic[0] == 'P' && (magic[1] == '5' || magic[1] == '2');
    if (channels == 0) {
        *err = grey_magic ? "Can't parse PGM header" : "Can't parse PPM header";
        return false;
    }
    at += 2;
    const char *dims_error = channels == 1 ? "Can't get PGM dimensions" : "Can't get PPM dimensions";
    long w, h, maxval = 255;
    // The predicted formats carry no maxval, so theirs stays 255.
    if (!pnm_number(data, size, at, w) || !pnm_number(data, size, at, h) ||
        (!predicted && !pnm_number(data, size, at, maxval))) {
        *err = dims_error;
        return false;
    }
    if (w < 1 || h < 1 || w > TERRAIN_IMAGE_MAX_SIDE || h > TERRAIN_IMAGE_MAX_SIDE || maxval < 1 ||
        maxval > 65535) {
        *err = dims_error;
        return false;
    }
    const size_t count = (size_t)w * (size_t)h * (size_t)channels;
    // A maxval above 255 means two bytes per binary sample, combined high byte first below.
    const size_t wide = maxval > 255 ? 2 : 1;
    if (!ascii) {
        // Exactly one byte is skipped, so a first pixel whose value happens to be a blank byte is
        // not eaten.
        at++; // the one white space byte before the pixels
        // The at > size test comes first so that size - at cannot wrap.
        if (at > size || size - at < count * wide) {
            *err = "Image data is short";
            return false;
        }
    } else if (size - at < count) {
        *err = "Image data is short"; // every value takes at least one character
        return false;
    }
    img.width = (int)w;
    img.height = (int)h;
    img.channels = channels;
    img.pixels = (unsigned char *)mem_alloc(count);
    // The prediction comes from the same channel of the left, upper and upper-left pixels, all
    // already decoded. The sum wraps modulo 256 through the byte cast. Example: left 100, up 120,
    // upper-left 90 predict 130; a stored 250 then gives 380, which wraps to 124.
    if (predicted) {
        // Each byte is the difference to a prediction from the neighbours.
        const size_t row = (size_t)w * (size_t)channels;
        for (long y = 0; y < h; y++)
            for (long x = 0; x < w; x++)
                for (int c = 0; c < channels; c++) {
                    const size_t k = (size_t)y * row + (size_t)x * (size_t)channels + (size_t)c;
                    int pred;
                    if (x == 0 && y == 0) pred = 0;
                    else if (x == 0) pred = img.pixels[k - row];
                    else if (y == 0) pred = img.pixels[k - (size_t)channels];
                    else {
                        pred = img.pixels[k - (size_t)channels] + img.pixels[k - row] -
                               img.pixels[k - row - (size_t)channels];
                        pred = pred < 0 ? 0 : (pred > 255 ? 255 : pred);
                    }
                    img.pixels[k] = (unsigned char)(data[at + k] + pred);
                }
        if (consumed)
            *consumed = at + count;
        return true;
    }
    for (size_t k = 0; k < count; k++) {
        long v;
        if (ascii) {
            if (!pnm_number(data, size, at, v)) {
                *err = "Image data is short";
                terrain_image_free(img);
                return false;
            }
        } else if (wide == 2) {
            v = (long)data[at + 2 * k] << 8 | data[at + 2 * k + 1];
        } else {
            v = data[at + k];
        }
        // Values are clamped to maxval, then scaled to 0..255. Example: maxval 1023 and v = 512
        // give 512 * 255 / 1023 = 127.
        if (v > maxval)
            v = maxval;
        img.pixels[k] = (unsigned char)(maxval == 255 ? v : v * 255 / maxval);
    }
    if (consumed)
        *consumed = ascii ? at : at + count * wide;
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] PNG heights
// ---------------------------------------------------------------------------

struct PngSource {
    const unsigned char *data;
    size_t size;
    size_t at;
};

static void png_read_memory(png_structp png, png_bytep out, png_size_t length)
{
    PngSource *src = (PngSource *)png_get_io_ptr(png);
    // `at` never passes `size`, so the subtraction cannot wrap. png_error leaves through the
    // setjmp in png_decode_into.
    if (src->size - src->at < length)
        png_error(png, "PNG data is short");
    memcpy(out, src->data + src->at, length);
    src->at += length;
}

static void png_warning_quiet(png_structp, png_const_charp) {}

// Everything the decoder allocates lives here so that a longjmp out of
// libpng leaves nothing behind.
struct PngDecode {
    png_structp png;
    png_infop info;
    unsigned char *buffer; // decoded rows: all of them when interlaced, else one
    TerrainImage *img;
    int max_width, max_height;
};

// Example: a 16384-wide 16-bit grey interlaced image needs 32768 * 16384 = 2^29 bytes of rows,
// which is over this limit, so it is refused.
constexpr size_t PNG_INTERLACED_LIMIT = (size_t)1 << 28; // bytes of rows an interlaced image may need

static bool png_decode_into(PngDecode &d, const unsigned char *data, size_t size)
{
    PngSource src = {data, size, 0};
    // Any libpng error lands here and returns false. The buffer and image already allocated are
    // reachable through d, so png_decode_grey16 can free them.
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    png_set_read_fn(d.png, &src, png_read_memory);
    png_read_info(d.png, d.info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, color = 0, interlace = 0;
    png_get_IHDR(d.png, d.info, &w, &h, &depth, &color, &interlace, nullptr, nullptr);
    if (w < 1 || h < 1 || w > (png_uint_32)TERRAIN_IMAGE_MAX_SIDE || h > (png_uint_32)TERRAIN_IMAGE_MAX_SIDE)
        return false;
    // After these transforms every pixel's first channel is the grey value or the red channel, at
    // 8 or 16 bits.
    if (color == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(d.png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(d.png);
    if (color & PNG_COLOR_MASK_ALPHA)
        png_set_strip_alpha(d.png);
    // Interlace handling has to be set before png_read_update_info, so that rowbytes and channels
    // reflect every transform.
    const int passes = png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    const size_t rowbytes = png_get_rowbytes(d.png, d.info);
    const bool wide = png_get_bit_depth(d.png, d.info) == 16;
    const size_t stride = (size_t)png_get_channels(d.png, d.info) * (wide ? 2 : 1);
    // Only the rows and columns kept are stored; a plain image is read row
    // by row and reading stops after the last row kept.
    const png_uint_32 keep_w = w < (png_uint_32)d.max_width ? w : (png_uint_32)d.max_width;
    const png_uint_32 keep_h = h < (png_uint_32)d.max_height ? h : (png_uint_32)d.max_height;
    const bool interlaced = passes > 1;
    // Interlaced passes refine rows spread over the whole image, so all h rows must be held at
    // once.
    if (interlaced && rowbytes * h > PNG_INTERLACED_LIMIT)
        return false;
    d.buffer = (unsigned char *)mem_alloc(interlaced ? rowbytes * h : rowbytes);
    TerrainImage &img = *d.img;
    img.grey16 = (unsigned short *)mem_alloc(sizeof(unsigned short) * (size_t)keep_w * keep_h);
    img.width = (int)keep_w;
    img.height = (int)keep_h;
    img.channels = 1;
    // 8-bit values are widened by 257, so 255 becomes 65535 and 0 stays 0.
    auto keep_row = [&](const unsigned char *row, png_uint_32 y) {
        for (png_uint_32 x = 0; x < keep_w; x++) {
            const unsigned char *p = row + stride * x;
            img.grey16[(size_t)y * keep_w + x] = wide ? (unsigned short)(p[0] << 8 | p[1]) : (unsigned short)(p[0] * 257);
        }
    };
    if (interlaced) {
        png_bytep rows[1];
        // Each pass reads every row into its own slot, so the later passes add to the pixels
        // already there.
        for (int pass = 0; pass < passes; pass++)
            for (png_uint_32 y = 0; y < h; y++) {
                rows[0] = d.buffer + rowbytes * y;
                png_read_rows(d.png, rows, nullptr, 1);
            }
        for (png_uint_32 y = 0; y < keep_h; y++)
            keep_row(d.buffer + rowbytes * y, y);
    } else {
        // A plain image reads only keep_h rows; the rows below the crop are never decoded.
        for (png_uint_32 y = 0; y < keep_h; y++) {
            png_read_row(d.png, d.buffer, nullptr);
            keep_row(d.buffer, y);
        }
    }
    return true;
}

bool png_decode_grey16(const unsigned char *data, size_t size, TerrainImage &img, int max_width, int max_height)
{
    memset(&img, 0, sizeof img);
    if (size < 8 || png_sig_cmp((png_const_bytep)data, 0, 8) != 0)
        return false;
    if (max_width < 1 || max_height < 1)
        return false;
    // Fields start null, so the cleanup below releases only what was actually made.
    PngDecode d = {nullptr, nullptr, nullptr, &img, max_width, max_height};
    PngMemoryCap cap;
    d.png = png_reader_create_capped(cap, size, nullptr, nullptr, png_warning_quiet);
    if (!d.png)
        return false;
    d.info = png_create_info_struct(d.png);
    const bool ok = d.info && png_decode_into(d, data, size);
    // The read struct is destroyed on both paths. The info struct is passed only when it was
    // created.
    png_destroy_read_struct(&d.png, d.info ? &d.info : nullptr, nullptr);
    free(d.buffer);
    // On failure the partly filled image is released and zeroed, so the caller never sees half an
    // image.
    if (!ok)
        terrain_image_free(img);
    return ok;
}
