// The rider-number plate: the number drawn as coverage by a glyph source,
// coloured, given its chain and an edge that clamps cleanly. Until the HUD
// font can stamp numbers, digits come from a small stroke table.
#include "render/image.h"

#include <cmath>
#include <cstring>

namespace {

// Seven strokes on a glyph box 0..1 wide and high, y down:
// top, upper right, lower right, bottom, lower left, upper left, middle.
constexpr float STROKES[7][4] = {
    {0, 0, 1, 0}, {1, 0, 1, 0.5f}, {1, 0.5f, 1, 1}, {0, 1, 1, 1}, {0, 0.5f, 0, 1}, {0, 0, 0, 0.5f}, {0, 0.5f, 1, 0.5f},
};
// Strokes of each digit, bit k for stroke k.
constexpr unsigned char DIGIT_STROKES[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

constexpr float GLYPH_HEIGHT = 0.55f;  // of the plate's side
constexpr float GLYPH_WIDTH = 0.55f;   // of the glyph height
constexpr float GLYPH_GAP = 0.3f;      // between glyphs, of the glyph height
constexpr float STROKE_HALF = 0.09f;   // half the stroke width, of the glyph height
constexpr float TEXT_WIDTH_MAX = 0.8f; // of the plate's side; wider text is drawn smaller

float segment_distance(float px, float py, float x0, float y0, float x1, float y1) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const float ex = x0 + t * dx - px, ey = y0 + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

void draw_stroke_digits(void *, const char *text, unsigned char *values, int width, int height) {
    int digits = 0;
    for (const char *c = text; *c; c++) digits += *c >= '0' && *c <= '9';
    if (!digits) return;
    float gh = GLYPH_HEIGHT * (float)height;
    float text_w = gh * (GLYPH_WIDTH * digits + GLYPH_GAP * (digits - 1));
    if (text_w > TEXT_WIDTH_MAX * (float)width) {
        gh *= TEXT_WIDTH_MAX * (float)width / text_w;
        text_w = TEXT_WIDTH_MAX * (float)width;
    }
    const float gw = gh * GLYPH_WIDTH, half = gh * STROKE_HALF;
    const float top = 0.5f * ((float)height - gh);
    float left = 0.5f * ((float)width - text_w);
    for (const char *c = text; *c; c++) {
        if (*c < '0' || *c > '9') continue; // characters without a glyph take no room
        const unsigned mask = DIGIT_STROKES[*c - '0'];
        const int x0 = (int)std::floor(left - half - 1), x1 = (int)std::ceil(left + gw + half + 1);
        const int y0 = (int)std::floor(top - half - 1), y1 = (int)std::ceil(top + gh + half + 1);
        for (int y = y0 < 0 ? 0 : y0; y < y1 && y < height; y++)
            for (int x = x0 < 0 ? 0 : x0; x < x1 && x < width; x++) {
                const float px = (float)x + 0.5f, py = (float)y + 0.5f;
                float d = 1e9f;
                for (int k = 0; k < 7; k++) {
                    if (!(mask & (1u << k))) continue;
                    const float *s = STROKES[k];
                    const float e = segment_distance(px, py, left + s[0] * gw, top + s[1] * gh, left + s[2] * gw,
                                                     top + s[3] * gh);
                    if (e < d) d = e;
                }
                float v = half + 0.5f - d;
                v = v < 0 ? 0 : (v > 1 ? 1 : v);
                const int value = (int)(v * 255.0f + 0.5f);
                unsigned char &out = values[(size_t)y * width + x];
                if (value > out) out = (unsigned char)value;
            }
        left += gw + GLYPH_GAP * gh;
    }
}

} // namespace

GlyphSource glyph_source_builtin() { return GlyphSource{nullptr, draw_stroke_digits}; }

void image_number_plate(const char *text, const float background[3], const float foreground[3],
                        const GlyphSource &glyphs, Image &out) {
    unsigned char values[PLATE_SIDE * PLATE_SIDE];
    std::memset(values, 0, sizeof values);
    if (glyphs.draw && text) glyphs.draw(glyphs.context, text, values, PLATE_SIDE, PLATE_SIDE);
    image_make(out, PLATE_SIDE, PLATE_SIDE, 4);
    // Ink takes the foreground colour, the rest of the plate the background.
    for (int k = 0; k < PLATE_SIDE * PLATE_SIDE; k++) {
        unsigned char *p = out.pixels + (size_t)k * 4;
        for (int c = 0; c < 3; c++) {
            const float v = background[c] + (foreground[c] - background[c]) * (float)values[k] / 255.0f;
            const float byte = v * 255.0f + 0.5f;
            p[c] = (unsigned char)(byte < 0 ? 0 : (byte > 255 ? 255 : byte));
        }
        p[3] = 255;
    }
    image_build_chain(out, false);
    for (int level = 0; level < out.levels; level++) {
        int w, h;
        image_level_size(out, level, w, h);
        unsigned char *px = image_level(out, level);
        std::memset(px, 0, (size_t)w * 4);
        std::memset(px + (size_t)(h - 1) * w * 4, 0, (size_t)w * 4);
        for (int y = 0; y < h; y++) {
            std::memset(px + (size_t)y * w * 4, 0, 4);
            unsigned char *right = px + ((size_t)y * w + (w - 1)) * 4;
            right[0] = right[1] = right[2] = 255;
            right[3] = 0;
        }
    }
}
