// The geometry kernels' shared pieces for the contact passes: the vector
// record, the empty hit and the two halves of the torus-triangle test that
// a wheel's ground pass keeps between its two looks at a triangle. Only
// bike/ includes this.
#pragma once
#include <cstring>

#include "bike/contact.h"
#include "files/toolkit.h"
#include "track/terrain.h"

namespace contact_geometry {

using V = Vec3;

constexpr float EDGE_SKIP_SLACK = 1.0f / 256; // ft: margin before an edge of the general case is skipped

inline ContactHit no_hit() {
    ContactHit h;
    memset(&h, 0, sizeof h);
    return h;
}

// What the cheap cases make of one wheel-triangle pair, kept so that a
// second look at the same triangle need not repeat them.
enum TorusState {
    TorusDecided = 0,       // a cheap case gave the answer: hit
    TorusGeneral,           // only the general case can tell
    TorusGeneralUnlessBeaten, // the general case, unless bound <= what the caller has
};

struct TorusTriangle {
    V t[3];        // corners
    V N, Nh;       // plane normal and its unit
    ContactHit hit;
    float bound;   // TorusGeneralUnlessBeaten: no contact deeper than this
    int state;     // TorusState
};

// Works out the cheap cases of the wheel (centre C, unit axle a, ring radius
// R, tube radius r) against one triangle.
void torus_prepare(V C, V a, float R, float r, const TerrainTriangle &tri, TorusTriangle &p);
// The answer for a prepared triangle: the general case only when it may beat
// the caller's depth `beat` and simple cases are not all that is wanted.
ContactHit torus_finish(const TorusTriangle &p, V C, V a, float R, float r, bool only_simple_cases, float beat);

// True when no case of the torus test can find the wheel (centre C, unit
// axle a, ring R, tube r) touching the triangle, by two cheap looks: every
// corner lies below the wheel's lowest reach, or every corner lies beyond
// one side of the tube while the centre stands above the triangle's plane.
// A slack covers rounding, so a triangle it passes over is one the full
// test finds not touching.
bool torus_triangle_clear(V C, V a, float R, float r, const TerrainTriangle &tri);

// True when no case of the torus test can find the wheel (centre C, ring R,
// tube r) touching either triangle of a ground cell: the box of the cell's
// x and z span and its corners' heights lies further than R + r from the
// centre, which stands clear of the cell seen from above. Cheaper than two
// looks at the cell's triangles, which lie in that box; with the same slack.
bool torus_cell_clear(V C, float R, float r, float x0, float x1, float z0, float z1, float y0, float y1);
// torus_cell_clear by the centre's offsets beside the cell, dx from its x
// span and dz from its z span, each max(span start - centre, centre - span
// end, 0): a square of cells shares them along its rows and columns.
inline bool torus_cell_clear_beside(V C, float R, float r, float dx, float dz, float y0, float y1) {
    float dy = max_number(max_number(y0 - C.y, C.y - y1), 0.0f);
    float apart = dx * dx + dz * dz;
    if (!(apart > EDGE_SKIP_SLACK * EDGE_SKIP_SLACK)) return false;
    float reach = R + r + EDGE_SKIP_SLACK;
    return apart + dy * dy > reach * reach;
}
// A cell span's side of the offset torus_cell_clear_beside takes.
inline float cell_span_offset(float lo, float hi, float centre) { return max_number(max_number(lo - centre, centre - hi), 0.0f); }

// The point of the circle (centre c, unit axis a, radius r) nearest p.
inline V nearest_on_circle(V c, V a, float r, V p) {
    float out[3], cc[3], aa[3], pp[3];
    vec3_put(cc, c);
    vec3_put(aa, a);
    vec3_put(pp, p);
    circle_nearest_point(cc, aa, r, pp, out);
    return vec3(out);
}

} // namespace contact_geometry
