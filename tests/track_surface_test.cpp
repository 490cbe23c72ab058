// Surface types: tileinfo and texturelist reading with their defaults and
// warnings, the friction and rolling-resistance curves, blend codes, the tile
// map and roost emission.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/log.h"
#include "track/surface.h"
#include "track/terrain.h"

namespace {

// Message lines added since construction, without their line ends.
struct MessageWatch {
    // Records the ring's write position when the watch is built, so lines() returns only messages
    // logged after that point. If a whole ring's worth of lines is written, the index comes back
    // to start and the result is empty.
    int start = message_ring().write_index;
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        const MessageRing &r = message_ring();
        // Walks from the saved position to the current write index, wrapping modulo MESSAGE_RING
        // as the ring does.
        for (int k = start; k != r.write_index; k = (k + 1) % MESSAGE_RING) {
            std::string s = r.lines[k];
            // Strips trailing "\n" and "\r" (both of "\r\n") so expected messages can be written
            // as bare text.
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
                s.pop_back();
            out.push_back(s);
        }
        return out;
    }
};

// Holds the full MAX_SURFACE_TYPES array plus the number of types the parser committed.
struct Table {
    SurfaceType types[MAX_SURFACE_TYPES];
    int count = 0;
};

// Returns a heap Table that the caller owns; every test here wraps it in a unique_ptr. count
// starts at 0 before parsing.
Table *parse_tileinfo(const std::string &text)
{
    Table *t = new Table;
    tileinfo_parse(text.data(), text.size(), t->types, t->count);
    return t;
}

TEST(Tileinfo, DefaultsAndLinesAfterLastAddtile)
{
    MessageWatch w;
    // The leading whitespace line is blank and raises no warning. The texture and friction lines
    // after the only addtile start a second group that never reaches an addtile, so only the
    // defaults-only first type is stored.
    std::unique_ptr<Table> t(parse_tileinfo("  \r\n\taddtile\ntexture dirt.png\nfriction 2 3\n"));
    EXPECT_TRUE(w.lines().empty());
    ASSERT_EQ(t->count, 1); // the second group has no addtile
    const SurfaceType &s = t->types[0];
    EXPECT_STREQ(s.texture, "");
    EXPECT_EQ(s.friction[0][0], 1.0f);
    EXPECT_EQ(s.friction[0][1], 1.0f);
    EXPECT_EQ(s.friction[1][1], 0.0f);
    EXPECT_EQ(s.roll[0][0], 5.0f);
    EXPECT_EQ(s.roll[0][1], 15.0f);
    EXPECT_EQ(s.roll[0][2], 1.0f);
    EXPECT_EQ(s.roost[0].kind, RoostNone);
    // Default erosion values in ERODE_PARAMS order, as seen by a type with no erode lines.
    const float erosion[ERODE_PARAMS] = {1, 50, 150, 2, 4, 0.25f, 10, 15};
    for (int k = 0; k < ERODE_PARAMS; k++)
        EXPECT_EQ(s.erosion[k], erosion[k]) << k;
    // No roll_resist line: 5 at no sink and 15 at full sink at every speed.
    for (float v : {0.0f, 1.0f, 40.0f})
        for (float f : {0.0f, 0.5f, 1.0f})
            EXPECT_FLOAT_EQ(surface_rolling_resistance(s, v, f), 5.0f + 10.0f * f);
}

TEST(Tileinfo, PropertiesResetAfterAddtile)
{
    // Settings before the first addtile belong to type 0. Type 1 must start again from defaults:
    // erosion depth back to 1, no roost and friction back to 1, not carried over from a.png.
    std::unique_ptr<Table> t(parse_tileinfo("texture a.png\nerode_depth 3\nroost count=1\nfriction 0.5 2\naddtile\n"
                                            "texture b.png\naddtile\n"));
    ASSERT_EQ(t->count, 2);
    EXPECT_STREQ(t->types[0].texture, "a.png");
    EXPECT_EQ(t->types[0].erosion[ErodeDepth], 3.0f);
    // A roost line without splash= gives the thrown kind.
    EXPECT_EQ(t->types[0].roost[0].kind, RoostThrown);
    EXPECT_STREQ(t->types[1].texture, "b.png");
    EXPECT_EQ(t->types[1].erosion[ErodeDepth], 1.0f);
    EXPECT_EQ(t->types[1].roost[0].kind, RoostNone);
    EXPECT_EQ(t->types[1].friction[0][0], 1.0f);
}

TEST(Tileinfo, Warnings)
{
    // Each case lists the exact warnings in order. A single roost line can yield several: one per
    // bad or unknown token. "#" and a capitalised keyword are unknown identifiers, so there is no
    // comment syntax and keywords match case-sensitively. Nine point lines or five roost lines
    // overflow their tables and the expected output is one warning each.
    struct Case {
        const char *text;
        std::vector<std::string> messages;
    } cases[] = {
        {"frictionx 1 2\n", {"tileinfo warning: Unknown identifier 'frictionx'"}},
        {"# comment\n", {"tileinfo warning: Unknown identifier '#'"}},
        {"Texture a\n", {"tileinfo warning: Unknown identifier 'Texture'"}},
        {"friction 1\n", {"tileinfo warning: bad friction parameters"}},
        {"roll_resist 1 2\n", {"tileinfo warning: bad roll_resist parameters"}},
        {"erode_radius x\n", {"tileinfo warning: bad erode_radius"}},
        {"erode_on_speed\n", {"tileinfo warning: bad erode_on_speed"}},
        {"roost count=x fade_a= bogus=1\n",
         {"tileinfo warning: bad count", "tileinfo warning: bad fade_a",
          "tileinfo warning: unknown roost parameter 'bogus=1'"}},
        {"friction 1 1\nfriction 1 2\nfriction 1 3\nfriction 1 4\nfriction 1 5\nfriction 1 6\nfriction 1 7\n"
         "friction 1 8\nfriction 1 9\n",
         {"tileinfo warning: too many friction points"}},
        {"roll_resist 1 1 1\nroll_resist 1 1 2\nroll_resist 1 1 3\nroll_resist 1 1 4\nroll_resist 1 1 5\n"
         "roll_resist 1 1 6\nroll_resist 1 1 7\nroll_resist 1 1 8\nroll_resist 1 1 9\n",
         {"tileinfo warning: too many roll_resist points"}},
        {"roost\nroost\nroost\nroost\nroost\n", {"tileinfo warning: too many roost types"}},
    };
    for (const Case &c : cases) {
        // A fresh watch per case, so each case is compared only with its own messages.
        MessageWatch w;
        std::unique_ptr<Table> t(parse_tileinfo(c.text));
        EXPECT_EQ(w.lines(), c.messages) << c.text;
    }
}

TEST(Tileinfo, OverlongLinesAndJunkNeverOverrun)
{
    // Overlong lines (5000 chars, a 3000-char texture, a 2000-char quoted roost texture) and then
    // junk bytes. Because 7919 is odd, k*7919 mod 256 runs through all 256 byte values in any 256
    // consecutive k, including 0 and line ends.
    std::string text(5000, 'x');
    text += "\n";
    text += std::string("texture ") + std::string(3000, 'n') + "\naddtile\n";
    text += std::string("roost texture=\"") + std::string(2000, 'q') + "\"\naddtile\n";
    std::string junk;
    for (int k = 0; k < 3000; k++)
        junk += (char)((k * 7919) % 256);
    text += junk;
    std::unique_ptr<Table> t(parse_tileinfo(text));
    ASSERT_GE(t->count, 1);
    // The long texture name must come back truncated and terminated within SURFACE_NAME_SIZE.
    EXPECT_LT(strlen(t->types[0].texture), (size_t)SURFACE_NAME_SIZE);
}

TEST(Tileinfo, StopsAtTheTableLimit)
{
    std::string text;
    for (int k = 0; k < MAX_SURFACE_TYPES + 5; k++)
        text += "addtile\n";
    // This line comes after the table is full; the expected silence shows it is not reported, and
    // neither is the overflow.
    text += "unknown_after_the_limit\n";
    MessageWatch w;
    std::unique_ptr<Table> t(parse_tileinfo(text));
    EXPECT_EQ(t->count, MAX_SURFACE_TYPES);
    EXPECT_TRUE(w.lines().empty());
}

TEST(Curves, FrictionPointsSortedClampedAndInterpolatedInSquaredSpeed)
{
    // Given in descending order, one with slip speed 0 (stored as 2^-20)
    // and one negative friction (stored as 0).
    std::unique_ptr<Table> t(parse_tileinfo("friction 0.6 20\nfriction 1.2 10\nfriction 0.8 0\nfriction -1 30\n"
                                            "addtile\n"));
    const SurfaceType &s = t->types[0];
    EXPECT_EQ(s.friction[0][1], SURFACE_MIN_SPEED);
    EXPECT_EQ(s.friction[0][0], 0.8f);
    EXPECT_EQ(s.friction[1][1], 10.0f);
    EXPECT_EQ(s.friction[2][1], 20.0f);
    EXPECT_EQ(s.friction[3][0], 0.0f);
    EXPECT_EQ(s.friction[4][1], 0.0f);
    // Interpolation is linear in speed squared. At 15, 225 lies (225-100)/300 of the way from 10
    // to 20, giving 1.2 - 0.25 = 0.95. At 25, 625 lies 225/500 of the way from 20 to 30, giving
    // 0.6 - 0.27 = 0.33. Speeds outside the table take the end values.
    struct {
        float speed, friction;
    } cases[] = {
        {0.0f, 0.8f},                                      // below the first point
        {-10.0f, 1.2f},                                    // the sign does not matter
        {10.0f, 1.2f},                                     // on a point
        {sqrtf(250.0f), 0.9f},                             // half-way in speed squared between 10 and 20
        {15.0f, 1.2f + (225.0f - 100.0f) / 300.0f * -0.6f}, // not half-way in speed
        {25.0f, 0.6f + (625.0f - 400.0f) / 500.0f * -0.6f},
        {1000.0f, 0.0f},                                   // beyond the last point
    };
    for (auto c : cases)
        EXPECT_NEAR(surface_friction(s, c.speed), c.friction, 1e-5f) << c.speed;
}

TEST(Curves, RollingResistanceLinearInSpeedAndSink)
{
    // Columns are value at no sink, value at full sink, and speed. The -1 -1 0 point clamps to 0
    // and its speed becomes SURFACE_MIN_SPEED. The other two points sort to speeds 10 and 20.
    std::unique_ptr<Table> t(parse_tileinfo("roll_resist 10 30 20\nroll_resist 2 4 10\nroll_resist -1 -1 0\naddtile\n"));
    const SurfaceType &s = t->types[0];
    EXPECT_EQ(s.roll[0][0], 0.0f);
    EXPECT_EQ(s.roll[0][2], SURFACE_MIN_SPEED);
    // Linear in speed and in sink. At 15 with no sink, 2 + 0.5*(10-2) = 6; at full sink, 4 +
    // 0.5*(30-4) = 17; at half sink, 6 + 0.5*11 = 11.5. Beyond speed 20, the last point holds.
    struct {
        float speed, sink, value;
    } cases[] = {
        {0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 2.0f}, {10.0f, 1.0f, 4.0f}, {15.0f, 0.0f, 6.0f},
        {15.0f, 0.5f, 6.0f + 0.5f * (17.0f - 6.0f)}, {50.0f, 1.0f, 30.0f},
    };
    for (auto c : cases)
        EXPECT_NEAR(surface_rolling_resistance(s, c.speed, c.sink), c.value, 1e-5f) << c.speed << " " << c.sink;
}

TEST(Roost, TokensFillSlotsOverDefaults)
{
    // A quoted token keeps its space. Fades -256 and 300 come out as -2 and 2, matching a division
    // by 128 with the fraction dropped. Colour r=300 keeps only its low byte and g=-1 reads as
    // 255. The second line starts again from defaults: thrown kind, "@roost.png", fade -2. Slots
    // after the last roost line stay RoostNone.
    std::unique_ptr<Table> t(parse_tileinfo(
        "roost splash=1 count=2.5 \"texture=@mud drops.png\" fade_a=-256 fade_r=300 r=300 g=-1 dig=0.5\n"
        "roost splash=0 slow_angle=1 fast_speed=99\n"
        "addtile\n"));
    const RoostParams &a = t->types[0].roost[0];
    EXPECT_EQ(a.kind, RoostSplash);
    EXPECT_EQ(a.count, 2.5f);
    EXPECT_STREQ(a.texture, "@mud drops.png");
    EXPECT_EQ(a.fade[3], -2);
    EXPECT_EQ(a.fade[0], 2);
    EXPECT_EQ(a.color[0], 300 & 255);
    EXPECT_EQ(a.color[1], 255);
    EXPECT_EQ(a.dig, 0.5f);
    EXPECT_EQ(a.slip_threshold, 4.0f);
    const RoostParams &b = t->types[0].roost[1];
    EXPECT_EQ(b.kind, RoostThrown);
    EXPECT_STREQ(b.texture, "@roost.png");
    EXPECT_EQ(b.slow_angle, 1.0f);
    EXPECT_EQ(b.fast_speed, 99.0f);
    EXPECT_EQ(b.fade[3], -2);
    EXPECT_EQ(t->types[0].roost[2].kind, RoostNone);
}

TEST(Texturelist, NumbersOrNameOnly)
{
    // A line may carry three numbers before the name or the name alone. Blank lines are skipped.
    // Each name gets an "@" prefix, and the last line has no line end but is still read in full.
    const std::string text = "  1.5 3 9 dirt.png\n\n sand.png\r\nlast.png";
    Table t;
    texturelist_parse(text.data(), text.size(), t.types, t.count);
    ASSERT_EQ(t.count, 3);
    EXPECT_STREQ(t.types[0].texture, "@dirt.png");
    EXPECT_STREQ(t.types[1].texture, "@sand.png");
    EXPECT_STREQ(t.types[2].texture, "@last.png"); // no line end: the name keeps its last letter
    // The first number fills the friction value at every curve point, with a single point at speed
    // 1. The third number fills roll[k][1] at every point. The name-only line keeps the defaults
    // of 5 + 10 * sink and one thrown roost.
    for (int k = 0; k < SURFACE_CURVE_POINTS; k++) {
        EXPECT_EQ(t.types[0].friction[k][0], 1.5f);
        EXPECT_EQ(t.types[0].friction[k][1], k == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(t.types[0].roll[k][1], 9.0f);
    }
    EXPECT_FLOAT_EQ(surface_friction(t.types[0], 50.0f), 1.5f);
    EXPECT_FLOAT_EQ(surface_rolling_resistance(t.types[1], 3.0f, 1.0f), 15.0f);
    EXPECT_EQ(t.types[1].roost[0].kind, RoostThrown);
    EXPECT_EQ(t.types[1].roost[1].kind, RoostNone);
}

TEST(BlendCodes, BaseOverlayAndCornerMask)
{
    const char *names[] = {
        "@rock.png", "@grass-junk.png", "@tracks/x/grass.png", "@grass-dirt-0110.png", "@grass-alt2.png",
        "dirt.ppm", "mud-dirt-01x1.png", "grass-none-1111.png", "nodash.png", "@snow-dirt-1000.png",
    };
    // Codes are base index << 16 | overlay index << 8 | corner mask read as binary (0110 gives 6).
    // Names match ignoring "@", directory and extension, so "grass" finds index 2 and "dirt" finds
    // 5. A missing base gives the type's own index twice. A found base with a missing overlay
    // gives -256.
    const int expect[] = {
        0 << 16 | 0 << 8,              // no "-"
        -256,                          // base grass exists, overlay "junk" does not
        2 << 16 | 2 << 8,              // own index
        2 << 16 | 5 << 8 | 6,          // grass over dirt, corners 0110
        2 << 16 | 2 << 8,              // alternative of grass
        5 << 16 | 5 << 8,
        6 << 16 | 6 << 8,              // no "mud.*" surface: own index
        -256,
        8 << 16 | 8 << 8,
        9 << 16 | 9 << 8,              // no "snow.*" surface
    };
    Table t;
    t.count = (int)(sizeof names / sizeof names[0]);
    for (int k = 0; k < t.count; k++) {
        surface_defaults(t.types[k]);
        snprintf(t.types[k].texture, sizeof t.types[k].texture, "%s", names[k]);
    }
    surface_blend_codes(t.types, t.count);
    for (int k = 0; k < t.count; k++)
        EXPECT_EQ(t.types[k].blend, expect[k]) << names[k];
    // A mask that is not four binary digits counts as 0.
    snprintf(t.types[6].texture, sizeof t.types[6].texture, "grass-dirt-01x1.png");
    // Codes are recomputed from the current names, so only type 6 changes: its mask fails to parse
    // and becomes 0.
    surface_blend_codes(t.types, t.count);
    EXPECT_EQ(t.types[6].blend, 2 << 16 | 5 << 8);
}

// A terrain of 8 x 8 tiles with `count` default surfaces.
struct TileFixture : ::testing::Test {
    Terrain t{};
    // Size exponent 3 gives the 8 x 8 tiles; here each tile spans 2 world units (16 in all).
    void SetUp() override { terrain_create(t, 3, 1.0f, 0.0f); }
    void TearDown() override { terrain_free(t); }
    void set_surfaces(int count)
    {
        for (int k = 0; k < count; k++)
            surface_defaults(t.surfaces[k]);
        t.surface_count = count;
    }
};

TEST_F(TileFixture, TilemapClampsAndFillsShortFiles)
{
    set_surfaces(12);
    unsigned char data[10] = {0, 200, 11, 12, 5, 255, 1, 2, 3, 4};
    // Entries at or above surface_count (12) clamp to 11, so 200, 12 and 255 become 11. Tiles past
    // the 10 bytes given stay 0.
    tilemap_apply(t, data, sizeof data);
    const unsigned char expect[10] = {0, 11, 11, 11, 5, 11, 1, 2, 3, 4};
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(t.tilemap[k], expect[k]) << k;
    for (int k = 10; k < t.tiles * t.tiles; k++)
        ASSERT_EQ(t.tilemap[k], 0) << k;
}

TEST_F(TileFixture, SurfaceIndexTakesNearestEdgeTile)
{
    set_surfaces(64);
    for (int k = 0; k < 64; k++)
        t.tilemap[k] = (unsigned char)k; // row * 8 + col
    // The index is row (from z) * 8 + column (from x). Tile edges fall at multiples of 2.
    // Coordinates outside the map clamp to the edge tile: x = -5 at z = 3 gives row 1, column 0,
    // which is 8. NaN gives tile 0.
    struct {
        float x, z;
        int index;
    } cases[] = {
        {0.0f, 0.0f, 0},    {1.99f, 0.0f, 0},    {2.0f, 0.0f, 1},     {2.0f, 2.0f, 9},  {15.9f, 15.9f, 63},
        {-5.0f, 3.0f, 8},   {100.0f, 3.0f, 15},  {3.0f, -1e30f, 1},   {3.0f, 1e30f, 57}, {NAN, NAN, 0},
    };
    for (auto c : cases)
        EXPECT_EQ(terrain_surface_index(t, c.x, c.z), c.index) << c.x << "," << c.z;
}

// The spawn seam collecting particles.
struct RoostFixture : TileFixture {
    // Particles from particle_queue_spawn land in this queue, which is deleted in TearDown. The
    // rng has a fixed seed, so the stochastic counts repeat from run to run.
    ParticleQueue *queue = new ParticleQueue();
    RoostEmitter emitter{particle_queue_spawn, queue, 0};
    std::mt19937 rng{1234};
    RoostContact wheel{};
    RoostContact none{};
    void SetUp() override
    {
        TileFixture::SetUp();
        // The wheel touches the ground at (4, 0, 4), pressed in 0.1, travelling 30 along -z about
        // the x axis.
        wheel.penetration = 0.1f;
        const float point[3] = {4, 0, 4}, normal[3] = {0, 1, 0}, center[3] = {4, 1, 4};
        const float velocity[3] = {0, 0, -30}, axis[3] = {1, 0, 0};
        memcpy(wheel.point, point, sizeof point);
        memcpy(wheel.normal, normal, sizeof normal);
        memcpy(wheel.center, center, sizeof center);
        memcpy(wheel.velocity, velocity, sizeof velocity);
        memcpy(wheel.axis, axis, sizeof axis);
    }
    void TearDown() override
    {
        delete queue;
        TileFixture::TearDown();
    }
    void set_roost(const char *line)
    {
        // Parses one roost line as a whole tileinfo type and puts it in surface slot 0.
        std::unique_ptr<Table> tab(parse_tileinfo(std::string(line) + "\naddtile\n"));
        t.surfaces[0] = tab->types[0];
    }
};

TEST_F(RoostFixture, SplashCountIsStochasticWithinBudget)
{
    set_roost("roost splash=1 count=2.5 randomize=0 vscale=1");
    int histogram[4] = {0, 0, 0, 0}, total = 0;
    const int steps = 2000;
    for (int k = 0; k < steps; k++) {
        // Cleared every step, so the items checked belong to this call alone.
        queue->count = 0;
        // A count of 2.5 must give 2 or 3 particles, averaging 2.5 over 2000 steps. Each particle
        // goes out at 45 degrees to either side with no z speed and no faster than the wheel's 30.
        const int n = roost_emit(emitter, t, none, wheel, 500, rng);
        ASSERT_TRUE(n == 2 || n == 3) << n;
        histogram[n]++;
        total += n;
        for (int p = 0; p < queue->count; p++) {
            // Up and out at 45 degrees to either side, never faster than L.
            const float *v = queue->items[p].velocity;
            EXPECT_GE(v[1], 0.0f);
            EXPECT_NEAR(v[2], 0.0f, 1e-4f);
            EXPECT_LE(sqrtf(v[0] * v[0] + v[1] * v[1]), 30.0f + 1e-3f);
            EXPECT_NEAR(fabsf(v[0]), v[1], 1e-3f);
        }
    }
    EXPECT_NEAR((float)total / steps, 2.5f, 0.1f);
    // With a budget of 1 (density 100) only one particle a step.
    queue->count = 0;
    EXPECT_EQ(roost_emit(emitter, t, none, wheel, 100, rng), 1);
}

TEST_F(RoostFixture, ThrownDirtNeedsSlipAndContact)
{
    set_roost("roost count=4 slip_threshold=5");
    // Below the slip threshold, with no contact, or with no density: nothing.
    wheel.slip_velocity[2] = 4.0f;
    EXPECT_EQ(roost_emit(emitter, t, none, wheel, 1000, rng), 0);
    wheel.slip_velocity[2] = 20.0f; // spinning: slip against the travel
    EXPECT_EQ(roost_emit(emitter, t, none, wheel, 0, rng), 0);
    RoostContact lifted = wheel;
    lifted.penetration = 0.0f;
    EXPECT_EQ(roost_emit(emitter, t, lifted, lifted, 1000, rng), 0);
    EXPECT_EQ(queue->count, 0);
    // Spinning on the ground: both wheels throw, front first.
    RoostContact front = wheel;
    front.point[2] = 10.0f;
    front.center[2] = 10.0f;
    // Both wheels spin on the ground and throw 4 each. The front wheel's particles come first,
    // near z = 10, then the rear's near z = 4.
    EXPECT_EQ(roost_emit(emitter, t, front, wheel, 1000, rng), 8);
    ASSERT_EQ(queue->count, 8);
    EXPECT_GT(queue->items[0].position[2], 8.5f);
    EXPECT_LT(queue->items[7].position[2], 5.5f);
    // The queue refuses particles once full; the throw is dropped.
    queue->count = PARTICLE_QUEUE_SIZE - 1;
    EXPECT_EQ(roost_emit(emitter, t, none, wheel, 1000, rng), 1);
}

} // namespace
