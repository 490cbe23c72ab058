// Textures: pictures from the image side (render/image.h) made into GL
// textures with their mipmap chains, shared by name through a cache with
// generations, animated textures updated by the game tick, the companion
// normal and specular maps of the shader paths, and the missing-texture
// pattern.
//
// Sections:
//   [cache]       TextureCache and its entries
//   [loading]     texture_load, texture_create, names and options
//   [companions]  normal and specular maps
//   [animation]   start, stop, update
//   [purge]
#pragma once
#include "render/gl.h"
#include "render/image.h"

// ---------------------------------------------------------------------------
// [cache]
// ---------------------------------------------------------------------------
constexpr int TEXTURE_CACHE_MAX = 1024;    // named textures kept
constexpr int TEXTURE_ANIMATIONS_MAX = 64; // animated textures

struct TextureCacheEntry {
    GLuint id;            // the GL texture name
    int generation;       // 0: loaded before the first race set-up (never purged); else last used
    long memory;          // bytes of texture memory it accounts for
    char *options;        // option text of a PNG (owned), or nullptr
    const char *name;     // interned requested name, without a leading "!"
};

struct TextureAnimation {
    GLuint id;            // the texture its frames go into
    AnimatedImage frames; // owned; every frame fitted to the texture's size
    int start_tick;
    bool stopped;
    int shown;            // image index now in the texture
};

struct TextureCache {
    ImageStore *images;        // links, settings (level skip, compression), generation, files
    const GlCaps *caps;        // clamp-to-edge, GL version for compression
    TextureCacheEntry entries[TEXTURE_CACHE_MAX];
    int count;                 // 0..TEXTURE_CACHE_MAX, in use at the front
    TextureAnimation animations[TEXTURE_ANIMATIONS_MAX];
    int animation_count;       // 0..TEXTURE_ANIMATIONS_MAX
    long memory;               // texture memory used by the current generation, bytes
    int memory_generation;     // the generation `memory` counts for
    GLuint missing;            // the missing-texture pattern, made on first use; 0 before
};

// A cache over images (which stays the caller's) for a driver with caps.
void texture_cache_init(TextureCache &c, ImageStore *images, const GlCaps *caps);
// Frees what the cache owns; with delete_textures (GL context current) the
// textures too.
void texture_cache_free(TextureCache &c, bool delete_textures = true);

// ---------------------------------------------------------------------------
// [loading]
// ---------------------------------------------------------------------------
// The texture of a data name, 0 when the file gives none (after the image
// side's message line). A leading "!" loads at full detail (no level skip);
// a name linked to another gives the target's texture; a cached name (also
// one differing only in letter case, with "Warning: case mismatch on '%s'")
// is shared and kept for the current generation.
GLuint texture_load(TextureCache &c, const char *name);
// Makes a GL texture from a picture with its chain: resampled to powers of
// two, `skip` levels dropped (never below 128 pixels), wrap and filters by
// flags (TextureFlag), every level uploaded (only level 0 with
// TEXTURE_SINGLE_LEVEL). img is changed by the fitting. Adds the texture's
// memory to the counter; *memory gets it too when given.
GLuint texture_create(TextureCache &c, Image &img, int flags, int skip, long *memory = nullptr);
// The magenta and black checker drawn where a texture could not be had.
GLuint texture_missing(TextureCache &c);
// The name a texture was loaded by, or nullptr for one not in the cache.
const char *texture_name(const TextureCache &c, GLuint id);
// The option text of a cached PNG texture, or nullptr.
const char *texture_options(const TextureCache &c, GLuint id);
// Whether a texture's pixels carry alpha (the texture becomes bound).
bool texture_has_alpha(GLuint id);
// Whether a texture covers what it is drawn over wherever it is drawn: no
// alpha, or every texel of its first level fully opaque (read back from
// the driver: for set-up, not per frame; the texture becomes bound). An
// animated texture is not: its later pictures may not be.
bool texture_opaque(const TextureCache &c, GLuint id);

// ---------------------------------------------------------------------------
// [companions]
// ---------------------------------------------------------------------------
// The normal map ("_norm") or specular map ("_spec") of a texture: the
// texture's own companion names first, then the model's (model may be
// nullptr); the first that exists is loaded. 0 when there is none (quietly)
// or when shaders are not in use.
GLuint texture_companion(TextureCache &c, const ShaderTable &shaders, const char *texture, const char *model,
                         const char *suffix);

// ---------------------------------------------------------------------------
// [animation]
// ---------------------------------------------------------------------------
void texture_animation_start(TextureCache &c, GLuint id, int tick);
void texture_animation_stop(TextureCache &c, GLuint id);
// Every running animation shows its step at `tick`: a new image is uploaded
// into its texture only when the step's image differs from the one shown.
void texture_animation_update(TextureCache &c, int tick);

// ---------------------------------------------------------------------------
// [purge]
// ---------------------------------------------------------------------------
// Deletes every texture, and the animations of deleted textures, whose
// generation is neither 0 nor the current one; at verbosity 1 or more shows
// "deleting tid %d (%s)" and "deleting anim %d for tid %d".
void texture_cache_purge(TextureCache &c);
