// Sections:
//   [setup]   fonts, title picture, overlay state, frames
//   [text]    the escape-aware text drawing
//   [shapes]  rectangles and label cells
//   [pages]   menu widgets, backdrop, title screen
#include "render/gl_text.h"

#include "files/log.h"
#include "files/toolkit.h"
#include "render/gl_texture.h"
#include "render/image.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Characters handed to font_read_grid along with the font picture; space is not among them, and
// text_draw handles space itself through the aspect table.
const char TEXT_CHARSET[] =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

// Sixteen RGB colours chosen by the text escapes: codes 30-37 and 40-47 pick entries 0..7, and
// text_draw adds 8 while bright is on, so "ESC[1;31m" picks entry 9, full red.
const float PALETTE[16][3] = {
    {0, 0, 0},       {0.75f, 0, 0},    {0, 0.75f, 0},    {0.75f, 0.75f, 0},
    {0, 0, 0.75f},   {0.75f, 0, 0.75f}, {0, 0.75f, 0.75f}, {0.75f, 0.75f, 0.75f},
    {0, 0, 0},       {1, 0, 0},        {0, 1, 0},        {1, 1, 0},
    {0, 0, 1},       {1, 0, 1},        {0, 1, 1},        {1, 1, 1},
};

}  // namespace

// ---------------------------------------------------------------------------
// [setup]
// ---------------------------------------------------------------------------
void gl_text_init(GlText &t, ImageStore &images, TextureCache &textures) {
    // The font is reset before the load; if the load fails nothing else sets it, and text_draw
    // draws nothing while font.texture is 0.
    font_clear(t.font);
    // The batch starts empty; batch_quad and batch_flush keep quads within 0..TEXT_BATCH_QUADS.
    t.quads = 0;
    ImageLoad load;
    // Zeroed so that image_load_free at the end can run after either branch.
    std::memset(&load, 0, sizeof load);
    const char *name = "!@font.png";
    // Only a four-channel picture is read as the font; any other channel count is reported the
    // same way as a missing file.
    if (!image_load_file(images, name, load) || load.image.channels != 4) {
        // The message prints the name after its leading '!' marker.
        message_printf("Can't open font '%.512s'", name + 1);
    } else {
        Image &img = load.image;
        font_read_grid(t.font, img.pixels, img.width, img.height, TEXT_CHARSET);
        // The mipmap chain is built before texture_create uploads the picture.
        image_build_chain(img, false);
        t.font.texture = texture_create(textures, img, 0, 0);
    }
    image_load_free(load);
    // Goes through the texture cache and gives 0 when missing; title_screen_draw checks for that.
    t.title = texture_load(textures, "!@title.png");
}

void gl_overlay_begin(GlText &t, ShaderTable *shaders, int width, int height) {
    t.width = width;
    t.height = height;
    // overlay_extent gives the half extents, so the projection below runs from -w..w and -h..h
    // with the origin at the screen centre.
    overlay_extent(width, height, &t.w, &t.h);
    // With no shader table the current program is left as it is.
    if (shaders) program_use(*shaders, PROGRAM_FIXED);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-t.w, t.w, -t.h, t.h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    // Texturing stays off between draws so fill_rect gets flat colour; text_draw and
    // title_screen_draw turn it on and off around their own work.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // MODULATE multiplies each glyph texel by the vertex colour, which is what gives text its
    // colour and alpha.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// Translating first and then scaling puts the frame's (0,0) at (ox, oy) with one unit equal to
// f.unit overlay units; each push needs a matching gl_frame_pop.
void gl_frame_push(const OverlayFrame &f) {
    glPushMatrix();
    glTranslatef(f.ox, f.oy, 0);
    glScalef(f.unit, f.unit, 1);
}

void gl_frame_pop() { glPopMatrix(); }

// ---------------------------------------------------------------------------
// [text]
// ---------------------------------------------------------------------------
namespace {

// Draws the pending quads with whatever texture and matrix are current at that moment, then
// empties the batch.
void batch_flush(GlText &t) {
    if (t.quads == 0) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, t.quad_xy);
    glTexCoordPointer(2, GL_FLOAT, 0, t.quad_uv);
    glColorPointer(4, GL_FLOAT, 0, t.quad_rgba);
    // Each quad is two triangles, so 3 queued quads draw 18 vertices.
    glDrawArrays(GL_TRIANGLES, 0, t.quads * 6);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    t.quads = 0;
}

void batch_quad(GlText &t, float x0, float y0, float x1, float y1, const float uv[4], const float rgba[4]) {
    // A full batch is drawn first, so the writes below always stay inside the arrays: at 256 quads
    // the batch is flushed and the new quad goes in at vertex 0.
    if (t.quads == TEXT_BATCH_QUADS) batch_flush(t);
    // Two triangles; v0 is the glyph's top edge, drawn at y1.
    const float xy[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}};
    // uv holds two corners as {s0, t0, s1, t1}; t0 belongs to the top edge y1, so the bottom
    // vertices take uv[3].
    const float st[6][2] = {{uv[0], uv[3]}, {uv[2], uv[3]}, {uv[2], uv[1]},
                            {uv[0], uv[3]}, {uv[2], uv[1]}, {uv[0], uv[1]}};
    // Each quad takes 6 vertices, which is 12 floats in quad_xy and quad_uv and 24 in quad_rgba;
    // quad 2 starts at vertex 12.
    int base = t.quads * 6;
    for (int k = 0; k < 6; k++) {
        t.quad_xy[(base + k) * 2] = xy[k][0];
        t.quad_xy[(base + k) * 2 + 1] = xy[k][1];
        t.quad_uv[(base + k) * 2] = st[k][0];
        t.quad_uv[(base + k) * 2 + 1] = st[k][1];
        std::memcpy(&t.quad_rgba[(base + k) * 4], rgba, sizeof(float) * 4);
    }
    t.quads++;
}

// An empty string also counts as blank.
bool blank_text(const char *text) {
    for (const char *p = text; *p; p++)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    return true;
}

}  // namespace

float gl_text_width(const GlText &t, const char *text) { return text_width(t.font, text); }

void text_draw(GlText &t, float r, float g, float b, float a, const char *text, bool shadow_pass) {
    if (!text || blank_text(text) || t.font.texture == 0) return;
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, t.font.texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Advances are in line heights because each glyph quad is one unit tall.
    const float space = t.font.aspect[(unsigned char)' '];
    // With a space of 0.5 a tab is 4, so at x = 5.2 the next stop is 4 * floor(1.3) + 4 = 8.
    const float tab = 8.0f * space;
    float x = 0, y = 0;
    int palette = -1;  // -1: the call's colour
    bool bright = false;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        unsigned char c = *p;
        if (c == 27) {
            if (p[1] == '[') {
                const unsigned char *q = p + 2;
                // Up to 64 numbers separated by ';' are collected: "ESC[1;33m" gives {1, 33}.
                int params[64], n = 0;
                while (n < 64 && *q >= '0' && *q <= '9') {
                    int v = 0;
                    while (*q >= '0' && *q <= '9') v = v * 10 + (*q++ - '0');
                    params[n++] = v;
                    if (*q != ';') break;
                    q++;
                }
                while (*q && (*q < 0x40 || *q > 0x7e)) q++;
                if (*q == 'm') {
                    // "ESC[m" with no numbers acts as a reset (0).
                    if (n == 0) params[n++] = 0;
                    for (int k = 0; k < n; k++) {
                        int v = params[k];
                        if (v == 0) {
                            palette = -1;
                            bright = false;
                            // A reset also ends the shadow pass, so colour codes after it apply to
                            // the shadow.
                            shadow_pass = false;
                        } else if (v == 1) {
                            bright = true;
                        } else if (v == 22) {
                            bright = false;
                        } else if (v >= 30 && v <= 37 && !shadow_pass) {
                            palette = v - 30;
                        } else if (v >= 40 && v <= 47 && shadow_pass) {
                            palette = v - 40;
                            shadow_pass = false;
                        }
                    }
                }
            }
            // Skipped as the width counts it: "[", parameter bytes, final byte.
            if (p[1] == '[') p++;
            while (p[1] && (p[1] < 0x40 || p[1] > 0x7e)) p++;
            if (p[1]) p++;
            continue;
        }
        if (c == ' ') {
            x += space;
        } else if (c == '\r') {
            x = 0;
        } else if (c == '\n') {
            x = 0;
            // y grows upward, so each line feed moves down one line height.
            y -= 1;
        } else if (c == '\t') {
            if (tab > 0) x = tab * std::floor(x / tab) + tab;
        } else {
            float rgba[4] = {r, g, b, a};
            if (palette < 0) {
                if (bright)
                    for (int k = 0; k < 3; k++) rgba[k] = rgba[k] + 0.25f > 1 ? 1 : rgba[k] + 0.25f;
            } else {
                // A palette colour replaces only RGB; the call's alpha stays, so a shadow keeps
                // its halved alpha.
                const float *pc = PALETTE[palette + (bright ? 8 : 0)];
                rgba[0] = pc[0];
                rgba[1] = pc[1];
                rgba[2] = pc[2];
            }
            float adv = t.font.aspect[c];
            batch_quad(t, x, y, x + adv, y + 1, t.font.glyph[c], rgba);
            x += adv;
        }
    }
    // The batch is flushed before returning so the quads are drawn under this call's matrix and
    // texture; text_draw_shadowed pops its offset right after the call.
    batch_flush(t);
    // Texturing goes back off, as gl_overlay_begin left it, so later fill_rect calls draw
    // untextured.
    glDisable(GL_TEXTURE_2D);
}

void text_draw_plain(GlText &t, float r, float g, float b, float a, const char *text) {
    text_draw(t, r, g, b, a, text, false);
}

void text_draw_white(GlText &t, const char *text) { text_draw(t, 1, 1, 1, 1, text, false); }

void text_draw_shadowed(GlText &t, float r, float g, float b, float a, const char *text) {
    glPushMatrix();
    // The offset is 1/16 of a line in the current frame's units.
    glTranslatef(1.0f / 16, -1.0f / 16, 0);
    text_draw(t, 0, 0, 0, a * 0.5f, text, true);
    glPopMatrix();
    text_draw(t, r, g, b, a, text, false);
}

void text_draw_grey(GlText &t, const char *text) { text_draw_shadowed(t, 0.75f, 0.75f, 0.75f, 1, text); }

void text_draw_centred(GlText &t, float r, float g, float b, float a, float x0, float x1, const char *text) {
    glPushMatrix();
    // The text is centred between x0 and x1: with x0 0, x1 10 and a width of 4 it starts at 3.
    glTranslatef(x0 + (x1 - x0 - gl_text_width(t, text)) * 0.5f, 0, 0);
    text_draw(t, r, g, b, a, text, false);
    glPopMatrix();
}

void text_draw_centred_shadowed(GlText &t, float r, float g, float b, float a, float x0, float x1,
                                const char *text) {
    glPushMatrix();
    glTranslatef(x0 + (x1 - x0 - gl_text_width(t, text)) * 0.5f, 0, 0);
    text_draw_shadowed(t, r, g, b, a, text);
    glPopMatrix();
}

void text_draw_right_shadowed(GlText &t, float r, float g, float b, float a, float x, const char *text) {
    glPushMatrix();
    // Puts the text's right edge at x.
    glTranslatef(x - gl_text_width(t, text), 0, 0);
    text_draw_shadowed(t, r, g, b, a, text);
    glPopMatrix();
}

// ---------------------------------------------------------------------------
// [shapes]
// ---------------------------------------------------------------------------
void fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1) {
    // With texturing off, the colour is not modulated by whatever texture is still bound.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glColor4f(r, g, b, a);
    // In strip order these four corners make two triangles covering the rectangle.
    glBegin(GL_TRIANGLE_STRIP);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x0, y1);
    glVertex2f(x1, y1);
    glEnd();
}

namespace {

// The box of a cell: its inside once and its four rim strips once more.
void framed_box(const float back[4], float x0, float y0, float x1, float y1) {
    // Because the rim strips are drawn again over the inside, a translucent back shows a stronger
    // rim: an alpha of 0.25 laid twice covers 1 - 0.75 * 0.75 = 0.4375.
    const float m = MENU_MARGIN;
    fill_rect(back[0], back[1], back[2], back[3], x0, y0, x1, y1);
    fill_rect(back[0], back[1], back[2], back[3], x0, y0, x1, y0 + m);
    fill_rect(back[0], back[1], back[2], back[3], x0, y1 - m, x1, y1);
    fill_rect(back[0], back[1], back[2], back[3], x0, y0 + m, x0 + m, y1 - m);
    fill_rect(back[0], back[1], back[2], back[3], x1 - m, y0 + m, x1, y1 - m);
}

}  // namespace

void label_cell(GlText &t, const char *text, const float text_rgba[4], const float back_rgba[4], float width,
                float align) {
    const float m = MENU_MARGIN;
    float tw = gl_text_width(t, text);
    // The cell is never narrower than its text.
    float cell = width > tw ? width : tw;
    // The box reaches m past the cell and past the 0..1 line on every side.
    framed_box(back_rgba, -m, -m, cell + m, 1 + m);
    glPushMatrix();
    // align 0 puts the text on the left, 0.5 centres it and 1 puts it on the right: with a cell of
    // 6, text width 4 and align 0.5, the text moves right by 1.
    glTranslatef((cell - tw) * align, 0, 0);
    text_draw(t, text_rgba[0], text_rgba[1], text_rgba[2], text_rgba[3], text, false);
    glPopMatrix();
}

// ---------------------------------------------------------------------------
// [pages]
// ---------------------------------------------------------------------------
namespace {

const float BUTTON_BACK[4] = {0.5f, 0.5f, 0.5f, 0.25f};
const float BUTTON_TEXT[4] = {0.9f, 0.9f, 0.9f, 0.8f};
const float LIT_BACK[4] = {0.9f, 0.9f, 0.9f, 0.8f};
const float LIT_TEXT[4] = {0, 0, 0, 1};
const float EVEN_BACK[4] = {0.3f, 0.3f, 0.3f, 0.25f};
const float ODD_BACK[4] = {0.2f, 0.2f, 0.2f, 0.25f};
const float LABEL_BACK[4] = {0, 0, 0, 0.25f};
const float LABEL_TEXT[4] = {0.9f, 0.9f, 0.9f, 1};

void widget_draw(GlText &t, const MenuWidget &w) {
    const float m = MENU_MARGIN;
    // A highlighted widget swaps to the lit back and text colours.
    const float *vb = w.highlighted ? LIT_BACK : BUTTON_BACK;
    const float *vt = w.highlighted ? LIT_TEXT : BUTTON_TEXT;
    // The x where the label part ends: a width of 20 with split 0.4 gives 8.
    float split = w.width * w.split;
    switch (w.kind) {
    case WIDGET_BUTTON: label_cell(t, w.label, vt, vb, w.width, 0.5f); break;
    case WIDGET_ENTRY:
        label_cell(t, w.label, vt, w.highlighted ? LIT_BACK : (w.odd ? ODD_BACK : EVEN_BACK), w.width, 0);
        break;
    case WIDGET_TITLE: label_cell(t, w.label, LABEL_TEXT, LABEL_BACK, w.width, w.align); break;
    case WIDGET_NOTE:
        glPushMatrix();
        glScalef(w.scale, w.scale, 1);
        // The shift is in scaled units, hence the division: a width of 10 at scale 2 is 5 units.
        glTranslatef((w.width / w.scale - gl_text_width(t, w.label)) * w.align, 0, 0);
        text_draw_shadowed(t, w.colour[0], w.colour[1], w.colour[2], w.colour[3], w.label);
        glPopMatrix();
        break;
    case WIDGET_CHOICE:
        // The label cell stops m short of split and the value cell starts m after it, leaving a
        // gap between the two boxes of 2m less the rims that each box draws outside its cell.
        label_cell(t, w.label, LABEL_TEXT, LABEL_BACK, split - m, 0);
        glPushMatrix();
        glTranslatef(split + m, 0, 0);
        label_cell(t, w.value, vt, vb, w.width * (1 - w.split) - m, 0.5f);
        glPopMatrix();
        break;
    case WIDGET_TEXT:
    case WIDGET_TEXT_BOX: {
        float x0 = 0;
        if (w.kind == WIDGET_TEXT) {
            label_cell(t, w.label, LABEL_TEXT, LABEL_BACK, split - m, 0);
            x0 = split + m;
        } else if (w.label[0]) {
            x0 = gl_text_width(t, w.label) + 2 * m;
            label_cell(t, w.label, LABEL_TEXT, LABEL_BACK, x0 - 2 * m, 0);
            x0 += m;
        }
        glPushMatrix();
        glTranslatef(x0, 0, 0);
        float box = w.width - x0;
        framed_box(vb, -m, -m, box - m, 1 + m);
        if (w.highlighted && w.cursor >= 0) {
            char before[MENU_WIDGET_TEXT];
            // The width of the first cursor characters gives the cursor's x.
            std::snprintf(before, sizeof before, "%.*s", w.cursor, w.value);
            float cx = gl_text_width(t, before);
            unsigned char at = (unsigned char)w.value[w.cursor];
            // The cursor block is as wide as the character under it, or a space at the end of the
            // text.
            float cw = t.font.aspect[at ? at : (unsigned char)' '];
            fill_rect(0.5f, 0.5f, 0.5f, 1, cx, 0, cx + cw, 1);
        }
        text_draw(t, vt[0], vt[1], vt[2], vt[3], w.value, false);
        glPopMatrix();
        break;
    }
    case WIDGET_SLIDER: {
        float d = w.value_width;
        // The label cell ends before a value cell of width d, which is right-aligned just before
        // split.
        label_cell(t, w.label, LABEL_TEXT, LABEL_BACK, split - d - 3 * m, 0);
        glPushMatrix();
        glTranslatef(split - m - d, 0, 0);
        label_cell(t, w.value, LABEL_TEXT, LABEL_BACK, d, 1);
        glPopMatrix();
        float x0 = split + m;
        framed_box(vb, x0 - m, -m, w.width + m, 1 + m);
        // The bar fills from x0 by the clamped fraction: from 8 to 20 with 0.25 it fills up to 11.
        float f = clampf(w.fraction, 0, 1);
        fill_rect(vt[0], vt[1], vt[2], vt[3], x0, 0, x0 + (w.width - x0) * f, 1);
        break;
    }
    }
}

}  // namespace

void menu_backdrop(GlText &t) {
    glPushMatrix();
    // The identity resets whatever frame is current, so the backdrop spans the whole screen, -w..w
    // by -h..h.
    glLoadIdentity();
    fill_rect(0.2f, 0.2f, 0.2f, 0.5f, -t.w, -t.h, t.w, t.h);
    // A unit of h/16 makes the screen height 2h hold 32 lines of the stamp.
    float unit = t.h / 16;
    // The origin moves to the bottom-right corner, so the stamp's line sits on the bottom edge
    // with its right end 0.25 unit in from the side.
    glTranslatef(t.w, -t.h, 0);
    glScalef(unit, unit, 1);
    text_draw_right_shadowed(t, 0.75f, 0.75f, 0.75f, 1, -0.25f, BUILD_STAMP);
    glPopMatrix();
}

void menu_page_draw(GlText &t, const MenuPage &p) {
    if (p.backdrop) menu_backdrop(t);
    for (int i = 0; i < p.count; i++) {
        const MenuWidget &w = p.widgets[i];
        // Each widget gets a frame built from the page size and its lines and position, and is
        // drawn inside it.
        OverlayFrame f = menu_text_frame(p.width, p.height, w.lines, w.x, w.y);
        gl_frame_push(f);
        widget_draw(t, w);
        gl_frame_pop();
    }
}

void title_screen_draw(GlText &t, const char *status) {
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    fill_rect(0, 0, 0, 1, -t.w, -t.h, t.w, t.h);
    if (t.title) {
        float x0, y0, x1, y1;
        // The picture is drawn at 2:1 and cropped to fit the screen. When the screen is wider than
        // 2:1 it spans the width and runs off the top and bottom: with w 2.5 and h 1 it reaches y
        // ±1.25. Otherwise it spans the height and runs off the sides.
        if (t.w > 2 * t.h) {
            x0 = -t.w, x1 = t.w, y0 = t.w / 2, y1 = -t.w / 2;
        } else {
            x0 = -2 * t.h, x1 = 2 * t.h, y0 = t.h, y1 = -t.h;
        }
        // With blending off and REPLACE, the picture is drawn opaque whatever the current colour;
        // both settings are put back afterwards for the text.
        glDisable(GL_BLEND);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, t.title);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glBegin(GL_TRIANGLE_STRIP);
        // t 0 goes at the top edge y0, so the first row of the texture is shown at the top.
        glTexCoord2f(0, 0);
        glVertex2f(x0, y0);
        glTexCoord2f(1, 0);
        glVertex2f(x1, y0);
        glTexCoord2f(0, 1);
        glVertex2f(x0, y1);
        glTexCoord2f(1, 1);
        glVertex2f(x1, y1);
        glEnd();
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
    }
    if (status && status[0]) {
        // The status is written to the log as well as shown on screen.
        log_printf("%s\n", status);
        gl_frame_push(screen_text_frame(t.width, t.height, 25));
        glTranslatef(0.25f, -1, 0);
        text_draw_white(t, status);
        gl_frame_pop();
    }
    float unit = t.h / 16;
    // The same corner placement as menu_backdrop; the glPopMatrix at the end undoes it.
    glTranslatef(t.w, -t.h, 0);
    glScalef(unit, unit, 1);
    text_draw_right_shadowed(t, 0.75f, 0.75f, 0.75f, 1, -0.25f, BUILD_STAMP);
    glPopMatrix();
}
