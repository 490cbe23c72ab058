// The text files and textures of the stock tracks: surface types, light,
// timing gates and start slots, flaggers, billboards and track cameras.
//
// [SECTION] text helpers
// [SECTION] surface types (tileinfo) and their ground textures
// [SECTION] lighting
// [SECTION] timing gates and start slots
// [SECTION] flaggers
// [SECTION] billboards
// [SECTION] statues and decals
// [SECTION] track cameras
#include "tools/datagen/tracks.h"
#include "tools/datagen/art_mesh.h"

#include "files/toolkit.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <random>

// ---------------------------------------------------------------------------
// [SECTION] text helpers
// ---------------------------------------------------------------------------
static void addf(std::string &out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
static void addf(std::string &out, const char *fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    out += line;
}

// Uniform in [0, 1) from the generator's raw output, the same on every
// standard library (the distributions are not).
static float unit(std::mt19937 &rng) { return (float)((double)rng() / 4294967296.0); }


// ---------------------------------------------------------------------------
// [SECTION] surface types (tileinfo) and their ground textures
// ---------------------------------------------------------------------------
// One entry per CourseSurface, in index order. Friction is over slip speed
// (ft/s), rolling resistance (lbf) at no sink and full sink over speed
// (ft/s); erosion moves more of the softer ground.
struct SurfaceSpec {
    const char *texture;
    float friction[3][2];
    float roll[2][3];
    const char *roost[2];
    float erode[8]; // depth, lower, upper, displacement, radius, max_slope, off_speed, on_speed
};

static const SurfaceSpec SURFACES[COURSE_SURFACES] = {
    // grass: slippery once the wheel spins, little dirt thrown, hardly erodes
    {"@textures/grass.png",
     {{1.00f, 1.0f}, {0.80f, 8.0f}, {0.55f, 40.0f}},
     {{6.0f, 14.0f, 1.0f}, {7.0f, 16.0f, 60.0f}},
     {"count=3 size=0.25 grow=3 r=88 g=112 b=52 a=255 fade_a=-384 slip_threshold=6 vscale=0.8", nullptr},
     {0.3f, 120.0f, 260.0f, 1.0f, 3.0f, 0.25f, 12.0f, 20.0f}},
    // loam: the grippy dark dirt of an outdoor course
    {"@textures/loam.png",
     {{1.20f, 1.0f}, {1.05f, 8.0f}, {0.85f, 40.0f}},
     {{5.0f, 16.0f, 1.0f}, {6.0f, 19.0f, 60.0f}},
     {"count=10 size=0.3 grow=1.5 drag=1.5 vscale=0.5 r=92 g=68 b=44 a=255 fade_a=-256",
      "count=2 size=0.6 grow=6 drag=1.5 vscale=0.5 r=150 g=128 b=102 a=110 fade_a=-128"},
     {1.0f, 50.0f, 150.0f, 2.0f, 4.0f, 0.25f, 10.0f, 15.0f}},
    // hard-pack: firm and fast, dusty, barely dug by the wheels
    {"@textures/hardpack.png",
     {{1.10f, 1.0f}, {0.95f, 8.0f}, {0.75f, 40.0f}},
     {{3.0f, 8.0f, 1.0f}, {4.0f, 10.0f, 60.0f}},
     {"count=4 size=0.25 grow=1.5 drag=1.5 vscale=0.5 r=150 g=124 b=94 a=255 fade_a=-320",
      "count=4 size=0.8 grow=8 drag=2 vscale=0.4 r=176 g=156 b=126 a=100 fade_a=-128"},
     {0.25f, 120.0f, 300.0f, 1.5f, 3.0f, 0.2f, 12.0f, 20.0f}},
    // sand: deep and loose, heavy to roll through, splashes to the sides
    {"@textures/sand.png",
     {{0.95f, 1.0f}, {0.85f, 8.0f}, {0.70f, 40.0f}},
     {{10.0f, 35.0f, 1.0f}, {12.0f, 45.0f, 60.0f}},
     {"count=16 size=0.3 grow=2 drag=1.5 vscale=0.5 dig=1.5 r=204 g=178 b=128 a=255 fade_a=-256",
      "splash=1 count=3 size=0.3 grow=2 randomize=6 r=196 g=172 b=126 a=220 fade_a=-320"},
     {1.6f, 30.0f, 110.0f, 2.5f, 3.0f, 0.35f, 8.0f, 13.0f}},
    // ruts: loam already cut up by the field, a little less grip
    {"@textures/ruts.png",
     {{1.10f, 1.0f}, {0.95f, 8.0f}, {0.80f, 40.0f}},
     {{6.0f, 20.0f, 1.0f}, {7.0f, 23.0f, 60.0f}},
     {"count=12 size=0.3 grow=1.5 drag=1.5 vscale=0.5 r=80 g=58 b=38 a=255 fade_a=-256", nullptr},
     {1.2f, 45.0f, 140.0f, 2.0f, 4.0f, 0.3f, 10.0f, 15.0f}},
    // infield: the stadium floor off the lanes, dry and lumpy, slow to cross
    {"@textures/infield.png",
     {{1.05f, 1.0f}, {0.90f, 8.0f}, {0.72f, 40.0f}},
     {{8.0f, 22.0f, 1.0f}, {9.0f, 26.0f, 60.0f}},
     {"count=6 size=0.25 grow=1.5 drag=1.5 vscale=0.5 r=164 g=140 b=108 a=255 fade_a=-320",
      "count=3 size=0.8 grow=8 drag=2 vscale=0.4 r=184 g=164 b=134 a=100 fade_a=-128"},
     {0.6f, 80.0f, 220.0f, 1.5f, 3.0f, 0.25f, 10.0f, 16.0f}},
};

std::string track_tileinfo(const TrackBuild &) {
    static const char *erode_keys[8] = {"erode_depth",  "erode_lower",     "erode_upper",     "erode_displacement",
                                        "erode_radius", "erode_max_slope", "erode_off_speed", "erode_on_speed"};
    std::string out;
    for (const SurfaceSpec &s : SURFACES) {
        addf(out, "texture %s\n", s.texture);
        for (const auto &f : s.friction) addf(out, "friction %.3f %.3f\n", (double)f[0], (double)f[1]);
        for (const auto &r : s.roll) addf(out, "roll_resist %.3f %.3f %.3f\n", (double)r[0], (double)r[1], (double)r[2]);
        for (const char *r : s.roost) {
            if (r) addf(out, "roost %s\n", r);
        }
        for (int k = 0; k < 8; k++) addf(out, "%s %.3f\n", erode_keys[k], (double)s.erode[k]);
        out += "addtile\n";
    }
    return out;
}

// Ground textures, tileable: two scales of value noise over the surface's
// colour, then what the surface looks like up close: clods in loam, cracks
// in hard-pack, ripples in sand, blades in grass, grooves in ruts, grit on
// the stadium floor. Marks wrap round the tile's edges.
struct GroundPicture {
    int n;
    std::vector<float> light; // brightness factor per pixel
};

static void ground_mark(GroundPicture &g, int x, int y, float f) {
    const int n = g.n;
    float &v = g.light[(size_t)(((y % n) + n) % n) * n + (size_t)(((x % n) + n) % n)];
    v *= f;
}

void track_ground_textures(std::vector<std::pair<std::string, std::string>> &out) {
    enum Look { Blades, Clods, Cracks, Ripples, Grooves, Grit };
    struct Spec {
        const char *name;
        uint8_t base[3];
        float contrast;
        Look look;
        unsigned seed;
    };
    static const Spec specs[COURSE_SURFACES] = {
        {"grass.png", {70, 110, 40}, 0.16f, Blades, 11},   {"loam.png", {95, 65, 45}, 0.14f, Clods, 12},
        {"hardpack.png", {150, 125, 95}, 0.08f, Cracks, 13}, {"sand.png", {205, 180, 135}, 0.06f, Ripples, 14},
        {"ruts.png", {82, 62, 44}, 0.12f, Grooves, 15},     {"infield.png", {170, 150, 118}, 0.1f, Grit, 16},
    };
    const int N = 128;
    for (const Spec &spec : specs) {
        std::mt19937 rng(spec.seed);
        const ArtNoise coarse = art_noise(4, spec.seed * 7u), fine = art_noise(16, spec.seed * 7u + 1);
        GroundPicture g{N, std::vector<float>((size_t)N * N)};
        for (int y = 0; y < N; y++)
            for (int x = 0; x < N; x++) {
                float v = 0.65f * art_noise_at(coarse, x * 4.0f / N, y * 4.0f / N) + 0.35f * art_noise_at(fine, x * 16.0f / N, y * 16.0f / N);
                g.light[(size_t)y * N + x] = 1.0f + spec.contrast * 2.0f * (v - 0.5f) + 0.05f * (unit(rng) - 0.5f);
            }
        switch (spec.look) {
        case Blades: // short upright strokes, lighter and darker
            for (int k = 0; k < 1400; k++) {
                int x = (int)(unit(rng) * N), y = (int)(unit(rng) * N), len = 2 + (int)(unit(rng) * 4);
                float f = unit(rng) < 0.5f ? 1.25f : 0.8f;
                for (int j = 0; j < len; j++) ground_mark(g, x + (j > 2), y - j, f);
            }
            break;
        case Clods: // small lumps lit from the upper left
            for (int k = 0; k < 260; k++) {
                int x = (int)(unit(rng) * N), y = (int)(unit(rng) * N), r = 1 + (int)(unit(rng) * 2.5f);
                for (int dy = -r; dy <= r; dy++)
                    for (int dx = -r; dx <= r; dx++)
                        if (dx * dx + dy * dy <= r * r) ground_mark(g, x + dx, y + dy, dx + dy < 0 ? 1.18f : 0.82f);
            }
            break;
        case Cracks: // dark wandering lines
            for (int k = 0; k < 14; k++) {
                float x = unit(rng) * N, y = unit(rng) * N, a = unit(rng) * 6.2831853f;
                int len = 20 + (int)(unit(rng) * 40);
                for (int j = 0; j < len; j++) {
                    ground_mark(g, (int)x, (int)y, 0.7f);
                    a += (unit(rng) - 0.5f) * 0.9f;
                    x += std::cos(a);
                    y += std::sin(a);
                }
            }
            break;
        case Ripples: // wind ripples: whole periods across the tile, bent by noise
            for (int y = 0; y < N; y++)
                for (int x = 0; x < N; x++) {
                    float bend = art_noise_at(coarse, x * 4.0f / N, y * 4.0f / N) * 2.0f;
                    float r = std::sin(2.0f * PI_F * (8.0f * y / N + 1.0f * x / N) + bend * 2.0f);
                    g.light[(size_t)y * N + x] *= 1.0f + 0.07f * r;
                }
            break;
        case Grooves: // wheel grooves along x with their lit and shaded walls
            for (int y = 0; y < N; y++)
                for (int x = 0; x < N; x++) {
                    float wob = std::sin(2.0f * PI_F * x / N) * 2.0f;
                    float r = std::sin(2.0f * PI_F * (6.0f * (y + wob) / N));
                    g.light[(size_t)y * N + x] *= 1.0f + 0.16f * r;
                }
            break;
        case Grit: // pale and dark specks
            for (int k = 0; k < 900; k++)
                ground_mark(g, (int)(unit(rng) * N), (int)(unit(rng) * N), unit(rng) < 0.5f ? 1.2f : 0.82f);
            break;
        }
        std::vector<uint8_t> rgb((size_t)N * N * 3);
        for (size_t i = 0; i < (size_t)N * N; i++)
            for (int c = 0; c < 3; c++)
                rgb[i * 3 + c] = (uint8_t)std::min(std::max(spec.base[c] * g.light[i] + 0.5f, 0.0f), 255.0f);
        out.push_back({std::string("textures/") + spec.name, track_png_rgb(N, N, rgb)});
    }
}

// ---------------------------------------------------------------------------
// [SECTION] lighting
// ---------------------------------------------------------------------------
std::string track_lighting(const TrackBuild &t) {
    std::string out;
    addf(out, "sun_vector [ %.4f %.4f %.4f ]\n", (double)t.sun[0], (double)t.sun[1], (double)t.sun[2]);
    addf(out, "sun_color [ %.3f %.3f %.3f ]\n", (double)t.sun_color[0], (double)t.sun_color[1], (double)t.sun_color[2]);
    addf(out, "ambient [ %.3f %.3f %.3f ]\n", (double)t.ambient[0], (double)t.ambient[1], (double)t.ambient[2]);
    if (t.design->stadium) {
        out += "global_ambient [ 0.250 0.250 0.260 ]\n";
        out += "fog [ 0.600 0.620 0.660 ] 0.0006\n";
        out += "near_plane 0.25\n";
        out += "far_plane 2000\n";
    } else {
        out += "global_ambient [ 0.200 0.200 0.220 ]\n";
        out += "fog [ 0.700 0.750 0.820 ] 0.00035\n";
        out += "near_plane 0.25\n";
        out += "far_plane 6000\n";
    }
    out += "dynamic_lighting 0\n";
    if (!t.design->stadium) {
        // The sun with a lens flare along the line through the screen's centre.
        out += "flare_element [ 0 1 ] [ 1.000 0.950 0.850 ] 0.12 @sun.png\n";
        out += "flare_element [ 0 1 ] [ 0.600 0.550 0.450 ] 0.35 @flare_glow.png\n";
        out += "flare_element [ 0 0.5 ] [ 0.250 0.300 0.200 ] 0.06 @flare_disc.png\n";
        out += "flare_element [ 0 -0.3 ] [ 0.200 0.250 0.350 ] 0.10 @flare_ring.png\n";
        out += "flare_element [ 0 -0.8 ] [ 0.300 0.200 0.150 ] 0.04 @flare_disc.png\n";
        addf(out, "flare_vector [ %.4f %.4f %.4f ]\n", (double)t.sun[0], (double)t.sun[1], (double)t.sun[2]);
    }
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] timing gates and start slots
// ---------------------------------------------------------------------------
struct GateSpec {
    float x, y, z;  // ft, centre on the ground
    float dx, dz;   // direction of travel, unit
    float radius;   // ft
    int path;       // TrackPathId
    float s;        // ft along its path
};

static const float START_SPACING = 3.5f; // ft between riders at the gate

// Lap gates every gate_spacing from the finish line (gate 0), then one on
// the start straight, numbered last.
static void gates_of(const TrackBuild &t, std::vector<GateSpec> &gates, int &lap_gates) {
    const CourseDesign &d = *t.design;
    lap_gates = std::max(4, (int)std::floor(t.lap.length / d.gate_spacing + 0.5f));
    gates.clear();
    for (int k = 0; k < lap_gates; k++) {
        float s = t.lap.length * k / lap_gates;
        const CoursePoint &p = track_path_point(t, PathLap, s);
        gates.push_back({p.x, track_height(t, p.x, p.z), p.z, p.tx, p.tz, p.half_width + 4.0f, PathLap, s});
    }
    float s = std::min(START_ROW_S + 80.0f, t.start.length * 0.5f);
    const CoursePoint &p = track_path_point(t, PathStart, s);
    gates.push_back({p.x, track_height(t, p.x, p.z), p.z, p.tx, p.tz, p.half_width + 4.0f, PathStart, s});
}

// The lap gates a rider coming off the start straight meets first: those
// well past the join, so a rider does not need to double back for one.
static int first_lap_gate(const TrackBuild &t, const std::vector<GateSpec> &gates, int lap_gates) {
    for (int k = 1; k < lap_gates; k++) {
        if (gates[k].s > t.join_s + 30.0f) return k;
    }
    return 0;
}

std::string track_timing_gates(const TrackBuild &t) {
    const CourseDesign &d = *t.design;
    std::vector<GateSpec> gates;
    int lap_gates;
    gates_of(t, gates, lap_gates);
    std::string out = "startinggate:\n";
    const CoursePoint &row = track_path_point(t, PathStart, START_ROW_S);
    // Heading a faces (-sin a, -cos a).
    float angle = std::atan2(-row.tx, -row.tz);
    for (int k = 0; k < d.start_slots; k++) {
        float side = (k - (d.start_slots - 1) * 0.5f) * START_SPACING;
        // Slot 0 ("Gate 1") on the inside of the first turn: the left.
        side = -side;
        float x = row.x + row.tz * side, z = row.z - row.tx * side;
        // The gate is drawn but has no collision shape: riders have always
        // started without one, and the races and riding lines rely on that.
        // (The default names stay unused, so tracks that rely on them keep
        // the start they had.)
        addf(out, "[%f %f %f] %f @objects/startgate.jm @objects/startgate.ppm null\n", (double)x, (double)track_height(t, x, z),
             (double)z, (double)angle);
    }
    out += "checkpoints:\n";
    for (const GateSpec &g : gates) {
        addf(out, "%f [%f %f %f] [%f %f %f]\n", (double)g.radius, (double)g.x, (double)g.y, (double)g.z, (double)g.dx, 0.0,
             (double)g.dz);
    }
    out += "firstlap:\n";
    addf(out, "%d ", lap_gates); // the start straight's gate
    for (int k = first_lap_gate(t, gates, lap_gates); k < lap_gates && k > 0; k++) addf(out, "%d ", k);
    out += "0 \n";
    out += "normallap:\n";
    for (int k = 1; k < lap_gates; k++) addf(out, "%d ", k);
    out += "0 \n";
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] flaggers
// ---------------------------------------------------------------------------
// Farther than `clear` ft beyond every course edge.
static bool clear_of_course(const TrackBuild &t, float x, float z, float clear) {
    if (x < 0 || z < 0 || x > t.extent || z > t.extent) return false;
    int i = (int)(x / t.cell + 0.5f), j = (int)(z / t.cell + 0.5f);
    size_t k = (size_t)j * t.samples + i;
    int path = t.near_path[k];
    if (path == PathNone) return true;
    return t.near_dist[k] > track_path_half_width(t, path, t.near_s[k]) + clear;
}

// A spot `side` ft to the left of a centreline point, or to the right when
// the left lies on another part of the course; false when neither is clear.
static bool beside_course(const TrackBuild &t, const CoursePoint &p, float side, float &x, float &z) {
    for (int k = 0; k < 2; k++) {
        float s = k == 0 ? side : -side;
        x = p.x + p.tz * s;
        z = p.z - p.tx * s;
        if (clear_of_course(t, x, z, 2.0f)) return true;
    }
    return false;
}
static int nearest_gate_before(const std::vector<GateSpec> &gates, int lap_gates, float s, int back) {
    int k = 0;
    for (int i = 0; i < lap_gates; i++) {
        if (gates[i].s <= s) k = i;
    }
    return ((k - back) % lap_gates + lap_gates) % lap_gates;
}

std::string track_flaggers(const TrackBuild &t) {
    const CourseDesign &d = *t.design;
    std::string out;
    // The starter walks from the middle of the gate row out to the side once
    // the gate has dropped.
    const CoursePoint &row = track_path_point(t, PathStart, START_ROW_S + 10.0f);
    float half = (d.start_slots * START_SPACING) * 0.5f + 6.0f;
    float ax = row.x, az = row.z;
    float bx = row.x + row.tz * half, bz = row.z - row.tx * half;
    addf(out, "[%f %f %f] [%f %f %f] %f %f %f\n", (double)ax, 0.0, (double)az, (double)bx, 0.0, (double)bz, 2.5, 6.0, 2.0);
    out += "@flagger_board.png @flagger_30.png @flagger_sideways.png @flagger_walk.png @flagger_away.png\n";
    // The finish flagger on a stand beside the finish line.
    const CoursePoint &fin = t.lap.points[0];
    float fx, fz;
    beside_course(t, fin, fin.half_width + 7.0f, fx, fz);
    addf(out, "[%f %f %f] %f %f\n", (double)fx, 0.0, (double)fz, 2.5, 6.0);
    out += "@flagger_green.png @flagger_crossed.png @flagger_white.png @flagger_chequered.seq\n";
    // Course flaggers beside the landings of the jumps, watching the gates
    // just before and after.
    std::vector<GateSpec> gates;
    int lap_gates;
    gates_of(t, gates, lap_gates);
    for (const CourseFeature &f : d.features) {
        if (f.kind != FeatureTabletop && f.kind != FeatureDouble && f.kind != FeatureTriple && f.kind != FeatureStepUp) continue;
        float s = std::fmod(f.s + f.length * 0.7f, t.lap.length);
        const CoursePoint &p = track_path_point(t, PathLap, s);
        float x, z;
        if (!beside_course(t, p, p.half_width + 8.0f, x, z)) continue;
        int g0 = nearest_gate_before(gates, lap_gates, s, 1), g1 = nearest_gate_before(gates, lap_gates, s, 0);
        int g2 = (g1 + 1) % lap_gates;
        addf(out, "[%f %f %f] %f %f %d %d %d %d\n", (double)x, 0.0, (double)z, 2.5, 6.0, g0, g1, g2, -1);
        out += "@flagger_idle.png @flagger_yellow.seq\n";
    }
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] billboards
// ---------------------------------------------------------------------------
static void billboard(std::string &out, float x, float yoff, float z, float w, float h, const char *tex, int r, int g, int b) {
    if (r == 255 && g == 255 && b == 255) {
        addf(out, "[%f %f %f] %f %f %s\n", (double)x, (double)yoff, (double)z, (double)w, (double)h, tex);
    } else {
        addf(out, "[%f %f %f] %f %f #%02x%02x%02x#%s\n", (double)x, (double)yoff, (double)z, (double)w, (double)h, r, g, b, tex);
    }
}

std::string track_billboards(const TrackBuild &t) {
    const CourseDesign &d = *t.design;
    std::string out;
    std::mt19937 rng(d.seed + 7u);
    if (!d.stadium) {
        // Trees in groves, none on the course or its shoulders.
        static const char *trees[3] = {"@tree_oak.png", "@tree_pine.png", "@bush.png"};
        int groves = (int)(t.extent * t.extent / 160000.0f);
        for (int gi = 0; gi < groves; gi++) {
            float cx = unit(rng) * t.extent, cz = unit(rng) * t.extent;
            int count = 6 + (int)(unit(rng) * 14.0f);
            for (int k = 0; k < count; k++) {
                float a = unit(rng) * 2.0f * PI_F, r = 70.0f * std::sqrt(unit(rng));
                float x = cx + r * std::cos(a), z = cz + r * std::sin(a);
                int kind = (int)(unit(rng) * 3.0f) % 3;
                float size = 0.8f + 0.5f * unit(rng);
                int shade = (int)(unit(rng) * 40.0f);
                if (!clear_of_course(t, x, z, d.shoulder + 8.0f)) continue;
                float w = kind == 2 ? 8.0f * size : 20.0f * size, h = kind == 2 ? 6.0f * size : 34.0f * size;
                billboard(out, x, -0.5f, z, w, h, trees[kind], 215 + shade, 215 + shade, 215 + shade);
            }
        }
    } else {
        // Crowd along the stands on all four sides, sponsor boards on the wall.
        for (float x = d.floor_x0 + 16.0f; x < d.floor_x1 - 8.0f; x += 32.0f) {
            billboard(out, x, 0.0f, d.floor_z0 - 24.0f, 30.0f, 9.0f, "@crowd.png", 255, 255, 255);
            billboard(out, x, 0.0f, d.floor_z0 - 1.0f, 14.0f, 3.0f, "@board_quarrow.png", 255, 255, 255);
        }
        for (float z = d.floor_z0 + 16.0f; z < d.floor_z1 - 8.0f; z += 32.0f) {
            billboard(out, d.floor_x0 - 14.0f, 0.0f, z, 30.0f, 9.0f, "@crowd.png", 255, 255, 255);
            billboard(out, d.floor_x1 + 14.0f, 0.0f, z, 30.0f, 9.0f, "@crowd.png", 255, 255, 255);
        }
    }
    // Banners along both sides of the start straight.
    for (float s = 40.0f; s < t.start.length - 80.0f; s += 45.0f) {
        const CoursePoint &p = track_path_point(t, PathStart, s);
        for (int side_sign = -1; side_sign <= 1; side_sign += 2) {
            float side = side_sign * (p.half_width + 4.0f);
            float x = p.x + p.tz * side, z = p.z - p.tx * side;
            if (!clear_of_course(t, x, z, 1.0f)) continue;
            billboard(out, x, 0.5f, z, 14.0f, 3.5f, "@banner_quarrow.png", 255, 255, 255);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] statues and decals
// ---------------------------------------------------------------------------
// Objects stand beside the course, never on it, and have no collision
// shape: the riding stays as it was designed and the stock riding lines
// stay valid.
static void statue(std::string &out, float x, float yoff, float z, float heading, const char *model, const char *tex) {
    addf(out, "[%f %f %f] %f %s %s null\n", (double)x, (double)yoff, (double)z, (double)heading, model, tex);
}

// Heading that lays a model's x axis along the direction (tx, tz).
static float heading_along(float tx, float tz) { return std::atan2(-tz, tx); }

std::string track_statues(const TrackBuild &t) {
    const CourseDesign &d = *t.design;
    std::string out;
    std::mt19937 rng(d.seed + 11u);
    // Round the outside of every berm: hay bales outdoors, tuff blocks in
    // the stadium, end to end.
    for (size_t k = 0; k < d.features.size(); k++) {
        const CourseFeature &f = d.features[k];
        if (f.kind != FeatureBerm) continue;
        const float turn = t.lap.feature_turn[k];
        const float step = d.stadium ? 4.2f : 3.2f;
        int colour = (int)k % 3;
        for (float u = f.length * 0.1f; u < f.length * 0.9f; u += step) {
            const CoursePoint &p = track_path_point(t, PathLap, std::fmod(f.s + u, t.lap.length));
            float side = -turn * (p.half_width + (d.stadium ? 3.0f : 5.0f));
            float x = p.x + p.tz * side, z = p.z - p.tx * side;
            if (!clear_of_course(t, x, z, 1.0f)) continue;
            float h = heading_along(p.tx, p.tz);
            if (d.stadium) {
                static const char *colours[3] = {"@objects/tuffblock.png", "@objects/tuffblock-red.png",
                                                 "@objects/tuffblock-blue.png"};
                statue(out, x, 0.0f, z, h, "@objects/tuffblock.jm", colours[colour]);
            } else {
                statue(out, x, -0.05f, z, h, "@objects/haybale.jm", "@objects/haybale.png");
            }
        }
    }
    // Finish line: a banner across from the flagger, ribbon tape along the
    // start straight.
    const CoursePoint &fin = t.lap.points[0];
    float bx, bz;
    if (beside_course(t, fin, fin.half_width + 12.0f, bx, bz))
        statue(out, bx, 0.0f, bz, heading_along(fin.tx, fin.tz), "@objects/banner.jm", "@objects/banner.png");
    for (float s = START_ROW_S + 20.0f; s < t.start.length - 20.0f; s += 10.0f) {
        const CoursePoint &p = track_path_point(t, PathStart, s);
        for (int sign = -1; sign <= 1; sign += 2) {
            float side = sign * (p.half_width + 2.0f);
            float x = p.x + p.tz * side, z = p.z - p.tx * side;
            if (clear_of_course(t, x, z, 0.5f)) statue(out, x, 0.0f, z, heading_along(p.tx, p.tz), "@objects/tape.jm", "@objects/tape.png");
        }
    }
    if (d.stadium) {
        // Light towers at the corners of the floor, facing its middle.
        const float cx = 0.5f * (d.floor_x0 + d.floor_x1), cz = 0.5f * (d.floor_z0 + d.floor_z1);
        for (int k = 0; k < 4; k++) {
            float x = (k & 1) ? d.floor_x1 + 30.0f : d.floor_x0 - 30.0f, z = (k & 2) ? d.floor_z1 + 30.0f : d.floor_z0 - 30.0f;
            // Heading a faces (-sin a, -cos a): toward the centre.
            statue(out, x, 0.0f, z, std::atan2(-(cx - x), -(cz - z)), "@objects/lighttower.jm", "@objects/lighttower.png");
        }
        return out;
    }
    // The pits: a row of tents behind the start, tyre walls at the first turn.
    const CoursePoint &pit = track_path_point(t, PathStart, 10.0f);
    for (int k = 0; k < 6; k++) {
        for (int sign = -1; sign <= 1; sign += 2) {
            float side = sign * (pit.half_width + 30.0f);
            float along = -15.0f * k;
            float x = pit.x + pit.tz * side + pit.tx * along, z = pit.z - pit.tx * side + pit.tz * along;
            if (!clear_of_course(t, x, z, 8.0f)) continue;
            statue(out, x, 0.0f, z, heading_along(pit.tx, pit.tz), "@objects/tent.jm",
                   (k + (sign > 0)) % 2 ? "@objects/tent-blue.png" : "@objects/tent.png");
            break;
        }
    }
    for (size_t k = 0; k < d.features.size(); k++) {
        const CourseFeature &f = d.features[k];
        if (f.kind != FeatureOffCamber) continue;
        const float turn = t.lap.feature_turn[k];
        for (float u = 0.0f; u < std::min(f.length, 24.0f); u += 2.3f) {
            const CoursePoint &p = track_path_point(t, PathLap, std::fmod(f.s + u, t.lap.length));
            float side = -turn * (p.half_width + 6.0f);
            float x = p.x + p.tz * side, z = p.z - p.tx * side;
            if (clear_of_course(t, x, z, 1.0f)) statue(out, x, 0.0f, z, 0.0f, "@objects/tyrewall.jm", "@objects/tyrewall.png");
        }
    }
    // Trees standing near the course, where the riders see them in 3-D.
    int placed = 0;
    for (int tries = 0; tries < 600 && placed < 40; tries++) {
        float s = unit(rng) * t.lap.length;
        const CoursePoint &p = track_path_point(t, PathLap, s);
        float side = (unit(rng) < 0.5f ? -1.0f : 1.0f) * (p.half_width + d.shoulder + 20.0f + 40.0f * unit(rng));
        float x = p.x + p.tz * side, z = p.z - p.tx * side;
        if (!clear_of_course(t, x, z, d.shoulder + 12.0f)) continue;
        bool pine = unit(rng) < 0.4f;
        statue(out, x, -0.3f, z, unit(rng) * 6.2831853f, pine ? "@objects/pine.jm" : "@objects/oak.jm",
               pine ? "@objects/pine.png" : "@objects/oak.png");
        placed++;
    }
    return out;
}

std::string track_decals(const TrackBuild &t) {
    const CourseDesign &d = *t.design;
    std::string out;
    // Decal half sizes: the first across its picture, the second along it.
    auto decal = [&](float x, float z, float angle, float across, float along, const char *tex) {
        addf(out, "[%f %f] %f %f %f %s\n", (double)x, (double)z, (double)angle, (double)across, (double)along, tex);
    };
    // Start pad behind the gates, the start line under them.
    const CoursePoint &row = track_path_point(t, PathStart, START_ROW_S);
    const float across = (d.start_slots * START_SPACING) * 0.5f + 2.0f;
    const float angle = std::atan2(-row.tx, row.tz);
    const CoursePoint &pad = track_path_point(t, PathStart, START_ROW_S + 5.0f);
    decal(pad.x, pad.z, angle, across, 9.0f, "@decals/startpad.png");
    const CoursePoint &line = track_path_point(t, PathStart, START_ROW_S - 3.0f);
    decal(line.x, line.z, angle, across, 0.6f, "@decals/startline.png");
    // Finish line across the lap's start.
    const CoursePoint &fin = t.lap.points[0];
    decal(fin.x, fin.z, std::atan2(-fin.tx, fin.tz), fin.half_width + 1.0f, 1.2f, "@decals/finishline.png");
    // Tyre marks through the berms, along the riding line.
    for (size_t k = 0; k < d.features.size(); k++) {
        const CourseFeature &f = d.features[k];
        if (f.kind != FeatureBerm) continue;
        for (float u = 0.0f; u < f.length; u += 14.0f) {
            const CoursePoint &p = track_path_point(t, PathLap, std::fmod(f.s + u, t.lap.length));
            float off = 0.3f * p.half_width * (((int)(u / 14.0f)) % 2 ? 1.0f : -1.0f);
            decal(p.x + p.tz * off, p.z - p.tx * off, std::atan2(-p.tx, p.tz), 1.2f, 8.0f, "@decals/tyremarks.png");
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] track cameras
// ---------------------------------------------------------------------------
// Of the points `stretch` (x, z on the course), the share a camera at
// (x, y, z) sees a rider's middle (3 ft over the ground) over the ground.
static float share_seen(const TrackBuild &t, float x, float y, float z, const std::vector<CoursePoint> &stretch) {
    int seen = 0;
    for (const CoursePoint &p : stretch) {
        const float ty = track_height(t, p.x, p.z) + 3.0f;
        const float dx = p.x - x, dz = p.z - z, run = std::sqrt(dx * dx + dz * dz);
        bool clear = true;
        // The sight line against the ground every 2 ft, the last foot aside.
        for (float a = 2.0f; a < run - 1.0f && clear; a += 2.0f) {
            const float f = a / run;
            clear = track_height(t, x + dx * f, z + dz * f) < y + (ty - y) * f - 0.5f;
        }
        seen += clear ? 1 : 0;
    }
    return stretch.empty() ? 0.0f : (float)seen / (float)stretch.size();
}

// The camera beside `at`, on whichever side is clear of the course,
// raised from `low` ft over the ground in 6-ft steps (up to 36 ft more)
// until it sees 90 % of its stretch over the ground: a camera below a bank
// or behind a jump looks at dirt.
struct Cam {
    float x, z, yoff;
};
static Cam camera_beside(const TrackBuild &t, const CoursePoint &at, float side, int first_side, float low,
                         const std::vector<CoursePoint> &stretch) {
    Cam best = {0, 0, low};
    float best_share = -1;
    for (int k = 0; k < 2; k++) {
        const float s = (((first_side + k) & 1) ? 1.0f : -1.0f) * side;
        const Cam c = {at.x + at.tz * s, at.z - at.tx * s, low};
        if (!clear_of_course(t, c.x, c.z, 4.0f) && (k == 0 || best_share >= 0)) continue;
        for (float up = 0; up <= 36.0f; up += 6.0f) {
            const float share = share_seen(t, c.x, track_height(t, c.x, c.z) + low + up, c.z, stretch);
            if (share > best_share + 0.05f) best_share = share, best = {c.x, c.z, low + up};
            if (share >= 0.9f) break;
        }
        if (best_share >= 0.9f) break;
    }
    return best;
}

// The first camera watches the start, where the track view begins (no gate
// is passed yet): beside the straight ahead of the line-up, looking back at
// it. Each of the others watches an equal stretch of the lap from beside
// its middle; every timing gate switches the view to the camera nearest it.
std::string track_cameras(const TrackBuild &t) {
    const CourseDesign &d = *t.design;
    const int count = std::max(3, (int)(t.lap.length / (d.stadium ? 400.0f : 500.0f)));
    const float low = d.stadium ? 12.0f : 16.0f, aside = d.stadium ? 14.0f : 30.0f;
    std::vector<Cam> cams;
    std::vector<CoursePoint> stretch;
    const float start_s = std::min(START_ROW_S + 60.0f, t.start.length * 0.5f);
    for (float s = 0; s <= START_ROW_S + 20.0f && s < t.start.length; s += 10.0f)
        stretch.push_back(track_path_point(t, PathStart, s));
    const CoursePoint &sp = track_path_point(t, PathStart, start_s);
    cams.push_back(camera_beside(t, sp, sp.half_width + aside, 0, low, stretch));
    for (int c = 0; c < count; c++) {
        const float s0 = t.lap.length * c / count, s1 = t.lap.length * (c + 1) / count;
        stretch.clear();
        for (float s = s0; s < s1; s += 20.0f) stretch.push_back(track_path_point(t, PathLap, s));
        const CoursePoint &p = track_path_point(t, PathLap, 0.5f * (s0 + s1));
        cams.push_back(camera_beside(t, p, p.half_width + aside, c + 1, low, stretch));
    }
    std::vector<GateSpec> gates;
    int lap_gates;
    gates_of(t, gates, lap_gates);
    std::vector<std::vector<int>> watch(cams.size());
    for (size_t g = 0; g < gates.size(); g++) {
        size_t best = 0;
        float best_d = 1e30f;
        for (size_t c = 0; c < cams.size(); c++) {
            float dx = gates[g].x - cams[c].x, dz = gates[g].z - cams[c].z;
            if (dx * dx + dz * dz < best_d) {
                best_d = dx * dx + dz * dz;
                best = c;
            }
        }
        watch[best].push_back((int)g);
    }
    std::string out;
    for (size_t c = 0; c < cams.size(); c++) {
        addf(out, "fov %.1f\n", d.stadium ? 55.0 : 45.0);
        addf(out, "autofovsize %.1f\n", 10.0);
        if (!watch[c].empty()) {
            out += "gate";
            for (int g : watch[c]) addf(out, " %d", g);
            out += "\n";
        }
        addf(out, "addcamera %f %f %f\n", (double)cams[c].x, (double)cams[c].yoff, (double)cams[c].z);
    }
    return out;
}
