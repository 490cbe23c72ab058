// Loading and saving a track folder's ground through the file layer:
// terrain.hf with raw or PNG heights, shading and shadow images, surface
// types, tile map and decals.
//
// [SECTION] loader
// [SECTION] heights
// [SECTION] shading and shadows
// [SECTION] surfaces, tile map and decals
// [SECTION] terrain_load
// [SECTION] terrain_save
#include <png.h>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/digest.h"
#include "files/files.h"
#include "files/log.h"
#include "track/terrain.h"

// ---------------------------------------------------------------------------
// [SECTION] loader
// ---------------------------------------------------------------------------

namespace {

// One load in progress: the folder, the debug level, and why it failed.
struct Loader {
    // The terrain being filled. Each load step writes straight into it, so a failure midway leaves
    // partial state, which terrain_load clears with terrain_free.
    Terrain &t;
    const char *folder;
    int debug_level;
    // Text of the latest failure. terrain_load copies it into t.error only when the load fails.
    char error[TERRAIN_ERROR_SIZE];
};

// Joins folder and file name with one slash and does not look for a slash already at the end of
// folder, so 'a/' gives 'a//terrain.hf'.
std::string loader_path(const Loader &l, const char *file)
{
    return std::string(l.folder) + "/" + file;
}

// Shows a failure on the message lines and keeps it for tools.
bool loader_fail(Loader &l, const char *text)
{
    message(text);
    // The text is passed through %s rather than used as the format, so a path with a percent sign
    // in it is not read as a conversion.
    snprintf(l.error, sizeof l.error, "%s", text);
    return false;
}

// The same, with the file and what is wrong in it kept for tools and the
// log after the message line's text.
bool loader_fail_in(Loader &l, const char *text, const char *format, ...) __attribute__((format(printf, 3, 4)));
bool loader_fail_in(Loader &l, const char *text, const char *format, ...)
{
    message(text);
    char detail[TERRAIN_ERROR_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
    // The two precisions cap each part, so a long detail can't push the short message text out of
    // the buffer.
    snprintf(l.error, sizeof l.error, "%.200s: %.800s", text, detail);
    // Unlike loader_fail, the combined text also goes to the log.
    log_printf("%s\n", l.error);
    return false;
}

bool loader_cant_open(Loader &l, const std::string &path)
{
    char text[1024];
    // %.950s leaves room in the 1024 bytes for the quotes and words around the path, so a very
    // long path is cut short.
    snprintf(text, sizeof text, "Can't open '%.950s'", path.c_str());
    return loader_fail(l, text);
}

// ---------------------------------------------------------------------------
// [SECTION] heights
// ---------------------------------------------------------------------------

bool load_heights(Loader &l)
{
    Terrain &t = l.t;
    const std::string path = loader_path(l, "terrain.hf");
    FileBytes hf;
    if (!file_read_all(path.c_str(), FILE_READ_WHOLE, hf))
        return loader_cant_open(l, path);
    TerrainHeader h;
    // h.consumed is where the header parse stopped in the bytes. The byte there decides below
    // between raw samples and a PNG.
    if (!terrain_header_parse(hf.data, hf.size, h)) {
        file_bytes_free(hf);
        // This specific line is shown first; loader_fail_in then shows 'Error reading heights' as
        // well and keeps that with the detail.
        message("Bad height field parameters");
        return loader_fail_in(l, "Error reading heights",
                              "%.900s: the first line must hold the size (0..%d), the cell size (above 0) and the "
                              "lowest and highest height", path.c_str(), TERRAIN_MAX_EXPONENT);
    }
    // Samples per side are 2^(n+1)+1, two cells per tile plus the closing edge. For n = 3 and cell
    // size 2: s = 17, 8 tiles a side, each 4 wide, extent 32.
    const int s = (1 << (h.n + 1)) + 1;
    t.n = h.n;
    t.samples = s;
    t.tiles = 1 << h.n;
    t.cell_size = h.cell_size;
    t.inv_cell_size = 1.0f / h.cell_size;
    t.tile_size = 2.0f * h.cell_size;
    t.extent = h.cell_size * (float)(s - 1);
    t.min_height = h.min_height;
    t.max_height = h.max_height;
    const size_t count = (size_t)s * (size_t)s;
    t.heights = (float *)mem_alloc(sizeof(float) * count);
    // q holds the samples as 16-bit fractions of the height range until they are scaled into
    // t.heights.
    unsigned short *q = (unsigned short *)mem_alloc(sizeof(unsigned short) * count);

    bool ok = true;
    size_t raw_bytes = 0;
    // A ':' right after the header marks raw samples in terrain.hf itself. Anything else,
    // including a file that ends at the header, sends the loader to terrain.png.
    if (h.consumed < hf.size && hf.data[h.consumed] == ':') {
        // Raw little-endian samples follow; a short file is refused rather
        // than loaded with made-up ground.
        const unsigned char *raw = hf.data + h.consumed + 1;
        raw_bytes = hf.size - h.consumed - 1;
        // Two bytes per sample: n = 3 needs 17*17*2 = 578 bytes after the colon. Any bytes beyond
        // that are ignored.
        if (raw_bytes < count * 2) {
            ok = false;
        } else {
            for (size_t k = 0; k < count; k++)
                q[k] = (unsigned short)(raw[2 * k] | raw[2 * k + 1] << 8);
        }
    } else {
        // Heights from terrain.png; a smaller image repeats its last column
        // and row, a larger one is cropped, a missing one leaves the ground
        // flat at min_height.
        const std::string png_path = loader_path(l, "terrain.png");
        FileBytes png;
        TerrainImage img;
        // Zeroed so that the image passed to terrain_image_free below has defined fields even when
        // the file is missing or fails to decode.
        memset(&img, 0, sizeof img);
        if (file_read_all(png_path.c_str(), FILE_READ_WHOLE, png) && png_decode_grey16(png.data, png.size, img, s, s)) {
            for (int j = 0; j < s; j++)
                for (int i = 0; i < s; i++) {
                    // Clamping repeats the edge: with s = 17 and an image 10 wide, columns 9 to 16
                    // all take image column 9.
                    const int x = i < img.width - 1 ? i : img.width - 1;
                    const int y = j < img.height - 1 ? j : img.height - 1;
                    q[(size_t)j * s + i] = img.grey16[(size_t)y * img.width + x];
                }
        } else {
            // All zeros, which the scaling below turns into min_height.
            memset(q, 0, sizeof(unsigned short) * count);
        }
        terrain_image_free(img);
        file_bytes_free(png);
    }
    // Freed before the check, so both the success path and the short-file path release it.
    file_bytes_free(hf);
    if (!ok) {
        // Only q is freed here; t.heights is left for terrain_free in terrain_load.
        free(q);
        return loader_fail_in(l, "Error reading heights",
                              "%.900s: %zu bytes of samples where size %d needs %zu (%dx%d)", path.c_str(), raw_bytes,
                              h.n, count * 2, s, s);
    }
    const float range = t.max_height - t.min_height;
    // Sample 0 gives min_height and 65535 gives max_height. With heights 10 to 20, the sample
    // 32768 gives about 15.0001.
    for (size_t k = 0; k < count; k++)
        t.heights[k] = t.min_height + (float)q[k] * range * (1.0f / 65535.0f);

    // The digest covers the 16-bit samples as little-endian byte pairs, not the floats, so raw and
    // PNG sources with equal samples give equal digests.
    Digest d;
    digest_init(d);
    for (size_t k = 0; k < count; k++) {
        const unsigned char b[2] = {(unsigned char)(q[k] & 255), (unsigned char)(q[k] >> 8)};
        digest_update(d, b, 2);
    }
    digest_final(d, t.heights_digest);
    free(q);
    // At debug level 2 and above the digest is logged in hex.
    if (l.debug_level >= 2) {
        char hex[DIGEST_HEX_SIZE];
        digest_to_hex(t.heights_digest, hex);
        log_printf("%s\n", hex);
    }
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] shading and shadows
// ---------------------------------------------------------------------------

bool load_shading(Loader &l)
{
    Terrain &t = l.t;
    FileBytes b;
    bool halve = false;
    // shadingx2.ppm is preferred because it holds the values as they are kept in memory.
    // shading.ppm is read, and halved, only when shadingx2.ppm can't be read.
    std::string path = loader_path(l, "shadingx2.ppm");
    if (!file_read_all(path.c_str(), FILE_READ_WHOLE, b)) {
        path = loader_path(l, "shading.ppm");
        if (!file_read_all(path.c_str(), FILE_READ_WHOLE, b))
            return loader_cant_open(l, path);
        halve = true; // full intensity on file, half intensity in memory
    }
    TerrainImage img;
    const bool ok = pnm_decode(b.data, b.size, img, nullptr);
    file_bytes_free(b);
    if (!ok)
        return loader_fail_in(l, "Error reading shading", "%.900s is not a whole PPM picture", path.c_str());
    // The shading needs exactly one pixel per height sample.
    if (img.width != t.samples || img.height != t.samples) {
        char text[128];
        // The size is copied out before the image is freed, since both the message and the detail
        // need it.
        const int width = img.width, height = img.height;
        snprintf(text, sizeof text, "Bad shading dimensions (%dx%d)", width, height);
        terrain_image_free(img);
        // The two files disagree: either may be the wrong one.
        return loader_fail_in(l, text, "%.700s is %dx%d, but terrain.hf gives size %d, which needs %dx%d",
                              path.c_str(), width, height, t.n, t.samples, t.samples);
    }
    const size_t count = (size_t)t.samples * (size_t)t.samples;
    t.shading = (unsigned char *)mem_alloc(count * 3);
    for (size_t k = 0; k < count; k++)
        for (int c = 0; c < 3; c++) {
            // An image with fewer than 3 channels repeats its first channel into all three
            // colours. With more than three, the stride skips the extra ones.
            const unsigned char v = img.pixels[k * img.channels + (img.channels >= 3 ? c : 0)];
            // When halving, 200 on file becomes 100 in memory.
            t.shading[k * 3 + c] = halve ? (unsigned char)(v >> 1) : v;
        }
    terrain_image_free(img);
    return true;
}

bool load_shadows(Loader &l)
{
    Terrain &t = l.t;
    const size_t count = (size_t)t.samples * (size_t)t.samples;
    t.shadows = (unsigned char *)mem_alloc(count);
    // The zeroed buffer is kept even when there is no shadows.pgm, so the track loads with no
    // shadow at all.
    memset(t.shadows, 0, count);
    FileBytes b;
    if (!file_read_all(loader_path(l, "shadows.pgm").c_str(), FILE_READ_WHOLE, b))
        return true;
    TerrainImage img;
    const bool ok = pnm_decode(b.data, b.size, img, nullptr);
    file_bytes_free(b);
    // A file that is missing is fine, but one that is present and does not decode fails the load.
    if (!ok)
        return loader_fail(l, "Error reading shadows");
    if (img.width != t.samples || img.height != t.samples) {
        // A wrong shadow image fails the track with a log line only.
        snprintf(l.error, sizeof l.error, "Bad shadow dimensions (%dx%d): %.700s/shadows.pgm must be %dx%d",
                 img.width, img.height, l.folder, t.samples, t.samples);
        log_printf("%s\n", l.error);
        terrain_image_free(img);
        return false;
    }
    for (size_t k = 0; k < count; k++)
        t.shadows[k] = (unsigned char)(255 - img.pixels[k * img.channels]);
    terrain_image_free(img);
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] surfaces, tile map and decals
// ---------------------------------------------------------------------------

bool load_surfaces(Loader &l)
{
    Terrain &t = l.t;
    // Room for MAX_SURFACE_TYPES entries is made up front; the parsers fill t.surfaces and set
    // surface_count.
    t.surfaces = (SurfaceType *)mem_alloc(sizeof(SurfaceType) * MAX_SURFACE_TYPES);
    t.surface_count = 0;
    FileBytes b;
    // tileinfo takes priority. texturelist is read only when tileinfo can't be read, and only when
    // neither can be read does the load fail.
    if (file_read_all(loader_path(l, "tileinfo").c_str(), FILE_READ_WHOLE, b)) {
        tileinfo_parse((const char *)b.data, b.size, t.surfaces, t.surface_count);
    } else {
        const std::string path = loader_path(l, "texturelist");
        if (!file_read_all(path.c_str(), FILE_READ_WHOLE, b))
            return loader_cant_open(l, path);
        texturelist_parse((const char *)b.data, b.size, t.surfaces, t.surface_count);
    }
    // One free for whichever of the two files was read.
    file_bytes_free(b);
    if (t.surface_count == 0) {
        // Every tile needs a surface to stand on; one with the defaults
        // keeps the ground rideable and the tile map in range.
        message("No surface types defined, using a default surface");
        surface_defaults(t.surfaces[0]);
        t.surface_count = 1;
    }
    // By this point there is at least one surface, so the blend codes are worked out over a list
    // that is never empty.
    surface_blend_codes(t.surfaces, t.surface_count);
    return true;
}

bool load_tilemap(Loader &l)
{
    Terrain &t = l.t;
    const std::string path = loader_path(l, "tilemap");
    FileBytes b;
    if (!file_read_all(path.c_str(), FILE_READ_WHOLE, b))
        return loader_cant_open(l, path);
    // One byte per tile: for n = 3 that is 8x8 = 64 bytes.
    t.tilemap = (unsigned char *)mem_alloc((size_t)t.tiles * (size_t)t.tiles);
    const size_t total = (size_t)t.tiles * (size_t)t.tiles;
    if (b.size < total) {
        // The ground still loads; the tiles past the end are surface 0.
        message_printf("Short tilemap (%zu of %zu bytes)", b.size, total);
        // Kept in t.warning, not l.error, because the load still succeeds.
        snprintf(t.warning, sizeof t.warning, "%.900s: %zu of %zu bytes (%dx%d tiles); the rest is surface 0",
                 path.c_str(), b.size, total, t.tiles, t.tiles);
        log_printf("%s\n", t.warning);
    }
    // tilemap_apply is given the real byte count, whether short or long.
    tilemap_apply(t, b.data, b.size);
    file_bytes_free(b);
    return true;
}

void decal_add(Terrain &t, const TerrainDecal &d)
{
    if (t.decal_count == t.decal_capacity) {
        // Capacity doubles from 16 (16, 32, 64, ...), so adding n decals copies the array only
        // about log2(n/16) times.
        const int capacity = t.decal_capacity ? t.decal_capacity * 2 : 16;
        TerrainDecal *bigger = (TerrainDecal *)mem_alloc(sizeof(TerrainDecal) * (size_t)capacity);
        if (t.decal_count)
            memcpy(bigger, t.decals, sizeof(TerrainDecal) * (size_t)t.decal_count);
        free(t.decals);
        t.decals = bigger;
        t.decal_capacity = capacity;
    }
    t.decals[t.decal_count++] = d;
}

void load_decals(Loader &l)
{
    Terrain &t = l.t;
    FileBytes b;
    if (!file_read_all(loader_path(l, "decals").c_str(), FILE_READ_WHOLE, b))
        return;
    // Set as soon as the file opens, even if it holds no valid entry, so terrain_save writes a
    // decals file back.
    t.has_decal_list = true;
    const char *p = (const char *)b.data;
    const char *end = p + b.size;
    char name[1024];
    for (;;) {
        TerrainDecal d;
        memset(&d, 0, sizeof d);
        int used = 0;
        // Each entry reads as '[x z] angle width height texture'. Reading stops at the first entry
        // that does not give all six values, and anything after it is dropped.
        if (p >= end ||
            sscanf(p, " [ %f %f ] %f %f %f %1023s %n", &d.x, &d.z, &d.angle, &d.size[0], &d.size[1], name,
                   &used) != 6 ||
            used <= 0)
            break;
        // used counts through the trailing whitespace too, so p lands on the start of the next
        // entry.
        p += used;
        d.sin_angle = sinf(d.angle);
        d.cos_angle = cosf(d.angle);
        name[DECAL_NAME_SIZE - 1] = 0; // longer names lose their tail
        // The cut name and its terminator are copied into the fixed-size texture field.
        memcpy(d.texture, name, DECAL_NAME_SIZE);
        decal_add(t, d);
    }
    file_bytes_free(b);
}

// Indexed by texture_method; terrain_load checks that it lies in 0 to 2 before indexing.
const char *const TEXTURE_METHOD_LINES[] = {
    "Terrain texture rendering with TexSubImage\n",
    "Terrain texture rendering with CopyTexSubImage\n",
    "Terrain texture rendering with framebuffer objects\n",
};

} // namespace

// ---------------------------------------------------------------------------
// [SECTION] terrain_load
// ---------------------------------------------------------------------------

int terrain_load(Terrain &t, const char *folder, int texture_method, int debug_level)
{
    // Starts from an empty terrain, so nothing from an earlier track survives into this one.
    terrain_free(t);
    Loader l = {t, folder, debug_level, {0}};
    // Heights come first: the later steps size their buffers and checks from the t.samples and
    // t.tiles set here.
    bool ok = load_heights(l);
    if (ok) {
        t.texture_method = texture_method;
        if (texture_method >= 0 && texture_method <= 2)
            log_printf("%s", TEXTURE_METHOD_LINES[texture_method]);
        else
            log_printf("Something went wrong setting up terrain texture rendering!\n");
        // && stops at the first step that fails; shadows also depend on t.samples.
        ok = load_shading(l) && load_shadows(l);
    }
    if (ok) {
        // No GL textures exist in this layer; the renderer reports its own use.
        if (debug_level >= 1)
            log_printf("%lu bytes texture memory used before ground tiles loaded\n", 0ul);
        ok = load_surfaces(l);
        if (ok && debug_level >= 1)
            log_printf("%lu bytes texture memory used after ground tiles loaded\n", 0ul);
    }
    // The tile map is read only if every step before it succeeded.
    ok = ok && load_tilemap(l);
    if (ok) {
        if (debug_level >= 1)
            log_printf("%lu bytes texture memory used after low detail ground textures\n", 0ul);
        // Decals can't fail the load; a missing decals file is simply skipped.
        load_decals(l);
    }
    if (!ok) {
        // terrain_free runs before the copy, so the loader's error text is what t.error holds
        // after a failed load.
        terrain_free(t);
        memcpy(t.error, l.error, sizeof t.error);
        return 0;
    }
    // The folder is remembered only on success; terrain_save falls back to it when given no
    // folder.
    snprintf(t.folder, sizeof t.folder, "%s", folder);
    return 1;
}

// ---------------------------------------------------------------------------
// [SECTION] terrain_save
// ---------------------------------------------------------------------------

namespace {

// Gathers libpng's output in memory, so save_file can write the whole file in one call.
struct PngSink {
    std::string bytes;
};

// libpng's write callback: appends each block of bytes to the sink found through the io pointer.
void png_write_memory(png_structp png, png_bytep data, png_size_t length)
{
    ((PngSink *)png_get_io_ptr(png))->bytes.append((const char *)data, length);
}

// Nothing to flush, since the bytes stay in memory.
void png_flush_nothing(png_structp) {}

struct PngEncode {
    png_structp png;
    png_infop info;
};

bool png_encode_rows(PngEncode &e, PngSink &sink, const unsigned char *pixels, int side)
{
    // libpng reports errors by longjmp back to this point. The function then returns false and
    // heights_png destroys the structs.
    if (setjmp(png_jmpbuf(e.png)))
        return false;
    png_set_write_fn(e.png, &sink, png_write_memory, png_flush_nothing);
    // 16-bit grey with no interlace, so each row is side samples of 2 bytes each.
    png_set_IHDR(e.png, e.info, (png_uint_32)side, (png_uint_32)side, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(e.png, e.info);
    for (int y = 0; y < side; y++)
        png_write_row(e.png, (png_const_bytep)(pixels + (size_t)y * side * 2));
    png_write_end(e.png, e.info);
    return true;
}

// Encodes the heights as a 16-bit grey PNG.
bool heights_png(const Terrain &t, std::string &out)
{
    const int s = t.samples;
    const float range = t.max_height - t.min_height;
    unsigned char *pixels = (unsigned char *)mem_alloc((size_t)s * s * 2);
    for (size_t k = 0; k < (size_t)s * s; k++) {
        // A perfectly flat ground has no range to spread over: all 0.
        unsigned q = 0;
        if (range > 0.0f) {
            // Maps min_height to max_height onto 0 to 65535, rounding and clamping at both ends.
            // With heights 10 to 20, a height of 15 gives 32768.
            const float v = (t.heights[k] - t.min_height) / range * 65535.0f + 0.5f;
            q = v <= 0.0f ? 0u : (v >= 65535.0f ? 65535u : (unsigned)v);
        }
        pixels[2 * k] = (unsigned char)(q >> 8); // PNG samples are big-endian
        pixels[2 * k + 1] = (unsigned char)(q & 255);
    }
    PngSink sink;
    PngEncode e = {nullptr, nullptr};
    // No handlers of its own are given, so errors come back through the setjmp in png_encode_rows.
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    bool ok = false;
    if (e.png) {
        e.info = png_create_info_struct(e.png);
        ok = e.info && png_encode_rows(e, sink, pixels, s);
        // Passing null when info was never made lets the write struct be destroyed on its own.
        png_destroy_write_struct(&e.png, e.info ? &e.info : nullptr);
    }
    free(pixels);
    // out receives whatever bytes were written, even when encoding failed; the return value tells
    // the caller which.
    out.swap(sink.bytes);
    return ok;
}

bool save_file(const char *folder, const char *name, const std::string &bytes)
{
    const std::string path = std::string(folder) + "/" + name;
    FileHandle *f = file_open(path.c_str(), "wb");
    if (!f) {
        message_printf("Can't open '%s'", name);
        return false;
    }
    // A short write counts as failure, just like a failed open.
    const bool ok = file_write(f, bytes.data(), (int)bytes.size()) == (int)bytes.size();
    file_close(f);
    if (!ok)
        message_printf("Can't open '%s'", name);
    return ok;
}

} // namespace

int terrain_save(Terrain &t, const char *folder)
{
    // Nothing is saved for a terrain that has no heights.
    if (!t.heights)
        return 0;
    if (!folder)
        folder = t.folder;
    // Called before min_height and max_height are read, so the header and the PNG scaling use the
    // same values.
    terrain_update_range(t);
    const int s = t.samples;
    char header[256];
    // No ':' follows this header, so a later terrain_load takes the heights from terrain.png.
    snprintf(header, sizeof header, "%d %f %f %f\n", t.n, t.cell_size, t.min_height, t.max_height);
    if (!save_file(folder, "terrain.hf", header))
        return 0;
    std::string png;
    if (!heights_png(t, png) || !save_file(folder, "terrain.png", png))
        return 0;
    // Both pictures share one binary PPM header: s by s pixels, maxval 255.
    snprintf(header, sizeof header, "P6\n%d %d\n255\n", s, s);
    std::string full(header), half(header);
    const size_t bytes = (size_t)s * s * 3;
    full.reserve(full.size() + bytes);
    for (size_t k = 0; k < bytes; k++)
        full.push_back((char)(t.shading[k] >= 128 ? 255 : t.shading[k] * 2));
    // shadingx2.ppm stores the memory values as they are, and load_shading prefers it.
    half.append((const char *)t.shading, bytes);
    if (!save_file(folder, "shading.ppm", full) || !save_file(folder, "shadingx2.ppm", half))
        return 0;
    // Written raw, one byte per tile, tiles by tiles.
    if (!save_file(folder, "tilemap", std::string((const char *)t.tilemap, (size_t)t.tiles * t.tiles)))
        return 0;
    // Written only when has_decal_list is set, which load_decals does on opening a decals file. An
    // empty list then still writes an empty file.
    if (t.has_decal_list) {
        std::string text;
        char line[1400];
        for (int k = 0; k < t.decal_count; k++) {
            const TerrainDecal &d = t.decals[k];
            // The same layout that load_decals reads back.
            snprintf(line, sizeof line, "[%f %f] %f %f %f %s\n", d.x, d.z, d.angle, d.size[0], d.size[1], d.texture);
            text += line;
        }
        if (!save_file(folder, "decals", text))
            return 0;
    }
    return 1;
}
