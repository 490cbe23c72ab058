// What the drawing benchmarks share: the clock, medians, and a hidden GL
// context with the drawing set up and a stock track loaded.
#pragma once
#include "files/files.h"
#include "files/log.h"
#include "platform/platform.h"
#include "platform/sdl/platform_sdl.h"
#include "render/gl_drawing.h"
#include "track/track.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

inline double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct GlBench {
    PlatformWindow *window;
    GlDrawing *gl;
    Track *track;
};

// The stock data, a hidden 1280x720 window on SDL's off-screen driver, the
// drawing (programs when asked) and the track; false after saying what
// failed.
inline bool gl_bench_open(GlBench &b, const char *title, const char *track, bool programs) {
    if (!file_locate_data()) {
        std::printf("no stock data folder found\n");
        return false;
    }
    platform_sdl_use_offscreen();
    platform_set_backend(platform_sdl_backend());
    b.window = window_create(title, 1280, 720, 24, 8, 24, 0, 0);
    if (!b.window) {
        std::printf("no GL context: %s\n", log_last_platform_error());
        return false;
    }
    b.gl = new GlDrawing;
    GlDrawingSettings ds{};
    ds.programs = programs;
    ds.vertex_arrays = true;
    ds.lod_scale = 1.0f;
    gl_drawing_init(*b.gl, ds);
    b.track = new Track();
    TrackOptions opt{};
    if (!track_load(*b.track, track, opt)) {
        std::printf("the track does not load\n");
        return false;
    }
    return true;
}

inline void gl_bench_close(GlBench &b) {
    track_free(*b.track);
    delete b.track;
    gl_drawing_free(*b.gl, true);
    delete b.gl;
    window_destroy(b.window);
    platform_sdl_quit();
}
