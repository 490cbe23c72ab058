// What is drawn flat over the scene, as plain records the game fills and the
// drawing reads: the frames that place text and menus on the screen, and a
// menu page laid out as a list of widgets with their rectangles. Laying out
// needs no window, so the rectangles the pointer is tested against are the
// same numbers the drawing uses.
//
// Overlay coordinates are pixels with the origin at the screen's centre and
// y upward; the screen spans [-w, w] x [-h, h] with w and h half its width
// and height. A frame is an origin and a unit (the height of one text line);
// a text line occupies y 0..1 in its frame, so the line below lies one unit
// lower.
//
// Sections:
//   [frames]   screen and menu frames, frame to pixel mapping
//   [page]     MenuWidget, MenuPage
#pragma once

// ---------------------------------------------------------------------------
// [frames]
// ---------------------------------------------------------------------------
struct OverlayFrame {
    float ox, oy;  // origin in overlay coordinates
    float unit;    // overlay units per frame unit, > 0
};

// Half the screen's size in overlay units for a drawable of width x height
// pixels.
void overlay_extent(int width, int height, float *w, float *h);
// n lines on the screen's height, origin at the screen's top-left corner.
OverlayFrame screen_text_frame(int width, int height, float n);
// n lines on the height of the largest 4:3 rectangle centred on the screen,
// origin at its top-left corner, then moved by (dx, dy) units.
OverlayFrame menu_text_frame(int width, int height, float n, float dx, float dy);
// A frame point in window pixels (origin top-left, y downward) and back.
void frame_to_pixels(const OverlayFrame &f, int width, int height, float x, float y, float *px, float *py);
void frame_from_pixels(const OverlayFrame &f, int width, int height, float px, float py, float *x, float *y);

// ---------------------------------------------------------------------------
// [page]
// ---------------------------------------------------------------------------
constexpr int MENU_WIDGETS = 192;        // widgets of one page
constexpr int MENU_WIDGET_TEXT = 128;    // bytes of a widget's texts, terminator included
constexpr float MENU_MARGIN = 0.125f;    // m: the margin around cells, in lines
constexpr float MENU_ITEM_GAP = 1.375f;  // lines from one item to the next
constexpr float MENU_FULL_WIDTH = 41.99667f;
constexpr float MENU_HALF_WIDTH = 20.333334f;
constexpr float MENU_LEFT_X = 0.33f;
constexpr float MENU_RIGHT_X = 21.993334f;
constexpr float MENU_SPLIT = 0.33f;      // label : value of full-width setting items
constexpr float MENU_HALF_SPLIT = 0.5f;  // ... of half-width ones, whose labels need the room

enum MenuWidgetKind {
    WIDGET_BUTTON,   // a label cell in the button colours
    WIDGET_CHOICE,   // label and the current choice
    WIDGET_TEXT,     // label and an editable text with its cursor
    WIDGET_SLIDER,   // label, value and a bar
    WIDGET_ENTRY,    // an entry of a paged list (even and odd shades)
    WIDGET_TITLE,    // a label cell in the title colours
    WIDGET_NOTE,     // free text in its own colour, with shadow
    WIDGET_TEXT_BOX, // the chat line: a text item over the whole width, no label
};

struct MenuWidget {
    int kind;                       // MenuWidgetKind
    int item;                       // the item it draws, -1 for titles and notes
    float lines;                    // text lines on the frame's height
    float x, y;                     // bottom-left of its line, frame units
    float width;                    // frame units
    float align;                    // notes and titles: 0 left, 0.5 centred, 1 right
    float split;                    // setting items: label : value, 0..1 of the width
    float scale;                    // notes: text size in lines (1 normal)
    bool highlighted;
    bool odd;                       // entries at an odd place
    char label[MENU_WIDGET_TEXT];
    char value[MENU_WIDGET_TEXT];   // choice text, slider "%.2f", text item's text
    float fraction;                 // slider: 0..1 of the bar filled
    float value_width;              // slider: width of its number cell, d
    int cursor;                     // text: cursor, -1 when not shown
    float colour[4];                // notes
};

struct MenuPage {
    int width, height;              // drawable pixels it was laid out for
    bool backdrop;                  // draw the dimmed backdrop and the build stamp
    bool console;                   // the message view behind the chat line
    int count;                      // 0..MENU_WIDGETS
    MenuWidget widgets[MENU_WIDGETS];
};

// Empties the page for a drawable of width x height.
void menu_page_clear(MenuPage &p, int width, int height);
// Appends a cleared widget (kind, item) in a frame of `lines` lines;
// nullptr when the page is full.
MenuWidget *menu_page_add(MenuPage &p, int kind, int item, float lines, float x, float y, float width);
// The pixel rectangle an item's widget covers (the bar of a slider, the
// value part of other setting items when value_only): x0 <= x1, y0 <= y1.
void menu_widget_rect(const MenuPage &p, const MenuWidget &w, bool value_only, int *x0, int *y0, int *x1,
                      int *y1);
