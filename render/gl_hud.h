// The HUD over the scene, drawn from a HudFrame: the riding HUD
// (tachometer and gear, pitboard, riders about to lap, the replayed rider's
// name, lean indicator, track map, start banner), the general HUD (results
// table, frame rate, clock, ping, message lines) and the console view
// behind the chat line. Draws in overlay coordinates after
// gl_overlay_begin (render/gl_text.h).
#pragma once
#include "render/gl_text.h"
#include "ui/hud.h"

struct TextureCache;

struct GlHud {
    GLuint tach, shifter, pitboard;   // 0 when missing: the dial, gear cells and board are left out
};

// Loads "!@tach.png", "!@shifter.png" and "!@pitboard.png".
void gl_hud_init(GlHud &hud, TextureCache &textures);
void hud_draw_riding(GlText &t, const GlHud &hud, TextureCache &textures, const HudFrame &f);
void hud_draw_general(GlText &t, const HudFrame &f);
// The message view: fifty lines of the message ring, scrolled back by
// `scroll` lines, over a dark screen.
void console_draw(GlText &t, int scroll);
