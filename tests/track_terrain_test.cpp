// The heightfield: cell diagonals, the triangles and normals that agree with
// the height query, edge clamping, the terrain.hf header, the image readers,
// and loading a track folder (raw and PNG heights, shading, shadows, surface
// files, tile map) with its failures, and saving it back.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "files/digest.h"
#include "files/log.h"
#include "track/terrain.h"

using namespace std::string_literals;

namespace {

// Collects the log lines written after construction: it remembers the ring's write index, and
// lines() walks from there to the current index, wrapping modulo MESSAGE_RING. It relies on fewer
// than MESSAGE_RING lines being logged in between; after exactly that many the two indices meet
// and the result comes back empty.
struct MessageWatch {
    int start = message_ring().write_index;
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        const MessageRing &r = message_ring();
        for (int k = start; k != r.write_index; k = (k + 1) % MESSAGE_RING) {
            std::string s = r.lines[k];
            // Trailing line feeds and carriage returns are stripped so tests can compare bare
            // text, for example "Setup updated" rather than "Setup updated\n".
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
                s.pop_back();
            out.push_back(s);
        }
        return out;
    }
};

// A 5 x 5 grid (n = 1) of cell size 2 with distinct, uneven heights.
struct GridFixture : ::testing::Test {
    Terrain t{};
    void SetUp() override
    {
        // Size 1 gives 5 x 5 samples. With cell size 2 the grid spans 0..8 on both axes, as the
        // folder test confirms through extent.
        terrain_create(t, 1, 2.0f, 0.0f);
        // A fixed seed keeps the heights the same on every run, so a failure can be reproduced.
        // The heights fall in 0.0..99.9 in steps of 0.1.
        std::mt19937 rng(7);
        for (int k = 0; k < t.samples * t.samples; k++)
            t.heights[k] = (float)(rng() % 1000) / 10.0f;
        // The heights were written straight into the array, so the range is refreshed before any
        // query runs.
        terrain_update_range(t);
    }
    void TearDown() override { terrain_free(t); }
    float H(int i, int j) const { return terrain_sample(t, i, j); }
};

TEST_F(GridFixture, CellDiagonalsAlternateLikeAChessboard)
{
    // The height at a cell's centre is the mean of its diagonal's ends.
    struct {
        // When i + j is even the diagonal runs from (i, j) to (i+1, j+1); when it is odd it runs
        // from (i+1, j) to (i, j+1). For example, cell (3, 2) uses samples (4, 2) and (3, 3).
        int i, j;    // cell
        int a0, b0;  // one end of the diagonal
        int a1, b1;  // the other
    } cases[] = {
        {0, 0, 0, 0, 1, 1}, {1, 0, 2, 0, 1, 1}, {1, 1, 1, 1, 2, 2}, {0, 1, 1, 1, 0, 2}, {3, 2, 4, 2, 3, 3},
    };
    for (auto c : cases) {
        // This is the cell centre in world units: (i + 0.5) times cell size 2, so cell (3, 2) is
        // queried at x = 7, z = 5.
        const float h = terrain_height(t, (c.i + 0.5f) * 2.0f, (c.j + 0.5f) * 2.0f);
        EXPECT_NEAR(h, (H(c.a0, c.b0) + H(c.a1, c.b1)) / 2, 1e-4f) << c.i << "," << c.j;
    }
    // At the grid points themselves the query must return the stored sample, with no interpolation
    // error.
    for (int j = 0; j < t.samples; j++)
        for (int i = 0; i < t.samples; i++)
            EXPECT_NEAR(terrain_height(t, i * 2.0f, j * 2.0f), H(i, j), 1e-4f) << i << "," << j;
}

// Height of the plane through a triangle at (x, z).
float plane_height(const TerrainTriangle &tri, float x, float z)
{
    const TerrainVec &p = tri.v[0], &q = tri.v[1], &r = tri.v[2];
    // Cramer's rule on the xz projection: det is twice the signed projected area, so it is zero
    // for a triangle that projects to a line. The upward-winding check in the test rules that out.
    const float det = (q.x - p.x) * (r.z - p.z) - (r.x - p.x) * (q.z - p.z);
    const float a = ((x - p.x) * (r.z - p.z) - (r.x - p.x) * (z - p.z)) / det;
    const float b = ((q.x - p.x) * (z - p.z) - (x - p.x) * (q.z - p.z)) / det;
    return p.y + a * (q.y - p.y) + b * (r.y - p.y);
}

// A point is inside when the 2D edge cross products all share one sign, so either winding is
// accepted. The 1e-4 slack lets a point on the shared diagonal count for both triangles.
bool inside(const TerrainTriangle &tri, float x, float z)
{
    float sign[3];
    for (int k = 0; k < 3; k++) {
        const TerrainVec &a = tri.v[k], &b = tri.v[(k + 1) % 3];
        sign[k] = (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x);
    }
    return (sign[0] >= -1e-4f && sign[1] >= -1e-4f && sign[2] >= -1e-4f) ||
           (sign[0] <= 1e-4f && sign[1] <= 1e-4f && sign[2] <= 1e-4f);
}

TEST_F(GridFixture, TrianglesNormalsAndHeightAgree)
{
    std::mt19937 rng(11);
    // The range -2..samples includes cells outside the grid on both sides, so out-of-range cells
    // must also yield upward triangles that agree with the clamped height.
    for (int j = -2; j <= t.samples; j++)
        for (int i = -2; i <= t.samples; i++) {
            TerrainTriangle tri[2];
            terrain_cell_triangles(t, i, j, tri);
            for (int k = 0; k < 2; k++) {
                const TerrainVec &p = tri[k].v[0], &q = tri[k].v[1], &r = tri[k].v[2];
                const float e1[3] = {q.x - p.x, q.y - p.y, q.z - p.z}, e2[3] = {r.x - p.x, r.y - p.y, r.z - p.z};
                // This is the y component of e1 x e2. Requiring it to be positive means
                // terrain_cell_triangles winds each triangle upward and never returns one that is
                // degenerate in xz.
                EXPECT_GT(e1[2] * e2[0] - e1[0] * e2[2], 0.0f) << "upward, cell " << i << "," << j;
            }
            for (int s = 0; s < 20; s++) {
                // The point is a random spot inside cell (i, j), with each fraction in 0..0.999 of
                // a cell.
                const float x = (i + (rng() % 1000) / 1000.0f) * 2.0f, z = (j + (rng() % 1000) / 1000.0f) * 2.0f;
                // Points on the diagonal go to tri[0]. Both planes agree there, so the choice does
                // not matter.
                const int k = inside(tri[0], x, z) ? 0 : 1;
                ASSERT_TRUE(inside(tri[k], x, z)) << x << "," << z;
                EXPECT_NEAR(terrain_height(t, x, z), plane_height(tri[k], x, z), 1e-3f) << x << "," << z;
                // The normal is the upward cross product of that triangle's edges.
                const TerrainVec &p = tri[k].v[0], &q = tri[k].v[1], &r = tri[k].v[2];
                const float e1[3] = {q.x - p.x, q.y - p.y, q.z - p.z}, e2[3] = {r.x - p.x, r.y - p.y, r.z - p.z};
                const float c[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                    e1[0] * e2[1] - e1[1] * e2[0]};
                const float sign = c[1] < 0 ? -1.0f : 1.0f;
                const TerrainVec n = terrain_normal(t, x, z);
                EXPECT_NEAR(n.x, sign * c[0], 1e-2f);
                // The normal is not normalised: its y equals the cross product's y, which is twice
                // the projected triangle area, so 4 for these 2 x 2 cells. The x and z components
                // get a looser tolerance because they mix height differences.
                EXPECT_FLOAT_EQ(n.y, sign * c[1]);
                EXPECT_NEAR(n.z, sign * c[2], 1e-2f);
            }
        }
}

TEST_F(GridFixture, OutsideTheGridTheEdgesContinueFlat)
{
    // The extent is (samples - 1) x cell size, which is 8 here.
    const float e = t.extent;
    struct {
        float x, z;    // query outside
        float cx, cz;  // the clamped point on the edge
    } cases[] = {
        {-3.0f, 1.3f, 0.0f, 1.3f},   {e + 5.0f, 5.7f, e, 5.7f},  {2.9f, -0.1f, 2.9f, 0.0f},
        {6.1f, e + 100.0f, 6.1f, e}, {-1.0f, -1.0f, 0.0f, 0.0f}, {e + 1e6f, e + 1e6f, e, e},
        {-1e30f, 3.3f, 0.0f, 3.3f},  {7.7f, 1e38f, 7.7f, e},
    };
    // Each axis is clamped to 0..extent on its own. For example, (-3, 1.3) reads as (0, 1.3), and
    // even values of 1e38 or -1e30 land on an edge.
    for (auto c : cases)
        EXPECT_NEAR(terrain_height(t, c.x, c.z), terrain_height(t, c.cx, c.cz), 1e-4f) << c.x << "," << c.z;
    // A NaN or infinite coordinate still yields a finite height.
    EXPECT_FALSE(std::isnan(terrain_height(t, NAN, INFINITY)));
    // Far outside the grid the ground is flat, so the normal has no horizontal component.
    const TerrainVec n = terrain_normal(t, -50.0f, -50.0f);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.z, 0.0f);
}

TEST(TerrainQueries, EmptyRecordIsLevelGround)
{
    // The zero-initialised record has no heights at all, yet every query below must answer as
    // level ground rather than fail.
    Terrain t{};
    EXPECT_EQ(terrain_height(t, 3.0f, 4.0f), 0.0f);
    EXPECT_EQ(terrain_normal(t, 3.0f, 4.0f).y, 1.0f);
    EXPECT_EQ(terrain_surface_index(t, 3.0f, 4.0f), 0);
    EXPECT_EQ(surface_friction(terrain_surface_at(t, 1.0f, 1.0f), 3.0f), 0.0f);
    TerrainTriangle tri[2];
    terrain_cell_triangles(t, 1, 1, tri);
    // Even for an interior cell index the triangles come back with zeroed coordinates.
    EXPECT_EQ(tri[1].v[2].x, 0.0f);
}

TEST(TerrainHeader, ParsesFourValuesAndRefusesImpossibleGrids)
{
    struct {
        const char *text;
        bool ok;
        int n;
        float cell, lo, hi;
        // The consumed count covers the four values plus all blanks after them. In the second case
        // that is every one of the 15 bytes, including "\r\n\n"; in the first it is 13, stopping
        // at ':' where the raw samples begin.
        size_t consumed;
    } cases[] = {
        {"6 2.5 -10 90\n:", true, 6, 2.5f, -10, 90, 13},
        {"  7\n1\t0 1e2 \r\n\n", true, 7, 1, 0, 100, 15},
        {"6 2 0 1", true, 6, 2, 0, 1, 7},
        {"6 2 0", false, 0, 0, 0, 0, 0},
        {"six 2 0 1\n", false, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0},
        {"-1 2 0 1\n", false, 0, 0, 0, 0, 0},
        {"12 2 0 1\n", false, 0, 0, 0, 0, 0},
        {"99999999999999999999 2 0 1\n", false, 0, 0, 0, 0, 0},
        {"6 0 0 1\n", false, 0, 0, 0, 0, 0},
        {"6 -2 0 1\n", false, 0, 0, 0, 0, 0},
        {"6 nan 0 1\n", false, 0, 0, 0, 0, 0},
        {"6 1e-40 0 1\n", false, 0, 0, 0, 0, 0},
        {"6 2 inf 1\n", false, 0, 0, 0, 0, 0},
    };
    // Rejected headers are those with fewer than four values, a non-number, a size outside 0..11
    // or one that overflows, a cell size that is not positive, finite and of normal magnitude, or
    // a non-finite height.
    for (auto c : cases) {
        TerrainHeader h;
        const bool ok = terrain_header_parse((const unsigned char *)c.text, strlen(c.text), h);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok && c.ok) {
            EXPECT_EQ(h.n, c.n);
            EXPECT_EQ(h.cell_size, c.cell);
            EXPECT_EQ(h.min_height, c.lo);
            EXPECT_EQ(h.max_height, c.hi);
            EXPECT_EQ(h.consumed, c.consumed) << c.text;
        }
    }
}

TEST(TerrainImages, PortableAndPredictedFormats)
{
    const std::string j6_pixels = std::string("\x0a\x14\x1e\x01\x01\x01\x02\x02\x02\x00\x00\x00", 12);
    struct {
        std::string data;
        bool ok;
        int w, h, channels;
        std::vector<int> first; // leading pixel bytes
        const char *error;
    } cases[] = {
        {"P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06", true, 2, 1, 3, {1, 2, 3, 4, 5, 6}, nullptr},
        {"P5 # grey\n#c\n 2 # w\n 2\n15\n\x0f\x00\x05\x20"s, true, 2, 2, 1, {255, 0, 85, 255}, nullptr},
        {"P3\n1 1\n# max\n100\n100 50 0\n", true, 1, 1, 3, {255, 127, 0}, nullptr},
        {"P2 2 1 255 7 300", true, 2, 1, 1, {7, 255}, nullptr},
        {"P5 1 1 65535\n\x80\x00"s, true, 1, 1, 1, {127}, nullptr},
        // J6: first pixel absolute, first row from the left, first column from above.
        {"J6 2 2\n" + j6_pixels, true, 2, 2, 3, {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33}, nullptr},
        {"P7\n1 1 255\n", false, 0, 0, 0, {}, "Can't parse PPM header"},
        {"PX", false, 0, 0, 0, {}, "Can't parse PPM header"},
        {"P6x 1 1 255 ", false, 0, 0, 0, {}, "Can't parse PPM header"},
        {"P6\n2\n", false, 0, 0, 0, {}, "Can't get PPM dimensions"},
        {"P5 x", false, 0, 0, 0, {}, "Can't get PGM dimensions"},
        {"P5 1 1 0\n\x00", false, 0, 0, 0, {}, "Can't get PGM dimensions"},
        {"P5 0 1 255\n", false, 0, 0, 0, {}, "Can't get PGM dimensions"},
        {"P6 100000 100000 255\n", false, 0, 0, 0, {}, "Can't get PPM dimensions"},
        {"P6 4 4 255\n\x01\x02", false, 0, 0, 0, {}, "Image data is short"},
        {"P3 2 2 255 1 2 3", false, 0, 0, 0, {}, "Image data is short"},
    };
    // Only successful decodes are freed; a failing case moves on right after checking its message.
    for (auto &c : cases) {
        TerrainImage img;
        const char *error = nullptr;
        const bool ok = pnm_decode((const unsigned char *)c.data.data(), c.data.size(), img, &error);
        EXPECT_EQ(ok, c.ok) << c.data;
        if (!ok) {
            EXPECT_STREQ(error, c.error) << c.data;
            continue;
        }
        EXPECT_EQ(img.width, c.w);
        EXPECT_EQ(img.height, c.h);
        EXPECT_EQ(img.channels, c.channels);
        for (size_t k = 0; k < c.first.size(); k++)
            EXPECT_EQ(img.pixels[k], c.first[k]) << c.data << " byte " << k;
        terrain_image_free(img);
    }
}

// --- loading a folder ---------------------------------------------------------

// A temporary track folder; the default content is a valid 5 x 5 track.
struct FolderFixture : ::testing::Test {
    std::string dir;
    Terrain t{};
    void SetUp() override
    {
        char tmpl[] = "/tmp/quarrow_terrain_XXXXXX";
        // mkdtemp creates a fresh, uniquely named folder, so parallel runs do not share files.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The header, then ':', then 25 little-endian 16-bit samples. Sample 0 is 0, sample 24 is
        // 65535 and sample k otherwise is k x 1000.
        std::string raw = "1 2.0 10 20\n:";
        for (int k = 0; k < 25; k++) {
            const unsigned q = k == 0 ? 0 : (k == 24 ? 65535 : k * 1000);
            raw += (char)(q & 255);
            raw += (char)(q >> 8);
        }
        put("terrain.hf", raw);
        // The x2 shading file holds 5 x 5 RGB pixels of value 100.
        put("shadingx2.ppm", ppm("P6", 5, 5, 3, 100));
        // Two texture/addtile pairs define two surfaces, numbered 0 and 1.
        put("tileinfo", "texture grass.png\naddtile\ntexture dirt.png\naddtile\n");
        // Size 1 has 2 x 2 tiles, so the map needs 4 bytes. The 7 is deliberately past the last
        // surface.
        put("tilemap", std::string("\x00\x01\x07\x01", 4));
    }
    void TearDown() override
    {
        terrain_free(t);
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void put(const char *name, const std::string &bytes)
    {
        std::ofstream f(dir + "/" + name, std::ios::binary);
        f << bytes;
    }
    void drop(const char *name) { unlink((dir + "/" + name).c_str()); }
    static std::string ppm(const char *magic, int w, int h, int channels, int value)
    {
        char head[64];
        snprintf(head, sizeof head, "%s\n%d %d\n255\n", magic, w, h);
        // This writes a header with maximum 255 followed by uniform bytes. With magic P5 and one
        // channel it produces the grey shadow files as well.
        return std::string(head) + std::string((size_t)(w * h * channels), (char)value);
    }
    int load() { return terrain_load(t, dir.c_str(), TerrainTexSubImage, 0); }
};

TEST_F(FolderFixture, RawHeightsShadingSurfacesAndTilemap)
{
    MessageWatch w;
    ASSERT_EQ(load(), 1);
    // A valid folder loads without writing anything to the log.
    EXPECT_TRUE(w.lines().empty());
    EXPECT_EQ(t.samples, 5);
    EXPECT_EQ(t.tiles, 2);
    EXPECT_EQ(t.extent, 8.0f);
    // The tile size is the extent divided by the tiles per side: 8 / 2 = 4.
    EXPECT_EQ(t.tile_size, 4.0f);
    EXPECT_EQ(t.heights[0], 10.0f); // raw 0 is exactly min_height
    EXPECT_FLOAT_EQ(t.heights[24], 20.0f);
    // The height is min + raw x (max - min) / 65535, so raw 1000 gives 10 + 1000 x 10 / 65535,
    // about 10.153.
    EXPECT_NEAR(t.heights[1], 10.0f + 1000.0f * 10.0f / 65535.0f, 1e-5f);
    EXPECT_EQ(t.shading[0], 100); // x2 shading is kept as it is
    EXPECT_EQ(t.shadows[7], 0);   // no shadow image
    ASSERT_EQ(t.surface_count, 2);
    EXPECT_EQ(t.tilemap[2], 1); // clamped to the last surface
    // x = 5 falls in tile column 1 (5 / 4) and z = 0 in row 0, giving tilemap[1], which is 1.
    EXPECT_EQ(terrain_surface_index(t, 5.0f, 0.0f), 1);
    // The digest covers the 16-bit samples, low byte first, rows in order.
    std::string q;
    // The expected digest is rebuilt from the same raw bytes the fixture wrote.
    for (int k = 0; k < 25; k++) {
        const unsigned v = k == 0 ? 0 : (k == 24 ? 65535 : k * 1000);
        q += (char)(v & 255);
        q += (char)(v >> 8);
    }
    unsigned char expect[DIGEST_SIZE];
    digest_of(q.data(), q.size(), expect);
    EXPECT_EQ(memcmp(t.heights_digest, expect, DIGEST_SIZE), 0);
}

TEST_F(FolderFixture, FullIntensityShadingIsHalvedAndShadowsInverted)
{
    drop("shadingx2.ppm");
    put("shading.ppm", ppm("P6", 5, 5, 3, 201));
    put("shadows.pgm", ppm("P5", 5, 5, 1, 55));
    ASSERT_EQ(load(), 1);
    // The full-intensity file is halved, so 201 becomes 100. Index 3 x 24 + 2 is the blue byte of
    // the last pixel.
    EXPECT_EQ(t.shading[3 * 24 + 2], 100);
    // The shadow value is inverted: 255 - 55 = 200.
    EXPECT_EQ(t.shadows[24], 200);
}

TEST_F(FolderFixture, SavedTerrainLoadsBackFromPng)
{
    ASSERT_EQ(load(), 1);
    t.heights[6] = 30.0f; // widens the range on save
    t.shading[0] = 200;
    // Saving writes the heights as a PNG scaled over the new range 10..30, and the next load reads
    // them from there.
    ASSERT_EQ(terrain_save(t, dir.c_str()), 1);
    std::vector<float> before(t.heights, t.heights + 25);
    drop("shadingx2.ppm"); // the full-intensity copy must give the same bytes back, halved
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(t.min_height, 10.0f);
    EXPECT_EQ(t.max_height, 30.0f);
    for (int k = 0; k < 25; k++)
        EXPECT_NEAR(t.heights[k], before[k], 20.0f / 65535.0f) << k;
    // 200 doubled is 400, which is stored as 255 and halved to 127 on reading. The untouched 100
    // survives exactly.
    EXPECT_EQ(t.shading[0], 127); // 200 saturates at 255 on the full-intensity copy
    EXPECT_EQ(t.shading[1], 100);
    EXPECT_EQ(t.tilemap[2], 1);
}

TEST_F(FolderFixture, DecalsReadUntilARecordDoesNotParseAndSaveBack)
{
    // Each record is "[ x z ] angle a b texture". The third record has "x" where the angle
    // belongs, so reading stops there and only two decals are kept.
    put("decals", "[ 1 2 ] 0.5 3 4 @skid.png\n[3 4] 0 1 1 oil.png [ 9 9 ] x 1 1 bad.png\n");
    ASSERT_EQ(load(), 1);
    ASSERT_EQ(t.decal_count, 2);
    EXPECT_EQ(t.decals[0].z, 2.0f);
    EXPECT_FLOAT_EQ(t.decals[0].sin_angle, sinf(0.5f));
    EXPECT_STREQ(t.decals[1].texture, "oil.png");
    ASSERT_EQ(terrain_save(t, nullptr), 1); // back into the folder it came from
    std::ifstream f(dir + "/decals");
    std::string first;
    std::getline(f, first);
    // On saving, every number is written with %f and the brackets lose their inner blanks.
    EXPECT_EQ(first, "[1.000000 2.000000] 0.500000 3.000000 4.000000 @skid.png");
    // Saving where nothing can be written stops at the first file.
    MessageWatch w;
    EXPECT_EQ(terrain_save(t, (dir + "/tilemap").c_str()), 0); // a file, not a folder
    // The message names only the file, not the folder.
    EXPECT_EQ(w.lines(), std::vector<std::string>{"Can't open 'terrain.hf'"});
}

TEST_F(FolderFixture, SmallerPngRepeatsItsEdgeAndMissingPngIsFlat)
{
    // Save a 5 x 5 ground, then read its PNG for a 9 x 9 grid.
    Terrain small{};
    // A 5 x 5 ground with height k at index k, so sample (i, j) holds 5j + i.
    terrain_create(small, 1, 1.0f, 0.0f);
    for (int k = 0; k < 25; k++)
        small.heights[k] = (float)k;
    ASSERT_EQ(terrain_save(small, dir.c_str()), 1);
    terrain_free(small);
    // The header has no ':' after it, so the heights come from terrain.png; size 2 asks for 9 x 9.
    put("terrain.hf", "2 1 0 24\n");
    put("shadingx2.ppm", ppm("P6", 9, 9, 3, 128));
    ASSERT_EQ(load(), 1);
    ASSERT_EQ(t.samples, 9);
    // Sample (3, 2) is index 2 x 5 + 3 = 13.
    EXPECT_NEAR(terrain_sample(t, 3, 2), 13.0f, 1e-3f);
    EXPECT_NEAR(terrain_sample(t, 8, 2), 14.0f, 1e-3f); // last column repeated
    EXPECT_NEAR(terrain_sample(t, 1, 8), 21.0f, 1e-3f); // last row repeated
    EXPECT_NEAR(terrain_sample(t, 8, 8), 24.0f, 1e-3f);
    // A larger image is cropped.
    put("terrain.hf", "0 1 0 24\n");
    put("shadingx2.ppm", ppm("P6", 3, 3, 3, 128));
    put("tilemap", "");
    ASSERT_EQ(load(), 1);
    // Size 0 is 3 x 3, read from the PNG's top-left corner, so (2, 2) is still 12.
    EXPECT_NEAR(terrain_sample(t, 2, 2), 12.0f, 1e-3f);
    // Without terrain.png the ground is flat at min_height, silently.
    drop("terrain.png");
    // A header with no trailing newline is still accepted.
    put("terrain.hf", "0 1 -3 24");
    MessageWatch w;
    ASSERT_EQ(load(), 1);
    // The only word is about the empty tilemap, which reads as surface 0.
    EXPECT_EQ(w.lines(), std::vector<std::string>{"Short tilemap (0 of 1 bytes)"});
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(t.heights[k], -3.0f);
    EXPECT_EQ(t.tilemap[0], 0);
    EXPECT_EQ(std::string(t.warning), dir + "/tilemap: 0 of 1 bytes (1x1 tiles); the rest is surface 0");
}

TEST_F(FolderFixture, SurfaceFilesFallBack)
{
    drop("tileinfo");
    // When tileinfo is missing, texturelist supplies the surfaces. A line may hold numbers before
    // the name; a bare name gets an '@' prefix.
    put("texturelist", "0.5 1 2 sand.png\nloam.png\n");
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(t.surface_count, 2);
    EXPECT_STREQ(t.surfaces[1].texture, "@loam.png");
    // A tileinfo with no surface at all still leaves one to stand on.
    put("tileinfo", "texture x.png\n");
    MessageWatch w;
    ASSERT_EQ(load(), 1);
    EXPECT_EQ(w.lines(), std::vector<std::string>{"No surface types defined, using a default surface"});
    EXPECT_EQ(t.surface_count, 1);
    EXPECT_EQ(t.tilemap[1], 0);
}

TEST_F(FolderFixture, FailuresShowTheirMessageAndReleaseEverything)
{
    // Each case spoils a fresh default folder in one way and expects the load to fail. It must log
    // exactly the listed messages, keep the longer reason in t.error, and leave no heights
    // allocated.
    struct Case {
        const char *label;
        std::function<void(FolderFixture &)> spoil;
        std::vector<std::string> messages; // with "%s" for the folder
        const char *error;                 // the reason kept for tools, "%s" for the folder
    };
    const Case cases[] = {
        {"no terrain.hf", [](FolderFixture &f) { f.drop("terrain.hf"); },
         {"Can't open '%s/terrain.hf'"}, "Can't open '%s/terrain.hf'"},
        {"bad header", [](FolderFixture &f) { f.put("terrain.hf", "1 2.0 10\n"); },
         {"Bad height field parameters", "Error reading heights"},
         "Error reading heights: %s/terrain.hf: the first line must hold the size (0..11), the cell size (above 0) "
         "and the lowest and highest height"},
        {"truncated raw heights", [](FolderFixture &f) { f.put("terrain.hf", "1 2.0 10 20\n:\x01\x02\x03"); },
         {"Error reading heights"},
         "Error reading heights: %s/terrain.hf: 3 bytes of samples where size 1 needs 50 (5x5)"},
        {"unreadable x2 shading", [](FolderFixture &f) {
             // A broken x2 file fails the load even though a valid shading.ppm sits beside it.
             f.put("shadingx2.ppm", "garbage");
             f.put("shading.ppm", ppm("P6", 5, 5, 3, 1));
         },
         {"Error reading shading"}, "Error reading shading: %s/shadingx2.ppm is not a whole PPM picture"},
        {"no shading", [](FolderFixture &f) { f.drop("shadingx2.ppm"); },
         {"Can't open '%s/shading.ppm'"}, "Can't open '%s/shading.ppm'"},
        {"shading size", [](FolderFixture &f) { f.put("shadingx2.ppm", ppm("P6", 5, 4, 3, 1)); },
         {"Bad shading dimensions (5x4)"},
         "Bad shading dimensions (5x4): %s/shadingx2.ppm is 5x4, but terrain.hf gives size 1, which needs 5x5"},
        {"unreadable shadows", [](FolderFixture &f) { f.put("shadows.pgm", "P5 5"); },
         {"Error reading shadows"}, "Error reading shadows"},
        // A wrong shadow size goes to the log only.
        {"shadow size", [](FolderFixture &f) { f.put("shadows.pgm", ppm("P5", 6, 5, 1, 1)); },
         {}, "Bad shadow dimensions (6x5): %s/shadows.pgm must be 5x5"},
        {"no surface files", [](FolderFixture &f) { f.drop("tileinfo"); },
         {"Can't open '%s/texturelist'"}, "Can't open '%s/texturelist'"},
        {"no tilemap", [](FolderFixture &f) { f.drop("tilemap"); },
         {"Can't open '%s/tilemap'"}, "Can't open '%s/tilemap'"},
    };
    // Only the first "%s" is replaced, which is all any expected string holds.
    auto fill = [&](const std::string &s) {
        std::string out = s;
        const size_t at = out.find("%s");
        if (at != std::string::npos)
            out.replace(at, 2, dir);
        return out;
    };
    for (const Case &c : cases) {
        // SetUp runs for each case because the previous TearDown removed the folder and freed the
        // terrain.
        SetUp();
        c.spoil(*this);
        MessageWatch w;
        EXPECT_EQ(load(), 0) << c.label;
        std::vector<std::string> expect;
        for (const std::string &m : c.messages)
            expect.push_back(fill(m));
        EXPECT_EQ(w.lines(), expect) << c.label;
        EXPECT_EQ(std::string(t.error), fill(c.error)) << c.label;
        EXPECT_EQ(t.heights, nullptr) << c.label;
        EXPECT_EQ(t.samples, 0) << c.label;
        TearDown();
    }
    // The fixture's own TearDown runs after the test, so it needs a folder and a record to
    // release.
    SetUp(); // leaves a folder for the fixture's own TearDown
}

} // namespace
