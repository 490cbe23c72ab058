// Drawing the ground: the method each request gets, textures composed by
// the framebuffer and copy methods against the CPU compositor, the order in
// which changed textures are redone, and a mesh that covers the view with
// no cracks, drawn the same with and without vertex arrays.
#include "gl_fixture.h"
#include "render/gl_terrain.h"
#include "track/deform.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Pictures served from memory by name.
struct Pictures {
    // Maps each picture name to its encoded PNG bytes; read looks names up here at the moment it
    // is called, so pictures added after setup are still found by later reads.
    std::map<std::string, std::string> files;
    // Fits the ImageReader callback with the Pictures itself as context. An unknown name returns
    // false, which is how "missing.png" stays missing. A known one is copied into a fresh
    // mem_alloc buffer, so the stored string is never handed out.
    static bool read(void *context, const char *name, ImageBytes &out)
    {
        const auto &files = static_cast<Pictures *>(context)->files;
        auto it = files.find(name);
        if (it == files.end()) return false;
        out.size = it->second.size();
        out.data = (unsigned char *)mem_alloc(out.size);
        std::memcpy(out.data, it->second.data(), out.size);
        return true;
    }
    // Builds a side by side picture. Colour channels fall in 40..219 and vary with seed, x and y;
    // for seed 1 at x 0, y 0, channel 0 that is 40 + 50 % 180 = 90. A fourth channel ramps across
    // x from 0 to 255. For side 16, x 0 gives 0 and x 15 gives 255 * 15 / 15 = 255.
    void add(const char *name, int side, int channels, int seed)
    {
        std::vector<unsigned char> px((size_t)side * side * channels);
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++)
                for (int c = 0; c < channels; c++)
                    px[((size_t)y * side + x) * channels + c] =
                        (unsigned char)(c == 3 ? 255 * x / (side - 1) : 40 + (seed * 50 + x * 9 * (c + 1) + y * 5) % 180);
        ImageBytes b{};
        // The stride is side * channels bytes, since rows have no padding. A failed ASSERT here
        // returns from add only, and the name is then never stored.
        ASSERT_TRUE(png_encode(px.data(), side, side, channels, 8, (long)side * channels, nullptr, nullptr, 0, b));
        files[name] = std::string((const char *)b.data, b.size);
        image_bytes_free(b);
    }
};

// Each test starts from one drawing state, a one-block terrain with three surfaces and one decal,
// and a Ground that the test sets up and frees itself.
class GlTerrain : public GlTest {
  protected:
    GlDrawing *gl = nullptr;
    Terrain t{};
    Pictures pictures;
    Ground *ground = nullptr;

    void SetUp() override
    {
        GlTest::SetUp();
        gl = new GlDrawing();
        // The in-memory reader is installed before the pictures exist; that works because read
        // looks the names up only when it is called.
        drawing(false);
        pictures.add("a.png", 16, 3, 1);
        pictures.add("b.png", 16, 3, 2);
        pictures.add("decal.png", 32, 4, 3);

        // 129 x 129 samples, 64 tiles of 2 ft: one block.
        terrain_create(t, 6, 1.0f, 0.0f);
        // Sine and cosine hills up to 3 ft high, plus a 0 to 0.2 ft ripple from the modulo, so
        // almost no sample lies flat; the normal-map test counts on those slopes.
        for (int j = 0; j < t.samples; j++)
            for (int i = 0; i < t.samples; i++) {
                t.heights[j * t.samples + i] = 3.0f * std::sin(i * 0.21f) * std::cos(j * 0.17f) + 0.05f * (float)((i * 7 + j * 3) % 5);
                // Each sample gets RGB shading in 90..179.
                for (int c = 0; c < 3; c++)
                    t.shading[(j * t.samples + i) * 3 + c] = (unsigned char)(90 + (i * 3 + j * 5 + c * 20) % 90);
            }
        // Called after every height is written, so it works from the final heights.
        terrain_update_range(t);
        t.surface_count = 3;
        std::strcpy(t.surfaces[0].texture, "a.png");
        std::strcpy(t.surfaces[1].texture, "b.png");
        // This surface names a picture Pictures does not hold; the log check in the compose test
        // expects it to be reported as missing.
        std::strcpy(t.surfaces[2].texture, "missing.png");
        // Gives each tile a surface from 0 to 2. Tiles k = 0, 1, 2 and 3 get 0, 1, 2 and 21/5 = 4
        // → 1, so all three surfaces, the missing one included, are in use.
        for (int k = 0; k < t.tiles * t.tiles; k++) t.tilemap[k] = (unsigned char)((k * 7 / 5 + k / 64) % 3);
        t.decals = (TerrainDecal *)mem_alloc(sizeof(TerrainDecal));
        t.decal_capacity = t.decal_count = 1;
        TerrainDecal &d = t.decals[0];
        // Zeroed so that every decal field not set below is 0.
        std::memset(&d, 0, sizeof d);
        d.x = 67.0f;
        d.z = 61.0f;
        d.angle = 0.0f;
        // The sine and cosine are set by hand here, so they must agree with angle 0.
        d.sin_angle = 0.0f;
        d.cos_angle = 1.0f;
        d.size[0] = 5.0f;
        d.size[1] = 3.0f;
        std::strcpy(d.texture, "decal.png");
        ground = new Ground;
        // Zeroed so the Ground's fields start empty before any ground_setup.
        std::memset(ground, 0, sizeof *ground);
    }
    // (Re)makes the drawing state, with the shader programs when asked
    // (building them takes a while on a software renderer).
    void drawing(bool programs)
    {
        // The old state is freed only if an earlier init left caps set.
        if (gl->textures.caps) gl_drawing_free(*gl, true);
        GlDrawingSettings ds{};
        ds.programs = programs;
        ds.vertex_arrays = true;
        ds.lod_scale = 1.0f;
        gl_drawing_init(*gl, ds);
        // The reader is set again after every init, so the ground's pictures always come from
        // memory.
        gl->images.reader = ImageReader{&pictures, Pictures::read};
    }
    void TearDown() override
    {
        // The ground goes first, since it was set up from both the terrain and the drawing state;
        // those are freed after it.
        ground_free(*ground);
        delete ground;
        terrain_free(t);
        gl_drawing_free(*gl, true);
        delete gl;
    }
    // requested picks the method, as the cases in MethodForEachRequest show. The sun matches the
    // light direction that the shader test sets by hand.
    GroundSettings settings(int requested, int size) const
    {
        GroundSettings s{};
        s.requested = requested;
        s.texture_size = size;
        s.mipmaps = true;
        s.lowest_level = 0;
        s.detail = 0.125 / 70;
        s.vertex_arrays = true;
        s.sun[0] = 0.5f;
        s.sun[1] = 0.7f;
        s.sun[2] = 0.5f;
        return s;
    }
    // Level 0 of a texture as RGB.
    std::vector<unsigned char> texels(GLuint id, int size) const
    {
        // Reads level 0 only. Pack alignment 1 keeps rows of size * 3 bytes unpadded for any size.
        std::vector<unsigned char> out((size_t)size * size * 3);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    // Draws the ground from a raised eye into the test viewport over magenta.
    std::vector<unsigned char> picture(const float eye[3], float yaw, float pitch)
    {
        // The magenta clear colour marks every pixel the ground leaves uncovered. Culling is
        // enabled only for this draw and is disabled again afterwards.
        glViewport(0, 0, GL_TEST_SIZE, GL_TEST_SIZE);
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        ground_look(eye, yaw, pitch, 60.0f, 1.0f, 0.5f, 1000.0f);
        ground_draw(*ground, eye);
        std::vector<unsigned char> px((size_t)GL_TEST_SIZE * GL_TEST_SIZE * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, GL_TEST_SIZE, GL_TEST_SIZE, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        glDisable(GL_CULL_FACE);
        return px;
    }
};

TEST_F(GlTerrain, MethodForEachRequest)
{
    // The two copies differ only in framebuffer_objects.
    GlCaps with = caps, without = caps;
    with.framebuffer_objects = true;
    without.framebuffer_objects = false;
    const struct {
        const char *what;
        const GlCaps *caps;
        int requested, size;
        int method, got;
    } cases[] = {
        {"Software", &with, 0, 1024, GROUND_TEXSUBIMAGE, 256},
        {"Hardware/Copy at 1024", &with, 1, 1024, GROUND_COPY, 256},
        {"Shaders/Copy", &with, 3, 128, GROUND_COPY, 128},
        {"Hardware/Direct", &with, 2, 1024, GROUND_FRAMEBUFFER, 1024},
        {"Shaders/Direct", &with, 4, 512, GROUND_FRAMEBUFFER, 512},
        {"Direct without framebuffer objects", &without, 2, 1024, GROUND_TEXSUBIMAGE, 256},
        {"Shaders/Direct without them", &without, 4, 64, GROUND_TEXSUBIMAGE, 64},
    };
    for (const auto &c : cases) {
        int size = 0;
        EXPECT_EQ(c.method, ground_method_for(*c.caps, c.requested, true, c.size, &size)) << c.what;
        EXPECT_EQ(c.got, size) << c.what;
    }
    int size = 0;
    // With false as the fourth argument, even caps that have framebuffer objects get the sub-image
    // method.
    EXPECT_EQ(GROUND_TEXSUBIMAGE, ground_method_for(with, 2, false, 512, &size)) << "no framebuffer could be made";
}

TEST_F(GlTerrain, HardwareMethodsComposeWhatTheCpuComposes)
{
    // Framebuffer first, then copy, each followed by ground_free so that the next setup starts
    // over.
    for (int requested : {2, 1}) {
        SCOPED_TRACE(requested);
        ASSERT_TRUE(ground_setup(*ground, *gl, t, settings(requested, 64)));
        ASSERT_EQ(requested == 2 ? GROUND_FRAMEBUFFER : GROUND_COPY, ground->method);
        EXPECT_EQ(1, ground->blocks);
        const float eye[3] = {66.0f, 10.0f, 62.0f};
        // One texture is composed per call (the next test checks this), so this many calls reach
        // the block and every window slot of every level.
        for (int f = 0; f < 1 + GROUND_LEVELS * GROUND_WINDOW_SLOTS; f++) ground_update_textures(*ground, eye);
        // The block and a texture of every level, against the CPU.
        std::vector<std::pair<GroundRegion, GLuint>> checks = {{GroundRegion{0, 0, 64}, ground->block[0].id}};
        for (int l = 0; l < GROUND_LEVELS; l++) {
            const GroundLevel &L = ground->levels[l];
            // Takes the tile one right of and two below the window origin, clamped to count - 1.
            // The slot is the low two bits of x plus four times those of z; x 5, z 6 gives 1 + 4 *
            // 2 = 9.
            const int x = L.x0 + 1 < L.count ? L.x0 + 1 : L.count - 1, z = L.z0 + 2 < L.count ? L.z0 + 2 : L.count - 1;
            const int slot = (x & 3) + 4 * (z & 3);
            ASSERT_TRUE(L.rendered[slot]) << "level " << l;
            // The slot's held index is shifted into level-0 tiles. For level 2 holding 3, the
            // region starts at tile 12 and spans 4 tiles.
            checks.push_back({GroundRegion{L.holds_x[slot] << l, L.holds_z[slot] << l, 1 << l}, L.slots[slot].id});
        }
        std::vector<unsigned char> cpu((size_t)ground->size * ground->size * 3);
        for (const auto &c : checks) {
            // CPU reference for the same region, written into the buffer that is reused for every
            // check.
            ground_compose(ground->source, c.first, ground->size, cpu.data());
            const std::vector<unsigned char> gpu = texels(c.second, ground->size);
            int off = 0;
            double total = 0;
            for (size_t k = 0; k < cpu.size(); k++) {
                const int d = std::abs(cpu[k] - gpu[k]);
                total += d;
                off += d > 4;
            }
            // Each pass rounds to 8 bits its own way: within a level or two.
            EXPECT_LT(total / cpu.size(), 1.5) << "region " << c.first.tile_x << "," << c.first.tile_z << " x" << c.first.tiles;
            // At most half a percent of channel values may differ by more than 4; for 64 * 64 * 3
            // = 12288 values that is 61.
            EXPECT_LE(off, (int)cpu.size() / 200) << "region " << c.first.tile_x << "," << c.first.tile_z << " x" << c.first.tiles;
        }
        ground_free(*ground);
    }
    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("Terrain texture rendering with framebuffer objects"));
    EXPECT_NE(std::string::npos, log.find("Terrain texture rendering with CopyTexSubImage"));
    EXPECT_NE(std::string::npos, log.find("missing (first 'missing.png')"));
}

TEST_F(GlTerrain, ChangedTexturesAreRedoneOnePerFrameOldestFirst)
{
    ASSERT_TRUE(ground_setup(*ground, *gl, t, settings(0, 32)));
    const float eye[3] = {20.0f, 10.0f, 20.0f};
    // Warm-up as in the compose test, so that only the brushed textures are pending afterwards.
    for (int f = 0; f < 1 + GROUND_LEVELS * GROUND_WINDOW_SLOTS; f++) ground_update_textures(*ground, eye);
    EXPECT_EQ(0, ground_update_textures(*ground, eye)) << "nothing left to compose";
    const std::vector<unsigned char> before = texels(ground->block[0].id, ground->size);
    terrain_brush(t, 20.0f, 20.0f, 4.0f, -2.0f); // under the camera: every level's window
    terrain_frame_update(t);
    // Only the regions that terrain_frame_update reports are marked, one call per update.
    for (int k = 0; k < t.update_count; k++) ground_mark_dirty(*ground, t.updates[k]);
    ground_update_textures(*ground, eye);
    terrain_brush(t, 100.0f, 100.0f, 2.0f, -0.5f); // far away: the block only, already dirty
    terrain_frame_update(t);
    for (int k = 0; k < t.update_count; k++) ground_mark_dirty(*ground, t.updates[k]);
    // scan counts the textures whose state is positive (still pending) and keeps the smallest such
    // state as the oldest.
    int stamps = 0, oldest = 0x7fffffff;
    auto scan = [&] {
        stamps = 0;
        oldest = 0x7fffffff;
        for (const GroundLevel &L : ground->levels)
            for (const GroundTexture &s : L.slots)
                if (s.state > 0) stamps++, oldest = s.state < oldest ? s.state : oldest;
        if (ground->block[0].state > 0) stamps++, oldest = ground->block[0].state < oldest ? ground->block[0].state : oldest;
    };
    scan();
    const int pending = stamps;
    EXPECT_GE(pending, GROUND_LEVELS) << "the block and every level's texture under the camera";
    for (int f = 1; f <= pending; f++) {
        const int previous = oldest;
        // Each frame redoes exactly one texture, and the oldest pending stamp never goes down, so
        // textures are redone oldest first.
        EXPECT_EQ(1, ground_update_textures(*ground, eye));
        scan();
        EXPECT_EQ(pending - f, stamps);
        // Skipped once nothing is pending, since oldest then keeps its 0x7fffffff start value.
        if (stamps) {
            EXPECT_GE(oldest, previous);
        }
    }
    // The dug ground shows in the block (4 ft a texel) where it was dug and
    // nowhere else.
    const std::vector<unsigned char> after = texels(ground->block[0].id, ground->size);
    auto differs = [&](int x, int y) {
        const size_t k = ((size_t)y * ground->size + x) * 3;
        return before[k] != after[k] || before[k + 1] != after[k + 1] || before[k + 2] != after[k + 2];
    };
    // The brush at 20 ft lands at texel 20 / 4 = 5. The 2 by 2 square around it allows for the
    // brush edge falling on either side.
    EXPECT_TRUE(differs(5, 5) || differs(4, 5) || differs(5, 4) || differs(4, 4));
    // Texel 28 lies at 112 ft, away from both brushes along this row and this column.
    EXPECT_FALSE(differs(28, 5));
    EXPECT_FALSE(differs(5, 28));
}

TEST_F(GlTerrain, GroundCoversTheViewWithoutCracksWithOrWithoutVertexArrays)
{
    ASSERT_TRUE(ground_setup(*ground, *gl, t, settings(2, 64)));
    // The eye is 40 ft above the ground's south part, pitched down at 1.1 to take in the ground.
    const float eye[3] = {64.0f, 40.0f, 100.0f};
    for (int f = 0; f < 1 + GROUND_LEVELS * GROUND_WINDOW_SLOTS; f++) ground_update_textures(*ground, eye);
    const std::vector<unsigned char> arrays = picture(eye, 0.0f, 1.1f);
    EXPECT_GT(ground->triangles, 100);
    int holes = 0;
    // A pure magenta pixel is one the ground never drew.
    for (size_t k = 0; k < arrays.size(); k += 3) holes += arrays[k] == 255 && arrays[k + 1] == 0 && arrays[k + 2] == 255;
    EXPECT_EQ(0, holes);
    // The same set-up ground is drawn again without vertex arrays and must match byte for byte.
    ground->vertex_arrays = false;
    EXPECT_EQ(arrays, picture(eye, 0.0f, 1.1f));
}

TEST_F(GlTerrain, ShaderMethodsOnDynamicallyLitGroundMakeNormalAndSpecularMaps)
{
    drawing(true);
    ASSERT_TRUE(gl->shaders.in_use) << "the driver builds the programs";
    GroundSettings plain = settings(2, 64), lit = settings(4, 64);
    // Both get dynamic lighting; only the shader method (4) is expected to make the maps.
    plain.dynamic_lighting = lit.dynamic_lighting = true;
    ASSERT_TRUE(ground_setup(*ground, *gl, t, plain));
    EXPECT_FALSE(ground->shader_maps) << "Hardware/Direct lights the ground from its shading";
    ground_free(*ground);
    ASSERT_TRUE(ground_setup(*ground, *gl, t, lit));
    ASSERT_TRUE(ground->shader_maps);
    const float eye[3] = {64.0f, 40.0f, 100.0f};
    for (int f = 0; f < 1 + GROUND_LEVELS * GROUND_WINDOW_SLOTS; f++) ground_update_textures(*ground, eye);
    const std::vector<unsigned char> spec = texels(ground->block[0].specular, ground->size);
    const std::vector<unsigned char> normal = texels(ground->block[0].normal, ground->size);
    int flat_red = 0;
    for (size_t k = 0; k < spec.size(); k += 3) {
        ASSERT_EQ(0, spec[k]) << "no specular light";
        ASSERT_EQ(255, spec[k + 1]) << "exponent 128";
        ASSERT_EQ(255, normal[k + 1]) << "no shadow: full light";
        // Counts texels whose normal red sits within 2 of 128, which is no tilt along that axis.
        flat_red += std::abs(normal[k] - 128) <= 2;
    }
    // Fewer than half the texels, 64 * 64 / 2 = 2048, may be flat in red.
    EXPECT_LT(flat_red, (int)normal.size() / 3 / 2) << "the slopes tilt the normals";
    // Drawn lit by the sun through the terrain program: covered, not black.
    const GLfloat sun[4] = {0.5f, 0.7f, 0.5f, 0.0f}, white[4] = {1, 1, 1, 1}, grey[4] = {0.3f, 0.3f, 0.3f, 1};
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, grey);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
    glFogf(GL_FOG_DENSITY, 0.0f); // the program always fogs
    const std::vector<unsigned char> px = picture(eye, 0.0f, 1.1f);
    int holes = 0, dark = 0;
    for (size_t k = 0; k < px.size(); k += 3) {
        holes += px[k] == 255 && px[k + 1] == 0 && px[k + 2] == 255;
        dark += px[k] + px[k + 1] + px[k + 2] < 30;
    }
    EXPECT_EQ(0, holes);
    // Pixels whose channels sum below 30 count as dark; fewer than a tenth of the view may be
    // dark.
    EXPECT_LT(dark, (int)px.size() / 3 / 10);
    EXPECT_EQ(PROGRAM_FIXED, gl->shaders.current) << "fixed-function again after the ground";
}

TEST_F(GlTerrain, DecalNormalAndSpecularMapsChangeTheCompanionsOnlyUnderTheDecal)
{
    drawing(true);
    ASSERT_TRUE(gl->shaders.in_use) << "the driver builds the programs";
    GroundSettings lit = settings(4, 64);
    lit.dynamic_lighting = true;
    const float eye[3] = {64.0f, 40.0f, 100.0f};
    // Sets up, warms, reads both maps and frees, so that two runs over the same terrain can be
    // compared. A failed ASSERT returns from the lambda only.
    auto compose = [&](std::vector<unsigned char> &normal, std::vector<unsigned char> &spec) {
        ASSERT_TRUE(ground_setup(*ground, *gl, t, lit));
        ASSERT_TRUE(ground->shader_maps);
        for (int f = 0; f < 1 + GROUND_LEVELS * GROUND_WINDOW_SLOTS; f++) ground_update_textures(*ground, eye);
        normal = texels(ground->block[0].normal, ground->size);
        spec = texels(ground->block[0].specular, ground->size);
        ground_free(*ground);
    };
    std::vector<unsigned char> bare_normal, bare_spec, normal, spec;
    compose(bare_normal, bare_spec);
    // Added between the runs, so only the second setup finds the decal's companion pictures.
    pictures.add("decal_tnorm.png", 32, 4, 5);
    pictures.add("decal_tspec.png", 32, 4, 6);
    compose(normal, spec);
    // The block's 64 texels cover the 128 ft ground; the decal lies within
    // x 60..75 ft, z 56..66 ft.
    const int side = 64;
    int normal_changed = 0, spec_changed = 0;
    for (int v = 0; v < side; v++)
        for (int u = 0; u < side; u++) {
            // The texel centre in feet at 2 ft a texel: u 30 gives 61. The box is the decal's
            // extent widened by 2 ft on each side (58..77, 54..68) to allow for filtering.
            const float x = (u + 0.5f) * 2.0f, z = (v + 0.5f) * 2.0f;
            const bool under = x > 58.0f && x < 77.0f && z > 54.0f && z < 68.0f;
            for (int c = 0; c < 3; c++) {
                const size_t k = ((size_t)v * side + u) * 3 + c;
                const bool n = normal[k] != bare_normal[k], sp = spec[k] != bare_spec[k];
                if (!under) {
                    ASSERT_FALSE(n) << "normal changed away from the decal at " << x << ", " << z;
                    ASSERT_FALSE(sp) << "specular changed away from the decal at " << x << ", " << z;
                }
                normal_changed += n;
                spec_changed += sp;
            }
            // The light scale stays the ground's under the decal too.
            ASSERT_EQ(bare_normal[((size_t)v * side + u) * 3 + 1], normal[((size_t)v * side + u) * 3 + 1]);
        }
    // More than 20 channel values must change under the decal in each map.
    EXPECT_GT(normal_changed, 20) << "the decal's normal map bends the ground's normals";
    EXPECT_GT(spec_changed, 20) << "the decal's specular map is laid over the ground's";
    EXPECT_EQ(PROGRAM_FIXED, gl->shaders.current);
}

} // namespace
