// The model-building toolkit and the shared texture helpers.
//
// Sections:
//   [vectors] [atlas] [shapes] [finish] [images]
#include "tools/datagen/art_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

// ---------------------------------------------------------------------------
// [vectors]
// ---------------------------------------------------------------------------
float art_dot(ArtVec a, ArtVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed cross product: crossing {1,0,0} with {0,1,0} gives {0,0,1}.
ArtVec art_cross(ArtVec a, ArtVec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float art_length(ArtVec a) { return std::sqrt(art_dot(a, a)); }
// A vector shorter than 1e-12 returns +y instead of dividing by a near-zero length, so callers
// always get a finite direction.
ArtVec art_unit(ArtVec a) {
    float l = art_length(a);
    return l > 1e-12f ? a * (1.0f / l) : ArtVec{0, 1, 0};
}
// t = 0 gives a and t = 1 gives b; values outside that range extrapolate.
ArtVec art_lerp(ArtVec a, ArtVec b, float t) { return a + (b - a) * t; }

static const float TWO_PI = 6.28318530718f;

// Appends one vertex, whose index is the vertex count before the call. The normal is unit-scaled
// here, so callers may pass unnormalised normals, as the sweep and blob builders do.
static void put(MediaSubMesh &m, ArtVec p, ArtVec n, const float uv[2]) {
    MediaVertex v;
    v.position[0] = p.x;
    v.position[1] = p.y;
    v.position[2] = p.z;
    n = art_unit(n);
    v.normal[0] = n.x;
    v.normal[1] = n.y;
    v.normal[2] = n.z;
    v.uv[0] = uv[0];
    v.uv[1] = uv[1];
    m.vertices.push_back(v);
}

// Splits the quad into (a,b,c) and (a,c,d), so the winding follows the order the corners are
// given.
static void quad(MediaSubMesh &m, int a, int b, int c, int d) {
    for (int k : {a, b, c, a, c, d}) m.triangles.push_back(k);
}

// Quads between `rows` rings of sides + 1 vertices each, from `first`.
static void grid(MediaSubMesh &m, int first, int rows, int sides) {
    // Each ring repeats its first vertex at s = sides, with u = 1 instead of 0, so the texture
    // seam has its own vertices. For example, sides 4 and rows 3 use 15 vertices and make 8 quads.
    const int row = sides + 1;
    for (int i = 0; i + 1 < rows; i++)
        for (int s = 0; s < sides; s++) {
            int p = first + i * row + s;
            quad(m, p, p + 1, p + row + 1, p + row);
        }
}

// ---------------------------------------------------------------------------
// [atlas]
// ---------------------------------------------------------------------------
void art_uv(const ArtRegion &r, float s, float t, float uv[2]) {
    // Half a pixel inside the rectangle, so filtering never reaches a neighbour.
    float x = r.x0 + 0.5f + (r.x1 - r.x0 - 1.0f) * s;
    float y = r.y0 + 0.5f + (r.y1 - r.y0 - 1.0f) * t;
    // The half-pixel inset makes s and t pick pixel centres. For example, with x0 = 0, x1 = 64 and
    // width 256, s = 0 gives u = 0.5/256 and s = 1 gives u = 63.5/256. The v coordinate is flipped
    // because image rows run downward, so t = 0 (the region's top row) gives v near 1.
    uv[0] = x / r.width;
    uv[1] = 1.0f - y / r.height;
}

// The one-pixel rectangle around the region's centre has x1 - x0 - 1 = 0, so art_uv maps every s
// and t to that centre. For a region spanning 0..64, every s lands on u = 32/width. This gives
// caps and panel edges a single flat colour.
ArtRegion art_swatch(const ArtRegion &r) {
    float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;
    return {cx - 0.5f, cy - 0.5f, cx + 0.5f, cy + 0.5f, r.width, r.height};
}

// ---------------------------------------------------------------------------
// [shapes]
// ---------------------------------------------------------------------------
void art_lathe(MediaSubMesh &m, ArtVec base, ArtVec axis, ArtVec ref, const std::vector<float> &radius,
               const std::vector<float> &along, int sides, const ArtRegion &r) {
    // Builds an orthonormal frame. ref need not be perpendicular to the axis; only its component
    // across the axis is kept, and it fixes where angle 0 of each ring lies.
    ArtVec a = art_unit(axis);
    ArtVec e1 = art_unit(ref - a * art_dot(ref, a));
    ArtVec e2 = art_cross(a, e1);
    // along must hold at least as many entries as radius; each profile entry becomes one ring of
    // sides + 1 vertices.
    const int n = (int)radius.size();
    const int first = (int)m.vertices.size();
    for (int i = 0; i < n; i++) {
        // Profile slope for the normal: across the neighbours.
        int i0 = std::max(i - 1, 0), i1 = std::min(i + 1, n - 1);
        float dr = radius[i1] - radius[i0], dh = along[i1] - along[i0];
        for (int s = 0; s <= sides; s++) {
            float ang = TWO_PI * (float)s / (float)sides;
            ArtVec out = e1 * std::cos(ang) + e2 * std::sin(ang);
            ArtVec p = base + a * along[i] + out * radius[i];
            // The profile tangent is (dr, dh) in (out, axis); its normal (dh, -dr).
            ArtVec nrm = out * dh - a * dr;
            // When both differences are zero, the radial direction is used. Otherwise, radius
            // {0,1} at along {0,0} gives dr = 1 and dh = 0, so the normal is -axis, a disc facing
            // back along the axis; a straight wall gives a purely radial normal.
            if (std::fabs(dh) < 1e-9f && std::fabs(dr) < 1e-9f) nrm = out;
            float uv[2];
            // t runs from 0 at the first ring to 1 at the last; a single ring uses 0 to avoid
            // dividing by zero.
            art_uv(r, (float)s / (float)sides, n > 1 ? (float)i / (float)(n - 1) : 0.0f, uv);
            put(m, p, nrm, uv);
        }
    }
    grid(m, first, n, sides);
}

// across and up are per-point half-extents of an elliptical cross-section and need one entry per
// path point. A path of fewer than two points adds nothing.
void art_sweep(MediaSubMesh &m, const std::vector<ArtVec> &path, const std::vector<float> &across,
               const std::vector<float> &up, ArtVec up_hint, int sides, bool caps, const ArtRegion &r) {
    const int n = (int)path.size();
    if (n < 2) return;
    const int first = (int)m.vertices.size();
    ArtVec prev_up = art_unit(up_hint);
    std::vector<ArtVec> sides_of(n), ups_of(n), tangents(n);
    float total = 0;
    std::vector<float> dist(n, 0.0f);
    // Cumulative arc length drives the v coordinate. Points (0,0,0), (3,0,0), (3,4,0) give dist 0,
    // 3, 7 and total 7.
    for (int i = 1; i < n; i++) dist[i] = total += art_length(path[i] - path[i - 1]);
    for (int i = 0; i < n; i++) {
        // The tangent comes from the neighbouring points, one-sided at the ends.
        ArtVec t = art_unit(path[std::min(i + 1, n - 1)] - path[std::max(i - 1, 0)]);
        // Carry the up direction along (parallel transport), so the section
        // does not twist.
        ArtVec u = prev_up - t * art_dot(prev_up, t);
        // If the carried up direction is parallel to the tangent, nothing is left after
        // projection, so a perpendicular is taken from the x axis, then from the z axis.
        if (art_length(u) < 1e-4f) u = art_cross(t, ArtVec{1, 0, 0});
        if (art_length(u) < 1e-4f) u = art_cross(t, ArtVec{0, 0, 1});
        u = art_unit(u);
        tangents[i] = t;
        ups_of[i] = u;
        // The side direction completes a right-handed frame with up and the tangent.
        sides_of[i] = art_unit(art_cross(u, t));
        prev_up = u;
    }
    for (int i = 0; i < n; i++) {
        for (int s = 0; s <= sides; s++) {
            float ang = TWO_PI * (float)s / (float)sides;
            float c = std::cos(ang), sn = std::sin(ang);
            ArtVec p = path[i] + sides_of[i] * (c * across[i]) + ups_of[i] * (sn * up[i]);
            // The ellipse (a cos, b sin) has a normal proportional to (cos/a, sin/b). With across
            // 2, up 1 and angle 0, this is side/2, which put scales to side. The 1e-5 floor keeps
            // zero-size sections finite.
            ArtVec nrm = sides_of[i] * (c / std::max(across[i], 1e-5f)) + ups_of[i] * (sn / std::max(up[i], 1e-5f));
            float uv[2];
            art_uv(r, (float)s / (float)sides, total > 0 ? dist[i] / total : 0.0f, uv);
            put(m, p, nrm, uv);
        }
    }
    grid(m, first, n, sides);
    if (!caps) return;
    const int row = sides + 1;
    // Each end gets a centre vertex plus a fresh copy of the end ring carrying the cap's flat
    // normal, so the sides stay smoothly shaded while the cap is flat. The triangles fan out from
    // the centre.
    for (int end = 0; end < 2; end++) {
        int i = end == 0 ? 0 : n - 1;
        // The start cap faces back along the path and the end cap faces forward.
        ArtVec nrm = end == 0 ? tangents[i] * -1.0f : tangents[i];
        float uv[2];
        art_uv(art_swatch(r), 0.5f, 0.5f, uv);
        int centre = (int)m.vertices.size();
        put(m, path[i], nrm, uv);
        for (int s = 0; s <= sides; s++) {
            // Ring i of the side vertices starts at first + i * (sides + 1).
            const MediaVertex &v = m.vertices[(size_t)(first + i * row + s)];
            put(m, ArtVec{v.position[0], v.position[1], v.position[2]}, nrm, uv);
        }
        for (int s = 0; s < sides; s++) {
            m.triangles.push_back(centre);
            m.triangles.push_back(centre + 1 + s);
            m.triangles.push_back(centre + 2 + s);
        }
    }
}

// Keeps the sign of v: signed_pow(-0.5, 2) is -0.25, so the shape stays symmetric across each
// axis.
static float signed_pow(float v, float e) {
    float a = std::pow(std::fabs(v), e);
    return v < 0 ? -a : a;
}

// Builds a superellipsoid with half-extents half. Roundness 1 gives an ellipsoid, since the
// position and normal exponents are both 1. Values near 0 push every coordinate toward ±1, which
// squares off the shape.
void art_blob(MediaSubMesh &m, ArtVec centre, ArtVec half, float roundness, int rings, int sides,
              const ArtRegion &r) {
    const int first = (int)m.vertices.size();
    const float e = roundness, ne = 2.0f - roundness;
    for (int i = 0; i <= rings; i++) {
        // Latitude runs from -pi/2 (the bottom pole, at i = 0) to +pi/2 (the top pole, at i =
        // rings), which gives rings + 1 rows.
        float lat = -1.5707963f + 3.1415927f * (float)i / (float)rings;
        float cl = std::cos(lat), sl = std::sin(lat);
        for (int s = 0; s <= sides; s++) {
            float lon = TWO_PI * (float)s / (float)sides;
            float co = std::cos(lon), so = std::sin(lon);
            // Longitude turns in the x-z plane; latitude lifts toward y.
            float px = signed_pow(cl, e) * signed_pow(co, e), pz = signed_pow(cl, e) * signed_pow(so, e);
            float py = signed_pow(sl, e);
            float nx = signed_pow(cl, ne) * signed_pow(co, ne) / half.x;
            float nz = signed_pow(cl, ne) * signed_pow(so, ne) / half.z;
            float ny = signed_pow(sl, ne) / half.y;
            ArtVec p = {centre.x + half.x * px, centre.y + half.y * py, centre.z + half.z * pz};
            float uv[2];
            // The texture is projected from the side: s follows z and t follows y, so the top pole
            // (py = 1) maps to the region's top row. x does not affect the uv.
            art_uv(r, 0.5f + 0.5f * pz, 0.5f - 0.5f * py, uv);
            put(m, p, ArtVec{nx, ny, nz}, uv);
        }
    }
    grid(m, first, rings + 1, sides); // art_round turns the triangles to face out
}

void art_box(MediaSubMesh &m, ArtVec centre, ArtVec half, const ArtRegion &r) {
    // Each cube coordinate is multiplied by half on its axis and offset by centre.
    MediaSubMesh cube = media_cube(2.0f);
    for (MediaVertex &v : cube.vertices) {
        v.position[0] = centre.x + half.x * v.position[0];
        v.position[1] = centre.y + half.y * v.position[1];
        v.position[2] = centre.z + half.z * v.position[2];
        float uv[2];
        // Flipping v before art_uv, which flips it back, keeps the cube's own uv layout the same
        // way up inside the region.
        art_uv(r, v.uv[0], 1.0f - v.uv[1], uv);
        v.uv[0] = uv[0];
        v.uv[1] = uv[1];
    }
    art_append(m, cube);
}

// zy holds interleaved (z, y) outline points in the plane x = x_mid. The two faces are fanned from
// the first point, which covers the outline only when every point is visible from it, for example
// when the outline is convex. Fewer than three points add nothing.
void art_panel(MediaSubMesh &m, const std::vector<float> &zy, float x_mid, float thickness, const ArtRegion &r) {
    const int n = (int)zy.size() / 2;
    if (n < 3) return;
    // The outline's bounding box scales the face uvs and gives the centre used to orient edge
    // normals.
    float z0 = 1e30f, z1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
    for (int i = 0; i < n; i++) {
        z0 = std::min(z0, zy[2 * i]), z1 = std::max(z1, zy[2 * i]);
        y0 = std::min(y0, zy[2 * i + 1]), y1 = std::max(y1, zy[2 * i + 1]);
    }
    for (int face = 0; face < 2; face++) {
        float x = x_mid + (face == 0 ? 0.5f : -0.5f) * thickness;
        ArtVec nrm = {face == 0 ? 1.0f : -1.0f, 0, 0};
        const int first = (int)m.vertices.size();
        for (int i = 0; i < n; i++) {
            float uv[2];
            // Seen from outside both faces read the same way round.
            float s = (zy[2 * i] - z0) / std::max(z1 - z0, 1e-6f);
            if (face == 0) s = 1.0f - s;
            art_uv(r, s, (y1 - zy[2 * i + 1]) / std::max(y1 - y0, 1e-6f), uv);
            put(m, ArtVec{x, zy[2 * i + 1], zy[2 * i]}, nrm, uv);
        }
        for (int i = 1; i + 1 < n; i++) {
            m.triangles.push_back(first);
            m.triangles.push_back(first + i);
            m.triangles.push_back(first + i + 1);
        }
    }
    float uv[2];
    art_uv(art_swatch(r), 0.5f, 0.5f, uv);
    // Each outline edge, including the closing edge back to point 0, gets four vertices of its own
    // with one flat normal, so edges shade sharp.
    for (int i = 0; i < n; i++) {
        int j = (i + 1) % n;
        ArtVec a = {0, zy[2 * i + 1], zy[2 * i]}, b = {0, zy[2 * j + 1], zy[2 * j]};
        ArtVec edge = b - a;
        // Turning the edge (dy, dz) a quarter turn in the y-z plane gives (-dz, dy); the next test
        // picks the side facing away from the centre.
        ArtVec nrm = art_unit(ArtVec{0, -edge.z, edge.y});
        // Outward: away from the outline's centre.
        ArtVec mid = (a + b) * 0.5f, c = {0, (y0 + y1) * 0.5f, (z0 + z1) * 0.5f};
        if (art_dot(nrm, mid - c) < 0) nrm = nrm * -1.0f;
        const int first = (int)m.vertices.size();
        for (float x : {x_mid + thickness * 0.5f, x_mid - thickness * 0.5f}) {
            put(m, ArtVec{x, a.y, a.z}, nrm, uv);
            put(m, ArtVec{x, b.y, b.z}, nrm, uv);
        }
        // The winding here is not checked; art_round later orients it against the normals.
        quad(m, first, first + 1, first + 3, first + 2);
    }
}

// ---------------------------------------------------------------------------
// [finish]
// ---------------------------------------------------------------------------
void art_rotation(ArtVec axis, float angle, float rot[9]) {
    // Builds a row-major rotation about a unit axis with the right-hand rule. An angle of pi/2
    // about +z takes +x to +y, since rot[3] = 1.
    ArtVec a = art_unit(axis);
    float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const float r[9] = {t * a.x * a.x + c,       t * a.x * a.y - s * a.z, t * a.x * a.z + s * a.y,
                        t * a.x * a.y + s * a.z, t * a.y * a.y + c,       t * a.y * a.z - s * a.x,
                        t * a.x * a.z - s * a.y, t * a.y * a.z + s * a.x, t * a.z * a.z + c};
    for (int k = 0; k < 9; k++) rot[k] = r[k];
}

// Only vertices from index first onward change, so a part just appended can be placed without
// moving earlier parts. Normals get the same matrix and are not renormalised.
void art_transform(MediaSubMesh &m, size_t first, const float rot[9], ArtVec t) {
    for (size_t i = first; i < m.vertices.size(); i++) {
        MediaVertex &v = m.vertices[i];
        float p[3], n[3];
        for (int k = 0; k < 3; k++) {
            p[k] = rot[3 * k] * v.position[0] + rot[3 * k + 1] * v.position[1] + rot[3 * k + 2] * v.position[2];
            n[k] = rot[3 * k] * v.normal[0] + rot[3 * k + 1] * v.normal[1] + rot[3 * k + 2] * v.normal[2];
        }
        v.position[0] = p[0] + t.x;
        v.position[1] = p[1] + t.y;
        v.position[2] = p[2] + t.z;
        for (int k = 0; k < 3; k++) v.normal[k] = n[k];
    }
}

void art_move_origin(MediaSubMesh &m, ArtVec origin) {
    for (MediaVertex &v : m.vertices) {
        v.position[0] -= origin.x;
        v.position[1] -= origin.y;
        v.position[2] -= origin.z;
    }
}

// Resizing gives any vertex that had no weights an empty vector. Each vertex from first gets a
// vector of length bones with 1 at bone and 0 elsewhere.
void art_weight_all(MediaSubMesh &m, size_t first, int bones, int bone) {
    m.weights.resize(m.vertices.size());
    for (size_t i = first; i < m.vertices.size(); i++) {
        m.weights[i].assign((size_t)bones, 0.0f);
        m.weights[i][(size_t)bone] = 1.0f;
    }
}

// Rounds to a 1/step grid: snap(0.30001, 1024) is round(307.21)/1024, which is 307/1024.
static float snap(float v, float step) { return std::round(v * step) / step; }

void art_round(MediaSubMesh &m) {
    for (MediaVertex &v : m.vertices) {
        // Positions snap to 1/1024, normals to 1/4096 and uvs to 1/8192.
        for (int k = 0; k < 3; k++) v.position[k] = snap(v.position[k], 1024.0f);
        for (int k = 0; k < 3; k++) v.normal[k] = snap(v.normal[k], 4096.0f);
        for (int k = 0; k < 2; k++) v.uv[k] = snap(v.uv[k], 8192.0f);
    }
    for (auto &w : m.weights)
        for (float &x : w) x = snap(x, 1024.0f);
    // Every triangle winds counter-clockwise seen from the side its normals face.
    for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
        const MediaVertex &a = m.vertices[(size_t)m.triangles[t]], &b = m.vertices[(size_t)m.triangles[t + 1]],
                          &c = m.vertices[(size_t)m.triangles[t + 2]];
        ArtVec pa = {a.position[0], a.position[1], a.position[2]}, pb = {b.position[0], b.position[1], b.position[2]},
               pc = {c.position[0], c.position[1], c.position[2]};
        ArtVec n = {a.normal[0] + b.normal[0] + c.normal[0], a.normal[1] + b.normal[1] + c.normal[1],
                    a.normal[2] + b.normal[2] + c.normal[2]};
        // Orientation is tested on the snapped positions. If the face normal from the corners
        // points against the summed vertex normals, swapping two corners reverses the winding.
        if (art_dot(art_cross(pb - pa, pc - pa), n) < 0) std::swap(m.triangles[t + 1], m.triangles[t + 2]);
    }
    // A triangle with two corners at one point draws nothing but still costs
    // its vertices and setup: the poles of blobs, lathes closing to the axis.
    // Corners whose bone weights differ may part when the model bends, so
    // those triangles stay.
    auto same = [&m](int i, int j) {
        const MediaVertex &a = m.vertices[(size_t)i], &b = m.vertices[(size_t)j];
        for (int k = 0; k < 3; k++)
            if (a.position[k] != b.position[k]) return false;
        // A vertex past the end of the weights array counts as having no weights, so it matches
        // any other unweighted vertex.
        static const std::vector<float> none;
        const std::vector<float> &wa = (size_t)i < m.weights.size() ? m.weights[(size_t)i] : none;
        const std::vector<float> &wb = (size_t)j < m.weights.size() ? m.weights[(size_t)j] : none;
        // Both comparisons are exact, so corners that snapping moved onto the same point count as
        // one.
        return wa == wb;
    };
    // Compacts the triangle list in place. kept never passes t, so no triangle is overwritten
    // before it is read.
    size_t kept = 0;
    for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
        const int a = m.triangles[t], b = m.triangles[t + 1], c = m.triangles[t + 2];
        if (same(a, b) || same(b, c) || same(a, c)) continue;
        m.triangles[kept++] = a;
        m.triangles[kept++] = b;
        m.triangles[kept++] = c;
    }
    m.triangles.resize(kept);
}

void art_append(MediaSubMesh &a, const MediaSubMesh &b) {
    // Indices from b are shifted by a's old vertex count.
    const int base = (int)a.vertices.size();
    // If a has no weights and b has some, a is first padded with empty vectors so that weight i
    // stays aligned with vertex i. For example, a with 10 vertices gets 10 empty vectors before
    // b's 4 vectors are appended. If a has weights but b has none, b's vertices get no entries,
    // which art_round's comparison treats as empty.
    if (!b.weights.empty() || !a.weights.empty()) a.weights.resize(a.vertices.size());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    if (!b.weights.empty()) a.weights.insert(a.weights.end(), b.weights.begin(), b.weights.end());
    for (int k : b.triangles) a.triangles.push_back(base + k);
}

// ---------------------------------------------------------------------------
// [images]
// ---------------------------------------------------------------------------
float art_unit_of(uint32_t raw) { return (float)((double)raw / 4294967296.0); }

// fill must hold at least channels bytes; every pixel starts as a copy of it.
ArtImage art_image(int w, int h, int channels, const uint8_t fill[4]) {
    ArtImage img;
    img.w = w;
    img.h = h;
    img.channels = channels;
    img.px.resize((size_t)w * h * channels);
    for (size_t i = 0; i < (size_t)w * h; i++)
        for (int c = 0; c < channels; c++) img.px[i * channels + c] = fill[c];
    return img;
}

void art_fill(ArtImage &img, int x0, int y0, int x1, int y1, const uint8_t rgba[4]) {
    // x1 and y1 are exclusive, and the rectangle is clipped to the image; an empty or inverted
    // rectangle draws nothing.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, img.w), y1 = std::min(y1, img.h);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            uint8_t *p = &img.px[((size_t)y * img.w + x) * img.channels];
            // Alpha-blends colour into the pixel with rounding. Pixel 100, colour 200 and alpha
            // 128 give (12700 + 25600 + 127) / 255 = 150. Alpha 255 replaces the pixel and alpha 0
            // keeps it.
            for (int c = 0; c < 3; c++) p[c] = (uint8_t)((p[c] * (255 - rgba[3]) + rgba[c] * rgba[3] + 127) / 255);
            // The image's alpha only grows: it takes the larger of the old alpha and the fill's.
            if (img.channels == 4) p[3] = std::max(p[3], rgba[3]);
        }
}

// Fills a period-by-period lattice with values in [0, 1) from a seeded mt19937, so the same seed
// always gives the same lattice.
ArtNoise art_noise(int period, unsigned seed) {
    ArtNoise n;
    n.period = period;
    std::mt19937 rng(seed);
    n.lattice.resize((size_t)period * period);
    for (float &v : n.lattice) v = art_unit_of(rng());
    return n;
}

float art_noise_at(const ArtNoise &n, float x, float y) {
    int ix = (int)std::floor(x), iy = (int)std::floor(y);
    float u = x - (float)ix, v = y - (float)iy;
    // The smoothstep ease flattens the blend near lattice points: u = 0.25 becomes 0.15625, while
    // 0.5 stays 0.5.
    u = u * u * (3 - 2 * u);
    v = v * v * (3 - 2 * v);
    const int p = n.period;
    // The double modulo wraps negative coordinates: a = -1 with p = 8 gives 7. The noise therefore
    // tiles every period units.
    auto L = [&](int a, int b) { return n.lattice[(size_t)(((b % p) + p) % p) * p + (size_t)(((a % p) + p) % p)]; };
    float top = L(ix, iy) + (L(ix + 1, iy) - L(ix, iy)) * u;
    float bot = L(ix, iy + 1) + (L(ix + 1, iy + 1) - L(ix, iy + 1)) * u;
    return top + (bot - top) * v;
}

void art_grain(ArtImage &img, int x0, int y0, int x1, int y1, float amount, int cells, unsigned seed) {
    // The rectangle spans exactly cells lattice cells, so the grain tiles across it. A second
    // generator seeded one higher adds per-pixel jitter.
    ArtNoise n = art_noise(cells, seed);
    std::mt19937 rng(seed + 1);
    const float w = (float)std::max(x1 - x0, 1), h = (float)std::max(y1 - y0, 1);
    for (int y = std::max(y0, 0); y < std::min(y1, img.h); y++)
        for (int x = std::max(x0, 0); x < std::min(x1, img.w); x++) {
            float f = art_noise_at(n, (float)(x - x0) * cells / w, (float)(y - y0) * cells / h) - 0.5f;
            // f stays around 1: noise in [-0.5, 0.5) plus half-weight jitter, scaled by amount.
            // For example, amount 0.2, noise 0.7 and jitter at its midpoint give f = 1.04.
            f = 1.0f + amount * (f + 0.5f * (art_unit_of(rng()) - 0.5f));
            uint8_t *p = &img.px[((size_t)y * img.w + x) * img.channels];
            // Colour channels are scaled, rounded and clamped to 0..255; alpha is left unchanged.
            for (int c = 0; c < 3; c++) p[c] = (uint8_t)std::min(255.0f, std::max(0.0f, p[c] * f + 0.5f));
        }
}

// height is w*h values, row-major. Lookups wrap at the edges, so the resulting map tiles.
ArtImage art_normal_map(const std::vector<float> &height, int w, int h, float strength) {
    const uint8_t flat[4] = {128, 128, 255, 255};
    ArtImage out = art_image(w, h, 3, flat);
    auto H = [&](int x, int y) { return height[(size_t)(((y % h) + h) % h) * w + (size_t)(((x % w) + w) % w)]; };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Sobel filter: gx is the right column minus the left column, and gy is the row below
            // minus the row above, each weighted 1, 2, 1.
            float gx = (H(x + 1, y - 1) + 2 * H(x + 1, y) + H(x + 1, y + 1)) - (H(x - 1, y - 1) + 2 * H(x - 1, y) + H(x - 1, y + 1));
            float gy = (H(x - 1, y + 1) + 2 * H(x, y + 1) + H(x + 1, y + 1)) - (H(x - 1, y - 1) + 2 * H(x, y - 1) + H(x + 1, y - 1));
            // Rows run down the image, texture t up: a slope down the rows is
            // a slope against +t.
            ArtVec n = art_unit(ArtVec{-gx * strength, gy * strength, 1.0f});
            uint8_t *p = &out.px[((size_t)y * w + x) * 3];
            // Maps [-1, 1] to bytes: 0 gives lround(127.5) = 128, 1 gives 255 and -1 gives 1.
            p[0] = (uint8_t)std::lround(127.5f + 127.0f * n.x);
            p[1] = (uint8_t)std::lround(127.5f + 127.0f * n.y);
            p[2] = (uint8_t)std::lround(127.5f + 127.0f * n.z);
        }
    return out;
}

namespace {
struct DotGlyph {
    char c;
    const char *rows;
};
// Each string is 15 characters read as 5 rows of 3 dots, with '1' marking a lit dot.
const DotGlyph DOT_FONT[] = {
    {'A', "010101111101101"}, {'B', "110101110101110"}, {'C', "011100100100011"}, {'D', "110101101101110"},
    {'E', "111100110100111"}, {'F', "111100110100100"}, {'G', "011100101101011"}, {'H', "101101111101101"},
    {'I', "111010010010111"}, {'K', "101101110101101"}, {'L', "100100100100111"}, {'M', "101111111101101"},
    {'N', "110101101101101"}, {'O', "010101101101010"}, {'P', "110101110100100"}, {'Q', "010101101110011"},
    {'R', "110101110101101"}, {'S', "011100010001110"}, {'T', "111010010010010"}, {'U', "101101101101111"},
    {'V', "101101101101010"}, {'W', "101101111111101"}, {'X', "101101010101101"}, {'Y', "101101010010010"},
    {'Z', "111001010100111"}, {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "110001010100111"},
    {'3', "110001010001110"}, {'4', "101101111001001"}, {'5', "111100110001110"}, {'6', "011100111101111"},
    {'7', "111001010010010"}, {'8', "111101111101111"}, {'9', "111101111001110"}, {'-', "000000111000000"},
};
} // namespace

// Each character cell is 4 dots wide, 3 plus a gap, so with dot = 2 the third character starts at
// x + 16. Characters missing from the table draw nothing but still take their cell. text must be
// null-terminated.
void art_text(ArtImage &img, const char *text, int x, int y, int dot, const uint8_t rgba[4]) {
    for (int i = 0; text[i]; i++) {
        const char *rows = nullptr;
        // The search scans the whole table, so a duplicate character would use its last entry.
        for (const DotGlyph &g : DOT_FONT)
            if (g.c == text[i]) rows = g.rows;
        if (!rows) continue;
        for (int r = 0; r < 5; r++)
            for (int c = 0; c < 3; c++)
                if (rows[r * 3 + c] == '1')
                    art_fill(img, x + (i * 4 + c) * dot, y + r * dot, x + (i * 4 + c + 1) * dot, y + (r + 1) * dot, rgba);
    }
}

std::string art_png(const ArtImage &img, const std::vector<std::pair<std::string, std::string>> &texts) {
    // Passes the pixels and text entries to media_png unchanged.
    return media_png(img.w, img.h, img.channels, img.px, texts);
}

// Writes a binary PPM header followed by the first three channels of each pixel, so any alpha is
// dropped.
std::string art_ppm(const ArtImage &img) {
    char head[32];
    std::snprintf(head, sizeof head, "P6\n%d %d\n255\n", img.w, img.h);
    std::string out = head;
    for (size_t i = 0; i < (size_t)img.w * img.h; i++)
        for (int c = 0; c < 3; c++) out += (char)img.px[i * img.channels + c];
    return out;
}
