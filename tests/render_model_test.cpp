// Models: the three ".jm" forms, damaged files and their single message,
// bone influences, tangents, level-of-detail files and their choice, the
// cache with generations, materials, CPU skinning and environment mapping.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/model.h"
#include "tests/render_files.h"

namespace {

Model *decode(const std::string &text, const char *name = "@m.jm") {
    char error[MODEL_ERROR_SIZE];
    return model_decode(text.data(), text.size(), name, error);
}

// A unit quad in the x-y plane facing +z: u along +x, stored v along +y.
const char *QUAD = "0 0 0 0 0 1 0 0\n"
                   "1 0 0 0 0 1 1 0\n"
                   "1 1 0 0 0 1 1 1\n"
                   "0 1 0 0 0 1 0 1\n";

std::vector<float> vec(const float *p, int n) { return std::vector<float>(p, p + n); }

} // namespace

TEST(ModelRead, PlainJm1AndJm2) {
    Model *plain = decode(std::string("4 2\n") + QUAD + "0 1 2\n0 2 3\n");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->vertex_count, 4);
    EXPECT_EQ(plain->triangle_count, 2);
    EXPECT_EQ(plain->bone_count, 0);
    EXPECT_EQ(vec(plain->specular, 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(plain->material, 32.0f);
    EXPECT_EQ(vec(plain->texcoords, 8), (std::vector<float>{0, 1, 1, 1, 1, 0, 0, 0})); // v becomes 1 - v
    EXPECT_EQ(plain->next, nullptr);
    model_free(plain);

    // Two sub-meshes; a negative mode keeps its alpha in the specular colour.
    Model *jm1 = decode(std::string("JM1\n8 0.5 0.1 0.2 0.3 4 1\n") + QUAD + "0 1 2\n" +
                        "-1 0.5 0.4 0.6 0.8 4 1\n" + QUAD + "0 2 3\n");
    ASSERT_NE(jm1, nullptr);
    ASSERT_NE(jm1->next, nullptr);
    EXPECT_EQ(vec(jm1->specular, 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(vec(jm1->next->specular, 4), (std::vector<float>{0.4f, 0.6f, 0.8f, 0.5f}));
    EXPECT_TRUE(jm1->has_environment);
    EXPECT_EQ(jm1->next->triangles[1], 2);
    model_free(jm1);

    // JM2: one weight per bone after each vertex; skinned arrays are doubled
    // and start in the rest pose.
    Model *jm2 = decode("JM2\n3 spine\n32 1 1 1 1 3 1\n"
                        "0 0 0 0 1 0 0 0 1 0 0\n"
                        "0 2 0 0 1 0 0 1 0 0.25 0.75\n"
                        "0 0 0 0 1 0 0 0 1 0 0\n"
                        "0 1 0\n");
    ASSERT_NE(jm2, nullptr);
    EXPECT_EQ(jm2->bone_count, 3);
    EXPECT_EQ(vec(jm2->weights, 8), (std::vector<float>{1, 0, 0, 0, 0.25f, 0.75f, 0, 0}));
    EXPECT_EQ(std::vector<int>(jm2->bones + 4, jm2->bones + 6), (std::vector<int>{1, 2}));
    EXPECT_EQ(vec(jm2->positions + 3, 3), (std::vector<float>{0, 2, 0}));
    EXPECT_EQ(vec(jm2->positions + 9 + 3, 3), (std::vector<float>{0, 2, 0}));
    model_free(jm2);
}

TEST(ModelRead, DamagedFilesGiveOneLineAndNoModel) {
    MemoryFiles mem;
    const std::string jm1_head = "JM1\n8 1 1 1 1 4 2\n";
    struct Case { const char *name; std::string text; const char *says; };
    const Case cases[] = {
        {"@cut.jm", std::string("4 2\n") + QUAD + "0 1 2\n0 2   \n\n\n\n", "triangle 1 of 2 is cut short"},
        {"@cutv.jm", "4 2\n0 0 0 0 0 1 0 0\n1 0 0", "overrun"},
        {"@overrun.jm", "JM2\n2 s\n1 1 1 1 1 90000 100000\n0 0 0", "overrun the file"},
        {"@version.jm", "JM3\n" + jm1_head, "unknown JM version"},
        {"@bones.jm", "JM2\n100000 s\n", "bad bone count"},
        {"@index.jm", jm1_head + QUAD + "0 1 2\n0 2 4\n", "triangle 1 uses vertex 4 of 4"},
        {"@negative.jm", "-4 2\n", "bad vertex or triangle count"},
        {"@empty.jm", "", "no vertex and triangle counts"},
        {"@nothing.jm", "JM1\n", "no sub-mesh"},
        {"@nan.jm", std::string("1 0\nnan 0 0 0 0 1 0 0\n"), "vertex 0 of 1 has a bad number"},
        {"@absent.jm", "", "Can't open model '@absent.jm'"},
    };
    for (const Case &c : cases)
        if (std::string(c.name) != "@absent.jm") mem.files[c.name] = c.text;
    for (const Case &c : cases) {
        MessageWatch watch;
        EXPECT_EQ(model_read(mem.reader(), c.name), nullptr) << c.name;
        ASSERT_EQ(watch.lines().size(), 1u) << c.name << "\n" << watch.all();
        EXPECT_NE(watch.lines()[0].find(c.says), std::string::npos) << watch.lines()[0];
        EXPECT_NE(watch.lines()[0].find(c.name), std::string::npos) << watch.lines()[0];
    }
    // A later sub-mesh that is cut short ends the list; what came first stays.
    MessageWatch watch;
    Model *m = decode(jm1_head + QUAD + "0 1 2\n0 2 3\n" + "8 1 1 1 1 4 2\n" + QUAD + "0 1 2\n", "@tail.jm");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->next, nullptr);
    EXPECT_EQ(watch.lines().size(), 1u) << watch.all();
    model_free(m);
}

TEST(ModelRead, FourStrongestSlotsTakeEachNewWeightAndWarnOnce) {
    // Weights 0.4 0.3 0.2 0.1 0.05 (and a negative one ignored): 0.05 takes
    // the slot of the smallest, 0.1, whatever its own size.
    std::string v = "0 0 0 0 1 0 0 0 0.4 0.3 0.2 0.1 0.05 -1\n";
    MessageWatch watch;
    Model *m = decode("JM2\n6 s\n32 1 1 1 1 2 0\n" + v + v, "@w.jm");
    ASSERT_NE(m, nullptr);
    const float sum = 0.4f + 0.3f + 0.2f + 0.05f;
    for (int k : {0, 4}) {
        EXPECT_EQ(std::vector<int>(m->bones + k, m->bones + k + 4), (std::vector<int>{0, 1, 2, 4}));
        EXPECT_FLOAT_EQ(m->weights[k + 3], 0.05f / sum);
    }
    EXPECT_EQ(watch.all(), "Warning: vertex with more than 4 bone influences in '@w.jm'\n");
    model_free(m);
    // A vertex with no weight is spread over bone 0.
    m = decode("JM2\n2 s\n32 1 1 1 1 1 0\n0 0 0 0 1 0 0 0 0 0\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(vec(m->weights, 4), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
    EXPECT_EQ(std::vector<int>(m->bones, m->bones + 4), (std::vector<int>{0, 0, 0, 0}));
    model_free(m);
}

TEST(ModelTangents, FollowTheMappingAndMakeARightHandedFrameWithTheFace) {
    // The tangent is turned so that it, the direction of v and the face
    // normal form a right-handed frame: the quad (whose v the reader flips)
    // and its mirror image in u both come out along -x.
    struct Case { const char *what; std::string vertices; std::vector<float> tangent; };
    const Case cases[] = {
        {"u along +x", QUAD, {-1, 0, 0}},
        {"u along -x", "0 0 0 0 0 1 1 0\n1 0 0 0 0 1 0 0\n1 1 0 0 0 1 0 1\n0 1 0 0 0 1 1 1\n", {-1, 0, 0}},
        {"u along +y", "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 0 1\n1 1 0 0 0 1 1 1\n0 1 0 0 0 1 1 0\n", {0, 1, 0}},
        // No texture mapping at all: along the longer edge.
        {"flat mapping", "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 0 0\n1 3 0 0 0 1 0 0\n0 3 0 0 0 1 0 0\n", {0.316228f, 0.948683f, 0}},
    };
    for (const Case &c : cases) {
        Model *m = decode("4 2\n" + c.vertices + "0 1 2\n0 2 3\n");
        ASSERT_NE(m, nullptr) << c.what;
        for (int v = 0; v < 4; v++)
            for (int k = 0; k < 3; k++) EXPECT_NEAR(m->tangents[3 * v + k], c.tangent[k], 1e-5) << c.what << " v" << v;
        model_free(m);
    }
}

TEST(ModelLod, FilesByNameAndChoiceByDistance) {
    const char *files[] = {"bikes/frame.jm",          "bikes/frame_lod6.jm.gz", "bikes/frame_lod4.jm",
                           "bikes/frame_lodx.jm",     "bikes/framework_lod2.jm", "BIKES/FRAME_lod5.jm",
                           nullptr};
    ModelLodName names[MODEL_MAX_LODS];
    ASSERT_EQ(model_lod_names("@bikes/frame.jm", files, names), 3);
    EXPECT_STREQ(names[0].name, "@bikes/frame_lod4.jm");
    EXPECT_EQ(names[0].distance, 16.0f);
    EXPECT_STREQ(names[1].name, "@BIKES/FRAME_lod5.jm");
    EXPECT_STREQ(names[2].name, "@bikes/frame_lod6.jm");
    EXPECT_EQ(model_lod_names("bikes/frame.jm", files, names), 0); // only data names have variants

    Model base = {}, near = {}, far = {};
    base.lods[0] = {16, &near};
    base.lods[1] = {64, &far};
    base.lod_count = 2;
    struct Case { float distance, scale, bias; const Model *want; };
    const Case cases[] = {
        {10, 1, 0, &base}, {20, 1, 0, &near}, {70, 1, 0, &far}, {20, 0.5f, 0, &base},
        {20, 1, 8, &near}, {1, 1, 16, &near}, {1, 1, 64, &far},
    };
    for (const Case &c : cases)
        EXPECT_EQ(model_pick_lod(base, c.distance, c.scale, c.bias), c.want)
            << c.distance << " " << c.scale << " " << c.bias;
}

TEST(ModelCache, SharesByNameLoadsVariantsAndPurgesOldGenerations) {
    MemoryFiles mem;
    const std::string quad = std::string("4 2\n") + QUAD + "0 1 2\n0 2 3\n";
    mem.files["@gate.jm"] = quad;
    mem.files["@gate_lod3.jm"] = quad;
    mem.files["@tree.jm"] = "JM1\n8 1 1 1 1 4 2\n" + std::string(QUAD) + "0 1 2\n0 2 3\n8 1 1 1 1 4 1\n" + QUAD + "0 1 2\n";
    const char *files[] = {"gate.jm", "gate_lod3.jm", "gate_lod5.jm", "tree.jm", nullptr};
    ModelCache *c = new ModelCache;
    model_cache_init(*c, mem.reader(), files);
    int released = 0;
    c->release_context = &released;
    c->release = [](void *ctx, Model &) { ++*(int *)ctx; };

    Model *gate = model_load(*c, "@gate.jm");
    ASSERT_NE(gate, nullptr);
    ASSERT_EQ(gate->lod_count, 1); // the missing _lod5 is skipped
    EXPECT_EQ(gate->lods[0].distance, 8.0f);
    EXPECT_EQ(gate->generation, 0);
    {
        MessageWatch watch;
        EXPECT_EQ(model_load(*c, "@GATE.jm"), gate);
        EXPECT_EQ(watch.all(), "Warning: case mismatch on '@GATE.jm'\n");
    }
    model_cache_next_generation(*c);
    Model *tree = model_load(*c, "@tree.jm");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->generation, 1);
    model_cache_next_generation(*c);
    c->verbosity = 1;
    MessageWatch watch;
    model_cache_purge(*c);
    EXPECT_EQ(watch.all(), "deleting model @tree.jm\n");
    EXPECT_EQ(released, 2); // both sub-meshes of the tree
    EXPECT_EQ(c->count, 1);
    model_cache_free(*c);
    EXPECT_EQ(released, 4); // the gate and its variant
    delete c;
}

TEST(ModelDraw, MaterialsByMode) {
    Model m = {};
    const float spec[4] = {0.2f, 0.4f, 0.6f, 0.5f};
    std::memcpy(m.specular, spec, sizeof spec);
    struct Case { float mode; ModelMaterialKind kind; float shininess; };
    const Case cases[] = {{32, MATERIAL_LIT, 32}, {0, MATERIAL_LIT, 0.125f}, {-3, MATERIAL_LIT, 0.125f},
                          {-1, MATERIAL_ENVIRONMENT, 0}, {-2, MATERIAL_GLOW, 0}};
    for (const Case &c : cases) {
        m.material = c.mode;
        const ModelMaterial mat = model_material(m);
        EXPECT_EQ(mat.kind, c.kind) << c.mode;
        EXPECT_EQ(mat.shininess, c.shininess) << c.mode;
        EXPECT_EQ(vec(mat.specular, 4), vec(spec, 4)) << c.mode;
    }
    m.material = -1;
    EXPECT_EQ(vec(model_material(m).colour, 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 1}));
}

TEST(ModelDraw, SkinningBlendsBoneTransformsFromTheRestPose) {
    // Vertex 0 on bone 0 only, vertex 1 half and half; bone 1 turns a
    // quarter about z round (0, 1, 0) and lifts by 2.
    Model *m = decode("JM2\n2 s\n32 1 1 1 1 2 0\n"
                      "1 0 0 1 0 0 0 0 1 0\n"
                      "1 1 0 1 0 0 0 0 1 1\n");
    ASSERT_NE(m, nullptr);
    ModelBone bones[2] = {};
    bones[0].rotation[0] = bones[0].rotation[4] = bones[0].rotation[8] = 1;
    const float quarter[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1}; // columns: x -> y, y -> -x
    std::memcpy(bones[1].rotation, quarter, sizeof quarter);
    bones[1].centre[1] = 1;
    bones[1].translation[1] = 2;
    EXPECT_FALSE(model_skin(*m, bones, 1));
    ASSERT_TRUE(model_skin(*m, bones, 2));
    EXPECT_EQ(vec(m->positions, 3), (std::vector<float>{1, 0, 0}));
    // Bone 1 takes (1, 0, 0) from its centre to (0, 1, 0) + (0, 2, 0).
    EXPECT_EQ(vec(m->positions + 3, 3), (std::vector<float>{0.5f, 2, 0}));
    EXPECT_EQ(vec(m->normals + 3, 3), (std::vector<float>{0.5f, 0.5f, 0}));
    EXPECT_EQ(vec(m->positions + 6 + 3, 3), (std::vector<float>{1, 1, 0})); // rest pose kept
    // Skinning again starts from the rest pose, not from the last result.
    ASSERT_TRUE(model_skin(*m, bones, 2));
    EXPECT_EQ(vec(m->positions + 3, 3), (std::vector<float>{0.5f, 2, 0}));
    model_free(m);
}

TEST(ModelDraw, EnvironmentCoordinatesMapTheReflection) {
    // A floor vertex seen from straight above reflects straight up: the
    // middle of the map. Seen at 45 degrees from -x it reflects halfway
    // down towards +x.
    Model *m = decode("2 0\n0 0 0 0 1 0 0 0\n0 0 0 0 1 0 0 0\n");
    ASSERT_NE(m, nullptr);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float uv[4];
    const float above[3] = {0, 5, 0};
    model_environment_coords(*m, above, identity, uv);
    EXPECT_NEAR(uv[0], 0.5f, 1e-6);
    EXPECT_NEAR(uv[1], 0.5f, 1e-6);
    const float slant[3] = {-1, 1, 0};
    model_environment_coords(*m, slant, identity, uv);
    EXPECT_NEAR(uv[0], 0.5f + 0.125f, 1e-6);
    EXPECT_NEAR(uv[1], 0.5f, 1e-6);
    model_free(m);
}
