// Track objects and the pictures around them: the start gate, hay bales,
// tuff blocks, tyre walls, pit tents, trees, stakes with ribbon tape,
// banners on frames and stadium light towers (models under objects/ with
// their textures), the sun and lens-flare sprites, the decals the stock
// tracks lay on the ground (start pad, start and finish lines, tyre marks)
// with their ground normal and specular companions, and the ground
// textures no stock track uses yet (mud, concrete).
//
// Sections:
//   [textures]  object textures
//   [models]    object models
//   [sprites]   sun and lens flare
//   [decals]    decals and their companions, extra ground textures
//   [objects]   every file
#include "tools/datagen/art.h"
#include "tools/datagen/art_mesh.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

struct Rgb {
    uint8_t r, g, b;
};

const uint8_t BLACK[4] = {20, 20, 22, 255};

void fill(ArtImage &img, int x0, int y0, int x1, int y1, Rgb c) {
    const uint8_t rgba[4] = {c.r, c.g, c.b, 255};
    art_fill(img, x0, y0, x1, y1, rgba);
}

ArtRegion whole(float w, float h) { return {0, 0, w, h, w, h}; }
ArtRegion part(float x0, float y0, float x1, float y1, float w, float h) { return {x0, y0, x1, y1, w, h}; }

// ---------------------------------------------------------------------------
// [textures]
// ---------------------------------------------------------------------------
// Start gate: steel grate (left), hinge bar and posts (right top), the
// number board's yellow (right bottom).
ArtImage startgate_texture() {
    ArtImage img = art_image(64, 64, 3, BLACK);
    fill(img, 0, 0, 32, 64, {150, 154, 160});
    for (int x = 2; x < 32; x += 5) fill(img, x, 0, x + 2, 64, {90, 94, 100});
    for (int y = 4; y < 64; y += 12) fill(img, 0, y, 32, y + 2, {200, 204, 210});
    fill(img, 32, 0, 64, 32, {110, 114, 120});
    fill(img, 32, 32, 64, 64, {240, 200, 30});
    for (int k = 0; k < 64; k += 8) fill(img, 32 + (k / 2) % 32, 40, 36 + (k / 2) % 32, 56, {20, 20, 22});
    art_grain(img, 0, 0, 64, 64, 0.15f, 8, 61);
    return img;
}

// Straw: golden tan streaks along the bale with two dark twine bands.
ArtImage haybale_texture() {
    const uint8_t tan[4] = {212, 178, 104, 255};
    ArtImage img = art_image(128, 64, 3, tan);
    std::mt19937 rng(62);
    for (int k = 0; k < 900; k++) {
        int x = (int)(art_unit_of(rng()) * 128), y = (int)(art_unit_of(rng()) * 64);
        int len = 4 + (int)(art_unit_of(rng()) * 14);
        float f = 0.75f + 0.5f * art_unit_of(rng());
        fill(img, x, y, x + len, y + 1, {(uint8_t)std::min(255.0f, 212 * f), (uint8_t)std::min(255.0f, 178 * f), (uint8_t)(104 * f)});
    }
    fill(img, 38, 0, 41, 64, {120, 96, 60});
    fill(img, 87, 0, 90, 64, {120, 96, 60});
    return img;
}

ArtImage tuffblock_texture(Rgb c) {
    ArtImage img = art_image(64, 64, 3, BLACK);
    fill(img, 0, 0, 64, 64, c);
    fill(img, 0, 28, 64, 36, {(uint8_t)(c.r * 0.7f), (uint8_t)(c.g * 0.7f), (uint8_t)(c.b * 0.7f)}); // moulded seam
    art_grain(img, 0, 0, 64, 64, 0.06f, 8, 63);
    return img;
}

ArtImage tyre_texture() {
    ArtImage img = art_image(64, 64, 3, BLACK);
    fill(img, 0, 0, 64, 64, {36, 36, 38});
    for (int x = 0; x < 64; x += 6) fill(img, x, 0, x + 3, 64, {24, 24, 26});
    art_grain(img, 0, 0, 64, 64, 0.2f, 8, 64);
    return img;
}

// Canopy colours in stripes (top half), legs and the awning's trim.
ArtImage tent_texture(Rgb a, Rgb b) {
    ArtImage img = art_image(128, 64, 3, BLACK);
    for (int x = 0; x < 128; x += 16) {
        fill(img, x, 0, x + 8, 48, a);
        fill(img, x + 8, 0, x + 16, 48, b);
    }
    fill(img, 0, 48, 64, 64, {200, 200, 204});
    fill(img, 64, 48, 128, 64, a);
    const uint8_t w[4] = {250, 250, 250, 255};
    art_text(img, "QUARROW", 70, 50, 2, w);
    return img;
}

// Bark (left) and leaves (right).
ArtImage tree_texture(bool pine) {
    ArtImage img = art_image(128, 64, 3, BLACK);
    fill(img, 0, 0, 32, 64, {92, 70, 50});
    for (int x = 2; x < 32; x += 6) fill(img, x, 0, x + 2, 64, {64, 48, 34});
    Rgb leaf = pine ? Rgb{44, 84, 44} : Rgb{70, 120, 46};
    fill(img, 32, 0, 128, 64, leaf);
    art_grain(img, 32, 0, 128, 64, 0.45f, 12, pine ? 65u : 66u);
    art_grain(img, 0, 0, 32, 64, 0.25f, 4, 67);
    return img;
}

// Wood (left), red and white ribbon (right).
ArtImage stake_texture() {
    ArtImage img = art_image(64, 32, 3, BLACK);
    fill(img, 0, 0, 16, 32, {176, 140, 96});
    for (int x = 16; x < 64; x += 12) {
        fill(img, x, 0, x + 6, 32, {220, 30, 36});
        fill(img, x + 6, 0, x + 12, 32, {248, 248, 248});
    }
    return img;
}

ArtImage banner_texture() {
    ArtImage img = art_image(256, 64, 3, BLACK);
    fill(img, 0, 0, 256, 48, {200, 30, 36});
    fill(img, 0, 4, 256, 6, {250, 250, 250});
    fill(img, 0, 42, 256, 44, {250, 250, 250});
    const uint8_t w[4] = {250, 250, 250, 255};
    art_text(img, "QUARROW", 14, 10, 6, w);
    art_text(img, "MX", 190, 10, 6, w);
    fill(img, 0, 48, 256, 64, {120, 122, 126}); // poles
    return img;
}

ArtImage light_tower_texture() {
    ArtImage img = art_image(64, 64, 3, BLACK);
    fill(img, 0, 0, 32, 64, {130, 134, 140});
    fill(img, 32, 0, 64, 32, {60, 62, 66});
    fill(img, 32, 32, 64, 64, {255, 250, 230});
    for (int x = 34; x < 64; x += 8)
        for (int y = 34; y < 64; y += 8) fill(img, x, y, x + 6, y + 6, {255, 255, 255});
    return img;
}

// ---------------------------------------------------------------------------
// [models]
// ---------------------------------------------------------------------------
struct Detail {
    int sides, rings;
};
const Detail DETAILS[ART_LOD_COUNT] = {{14, 8}, {8, 5}, {5, 3}};

// The gate of one start slot, standing at the origin on its hinge (along x)
// with the rider behind it (+z): the steel grate that drops forward, the
// hinge bar and the posts between slots.
MediaSubMesh startgate_model() {
    MediaSubMesh m;
    const float W = 64;
    art_box(m, {0, 0.86f, 0.04f}, {1.62f, 0.78f, 0.03f}, part(0, 0, 32, 64, W, W));       // grate, 20 in tall
    art_box(m, {0, 1.6f, 0.04f}, {1.66f, 0.05f, 0.05f}, part(32, 32, 64, 64, W, W));      // top rail
    art_lathe(m, {-1.75f, 0.08f, 0}, {1, 0, 0}, {0, 1, 0}, {0.08f, 0.08f}, {0, 3.5f}, 10, part(32, 0, 64, 32, W, W));
    art_box(m, {0, 0.03f, 0.45f}, {1.75f, 0.03f, 0.4f}, part(32, 0, 64, 32, W, W));       // the riders' footplate
    for (int s = -1; s <= 1; s += 2) art_box(m, {s * 1.72f, 0.35f, -0.1f}, {0.05f, 0.35f, 0.12f}, part(32, 0, 64, 32, W, W));
    art_round(m);
    return m;
}

MediaSubMesh haybale_model(const Detail &d) {
    MediaSubMesh m;
    // 3 ft x 1.5 ft x 1.2 ft, a little rounded at the edges, resting on the ground.
    art_blob(m, {0, 0.6f, 0}, {1.5f, 0.6f, 0.75f}, 0.25f, d.rings, d.sides + 4, whole(128, 64));
    float turn[9];
    art_rotation({0, 1, 0}, 1.5707963f, turn); // long side along x
    art_transform(m, 0, turn, {0, 0, 0});
    art_round(m);
    return m;
}

// Hollow plastic block, 4 ft long and 1.5 ft tall, with a recess on top.
MediaSubMesh tuffblock_model(const Detail &d) {
    MediaSubMesh m;
    art_blob(m, {0, 0.75f, 0}, {2.0f, 0.75f, 0.75f}, 0.35f, d.rings, d.sides + 4, whole(64, 64));
    art_round(m);
    return m;
}

// Three tyres stacked, as a wall piece 2.2 ft across.
MediaSubMesh tyrewall_model(const Detail &d) {
    MediaSubMesh m;
    for (int k = 0; k < 3; k++) {
        float y = 0.35f * k;
        art_lathe(m, {0, y, 0}, {0, 1, 0}, {1, 0, 0}, {0.55f, 1.0f, 1.1f, 1.1f, 1.0f, 0.55f},
                  {0.02f, 0.0f, 0.06f, 0.28f, 0.34f, 0.32f}, d.sides * 2, whole(64, 64));
    }
    art_round(m);
    return m;
}

// A 10 x 10 ft pit tent: peaked canopy on four legs.
MediaSubMesh tent_model(const Detail &d) {
    MediaSubMesh m;
    const float W = 128, H = 64;
    // Canopy: a square pyramid as a four-sided lathe.
    art_lathe(m, {0, 6.8f, 0}, {0, 1, 0}, {1, 0, 1}, {7.07f, 7.07f, 0.0f}, {0, 0.6f, 2.6f}, 4, part(0, 0, 128, 48, W, H));
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sz = -1; sz <= 1; sz += 2)
            art_lathe(m, {sx * 4.9f, 0, sz * 4.9f}, {0, 1, 0}, {1, 0, 0}, {0.06f, 0.06f}, {0, 6.9f}, d.sides,
                      part(0, 48, 64, 64, W, H));
    art_box(m, {0, 6.6f, -5.0f}, {5.0f, 0.3f, 0.02f}, part(64, 48, 128, 64, W, H)); // the awning's front
    art_round(m);
    return m;
}

MediaSubMesh tree_model(bool pine, const Detail &d, unsigned seed) {
    MediaSubMesh m;
    const float W = 128, H = 64;
    const ArtRegion bark = part(0, 0, 32, 64, W, H), leaves = part(32, 0, 128, 64, W, H);
    if (pine) {
        art_lathe(m, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0.7f, 0.5f, 0.3f}, {0, 6, 12}, d.sides, bark);
        // Stacked cones of branches, narrowing upward.
        for (int k = 0; k < 4; k++) {
            float y = 5.0f + 6.0f * k, r = 9.0f - 2.0f * k;
            art_lathe(m, {0, y, 0}, {0, 1, 0}, {1, 0, 0}, {0.0f, r, r * 0.8f, 0.0f}, {-0.5f, 0.5f, 1.5f, 9.0f}, d.sides + 2, leaves);
        }
    } else {
        art_lathe(m, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1.1f, 0.8f, 0.55f, 0.3f}, {0, 4, 12, 18}, d.sides, bark);
        std::mt19937 rng(seed);
        // A crown of overlapping leafy lumps.
        for (int k = 0; k < 7; k++) {
            float a = 6.2831853f * k / 7.0f + art_unit_of(rng());
            float r = k == 0 ? 0.0f : 4.5f + 2.0f * art_unit_of(rng());
            float y = k == 0 ? 22.0f : 16.0f + 6.0f * art_unit_of(rng());
            float s = k == 0 ? 8.0f : 5.0f + 2.0f * art_unit_of(rng());
            art_blob(m, {r * std::cos(a), y, r * std::sin(a)}, {s, s * 0.8f, s}, 0.9f, d.rings, d.sides, leaves);
        }
    }
    art_round(m);
    return m;
}

// Two wooden stakes 10 ft apart with red and white ribbon between them.
// The lighter levels bend the ribbon's sag in fewer pieces; the lightest
// makes the stakes open four-sided posts (the box's sides, no ends).
MediaSubMesh tape_model(int level) {
    MediaSubMesh m;
    const float W = 64, H = 32;
    const int pieces = level == 0 ? 8 : level == 1 ? 4 : 2;
    for (int s = -1; s <= 1; s += 2) {
        if (level < 2)
            art_box(m, {s * 5.0f, 1.5f, 0}, {0.08f, 1.5f, 0.08f}, part(0, 0, 16, 32, W, H));
        else
            art_lathe(m, {s * 5.0f, 0, 0}, {0, 1, 0}, {1, 0, 1}, {0.113f, 0.113f}, {0, 3.0f}, 4,
                      part(0, 0, 16, 32, W, H));
    }
    std::vector<ArtVec> sag;
    for (int k = 0; k <= pieces; k++) {
        float x = -5.0f + 10.0f * k / (float)pieces, f = x / 5.0f;
        sag.push_back({x, 2.6f - 0.25f * (1 - f * f), 0});
    }
    std::vector<float> across(sag.size(), 0.005f), up(sag.size(), 0.1f);
    art_sweep(m, sag, across, up, {0, 1, 0}, 4, false, part(16, 0, 64, 32, W, H));
    art_round(m);
    return m;
}

// A 14 ft banner on two poles.
MediaSubMesh banner_model() {
    MediaSubMesh m;
    const float W = 256, H = 64;
    art_box(m, {0, 3.2f, 0}, {7.0f, 1.3f, 0.02f}, part(0, 0, 256, 48, W, H));
    for (int s = -1; s <= 1; s += 2)
        art_lathe(m, {s * 7.1f, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0.08f, 0.08f}, {0, 4.6f}, 8, part(0, 48, 256, 64, W, H));
    art_round(m);
    return m;
}

// A stadium light tower: a 60 ft mast with a bank of lamps facing -z.
MediaSubMesh light_tower_model(const Detail &d) {
    MediaSubMesh m;
    const float W = 64;
    art_lathe(m, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1.2f, 0.6f, 0.5f}, {0, 2, 60}, d.sides, part(0, 0, 32, 64, W, W));
    art_box(m, {0, 62, 0}, {6.0f, 3.0f, 0.8f}, part(32, 0, 64, 32, W, W));
    art_box(m, {0, 62, -0.85f}, {5.6f, 2.6f, 0.05f}, part(32, 32, 64, 64, W, W));
    art_round(m);
    return m;
}

// ---------------------------------------------------------------------------
// [sprites]
// ---------------------------------------------------------------------------
// A round sprite: alpha falls off from the centre by `shape` (t = distance
// from the centre, 0..1), colour fixed.
template <typename Shape>
ArtImage round_sprite(int n, Rgb c, Shape shape) {
    const uint8_t clear[4] = {c.r, c.g, c.b, 0};
    ArtImage img = art_image(n, n, 4, clear);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            float dx = (x + 0.5f) / n * 2 - 1, dy = (y + 0.5f) / n * 2 - 1;
            float a = shape(std::sqrt(dx * dx + dy * dy));
            img.px[((size_t)y * n + x) * 4 + 3] = (uint8_t)std::lround(255.0f * std::min(1.0f, std::max(0.0f, a)));
        }
    return img;
}

// ---------------------------------------------------------------------------
// [decals]
// ---------------------------------------------------------------------------
// An RGBA decal and its ground companions: a normal map from the decal's own
// relief and a specular map.
struct Decal {
    ArtImage colour;
    std::vector<float> relief; // 0..1, w x h
};

Decal decal_image(int w, int h) {
    const uint8_t clear[4] = {0, 0, 0, 0};
    Decal d;
    d.colour = art_image(w, h, 4, clear);
    d.relief.assign((size_t)w * h, 0.5f);
    return d;
}

void decal_paint(Decal &d, int x0, int y0, int x1, int y1, Rgb c, uint8_t alpha, float relief) {
    const uint8_t rgba[4] = {c.r, c.g, c.b, alpha};
    art_fill(d.colour, x0, y0, x1, y1, rgba);
    for (int y = std::max(y0, 0); y < std::min(y1, d.colour.h); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, d.colour.w); x++) d.relief[(size_t)y * d.colour.w + x] = relief;
}

void decal_files(ArtFiles &out, const std::string &name, const Decal &d, uint8_t shine) {
    out.push_back({"decals/" + name + ".png", art_png(d.colour)});
    out.push_back({"decals/" + name + "_tnorm.png", art_png(art_normal_map(d.relief, d.colour.w, d.colour.h, 3.0f))});
    const uint8_t s[4] = {shine, shine, shine, 255};
    out.push_back({"decals/" + name + "_tspec.png", art_png(art_image(d.colour.w, d.colour.h, 3, s))});
}

// Concrete start pad with the starting groove across it.
Decal startpad_decal() {
    Decal d = decal_image(128, 64);
    decal_paint(d, 0, 0, 128, 64, {150, 150, 146}, 255, 0.5f);
    art_grain(d.colour, 0, 0, 128, 64, 0.12f, 16, 71);
    decal_paint(d, 0, 10, 128, 14, {90, 88, 84}, 255, 0.2f);
    for (int x = 16; x < 128; x += 32) decal_paint(d, x, 0, x + 1, 64, {120, 120, 116}, 255, 0.45f); // joints
    return d;
}

Decal line_decal(bool chequered) {
    Decal d = decal_image(128, 16);
    for (int x = 0; x < 128; x++)
        for (int y = 0; y < 16; y++) {
            bool black = chequered && (((x / 8) + (y / 8)) & 1);
            decal_paint(d, x, y, x + 1, y + 1, black ? Rgb{20, 20, 20} : Rgb{245, 245, 240}, 230, 0.55f);
        }
    return d;
}

// Two dark tyre tracks with tread marks, faded at both ends.
Decal tyremarks_decal() {
    Decal d = decal_image(32, 128);
    for (int y = 0; y < 128; y++) {
        float fade = std::min(1.0f, std::min(y, 127 - y) / 24.0f);
        for (int track = 0; track < 2; track++) {
            int x0 = track == 0 ? 6 : 20;
            for (int x = x0; x < x0 + 6; x++) {
                bool tread = ((y / 3) % 2) == 0;
                decal_paint(d, x, y, x + 1, y + 1, {50, 38, 28}, (uint8_t)(fade * (tread ? 150 : 90)), tread ? 0.35f : 0.42f);
            }
        }
    }
    return d;
}

// Tileable ground: base colour with two scales of noise; wet mud gets a
// sheen in its specular map.
void ground_files(ArtFiles &out, const char *name, Rgb base, float contrast, unsigned seed, uint8_t shine) {
    const int N = 128;
    ArtNoise coarse = art_noise(8, seed), fine = art_noise(32, seed + 1);
    std::mt19937 rng(seed + 2);
    const uint8_t b[4] = {base.r, base.g, base.b, 255};
    ArtImage img = art_image(N, N, 3, b);
    std::vector<float> h((size_t)N * N);
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            float v = 0.65f * art_noise_at(coarse, x * 8.0f / N, y * 8.0f / N) + 0.35f * art_noise_at(fine, x * 32.0f / N, y * 32.0f / N);
            h[(size_t)y * N + x] = v;
            float f = 1.0f + contrast * (v - 0.5f) * 2.0f + 0.06f * (art_unit_of(rng()) - 0.5f);
            uint8_t *p = &img.px[((size_t)y * N + x) * 3];
            p[0] = (uint8_t)std::min(255.0f, base.r * f);
            p[1] = (uint8_t)std::min(255.0f, base.g * f);
            p[2] = (uint8_t)std::min(255.0f, base.b * f);
        }
    out.push_back({std::string("textures/") + name + ".png", art_png(img)});
    out.push_back({std::string("textures/") + name + "_tnorm.png", art_png(art_normal_map(h, N, N, 2.0f))});
    const uint8_t s[4] = {shine, shine, shine, 255};
    out.push_back({std::string("textures/") + name + "_tspec.png", art_png(art_image(N, N, 3, s))});
}

} // namespace

// ---------------------------------------------------------------------------
// [objects]
// ---------------------------------------------------------------------------
void art_objects(ArtFiles &out) {
    out.push_back({"objects/startgate.jm", media_jm1({startgate_model()})});
    out.push_back({"objects/startgate.ppm", art_ppm(startgate_texture())});
    for (int l = 0; l < ART_LOD_COUNT; l++) {
        const std::string lod = ART_LOD_SUFFIX[l];
        const Detail &d = DETAILS[l];
        out.push_back({"objects/haybale" + lod + ".jm", media_jm1({haybale_model(d)})});
        out.push_back({"objects/tuffblock" + lod + ".jm", media_jm1({tuffblock_model(d)})});
        out.push_back({"objects/tyrewall" + lod + ".jm", media_jm1({tyrewall_model(d)})});
        out.push_back({"objects/tent" + lod + ".jm", media_jm1({tent_model(d)})});
        out.push_back({"objects/oak" + lod + ".jm", media_jm1({tree_model(false, d, 68)})});
        out.push_back({"objects/pine" + lod + ".jm", media_jm1({tree_model(true, d, 69)})});
        out.push_back({"objects/lighttower" + lod + ".jm", media_jm1({light_tower_model(d)})});
        out.push_back({"objects/tape" + lod + ".jm", media_jm1({tape_model(l)})});
    }
    out.push_back({"objects/banner.jm", media_jm1({banner_model()})});
    out.push_back({"objects/haybale.png", art_png(haybale_texture())});
    out.push_back({"objects/tuffblock.png", art_png(tuffblock_texture({240, 240, 240}))});
    out.push_back({"objects/tuffblock-red.png", art_png(tuffblock_texture({210, 30, 36}))});
    out.push_back({"objects/tuffblock-blue.png", art_png(tuffblock_texture({30, 70, 200}))});
    out.push_back({"objects/tyrewall.png", art_png(tyre_texture())});
    out.push_back({"objects/tent.png", art_png(tent_texture({200, 30, 36}, {245, 245, 245}))});
    out.push_back({"objects/tent-blue.png", art_png(tent_texture({30, 70, 200}, {245, 245, 245}))});
    out.push_back({"objects/oak.png", art_png(tree_texture(false))});
    out.push_back({"objects/pine.png", art_png(tree_texture(true))});
    out.push_back({"objects/tape.png", art_png(stake_texture())});
    out.push_back({"objects/banner.png", art_png(banner_texture())});
    out.push_back({"objects/lighttower.png", art_png(light_tower_texture())});
    // Sun and lens flare: a warm disc with a glow, soft rings and discs.
    out.push_back({"sun.png", art_png(round_sprite(64, {255, 244, 214}, [](float t) {
                       return t < 0.3f ? 1.0f : std::max(0.0f, 1.0f - (t - 0.3f) / 0.7f) * 0.6f;
                   }))});
    out.push_back({"flare_glow.png", art_png(round_sprite(64, {255, 255, 255}, [](float t) { return (1 - t) * (1 - t); }))});
    out.push_back({"flare_ring.png", art_png(round_sprite(64, {255, 255, 255}, [](float t) {
                       float d = std::fabs(t - 0.8f) / 0.12f;
                       return std::max(0.0f, 1.0f - d) * 0.8f;
                   }))});
    out.push_back({"flare_disc.png", art_png(round_sprite(64, {255, 255, 255}, [](float t) {
                       return t < 0.85f ? 0.5f : std::max(0.0f, 0.5f - (t - 0.85f) / 0.3f);
                   }))});
    decal_files(out, "startpad", startpad_decal(), 40);
    decal_files(out, "startline", line_decal(false), 90);
    decal_files(out, "finishline", line_decal(true), 90);
    decal_files(out, "tyremarks", tyremarks_decal(), 60);
    ground_files(out, "mud", {58, 42, 30}, 0.18f, 72, 200);
    ground_files(out, "concrete", {156, 156, 152}, 0.08f, 73, 50);
}
