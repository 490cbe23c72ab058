// The stock art as the game finds it: every file a stock track or a
// catalogue bike names loads, the graphics offer choices, the wheels are as
// big as the wheels the simulation rolls, the rider's skin moves with all
// nine bones and the number on the back shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "bike/catalogue.h"
#include "files/files.h"
#include "render/media_check.h"
#include "render/model.h"
#include "tests/test_files.h"
#include "tools/datagen/art.h"
#include "tools/datagen/courses.h"
#include "track/track.h"

namespace {

struct ModelFree {
    void operator()(Model *m) const { model_free(m); }
};
using ModelPtr = std::unique_ptr<Model, ModelFree>;

ModelPtr read_model(const char *name) { return ModelPtr(model_read(image_reader_files(), name)); }

TEST(StockArt, EveryTrackNamesOnlyFilesThatLoad) {
    test_home("stock-art-tracks");
    static MediaRef refs[MEDIA_REFS_MAX];
    for (int i = 0; i < STOCK_COURSES; i++) {
        const std::string folder = "tracks/" + course_design(i).name;
        SCOPED_TRACE(folder);
        std::unique_ptr<Track> t(new Track());
        TrackOptions opt = {};
        ASSERT_EQ(track_load(*t, folder.c_str(), opt), 1);
        int n = track_media_refs(*t, refs, MEDIA_REFS_MAX);
        int statues = 0, decals = 0;
        for (int k = 0; k < n; k++) {
            char reason[256];
            EXPECT_TRUE(media_ref_check(image_reader_files(), refs[k], reason, sizeof reason))
                << refs[k].what << " " << refs[k].name << ": " << reason;
            statues += std::strncmp(refs[k].what, "statue", 6) == 0;
            decals += std::strncmp(refs[k].what, "decal", 5) == 0;
        }
        EXPECT_GT(statues, 0) << "no objects stand beside the course";
        EXPECT_GT(decals, 0) << "no start pad or lines on the ground";
        track_free(*t);
    }
}

// A reference to a missing file is reported with the file's name.
TEST(StockArt, MissingFilesAreReported) {
    test_home("stock-art-missing");
    const MediaRef cases[] = {{"statue 0", "@objects/nothing.jm", true}, {"billboard 0", "@nothing.png", false}};
    for (const MediaRef &r : cases) {
        char reason[256];
        EXPECT_FALSE(media_ref_check(image_reader_files(), r, reason, sizeof reason)) << r.name;
        EXPECT_NE(std::strstr(reason, "nothing"), nullptr) << reason;
    }
}

TEST(StockArt, EveryCatalogueBikeFindsItsModelsAndGraphics) {
    test_home("stock-art-bikes");
    const BikeModel *cat = bike_catalogue();
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
        SCOPED_TRACE(cat[i].id);
        for (int f = 0; f < BIKE_FILE_COUNT; f++) {
            const char *name = cat[i].files[f];
            const size_t len = std::strlen(name);
            if (len > 4 && std::strcmp(name + len - 4, ".shp") == 0) continue;
            MediaRef r = {"bike file", name, len > 3 && std::strcmp(name + len - 3, ".jm") == 0};
            char reason[256];
            EXPECT_TRUE(media_ref_check(image_reader_files(), r, reason, sizeof reason)) << name << ": " << reason;
        }
        // The outfit menu offers several graphics for the bike.
        const char *tex = cat[i].files[FileBikeTexture] + 1;
        std::string prefix(tex, std::strlen(tex) - 4);
        static SkinList skins;
        skin_list(prefix.c_str(), file_list(), skins);
        EXPECT_GE(skins.count, 4) << prefix << ": the default entry and three schemes";
    }
    for (const char *prefix : {"wheels", "rider_body", "rider_head"}) {
        static SkinList skins;
        skin_list(prefix, file_list(), skins);
        EXPECT_GE(skins.count, 4) << prefix;
    }
}

// The tyres reach exactly as far as the wheel tori the ground contacts use,
// so a drawn wheel neither floats above the ground nor sinks into it.
TEST(StockArt, WheelsAreAsBigAsTheSimulatedWheels) {
    test_home("stock-art-wheels");
    const BikeModel &b = bike_catalogue()[0];
    const struct {
        const char *name;
        float outer;
    } wheels[] = {{"@front_wheel.jm", b.front_wheel.ring_radius + b.front_wheel.tube_radius},
                  {"@rear_wheel.jm", b.rear_wheel.ring_radius + b.rear_wheel.tube_radius}};
    for (const auto &w : wheels) {
        ModelPtr m = read_model(w.name);
        ASSERT_TRUE(m) << w.name;
        float reach = 0;
        for (const Model *s = m.get(); s; s = s->next)
            for (int v = 0; v < s->vertex_count; v++)
                reach = std::max(reach, std::hypot(s->positions[3 * v + 1], s->positions[3 * v + 2]));
        EXPECT_NEAR(reach, w.outer, 0.01f) << w.name;
    }
}

TEST(StockArt, RiderSkinMovesWithAllNineBones) {
    test_home("stock-art-rider");
    for (const char *name : {"@rider_body.jm", "@rider_body_fp.jm", "@rider_plate.jm"}) {
        ModelPtr m = read_model(name);
        ASSERT_TRUE(m) << name;
        EXPECT_EQ(m->bone_count, RIDER_BONES) << name;
    }
    ModelPtr body = read_model("@rider_body.jm");
    ASSERT_TRUE(body);
    float weight[RIDER_BONES] = {};
    for (int v = 0; v < body->vertex_count; v++)
        for (int k = 0; k < 4; k++) weight[body->bones[4 * v + k]] += body->weights[4 * v + k];
    for (int b = 0; b < RIDER_BONES; b++) EXPECT_GT(weight[b], 10.0f) << "bone " << b << " moves nothing";
    // The left arm and leg bones hold vertices on the left (-x), the right
    // ones on the right.
    const float *rest = body->positions + 3 * (size_t)body->vertex_count;
    for (int v = 0; v < body->vertex_count; v++) {
        int bone = body->bones[4 * v], side = 0;
        float w = body->weights[4 * v];
        for (int k = 1; k < 4; k++)
            if (body->weights[4 * v + k] > w) w = body->weights[4 * v + k], bone = body->bones[4 * v + k];
        if (bone == BoneTorso) continue;
        side = (bone % 2 == 1) ? -1 : 1; // odd bones are the left ones
        EXPECT_GT(side * rest[3 * v], 0.0f) << "vertex " << v << " of bone " << bone;
    }
}

// Whether the ray from o along unit d meets triangle (a, b, c) within
// `reach` (Moller-Trumbore).
bool ray_meets(const float o[3], const float d[3], const float *a, const float *b, const float *c, float reach) {
    float e1[3], e2[3], p[3], q[3], s[3];
    for (int k = 0; k < 3; k++) e1[k] = b[k] - a[k], e2[k] = c[k] - a[k], s[k] = o[k] - a[k];
    auto cross = [](const float *x, const float *y, float *out) {
        out[0] = x[1] * y[2] - x[2] * y[1], out[1] = x[2] * y[0] - x[0] * y[2], out[2] = x[0] * y[1] - x[1] * y[0];
    };
    auto dot = [](const float *x, const float *y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    cross(d, e2, p);
    const float det = dot(e1, p);
    if (std::fabs(det) < 1e-9f) return false;
    const float u = dot(s, p) / det;
    cross(s, e1, q);
    const float v = dot(d, q) / det, t = dot(e2, q) / det;
    return u >= 0 && v >= 0 && u + v <= 1 && t > 0 && t <= reach;
}

// The number on the jersey's back stands out of the back at every level of
// detail of the body: seen straight on, nothing of the jersey lies over the
// middle of the number (a plate sunk into the back shows only its edges).
TEST(StockArt, BackNumberShowsOverTheJerseyAtEveryDetail) {
    test_home("stock-art-plate");
    ModelPtr plate = read_model("@rider_plate.jm");
    ASSERT_TRUE(plate);
    const float *rest = plate->positions + 3 * (size_t)plate->vertex_count;
    float centre[3] = {0, 0, 0};
    for (int v = 0; v < plate->vertex_count; v++)
        for (int k = 0; k < 3; k++) centre[k] += rest[3 * v + k] / (float)plate->vertex_count;
    // The face of the first vertex looks out of the back.
    const float *out = plate->normals + 3 * (size_t)plate->vertex_count;
    for (const char *name : {"@rider_body.jm", "@rider_body_lod5.jm", "@rider_body_lod7.jm", "@rider_body_lod9.jm"}) {
        ModelPtr body = read_model(name);
        ASSERT_TRUE(body) << name;
        const float *p = body->positions + 3 * (size_t)body->vertex_count;
        int over = 0, under = 0;
        const float in[3] = {-out[0], -out[1], -out[2]};
        for (int t = 0; t < body->triangle_count; t++) {
            const int *tri = body->triangles + 3 * t;
            over += ray_meets(centre, out, p + 3 * tri[0], p + 3 * tri[1], p + 3 * tri[2], 2.0f);
            under += ray_meets(centre, in, p + 3 * tri[0], p + 3 * tri[1], p + 3 * tri[2], 2.0f);
        }
        EXPECT_EQ(over, 0) << name << ": the jersey covers the number";
        EXPECT_GT(under, 0) << name << ": the number does not sit on the back";
    }
}

} // namespace
