// Scenery readers: lighting, billboards, statues and their shapes, the object
// grid, flaggers and track cameras, with their defaults and messages.
#include "track/scenery.h"

#include "files/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Exercises each scenery reader on in-memory text against a ramp-shaped ground, checking parsed
// values, defaults and the lines the reader adds to the shared message ring. The lighting tests
// use a local Lighting filled by lighting_defaults before lighting_parse, so absent keys keep
// their defaults. Every other test takes the global g_scenery through fresh(), which frees what an
// earlier test left before the scenery is filled again. Expected messages are read by noting the
// ring's write index before a parse and collecting the lines written after it.
Scenery g_scenery; // large: kept out of the stack

// Ground rising 0.5 ft per ft along x, 10 ft at x = 0.
float ramp_height(const void *, float x, float) {
    // Heights are easy to trace: at x = 4 the ground is 12, at x = 20 it is 20, so an item's
    // expected y is this plus its own offset.
    return 10.0f + 0.5f * x;
}
// The height function ignores its context pointer, so the second field can stay null.
const GroundHeight RAMP = {ramp_height, nullptr};
// The single flag is the normal/specular map lookup; with it off, statue tests need no map files
// on disk.
const SceneryOptions PLAIN = {false};

// Frees whatever the global scenery holds and hands it back, so counts and grids start from what
// this test adds.
Scenery &fresh() {
    scenery_free(g_scenery);
    return g_scenery;
}

// The message lines shown since `from` (a ring write index), joined by "|".
std::string messages_since(int from) {
    const MessageRing &ring = message_ring();
    std::string out;
    // Walks from the saved index up to the current write index, wrapping at MESSAGE_RING, so only
    // lines written since `from` are joined.
    for (int k = from; k != ring.write_index; k = (k + 1) % MESSAGE_RING) {
        std::string line = ring.lines[k];
        while (!line.empty() && line.back() == '\n') line.pop_back();
        out += (out.empty() ? "" : "|") + line;
    }
    return out;
}

// Defaults are set first so that a key the text omits, or one after an unknown key, still has a
// known value to compare.
void lighting(Lighting &l, const std::string &text) {
    lighting_defaults(l);
    lighting_parse(l, text.data(), text.size());
}

} // namespace

TEST(TrackSceneryLighting, DefaultsWithoutSettings) {
    Lighting l;
    lighting(l, "\n\n   \n");
    EXPECT_NEAR(l.sun_vector[0], 0.57735f, 1e-5);
    EXPECT_FLOAT_EQ(l.ambient[1], 0.5f);
    EXPECT_FLOAT_EQ(l.global_ambient[2], 0.2f);
    EXPECT_FLOAT_EQ(l.near_plane, 0.25f);
    EXPECT_FLOAT_EQ(l.far_plane, 5000.0f);
    EXPECT_FALSE(l.dynamic_lighting);
    EXPECT_FALSE(l.fog);
    EXPECT_STREQ(l.sky[0], "@sky-n.ppm");
    EXPECT_STREQ(l.sky[4], "@sky-u.ppm");
    EXPECT_STREQ(l.sky_env, "@sky-env.ppm");
    EXPECT_EQ(l.flare_count, 0);
}

TEST(TrackSceneryLighting, SettingsFlaresAndTheUnknownKey) {
    Lighting l;
    int from = message_ring().write_index;
    // Spaces inside brackets, a CR LF ending and trailing blanks are all accepted. Worked: [0 3 4]
    // has length 5, giving 0 0.6 0.8. Both flare_element lines come before flare_point, so both
    // attach to the first flare; flare_vector then starts a second flare with none.
    lighting(l, "sun_vector [ 0 3 4 ]\n"
                "  sun_color [0.9 0.8 0.7]   \r\n"
                "sky_w  west face.png  \n"
                "dynamic_lighting 2\n"
                "fog [0.5 0.6 0.7] 0.01\n"
                "flare_element [0.1 0.2] [1 1 0] 0.5 @flare1.png\n"
                "flare_element [0.3 0.4] [0 1 1] 0.25 @flare2.png\n"
                "flare_point [100 200 300]\n"
                "flare_vector [0 1 0]\n"
                "near_plane 0.5\n"
                "sun_colour [1 0 0]\n"
                "ambient [0 0 0]\n");
    EXPECT_FLOAT_EQ(l.sun_vector[1], 0.6f); // normalised
    EXPECT_FLOAT_EQ(l.sun_vector[2], 0.8f);
    EXPECT_FLOAT_EQ(l.sun_color[2], 0.7f);
    EXPECT_STREQ(l.sky[3], "west face.png"); // the rest of the line, trimmed
    EXPECT_TRUE(l.dynamic_lighting);
    EXPECT_TRUE(l.fog);
    EXPECT_FLOAT_EQ(l.fog_density, 0.01f);
    ASSERT_EQ(l.flare_count, 2);
    EXPECT_TRUE(l.flares[0].is_point);
    ASSERT_EQ(l.flares[0].element_count, 2);
    EXPECT_FLOAT_EQ(l.flares[0].elements[1].b, 0.4f);
    EXPECT_STREQ(l.flares[0].elements[1].texture, "@flare2.png");
    EXPECT_FLOAT_EQ(l.flares[0].where[2], 300.0f);
    EXPECT_FALSE(l.flares[1].is_point);
    EXPECT_EQ(l.flares[1].element_count, 0);
    EXPECT_FLOAT_EQ(l.near_plane, 0.5f);
    // The unknown key stops reading: ambient keeps its default.
    EXPECT_FLOAT_EQ(l.ambient[0], 0.5f);
    // Only the unknown key is reported; the lines before it raise no message.
    EXPECT_EQ(messages_since(from), "Error reading lighting: Unknown identifier 'sun_colour'");
}

TEST(TrackSceneryLighting, ClipPlanesAreClamped) {
    struct {
        const char *text;
        float near_plane, far_plane;
    } cases[] = {
        {"near_plane 0\n", 1.0f / 1024, 5000},
        {"near_plane 2\nfar_plane 0.1\n", 0.875f, 0.875f},
        {"far_plane 0.1\n", 0.25f, 0.25f},
        {"far_plane 1e9\n", 0.25f, 1048576.0f},
        {"near_plane nan\nfar_plane nan\n", 1.0f / 1024, 1.0f / 1024},
    };
    // The table shows the limits: near is raised to 1/1024 at 0 and lowered to 0.875 at 2, far is
    // raised to near (0.1 becomes 0.875 or 0.25) and lowered to 1048576, and NaN for both lands on
    // the lower limit.
    for (const auto &c : cases) {
        Lighting l;
        lighting(l, c.text);
        EXPECT_FLOAT_EQ(l.near_plane, c.near_plane) << c.text;
        EXPECT_FLOAT_EQ(l.far_plane, c.far_plane) << c.text;
    }
    // A sun vector of zero length keeps the default direction.
    Lighting l;
    lighting(l, "sun_vector [0 0 0]\n");
    EXPECT_NEAR(l.sun_vector[2], 0.57735f, 1e-5);
}

TEST(TrackSceneryBillboards, TintGroundAndEnd) {
    Scenery &s = fresh();
    // A texture starting with a seven-character "#rrggbb" followed by "#" is split into a tint and
    // the rest as texture. "#12345#" has its second "#" one place early and "#0000ff" has nothing
    // after it, so both stay whole and untinted. The last entry is complete before the broken "[1
    // 2", and the count shows it is still kept.
    std::string text = "[4 1 5] 2 3 #ff0000#tree.png\n"
                       "[0 0 0] 1 1 #12345#odd.png\n"
                       "[1 2 3] 1 1 #0000ff\n"
                       "[2 0 2] 6 7 bush.png [1 2";
    billboards_parse(s, text.data(), text.size(), RAMP);
    ASSERT_EQ(s.billboard_count, 4);
    const Billboard &red = s.billboards[0];
    EXPECT_STREQ(red.texture, "tree.png");
    EXPECT_TRUE(red.tinted);
    EXPECT_EQ(red.color[0], 255);
    EXPECT_EQ(red.color[1], 0);
    EXPECT_EQ(red.color[3], 255);
    EXPECT_FLOAT_EQ(red.position[1], 10 + 2 + 1); // ground at x = 4, plus the offset
    EXPECT_FLOAT_EQ(red.y_offset, 1.0f);
    EXPECT_FLOAT_EQ(red.width, 2.0f);
    EXPECT_FLOAT_EQ(red.height, 3.0f);
    EXPECT_STREQ(s.billboards[1].texture, "#12345#odd.png"); // eighth character not "#": used as written
    EXPECT_FALSE(s.billboards[1].tinted);
    // An untinted billboard still carries 255 in this colour channel.
    EXPECT_EQ(s.billboards[1].color[2], 255);
    EXPECT_STREQ(s.billboards[2].texture, "#0000ff");
    EXPECT_STREQ(s.billboards[3].texture, "bush.png");
}

TEST(TrackSceneryShapes, ShapeFiles) {
    struct {
        const char *text;
        bool ok;
        int spheres;
        float bound;
    } cases[] = {
        {"1\n0 0 0 0.5 1 100 10\n", true, 1, 0.5f},
        {"2 3 4 0 1 1 1 1  0 0 0 2 1 1 1", true, 2, 6.0f},
        {"0", true, 0, 0.0f},
        {"x", false, 0, 0},
        {"", false, 0, 0},
        {"2 0 0 0 1 1 1 1 0 0 0", false, 0, 0}, // ends before all numbers
        {"-1", false, 0, 0},
        {"2000000000 0 0 0 1 1 1 1", false, 0, 0}, // a count the text cannot hold
    };
    // A shape is a sphere count followed by seven numbers per sphere; the bound is the farthest
    // sphere reach from the origin. Worked: a sphere at (3, 4, 0) of radius 1 reaches 5 + 1 = 6,
    // beating the radius-2 sphere at the origin. A failed parse leaves count and bound at zero.
    for (const auto &c : cases) {
        SceneryShape sh;
        // Zeroing makes spheres null, so the free below is valid for the cases that fail.
        memset(&sh, 0, sizeof sh);
        EXPECT_EQ(shape_parse(sh, c.text, strlen(c.text)), c.ok) << c.text;
        EXPECT_EQ(sh.sphere_count, c.spheres) << c.text;
        EXPECT_FLOAT_EQ(sh.bounding_radius, c.bound) << c.text;
        free(sh.spheres);
    }
}

TEST(TrackSceneryStatues, NamesShapesAndWarnings) {
    char dir[] = "/tmp/quarrow-statues-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string shape = std::string(dir) + "/rock.shp";
    FILE *f = fopen(shape.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // One sphere at (0, 1, 0) with radius 2 gives a bounding radius of 1 + 2 = 3.
    fputs("1 0 1 0 2 1 100 10\n", f);
    fclose(f);
    std::string missing = std::string(dir) + "/missing.shp";

    Scenery &s = fresh();
    // Lines with "null" names give no model, texture or shape; the last line has only two names
    // and adds no object, hence four objects.
    std::string text = "[1 2 3] 0.5 null null null\n"
                       "[4 0 6] 1.5707964 rock.jm rock.png " + shape + "\n"
                       "[7 0 9] 0 rock.jm rock.png " + shape + "\n"
                       "[8 0 8] 0 null null " + missing + "\n"
                       "[9 9 9] 0 only-two-names.jm x.png";
    int from = message_ring().write_index;
    statues_parse(s, text.data(), text.size(), RAMP, PLAIN);
    ASSERT_EQ(s.object_count, 4);
    const SceneryObject &ghost = s.objects[0];
    EXPECT_EQ(ghost.model, nullptr);
    EXPECT_EQ(ghost.texture, nullptr);
    EXPECT_EQ(ghost.shape, -1); // invisible and not colliding
    // Ground at x = 1 is 10.5, plus the statue's 2 ft offset.
    EXPECT_FLOAT_EQ(ghost.position[1], 10 + 0.5f + 2);
    EXPECT_TRUE(ghost.from_statues);
    const SceneryObject &rock = s.objects[1];
    EXPECT_STREQ(rock.model, "rock.jm");
    ASSERT_EQ(rock.shape, 0);
    // Both rock statues name the same file, so it is read once and shared by index.
    EXPECT_EQ(s.objects[2].shape, 0); // one shape, loaded once
    EXPECT_EQ(s.shape_count, 1);
    EXPECT_FLOAT_EQ(s.shapes[0].bounding_radius, 3.0f);
    EXPECT_NEAR(rock.rotation[0], 0.0f, 1e-6); // a quarter turn about +y
    EXPECT_NEAR(rock.rotation[2], 1.0f, 1e-6);
    EXPECT_EQ(s.objects[3].shape, -1);
    // The missing shape file is warned about; the short last line is dropped without a message.
    EXPECT_EQ(messages_since(from), "Warning: missing shape file " + missing);

    // Written back as read.
    std::string out = std::string(dir) + "/statues";
    // statues_save returns 1 on success and writes numbers with six decimals, as the first line
    // below shows.
    ASSERT_EQ(statues_save(s, out.c_str()), 1);
    f = fopen(out.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[512];
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "[1.000000 2.000000 3.000000] 0.500000 null null null\n");
    fclose(f);
    unlink(out.c_str());
    unlink(shape.c_str());
    rmdir(dir);
}

TEST(TrackSceneryGrid, CellsAndEntries) {
    // Extent 800: the grid spans 100..700 in cells of 75 ft.
    struct {
        float coord;
        int cell;
    } cells[] = {{-50, 0}, {0, 0}, {100, 0}, {174.9f, 0}, {175, 1}, {400, 4},
                 {624.9f, 6}, {625, 7}, {700, 7}, {5000, 7}, {NAN, 0}};
    // The cell is floor((coord - 100) / 75) held to 0..7: 400 gives 300 / 75 = 4, 175 gives 1, and
    // out-of-range values or NaN fall to an edge cell.
    for (const auto &c : cells) EXPECT_EQ(object_grid_cell(c.coord, 800), c.cell) << c.coord;

    Scenery &s = fresh();
    s.shapes[0].bounding_radius = 10.0f;
    s.shape_count = 1;
    GroundHeight flat = {nullptr, nullptr};
    // One object straddling the corner of four cells, one inside one cell
    // without a shape.
    scenery_add_object(s, "a.jm", nullptr, nullptr, 170, 0, 170, 0, flat, true, PLAIN);
    scenery_add_object(s, "b.jm", nullptr, nullptr, 400, 0, 200, 0, flat, true, PLAIN);
    s.objects[0].shape = 0;
    object_grid_build(s, 800);
    auto cell = [&](int row, int col) {
        std::string items;
        int k = row * OBJECT_GRID + col;
        // grid_first holds offsets: cell k's items run from grid_first[k] up to grid_first[k + 1].
        for (int i = s.grid_first[k]; i < s.grid_first[k + 1]; i++) items += std::to_string(s.grid_items[i]);
        return items;
    };
    EXPECT_EQ(cell(0, 0), "0");
    EXPECT_EQ(cell(0, 1), "0");
    EXPECT_EQ(cell(1, 0), "0");
    EXPECT_EQ(cell(1, 1), "0");
    EXPECT_EQ(cell(1, 4), "1"); // rows by z, columns by x
    EXPECT_EQ(cell(4, 1), "");
    // Four entries for a plus one for b make five.
    EXPECT_EQ(s.grid_item_count, 5);
}

TEST(TrackSceneryGrid, ContactGridListsShapedObjectsInTheCellsTheyCover) {
    Scenery &s = fresh();
    s.shapes[0].bounding_radius = 10.0f;
    s.shape_count = 1;
    GroundHeight flat = {nullptr, nullptr};
    // Shaped objects at 100 and 130 on x (z 50), a shapeless one between
    // them, and, for the second grid, a shaped one far out that makes the
    // cells wider than 8 ft.
    const float far_x[] = {0, 40000};
    for (float far : far_x) {
        SCOPED_TRACE(far);
        scenery_free(s);
        s.shapes[0].bounding_radius = 10.0f;
        s.shape_count = 1;
        scenery_add_object(s, "a.jm", nullptr, nullptr, 100, 0, 50, 0, flat, true, PLAIN);
        scenery_add_object(s, "b.jm", nullptr, nullptr, 115, 0, 50, 0, flat, true, PLAIN);
        scenery_add_object(s, "c.jm", nullptr, nullptr, 130, 0, 50, 0, flat, true, PLAIN);
        // Object b keeps no shape, so it must not appear in any contact cell.
        s.objects[0].shape = s.objects[2].shape = 0;
        if (far > 0) {
            scenery_add_object(s, "d.jm", nullptr, nullptr, far, 0, 50, 0, flat, true, PLAIN);
            s.objects[3].shape = 0;
        }
        object_grid_build(s, 800);
        const ContactGrid &g = s.contact;
        ASSERT_GT(g.rows, 0);
        ASSERT_LE(g.cols, 256);
        // Without the far object the cell is 8 ft; with it the cells split the span from 100 - 10
        // = 90 to far + 10 into 256 columns, here 39920 / 256.
        EXPECT_EQ(g.cell, far > 0 ? (far + 10 - 90) / 256 : 8.0f);
        for (int r = 0; r < g.rows; r++) {
            for (int c = 0; c < g.cols; c++) {
                std::string want, got;
                for (int i = 0; i < s.object_count; i++) {
                    const SceneryObject &o = s.objects[i];
                    if (o.shape < 0) continue;
                    // An object belongs in every cell its radius-10 square touches, mapped through
                    // the same cell function the grid uses.
                    bool across = contact_grid_cell(o.position[0] - 10, g.x0, g.cell, g.cols) <= c &&
                                  contact_grid_cell(o.position[0] + 10, g.x0, g.cell, g.cols) >= c &&
                                  contact_grid_cell(o.position[2] - 10, g.z0, g.cell, g.rows) <= r &&
                                  contact_grid_cell(o.position[2] + 10, g.z0, g.cell, g.rows) >= r;
                    if (across) want += std::to_string(i);
                }
                for (int i = g.first[r * g.cols + c]; i < g.first[r * g.cols + c + 1]; i++)
                    got += std::to_string(g.items[i].object);
                EXPECT_EQ(got, want) << r << " " << c;
            }
        }
    }
    // Below and beyond the grid, and not a number: the edge cells.
    const ContactGrid &g = s.contact;
    EXPECT_EQ(contact_grid_cell(-1e30f, g.x0, g.cell, g.cols), 0);
    EXPECT_EQ(contact_grid_cell(1e30f, g.x0, g.cell, g.cols), g.cols - 1);
    EXPECT_EQ(contact_grid_cell(NAN, g.x0, g.cell, g.cols), 0);
}

TEST(TrackSceneryFlaggers, AllThreeKindsAndClampedGates) {
    Scenery &s = fresh();
    // A start flagger has two points, walk time and textures; a finish flagger one point, two
    // numbers and textures; a course flagger adds four gate numbers. With a gate count of 3, the
    // gates 0 5 -9 99 are held to -1..2, giving 0 2 -1 2. The fifth line has only two gate numbers
    // and adds nothing.
    std::string text = "[0 1 0] [10 1 0] 2 6 3.5 s1 s2 s3 s4 s5\n"
                       "[20 0 0] 2 6 f1 f2 f3 f4\n"
                       "[30 0 0] 2 6 0 5 -9 99 c1 c2\n"
                       "[40 2 0] 2 6 -1 -1 -1 1 c3 c4\n"
                       "[50 0 0] 2 6 1 2 c5 c6\n";
    flaggers_parse(s, text.data(), text.size(), RAMP, 3);
    ASSERT_TRUE(s.has_start_flagger);
    // Ground at x = 0 is 10, plus the 1 ft offset; the second point at x = 10 stands on 15 plus 1.
    EXPECT_FLOAT_EQ(s.start_flagger.point[1], 11.0f);
    EXPECT_FLOAT_EQ(s.start_flagger.point_b[1], 16.0f); // both ends stand on the ground
    EXPECT_FLOAT_EQ(s.start_flagger.walk_time, 3.5f);
    EXPECT_STREQ(s.start_flagger.textures[4], "s5");
    ASSERT_TRUE(s.has_finish_flagger);
    EXPECT_FLOAT_EQ(s.finish_flagger.point[1], 20.0f);
    EXPECT_EQ(s.finish_flagger.texture_count, 4);
    ASSERT_EQ(s.course_flagger_count, 2); // the third has only two gate numbers
    const int want[4] = {0, 2, -1, 2};
    for (int i = 0; i < 4; i++) EXPECT_EQ(s.course_flaggers[0].gates[i], want[i]);
    EXPECT_STREQ(s.course_flaggers[1].textures[1], "c4");
    // Ground at x = 40 is 30, plus the 2 ft offset.
    EXPECT_FLOAT_EQ(s.course_flaggers[1].point[1], 32.0f);

    // A start flagger that breaks off keeps what was read and ends the file.
    s = fresh();
    text = "[0 0 0] [1 0 0] 1 1 1 s1 s2";
    flaggers_parse(s, text.data(), text.size(), RAMP, 0);
    EXPECT_TRUE(s.has_start_flagger);
    EXPECT_EQ(s.start_flagger.texture_count, 2);
    EXPECT_FALSE(s.has_finish_flagger);
}

TEST(TrackSceneryCameras, GatesFovAndPlacement) {
    Scenery &s = fresh();
    // A gate line lists gates that the next added camera serves; 300 is out of range and stops the
    // list, so gate 2 is left unset. Negative fov and autofovsize are taken as their size.
    // "addcamera 1 2" lacks a coordinate and adds no camera.
    std::string text = "gate 3 7\n"
                       "fov -60\n"
                       "autofovsize -12\n"
                       "addcamera 4 5 6\n"
                       "  # not a keyword\n"
                       "gate 1 300 2\n"
                       "addcamera 0 0 0\n"
                       "fovx 10\n"
                       "addcamera 1 2\n"
                       "gate 9\n";
    cameras_parse(s, text.data(), text.size(), RAMP, 0);
    ASSERT_EQ(s.camera_count, 2);
    EXPECT_EQ(s.gate_camera[3], 0);
    EXPECT_EQ(s.gate_camera[7], 0);
    EXPECT_EQ(s.gate_camera[1], 1);
    EXPECT_EQ(s.gate_camera[2], -1); // the list ended at 300
    EXPECT_EQ(s.gate_camera[9], -1); // no camera came after it
    EXPECT_EQ(s.gate_camera[0], -1);
    const TrackCamera &c = s.cameras[0];
    // Ground at x = 4 is 12, plus the camera's 5 ft height.
    EXPECT_FLOAT_EQ(c.position[1], 10 + 2 + 5);
    EXPECT_FLOAT_EQ(c.fov, 60.0f);
    EXPECT_FLOAT_EQ(c.framing, 12.0f);
    EXPECT_FLOAT_EQ(s.cameras[1].fov, 90.0f); // back to the defaults
    EXPECT_FLOAT_EQ(s.cameras[1].framing, 0.0f);
}

TEST(TrackSceneryStatues, NormalAndSpecularMapsBesideTextureOrModel) {
    char dir[] = "/tmp/quarrow-maps-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string d = dir;
    // The files are created empty; only their presence matters to the map lookup.
    const char *files[] = {"wall_norm-repeat.png", "wall_norm-repeat.ppm", "rock_spec.ppm", "rock_norm.seq"};
    for (const char *name : files) {
        FILE *f = fopen((d + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
    struct {
        std::string texture, model;
        bool mapping;
        std::string normal, specular;
    } cases[] = {
        // The "-repeat" ending stays after the suffix; .png comes before .ppm.
        {"wall-repeat.png", "rock.jm", true, "wall_norm-repeat.png", "rock_spec.ppm"},
        // Nothing beside the texture: the model's name is tried.
        {"plain.png", "rock.jm", true, "rock_norm.seq", "rock_spec.ppm"},
        {"wall-repeat.png", "rock.jm", false, "", ""},
    };
    for (const auto &c : cases) {
        Scenery &s = fresh();
        SceneryOptions opt = {c.mapping};
        GroundHeight flat = {nullptr, nullptr};
        // Maps are looked for first beside the texture name, then beside the model name, and only
        // when the options enable them.
        scenery_add_object(s, (d + "/" + c.model).c_str(), (d + "/" + c.texture).c_str(), nullptr, 0, 0, 0, 0, flat,
                           true, opt);
        const SceneryObject &o = s.objects[0];
        // A null map path is compared as an empty string, matching the cases that expect none.
        EXPECT_EQ(o.normal_map ? o.normal_map : "", c.normal.empty() ? "" : d + "/" + c.normal) << c.texture;
        EXPECT_EQ(o.specular_map ? o.specular_map : "", c.specular.empty() ? "" : d + "/" + c.specular) << c.texture;
    }
    for (const char *name : files) unlink((d + "/" + name).c_str());
    rmdir(dir);
}
