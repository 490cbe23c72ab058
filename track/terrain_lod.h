// Node errors of the ground's level-of-detail quadtree. Level 0 is the
// whole terrain, level n (the size exponent) has one node per tile; node
// (j, k) of level i is column j along x and row k along z. A node's error
// is a squared distance: the drawing splits the node while the camera is
// nearer than that to its centre. It grows with how far the node's two
// triangles miss the samples inside them (over the detail threshold), with
// the node's size and with its neighbours' errors, and is never below its
// children's, so a refined mesh has no holes in its refinement.
//
// The errors are recomputed after the ground changes, a budget of work at
// a time (terrain_frame_update spends TERRAIN_WORK_LIMIT of it each drawn
// frame), into a spare buffer that replaces the one in use when the pass
// completes. No GL here: the drawing lives in render/.
#pragma once

struct Terrain;

constexpr int TERRAIN_LOD_TRIANGLE_COST = 10; // work units per triangle scanned, on top of its samples

struct TerrainLod {
    float *errors[2];    // [terrain_lod_node_count(n)] each; level i starts at (4^i - 1) / 3
    int in_use;          // 0 or 1: the buffer the drawing reads
    int n;               // size exponent the buffers were made for; -1 none
    double threshold;    // ft, detail threshold tau; +inf draws the coarsest mesh the sizes allow
    // The pass being computed into errors[1 - in_use].
    bool running;
    int started_for;     // the terrain's change_count the running pass started for
    int done_for;        // the change_count the errors in use were computed for
    int level;           // n down to 0
    int node;            // row by row within the level
    int triangle;        // 0 or 1
    int row;             // sample rows scanned of the triangle
    double partial;      // ft, largest miss found so far in the node
    long long work_done; // work units spent since set-up (for tests and statistics)
};

// Nodes of levels 0..n together: (4^(n+1) - 1) / 3.
long long terrain_lod_node_count(int n);
// Index of node (j, k) of level i in a buffer.
inline long long terrain_lod_index(int level, int j, int k)
{
    return ((1LL << (2 * level)) - 1) / 3 + ((long long)k << level) + j;
}

// Makes the buffers for t (freeing any before) and computes every error at
// once with threshold tau (ft; 0.125 / Ground Geometric Detail).
void terrain_lod_setup(TerrainLod &lod, const Terrain &t, double threshold);
void terrain_lod_free(TerrainLod &lod);
// Spends up to `budget` work units (<= 0: no limit) on the pass for the
// terrain's current change_count: a scanned row of samples costs its
// samples, a triangle TERRAIN_LOD_TRIANGLE_COST more. True when the errors
// in use are those of the change_count the last completed pass started for
// and nothing is left to do; false while a pass is unfinished. Changes made
// during a pass are taken up by the next one.
bool terrain_lod_update(TerrainLod &lod, const Terrain &t, long long budget);
// The error in use of node (j, k) at `level`; 0 outside the terrain.
float terrain_lod_error(const TerrainLod &lod, int level, int j, int k);
