// The billboard sprites of the stock tracks: trees, hay bales, banners, the
// stadium crowd and the flaggers with their flags. Drawn from a few filled
// shapes into RGBA images with a transparent background; row 0 is the top.
//
// [SECTION] canvas
// [SECTION] scenery sprites
// [SECTION] flaggers
// [SECTION] dirt particle and sky
#include "tools/datagen/media.h"
#include "tools/datagen/tracks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>

// ---------------------------------------------------------------------------
// [SECTION] canvas
// ---------------------------------------------------------------------------
struct Rgba {
    // Each channel runs 0 to 255; an alpha of 0 is fully clear and 255 fully opaque.
    uint8_t r, g, b, a;
};

// Pixel (x, y) sits at byte index (y * w + x) * 4 in R, G, B, A order, with row 0 at the top.
struct Canvas {
    int w, h;
    std::vector<uint8_t> px; // w x h x 4
};

// Every byte starts at zero, so a new canvas is fully transparent black; the size_t cast keeps the
// byte count from overflowing int.
static Canvas canvas(int w, int h) { return Canvas{w, h, std::vector<uint8_t>((size_t)w * h * 4, 0)}; }

// Points off the canvas are dropped silently, and a plotted pixel overwrites what was there with
// no blending, so whatever is drawn last wins.
static void plot(Canvas &c, int x, int y, Rgba col) {
    if (x < 0 || y < 0 || x >= c.w || y >= c.h) return;
    uint8_t *p = &c.px[((size_t)y * c.w + x) * 4];
    p[0] = col.r;
    p[1] = col.g;
    p[2] = col.b;
    p[3] = col.a;
}

// Covers the half-open span ceil(x0) <= x < ceil(x1) on each axis; for example, rect(c, 2, 4, 62,
// 40) fills columns 2 to 61 and rows 4 to 39.
static void rect(Canvas &c, float x0, float y0, float x1, float y1, Rgba col) {
    for (int y = (int)std::ceil(y0); y < (int)std::ceil(y1); y++)
        for (int x = (int)std::ceil(x0); x < (int)std::ceil(x1); x++) plot(c, x, y, col);
}

// Tests each pixel's centre against the normalised ellipse equation; the scan box reaches one
// pixel past the radius because the int casts round toward zero and could otherwise miss the edge.
static void ellipse(Canvas &c, float cx, float cy, float rx, float ry, Rgba col) {
    for (int y = (int)(cy - ry) - 1; y <= (int)(cy + ry) + 1; y++)
        for (int x = (int)(cx - rx) - 1; x <= (int)(cx + rx) + 1; x++) {
            float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
            if (dx * dx + dy * dy <= 1.0f) plot(c, x, y, col);
        }
}

// A thick line from (x0, y0) to (x1, y1): an arm, a leg, a flag pole.
static void stroke(Canvas &c, float x0, float y0, float x1, float y1, float width, Rgba col) {
    // Stamps discs about two per pixel of length, steps + 1 in all, counting both ends; a leg from
    // (30, 80) to (23, 124) is about 44.6 long, so steps is 90 and 91 discs are drawn.
    float len = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
    int steps = (int)(len * 2.0f) + 1;
    for (int k = 0; k <= steps; k++) {
        float t = (float)k / steps;
        ellipse(c, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width * 0.5f, width * 0.5f, col);
    }
}

// Scans the bounding box and takes three edge-function signs at each pixel centre; a pixel counts
// as inside when the signs do not mix, so either winding order works and pixels exactly on an edge
// are filled.
static void triangle(Canvas &c, float ax, float ay, float bx, float by, float cx, float cy, Rgba col) {
    float x0 = std::fmin(ax, std::fmin(bx, cx)), x1 = std::fmax(ax, std::fmax(bx, cx));
    float y0 = std::fmin(ay, std::fmin(by, cy)), y1 = std::fmax(ay, std::fmax(by, cy));
    for (int y = (int)y0; y <= (int)y1; y++)
        for (int x = (int)x0; x <= (int)x1; x++) {
            float px = x + 0.5f, py = y + 0.5f;
            float d1 = (px - bx) * (ay - by) - (ax - bx) * (py - by);
            float d2 = (px - cx) * (by - cy) - (bx - cx) * (py - cy);
            float d3 = (px - ax) * (cy - ay) - (cx - ax) * (py - ay);
            bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
            if (!(neg && pos)) plot(c, x, y, col);
        }
}

// A 32-bit Mersenne Twister output divided by 2^32 falls in [0, 1).
static float unit(std::mt19937 &rng) { return (float)((double)rng() / 4294967296.0); }

// Scales only the RGB channels and clamps them at 255, so a factor above 1 brightens without
// wrapping; alpha is kept.
static Rgba shade(Rgba c, float f) {
    auto ch = [f](uint8_t v) { return (uint8_t)std::fmin(255.0f, v * f); };
    return {ch(c.r), ch(c.g), ch(c.b), c.a};
}

// ---------------------------------------------------------------------------
// [SECTION] scenery sprites
// ---------------------------------------------------------------------------
static Canvas tree_oak() {
    Canvas c = canvas(128, 192);
    // A fixed seed makes the leaf blobs, and so the output image, the same on every run.
    std::mt19937 rng(31);
    rect(c, 56, 110, 72, 192, {92, 66, 40, 255});
    for (int k = 0; k < 26; k++) {
        // There are 26 blobs, each centred within 40 pixels of (64, 70), with radii from 16 to 30
        // and a random brightness from 0.8 to 1.2.
        float x = 64 + (unit(rng) - 0.5f) * 80, y = 70 + (unit(rng) - 0.5f) * 80;
        float r = 16 + unit(rng) * 14;
        ellipse(c, x, y, r, r * 0.9f, shade({58, 96, 40, 255}, 0.8f + 0.4f * unit(rng)));
    }
    return c;
}

static Canvas tree_pine() {
    Canvas c = canvas(96, 192);
    rect(c, 43, 150, 53, 192, {84, 60, 38, 255});
    for (int k = 0; k < 5; k++) {
        // Tiers grow downward: k = 0 spans y 4 to 50 with half-width 14, and k = 4 spans y 116 to
        // 162 with half-width 42, so the lowest tier overlaps the trunk top at 150 and each tier
        // covers the base of the one above.
        float top = 4 + k * 28.0f, half = 14 + k * 7.0f;
        triangle(c, 48, top, 48 - half, top + 46, 48 + half, top + 46, shade({40, 80, 44, 255}, 0.85f + 0.06f * k));
    }
    return c;
}

static Canvas bush() {
    Canvas c = canvas(96, 64);
    std::mt19937 rng(33);
    for (int k = 0; k < 16; k++) {
        float x = 48 + (unit(rng) - 0.5f) * 60, y = 40 + (unit(rng) - 0.5f) * 24;
        float r = 10 + unit(rng) * 10;
        ellipse(c, x, y, r, r * 0.85f, shade({70, 104, 46, 255}, 0.8f + 0.4f * unit(rng)));
    }
    return c;
}

static Canvas haybale() {
    Canvas c = canvas(64, 40);
    rect(c, 2, 4, 62, 40, {206, 178, 92, 255});
    // A one-pixel darker line every fifth row from y = 6, drawn before the two dark vertical bands
    // so that the bands cross over them.
    for (int y = 6; y < 40; y += 5) rect(c, 2, (float)y, 62, (float)y + 1, {176, 148, 70, 255});
    rect(c, 18, 4, 21, 40, {120, 90, 50, 255});
    rect(c, 43, 4, 46, 40, {120, 90, 50, 255});
    return c;
}

// A sponsor banner: a bold field with a chevron mark, no lettering.
static Canvas banner(Rgba field, Rgba mark) {
    Canvas c = canvas(128, 32);
    rect(c, 0, 0, 128, 32, field);
    // White strips three rows high at the top and bottom edges; the chevrons below sit inside y 7
    // to 25, between the strips.
    rect(c, 0, 0, 128, 3, {255, 255, 255, 255});
    rect(c, 0, 29, 128, 32, {255, 255, 255, 255});
    for (int k = 0; k < 3; k++) {
        float x = 20 + k * 34.0f;
        // Each chevron is a right-pointing triangle 18 wide, at x = 20, 54 and 88.
        triangle(c, x, 7, x + 18, 16, x, 25, mark);
    }
    return c;
}

static Canvas crowd() {
    Canvas c = canvas(256, 80);
    std::mt19937 rng(35);
    rect(c, 0, 0, 256, 80, {70, 70, 76, 255});
    for (int row = 0; row < 4; row++) {
        for (int k = 0; k < 24; k++) {
            // Four rows of 24 figures spaced 10.5 apart with up to 2 pixels of jitter; a row's
            // heads reach 6.5 pixels above its y, so they slightly overlap the shirts of the row
            // above.
            float x = 6 + k * 10.5f + (unit(rng) - 0.5f) * 4, y = 14 + row * 18.0f;
            // Each shirt channel is drawn independently from 60 to 250.
            Rgba shirt = {(uint8_t)(60 + unit(rng) * 190), (uint8_t)(60 + unit(rng) * 190), (uint8_t)(60 + unit(rng) * 190), 255};
            rect(c, x - 4, y, x + 4, y + 12, shirt);
            // The head is drawn after its own shirt, so it always lies on top of it.
            ellipse(c, x, y - 3, 3, 3.5f, shade({214, 170, 130, 255}, 0.6f + 0.5f * unit(rng)));
        }
    }
    return c;
}

// ---------------------------------------------------------------------------
// [SECTION] flaggers
// ---------------------------------------------------------------------------
enum FlagKind { FlagNone, FlagBoardBlank, FlagBoard, FlagBoardSideways, FlagGreen, FlagCrossed, FlagWhite, FlagChequered, FlagYellowDown, FlagYellowWave };

// A marshal in an orange vest, 64 x 128, holding what `kind` says; `walking`
// spreads the legs, `away` shows the back (no face).
static Canvas flagger(FlagKind kind, bool walking, bool away) {
    // Draw order is legs, vest, vest stripe, head, hair, then the arms and props of the chosen
    // kind, so later shapes cover earlier ones.
    Canvas c = canvas(64, 128);
    Rgba skin = {214, 170, 130, 255}, vest = {240, 120, 30, 255}, pants = {40, 44, 60, 255}, pole = {60, 50, 40, 255};
    // The legs run from the hips at y 80 to the feet at y 124, splayed outward by 3 pixels when
    // standing or 7 when walking.
    float legs = walking ? 7.0f : 3.0f;
    stroke(c, 30, 80, 30 - legs, 124, 7, pants);
    stroke(c, 34, 80, 34 + legs, 124, 7, pants);
    rect(c, 23, 44, 41, 84, vest);
    rect(c, 23, 60, 41, 63, {230, 230, 220, 255});
    ellipse(c, 32, 34, 8, 9, skin);
    // The hair ellipse covers the top of the head; `away` only changes its colour.
    ellipse(c, 32, 28, 8.5f, 5, away ? Rgba{60, 40, 30, 255} : Rgba{40, 40, 40, 255});
    // Every case draws both arms, as raised or lowered strokes in vest colour, before drawing its
    // prop.
    switch (kind) {
    case FlagNone:
        stroke(c, 24, 48, 18, 80, 5, vest);
        stroke(c, 40, 48, 46, 80, 5, vest);
        break;
    case FlagBoardBlank:
    case FlagBoard:
        stroke(c, 24, 48, 16, 20, 5, vest);
        stroke(c, 40, 48, 48, 20, 5, vest);
        rect(c, 8, 2, 56, 22, {245, 245, 245, 255});
        // The blank board stops after the white panel; FlagBoard goes on to draw the dark marks on
        // it.
        if (kind == FlagBoardBlank) break;
        rect(c, 14, 6, 24, 18, {20, 20, 20, 255});
        rect(c, 30, 6, 50, 18, {20, 20, 20, 255});
        rect(c, 34, 9, 46, 15, {245, 245, 245, 255});
        break;
    case FlagBoardSideways:
        stroke(c, 40, 48, 48, 20, 5, vest);
        stroke(c, 24, 48, 18, 80, 5, vest);
        // Seen edge-on, the board becomes a 4-pixel-wide white strip above the raised right hand.
        rect(c, 46, 0, 50, 24, {245, 245, 245, 255});
        break;
    case FlagGreen:
    case FlagWhite:
    case FlagChequered:
    case FlagYellowWave: {
        // FlagWhite picks white and FlagGreen picks green; FlagYellowWave falls through to the
        // yellow colour.
        Rgba cloth = kind == FlagGreen ? Rgba{30, 170, 60, 255}
                     : kind == FlagWhite ? Rgba{250, 250, 250, 255}
                                         : Rgba{245, 210, 30, 255};
        stroke(c, 40, 48, 50, 16, 5, vest);
        stroke(c, 24, 48, 18, 80, 5, vest);
        stroke(c, 50, 20, 50, 0, 2, pole);
        // A 4 x 4 grid of 3-pixel squares covering x 51 to 62 and y 1 to 12, alternating by the
        // parity of x + y.
        if (kind == FlagChequered) {
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++) {
                    Rgba sq = ((x + y) & 1) ? Rgba{20, 20, 20, 255} : Rgba{250, 250, 250, 255};
                    rect(c, 51 + x * 3.0f, 1 + y * 3.0f, 54 + x * 3.0f, 4 + y * 3.0f, sq);
                }
        } else {
            rect(c, 51, 1, 63, 13, cloth);
        }
        break;
    }
    case FlagCrossed:
        stroke(c, 24, 48, 20, 18, 5, vest);
        stroke(c, 40, 48, 44, 18, 5, vest);
        stroke(c, 18, 20, 46, 0, 2, pole);
        stroke(c, 46, 20, 18, 0, 2, pole);
        rect(c, 6, 0, 18, 10, {30, 170, 60, 255});
        rect(c, 46, 0, 58, 10, {250, 250, 250, 255});
        break;
    case FlagYellowDown:
        stroke(c, 24, 48, 18, 80, 5, vest);
        stroke(c, 40, 48, 46, 80, 5, vest);
        // The pole hangs from the lowered right hand at (46, 78) toward the lower right, with the
        // cloth at its foot.
        stroke(c, 46, 78, 56, 100, 2, pole);
        rect(c, 52, 96, 63, 106, {245, 210, 30, 255});
        break;
    }
    return c;
}

// A marshal waving a flag: the arm and pole swung `swing` radians from
// upright (positive to the right), the cloth streaming from the pole's top.
static Canvas flag_waving(bool chequered, float swing) {
    // Starts from the standing, empty-handed marshal; the clearing rect below also wipes part of
    // the vest, which is why the vest and its stripe are drawn again.
    Canvas c = flagger(FlagNone, false, false);
    Rgba vest = {240, 120, 30, 255}, pole = {60, 50, 40, 255};
    rect(c, 38, 48, 48, 84, {0, 0, 0, 0}); // the lowered right arm, taken away again
    rect(c, 23, 44, 41, 84, vest);
    rect(c, 23, 60, 41, 63, {230, 230, 220, 255});
    // The hand lies along an ellipse about the shoulder at (40, 48); for swing 0.7, sin is about
    // 0.644 and cos about 0.765, which puts the hand at (50.3, 26.6).
    float hx = 40 + 16 * std::sin(swing), hy = 48 - 28 * std::cos(swing);
    stroke(c, 40, 48, hx, hy, 5, vest);
    // The pole continues 26 further along the same angle; for swing 0.7 its tip lands near (67.1,
    // 6.7), and plot clips the part past column 63.
    float tx = hx + 26 * std::sin(swing), ty = hy - 26 * std::cos(swing);
    stroke(c, hx, hy + 4, tx, ty, 2, pole);
    // Cloth: a quad off the pole's top, trailing against the swing.
    float side = swing >= 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 12; k++) {
        float f = k / 12.0f;
        // The 12 rows of cloth start along the top 45% of the pole, from the tip toward the hand.
        float px = tx + (hx - tx) * f * 0.45f, py = ty + (hy - ty) * f * 0.45f;
        for (int j = 0; j < 14; j++) {
            // Each row runs 14 pixels along (cos, sin) of the swing, on the trailing side; the
            // sine ripple of up to 1.5 pixels shifts its phase with the swing, so each frame
            // ripples differently.
            float qx = px + side * j * std::cos(swing) + 1.5f * std::sin(j * 0.6f + swing * 3), qy = py + side * j * std::sin(swing);
            Rgba col = {245, 210, 30, 255};
            // Squares are 3 x 3 cells of the row and column grid, alternating black and white.
            if (chequered) col = (((k / 3) + (j / 3)) & 1) ? Rgba{20, 20, 20, 255} : Rgba{250, 250, 250, 255};
            plot(c, (int)qx, (int)qy, col);
            // Each cloth sample is plotted two pixels tall to close gaps between rows when the
            // cloth is tilted.
            plot(c, (int)qx, (int)qy + 1, col);
        }
    }
    return c;
}

// Four swings back and forth, 8 ticks each, looping.
static std::string waving_seq(bool chequered) {
    MediaAnimation a;
    // Indices refer to the frames in the order pushed below: 0 to 3 are swings -0.7 to 0.7, so the
    // sequence sweeps across and back, 6 steps of 8 ticks, for 48 ticks per loop.
    a.sequence = {0, 1, 2, 3, 2, 1};
    a.ticks_per_step = 8;
    a.loop = true;
    for (float swing : {-0.7f, -0.25f, 0.25f, 0.7f}) {
        // These frames skip power_of_two; flag_waving always draws at 64 x 128, which is already a
        // power of two on both sides.
        Canvas f = flag_waving(chequered, swing);
        MediaFrame frame;
        frame.width = f.w;
        frame.height = f.h;
        frame.rgba = f.px;
        a.frames.push_back(frame);
    }
    return media_seq(a);
}

// ---------------------------------------------------------------------------
// [SECTION] dirt particle and sky
// ---------------------------------------------------------------------------
// The default particle sprite of thrown dirt: a rough light clod that the
// surface's roost colour tints.
static Canvas roost() {
    Canvas c = canvas(32, 32);
    std::mt19937 rng(37);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            float dx = (x + 0.5f - 16) / 14, dy = (y + 0.5f - 16) / 14;
            // Up to 0.125 of random jitter on the radius gives the clod a ragged outline, and
            // pixels pushed to 1 or more stay clear.
            float r = std::sqrt(dx * dx + dy * dy) + 0.25f * (unit(rng) - 0.5f);
            if (r >= 1.0f) continue;
            // A light grey from 200 to 255, while alpha falls off as 1 - r squared, which is
            // opaque at the centre and fades to zero at the rim.
            uint8_t v = (uint8_t)(200 + 55 * unit(rng));
            plot(c, x, y, {v, v, v, (uint8_t)(255 * (1.0f - r * r))});
        }
    return c;
}

struct SkyNoise {
    // A 64 x 64 grid of values in [0, 1), read with wrap-around, so the noise tiles every 64
    // units.
    float lattice[64 * 64];
};

// Value noise: the four surrounding lattice values are blended bilinearly with smoothstep weights,
// so the result stays within [0, 1]; `& 63` also wraps negative indices into range on
// two's-complement ints.
static float sky_noise(const SkyNoise &n, float x, float y) {
    int ix = (int)std::floor(x), iy = (int)std::floor(y);
    float u = x - ix, v = y - iy;
    u = u * u * (3 - 2 * u);
    v = v * v * (3 - 2 * v);
    auto L = [&](int a, int b) { return n.lattice[(b & 63) * 64 + (a & 63)]; };
    float top = L(ix, iy) + (L(ix + 1, iy) - L(ix, iy)) * u;
    float bot = L(ix, iy + 1) + (L(ix + 1, iy + 1) - L(ix, iy + 1)) * u;
    return top + (bot - top) * v;
}

// Colour of the sky in direction (x, y, z): haze at the horizon deepening to
// blue overhead, fair-weather clouds on a plane above, grey-green haze below.
static void sky_colour(const SkyNoise &n, float x, float y, float z, uint8_t *rgb) {
    // The direction need not be unit length; the face corners and the sphere mapping pass
    // unnormalised vectors.
    float len = std::sqrt(x * x + y * y + z * z);
    x /= len;
    y /= len;
    z /= len;
    float col[3];
    if (y < 0.0f) {
        // Below the horizon the colour reaches full ground haze at y = -0.25.
        float t = std::fmin(1.0f, -y * 4.0f);
        const float hz[3] = {196, 208, 214}, gr[3] = {128, 138, 120};
        for (int k = 0; k < 3; k++) col[k] = hz[k] + (gr[k] - hz[k]) * t;
    } else {
        // The square root makes the blue deepen quickly above the horizon; y = 0.25 already gives
        // t = 0.5.
        float t = std::sqrt(y);
        const float hz[3] = {200, 214, 230}, zen[3] = {64, 112, 196};
        for (int k = 0; k < 3; k++) col[k] = hz[k] + (zen[k] - hz[k]) * t;
        // Projects the direction onto the plane y = 1, scaled by 3; clamping y at 0.02 keeps the
        // projection finite near the horizon.
        float px = x / std::fmax(y, 0.02f) * 3.0f, pz = z / std::fmax(y, 0.02f) * 3.0f;
        // Three octaves with weights 0.6, 0.3 and 0.1 that sum to 1; the offsets keep the octaves
        // from lining up at the origin.
        float f = sky_noise(n, px, pz) * 0.6f + sky_noise(n, px * 2.7f + 11, pz * 2.7f + 5) * 0.3f +
                  sky_noise(n, px * 6.1f + 3, pz * 6.1f + 17) * 0.1f;
        // Coverage is zero up to f = 0.55 and full from f = 0.80, blended toward white-grey 244.
        float cloud = std::fmin(1.0f, std::fmax(0.0f, (f - 0.55f) / 0.25f));
        // Clouds fade out close to the horizon, where the projection stretches them: none below y
        // = 0.03, full from y = 0.23.
        float near_horizon = std::fmin(1.0f, std::fmax(0.0f, (y - 0.03f) / 0.2f));
        cloud *= near_horizon;
        for (int k = 0; k < 3; k++) col[k] = col[k] + (244 - col[k]) * cloud;
    }
    // Adding 0.5 before truncation rounds to the nearest value.
    for (int k = 0; k < 3; k++) rgb[k] = (uint8_t)std::fmin(255.0f, col[k] + 0.5f);
}

// One face of the sky box as a binary PPM: image column by the face's first
// and fourth corners, row by its first and second (the top row first).
static std::string sky_face(const SkyNoise &n, const float corners[4][3]) {
    const int N = 128;
    std::vector<uint8_t> rgb(N * N * 3);
    for (int r = 0; r < N; r++)
        for (int c = 0; c < N; c++) {
            float s = (c + 0.5f) / N, t = (r + 0.5f) / N;
            float d[3];
            for (int k = 0; k < 3; k++)
                d[k] = corners[0][k] + (corners[3][k] - corners[0][k]) * s + (corners[1][k] - corners[0][k]) * t;
            sky_colour(n, d[0], d[1], d[2], &rgb[(r * N + c) * 3]);
        }
    char head[32];
    // The header is 15 characters for N = 128, well inside the 32-byte buffer.
    snprintf(head, sizeof head, "P6\n%d %d\n255\n", N, N);
    return std::string(head) + std::string((const char *)rgb.data(), rgb.size());
}

static void sky_images(std::vector<std::pair<std::string, std::string>> &out) {
    // The lattice is 16 KB, so it is held on the heap and freed when the unique_ptr goes out of
    // scope.
    std::unique_ptr<SkyNoise> n(new SkyNoise);
    std::mt19937 rng(39);
    for (float &v : n->lattice) v = unit(rng);
    // Only five faces, the four walls and the top, are produced; for north, columns run x from -1
    // to 1 and rows run y from 1 down to -1.
    static const float faces[5][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}, // north
        {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},     // east
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},     // south
        {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}}, // west
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},     // up
    };
    static const char *names[5] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
    for (int f = 0; f < 5; f++) out.push_back({names[f], sky_face(*n, faces[f])});
    // Reflections: the sky seen from inside a sphere, horizon round the rim.
    const int N = 128;
    std::vector<uint8_t> rgb(N * N * 3);
    for (int r = 0; r < N; r++)
        for (int c = 0; c < N; c++) {
            // Maps the image square to x and z in [-1, 1]; y = 1 - radius points straight up at
            // the centre, reaches the horizon on the inscribed circle, and goes below it in the
            // corners (about y = -0.41).
            float x = (c + 0.5f) / N * 2 - 1, z = (r + 0.5f) / N * 2 - 1;
            float y = 1.0f - std::sqrt(x * x + z * z);
            sky_colour(*n, x, y, z, &rgb[(r * N + c) * 3]);
        }
    // The literal header must match N; it duplicates the 128 written above.
    out.push_back({"sky-env.ppm", std::string("P6\n128 128\n255\n") + std::string((const char *)rgb.data(), rgb.size())});
}

// The game uploads textures at power-of-two sizes and resamples others by
// nearest pixel; sprites drawn at other sizes are stretched here instead,
// bilinearly with colour weighted by alpha so clear pixels leave no fringe.
static Canvas power_of_two(const Canvas &c) {
    // Finds the smallest power of two at least as large as each side: 96 x 192 becomes 128 x 256
    // and 64 x 40 becomes 64 x 64, while 128 x 32 is returned unchanged.
    int w2 = 1, h2 = 1;
    while (w2 < c.w) w2 *= 2;
    while (h2 < c.h) h2 *= 2;
    if (w2 == c.w && h2 == c.h) return c;
    Canvas out = canvas(w2, h2);
    for (int y = 0; y < h2; y++)
        for (int x = 0; x < w2; x++) {
            // Maps pixel centres across; for a width of 96 stretched to 128, x = 0 gives sx =
            // -0.125, so x0 = -1 and fx = 0.875, and the clamps below reuse the edge column.
            const float sx = (x + 0.5f) * c.w / w2 - 0.5f, sy = (y + 0.5f) * c.h / h2 - 0.5f;
            const int x0 = (int)std::floor(sx), y0 = (int)std::floor(sy);
            const float fx = sx - x0, fy = sy - y0;
            float sum[3] = {0, 0, 0}, alpha = 0;
            for (int k = 0; k < 4; k++) {
                const int xi = std::min(std::max(x0 + (k & 1), 0), c.w - 1);
                const int yi = std::min(std::max(y0 + (k >> 1), 0), c.h - 1);
                // The four bilinear weights always sum to 1.
                const float weight = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy : 1 - fy);
                const uint8_t *p = &c.px[((size_t)yi * c.w + xi) * 4];
                // Colour is weighted by alpha and later divided by the total alpha, so fully clear
                // neighbours add nothing to the colour; when all four are clear, the result is
                // transparent black.
                const float wa = weight * p[3];
                for (int ch = 0; ch < 3; ch++) sum[ch] += wa * p[ch];
                alpha += wa;
            }
            uint8_t *o = &out.px[((size_t)y * w2 + x) * 4];
            for (int ch = 0; ch < 3; ch++) o[ch] = alpha > 0 ? (uint8_t)std::lround(sum[ch] / alpha) : 0;
            // Since the weights sum to 1, this is the bilinear average of the four alphas and
            // cannot exceed 255.
            o[3] = (uint8_t)std::lround(alpha);
        }
    return out;
}

// Appends (name, bytes) pairs in a fixed order: the PNG sprites, then the two waving sequences,
// then the six sky images.
void track_sprites(std::vector<std::pair<std::string, std::string>> &out) {
    struct Named {
        const char *name;
        Canvas image;
    };
    std::vector<Named> list;
    list.push_back({"tree_oak.png", tree_oak()});
    list.push_back({"tree_pine.png", tree_pine()});
    list.push_back({"bush.png", bush()});
    list.push_back({"haybale.png", haybale()});
    list.push_back({"banner_quarrow.png", banner({200, 30, 36, 255}, {255, 255, 255, 255})});
    list.push_back({"board_quarrow.png", banner({24, 60, 160, 255}, {250, 210, 40, 255})});
    list.push_back({"crowd.png", crowd()});
    // Starter: board up before the start, turned sideways, then walks off.
    list.push_back({"flagger_board.png", flagger(FlagBoardBlank, false, false)});
    list.push_back({"flagger_30.png", flagger(FlagBoard, false, false)});
    list.push_back({"flagger_sideways.png", flagger(FlagBoardSideways, false, false)});
    list.push_back({"flagger_walk.png", flagger(FlagNone, true, false)});
    list.push_back({"flagger_away.png", flagger(FlagNone, true, true)});
    // Finish line: green while racing, crossed at half-way, white on the
    // last lap, chequered at the end.
    list.push_back({"flagger_green.png", flagger(FlagGreen, false, false)});
    list.push_back({"flagger_crossed.png", flagger(FlagCrossed, false, false)});
    list.push_back({"flagger_white.png", flagger(FlagWhite, false, false)});
    list.push_back({"flagger_chequered.png", flagger(FlagChequered, false, false)});
    // Course marshals: yellow flag down, or waved when riders are near.
    list.push_back({"flagger_idle.png", flagger(FlagYellowDown, false, false)});
    list.push_back({"flagger_yellow.png", flagger(FlagYellowWave, false, false)});
    list.push_back({"roost.png", roost()});
    for (const Named &n : list) {
        // Each sprite is resized to power-of-two sides before being passed to track_png_rgba with
        // its final size.
        const Canvas c = power_of_two(n.image);
        out.push_back({n.name, track_png_rgba(c.w, c.h, c.px)});
    }
    out.push_back({"flagger_yellow.seq", waving_seq(false)});
    out.push_back({"flagger_chequered.seq", waving_seq(true)});
    sky_images(out);
}
