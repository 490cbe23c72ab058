// The generator's texture and model writers read back by the game's readers,
// and every picture and model of the stock data loading without a message.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/files.h"
#include "render/image.h"
#include "render/model.h"
#include "tests/render_files.h"
#include "tests/test_files.h"
#include "tools/datagen/media.h"

namespace {

// Draws n bytes from a Mersenne Twister seeded with `seed`, keeping the low eight bits of each
// draw, so a given seed always yields the same pixels and a failing case repeats exactly.
std::vector<uint8_t> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (uint8_t &b : out) b = (uint8_t)(rng() & 255);
    return out;
}

// Decodes model text as if it were read from "@written.jm"; a decode failure is recorded with the
// reader's error text, and a returned model is the caller's to release with model_free.
Model *decode(const std::string &text) {
    char error[MODEL_ERROR_SIZE];
    Model *m = model_decode(text.data(), text.size(), "@written.jm", error);
    EXPECT_NE(m, nullptr) << error;
    return m;
}

// Compares one decoded sub-mesh with the generator's source: positions and normals must match
// exactly, and triangles as a flat list of three indices each; the size assertions return from
// this helper only, not from the calling test.
void expect_same_vertices(const Model &m, const MediaSubMesh &src) {
    ASSERT_EQ(m.vertex_count, (int)src.vertices.size());
    ASSERT_EQ(m.triangle_count, (int)src.triangles.size() / 3);
    for (int v = 0; v < m.vertex_count; v++) {
        const MediaVertex &x = src.vertices[v];
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(m.positions[3 * v + k], x.position[k]);
            EXPECT_EQ(m.normals[3 * v + k], x.normal[k]);
        }
        EXPECT_EQ(m.texcoords[2 * v], x.uv[0]);
        // The reader flips the texture's v axis, so a written v of 0.25 must come back as 0.75.
        EXPECT_EQ(m.texcoords[2 * v + 1], 1.0f - x.uv[1]);
    }
    EXPECT_EQ(std::vector<int>(m.triangles, m.triangles + 3 * m.triangle_count), src.triangles);
}

} // namespace

TEST(MediaWriters, PicturesReadBackByteForByte) {
    struct Case { const char *what; std::string file; int channels; std::vector<uint8_t> pixels; };
    // 7×5 RGB gives 105 bytes and 6×4 RGBA gives 96; the different seeds keep the two images
    // apart.
    const std::vector<uint8_t> rgb = noise(7 * 5 * 3, 1), rgba = noise(6 * 4 * 4, 2);
    // Smooth gradients exercise the prediction's clamping both ways.
    std::vector<uint8_t> ramp(16 * 16 * 3);
    // k % 48 is the byte's place in a 16-pixel RGB row and k / 48 its row, so values rise by 5
    // along a row and 7 per row; sums past 255 wrap, e.g. the last byte (k = 767) gives 47*5 +
    // 15*7 = 340, stored as 84.
    for (size_t k = 0; k < ramp.size(); k++) ramp[k] = (uint8_t)((k % 48) * 5 + (k / 48) * 7);
    const Case cases[] = {
        {"J6 noise", media_j6(7, 5, rgb), 3, rgb},
        {"J6 ramp", media_j6(16, 16, ramp), 3, ramp},
        {"J7 noise", media_j7(6, 4, rgba), 4, rgba},
        {"PNG RGB", media_png(7, 5, 3, rgb), 3, rgb},
        {"PNG RGBA", media_png(6, 4, 4, rgba), 4, rgba},
    };
    // Each file goes through the game's own decoder; the channel count and exactly as many pixel
    // bytes as were written must come back unchanged.
    for (const Case &c : cases) {
        Image img;
        char error[IMAGE_ERROR_SIZE];
        ASSERT_TRUE(image_decode((const unsigned char *)c.file.data(), c.file.size(), img, nullptr, error))
            << c.what << ": " << error;
        EXPECT_EQ(img.channels, c.channels) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(img.pixels, img.pixels + c.pixels.size()), c.pixels) << c.what;
        image_free(img);
    }
    // The same input gives the same bytes.
    EXPECT_EQ(media_png(7, 5, 3, rgb, {{"o", "[compress]"}}), media_png(7, 5, 3, rgb, {{"o", "[compress]"}}));
}

// Builds an in-memory file set where flame.png links to fire.seq, whose second frame names b.png,
// then checks that loading by name follows the link and gathers every frame.
TEST(MediaWriters, OptionsAnimationsAndLinksLoadByName) {
    MemoryFiles mem;
    ImageStore *store = new ImageStore;
    image_store_init(*store, mem.reader());
    const std::vector<uint8_t> a = noise(4 * 4 * 4, 3), b = noise(4 * 4 * 4, 4);
    // b.png carries an option string, checked below when it is loaded on its own.
    mem.files["@fx/b.png"] = media_png(4, 4, 4, b, {{"options", "[mip_max_alpha]"}});
    MediaAnimation anim;
    // Sequence entries index the two frames pushed below, so frame 1 is shown twice before frame 0
    // returns.
    anim.sequence = {0, 1, 1, 0};
    anim.ticks_per_step = 8;
    anim.loop = false;
    anim.frames.push_back(MediaFrame{"", 4, 4, a});
    // A frame with a file name, zero size and no pixels is taken from that file rather than stored
    // inline.
    anim.frames.push_back(MediaFrame{"@fx/b.png", 0, 0, {}});
    mem.files["@fx/fire.seq"] = media_seq(anim);
    mem.files["@fx/flame.png"] = media_link("@fx/fire.seq");

    // Captures every message line from here on; an empty all() means the loads reported nothing.
    MessageWatch watch;
    ImageLoad l;
    ASSERT_TRUE(image_load_file(*store, "@fx/flame.png", l)) << l.error;
    EXPECT_EQ(watch.all(), "");
    // The load reports the file it ended at, after the link, not the name asked for.
    EXPECT_STREQ(l.file, "@fx/fire.seq");
    ASSERT_EQ(l.kind, IMAGE_LOAD_ANIMATED);
    const AnimatedImage &got = l.animation;
    EXPECT_EQ(std::vector<int>(got.sequence, got.sequence + got.length), anim.sequence);
    EXPECT_EQ(got.ticks_per_step, 8);
    EXPECT_FALSE(got.loop);
    ASSERT_EQ(got.image_count, 2);
    EXPECT_EQ(std::vector<uint8_t>(got.images[0].pixels, got.images[0].pixels + a.size()), a);
    EXPECT_EQ(std::vector<uint8_t>(got.images[1].pixels, got.images[1].pixels + b.size()), b);
    image_load_free(l);

    // Loaded directly, b.png gives back its option string and the parsed flag.
    ASSERT_TRUE(image_load_file(*store, "@fx/b.png", l));
    EXPECT_STREQ(l.options, "[mip_max_alpha]");
    EXPECT_TRUE(l.flags.mip_max_alpha);
    image_load_free(l);
    // The store is freed before the heap object holding it is deleted.
    image_store_free(*store);
    delete store;
}

// Reads back the three model forms: plain, several sub-meshes with materials, and skinned with
// bone weights.
TEST(MediaWriters, ModelsReadBackInEveryForm) {
    const MediaSubMesh cube = media_cube(2);
    // The plain form carries no material, so the reader's default of 32 is expected.
    Model *plain = decode(media_jm_plain(cube));
    expect_same_vertices(*plain, cube);
    EXPECT_EQ(plain->material, 32.0f);
    model_free(plain);

    MediaSubMesh glow = media_cube(0.5f);
    glow.material = -2;
    glow.alpha = 0.75f;
    glow.specular[0] = 0.25f;
    Model *jm1 = decode(media_jm1({cube, glow}));
    expect_same_vertices(*jm1, cube);
    ASSERT_NE(jm1->next, nullptr);
    expect_same_vertices(*jm1->next, glow);
    EXPECT_EQ(jm1->next->material, -2.0f);
    EXPECT_EQ(jm1->next->specular[0], 0.25f);
    // The sub-mesh's alpha of 0.75 comes back in the fourth specular slot.
    EXPECT_EQ(jm1->next->specular[3], 0.75f);
    model_free(jm1);

    const MediaSubMesh tube = media_tube(0.5f, 4, 8, 4, 3);
    Model *jm2 = decode(media_jm2(3, "arm", {tube}));
    expect_same_vertices(*jm2, tube);
    ASSERT_EQ(jm2->bone_count, 3);
    // Each ring's two weights come back in their slots, summing to one.
    for (int v = 0; v < jm2->vertex_count; v++) {
        // Folds the four weight slots into per-bone totals by bone index, so the check holds
        // whichever slot a weight landed in.
        float sum = 0, want[3] = {0, 0, 0}, got[3] = {0, 0, 0};
        for (int k = 0; k < 4; k++) {
            sum += jm2->weights[4 * v + k];
            got[jm2->bones[4 * v + k]] += jm2->weights[4 * v + k];
        }
        for (int bone = 0; bone < 3; bone++) want[bone] = tube.weights[v][bone];
        EXPECT_NEAR(sum, 1.0f, 1e-6);
        for (int bone = 0; bone < 3; bone++) EXPECT_NEAR(got[bone], want[bone], 1e-6) << "vertex " << v;
    }
    model_free(jm2);
}

// Every picture and model the generator puts in the stock data reads with
// no message line.
TEST(StockMedia, EveryPictureAndModelLoadsQuietly) {
    // test_home sets up the home folder so file_list sees the stock data; verbosity 1 lets the
    // store report problems through the watched messages.
    test_home("stock-media");
    ImageStore *store = new ImageStore;
    image_store_init(*store, image_reader_files());
    store->verbosity = 1;
    int pictures = 0, models = 0;
    MessageWatch watch;
    for (const char *const *f = file_list(); f && *f; f++) {
        const std::string name = std::string("@") + *f;
        // Takes the text after the last dot; a name without a dot gives npos + 1 = 0, so the whole
        // name is compared and matches no extension.
        const std::string ext = name.substr(name.rfind('.') + 1);
        if (ext == "png" || ext == "ppm" || ext == "pgm" || ext == "seq") {
            // Only images inside a tracks folder are checked for the terrain names below.
            if (name.find("/tracks/") != std::string::npos || name.rfind("@tracks/", 0) == 0) {
                // Track height and shading images are the terrain's, not textures.
                if (name.find("/terrain.png") != std::string::npos || name.find("/shading") != std::string::npos ||
                    name.find("/shadows") != std::string::npos)
                    continue;
            }
            ImageLoad l;
            EXPECT_TRUE(image_load_file(*store, name.c_str(), l)) << name << ": " << l.error;
            image_load_free(l);
            pictures++;
        } else if (ext == "jm") {
            Model *m = model_read(image_reader_files(), name.c_str());
            EXPECT_NE(m, nullptr) << name;
            model_free(m);
            models++;
        }
    }
    // One check covers every load at once: any message from any picture fails it.
    EXPECT_EQ(watch.all(), "");
    EXPECT_GT(pictures, 10);
    image_store_free(*store);
    delete store;
    (void)models;
}
