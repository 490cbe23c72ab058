// Fuzzes the bike shape reader and the contact kernels: the first byte
// picks shape text or raw numbers for a torus, a sphere and a triangle.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "bike/contact.h"
#include "track/terrain.h"

// Kept across runs; each text input parses into the same shape, so what one parse leaves behind is
// what the next one meets.
static BikeShape g_shape;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Empty inputs and inputs over 64 KiB are skipped.
    if (size < 1 || size > 65536) return 0;
    if (data[0] & 1) {
        bike_shape_parse(g_shape, "fuzz.shp", (const char *)data + 1, size - 1);
        return 0;
    }
    float v[17] = {};
    // Copies at most 68 bytes, which fills all 17 floats; a shorter input leaves the rest at zero.
    memcpy(v, data + 1, std::min(size - 1, sizeof v));
    // NaN, infinities and magnitudes above 1e6 become 0, so the kernels see only finite, bounded
    // numbers.
    for (float &x : v)
        if (!std::isfinite(x) || fabsf(x) > 1e6f) x = 0;
    float centre[3] = {v[0], v[1], v[2]}, axle[3] = {v[3], v[4], v[5]};
    float len = sqrtf(axle[0] * axle[0] + axle[1] * axle[1] + axle[2] * axle[2]);
    // A near-zero axle gets x set to 1 and length 1, so the division below never divides by almost
    // nothing.
    if (len < 1e-3f) axle[0] = len = 1;
    for (float &a : axle) a /= len;
    // Adding 0.01 keeps both radii positive; v[6] = -2 gives a ring of 2.01.
    float ring = fabsf(v[6]) + 0.01f, tube = fabsf(v[7]) + 0.01f;
    TerrainTriangle t;
    t.v[0] = {v[8], v[9], v[10]};
    t.v[1] = {v[11], v[12], v[13]};
    t.v[2] = {v[14], v[15], v[16]};
    ContactHit a = torus_triangle_depth(centre, axle, ring, tube, t);
    ContactHit b = torus_triangle_depth(centre, axle, ring, tube, t, true);
    ContactHit c = sphere_triangle_depth(centre, tube, t);
    float out[3];
    // When the first corner has x equal to 0, the query point is the centre itself.
    circle_nearest_point(centre, axle, ring, t.v[0].x == 0 ? centre : &t.v[0].x, out);
    contact_normal_fixup(a.normal);
    (void)b;
    (void)c;
    return 0;
}
