// Flat drawing over the scene: the bitmap text with its colour escapes and
// shadows, filled rectangles, the label cells and widgets of a menu page,
// the menu backdrop and the title screen. Everything here draws in overlay
// coordinates (ui/overlay.h) after gl_overlay_begin.
//
// Sections:
//   [records]  GlText: the fonts, the title picture, the quad batch
//   [setup]    loading, the overlay state, frames
//   [text]     text drawing and its variants
//   [shapes]   rectangles and label cells
//   [pages]    menu pages, backdrop, title screen
#pragma once
#include "render/gl.h"
#include "ui/font.h"
#include "ui/overlay.h"

struct ImageStore;
struct TextureCache;
struct ShaderTable;

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
constexpr int TEXT_BATCH_QUADS = 256;   // quads drawn per batch
constexpr const char *BUILD_STAMP = "2015-04-02-1256 snapshot";  // bottom-right of the menus and the title

struct GlText {
    Font font;                          // the text font; texture 0 when it could not be loaded
    GLuint title;                       // the title picture, 0 when missing
    int width, height;                  // drawable of the current overlay pass
    float w, h;                         // half its size, overlay units
    float quad_xy[TEXT_BATCH_QUADS * 6 * 2];
    float quad_uv[TEXT_BATCH_QUADS * 6 * 2];
    float quad_rgba[TEXT_BATCH_QUADS * 6 * 4];
    int quads;                          // 0..TEXT_BATCH_QUADS waiting in the batch
};

// ---------------------------------------------------------------------------
// [setup]
// ---------------------------------------------------------------------------
// Loads "@font.png" (its grid read, markers cleared, made a texture) and the
// title picture; a font that cannot be loaded gives "Can't open font '%s'"
// and leaves the font empty (text takes room but draws nothing).
void gl_text_init(GlText &t, ImageStore &images, TextureCache &textures);
// Overlay state for a drawable of width x height: the projection spanning
// the screen in overlay units, no depth test, no culling, the fixed-function
// path, blending on.
void gl_overlay_begin(GlText &t, ShaderTable *shaders, int width, int height);
// Pushes a frame's transform (origin and unit); gl_frame_pop takes it off.
void gl_frame_push(const OverlayFrame &f);
void gl_frame_pop();

// ---------------------------------------------------------------------------
// [text]
// ---------------------------------------------------------------------------
// Text from the frame's origin, its line over y 0..1: escape sequences
// "ESC[...m" choose palette colours (30-37 letters, 40-47 shadow, 1 bright,
// 22 not bright, 0 back to the call's colour), tabs stop every eight spaces,
// a line feed moves one line down. With shadow_pass the text is the shadow.
void text_draw(GlText &t, float r, float g, float b, float a, const char *text, bool shadow_pass);
void text_draw_plain(GlText &t, float r, float g, float b, float a, const char *text);
void text_draw_white(GlText &t, const char *text);
// A black shadow at half the alpha, 1/16 line right and down, then the text.
void text_draw_shadowed(GlText &t, float r, float g, float b, float a, const char *text);
void text_draw_grey(GlText &t, const char *text);
void text_draw_centred(GlText &t, float r, float g, float b, float a, float x0, float x1, const char *text);
void text_draw_centred_shadowed(GlText &t, float r, float g, float b, float a, float x0, float x1,
                                const char *text);
void text_draw_right_shadowed(GlText &t, float r, float g, float b, float a, float x, const char *text);
float gl_text_width(const GlText &t, const char *text);

// ---------------------------------------------------------------------------
// [shapes]
// ---------------------------------------------------------------------------
void fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
// A text in a box: the background over (-m, -m) .. (cell width + m, 1 + m)
// with its rim filled twice, the text moved by (cell width - text width) x
// align. The cell is max(width, text width) wide.
void label_cell(GlText &t, const char *text, const float text_rgba[4], const float back_rgba[4], float width,
                float align);

// ---------------------------------------------------------------------------
// [pages]
// ---------------------------------------------------------------------------
// The dimmed backdrop with the build stamp in the bottom-right corner.
void menu_backdrop(GlText &t);
// Every widget of the page in its frame.
void menu_page_draw(GlText &t, const MenuPage &p);
// Black, the title picture covering the screen, the status text on the top
// line (logged), the build stamp.
void title_screen_draw(GlText &t, const char *status);
