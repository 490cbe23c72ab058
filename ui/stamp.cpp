/*
 * Stamps text centred into an RGBA image by copying each glyph's pixels out of a font picture and
 * blending them over the image. The measure helper sums glyph widths and keeps the tallest glyph
 * so stamp_text can centre the whole run. glyph_pixels turns a glyph's fractional rectangle into
 * picture pixels.
 */
#include "ui/stamp.h"

#include <cstring>

namespace {

// The pixel rectangle of a glyph in its font picture.
void glyph_pixels(const StampFont &f, unsigned char c, int *x0, int *y0, int *x1, int *y1) {
    // Glyph corners are fractions of the picture, truncated to pixels: 0.25 on a 256-wide picture
    // gives 64.
    const float *g = f.font.glyph[c];
    *x0 = (int)(g[0] * f.width);
    *y0 = (int)(g[1] * f.height);
    *x1 = (int)(g[2] * f.width);
    *y1 = (int)(g[3] * f.height);
}

void measure(const StampFont &f, const char *text, int *width, int *height) {
    *width = *height = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        int x0, y0, x1, y1;
        glyph_pixels(f, *p, &x0, &y0, &x1, &y1);
        *width += x1 - x0;
        if (y1 - y0 > *height) *height = y1 - y0;
    }
}

}  // namespace

void stamp_text(const StampFont &digits, const StampFont &condensed, unsigned char *image, int width, int height,
                const float tint[4], const char *text) {
    if (!digits.rgba || !text || !text[0]) return;
    const StampFont *f = &digits;
    int tw, th;
    measure(digits, text, &tw, &th);
    // With a 64-pixel image the limit is 9*64/8 = 72 pixels of digits.
    if (tw > 9 * width / 8 && condensed.rgba) {
        f = &condensed;
        measure(condensed, text, &tw, &th);
    }
    int x = width / 2 - tw / 2, y = height / 2 - th / 2;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        int gx0, gy0, gx1, gy1;
        glyph_pixels(*f, *p, &gx0, &gy0, &gx1, &gy1);
        for (int gy = gy0; gy < gy1; gy++) {
            int iy = y + gy - gy0;
            // Clipping is per pixel, against both the image and the font picture.
            if (iy < 0 || iy >= height || gy < 0 || gy >= f->height) continue;
            for (int gx = gx0; gx < gx1; gx++) {
                int ix = x + gx - gx0;
                if (ix < 0 || ix >= width || gx < 0 || gx >= f->width) continue;
                const unsigned char *s = f->rgba + ((size_t)gy * f->width + gx) * 4;
                unsigned char *d = image + ((size_t)iy * width + ix) * 4;
                // Tint alpha scales coverage, so a tint alpha of 0 leaves the image unchanged.
                float a = s[3] / 255.0f * tint[3];
                for (int k = 0; k < 3; k++) d[k] = (unsigned char)((s[k] / 255.0f * tint[k] * a + d[k] / 255.0f * (1 - a)) * 255);
                d[3] = (unsigned char)((a * a + d[3] / 255.0f * (1 - a)) * 255);
            }
        }
        // Glyphs abut with no spacing, matching the sum measure used for centring.
        x += gx1 - gx0;
    }
}
