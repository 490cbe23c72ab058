#include "ui/font.h"

#include <cmath>
#include <cstring>

void font_clear(Font &f) {
    std::memset(f.glyph, 0, sizeof f.glyph);
    for (float &a : f.aspect) a = FONT_BLANK_ASPECT;
    f.texture = 0;
}

namespace {

struct Grid {
    const unsigned char *rgba;
    int width, height;
    unsigned char marker[4];

    bool is_marker(int x, int y) const { return std::memcmp(rgba + ((size_t)y * width + x) * 4, marker, 4) == 0; }
    // First column x >= from of row y holding a marker, or the width.
    int next_column(int from, int y) const {
        for (int x = from; x < width; x++)
            if (is_marker(x, y)) return x;
        return width;
    }
    // First row y >= from of column 0 holding a marker, or the height.
    int next_row(int from) const {
        for (int y = from; y < height; y++)
            if (is_marker(0, y)) return y;
        return height;
    }
};

} // namespace

void font_read_grid(Font &f, unsigned char *rgba, int width, int height, const char *charset) {
    if (!rgba || width < 1 || height < 1) return;
    Grid g = {rgba, width, height, {rgba[0], rgba[1], rgba[2], rgba[3]}};
    int x0 = 0, y0 = 0;
    int x1 = g.next_column(1, 0), y1 = g.next_row(1);
    for (const char *p = charset; *p; p++) {
        if (x1 == width) {
            y0 = y1 == height ? 0 : y1;
            x0 = 0;
            x1 = g.next_column(1, y0);
            y1 = g.next_row(y0 + 1);
        }
        unsigned char c = (unsigned char)*p;
        f.glyph[c][0] = (float)x0 / (float)width;
        f.glyph[c][1] = (float)y0 / (float)height;
        f.glyph[c][2] = (float)x1 / (float)width;
        f.glyph[c][3] = (float)y1 / (float)height;
        f.aspect[c] = (float)(x1 - x0) / (float)(y1 - y0);
        x0 = x1;
        x1 = g.next_column(x0 + 1, y0);
    }
    f.aspect[(unsigned char)' '] = f.aspect[(unsigned char)'-'];

    // The markers become transparent white, the top-left one last so that
    // every comparison still sees the marker colour.
    static const unsigned char CLEAR[4] = {255, 255, 255, 0};
    for (int y = 0; y < height; y = g.next_row(y + 1)) {
        for (int x = 1; x < width; x++)
            if (g.is_marker(x, y)) std::memcpy(rgba + ((size_t)y * width + x) * 4, CLEAR, 4);
        if (y > 0) std::memcpy(rgba + (size_t)y * width * 4, CLEAR, 4);
    }
    std::memcpy(rgba, CLEAR, 4);
}

float text_width(const Font &f, const char *text) {
    const float tab = 8.0f * f.aspect[(unsigned char)' '];
    float x = 0.0f;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p == 27) {
            // ESC, an optional "[", parameter bytes, then the final byte in '@'..'~'.
            if (p[1] == '[') p++;
            while (p[1] && (p[1] < 0x40 || p[1] > 0x7e)) p++;
            if (p[1]) p++;
        } else if (*p == '\t') {
            if (tab > 0.0f) x = tab * std::floor(x / tab) + tab;
        } else if (*p == '\r' || *p == '\n') {
            x = 0.0f;
        } else {
            x += f.aspect[*p];
        }
    }
    return x;
}
