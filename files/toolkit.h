// Small math and the constants every folder shares: the step length, the
// rider-slot limits, pi, clamps and 3-vectors. Header only; it sits in
// files/, the folder every other one already builds on.
//
// The values are the exact ones the simulation has always used: a race run
// with them gives the same bits.
#pragma once
#include <cmath>

// ---------------------------------------------------------------------------
// Time and rider slots
// ---------------------------------------------------------------------------
constexpr int TICKS_PER_SECOND = 128;         // simulation steps a second
constexpr double STEP_SECONDS = 1.0 / 128;    // h: one tick
constexpr float STEP_SECONDS_F = 1.0f / 128.0f; // h as a float (exact: a power of two)

constexpr int RIDER_SLOTS = 160;              // rider slots of a race, 0..159
constexpr int NO_RIDER_SLOT = 160;            // "no rider slot" / "watching only"

// ---------------------------------------------------------------------------
// Pi
// ---------------------------------------------------------------------------
constexpr double PI_D = 3.14159265358979323846;
constexpr double QUARTER_PI_D = PI_D / 4;
constexpr float PI_F = 3.14159265358979323846f; // the float nearest pi, also (float)PI_D
constexpr float HALF_PI_F = PI_F / 2.0f;        // also (float)(PI_D / 2): halving is exact
constexpr float QUARTER_PI_F = PI_F / 4.0f;     // also 0.7853981633974483f
static_assert(PI_F == (float)PI_D && PI_F == 3.14159265358979f, "one float pi");
static_assert(HALF_PI_F == (float)(PI_D / 2) && QUARTER_PI_F == 0.7853981633974483f, "exact quarters");
static_assert(STEP_SECONDS_F == (float)STEP_SECONDS, "one step length");

// ---------------------------------------------------------------------------
// Clamps
// ---------------------------------------------------------------------------
// NaN passes through these unchanged.
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline long long clampll(long long v, long long lo, long long hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float clamp01(float v) { return clampf(v, 0.0f, 1.0f); }
// 0 below 0, 1 above 1, an S-curve with flat ends between.
inline float smoothstep01(float t) {
    t = clamp01(t);
    return t * t * (3.0f - 2.0f * t);
}

// These put NaN on the low end. clampf_nan_low keeps a value equal to lo as
// it is; clampd_nan_low answers lo for anything not above it.
inline float clampf_nan_low(float v, float lo, float hi) { return v != v ? lo : clampf(v, lo, hi); }
inline double clampd_nan_low(double v, double lo, double hi) { return !(v > lo) ? lo : (v > hi ? hi : v); }

// The larger and the smaller of two numbers as fmaxf and fminf give them
// (equal numbers give b; a NaN gives the other number), compared inline:
// hot kernels call them many times a step and the library call costs more
// than the comparison. Written as a plain larger (or smaller) and a NaN
// check, so the compiler picks without branching.
inline float max_number(float a, float b) {
    float m = a > b ? a : b;
    return b == b ? m : a;
}
inline float min_number(float a, float b) {
    float m = a < b ? a : b;
    return b == b ? m : a;
}

// The length of (x, y) as hypotf gives it: the squares are exact in
// double, and their sum's root is rounded once to float.
inline float planar_length(float x, float y) {
    if (std::isinf(x) || std::isinf(y)) return INFINITY; // even beside a NaN
    return (float)std::sqrt((double)x * x + (double)y * y);
}

// ---------------------------------------------------------------------------
// 3-vectors: float[3] arrays and a small value record
// ---------------------------------------------------------------------------
inline float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void cross3(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
inline float length3(const float a[3]) { return std::sqrt(dot3(a, a)); }
// Scales a to unit length; returns its old length (a zero vector stays zero).
inline float normalise3(float a[3]) {
    float l = length3(a);
    if (l > 0.0f) {
        a[0] /= l;
        a[1] /= l;
        a[2] /= l;
    }
    return l;
}

// The rotation (row by row; columns x, y, z, looking along -z) of an eye
// looking along dir with x level: world up crossed with the eye's back. A
// zero dir looks along -z; straight up or down takes x along world x.
inline void look_along(const float dir[3], float rotation[9]) {
    float z[3] = {-dir[0], -dir[1], -dir[2]};
    if (normalise3(z) < 1e-6f) z[0] = 0, z[1] = 0, z[2] = 1;
    const float up[3] = {0, 1, 0};
    float x[3], y[3];
    cross3(up, z, x);
    if (normalise3(x) < 1e-6f) x[0] = 1, x[1] = 0, x[2] = 0;
    cross3(z, x, y);
    for (int row = 0; row < 3; row++) {
        rotation[row * 3 + 0] = x[row];
        rotation[row * 3 + 1] = y[row];
        rotation[row * 3 + 2] = z[row];
    }
}

struct Vec3 {
    float x, y, z;
};
inline Vec3 vec3(const float p[3]) { return Vec3{p[0], p[1], p[2]}; }
inline void vec3_put(float out[3], Vec3 a) {
    out[0] = a.x;
    out[1] = a.y;
    out[2] = a.z;
}
inline Vec3 operator+(Vec3 a, Vec3 b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float k) { return Vec3{a.x * k, a.y * k, a.z * k}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length2(Vec3 a) { return dot(a, a); }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
