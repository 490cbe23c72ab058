// Sections:
//   [riding]   tachometer, gear, pitboard, lapping band, name, lean, map, banner
//   [general]  results table, the lines beside it
//   [console]  the message view
#include "render/gl_hud.h"

#include "files/log.h"
#include "files/toolkit.h"
#include "render/gl_texture.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Single-precision pi for the lean arc's angles.
constexpr float PI_F = 3.14159265358979f;

// A textured quad, image top at the top: (x0, y0) top-left, (x1, y1)
// bottom-right; texture rows v0 (top) .. v1.
void textured_quad(GLuint tex, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                   bool blend) {
    // Blending follows the argument for this quad only: the end turns texturing off and blending
    // back on, so callers always continue in that state.
    if (blend) glEnable(GL_BLEND);
    else glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, tex);
    glColor4f(1, 1, 1, 1);
    // The order top-left, top-right, bottom-left, bottom-right makes two triangles covering the
    // rectangle.
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(u0, v0);
    glVertex2f(x0, y0);
    glTexCoord2f(u1, v0);
    glVertex2f(x1, y0);
    glTexCoord2f(u0, v1);
    glVertex2f(x0, y1);
    glTexCoord2f(u1, v1);
    glVertex2f(x1, y1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
}

// Minutes, seconds and tenths of a time cut to milliseconds.
void tenths_text(char *out, int size, const char *label, int ms) {
    // The divisions truncate, so 83456 ms reads "1:23.4" and is never rounded up.
    std::snprintf(out, (size_t)size, "%s%d:%02d.%d", label, ms / 60000, ms / 1000 % 60, ms / 100 % 10);
}

}  // namespace

void gl_hud_init(GlHud &hud, TextureCache &textures) {
    hud.tach = texture_load(textures, "!@tach.png");
    hud.shifter = texture_load(textures, "!@shifter.png");
    hud.pitboard = texture_load(textures, "!@pitboard.png");
}

// ---------------------------------------------------------------------------
// [riding]
// ---------------------------------------------------------------------------
namespace {

void tachometer(GlText &t, const GlHud &hud, const HudFrame &f) {
    // The dial's radius grows with t.h, and the translation puts its centre one radius in from the
    // overlay's right and bottom edges, which lie at t.w and -t.h.
    float s = 0.23340251273656992f * t.h;
    glPushMatrix();
    glTranslatef(t.w - s, -t.h + s, 0);
    // After this scale the dial spans -1 to 1 in both directions.
    glScalef(s, s, 1);
    if (hud.tach) textured_quad(hud.tach, -1, 1, 1, -1, 0, 0, 1, 1, true);
    glPushMatrix();
    // At 8000 rpm the rotation is zero and the needle's tip points straight up at y 0.75; each
    // further 1000 rpm turns it 16.875 degrees clockwise, and lower rpm turns it
    // counter-clockwise.
    glRotatef(-(f.rpm * 0.000046875f - 0.375f) * 360.0f, 0, 0, 1);
    // The needle is drawn opaque; blending is turned back on before the matrix is popped.
    glDisable(GL_BLEND);
    glColor4f(0.75f, 0, 0, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0.75f);
    glVertex2f(-0.1f, 0.25f);
    glVertex2f(0.1f, 0.25f);
    glEnd();
    glEnable(GL_BLEND);
    glPopMatrix();
    if (hud.shifter) {
        // The shifter image is a 3 by 3 grid of gear cells read row by row: gear 4 gives column 1,
        // row 1, so texture 1/3 to 2/3 both ways, drawn over the dial's middle third.
        int col = f.gear % 3, row = f.gear / 3 % 3;
        textured_quad(hud.shifter, -1.0f / 3, 1.0f / 3, 1.0f / 3, -1.0f / 3, col / 3.0f, row / 3.0f, (col + 1) / 3.0f,
                      (row + 1) / 3.0f, true);
    } else {
        char gear[16];
        // Without the shifter image the gear is written as a number counted from 1.
        std::snprintf(gear, sizeof gear, "%d", f.gear + 1);
        glPushMatrix();
        glScalef(0.5f, 0.5f, 1);
        // Half scale, then half a line down in that scale, so the number sits near the dial's
        // centre.
        glTranslatef(0, -0.5f, 0);
        text_draw_centred(t, 1, 1, 1, 1, -1, 1, gear);
        glPopMatrix();
    }
    glPopMatrix();
}

void pitboard(GlText &t, const GlHud &hud, const HudFrame &f) {
    // The board's width p also grows with t.h; the board stands on the left edge of the overlay.
    float p = 0.6227179039811686f * t.h;
    // The quad is 0.6875 p tall and takes texture rows 0.1875 to 0.875, also 0.6875 of the image,
    // so the image keeps one scale both ways with its top and bottom strips cut off.
    if (hud.pitboard)
        textured_quad(hud.pitboard, -t.w, -t.h + 0.8125f * p, -t.w + p, -t.h + 0.125f * p, 0, 0.1875f, 1, 0.875f,
                      true);
    else
        fill_rect(0.95f, 0.95f, 0.9f, 0.9f, -t.w, -t.h + 0.125f * p, -t.w + p, -t.h + 0.8125f * p);
    glPushMatrix();
    glTranslatef(-t.w + 0.37109375f * p, -t.h + 0.6796875f * p, 0);
    // One text unit is 0.0703125 p; the rider number comes first and the lines below it are at
    // 1.25 times that size.
    glScalef(0.0703125f * p, 0.0703125f * p, 1);
    text_draw_plain(t, 0, 0, 0, 1, f.number);
    glTranslatef(0, -2, 0);
    glScalef(1.25f, 1.25f, 1);
    char line[64];
    // Practice shows the position alone; a race adds the lap.
    if (f.practice) std::snprintf(line, sizeof line, "P%d", f.position);
    else std::snprintf(line, sizeof line, "L%d P%d", f.lap, f.position);
    text_draw_plain(t, 0, 0, 0, 1, line);
    glTranslatef(0, -1, 0);
    // The sign is always written: 1.5 gives "+1.5" and zero "+0.0".
    std::snprintf(line, sizeof line, "%+.1f ", (double)f.gap_s);
    text_draw_plain(t, 0, 0, 0, 1, line);
    // Two units to the left for the longer time lines.
    glTranslatef(-2, -1, 0);
    // Times of 0 or less are left out; with no last time the best time moves up into its line.
    if (f.last_ms > 0) {
        tenths_text(line, sizeof line, "Last - ", f.last_ms);
        text_draw_plain(t, 0, 0, 0, 1, line);
        glTranslatef(0, -1, 0);
    }
    if (f.best_ms > 0) {
        tenths_text(line, sizeof line, "Best - ", f.best_ms);
        text_draw_plain(t, 0, 0, 0, 1, line);
    }
    glPopMatrix();
}

void lean_indicator(const GlText &t, float a) {
    float r = 0.9336100509462797f * t.h;
    // Angles are measured from straight up, x from sin and y from cos, so -π/2 is the left
    // horizontal and π/2 the right; a positive lean fills from the left horizontal upward by the
    // lean, a negative one from the right horizontal by its size.
    float from = a >= 0 ? a - PI_F / 2 : PI_F / 2;
    float to = a >= 0 ? -PI_F / 2 : a + PI_F / 2;
    float span = to - from;
    // The spoke count grows with the arc, about 31 per half turn, and is at least 2 so spokes - 1
    // is never zero: a lean of 0.3 gives floor(2.96) + 2 = 4 spokes.
    int spokes = (int)std::floor(std::fabs(span) * 31 / PI_F) + 2;
    // The band turns red once the lean passes π/5 either way; otherwise it is black.
    float red = std::fabs(a) > PI_F / 5 ? 1.0f : 0.0f;
    glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLE_STRIP);
    for (int k = 0; k < spokes; k++) {
        float phi = from + span * k / (spokes - 1);
        float sx = std::sin(phi), cy = std::cos(phi);
        // The inner edge, at half the radius, is fully transparent and the outer edge a quarter
        // opaque, so the band fades inward.
        glColor4f(red, 0, 0, 0);
        glVertex2f(0.5f * r * sx, 0.5f * r * cy);
        glColor4f(red, 0, 0, 0.25f);
        glVertex2f(r * sx, r * cy);
    }
    glEnd();
}

void track_map(const GlText &t, TextureCache &textures, const HudFrame &f) {
    GLuint tex = texture_load(textures, f.map_texture);
    // A zero texture leaves out the whole map, riders and arrow included.
    if (!tex) return;
    float M = 0.46680502547313985f * t.h;
    glPushMatrix();
    // The map's top-left corner sits one side's length in from the right edge, at the top of the
    // overlay.
    glTranslatef(t.w - M, t.h, 0);
    glScalef(M, -M, 1);  // u right, v down, in units of the side
    textured_quad(tex, 0, 0, 1, 1, 0, 0, 1, 1, true);
    glDisable(GL_BLEND);
    auto square = [](float u, float v, float half) {
        glBegin(GL_TRIANGLE_STRIP);
        glVertex2f(u - half, v - half);
        glVertex2f(u + half, v - half);
        glVertex2f(u - half, v + half);
        glVertex2f(u + half, v + half);
        glEnd();
    };
    glColor3f(0, 0, 0);
    // Every rider's black square, twice a marker's size, goes down before any marker, so each
    // marker gets a black border and no border covers another rider's marker.
    for (int k = 0; k < f.map_count; k++) square(f.map_riders[k].u, f.map_riders[k].v, 1.0f / 64);
    for (int k = 0; k < f.map_count; k++) {
        const HudMapRider &m = f.map_riders[k];
        if (m.shade == 2) glColor3f(0.25f, 0.25f, 0.25f);
        else if (m.shade == 1) glColor3f(0, 1, 0);
        else glColor3f(1, 1, 1);
        square(m.u, m.v, 1.0f / 128);
    }
    float du = f.map_arrow[2], dv = f.map_arrow[3];
    // A zero direction leaves the arrow out.
    if (du != 0 || dv != 0) {
        // (right, forward) to map units: forward along (du, dv), right turned
        // a quarter clockwise on the map.
        float ru = -dv, rv = du;
        auto at = [&](float r, float fw) {
            glVertex2f(f.map_arrow[0] + r * ru + fw * du, f.map_arrow[1] + r * rv + fw * dv);
        };
        // The black pair of triangles is larger than the red pair drawn over it, so the red arrow
        // shows a black outline.
        glColor3f(0, 0, 0);
        glBegin(GL_TRIANGLES);
        at(0, 0.03515625f), at(-0.03515625f, -0.03515625f), at(0.03515625f, -0.03515625f);
        at(0, 0.03515625f), at(-0.0234375f, -0.05859375f), at(0.0234375f, -0.05859375f);
        glColor3f(1, 0, 0);
        at(0, 0.0234375f), at(-0.0234375f, -0.0234375f), at(0.0234375f, -0.0234375f);
        at(0, 0.0234375f), at(-0.01171875f, -0.046875f), at(0.01171875f, -0.046875f);
        glEnd();
    }
    // Blending is turned back on before the matrix is popped.
    glEnable(GL_BLEND);
    glPopMatrix();
}

}  // namespace

void hud_draw_riding(GlText &t, const GlHud &hud, TextureCache &textures, const HudFrame &f) {
    // The instruments, lapping band, replay name and lean indicator need a bike; the map and
    // banner do not.
    if (f.has_bike) {
        tachometer(t, hud, f);
        pitboard(t, hud, f);
        if (f.lapping[0]) {
            // The band is measured in lines of a fifteenth of t.h from the bottom-left corner;
            // across is the screen's width in those lines.
            float unit = t.h / 15;
            glPushMatrix();
            glTranslatef(-t.w, -t.h, 0);
            glScalef(unit, unit, 1);
            float across = 2 * t.w / unit;
            // A half-transparent blue band, one line tall, along the bottom.
            fill_rect(0, 0.5f, 1, 0.5f, 0, 1, across, 0);
            text_draw_centred(t, 1, 1, 1, 1, 0, across, f.lapping);
            glPopMatrix();
        }
        if (f.replay_name[0]) {
            // The replay name uses its own text frame, 29 of that frame's lines down, centred
            // across its full width of 2 * t.w / fr.unit.
            OverlayFrame fr = screen_text_frame(t.width, t.height, 30);
            gl_frame_push(fr);
            glTranslatef(0, -29, 0);
            text_draw_centred_shadowed(t, 1, 1, 1, 1, 0, 2 * t.w / fr.unit, f.replay_name);
            gl_frame_pop();
        }
        if (f.lean_indicator) lean_indicator(t, f.lean);
    }
    if (f.map && f.map_texture[0]) track_map(t, textures, f);
    // The banner's two lines are drawn only while visible, fading with banner_alpha and centred on
    // the origin across 20 units of 0.1 t.h.
    if (f.banner_alpha > 0) {
        glPushMatrix();
        glScalef(0.1f * t.h, 0.1f * t.h, 1);
        text_draw_centred_shadowed(t, 1, 1, 1, f.banner_alpha, -10, 10, f.banner[0]);
        glTranslatef(0, -1, 0);
        text_draw_centred_shadowed(t, 1, 1, 1, f.banner_alpha, -10, 10, f.banner[1]);
        glPopMatrix();
    }
}

// ---------------------------------------------------------------------------
// [general]
// ---------------------------------------------------------------------------
namespace {

void results_table(GlText &t, const HudFrame &f) {
    glPushMatrix();
    glTranslatef(0.25f, -0.25f, 0);
    // A dark title bar 19 units wide, inset a quarter unit from the frame's corner.
    fill_rect(0, 0, 0, 0.25f, 0, 1, 19, -0.5f);
    text_draw_centred_shadowed(t, 1, 1, 1, 1, 0, 19, f.race_over ? "Final Results" : "Unofficial Results");
    glPushMatrix();
    glTranslatef(0, -0.5f, 0);
    // Headers are drawn at half scale, so their column edges from 0 to 38 cover the same 19 units
    // as the rows.
    glScalef(0.5f, 0.5f, 1);
    static const struct {
        const char *text;
        float x0, x1;
    } HEADERS[] = {{"Pos.", 0, 4}, {"No.", 4, 8}, {"Lap", 8, 12.5f}, {"Gap", 12.5f, 23}, {"Best Time", 23, 33},
                   {"BLap", 33, 38}};
    for (const auto &h : HEADERS) text_draw_centred_shadowed(t, 1, 1, 1, 1, h.x0, h.x1, h.text);
    glPopMatrix();
    glTranslatef(0, -1.5f, 0);
    char cell[48];
    for (int i = 0; i < f.row_count; i++) {
        const HudRow &r = f.rows[i];
        // The viewed rider's row is white, the others light grey.
        float c = r.viewed ? 1.0f : 0.75f;
        // Every second row gets a faint light stripe behind it.
        if (i % 2 == 1) fill_rect(1, 1, 1, 0.25f, 0, 1, 19, 0);
        std::snprintf(cell, sizeof cell, "%d", r.position);
        // Cells are right-aligned at fixed x positions: the position at 1.5, the number at 4, and
        // so on up to the best lap at 19.
        text_draw_right_shadowed(t, c, c, c, 1, 1.5f, cell);
        std::snprintf(cell, sizeof cell, "%3s", r.number);
        text_draw_right_shadowed(t, c, c, c, 1, 4, cell);
        std::snprintf(cell, sizeof cell, "L%d", r.laps);
        text_draw_right_shadowed(t, c, c, c, 1, 6.25f, cell);
        std::snprintf(cell, sizeof cell, "%7.3f", (double)r.gap_s);
        text_draw_right_shadowed(t, c, c, c, 1, 11, cell);
        // The best time is shown to the millisecond: 83456 ms gives "1:23.456".
        std::snprintf(cell, sizeof cell, "%d:%02d.%03d", r.best_ms / 60000, r.best_ms / 1000 % 60, r.best_ms % 1000);
        text_draw_right_shadowed(t, c, c, c, 1, 16.5f, cell);
        std::snprintf(cell, sizeof cell, "(%d)", r.best_lap);
        text_draw_right_shadowed(t, c, c, c, 1, 19, cell);
        glTranslatef(0, -1, 0);
    }
    // The total time and penalties appear only once the race is over; the penalties are red and at
    // half scale.
    if (f.race_over) {
        std::snprintf(cell, sizeof cell, "Total Race Time: %d:%02d.%03d", f.total_ms / 60000, f.total_ms / 1000 % 60,
                      f.total_ms % 1000);
        text_draw_shadowed(t, 0.75f, 0.75f, 0.75f, 1, cell);
        glTranslatef(0, -2, 0);
        glScalef(0.5f, 0.5f, 1);
        for (int i = 0; i < f.penalty_count; i++) {
            text_draw_shadowed(t, 1, 0, 0, 1, f.penalties[i]);
            glTranslatef(0, -1, 0);
        }
    }
    glPopMatrix();
}

// Both constants are in text lines of the general frame.
constexpr float TICKER_LINES = 2.25f;  // the band's height, lines
constexpr float LAP_BOX_WIDTH = 6.5f;  // lines

// The band across the top: the cells from the scroll offset on, left to
// right to the screen's edge, round the order again when it is short; the
// lap box over its left end. The frame's origin is the screen's top-left.
void ticker(GlText &t, const HudFrame &f, float across) {
    fill_rect(0, 0, 0, 0.6f, 0, 0, across, -TICKER_LINES);
    // With no cells there is no scrolling text, and the modulo below can never divide by zero.
    if (f.ticker_count > 0) {
        // The offset's whole part picks the first cell and its fraction shifts the row left:
        // offset 3.25 starts with cell 3, a quarter cell to the left of the lap box's right end.
        int first = (int)std::floor(f.ticker_offset);
        float x = LAP_BOX_WIDTH - (f.ticker_offset - (float)first) * HUD_TICKER_CELL;
        // Cells follow one another until one would start at or past the right edge; the modulo
        // wraps the list, so a short list repeats.
        for (int j = 0; x < across; j++, x += HUD_TICKER_CELL) {
            const HudTickerCell &c = f.ticker_cells[(first + j) % f.ticker_count];
            // A thin light divider at each cell's left edge.
            fill_rect(1, 1, 1, 0.35f, x, -0.125f, x + 0.0625f, -TICKER_LINES + 0.125f);
            glPushMatrix();
            glTranslatef(x + 0.375f, -1.0625f, 0);
            text_draw_plain(t, 1, 1, 1, 1, c.line);
            // The gap, when there is one, goes one line down and four units along, in yellow.
            glTranslatef(4.0f, -1, 0);
            if (c.gap[0]) text_draw_plain(t, 1, 0.85f, 0.3f, 1, c.gap);
            glPopMatrix();
        }
    }
    // The lap box: black on white, on yellow for the last lap, chequered
    // once the leader is past the race's laps.
    const float y0 = -0.125f, y1 = -TICKER_LINES + 0.125f, x0 = 0.125f, x1 = LAP_BOX_WIDTH - 0.125f;
    // The finished box is white with black squares wherever row plus column is odd, 8 across and 3
    // down, and it shows no lap number.
    if (f.lap_box == LAP_BOX_FINISHED) {
        const int columns = 8, rows = 3;
        float dx = (x1 - x0) / columns, dy = (y1 - y0) / rows;
        fill_rect(1, 1, 1, 1, x0, y0, x1, y1);
        for (int row = 0; row < rows; row++)
            for (int col = 0; col < columns; col++)
                if ((row + col) % 2 == 1)
                    fill_rect(0, 0, 0, 1, x0 + col * dx, y0 + row * dy, x0 + (col + 1) * dx, y0 + (row + 1) * dy);
        return;
    }
    if (f.lap_box == LAP_BOX_LAST) fill_rect(1, 0.85f, 0, 1, x0, y0, x1, y1);
    else fill_rect(1, 1, 1, 1, x0, y0, x1, y1);
    char text[32];
    std::snprintf(text, sizeof text, "Lap %d", f.lap_box_lap);
    glPushMatrix();
    glTranslatef(0, -0.5f * TICKER_LINES - 0.625f, 0);
    glScalef(1.25f, 1.25f, 1);
    // The box's edges are divided by 1.25 to undo the scaling, so the text is centred within the
    // box.
    text_draw_centred(t, 0, 0, 0, 1, x0 / 1.25f, x1 / 1.25f, text);
    glPopMatrix();
}

}  // namespace

void hud_draw_general(GlText &t, const HudFrame &f) {
    const OverlayFrame frame = screen_text_frame(t.width, t.height, 50);
    gl_frame_push(frame);
    if (f.ticker) {
        // across is the frame's full width in its own units, which the ticker fills.
        ticker(t, f, 2 * t.w / frame.unit);
        glTranslatef(0, -TICKER_LINES - 0.25f, 0);  // the lines below start under the band
    }
    glTranslatef(0, -1, 0);  // the top line
    if (f.results) results_table(t, f);
    // With the results shown, the lines stand to the right of the table, which ends at 19.25;
    // otherwise they start at the left margin.
    glTranslatef(f.results ? 19.5f : 0.25f, 0, 0);
    char line[96];
    if (f.draw_fps) {
        std::snprintf(line, sizeof line, "FPS - %d", f.fps);
        text_draw_grey(t, line);
        glTranslatef(0, -1, 0);
    }
    if (f.draw_time) {
        // A negative clock is shown as 0:00.0.
        int ms = f.clock_ms > 0 ? f.clock_ms : 0;
        std::snprintf(line, sizeof line, "Time - %d:%02d.%d ", ms / 60000, ms / 1000 % 60, ms / 100 % 10);
        text_draw_grey(t, line);
        glTranslatef(0, -1, 0);
    }
    // The ping is shown only once it is known.
    if (f.draw_ping && f.ping_known) {
        std::snprintf(line, sizeof line, "Ping - %dms (%dms offset)", f.ping_ms, f.offset_ms);
        text_draw_grey(t, line);
        glTranslatef(0, -1, 0);
    }
    if (f.render_stats) {
        static const char *const NAMES[HUD_STATS] = {"Ground polygons", "Model polygons", "Billboards",
                                                     "Decals",          "Texture Changes", "Shader Changes"};
        for (int k = 0; k < HUD_STATS; k++) {
            std::snprintf(line, sizeof line, "%s - %d max=%d", NAMES[k], f.stat_now[k], f.stat_max[k]);
            text_draw_grey(t, line);
            glTranslatef(0, -1, 0);
        }
    }
    const MessageRing &ring = message_ring();
    // Shows the last message_lines messages, oldest first, so the newest, at write_index - 1,
    // comes last; the double modulo keeps the index in range where C++ % gives a negative result:
    // write_index 2 and k 3 give MESSAGE_RING - 1.
    for (int k = f.message_lines; k > 0; k--) {
        text_draw_grey(t, ring.lines[((ring.write_index - k) % MESSAGE_RING + MESSAGE_RING) % MESSAGE_RING]);
        glTranslatef(0, -1, 0);
    }
    gl_frame_pop();
}

// ---------------------------------------------------------------------------
// [console]
// ---------------------------------------------------------------------------
void console_draw(GlText &t, int scroll) {
    glPushMatrix();
    // Loading the identity inside the push places the dark rectangle in bare overlay coordinates,
    // covering the whole screen whatever the current matrix is.
    glLoadIdentity();
    fill_rect(0, 0, 0, 0.75f, -t.w, -t.h, t.w, t.h);
    glPopMatrix();
    gl_frame_push(menu_text_frame(t.width, t.height, 53, 0.67f, -1));
    const MessageRing &ring = message_ring();
    // Line i shows entry write_index + i - scroll - 50, so with scroll 0 the bottom line is the
    // newest entry and the top line the fiftieth newest; each step of scroll moves the view one
    // entry older.
    for (int i = 0; i < 50; i++) {
        // While scrolled back, the bottom line shows carets instead of a message.
        if (i == 49 && scroll > 0) {
            text_draw_centred_shadowed(t, 0.75f, 0.75f, 0.75f, 1, 0, 70.666664f, "^    ^    ^    ^    ^");
        } else {
            int at = ((ring.write_index + i - scroll - 50) % MESSAGE_RING + MESSAGE_RING) % MESSAGE_RING;
            text_draw_shadowed(t, 0.75f, 0.75f, 0.75f, 1, ring.lines[at]);
        }
        glTranslatef(0, -1, 0);
    }
    gl_frame_pop();
}
