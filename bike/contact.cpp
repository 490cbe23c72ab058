// Contact finding: torus wheels and sphere shapes against the terrain's
// triangles, shapes against track objects and other bikes. Each contact
// becomes a soft contact joint in the world's contact group (or, between
// bikes already joined this step, an explicit spring force).
//
// The geometry kernels are in bike/contact_geometry.cpp.
//
// Sections:
//   [joints]    making contact joints
//   [ground]    wheels and shapes against the terrain
//   [spheres]   sphere pairs, objects and bike against bike
#include "bike/contact.h"

#include <cmath>
#include <cstring>
#include "track/scenery.h"
#include "track/surface.h"
#include "track/terrain.h"
#include "track/track.h"
#include "files/toolkit.h"
#include "bike/contact_geometry.h"
#include "bike/world.h"

using namespace contact_geometry;

namespace {

constexpr int WHEEL_TRIANGLES_KEPT = 72;    // triangles under a wheel kept between its two looks
constexpr int WHEEL_CELLS_KEPT = 64;        // cells under a wheel listed by the look at their corners
constexpr int WHEEL_CORNERS_SIDE = 8;       // samples a side of the square under a wheel kept for its cells
constexpr float SHAPE_CLEAR_MARGIN = 1.0f / 64; // ft: slack of the whole-shape ground test
constexpr float RIDER_DOWN_UP_Y = 0.17364818f;   // sin 10 degrees: the rider's up axis this near level is down
constexpr float WHEEL_SPHERE_SLACK = 1.0f / 256; // ft: slack of the wheel-against-sphere distance test
constexpr float PAIR_REACH_SLACK = 1.0f / 64;    // ft: slack of a part's test against a whole other bike

// ---------------------------------------------------------------------------
// [joints]
// ---------------------------------------------------------------------------
dJointID contact_joint(PhysicsWorld &w, dBodyID b1, dBodyID b2, const ContactHit &h, float mu, float k, float c,
                       const float *fdir) {
    dContact ct;
    memset(&ct, 0, sizeof ct);
    ct.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1;
    ct.surface.mu = mu;
    contact_soft(k, c, ct.surface.soft_erp, ct.surface.soft_cfm);
    for (int i = 0; i < 3; i++) {
        ct.geom.pos[i] = h.point[i];
        ct.geom.normal[i] = h.normal[i];
    }
    ct.geom.depth = h.depth;
    if (fdir) {
        ct.surface.mode |= dContactFDir1;
        for (int i = 0; i < 3; i++) ct.fdir1[i] = fdir[i];
    }
    return world_contact(w, ct, b1, b2);
}

// Visits the two triangles of every cell overlapped by the square
// centre +- reach in x and z.
template <class F> void cells_visit(const Terrain &t, float cx, float cz, float reach, F &&fn) {
    float cs = t.cell_size;
    int i0 = (int)floorf((cx - reach) / cs), i1 = (int)ceilf((cx + reach) / cs);
    int j0 = (int)floorf((cz - reach) / cs), j1 = (int)ceilf((cz + reach) / cs);
    for (int j = j0; j < j1; j++) {
        for (int i = i0; i < i1; i++) {
            TerrainTriangle tri[2];
            terrain_cell_triangles(t, i, j, tri);
            fn(tri[0]);
            fn(tri[1]);
        }
    }
}

// The cells cells_visit would visit for a wheel (centre C, ring R, tube
// r) that it can reach, in visiting order, and the highest of all their
// corners, found in one look at the corners. A ground cut finer than the
// list holds leaves it incomplete: the cells are then looked at again.
// Where the square under the wheel spans few enough samples, they are read
// once into `h` and the reached cells' triangles are made from there.
struct WheelCells {
    int i[WHEEL_CELLS_KEPT], j[WHEEL_CELLS_KEPT];
    int count;
    bool complete;
    float top;     // highest corner of every cell under the square, reached or not
    bool gridded;  // h holds the square's samples
    int i0, j0;    // sample (i0, j0) is h[0]
    int stride;    // samples a row of h
    float h[WHEEL_CORNERS_SIDE * WHEEL_CORNERS_SIDE];
};

template <class F> void wheel_cells_scan(const Terrain &t, V C, float R, float r, F &&fn) {
    float cs = t.cell_size, reach = R + r;
    int i0 = (int)floorf((C.x - reach) / cs), i1 = (int)ceilf((C.x + reach) / cs);
    int j0 = (int)floorf((C.z - reach) / cs), j1 = (int)ceilf((C.z + reach) / cs);
    for (int j = j0; j < j1; j++) {
        for (int i = i0; i < i1; i++) {
            float h00 = terrain_sample(t, i, j), h10 = terrain_sample(t, i + 1, j);
            float h01 = terrain_sample(t, i, j + 1), h11 = terrain_sample(t, i + 1, j + 1);
            float lo = min_number(min_number(h00, h10), min_number(h01, h11)), hi = max_number(max_number(h00, h10), max_number(h01, h11));
            bool clear = torus_cell_clear(C, R, r, (float)i * cs, (float)(i + 1) * cs, (float)j * cs,
                                          (float)(j + 1) * cs, lo, hi);
            fn(i, j, hi, clear);
        }
    }
}

void wheel_cells_keep(WheelCells &out, int i, int j, float hi, bool clear) {
    if (hi > out.top) out.top = hi;
    if (clear) return;
    if (out.count == WHEEL_CELLS_KEPT) {
        out.complete = false;
        return;
    }
    out.i[out.count] = i;
    out.j[out.count] = j;
    out.count++;
}

void wheel_cells_find(const Terrain &t, V C, float R, float r, WheelCells &out) {
    out.count = 0;
    out.complete = true;
    out.top = -INFINITY;
    out.gridded = false;
    float cs = t.cell_size, reach = R + r;
    int i0 = (int)floorf((C.x - reach) / cs), i1 = (int)ceilf((C.x + reach) / cs);
    int j0 = (int)floorf((C.z - reach) / cs), j1 = (int)ceilf((C.z + reach) / cs);
    int ni = i1 - i0, nj = j1 - j0;
    if (ni <= 0 || nj <= 0 || ni >= WHEEL_CORNERS_SIDE || nj >= WHEEL_CORNERS_SIDE) {
        wheel_cells_scan(t, C, R, r, [&](int i, int j, float hi, bool clear) { wheel_cells_keep(out, i, j, hi, clear); });
        return;
    }
    // The same cells, corners and test as wheel_cells_scan, each corner read
    // once and each row's and column's offset from the centre worked out once.
    out.gridded = true;
    out.i0 = i0;
    out.j0 = j0;
    out.stride = ni + 1;
    // Each row's neighbouring pairs give their lower and higher sample
    // once, for the cells above and below them.
    float pair_lo[WHEEL_CORNERS_SIDE * WHEEL_CORNERS_SIDE], pair_hi[WHEEL_CORNERS_SIDE * WHEEL_CORNERS_SIDE];
    for (int b = 0; b <= nj; b++) {
        float *row = &out.h[b * out.stride];
        for (int a = 0; a <= ni; a++) row[a] = terrain_sample(t, i0 + a, j0 + b);
        for (int a = 0; a < ni; a++) {
            pair_lo[b * out.stride + a] = min_number(row[a], row[a + 1]);
            pair_hi[b * out.stride + a] = max_number(row[a], row[a + 1]);
        }
    }
    float dx[WHEEL_CORNERS_SIDE], dz[WHEEL_CORNERS_SIDE];
    for (int a = 0; a < ni; a++) dx[a] = cell_span_offset((float)(i0 + a) * cs, (float)(i0 + a + 1) * cs, C.x);
    for (int b = 0; b < nj; b++) dz[b] = cell_span_offset((float)(j0 + b) * cs, (float)(j0 + b + 1) * cs, C.z);
    for (int b = 0; b < nj; b++) {
        int k = b * out.stride, n = k + out.stride;
        for (int a = 0; a < ni; a++) {
            float lo = min_number(pair_lo[k + a], pair_lo[n + a]), hi = max_number(pair_hi[k + a], pair_hi[n + a]);
            wheel_cells_keep(out, i0 + a, j0 + b, hi, torus_cell_clear_beside(C, R, r, dx[a], dz[b], lo, hi));
        }
    }
}

// terrain_cell_triangles from the samples a gridded WheelCells holds.
void wheel_cell_triangles(const Terrain &t, const WheelCells &cells, int i, int j, TerrainTriangle out[2]) {
    terrain_cell_split(t.cell_size, i, j,
                       [&](int a, int b) { return cells.h[(b - cells.j0) * cells.stride + (a - cells.i0)]; }, out);
}

// cells_visit for a wheel: cells whose box lies beyond the wheel's reach
// are passed over without making their triangles.
template <class F> void wheel_cells_visit(const Terrain &t, const WheelCells &cells, V C, float R, float r, F &&fn) {
    auto visit = [&](int i, int j) {
        TerrainTriangle tri[2];
        if (cells.gridded) wheel_cell_triangles(t, cells, i, j, tri);
        else terrain_cell_triangles(t, i, j, tri);
        fn(tri[0]);
        fn(tri[1]);
    };
    if (cells.complete) {
        for (int k = 0; k < cells.count; k++) visit(cells.i[k], cells.j[k]);
        return;
    }
    wheel_cells_scan(t, C, R, r, [&](int i, int j, float, bool clear) {
        if (!clear) visit(i, j);
    });
}

// Highest ground sample at the corners of the cells cells_visit would visit:
// no triangle of those cells rises above it.
// (Only compared against: where -0 and +0 tie for highest either may come.)
// The square's samples: columns i0..i1 and rows j0..j1.
struct SampleSquare {
    int i0, i1, j0, j1;
};

// Samples the square spans, counted without overflow.
long long square_samples(const SampleSquare &q) {
    return ((long long)q.i1 - q.i0 + 1) * ((long long)q.j1 - q.j0 + 1);
}

SampleSquare cells_square(const Terrain &t, float cx, float cz, float reach) {
    float cs = t.cell_size;
    return SampleSquare{(int)floorf((cx - reach) / cs), (int)ceilf((cx + reach) / cs), (int)floorf((cz - reach) / cs),
                        (int)ceilf((cz + reach) / cs)};
}

// Highest ground sample of columns i0..i1 and rows j0..j1 (a square of
// cells_square or several joined).
float samples_max_height(const Terrain &t, int i0, int i1, int j0, int j1) {
    const int last = t.samples - 1;
    if (i0 < 0 || i1 > last) {
        float top = -INFINITY;
        for (int j = j0; j <= j1; j++)
            for (int i = i0; i <= i1; i++) {
                float h = terrain_sample(t, i, j);
                if (h > top) top = h;
            }
        return top;
    }
    // The columns lie inside the grid: each row is one run of samples,
    // taken four at a time into four running highs.
    float t0 = -INFINITY, t1 = -INFINITY, t2 = -INFINITY, t3 = -INFINITY, rest = -INFINITY;
    int n = i1 - i0 + 1;
    for (int j = j0; j <= j1; j++) {
        const float *row = &t.heights[(j < 0 ? 0 : (j > last ? last : j)) * t.samples + i0];
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            t0 = row[i] > t0 ? row[i] : t0;
            t1 = row[i + 1] > t1 ? row[i + 1] : t1;
            t2 = row[i + 2] > t2 ? row[i + 2] : t2;
            t3 = row[i + 3] > t3 ? row[i + 3] : t3;
        }
        for (; i < n; i++) rest = row[i] > rest ? row[i] : rest;
    }
    t0 = t0 > t1 ? t0 : t1;
    t2 = t2 > t3 ? t2 : t3;
    t0 = t0 > t2 ? t0 : t2;
    return t0 > rest ? t0 : rest;
}

float cells_max_height(const Terrain &t, float cx, float cz, float reach) {
    SampleSquare q = cells_square(t, cx, cz, reach);
    return samples_max_height(t, q.i0, q.i1, q.j0, q.j1);
}

void body_axis_x(dBodyID body, float out[3]) {
    const dReal *R = dBodyGetRotation(body);
    out[0] = (float)R[0];
    out[1] = (float)R[4];
    out[2] = (float)R[8];
}

void body_speed_at(dBodyID body, const float p[3], V &out) {
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    out = V{(float)v[0], (float)v[1], (float)v[2]};
}

float body_speed(dBodyID body) {
    const dReal *v = dBodyGetLinearVel(body);
    return (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// ---------------------------------------------------------------------------
// [spheres]
// ---------------------------------------------------------------------------
struct SphereRef {
    V c;               // world centre
    float r, mu, k, damp;
};

// One pair of spheres; mode 0 joint, 1 explicit force, -1 report only.
bool sphere_pair_contact(PhysicsWorld &w, const SphereRef &s1, dBodyID b1, const SphereRef &s2, dBodyID b2,
                         int mode, ContactHit *hit_out) {
    V d = s2.c - s1.c;
    // Apart along one axis by the two radii is apart (the length is never
    // below one of its components, rounding included): no root to take.
    float both = s1.r + s2.r;
    if (fabsf(d.x) >= both || fabsf(d.y) >= both || fabsf(d.z) >= both) return false;
    float dist = length(d);
    if (dist >= both) return false;
    ContactHit h = no_hit();
    h.depth = s1.r + s2.r - dist;
    // Concentric spheres have no direction between them; push along +y.
    V n = dist > 0 ? d * (1.0f / dist) : V{0, 1, 0};
    vec3_put(h.normal, n);
    vec3_put(h.point, s1.c + n * (s1.r - h.depth / 2));
    float mu = s1.mu < s2.mu ? s1.mu : s2.mu;
    float k = s1.k < s2.k ? s1.k : s2.k;
    float c = s1.damp < s2.damp ? s1.damp : s2.damp;
    if (hit_out) *hit_out = h;
    if (mode == 0) {
        contact_joint(w, b2, b1, h, mu, k, c, nullptr);
    } else if (mode == 1) {
        V w1{0, 0, 0}, w2{0, 0, 0};
        if (b1) body_speed_at(b1, h.point, w1);
        if (b2) body_speed_at(b2, h.point, w2);
        float f = dot(w1 - w2, n) * c + h.depth * k;
        // A contact only pushes. Where the spheres part faster than the
        // overlap springs them apart the damping term turns negative, and a
        // pull there holds two tangled bikes locked together for minutes.
        if (f < 0) f = 0;
        if (f > 1000) f = 1000;
        if (b2 && dBodyIsEnabled(b2)) dBodyAddForceAtPos(b2, f * n.x, f * n.y, f * n.z, h.point[0], h.point[1], h.point[2]);
        if (b1 && dBodyIsEnabled(b1))
            dBodyAddForceAtPos(b1, -f * n.x, -f * n.y, -f * n.z, h.point[0], h.point[1], h.point[2]);
    }
    return true;
}

// Where a part of a bike collides with others: as a shape, or (wheels of
// the bike taking the first role) as a torus.
struct PartRef {
    dBodyID body;
    V centre;              // the body's position
    BikeShape *shape;      // world centres placed by part_against on first need
    bool is_wheel;         // collide as a torus (first role only)
    WheelContact *wheel;
    bool placed;           // the shape's world centres are current
};

void shape_update(BikeShape &s, dBodyID body) {
    const dReal *p = dBodyGetPosition(body);
    const dReal *R = dBodyGetRotation(body);
    for (int i = 0; i < s.count; i++) {
        BikeSphere &sp = s.spheres[i];
        for (int r = 0; r < 3; r++)
            sp.world[r] = (float)(R[r * 4 + 0] * sp.centre[0] + R[r * 4 + 1] * sp.centre[1] +
                                  R[r * 4 + 2] * sp.centre[2] + p[r]);
    }
}

SphereRef sphere_ref(const BikeSphere &s) { return SphereRef{vec3(s.world), s.radius, s.friction, s.stiffness, s.damping}; }

// Anything providing world spheres: a bike shape or a track object.
struct OtherShape {
    dBodyID body;
    const BikeShape *bike;                               // either this
    const SceneryShape *object;                          // or this, with its placement
    const float *position;
    const float *rotation;                               // row-major 3 x 3
    float bounding_radius;
    BikeShape *place;                                    // a bike shape placed on first need,
    bool *placed;                                        // when this is still false
    V body_centre;                                       // a bike part's body position
    void ready() const {
        if (placed && !*placed) shape_update(*place, body);
        if (placed) *placed = true;
    }
    int count() const { return bike ? bike->count : object->sphere_count; }
    SphereRef sphere(int i) const {
        if (bike) return sphere_ref(bike->spheres[i]);
        const ShapeSphere &s = object->spheres[i];
        V c{0, 0, 0};
        const float *M = rotation;
        c.x = M[0] * s.centre[0] + M[1] * s.centre[1] + M[2] * s.centre[2] + position[0];
        c.y = M[3] * s.centre[0] + M[4] * s.centre[1] + M[5] * s.centre[2] + position[1];
        c.z = M[6] * s.centre[0] + M[7] * s.centre[1] + M[8] * s.centre[2] + position[2];
        return SphereRef{c, s.radius, s.friction, s.stiffness, s.damping};
    }
    V origin() const { return bike ? body_centre : vec3(position); }
};

// length(d) >= X, the reach tests' answer, without the root when d lies
// clearly further: the float root is rounded to nearest, so it reaches the
// float X whenever the exact one does, that is whenever the squared length
// reaches X squared (exact in double).
bool reach_apart(V d, float X) {
    float d2 = length2(d);
    return (double)d2 >= (double)X * X || std::sqrt(d2) >= X;
}

// A part of bike A against one other shape; true when they touched.
bool part_against(PhysicsWorld &w, PartRef &part, const OtherShape &other, int mode) {
    if (other.count() <= 0) return false;
    V pc = part.centre;
    V oc = other.origin();
    bool touched = false;
    if (part.is_wheel) {
        WheelContact &wc = *part.wheel;
        if (reach_apart(pc - oc, wc.ring_radius + wc.tube_radius + other.bounding_radius)) return false;
        other.ready();
        float axle[3];
        body_axis_x(part.body, axle);
        V a = vec3(axle);
        ContactHit deepest = no_hit();
        for (int i = 0; i < other.count(); i++) {
            SphereRef s = other.sphere(i);
            // The wheel's sphere sits on the core circle, R from the centre:
            // a sphere further than R + its radius + the tube's from the
            // centre cannot reach it (a little slack covers rounding).
            float clear = wc.ring_radius + wc.tube_radius + s.r + WHEEL_SPHERE_SLACK;
            if (length2(s.c - pc) > clear * clear) continue;
            SphereRef ws{nearest_on_circle(pc, a, wc.ring_radius, s.c), wc.tube_radius, 1.0f, 25000.0f, 2500.0f};
            ContactHit h;
            if (sphere_pair_contact(w, ws, part.body, s, other.body, mode, &h)) {
                touched = true;
                if (h.depth > deepest.depth) deepest = h;
            }
        }
        if (touched && wc.depth <= 0) {
            // The ground did not touch this wheel: the deepest object contact
            // stands in for it, its normal pointing toward the wheel.
            vec3_put(wc.point, vec3(deepest.point));
            vec3_put(wc.normal, vec3(deepest.normal) * -1.0f);
            wc.depth = deepest.depth;
            V slip;
            body_speed_at(part.body, wc.point, slip);
            vec3_put(wc.slip, slip);
        }
        return touched;
    }
    if (!part.shape || part.shape->count <= 0) return false;
    if (reach_apart(pc - oc, part.shape->bounding_radius + other.bounding_radius)) return false;
    if (!part.placed) shape_update(*part.shape, part.body);
    part.placed = true;
    other.ready();
    for (int i = 0; i < part.shape->count; i++) {
        SphereRef s1 = sphere_ref(part.shape->spheres[i]);
        for (int j = 0; j < other.count(); j++)
            if (sphere_pair_contact(w, s1, part.body, other.sphere(j), other.body, mode, nullptr)) touched = true;
    }
    return touched;
}

// Parts in the order they are tested, with their bit.
const int PART_ORDER[BIKE_BODIES] = {BodyFrontWheel, BodyRearWheel, BodyFrame, BodyForkUpper,
                                     BodyForkLower, BodySwingarm, BodyRider};
int part_bit(int body) {
    switch (body) {
    case BodyFrame: return PartFrame;
    case BodyFrontWheel: return PartFrontWheel;
    case BodyRearWheel: return PartRearWheel;
    case BodyForkUpper: return PartForkUpper;
    case BodyForkLower: return PartForkLower;
    case BodySwingarm: return PartSwingarm;
    default: return PartRider;
    }
}

PartRef part_ref(BikeState &b, int body) {
    PartRef p;
    p.body = b.body[body];
    const dReal *q = dBodyGetPosition(p.body);
    p.centre = V{(float)q[0], (float)q[1], (float)q[2]};
    p.shape = &b.shape[body];
    p.is_wheel = body == BodyFrontWheel || body == BodyRearWheel;
    p.wheel = body == BodyFrontWheel ? &b.wheel[0] : (body == BodyRearWheel ? &b.wheel[1] : nullptr);
    p.placed = false;
    return p;
}

// The rider is down: his body's up axis lies within 10 degrees of level or
// points below it. Only upside down would count otherwise, and a bike lying
// on its side with the rider's shape on the ground would drive along on its
// rear wheel, never crashed and never getting up.
bool rider_down(const BikeState &b) {
    const dReal *R = dBodyGetRotation(b.body[BodyRider]);
    return R[5] < RIDER_DOWN_UP_Y; // y component of the body's y axis
}

} // namespace

// ---------------------------------------------------------------------------
// [ground]
// ---------------------------------------------------------------------------
bool wheel_ground_contact(BikeState &b, const Terrain &t, int wheel, float friction_multiplier) {
    WheelContact &w = b.wheel[wheel];
    const dReal *cp = dBodyGetPosition(w.body);
    float centre[3] = {(float)cp[0], (float)cp[1], (float)cp[2]};
    float axle[3];
    body_axis_x(w.body, axle);
    ContactHit best = no_hit();
    // A wheel whose lowest possible point clears every ground sample under
    // it touches nothing.
    float reach = w.ring_radius + w.tube_radius;
    WheelCells cells;
    wheel_cells_find(t, vec3(centre), w.ring_radius, w.tube_radius, cells);
    if (centre[1] - reach >= cells.top) {
        w.depth = 0;
        return false;
    }
    // A first look with the cheap cases alone gives a depth that the costly
    // general case must exceed to matter; the full pass then skips the
    // triangles that cannot. (Only an exact tie with that depth, where both
    // describe the same touch, can keep a different one of the two.)
    // The first look keeps what it worked out per triangle, so the full
    // pass only adds the general case where it is needed; a ground too
    // finely cut to keep them all is simply visited twice.
    V C = vec3(centre), a = vec3(axle);
    float R = w.ring_radius, r = w.tube_radius;
    TorusTriangle kept[WHEEL_TRIANGLES_KEPT];
    int kept_count = 0;
    bool all_kept = true;
    float cheap = 0;
    wheel_cells_visit(t, cells, C, R, r, [&](const TerrainTriangle &tri) {
        if (torus_triangle_clear(C, a, R, r, tri)) return;
        // Prepared where it is kept, when there is room.
        TorusTriangle spare;
        bool room = kept_count < WHEEL_TRIANGLES_KEPT;
        TorusTriangle &p = room ? kept[kept_count] : spare;
        torus_prepare(C, a, R, r, tri, p);
        ContactHit h = torus_finish(p, C, a, R, r, true, 0.0f);
        if (h.depth > cheap) cheap = h.depth;
        if (room) kept_count++;
        else all_kept = false;
    });
    if (all_kept) {
        for (int k = 0; k < kept_count; k++) {
            float beat = best.depth > cheap ? best.depth : cheap;
            ContactHit h = torus_finish(kept[k], C, a, R, r, false, beat);
            if (h.depth > best.depth) best = h;
        }
    } else {
        wheel_cells_visit(t, cells, C, R, r, [&](const TerrainTriangle &tri) {
            if (torus_triangle_clear(C, a, R, r, tri)) return;
            float beat = best.depth > cheap ? best.depth : cheap;
            ContactHit h = torus_triangle_depth(centre, axle, R, r, tri, false, beat);
            if (h.depth > best.depth) best = h;
        });
    }
    if (!(best.depth > 0)) {
        w.depth = 0;
        return false;
    }
    contact_normal_fixup(best.normal);
    memcpy(w.point, best.point, sizeof w.point);
    memcpy(w.normal, best.normal, sizeof w.normal);
    w.depth = best.depth;
    V slip;
    body_speed_at(w.body, w.point, slip);
    vec3_put(w.slip, slip);

    const SurfaceType &surface = terrain_surface_at(t, w.point[0], w.point[2]);
    float mu = surface_friction(surface, length(slip)) * friction_multiplier;
    float k, c;
    wheel_contact_spring(best.depth, w.tube_radius, k, c);
    V n = vec3(w.normal);
    V dir = cross(n, slip);
    if (length2(dir) < 1.0f / 1024) dir = cross(n, vec3(axle));
    float dl = length(dir);
    float fdir[3];
    vec3_put(fdir, dl > 0 ? dir * (1.0f / dl) : dir);
    dJointID j = contact_joint(*b.world, w.body, 0, best, mu, k, c, dl > 0 ? fdir : nullptr);
    dJointSetFeedback(j, &w.feedback);

    // Rolling resistance along the ground; below 1 ft/s it fades with speed.
    const dReal *lv = dBodyGetLinearVel(w.body);
    V v{(float)lv[0], (float)lv[1], (float)lv[2]};
    v = v - n * dot(v, n);
    float speed = length(v);
    float q = best.depth / w.tube_radius;
    if (q > 1) q = 1;
    float resist = surface_rolling_resistance(surface, speed, q);
    if (speed > 1) v = v * (1.0f / speed);
    dBodyAddForce(w.body, -resist * v.x, -resist * v.y, -resist * v.z);
    return true;
}

bool wheel_ground_probe(const Terrain &t, WheelContact &w) {
    const dReal *cp = dBodyGetPosition(w.body);
    float centre[3] = {(float)cp[0], (float)cp[1], (float)cp[2]};
    float axle[3];
    body_axis_x(w.body, axle);
    float reach = w.ring_radius + w.tube_radius, cs = t.cell_size;
    int i0 = (int)floorf((centre[0] - reach) / cs), i1 = (int)ceilf((centre[0] + reach) / cs);
    int j0 = (int)floorf((centre[2] - reach) / cs), j1 = (int)ceilf((centre[2] + reach) / cs);
    int ni = i1 - i0, nj = j1 - j0;
    // From the middle outward: the middle index, then next higher, next lower.
    auto order = [](int n, int k) {
        int mid = (n - 1) / 2;
        if (k == 0) return mid;
        int step = (k + 1) / 2;
        return k % 2 == 1 ? mid + step : mid - step;
    };
    for (int kj = 0; kj < 2 * nj + 1; kj++) {
        int j = order(nj, kj);
        if (j < 0 || j >= nj) continue;
        for (int ki = 0; ki < 2 * ni + 1; ki++) {
            int i = order(ni, ki);
            if (i < 0 || i >= ni) continue;
            TerrainTriangle tri[2];
            terrain_cell_triangles(t, i0 + i, j0 + j, tri);
            for (int s = 0; s < 2; s++) {
                ContactHit h = torus_triangle_depth(centre, axle, w.ring_radius, w.tube_radius, tri[s], true);
                if (h.depth > 0) {
                    contact_normal_fixup(h.normal);
                    memcpy(w.point, h.point, sizeof w.point);
                    memcpy(w.normal, h.normal, sizeof w.normal);
                    w.depth = h.depth;
                    return true;
                }
            }
        }
    }
    return false;
}

namespace {
// sphere_ground_contacts for a shape whose whole square's highest ground
// sample is `shape_top`: a sphere lies inside that square (the shape's
// bound covers each sphere's reach from the body, with the margin), so one
// whose lowest point clears it clears the ground under its own square too,
// and is passed over without looking at that square.
bool shape_ground_contacts(BikeState *b, BikeShape &s, dBodyID body, const Terrain &t, float shape_top) {
    bool any = false;
    for (int i = 0; i < s.count; i++) {
        BikeSphere &sp = s.spheres[i];
        if (sp.world[1] - sp.radius >= shape_top) continue;
        if (sp.world[1] - sp.radius >= cells_max_height(t, sp.world[0], sp.world[2], sp.radius)) continue;
        ContactHit best = no_hit();
        cells_visit(t, sp.world[0], sp.world[2], sp.radius, [&](const TerrainTriangle &tri) {
            ContactHit h = sphere_triangle_depth(sp.world, sp.radius, tri);
            if (h.depth > best.depth) best = h;
        });
        if (!(best.depth > 0)) continue;
        any = true;
        if (body && b) {
            contact_normal_fixup(best.normal);
            contact_joint(*b->world, body, 0, best, sp.friction, 2500, 250, nullptr);
        }
    }
    return any;
}
} // namespace

bool sphere_ground_contacts(BikeState *b, BikeShape &s, dBodyID body, const Terrain &t) {
    return shape_ground_contacts(b, s, body, t, INFINITY);
}

bool bike_ground_contacts(BikeState &b) {
    const Terrain *t = b.world->terrain;
    if (!t || t->samples <= 0) {
        b.wheel[0].depth = b.wheel[1].depth = 0;
        return false;
    }
    float mult = b.control.assist.arcade ? arcade_grip(bike_lean_angle(b.body[BodyFrame])) : 1.0f;
    bool any = wheel_ground_contact(b, *t, 0, mult);
    any = wheel_ground_contact(b, *t, 1, mult) || any;
    static const int shaped[5] = {BodyFrame, BodyForkUpper, BodyForkLower, BodySwingarm, BodyRider};
    // A shape whose whole bounding sphere clears the ground under it cannot
    // have a sphere touching: skip the sphere-by-sphere test. The margin
    // covers single-precision rounding of the centres, so the skip never
    // drops a contact the full test would find. Its spheres are then not
    // placed either: the object and bike passes place what they test
    // themselves. The squares of all the shapes are joined first: a shape
    // clearing the highest sample of the joined square clears its own, and
    // most shapes of a riding bike do, with one look at the ground for all.
    // Shapes far apart (a thrown rider, a broken bike) would join into more
    // samples than their own squares hold: then each looks at its own.
    float low[5];
    SampleSquare square[5], all{0, -1, 0, -1};
    long long own_samples = 0;
    for (int k = 0; k < 5; k++) {
        const BikeShape &s = b.shape[shaped[k]];
        if (s.count <= 0) continue;
        const dReal *p = dBodyGetPosition(b.body[shaped[k]]);
        float bound = s.bounding_radius + SHAPE_CLEAR_MARGIN;
        low[k] = (float)p[1] - bound;
        square[k] = cells_square(*t, (float)p[0], (float)p[2], bound);
        own_samples += square_samples(square[k]);
        if (all.i1 < all.i0) {
            all = square[k];
            continue;
        }
        all.i0 = square[k].i0 < all.i0 ? square[k].i0 : all.i0;
        all.i1 = square[k].i1 > all.i1 ? square[k].i1 : all.i1;
        all.j0 = square[k].j0 < all.j0 ? square[k].j0 : all.j0;
        all.j1 = square[k].j1 > all.j1 ? square[k].j1 : all.j1;
    }
    bool joined = all.i0 <= all.i1 && square_samples(all) <= own_samples;
    float all_top = joined ? samples_max_height(*t, all.i0, all.i1, all.j0, all.j1) : INFINITY;
    bool rider_touched = false;
    for (int k = 0; k < 5; k++) {
        BikeShape &s = b.shape[shaped[k]];
        if (s.count <= 0) continue;
        if (low[k] >= all_top) continue;
        float top = samples_max_height(*t, square[k].i0, square[k].i1, square[k].j0, square[k].j1);
        if (low[k] >= top) continue;
        shape_update(s, b.body[shaped[k]]);
        bool touched = shape_ground_contacts(&b, s, b.body[shaped[k]], *t, top);
        if (shaped[k] == BodyRider) rider_touched = touched;
        any = any || touched;
    }
    if (rider_touched && rider_down(b) && body_speed(b.body[BodyRider]) > 5 && b.rider_mounted &&
        b.control.fall_timer <= 0)
        rider_fall_start(b);
    if (any && b.settled == 0) b.settled = 1;
    return any;
}

// ---------------------------------------------------------------------------
// [spheres]
// ---------------------------------------------------------------------------
int bike_object_contacts(BikeState &b, const SceneryShape &shape, const float position[3], const float rotation[9],
                         dBodyID object_body) {
    OtherShape other{object_body, nullptr, &shape, position, rotation, shape.bounding_radius, nullptr, nullptr, V{0, 0, 0}};
    int bits = 0;
    for (int k = 0; k < BIKE_BODIES; k++) {
        int body = PART_ORDER[k];
        PartRef part = part_ref(b, body);
        if (part_against(*b.world, part, other, 0)) bits |= part_bit(body);
    }
    if ((bits & PartRider) && b.rider_mounted && b.control.fall_timer <= 0) {
        const dReal *v = dBodyGetLinearVel(b.body[BodyRider]);
        V rel{(float)v[0], (float)v[1], (float)v[2]};
        if (object_body) {
            const dReal *o = dBodyGetLinearVel(object_body);
            rel = rel - V{(float)o[0], (float)o[1], (float)o[2]};
        }
        if (length2(rel) > 400) rider_fall_start(b);
    }
    return bits;
}

int bike_track_objects(BikeState &b) {
    const Track *track = b.world->track;
    if (!track) return 0;
    const Scenery &s = track->scenery;
    const ContactGrid &g = s.contact;
    if (!g.items || s.object_count <= 0) return 0;
    float extent = track->terrain.extent;
    const dReal *p = dBodyGetPosition(b.body[BodyFrame]);
    // Every part's test needs the part within its reach plus the object's
    // bounding radius; each part lies within `reach` of the frame less its
    // own reach, so an object further from the frame than that plus its
    // radius (and a foot of slack for rounding) touches no part.
    V frame{(float)p[0], (float)p[1], (float)p[2]};
    float reach = 0;
    bool sure = true; // every body is finite
    for (int k = 0; k < BIKE_BODIES; k++) {
        const dReal *q = dBodyGetPosition(b.body[k]);
        float own = b.shape[k].bounding_radius;
        if (k == BodyFrontWheel || k == BodyRearWheel) {
            const WheelContact &w = b.wheel[k == BodyFrontWheel ? 0 : 1];
            own = w.ring_radius + w.tube_radius;
        }
        float d = length(V{(float)q[0], (float)q[1], (float)q[2]} - frame) + own;
        if (!std::isfinite(d)) sure = false;
        else if (d > reach) reach = d;
    }
    reach += 1.0f;
    // An object within reach has its square across the cells under
    // [frame - reach, frame + reach]; a bike that is not all finite looks
    // at every object under the 6 ft its bodies normally stay within.
    constexpr float BIKE_REACH = 6.0f;
    float window = sure ? reach : BIKE_REACH;
    int c0 = contact_grid_cell((float)p[0] - window, g.x0, g.cell, g.cols);
    int c1 = contact_grid_cell((float)p[0] + window, g.x0, g.cell, g.cols);
    int r0 = contact_grid_cell((float)p[2] - window, g.z0, g.cell, g.rows);
    int r1 = contact_grid_cell((float)p[2] + window, g.z0, g.cell, g.rows);
    // The objects are tested in the order of the 8 x 8 object grid's cells
    // under the bike's 6 ft, first cell first and by index within a cell,
    // each where it first appears: contacts go to the world in that order.
    int grid_c0 = object_grid_cell((float)p[0] - BIKE_REACH, extent);
    int grid_r0 = object_grid_cell((float)p[2] - BIKE_REACH, extent);
    auto order = [&](const ObjectReach &q) {
        int row = q.grid_row > grid_r0 ? q.grid_row : grid_r0, col = q.grid_col > grid_c0 ? q.grid_col : grid_c0;
        return (long long)(row * OBJECT_GRID + col) << 32 | (long long)q.object;
    };
    // Few objects are within reach of a bike at once: each round looks over
    // the neighbourhood for the next in order and tests it, until none is left.
    int bits = 0;
    long long last = -1;
    for (;;) {
        const ObjectReach *next = nullptr;
        long long next_key = 0;
        for (int r = r0; r <= r1; r++) {
            for (int c = c0; c <= c1; c++) {
                int cell = r * g.cols + c;
                for (int i = g.first[cell]; i < g.first[cell + 1]; i++) {
                    const ObjectReach &q = g.items[i];
                    // An object is looked at in the first cell of the
                    // neighbourhood that lists it.
                    if (r != (q.row > r0 ? q.row : r0) || c != (q.col > c0 ? q.col : c0)) continue;
                    if (sure && reach_apart(vec3(q.position) - frame, reach + q.radius)) continue;
                    long long key = order(q);
                    if (key > last && (!next || key < next_key)) {
                        next = &q;
                        next_key = key;
                    }
                }
            }
        }
        if (!next) break;
        last = next_key;
        const SceneryObject &obj = s.objects[next->object];
        bits |= bike_object_contacts(b, s.shapes[obj.shape], obj.position, obj.rotation, 0);
    }
    return bits;
}

void bike_bike_contacts(BikeState &a, BikeState &b, bool only_forces) {
    int mode = (only_forces || a.bike_contact_this_step || b.bike_contact_this_step) ? 1 : 0;
    int b_bits = 0;
    bool a_front = false;
    // The other bike's spheres are placed at most once for the whole pair,
    // when a part of this bike first comes near them: nothing in the pair
    // test moves a body.
    bool b_placed[BIKE_BODIES] = {};
    // The whole of the other bike lies within `b_reach` of its frame: a
    // part further than that and its own reach (and a little slack for
    // rounding) from the frame meets none of its parts.
    // The other bike's body positions are read once for the pair.
    V b_at[BIKE_BODIES];
    for (int m = 0; m < BIKE_BODIES; m++) {
        const dReal *q = dBodyGetPosition(b.body[m]);
        b_at[m] = V{(float)q[0], (float)q[1], (float)q[2]};
    }
    V b_frame = b_at[BodyFrame];
    float b_reach = 0;
    for (int m = 0; m < BIKE_BODIES; m++) {
        if (b.shape[m].count <= 0) continue;
        float d = length(b_at[m] - b_frame) + b.shape[m].bounding_radius;
        if (d > b_reach) b_reach = d;
    }
    for (int k = 0; k < BIKE_BODIES; k++) {
        int pa = PART_ORDER[k];
        if (a.shape[pa].count <= 0) continue;
        PartRef part = part_ref(a, pa);
        float own = part.is_wheel ? part.wheel->ring_radius + part.wheel->tube_radius : part.shape->bounding_radius;
        float apart = own + b_reach + PAIR_REACH_SLACK;
        if (length2(part.centre - b_frame) > apart * apart) continue;
        for (int m = 0; m < BIKE_BODIES; m++) {
            int pb = PART_ORDER[m];
            BikeShape &sb = b.shape[pb];
            if (sb.count <= 0) continue;
            // part_against's own first test, here to spare the call: most
            // part pairs of two bikes side by side lie beyond it.
            if (reach_apart(part.centre - b_at[pb], own + sb.bounding_radius)) continue;
            OtherShape other{b.body[pb], &sb, nullptr, nullptr, nullptr, sb.bounding_radius, &sb, &b_placed[pb], b_at[pb]};
            if (part_against(*a.world, part, other, mode)) {
                b_bits |= part_bit(pb);
                if (pa == BodyFrontWheel || pa == BodyForkLower) a_front = true;
            }
        }
    }
    if (!b_bits) return;
    bool b_front = (b_bits & (PartFrontWheel | PartForkLower)) != 0;
    float va = bike_speed(a), vb = bike_speed(b);
    auto bump = [](BikeState &hit, float hit_speed, BikeState &hitter, float hitter_speed) {
        // The bike that is run into, riding at 5 ft/s or more, pushes back
        // on a front end arriving at 10 ft/s or more.
        if (hit.rider_mounted && hit.control.fall_timer <= 0 && lrintf(hit_speed * hit_speed) >= 25 &&
            hitter_speed >= 10 && hitter.bump_timer < 256)
            hitter.bump_timer = 256;
    };
    if (b_front && !a_front) bump(a, va, b, vb);
    else if (a_front && !b_front) bump(b, vb, a, va);
    else if (a_front && b_front) {
        if (va >= 10 && a.bump_timer < 192) a.bump_timer = 192;
        if (vb >= 10 && b.bump_timer < 192) b.bump_timer = 192;
    }
    // The AI riders forget their current line when they are bumped; they
    // see it as last_contact_tick reaching the current tick.
    int tick = a.world->tick;
    BikeState *both[2] = {&a, &b};
    for (BikeState *x : both) {
        x->last_contact_tick = tick;
        if (x->first_contact_tick == -1) x->first_contact_tick = tick;
        x->bike_contact_this_step = true;
    }
}
