// Drawing the ground: method choice and set-up, composing ground textures
// (on the CPU, or drawn by GL into the back buffer or a framebuffer
// object), following the camera with the level windows, and the level-of-
// detail mesh.
//
// Sections:
//   [helpers]    texture making, shading chunks, relighting
//   [set-up]     method choice, ground_setup, ground_free
//   [compose]    the three ways of composing one texture
//   [update]     dirty marks, the per-frame texture update
//   [mesh]       refinement, stitching, drawing
#include "render/gl_terrain.h"

#include "files/log.h"
#include "files/toolkit.h"
#include "track/surface.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// [helpers]
// ---------------------------------------------------------------------------
const char *const METHOD_LINES[4] = {
    "Something went wrong setting up terrain texture rendering!\n",
    "Terrain texture rendering with TexSubImage\n",
    "Terrain texture rendering with CopyTexSubImage\n",
    "Terrain texture rendering with framebuffer objects\n",
};

// A new bound texture clamped to its edges, filtered linearly within the
// nearest of its `levels` mip levels.
GLuint clamped_texture(int levels)
{
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    return id;
}

// A picture's chain as a texture sampled the way the CPU compositor samples.
GLuint picture_texture(const Image &img)
{
    const GLuint id = clamped_texture(img.levels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = img.channels == 4 ? GL_RGBA : GL_RGB;
    for (int level = 0; level < img.levels; level++) {
        int w, h;
        image_level_size(img, level, w, h);
        glTexImage2D(GL_TEXTURE_2D, level, (GLint)format, w, h, 0, format, GL_UNSIGNED_BYTE, image_level(img, level));
    }
    return id;
}

// An empty ground texture of M x M (with its chain when mipmapped).
GLuint ground_texture(Ground &g)
{
    long bytes = 0;
    for (int side = g.size;; side >>= 1) {
        bytes += 3L * side * side;
        if (!g.mipmaps || side == 1)
            break;
    }
    g.texture_bytes += bytes;
    int levels = 1;
    if (g.mipmaps)
        for (int s = g.size; s > 1; s >>= 1)
            levels++;
    const GLuint id = clamped_texture(levels);
    // The software and copy methods fill level 0; the driver keeps the
    // chain when it can, else the update builds it.
    if (g.mipmaps && g.method != GROUND_FRAMEBUFFER && g.gl->caps.generate_mipmap)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    for (int level = 0, s = g.size; level < levels; level++, s = s > 1 ? s >> 1 : 1)
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGB8, s, s, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    return id;
}

// Chunk c covers samples from c * CORE - BORDER, CHUNK of them.
int chunk_origin(int c) { return c * GROUND_SHADING_CORE - GROUND_SHADING_BORDER; }

// Copies samples [i0, i1] x [j0, j1] (clamped reads) of the S x S RGB
// `source` that lie in chunk (cx, cz) into its texture of `chunks`.
void chunk_upload(Ground &g, const unsigned char *source, const GLuint *chunks, int cx, int cz, int i0, int j0,
                  int i1, int j1)
{
    const Terrain &t = *g.terrain;
    const int ox = chunk_origin(cx), oz = chunk_origin(cz);
    i0 = i0 < ox ? ox : i0;
    j0 = j0 < oz ? oz : j0;
    i1 = i1 > ox + GROUND_SHADING_CHUNK - 1 ? ox + GROUND_SHADING_CHUNK - 1 : i1;
    j1 = j1 > oz + GROUND_SHADING_CHUNK - 1 ? oz + GROUND_SHADING_CHUNK - 1 : j1;
    if (i1 < i0 || j1 < j0)
        return;
    const int w = i1 - i0 + 1, h = j1 - j0 + 1, last = t.samples - 1;
    for (int j = 0; j < h; j++) {
        const int sj = clampi(j0 + j, 0, last);
        for (int i = 0; i < w; i++) {
            const int si = clampi(i0 + i, 0, last);
            memcpy(g.scratch + ((size_t)j * w + i) * 3, source + ((size_t)sj * t.samples + si) * 3, 3);
        }
    }
    glBindTexture(GL_TEXTURE_2D, chunks[cz * g.chunks + cx]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, i0 - ox, j0 - oz, w, h, GL_RGB, GL_UNSIGNED_BYTE, g.scratch);
}

// Sunlight on the ground at sample (i, j): the sun against the normal of
// the neighbouring samples' slope, never below a sky-light floor.
float sample_light(const Terrain &t, const float sun[3], int i, int j)
{
    const float dx = terrain_sample(t, i - 1, j) - terrain_sample(t, i + 1, j);
    const float dz = terrain_sample(t, i, j - 1) - terrain_sample(t, i, j + 1);
    const float up = 2.0f * t.cell_size;
    const float len = std::sqrt(dx * dx + up * up + dz * dz);
    const float d = (dx * sun[0] + up * sun[1] + dz * sun[2]) / len;
    return d > 0.2f ? d : 0.2f;
}

// Relights samples [i0, i1] x [j0, j1]: the baked shading scaled by how the
// sunlight on the ground changed since load, so ruts show their walls.
void relight(Ground &g, int i0, int j0, int i1, int j1)
{
    const Terrain &t = *g.terrain;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            const size_t k = (size_t)j * t.samples + i;
            float ratio = sample_light(t, g.sun, i, j) / g.baked_light[k];
            ratio = ratio < 0.25f ? 0.25f : (ratio > 2.0f ? 2.0f : ratio);
            for (int c = 0; c < 3; c++) {
                const float v = g.baked[k * 3 + c] * ratio + 0.5f;
                g.shading[k * 3 + c] = (unsigned char)(v > 255.0f ? 255.0f : v);
            }
        }
}

// Ground normals of samples [i0, i1] x [j0, j1] in the terrain normal-map
// encoding: red (x + 1) / 2, blue (z + 1) / 2, green the light the sample
// gets out of shadow.
void encode_normals(Ground &g, int i0, int j0, int i1, int j1)
{
    const Terrain &t = *g.terrain;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            const float dx = terrain_sample(t, i - 1, j) - terrain_sample(t, i + 1, j);
            const float dz = terrain_sample(t, i, j - 1) - terrain_sample(t, i, j + 1);
            const float up = 2.0f * t.cell_size;
            const float len = std::sqrt(dx * dx + up * up + dz * dz);
            const size_t k = (size_t)j * t.samples + i;
            unsigned char *out = g.normals + k * 3;
            out[0] = (unsigned char)((dx / len + 1.0f) * 127.5f + 0.5f);
            out[1] = (unsigned char)(255 - t.shadows[k]);
            out[2] = (unsigned char)((dz / len + 1.0f) * 127.5f + 0.5f);
        }
}

// Region (in tiles) of a block and of a level texture.
GroundRegion block_region(const Ground &g, int index)
{
    return GroundRegion{(index % g.blocks) * g.block_tiles, (index / g.blocks) * g.block_tiles, g.block_tiles};
}

GroundRegion level_region(const Ground &g, int level, int slot)
{
    const GroundLevel &L = g.levels[level];
    return GroundRegion{L.holds_x[slot] << level, L.holds_z[slot] << level, 1 << level};
}

} // namespace

// ---------------------------------------------------------------------------
// [set-up]
// ---------------------------------------------------------------------------
int ground_method_for(const GlCaps &caps, int requested, bool framebuffer_made, int texture_size, int *size)
{
    int method = GROUND_TEXSUBIMAGE;
    if (requested == 1 || requested == 3)
        method = GROUND_COPY;
    else if ((requested == 2 || requested == 4) && caps.framebuffer_objects && framebuffer_made)
        method = GROUND_FRAMEBUFFER;
    int m = texture_size < 32 ? 32 : (texture_size > 1024 ? 1024 : texture_size);
    if (method != GROUND_FRAMEBUFFER && m > GROUND_COPY_MAX_SIZE)
        m = GROUND_COPY_MAX_SIZE;
    if (size)
        *size = m;
    return method;
}

GroundSettings ground_settings_from(const RenderSettings &r, const float sun[3], bool dynamic_lighting)
{
    GroundSettings s{};
    s.requested = r.terrain_method;
    s.texture_size = r.ground_texture_size;
    s.mipmaps = r.ground_mipmaps;
    s.lowest_level = r.ground_texture_reduction;
    s.detail = r.terrain_detail;
    s.vertex_arrays = r.vertex_arrays;
    memcpy(s.sun, sun, sizeof s.sun);
    s.dynamic_lighting = dynamic_lighting;
    return s;
}

bool ground_setup(Ground &g, GlDrawing &gl, Terrain &t, const GroundSettings &s)
{
    memset(&g, 0, sizeof g);
    g.gl = &gl;
    g.terrain = &t;
    if (!t.heights || t.samples < 3) {
        log_printf("%s", METHOD_LINES[0]);
        return false;
    }

    // The method, and the framebuffer object Direct draws through.
    const bool wants_direct = s.requested == 2 || s.requested == 4;
    if (wants_direct && gl.caps.framebuffer_objects) {
        glGenFramebuffersEXT(1, &g.framebuffer);
    }
    g.method = ground_method_for(gl.caps, s.requested, g.framebuffer != 0, s.texture_size, &g.size);
    if (g.method != GROUND_FRAMEBUFFER && g.framebuffer) {
        glDeleteFramebuffersEXT(1, &g.framebuffer);
        g.framebuffer = 0;
    }
    log_printf("%s", METHOD_LINES[g.method]);
    g.split_decals = strstr(gl.caps.renderer ? gl.caps.renderer : "", "ATI Radeon X1270") != nullptr;
    if (g.split_decals)
        log_printf("Working around ATI Radeon X1270 bug\n");
    g.shader_maps = gl.shaders.in_use && s.dynamic_lighting && (s.requested == 3 || s.requested == 4) &&
                    g.method != GROUND_TEXSUBIMAGE;
    g.mipmaps = s.mipmaps;
    g.vertex_arrays = s.vertex_arrays;
    g.frame = 1;
    memcpy(g.sun, s.sun, sizeof g.sun);

    // Surface pictures: a missing one stands in as its dirt colour.
    int missing = 0;
    const char *first_missing = nullptr;
    for (int k = 0; k < t.surface_count; k++) {
        const SurfaceType &surface = t.surfaces[k];
        const Image *img = surface.texture[0] ? image_load(gl.images, surface.texture) : nullptr;
        if (!img) {
            unsigned char colour[3] = {110, 90, 70};
            if (surface.roost[0].kind != RoostNone)
                memcpy(colour, surface.roost[0].color, 3);
            ground_flat_image(g.flat[k], colour);
            img = &g.flat[k];
            if (!missing++)
                first_missing = surface.texture[0] ? surface.texture : "(none)";
        }
        g.source.surfaces[k] = img;
    }
    for (int k = t.surface_count; k < MAX_SURFACE_TYPES; k++)
        g.source.surfaces[k] = g.source.surfaces[0];
    if (missing)
        log_printf("Ground: %d surface picture(s) missing (first '%s'); drawn in their dirt colour\n", missing,
                   first_missing);

    // Decals with a picture.
    if (t.decal_count > 0) {
        g.decals = (GroundDecal *)mem_alloc(sizeof(GroundDecal) * (size_t)t.decal_count);
        g.decal_texture = (GLuint *)mem_alloc(sizeof(GLuint) * (size_t)t.decal_count);
        g.decal_normal = (GLuint *)mem_alloc(sizeof(GLuint) * (size_t)t.decal_count);
        g.decal_specular = (GLuint *)mem_alloc(sizeof(GLuint) * (size_t)t.decal_count);
    }
    int decals = 0;
    for (int k = 0; k < t.decal_count; k++) {
        const TerrainDecal &d = t.decals[k];
        const Image *img = image_load(gl.images, d.texture);
        if (!img || !(d.size[0] > 0.0f) || !(d.size[1] > 0.0f))
            continue;
        g.decals[decals] = GroundDecal{d.x, d.z, d.cos_angle, d.sin_angle, {d.size[0], d.size[1]}, img};
        g.decal_texture[decals] = 0;
        g.decal_normal[decals] =
            g.shader_maps ? texture_companion(gl.textures, gl.shaders, d.texture, nullptr, "_tnorm") : 0;
        g.decal_specular[decals] =
            g.shader_maps ? texture_companion(gl.textures, gl.shaders, d.texture, nullptr, "_tspec") : 0;
        decals++;
    }
    g.source.terrain = &t;
    g.source.decals = g.decals;
    g.source.decal_count = decals;

    // Shading: the live copy the compositors read, and the light it was baked for.
    const size_t samples = (size_t)t.samples * t.samples;
    g.shading = (unsigned char *)mem_alloc(samples * 3);
    g.baked = (unsigned char *)mem_alloc(samples * 3);
    g.baked_light = (float *)mem_alloc(samples * sizeof(float));
    memcpy(g.shading, t.shading, samples * 3);
    memcpy(g.baked, t.shading, samples * 3);
    for (int j = 0; j < t.samples; j++)
        for (int i = 0; i < t.samples; i++)
            g.baked_light[(size_t)j * t.samples + i] = sample_light(t, g.sun, i, j);
    g.source.shading = g.shading;
    const int scratch_side = g.size > GROUND_SHADING_CHUNK ? g.size : GROUND_SHADING_CHUNK;
    g.scratch = (unsigned char *)mem_alloc((size_t)scratch_side * scratch_side * 3);

    // GL pictures for the drawing methods.
    if (g.method != GROUND_TEXSUBIMAGE) {
        for (int k = 0; k < t.surface_count; k++)
            g.surface_texture[k] = picture_texture(*g.source.surfaces[k]);
        for (int k = 0; k < decals; k++)
            g.decal_texture[k] = picture_texture(*g.decals[k].image);
        g.chunks = (t.samples + GROUND_SHADING_CORE - 1) / GROUND_SHADING_CORE;
        for (int k = 0; k < g.chunks * g.chunks; k++) {
            const int cx = k % g.chunks, cz = k / g.chunks;
            const int i0 = chunk_origin(cx), j0 = chunk_origin(cz);
            const int i1 = i0 + GROUND_SHADING_CHUNK - 1, j1 = j0 + GROUND_SHADING_CHUNK - 1;
            g.shading_texture[k] = clamped_texture(1);
            g.texture_bytes += 3L * GROUND_SHADING_CHUNK * GROUND_SHADING_CHUNK * (g.shader_maps ? 2 : 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, GROUND_SHADING_CHUNK, GROUND_SHADING_CHUNK, 0, GL_RGB,
                         GL_UNSIGNED_BYTE, nullptr);
            chunk_upload(g, g.shading, g.shading_texture, cx, cz, i0, j0, i1, j1);
            if (g.shader_maps) {
                if (!g.normals) {
                    g.normals = (unsigned char *)mem_alloc(samples * 3);
                    encode_normals(g, 0, 0, t.samples - 1, t.samples - 1);
                }
                g.normal_texture[k] = clamped_texture(1);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, GROUND_SHADING_CHUNK, GROUND_SHADING_CHUNK, 0, GL_RGB,
                             GL_UNSIGNED_BYTE, nullptr);
                chunk_upload(g, g.normals, g.normal_texture, cx, cz, i0, j0, i1, j1);
            }
        }
    }

    // Blocks and level windows.
    g.block_tiles = t.tiles < GROUND_BLOCK_TILES ? t.tiles : GROUND_BLOCK_TILES;
    g.blocks = t.tiles / g.block_tiles;
    for (int k = 0; k < g.blocks * g.blocks; k++) {
        g.block[k].id = ground_texture(g);
        if (g.shader_maps) {
            g.block[k].normal = ground_texture(g);
            g.block[k].specular = ground_texture(g);
        }
        g.block[k].state = -1;
    }
    for (int l = 0; l < GROUND_LEVELS; l++) {
        GroundLevel &L = g.levels[l];
        L.used = l >= s.lowest_level && (1 << l) < g.block_tiles;
        L.count = t.tiles >> l;
        L.x0 = L.z0 = 0;
        for (int k = 0; k < GROUND_WINDOW_SLOTS; k++) {
            L.holds_x[k] = L.holds_z[k] = -1;
            L.rendered[k] = false;
            L.slots[k].state = 0;
            L.slots[k].id = L.used ? ground_texture(g) : 0;
            L.slots[k].normal = L.used && g.shader_maps ? ground_texture(g) : 0;
            L.slots[k].specular = L.used && g.shader_maps ? ground_texture(g) : 0;
        }
    }
    g.camera_tile[0] = g.camera_tile[1] = -1;
    if (glGetError() == GL_OUT_OF_MEMORY) {
        message_printf("Error creating low LOD textures");
        ground_free(g);
        return false;
    }
    gl.textures.memory += g.texture_bytes;
    log_printf("%lu bytes texture memory used after low detail ground textures\n", (unsigned long)gl.textures.memory);

    // Mesh buffers.
    g.buckets = g.blocks * g.blocks + GROUND_LEVELS * GROUND_WINDOW_SLOTS;
    g.bucket_first = (int *)mem_alloc(sizeof(int) * (size_t)(g.buckets + 1));
    g.split = (unsigned char *)mem_alloc((size_t)terrain_lod_node_count(t.n));
    g.quarter_capacity = 1 << 16;
    g.quarters = (GroundQuarter *)mem_alloc(sizeof(GroundQuarter) * (size_t)g.quarter_capacity);
    g.vertices = (GroundVertex *)mem_alloc(sizeof(GroundVertex) * GROUND_QUARTER_VERTICES * (size_t)g.quarter_capacity);

    terrain_lod_setup(t.lod, t, s.detail);
    return true;
}

void ground_free(Ground &g)
{
    if (!g.gl)
        return;
    auto drop = [](GroundTexture &tex) {
        for (GLuint *id : {&tex.id, &tex.normal, &tex.specular})
            if (*id)
                glDeleteTextures(1, id);
    };
    for (int k = 0; k < g.blocks * g.blocks; k++)
        drop(g.block[k]);
    for (GroundLevel &L : g.levels)
        for (GroundTexture &s : L.slots)
            drop(s);
    for (GLuint &id : g.normal_texture)
        if (id)
            glDeleteTextures(1, &id);
    for (GLuint &id : g.surface_texture)
        if (id)
            glDeleteTextures(1, &id);
    for (int k = 0; k < g.source.decal_count; k++)
        if (g.decal_texture[k])
            glDeleteTextures(1, &g.decal_texture[k]);
    for (GLuint &id : g.shading_texture)
        if (id)
            glDeleteTextures(1, &id);
    if (g.framebuffer)
        glDeleteFramebuffersEXT(1, &g.framebuffer);
    for (Image &img : g.flat)
        image_free(img);
    free(g.decals);
    free(g.decal_texture);
    free(g.decal_normal);
    free(g.decal_specular);
    free(g.shading);
    free(g.normals);
    free(g.baked);
    free(g.baked_light);
    free(g.scratch);
    free(g.split);
    free(g.quarters);
    free(g.vertices);
    free(g.bucket_first);
    memset(&g, 0, sizeof g);
}

// ---------------------------------------------------------------------------
// [compose]
// ---------------------------------------------------------------------------
namespace {

// The region's square in the unit quad the composing view shows (-1..1).
struct QuadMap {
    float x0, z0, scale; // world ft of the region's corner, and 2 / its side
    float x(float wx) const { return -1.0f + (wx - x0) * scale; }
    float y(float wz) const { return -1.0f + (wz - z0) * scale; }
};

// Draws the region into the current colour buffer's lower-left M x M.
// Puts back what composing changed.
void compose_end()
{
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
}

// What one drawing pass lays into a texture.
enum ComposePass { PASS_COLOUR, PASS_NORMAL, PASS_SPECULAR };

// A quad over the whole region showing the region's part of chunk texture
// `chunks` (shading or ground normals).
// The chunk that holds region r (its index), and the region's corners in
// that chunk's texture coordinates.
int chunk_of(const Ground &g, const GroundRegion &r, float *s0, float *s1, float *t0, float *t1)
{
    const int i0 = 2 * r.tile_x, j0 = 2 * r.tile_z;
    // Regions are aligned to their size (at most 128 samples), so the chunk
    // whose core holds the first sample holds the whole region with the
    // neighbours its bilinear samples read.
    const int cx = clampi(i0 / GROUND_SHADING_CORE, 0, g.chunks - 1);
    const int cz = clampi(j0 / GROUND_SHADING_CORE, 0, g.chunks - 1);
    const float inv = 1.0f / GROUND_SHADING_CHUNK;
    *s0 = (i0 - chunk_origin(cx) + 0.5f) * inv;
    *s1 = *s0 + 2 * r.tiles * inv;
    *t0 = (j0 - chunk_origin(cz) + 0.5f) * inv;
    *t1 = *t0 + 2 * r.tiles * inv;
    return cz * g.chunks + cx;
}

void chunk_quad(const Ground &g, const GroundRegion &r, const GLuint *chunks)
{
    float s0, s1, t0, t1;
    glBindTexture(GL_TEXTURE_2D, chunks[chunk_of(g, r, &s0, &s1, &t0, &t1)]);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0); glVertex3f(-1.0f, -1.0f, -1.0f);
    glTexCoord2f(s1, t0); glVertex3f(1.0f, -1.0f, -1.0f);
    glTexCoord2f(s1, t1); glVertex3f(1.0f, 1.0f, -1.0f);
    glTexCoord2f(s0, t1); glVertex3f(-1.0f, 1.0f, -1.0f);
    glEnd();
}

// Every decal touching region r that has a texture in `textures` (colour,
// normal or specular maps), by the blending and program already set.
void decals_draw(const Ground &g, const QuadMap &map, const GroundRegion &r, const GLuint *textures)
{
    const Terrain &t = *g.terrain;
    const float rx1 = map.x0 + r.tiles * t.tile_size, rz1 = map.z0 + r.tiles * t.tile_size;
    for (int k = 0; k < g.source.decal_count; k++) {
        const GroundDecal &d = g.decals[k];
        if (!textures[k] || !ground_decal_touches(d, map.x0, map.z0, rx1, rz1))
            continue;
        // The decal's axes, full length; its corner at texture (0, 0).
        const float ax = 2.0f * d.cos_angle * d.half[0], az = 2.0f * d.sin_angle * d.half[0];
        const float bx = -2.0f * d.sin_angle * d.half[1], bz = 2.0f * d.cos_angle * d.half[1];
        const float ox = d.x - 0.5f * (ax + bx), oz = d.z - 0.5f * (az + bz);
        // One driver draws large quads into textures wrongly: pieces of at
        // most 256 pixels.
        int pieces = 1;
        if (g.split_decals) {
            const float pixels = 2.0f * (d.half[0] > d.half[1] ? d.half[0] : d.half[1]) * map.scale * 0.5f * g.size;
            if (pixels > 256.0f)
                for (pieces = 2; pixels / pieces > 256.0f; pieces *= 2) {
                }
        }
        glBindTexture(GL_TEXTURE_2D, textures[k]);
        glBegin(GL_QUADS);
        const float step = 1.0f / pieces;
        for (int pv = 0; pv < pieces; pv++)
            for (int pu = 0; pu < pieces; pu++) {
                const float u[4] = {pu * step, (pu + 1) * step, (pu + 1) * step, pu * step};
                const float v[4] = {pv * step, pv * step, (pv + 1) * step, (pv + 1) * step};
                for (int c = 0; c < 4; c++) {
                    glTexCoord2f(u[c], v[c]);
                    glVertex3f(map.x(ox + ax * u[c] + bx * v[c]), map.y(oz + az * u[c] + bz * v[c]), -1.0f);
                }
            }
        glEnd();
    }
}

// Draws one pass of the region into the current colour buffer's lower-left
// M x M.
void compose_draw(Ground &g, const GroundRegion &r, ComposePass pass)
{
    const Terrain &t = *g.terrain;
    glViewport(0, 0, g.size, g.size);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    const QuadMap map{r.tile_x * t.tile_size, r.tile_z * t.tile_size, 2.0f / (r.tiles * t.tile_size)};
    if (pass != PASS_COLOUR) {
        // Companions: the ground's normals with the decals' normal maps
        // bent onto them, or no specular light (exponent 128) under the
        // decals' specular maps.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        if (pass == PASS_NORMAL) {
            chunk_quad(g, r, g.normal_texture);
            // The decals' normals go through the terrain-normals program,
            // which reads the ground's normal under each texel on unit 1:
            // texture matrix 1 maps the quad's -1..1 onto the region there.
            float s0, s1, t0, t1;
            const GLuint base = g.normal_texture[chunk_of(g, r, &s0, &s1, &t0, &t1)];
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, base);
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
            glTranslatef(0.5f * (s0 + s1), 0.5f * (t0 + t1), 0.0f);
            glScalef(0.5f * (s1 - s0), 0.5f * (t1 - t0), 1.0f);
            glActiveTexture(GL_TEXTURE0);
            program_use(g.gl->shaders, PROGRAM_TERRAIN_NORMALS);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            decals_draw(g, map, r, g.decal_normal);
            program_use(g.gl->shaders, PROGRAM_FIXED);
            glActiveTexture(GL_TEXTURE1);
            glLoadIdentity();
            glBindTexture(GL_TEXTURE_2D, 0);
            glActiveTexture(GL_TEXTURE0);
            glMatrixMode(GL_MODELVIEW);
        } else {
            glDisable(GL_TEXTURE_2D);
            glColor4f(0.0f, 1.0f, 1.0f, 1.0f);
            glBegin(GL_QUADS);
            glVertex3f(-1.0f, -1.0f, -1.0f);
            glVertex3f(1.0f, -1.0f, -1.0f);
            glVertex3f(1.0f, 1.0f, -1.0f);
            glVertex3f(-1.0f, 1.0f, -1.0f);
            glEnd();
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            glEnable(GL_TEXTURE_2D);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            decals_draw(g, map, r, g.decal_specular);
        }
        glDisable(GL_BLEND);
        compose_end();
        return;
    }

    // One quad per tile with its surface's picture.
    const float step = 2.0f / r.tiles;
    int bound = -1;
    bool open = false;
    // Quads with a surface's picture: a new batch only when the picture
    // changes or none is open.
    auto quads_of = [&](int surface) {
        if (open && surface == bound)
            return;
        if (open)
            glEnd();
        if (surface != bound)
            glBindTexture(GL_TEXTURE_2D, g.surface_texture[surface]);
        glBegin(GL_QUADS);
        open = true;
        bound = surface;
    };
    for (int z = 0; z < r.tiles; z++) {
        const float y0 = -1.0f + z * step, y1 = y0 + step;
        for (int x = 0; x < r.tiles; x++) {
            quads_of(terrain_tile_surface(t, r.tile_x + x, r.tile_z + z));
            const float x0 = -1.0f + x * step, x1 = x0 + step;
            glTexCoord2f(0, 0); glVertex3f(x0, y0, -1.0f);
            glTexCoord2f(1, 0); glVertex3f(x1, y0, -1.0f);
            glTexCoord2f(1, 1); glVertex3f(x1, y1, -1.0f);
            glTexCoord2f(0, 1); glVertex3f(x0, y1, -1.0f);
        }
    }
    if (open)
        glEnd();
    open = false;

    // Edges between surfaces: over the half tile next to each edge the
    // neighbour's picture by an alpha from 1/2 at the edge to 0 inside
    // (ground_compose.h), edge by edge as the CPU compositor lays them.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (int z = 0; z < r.tiles; z++) {
        const int row = r.tile_z + z;
        const float y0 = -1.0f + z * step;
        for (int x = 0; x < r.tiles; x++) {
            const int col = r.tile_x + x;
            const int own = terrain_tile_surface(t, col, row);
            const float x0 = -1.0f + x * step;
            for (int e = 0; e < GROUND_EDGES; e++) {
                const int dx = GROUND_EDGE_STEP[e][0], dz = GROUND_EDGE_STEP[e][1];
                const int other = terrain_tile_surface(t, col + dx, row + dz);
                if (other == own)
                    continue;
                // The half tile in tile coordinates (u, v), and the alpha at its corners.
                const float u0 = dx > 0 ? 0.5f : 0.0f, u1 = dx < 0 ? 0.5f : 1.0f;
                const float v0 = dz > 0 ? 0.5f : 0.0f, v1 = dz < 0 ? 0.5f : 1.0f;
                auto alpha = [&](float u, float v) {
                    return dx < 0 ? 0.5f - u : dx > 0 ? u - 0.5f : dz < 0 ? 0.5f - v : v - 0.5f;
                };
                quads_of(other);
                const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
                for (int c = 0; c < 4; c++) {
                    glColor4f(1.0f, 1.0f, 1.0f, alpha(us[c], vs[c]));
                    glTexCoord2f(us[c], vs[c]);
                    glVertex3f(x0 + us[c] * step, y0 + vs[c] * step, -1.0f);
                }
            }
        }
    }
    if (open)
        glEnd();
    open = false;
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_BLEND);

    // Decals over the surfaces, by their alpha.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    decals_draw(g, map, r, g.decal_texture);

    // Shading multiplied in twice over: 128 keeps the colour. With shader
    // maps the light comes from the normal maps instead.
    if (!g.shader_maps) {
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        chunk_quad(g, r, g.shading_texture);
    }
    compose_end();
}

// Draws one pass into texture id by the method in use; false when the
// framebuffer would not take it.
bool compose_pass(Ground &g, const GroundRegion &r, GLuint id, ComposePass pass)
{
    bool ok = true;
    if (g.method == GROUND_FRAMEBUFFER) {
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, g.framebuffer);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, id, 0);
        const GLenum status = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            message_printf("Framebuffer error %x", (unsigned)status);
            ok = false;
        } else {
            compose_draw(g, r, pass);
        }
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        if (ok && g.mipmaps) {
            glBindTexture(GL_TEXTURE_2D, id);
            glGenerateMipmapEXT(GL_TEXTURE_2D);
        }
    } else {
        compose_draw(g, r, pass);
        glBindTexture(GL_TEXTURE_2D, id);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, g.size, g.size);
        if (g.mipmaps && !g.gl->caps.generate_mipmap && g.gl->caps.framebuffer_objects)
            glGenerateMipmapEXT(GL_TEXTURE_2D);
    }
    return ok;
}

// Composes region r into texture tex (and its companions with shader maps)
// by the method in use; false when the framebuffer would not take it.
bool compose(Ground &g, const GroundRegion &r, const GroundTexture &tex)
{
    if (g.method == GROUND_TEXSUBIMAGE) {
        ground_compose(g.source, r, g.size, g.scratch);
        glBindTexture(GL_TEXTURE_2D, tex.id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g.size, g.size, GL_RGB, GL_UNSIGNED_BYTE, g.scratch);
        if (g.mipmaps && !g.gl->caps.generate_mipmap && g.gl->caps.framebuffer_objects)
            glGenerateMipmapEXT(GL_TEXTURE_2D);
        return true;
    }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    bool ok = compose_pass(g, r, tex.id, PASS_COLOUR);
    if (ok && g.shader_maps)
        ok = compose_pass(g, r, tex.normal, PASS_NORMAL) && compose_pass(g, r, tex.specular, PASS_SPECULAR);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    return ok;
}

} // namespace

// ---------------------------------------------------------------------------
// [update]
// ---------------------------------------------------------------------------
void ground_mark_dirty(Ground &g, const TerrainRect &rect)
{
    if (!g.gl)
        return;
    const Terrain &t = *g.terrain;
    const int last = t.samples - 1;
    // The light of a sample reads its neighbours: one more on every side.
    const int i0 = clampi(rect.i0 - 1, 0, last), j0 = clampi(rect.j0 - 1, 0, last);
    const int i1 = clampi(rect.i1 + 1, 0, last), j1 = clampi(rect.j1 + 1, 0, last);
    relight(g, i0, j0, i1, j1);
    if (g.shader_maps)
        encode_normals(g, i0, j0, i1, j1);
    for (int cz = 0; cz < g.chunks; cz++)
        for (int cx = 0; cx < g.chunks; cx++) {
            chunk_upload(g, g.shading, g.shading_texture, cx, cz, i0, j0, i1, j1);
            if (g.shader_maps)
                chunk_upload(g, g.normals, g.normal_texture, cx, cz, i0, j0, i1, j1);
        }
    // Tiles whose picture reads these samples (shading is sampled between
    // neighbours, so a sample on a tile edge touches both tiles).
    const int tx0 = clampi((i0 - 1) / 2, 0, t.tiles - 1), tz0 = clampi((j0 - 1) / 2, 0, t.tiles - 1);
    const int tx1 = clampi((i1 + 1) / 2, 0, t.tiles - 1), tz1 = clampi((j1 + 1) / 2, 0, t.tiles - 1);
    for (int bz = tz0 / g.block_tiles; bz <= tz1 / g.block_tiles; bz++)
        for (int bx = tx0 / g.block_tiles; bx <= tx1 / g.block_tiles; bx++) {
            GroundTexture &b = g.block[bz * g.blocks + bx];
            if (b.state == 0)
                b.state = g.frame;
        }
    for (int l = 0; l < GROUND_LEVELS; l++) {
        GroundLevel &L = g.levels[l];
        if (!L.used)
            continue;
        for (int k = 0; k < GROUND_WINDOW_SLOTS; k++) {
            if (L.holds_x[k] < 0 || !L.rendered[k] || L.slots[k].state != 0)
                continue;
            const int x0 = L.holds_x[k] << l, z0 = L.holds_z[k] << l, side = 1 << l;
            if (x0 <= tx1 && x0 + side > tx0 && z0 <= tz1 && z0 + side > tz0)
                L.slots[k].state = g.frame;
        }
    }
}

int ground_update_textures(Ground &g, const float eye[3])
{
    g.composed = 0;
    if (!g.gl)
        return 0;
    const Terrain &t = *g.terrain;
    g.frame = g.frame == 0x7fffffff ? 1 : g.frame + 1;

    // Blocks that must be there before drawing.
    for (int k = 0; k < g.blocks * g.blocks; k++)
        if (g.block[k].state == -1) {
            compose(g, block_region(g, k), g.block[k]);
            g.block[k].state = 0;
            g.composed++;
        }

    // The windows follow the camera.
    const double inv_tile = 1.0 / t.tile_size;
    g.camera_tile[0] = clampi((int)std::floor(clampd(eye[0] * inv_tile, -1.0, t.tiles)), 0, t.tiles - 1);
    g.camera_tile[1] = clampi((int)std::floor(clampd(eye[2] * inv_tile, -1.0, t.tiles)), 0, t.tiles - 1);
    for (int l = GROUND_LEVELS - 1; l >= 0; l--) {
        GroundLevel &L = g.levels[l];
        if (!L.used)
            continue;
        const int top = L.count > GROUND_WINDOW ? L.count - GROUND_WINDOW : 0;
        L.x0 = clampi((g.camera_tile[0] >> l) - GROUND_WINDOW / 2, 0, top);
        L.z0 = clampi((g.camera_tile[1] >> l) - GROUND_WINDOW / 2, 0, top);
        for (int z = L.z0; z < L.z0 + GROUND_WINDOW && z < L.count; z++)
            for (int x = L.x0; x < L.x0 + GROUND_WINDOW && x < L.count; x++) {
                const int slot = (x & 3) + 4 * (z & 3);
                if (L.holds_x[slot] != x || L.holds_z[slot] != z) {
                    L.holds_x[slot] = x;
                    L.holds_z[slot] = z;
                    L.rendered[slot] = false;
                    L.slots[slot].state = 0;
                }
            }
    }

    // The first texture of the windows not yet composed, coarse levels first.
    for (int l = GROUND_LEVELS - 1; l >= 0; l--) {
        GroundLevel &L = g.levels[l];
        if (!L.used)
            continue;
        for (int z = L.z0; z < L.z0 + GROUND_WINDOW && z < L.count; z++)
            for (int x = L.x0; x < L.x0 + GROUND_WINDOW && x < L.count; x++) {
                const int slot = (x & 3) + 4 * (z & 3);
                if (L.rendered[slot])
                    continue;
                if (compose(g, level_region(g, l, slot), L.slots[slot]))
                    L.rendered[slot] = true;
                L.slots[slot].state = 0;
                g.composed++;
                g.gl->stats.ground_tiles += g.composed;
                return g.composed;
            }
    }

    // Else the oldest change.
    GroundTexture *oldest = nullptr;
    GroundRegion region{0, 0, 0};
    for (int k = 0; k < g.blocks * g.blocks; k++)
        if (g.block[k].state > 0 && (!oldest || g.block[k].state < oldest->state)) {
            oldest = &g.block[k];
            region = block_region(g, k);
        }
    for (int l = 0; l < GROUND_LEVELS; l++)
        for (int k = 0; k < GROUND_WINDOW_SLOTS; k++) {
            GroundTexture &s = g.levels[l].slots[k];
            if (g.levels[l].used && s.state > 0 && (!oldest || s.state < oldest->state)) {
                oldest = &s;
                region = level_region(g, l, k);
            }
        }
    if (oldest) {
        compose(g, region, *oldest);
        oldest->state = 0;
        g.composed++;
    }
    g.gl->stats.ground_tiles += g.composed;
    return g.composed;
}

// ---------------------------------------------------------------------------
// [mesh]
// ---------------------------------------------------------------------------
namespace {

// Node side in cells at `level`.
int node_cells(const Terrain &t, int level) { return (t.samples - 1) >> level; }

long long node_index(int level, int j, int k) { return terrain_lod_index(level, j, k); }

// The level whose nodes span a block: coarser nodes are always split.
int root_level(const Ground &g)
{
    int r = g.terrain->n;
    for (int tiles = 1; tiles < g.block_tiles; tiles <<= 1)
        r--;
    return r < 0 ? 0 : r;
}

struct Refiner {
    Ground &g;
    const Terrain &t;
    double ex, ey, ez; // eye, ft

    void visit(int level, int j, int k)
    {
        if (level >= t.n)
            return;
        unsigned char &split = g.split[node_index(level, j, k)];
        if (!split) {
            const int c = node_cells(t, level);
            const double x = (j + 0.5) * c * t.cell_size, z = (k + 0.5) * c * t.cell_size;
            const double y = terrain_sample(t, j * c + c / 2, k * c + c / 2);
            const double d2 = (x - ex) * (x - ex) + (y - ey) * (y - ey) + (z - ez) * (z - ez);
            if (terrain_lod_error(t.lod, level, j, k) > d2)
                split = 1;
        }
        if (!split)
            return;
        for (int q = 0; q < 4; q++)
            visit(level + 1, 2 * j + (q & 1), 2 * k + (q >> 1));
    }
};

void refine(Ground &g, const float eye[3])
{
    const Terrain &t = *g.terrain;
    const int n = t.n;
    memset(g.split, 0, (size_t)terrain_lod_node_count(n));
    const int root = root_level(g);
    for (int i = 0; i < root; i++)
        memset(g.split + node_index(i, 0, 0), 1, (size_t)1 << (2 * i));
    // Full detail around the camera, at least four nodes wide on every level.
    const double cx = eye[0] * t.inv_cell_size, cz = eye[2] * t.inv_cell_size;
    for (int i = 0; i < n; i++) {
        const int side = 1 << i, c = node_cells(t, i);
        const int nj = clampi((int)std::floor(clampd(cx / c, -1.0, side)), 0, side - 1);
        const int nk = clampi((int)std::floor(clampd(cz / c, -1.0, side)), 0, side - 1);
        for (int k = clampi(nk - 2, 0, side - 1); k <= clampi(nk + 2, 0, side - 1); k++)
            for (int j = clampi(nj - 2, 0, side - 1); j <= clampi(nj + 2, 0, side - 1); j++)
                g.split[node_index(i, j, k)] = 1;
    }
    Refiner r{g, t, eye[0], eye[1], eye[2]};
    r.visit(0, 0, 0);
    // Neighbours differ by one level at most: a split node's edge
    // neighbours must exist, so their parents split too.
    for (int i = n - 1; i >= 1; i--) {
        const int side = 1 << i;
        const unsigned char *row = g.split + node_index(i, 0, 0);
        for (int k = 0; k < side; k++)
            for (int j = 0; j < side; j++) {
                if (!row[k * side + j])
                    continue;
                const int nb[4][2] = {{j - 1, k}, {j + 1, k}, {j, k - 1}, {j, k + 1}};
                for (const auto &p : nb)
                    if (p[0] >= 0 && p[1] >= 0 && p[0] < side && p[1] < side)
                        g.split[node_index(i - 1, p[0] >> 1, p[1] >> 1)] = 1;
            }
    }
}

// Node (j, k) of `level` is drawn or split: its parent is split.
bool node_present(const Ground &g, int level, int j, int k)
{
    const int side = 1 << level;
    if (j < 0 || k < 0 || j >= side || k >= side)
        return false;
    return level == 0 || g.split[node_index(level - 1, j >> 1, k >> 1)];
}

// Node (j, k) of `level` exists and is split into children.
bool node_split(const Ground &g, int level, int j, int k)
{
    return level < g.terrain->n && node_present(g, level, j, k) && g.split[node_index(level, j, k)];
}

// The texture bucket for the quarter of cells [qx, qx + h) x [qz, qz + h):
// the finest composed level texture holding it, else its block.
int quarter_bucket(const Ground &g, int qx, int qz, int h)
{
    const int tx = qx >> 1, tz = qz >> 1;
    for (int l = 0; l < GROUND_LEVELS; l++) {
        const GroundLevel &L = g.levels[l];
        if (!L.used || (2 << l) < h)
            continue;
        const int x = tx >> l, z = tz >> l;
        if (x < L.x0 || z < L.z0 || x >= L.x0 + GROUND_WINDOW || z >= L.z0 + GROUND_WINDOW)
            continue;
        const int slot = (x & 3) + 4 * (z & 3);
        if (L.rendered[slot] && L.holds_x[slot] == x && L.holds_z[slot] == z)
            return g.blocks * g.blocks + l * GROUND_WINDOW_SLOTS + slot;
    }
    return (tz / g.block_tiles) * g.blocks + tx / g.block_tiles;
}

void quarters_grow(Ground &g)
{
    const int capacity = g.quarter_capacity * 2;
    GroundQuarter *q = (GroundQuarter *)mem_alloc(sizeof(GroundQuarter) * (size_t)capacity);
    memcpy(q, g.quarters, sizeof(GroundQuarter) * (size_t)g.quarter_count);
    free(g.quarters);
    free(g.vertices);
    g.quarters = q;
    g.vertices = (GroundVertex *)mem_alloc(sizeof(GroundVertex) * GROUND_QUARTER_VERTICES * (size_t)capacity);
    g.quarter_capacity = capacity;
    log_printf("Ground mesh room grown to %d patch quarters\n", capacity);
}

struct Collector {
    Ground &g;
    const Terrain &t;
    double ex, ez; // eye in cells

    void emit(int level, int j, int k)
    {
        const int c = node_cells(t, level);
        if (level < t.n && g.split[node_index(level, j, k)]) {
            // Nearest quadrant first, so near ground hides far ground early.
            const int qx = ex >= (j + 0.5) * c ? 1 : 0, qz = ez >= (k + 0.5) * c ? 1 : 0;
            const int order[4][2] = {{qx, qz}, {1 - qx, qz}, {qx, 1 - qz}, {1 - qx, 1 - qz}};
            for (const auto &o : order)
                emit(level + 1, 2 * j + o[0], 2 * k + o[1]);
            return;
        }
        for (int q = 0; q < 4; q++) {
            if (g.quarter_count == g.quarter_capacity)
                quarters_grow(g);
            const int h = c / 2, sx = q & 1, sz = q >> 1;
            GroundQuarter &out = g.quarters[g.quarter_count++];
            out.level = level;
            out.j = j;
            out.k = k;
            out.q = q;
            out.bucket = quarter_bucket(g, j * c + sx * h, k * c + sz * h, h);
            out.finer = (node_split(g, level, j, k + (sz ? 1 : -1)) ? 1 : 0) |
                        (node_split(g, level, j + (sx ? 1 : -1), k) ? 2 : 0);
        }
    }
};

// Height of the midpoint of a node's edge: the samples' own, or on the line
// between the edge's corners when the neighbour across is coarser.
float edge_height(const Ground &g, int level, int nj, int nk, int mx, int mz, int ax, int az, int bx, int bz)
{
    const Terrain &t = *g.terrain;
    const int side = 1 << level;
    if (nj >= 0 && nk >= 0 && nj < side && nk < side && !node_present(g, level, nj, nk))
        return 0.5f * (terrain_sample(t, ax, az) + terrain_sample(t, bx, bz));
    return terrain_sample(t, mx, mz);
}

void vertex(GroundVertex &v, const Terrain &t, int cx, int cz, float h, float rx, float rz, float inv_side)
{
    v.x = cx * t.cell_size;
    v.y = h;
    v.z = cz * t.cell_size;
    v.s = (cx * 0.5f - rx) * inv_side;
    v.t = (cz * 0.5f - rz) * inv_side;
    v.rgba[0] = v.rgba[1] = v.rgba[2] = v.rgba[3] = 255;
}

// The bucket's region in tiles: origin and side.
void bucket_region(const Ground &g, int bucket, float &x0, float &z0, float &side)
{
    const int blocks = g.blocks * g.blocks;
    if (bucket < blocks) {
        x0 = (float)((bucket % g.blocks) * g.block_tiles);
        z0 = (float)((bucket / g.blocks) * g.block_tiles);
        side = (float)g.block_tiles;
        return;
    }
    const int l = (bucket - blocks) / GROUND_WINDOW_SLOTS, slot = (bucket - blocks) % GROUND_WINDOW_SLOTS;
    x0 = (float)(g.levels[l].holds_x[slot] << l);
    z0 = (float)(g.levels[l].holds_z[slot] << l);
    side = (float)(1 << l);
}

// The triangles of quarter q about the node's centre: two, and one more
// for each edge whose neighbour is finer, which meets that neighbour's
// children at their edge's midpoint (so no vertex of one patch lies on an
// edge of another). Returns the vertices written.
int quarter_vertices(const Ground &g, const GroundQuarter &q, GroundVertex *out)
{
    const Terrain &t = *g.terrain;
    const int c = node_cells(t, q.level), h = c / 2;
    const int x0 = q.j * c, z0 = q.k * c, ox = x0 + h, oz = z0 + h;
    const int sx = q.q & 1, sz = q.q >> 1;
    const int cx = x0 + sx * c, cz = z0 + sz * c; // the quarter's outer corner
    // The midpoint on the edge along x (at the corner's z) and along z.
    const float hx = edge_height(g, q.level, q.j, q.k + (sz ? 1 : -1), ox, cz, x0, cz, x0 + c, cz);
    const float hz = edge_height(g, q.level, q.j + (sx ? 1 : -1), q.k, cx, oz, cx, z0, cx, z0 + c);
    float rx, rz, side;
    bucket_region(g, q.bucket, rx, rz, side);
    const float inv = 1.0f / side;
    GroundVertex o, a, corner, b;
    vertex(o, t, ox, oz, terrain_sample(t, ox, oz), rx, rz, inv);
    vertex(a, t, ox, cz, hx, rx, rz, inv);
    vertex(corner, t, cx, cz, terrain_sample(t, cx, cz), rx, rz, inv);
    vertex(b, t, cx, oz, hz, rx, rz, inv);
    // The fan o: a, (between a and corner), corner, (between corner and b),
    // b; turned to face up. A point between takes the height the finer
    // neighbour's child gives it: on the line between its ends.
    GroundVertex fan[5];
    int n = 0;
    fan[n++] = a;
    if (q.finer & 1)
        vertex(fan[n++], t, (ox + cx) / 2, cz, 0.5f * (a.y + corner.y), rx, rz, inv);
    fan[n++] = corner;
    if (q.finer & 2)
        vertex(fan[n++], t, cx, (oz + cz) / 2, 0.5f * (corner.y + b.y), rx, rz, inv);
    fan[n++] = b;
    const bool flip = ((a.z - o.z) * (corner.x - o.x) - (a.x - o.x) * (corner.z - o.z)) < 0.0f;
    int w = 0;
    for (int k = 0; k + 1 < n; k++) {
        out[w++] = o;
        out[w++] = flip ? fan[k + 1] : fan[k];
        out[w++] = flip ? fan[k] : fan[k + 1];
    }
    return w;
}

int quarter_vertex_count(const GroundQuarter &q)
{
    return 6 + 3 * ((q.finer & 1) + ((q.finer >> 1) & 1));
}

const GroundTexture &bucket_texture(const Ground &g, int bucket)
{
    const int blocks = g.blocks * g.blocks;
    if (bucket < blocks)
        return g.block[bucket];
    const int l = (bucket - blocks) / GROUND_WINDOW_SLOTS, slot = (bucket - blocks) % GROUND_WINDOW_SLOTS;
    return g.levels[l].slots[slot];
}

} // namespace

void ground_draw(Ground &g, const float eye[3])
{
    g.triangles = 0;
    if (!g.gl)
        return;
    const Terrain &t = *g.terrain;
    refine(g, eye);
    g.quarter_count = 0;
    Collector col{g, t, eye[0] * t.inv_cell_size, eye[2] * t.inv_cell_size};
    col.emit(0, 0, 0);

    // Quarters grouped by texture, nearest first within each.
    memset(g.bucket_first, 0, sizeof(int) * (size_t)(g.buckets + 1));
    for (int k = 0; k < g.quarter_count; k++)
        g.bucket_first[g.quarters[k].bucket + 1] += quarter_vertex_count(g.quarters[k]);
    for (int b = 0; b < g.buckets; b++)
        g.bucket_first[b + 1] += g.bucket_first[b];
    for (int k = 0; k < g.quarter_count; k++) {
        const GroundQuarter &q = g.quarters[k];
        g.bucket_first[q.bucket] += quarter_vertices(g, q, g.vertices + g.bucket_first[q.bucket]);
    }
    for (int b = g.buckets; b > 0; b--)
        g.bucket_first[b] = g.bucket_first[b - 1];
    g.bucket_first[0] = 0;

    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    if (g.shader_maps)
        program_use(g.gl->shaders, PROGRAM_TERRAIN);
    if (g.vertex_arrays) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(GroundVertex), &g.vertices[0].x);
        glTexCoordPointer(2, GL_FLOAT, sizeof(GroundVertex), &g.vertices[0].s);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GroundVertex), g.vertices[0].rgba);
    }
    for (int b = 0; b < g.buckets; b++) {
        const int first = g.bucket_first[b], count = g.bucket_first[b + 1] - g.bucket_first[b];
        if (count == 0)
            continue;
        const GroundTexture &tex = bucket_texture(g, b);
        if (g.shader_maps) {
            glActiveTexture(GL_TEXTURE2);
            glBindTexture(GL_TEXTURE_2D, tex.specular);
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, tex.normal);
            glActiveTexture(GL_TEXTURE0);
        }
        glBindTexture(GL_TEXTURE_2D, tex.id);
        g.gl->stats.texture_changes++;
        if (g.vertex_arrays) {
            glDrawArrays(GL_TRIANGLES, first, count);
        } else {
            glBegin(GL_TRIANGLES);
            for (int v = first; v < first + count; v++) {
                const GroundVertex &p = g.vertices[v];
                glColor4ubv(p.rgba);
                glTexCoord2f(p.s, p.t);
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
        }
    }
    if (g.vertex_arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    if (g.shader_maps) {
        program_use(g.gl->shaders, PROGRAM_FIXED);
        for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE1}) {
            glActiveTexture(unit);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    g.triangles = g.bucket_first[g.buckets] / 3;
    g.gl->stats.ground_polygons += g.triangles;
}

void ground_look(const float eye[3], float yaw, float pitch, float fov, float aspect, float near_plane,
                 float far_plane)
{
    const double top = near_plane * std::tan(fov * PI_D / 360.0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-top * aspect, top * aspect, -top, top, near_plane, far_plane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotated(pitch * 180.0 / PI_D, 1.0, 0.0, 0.0);
    glRotated(-yaw * 180.0 / PI_D, 0.0, 1.0, 0.0);
    glTranslated(-eye[0], -eye[1], -eye[2]);
}
