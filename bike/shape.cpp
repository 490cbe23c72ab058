// Sphere shapes of the bike bodies: the text reader and the seven stock
// shapes every model uses. The stock text here is what the data generator
// writes, so the shipped files and the expected digest come from one place.
#include "bike/bike.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Copies the next whitespace-separated token (at most 63 characters) into
// buf; false at the end of the text. p is left at the token's start.
bool next_token(const char *&p, const char *end, char (&buf)[64]) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) p++;
    if (p >= end) return false;
    size_t n = 0;
    while (p + n < end && n < sizeof buf - 1 && !strchr(" \t\n\r\v\f", p[n])) {
        buf[n] = p[n];
        n++;
    }
    buf[n] = 0;
    return true;
}

// Reads the next token as an int ("%d") or a float ("%f"); false at the end
// of the text or when the token does not start a number.
bool scan_int(const char *&p, const char *end, int &out) {
    char buf[64];
    if (!next_token(p, end, buf)) return false;
    char *stop = nullptr;
    long v = strtol(buf, &stop, 10);
    if (stop == buf) return false;
    if (v > 2147483647L || v < -2147483647L) return false;
    p += stop - buf;
    out = (int)v;
    return true;
}

bool scan_float(const char *&p, const char *end, float &out) {
    char buf[64];
    if (!next_token(p, end, buf)) return false;
    char *stop = nullptr;
    float v = strtof(buf, &stop);
    if (stop == buf) return false;
    p += stop - buf;
    out = v;
    return true;
}

// The stock shapes, in digest order. Centres are in each body's own frame
// (the body sits at its rest position of the model with no rotation).
const char *const STOCK_NAMES[STOCK_SHAPES] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp", "@generic_swingarm.shp",
    "@front_wheel.shp", "@rear_wheel.shp", "@generic_rider.shp",
};

const char *const STOCK_TEXTS[STOCK_SHAPES] = {
    // Frame: tank and seat, engine, seat rear.
    "4\n"
    "0 0.45 -0.55 0.45 0.5 5000 300\n"
    "0 0.5 0.45 0.4 0.5 5000 300\n"
    "0 -0.35 -0.1 0.45 0.5 5000 300\n"
    "0 0.45 1.3 0.3 0.5 5000 300\n",
    // Upper fork: the handlebar ends and the number plate.
    "3\n"
    "-0.95 0.25 0.1 0.2 0.6 5000 300\n"
    "0.95 0.25 0.1 0.2 0.6 5000 300\n"
    "0 -0.1 -0.3 0.3 0.6 5000 300\n",
    // Lower fork: the fork legs above the axle and the fender.
    "3\n"
    "-0.42 -0.3 0.1 0.15 0.5 5000 300\n"
    "0.42 -0.3 0.1 0.15 0.5 5000 300\n"
    "0 0.15 -0.1 0.25 0.5 5000 300\n",
    // Swingarm: its middle and the chain guide.
    "2\n"
    "0 0 0 0.3 0.5 5000 300\n"
    "0 -0.15 -0.6 0.25 0.5 5000 300\n",
    // Front wheel: eight spheres round the tire.
    "8\n"
    "0 0.833333 0 0.333333 1 25000 2500\n"
    "0 0.589256 0.589256 0.333333 1 25000 2500\n"
    "0 0 0.833333 0.333333 1 25000 2500\n"
    "0 -0.589256 0.589256 0.333333 1 25000 2500\n"
    "0 -0.833333 0 0.333333 1 25000 2500\n"
    "0 -0.589256 -0.589256 0.333333 1 25000 2500\n"
    "0 0 -0.833333 0.333333 1 25000 2500\n"
    "0 0.589256 -0.589256 0.333333 1 25000 2500\n",
    // Rear wheel: eight spheres round the tire.
    "8\n"
    "0 0.75 0 0.333333 1 25000 2500\n"
    "0 0.53033 0.53033 0.333333 1 25000 2500\n"
    "0 0 0.75 0.333333 1 25000 2500\n"
    "0 -0.53033 0.53033 0.333333 1 25000 2500\n"
    "0 -0.75 0 0.333333 1 25000 2500\n"
    "0 -0.53033 -0.53033 0.333333 1 25000 2500\n"
    "0 0 -0.75 0.333333 1 25000 2500\n"
    "0 0.53033 -0.53033 0.333333 1 25000 2500\n",
    // Rider: head, chest, hips.
    "3\n"
    "0 1.35 -0.95 0.4 0.8 4000 300\n"
    "0 0.4 -0.45 0.55 0.8 4000 300\n"
    "0 -0.45 0.45 0.5 0.8 4000 300\n",
};

} // namespace

bool bike_shape_parse(BikeShape &s, const char *name, const char *text, size_t size) {
    memset(&s, 0, sizeof s);
    if (!text) return false;
    const char *p = text, *end = text + size;
    int n = 0;
    if (!scan_int(p, end, n) || n < 0 || n > SHAPE_MAX_SPHERES) return false;
    float bound = 0;
    for (int i = 0; i < n; i++) {
        float v[7];
        for (int k = 0; k < 7; k++) {
            if (!scan_float(p, end, v[k])) {
                memset(&s, 0, sizeof s);
                return false;
            }
        }
        BikeSphere &sp = s.spheres[i];
        for (int k = 0; k < 3; k++) sp.centre[k] = sp.world[k] = v[k];
        sp.radius = v[3];
        sp.friction = v[4];
        sp.stiffness = v[5];
        sp.damping = v[6];
        float reach = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + v[3];
        if (reach > bound) bound = reach;
    }
    s.count = n;
    s.bounding_radius = bound;
    snprintf(s.name, sizeof s.name, "%s", name ? name : "");
    return true;
}

const char *stock_shape_name(int k) { return k >= 0 && k < STOCK_SHAPES ? STOCK_NAMES[k] : ""; }
const char *stock_shape_text(int k) { return k >= 0 && k < STOCK_SHAPES ? STOCK_TEXTS[k] : ""; }

// Digest of the seven stock shape files as shipped, concatenated in order.
const char *stock_shape_digest() { return "481e177e10aa8d43e71aff475e55dd30cc8418b9"; }
