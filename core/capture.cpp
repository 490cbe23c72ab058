// Screenshots (PNG files in the home folder) and video frames (binary PPM on
// standard output).
#include "core/game.h"

#include "files/files.h"
#include "files/log.h"
#include "platform/platform.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

int screenshot_next_number(int *counter, const char *const *files) {
    if (*counter < 1) {
        // The file index was built at start; later screenshots of this run
        // are counted here instead of scanning again.
        for (const char *const *f = files; f && *f; f++) {
            unsigned n = 0;
            if (std::sscanf(*f, "screenshot%u.ppm", &n) == 1 && (int)n > *counter) *counter = (int)n;
        }
        int number = *counter + 1;
        *counter += 2;
        return number;
    }
    return (*counter)++;
}

namespace {

struct PngSink {
    FileHandle *f;
    bool failed;
};

void png_sink_write(png_structp png, png_bytep data, png_size_t size) {
    PngSink *s = (PngSink *)png_get_io_ptr(png);
    if (file_write(s->f, data, (int)size) != (int)size) s->failed = true;
}

void png_sink_flush(png_structp) {}

}  // namespace

bool png_write_rgb(const char *name, const unsigned char *rgb, int width, int height) {
    if (!rgb || width <= 0 || height <= 0) return false;
    FileHandle *f = file_open(name, "wb");
    if (!f) return false;
    PngSink sink{f, false};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        file_close(f);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        file_close(f);
        return false;
    }
    png_set_write_fn(png, &sink, png_sink_write, png_sink_flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The frame's rows come bottom first; the image's first row is its top.
    for (int y = height - 1; y >= 0; y--)
        png_write_row(png, (png_const_bytep)(rgb + (long)y * width * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    bool ok = !sink.failed;
    file_close(f);
    return ok;
}

void screenshot_take(GameRun &g) {
    int number = screenshot_next_number(&g.screenshot_counter, file_list());
    int width = g.draw_width, height = g.draw_height;
    long need = (long)width * height * 3;
    unsigned char *rgb = need > 0 ? (unsigned char *)std::malloc(need) : nullptr;
    if (rgb && window_read_pixels(g.window, rgb, width, height)) {
        char name[64];
        std::snprintf(name, sizeof name, "@screenshot%03d.png", number);
        if (!png_write_rgb(name, rgb, width, height))
            log_printf("Can't write screenshot%03d.png\n", number);
    }
    std::free(rgb);
    // Said even when no buffer could be had, as the player pressed the key.
    message_printf("Saved \"screenshot%03d.png\"", number);
}

bool video_frame_write(FILE *out, const unsigned char *rgb, int width, int height) {
    if (!out || !rgb || width <= 0 || height <= 0) return false;
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    size_t row = (size_t)width * 3;
    for (int y = 0; y < height; y++)
        if (std::fwrite(rgb + row * y, 1, row, out) != row) return false;
    return std::fflush(out) == 0;
}
