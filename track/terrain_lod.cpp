// Node errors of the ground's level-of-detail quadtree, computed a budget
// of work at a time.
#include "track/terrain_lod.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files/log.h"
#include "track/terrain.h"

namespace {

constexpr double HALF_DIAGONAL = 0.7071067811865476;       // a square's half diagonal over its side
constexpr double NEIGHBOUR_REACH = 3.1622777 * 0.50048828125; // how far a neighbour's error reaches, in node sides

// One triangle of a node as rows of samples: row r (0..c) of the node's
// square holds the samples u in [lo(r), hi(r)], and the triangle's plane
// over that row is a + bu * u + bv * r (u, r in samples from the node's
// lower corner).
struct NodeTriangle {
    int kind;        // which half of the square, see triangle_setup
    double a, bu, bv;
};

// The two halves of a node of side c samples at (x0, z0). When j and k have
// equal parity the diagonal runs from (max x, min z) to (min x, max z):
// kind 0 is the half with u + r <= c, kind 1 the half with u + r >= c.
// Otherwise it runs from (min x, min z) to (max x, max z): kind 2 the half
// with u >= r, kind 3 the half with u <= r.
NodeTriangle triangle_setup(const Terrain &t, int x0, int z0, int c, bool equal_parity, int half)
{
    const double h00 = terrain_sample(t, x0, z0), h10 = terrain_sample(t, x0 + c, z0);
    const double h01 = terrain_sample(t, x0, z0 + c), h11 = terrain_sample(t, x0 + c, z0 + c);
    const double inv = 1.0 / c;
    NodeTriangle tr;
    if (equal_parity) {
        tr.kind = half;
        if (half == 0) { // corners (0,0), (c,0), (0,c)
            tr.a = h00;
            tr.bu = (h10 - h00) * inv;
            tr.bv = (h01 - h00) * inv;
        } else {         // corners (c,c), (c,0), (0,c)
            tr.bu = (h11 - h01) * inv;
            tr.bv = (h11 - h10) * inv;
            tr.a = h11 - tr.bu * c - tr.bv * c;
        }
    } else {
        tr.kind = 2 + half;
        if (half == 0) { // corners (0,0), (c,0), (c,c)
            tr.a = h00;
            tr.bu = (h10 - h00) * inv;
            tr.bv = (h11 - h10) * inv;
        } else {         // corners (0,0), (0,c), (c,c)
            tr.a = h00;
            tr.bu = (h11 - h01) * inv;
            tr.bv = (h01 - h00) * inv;
        }
    }
    return tr;
}

void row_span(const NodeTriangle &tr, int c, int r, int &lo, int &hi)
{
    switch (tr.kind) {
    case 0: lo = 0; hi = c - r; break;
    case 1: lo = c - r; hi = c; break;
    case 2: lo = r; hi = c; break;
    default: lo = 0; hi = r; break;
    }
}

float error_at(const float *buffer, int level, int j, int k)
{
    const int side = 1 << level;
    if (j < 0 || k < 0 || j >= side || k >= side)
        return 0.0f;
    return buffer[terrain_lod_index(level, j, k)];
}

// The error of node (j, k) at `level` from its largest miss H, with the
// finer level already complete in `buffer`.
float node_error(const TerrainLod &lod, const Terrain &t, const float *buffer, int level, int j, int k, double miss)
{
    const double side = (double)t.extent / (double)(1 << level);
    double rel = miss / lod.threshold;
    if (!(rel == rel))
        rel = 0.0; // 0 / inf, or 0 / 0 on a flat node at an infinite threshold
    const double kterm = (rel + HALF_DIAGONAL * side) * (rel + HALF_DIAGONAL * side);
    double e = kterm;
    if (level < lod.n) {
        const int f = level + 1, cj = 2 * j, ck = 2 * k;
        const float around[8] = {
            error_at(buffer, f, cj, ck - 1),     error_at(buffer, f, cj + 1, ck - 1),
            error_at(buffer, f, cj + 2, ck),     error_at(buffer, f, cj + 2, ck + 1),
            error_at(buffer, f, cj + 1, ck + 2), error_at(buffer, f, cj, ck + 2),
            error_at(buffer, f, cj - 1, ck + 1), error_at(buffer, f, cj - 1, ck),
        };
        float largest = 0.0f;
        for (float v : around)
            largest = v > largest ? v : largest;
        const double reach = std::sqrt((double)largest) + side * NEIGHBOUR_REACH;
        const double p = reach * reach;
        e = p > e ? p : e;
        const float children[4] = {error_at(buffer, f, cj, ck), error_at(buffer, f, cj + 1, ck),
                                   error_at(buffer, f, cj, ck + 1), error_at(buffer, f, cj + 1, ck + 1)};
        for (float v : children)
            e = v > e ? v : e;
    }
    return (float)e;
}

} // namespace

long long terrain_lod_node_count(int n)
{
    return ((1LL << (2 * (n + 1))) - 1) / 3;
}

void terrain_lod_free(TerrainLod &lod)
{
    free(lod.errors[0]);
    free(lod.errors[1]);
    memset(&lod, 0, sizeof lod);
    lod.n = -1;
}

void terrain_lod_setup(TerrainLod &lod, const Terrain &t, double threshold)
{
    terrain_lod_free(lod);
    if (!t.heights || t.samples < 3)
        return;
    const size_t bytes = sizeof(float) * (size_t)terrain_lod_node_count(t.n);
    lod.errors[0] = (float *)mem_alloc(bytes);
    lod.errors[1] = (float *)mem_alloc(bytes);
    memset(lod.errors[0], 0, bytes);
    memset(lod.errors[1], 0, bytes);
    lod.n = t.n;
    lod.threshold = threshold;
    lod.done_for = t.change_count - 1; // nothing computed yet
    terrain_lod_update(lod, t, 0);
}

float terrain_lod_error(const TerrainLod &lod, int level, int j, int k)
{
    if (!lod.errors[0] || level < 0 || level > lod.n)
        return 0.0f;
    return error_at(lod.errors[lod.in_use], level, j, k);
}

bool terrain_lod_update(TerrainLod &lod, const Terrain &t, long long budget)
{
    if (!lod.errors[0] || lod.n != t.n)
        return true;
    if (!lod.running) {
        if (lod.done_for == t.change_count)
            return true;
        lod.running = true;
        lod.started_for = t.change_count;
        lod.level = lod.n;
        lod.node = 0;
        lod.triangle = 0;
        lod.row = 0;
        lod.partial = 0.0;
    }
    float *spare = lod.errors[1 - lod.in_use];
    long long spent = 0;
    while (lod.level >= 0) {
        const int level = lod.level, side = 1 << level;
        const int c = (t.samples - 1) >> level; // node side in samples
        while (lod.node < side * side) {
            const int j = lod.node % side, k = lod.node / side;
            const int x0 = j * c, z0 = k * c;
            const bool equal = ((j ^ k) & 1) == 0;
            while (lod.triangle < 2) {
                const NodeTriangle tr = triangle_setup(t, x0, z0, c, equal, lod.triangle);
                while (lod.row <= c) {
                    // Every call scans at least one row, so work moves on.
                    if (budget > 0 && spent >= budget) {
                        lod.work_done += spent;
                        return false;
                    }
                    int lo, hi;
                    row_span(tr, c, lod.row, lo, hi);
                    const float *heights = t.heights + (size_t)(z0 + lod.row) * t.samples + x0;
                    const double rowbase = tr.a + tr.bv * lod.row;
                    double worst = lod.partial;
                    for (int u = lo; u <= hi; u++) {
                        const double miss = std::fabs((double)heights[u] - (rowbase + tr.bu * u));
                        worst = miss > worst ? miss : worst;
                    }
                    lod.partial = worst;
                    spent += hi - lo + 1 + (lod.row == 0 ? TERRAIN_LOD_TRIANGLE_COST : 0);
                    lod.row++;
                }
                lod.triangle++;
                lod.row = 0;
            }
            spare[terrain_lod_index(level, j, k)] = node_error(lod, t, spare, level, j, k, lod.partial);
            lod.node++;
            lod.triangle = 0;
            lod.partial = 0.0;
        }
        lod.level--;
        lod.node = 0;
    }
    lod.work_done += spent;
    lod.in_use = 1 - lod.in_use;
    lod.running = false;
    lod.done_for = lod.started_for;
    return lod.done_for == t.change_count;
}
