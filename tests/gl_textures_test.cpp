// Textures and models on the GL side: every stock texture and model loads
// with no message; the cache shares by name (with and without "!", across
// letter case with a warning) and purges by generation; level skipping and
// texture memory; which textures are opaque; plain clamping's border
// colour; animations upload only when their image changes; companion maps
// are found quietly; model drawing counts, level of detail and the glow
// material.
#include "gl_fixture.h"
#include "render/gl_model.h"
#include "render/gl_texture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

bool ends_with(const char *s, const char *tail) {
    size_t n = std::strlen(s), t = std::strlen(tail);
    return n >= t && std::strcmp(s + n - t, tail) == 0;
}

class GlTextures : public GlTest {
  protected:
    ImageStore *images = nullptr;
    TextureCache *cache = nullptr;
    ShaderTable shaders{};
    std::string home;

    void SetUp() override {
        GlTest::SetUp();
        home = test_home("gltex");
        images = new ImageStore;
        image_store_init(*images, image_reader_files());
        cache = new TextureCache;
        texture_cache_init(*cache, images, &caps);
    }
    void TearDown() override {
        texture_cache_free(*cache);
        image_store_free(*images);
        delete cache;
        delete images;
        shaders_release(shaders);
    }
    // A PNG in the home folder, reachable as "@name".
    void put_png(const char *name, int w, int h, int channels, const std::vector<unsigned char> &px) {
        ImageBytes b{};
        ASSERT_TRUE(png_encode(px.data(), w, h, channels, 8, (long)w * channels, nullptr, nullptr, 0, b));
        ASSERT_TRUE(write_file(home + "/quarrow/" + name, std::string((const char *)b.data, b.size)));
        image_bytes_free(b);
        file_reset();
    }
    static int messages_since(int seen) { return (message_ring().write_index - seen + MESSAGE_RING) % MESSAGE_RING; }
    static std::string last_message() {
        const MessageRing &r = message_ring();
        return r.lines[(r.write_index + MESSAGE_RING - 1) % MESSAGE_RING];
    }
    static GLint level_width(GLuint id, int level) {
        GLint w = 0;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        return w;
    }
};

// Every texture and model the stock data holds loads quietly: no warning,
// no failure. A track's own pictures other than its map (shading, shadows)
// are the track loader's, checked with the track.
TEST_F(GlTextures, EveryStockTextureAndModelLoadsWithoutAMessage) {
    ModelCache models;
    model_cache_init(models, image_reader_files(), file_list());
    int textures = 0, meshes = 0, lod_files = 0, lods_loaded = 0;
    for (const char *const *f = file_list(); f && *f; f++) {
        std::string name = std::string("@") + *f;
        bool model = ends_with(*f, ".jm") || ends_with(*f, ".jm.gz");
        bool picture = ends_with(*f, ".png") || ends_with(*f, ".ppm") || ends_with(*f, ".pgm") || ends_with(*f, ".seq");
        if (!model && !picture) continue;
        if (std::strncmp(*f, "tracks/", 7) == 0 && !ends_with(*f, "/map.png")) continue;
        // Level-of-detail files load with the model they belong to, as the game loads them.
        if (model && std::strstr(*f, "_lod")) {
            lod_files++;
            continue;
        }
        int seen = message_ring().write_index;
        if (model) {
            Model *m = model_load(models, name.c_str());
            EXPECT_NE(nullptr, m) << name;
            lods_loaded += m ? m->lod_count : 0;
            meshes++;
        } else {
            EXPECT_NE(0u, texture_load(*cache, name.c_str())) << name;
            textures++;
        }
        EXPECT_EQ(0, messages_since(seen)) << name << ": " << last_message();
    }
    EXPECT_GT(textures, 10);
    EXPECT_EQ(lod_files, lods_loaded);
    std::printf("%d stock textures, %d stock models with %d level-of-detail files\n", textures, meshes, lods_loaded);
    model_cache_free(models);
}

TEST_F(GlTextures, CacheSharesByNameAndPurgesOldGenerations) {
    std::vector<unsigned char> px(256 * 256 * 3, 90);
    put_png("big.png", 256, 256, 3, px);
    put_png("other.png", 256, 256, 3, px);
    images->skip_levels = 1;
    GLuint early = texture_load(*cache, "@other.png");  // generation 0: kept for good
    image_store_next_generation(*images);
    GLuint first = texture_load(*cache, "@big.png");
    ASSERT_NE(0u, first);
    EXPECT_EQ(128, level_width(first, 0));  // one level skipped: 256 -> 128
    long memory = cache->memory;
    EXPECT_GT(memory, 128 * 128 * 3);
    // "!" asks for full detail, but the first request decided: one entry.
    EXPECT_EQ(first, texture_load(*cache, "!@big.png"));
    EXPECT_EQ(2, cache->count);
    EXPECT_STREQ("@big.png", texture_name(*cache, first));
    int seen = message_ring().write_index;
    EXPECT_EQ(first, texture_load(*cache, "@BIG.png"));
    EXPECT_EQ(1, messages_since(seen));
    EXPECT_NE(std::string::npos, last_message().find("Warning: case mismatch on '@BIG.png'"));
    // A new generation that does not ask for it purges it; generation 0 stays.
    image_store_next_generation(*images);
    texture_load(*cache, "@other.png");
    EXPECT_EQ(0, cache->memory);  // nothing loaded for this generation yet
    texture_cache_purge(*cache);
    EXPECT_EQ(nullptr, texture_name(*cache, first));
    EXPECT_FALSE(glIsTexture(first));
    EXPECT_STREQ("@other.png", texture_name(*cache, early));
    // Loaded again, and counted in the new generation.
    GLuint again = texture_load(*cache, "@big.png");
    EXPECT_NE(0u, again);
    EXPECT_EQ(memory, cache->memory);
}

TEST_F(GlTextures, LevelSkipKeepsSmallTexturesWhole) {
    struct Case {
        int w, h, skip, want_w;
    } cases[] = {{512, 512, 3, 128}, {256, 64, 3, 256}, {256, 256, 0, 256}, {1, 1, 2, 1}};
    for (const Case &c : cases) {
        Image img{};
        image_make(img, c.w, c.h, 3);
        image_build_chain(img, false);
        GLuint id = texture_create(*cache, img, 0, c.skip);
        EXPECT_EQ(c.want_w, level_width(id, 0)) << c.w << "x" << c.h << " skip " << c.skip;
        image_free(img);
        glDeleteTextures(1, &id);
    }
}

// A texture is opaque without alpha or with every texel's alpha full; one
// texel short of full, or no texture, is not (nor an animated one: below).
TEST_F(GlTextures, OpaqueOnlyWithEveryTexelFull) {
    struct Case {
        int channels, short_texel;  // -1: every alpha 255
        bool opaque;
    } cases[] = {{3, -1, true}, {4, -1, true}, {4, 0, false}, {4, 37, false}};
    for (const Case &c : cases) {
        Image img{};
        image_make(img, 8, 8, c.channels);
        unsigned char *p = image_level(img, 0);
        std::memset(p, 255, (size_t)64 * c.channels);
        if (c.short_texel >= 0) p[4 * c.short_texel + 3] = 254;
        image_build_chain(img, false);
        GLuint id = texture_create(*cache, img, 0, 0);
        EXPECT_EQ(c.opaque, texture_opaque(*cache, id)) << c.channels << " channels, texel " << c.short_texel;
        image_free(img);
        glDeleteTextures(1, &id);
    }
    EXPECT_FALSE(texture_opaque(*cache, 0));
}

// Without clamp-to-edge, a clamped texture's border takes the colour of its
// edges and is sampled nearest; with it, no border is set.
TEST_F(GlTextures, PlainClampBorderIsTheEdgeColour) {
    Image img{};
    image_make(img, 4, 4, 3);
    unsigned char *p = image_level(img, 0);
    for (int i = 0; i < 16; i++) p[3 * i] = 200, p[3 * i + 1] = 100, p[3 * i + 2] = 50;
    image_build_chain(img, false);
    GlCaps old = caps;
    caps.clamp_to_edge = false;
    GLuint id = texture_create(*cache, img, 0, 0);
    float border[4] = {};
    GLint wrap = 0, filter = 0;
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_NEAR(200 / 255.0, border[0], 0.01);
    EXPECT_NEAR(100 / 255.0, border[1], 0.01);
    EXPECT_NEAR(50 / 255.0, border[2], 0.01);
    EXPECT_EQ(GL_CLAMP, wrap);
    EXPECT_EQ(GL_NEAREST_MIPMAP_NEAREST, filter);
    caps = old;
    GLuint edge = texture_create(*cache, img, TEXTURE_SINGLE_LEVEL, 0);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(GL_CLAMP_TO_EDGE, wrap);
    EXPECT_EQ(GL_LINEAR, filter);
    GLuint ids[2] = {id, edge};
    glDeleteTextures(2, ids);
    image_free(img);
}

// An animation's texture changes only when its step shows another image;
// a stopped animation stays; a non-looping one stays on its last step.
TEST_F(GlTextures, AnimationsUploadTheImageOfTheirStep) {
    const unsigned char colours[2][3] = {{250, 0, 0}, {0, 0, 250}};
    std::string seq = "ANIM1\n3 2 2 0\n0 1 1\n";
    for (int f = 0; f < 2; f++) {
        std::vector<unsigned char> px(4 * 4 * 3);
        for (int i = 0; i < 16; i++) std::memcpy(&px[3 * i], colours[f], 3);
        std::string name = "frame" + std::to_string(f) + ".png";
        put_png(name.c_str(), 4, 4, 3, px);
        seq += "PNG\n@" + name + "\n";
    }
    ASSERT_TRUE(write_file(home + "/quarrow/flash.seq", seq));
    file_reset();
    GLuint id = texture_load(*cache, "@flash.seq");
    ASSERT_NE(0u, id);
    ASSERT_EQ(1, cache->animation_count);
    // Its pictures have no alpha, but another step could have.
    EXPECT_FALSE(texture_opaque(*cache, id));
    auto red = [&] {
        unsigned char texel[4 * 4 * 3];
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texel);
        return texel[0] > 128;
    };
    EXPECT_TRUE(red());
    texture_animation_start(*cache, id, 100);
    texture_animation_update(*cache, 101);  // step 0
    EXPECT_TRUE(red());
    texture_animation_update(*cache, 102);  // step 1
    EXPECT_FALSE(red());
    texture_animation_update(*cache, 500);  // past the end: the last step
    EXPECT_FALSE(red());
    texture_animation_start(*cache, id, 500);
    texture_animation_stop(*cache, id);
    texture_animation_update(*cache, 500);
    EXPECT_FALSE(red());
}

// Companion maps come only with the programs, and a texture without them
// is looked up quietly.
TEST_F(GlTextures, CompanionMapsAreFoundQuietly) {
    std::vector<unsigned char> px(8 * 8 * 3, 128);
    put_png("skin.png", 8, 8, 3, px);
    put_png("skin_norm.png", 8, 8, 3, px);
    put_png("bike_spec.png", 8, 8, 3, px);
    EXPECT_EQ(0u, texture_companion(*cache, shaders, "@skin.png", nullptr, "_norm"));  // no programs
    ASSERT_TRUE(shaders_build(shaders, caps, glsl_programs()));
    int seen = message_ring().write_index;
    GLuint nmap = texture_companion(*cache, shaders, "@skin.png", "@bike.jm", "_norm");
    GLuint smap = texture_companion(*cache, shaders, "@skin.png", "@bike.jm", "_spec");
    EXPECT_NE(0u, nmap);
    EXPECT_STREQ("@skin_norm.png", texture_name(*cache, nmap));
    EXPECT_STREQ("@bike_spec.png", texture_name(*cache, smap));
    EXPECT_EQ(0u, texture_companion(*cache, shaders, "@plain.png", nullptr, "_norm"));
    EXPECT_EQ(0, messages_since(seen)) << last_message();
}

TEST_F(GlTextures, MissingTexturesGiveZeroAndThePatternServes) {
    images->verbosity = 1;
    int seen = message_ring().write_index;
    EXPECT_EQ(0u, texture_load(*cache, "@no/such.png"));
    EXPECT_EQ(1, messages_since(seen));
    EXPECT_NE(std::string::npos, last_message().find("Can't open texture \"@no/such.png\""));
    GLuint pattern = texture_missing(*cache);
    EXPECT_NE(0u, pattern);
    EXPECT_EQ(pattern, texture_missing(*cache));
    EXPECT_EQ(64, level_width(pattern, 0));
}

// ---------------------------------------------------------------------------
// Models
// ---------------------------------------------------------------------------
// A one-triangle sub-mesh facing +z.
Model *triangle_model(float mode, float size) {
    Model *m = (Model *)std::calloc(1, sizeof(Model));
    m->name = "triangle";
    m->vertex_count = 3;
    m->triangle_count = 1;
    m->material = mode;
    for (int k = 0; k < 4; k++) m->specular[k] = k == 1 ? 0.8f : 0.1f;  // green glow
    m->specular[3] = 1;
    m->positions = (float *)std::calloc(9, sizeof(float));
    m->normals = (float *)std::calloc(9, sizeof(float));
    m->tangents = (float *)std::calloc(9, sizeof(float));
    m->texcoords = (float *)std::calloc(6, sizeof(float));
    m->triangles = (int *)std::calloc(3, sizeof(int));
    const float p[9] = {-size, -size, 0, size, -size, 0, 0, size, 0};
    std::memcpy(m->positions, p, sizeof p);
    for (int i = 0; i < 3; i++) m->normals[3 * i + 2] = 1, m->tangents[3 * i] = 1, m->triangles[i] = i;
    return m;
}

class GlModels : public GlTest {
  protected:
    ShaderTable shaders{};
    RenderStats stats{};
    ModelDrawer drawer{};
    void SetUp() override {
        GlTest::SetUp();
        model_drawer_init(drawer, &shaders, &stats);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
    }
    void TearDown() override {
        model_drawer_free(drawer);
        shaders_release(shaders);
        glDisable(GL_LIGHTING);
    }
};

// A glow sub-mesh shows its own colour wherever the light comes from, and
// the scene's ambient light comes back after it.
TEST_F(GlModels, GlowIsItsColourWhateverTheLight) {
    const float white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    Model *m = triangle_model(MODEL_MODE_GLOW, 0.9f);
    const float pos[3] = {0, 0, 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, eye[3] = {0, 0, 5};
    for (float lz : {1.0f, -1.0f}) {
        const float light[4] = {0, 0, lz, 0};
        glLightfv(GL_LIGHT0, GL_POSITION, light);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        model_draw(drawer, *m, pos, rot, eye, nullptr, 0);
        EXPECT_TRUE(near_pixel(pixel(GL_TEST_SIZE / 2, GL_TEST_SIZE / 3), {26, 204, 26, 255}, 3)) << lz;
    }
    float ambient[4];
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
    EXPECT_FLOAT_EQ(drawer.scene_ambient[0], ambient[0]);
    EXPECT_EQ(2, stats.model_triangles);
    EXPECT_EQ(6, stats.model_vertices);
    model_free(m);
}

// Level of detail: a variant is taken from its switch distance on.
TEST_F(GlModels, FarObjectsDrawTheirSimplerVariants) {
    Model *m = triangle_model(8, 0.9f);
    Model *near16 = triangle_model(8, 0.5f), *far64 = triangle_model(8, 0.2f);
    m->lods[0] = ModelLod{16, near16};
    m->lods[1] = ModelLod{64, far64};
    m->lod_count = 2;
    const float pos[3] = {0, 0, 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct Case {
        float distance;
        bool big_corner_lit, small_lit;
    } cases[] = {{10, true, true}, {20, false, true}, {70, false, false}};
    const float light[4] = {0, 0, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    for (const Case &c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const float eye[3] = {0, 0, c.distance};
        model_draw(drawer, *m, pos, rot, eye, nullptr, 0);
        // (-0.7, -0.7) lies in the big triangle only; (0, -0.36) in the
        // middle one too, not in the smallest.
        EXPECT_EQ(c.big_corner_lit, pixel((int)(0.15 * GL_TEST_SIZE), (int)(0.15 * GL_TEST_SIZE)).a > 0) << c.distance;
        EXPECT_EQ(c.small_lit, pixel(GL_TEST_SIZE / 2, 20).a > 0) << c.distance;
    }
    // With a level origin (a bike's parts choosing as one), its distance
    // decides, not the object's own: 10 ft away, drawn as at 70.
    const float origin[3] = {0, 0, -60}, eye[3] = {0, 0, 10};
    drawer.lod_origin = origin;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    model_draw(drawer, *m, pos, rot, eye, nullptr, 0);
    EXPECT_EQ(0, pixel(GL_TEST_SIZE / 2, 20).a);
    drawer.lod_origin = nullptr;
    model_free(m);
}

}  // namespace
