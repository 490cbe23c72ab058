// Numbers stamped into an RGBA picture with the digit fonts: the rider
// numbers of the number plates. The fonts keep their pixels for this.
#pragma once
#include "ui/font.h"

// A digit font with its picture (level 0, rows top first); rgba may be
// null for a font that could not be loaded.
struct StampFont {
    Font font;
    const unsigned char *rgba;
    int width, height;
};

// Stamps text centred into an image of width x height RGBA pixels (rows top
// first), tinted by rgba: each covered pixel is blended over the image with
// the glyph's alpha times the tint's. A text wider than 9/8 of the image in
// the digits is stamped with the condensed digits when those have pixels;
// glyphs are clipped to the image. Nothing happens without digit pixels or
// with an empty text.
void stamp_text(const StampFont &digits, const StampFont &condensed, unsigned char *image, int width, int height,
                const float tint[4], const char *text);
