// The stock tracks: carving each course into its ground, laying the
// surfaces, baking the sun's shading and shadows, and writing the folders.
//
// [SECTION] ground queries
// [SECTION] nearest path of every sample
// [SECTION] heights
// [SECTION] surfaces (tilemap)
// [SECTION] shading and shadows
// [SECTION] design checks
// [SECTION] building
// [SECTION] PNG images and the track map
// [SECTION] writing the folders
#include "tools/datagen/tracks.h"

#include "tools/datagen/datagen.h"
#include "tools/datagen/media.h"
#include "files/toolkit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>


// ---------------------------------------------------------------------------
// [SECTION] ground queries
// ---------------------------------------------------------------------------
static float sample_at(const TrackBuild &t, int i, int j) {
    i = std::min(std::max(i, 0), t.samples - 1);
    j = std::min(std::max(j, 0), t.samples - 1);
    return t.heights[(size_t)j * t.samples + i];
}

// The game's triangulation: each cell is split along a diagonal that
// alternates like a chessboard.
float track_height(const TrackBuild &t, float x, float z) {
    float fx = x / t.cell, fz = z / t.cell;
    int i = (int)std::floor(fx), j = (int)std::floor(fz);
    float u = fx - i, v = fz - j;
    bool same = ((i ^ j) & 1) == 0;
    if (!same) {
        if (u + v <= 1.0f) {
            float h0 = sample_at(t, i, j);
            return h0 + u * (sample_at(t, i + 1, j) - h0) + v * (sample_at(t, i, j + 1) - h0);
        }
        float h0 = sample_at(t, i + 1, j + 1);
        return h0 + (1 - u) * (sample_at(t, i, j + 1) - h0) + (1 - v) * (sample_at(t, i + 1, j) - h0);
    }
    if ((1 - u) + v <= 1.0f) {
        float h0 = sample_at(t, i + 1, j);
        return h0 + (1 - u) * (sample_at(t, i, j) - h0) + v * (sample_at(t, i + 1, j + 1) - h0);
    }
    float h0 = sample_at(t, i, j + 1);
    return h0 + u * (sample_at(t, i + 1, j + 1) - h0) + (1 - v) * (sample_at(t, i, j) - h0);
}

const CoursePoint &track_path_point(const TrackBuild &t, int path, float s) {
    const CoursePath &p = path == PathStart ? t.start : t.lap;
    int n = (int)p.points.size();
    float step = p.closed ? p.length / (float)n : (n > 1 ? p.length / (float)(n - 1) : 1.0f);
    int i = (int)std::floor(s / step + 0.5f);
    if (p.closed) i = (i % n + n) % n;
    else i = std::min(std::max(i, 0), n - 1);
    return p.points[i];
}

float track_path_half_width(const TrackBuild &t, int path, float s) { return track_path_point(t, path, s).half_width; }

// The back of a berm falls away at about 25 degrees (steeper where its ends
// ramp down, but under 40): a bike run wide over its top rolls down it
// instead of hanging on a knife-edge ridge. The shoulder there stretches to
// BACK_RUN ft per ft of drop (smoothstep is steepest at 1.5 x drop / run), up
// to BACK_RUN_MAX. Only berms get it: they stand on the outside of turns with
// open ground behind, while the longer flanks of jumps on neighbouring lanes
// would meet between the lanes in a crease.
static const float BACK_RUN = 3.2f;
static const float BACK_RUN_MAX = 24.0f;

static float shoulder_reach(const CourseDesign &d) { return std::max(d.shoulder, BACK_RUN_MAX); }

// ---------------------------------------------------------------------------
// [SECTION] nearest path of every sample
// ---------------------------------------------------------------------------
// Every centreline point stamps the samples within its reach (half-width plus
// the longest shoulder); each sample keeps the closest point of any path.
static void find_nearest(TrackBuild &t) {
    const CourseDesign &d = *t.design;
    size_t count = (size_t)t.samples * t.samples;
    t.near_path.assign(count, (int8_t)PathNone);
    t.near_s.assign(count, 0.0f);
    t.near_side.assign(count, 0.0f);
    t.near_dist.assign(count, 1e30f);
    for (int path = PathLap; path <= PathStart; path++) {
        const CoursePath &p = path == PathLap ? t.lap : t.start;
        for (const CoursePoint &c : p.points) {
            float reach = c.half_width + shoulder_reach(d);
            int i0 = std::max(0, (int)std::floor((c.x - reach) / t.cell));
            int i1 = std::min(t.samples - 1, (int)std::ceil((c.x + reach) / t.cell));
            int j0 = std::max(0, (int)std::floor((c.z - reach) / t.cell));
            int j1 = std::min(t.samples - 1, (int)std::ceil((c.z + reach) / t.cell));
            for (int j = j0; j <= j1; j++) {
                for (int i = i0; i <= i1; i++) {
                    float dx = i * t.cell - c.x, dz = j * t.cell - c.z;
                    float dist = std::sqrt(dx * dx + dz * dz);
                    if (dist > reach) continue;
                    size_t k = (size_t)j * t.samples + i;
                    // Compared by how far outside its own edge the sample is,
                    // so a wide start pad wins over a narrow lap beside it.
                    float edge = dist - c.half_width;
                    float best = t.near_path[k] == PathNone
                                     ? 1e30f
                                     : t.near_dist[k] - track_path_half_width(t, t.near_path[k], t.near_s[k]);
                    if (edge >= best) continue;
                    float along = dx * c.tx + dz * c.tz;
                    t.near_path[k] = (int8_t)path;
                    t.near_s[k] = c.s + along;
                    t.near_side[k] = dx * c.tz - dz * c.tx;
                    t.near_dist[k] = dist;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] heights
// ---------------------------------------------------------------------------
// Height of the course surface of a path at distance s and lateral offset;
// berm_part, when given, gets the height of the berms there (courses.h).
static float course_surface(const TrackBuild &t, int path, float s, float side, float *berm_part = nullptr) {
    if (berm_part) *berm_part = 0.0f;
    if (path == PathStart) return track_path_point(t, path, s).y;
    const CoursePath &lap = t.lap;
    float step = lap.length / (float)lap.points.size();
    float w = std::fmod(s, lap.length);
    if (w < 0.0f) w += lap.length;
    int i = (int)(w / step);
    int n = (int)lap.points.size();
    float f = w / step - i;
    float base = lap.base[i % n] + (lap.base[(i + 1) % n] - lap.base[i % n]) * f;
    return base + course_feature_height(*t.design, lap, w, side, berm_part);
}

static void build_heights(TrackBuild &t) {
    const CourseDesign &d = *t.design;
    size_t count = (size_t)t.samples * t.samples;
    t.heights.assign(count, 0.0f);
    for (int j = 0; j < t.samples; j++) {
        for (int i = 0; i < t.samples; i++) {
            size_t k = (size_t)j * t.samples + i;
            float x = i * t.cell, z = j * t.cell;
            float natural = course_ground_height(d, *t.ground, x, z);
            int path = t.near_path[k];
            if (path == PathNone) {
                t.heights[k] = natural;
                continue;
            }
            float s = t.near_s[k], side = t.near_side[k], dist = t.near_dist[k];
            float w = track_path_half_width(t, path, s);
            if (dist <= w) {
                t.heights[k] = course_surface(t, path, s, side);
                continue;
            }
            float berm = 0.0f;
            float edge = course_surface(t, path, s, side >= 0.0f ? w : -w, &berm);
            float rise = berm > 0.25f ? std::fmax(std::fabs(edge - natural), berm) : 0.0f;
            float run = clampf(BACK_RUN * rise, d.shoulder, shoulder_reach(d));
            float blend = smoothstep01((dist - w) / run);
            t.heights[k] = edge + (natural - edge) * blend;
        }
    }
    float lo = t.heights[0], hi = t.heights[0];
    for (float h : t.heights) {
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    // Bounds on a 1/8 ft grid print exactly, so the game reads back the very
    // values the heights were quantised against.
    t.min_height = std::floor(lo * 8.0f) / 8.0f - 0.125f;
    t.max_height = std::ceil(hi * 8.0f) / 8.0f + 0.125f;
    // Quantise now, so every later query sees the ground the game will load.
    float range = t.max_height - t.min_height;
    for (float &h : t.heights) {
        long q = std::lround((h - t.min_height) / range * 65535.0f);
        q = std::min(std::max(q, 0L), 65535L);
        h = t.min_height + (float)q * (range * (1.0f / 65535.0f));
    }
}

// ---------------------------------------------------------------------------
// [SECTION] surfaces (tilemap)
// ---------------------------------------------------------------------------
static void build_tilemap(TrackBuild &t) {
    const CourseDesign &d = *t.design;
    t.tilemap.assign((size_t)t.tiles * t.tiles, (uint8_t)SurfaceGrass);
    for (int r = 0; r < t.tiles; r++) {
        for (int c = 0; c < t.tiles; c++) {
            // The tile's centre is a height sample.
            size_t k = (size_t)(2 * r + 1) * t.samples + (2 * c + 1);
            float x = (2 * c + 1) * t.cell, z = (2 * r + 1) * t.cell;
            CourseSurface s = SurfaceGrass;
            bool on_floor = d.stadium && x >= d.floor_x0 && x <= d.floor_x1 && z >= d.floor_z0 && z <= d.floor_z1;
            if (on_floor) s = SurfaceInfield;
            int path = t.near_path[k];
            if (path != PathNone) {
                float w = track_path_half_width(t, path, t.near_s[k]);
                float dist = t.near_dist[k];
                float tile_reach = t.cell; // half a tile: a tile touching the course is course
                if (dist <= w + tile_reach) {
                    if (path == PathStart) s = SurfaceHardpack;
                    else s = course_surface_at(d, std::fmod(t.near_s[k] + t.lap.length, t.lap.length));
                } else if (dist <= w + 6.0f + tile_reach && !d.stadium) {
                    s = SurfaceLoam; // dirt thrown off the course
                }
            }
            t.tilemap[(size_t)r * t.tiles + c] = (uint8_t)s;
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] shading and shadows
// ---------------------------------------------------------------------------
// Shadows: a ray from each sample towards the sun over the ground; the
// amount of shadow falls off softly with how deep below the ground the ray
// passes, so edges are not stair-stepped.
static void build_shadows(TrackBuild &t) {
    size_t count = (size_t)t.samples * t.samples;
    std::vector<float> shade(count, 0.0f);
    float hx = t.sun[0], hz = t.sun[2];
    float hlen = std::sqrt(hx * hx + hz * hz);
    float rise = hlen > 1e-6f ? t.sun[1] / hlen : 1e6f; // ft up per ft along the ground
    float step = t.cell;
    // A sun straight overhead casts no shadows.
    for (int j = 0; j < t.samples && hlen > 1e-6f; j++) {
        for (int i = 0; i < t.samples; i++) {
            size_t k = (size_t)j * t.samples + i;
            float x = i * t.cell, z = j * t.cell;
            float y = t.heights[k] + 0.2f;
            float dx = hx / hlen * step, dz = hz / hlen * step;
            float amount = 0.0f;
            for (int n = 1; n < 4096; n++) {
                float px = x + dx * n, pz = z + dz * n;
                float ry = y + rise * step * n;
                if (ry > t.max_height || px < 0 || pz < 0 || px > t.extent || pz > t.extent) break;
                float depth = track_height(t, px, pz) - ry;
                if (depth > 0.0f) {
                    amount = std::max(amount, clampf(depth / 1.5f, 0.0f, 1.0f));
                    if (amount >= 1.0f) break;
                }
            }
            shade[k] = amount;
        }
    }
    t.shadows.assign(count, 255);
    for (size_t k = 0; k < count; k++) t.shadows[k] = (uint8_t)(255.0f - 150.0f * shade[k] + 0.5f);
    // Shading: the sun's light on each sample's slope, less what the
    // shadows hold back, over the ambient light.
    t.shading.assign(count * 3, 128);
    for (int j = 0; j < t.samples; j++) {
        for (int i = 0; i < t.samples; i++) {
            size_t k = (size_t)j * t.samples + i;
            // Normal from the neighbouring samples (central differences).
            float gx = (sample_at(t, i + 1, j) - sample_at(t, i - 1, j)) / (2.0f * t.cell);
            float gz = (sample_at(t, i, j + 1) - sample_at(t, i, j - 1)) / (2.0f * t.cell);
            float nx = -gx, ny = 1.0f, nz = -gz;
            float nl = std::sqrt(nx * nx + ny * ny + nz * nz);
            float lambert = std::max(0.0f, (nx * t.sun[0] + ny * t.sun[1] + nz * t.sun[2]) / nl);
            float lit = lambert * (1.0f - shade[k]);
            for (int c = 0; c < 3; c++) {
                // 128 leaves a texture as it is: flat ground in full sun
                // comes out near that, slopes facing the sun brighter.
                float v = 128.0f * (t.ambient[c] + t.sun_color[c] * lit);
                t.shading[k * 3 + c] = (uint8_t)clampf(v + 0.5f, 0.0f, 255.0f);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] design checks
// ---------------------------------------------------------------------------
// A course that cannot be ridden as designed stops the generator: jumps must
// be reachable, features must not overlap and the lap must keep clear of
// itself.
static bool check_design(const TrackBuild &t) {
    const CourseDesign &d = *t.design;
    // No jump in a banked turn, no two jumps on top of each other.
    for (size_t a = 0; a < d.features.size(); a++) {
        const CourseFeature &fa = d.features[a];
        for (size_t b = a + 1; b < d.features.size(); b++) {
            const CourseFeature &fb = d.features[b];
            bool overlap = false;
            for (int wrap = -1; wrap <= 1; wrap++) {
                float bs = fb.s + wrap * t.lap.length;
                overlap = overlap || (fa.s < bs + fb.length && bs < fa.s + fa.length);
            }
            if (overlap) {
                fprintf(stderr, "quarrow-datagen: %s: features at %.0f ft and %.0f ft overlap\n", d.name.c_str(), fa.s, fb.s);
                return false;
            }
        }
    }
    // The start straight meets the lap on plain ground: its flat surface
    // cannot blend into a jump or a banked turn.
    for (const CourseFeature &f : d.features) {
        for (int wrap = -1; wrap <= 1; wrap++) {
            float fs = f.s + wrap * t.lap.length;
            if (fs < t.join_s + 60.0f && t.join_s - 20.0f < fs + f.length) {
                fprintf(stderr, "quarrow-datagen: %s: the start straight joins the lap at %.0f ft, on the feature at %.0f ft\n",
                        d.name.c_str(), t.join_s, f.s);
                return false;
            }
        }
    }
    // Every jump can be reached at the speed it needs: a rider accelerating
    // out of the corner before it gets to the lip fast enough.
    for (const CourseFeature &f : d.features) {
        float lip = course_feature_lip(f);
        if (lip < 0.0f) continue;
        float need = course_takeoff_speed(f);
        float have = track_path_point(t, PathLap, f.s + lip).speed;
        if (have < 0.97f * need) {
            fprintf(stderr, "quarrow-datagen: %s: the jump at %.0f ft needs %.0f ft/s at the lip, the run-up gives %.0f\n",
                    d.name.c_str(), f.s, need, have);
            return false;
        }
    }
    // Two stretches of the lap that are far apart along it must not come
    // within their widths and shoulders of each other.
    const std::vector<CoursePoint> &p = t.lap.points;
    int n = (int)p.size();
    int stride = 4;
    for (int a = 0; a < n; a += stride) {
        for (int b = a + stride; b < n; b += stride) {
            float along = std::min((float)(b - a), (float)(n - (b - a)));
            float dx = p[a].x - p[b].x, dz = p[a].z - p[b].z;
            float dist = std::sqrt(dx * dx + dz * dz);
            float need = p[a].half_width + p[b].half_width + 4.0f;
            if (along > 3.0f * need && dist < need) {
                fprintf(stderr, "quarrow-datagen: %s: the lap at %.0f ft runs into itself at %.0f ft\n", d.name.c_str(),
                        p[a].s, p[b].s);
                return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] building
// ---------------------------------------------------------------------------
static void set_light(TrackBuild &t) {
    const CourseDesign &d = *t.design;
    float sun[3] = {0.45f, 0.55f, 0.70f};
    float col[3] = {0.80f, 0.76f, 0.68f};
    float amb[3] = {0.46f, 0.48f, 0.54f};
    if (d.stadium) {
        // Midday sun high over the open stadium: short shadows, even light.
        sun[0] = 0.20f; sun[1] = 0.92f; sun[2] = 0.30f;
        col[0] = 0.62f; col[1] = 0.62f; col[2] = 0.60f;
        amb[0] = 0.50f; amb[1] = 0.50f; amb[2] = 0.52f;
    } else if (d.name == "practice") {
        sun[0] = -0.55f; sun[1] = 0.62f; sun[2] = 0.40f;
    }
    float len = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    for (int c = 0; c < 3; c++) {
        t.sun[c] = sun[c] / len;
        t.sun_color[c] = col[c];
        t.ambient[c] = amb[c];
    }
}

bool track_build(const CourseDesign &d, TrackBuild &t) {
    t.design = &d;
    t.ground.reset(new CourseGround);
    course_ground_init(d, *t.ground);
    course_sample_lap(d, *t.ground, 1.0f, t.lap);
    course_sample_start(d, *t.ground, t.lap, 1.0f, t.start, t.join_s);
    t.samples = (1 << (d.size_exponent + 1)) + 1;
    t.tiles = 1 << d.size_exponent;
    t.cell = d.cell_size;
    t.extent = t.cell * (float)(t.samples - 1);
    if (!check_design(t)) return false;
    set_light(t);
    find_nearest(t);
    build_heights(t);
    build_tilemap(t);
    build_shadows(t);
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] PNG images and the track map
// ---------------------------------------------------------------------------
std::string track_png_rgb(int width, int height, const std::vector<uint8_t> &rgb) { return media_png(width, height, 3, rgb); }
std::string track_png_rgba(int width, int height, const std::vector<uint8_t> &rgba) { return media_png(width, height, 4, rgba); }

// The HUD's track map: the whole terrain square, x to the right and z
// downwards; the course in white with a dark rim, the start straight grey,
// the rest transparent.
std::string track_map_png(const TrackBuild &t) {
    const int M = 256;
    std::vector<uint8_t> kind(M * M, 0); // 0 nothing, 1 lap, 2 start straight
    float px = t.extent / M;
    for (int y = 0; y < M; y++) {
        for (int x = 0; x < M; x++) {
            // Any sample under the pixel on the course makes it course.
            int i0 = (int)std::floor(x * px / t.cell), i1 = (int)std::ceil((x + 1) * px / t.cell);
            int j0 = (int)std::floor(y * px / t.cell), j1 = (int)std::ceil((y + 1) * px / t.cell);
            uint8_t k = 0;
            for (int j = j0; j <= std::min(j1, t.samples - 1) && k != 1; j++) {
                for (int i = i0; i <= std::min(i1, t.samples - 1) && k != 1; i++) {
                    size_t s = (size_t)j * t.samples + i;
                    int path = t.near_path[s];
                    if (path == PathNone) continue;
                    if (t.near_dist[s] <= track_path_half_width(t, path, t.near_s[s])) k = path == PathLap ? 1 : 2;
                }
            }
            kind[y * M + x] = k;
        }
    }
    std::vector<uint8_t> rgba(M * M * 4, 0);
    for (int y = 0; y < M; y++) {
        for (int x = 0; x < M; x++) {
            uint8_t *o = &rgba[(y * M + x) * 4];
            uint8_t k = kind[y * M + x];
            if (k == 1) {
                o[0] = o[1] = o[2] = 255;
                o[3] = 235;
            } else if (k == 2) {
                o[0] = o[1] = o[2] = 170;
                o[3] = 200;
            } else {
                bool rim = false;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        int xx = x + dx, yy = y + dy;
                        if (xx >= 0 && yy >= 0 && xx < M && yy < M && kind[yy * M + xx]) rim = true;
                    }
                if (rim) {
                    o[0] = o[1] = o[2] = 16;
                    o[3] = 200;
                }
            }
        }
    }
    // The finish line: a short red bar across the lap.
    const CoursePoint &f = t.lap.points[0];
    for (float side = -f.half_width - 6.0f; side <= f.half_width + 6.0f; side += px * 0.5f) {
        float wx = f.x + f.tz * side, wz = f.z - f.tx * side;
        int x = (int)(wx / px), y = (int)(wz / px);
        if (x < 0 || y < 0 || x >= M || y >= M) continue;
        uint8_t *o = &rgba[(y * M + x) * 4];
        o[0] = 230;
        o[1] = 30;
        o[2] = 30;
        o[3] = 255;
    }
    return media_png(M, M, 4, rgba);
}

// ---------------------------------------------------------------------------
// [SECTION] writing the folders
// ---------------------------------------------------------------------------
static std::string terrain_hf(const TrackBuild &t) {
    char head[128];
    snprintf(head, sizeof head, "%d %f %f %f\n", t.design->size_exponent, (double)t.cell, (double)t.min_height,
             (double)t.max_height);
    std::string out = head;
    out += ':';
    float range = t.max_height - t.min_height;
    out.reserve(out.size() + t.heights.size() * 2);
    for (float h : t.heights) {
        long q = std::lround((h - t.min_height) / range * 65535.0f);
        q = std::min(std::max(q, 0L), 65535L);
        out += (char)(q & 0xff);
        out += (char)(q >> 8);
    }
    return out;
}

static std::string netpbm(const char *magic, int width, int height, const std::vector<uint8_t> &pixels) {
    char head[64];
    snprintf(head, sizeof head, "%s\n%d %d\n255\n", magic, width, height);
    return std::string(head) + std::string((const char *)pixels.data(), pixels.size());
}

static bool write_track(const std::string &out, const TrackBuild &t) {
    std::string dir = out + "/tracks/" + t.design->name + "/";
    struct File {
        const char *name;
        std::string bytes;
    };
    std::vector<File> files;
    files.push_back({"terrain.hf", terrain_hf(t)});
    files.push_back({"shadingx2.ppm", netpbm("P6", t.samples, t.samples, t.shading)});
    files.push_back({"shadows.pgm", netpbm("P5", t.samples, t.samples, t.shadows)});
    files.push_back({"tileinfo", track_tileinfo(t)});
    files.push_back({"tilemap", std::string((const char *)t.tilemap.data(), t.tilemap.size())});
    files.push_back({"lighting", track_lighting(t)});
    files.push_back({"timing_gates", track_timing_gates(t)});
    files.push_back({"flaggers", track_flaggers(t)});
    files.push_back({"billboards", track_billboards(t)});
    files.push_back({"cameras", track_cameras(t)});
    files.push_back({"statues", track_statues(t)});
    files.push_back({"decals", track_decals(t)});
    files.push_back({"map.png", track_map_png(t)});
    files.push_back({"desc", t.design->title + "\n"});
    for (const File &f : files) {
        if (!datagen_write_file(dir + f.name, f.bytes)) return false;
    }
    return true;
}

// Collision shape of the start-gate objects placed at every start slot:
// spheres along the gate's hinge bar at ground level, low enough to roll
// over once the gate has dropped, whichever way the gate model is posed.
static const char START_GATE_SHAPE[] =
    "5\n"
    "-1.4 0.15 0 0.15 0.6 5000 300\n"
    "-0.7 0.15 0 0.15 0.6 5000 300\n"
    "0 0.15 0 0.15 0.6 5000 300\n"
    "0.7 0.15 0 0.15 0.6 5000 300\n"
    "1.4 0.15 0 0.15 0.6 5000 300\n";

bool datagen_write_tracks(const std::string &out) {
    std::vector<std::pair<std::string, std::string>> textures;
    track_ground_textures(textures);
    track_sprites(textures);
    textures.push_back({"startgate.shp", START_GATE_SHAPE});
    for (const auto &tex : textures) {
        if (!datagen_write_file(out + "/" + tex.first, tex.second)) return false;
    }
    for (int i = 0; i < STOCK_COURSES; i++) {
        TrackBuild t;
        if (!track_build(course_design(i), t)) return false;
        if (!write_track(out, t)) return false;
    }
    return true;
}
