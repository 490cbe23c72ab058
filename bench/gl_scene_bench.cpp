// The whole race scene along a 20-rider race on the stock track, at
// 1280x720 and 640x480, against the same frames drawn with the ground
// alone, in the same run with rounds interleaved. The race is run first
// (robots riding, dirt thrown) and its frames kept, so both sides draw
// exactly the same frames. Frame times are wall-clock with the driver
// finished each frame (Mesa's software renderer draws on threads of its
// own); the split into ground, riders, particles (with billboards and
// flaggers) and the rest finishes the driver after each pass.
#include "ai/autopilot.h"
#include "bench/gl_bench.h"
#include "core/cameras.h"
#include "core/frame.h"
#include "core/game.h"
#include "files/files.h"
#include "files/log.h"
#include "files/toolkit.h"
#include "platform/platform.h"
#include "platform/sdl/platform_sdl.h"
#include "race/race.h"
#include "render/gl_scene.h"
#include "render/image.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

namespace {

constexpr int RIDERS = 20;
constexpr int ROUNDS = 3;           // interleaved rounds (a first argument changes it)
constexpr int FRAMES = 48;          // frames kept along the race
constexpr int STEPS_BETWEEN = 32;   // race steps between kept frames (a quarter second)
constexpr int WARM_UP_STEPS = 128;  // after the gate drop, before the first kept frame

struct Size {
    int w, h;
};

// The race's frames seen by the chase camera behind the leader.
std::vector<RenderFrame> *race_frames(Track &track) {
    static RaceSession r;
    static AiSession ai;
    static ParticleQueue particles;
    static std::mt19937 roost_rng(5489u);
    race_init(r);
    r.track = &track;
    ai_init(ai, false);
    ai_install_hooks(r, ai);
    r.roost.spawn = particle_queue_spawn;
    r.roost.user = &particles;
    r.roost_rng = &roost_rng;
    r.roost_density = 250;  // the Roost Density default
    static int grid[RACE_SLOTS];
    for (int i = 0; i < RIDERS; i++) grid[i] = GRID_ROBOT;
    RaceSetup a;
    std::memset(&a, 0, sizeof a);
    a.grid = grid;
    a.laps = 1;
    a.apply_setup = true;
    std::mt19937 rng(3);
    std::vector<RenderFrame> *out = new std::vector<RenderFrame>(FRAMES);
    if (!race_setup(r, a, rng)) {
        std::printf("the race could not be set up\n");
        return nullptr;
    }
    while (r.tick < r.start_tick + WARM_UP_STEPS) race_step(r);
    static GameRun g;
    static CameraRig rig;
    camera_rig_init(rig);
    const ChaseSettings chase{10, 5, false, 75};
    RenderSettings settings{};
    settings.terrain_detail = 0.125 / 70;
    settings.ground_texture_size = 128;
    settings.ground_texture_reduction = 1;
    settings.ground_mipmaps = true;
    settings.lod_scale = 1;
    settings.roost_frequency = 250;
    settings.reflections = true;
    settings.terrain_method = 2;
    settings.lens_flares = true;
    settings.ghost_fade_distance = 10;
    settings.billboard_lookahead = 8;
    settings.vertex_arrays = true;
    for (int k = 0; k < FRAMES; k++) {
        particles.count = 0;
        for (int s = 0; s < STEPS_BETWEEN; s++) race_step(r);
        int viewed = r.standings_count > 0 ? r.standings[0].slot : 0;
        g.viewed_slot = viewed;
        g.game_clock = r.tick * STEP_SECONDS;
        FrameView view;
        BikePose p;
        bike_pose(*r.riders[viewed].bike, p);
        orbit_view_camera(rig, p, true, chase, &track.terrain, view);
        view.eye_slot = RACE_NO_SLOT;
        frame_fill_render((*out)[k], r, g, view, settings, &particles);
        // The terrain's changed rectangles were handed over once; the
        // frames keep what they saw.
    }
    return out;
}

// Processor time of the whole process, all threads (the driver's too):
// steadier than the wall clock when the machine is shared.
double cpu_now() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

// One pass over the kept frames at a size; returns the mean frame time,
// the mean processor time in *cpu and the mean model triangles in
// *triangles.
double lap(Scene &s, GlDrawing &gl, std::vector<RenderFrame> &frames, Terrain &t, Size z, bool ground_only,
           double split[SCENE_PASSES], SceneStats *stats, double *cpu = nullptr, double *triangles = nullptr) {
    s.ground_only = ground_only;
    s.leave_out = 0;
    s.time_passes = split != nullptr;
    std::memset(s.pass_seconds, 0, sizeof s.pass_seconds);
    // The frames' ticks start over: the scene empties its particle pool.
    s.last_tick = 1 << 30;
    glFinish();
    double start = now(), cpu_start = cpu_now(), model_triangles = 0;
    for (RenderFrame &f : frames) {
        f.width = z.w, f.height = z.h;
        scene_frame(s, gl, f, &t);
        glFinish();
        if (stats) *stats = s.stats;
        model_triangles += s.stats.model_triangles;
    }
    if (triangles) *triangles = model_triangles / (double)frames.size();
    double mean = (now() - start) / (double)frames.size();
    if (cpu) *cpu = (cpu_now() - cpu_start) / (double)frames.size();
    if (split)
        for (int p = 0; p < SCENE_PASSES; p++) split[p] = s.pass_seconds[p] / (double)frames.size();
    return mean;
}

// Every twelfth kept frame at each size, as PNG pictures in `folder`, to
// look at what the figures are of.
void shots(Scene &s, GlDrawing &gl, std::vector<RenderFrame> &frames, Terrain &t, const Size sizes[2],
           const char *folder) {
    std::vector<unsigned char> rgb(1280 * 720 * 3);
    s.ground_only = false;
    s.time_passes = false;
    s.leave_out = 0;
    for (int z = 0; z < 2; z++) {
        s.last_tick = 1 << 30;
        const int w = sizes[z].w, h = sizes[z].h;
        for (size_t k = 0; k < frames.size(); k++) {
            frames[k].width = w, frames[k].height = h;
            scene_frame(s, gl, frames[k], &t);
            if (k % 12 != 0) continue;
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
            char name[512];
            std::snprintf(name, sizeof name, "%s/scene-%dx%d-%02d.png", folder, w, h, (int)k);
            if (!png_write_rgb(name, rgb.data(), w, h)) std::printf("could not write %s\n", name);
        }
    }
}

// What each track camera sees at 640x480, as PNG pictures in `folder`:
// camera-N.png from camera N as a rider passes the first timing gate that
// switches the view to it (turned to a point 3 ft over the gate's centre,
// with the field of view that frames it); start.png from the camera the track view
// starts on (the first, as no gate is passed yet) turned to the leader of
// the first kept frame.
void camera_shots(Scene &s, GlDrawing &gl, std::vector<RenderFrame> &frames, Track &track, const char *folder) {
    const int w = 640, h = 480;
    std::vector<unsigned char> rgb((size_t)w * h * 3);
    s.ground_only = false;
    s.time_passes = false;
    s.leave_out = 0;
    s.last_tick = 1 << 30;
    RenderFrame &f = frames[0];
    f.width = w, f.height = h;
    const Scenery &sc = track.scenery;
    const GateTables &g = track.gates;
    auto shoot = [&](TrackCamera cam, const float at[3], const char *name) {
        const float d[3] = {at[0] - cam.position[0], at[1] - cam.position[1], at[2] - cam.position[2]};
        cam.yaw = std::atan2(d[0], d[2]);
        cam.pitch = std::atan2(d[1], std::sqrt(d[0] * d[0] + d[2] * d[2]));
        if (cam.framing > 0) cam.fov = FOV_FROM_FRAMING * std::atan2(cam.framing, length3(d));
        FrameView view;
        track_camera_view(cam, view);
        std::memcpy(f.camera.position, view.eye, sizeof f.camera.position);
        std::memcpy(f.camera.rotation, view.rotation, sizeof f.camera.rotation);
        f.camera.fov = view.fov;
        scene_frame(s, gl, f, &track.terrain);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        char path[512];
        std::snprintf(path, sizeof path, "%s/%s", folder, name);
        if (!png_write_rgb(path, rgb.data(), w, h)) std::printf("could not write %s\n", path);
        std::printf("%s: camera at (%.0f, %.0f, %.0f), %.0f ft from what it looks at, field of view %.1f\n", name,
                    cam.position[0], cam.position[1], cam.position[2], length3(d), cam.fov);
    };
    for (int c = 0; c < sc.camera_count; c++) {
        int k = 0;
        while (k < g.gate_count && k < GATE_CAMERA_TABLE && sc.gate_camera[k] != c) k++;
        if (k == g.gate_count || k == GATE_CAMERA_TABLE) continue;
        const float *at = g.gates[k].position;
        const float rider[3] = {at[0], at[1] + 3.0f, at[2]};
        char name[64];
        std::snprintf(name, sizeof name, "camera-%d.png", c);
        shoot(sc.cameras[c], rider, name);
    }
    for (int i = 0; i < f.rider_count && sc.camera_count > 0; i++)
        if (f.riders[i].slot == f.viewed_slot) shoot(sc.cameras[0], f.riders[i].pose.position[PoseFrame], "start.png");
}

// The parts a frame is measured without, one at a time: what a part costs
// is the whole frame's time less the time without it, both drawn without
// the breaks of the split.
struct LeftOut {
    int part;
    const char *name;
};
// "none" leaves nothing out: the difference the two scenes show alone.
constexpr LeftOut LEFT_OUT[] = {
    {0, "none"},          {PartRiders, "riders"}, {PartStatues, "statues"}, {PartSprites, "sprites"}, {PartFlares, "flares"}, {PartSky, "sky"}};
constexpr int LEFT_OUT_COUNT = (int)(sizeof LEFT_OUT / sizeof LEFT_OUT[0]);
// With --pieces: the pieces of every rider, at both sizes.
constexpr LeftOut PIECES[] = {{0, "none"},          {PartRiders, "riders"}, {PartBikes, "bikes"},
                              {PartWheels, "wheels"}, {PartBodies, "bodies"}, {PartHeads, "heads"},
                              {PartPlates, "plates"}, {PartChrome, "chrome"}};
constexpr int PIECE_COUNT = (int)(sizeof PIECES / sizeof PIECES[0]);
static_assert(PIECE_COUNT >= LEFT_OUT_COUNT, "one table of costs holds either list");

// One pass over the kept frames drawing each frame whole (scene `a`) and
// then without `part` (scene `b`, a scene of its own so that its dirt
// is its own), each timed with the driver finished: the pairs share the
// machine's load. Returns the mean processor time a frame's part costs;
// *wall gets the mean wall-clock difference.
double pair_lap(Scene &a, Scene &b, GlDrawing &gl, std::vector<RenderFrame> &frames, Terrain &t, Size z, int part,
                double *wall) {
    Scene *both[2] = {&a, &b};
    for (int k = 0; k < 2; k++) {
        both[k]->ground_only = false;
        both[k]->time_passes = false;
        both[k]->leave_out = k == 0 ? 0 : part;
        both[k]->last_tick = 1 << 30;
    }
    double cpu_sum[2] = {0, 0}, wall_sum[2] = {0, 0};
    glFinish();
    for (RenderFrame &f : frames) {
        f.width = z.w, f.height = z.h;
        for (int k = 0; k < 2; k++) {
            const double w0 = now(), c0 = cpu_now();
            scene_frame(*both[k], gl, f, &t);
            glFinish();
            cpu_sum[k] += cpu_now() - c0;
            wall_sum[k] += now() - w0;
        }
    }
    *wall = (wall_sum[0] - wall_sum[1]) / (double)frames.size();
    return (cpu_sum[0] - cpu_sum[1]) / (double)frames.size();
}

}  // namespace

int main(int argc, char **argv) {
    // Arguments: the number of rounds, and a folder to write pictures to
    // instead of measuring, or --parts to measure only what the parts cost
    // at 640x480, or --pieces what each piece of the riders costs at both
    // sizes, or --ratio the whole scene against the ground alone and no
    // split, so that many rounds fit in a short run.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : ROUNDS;
    const bool pieces = argc > 2 && std::strcmp(argv[2], "--pieces") == 0;
    // --cameras FOLDER [TRACK]: the track cameras' pictures.
    const bool cameras = argc > 3 && std::strcmp(argv[2], "--cameras") == 0;
    const bool parts_only = pieces || (argc > 2 && std::strcmp(argv[2], "--parts") == 0);
    const bool ratio_only = argc > 2 && std::strcmp(argv[2], "--ratio") == 0;
    const char *shot_folder = argc > 2 && !parts_only && !cameras && !ratio_only ? argv[2] : nullptr;
    const LeftOut *left_out = pieces ? PIECES : LEFT_OUT;
    const int left_out_count = ratio_only ? 0 : pieces ? PIECE_COUNT : LEFT_OUT_COUNT;
    const int first_size = parts_only && !pieces ? 1 : 0;
    const Size sizes[2] = {{1280, 720}, {640, 480}};
    GlBench bench{};
    char track_folder[256];
    std::snprintf(track_folder, sizeof track_folder, "tracks/%s", cameras && argc > 4 ? argv[4] : "rabbithill");
    if (!gl_bench_open(bench, "scene bench", track_folder, true)) return 1;
    GlDrawing *gl = bench.gl;
    Track *track = bench.track;
    std::vector<RenderFrame> *frames = race_frames(*track);
    if (!frames) return 1;
    Scene *scene = scene_create();
    std::printf("scene bench: %s, %d riders, %d frames a quarter second apart; renderer %s, programs %s\n",
                track->folder, RIDERS, FRAMES, gl->caps.renderer, gl->shaders.in_use ? "on" : "off");
    if (cameras) {
        camera_shots(*scene, *gl, *frames, *track, argv[3]);
        scene_free(scene, true);
        delete frames;
        gl_bench_close(bench);
        return 0;
    }
    if (shot_folder) {
        shots(*scene, *gl, *frames, track->terrain, sizes, shot_folder);
        scene_free(scene, true);
        delete frames;
        gl_bench_close(bench);
        return 0;
    }
    // Set-up and the first composing of the ground textures stay out of the timing.
    for (int k = 0; k < 2; k++) lap(*scene, *gl, *frames, track->terrain, sizes[1], false, nullptr, nullptr);

    std::vector<double> whole[2], ground[2], parts[2][SCENE_PASSES], whole_cpu[2], ground_cpu[2];
    std::vector<double> ratio[2], ratio_cpu[2]; // each round's scene over its own ground
    std::vector<double> cost[2][PIECE_COUNT], cost_cpu[2][PIECE_COUNT];
    Scene *without = scene_create();
    for (int k = 0; k < 2; k++) lap(*without, *gl, *frames, track->terrain, sizes[1], false, nullptr, nullptr);
    SceneStats stats[2] = {};
    // What the riders and statues cost the vertex stage: model triangles a
    // frame, on average over the frames, at each size.
    double triangles[2] = {0, 0};
    for (int z = first_size; z < 2; z++)
        lap(*scene, *gl, *frames, track->terrain, sizes[z], false, nullptr, nullptr, nullptr, &triangles[z]);
    std::printf("model triangles a frame:");
    for (int z = first_size; z < 2; z++) std::printf(" %dx%d %.0f", sizes[z].w, sizes[z].h, triangles[z]);
    std::printf("\n");
    for (int round = 0; round < rounds; round++)
        for (int z = first_size; z < 2; z++) {
            for (int k = 0; k < left_out_count; k++) {
                double wall = 0;
                cost_cpu[z][k].push_back(
                    pair_lap(*scene, *without, *gl, *frames, track->terrain, sizes[z], left_out[k].part, &wall));
                cost[z][k].push_back(wall);
            }
            if (parts_only) continue;
            // The two laps back to back, in turns which goes first, so that a
            // machine slowing down or speeding up weighs on both alike.
            for (int side = 0; side < 2; side++) {
                const bool ground_only = (side == 0) == (round % 2 == 0);
                double cpu = 0;
                double wall = lap(*scene, *gl, *frames, track->terrain, sizes[z], ground_only, nullptr,
                                  ground_only ? nullptr : &stats[z], &cpu);
                (ground_only ? ground : whole)[z].push_back(wall);
                (ground_only ? ground_cpu : whole_cpu)[z].push_back(cpu);
            }
            ratio[z].push_back(whole[z].back() / ground[z].back());
            ratio_cpu[z].push_back(whole_cpu[z].back() / ground_cpu[z].back());
            if (ratio_only) continue;
            double split[SCENE_PASSES];
            lap(*scene, *gl, *frames, track->terrain, sizes[z], false, split, nullptr);
            for (int p = 0; p < SCENE_PASSES; p++) parts[z][p].push_back(split[p]);
        }

    if (!parts_only) {
        std::printf("\n%-10s %9s %9s %8s %9s", "size", "ground", "scene", "fps", "ratio");
        if (!ratio_only) std::printf(" %9s %9s %9s %9s %9s", "p.ground", "p.riders", "p.dirt", "p.rest", "tex/prog");
        std::printf("\n");
        for (int z = 0; z < 2; z++) {
            const double g = median(ground[z]), w = median(whole[z]);
            std::printf("%4dx%-5d %8.2fms %8.2fms %8.1f %9.2f", sizes[z].w, sizes[z].h, g * 1e3, w * 1e3, 1.0 / w,
                        median(ratio[z]));
            if (!ratio_only)
                std::printf(" %8.2fms %8.2fms %8.2fms %8.2fms %5d/%d", median(parts[z][PassGround]) * 1e3,
                            median(parts[z][PassRiders]) * 1e3, median(parts[z][PassParticles]) * 1e3,
                            median(parts[z][PassRest]) * 1e3, stats[z].texture_changes, stats[z].program_changes);
            std::printf("\n");
        }
        std::printf("\n%-10s %9s %9s %9s   (processor time of all threads)\n", "size", "cpu.grnd", "cpu.scene",
                    "cpu.ratio");
        for (int z = 0; z < 2; z++) {
            const double g = median(ground_cpu[z]), w = median(whole_cpu[z]);
            std::printf("%4dx%-5d %8.2fms %8.2fms %9.2f\n", sizes[z].w, sizes[z].h, g * 1e3, w * 1e3,
                        median(ratio_cpu[z]));
        }
        // How far the rounds spread: on a shared machine a single round's
        // ratio moves by a tenth either way. Each with the cores its scene
        // lap kept busy (processor time over wall time).
        std::printf("\nthe rounds' ratios in order (wall), with the cores busy in the scene lap\n");
        for (int z = 0; z < 2; z++) {
            std::printf("%4dx%-5d", sizes[z].w, sizes[z].h);
            for (size_t k = 0; k < ratio[z].size(); k++)
                std::printf(" %.2f/%.1f", ratio[z][k], whole_cpu[z][k] / whole[z][k]);
            std::printf("\n");
        }
    }
    if (!ratio_only) {
        std::printf("\n%-10s", "size");
        for (int k = 0; k < left_out_count; k++) std::printf(" %9s", left_out[k].name);
        std::printf("   (a frame less the same frame without the part: wall / processor)\n");
        for (int z = first_size; z < 2; z++) {
            std::printf("%4dx%-5d", sizes[z].w, sizes[z].h);
            for (int k = 0; k < left_out_count; k++) std::printf(" %7.2fms", median(cost[z][k]) * 1e3);
            std::printf("\n%10s", "");
            for (int k = 0; k < left_out_count; k++) std::printf(" %7.2fms", median(cost_cpu[z][k]) * 1e3);
            std::printf("\n");
        }
    }
    if (!parts_only && !ratio_only)
        std::printf("\nground: the same frames with the sky and the ground alone; scene: everything.\n"
                    "ratio: scene over ground alone, the median of each round's own (goal <= 1.6);\n"
                    "fps: frames a second of the scene (goal at 640x480: >= 30). The split finishes\n"
                    "the driver after each pass: p.dirt is the billboards, flaggers and dirt particles\n"
                    "with their step; p.rest the sky, the statues, the lens flares and the set-up. The\n"
                    "parts' costs draw each frame with and without the part back to back (none: the\n"
                    "two scenes alone). Last frame: %d riders drawn, %d model triangles, %d ground\n"
                    "triangles, %d billboards, %d particles.\n",
                    stats[1].riders, stats[1].model_triangles, stats[1].ground_triangles, stats[1].billboards,
                    stats[1].particles);

    scene_free(without, true);
    scene_free(scene, true);
    delete frames;
    gl_bench_close(bench);
    return 0;
}
