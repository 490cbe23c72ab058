// Contact geometry: the pure kernels of contact finding, circle, torus and
// sphere against a terrain triangle, the soft-contact constants and the
// lean and normal helpers. The passes that turn hits into joints are in
// bike/contact.cpp.
//
// Sections:
//   [vectors]   vector helpers
//   [kernels]   circle, torus and sphere against a triangle
//   [public]    the kernels contact.h declares
#include "bike/contact_geometry.h"

#include <cmath>
#include <cstring>

namespace contact_geometry {
namespace {

// ---------------------------------------------------------------------------
// [vectors]
// ---------------------------------------------------------------------------
inline V vt(const TerrainVec &p) { return V{p.x, p.y, p.z}; }
inline V perp(V p, V a) { return p - a * dot(p, a); } // part of p perpendicular to unit a

constexpr float TINY = 1.0f / 1048576.0f; // 2^-20

// ---------------------------------------------------------------------------
// [kernels]
// ---------------------------------------------------------------------------
// Distance from an edge's segment to the core circle by Newton searches on
// the quartic of stationary points; returns the distance and the point.
float edge_circle_distance(V c, V a, float r, V t0, V e, V &best_point) {
    float ee = length2(e);
    V p0 = t0 - c;
    V p0p = perp(p0, a), ep = perp(e, a);
    float pe0 = dot(p0, e), b0 = dot(p0p, ep), epep = length2(ep);
    auto f = [&](float s, float &df) {
        float A = pe0 + s * ee;
        V pp = p0p + ep * s;
        float B = length2(pp);
        float Cc = b0 + s * epep;
        df = 2 * A * ee * B + A * A * 2 * Cc - 2 * r * r * Cc * epep;
        return A * A * B - r * r * Cc * Cc;
    };
    float s0 = dot(c - t0, e) / ee;
    V g = cross(cross(e, a), a);
    float L;
    if (length2(g) < r * 1e-6f) L = 0.001f * r;
    else L = fabsf(dot(g * (r / length(g)), e)) / ee;
    float best = 0;
    for (int k = 0; k < 2; k++) {
        float s = k == 0 ? s0 - L : s0 + L;
        for (int it = 0; it < 4; it++) {
            float df;
            float fs = f(s, df);
            if (fabsf(df) < 1.0f / 1073741824.0f) break;
            float ns = s - fs / df;
            float dn;
            if (fabsf(f(ns, dn)) > fabsf(fs)) break;
            s = ns;
        }
        if (!(s >= 0)) s = 0; // also catches NaN
        if (s > 1) s = 1;
        V q = t0 + e * s;
        float d = length(nearest_on_circle(c, a, r, q) - q);
        if (k == 0 || d < best) {
            best = d;
            best_point = q;
        }
    }
    return best;
}

// A lower bound of the distance from the segment t0 + s e (0 <= s <= 1) to
// the core circle: every point of it is at least its smallest offset from
// the wheel's plane and its smallest radial distance from the circle away.
// The distance from the axle is convex along the segment, so it is largest
// at an end and smallest at the segment's closest approach.
float edge_circle_bound(V C, V a, float R, V t0, V e) {
    float s0 = dot(t0 - C, a), s1 = dot(t0 + e - C, a);
    float off = (s0 > 0) == (s1 > 0) ? min_number(fabsf(s0), fabsf(s1)) : 0.0f;
    V u0 = perp(t0 - C, a), ue = perp(e, a);
    float far = max_number(length(u0), length(u0 + ue));
    float radial = 0;
    if (far < R) {
        radial = R - far;
    } else {
        float ee = length2(ue);
        float s = ee > 0 ? -dot(u0, ue) / ee : 0.0f;
        if (!(s >= 0)) s = 0;
        if (s > 1) s = 1;
        float near = length(u0 + ue * s);
        if (near > R) radial = near - R;
    }
    return sqrtf(off * off + radial * radial);
}

// Squared distance from the origin to the triangle (a, b, c): the nearest
// point found by the region of the triangle the origin's foot falls in.
// A degenerate triangle may give NaN.
float origin_triangle_distance2(V a, V b, V c) {
    V ab = b - a, ac = c - a;
    float d1 = -dot(ab, a), d2 = -dot(ac, a);
    if (d1 <= 0 && d2 <= 0) return length2(a);
    float d3 = -dot(ab, b), d4 = -dot(ac, b);
    if (d3 >= 0 && d4 <= d3) return length2(b);
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return length2(a + ab * (d1 / (d1 - d3)));
    float d5 = -dot(ab, c), d6 = -dot(ac, c);
    if (d6 >= 0 && d5 <= d6) return length2(c);
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return length2(a + ac * (d2 / (d2 - d6)));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0)
        return length2(b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6))));
    float inv = 1 / (va + vb + vc);
    return length2(a + ab * (vb * inv) + ac * (vc * inv));
}

ContactHit torus_general(V C, V a, float R, float r, const V t[3], V N, V Nh) {
    // The corners' distances from the wheel's disc come first: an edge
    // that cannot come as near as the nearest corner cannot win either.
    float corner[3];
    for (int k = 0; k < 3; k++) {
        V q = perp(t[k] - C, a);
        float ql = length(q);
        if (ql > R) q = q * (R / ql);
        corner[k] = length(C + q - t[k]);
    }
    float nearest_corner = min_number(corner[0], min_number(corner[1], corner[2]));
    float d = 0;
    int kind = -1; // 0..2 edge, 3..5 vertex
    V edge_point{0, 0, 0};
    for (int k = 0; k < 3; k++) {
        // An edge whose bound clearly exceeds the nearest edge or corner
        // found so far cannot be the nearest, so its search is skipped (the
        // slack covers rounding in the search's own figure).
        float beaten = kind >= 0 ? min_number(d, nearest_corner) : nearest_corner;
        if (edge_circle_bound(C, a, R, t[k], t[(k + 1) % 3] - t[k]) > beaten + EDGE_SKIP_SLACK) continue;
        V q{0, 0, 0};
        float dk = edge_circle_distance(C, a, R, t[k], t[(k + 1) % 3] - t[k], q);
        if (kind < 0 || dk < d) {
            d = dk;
            kind = k;
            edge_point = q;
        }
    }
    for (int k = 0; k < 3; k++) {
        if (kind < 0 || corner[k] < d) {
            d = corner[k];
            kind = 3 + k;
        }
    }
    ContactHit h = no_hit();
    h.depth = r - d;
    if (kind < 3) {
        V e = t[(kind + 1) % 3] - t[kind];
        if (d > TINY) {
            vec3_put(h.point, edge_point);
            vec3_put(h.normal, nearest_on_circle(C, a, R, edge_point) - edge_point);
        } else {
            V Y = nearest_on_circle(C, a, R, edge_point);
            V T = cross(Y - C, a);
            if (dot(T, N) < 0) T = T * -1.0f;
            V n = cross(e, T);
            n = length2(n) < TINY ? Nh : n * (1.0f / length(n));
            vec3_put(h.normal, n);
            vec3_put(h.point, Y - n * r);
        }
    } else {
        V v = t[kind - 3];
        vec3_put(h.point, v);
        vec3_put(h.normal, dot(v - C, a) > 0 ? a * -1.0f : a);
    }
    return h;
}

} // namespace

void torus_prepare(V C, V a, float R, float r, const TerrainTriangle &tri, TorusTriangle &p) {
    V *t = p.t;
    t[0] = vt(tri.v[0]), t[1] = vt(tri.v[1]), t[2] = vt(tri.v[2]);
    p.hit = no_hit();
    p.bound = 0;
    p.state = TorusDecided;
    V N = cross(t[1] - t[0], t[2] - t[0]);
    p.N = N;
    p.Nh = V{0, 0, 0};
    float Nl = length(N);
    if (!(Nl > 0)) return; // degenerate triangle
    V Nh = N * (1.0f / Nl);
    p.Nh = Nh;
    V e[3] = {t[1] - t[0], t[2] - t[1], t[0] - t[2]};
    auto outside = [&](V q, int k) { return dot(q - t[k], cross(e[k], N)) > 0; };
    auto outside_any = [&](V q) { return outside(q, 0) || outside(q, 1) || outside(q, 2); };
    auto above = [&](V q) { return dot(q - t[0], N) > 0; };

    V Dv = cross(cross(N, a), a);
    float Dl = length(Dv);
    // A wheel lying flat on the plane has no lowest point: only the general
    // case applies.
    p.state = TorusGeneral;
    if (Dl < 1e-6f) return;
    V D = Dv * (1.0f / Dl);
    V Plow = C + D * R, Phigh = C - D * R;
    bool low_above = above(Plow), high_above = above(Phigh);

    ContactHit &h = p.hit;
    if (!low_above && high_above) {
        float s = -dot(C - t[0], N) / dot(D, N);
        V X = C + D * s;
        if (!outside_any(X)) {
            h.depth = r + (-dot(Plow - t[0], Nh));
            vec3_put(h.normal, Nh);
            vec3_put(h.point, Plow - Nh * r);
            p.state = TorusDecided;
            return;
        }
        for (int k = 0; k < 3; k++) {
            V t0 = t[k], t1 = t[(k + 1) % 3];
            if (!outside(X, k)) continue;
            float s0 = dot(t0 - C, a), s1 = dot(t1 - C, a);
            if ((s0 <= 0) == (s1 <= 0)) continue;
            V W = t0 + e[k] * (s0 / (s0 - s1));
            if (!(length2(W - C) < R * R)) continue;
            V T = cross(W - C, a);
            if (dot(T, N) < 0) T = T * -1.0f;
            V n = cross(e[k], T);
            float nl = length(n);
            n = nl > 0 ? n * (1.0f / nl) : Nh;
            h.depth = r - TINY;
            vec3_put(h.normal, n);
            vec3_put(h.point, nearest_on_circle(C, a, R, W) - n * r);
            p.state = TorusDecided;
            return;
        }
    } else if (!low_above && !high_above) {
        V u{0, 1, 0};
        bool over = true;
        for (int k = 0; k < 3; k++)
            if (dot(C - t[k], cross(e[k], u)) > 0) over = false;
        if (over) {
            h.depth = 2 * R;
            vec3_put(h.normal, u);
            vec3_put(h.point, Plow);
            p.state = TorusDecided;
        }
    } else if (low_above) {
        float dist = dot(Plow - t[0], Nh);
        if (!outside_any(Plow)) {
            V F = Plow - Nh * dist;
            h.depth = r - dist;
            vec3_put(h.normal, Nh);
            vec3_put(h.point, nearest_on_circle(C, a, R, F) - Nh * r);
            p.state = TorusDecided;
            return;
        }
        // Every point of the circle and its disc lies at least dist above
        // the plane, so the general case cannot give more than r - dist.
        p.bound = r - dist;
        p.state = TorusGeneralUnlessBeaten;
    }
}

bool torus_triangle_clear(V C, V a, float R, float r, const TerrainTriangle &tri) {
    V t0 = vt(tri.v[0]), t1 = vt(tri.v[1]), t2 = vt(tri.v[2]);
    // No point of the tube comes lower than C.y - (R + r); no point of the
    // triangle higher than its highest corner. A wheel over the triangle
    // then stands above its plane, so the sunk-wheel case cannot apply.
    float top = max_number(t0.y, max_number(t1.y, t2.y));
    if (top + EDGE_SKIP_SLACK < C.y - (R + r)) return true;
    // Every point of the tube lies within r of the wheel's plane. The one
    // case that is not a distance, the wheel sunk under the plane, needs
    // its centre below the plane.
    float lim = r + EDGE_SKIP_SLACK;
    float s0 = dot(t0 - C, a), s1 = dot(t1 - C, a), s2 = dot(t2 - C, a);
    bool beside = (s0 > lim && s1 > lim && s2 > lim) || (s0 < -lim && s1 < -lim && s2 < -lim);
    // The whole tube lies within R + r of the centre: a triangle further
    // than that (and the slack) from it is at least r from the core circle
    // and its disc, and, with the centre above its plane, neither cuts the
    // circle nor has it sunk. Most of the cells under a rolling wheel are
    // of this kind, ahead of, behind and beside its patch. A corner within
    // that reach keeps a triangle not beside the wheel without the plane
    // or the distance: the nearest point is never further than a corner.
    float reach = R + r + EDGE_SKIP_SLACK;
    V a0 = t0 - C, a1 = t1 - C, a2 = t2 - C;
    float reach2 = reach * reach;
    if (!beside && (length2(a0) <= reach2 || length2(a1) <= reach2 || length2(a2) <= reach2)) return false;
    V N = cross(t1 - t0, t2 - t0);
    float h = dot(C - t0, N);
    bool over = h > 0 && h * h > EDGE_SKIP_SLACK * EDGE_SKIP_SLACK * length2(N);
    if (!over) return false;
    if (beside) return true;
    float d2 = origin_triangle_distance2(a0, a1, a2);
    return d2 > reach2;
}

bool torus_cell_clear(V C, float R, float r, float x0, float x1, float z0, float z1, float y0, float y1) {
    // Seen from above the centre lies outside the cell, so the sunk-wheel
    // case (the one that is not a distance) cannot apply to its triangles;
    // every other case needs a point of the triangle within R + r.
    return torus_cell_clear_beside(C, R, r, cell_span_offset(x0, x1, C.x), cell_span_offset(z0, z1, C.z), y0, y1);
}

ContactHit torus_finish(const TorusTriangle &p, V C, V a, float R, float r, bool only_simple_cases, float beat) {
    if (p.state == TorusDecided) return p.hit;
    // Skipped when it would not beat what the caller has.
    if (p.state == TorusGeneralUnlessBeaten && p.bound <= beat) return no_hit();
    if (only_simple_cases) return no_hit();
    // A triangle wholly to one side of the wheel's plane is at least its
    // nearest corner's offset from the core circle: when even that could
    // not beat the caller's depth (with slack for rounding), skip it.
    float s0 = dot(p.t[0] - C, a), s1 = dot(p.t[1] - C, a), s2 = dot(p.t[2] - C, a);
    if ((s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0)) {
        float off = min_number(fabsf(s0), min_number(fabsf(s1), fabsf(s2)));
        if (r - off + EDGE_SKIP_SLACK <= beat) return no_hit();
    }
    // Every corner and every edge point is at least its distance from the
    // centre less R from the core circle and its disc, so the general case
    // gives at most R + r less the triangle's distance from the centre.
    if (beat > 0) {
        float lim = R + r + EDGE_SKIP_SLACK - beat; // no deeper than beat at this distance or more
        if (lim <= 0) return no_hit();
        float d2 = origin_triangle_distance2(p.t[0] - C, p.t[1] - C, p.t[2] - C);
        if (d2 >= lim * lim) return no_hit();
    }
    return torus_general(C, a, R, r, p.t, p.N, p.Nh);
}

} // namespace contact_geometry

using namespace contact_geometry;

// ---------------------------------------------------------------------------
// [public]
// ---------------------------------------------------------------------------
void contact_soft(float k, float c, double &erp, double &cfm) {
    double h = STEP_SECONDS;
    erp = h * k / (h * k + c);
    cfm = 1.0 / (h * k + c);
}

void wheel_contact_spring(float depth, float tube_radius, float &k, float &c) {
    float q = depth / tube_radius;
    if (!(q >= 0)) q = 0;
    if (q > 1) q = 1;
    float q3 = q * q * q;
    k = 24000 * q3 + 1000;
    c = 2300 * q3 + 200;
}

float arcade_grip(float lean) {
    // Grip falls by up to 37.5 % at 45 degrees of lean and beyond.
    float l = 4 * fabsf(lean) / PI_F;
    return 1 - 0.375f * (l < 1 ? l : 1);
}

float bike_lean_angle(dBodyID body) {
    const dReal *R = dBodyGetRotation(body);
    V up{(float)R[1], (float)R[5], (float)R[9]};
    V fwd{(float)-R[2], (float)-R[6], (float)-R[10]};
    V side{-fwd.z, 0, fwd.x};
    float l = length(side);
    if (l > 0) side = side * (1.0f / l);
    float d = dot(up, side);
    if (d < -1) d = -1;
    if (d > 1) d = 1;
    return acosf(d) - HALF_PI_F;
}

void circle_nearest_point(const float centre[3], const float axle[3], float radius, const float p[3], float out[3]) {
    V c = vec3(centre), a = vec3(axle);
    V q = perp(vec3(p) - c, a);
    static const float tries[7][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    for (int i = 0; i < 7 && length2(q) < radius * 1e-6f; i++) q = perp(vec3(tries[i]) * radius, a);
    float l = length(q);
    vec3_put(out, l > 0 ? c + q * (radius / l) : c);
}

void contact_normal_fixup(float n[3]) {
    if (n[1] < 0) {
        if (n[0] * n[0] + n[2] * n[2] >= 1.0f / 1024) {
            n[1] = 0;
        } else {
            n[0] = 0;
            n[1] = 1;
            n[2] = 0;
        }
    }
    float l = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (l > 0) {
        n[0] /= l;
        n[1] /= l;
        n[2] /= l;
    } else {
        n[1] = 1;
    }
}

ContactHit torus_triangle_depth(const float centre[3], const float axle[3], float R, float r, const TerrainTriangle &tri,
                                bool only_simple_cases, float beat) {
    V C = vec3(centre), a = vec3(axle);
    TorusTriangle p;
    torus_prepare(C, a, R, r, tri, p);
    return torus_finish(p, C, a, R, r, only_simple_cases, beat);
}

ContactHit sphere_triangle_depth(const float centre[3], float radius, const TerrainTriangle &tri) {
    V t[3] = {vt(tri.v[0]), vt(tri.v[1]), vt(tri.v[2])};
    V c = vec3(centre);
    V N = cross(t[1] - t[0], t[2] - t[0]);
    float Nl = length(N);
    ContactHit h = no_hit();
    if (!(Nl > 0)) return h;
    V Nh = N * (1.0f / Nl);
    bool inside = true;
    for (int k = 0; k < 3; k++)
        if (dot(c - t[k], cross(t[(k + 1) % 3] - t[k], N)) > 0) inside = false;
    V n;
    if (inside) {
        n = Nh;
        h.depth = radius - dot(c - t[0], Nh);
    } else {
        int found = -1;
        V proj{0, 0, 0};
        for (int k = 0; k < 3 && found < 0; k++) {
            V e = t[(k + 1) % 3] - t[k];
            float s = dot(c - t[k], e) / length2(e);
            if (s >= 0 && s <= 1) {
                found = k;
                proj = t[k] + e * s;
            }
        }
        if (found < 0) {
            proj = t[0];
            for (int k = 1; k < 3; k++)
                if (length2(c - t[k]) < length2(c - proj)) proj = t[k];
        }
        V d = c - proj;
        float dl = length(d);
        n = dl > 0 ? d * (1.0f / dl) : Nh;
        h.depth = radius - dl;
    }
    vec3_put(h.normal, n);
    vec3_put(h.point, c - n * radius);
    return h;
}
