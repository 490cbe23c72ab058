// Images on the CPU side: decoding every texture format the game reads,
// mipmap chains, the per-image options, the reductions a texture goes through
// before upload, animated images, link files, the in-memory image cache, the
// number plate, PNG writing and the skin listing. Nothing here touches GL:
// the drawing side turns these records into textures.
//
// Index
//   [images]      Image, its mipmap chain and levels
//   [options]     option text of a PNG and its ".info" file
//   [decoding]    one file's bytes to an image, by the file's first word
//   [animation]   ".seq" animated images
//   [loading]     ImageStore: reading by name, links, the image cache
//   [texture]     what happens to an image before it becomes a texture
//   [plate]       the rider-number plate
//   [png]         PNG writing
//   [skins]       installed skins for the outfit menus
#pragma once
#include <cstddef>

// ---------------------------------------------------------------------------
// [images]
// ---------------------------------------------------------------------------

constexpr int IMAGE_MAX_SIDE = 8192;        // wider or taller images are refused
constexpr int IMAGE_NAME_SIZE = 1024;       // names with terminator (longer ones are refused)
constexpr int IMAGE_ERROR_SIZE = 512;       // one failure line with terminator
constexpr int IMAGE_REDUCE_FLOOR = 128;     // level skipping keeps both sides above this

// An 8-bit RGB or RGBA picture with its whole mipmap chain in one buffer:
// level 0 (width x height), then each level at half the size of the one
// before (rounded down, never below 1) down to 1 x 1, without padding.
struct Image {
    int width, height;      // level 0, 1..IMAGE_MAX_SIDE
    int channels;           // 3 (RGB) or 4 (RGBA)
    int levels;             // levels in the chain, image_level_count(width, height)
    unsigned char *pixels;  // [image_chain_bytes(...)] rows top first; nullptr when empty
};

int image_level_count(int width, int height);
// Bytes of a full chain of width x height images with `channels` channels.
size_t image_chain_bytes(int width, int height, int channels);
// Size and first byte of `level` (0..levels-1) of img.
void image_level_size(const Image &img, int level, int &width, int &height);
unsigned char *image_level(const Image &img, int level);
// A cleared image with room for its chain (mem_alloc); the chain is not built.
void image_make(Image &img, int width, int height, int channels);
void image_free(Image &img);
// Fills levels 1.. from level 0 with a 2 x 2 box filter. For RGBA the colour
// is weighted by alpha (plain average when a block's alphas are all 0 or all
// 255) and the alpha is the average, or the largest with max_alpha.
void image_build_chain(Image &img, bool max_alpha);
// The chain of a picture that holds its own levels in a band below level 0
// (height 3/2 of the real height). False with the message line in `error`
// when the height does not allow it; img is then left as it was.
bool image_chain_from_custom(Image &img, const char *name, char error[IMAGE_ERROR_SIZE]);

// ---------------------------------------------------------------------------
// [options]
// ---------------------------------------------------------------------------

// What the option text of a PNG asks for, recognised anywhere in the text.
struct ImageOptions {
    bool mip_max_alpha;           // "[mip_max_alpha]": blocks keep their largest alpha
    bool mip_custom;              // "[mip_custom]": the picture holds its own levels
    bool compress;                // "[compress]": compressed when the mode is "Yes"
    bool has_number_background;   // "[numberbackground:r,g,b]" was given
    bool has_number_foreground;   // "[numberforeground:r,g,b]" was given
    float number_background[3];   // plate colours for a bike graphics texture, 0..1
    float number_foreground[3];
};
void image_options_parse(const char *text, ImageOptions &out);

// ---------------------------------------------------------------------------
// [decoding]
// ---------------------------------------------------------------------------

enum ImageFormat {
    IMAGE_FORMAT_NONE = 0,
    IMAGE_FORMAT_J7,        // predicted raw RGBA
    IMAGE_FORMAT_J6,        // predicted raw RGB
    IMAGE_FORMAT_PNM,       // "P3"/"P6" PPM, "P2"/"P5" PGM (grey becomes RGB)
    IMAGE_FORMAT_ANIM,      // "ANIM1" animated image
    IMAGE_FORMAT_LINK,      // "LINK" to another name
    IMAGE_FORMAT_PNG,       // anything else, by its signature
};
// The format a file's first whitespace-delimited word names.
ImageFormat image_format_of(const unsigned char *data, size_t size);

// Decodes a still picture (J6, J7, PPM, PGM or PNG) into img with level 0
// only filled (levels built by the caller). PNG text chunks are appended to
// *texts (mem_alloc'd, may be null to skip them). `consumed` (may be null)
// receives the bytes the picture took. False with the reason in `error` (no
// message shown).
bool image_decode(const unsigned char *data, size_t size, Image &img, char **texts,
                  char error[IMAGE_ERROR_SIZE], size_t *consumed = nullptr);

// ---------------------------------------------------------------------------
// [animation]
// ---------------------------------------------------------------------------

constexpr int IMAGE_MAX_SEQ_STEPS = 65536;   // steps of one ".seq" file
constexpr int IMAGE_MAX_SEQ_IMAGES = 256;    // images of one ".seq" file

// A ".seq" file: a sequence of steps, each showing one of its images.
struct AnimatedImage {
    int length;             // steps, > 0
    int *sequence;          // [length] image index of each step, 0..image_count-1
    int ticks_per_step;     // >= 1
    bool loop;              // else it stays on its last step
    int image_count;        // > 0
    Image *images;          // [image_count] all of the first one's size and channels, with chains
};
void animated_image_free(AnimatedImage &a);
// The image index shown at `tick` by an animation started at start_tick.
int animated_image_at(const AnimatedImage &a, int start_tick, int tick);

// ---------------------------------------------------------------------------
// [loading]
// ---------------------------------------------------------------------------

// Whole file contents; data is mem_alloc'd and freed with image_bytes_free.
struct ImageBytes {
    unsigned char *data;
    size_t size;
};
void image_bytes_free(ImageBytes &b);

// Where named files come from (the file layer in the game; memory in fuzzing).
struct ImageReader {
    void *context;
    // The whole file; false when it cannot be opened.
    bool (*read)(void *context, const char *name, ImageBytes &out);
};
// Reads through the file layer (data names, ".gz" variants, archives).
ImageReader image_reader_files();

constexpr int IMAGE_MAX_LINKS = 256;         // link table entries
constexpr int IMAGE_MAX_LINK_DEPTH = 16;     // links followed for one name
constexpr int IMAGE_CACHE_MAX = 512;         // in-memory images kept
// A link's target while it is being resolved, and where a link loop ends.
constexpr const char *IMAGE_LINK_PENDING = "@colors/white.png";

struct ImageLink {
    const char *name;      // interned
    const char *target;    // interned; "@colors/white.png" while being resolved
};

struct ImageCacheEntry {
    const char *name;      // interned, without a leading "!"; nullptr for a free slot
    Image image;           // with its chain, after the detail reduction
    int generation;        // 0: loaded before the first race set-up, never purged
};

enum TextureFlag {
    TEXTURE_REPEAT_H = 1,
    TEXTURE_REPEAT_V = 2,
    TEXTURE_COMPRESS = 4,
    TEXTURE_SINGLE_LEVEL = 8,
};

// The loading state of the program: links met, images kept, the settings
// that decide how pictures are reduced, and where files come from.
struct ImageStore {
    ImageReader reader;
    int generation;             // advanced by race set-up; 0 before the first
    int verbosity;              // 1 or more: "Can't open texture" and purge lines
    int skip_levels;            // model texture reduction, levels dropped (0..10)
    int compression;            // CompressChoice: 0 No, 1 Yes, 2 Always
    ImageLink links[IMAGE_MAX_LINKS];
    int link_count;             // 0..IMAGE_MAX_LINKS
    bool links_full_shown;      // the full link table was reported
    ImageCacheEntry cache[IMAGE_CACHE_MAX];
    int cache_count;            // entries in use at the front, 0..IMAGE_CACHE_MAX
    bool cache_full_shown;      // the full cache was reported
};
// A store reading through `reader`, generation 0, nothing cached.
void image_store_init(ImageStore &s, ImageReader reader);
// Frees every cached image and forgets the links.
void image_store_free(ImageStore &s);

// What one texture name gave.
enum ImageLoadKind { IMAGE_LOAD_MISSING = 0, IMAGE_LOAD_STILL, IMAGE_LOAD_ANIMATED };
struct ImageLoad {
    ImageLoadKind kind;
    const char *name;          // interned: the requested name without "!"
    const char *file;          // interned: the file finally read after links
    bool full_detail;          // the request started with "!"
    Image image;               // the picture with its chain (frame 0 of an animation);
                               // the missing-texture pattern when kind is MISSING
    AnimatedImage animation;   // IMAGE_LOAD_ANIMATED only
    char *options;             // option text of a PNG (chunks then ".info"), or nullptr
    ImageOptions flags;        // parsed from options
    int texture_flags;         // TextureFlag: repeat from the name, compress by options and mode
    bool resampled;            // the sides were not powers of two (warning shown)
    char error[IMAGE_ERROR_SIZE]; // the failure line, also when not shown ("" on success)
};
void image_load_free(ImageLoad &l);

// Reads `name` (a leading "!" asks for full detail) following link files,
// decodes it, builds its chain and reduces it for upload (image_fit_texture
// with the store's skip count unless full detail). Not cached: the texture
// side keeps the result. False when it gives no picture: `out` then holds the
// missing-texture pattern (kind IMAGE_LOAD_MISSING) and `out.error` the
// reason, shown as a message line for a damaged file, and for a file that
// cannot be opened only at verbosity 1 or more (companion maps are probed).
bool image_load_file(ImageStore &s, const char *name, ImageLoad &out);

// The file a name was last resolved to through link files, or nullptr when
// it was not met as a link.
const char *image_link_target(const ImageStore &s, const char *name);

// The in-memory image loader (software ground drawing, surface types): the
// same formats and detail reduction, cached by name with generations.
// nullptr after a message line when the name gives no picture.
const Image *image_load(ImageStore &s, const char *name);

// The race set-up's new generation; purge drops what it did not ask for.
void image_store_next_generation(ImageStore &s);
// Frees every image whose generation is neither 0 nor the current one.
void image_store_purge(ImageStore &s);

// Texture flags a name and its options call for: "-hrepeat.", "-vrepeat.",
// "-repeat." in the name; compression by the options and the store's mode
// (PNG files only).
int image_texture_flags(const ImageStore &s, const char *name, const ImageOptions *png_options);

// Companion maps (normal "_norm", specular "_spec"): the candidate names in
// the order they are tried, the texture's own first, then the model's. Up to
// 6 names written as "stem" + suffix + ".seq"/".png"/".ppm". Returns how many.
constexpr int IMAGE_COMPANION_NAMES = 6;
int image_companion_names(const char *texture, const char *model, const char *suffix,
                          char out[IMAGE_COMPANION_NAMES][IMAGE_NAME_SIZE]);

// ---------------------------------------------------------------------------
// [texture]
// ---------------------------------------------------------------------------

// Prepares a picture for upload: sides that are not powers of two are
// resampled to the next powers of two (nearest) with the chain rebuilt
// (returns true so the caller warns); then while fewer than skip levels were
// dropped and both sides exceed IMAGE_REDUCE_FLOOR the base level is dropped.
bool image_fit_texture(Image &img, int skip);

// The colour shown past the edges when the driver clamps without
// clamp-to-edge: the average of the pixels along the four edges, 0..1.
void image_border_colour(const Image &img, float rgba[4]);

// The missing-texture pattern: a 64 x 64 RGB checker of magenta and black,
// with its chain.
void image_missing_pattern(Image &out);

// ---------------------------------------------------------------------------
// [plate]
// ---------------------------------------------------------------------------

constexpr int PLATE_SIDE = 128; // pixels of the number plate

// Draws text as coverage values 0..255 into a PLATE_SIDE x PLATE_SIDE grey
// buffer (already cleared). The HUD font sits behind this once it exists.
struct GlyphSource {
    void *context;
    void (*draw)(void *context, const char *text, unsigned char *values, int width, int height);
};
// Plain digits from a small built-in stroke table.
GlyphSource glyph_source_builtin();

// The 128 x 128 RGBA plate for `text`: each pixel foreground + (background -
// foreground) x v/255 of the drawn value v, the chain built, and in every
// level the top and bottom rows and the left column cleared to 0 and the
// right column white with alpha 0 (so clamping shows no seam).
void image_number_plate(const char *text, const float background[3], const float foreground[3],
                        const GlyphSource &glyphs, Image &out);

// ---------------------------------------------------------------------------
// [png]
// ---------------------------------------------------------------------------

// Encodes rows (top first, `stride` bytes apart) of 8-bit grey/RGB/RGBA
// (channels 1, 3, 4) or 16-bit grey (bits 16, samples in host order) as PNG
// with optional text chunks ("key=text" pairs: keys[k], texts[k]). False when
// the encoder fails; out is then empty.
bool png_encode(const unsigned char *pixels, int width, int height, int channels, int bits, long stride,
                const char *const *keys, const char *const *texts, int text_count, ImageBytes &out);
// Writes a screenshot: 8-bit RGB rows as the window gives them, bottom row
// first. `name` goes through the file layer ("@" names land in the home folder).
bool png_write_rgb(const char *name, const unsigned char *rgb, int width, int height);

// ---------------------------------------------------------------------------
// [skins]
// ---------------------------------------------------------------------------

constexpr int SKIN_LIST_MAX = 256;   // entries, "default" included
constexpr int SKIN_NAME_SIZE = 128;  // display names with terminator

struct SkinEntry {
    char display[SKIN_NAME_SIZE];    // base name without the prefix and ".png"
    const char *texture;             // interned "@" + data name, nullptr for "default"
};
struct SkinList {
    SkinEntry entries[SKIN_LIST_MAX];
    int count;                       // 1..SKIN_LIST_MAX, entry 0 is "default"
};
// Lists installed PNGs whose base name starts with prefix (files: the file
// layer's name list), skipping normal and specular maps.
void skin_list(const char *prefix, const char *const *files, SkinList &out);
