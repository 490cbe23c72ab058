// The designed courses of the stock tracks and the geometry derived from them.
//
// [SECTION] small helpers
// [SECTION] natural ground
// [SECTION] centreline sampling
// [SECTION] feature profiles
// [SECTION] target speeds
// [SECTION] public sampling
// [SECTION] the three designs
// [SECTION] public queries
#include "tools/datagen/courses.h"

#include "files/toolkit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

// ---------------------------------------------------------------------------
// [SECTION] small helpers
// ---------------------------------------------------------------------------
static const float GRAVITY = 32.0f;          // ft/s^2
static const float RIDER_ACCEL = 14.0f;      // ft/s^2 a 250 gains along a straight
static const float RIDER_BRAKE = 24.0f;      // ft/s^2 hard braking on dirt
static const float RIDER_LATERAL = 28.0f;    // ft/s^2 cornering grip on a flat turn
static const float RIDER_BERM_LATERAL = 42.0f; // ft/s^2 leaning into a banked wall
static const float RIDER_TOP_SPEED = 97.0f;  // ft/s, about 66 mph
static const float WHOOP_SPEED = 52.0f;      // ft/s, skimming the tops of the whoops

static float wrap_s(float s, float length) {
    float w = std::fmod(s, length);
    return w < 0.0f ? w + length : w;
}

// ---------------------------------------------------------------------------
// [SECTION] natural ground
// ---------------------------------------------------------------------------
void course_ground_init(const CourseDesign &d, CourseGround &g) {
    std::mt19937 rng(d.seed);
    for (float &v : g.lattice) v = (float)((double)rng() / 4294967295.0 * 2.0 - 1.0);
}

static float ground_noise(const CourseGround &g, float x, float z) {
    float fx = std::floor(x), fz = std::floor(z);
    int ix = (int)fx, iz = (int)fz;
    float u = x - fx, v = z - fz;
    u = u * u * u * (u * (u * 6.0f - 15.0f) + 10.0f);
    v = v * v * v * (v * (v * 6.0f - 15.0f) + 10.0f);
    const int M = GROUND_NOISE_SIZE - 1;
    float a = g.lattice[(iz & M) * GROUND_NOISE_SIZE + (ix & M)];
    float b = g.lattice[(iz & M) * GROUND_NOISE_SIZE + ((ix + 1) & M)];
    float c = g.lattice[((iz + 1) & M) * GROUND_NOISE_SIZE + (ix & M)];
    float e = g.lattice[((iz + 1) & M) * GROUND_NOISE_SIZE + ((ix + 1) & M)];
    return (a + (b - a) * u) * (1.0f - v) + (c + (e - c) * u) * v;
}

float course_ground_height(const CourseDesign &d, const CourseGround &g, float x, float z) {
    // Rolling ground: a few octaves of smooth noise, long waves strongest.
    static const float wave[4] = {700.0f, 290.0f, 120.0f, 45.0f};     // ft
    static const float weight[4] = {1.0f, 0.42f, 0.15f, 0.05f};
    float h = 0.0f;
    for (int k = 0; k < 4; k++) h += weight[k] * ground_noise(g, x / wave[k] + 17.0f * k, z / wave[k] + 5.0f * k);
    h *= d.hill_amplitude;
    for (const CourseHill &hill : d.hills) {
        float dx = x - hill.x, dz = z - hill.z;
        h += hill.height * std::exp(-0.5f * (dx * dx + dz * dz) / (hill.radius * hill.radius));
    }
    if (d.stadium) {
        // Outside the floor the ground steps up into a wall and then rises
        // as stands.
        float ox = std::max(std::max(d.floor_x0 - x, x - d.floor_x1), 0.0f);
        float oz = std::max(std::max(d.floor_z0 - z, z - d.floor_z1), 0.0f);
        float out = std::sqrt(ox * ox + oz * oz);
        if (out > 0.0f) h += std::min(d.stand_height, 4.0f * std::min(out / 1.5f, 1.0f) + std::max(0.0f, out - 6.0f) * 0.55f);
    }
    return h;
}

// ---------------------------------------------------------------------------
// [SECTION] centreline sampling
// ---------------------------------------------------------------------------
struct DensePoint {
    float x, z, w; // ft
};

// Centripetal Catmull-Rom between p1 and p2: no cusps or loops where the
// control points are unevenly spaced.
static void catmull_rom(const CourseControl &p0, const CourseControl &p1, const CourseControl &p2,
                        const CourseControl &p3, int steps, std::vector<DensePoint> &out) {
    auto knot = [](const CourseControl &a, const CourseControl &b) {
        float dx = b.x - a.x, dz = b.z - a.z;
        return std::max(std::sqrt(std::sqrt(dx * dx + dz * dz)), 1e-3f);
    };
    float t0 = 0.0f, t1 = t0 + knot(p0, p1), t2 = t1 + knot(p1, p2), t3 = t2 + knot(p2, p3);
    for (int k = 0; k < steps; k++) {
        float t = t1 + (t2 - t1) * (float)k / (float)steps;
        float px[4] = {p0.x, p1.x, p2.x, p3.x}, pz[4] = {p0.z, p1.z, p2.z, p3.z};
        auto lerp2 = [&](float ta, float tb, float a, float b) { return (tb - t) / (tb - ta) * a + (t - ta) / (tb - ta) * b; };
        float r[2];
        for (int c = 0; c < 2; c++) {
            const float *p = c == 0 ? px : pz;
            float a1 = lerp2(t0, t1, p[0], p[1]), a2 = lerp2(t1, t2, p[1], p[2]), a3 = lerp2(t2, t3, p[2], p[3]);
            float b1 = lerp2(t0, t2, a1, a2), b2 = lerp2(t1, t3, a2, a3);
            r[c] = lerp2(t1, t2, b1, b2);
        }
        float f = (float)k / (float)steps;
        out.push_back({r[0], r[1], p1.half_width + (p2.half_width - p1.half_width) * smoothstep01(f)});
    }
}

// Resamples a dense polyline every `step` ft along its length.
static void resample(const std::vector<DensePoint> &dense, bool closed, float step, CoursePath &out) {
    std::vector<double> acc(dense.size() + 1, 0.0);
    size_t n = dense.size();
    size_t segs = closed ? n : n - 1;
    for (size_t i = 0; i < segs; i++) {
        const DensePoint &a = dense[i], &b = dense[(i + 1) % n];
        acc[i + 1] = acc[i] + std::sqrt((double)(b.x - a.x) * (b.x - a.x) + (double)(b.z - a.z) * (b.z - a.z));
    }
    double total = acc[segs];
    int count = closed ? (int)std::floor(total / step + 0.5) : (int)std::floor(total / step) + 1;
    double real_step = closed ? total / count : step;
    out.points.clear();
    out.closed = closed;
    out.length = closed ? (float)total : (float)((count - 1) * real_step);
    size_t seg = 0;
    for (int k = 0; k < count; k++) {
        double s = k * real_step;
        while (seg + 1 < segs && acc[seg + 1] < s) seg++;
        double len = acc[seg + 1] - acc[seg];
        double f = len > 0.0 ? (s - acc[seg]) / len : 0.0;
        f = std::min(std::max(f, 0.0), 1.0);
        const DensePoint &a = dense[seg], &b = dense[(seg + 1) % n];
        CoursePoint p = {};
        p.x = (float)(a.x + (b.x - a.x) * f);
        p.z = (float)(a.z + (b.z - a.z) * f);
        p.half_width = (float)(a.w + (b.w - a.w) * f);
        p.s = (float)s;
        out.points.push_back(p);
    }
}

// Tangents and curvature from the neighbours, curvature evened out over a
// few feet so a spline wobble does not read as a turn.
static void path_directions(CoursePath &path) {
    std::vector<CoursePoint> &p = path.points;
    int n = (int)p.size();
    auto at = [&](int i) -> const CoursePoint & {
        if (path.closed) return p[(i % n + n) % n];
        return p[std::min(std::max(i, 0), n - 1)];
    };
    std::vector<float> heading(n);
    for (int i = 0; i < n; i++) {
        float dx = at(i + 1).x - at(i - 1).x, dz = at(i + 1).z - at(i - 1).z;
        float len = std::sqrt(dx * dx + dz * dz);
        p[i].tx = dx / len;
        p[i].tz = dz / len;
    }
    float step = path.length / (float)(path.closed ? n : std::max(n - 1, 1));
    std::vector<float> raw(n);
    for (int i = 0; i < n; i++) {
        const CoursePoint &a = at(i - 1), &b = at(i + 1);
        // Left of travel (y up) is (tz, -tx); a left turn swings the tangent
        // that way, which makes this cross product positive.
        float cross = a.tz * b.tx - a.tx * b.tz;
        raw[i] = cross / (2.0f * step);
    }
    int half = std::max(1, (int)(6.0f / step));
    for (int i = 0; i < n; i++) {
        float sum = 0.0f;
        int cnt = 0;
        for (int k = -half; k <= half; k++) {
            int j = i + k;
            if (path.closed) j = (j % n + n) % n;
            else if (j < 0 || j >= n) continue;
            sum += raw[j];
            cnt++;
        }
        p[i].curvature = sum / (float)cnt;
    }
}

// Box filter along the path, twice (a triangle window), so the course follows
// the lie of the land without copying its small bumps.
static void smooth_along(std::vector<float> &v, bool closed, int half) {
    int n = (int)v.size();
    for (int pass = 0; pass < 2; pass++) {
        std::vector<float> src = v;
        for (int i = 0; i < n; i++) {
            double sum = 0.0;
            int cnt = 0;
            for (int k = -half; k <= half; k++) {
                int j = i + k;
                if (closed) j = (j % n + n) % n;
                else j = std::min(std::max(j, 0), n - 1);
                sum += src[j];
                cnt++;
            }
            v[i] = (float)(sum / cnt);
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] feature profiles
// ---------------------------------------------------------------------------
static const float LANDING_ANGLE = 0.30f;       // rad, about 17 degrees down the landing
static const float TAKEOFF_BACK_ANGLE = 0.35f;  // rad, the back of a take-off mound (about 20 degrees: a bike rolls down it)
static const float LANDING_FACE_ANGLE = 0.35f;  // rad, the face of a landing mound the rider flies over, or rolls up
static const float LANDING_CREST = 4.0f;        // ft of flat crest on a landing mound
static const float STEPUP_DOWN_ANGLE = 0.14f;   // rad, the gentle way down off a step-up

// Length along the lap that a feature takes up.
static float feature_length(const CourseFeature &f) {
    switch (f.kind) {
    case FeatureTabletop:
        return f.height / std::tan(f.angle) + f.gap + f.height / std::tan(LANDING_ANGLE);
    case FeatureDouble:
    case FeatureTriple: {
        float land = f.height + 0.5f;
        return f.height / std::tan(f.angle) + f.gap + LANDING_CREST + land / std::tan(LANDING_ANGLE);
    }
    case FeatureStepUp:
        return f.height / std::tan(f.angle) + f.gap + f.height / std::tan(STEPUP_DOWN_ANGLE);
    default:
        return f.length;
    }
}

// Distance from the start of a jump to its take-off lip.
static float feature_lip(const CourseFeature &f) {
    switch (f.kind) {
    case FeatureTabletop:
    case FeatureDouble:
    case FeatureTriple:
    case FeatureStepUp:
        return f.height / std::tan(f.angle);
    default:
        return -1.0f;
    }
}

// The sharp-edged profile of a jump or bump at u ft from its start.
static float feature_raw_profile(const CourseFeature &f, float u) {
    float len = feature_length(f);
    if (u <= 0.0f || u >= len) return 0.0f;
    float lip = f.height / std::tan(f.angle > 0.0f ? f.angle : 1.0f);
    switch (f.kind) {
    case FeatureTabletop: {
        if (u < lip) return f.height * u / lip;
        if (u < lip + f.gap) return f.height;
        return f.height * (1.0f - (u - lip - f.gap) / (len - lip - f.gap));
    }
    case FeatureDouble:
    case FeatureTriple: {
        float take = u < lip ? f.height * u / lip : f.height - (u - lip) * std::tan(TAKEOFF_BACK_ANGLE);
        float land_h = f.height + 0.5f;
        float crest0 = lip + f.gap, crest1 = crest0 + LANDING_CREST;
        float land;
        if (u < crest0) land = land_h - (crest0 - u) * std::tan(LANDING_FACE_ANGLE);
        else if (u < crest1) land = land_h;
        else land = land_h * (1.0f - (u - crest1) / (len - crest1));
        return std::max(std::max(take, land), 0.0f);
    }
    case FeatureStepUp: {
        if (u < lip) return f.height * u / lip;
        if (u < lip + f.gap) return f.height;
        return f.height * (1.0f - (u - lip - f.gap) / (len - lip - f.gap));
    }
    case FeatureWhoops: {
        int count = std::max(1, (int)std::floor(f.length / f.gap + 0.5f));
        if (u >= count * f.gap) return 0.0f;
        return f.height * (0.5f - 0.5f * std::cos(2.0f * PI_F * u / f.gap));
    }
    case FeatureRoller:
        return f.height * (0.5f - 0.5f * std::cos(2.0f * PI_F * u / f.length));
    default:
        return 0.0f;
    }
}

// Rounded over a few feet so no lip or table edge is a knife edge.
static float feature_profile(const CourseFeature &f, float u) {
    if (f.kind == FeatureWhoops || f.kind == FeatureRoller) return feature_raw_profile(f, u);
    static const float offs[5] = {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f};
    static const float wts[5] = {1.0f, 2.0f, 3.0f, 2.0f, 1.0f};
    float sum = 0.0f;
    for (int k = 0; k < 5; k++) sum += wts[k] * feature_raw_profile(f, u + offs[k]);
    return sum / 9.0f;
}

static float feature_takeoff_speed(const CourseFeature &f);

// Average turn direction of the lap over a feature: +1 left, -1 right.
static float feature_turn(const CoursePath &lap, const CourseFeature &f) {
    int n = (int)lap.points.size();
    float step = lap.length / (float)n;
    double sum = 0.0;
    for (float u = 0.0f; u < f.length; u += step) {
        int i = (int)(wrap_s(f.s + u, lap.length) / step) % n;
        sum += lap.points[i].curvature;
    }
    return sum >= 0.0 ? 1.0f : -1.0f;
}

float course_feature_height(const CourseDesign &d, const CoursePath &lap, float s, float side, float *berm_part) {
    float h = 0.0f, berm = 0.0f;
    int n = (int)lap.points.size();
    float step = lap.length / (float)n;
    for (size_t k = 0; k < d.features.size(); k++) {
        const CourseFeature &f = d.features[k];
        float len = feature_length(f);
        float u = wrap_s(s - f.s, lap.length);
        if (u >= len) continue;
        if (f.kind == FeatureBerm || f.kind == FeatureOffCamber) {
            float ramp = smoothstep01(u / (0.25f * len)) * smoothstep01((len - u) / (0.25f * len));
            int i = (int)(wrap_s(s, lap.length) / step) % n;
            float w = lap.points[i].half_width;
            float turn = k < lap.feature_turn.size() ? lap.feature_turn[k] : 1.0f;
            float inward = clampf(turn * side, -w, w); // ft towards the inside of the turn
            if (f.kind == FeatureBerm) {
                // Concave wall: flat on the inside line, steepest (the bank
                // angle) at the outer edge.
                float t = (w - inward) / (2.0f * w);
                float wall = std::tan(f.angle) * w;
                h += ramp * wall * t * t;
                // What the berm's back is shaped for: its full wall, eased
                // off only near its ends, so the back stays gentle where the
                // wall ramps down along the turn.
                berm += std::sqrt(ramp) * wall * t * t;
            } else {
                h += ramp * std::tan(f.angle) * inward;
            }
        } else {
            h += feature_profile(f, u);
        }
    }
    if (berm_part) *berm_part = berm;
    return h;
}

float course_feature_lip(const CourseFeature &f) { return feature_lip(f); }
float course_takeoff_speed(const CourseFeature &f) { return feature_takeoff_speed(f); }

CourseSurface course_surface_at(const CourseDesign &d, float s) {
    for (const CourseStretch &st : d.stretches) {
        if (s >= st.s0 && s < st.s1) return st.surface;
    }
    return SurfaceLoam;
}

// ---------------------------------------------------------------------------
// [SECTION] target speeds
// ---------------------------------------------------------------------------
// Speed a rider needs at the lip to carry a jump of this design.
static float feature_takeoff_speed(const CourseFeature &f) {
    float reach;
    switch (f.kind) {
    case FeatureDouble:
    case FeatureTriple:
        reach = f.gap + 3.0f;
        break;
    case FeatureTabletop:
        reach = f.gap + 0.3f * f.height / std::tan(LANDING_ANGLE);
        break;
    case FeatureStepUp:
        reach = 0.6f * f.gap + 2.0f * f.height;
        break;
    default:
        return 0.0f;
    }
    return std::sqrt(GRAVITY * reach / std::sin(2.0f * f.angle));
}

static void path_speeds(const CourseDesign &d, CoursePath &lap) {
    std::vector<CoursePoint> &p = lap.points;
    int n = (int)p.size();
    float step = lap.length / (float)n;
    std::vector<float> cap(n), bermy(n, 0.0f);
    for (size_t k = 0; k < d.features.size(); k++) {
        const CourseFeature &f = d.features[k];
        if (f.kind != FeatureBerm) continue;
        for (float u = 0.0f; u < f.length; u += step) bermy[(int)(wrap_s(f.s + u, lap.length) / step) % n] = 1.0f;
    }
    for (int i = 0; i < n; i++) {
        float k = std::fabs(p[i].curvature);
        float lat = bermy[i] > 0.0f ? RIDER_BERM_LATERAL : RIDER_LATERAL;
        cap[i] = k > 1e-6f ? std::min(RIDER_TOP_SPEED, std::sqrt(lat / k)) : RIDER_TOP_SPEED;
    }
    for (const CourseFeature &f : d.features) {
        if (f.kind == FeatureWhoops) {
            for (float u = 0.0f; u < f.length; u += step) {
                int i = (int)(wrap_s(f.s + u, lap.length) / step) % n;
                cap[i] = std::min(cap[i], WHOOP_SPEED);
            }
        }
        float lip = feature_lip(f);
        if (lip >= 0.0f) {
            // The rider holds the take-off speed up the face; more would
            // overshoot the landing.
            float v = feature_takeoff_speed(f);
            for (float u = 0.0f; u <= lip + step; u += step) {
                int i = (int)(wrap_s(f.s + u, lap.length) / step) % n;
                cap[i] = std::min(cap[i], v * 1.03f);
            }
        }
    }
    std::vector<float> v = cap;
    // Forward (acceleration) and backward (braking) passes, twice round the
    // loop so the lap end meets its start.
    for (int round = 0; round < 2; round++) {
        for (int i = 1; i <= n; i++) {
            int a = (i - 1) % n, b = i % n;
            v[b] = std::min(v[b], std::sqrt(v[a] * v[a] + 2.0f * RIDER_ACCEL * step));
        }
        for (int i = n - 1; i >= 0; i--) {
            int a = (i + 1) % n, b = i;
            v[b] = std::min(v[b], std::sqrt(v[a] * v[a] + 2.0f * RIDER_BRAKE * step));
        }
    }
    for (int i = 0; i < n; i++) p[i].speed = v[i];
}

// ---------------------------------------------------------------------------
// [SECTION] public sampling
// ---------------------------------------------------------------------------
void course_sample_lap(const CourseDesign &d, const CourseGround &g, float step, CoursePath &out) {
    std::vector<DensePoint> dense;
    int m = (int)d.lap.size();
    for (int i = 0; i < m; i++) {
        catmull_rom(d.lap[(i + m - 1) % m], d.lap[i], d.lap[(i + 1) % m], d.lap[(i + 2) % m], 96, dense);
    }
    resample(dense, true, step, out);
    path_directions(out);
    out.feature_turn.clear();
    for (const CourseFeature &f : d.features) out.feature_turn.push_back(feature_turn(out, f));
    std::vector<float> base(out.points.size());
    for (size_t i = 0; i < base.size(); i++) base[i] = course_ground_height(d, g, out.points[i].x, out.points[i].z);
    float real_step = out.length / (float)out.points.size();
    smooth_along(base, true, std::max(1, (int)(d.smoothing / real_step)));
    out.base = base;
    for (size_t i = 0; i < base.size(); i++) {
        out.points[i].y = base[i] + course_feature_height(d, out, out.points[i].s, 0.0f);
    }
    path_speeds(d, out);
}

void course_sample_start(const CourseDesign &d, const CourseGround &g, const CoursePath &lap, float step,
                         CoursePath &out, float &join_s) {
    // Joins the lap where the lap passes closest to the last start point,
    // running along the lap for a short way so the two meet tangentially.
    const CourseControl &last = d.start.back();
    size_t best = 0;
    float best_d = 1e30f;
    for (size_t i = 0; i < lap.points.size(); i++) {
        float dx = lap.points[i].x - last.x, dz = lap.points[i].z - last.z;
        if (dx * dx + dz * dz < best_d) {
            best_d = dx * dx + dz * dz;
            best = i;
        }
    }
    join_s = lap.points[best].s;
    int n = (int)lap.points.size();
    float lap_step = lap.length / (float)n;
    std::vector<CourseControl> ctl = d.start;
    int ahead = (int)(40.0f / lap_step);
    const CoursePoint &j0 = lap.points[best];
    const CoursePoint &j1 = lap.points[(best + ahead) % n];
    ctl.back() = {j0.x, j0.z, j0.half_width};
    ctl.push_back({j1.x, j1.z, j1.half_width});
    std::vector<DensePoint> dense;
    int m = (int)ctl.size();
    for (int i = 0; i + 1 < m; i++) {
        CourseControl p0 = i > 0 ? ctl[i - 1] : CourseControl{2 * ctl[0].x - ctl[1].x, 2 * ctl[0].z - ctl[1].z, ctl[0].half_width};
        CourseControl p3 = i + 2 < m ? ctl[i + 2] : CourseControl{2 * ctl[m - 1].x - ctl[m - 2].x, 2 * ctl[m - 1].z - ctl[m - 2].z, ctl[m - 1].half_width};
        catmull_rom(p0, ctl[i], ctl[i + 1], p3, 96, dense);
    }
    dense.push_back({ctl[m - 1].x, ctl[m - 1].z, ctl[m - 1].half_width});
    resample(dense, false, step, out);
    path_directions(out);
    // Heights: the gate row and the pad behind it are level (room for four
    // rows of riders behind the gate); from there the
    // straight follows the ground and meets the lap's course surface at the
    // join.
    int count = (int)out.points.size();
    std::vector<float> base(count);
    for (int i = 0; i < count; i++) base[i] = course_ground_height(d, g, out.points[i].x, out.points[i].z);
    smooth_along(base, false, std::max(1, (int)(d.smoothing / step)));
    float pad = base[0];
    float join_y = lap.points[best].y;
    for (int i = 0; i < count; i++) {
        float s = out.points[i].s;
        float to_end = out.length - s;
        float h = s < START_PAD_LENGTH ? pad : pad + (base[i] - pad) * smoothstep01((s - START_PAD_LENGTH) / 60.0f);
        // Over the last stretch the straight meets the lap surface exactly.
        float blend = smoothstep01(1.0f - (to_end - 40.0f) / 150.0f);
        float lap_y = lap.points[(best + (int)((s - (out.length - 40.0f)) / lap_step) + n) % n].y;
        if (to_end > 40.0f) lap_y = join_y;
        out.points[i].y = h + (lap_y - h) * blend;
        out.points[i].speed = 0.0f;
    }
    out.base.assign(count, 0.0f);
    for (int i = 0; i < count; i++) out.base[i] = out.points[i].y;
}

// ---------------------------------------------------------------------------
// [SECTION] the three designs
// ---------------------------------------------------------------------------
static float deg(float d) { return d * PI_F / 180.0f; }

// Distance along the lap from its first control point to control point i,
// measured on the same spline the lap is sampled from, so features can be
// placed relative to the corners they belong to.
static float control_s(const std::vector<CourseControl> &lap, int index) {
    std::vector<DensePoint> dense;
    int m = (int)lap.size();
    for (int i = 0; i < m; i++) catmull_rom(lap[(i + m - 1) % m], lap[i], lap[(i + 1) % m], lap[(i + 2) % m], 96, dense);
    double s = 0.0;
    int end = (index % m) * 96;
    for (int i = 0; i < end; i++) {
        const DensePoint &a = dense[i], &b = dense[i + 1];
        s += std::sqrt((double)(b.x - a.x) * (b.x - a.x) + (double)(b.z - a.z) * (b.z - a.z));
    }
    return (float)s;
}

struct DesignBuilder {
    CourseDesign &d;
    float at(int control, float offset) const { return control_s(d.lap, control) + offset; }
    void jump(CourseFeatureKind kind, float s, float height, float angle_deg, float gap) {
        CourseFeature f = {kind, s, 0.0f, height, deg(angle_deg), gap};
        f.length = feature_length(f);
        d.features.push_back(f);
    }
    void whoops(float s, int count, float height, float spacing) {
        d.features.push_back({FeatureWhoops, s, count * spacing, height, 0.0f, spacing});
    }
    void roller(float s, float length, float height) { d.features.push_back({FeatureRoller, s, length, height, 0.0f, 0.0f}); }
    void berm(float s0, float s1, float angle_deg) { d.features.push_back({FeatureBerm, s0, s1 - s0, 0.0f, deg(angle_deg), 0.0f}); }
    void off_camber(float s0, float s1, float angle_deg) {
        d.features.push_back({FeatureOffCamber, s0, s1 - s0, 0.0f, deg(angle_deg), 0.0f});
    }
    void surface(float s0, float s1, CourseSurface k) { d.stretches.push_back({s0, s1, k}); }
};

// An outdoor course over rolling farmland around a steep knoll: a long start
// straight into a banked right-hander, a whoop section along the knoll's
// flank, an off-camber drop off it and a fast back straight with the triple.
static void design_rabbithill(CourseDesign &d) {
    d.name = "rabbithill";
    d.title = "Rabbit Hill";
    d.size_exponent = 9;
    d.cell_size = 2.0f;
    d.seed = 20061;
    d.hill_amplitude = 9.0f;
    d.shoulder = 26.0f;
    d.smoothing = 70.0f;
    d.stadium = false;
    d.floor_x0 = d.floor_z0 = d.floor_x1 = d.floor_z1 = 0.0f;
    d.stand_height = 0.0f;
    d.hills = {{900, 850, 200, 42}, {1650, 1250, 240, 18}, {300, 900, 280, -14}, {1100, 350, 230, 14}, {1000, 1900, 300, 10}};
    const float W = 13.0f;
    d.lap = {{700, 1700, W},  {1000, 1700, W}, {1250, 1690, W}, {1420, 1620, W}, {1500, 1450, W}, {1510, 1250, W},
             {1460, 1080, W}, {1330, 1010, W}, {1150, 1000, W}, {900, 1010, W},  {720, 980, W},   {640, 880, W},
             {700, 760, W},   {900, 700, W},   {1200, 690, W},  {1500, 680, W},  {1720, 620, W},  {1800, 460, W},
             {1720, 300, W},  {1500, 250, W},  {1200, 260, W},  {900, 240, W},   {600, 270, W},   {380, 260, W},
             {230, 340, W},   {190, 550, W},   {200, 800, W},   {180, 1050, W},  {200, 1300, W},  {250, 1520, W},
             {380, 1660, W},  {520, 1700, W}};
    d.start = {{470, 1840, 38}, {640, 1840, 36}, {900, 1832, 22}, {1120, 1780, 15}, {1290, 1668, W}};
    d.start_slots = 20;
    d.gate_spacing = 150.0f;
    DesignBuilder b{d};
    b.jump(FeatureTabletop, b.at(0, 90), 6.0f, 25.0f, 55.0f);
    b.berm(b.at(2, 120), b.at(4, 40), 36.0f);
    b.surface(b.at(2, 120), b.at(4, 40), SurfaceRuts);
    b.jump(FeatureDouble, b.at(4, 90), 5.5f, 26.0f, 55.0f);
    b.roller(b.at(5, 40), 24.0f, 2.5f);
    b.berm(b.at(5, 120), b.at(7, 40), 34.0f);
    b.whoops(b.at(8, 10), 10, 1.2f, 16.0f);
    b.surface(b.at(8, 0), b.at(8, 130), SurfaceRuts);
    b.jump(FeatureTabletop, b.at(9, 20), 5.0f, 23.0f, 50.0f);
    b.off_camber(b.at(10, 10), b.at(12, -20), 8.0f);
    b.jump(FeatureTabletop, b.at(13, 120), 6.0f, 24.0f, 60.0f);
    b.jump(FeatureTriple, b.at(14, 230), 7.0f, 26.0f, 88.0f);
    b.berm(b.at(16, 0), b.at(18, 20), 30.0f);
    b.jump(FeatureDouble, b.at(19, 60), 5.0f, 25.0f, 45.0f);
    b.jump(FeatureDouble, b.at(20, 60), 6.0f, 26.0f, 65.0f);
    b.jump(FeatureStepUp, b.at(21, 80), 5.0f, 26.0f, 30.0f);
    b.roller(b.at(22, 0), 22.0f, 2.5f);
    b.roller(b.at(22, 30), 22.0f, 2.5f);
    b.roller(b.at(22, 60), 22.0f, 2.5f);
    b.berm(b.at(23, 30), b.at(25, -40), 34.0f);
    b.surface(b.at(24, 60), b.at(27, 0), SurfaceSand);
    b.off_camber(b.at(26, -40), b.at(27, 60), 7.0f);
    b.jump(FeatureTabletop, b.at(27, 120), 6.5f, 25.0f, 75.0f);
    b.berm(b.at(29, 0), b.at(31, 0), 30.0f);
}

// A stadium floor with five tight lanes joined by banked hairpins: rhythm
// lanes, a sand whoop lane, a triple and a finish-line jump; hard-pack lanes,
// soft loam in the turns.
static void design_stadium(CourseDesign &d) {
    d.name = "stadium";
    d.title = "Stadium";
    d.size_exponent = 8;
    d.cell_size = 1.0f;
    d.seed = 1977;
    d.hill_amplitude = 0.25f;
    d.shoulder = 10.0f;
    d.smoothing = 20.0f;
    d.stadium = true;
    d.floor_x0 = 20.0f;
    d.floor_z0 = 100.0f;
    d.floor_x1 = 492.0f;
    d.floor_z1 = 492.0f;
    d.stand_height = 40.0f;
    const float W = 9.0f;
    // The hairpins swing out 15 ft past the lane ends, which keeps their
    // radius near 21 ft; a deeper swing pinches the apex (32 ft gave 11 ft).
    d.lap = {{250, 385, W}, {130, 385, W}, {70, 370, W},  {48, 320, W},  {48, 200, W},  {70, 155, W},  {120, 150, W},
             {260, 150, W}, {400, 150, W}, {415, 172, W}, {400, 195, W}, {260, 195, W}, {120, 195, W}, {105, 217, W},
             {120, 240, W}, {260, 240, W}, {400, 240, W}, {415, 262, W}, {400, 285, W}, {260, 285, W}, {120, 285, W},
             {105, 307, W},  {120, 330, W}, {260, 330, W}, {400, 330, W}, {419, 357, W}, {400, 385, W}};
    d.start = {{440, 448, 23}, {330, 448, 22}, {240, 440, 14}, {180, 402, 10}, {140, 385, W}};
    d.start_slots = 12;
    d.gate_spacing = 60.0f;
    DesignBuilder b{d};
    d.stretches.push_back({0.0f, 1e9f, SurfaceHardpack});
    b.jump(FeatureTabletop, b.at(26, 25), 4.0f, 24.0f, 45.0f);
    b.berm(b.at(1, 55), b.at(3, 0), 30.0f);
    b.berm(b.at(4, 0), b.at(6, 0), 30.0f);
    b.jump(FeatureDouble, b.at(6, 20), 4.0f, 26.0f, 40.0f);
    b.jump(FeatureDouble, b.at(7, -45), 4.0f, 26.0f, 40.0f);
    b.roller(b.at(7, 50), 14.0f, 1.2f);
    b.roller(b.at(7, 66), 14.0f, 1.2f);
    b.berm(b.at(8, -10), b.at(10, 10), 38.0f);
    b.whoops(b.at(10, 30), 12, 1.1f, 15.0f);
    b.berm(b.at(12, -10), b.at(14, 10), 38.0f);
    b.jump(FeatureTriple, b.at(14, 80), 5.0f, 27.0f, 72.0f);
    b.berm(b.at(16, -10), b.at(18, 10), 38.0f);
    b.jump(FeatureTabletop, b.at(18, 25), 4.0f, 24.0f, 40.0f);
    b.roller(b.at(19, 30), 12.0f, 1.2f);
    b.roller(b.at(19, 44), 12.0f, 1.2f);
    b.roller(b.at(19, 58), 12.0f, 1.2f);
    b.roller(b.at(19, 72), 12.0f, 1.2f);
    b.berm(b.at(20, -10), b.at(22, 10), 38.0f);
    b.jump(FeatureStepUp, b.at(22, 40), 4.5f, 26.0f, 20.0f);
    b.jump(FeatureDouble, b.at(23, 60), 4.0f, 26.0f, 42.0f);
    b.berm(b.at(24, 0), b.at(26, 10), 32.0f);
    // Soft ground in the turns and the whoops; the stretches are checked in
    // order, so these come before the hard-pack that covers the rest.
    std::vector<CourseStretch> soft;
    float turns[][2] = {{b.at(1, 55), b.at(6, 0)}, {b.at(8, -10), b.at(10, 10)}, {b.at(12, -10), b.at(14, 10)},
                        {b.at(16, -10), b.at(18, 10)}, {b.at(20, -10), b.at(22, 10)}, {b.at(24, 0), b.at(26, 10)}};
    for (auto &t : turns) soft.push_back({t[0], t[1], SurfaceLoam});
    soft.push_back({b.at(10, 20), b.at(12, -10), SurfaceSand});
    d.stretches.insert(d.stretches.begin(), soft.begin(), soft.end());
}

// A short loop on open pasture for getting to know a bike: one tabletop, one
// double, a step-up, rollers and two berms.
static void design_practice(CourseDesign &d) {
    d.name = "practice";
    d.title = "Practice Area";
    d.size_exponent = 8;
    d.cell_size = 2.0f;
    d.seed = 4242;
    d.hill_amplitude = 7.0f;
    d.shoulder = 24.0f;
    d.smoothing = 60.0f;
    d.stadium = false;
    d.floor_x0 = d.floor_z0 = d.floor_x1 = d.floor_z1 = 0.0f;
    d.stand_height = 0.0f;
    d.hills = {{520, 500, 150, 12}};
    const float W = 14.0f;
    d.lap = {{450, 700, W}, {650, 700, W}, {780, 650, W}, {830, 520, W}, {780, 380, W}, {640, 320, W},
             {480, 340, W}, {380, 300, W}, {260, 330, W}, {220, 460, W}, {260, 600, W}, {340, 680, W}};
    d.start = {{300, 800, 20}, {450, 800, 18}, {560, 770, 15}, {640, 704, W}};
    d.start_slots = 8;
    d.gate_spacing = 120.0f;
    DesignBuilder b{d};
    b.jump(FeatureTabletop, b.at(0, 40), 5.0f, 24.0f, 40.0f);
    b.berm(b.at(2, -40), b.at(4, 0), 32.0f);
    b.jump(FeatureDouble, b.at(4, 30), 5.0f, 25.0f, 45.0f);
    b.roller(b.at(6, 0), 22.0f, 2.5f);
    b.roller(b.at(6, 30), 22.0f, 2.5f);
    b.berm(b.at(8, -30), b.at(10, 0), 30.0f);
    b.jump(FeatureStepUp, b.at(10, 20), 4.5f, 25.0f, 25.0f);
}

// ---------------------------------------------------------------------------
// [SECTION] public queries
// ---------------------------------------------------------------------------
const CourseDesign &course_design(int index) {
    static CourseDesign designs[STOCK_COURSES];
    static bool made = false;
    if (!made) {
        design_rabbithill(designs[0]);
        design_stadium(designs[1]);
        design_practice(designs[2]);
        made = true;
    }
    return designs[std::min(std::max(index, 0), STOCK_COURSES - 1)];
}

int course_find(const std::string &name) {
    for (int i = 0; i < STOCK_COURSES; i++) {
        if (course_design(i).name == name) return i;
    }
    return -1;
}

bool course_centreline(const std::string &track, float step, std::vector<CoursePoint> &out) {
    int index = course_find(track);
    if (index < 0 || !(step > 0.0f)) return false;
    const CourseDesign &d = course_design(index);
    std::unique_ptr<CourseGround> g(new CourseGround);
    course_ground_init(d, *g);
    CoursePath lap;
    course_sample_lap(d, *g, step, lap);
    out = lap.points;
    return true;
}

bool course_start_line(const std::string &track, float step, std::vector<CoursePoint> &out, float &join_s) {
    int index = course_find(track);
    if (index < 0 || !(step > 0.0f)) return false;
    const CourseDesign &d = course_design(index);
    std::unique_ptr<CourseGround> g(new CourseGround);
    course_ground_init(d, *g);
    CoursePath lap, start;
    course_sample_lap(d, *g, 1.0f, lap);
    course_sample_start(d, *g, lap, step, start, join_s);
    out = start.points;
    return true;
}
