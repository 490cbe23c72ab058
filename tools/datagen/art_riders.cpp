// The stock rider: a skinned body in riding gear (jersey with the chest
// protector showing at the shoulders, pants with knee braces, knee-high
// boots, gloves) on the 9-bone skeleton of art.h, its first-person variant
// (arms and legs only), the helmet with peak, chin bar and goggles, the
// number on the back, and the gear and helmet designs with their maps.
//
// Sections:
//   [atlas]     regions of the gear and helmet textures, the designs
//   [skeleton]  rest-pose joints from the catalogue's rider geometry
//   [body]      the skinned body, weights blended across the joints
//   [head]      the helmet
//   [riders]    every file
#include "tools/datagen/art.h"
#include "tools/datagen/art_mesh.h"

#include "bike/catalogue.h"
#include "render/rider.h"

#include <algorithm>
#include <cmath>

namespace {

// ---------------------------------------------------------------------------
// [atlas]
// ---------------------------------------------------------------------------
const float GA = 256; // gear atlas side
const ArtRegion G_JERSEY = {0, 0, 128, 128, GA, GA};
const ArtRegion G_SLEEVE = {128, 0, 192, 128, GA, GA};
const ArtRegion G_GLOVE = {192, 0, 224, 64, GA, GA};
const ArtRegion G_PROTECTOR = {192, 64, 224, 128, GA, GA};
const ArtRegion G_SOLE = {224, 0, 256, 64, GA, GA};
const ArtRegion G_COLLAR = {224, 64, 256, 128, GA, GA};
const ArtRegion G_PANTS = {0, 128, 128, 256, GA, GA};
const ArtRegion G_BOOT = {128, 128, 192, 256, GA, GA};
const ArtRegion G_BRACE = {192, 128, 256, 192, GA, GA};
const ArtRegion G_PLATE = {0, 0, 128, 128, 128, 128}; // the number-plate texture

const float HA = 128; // helmet atlas side
const ArtRegion H_SHELL = {0, 0, 128, 64, HA, HA};
const ArtRegion H_CHIN = {0, 64, 64, 96, HA, HA};
const ArtRegion H_PEAK = {64, 64, 128, 96, HA, HA};
const ArtRegion H_GOGGLE = {0, 96, 32, 128, HA, HA};
const ArtRegion H_STRAP = {32, 96, 96, 128, HA, HA};
const ArtRegion H_LENS = {96, 96, 128, 128, HA, HA};

struct Rgb {
    uint8_t r, g, b;
};

// A design in three colours: main, second (bands, panels), third (trim).
struct GearDesign {
    const char *suffix; // "" for the default gear, else "-name"
    Rgb main, second, trim;
};
const GearDesign DESIGNS[] = {
    {"", {236, 236, 240}, {200, 24, 34}, {24, 24, 28}},
    {"-red", {200, 24, 34}, {246, 246, 248}, {24, 24, 28}},
    {"-lime", {24, 24, 28}, {118, 196, 38}, {246, 246, 248}},
    {"-yellow", {246, 206, 18}, {30, 60, 170}, {246, 246, 248}},
    {"-blue", {22, 64, 196}, {246, 246, 248}, {240, 200, 40}},
    {"-orange", {244, 112, 8}, {24, 24, 28}, {246, 246, 248}},
};

void fill(ArtImage &img, const ArtRegion &r, Rgb c) {
    const uint8_t rgba[4] = {c.r, c.g, c.b, 255};
    art_fill(img, (int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, rgba);
}
void band(ArtImage &img, const ArtRegion &r, float t0, float t1, Rgb c) {
    const uint8_t rgba[4] = {c.r, c.g, c.b, 255};
    art_fill(img, (int)r.x0, (int)(r.y0 + (r.y1 - r.y0) * t0), (int)r.x1, (int)(r.y0 + (r.y1 - r.y0) * t1), rgba);
}
void column(ArtImage &img, const ArtRegion &r, float s0, float s1, Rgb c) {
    const uint8_t rgba[4] = {c.r, c.g, c.b, 255};
    art_fill(img, (int)(r.x0 + (r.x1 - r.x0) * s0), (int)r.y0, (int)(r.x0 + (r.x1 - r.x0) * s1), (int)r.y1, rgba);
}

// Gear texture. Sweeps run s round the section (0 at the side, 0.25 the
// back, 0.75 the front) and t along the limb from its start.
ArtImage gear_texture(const GearDesign &d) {
    const uint8_t black[4] = {24, 24, 26, 255};
    ArtImage img = art_image(256, 256, 3, black);
    fill(img, G_JERSEY, d.main);
    band(img, G_JERSEY, 0.45f, 0.62f, d.second);  // chest band
    column(img, G_JERSEY, 0.0f, 0.06f, d.trim);   // side panels
    column(img, G_JERSEY, 0.44f, 0.56f, d.trim);
    column(img, G_JERSEY, 0.94f, 1.0f, d.trim);
    band(img, G_JERSEY, 0.0f, 0.08f, d.trim);     // hem
    fill(img, G_SLEEVE, d.main);
    band(img, G_SLEEVE, 0.3f, 0.45f, d.second);
    band(img, G_SLEEVE, 0.8f, 1.0f, d.trim);      // cuffs
    fill(img, G_GLOVE, d.trim);
    band(img, G_GLOVE, 0.0f, 0.3f, d.second);
    fill(img, G_PROTECTOR, {30, 30, 32});
    fill(img, G_SOLE, {20, 20, 20});
    fill(img, G_COLLAR, d.trim);
    fill(img, G_PANTS, d.main);
    column(img, G_PANTS, 0.7f, 0.8f, d.second);   // panels down the front of the legs
    band(img, G_PANTS, 0.0f, 0.1f, d.trim);
    fill(img, G_BOOT, {240, 240, 242});
    band(img, G_BOOT, 0.0f, 0.12f, d.second);     // top of the boot
    for (float t : {0.28f, 0.46f, 0.64f}) band(img, G_BOOT, t, t + 0.05f, {60, 60, 66}); // buckles
    band(img, G_BOOT, 0.85f, 1.0f, {40, 40, 44});
    fill(img, G_BRACE, {50, 50, 54});
    art_grain(img, 0, 0, 192, 256, 0.05f, 32, 51);
    return img;
}

// Fabric folds on the gear, buckles and soles; flat on the boots' shells.
void gear_maps(ArtImage &normal, ArtImage &specular) {
    const int N = 256;
    std::vector<float> h((size_t)N * N, 0.5f);
    ArtNoise folds = art_noise(8, 52), fine = art_noise(64, 53);
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            float v = 0.5f;
            bool fabric = (x < 192 && y < 128) || (x < 128 && y >= 128);
            if (fabric) v = 0.5f * art_noise_at(folds, x * 8.0f / N, y * 24.0f / N) + 0.05f * art_noise_at(fine, x * 64.0f / N, y * 64.0f / N);
            if (x >= 128 && x < 192 && y >= 128) {
                float t = (y - 128) / 128.0f;
                for (float b : {0.28f, 0.46f, 0.64f})
                    if (t >= b && t < b + 0.05f) v = 0.8f;
            }
            h[(size_t)y * N + x] = v;
        }
    normal = art_normal_map(h, N, N, 0.8f);
    const uint8_t dull[4] = {40, 40, 40, 255};
    specular = art_image(N, N, 3, dull);
    const uint8_t shiny[4] = {200, 200, 200, 255}, mid[4] = {110, 110, 110, 255};
    art_fill(specular, 128, 128, 192, 256, shiny);  // boots
    art_fill(specular, 192, 64, 224, 128, mid);     // chest protector
}

ArtImage helmet_texture(const GearDesign &d) {
    const uint8_t black[4] = {20, 20, 22, 255};
    ArtImage img = art_image(128, 128, 3, black);
    fill(img, H_SHELL, d.main);
    // A stripe over the crown front to back, and the second colour low down.
    column(img, H_SHELL, 0.42f, 0.58f, d.second);
    band(img, H_SHELL, 0.7f, 1.0f, d.second);
    column(img, H_SHELL, 0.47f, 0.53f, d.trim);
    fill(img, H_CHIN, d.second);
    band(img, H_CHIN, 0.4f, 0.6f, d.trim);
    fill(img, H_PEAK, d.main);
    band(img, H_PEAK, 0.0f, 0.3f, d.second);
    fill(img, H_GOGGLE, {30, 30, 32});
    fill(img, H_STRAP, d.second);
    const uint8_t t[4] = {d.trim.r, d.trim.g, d.trim.b, 255};
    art_text(img, "QRW", 40, 106, 2, t);
    art_text(img, "QRW", 68, 106, 2, t);
    fill(img, H_LENS, {170, 180, 196});
    return img;
}

// ---------------------------------------------------------------------------
// [skeleton]
// ---------------------------------------------------------------------------
ArtVec vec(const float v[3]) { return {v[0], v[1], v[2]}; }

// Rest-pose joints in the rider body's axes, left (index 0) then right:
// the skeleton the drawing bends the model from (render/rider.h).
struct Skeleton {
    ArtVec neck, shoulder[2], elbow[2], hand[2], hip[2], knee[2], foot[2];
};

Skeleton skeleton_of(const BikeModel &m) {
    float p[POSE_POINTS][3];
    rider_rest_skeleton(m, p);
    Skeleton k;
    k.neck = vec(p[PoseHead]);
    for (int s = 0; s < 2; s++) {
        k.shoulder[s] = vec(p[PoseShoulderLeft + s]);
        k.elbow[s] = vec(p[PoseElbowLeft + s]);
        k.hand[s] = vec(p[PoseHandLeft + s]);
        k.hip[s] = vec(p[PoseHipLeft + s]);
        k.knee[s] = vec(p[PoseKneeLeft + s]);
        k.foot[s] = vec(p[PoseFootLeft + s]);
    }
    return k;
}

// ---------------------------------------------------------------------------
// [body]
// ---------------------------------------------------------------------------
struct Detail {
    int sides, rings;
};
// The full level is the followed rider at chase distance, seen mostly from
// behind: twelve sides and eight rings keep the torso's and the helmet's
// outlines within a pixel of the true curve there, even at 1280x720. The
// middle level is a few lengths off at least: six sides and four rings.
const Detail DETAILS[ART_RIDER_LOD_COUNT] = {{12, 8}, {6, 4}, {5, 3}, {4, 3}};
// The helmet's face from the middle level down to the one before the lightest.
const Detail FACE_DETAIL = {9, 6};

// Weights for the vertices from `first`: `bone`, blended toward `before`
// near the segment's start and toward `after` near its end (half and half
// right at the joint), by the position along the segment a -> b.
void weight_segment(MediaSubMesh &m, size_t first, ArtVec a, ArtVec b, int bone, int before, int after) {
    m.weights.resize(m.vertices.size());
    ArtVec ab = b - a;
    float len2 = std::max(art_dot(ab, ab), 1e-6f);
    for (size_t i = first; i < m.vertices.size(); i++) {
        const MediaVertex &v = m.vertices[i];
        float t = art_dot(ArtVec{v.position[0], v.position[1], v.position[2]} - a, ab) / len2;
        std::vector<float> w(RIDER_BONES, 0.0f);
        float other = 0;
        int with = bone;
        if (t < 0.2f && before >= 0) other = std::min(0.5f, (0.2f - t) / 0.4f), with = before;
        if (t > 0.8f && after >= 0) other = std::min(0.5f, (t - 0.8f) / 0.4f), with = after;
        w[(size_t)bone] = 1.0f - other;
        w[(size_t)with] += other;
        m.weights[i] = w;
    }
}

void limb(MediaSubMesh &m, ArtVec a, ArtVec b, float ra, float rb, const Detail &d, const ArtRegion &r) {
    // A little bulge mid-limb: loose gear over muscle.
    ArtVec mid = art_lerp(a, b, 0.5f);
    float rm = (ra + rb) * 0.55f;
    art_sweep(m, {a - art_unit(b - a) * (ra * 0.5f), a, mid, b, b + art_unit(b - a) * (rb * 0.3f)},
              {ra * 0.6f, ra, rm, rb, rb * 0.7f}, {ra * 0.6f, ra, rm, rb, rb * 0.7f}, {0, 0, 1}, d.sides, true, r);
}

MediaSubMesh body_model(const Skeleton &k, const Detail &d, bool first_person) {
    MediaSubMesh m;
    if (!first_person) {
        // Torso: a loose jersey from the seat of the pants up to the collar,
        // leaning forward over the bars.
        ArtVec pelvis = (k.hip[0] + k.hip[1]) * 0.5f, chest = (k.shoulder[0] + k.shoulder[1]) * 0.5f;
        ArtVec base = pelvis + ArtVec{0, -0.05f, 0.05f};
        size_t at = m.vertices.size();
        art_sweep(m, {base, art_lerp(pelvis, chest, 0.35f), art_lerp(pelvis, chest, 0.75f), chest + ArtVec{0, 0.05f, -0.02f},
                      art_lerp(chest, k.neck, 0.7f)},
                  {0.38f, 0.44f, 0.5f, 0.52f, 0.2f}, {0.32f, 0.36f, 0.38f, 0.32f, 0.15f}, {0, 0.6f, 1}, d.sides, true, G_JERSEY);
        art_blob(m, base + ArtVec{0, 0.02f, 0.05f}, {0.38f, 0.24f, 0.32f}, 0.7f, d.rings, d.sides, G_PANTS);
        // Chest protector showing at the shoulders, and the collar.
        for (int s = 0; s < 2; s++)
            art_blob(m, k.shoulder[s] + ArtVec{s == 0 ? 0.04f : -0.04f, 0.08f, 0.02f}, {0.18f, 0.1f, 0.2f}, 0.6f, d.rings,
                     d.sides, G_PROTECTOR);
        art_lathe(m, art_lerp(chest, k.neck, 0.6f), k.neck - chest, {1, 0, 0}, {0.16f, 0.15f, 0.0f}, {0, 0.18f, 0.2f},
                  d.sides, G_COLLAR);
        art_weight_all(m, at, RIDER_BONES, BoneTorso);
    }
    for (int s = 0; s < 2; s++) {
        const int upper = s == 0 ? BoneUpperArmLeft : BoneUpperArmRight;
        const int fore = s == 0 ? BoneForearmLeft : BoneForearmRight;
        const int thigh = s == 0 ? BoneThighLeft : BoneThighRight;
        const int shin = s == 0 ? BoneShinLeft : BoneShinRight;
        size_t at = m.vertices.size();
        if (!first_person) {
            limb(m, k.shoulder[s], k.elbow[s], 0.15f, 0.12f, d, G_SLEEVE);
            weight_segment(m, at, k.shoulder[s], k.elbow[s], upper, BoneTorso, fore);
        }
        at = m.vertices.size();
        ArtVec wrist = art_lerp(k.elbow[s], k.hand[s], 0.85f);
        limb(m, k.elbow[s], wrist, 0.12f, 0.085f, d, G_SLEEVE);
        art_blob(m, k.hand[s], {0.08f, 0.09f, 0.1f}, 0.7f, d.rings, d.sides, G_GLOVE);
        weight_segment(m, at, k.elbow[s], k.hand[s], fore, upper, -1);
        at = m.vertices.size();
        limb(m, k.hip[s], k.knee[s], 0.22f, 0.17f, d, G_PANTS);
        art_blob(m, k.knee[s] + art_unit(k.knee[s] - k.hip[s]) * 0.02f + ArtVec{0, 0, -0.08f}, {0.14f, 0.14f, 0.13f}, 0.6f,
                 d.rings, d.sides, G_BRACE);
        weight_segment(m, at, k.hip[s], k.knee[s], thigh, BoneTorso, shin);
        at = m.vertices.size();
        ArtVec ankle = k.foot[s];
        limb(m, k.knee[s], ankle, 0.18f, 0.14f, d, G_BOOT);
        art_blob(m, ankle + ArtVec{0, -0.07f, -0.12f}, {0.11f, 0.09f, 0.26f}, 0.5f, d.rings, d.sides, G_SOLE);
        weight_segment(m, at, k.knee[s], ankle, shin, thigh, -1);
    }
    art_round(m);
    return m;
}

// The number on the jersey's back, on the torso bone.
MediaSubMesh rider_plate_model(const Skeleton &k) {
    MediaSubMesh m;
    ArtVec pelvis = (k.hip[0] + k.hip[1]) * 0.5f, chest = (k.shoulder[0] + k.shoulder[1]) * 0.5f;
    ArtVec t = art_unit(chest - pelvis);
    ArtVec u = art_unit(ArtVec{0, 0.6f, 1} - t * art_dot(ArtVec{0, 0.6f, 1}, t)); // out of the back
    ArtVec w = art_cross(u, t);
    // Just clear of the jersey, whose back reaches about 0.37 ft out there
    // (the torso's up radii): a plate inside it shows only its edges.
    ArtVec centre = art_lerp(pelvis, chest, 0.6f) + u * 0.39f;
    art_panel(m, {-0.26f, -0.24f, 0.26f, -0.24f, 0.26f, 0.24f, -0.26f, 0.24f}, 0, 0.01f, G_PLATE);
    // Columns (u, t, w): the panel's +x face looks out of the back.
    const float rot[9] = {u.x, t.x, w.x, u.y, t.y, w.y, u.z, t.z, w.z};
    art_transform(m, 0, rot, centre);
    art_weight_all(m, 0, RIDER_BONES, BoneTorso);
    art_round(m);
    return m;
}

// ---------------------------------------------------------------------------
// [head]
// ---------------------------------------------------------------------------
// The helmet about the neck point: shell, long chin bar, peak, goggles with
// their strap; the lens comes last as a reflecting part.
std::vector<MediaSubMesh> head_model(const Detail &d) {
    MediaSubMesh m;
    art_blob(m, {0, 0.42f, -0.05f}, {0.36f, 0.4f, 0.43f}, 0.85f, d.rings + 4, d.sides + 4, H_SHELL);
    size_t at = m.vertices.size();
    art_blob(m, {0, 0, 0}, {0.23f, 0.12f, 0.24f}, 0.6f, d.rings, d.sides, H_CHIN);
    float tilt[9];
    art_rotation({1, 0, 0}, 0.45f, tilt);
    art_transform(m, at, tilt, {0, 0.17f, -0.36f});
    at = m.vertices.size();
    // The peak, the goggles and the lens make the helmet's face: they keep
    // nine sides and six rings down to the level riders take a few dozen
    // feet off, where a six-sided peak turned into a hexagon and the coarse
    // lens caught another part of the sky from one frame to the next; only
    // the lightest level makes them coarser.
    const Detail face = d.sides > DETAILS[3].sides && d.sides < FACE_DETAIL.sides ? FACE_DETAIL : d;
    art_blob(m, {0, 0, 0}, {0.3f, 0.022f, 0.26f}, 0.4f, face.rings, face.sides, H_PEAK);
    art_rotation({1, 0, 0}, -0.25f, tilt);
    art_transform(m, at, tilt, {0, 0.74f, -0.45f});
    art_blob(m, {0, 0.46f, -0.4f}, {0.27f, 0.085f, 0.08f}, 0.35f, face.rings, face.sides, H_GOGGLE);
    // Strap round the shell at the goggles' height.
    std::vector<ArtVec> strap;
    for (int k = 0; k <= 24; k++) {
        float a = 0.35f + (6.2831853f - 0.7f) * (float)k / 24.0f;
        strap.push_back({0.375f * std::sin(a), 0.47f, -0.05f - 0.445f * std::cos(a)});
    }
    std::vector<float> across(strap.size(), 0.012f), up(strap.size(), 0.05f);
    art_sweep(m, strap, across, up, {0, 1, 0}, 4, false, H_STRAP);
    art_round(m);
    MediaSubMesh lens;
    lens.material = -1;
    lens.alpha = 0.7f;
    art_blob(lens, {0, 0.46f, -0.465f}, {0.22f, 0.065f, 0.03f}, 0.4f, face.rings, face.sides, H_LENS);
    art_round(lens);
    return {m, lens};
}

} // namespace

// ---------------------------------------------------------------------------
// [riders]
// ---------------------------------------------------------------------------
void art_riders(ArtFiles &out) {
    const Skeleton k = skeleton_of(bike_catalogue()[0]);
    for (int l = 0; l < ART_RIDER_LOD_COUNT; l++) {
        const std::string lod = ART_LOD_SUFFIX[l];
        out.push_back({"rider_body" + lod + ".jm", media_jm2(RIDER_BONES, "rider", {body_model(k, DETAILS[l], false)})});
        out.push_back({"rider_head" + lod + ".jm", media_jm1(head_model(DETAILS[l]))});
    }
    out.push_back({"rider_body_fp.jm", media_jm2(RIDER_BONES, "rider", {body_model(k, DETAILS[0], true)})});
    out.push_back({"rider_plate.jm", media_jm2(RIDER_BONES, "rider", {rider_plate_model(k)})});
    for (const GearDesign &d : DESIGNS) {
        out.push_back({std::string("rider_body") + d.suffix + ".png", art_png(gear_texture(d))});
        out.push_back({std::string("rider_head") + d.suffix + ".png", art_png(helmet_texture(d))});
    }
    ArtImage normal, specular;
    gear_maps(normal, specular);
    out.push_back({"rider_body_norm.png", art_png(normal)});
    out.push_back({"rider_body_spec.png", art_png(specular)});
}
