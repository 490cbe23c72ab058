// The rules of the menus that need no window: moving the highlight, paged
// lists of 20 entries, choices, sliders with their click area, text editing
// and the rotation of the start grid. Drawing and the menu table build on
// these; every function here works on plain values so that it can be
// checked without a display.
//
// Sections:
//   [keys]      the navigation keys the menus understand
//   [highlight] moving the highlight over a menu's items
//   [paged]     paged lists: pages, filled slots, the highlight over them
//   [settings]  choices, sliders and text items
//   [grid]      the start grid's rotation
#pragma once

// ---------------------------------------------------------------------------
// [keys]
// ---------------------------------------------------------------------------
// Key codes handed to the menus. Printable characters, backspace (8) and
// delete (127) arrive as themselves; the named keys sit above the byte range.
enum MenuKey {
    MENU_KEY_BACKSPACE = 8,
    MENU_KEY_SPACE = 32,
    MENU_KEY_DELETE = 127,
    MENU_KEY_UP = 256,
    MENU_KEY_DOWN,
    MENU_KEY_LEFT,
    MENU_KEY_RIGHT,
    MENU_KEY_ENTER,
    MENU_KEY_KEYPAD_ENTER,
    MENU_KEY_PAGE_UP,
    MENU_KEY_PAGE_DOWN,
    MENU_KEY_CLICK,   // left mouse button
    MENU_KEY_DRAG,    // pointer moved with the left button held
};

// True for the keys that act on a button: enter, keypad enter and space.
bool menu_key_activates(int key);

// ---------------------------------------------------------------------------
// [highlight]
// ---------------------------------------------------------------------------
// The highlight after "up" (delta -1) or "down" (+1) on a menu of
// item_count items: clamped to the first and last item.
int menu_highlight_move(int highlight, int delta, int item_count);

// ---------------------------------------------------------------------------
// [paged]
// ---------------------------------------------------------------------------
constexpr int PAGE_ENTRIES = 20; // entry slots per page

// A paged list inside a menu: `lead` items come first (Back, Cancel, a
// choice...), then Prev Page, the 20 entry slots and Next Page.
struct PagedList {
    int lead;          // items before Prev Page, >= 0
    int source_count;  // entries in the source list, >= 0
    int page;          // 0 .. paged_list_page_count - 1
};

int paged_list_page_count(const PagedList &p);     // at least 1
int paged_list_item_count(const PagedList &p);     // lead + 1 + 20 + 1
int paged_list_prev_item(const PagedList &p);      // index of Prev Page
int paged_list_next_item(const PagedList &p);      // index of Next Page
// The source index shown in entry slot `slot` (0..19) of the current page,
// or -1 when the slot is empty or out of range.
int paged_list_slot_entry(const PagedList &p, int slot);
// The source index of menu item `item`, or -1 when it is no filled slot.
int paged_list_item_entry(const PagedList &p, int item);
// "up"/"down" over the list: clamped like any menu, and stepping over the
// empty slots of a short last page.
int paged_list_move(const PagedList &p, int highlight, int delta);
// Prev Page and Next Page: the page changes by delta, clamped to the pages
// there are. Returns true when the page changed.
bool paged_list_turn(PagedList &p, int delta);

// ---------------------------------------------------------------------------
// [settings]
// ---------------------------------------------------------------------------
// A choice steps through count choices; both ends wrap around.
int choice_step(int index, int count, int delta);

struct SliderValue {
    float value;
    float minimum;
    float maximum;   // > minimum
    float step;      // > 0
};
constexpr float SLIDER_GRACE_PX = 15.0f; // a click this far beyond an end still counts

// "left" (-1) and "right" (+1): one step, clamped to minimum .. maximum.
void slider_step(SliderValue &s, int delta);
// A click or drag at pointer x over a slider whose track runs from left to
// right (pointer pixels, left < right). Returns false and leaves the value
// alone when x lies more than SLIDER_GRACE_PX beyond either end.
bool slider_click(SliderValue &s, float x, float left, float right);

constexpr int TEXT_ITEM_SIZE = 128; // bytes of a text item, terminator included

// A text item with its cursor; max_length < TEXT_ITEM_SIZE.
struct TextItem {
    char text[TEXT_ITEM_SIZE]; // always terminated, strlen <= max_length
    int cursor;                // 0 .. strlen(text)
    int max_length;            // 1 .. TEXT_ITEM_SIZE - 1
};

void text_item_set(TextItem &t, const char *text, int max_length);
// Edits by one key: "left"/"right" move the cursor, backspace and delete
// remove a character, a printable byte is inserted at the cursor (the last
// character drops off when the text is full). Returns true when the key was
// an editing key.
bool text_item_key(TextItem &t, int key);

// ---------------------------------------------------------------------------
// [grid]
// ---------------------------------------------------------------------------
constexpr int GRID_SLOTS = 160; // start-grid places, one per rider slot (RIDER_SLOTS)

// Moves entry i to (i + count) mod 160; count may be negative.
void grid_rotate(int grid[GRID_SLOTS], int count);
