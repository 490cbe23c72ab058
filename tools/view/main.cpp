// quarrow-view: draws one model, texture or folder of models lit from a
// fixed camera into a hidden GL context (no display server needed) and
// writes the picture as a PNG, for track makers and artists checking their
// files and for the drawing tests.
//
//   quarrow-view FILE [--out PNG] [--size WxH] [--turn DEGREES] [--program N]
//                [--no-shaders] [--bend DEGREES] [--tick N] [--texture NAME]
//   quarrow-view --sheet FOLDER [--out PNG] [--size WxH] [--turn DEGREES] ...
//   quarrow-view --bike ID [--number TEXT] [--texture NAME] [--gear NAME] [--helmet NAME]
//                [--wheels NAME] [--out PNG] [--size WxH] [--turn DEGREES] ...
//   quarrow-view --track NAME ... (the ground, tools/view/ground.cpp)
//
// Every message the loaders show goes to the error stream; a file that gives
// no model or texture ends the program with exit code 1.
#include "bike/catalogue.h"
#include "files/log.h"
#include "platform/platform.h"
#include "platform/sdl/platform_sdl.h"
#include "render/gl_bike.h"
#include "render/gl_view.h"
#include "tools/view/ground.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: quarrow-view FILE [--out PNG] [--size WxH] [--turn DEGREES] [--program N]\n"
                 "                    [--no-shaders] [--bend DEGREES] [--tick N] [--texture NAME]\n"
                 "       quarrow-view --sheet FOLDER [--out PNG] [--size WxH] [--turn DEGREES]\n"
                 "       quarrow-view --bike ID [--number TEXT] [--texture NAME] [--gear NAME] [--helmet NAME]\n"
                 "                    [--wheels NAME] [--out PNG] [--size WxH] [--turn DEGREES]\n"
                 "FILE is a model (.jm), an image (.png, .ppm, .pgm, J6/J7), an animation (.seq) or a\n"
                 "link file; a name starting with '@' is looked up in the data folders.\n"
                 "  --out PNG        the picture to write (default: FILE's name with -view.png)\n"
                 "  --size WxH       picture size in pixels (default 640x480)\n"
                 "  --turn DEGREES   turn the object about its vertical axis\n"
                 "  --program N      draw with shader program N (1 lit, 2 env, 3 norm_lit, 4 norm_env,\n"
                 "                   5 norm_spec_lit, 6 terrain_normals, 7 terrain); 0 = no programs\n"
                 "  --no-shaders     the same as --program 0: the fixed-function drawing\n"
                 "  --bend DEGREES   pose a skinned model: bone k turns k x DEGREES\n"
                 "  --tick N         show an animated texture at tick N (128 per second)\n"
                 "  --texture NAME   a model's colour texture (default: the model's name as an image)\n"
                 "  --sheet FOLDER   every model of FOLDER in a grid with its name\n"
                 "  --bike ID        a catalogue bike with its rider at rest, every part at its body;\n"
                 "                   --texture, --gear, --helmet and --wheels pick the graphics,\n"
                 "                   --number the plates' number (default 7)\n");
}

// Prints the message lines shown since *seen (as the HUD would show them).
int print_messages(int *seen) {
    const MessageRing &ring = message_ring();
    int count = 0;
    for (; *seen != ring.write_index; *seen = (*seen + 1) % MESSAGE_RING, count++) {
        const char *line = ring.lines[*seen];
        size_t n = std::strlen(line);
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
        std::fprintf(stderr, "%.*s\n", (int)n, line);
    }
    return count;
}

bool parse_int(const char *text, int *out) {
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end || v < -1000000 || v > 1000000) return false;
    *out = (int)v;
    return true;
}

bool parse_float(const char *text, float *out) {
    char *end = nullptr;
    *out = std::strtof(text, &end);
    return end != text && !*end;
}

struct Args {
    const char *file;
    const char *sheet;
    const char *bike;
    const char *number;
    const char *gear;
    const char *helmet;
    const char *wheels;
    const char *out;
    bool shaders;
    ViewOptions view;
};

// False after saying what is wrong.
bool parse(int argc, char **argv, Args &a) {
    a = Args{};
    a.shaders = true;
    a.view.width = 640;
    a.view.height = 480;
    a.view.program = VIEW_PROGRAM_AUTO;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-' || arg[1] != '-') {
            if (a.file) {
                std::fprintf(stderr, "quarrow-view: one file at a time ('%s' and '%s')\n", a.file, arg);
                return false;
            }
            a.file = arg;
            continue;
        }
        if (!std::strcmp(arg, "--no-shaders")) {
            a.shaders = false;
            a.view.program = 0;
            continue;
        }
        // Every other option takes a value: "--name value" or "--name=value".
        char name[32];
        const char *value = view_option_value(argc, argv, &i, name, sizeof name);
        if (!value) return false;
        bool ok = true;
        if (!std::strcmp(name, "--out")) a.out = value;
        else if (!std::strcmp(name, "--sheet")) a.sheet = value;
        else if (!std::strcmp(name, "--bike")) a.bike = value;
        else if (!std::strcmp(name, "--number")) a.number = value;
        else if (!std::strcmp(name, "--gear")) a.gear = value;
        else if (!std::strcmp(name, "--helmet")) a.helmet = value;
        else if (!std::strcmp(name, "--wheels")) a.wheels = value;
        else if (!std::strcmp(name, "--texture")) a.view.texture = value;
        else if (!std::strcmp(name, "--turn")) ok = parse_float(value, &a.view.turn);
        else if (!std::strcmp(name, "--bend")) ok = parse_float(value, &a.view.bend);
        else if (!std::strcmp(name, "--tick")) ok = parse_int(value, &a.view.tick);
        else if (!std::strcmp(name, "--program")) ok = parse_int(value, &a.view.program) && a.view.program >= 0;
        else if (!std::strcmp(name, "--size"))
            ok = std::sscanf(value, "%dx%d", &a.view.width, &a.view.height) == 2 && a.view.width >= 8 &&
                 a.view.height >= 8 && a.view.width <= 4096 && a.view.height <= 4096;
        else {
            std::fprintf(stderr, "quarrow-view: unknown option %s\n", name);
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "quarrow-view: bad value for %s: '%s'\n", name, value);
            return false;
        }
    }
    if (a.view.program == 0) a.shaders = false;
    if ((a.file != nullptr) + (a.sheet != nullptr) + (a.bike != nullptr) != 1) {
        std::fprintf(stderr, "quarrow-view: name a file, a --sheet folder or a --bike\n");
        return false;
    }
    return true;
}

// FILE's base name with "-view.png", in the current folder.
void default_out(const char *name, char *out, size_t size) {
    const char *base = std::strrchr(name, '/');
    base = base ? base + 1 : name[0] == '@' ? name + 1 : name;
    std::snprintf(out, size, "%s-view.png", *base ? base : "sheet");
}

// The parts of a catalogue bike and its rider at their bodies' rest
// positions, with the textures and plate the game gives them.
bool view_bike(Viewer &v, const Args &a) {
    const BikeModel *m = bike_model_get(a.bike);
    if (!m) {
        std::fprintf(stderr, "quarrow-view: no bike '%s' in the catalogue\n", a.bike);
        return false;
    }
    static BikeLook look;
    bike_look_load(look, v.gl, *m, a.number ? a.number : "7", a.view.texture);
    const char *textures[BIKE_GROUPS] = {look.textures[GroupBike], a.wheels ? a.wheels : look.textures[GroupWheels],
                                         a.helmet ? a.helmet : look.textures[GroupHead],
                                         a.gear ? a.gear : look.textures[GroupBody], nullptr};
    // Where each part rests, in bike axes (the head at the rider's neck).
    float head[3];
    for (int k = 0; k < 3; k++) head[k] = m->rider_pos[k] + m->rider.neck[k];
    const float *rest[BIKE_PARTS] = {m->frame_pos, m->fork_upper_pos, m->fork_lower_pos, m->swingarm_pos,
                                     m->front_wheel.pos, m->rear_wheel.pos, m->rider_pos, nullptr, head,
                                     m->fork_upper_pos, m->frame_pos, m->rider_pos};
    const int groups[BIKE_PARTS] = {GroupBike, GroupBike, GroupBike, GroupBike, GroupWheels, GroupWheels,
                                    GroupBody, GroupBody, GroupHead, GroupPlate, GroupPlate, GroupPlate};
    ViewPart parts[BIKE_PARTS];
    int n = 0;
    for (int k = 0; k < BIKE_PARTS; k++) {
        if (!rest[k]) continue;  // the first-person body is not shown from outside
        ViewPart &p = parts[n++];
        p.model = look.names[k];
        p.texture = textures[groups[k]];
        p.texture_id = groups[k] == GroupPlate ? look.plate : 0;
        for (int i = 0; i < 3; i++) p.position[i] = rest[k][i];
    }
    bool drawn = view_parts(v, parts, n, a.view) > 0;
    bike_look_release(look);
    return drawn;
}

}  // namespace

int main(int argc, char **argv) {
    if (ground_view_wanted(argc, argv)) return ground_view_main(argc, argv);
    Args a;
    if (!parse(argc, argv, a)) {
        usage();
        return 2;
    }
    char out[1024];
    if (a.out) std::snprintf(out, sizeof out, "%s", a.out);
    else default_out(a.file ? a.file : a.sheet ? a.sheet : a.bike, out, sizeof out);

    platform_sdl_use_offscreen();
    platform_set_backend(platform_sdl_backend());
    PlatformWindow *window = window_create("quarrow-view", a.view.width, a.view.height, 24, 8, 24, 0, 0);
    if (!window) {
        std::fprintf(stderr, "quarrow-view: no GL context: %s\n", log_last_platform_error());
        platform_sdl_quit();
        return 1;
    }
    int code = 0, seen = message_ring().write_index;
    Viewer *v = new (std::nothrow) Viewer;
    if (!v) {
        std::fprintf(stderr, "Out of virtual memory\n");
        return 1;
    }
    viewer_init(*v, a.shaders);
    const char *problem =
        view_program_problem(*v, a.view, a.sheet || a.bike || view_is_model(a.file) ? 'm' : 't');
    if (problem) {
        std::fprintf(stderr, "quarrow-view: %s\n", problem);
        code = 2;
    } else if (a.bike) {
        if (!view_bike(*v, a)) code = 1;
    } else if (a.sheet) {
        int drawn = view_sheet(*v, a.sheet, a.view);
        if (drawn < 0) {
            std::fprintf(stderr, "quarrow-view: no models in '%s'\n", a.sheet);
            code = 1;
        }
    } else {
        bool ok = view_is_model(a.file) ? view_model(*v, a.file, a.view) : view_texture(*v, a.file, a.view);
        if (!ok) code = 1;
    }
    print_messages(&seen);
    if (code == 0) {
        unsigned char *rgb = (unsigned char *)mem_alloc((size_t)a.view.width * a.view.height * 3);
        view_read(a.view, rgb);
        if (!png_write_rgb(out, rgb, a.view.width, a.view.height)) {
            std::fprintf(stderr, "quarrow-view: can't write '%s'\n", out);
            code = 1;
        }
        std::free(rgb);
    }
    viewer_free(*v);
    delete v;
    window_destroy(window);
    platform_sdl_quit();
    return code;
}
