// Bitmap fonts as the text drawing uses them: the glyph rectangles and
// advances read from a font image's grid of cells, and the width of a text
// in line units. Reading the grid and measuring need no window; the drawing
// side owns the texture.
//
// A font image is a grid of cells read left to right and top to bottom. Its
// top-left pixel is the marker colour; on the top row of each row of cells a
// marker pixel stands at the left edge of every cell, and in column 0 one
// stands at the top of every row of cells. A cell reaches from its marker
// to the next marker or the image edge; the cell that reaches the right
// edge ends the row without holding a character.
#pragma once

constexpr int FONT_CODES = 256;                 // one entry per byte value
constexpr float FONT_BLANK_ASPECT = 2.0f / 3.0f; // advance of a byte outside the charset

struct Font {
    float glyph[FONT_CODES][4];  // u0, v0, u1, v1 in 0..1, v0 the top; all 0 outside the charset
    float aspect[FONT_CODES];    // glyph width / height in pixels = advance in line units
    unsigned texture;            // drawing side's texture, 0 when none
};

// Every rectangle 0, every advance FONT_BLANK_ASPECT, no texture.
void font_clear(Font &f);

// Reads the cells of an RGBA image (level 0, rows top first) for the
// characters of `charset` in order, makes a space as wide as a hyphen, and
// turns the marker pixels into transparent white.
void font_read_grid(Font &f, unsigned char *rgba, int width, int height, const char *charset);

// The width of text in line units after its last line break: escape
// sequences take no room, a tab moves to the next multiple of eight spaces.
float text_width(const Font &f, const char *text);
