// Loading pictures by name: reading files, following link files, ".seq"
// animations, the option text, the in-memory image cache with generations,
// the texture flags a name asks for, companion map names and skin listings.
//
// Index
//   [reader]     whole files through the file layer
//   [animation]  ".seq" files
//   [links]      the link table
//   [loading]    image_load_file
//   [cache]      image_load, generations, purge
//   [names]      texture flags, companion maps, skin listings
#include "render/image.h"

#include "files/files.h"
#include "files/log.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// ---------------------------------------------------------------------------
// [reader]
// ---------------------------------------------------------------------------

void image_bytes_free(ImageBytes &b) {
    // Frees the buffer and resets both fields, so a second call, or a call on an ImageBytes that
    // was never filled, only frees a null pointer.
    std::free(b.data);
    b.data = nullptr;
    b.size = 0;
}

// Reads the whole named file through the file layer into one heap buffer and ignores the context
// argument. The buffer starts at 65 536 bytes and doubles when full. For example, a 100 000-byte
// file reads 65 536 bytes, grows to 131 072, then reads the other 34 464 before a read returns
// zero. False only when the file cannot be opened; an empty file gives true with size 0.
static bool read_through_files(void *, const char *name, ImageBytes &out) {
    out.data = nullptr;
    out.size = 0;
    FileHandle *f = file_open(name, "rb");
    if (!f) return false;
    size_t capacity = 65536;
    out.data = (unsigned char *)mem_alloc(capacity);
    for (;;) {
        // Growing allocates twice the capacity, copies what was read and frees the old block, so
        // out.data is always the one live buffer.
        if (out.size == capacity) {
            unsigned char *grown = (unsigned char *)mem_alloc(capacity * 2);
            std::memcpy(grown, out.data, out.size);
            std::free(out.data);
            out.data = grown;
            capacity *= 2;
        }
        const size_t room = capacity - out.size;
        // file_read takes an int count, so each request is capped at 2^30 bytes to stay inside int
        // range even when the buffer has grown beyond it.
        const int n = file_read(f, out.data + out.size, room > (1u << 30) ? (1 << 30) : (int)room);
        // Zero ends the file and a negative result is a read failure; both stop the loop and keep
        // the bytes read so far, and the call still returns true.
        if (n <= 0) break;
        out.size += (size_t)n;
    }
    file_close(f);
    return true;
}

// The context is null because read_through_files never looks at it.
ImageReader image_reader_files() { return ImageReader{nullptr, read_through_files}; }

// out is emptied first, and a reader with no read function counts as a failed read rather than a
// call through a null pointer.
static bool reader_read(const ImageReader &r, const char *name, ImageBytes &out) {
    out.data = nullptr;
    out.size = 0;
    return r.read && r.read(r.context, name, out);
}

// ---------------------------------------------------------------------------
// [animation]
// ---------------------------------------------------------------------------

void animated_image_free(AnimatedImage &a) {
    // Frees each frame, then the step and frame arrays, and zeroes the struct. The cleared
    // image_count and null pointers make a repeated call do nothing.
    for (int k = 0; k < a.image_count; k++)
        if (a.images) image_free(a.images[k]);
    std::free(a.images);
    std::free(a.sequence);
    std::memset(&a, 0, sizeof a);
}

// Maps a tick to the image index shown: whole steps since start_tick, wrapped when looping, held
// at the last step otherwise. With length 4, ticks_per_step 3, start 10 and tick 25, 15 ticks make
// step 5, giving sequence[1] when looping and sequence[3] when not.
int animated_image_at(const AnimatedImage &a, int start_tick, int tick) {
    // An empty sequence has no array to index, so image 0 is returned.
    if (a.length <= 0) return 0;
    // Guards the division against a zero or negative step length.
    const int ticks = a.ticks_per_step > 0 ? a.ticks_per_step : 1;
    const long since = (long)tick - start_tick;
    // A tick before start_tick shows step 0.
    long step = since > 0 ? since / ticks : 0;
    step = a.loop ? step % a.length : (step < a.length - 1 ? step : a.length - 1);
    return a.sequence[step];
}

namespace {

// A cursor over text tokens.
struct Tokens {
    const unsigned char *data;
    size_t size;
    // Index of the next unread byte; the readers never move it past size.
    size_t at;
};

// The same six characters isspace treats as blank in the C locale.
bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void skip_blanks(Tokens &t) {
    while (t.at < t.size && is_blank(t.data[t.at])) t.at++;
}

// "%d": optional sign and digits; values beyond int range fail.
bool read_int(Tokens &t, int &out) {
    skip_blanks(t);
    // Works on a copy of the position, so a failed read leaves the cursor where it was.
    size_t at = t.at;
    bool negative = false;
    if (at < t.size && (t.data[at] == '-' || t.data[at] == '+')) negative = t.data[at++] == '-';
    long long v = 0;
    int digits = 0;
    while (at < t.size && t.data[at] >= '0' && t.data[at] <= '9') {
        v = v * 10 + (t.data[at++] - '0');
        // Stops as soon as the magnitude passes 2^31, so a long digit run cannot overflow; exactly
        // 2147483648 passes here so that -2147483648 can be read.
        if (v > 2147483648LL) return false;
        digits++;
    }
    // A lone sign, or no digits at all, fails.
    if (!digits) return false;
    v = negative ? -v : v;
    // Range is checked after the sign: -2147483648 fits, +2147483648 fails.
    if (v > 2147483647LL || v < -2147483648LL) return false;
    out = (int)v;
    t.at = at;
    return true;
}

// The next word (up to 15 characters) and where it starts.
bool read_word(Tokens &t, char word[16], size_t &start) {
    // start is where the word begins after the blanks, so a caller can reparse from there, as the
    // inline J7 frame does. A word longer than 15 characters is cut, and the cursor is left inside
    // it.
    skip_blanks(t);
    start = t.at;
    int n = 0;
    while (t.at < t.size && !is_blank(t.data[t.at]) && n < 15) word[n++] = (char)t.data[t.at++];
    word[n] = 0;
    // False only when no non-blank byte is left.
    return n > 0;
}

} // namespace

// Declared here because animation frames stored in separate PNG files are loaded as stills.
static bool load_still(ImageStore &s, const char *file, const ImageBytes &bytes, Image &img, char **options,
                       ImageOptions &flags, char error[IMAGE_ERROR_SIZE]);

// Parses a ".seq" file; every frame gets its chain. False with the line to
// show in `error`.
static bool decode_animation(ImageStore &s, const char *file, const ImageBytes &bytes, AnimatedImage &a,
                             char error[IMAGE_ERROR_SIZE]) {
    // Zeroed first so every failure path can call animated_image_free on a partly filled struct.
    std::memset(&a, 0, sizeof a);
    Tokens t = {bytes.data, bytes.size, 0};
    char word[16];
    size_t start;
    // The leading word is skipped unchecked; image_load_file calls this decoder only when
    // image_format_of reports an animation.
    read_word(t, word, start); // "ANIM1"
    int n, m, ticks, loop;
    // The header holds the step count, image count, ticks per step and loop flag, in that order.
    if (!read_int(t, n) || !read_int(t, m) || !read_int(t, ticks) || !read_int(t, loop)) {
        std::snprintf(error, IMAGE_ERROR_SIZE, "EOF while reading .seq '%.200s'", file);
        return false;
    }
    // Both counts must be at least 1 and within their limits before either one sizes an
    // allocation.
    if (n < 1 || n > IMAGE_MAX_SEQ_STEPS || m < 1 || m > IMAGE_MAX_SEQ_IMAGES) {
        std::snprintf(error, IMAGE_ERROR_SIZE, "Bad step or image count (%d, %d) in .seq '%.200s'", n, m, file);
        return false;
    }
    a.length = n;
    // For example, a ticks value of 0 or -3 becomes 1.
    a.ticks_per_step = ticks > 0 ? ticks : 1; // a step of no ticks would never end
    a.loop = loop != 0;
    a.sequence = (int *)mem_alloc(sizeof(int) * n);
    for (int k = 0; k < n; k++) {
        if (!read_int(t, a.sequence[k])) {
            std::snprintf(error, IMAGE_ERROR_SIZE, "EOF while reading .seq '%.200s'", file);
            animated_image_free(a);
            return false;
        }
        // Each step must name an image in 0..m-1, so animated_image_at can index the images
        // without checks.
        if (a.sequence[k] < 0 || a.sequence[k] >= m) {
            std::snprintf(error, IMAGE_ERROR_SIZE, "Step %d of .seq '%.200s' shows image %d of %d", k, file,
                          a.sequence[k], m);
            animated_image_free(a);
            return false;
        }
    }
    // Frames are zeroed and image_count is set before any frame loads, so a failure part way frees
    // all m slots, of which those not yet loaded are empty.
    a.images = (Image *)mem_alloc(sizeof(Image) * m);
    std::memset(a.images, 0, sizeof(Image) * m);
    a.image_count = m;
    for (int k = 0; k < m; k++) {
        Image &img = a.images[k];
        bool ok = read_word(t, word, start);
        if (!ok) {
            std::snprintf(error, IMAGE_ERROR_SIZE, "EOF while reading .seq '%.200s'", file);
        } else if (!std::strcmp(word, "J7")) {
            char why[IMAGE_ERROR_SIZE];
            size_t used = 0;
            // An inline J7 frame is decoded straight from the text at the word's start; used
            // reports how many bytes the frame took, and parsing resumes right after them.
            ok = image_decode(t.data + start, t.size - start, img, nullptr, why, &used);
            if (ok) {
                t.at = start + used;
                image_build_chain(img, false);
            } else {
                std::snprintf(error, IMAGE_ERROR_SIZE, "Error reading .seq frame %d of '%.200s'", k, file);
            }
        } else if (!std::strcmp(word, "PNG")) {
            // A PNG frame names another file on the rest of the line, trailing blanks trimmed. It
            // is read through the store's reader and loaded as a still with its own chain, and its
            // option text is discarded.
            skip_blanks(t);
            size_t end = t.at;
            while (end < t.size && t.data[end] != '\n' && t.data[end] != '\r') end++;
            size_t len = end - t.at;
            while (len > 0 && is_blank(t.data[t.at + len - 1])) len--;
            char frame[IMAGE_NAME_SIZE];
            // An empty name, or one that does not fit the buffer with its terminator, is a bad
            // frame.
            if (len == 0 || len >= sizeof frame) {
                ok = false;
                std::snprintf(error, IMAGE_ERROR_SIZE, "Error reading .seq frame %d of '%.200s'", k, file);
            } else {
                std::memcpy(frame, t.data + t.at, len);
                frame[len] = 0;
                t.at = end;
                ImageBytes fb;
                if (!reader_read(s.reader, frame, fb)) {
                    ok = false;
                    std::snprintf(error, IMAGE_ERROR_SIZE, "Can't read %.200s (frame %d of '%.200s')", frame, k, file);
                } else {
                    char why[IMAGE_ERROR_SIZE];
                    char *options = nullptr;
                    ImageOptions flags;
                    ok = load_still(s, frame, fb, img, &options, flags, why);
                    std::free(options);
                    image_bytes_free(fb);
                    if (!ok)
                        std::snprintf(error, IMAGE_ERROR_SIZE, "Error reading .seq frame %d of '%.200s': %.200s", k,
                                      file, why);
                }
            }
        } else {
            ok = false;
            std::snprintf(error, IMAGE_ERROR_SIZE, "Error reading .seq frame %d of '%.200s'", k, file);
        }
        // Every later frame must match frame 0 in width, height and channel count.
        if (ok && k > 0 && (img.width != a.images[0].width || img.height != a.images[0].height)) {
            ok = false;
            std::snprintf(error, IMAGE_ERROR_SIZE, "Width/height mismatch reading .seq '%.200s'", file);
        } else if (ok && k > 0 && img.channels != a.images[0].channels) {
            ok = false;
            std::snprintf(error, IMAGE_ERROR_SIZE, "Depth mismatch reading .seq '%.200s'", file);
        }
        if (!ok) {
            // Any failure frees everything decoded so far, including earlier good frames.
            animated_image_free(a);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// [links]
// ---------------------------------------------------------------------------

static ImageLink *link_find(ImageStore &s, const char *name) {
    // Linear search by exact name.
    for (int k = 0; k < s.link_count; k++)
        if (!std::strcmp(s.links[k].name, name)) return &s.links[k];
    return nullptr;
}

// The same exact-name search as link_find, on a const store; null when the name has no entry.
const char *image_link_target(const ImageStore &s, const char *name) {
    for (int k = 0; k < s.link_count; k++)
        if (!std::strcmp(s.links[k].name, name)) return s.links[k].target;
    return nullptr;
}

// Adds a name or updates its target. When the table is full a new name is dropped, and the message
// appears once until the store is reset. Names already present are still updated.
static void link_set(ImageStore &s, const char *name, const char *target) {
    ImageLink *l = link_find(s, name);
    if (!l) {
        if (s.link_count == IMAGE_MAX_LINKS) {
            if (!s.links_full_shown) message_printf("Too many link files; '%.900s' is not remembered", name);
            s.links_full_shown = true;
            return;
        }
        l = &s.links[s.link_count++];
        l->name = intern(name);
    }
    l->target = intern(target);
}

// ---------------------------------------------------------------------------
// [loading]
// ---------------------------------------------------------------------------

void image_store_init(ImageStore &s, ImageReader reader) {
    // Zeroes everything, so a new store has an empty cache and link table, generation 0, verbosity
    // 0, compression 0 and no skipped levels.
    std::memset(&s, 0, sizeof s);
    s.reader = reader;
}

// Frees each cached image, then re-initialises the store with the same reader, which also empties
// the link table and resets all settings.
void image_store_free(ImageStore &s) {
    for (int k = 0; k < s.cache_count; k++) image_free(s.cache[k].image);
    const ImageReader reader = s.reader;
    image_store_init(s, reader);
}

// Frees the image, the animation and the option text, then zeroes the record.
void image_load_free(ImageLoad &l) {
    image_free(l.image);
    animated_image_free(l.animation);
    std::free(l.options);
    std::memset(&l, 0, sizeof l);
}

// A PNG, PPM, PGM or J6/J7 picture with its options and chain.
static bool load_still(ImageStore &s, const char *file, const ImageBytes &bytes, Image &img, char **options,
                       ImageOptions &flags, char error[IMAGE_ERROR_SIZE]) {
    *options = nullptr;
    // Flags stay zero for every format other than PNG.
    std::memset(&flags, 0, sizeof flags);
    // Only PNG files carry option text; other formats are decoded with no options pointer.
    const bool png = image_format_of(bytes.data, bytes.size) == IMAGE_FORMAT_PNG;
    char why[IMAGE_ERROR_SIZE];
    if (!image_decode(bytes.data, bytes.size, img, png ? options : nullptr, why)) {
        std::snprintf(error, IMAGE_ERROR_SIZE, "Can't load image '%.200s': %.200s", file, why);
        return false;
    }
    if (png) {
        char info[IMAGE_NAME_SIZE + 8];
        // The picture's name plus ".info" names an optional text file. A name too long for the
        // buffer just skips it.
        if (std::snprintf(info, sizeof info, "%s.info", file) < (int)sizeof info) {
            ImageBytes extra;
            if (reader_read(s.reader, info, extra)) {
                const char *text = (const char *)extra.data;
                // strnlen stops at a zero byte or at the end of the data, since read bytes carry
                // no terminator.
                const size_t len = strnlen(text, extra.size);
                const size_t have = *options ? std::strlen(*options) : 0;
                // The joined text is the embedded options followed by the info text,
                // zero-terminated. It replaces the old options, which are freed.
                char *joined = (char *)mem_alloc(have + len + 1);
                if (have) std::memcpy(joined, *options, have);
                std::memcpy(joined + have, text, len);
                joined[have + len] = 0;
                std::free(*options);
                *options = joined;
                image_bytes_free(extra);
            }
        }
        image_options_parse(*options, flags);
    }
    // If the custom chain cannot be read, the reason is shown and the ordinary chain is built
    // instead.
    if (flags.mip_custom) {
        if (image_chain_from_custom(img, file, why)) return true;
        message(why); // the picture is still usable as it is
    }
    image_build_chain(img, flags.mip_max_alpha);
    return true;
}

// Linear search of the link files met so far, by exact name.
static bool on_chain(const char *const *chain, int count, const char *name) {
    for (int k = 0; k < count; k++)
        if (!std::strcmp(chain[k], name)) return true;
    return false;
}

// The common failure exit. It shows the error when asked, frees whatever was loaded and puts the
// image_missing_pattern placeholder in out.image. Texture flags come from the last file tried, or
// the requested name when none was. Returns false on every path.
static bool load_failed(ImageStore &s, ImageLoad &out, bool show) {
    if (show) message(out.error);
    image_free(out.image);
    animated_image_free(out.animation);
    std::free(out.options);
    out.options = nullptr;
    out.kind = IMAGE_LOAD_MISSING;
    image_missing_pattern(out.image);
    out.texture_flags = image_texture_flags(s, out.file ? out.file : out.name, nullptr);
    return false;
}

bool image_load_file(ImageStore &s, const char *request, ImageLoad &out) {
    std::memset(&out, 0, sizeof out);
    // A leading '!' asks for full detail, so no levels are skipped when the texture is fitted
    // below.
    out.full_detail = request[0] == '!';
    const char *name = request + (out.full_detail ? 1 : 0);
    // A name that cannot fit IMAGE_NAME_SIZE with its terminator fails before interning and is
    // recorded as an empty name.
    if (std::strlen(name) >= (size_t)IMAGE_NAME_SIZE) {
        std::snprintf(out.error, IMAGE_ERROR_SIZE, "Texture name too long: '%.200s...'", name);
        out.name = "";
        return load_failed(s, out, true);
    }
    out.name = intern(name);
    // A link resolved before jumps straight to its recorded target without reading the link files
    // again.
    const char *known = image_link_target(s, name);
    const char *file = known ? known : out.name;
    // Link files met on the way; each ends up naming the file finally read.
    const char *chain[IMAGE_MAX_LINK_DEPTH];
    int chain_count = 0;
    bool looped = false; // said once; what follows fails quietly
    ImageBytes bytes = {nullptr, 0};
    // Reads the current file; while it is a link file, records it and moves on to its target, for
    // at most IMAGE_MAX_LINK_DEPTH link files.
    for (;;) {
        out.file = file;
        if (!reader_read(s.reader, file, bytes)) {
            std::snprintf(out.error, IMAGE_ERROR_SIZE, "Can't open texture \"%.200s\"", file);
            // Every link met is pointed at the file that could not be read, so a later request
            // goes straight there.
            for (int k = 0; k < chain_count; k++) link_set(s, chain[k], file);
            // Shown unless a loop was already reported, and then only at verbosity 1 or more or
            // when links led here.
            return load_failed(s, out, !looped && (s.verbosity >= 1 || chain_count > 0));
        }
        if (image_format_of(bytes.data, bytes.size) != IMAGE_FORMAT_LINK) break;
        // "LINK" and the target name with the white space around it removed.
        size_t at = 0;
        while (at < bytes.size && is_blank(bytes.data[at])) at++;
        // Steps over the four letters of the marker image_format_of recognised.
        at += 4;
        size_t end = bytes.size;
        while (at < end && is_blank(bytes.data[at])) at++;
        while (end > at && is_blank(bytes.data[end - 1])) end--;
        char target[IMAGE_NAME_SIZE];
        const size_t len = end - at;
        // The target must be non-empty, fit with its terminator and hold no zero byte.
        const bool readable = len > 0 && len < sizeof target && !std::memchr(bytes.data + at, 0, len);
        if (readable) {
            std::memcpy(target, bytes.data + at, len);
            target[len] = 0;
        }
        image_bytes_free(bytes);
        if (!readable) {
            std::snprintf(out.error, IMAGE_ERROR_SIZE, "Link file '%.200s' names no texture", file);
            for (int k = 0; k < chain_count; k++) link_set(s, chain[k], file);
            return load_failed(s, out, !looped);
        }
        // Each link met is first recorded with IMAGE_LINK_PENDING as its target; whichever exit
        // ends the walk overwrites it with the last file tried.
        link_set(s, file, IMAGE_LINK_PENDING);
        chain[chain_count++] = file;
        // A target already on the chain, or a chain at its depth limit, counts as a loop, and the
        // walk moves to IMAGE_LINK_PENDING instead. For example, if a links to b and b links to a,
        // at b the target a is on the chain, so IMAGE_LINK_PENDING is read next.
        if (on_chain(chain, chain_count, target) || chain_count == IMAGE_MAX_LINK_DEPTH) {
            message_printf("Link loop at '%.900s'; showing %s", file, IMAGE_LINK_PENDING);
            looped = true;
            // If IMAGE_LINK_PENDING is itself one of the links on the chain, nothing is left to
            // show, and the load fails without a second message.
            if (on_chain(chain, chain_count, IMAGE_LINK_PENDING)) {
                std::snprintf(out.error, IMAGE_ERROR_SIZE, "Link loop at '%.200s'", file);
                return load_failed(s, out, false);
            }
            file = IMAGE_LINK_PENDING;
        } else {
            file = intern(target);
        }
    }
    // The walk ended on a non-link file, so every link on the way now targets it.
    for (int k = 0; k < chain_count; k++) link_set(s, chain[k], file);

    bool ok;
    const bool png = image_format_of(bytes.data, bytes.size) == IMAGE_FORMAT_PNG;
    if (image_format_of(bytes.data, bytes.size) == IMAGE_FORMAT_ANIM) {
        ok = decode_animation(s, file, bytes, out.animation, out.error);
        if (ok) {
            out.kind = IMAGE_LOAD_ANIMATED;
            // The first step's image becomes out.image with its own copy of the pixel chain, so
            // out.image and the animation frames are freed separately.
            const Image &first = out.animation.images[out.animation.sequence[0]];
            out.image = first;
            const size_t chain_bytes = image_chain_bytes(first.width, first.height, first.channels);
            out.image.pixels = (unsigned char *)mem_alloc(chain_bytes);
            std::memcpy(out.image.pixels, first.pixels, chain_bytes);
        }
    } else {
        ok = load_still(s, file, bytes, out.image, &out.options, out.flags, out.error);
        out.kind = IMAGE_LOAD_STILL;
    }
    image_bytes_free(bytes);
    if (!ok) return load_failed(s, out, !looped);

    // Full-detail requests keep every level; others drop s.skip_levels of them.
    const int skip = out.full_detail ? 0 : s.skip_levels;
    // Only the main image's result drives the non-power-of-two warning. Animation frames are
    // fitted with the same skip, and their results are not kept.
    out.resampled = image_fit_texture(out.image, skip);
    for (int k = 0; k < out.animation.image_count; k++) image_fit_texture(out.animation.images[k], skip);
    if (out.resampled) message_printf("Warning: Non power of 2 texture '%.950s'", file);
    // Compression is considered only for PNG files, the only format with parsed options.
    out.texture_flags = image_texture_flags(s, file, png ? &out.flags : nullptr);
    return true;
}

// ---------------------------------------------------------------------------
// [cache]
// ---------------------------------------------------------------------------

const Image *image_load(ImageStore &s, const char *request) {
    // The '!' is dropped for the lookup, so full-detail and plain requests share one entry, and
    // the first load decides its detail.
    const char *name = request[0] == '!' ? request + 1 : request;
    ImageCacheEntry *found = nullptr;
    // An exact match comes first. A case-insensitive match is used, with a warning, only when no
    // exact match exists.
    for (int k = 0; k < s.cache_count && !found; k++)
        if (!std::strcmp(s.cache[k].name, name)) found = &s.cache[k];
    if (!found)
        for (int k = 0; k < s.cache_count && !found; k++)
            if (!strcasecmp(s.cache[k].name, name)) {
                message_printf("Warning: case mismatch on '%.900s'", name);
                found = &s.cache[k];
            }
    if (found) {
        // Entries stored while the store's generation was 0 keep 0, and purge never removes them.
        // Other entries are stamped with the current generation on each use.
        if (found->generation != 0) found->generation = s.generation;
        return &found->image;
    }
    ImageLoad load;
    // A failed load is not cached, so a later request tries the file again. The placeholder built
    // by load_failed is freed here and null is returned.
    if (!image_load_file(s, request, load)) {
        image_load_free(load);
        return nullptr;
    }
    if (s.cache_count == IMAGE_CACHE_MAX) {
        if (!s.cache_full_shown) message_printf("Image cache is full; '%.900s' is not kept", name);
        s.cache_full_shown = true;
        image_load_free(load);
        return nullptr;
    }
    // The entry takes over the pixel buffer. Clearing load.image.pixels keeps image_load_free from
    // freeing it, while frames and options are still freed.
    ImageCacheEntry &e = s.cache[s.cache_count++];
    e.name = load.name;
    e.image = load.image;
    e.generation = s.generation;
    load.image.pixels = nullptr;
    image_load_free(load);
    return &e.image;
}

void image_store_next_generation(ImageStore &s) { s.generation++; }

// Compacts the cache in place, keeping order: entries of generation 0 or the current generation
// stay, and the rest are freed. For an entry to survive, image_load must reach it after the last
// image_store_next_generation and before this call.
void image_store_purge(ImageStore &s) {
    int kept = 0;
    for (int k = 0; k < s.cache_count; k++) {
        ImageCacheEntry &e = s.cache[k];
        if (e.generation != 0 && e.generation != s.generation) {
            if (s.verbosity >= 1) message_printf("deleting image %.900s", e.name);
            image_free(e.image);
            continue;
        }
        s.cache[kept++] = e;
    }
    // Slots past the kept count are zeroed so no stale pointers remain there.
    for (int k = kept; k < s.cache_count; k++) std::memset(&s.cache[k], 0, sizeof s.cache[k]);
    s.cache_count = kept;
}

// ---------------------------------------------------------------------------
// [names]
// ---------------------------------------------------------------------------

int image_texture_flags(const ImageStore &s, const char *name, const ImageOptions *png_options) {
    int flags = 0;
    // Substring matches anywhere in the name: "wall-repeat.png" sets both directions and
    // "a-hrepeat.ppm" only the horizontal one, since "-hrepeat." does not contain "-repeat.".
    if (std::strstr(name, "-hrepeat.")) flags |= TEXTURE_REPEAT_H;
    if (std::strstr(name, "-vrepeat.")) flags |= TEXTURE_REPEAT_V;
    if (std::strstr(name, "-repeat.")) flags |= TEXTURE_REPEAT_H | TEXTURE_REPEAT_V;
    // Compression setting 2 compresses every PNG and setting 1 only those whose options ask for
    // it. A null options pointer, used for other formats, never compresses.
    if (png_options && (s.compression == 2 || (s.compression == 1 && png_options->compress)))
        flags |= TEXTURE_COMPRESS;
    return flags;
}

// The name up to the "." of its extension (the whole name when the last
// path element has none).
static size_t stem_length(const char *name) {
    // For "maps/a.b/c" the last dot comes before the last slash, so the whole length is returned;
    // "maps/rock.png" gives 9.
    const char *slash = std::strrchr(name, '/');
    const char *dot = std::strrchr(name, '.');
    if (!dot || (slash && dot < slash)) return std::strlen(name);
    return (size_t)(dot - name);
}

// For each non-empty base, texture first and then model, writes stem + suffix + kind for ".seq",
// ".png" and ".ppm" in that order. Names that do not fit are skipped, so the count is at most six.
// For example, texture "rock.png" with suffix "_norm" gives "rock_norm.seq", "rock_norm.png" and
// "rock_norm.ppm".
int image_companion_names(const char *texture, const char *model, const char *suffix,
                          char out[IMAGE_COMPANION_NAMES][IMAGE_NAME_SIZE]) {
    static const char *const kinds[3] = {".seq", ".png", ".ppm"};
    const char *bases[2] = {texture, model};
    int count = 0;
    for (const char *base : bases) {
        if (!base || !base[0]) continue;
        const size_t stem = stem_length(base);
        for (const char *kind : kinds) {
            const int n = std::snprintf(out[count], IMAGE_NAME_SIZE, "%.*s%s%s", (int)stem, base, suffix, kind);
            if (n > 0 && n < IMAGE_NAME_SIZE) count++;
        }
    }
    return count;
}

// True when the first len characters of text end with tail; len may be shorter than the string.
static bool ends_with(const char *text, size_t len, const char *tail) {
    const size_t n = std::strlen(tail);
    return len >= n && !std::strncmp(text + len - n, tail, n);
}

// Entry 0 is always "default" with no texture. Other entries come from .png or .png.gz files whose
// base name starts with prefix, except _norm and _spec maps, each texture once. For example,
// prefix "bike_" with "skins/bike_red.png.gz" gives display "red" and texture
// "@skins/bike_red.png".
void skin_list(const char *prefix, const char *const *files, SkinList &out) {
    std::memset(&out, 0, sizeof out);
    std::snprintf(out.entries[0].display, SKIN_NAME_SIZE, "default");
    out.count = 1;
    const size_t prefix_len = std::strlen(prefix);
    for (const char *const *f = files; f && *f; f++) {
        const char *name = *f;
        const char *slash = std::strrchr(name, '/');
        const char *base = slash ? slash + 1 : name;
        size_t len = std::strlen(name);
        // The compressed variant is opened under the plain name.
        if (ends_with(name, len, ".png.gz")) len -= 3;
        if (!ends_with(name, len, ".png") || ends_with(name, len, "_norm.png") || ends_with(name, len, "_spec.png"))
            continue;
        if (std::strncmp(base, prefix, prefix_len) != 0) continue;
        char texture[IMAGE_NAME_SIZE];
        // A texture name too long for the buffer is skipped.
        if (std::snprintf(texture, sizeof texture, "@%.*s", (int)len, name) >= (int)sizeof texture) continue;
        bool listed = false;
        for (int k = 1; k < out.count && !listed; k++) listed = !std::strcmp(out.entries[k].texture, texture);
        if (listed) continue;
        // Once the list is full the rest of the files are not looked at.
        if (out.count == SKIN_LIST_MAX) {
            log_printf("Skin list for '%s' is full; later skins are left out\n", prefix);
            break;
        }
        SkinEntry &e = out.entries[out.count++];
        // The base name's length without ".png"; the display name is the part between prefix and
        // extension.
        const size_t base_len = (size_t)(name + len - base) - 4;
        std::snprintf(e.display, SKIN_NAME_SIZE, "%.*s", (int)(base_len - prefix_len), base + prefix_len);
        e.texture = intern(texture);
    }
}
