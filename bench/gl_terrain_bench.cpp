// The ground alone along a lap of the largest stock track, drawn by each
// ground texture method at 1280x720 and 640x480, against the same
// full-resolution heightfield flat-shaded from one vertex buffer, in the
// same run with rounds interleaved; and the cost of frames in which ruts
// are being cut. Frame times are wall-clock with the driver finished each
// frame (Mesa's software renderer draws on threads of its own), medians of
// the rounds' means.
#include "bench/gl_bench.h"
#include "files/files.h"
#include "files/log.h"
#include "files/toolkit.h"
#include "platform/platform.h"
#include "platform/sdl/platform_sdl.h"
#include "render/gl_terrain.h"
#include "track/deform.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

namespace {

// Times the ground along a lap. lap turns the track's timing gates into STOPS eye positions, and
// flat_ground bakes a full-resolution baseline into one vertex buffer. main sets up three Ground
// objects that differ only in the requested composing method and warms their textures at the first
// eye. It then runs ROUNDS rounds, each timing every size with the baseline, each method and a
// framebuffer lap with and without ruts, and finally prints medians of those per-lap means as
// ratios to the baseline.
constexpr int ROUNDS = 3;
constexpr int STOPS = 48;           // eyes along the lap
constexpr float EYE_HEIGHT = 6.0f;  // ft above the ground

struct Eye {
    float at[3];
    float yaw;
};

// Eyes along the lap through the timing gates, facing the next gate.
std::vector<Eye> lap(const Track &tr)
{
    std::vector<Eye> out;
    std::vector<const TimingGate *> gates;
    for (int k = 0; k < tr.gates.normal_lap_count; k++) {
        // Each entry is reduced modulo GATE_UNCOUNTED, and any index outside the gate table is
        // dropped. A lap left with fewer than two usable gates therefore returns no eyes.
        const int g = tr.gates.normal_lap[k] % GATE_UNCOUNTED;
        if (g >= 0 && g < tr.gates.gate_count) gates.push_back(&tr.gates.gates[g]);
    }
    if (gates.size() < 2) return out;
    for (int s = 0; s < STOPS; s++) {
        // The stops are spread evenly over the gate legs. For example, with 10 gates, s = 5 gives
        // u = 50/48 ≈ 1.04, so k = 1 and f ≈ 0.04, just past gate 1 toward gate 2. The last leg
        // wraps back to gate 0 through the modulo below.
        const double u = (double)s * gates.size() / STOPS;
        const int k = (int)u;
        const TimingGate &a = *gates[k], &b = *gates[(k + 1) % gates.size()];
        const float f = (float)(u - k);
        Eye e;
        e.at[0] = a.position[0] + (b.position[0] - a.position[0]) * f;
        e.at[2] = a.position[2] + (b.position[2] - a.position[2]) * f;
        e.at[1] = terrain_height(tr.terrain, e.at[0], e.at[2]) + EYE_HEIGHT;
        // Both arguments are negated, so -sin(yaw) and -cos(yaw) point from a toward b. This is
        // the forward direction that lap_ground uses when it places ruts ahead of the eye.
        e.yaw = std::atan2(-(b.position[0] - a.position[0]), -(b.position[2] - a.position[2]));
        out.push_back(e);
    }
    return out;
}

// The baseline: every cell's two triangles, flat-shaded by the sun, in one
// vertex buffer.
struct FlatGround {
    GLuint buffer;
    int vertices;
};

struct FlatVertex {
    float x, y, z;
    unsigned char rgba[4];
};

FlatGround flat_ground(const Terrain &t, const float sun[3])
{
    const int cells = t.samples - 1;
    std::vector<FlatVertex> v;
    v.reserve((size_t)cells * cells * 6);
    TerrainTriangle tri[2];
    for (int j = 0; j < cells; j++)
        for (int i = 0; i < cells; i++) {
            terrain_cell_triangles(t, i, j, tri);
            for (const TerrainTriangle &tr : tri) {
                // The normal is sampled at the triangle's centroid, giving one shade per triangle.
                // A zero-length normal divides by 1 instead of 0.
                const TerrainVec n = terrain_normal(t, (tr.v[0].x + tr.v[1].x + tr.v[2].x) / 3, (tr.v[0].z + tr.v[1].z + tr.v[2].z) / 3);
                const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                float d = (n.x * sun[0] + n.y * sun[1] + n.z * sun[2]) / (len > 0 ? len : 1);
                // The sun term is floored at 0.2, so slopes facing away stay visible. Full light
                // gives 230 for red and green, and blue is three quarters of that.
                d = d < 0.2f ? 0.2f : d;
                const unsigned char c = (unsigned char)(d * 230.0f);
                for (const TerrainVec &p : tr.v) v.push_back(FlatVertex{p.x, p.y, p.z, {c, c, (unsigned char)(c * 3 / 4), 255}});
            }
        }
    // Each cell holds two triangles of three vertices. A terrain of 257 samples therefore gives
    // 256 × 256 × 6 = 393216 vertices.
    FlatGround f{0, (int)v.size()};
    glGenBuffers(1, &f.buffer);
    glBindBuffer(GL_ARRAY_BUFFER, f.buffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(v.size() * sizeof(FlatVertex)), v.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return f;
}

void flat_draw(const FlatGround &f)
{
    // The colour array alone shades these triangles. The client states and the buffer binding are
    // undone afterwards so the textured methods do not inherit them.
    glDisable(GL_TEXTURE_2D);
    glBindBuffer(GL_ARRAY_BUFFER, f.buffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(FlatVertex), (const void *)0);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(FlatVertex), (const void *)offsetof(FlatVertex, rgba));
    glDrawArrays(GL_TRIANGLES, 0, f.vertices);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

struct Size {
    int w, h;
};

void begin_frame(const Size &s, const Eye &e)
{
    glViewport(0, 0, s.w, s.h);
    // Scissoring is set to the viewport, so glClear only touches the w × h region being measured.
    glScissor(0, 0, s.w, s.h);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0.6f, 0.7f, 0.8f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    ground_look(e.at, e.yaw, (float)(10.0 * PI_D / 180.0), 60.0f, (float)s.w / s.h, 0.5f, 6000.0f);
}

// Mean seconds per frame over the lap, and in *submit the mean spent before
// waiting for the driver (texture update, mesh, draw calls); ruts: cut ruts
// ahead of each eye.
double lap_ground(Ground &g, Terrain &t, const std::vector<Eye> &eyes, const Size &s, bool ruts, int *triangles,
                  double *submit)
{
    double submitted = 0;
    long long tris = 0;
    const double t0 = now();
    for (const Eye &e : eyes) {
        if (ruts) {
            // Four bikes' worth of events: eight brushes a step, two steps.
            for (int k = 0; k < 16; k++) {
                // k % 4 puts brushes 8, 11, 14 and 17 ft ahead, and k / 4 puts them −4.5, −1.5,
                // 1.5 and 4.5 ft to the side, making a 4 × 4 grid.
                const float ahead = 8.0f + 3.0f * (float)(k % 4), side = (float)(k / 4) * 3.0f - 4.5f;
                const float x = e.at[0] - std::sin(e.yaw) * ahead + std::cos(e.yaw) * side;
                const float z = e.at[2] - std::cos(e.yaw) * ahead - std::sin(e.yaw) * side;
                // Odd brushes raise the ground and even ones lower it.
                terrain_brush(t, x, z, 4.0f, (k & 1) ? 0.02f : -0.02f);
            }
            terrain_frame_update(t);
            // Every update that terrain_frame_update reports is handed to the ground, so the next
            // texture update sees the changed cells.
            for (int k = 0; k < t.update_count; k++) ground_mark_dirty(g, t.updates[k]);
        }
        // The submit time starts after rut cutting and stops before glFinish, so it covers only
        // the texture update, the frame set-up and the draw calls.
        const double c0 = now();
        ground_update_textures(g, e.at);
        begin_frame(s, e);
        ground_draw(g, e.at);
        submitted += now() - c0;
        // Waiting for the driver here puts its rendering work inside the wall-clock total.
        glFinish();
        // Triangles are summed over the lap and averaged per eye.
        tris += g.triangles;
    }
    *triangles = (int)(tris / (long long)eyes.size());
    *submit = submitted / eyes.size();
    return (now() - t0) / eyes.size();
}

double lap_flat(const FlatGround &f, const std::vector<Eye> &eyes, const Size &s)
{
    const double t0 = now();
    for (const Eye &e : eyes) {
        begin_frame(s, e);
        flat_draw(f);
        glFinish();
    }
    return (now() - t0) / eyes.size();
}

} // namespace

int main()
{
    const Size sizes[2] = {{1280, 720}, {640, 480}};
    GlBench bench{};
    // Opening the window and the track can fail; the program then exits with status 1.
    if (!gl_bench_open(bench, "ground bench", "tracks/rabbithill", false)) return 1;
    GlDrawing *gl = bench.gl;
    Track *track = bench.track;
    Terrain &t = track->terrain;
    const std::vector<Eye> eyes = lap(*track);
    std::printf("ground bench: %s, %d x %d samples, %zu eyes along a lap; renderer %s\n", track->folder, t.samples,
                t.samples, eyes.size(), gl->caps.renderer);

    // The three ways of composing, each with its own textures (the
    // settings menu's Normal preset: 128 x 128, 9 levels, detail 70).
    const char *names[3] = {"TexSubImage", "CopyTexSubImage", "framebuffer"};
    const int requests[3] = {0, 1, 2};
    Ground *grounds = new Ground[3];
    for (int m = 0; m < 3; m++) {
        GroundSettings s{};
        s.requested = requests[m];
        s.texture_size = 128;
        s.mipmaps = true;
        s.lowest_level = 1;
        s.detail = 0.125 / 70;
        s.vertex_arrays = true;
        std::memcpy(s.sun, track->scenery.lighting.sun_vector, sizeof s.sun);
        if (!ground_setup(grounds[m], *gl, t, s)) return 1;
        // The texture update runs 1 + GROUND_LEVELS × GROUND_WINDOW_SLOTS times at the first eye
        // before any lap is timed.
        for (int f = 0; f < 1 + GROUND_LEVELS * GROUND_WINDOW_SLOTS; f++) ground_update_textures(grounds[m], eyes[0].at);
    }
    const FlatGround flat = flat_ground(t, track->scenery.lighting.sun_vector);
    std::printf("baseline: %d triangles in one vertex buffer\n", flat.vertices / 3);

    // The method-indexed arrays run [method][size], and the others run [size]. Each vector gets
    // one per-lap mean per round.
    std::vector<double> lod[3][2], base[2], rutted[2], still[2], submit[3][2];
    int tris[3][2] = {};
    int rut_tris = 0;
    // Sizes and methods alternate within every round, so slow drift in the machine falls on all
    // cases alike rather than on one.
    for (int round = 0; round < ROUNDS; round++)
        for (int z = 0; z < 2; z++) {
            base[z].push_back(lap_flat(flat, eyes, sizes[z]));
            double sub = 0;
            for (int m = 0; m < 3; m++) {
                lod[m][z].push_back(lap_ground(grounds[m], t, eyes, sizes[z], false, &tris[m][z], &sub));
                submit[m][z].push_back(sub);
            }
            // The unrutted and rutted laps both use the framebuffer ground at the same size, back
            // to back. Their ratio therefore isolates the cost of cutting ruts.
            still[z].push_back(lap_ground(grounds[2], t, eyes, sizes[z], false, &rut_tris, &sub));
            rutted[z].push_back(lap_ground(grounds[2], t, eyes, sizes[z], true, &rut_tris, &sub));
        }

    std::printf("\n%-16s %9s %9s %8s %9s %9s %9s\n", "method", "size", "ms/frame", "fps", "triangles", "vs full",
                "cpu ms");
    for (int z = 0; z < 2; z++) {
        // Every reported figure is the median of ROUNDS lap means. The vs full column divides each
        // by this baseline median b.
        const double b = median(base[z]);
        std::printf("%-16s %4dx%-4d %9.2f %8.1f %9d %9s\n", "full res flat", sizes[z].w, sizes[z].h, b * 1e3, 1.0 / b,
                    flat.vertices / 3, "1.00");
        for (int m = 0; m < 3; m++) {
            const double l = median(lod[m][z]);
            std::printf("%-16s %4dx%-4d %9.2f %8.1f %9d %9.2f %9.2f\n", names[m], sizes[z].w, sizes[z].h, l * 1e3,
                        1.0 / l, tris[m][z], l / b, median(submit[m][z]) * 1e3);
        }
        // The rutted line shows r / b against the baseline and r / s against the same frames
        // without ruts.
        const double s = median(still[z]), r = median(rutted[z]);
        std::printf("%-16s %4dx%-4d %9.2f %8.1f %9s %9.2f  (x%.2f of the same frames without ruts)\n", "cutting ruts",
                    sizes[z].w, sizes[z].h, r * 1e3, 1.0 / r, "", r / b, r / s);
    }
    std::printf("\nvs full: frame time over the full-resolution flat-shaded ground's (goal <= 0.5);\n"
                "fps: frames a second of the ground alone (goal at 1280x720: >= 30 leaves room for the game).\n"
                "cpu ms: of each frame, the part before waiting for the driver (texture update, mesh, draw calls).\n"
                "cutting ruts: 16 brushes a frame ahead of the eye, the frame's hand-over, node errors\n"
                "(budget %d) and one texture recomposed a frame, framebuffer method.\n",
                TERRAIN_WORK_LIMIT);

    // The grounds are freed before their array and the baseline buffer are deleted, and the bench
    // is closed last.
    for (int m = 0; m < 3; m++) ground_free(grounds[m]);
    delete[] grounds;
    glDeleteBuffers(1, &flat.buffer);
    gl_bench_close(bench);
    return 0;
}
