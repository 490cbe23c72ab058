// Textures on the GL side: upload with the mipmap chain, wrap and filter
// rules, the cache by name with generations, animated textures, companion
// maps and the missing-texture pattern.
//
// Sections:
//   [upload]      one picture into a GL texture
//   [cache]       lookup, links, generations
//   [loading]     texture_load and friends
//   [companions]
//   [animation]
//   [purge]
#include "render/gl_texture.h"

#include "files/log.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// ---------------------------------------------------------------------------
// [upload]
// ---------------------------------------------------------------------------
// Uploads a fitted picture (sides powers of two, chain complete) into a new
// texture. Returns its name; *bytes gets the texture memory it takes.
GLuint upload(const GlCaps &caps, const Image &img, int flags, long *bytes) {
    *bytes = 0;
    if (!img.pixels || img.width < 1 || img.height < 1) return 0;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    bool repeat_h = (flags & TEXTURE_REPEAT_H) != 0, repeat_v = (flags & TEXTURE_REPEAT_V) != 0;
    bool single = (flags & TEXTURE_SINGLE_LEVEL) != 0;
    GLint clamp = caps.clamp_to_edge ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat_h ? GL_REPEAT : clamp);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat_v ? GL_REPEAT : clamp);
    // Plain clamping blends in the border colour at the edges: make it the
    // colour along the picture's own edges and sample the nearest texel, so
    // the border shows as little as it can.
    bool plain_clamp = !caps.clamp_to_edge && !(repeat_h && repeat_v);
    if (plain_clamp) {
        float border[4];
        image_border_colour(img, border);
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    }
    GLint min_filter = single ? (plain_clamp ? GL_NEAREST : GL_LINEAR)
                              : (plain_clamp ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    bool compress = (flags & TEXTURE_COMPRESS) && caps.major >= 2;
    GLenum format = img.channels == 4 ? GL_RGBA : GL_RGB;
    GLint internal = compress ? (img.channels == 4 ? GL_COMPRESSED_RGBA : GL_COMPRESSED_RGB) : (GLint)format;
    int levels = single ? 1 : img.levels;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int level = 0; level < levels; level++) {
        int w = 0, h = 0;
        image_level_size(img, level, w, h);
        glTexImage2D(GL_TEXTURE_2D, level, internal, w, h, 0, format, GL_UNSIGNED_BYTE, image_level(img, level));
        GLint size = 0;
        if (compress) glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        *bytes += compress && size > 0 ? size : (long)w * h * img.channels;
    }
    return id;
}

// Replaces every level of a texture with a picture of the same size.
void replace(GLuint id, const Image &img) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum format = img.channels == 4 ? GL_RGBA : GL_RGB;
    for (int level = 0; level < img.levels; level++) {
        int w = 0, h = 0;
        image_level_size(img, level, w, h);
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE, image_level(img, level));
    }
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
}

// ---------------------------------------------------------------------------
// [cache]
// ---------------------------------------------------------------------------
// The texture memory counter belongs to one generation: a new generation
// starts it again.
void sync_generation(TextureCache &c) {
    if (c.memory_generation == c.images->generation) return;
    c.memory_generation = c.images->generation;
    c.memory = 0;
}

// Where a name's links lead (the name itself when it has none): the link
// table names the file finally read for every link on the way.
const char *link_target(const ImageStore &s, const char *name) {
    const char *target = image_link_target(s, name);
    return target ? target : name;
}

// Index of the entry named `name` exactly, else of one differing only in
// letter case (*case_only set), else -1.
int find(const TextureCache &c, const char *name, bool *case_only) {
    *case_only = false;
    for (int i = 0; i < c.count; i++)
        if (std::strcmp(c.entries[i].name, name) == 0) return i;
    for (int i = 0; i < c.count; i++)
        if (strcasecmp(c.entries[i].name, name) == 0) {
            *case_only = true;
            return i;
        }
    return -1;
}

int find_id(const TextureCache &c, GLuint id) {
    for (int i = 0; i < c.count; i++)
        if (c.entries[i].id == id) return i;
    return -1;
}

// A cached texture used again: kept for this generation and counted in its
// memory (textures of generation 0 stay as they are).
GLuint renew(TextureCache &c, TextureCacheEntry &e) {
    if (e.generation != 0) {
        if (e.generation != c.images->generation) c.memory += e.memory;
        e.generation = c.images->generation;
    }
    return e.id;
}

void add_entry(TextureCache &c, GLuint id, const char *name, long memory, char *options) {
    if (c.count >= TEXTURE_CACHE_MAX) {
        log_printf("Texture cache full: '%.900s' is not shared\n", name);
        std::free(options);
        return;
    }
    TextureCacheEntry &e = c.entries[c.count++];
    e.id = id;
    e.generation = c.images->generation;
    e.memory = memory;
    e.options = options;
    e.name = intern(name);
}

}  // namespace

void texture_cache_init(TextureCache &c, ImageStore *images, const GlCaps *caps) {
    std::memset(&c, 0, sizeof c);
    c.images = images;
    c.caps = caps;
    c.memory_generation = images->generation;
}

void texture_cache_free(TextureCache &c, bool delete_textures) {
    for (int i = 0; i < c.count; i++) {
        if (delete_textures) glDeleteTextures(1, &c.entries[i].id);
        std::free(c.entries[i].options);
    }
    for (int i = 0; i < c.animation_count; i++) animated_image_free(c.animations[i].frames);
    if (c.missing && delete_textures) glDeleteTextures(1, &c.missing);
    c.count = c.animation_count = 0;
    c.missing = 0;
}

// ---------------------------------------------------------------------------
// [loading]
// ---------------------------------------------------------------------------
GLuint texture_create(TextureCache &c, Image &img, int flags, int skip, long *memory) {
    sync_generation(c);
    image_fit_texture(img, skip);
    long bytes = 0;
    GLuint id = upload(*c.caps, img, flags, &bytes);
    c.memory += bytes;
    if (memory) *memory = bytes;
    return id;
}

GLuint texture_missing(TextureCache &c) {
    if (c.missing) return c.missing;
    Image img{};
    image_missing_pattern(img);
    long bytes = 0;
    c.missing = upload(*c.caps, img, TEXTURE_REPEAT_H | TEXTURE_REPEAT_V, &bytes);
    image_free(img);
    return c.missing;
}

namespace {

// An animation's texture shows step 0; its frames stay for the updates.
GLuint create_animated(TextureCache &c, ImageLoad &l, long *bytes) {
    AnimatedImage &a = l.animation;
    int first = a.sequence[0];
    // Frames are replaced in place as the animation runs: no compression.
    GLuint id = upload(*c.caps, a.images[first], l.texture_flags & ~TEXTURE_COMPRESS, bytes);
    if (!id) return 0;
    if (c.animation_count >= TEXTURE_ANIMATIONS_MAX) {
        log_printf("Too many animated textures: '%.900s' stays on its first image\n", l.name);
        return id;
    }
    TextureAnimation &t = c.animations[c.animation_count++];
    t.id = id;
    t.frames = a;
    t.start_tick = 0;
    t.stopped = false;
    t.shown = first;
    // The frames belong to the animation now.
    if (l.image.pixels == a.images[first].pixels) l.image = Image{};
    std::memset(&a, 0, sizeof a);
    return id;
}

}  // namespace

GLuint texture_load(TextureCache &c, const char *name) {
    if (!name || !*name) return 0;
    sync_generation(c);
    const char *bare = name[0] == '!' ? name + 1 : name;
    bool case_only = false;
    int at = find(c, link_target(*c.images, bare), &case_only);
    if (at >= 0) {
        if (case_only) message_printf("Warning: case mismatch on '%.900s'", bare);
        return renew(c, c.entries[at]);
    }
    ImageLoad l{};
    if (!image_load_file(*c.images, name, l) || l.kind == IMAGE_LOAD_MISSING) {
        image_load_free(l);
        return 0;
    }
    // Through a link the texture is the target's: share it when it is
    // already here, else keep it under the target's name.
    const char *key = link_target(*c.images, bare);
    if (key != bare && (at = find(c, key, &case_only)) >= 0) {
        image_load_free(l);
        return renew(c, c.entries[at]);
    }
    // The image side has fitted the picture (and every frame) already:
    // powers of two, the level skip, the non-power-of-two warning.
    long bytes = 0;
    GLuint id = 0;
    if (l.kind == IMAGE_LOAD_ANIMATED && l.animation.image_count > 0 && l.animation.length > 0)
        id = create_animated(c, l, &bytes);
    else
        id = upload(*c.caps, l.image, l.texture_flags, &bytes);
    if (id) {
        c.memory += bytes;
        add_entry(c, id, key, bytes, l.options);
        l.options = nullptr;
    }
    image_load_free(l);
    return id;
}

const char *texture_name(const TextureCache &c, GLuint id) {
    int i = find_id(c, id);
    return i >= 0 ? c.entries[i].name : nullptr;
}

const char *texture_options(const TextureCache &c, GLuint id) {
    int i = find_id(c, id);
    return i >= 0 ? c.entries[i].options : nullptr;
}

bool texture_has_alpha(GLuint id) {
    GLint bits = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &bits);
    return bits > 0;
}

bool texture_opaque(const TextureCache &c, GLuint id) {
    if (!id) return false;
    for (int i = 0; i < c.animation_count; i++)
        if (c.animations[i].id == id) return false;
    if (!texture_has_alpha(id)) return true;
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    if (w <= 0 || h <= 0) return false;
    unsigned char *alpha = (unsigned char *)std::malloc((size_t)w * (size_t)h);
    if (!alpha) return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha);
    bool opaque = true;
    for (size_t i = 0; i < (size_t)w * (size_t)h && opaque; i++) opaque = alpha[i] == 255;
    std::free(alpha);
    return opaque;
}

// ---------------------------------------------------------------------------
// [companions]
// ---------------------------------------------------------------------------
GLuint texture_companion(TextureCache &c, const ShaderTable &shaders, const char *texture, const char *model,
                         const char *suffix) {
    if (!shaders.in_use || !texture) return 0;
    if (texture[0] == '!') texture++;
    if (model && model[0] == '!') model++;
    char names[IMAGE_COMPANION_NAMES][IMAGE_NAME_SIZE];
    int n = image_companion_names(texture, model, suffix, names);
    for (int i = 0; i < n; i++) {
        bool case_only = false;
        int at = find(c, link_target(*c.images, names[i]), &case_only);
        if (at >= 0 && !case_only) return renew(c, c.entries[at]);
        // Most textures have no companions: look before loading so that
        // absent ones make no message.
        ImageBytes probe{};
        const ImageReader &r = c.images->reader;
        if (!r.read || !r.read(r.context, names[i], probe)) continue;
        image_bytes_free(probe);
        return texture_load(c, names[i]);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// [animation]
// ---------------------------------------------------------------------------
void texture_animation_start(TextureCache &c, GLuint id, int tick) {
    for (int i = 0; i < c.animation_count; i++)
        if (c.animations[i].id == id) {
            c.animations[i].start_tick = tick;
            c.animations[i].stopped = false;
        }
}

void texture_animation_stop(TextureCache &c, GLuint id) {
    for (int i = 0; i < c.animation_count; i++)
        if (c.animations[i].id == id) c.animations[i].stopped = true;
}

void texture_animation_update(TextureCache &c, int tick) {
    for (int i = 0; i < c.animation_count; i++) {
        TextureAnimation &t = c.animations[i];
        if (t.stopped) continue;
        int shown = animated_image_at(t.frames, t.start_tick, tick);
        if (shown == t.shown || shown < 0 || shown >= t.frames.image_count) continue;
        replace(t.id, t.frames.images[shown]);
        t.shown = shown;
    }
}

// ---------------------------------------------------------------------------
// [purge]
// ---------------------------------------------------------------------------
void texture_cache_purge(TextureCache &c) {
    int current = c.images->generation, verbosity = c.images->verbosity;
    int kept = 0;
    for (int i = 0; i < c.count; i++) {
        TextureCacheEntry &e = c.entries[i];
        if (e.generation == 0 || e.generation == current) {
            c.entries[kept++] = e;
            continue;
        }
        if (verbosity >= 1) message_printf("deleting tid %d (%.900s)", (int)e.id, e.name);
        for (int k = 0; k < c.animation_count; k++) {
            if (c.animations[k].id != e.id) continue;
            if (verbosity >= 1) message_printf("deleting anim %d for tid %d", k, (int)e.id);
            animated_image_free(c.animations[k].frames);
            c.animations[k] = c.animations[--c.animation_count];
            k--;
        }
        glDeleteTextures(1, &e.id);
        std::free(e.options);
    }
    c.count = kept;
}
