// The scene's workings without GL: projection slopes, the dirt particle
// pool, the billboards' far-to-near order and regrouping, the flaggers'
// flags, and the rider's bones bending the rest skeleton onto a pose.
#include "render/rider.h"
#include "render/scene.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

struct FlatGround {
    Terrain t{};
    FlatGround() {
        terrain_create(t, 5, 2.0f, 0.0f);  // 33 x 33 samples at height 0
        terrain_update_range(t);
    }
    ~FlatGround() { terrain_free(t); }
};

RoostParams dirt() {
    RoostParams r;
    roost_defaults(r);
    r.kind = RoostThrown;
    r.size = 0.5f;
    r.grow = 1.0f;
    r.drag = 0.0f;
    r.color[0] = r.color[1] = r.color[2] = r.color[3] = 200;
    r.fade[3] = -100;
    return r;
}

}  // namespace

TEST(Projection, WideWindowsKeepTheFourThreeHeight) {
    float hw, hh;
    projection_slopes(1600, 900, 110, &hw, &hh);
    EXPECT_NEAR(hh, 0.75f * std::tan(55 * 3.14159265f / 180), 1e-5f);
    EXPECT_NEAR(hw, 16.0f / 9.0f * hh, 1e-5f);
    projection_slopes(640, 480, 110, &hw, &hh);
    EXPECT_NEAR(hw, std::tan(55 * 3.14159265f / 180), 1e-5f);
    EXPECT_NEAR(hh, 0.75f * hw, 1e-5f);
}

// Every ray through a side face of the sky box under the line sky_bottoms
// gives meets the ground before it leaves the ground's square; faces and
// columns meet at the same heights; off the ground, too close to it or
// without it the whole face is kept.
TEST(SkyBottoms, FacesEndOnlyWhereEveryRayHasMetTheGround) {
    FlatGround g;
    Terrain &t = g.t;
    terrain_create(t, 7, 2.0f, 0.0f);  // 512 ft square, rolling between 0 and 6 ft
    for (int j = 0; j < t.samples; j++)
        for (int i = 0; i < t.samples; i++)
            t.heights[j * t.samples + i] = 3.0f + 3.0f * std::sin(0.4f * (float)i) * std::cos(0.3f * (float)j);
    terrain_update_range(t);

    struct Case {
        float eye[3], far_plane;
        bool whole;  // -1 everywhere expected
    } cases[] = {
        {{256, 12, 256}, 6000, false}, {{100, 9, 480}, 6000, false}, {{256, 40, 256}, 6000, false},
        {{256, 12, 256}, 100, false},  {{-4, 12, 256}, 6000, true},  {{256, 12, 530}, 6000, true},
        {{256, 0.2f, 256}, 6000, true}, // under the ground's top or within the clearance
    };
    // Each face's way out and way across (x, z), as the sky box has them.
    const float out[SKY_SIDES][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const float across[SKY_SIDES][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (const Case &c : cases) {
        float bottom[SKY_SIDES][SKY_COLUMNS + 1];
        sky_bottoms(&t, c.eye, c.far_plane, bottom);
        const std::string where = std::to_string(c.eye[0]) + " " + std::to_string(c.eye[1]) + " " +
                                  std::to_string(c.eye[2]) + " far " + std::to_string(c.far_plane);
        int cut = 0;
        for (int k = 0; k < SKY_SIDES; k++) {
            EXPECT_EQ(bottom[k][SKY_COLUMNS], bottom[(k + 1) % SKY_SIDES][0]) << where;
            for (int i = 0; i <= SKY_COLUMNS; i++) {
                EXPECT_GE(bottom[k][i], -1.0f);
                EXPECT_LE(bottom[k][i], 0.0f);
                cut += bottom[k][i] > -1.0f;
            }
        }
        if (c.whole) {
            EXPECT_EQ(cut, 0) << where;
            continue;
        }
        EXPECT_GT(cut, 0) << where;
        // Rays just under the line, four to a column.
        for (int k = 0; k < SKY_SIDES; k++)
            for (int n = 0; n <= 4 * SKY_COLUMNS; n++) {
                const int i = n / 4 < SKY_COLUMNS ? n / 4 : SKY_COLUMNS - 1;
                const float f = (float)n / 4 - (float)i;
                const float y = bottom[k][i] + (bottom[k][i + 1] - bottom[k][i]) * f - 1e-3f;
                if (y < -1.0f) continue;
                const float a = -1.0f + 2.0f * (float)n / (4 * SKY_COLUMNS);
                const float v[3] = {out[k][0] + a * across[k][0], y, out[k][1] + a * across[k][1]};
                float p[3] = {c.eye[0], c.eye[1], c.eye[2]};
                bool met = false;
                for (int step = 0; step < 100000 && !met; step++) {
                    for (int m = 0; m < 3; m++) p[m] += v[m] * 0.05f;
                    if (p[0] < 0 || p[2] < 0 || p[0] > t.extent || p[2] > t.extent) break;
                    met = p[1] <= terrain_height(t, p[0], p[2]);
                }
                EXPECT_TRUE(met) << "face " << k << " at " << a << " from " << where;
            }
    }
    float bottom[SKY_SIDES][SKY_COLUMNS + 1];
    sky_bottoms(nullptr, cases[0].eye, 6000, bottom);
    EXPECT_EQ(bottom[0][0], -1.0f);
}

// Falling dirt ends in the ground and its particle is thrown again; dirt
// thrown up from below the surface flies on; a full pool refuses; colours
// fade to their floor and sizes grow.
TEST(ParticlePool, FallsIntoTheGroundFlyUpFromBelowAndRunsOut) {
    FlatGround g;
    auto pool = std::make_unique<ParticlePool>();
    particles_reset(*pool);
    const RoostParams r = dirt();
    const float above[3] = {10, 1, 10}, below[3] = {20, -3, 20};
    const float down[3] = {0, -8, 0}, up[3] = {0, 40, 0};
    ASSERT_TRUE(particle_spawn(*pool, above, down, r, 3));
    ASSERT_TRUE(particle_spawn(*pool, below, up, r, 3));
    EXPECT_EQ(pool->live_count, 2);
    for (int k = 0; k < 32; k++) particles_step(*pool, g.t);
    ASSERT_EQ(pool->live_count, 1) << "the falling one went into the ground";
    const Particle &left = pool->items[pool->live];
    EXPECT_GT(left.position[1], 0.0f) << "the one thrown up from below flies on";
    EXPECT_NEAR(left.size, 0.5f + 32 / 128.0f, 1e-4f);
    EXPECT_EQ(left.rgba[3], 0) << "alpha fades down to 0, never below";
    EXPECT_EQ(left.rgba[0], 200);

    particles_reset(*pool);
    int taken = 0;
    while (particle_spawn(*pool, above, up, r, 0)) taken++;
    EXPECT_EQ(taken, PARTICLE_POOL_SIZE);
    EXPECT_EQ(pool->live_count, PARTICLE_POOL_SIZE);
}

// The dirt a stock surface throws off a spinning rear wheel flies as clods
// and dust near the riders: at any spin, while it can still be seen it stays
// within a few feet of the ground and small enough not to read as a cloud.
TEST(ParticlePool, StockThrownDirtStaysNearTheGround) {
    const char *tracks[] = {"rabbithill", "stadium", "practice"};
    for (const char *track : tracks) {
        const std::string text = read_file(std::string(QUARROW_BUILD_DIR) + "/data/tracks/" + track + "/tileinfo");
        ASSERT_FALSE(text.empty()) << track;
        std::unique_ptr<SurfaceType[]> types(new SurfaceType[MAX_SURFACE_TYPES]);
        int count = 0;
        tileinfo_parse(text.data(), text.size(), types.get(), count);
        ASSERT_GT(count, 0);
        for (int s = 0; s < count; s++) {
            FlatGround g;
            g.t.surfaces[0] = types[s];
            g.t.surface_count = 1;
            // The rear wheel (radius 1 ft) of a bike riding 30 ft/s down -z,
            // its tyre's surface slipping back at `slip` ft/s.
            for (float slip : {10.0f, 40.0f, 100.0f, 170.0f}) {
                SCOPED_TRACE(std::string(track) + " surface " + std::to_string(s) + " slip " + std::to_string(slip));
                RoostContact wheel{};
                wheel.penetration = 0.1f;
                const float point[3] = {32, 0, 32}, normal[3] = {0, 1, 0}, center[3] = {32, 1, 32};
                const float velocity[3] = {0, 0, -30}, spin[3] = {-(30 + slip), 0, 0}, axis[3] = {1, 0, 0};
                const float slipping[3] = {0, 0, slip};
                memcpy(wheel.point, point, sizeof point);
                memcpy(wheel.normal, normal, sizeof normal);
                memcpy(wheel.center, center, sizeof center);
                memcpy(wheel.velocity, velocity, sizeof velocity);
                memcpy(wheel.angular_velocity, spin, sizeof spin);
                memcpy(wheel.axis, axis, sizeof axis);
                memcpy(wheel.slip_velocity, slipping, sizeof slipping);
                RoostContact none{};
                auto queue = std::make_unique<ParticleQueue>();
                auto pool = std::make_unique<ParticlePool>();
                particles_reset(*pool);
                RoostEmitter emitter{particle_queue_spawn, queue.get(), 0};
                std::mt19937 rng(7);
                float highest = 0, largest = 0;
                for (int step = 0; step < 3 * 128; step++) {
                    queue->count = 0;
                    if (step < 64) roost_emit(emitter, g.t, none, wheel, 1000, rng);
                    for (int k = 0; k < queue->count; k++)
                        particle_spawn(*pool, queue->items[k].position, queue->items[k].velocity,
                                       *queue->items[k].params, queue->items[k].params->color[3] > 200);
                    particles_step(*pool, g.t);
                    for (int k = pool->live; k >= 0; k = pool->items[k].next) {
                        const Particle &q = pool->items[k];
                        if (q.rgba[3] < 48) continue;  // faded out of sight
                        highest = std::fmax(highest, q.position[1]);
                        if (q.texture) largest = std::fmax(largest, q.size);  // clods (thrown opaque), not dust
                    }
                }
                EXPECT_LT(highest, 12.0f);
                EXPECT_LT(largest, 2.5f);
            }
        }
    }
}

// Sprites in front of the eye in far-to-near order, equal keys in their
// given order; regrouping pulls a same-texture sprite forward only when
// nothing between overlaps it, and a lookahead of 1 changes nothing.
TEST(Sprites, FarFirstStableAndRegroupedByTextureWithoutChangingOverlaps) {
    const float v[3] = {0, 0, 1};  // looking along -z from the origin
    const float eye[3] = {0, 0, 0};
    SceneSprite s[6] = {};
    const float z[6] = {-10, -50, -30, 5, -30, -20};
    const float x[6] = {0, 0, -20, 0, 20, 0};
    const unsigned tex[6] = {1, 1, 2, 1, 1, 2};
    for (int i = 0; i < 6; i++) {
        s[i].position[0] = x[i], s[i].position[2] = z[i];
        s[i].width = 2, s[i].height = 2, s[i].texture = tex[i];
        s[i].rgba[3] = 255;
        s[i].key = sprite_key(v, s[i].position, 0);
    }
    int order[6], scratch[6];
    int n = sprites_order(s, 6, sprite_key(v, eye, 0), order, scratch);
    ASSERT_EQ(n, 5) << "the sprite behind the eye is left out";
    const int sorted[5] = {1, 2, 4, 5, 0};
    for (int i = 0; i < n; i++) EXPECT_EQ(order[i], sorted[i]) << i;

    int same[5];
    std::memcpy(same, order, sizeof same);
    sprites_regroup(s, same, n, 1, eye, v);
    for (int i = 0; i < n; i++) EXPECT_EQ(same[i], sorted[i]);

    // Sprite 4 (texture 1, off to the right) overlaps neither sprite 2 (far
    // left) in between: it moves up behind sprite 1. Sprite 0 overlaps
    // sprite 5 straight ahead, so it stays behind it.
    sprites_regroup(s, order, n, 8, eye, v);
    const int grouped[5] = {1, 4, 2, 5, 0};
    for (int i = 0; i < n; i++) EXPECT_EQ(order[i], grouped[i]) << i;
}

TEST(Flaggers, StartSequenceAndFinishFlags) {
    float walked;
    const struct {
        float t;
        int flag;
        float walked;
    } start[] = {{0, 0, 0}, {5.2f, 1, 0}, {5.5f, 2, 0}, {6.5f, 3, 0.25f}, {8.0f, 4, 1}};
    for (const auto &c : start) {
        EXPECT_EQ(start_flag(c.t, 2.0f, &walked), c.flag) << c.t;
        EXPECT_NEAR(walked, c.walked, 1e-5f) << c.t;
    }
    // Three laps, half way on lap 1: the white flag on the last lap, then the chequered one.
    EXPECT_EQ(finish_flag(0, 3, 1), 0);
    EXPECT_EQ(finish_flag(1, 3, 1), 1);
    EXPECT_EQ(finish_flag(2, 3, 1), 2);
    EXPECT_EQ(finish_flag(3, 3, 1), 3);
}

// The bones put every rest joint of a limb onto the pose's joint: the
// skinned limbs follow the simulation's skeleton, turned with the rider
// body, and the torso stays with the body.
TEST(RiderBones, CarryTheRestSkeletonOntoThePose) {
    const BikeModel &m = bike_catalogue()[0];
    float rest[POSE_POINTS][3];
    rider_rest_skeleton(m, rest);
    // A pose: the rider body turned 30 degrees about y and raised, the
    // joints those of the rest skeleton moved a little (a crouch).
    BikePose p{};
    const float a = 0.5235988f, c = std::cos(a), sn = std::sin(a);
    const float R[9] = {c, 0, sn, 0, 1, 0, -sn, 0, c};
    std::memcpy(p.rotation[PoseRider], R, sizeof R);
    const float origin[3] = {100, 20, 50};
    std::memcpy(p.position[PoseRider], origin, sizeof origin);
    float local[POSE_POINTS][3];
    std::memcpy(local, rest, sizeof local);
    for (int s = 0; s < 2; s++) {
        local[PoseKneeLeft + s][2] -= 0.3f, local[PoseKneeLeft + s][1] += 0.2f;
        local[PoseElbowLeft + s][1] -= 0.25f;
        local[PoseHandLeft + s][2] += 0.2f;
    }
    for (int k = 0; k < POSE_POINTS; k++)
        for (int i = 0; i < 3; i++)
            p.points[k][i] = origin[i] + R[i * 3 + 0] * local[k][0] + R[i * 3 + 1] * local[k][1] + R[i * 3 + 2] * local[k][2];
    ModelBone bones[RIDER_BONE_COUNT];
    rider_bones(rest, p, bones);
    auto apply = [&](int b, const float q[3], float out[3]) {
        const ModelBone &bone = bones[b];
        float d[3] = {q[0] - bone.centre[0], q[1] - bone.centre[1], q[2] - bone.centre[2]};
        for (int i = 0; i < 3; i++)
            out[i] = bone.rotation[i] * d[0] + bone.rotation[3 + i] * d[1] + bone.rotation[6 + i] * d[2] +
                     bone.translation[i];
    };
    const struct {
        int bone, start, end;
    } limbs[] = {{1, PoseShoulderLeft, PoseElbowLeft}, {2, PoseShoulderRight, PoseElbowRight},
                 {3, PoseElbowLeft, PoseHandLeft},     {4, PoseElbowRight, PoseHandRight},
                 {5, PoseHipLeft, PoseKneeLeft},       {6, PoseHipRight, PoseKneeRight},
                 {7, PoseKneeLeft, PoseFootLeft},      {8, PoseKneeRight, PoseFootRight}};
    for (const auto &l : limbs) {
        float got[3];
        apply(l.bone, rest[l.start], got);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], local[l.start][i], 1e-4f) << "bone " << l.bone;
        // The far joint lands on its direction (the segment keeps its length).
        apply(l.bone, rest[l.end], got);
        float want[3], have[3];
        for (int i = 0; i < 3; i++) want[i] = local[l.end][i] - local[l.start][i], have[i] = got[i] - local[l.start][i];
        float lw = std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
        float lh = std::sqrt(have[0] * have[0] + have[1] * have[1] + have[2] * have[2]);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(have[i] / lh, want[i] / lw, 1e-4f) << "bone " << l.bone;
    }
    float torso[3];
    apply(0, rest[PoseHead], torso);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(torso[i], rest[PoseHead][i], 1e-6f);
}

// A chest over the bars leans back about the hips, rigidly, with the elbows
// re-bent at the arm's lengths; a chest out of reach, or a fallen rider,
// is left as it is.
TEST(RiderBarTilt, LeansTheChestOffTheBarsAboutTheHips) {
    const BikeModel &m = bike_catalogue()[0];
    BikePose p{};
    const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(p.rotation[PoseRider], I, sizeof I);
    const float pts[][4] = {{PoseHead, 0, 1.6f, -0.2f},        {PoseShoulderLeft, -0.6f, 1.4f, -0.2f},
                            {PoseShoulderRight, 0.6f, 1.4f, -0.2f}, {PoseHandLeft, -1.1f, 1.3f, -0.9f},
                            {PoseHandRight, 1.1f, 1.3f, -0.9f}, {PoseHipLeft, -0.4f, 0, 0.3f},
                            {PoseHipRight, 0.4f, 0, 0.3f},       {PoseElbowLeft, -1.0f, 1.2f, -0.3f},
                            {PoseElbowRight, 1.0f, 1.2f, -0.3f}};
    for (const auto &q : pts) std::memcpy(p.points[(int)q[0]], q + 1, 3 * sizeof(float));
    auto span = [](const float a[3], const float b[3]) {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    };
    auto chest_to_bar = [&](const BikePose &q) {
        float c[3], b[3];
        for (int i = 0; i < 3; i++)
            c[i] = (q.points[PoseShoulderLeft][i] + q.points[PoseShoulderRight][i]) / 2,
            b[i] = (q.points[PoseHandLeft][i] + q.points[PoseHandRight][i]) / 2;
        return span(c, b);
    };
    BikePose t = p;
    ASSERT_LT(chest_to_bar(p), RIDER_BAR_REACH);
    ASSERT_TRUE(rider_bar_tilt(m, t));
    EXPECT_GT(chest_to_bar(t), chest_to_bar(p) + 0.05f);
    for (int k : {PoseHipLeft, PoseHipRight, PoseHandLeft, PoseHandRight})
        for (int i = 0; i < 3; i++) EXPECT_NEAR(t.points[k][i], p.points[k][i], 1e-5f) << k;
    EXPECT_NEAR(span(t.points[PoseShoulderLeft], t.points[PoseHipRight]),
                span(p.points[PoseShoulderLeft], p.points[PoseHipRight]), 1e-5f);
    EXPECT_NEAR(span(t.points[PoseHead], t.points[PoseHipLeft]), span(p.points[PoseHead], p.points[PoseHipLeft]), 1e-5f);
    // The body's origin moved with it: the hips keep their place in its frame.
    float before[3], after[3];
    for (int i = 0; i < 3; i++)
        before[i] = p.points[PoseHipLeft][i] - p.position[PoseRider][i],
        after[i] = t.points[PoseHipLeft][i] - t.position[PoseRider][i];
    const float *N = t.rotation[PoseRider];
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(N[0 * 3 + i] * after[0] + N[1 * 3 + i] * after[1] + N[2 * 3 + i] * after[2], before[i], 1e-5f);
    for (int s = 0; s < 2; s++)
        EXPECT_NEAR(span(t.points[PoseShoulderLeft + s], t.points[PoseElbowLeft + s]), m.rider.upper_arm, 1e-4f);

    BikePose far = p, fallen = p;
    for (int k : {PoseHandLeft, PoseHandRight}) far.points[k][2] -= 2.0f;
    fallen.crashed = true;
    for (BikePose *q : {&far, &fallen}) {
        BikePose keep = *q;
        EXPECT_FALSE(rider_bar_tilt(m, *q));
        EXPECT_EQ(0, std::memcmp(&keep, q, sizeof keep));
    }
}
