// The bitmap fonts: the text font "font.png" (the 94 printable characters
// "!" .. "~" in a grid of cells) and the digit fonts "numbers.png" and
// "numbers-condensed.png" for the number plates, rasterised from the DejaVu
// faces through FreeType. Glyphs are white with the coverage as alpha.
//
// A font image is read as a grid: the top-left pixel is the marker colour;
// on the top row of each row of cells a marker pixel stands at the left edge
// of every cell, and in column 0 one stands at the top of every row of
// cells. A cell reaches to the next marker or the image edge, and its width
// over its height is the glyph's advance in line units. The cell that
// reaches the right edge ends its row and holds no glyph, so every row ends
// with a filler cell at least one pixel wide. The loader resamples pictures
// whose sides are not powers of two, which would smear the markers: the
// sides are powers of two, and the height left under the last row of glyphs
// is an unused row of its own.
//
// Sections:
//   [face]     loading a face, measuring and drawing one glyph
//   [grid]     packing cells into rows and writing the markers
//   [fonts]    the three images
#include "tools/datagen/datagen.h"
#include "tools/datagen/media.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char *const FONT_DIR = "/usr/share/fonts/truetype/dejavu/";
const uint8_t MARKER[4] = {255, 0, 255, 255}; // never a glyph pixel: glyphs are white

// ---------------------------------------------------------------------------
// [face]
// ---------------------------------------------------------------------------
struct Face {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

bool face_open(Face &f, const char *file, int pixel_size, double x_scale) {
    std::string path = std::string(FONT_DIR) + file;
    if (FT_Init_FreeType(&f.lib) != 0 || FT_New_Face(f.lib, path.c_str(), 0, &f.face) != 0) {
        std::fprintf(stderr, "datagen: can't open the font %s (package fonts-dejavu-core)\n", path.c_str());
        return false;
    }
    if (FT_Set_Pixel_Sizes(f.face, 0, (FT_UInt)pixel_size) != 0) {
        std::fprintf(stderr, "datagen: the font %s has no size %d\n", path.c_str(), pixel_size);
        return false;
    }
    FT_Matrix m = {(FT_Fixed)std::lround(x_scale * 65536.0), 0, 0, 0x10000};
    FT_Set_Transform(f.face, &m, nullptr);
    return true;
}

// Renders c; its advance in whole pixels goes to *advance.
bool glyph_render(Face &f, char c, int *advance) {
    if (FT_Load_Char(f.face, (FT_ULong)(unsigned char)c, FT_LOAD_RENDER) != 0) {
        std::fprintf(stderr, "datagen: the font has no glyph '%c'\n", c);
        return false;
    }
    *advance = (int)((f.face->glyph->advance.x + 32) >> 6);
    return true;
}

struct Canvas {
    int width, height;
    std::vector<uint8_t> rgba; // rows top first
    void clear(int w, int h) {
        width = w;
        height = h;
        rgba.assign((size_t)w * h * 4, 0);
        for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 1] = rgba[i + 2] = 255;
    }
    void set(int x, int y, const uint8_t px[4]) {
        for (int k = 0; k < 4; k++) rgba[((size_t)y * width + x) * 4 + k] = px[k];
    }
};

// Draws the rendered glyph with its pen at (pen_x, baseline), clipped to the
// cell [x0, x1) x [y0, y1) less its top row, which the markers use.
void glyph_blit(const Face &f, Canvas &img, int pen_x, int baseline, int x0, int y0, int x1, int y1) {
    const FT_GlyphSlot g = f.face->glyph;
    const FT_Bitmap &b = g->bitmap;
    for (unsigned r = 0; r < b.rows; r++) {
        int y = baseline - g->bitmap_top + (int)r;
        if (y <= y0 || y >= y1) continue;
        for (unsigned col = 0; col < b.width; col++) {
            int x = pen_x + g->bitmap_left + (int)col;
            if (x < x0 || x >= x1) continue;
            uint8_t a = b.buffer[(size_t)r * (size_t)b.pitch + col];
            if (a == 0) continue;
            const uint8_t px[4] = {255, 255, 255, a};
            img.set(x, y, px);
        }
    }
}

// ---------------------------------------------------------------------------
// [grid]
// ---------------------------------------------------------------------------
struct Cell {
    int width; // pixels, the glyph's advance
    int x, row;
};

int power_of_two_above(int n) {
    int p = 1;
    while (p < n) p *= 2;
    return p;
}

// Packs cells into rows of `width` pixels, each row leaving at least one
// pixel for its filler cell. Returns the number of rows, or 0 when a cell
// does not fit at all.
int cells_pack(std::vector<Cell> &cells, int width) {
    int row = 0, x = 0;
    for (Cell &c : cells) {
        if (c.width + 1 > width) return 0;
        if (x + c.width + 1 > width) {
            row++;
            x = 0;
        }
        c.x = x;
        c.row = row;
        x += c.width;
    }
    return cells.empty() ? 0 : row + 1;
}

// A whole font image: cells packed into rows of `width`, glyphs drawn with
// the baseline at `baseline` pixels below each row's top, markers set.
bool font_image(Face &f, const std::string &charset, int width, int cell_height, int baseline, Canvas &img) {
    std::vector<Cell> cells(charset.size());
    for (size_t i = 0; i < charset.size(); i++) {
        if (!glyph_render(f, charset[i], &cells[i].width)) return false;
    }
    int rows = cells_pack(cells, width);
    if (rows == 0) {
        std::fprintf(stderr, "datagen: font glyphs do not fit in %d pixels\n", width);
        return false;
    }
    int used_height = rows * cell_height;
    img.clear(width, power_of_two_above(used_height));
    for (size_t i = 0; i < charset.size(); i++) {
        const Cell &c = cells[i];
        int advance;
        if (!glyph_render(f, charset[i], &advance)) return false;
        int y0 = c.row * cell_height;
        glyph_blit(f, img, c.x, y0 + baseline, c.x, y0, c.x + c.width, y0 + cell_height);
    }
    for (size_t i = 0; i < cells.size(); i++) {
        const Cell &c = cells[i];
        img.set(c.x, c.row * cell_height, MARKER);
        bool row_ends = i + 1 == cells.size() || cells[i + 1].row != c.row;
        if (row_ends) img.set(c.x + c.width, c.row * cell_height, MARKER); // the filler cell
    }
    if (used_height < img.height) img.set(0, used_height, MARKER); // the unused row below
    return true;
}

bool font_write(const std::string &path, const Canvas &img) {
    return datagen_write_file(path, media_png(img.width, img.height, 4, img.rgba));
}

} // namespace

bool datagen_text_coverage(const char *face_file, int pixel_size, const char *text, TextCoverage &out) {
    Face f;
    if (!face_open(f, face_file, pixel_size, 1.0)) return false;
    int ascender = (int)((f.face->size->metrics.ascender + 63) >> 6);
    int descender = (int)((-f.face->size->metrics.descender + 63) >> 6);
    int width = 0, advance = 0;
    for (const char *c = text; *c; c++) {
        if (!glyph_render(f, *c, &advance)) return false;
        width += advance;
    }
    out.width = width + 2;
    out.height = ascender + descender;
    out.values.assign((size_t)out.width * out.height, 0);
    int pen = 1;
    for (const char *c = text; *c; c++) {
        glyph_render(f, *c, &advance);
        const FT_GlyphSlot g = f.face->glyph;
        const FT_Bitmap &b = g->bitmap;
        for (unsigned r = 0; r < b.rows; r++) {
            int y = ascender - g->bitmap_top + (int)r;
            if (y < 0 || y >= out.height) continue;
            for (unsigned col = 0; col < b.width; col++) {
                int x = pen + g->bitmap_left + (int)col;
                if (x < 0 || x >= out.width) continue;
                uint8_t &v = out.values[(size_t)y * out.width + x];
                uint8_t a = b.buffer[(size_t)r * (size_t)b.pitch + col];
                if (a > v) v = a;
            }
        }
        pen += advance;
    }
    return true;
}

// ---------------------------------------------------------------------------
// [fonts]
// ---------------------------------------------------------------------------
bool datagen_write_fonts(const std::string &out) {
    std::string printable;
    for (int c = '!'; c <= '~'; c++) printable += (char)c;

    // Text: 32-pixel lines, the face at 24 pixels with its ascender below the
    // marker row.
    {
        Face f;
        if (!face_open(f, "DejaVuSans.ttf", 24, 1.0)) return false;
        int baseline = 1 + (int)((f.face->size->metrics.ascender + 63) >> 6);
        Canvas img;
        if (!font_image(f, printable, 512, 32, baseline, img) || !font_write(out + "/font.png", img)) return false;
    }
    // Digits for the 128-pixel number plates: bold, two of them fit a plate
    // and three need the condensed set, the same face narrowed.
    const double widths[2] = {1.0, 0.68};
    const char *names[2] = {"numbers.png", "numbers-condensed.png"};
    for (int k = 0; k < 2; k++) {
        Face f;
        if (!face_open(f, "DejaVuSans-Bold.ttf", 72, widths[k])) return false;
        if (FT_Load_Char(f.face, '0', FT_LOAD_RENDER) != 0) return false;
        int ink = f.face->glyph->bitmap_top; // digit height above the baseline
        int cell_height = ink + 4, baseline = ink + 2;
        Canvas img;
        if (!font_image(f, "0123456789", 512, cell_height, baseline, img) ||
            !font_write(out + "/" + names[k], img))
            return false;
    }
    return true;
}
