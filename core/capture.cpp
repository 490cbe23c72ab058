// Screenshots (PNG files in the home folder) and video frames (binary PPM on
// standard output).
#include "core/game.h"

#include "files/files.h"
#include "files/log.h"
#include "platform/platform.h"
#include "render/image.h"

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
    // The colour buffer comes bottom row first; PPM readers and video
    // encoders expect the top row first.
    size_t row = (size_t)width * 3;
    for (int y = height - 1; y >= 0; y--)
        if (std::fwrite(rgb + row * y, 1, row, out) != row) return false;
    return std::fflush(out) == 0;
}
