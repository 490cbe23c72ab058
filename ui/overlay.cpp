/*
 * Maps between window pixels and frames measured in text lines, centred on the window with y
 * growing upward. The screen frame spans the full height in n lines, and the menu frame fits a 4:3
 * rectangle inside the window. Menu widgets are laid out on a MenuPage in menu-frame units and
 * turned into pixel rectangles through these mappings.
 */
#include "ui/overlay.h"

#include <cmath>
#include <cstring>

void overlay_extent(int width, int height, float *w, float *h) {
    *w = (float)(width > 0 ? width : 1) * 0.5f;
    *h = (float)(height > 0 ? height : 1) * 0.5f;
}

OverlayFrame screen_text_frame(int width, int height, float n) {
    float w, h;
    overlay_extent(width, height, &w, &h);
    return OverlayFrame{-w, h, 2.0f * h / n};
}

OverlayFrame menu_text_frame(int width, int height, float n, float dx, float dy) {
    float w, h;
    overlay_extent(width, height, &w, &h);
    float rw, rh;
    // Wider than 4:3 uses the full height: 1920x1080 gives w 960, h 540, so rh is 1080 and rw is
    // 1440.
    if (w / h > 4.0f / 3.0f) {
        rh = 2.0f * h;
        rw = rh * 4.0f / 3.0f;
    } else {
        rw = 2.0f * w;
        rh = rw * 3.0f / 4.0f;
    }
    float unit = rh / n;
    return OverlayFrame{-rw * 0.5f + dx * unit, rh * 0.5f + dy * unit, unit};
}

void frame_to_pixels(const OverlayFrame &f, int width, int height, float x, float y, float *px, float *py) {
    float w, h;
    overlay_extent(width, height, &w, &h);
    *px = f.ox + x * f.unit + w;
    *py = h - (f.oy + y * f.unit);
}

void frame_from_pixels(const OverlayFrame &f, int width, int height, float px, float py, float *x, float *y) {
    float w, h;
    overlay_extent(width, height, &w, &h);
    *x = (px - w - f.ox) / f.unit;
    *y = (h - py - f.oy) / f.unit;
}

void menu_page_clear(MenuPage &p, int width, int height) {
    p.width = width;
    p.height = height;
    p.backdrop = true;
    p.console = false;
    p.count = 0;
}

MenuWidget *menu_page_add(MenuPage &p, int kind, int item, float lines, float x, float y, float width) {
    // A full page returns null, so callers must check the result.
    if (p.count >= MENU_WIDGETS) return nullptr;
    MenuWidget &w = p.widgets[p.count++];
    // Unset fields start at zero; then the defaults are scale 1, split MENU_SPLIT, cursor -1 and
    // opaque white.
    std::memset(&w, 0, sizeof w);
    w.kind = kind;
    w.item = item;
    w.lines = lines;
    w.x = x;
    w.y = y;
    w.width = width;
    w.scale = 1.0f;
    w.split = MENU_SPLIT;
    w.cursor = -1;
    w.colour[0] = w.colour[1] = w.colour[2] = w.colour[3] = 1.0f;
    return &w;
}

void menu_widget_rect(const MenuPage &p, const MenuWidget &w, bool value_only, int *x0, int *y0, int *x1,
                      int *y1) {
    OverlayFrame f = menu_text_frame(p.width, p.height, w.lines, 0, 0);
    float left = w.x, right = w.x + w.width;
    bool split = w.kind == WIDGET_CHOICE || w.kind == WIDGET_TEXT || w.kind == WIDGET_SLIDER;
    // Choices, text items and sliders split at the w.split fraction; a slider's rectangle always
    // covers only its value part.
    if (split && (value_only || w.kind == WIDGET_SLIDER)) left = w.x + w.width * w.split + MENU_MARGIN;
    float ax, ay, bx, by;
    // The top edge is at w.y + 1 because frame y grows upward; floor and ceil round the rectangle
    // outward.
    frame_to_pixels(f, p.width, p.height, left, w.y + 1.0f, &ax, &ay);
    frame_to_pixels(f, p.width, p.height, right, w.y, &bx, &by);
    *x0 = (int)std::floor(ax);
    *y0 = (int)std::floor(ay);
    *x1 = (int)std::ceil(bx);
    *y1 = (int)std::ceil(by);
}
