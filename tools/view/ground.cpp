// quarrow-view --track NAME: a track's ground as the game draws it, from a
// start slot, a timing gate or a given eye, with any of the terrain
// rendering methods; the picture is written as a PNG.
//
//   quarrow-view --track NAME [--method N] [--out PNG] [--size WxH]
//                [--camera X,H,Z,YAW,PITCH | --gate N] [--texture-size N]
//                [--texture-levels N] [--detail D] [--no-mipmaps]
//                [--novertexarrays] [--heights FILE] [--frames N]
//                [--dynamic-lighting]
#include "tools/view/ground.h"

#include "files/files.h"
#include "files/log.h"
#include "files/toolkit.h"
#include "platform/platform.h"
#include "platform/sdl/platform_sdl.h"
#include "render/gl_terrain.h"
#include "track/track.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The parsed command line; parse_ground resets it to its defaults first, so every field an option
// does not name keeps its default.
struct GroundArgs {
    const char *track;
    const char *out;
    const char *heights;
    int width, height;
    // Picks both the track's texture method and the drawing programs: 0 uses TexSubImage, 1 and 3
    // CopyTexSubImage, 2 and 4 framebuffer objects, and 3 and 4 turn the programs on.
    int method;           // RenderMethodChoice 0..4
    bool camera_given;
    float camera[5];      // x, height above ground, z (ft), yaw, pitch (degrees)
    // choose_eye treats a number at or past the track's gate count like -1.
    int gate;             // -1: the first start slot
    int texture_size;
    // Turned into the ground's lowest level as 10 minus this, so the default 9 gives level 1 and 0
    // gives level 10.
    int texture_levels;   // Ground Texture Levels, 0..10
    // Turned into 0.125 divided by this: the default 70 gives about 0.00179, and 0 gives infinity.
    double detail;        // Ground Geometric Detail, 0..100
    bool mipmaps, vertex_arrays;
    bool dynamic_lighting;  // light the ground per pixel even when the track does not
    // -1 lets ground_view_main count the updates itself.
    int frames;           // texture updates before the picture
};

void ground_usage()
{
    std::fprintf(stderr,
                 "usage: quarrow-view --track NAME [--method N] [--out PNG] [--size WxH]\n"
                 "                    [--camera X,H,Z,YAW,PITCH | --gate N] [--texture-size N]\n"
                 "                    [--texture-levels N] [--detail D] [--no-mipmaps] [--novertexarrays]\n"
                 "                    [--heights FILE] [--frames N] [--dynamic-lighting]\n"
                 "NAME is a track (\"rabbithill\", a data folder \"tracks/NAME\" or a path).\n"
                 "  --method N          0 Software, 1 Hardware/Copy, 2 Hardware/Direct, 3 Shaders/Copy,\n"
                 "                      4 Shaders/Direct (default 2)\n"
                 "  --camera X,H,Z,YAW,PITCH  eye at X, Z (ft), H ft above the ground, facing YAW degrees\n"
                 "                      (0 faces -z), PITCH degrees down\n"
                 "  --gate N            eye 6 ft above timing gate N facing through it (default: start slot 1)\n"
                 "  --texture-size N    ground texture resolution, 32..1024 (default 128)\n"
                 "  --texture-levels N  Ground Texture Levels, 0..10 (default 9)\n"
                 "  --detail D          Ground Geometric Detail, 0..100 (default 70)\n"
                 "  --heights FILE      heights to draw instead of the track's (quarrow-sim race --save-heights)\n"
                 "  --frames N          texture updates before the picture (default: until all are composed)\n"
                 "  --dynamic-lighting  light the ground per pixel as a track with dynamic lighting does\n"
                 "                      (methods 3 and 4 with the shader programs)\n");
}

// Walks argv once: the three flags take no value, every other argument goes through
// view_option_value, which may also consume the next argument. A later option overrides an earlier
// one; the first unknown option, missing value or bad value returns false and the caller prints
// the usage.
bool parse_ground(int argc, char **argv, GroundArgs &a)
{
    a = GroundArgs{};
    a.width = 640;
    a.height = 480;
    a.method = 2;
    a.gate = -1;
    a.texture_size = 128;
    a.texture_levels = 9;
    a.detail = 70.0;
    a.mipmaps = a.vertex_arrays = true;
    a.frames = -1;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!std::strcmp(arg, "--no-mipmaps")) {
            a.mipmaps = false;
            continue;
        }
        if (!std::strcmp(arg, "--novertexarrays")) {
            a.vertex_arrays = false;
            continue;
        }
        if (!std::strcmp(arg, "--dynamic-lighting")) {
            a.dynamic_lighting = true;
            continue;
        }
        // A name of 32 or more characters is cut to 31 and so matches no option below.
        char name[32];
        const char *value = view_option_value(argc, argv, &i, name, sizeof name);
        if (!value) return false;
        // The number parsers leave end after what they read; requiring it to sit on the terminator
        // rejects trailing text such as "2x".
        char *end = nullptr;
        bool ok = true;
        if (!std::strcmp(name, "--track")) a.track = value;
        else if (!std::strcmp(name, "--out")) a.out = value;
        else if (!std::strcmp(name, "--heights")) a.heights = value;
        else if (!std::strcmp(name, "--method")) a.method = (int)std::strtol(value, &end, 10), ok = *end == 0 && a.method >= 0 && a.method <= 4;
        else if (!std::strcmp(name, "--gate")) a.gate = (int)std::strtol(value, &end, 10), ok = *end == 0 && a.gate >= 0;
        else if (!std::strcmp(name, "--texture-size")) a.texture_size = (int)std::strtol(value, &end, 10), ok = *end == 0 && a.texture_size >= 32 && a.texture_size <= 1024;
        else if (!std::strcmp(name, "--texture-levels")) a.texture_levels = (int)std::strtol(value, &end, 10), ok = *end == 0 && a.texture_levels >= 0 && a.texture_levels <= 10;
        else if (!std::strcmp(name, "--frames")) a.frames = (int)std::strtol(value, &end, 10), ok = *end == 0 && a.frames >= 0;
        else if (!std::strcmp(name, "--detail")) a.detail = std::strtod(value, &end), ok = *end == 0 && a.detail >= 0.0 && a.detail <= 100.0;
        else if (!std::strcmp(name, "--camera"))
            ok = a.camera_given = std::sscanf(value, "%f,%f,%f,%f,%f", &a.camera[0], &a.camera[1], &a.camera[2],
                                              &a.camera[3], &a.camera[4]) == 5;
        else if (!std::strcmp(name, "--size"))
            ok = std::sscanf(value, "%dx%d", &a.width, &a.height) == 2 && a.width >= 8 && a.height >= 8 &&
                 a.width <= 4096 && a.height <= 4096;
        else {
            std::fprintf(stderr, "quarrow-view: unknown option %s\n", name);
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "quarrow-view: bad value for %s: '%s'\n", name, value);
            return false;
        }
    }
    if (!a.track) {
        std::fprintf(stderr, "quarrow-view: --track needs a track name\n");
        return false;
    }
    return true;
}

// Heights written by quarrow-sim race --save-heights (a terrain.hf with raw
// heights) over the loaded ones; false after saying why.
bool apply_heights(Terrain &t, const char *path)
{
    FileBytes bytes{};
    // Files above 1 GiB are refused.
    if (!file_read_path(path, (size_t)1 << 30, bytes)) {
        std::fprintf(stderr, "quarrow-view: can't open '%s'\n", path);
        return false;
    }
    TerrainHeader h;
    // Two bytes for each sample point, e.g. 257 samples on a side need 132098 bytes after the
    // separator.
    const size_t want = (size_t)t.samples * t.samples * 2;
    // The header must match the loaded track's n, be followed by a ':' and leave at least want
    // bytes behind it; longer files are accepted.
    bool ok = terrain_header_parse(bytes.data, bytes.size, h) && h.n == t.n && h.consumed < bytes.size &&
              bytes.data[h.consumed] == ':' && bytes.size - h.consumed - 1 >= want;
    if (ok) {
        const unsigned char *q = bytes.data + h.consumed + 1;
        // Maps the raw range 0..65535 onto min..max: with min 0 and max 100, raw 32768 gives about
        // 50.0008 and raw 65535 gives 100.
        const float scale = (h.max_height - h.min_height) * (1.0f / 65535.0f);
        for (size_t k = 0; k < (size_t)t.samples * t.samples; k++)
            t.heights[k] = h.min_height + (float)(q[2 * k] | q[2 * k + 1] << 8) * scale;
        // The range is recomputed from the new heights, and change_count is raised to mark the
        // terrain as changed.
        terrain_update_range(t);
        t.change_count++;
    } else {
        std::fprintf(stderr, "quarrow-view: '%s' holds no heights for this track\n", path);
    }
    file_bytes_free(bytes);
    return ok;
}

// Where the eye stands: x, y, z (ft), yaw, pitch (rad).
void choose_eye(const Track &tr, const GroundArgs &a, float eye[3], float &yaw, float &pitch)
{
    const Terrain &t = tr.terrain;
    // H is added to the ground height under X, Z; degrees become radians, so yaw 90 gives π/2.
    if (a.camera_given) {
        eye[0] = a.camera[0];
        eye[2] = a.camera[2];
        eye[1] = terrain_height(t, eye[0], eye[2]) + a.camera[1];
        yaw = (float)(a.camera[3] * PI_D / 180.0);
        pitch = (float)(a.camera[4] * PI_D / 180.0);
        return;
    }
    // Without --camera the eye always looks 12 degrees down.
    pitch = (float)(12.0 * PI_D / 180.0);
    // The eye stands 30 ft behind the gate along its direction and looks along it: a direction of
    // (0, 0, -1) gives atan2(0, 1) = 0, which faces -z.
    if (a.gate >= 0 && a.gate < tr.gates.gate_count) {
        const TimingGate &g = tr.gates.gates[a.gate];
        eye[0] = g.position[0] - 30.0f * g.direction[0];
        eye[2] = g.position[2] - 30.0f * g.direction[2];
        yaw = std::atan2(-g.direction[0], -g.direction[2]);
    } else if (tr.gates.slot_count > 0) {
        const StartGateSlot &s = tr.gates.slots[0];
        eye[0] = s.position[0];
        eye[2] = s.position[2];
        yaw = s.angle;
    } else {
        // A track with neither gate nor slot is seen from the middle of its ground, facing yaw 0.
        eye[0] = eye[2] = t.extent * 0.5f;
        yaw = 0.0f;
    }
    // Every eye not given by --camera stands 6 ft above the ground.
    eye[1] = terrain_height(t, eye[0], eye[2]) + 6.0f;
}

} // namespace

// Splits "--name value" or "--name=value" at argv[*i] into name and value,
// moving *i past the value; nullptr (after saying so) when it has none.
const char *view_option_value(int argc, char **argv, int *i, char *name, int name_size) {
    // "--size=800x600" gives name "--size" and value "800x600" and leaves *i alone; the name is
    // cut to fit name_size.
    const char *arg = argv[*i];
    const char *value = std::strchr(arg, '=');
    if (value) {
        std::snprintf(name, (size_t)name_size, "%.*s", (int)(value - arg), arg);
        return value + 1;
    }
    std::snprintf(name, (size_t)name_size, "%s", arg);
    // Without '=', the next argument is the value and *i moves onto it; an option in last place
    // has none.
    value = *i + 1 < argc ? argv[++*i] : nullptr;
    if (!value) std::fprintf(stderr, "quarrow-view: %s needs a value\n", name);
    return value;
}

// True when any argument is --track or --track=..., even one that stands as another option's
// value.
bool ground_view_wanted(int argc, char **argv)
{
    for (int i = 1; i < argc; i++)
        if (!std::strcmp(argv[i], "--track") || !std::strncmp(argv[i], "--track=", 8))
            return true;
    return false;
}

// Parses, opens an offscreen GL window, loads the track, sets up the ground, optionally lays saved
// heights over it, composes the textures, draws one picture, reads it back and writes the PNG;
// code stays 0 only while every step succeeds and gates the steps after it.
int ground_view_main(int argc, char **argv)
{
    GroundArgs a;
    if (!parse_ground(argc, argv, a)) {
        ground_usage();
        return 2;
    }
    char folder[1024], out[1100];
    // A name with a slash is used as it is; "rabbithill" becomes "tracks/rabbithill".
    if (std::strchr(a.track, '/')) std::snprintf(folder, sizeof folder, "%s", a.track);
    else std::snprintf(folder, sizeof folder, "tracks/%s", a.track);
    const char *base = std::strrchr(folder, '/');
    if (a.out) std::snprintf(out, sizeof out, "%s", a.out);
    else std::snprintf(out, sizeof out, "%s-ground-%d.png", base ? base + 1 : folder, a.method);

    // The offscreen choice is made before the backend is set and the window created.
    platform_sdl_use_offscreen();
    platform_set_backend(platform_sdl_backend());
    PlatformWindow *window = window_create("quarrow-view", a.width, a.height, 24, 8, 24, 0, 0);
    if (!window) {
        std::fprintf(stderr, "quarrow-view: no GL context: %s\n", log_last_platform_error());
        platform_sdl_quit();
        return 1;
    }
    // The large objects live on the heap; nothrow lets an allocation failure be caught here.
    GlDrawing *gl = new (std::nothrow) GlDrawing;
    Track *track = new (std::nothrow) Track();
    Ground *ground = new (std::nothrow) Ground;
    if (!gl || !track || !ground) {
        std::fprintf(stderr, "Out of virtual memory\n");
        return 1;
    }
    GlDrawingSettings ds{};
    ds.programs = a.method >= 3;
    ds.vertex_arrays = a.vertex_arrays;
    ds.lod_scale = 1.0f;
    gl_drawing_init(*gl, ds);
    TrackOptions opt{};
    opt.texture_method = a.method == 0 ? TerrainTexSubImage : (a.method == 1 || a.method == 3) ? TerrainCopyTexSubImage
                                                                                               : TerrainFramebuffer;
    int code = 0;
    if (!track_load(*track, folder, opt)) {
        std::fprintf(stderr, "quarrow-view: track '%s' does not load: %s\n", folder, track->terrain.error);
        code = 1;
    }
    if (code == 0) {
        GroundSettings gs{};
        gs.requested = a.method;
        gs.texture_size = a.texture_size;
        gs.mipmaps = a.mipmaps;
        // Clamping keeps the level within 0..10.
        gs.lowest_level = clampi(10 - a.texture_levels, 0, 10);
        gs.detail = a.detail > 0.0 ? 0.125 / a.detail : INFINITY;
        gs.vertex_arrays = a.vertex_arrays;
        std::memcpy(gs.sun, track->scenery.lighting.sun_vector, sizeof gs.sun);
        // The ground is lit per pixel when either the option or the track's lighting asks for it.
        gs.dynamic_lighting = a.dynamic_lighting || track->scenery.lighting.dynamic_lighting;
        if (!ground_setup(*ground, *gl, track->terrain, gs)) code = 1;
    }
    // Ruts from a race arrive as a change to the ground drawn so far, the
    // way the game hands them over.
    bool changed = false;
    if (code == 0 && a.heights) {
        if (!apply_heights(track->terrain, a.heights)) code = 1;
        else changed = true;
    }
    if (code == 0) {
        float eye[3], yaw, pitch;
        choose_eye(*track, a, eye, yaw, pitch);
        // Compose until every window texture is there (or as asked).
        int frames = 1 + GROUND_LEVELS * GROUND_WINDOW_SLOTS;
        // Saved heights: the LOD is refreshed, one update runs at the eye, then the whole ground
        // from (0, 0) to (samples-1, samples-1) is marked dirty, and the count grows by blocks
        // squared plus another pass over every level and slot.
        if (changed) {
            Terrain &t = track->terrain;
            terrain_lod_update(t.lod, t, 0);
            ground_update_textures(*ground, eye);
            ground_mark_dirty(*ground, TerrainRect{0, 0, t.samples - 1, t.samples - 1});
            frames += ground->blocks * ground->blocks + GROUND_LEVELS * GROUND_WINDOW_SLOTS;
        }
        // An explicit --frames wins, even 0, which draws with no updates at all.
        if (a.frames >= 0) frames = a.frames;
        for (int f = 0; f < frames; f++) ground_update_textures(*ground, eye);
        const Lighting &light = track->scenery.lighting;
        glViewport(0, 0, a.width, a.height);
        // Fog colour as the sky when the track has fog, a fixed blue otherwise.
        if (light.fog) glClearColor(light.fog_color[0], light.fog_color[1], light.fog_color[2], 1.0f);
        else glClearColor(0.55f, 0.7f, 0.85f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        // Exponential fog only when the track's fog has a positive density.
        if (light.fog && light.fog_density > 0.0f) {
            glEnable(GL_FOG);
            glFogi(GL_FOG_MODE, GL_EXP);
            glFogf(GL_FOG_DENSITY, light.fog_density);
            const GLfloat fog[4] = {light.fog_color[0], light.fog_color[1], light.fog_color[2], 1.0f};
            glFogfv(GL_FOG_COLOR, fog);
        }
        // The aspect comes from the picture size, e.g. 640 by 480 gives 1.333.
        ground_look(eye, yaw, pitch, 60.0f, (float)a.width / a.height, 0.5f, 6000.0f);
        if (!(light.fog && light.fog_density > 0.0f)) glFogf(GL_FOG_DENSITY, 0.0f); // the programs always fog
        // Light 0 is set only when the ground uses shader maps; the fourth component of 0 makes
        // the sun a direction rather than a point.
        if (ground->shader_maps) {
            // The sun as light 0, given in world space under the view.
            const GLfloat sun[4] = {light.sun_vector[0], light.sun_vector[1], light.sun_vector[2], 0.0f};
            const GLfloat colour[4] = {light.sun_color[0], light.sun_color[1], light.sun_color[2], 1.0f};
            const GLfloat ambient[4] = {light.ambient[0], light.ambient[1], light.ambient[2], 1.0f};
            const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            glLightfv(GL_LIGHT0, GL_POSITION, sun);
            glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
            glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
            glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
        }
        ground_draw(*ground, eye);
        // Fog is turned off again after the ground is drawn.
        glDisable(GL_FOG);
        std::printf("%s: %s%s, %dx%d textures, %d triangles, eye (%.1f, %.1f, %.1f)\n", out,
                    ground->method == GROUND_TEXSUBIMAGE ? "TexSubImage"
                    : ground->method == GROUND_COPY      ? "CopyTexSubImage"
                                                         : "framebuffer objects",
                    ground->shader_maps ? " with normal and specular maps" : "", ground->size, ground->size,
                    ground->triangles, (double)eye[0], (double)eye[1], (double)eye[2]);
        // Three bytes a pixel; a pack alignment of 1 keeps rows unpadded, so a width of 641 reads
        // 1923 bytes a row rather than 1924.
        unsigned char *rgb = (unsigned char *)mem_alloc((size_t)a.width * a.height * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, a.width, a.height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        if (!png_write_rgb(out, rgb, a.width, a.height)) {
            std::fprintf(stderr, "quarrow-view: can't write '%s'\n", out);
            code = 1;
        }
        std::free(rgb);
        ground_free(*ground);
    }
    // Teardown runs on every path past allocation: track, drawing, the three objects, then the
    // window and SDL.
    track_free(*track);
    gl_drawing_free(*gl, true);
    delete ground;
    delete track;
    delete gl;
    window_destroy(window);
    platform_sdl_quit();
    return code;
}
