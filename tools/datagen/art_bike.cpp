// The stock bikes: one set of models per model prefix of the catalogue,
// shaped from the catalogue's own body positions (axles, steering head,
// swingarm pivot), with the engine and exhaust of its class (four-stroke
// header and silencer, or two-stroke expansion chamber), the graphics of
// its make in several schemes, and the two wheels with knobby tyres.
//
// Sections:
//   [atlas]     the bike texture's regions and its painting
//   [wheels]    front and rear wheel models, wheel graphics
//   [fork]      upper and lower fork, front plate
//   [frame]     frame with engine, tank, seat, shrouds and exhaust; side plates
//   [swingarm]  swingarm with chain
//   [bikes]     every prefix of the catalogue, with its level-of-detail variants
#include "tools/datagen/art.h"
#include "tools/datagen/art_mesh.h"

#include "bike/catalogue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

const char *const ART_LOD_SUFFIX[ART_RIDER_LOD_COUNT] = {"", "_lod5", "_lod7", "_lod9"};

namespace {

// ---------------------------------------------------------------------------
// [atlas]
// ---------------------------------------------------------------------------
const float BA = 256; // bike atlas side
const ArtRegion R_GFX = {0, 0, 128, 128, BA, BA};        // shroud graphics
const ArtRegion R_TANK = {128, 0, 256, 64, BA, BA};      // tank: base colour with a stripe
const ArtRegion R_BASE = {128, 64, 160, 96, BA, BA};     // plain base colour
const ArtRegion R_FENDER = {160, 64, 192, 96, BA, BA};   // fenders: white or base by scheme
const ArtRegion R_BLACK = {192, 64, 224, 96, BA, BA};    // black plastic
const ArtRegion R_SEAT = {224, 64, 256, 96, BA, BA};     // seat cover
const ArtRegion R_FRAME = {128, 96, 160, 128, BA, BA};   // frame
const ArtRegion R_ENGINE = {160, 96, 192, 128, BA, BA};  // engine cases, dark
const ArtRegion R_CASES = {192, 96, 224, 128, BA, BA};   // polished alloy
const ArtRegion R_PIPE = {224, 96, 256, 128, BA, BA};    // header pipe
const ArtRegion R_GOLD = {0, 128, 32, 160, BA, BA};      // fork inner tubes
const ArtRegion R_FORK = {32, 128, 64, 160, BA, BA};     // fork outer tubes
const ArtRegion R_SPRING = {64, 128, 96, 160, BA, BA};   // shock spring
const ArtRegion R_RADIATOR = {96, 128, 160, 192, BA, BA};
const ArtRegion R_RUBBER = {160, 128, 192, 160, BA, BA}; // grips
const ArtRegion R_SILENCER = {192, 128, 256, 192, BA, BA};
const ArtRegion R_CHAIN = {0, 160, 32, 192, BA, BA};
const ArtRegion R_SWINGARM = {32, 160, 96, 192, BA, BA};
const ArtRegion R_ACCENT = {128, 192, 160, 224, BA, BA};
const ArtRegion R_PLATE = {0, 0, 128, 128, 128, 128};    // the whole number-plate texture

struct Rgb {
    uint8_t r, g, b;
};

struct Make {
    const char *name;    // prefix letters: "cr", "kx", "rm", "yz", "sx"
    Rgb base, accent, frame, fork;
};

const Make MAKES[] = {
    {"cr", {206, 22, 32}, {250, 250, 250}, {196, 198, 202}, {212, 168, 60}},
    {"kx", {118, 196, 38}, {24, 24, 26}, {40, 120, 40}, {212, 168, 60}},
    {"rm", {246, 206, 18}, {30, 60, 170}, {190, 192, 198}, {36, 36, 40}},
    {"yz", {22, 64, 196}, {250, 250, 250}, {30, 50, 120}, {212, 168, 60}},
    {"sx", {244, 112, 8}, {24, 24, 26}, {226, 96, 10}, {40, 40, 44}},
};

// A graphics scheme: which colours go where, and the stripe pattern.
struct Scheme {
    const char *suffix;  // "" for the make's own texture, else "-name"
    int pattern;         // 0 diagonal bolt, 1 two bands, 2 chequer block
    bool white_plastics; // fenders and side panels white instead of the base colour
    bool dark;           // black instead of the base on the shrouds, base as the accent
};
const Scheme SCHEMES[] = {
    {"", 0, false, false},
    {"-team", 1, true, false},
    {"-shadow", 2, false, true},
};

uint8_t clamp8(float v) { return (uint8_t)std::min(255.0f, std::max(0.0f, v + 0.5f)); }

void fill(ArtImage &img, const ArtRegion &r, Rgb c) {
    const uint8_t rgba[4] = {c.r, c.g, c.b, 255};
    art_fill(img, (int)r.x0, (int)r.y0, (int)r.x1, (int)r.y1, rgba);
}

// A vertical brightness ramp (lighter on top) over a region: a cheap
// stand-in for light from the sky on round parts.
void ramp(ArtImage &img, const ArtRegion &r, float top, float bottom) {
    for (int y = (int)r.y0; y < (int)r.y1; y++) {
        float f = top + (bottom - top) * (float)(y - r.y0) / std::max(1.0f, r.y1 - r.y0 - 1);
        for (int x = (int)r.x0; x < (int)r.x1; x++) {
            uint8_t *p = &img.px[((size_t)y * img.w + x) * 3];
            for (int c = 0; c < 3; c++) p[c] = clamp8(p[c] * f);
        }
    }
}

ArtImage bike_texture(const Make &mk, const Scheme &sc, const char *label) {
    const uint8_t black[4] = {20, 20, 22, 255};
    ArtImage img = art_image(256, 256, 3, black);
    Rgb base = sc.dark ? Rgb{28, 28, 30} : mk.base;
    Rgb accent = sc.dark ? mk.base : mk.accent;
    Rgb white = {244, 244, 246};
    // Shroud graphics: the field, a pattern in the accent, the make's letters.
    fill(img, R_GFX, base);
    const uint8_t acc[4] = {accent.r, accent.g, accent.b, 255};
    const uint8_t wht[4] = {white.r, white.g, white.b, 255};
    const uint8_t mkc[4] = {mk.base.r, mk.base.g, mk.base.b, 255};
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            bool on = false;
            if (sc.pattern == 0) on = (x + 2 * (127 - y)) % 128 < 26 || (x + 2 * (127 - y)) % 128 > 120;
            else if (sc.pattern == 1) on = (y > 70 && y < 84) || (y > 92 && y < 98);
            else on = y > 80 && ((x / 10 + y / 10) % 2 == 0);
            if (on) art_fill(img, x, y, x + 1, y + 1, sc.pattern == 1 ? wht : acc);
        }
    art_text(img, label, 18, 30, 6, sc.dark ? mkc : (sc.pattern == 1 ? acc : wht));
    // Tank: base with a centre stripe.
    fill(img, R_TANK, base);
    art_fill(img, 128, 26, 256, 38, acc);
    fill(img, R_BASE, base);
    fill(img, R_FENDER, sc.white_plastics ? white : mk.base);
    fill(img, R_BLACK, {26, 26, 28});
    fill(img, R_SEAT, {34, 34, 36});
    art_grain(img, 224, 64, 256, 96, 0.25f, 8, 31);
    fill(img, R_FRAME, mk.frame);
    fill(img, R_ENGINE, {70, 72, 76});
    art_grain(img, (int)R_ENGINE.x0, (int)R_ENGINE.y0, (int)R_ENGINE.x1, (int)R_ENGINE.y1, 0.2f, 4, 32);
    fill(img, R_CASES, {186, 188, 192});
    fill(img, R_PIPE, {170, 150, 120});
    fill(img, R_GOLD, mk.fork);
    fill(img, R_FORK, {60, 62, 70});
    fill(img, R_SPRING, mk.base.r > 200 && mk.base.g > 180 ? Rgb{30, 60, 170} : Rgb{214, 30, 28});
    fill(img, R_RADIATOR, {40, 40, 42});
    for (int y = (int)R_RADIATOR.y0; y < (int)R_RADIATOR.y1; y += 3) art_fill(img, 96, y, 160, y + 1, black);
    fill(img, R_RUBBER, {30, 30, 30});
    fill(img, R_SILENCER, {200, 202, 206});
    art_grain(img, (int)R_SILENCER.x0, (int)R_SILENCER.y0, (int)R_SILENCER.x1, (int)R_SILENCER.y1, 0.12f, 16, 33);
    art_fill(img, 192, 172, 256, 178, black);
    fill(img, R_CHAIN, {64, 60, 56});
    for (int y = 160; y < 192; y += 4) art_fill(img, 0, y, 32, y + 1, black);
    fill(img, R_SWINGARM, {190, 192, 196});
    fill(img, R_ACCENT, accent);
    ramp(img, {0, 0, 256, 256, BA, BA}, 1.08f, 0.92f);
    return img;
}

// ---------------------------------------------------------------------------
// Build context: the catalogue's positions in bike axes and the detail level.
// ---------------------------------------------------------------------------
struct BikeFrame {
    ArtVec front_axle, rear_axle, fork_upper, fork_lower, pivot, swingarm, frame;
    float leg_half;   // fork legs at +- this x
    float rake;       // rad, steering axis back from vertical
    float offset;     // ft the legs stand ahead of the steering axis
    float front_outer, rear_outer; // tyre outer radii
    float frame_half; // half the frame box's width
    ArtVec peg[2];
};

ArtVec vec(const float v[3]) { return {v[0], v[1], v[2]}; }

BikeFrame bike_frame(const BikeModel &m) {
    BikeFrame f;
    f.front_axle = vec(m.front_wheel.pos);
    f.rear_axle = vec(m.rear_wheel.pos);
    f.fork_upper = vec(m.fork_upper_pos);
    f.fork_lower = vec(m.fork_lower_pos);
    f.pivot = vec(m.swingarm_pivot);
    f.swingarm = vec(m.swingarm_pos);
    f.frame = vec(m.frame_pos);
    f.leg_half = m.fork_leg_spacing * 0.5f;
    ArtVec a = art_unit(f.fork_upper - f.fork_lower);
    f.rake = std::atan2(a.z, a.y);
    ArtVec d = f.front_axle - f.fork_lower;
    ArtVec perp = d - a * art_dot(d, a);
    f.offset = art_length(perp);
    f.front_outer = m.front_wheel.ring_radius + m.front_wheel.tube_radius;
    f.rear_outer = m.rear_wheel.ring_radius + m.rear_wheel.tube_radius;
    f.frame_half = m.frame_box[0] * 0.5f;
    for (int s = 0; s < 2; s++)
        f.peg[s] = f.frame + vec(m.rider.foot_peg[s]);
    return f;
}

// A point given in the fork's own axes (origin at the front axle, y up the
// legs, z back toward the steering axis) in bike axes.
ArtVec fork_point(const BikeFrame &f, ArtVec p) {
    float c = std::cos(f.rake), s = std::sin(f.rake);
    return f.front_axle + ArtVec{p.x, p.y * c - p.z * s, p.y * s + p.z * c};
}

// Turns the vertices from `first` from fork axes into bike axes.
void to_bike_from_fork(const BikeFrame &f, MediaSubMesh &m, size_t first) {
    float rot[9];
    art_rotation({1, 0, 0}, f.rake, rot);
    art_transform(m, first, rot, f.front_axle);
}

struct Detail {
    int sides;   // round sections
    int rings;   // blob rings
    bool small;  // levers, fins, calipers and the like
    bool knobs;  // the tyres' knobs and the spokes: under a pixel wide beyond arm's length
};
// The full level is the followed rider's bike at chase distance: twelve
// sides and eight rings keep the tank's outline within a pixel of the true
// curve there, even at 1280x720.
// The middle level, the other riders' bikes from a few lengths away on,
// keeps their outline with six sides and four rings; the next, a bike a few
// dozen pixels long, with five sides and three rings.
const Detail DETAILS[ART_RIDER_LOD_COUNT] = {
    {12, 8, true, true}, {6, 4, true, false}, {5, 3, false, false}, {3, 3, false, false}};

// The engine family drawn: four-stroke, two-stroke, or the small two-stroke.
enum EngineLook { LookFourStroke, LookTwoStroke, LookFifty };

// ---------------------------------------------------------------------------
// [wheels]
// ---------------------------------------------------------------------------
const float WA = 256, WH = 128; // wheel atlas
const ArtRegion W_RUBBER = {0, 0, 64, 64, WA, WH};
const ArtRegion W_RIM = {64, 0, 128, 32, WA, WH};
const ArtRegion W_HUB = {64, 32, 128, 64, WA, WH};
const ArtRegion W_SPOKE = {128, 0, 160, 32, WA, WH};
const ArtRegion W_DISC = {160, 0, 224, 64, WA, WH};
const ArtRegion W_SPROCKET = {224, 0, 256, 64, WA, WH};
const ArtRegion W_SIDEWALL = {0, 64, 256, 128, WA, WH};

struct WheelScheme {
    const char *suffix;
    Rgb rim, hub, sprocket;
};
const WheelScheme WHEEL_SCHEMES[] = {
    {"", {40, 40, 44}, {196, 198, 204}, {196, 198, 204}},
    {"-silver", {206, 208, 214}, {40, 40, 44}, {60, 60, 64}},
    {"-gold", {214, 170, 54}, {30, 60, 170}, {214, 170, 54}},
    {"-blue", {36, 80, 200}, {206, 208, 214}, {36, 80, 200}},
};

ArtImage wheel_texture(const WheelScheme &s) {
    const uint8_t black[4] = {28, 28, 30, 255};
    ArtImage img = art_image(256, 128, 3, black);
    art_grain(img, 0, 0, 64, 64, 0.25f, 8, 41);
    fill(img, W_RIM, s.rim);
    art_fill(img, 64, 12, 128, 20, black); // the rim's channel
    fill(img, W_HUB, s.hub);
    fill(img, W_SPOKE, {200, 200, 204});
    fill(img, W_DISC, {150, 150, 156});
    // Drilled holes round the disc's braking ring.
    for (int x = 164; x < 224; x += 8) art_fill(img, x, 40, x + 4, 48, black);
    fill(img, W_SPROCKET, s.sprocket);
    for (int x = 224; x < 256; x += 4) art_fill(img, x, 56, x + 2, 64, black);
    art_grain(img, 0, 64, 256, 128, 0.22f, 16, 42);
    const uint8_t grey[4] = {120, 120, 124, 255};
    art_text(img, "QUARROW", 30, 84, 4, grey);
    art_text(img, "QUARROW", 150, 84, 4, grey);
    return img;
}

// A knob: a box standing on the carcass, without the face it stands on,
// which is always inside the tyre.
void knob_box(MediaSubMesh &m, ArtVec centre, ArtVec half) {
    const size_t first = m.triangles.size();
    art_box(m, centre, half, art_swatch(W_RUBBER));
    // The box's faces come +x, -x, +y, -y, +z, -z, two triangles each.
    m.triangles.erase(m.triangles.begin() + (long)(first + 18), m.triangles.begin() + (long)(first + 24));
}

// A wheel about the x axis at the origin: tyre with knobs, rim, hub,
// spokes, a disc on one side and the sprocket on the other for the rear.
MediaSubMesh wheel_model(float outer, float rim_radius, float half_width, bool rear, const Detail &d) {
    MediaSubMesh m;
    const ArtVec ax = {1, 0, 0}, ref = {0, 1, 0}, origin = {0, 0, 0};
    const float knob = 0.05f;
    const float carcass = outer - (d.knobs ? knob : 0.0f);
    // Steps round the tyre and rim: with knobs the tyre's outline is the
    // knobs' and a coarser carcass between them does not show.
    const int round = d.sides * (d.knobs ? 2 : 3);
    // Tyre: rim bead, sidewall bulging to the shoulder, crown.
    std::vector<float> r = {rim_radius - 0.01f, rim_radius + 0.06f, carcass - 0.12f, carcass - 0.03f, carcass,
                            carcass, carcass - 0.03f, carcass - 0.12f, rim_radius + 0.06f, rim_radius - 0.01f};
    const float w = half_width;
    std::vector<float> x = {-0.6f * w, -0.9f * w, -w, -0.85f * w, -0.4f * w, 0.4f * w, 0.85f * w, w, 0.9f * w, 0.6f * w};
    if (!d.knobs) {
        // Without knobs the tyre is seen from a few lengths on: a rounded
        // shoulder of one step reads the same as the bulge of three.
        r = {rim_radius - 0.01f, carcass - 0.1f, carcass, carcass, carcass - 0.1f, rim_radius - 0.01f};
        x = {-0.6f * w, -w, -0.5f * w, 0.5f * w, w, 0.6f * w};
    }
    art_lathe(m, origin, ax, ref, r, x, round, W_SIDEWALL);
    if (d.knobs) {
        // Knobs: a centre row and two shoulder rows, staggered, about as
        // tall as the gaps between them.
        const float pitch = 0.11f;
        const int count = (int)(6.2831853f * carcass / pitch);
        for (int k = 0; k < count; k++) {
            float ang = 6.2831853f * (float)k / (float)count;
            float rot[9];
            art_rotation(ax, ang, rot);
            size_t first = m.vertices.size();
            if (k % 2 == 0) {
                knob_box(m, {0, carcass + knob * 0.5f, 0}, {w * 0.35f, knob * 0.5f, pitch * 0.27f});
            } else {
                for (int side = -1; side <= 1; side += 2) {
                    size_t at = m.vertices.size();
                    knob_box(m, {0, 0, 0}, {w * 0.22f, knob * 0.5f, pitch * 0.25f});
                    float tilt[9];
                    art_rotation({0, 0, 1}, side * 0.55f, tilt);
                    art_transform(m, at, tilt, {side * w * 0.72f, carcass - 0.02f, 0});
                }
            }
            art_transform(m, first, rot, {0, 0, 0});
        }
    }
    // Rim: a channel round the tyre's bead.
    if (d.knobs) {
        art_lathe(m, origin, ax, ref, {rim_radius + 0.02f, rim_radius - 0.03f, rim_radius - 0.05f, rim_radius - 0.05f,
                                       rim_radius - 0.03f, rim_radius + 0.02f},
                  {-0.65f * w, -0.65f * w, -0.4f * w, 0.4f * w, 0.65f * w, 0.65f * w}, round, W_RIM);
    } else {
        art_lathe(m, origin, ax, ref, {rim_radius + 0.02f, rim_radius - 0.05f, rim_radius - 0.05f, rim_radius + 0.02f},
                  {-0.65f * w, -0.4f * w, 0.4f * w, 0.65f * w}, round, W_RIM);
    }
    art_lathe(m, origin, ax, ref, {0.04f, 0.15f, 0.16f, 0.11f, 0.11f, 0.16f, 0.15f, 0.04f},
              {-0.24f, -0.24f, -0.18f, -0.14f, 0.14f, 0.18f, 0.24f, 0.24f}, d.sides, W_HUB);
    if (d.knobs) {
        // 36 spokes from the hub's two flanges, crossing on their way to the rim.
        for (int k = 0; k < 36; k++) {
            float a = 6.2831853f * (float)k / 36.0f;
            float side = (k % 2 == 0) ? -1.0f : 1.0f;
            float lead = (k % 4 < 2) ? 0.5f : -0.5f;
            float hub_a = a + lead;
            ArtVec from = {side * 0.16f, 0.15f * std::cos(hub_a), 0.15f * std::sin(hub_a)};
            ArtVec to = {side * 0.04f, (rim_radius - 0.05f) * std::cos(a), (rim_radius - 0.05f) * std::sin(a)};
            art_sweep(m, {from, to}, {0.011f, 0.011f}, {0.011f, 0.011f}, {1, 0, 0}, 3, false, art_swatch(W_SPOKE));
        }
    } else {
        // Far away the spokes read as a grey haze: one thin disc.
        art_lathe(m, origin, ax, ref, {0.15f, rim_radius - 0.05f, rim_radius - 0.05f, 0.15f}, {-0.01f, -0.01f, 0.01f, 0.01f},
                  d.sides, art_swatch(W_SPOKE));
    }
    // Brake disc (left on the front, right on the rear) and carrier.
    float disc_x = rear ? 0.2f : -0.2f, disc_r = rear ? 0.4f : 0.42f;
    art_lathe(m, {disc_x, 0, 0}, ax, ref, {0.14f, disc_r, disc_r, 0.14f}, {-0.008f, -0.008f, 0.008f, 0.008f},
              d.sides * 2, W_DISC);
    if (rear) {
        // Sprocket on the left, with the chain's side.
        art_lathe(m, {-0.22f, 0, 0}, ax, ref, {0.14f, 0.36f, 0.36f, 0.14f}, {-0.012f, -0.012f, 0.012f, 0.012f},
                  d.sides * 2, W_SPROCKET);
    }
    art_round(m);
    return m;
}

// ---------------------------------------------------------------------------
// [fork]
// ---------------------------------------------------------------------------
MediaSubMesh fork_upper_model(const BikeFrame &f, const Detail &d, const ArtRegion &fender) {
    MediaSubMesh m;
    const float L = f.leg_half;
    size_t first = m.vertices.size();
    for (int s = -1; s <= 1; s += 2) {
        // The big outer tubes of an upside-down fork, with a dark seal ring.
        art_lathe(m, {s * L, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0.1f, 0.112f, 0.112f, 0.105f, 0.105f, 0.08f, 0.0f},
                  {1.02f, 1.02f, 1.1f, 1.12f, 2.62f, 2.66f, 2.68f}, d.sides, R_FORK);
    }
    // Triple clamps and the steering stem.
    art_blob(m, {0, 1.6f, 0.04f}, {L + 0.14f, 0.07f, 0.17f}, 0.3f, d.rings, d.sides, R_CASES);
    art_blob(m, {0, 2.45f, 0.04f}, {L + 0.12f, 0.055f, 0.16f}, 0.3f, d.rings, d.sides, R_CASES);
    art_lathe(m, {0, 1.55f, f.offset}, {0, 1, 0}, {0, 0, -1}, {0.06f, 0.06f}, {0, 0.95f}, d.sides, R_CASES);
    // Bar risers.
    for (int s = -1; s <= 1; s += 2) art_box(m, {s * 0.16f, 2.56f, 0.06f}, {0.05f, 0.09f, 0.06f}, R_CASES);
    to_bike_from_fork(f, m, first);
    // Handlebar, bar pad, grips and levers in bike axes.
    ArtVec c = fork_point(f, {0, 2.68f, 0.07f});
    std::vector<ArtVec> bar;
    const ArtVec bends[4] = {{1.33f, 0.2f, 0.3f}, {0.9f, 0.13f, 0.2f}, {0.45f, 0.02f, 0.06f}, {0.0f, 0.0f, 0.0f}};
    for (int k = 0; k < 4; k++) bar.push_back(c + ArtVec{-bends[k].x, bends[k].y, bends[k].z});
    for (int k = 2; k >= 0; k--) bar.push_back(c + bends[k]);
    std::vector<float> br(bar.size(), 0.047f);
    art_sweep(m, bar, br, br, {0, 1, 0}, d.sides, true, R_CASES);
    art_blob(m, c + ArtVec{0, 0.05f, 0}, {0.26f, 0.07f, 0.085f}, 0.6f, d.rings, d.sides, R_ACCENT);
    for (int s = -1; s <= 1; s += 2) {
        ArtVec in = c + ArtVec{s * 0.92f, 0.135f, 0.2f}, out = c + ArtVec{s * 1.36f, 0.205f, 0.305f};
        art_lathe(m, in, out - in, {0, 1, 0}, {0.0f, 0.062f, 0.066f, 0.062f, 0.0f},
                  {0, 0, 0.2f, art_length(out - in), art_length(out - in)}, d.sides, R_RUBBER);
        if (d.small) {
            // Clutch lever on the left, front brake on the right.
            ArtVec a = c + ArtVec{s * 0.72f, 0.12f, 0.12f}, b = c + ArtVec{s * 1.2f, 0.14f, -0.16f};
            art_sweep(m, {a, art_lerp(a, b, 0.5f) + ArtVec{0, 0.01f, -0.04f}, b}, {0.02f, 0.02f, 0.015f},
                      {0.012f, 0.012f, 0.01f}, {0, 1, 0}, 4, true, R_CASES);
        }
    }
    // Front fender, high above the tyre, under the bottom clamp.
    const float top = f.front_axle.y + f.front_outer;
    ArtVec below = fork_point(f, {0, 1.48f, 0.02f});
    std::vector<ArtVec> fen = {{0, top + 0.02f, f.front_axle.z - 0.95f}, {0, top + 0.14f, f.front_axle.z - 0.55f},
                               {0, top + 0.2f, f.front_axle.z - 0.1f}, {0, below.y - 0.02f, below.z},
                               {0, top + 0.12f, below.z + 0.35f}, {0, top - 0.05f, below.z + 0.62f}};
    art_sweep(m, fen, {0.16f, 0.2f, 0.21f, 0.21f, 0.2f, 0.17f}, {0.025f, 0.03f, 0.03f, 0.03f, 0.03f, 0.025f}, {0, 1, 0},
              d.sides, true, fender);
    art_move_origin(m, f.fork_upper);
    art_round(m);
    return m;
}

MediaSubMesh fork_lower_model(const BikeFrame &f, const Detail &d) {
    MediaSubMesh m;
    const float L = f.leg_half;
    for (int s = -1; s <= 1; s += 2) {
        // Inner tubes sliding up into the outer ones; axle lugs; guards.
        art_lathe(m, {s * L, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0.078f, 0.078f}, {0.12f, 1.5f}, d.sides, R_GOLD);
        art_blob(m, {s * L, 0.04f, -0.02f}, {0.07f, 0.17f, 0.1f}, 0.4f, d.rings, d.sides, R_BLACK);
        art_blob(m, {s * L, 0.55f, -0.075f}, {0.06f, 0.34f, 0.06f}, 0.5f, d.rings, d.sides, R_BLACK);
    }
    art_lathe(m, {-L - 0.06f, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.035f, 0.035f}, {0, 2 * L + 0.12f}, d.sides, R_CASES);
    if (d.small) art_box(m, {-L - 0.09f, 0.3f, 0.3f}, {0.04f, 0.12f, 0.1f}, R_CASES); // brake caliper
    to_bike_from_fork(f, m, 0);
    art_move_origin(m, f.fork_lower);
    art_round(m);
    return m;
}

MediaSubMesh front_plate_model(const BikeFrame &f) {
    MediaSubMesh m;
    // The plate's outline seen from the front: flat top, rounded lower corners.
    std::vector<float> zy = {-0.42f, 0.28f, -0.42f, -0.18f, -0.3f, -0.34f, 0.3f, -0.34f, 0.42f, -0.18f, 0.42f, 0.28f};
    art_panel(m, zy, 0, 0.03f, R_PLATE);
    float turn[9];
    art_rotation({0, 1, 0}, 1.5707963f, turn); // the panel's +x face looks forward (-z)
    art_transform(m, 0, turn, {0, 0, 0});
    float rake[9];
    art_rotation({1, 0, 0}, f.rake, rake);
    art_transform(m, 0, rake, fork_point(f, {0, 2.2f, -0.3f}));
    art_move_origin(m, f.fork_upper);
    art_round(m);
    return m;
}

// ---------------------------------------------------------------------------
// [frame]
// ---------------------------------------------------------------------------
void tube(MediaSubMesh &m, const std::vector<ArtVec> &path, float r, const Detail &d, const ArtRegion &reg) {
    std::vector<float> rr(path.size(), r);
    art_sweep(m, path, rr, rr, {0, 1, 0}, d.sides, true, reg);
}

MediaSubMesh frame_model(const BikeFrame &f, EngineLook look, const Detail &d) {
    MediaSubMesh m;
    const float sc = look == LookFifty ? 0.78f : 1.0f; // the fifty's smaller engine and tank
    // Steering head between the clamps.
    ArtVec h0 = fork_point(f, {0, 1.68f, f.offset}), h1 = fork_point(f, {0, 2.38f, f.offset});
    art_lathe(m, h0, h1 - h0, {1, 0, 0}, {0.095f, 0.095f}, {0, art_length(h1 - h0)}, d.sides, R_FRAME);
    ArtVec hm = art_lerp(h0, h1, 0.6f);
    // Twin spars from the head round the engine down to the pivot.
    for (int s = -1; s <= 1; s += 2) {
        std::vector<ArtVec> spar = {hm + ArtVec{s * 0.06f, 0, 0.05f}, {s * 0.33f, 2.78f, 2.75f}, {s * 0.38f, 2.62f, 3.5f},
                                    {s * 0.38f, 2.25f, 3.98f}, {s * 0.35f, 1.75f, f.pivot.z - 0.02f},
                                    {s * 0.3f, f.pivot.y - 0.3f, f.pivot.z - 0.05f}};
        std::vector<float> across(spar.size(), 0.05f), up = {0.1f, 0.15f, 0.15f, 0.14f, 0.12f, 0.1f};
        art_sweep(m, spar, across, up, {0, 1, 0}, d.sides, true, R_FRAME);
        // Cradle under the engine and the subframe under the seat.
        tube(m, {{s * 0.17f, 1.45f, 2.72f}, {s * 0.19f, 1.0f, 3.0f}, {s * 0.2f, 0.95f, 3.8f},
                 {s * 0.26f, 1.2f, f.pivot.z - 0.05f}},
             0.055f, d, R_FRAME);
        tube(m, {{s * 0.36f, 2.55f, 3.95f}, {s * 0.3f, 3.0f, 5.5f}}, 0.04f, d, R_FRAME);
        tube(m, {{s * 0.34f, 1.95f, f.pivot.z + 0.02f}, {s * 0.29f, 2.95f, 5.25f}}, 0.035f, d, R_FRAME);
    }
    tube(m, {h0 + ArtVec{0, 0.02f, 0.04f}, {0, 1.55f, 2.68f}}, 0.065f, d, R_FRAME); // down tube
    // Engine: crankcase, cylinder and head, side covers.
    art_blob(m, {0, 1.45f, 3.32f}, ArtVec{0.24f, 0.36f, 0.46f} * sc, 0.35f, d.rings, d.sides, R_ENGINE);
    if (look == LookFourStroke) {
        art_blob(m, {0, 2.02f, 3.05f}, {0.2f, 0.3f, 0.22f}, 0.4f, d.rings, d.sides, R_ENGINE);
        art_blob(m, {0, 2.36f, 2.98f}, {0.19f, 0.1f, 0.22f}, 0.35f, d.rings, d.sides, R_CASES);
    } else {
        // A finned two-stroke barrel.
        int fins = d.small ? 6 : 2;
        for (int k = 0; k < fins; k++) {
            float t = (float)k / (float)std::max(fins - 1, 1);
            art_blob(m, {0, (1.82f + 0.4f * t) * (look == LookFifty ? 0.95f : 1.0f), 3.08f - 0.1f * t},
                     ArtVec{0.22f, d.small ? 0.025f : 0.18f, 0.2f} * sc, 0.4f, 4, d.sides, R_CASES);
        }
        art_blob(m, {0, 1.95f, 3.04f}, ArtVec{0.13f, 0.3f, 0.13f} * sc, 0.6f, d.rings, d.sides, R_ENGINE);
    }
    art_lathe(m, {0.2f * sc, 1.42f, 3.42f}, {1, 0, 0}, {0, 1, 0}, {0.26f * sc, 0.26f * sc, 0.2f * sc, 0.0f},
              {0, 0.06f, 0.09f, 0.1f}, d.sides, R_CASES);
    art_lathe(m, {-0.2f * sc, 1.47f, 3.28f}, {-1, 0, 0}, {0, 1, 0}, {0.2f * sc, 0.2f * sc, 0.15f * sc, 0.0f},
              {0, 0.05f, 0.08f, 0.09f}, d.sides, R_ENGINE);
    // Radiators behind the shrouds, the tank, the seat and the airbox.
    for (int s = -1; s <= 1; s += 2) art_box(m, {s * 0.27f, 2.42f, 2.78f}, {0.05f, 0.28f, 0.21f}, R_RADIATOR);
    art_blob(m, {0, 2.95f, 3.18f}, ArtVec{0.37f, 0.26f, 0.5f} * sc, 0.55f, d.rings, d.sides, R_TANK);
    art_blob(m, {0, 3.17f, 4.3f}, {0.27f, 0.11f, 1.15f}, 0.35f, d.rings, d.sides, R_SEAT);
    art_blob(m, {0, 2.62f, 4.6f}, {0.24f, 0.3f, 0.5f}, 0.4f, d.rings, d.sides, R_BLACK);
    // Radiator shrouds flaring out to the knees.
    for (int s = -1; s <= 1; s += 2) {
        size_t at = m.vertices.size();
        art_blob(m, {0, 0, 0}, {0.06f, 0.36f, 0.44f}, 0.3f, d.rings, d.sides, R_GFX);
        float turn[9];
        art_rotation({0, 1, 0}, s * 0.2f, turn);
        art_transform(m, at, turn, {s * 0.37f, 2.75f, 2.82f});
    }
    // Rear fender sweeping up behind the seat.
    art_sweep(m, {{0, 3.0f, 4.75f}, {0, 3.12f, 5.4f}, {0, 3.28f, 6.0f}, {0, 3.42f, 6.7f}}, {0.27f, 0.27f, 0.22f, 0.16f},
              {0.025f, 0.025f, 0.025f, 0.02f}, {0, 1, 0}, d.sides, true, R_FENDER);
    // Exhaust on the right.
    if (look == LookFourStroke) {
        std::vector<ArtVec> header = {{0.06f, 2.18f, 2.85f}, {0.18f, 2.05f, 2.62f}, {0.31f, 1.72f, 2.68f},
                                      {0.37f, 1.55f, 3.1f},  {0.39f, 1.72f, 3.8f},  {0.37f, 2.2f, 4.35f},
                                      {0.34f, 2.42f, 4.6f}};
        tube(m, header, 0.07f, d, R_PIPE);
        ArtVec a = {0.34f, 2.4f, 4.55f}, b = {0.31f, 2.95f, 5.8f};
        float len = art_length(b - a);
        art_lathe(m, a, b - a, {1, 0, 0}, {0.0f, 0.12f, 0.17f, 0.17f, 0.15f, 0.0f},
                  {0, 0, 0.15f, len - 0.1f, len, len}, d.sides, R_SILENCER);
    } else {
        const float k = look == LookFifty ? 0.7f : 1.0f;
        std::vector<ArtVec> pipe = {{0.05f, 1.95f, 2.8f}, {0.16f, 1.72f, 2.55f}, {0.3f, 1.32f, 2.72f},
                                    {0.34f, 1.2f, 3.2f},  {0.36f, 1.36f, 3.8f},  {0.37f, 1.8f, 4.2f},
                                    {0.35f, 2.3f, 4.55f}};
        std::vector<float> r = {0.07f * k, 0.085f * k, 0.13f * k, 0.19f * k, 0.2f * k, 0.13f * k, 0.07f * k};
        art_sweep(m, pipe, r, r, {0, 1, 0}, d.sides, true, R_PIPE);
        ArtVec a = {0.35f, 2.28f, 4.5f}, b = {0.31f, 2.85f, 5.65f};
        float len = art_length(b - a);
        art_lathe(m, a, b - a, {1, 0, 0}, {0.0f, 0.09f, 0.115f, 0.115f, 0.1f, 0.0f},
                  {0, 0, 0.12f, len - 0.08f, len, len}, d.sides, R_SILENCER);
    }
    // Shock: body and coil spring, upright behind the engine.
    ArtVec st = {0, 2.6f, 3.98f}, sb = {0, 1.72f, 4.42f};
    art_lathe(m, sb, st - sb, {1, 0, 0}, {0.065f, 0.065f}, {0, art_length(st - sb)}, d.sides, R_CASES);
    if (d.knobs) {
        std::vector<ArtVec> coil;
        ArtVec ax = art_unit(st - sb), e1 = {1, 0, 0}, e2 = art_cross(ax, e1);
        // Seven turns of eight steps: the wire is under two pixels wide at
        // chase distance, so three sides make it round enough.
        for (int k = 0; k <= 56; k++) {
            float t = (float)k / 56.0f, a = t * 6.2831853f * 7.0f;
            coil.push_back(art_lerp(sb, st, 0.15f + 0.7f * t) + e1 * (0.11f * std::cos(a)) + e2 * (0.11f * std::sin(a)));
        }
        std::vector<float> cr(coil.size(), 0.018f);
        art_sweep(m, coil, cr, cr, {0, 1, 0}, 3, false, R_SPRING);
    } else if (d.small) {
        // A little further off the turns merge: a sleeve in the spring's colour.
        const float len = art_length(st - sb);
        art_lathe(m, sb, st - sb, {1, 0, 0}, {0.12f, 0.12f}, {0.15f * len, 0.85f * len}, d.sides, R_SPRING);
    }
    // Foot pegs, brake pedal (right) and gear lever (left).
    for (int s = 0; s < 2; s++) {
        float side = f.peg[s].x < 0 ? -1.0f : 1.0f;
        art_box(m, {f.peg[s].x * 0.85f, f.peg[s].y, f.peg[s].z}, {0.14f, 0.03f, 0.07f}, R_CASES);
        if (d.small)
            tube(m, {{side * 0.3f, f.peg[s].y + 0.05f, f.peg[s].z - 0.05f}, {side * 0.34f, f.peg[s].y + 0.02f, f.peg[s].z - 0.7f}},
                 0.025f, d, R_CASES);
    }
    art_move_origin(m, f.frame);
    art_round(m);
    return m;
}

MediaSubMesh side_plates_model(const BikeFrame &f) {
    MediaSubMesh m;
    // Below the seat, behind the rider's legs; one number on each side.
    std::vector<float> zy = {4.32f, 2.45f, 5.25f, 2.62f, 5.35f, 3.08f, 4.42f, 3.1f};
    for (int s = -1; s <= 1; s += 2) art_panel(m, zy, s * 0.3f, 0.03f, R_PLATE);
    art_move_origin(m, f.frame);
    art_round(m);
    return m;
}

// ---------------------------------------------------------------------------
// [swingarm]
// ---------------------------------------------------------------------------
MediaSubMesh swingarm_model(const BikeFrame &f, const Detail &d) {
    MediaSubMesh m;
    const float w = f.frame_half * 0.85f;
    const ArtVec p = f.pivot, a = f.rear_axle;
    art_lathe(m, {-w - 0.04f, p.y, p.z}, {1, 0, 0}, {0, 1, 0}, {0.075f, 0.075f}, {0, 2 * w + 0.08f}, d.sides, R_SWINGARM);
    for (int s = -1; s <= 1; s += 2) {
        std::vector<ArtVec> beam = {{s * (w - 0.03f), p.y, p.z + 0.05f}, art_lerp({s * w, p.y, p.z}, {s * w, a.y, a.z}, 0.35f),
                                    {s * w, a.y + 0.02f, a.z - 0.1f}, {s * w, a.y, a.z + 0.12f}};
        art_sweep(m, beam, {0.045f, 0.05f, 0.045f, 0.04f}, {0.15f, 0.14f, 0.1f, 0.08f}, {0, 1, 0}, d.sides, true,
                  R_SWINGARM);
        art_box(m, {s * (w + 0.05f), a.y, a.z}, {0.03f, 0.06f, 0.1f}, R_CASES); // axle blocks
    }
    art_box(m, {0, p.y - 0.02f, p.z + 0.55f}, {w, 0.06f, 0.12f}, R_SWINGARM); // cross brace
    art_lathe(m, {-w - 0.1f, a.y, a.z}, {1, 0, 0}, {0, 1, 0}, {0.035f, 0.035f}, {0, 2 * w + 0.2f}, d.sides, R_CASES);
    // Chain on the left, from the engine's sprocket to the rear one.
    const float cx = -w - 0.06f;
    ArtVec front = {cx, p.y - 0.1f, p.z - 0.3f};
    const float rf = 0.12f, rr = 0.36f;
    std::vector<ArtVec> chain;
    const int arc = d.small ? 10 : 4;
    for (int k = 0; k <= arc; k++) { // round the rear sprocket, top to bottom
        float t = 1.5707963f - 3.1415927f * (float)k / (float)arc;
        chain.push_back({cx, a.y + rr * std::sin(t), a.z + rr * std::cos(t)});
    }
    for (int k = 0; k <= arc; k++) { // round the front sprocket, bottom to top
        float t = -1.5707963f - 3.1415927f * (float)k / (float)arc;
        chain.push_back({cx, front.y + rf * std::sin(t), front.z + rf * std::cos(t)});
    }
    chain.push_back(chain.front());
    std::vector<float> across(chain.size(), 0.025f), up(chain.size(), 0.03f);
    art_sweep(m, chain, across, up, {1, 0, 0}, 4, false, R_CHAIN);
    if (d.small) art_blob(m, {-w + 0.02f, p.y + 0.1f, p.z + 0.45f}, {0.04f, 0.04f, 0.35f}, 0.5f, 4, d.sides, R_BLACK);
    art_move_origin(m, f.swingarm);
    art_round(m);
    return m;
}

// ---------------------------------------------------------------------------
// [bikes]
// ---------------------------------------------------------------------------
const Make &make_of(const char *prefix) {
    const char *p = prefix;
    if (std::strncmp(p, "rs50", 4) == 0) p += 4;
    for (const Make &mk : MAKES)
        if (std::strncmp(p, mk.name, std::strlen(mk.name)) == 0) return mk;
    return MAKES[4]; // names starting with the displacement: the orange make
}

EngineLook look_of(const BikeModel &m) {
    if (std::strcmp(m.engine_class, "50") == 0) return LookFifty;
    size_t n = std::strlen(m.engine_class);
    return n > 0 && m.engine_class[n - 1] == 'f' ? LookFourStroke : LookTwoStroke;
}

// "@name.ext" -> "name"
std::string stem_of(const char *file, const char *cut) {
    std::string s = file[0] == '@' ? file + 1 : file;
    size_t at = s.rfind(cut);
    return at == std::string::npos ? s : s.substr(0, at);
}

std::string label_of(const Make &mk) {
    std::string s;
    for (const char *c = mk.name; *c; c++) s += (char)(*c - 'a' + 'A');
    return s;
}

} // namespace

void art_bikes(ArtFiles &out) {
    const BikeModel *cat = bike_catalogue();
    std::map<std::string, bool> done_models, done_textures;
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
        const BikeModel &bm = cat[i];
        const std::string prefix = stem_of(bm.files[FileFrameModel], "_frame.jm");
        const std::string tex = stem_of(bm.files[FileBikeTexture], ".png");
        const Make &mk = make_of(prefix.c_str());
        if (!done_textures[tex]) {
            done_textures[tex] = true;
            for (const Scheme &sc : SCHEMES) {
                std::string label = label_of(mk);
                if (std::strstr(tex.c_str(), "_se")) label = "SE";
                // The number plates take the scheme's plastics: white with
                // black digits, or the base colour with white ones.
                char opt[128];
                Rgb bg = sc.white_plastics ? Rgb{250, 250, 250} : (sc.dark ? Rgb{24, 24, 26} : mk.base);
                Rgb fg = sc.white_plastics || (!sc.dark && mk.base.r > 200 && mk.base.g > 180) ? Rgb{16, 16, 16}
                                                                                              : Rgb{250, 250, 250};
                std::snprintf(opt, sizeof opt, "[numberbackground:%.3f,%.3f,%.3f][numberforeground:%.3f,%.3f,%.3f]",
                              bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, fg.r / 255.0, fg.g / 255.0, fg.b / 255.0);
                out.push_back({tex + sc.suffix + ".png", art_png(bike_texture(mk, sc, label.c_str()), {{"Comment", opt}})});
            }
        }
        if (done_models[prefix]) continue;
        done_models[prefix] = true;
        const BikeFrame f = bike_frame(bm);
        const EngineLook look = look_of(bm);
        for (int l = 0; l < ART_RIDER_LOD_COUNT; l++) {
            const Detail &d = DETAILS[l];
            const std::string lod = ART_LOD_SUFFIX[l];
            out.push_back({prefix + "_frame" + lod + ".jm", media_jm1({frame_model(f, look, d)})});
            out.push_back({prefix + "_fork_upper" + lod + ".jm", media_jm1({fork_upper_model(f, d, R_FENDER)})});
            out.push_back({prefix + "_fork_lower" + lod + ".jm", media_jm1({fork_lower_model(f, d)})});
            out.push_back({prefix + "_swingarm" + lod + ".jm", media_jm1({swingarm_model(f, d)})});
        }
        out.push_back({prefix + "_side_plates.jm", media_jm1({side_plates_model(f)})});
        out.push_back({prefix + "_front_plate.jm", media_jm1({front_plate_model(f)})});
    }
    // The wheels every bike shares, sized from the catalogue's wheels.
    const BikeModel &bm = cat[0];
    const float front_outer = bm.front_wheel.ring_radius + bm.front_wheel.tube_radius;
    const float rear_outer = bm.rear_wheel.ring_radius + bm.rear_wheel.tube_radius;
    for (int l = 0; l < ART_RIDER_LOD_COUNT; l++) {
        const std::string lod = ART_LOD_SUFFIX[l];
        // 21 in front rim with a narrow tyre, 19 in rear rim with a wider one.
        out.push_back({"front_wheel" + lod + ".jm", media_jm1({wheel_model(front_outer, 0.875f, 0.15f, false, DETAILS[l])})});
        out.push_back({"rear_wheel" + lod + ".jm", media_jm1({wheel_model(rear_outer, 0.79f, 0.2f, true, DETAILS[l])})});
    }
    for (const WheelScheme &s : WHEEL_SCHEMES) out.push_back({std::string("wheels") + s.suffix + ".png", art_png(wheel_texture(s))});
}
