/*
 * Implements the window-free menu rules as pure functions over plain values: highlight moves
 * clamped to the item range, paged lists, wrapping choices, stepped sliders with a click area, a
 * text editor with a cursor, and start-grid rotation. A paged list's items are its lead items,
 * then Prev Page, twenty entry slots and Next Page. All its positions are derived from lead,
 * source_count and page alone. Callers change the page through paged_list_turn and move the
 * highlight through paged_list_move.
 */
#include "ui/menu_logic.h"

#include "files/toolkit.h"

#include <cmath>
#include <cstring>

bool menu_key_activates(int key) {
    return key == MENU_KEY_ENTER || key == MENU_KEY_KEYPAD_ENTER || key == MENU_KEY_SPACE;
}

int menu_highlight_move(int highlight, int delta, int item_count) {
    // With no items the highlight is 0 rather than a clamp to -1.
    if (item_count <= 0) return 0;
    return clampi(highlight + delta, 0, item_count - 1);
}

// --- paged lists -------------------------------------------------------------

int paged_list_page_count(const PagedList &p) {
    // An empty source still has one page so that page 0 stays valid; 41 entries give (41 + 19) /
    // 20 = 3 pages.
    if (p.source_count <= 0) return 1;
    return (p.source_count + PAGE_ENTRIES - 1) / PAGE_ENTRIES;
}

int paged_list_item_count(const PagedList &p) { return p.lead + PAGE_ENTRIES + 2; }
int paged_list_prev_item(const PagedList &p) { return p.lead; }
int paged_list_next_item(const PagedList &p) { return p.lead + PAGE_ENTRIES + 1; }

int paged_list_slot_entry(const PagedList &p, int slot) {
    if (slot < 0 || slot >= PAGE_ENTRIES) return -1;
    int entry = p.page * PAGE_ENTRIES + slot;
    return entry >= 0 && entry < p.source_count ? entry : -1;
}

int paged_list_item_entry(const PagedList &p, int item) {
    // Item lead is Prev Page, so item lead + 1 is slot 0; Prev Page and Next Page map to slots -1
    // and 20 and give -1.
    return paged_list_slot_entry(p, item - p.lead - 1);
}

static bool paged_list_item_empty(const PagedList &p, int item) {
    int slot = item - p.lead - 1;
    return slot >= 0 && slot < PAGE_ENTRIES && paged_list_slot_entry(p, slot) < 0;
}

int paged_list_move(const PagedList &p, int highlight, int delta) {
    int count = paged_list_item_count(p);
    int h = menu_highlight_move(highlight, delta, count);
    int step = delta < 0 ? -1 : 1;
    // Empty slots are only ever at the end of the page, so walking on in the
    // direction of travel reaches Next Page going down and the last filled
    // slot (or Prev Page) going up.
    while (delta != 0 && paged_list_item_empty(p, h)) h += step;
    return clampi(h, 0, count - 1);
}

bool paged_list_turn(PagedList &p, int delta) {
    int page = clampi(p.page + delta, 0, paged_list_page_count(p) - 1);
    bool changed = page != p.page;
    p.page = page;
    return changed;
}

// --- settings ----------------------------------------------------------------

int choice_step(int index, int count, int delta) {
    if (count <= 0) return 0;
    // The remainder keeps the dividend's sign, so index 0, delta -1, count 5 gives -1, which
    // becomes 4.
    int i = (index + delta) % count;
    return i < 0 ? i + count : i;
}

void slider_step(SliderValue &s, int delta) {
    s.value = clampf(s.value + s.step * (float)delta, s.minimum, s.maximum);
}

bool slider_click(SliderValue &s, float x, float left, float right) {
    if (!(right > left)) return false;
    if (x < left - SLIDER_GRACE_PX || x > right + SLIDER_GRACE_PX) return false;
    float range = s.maximum - s.minimum;
    // Rounds to the nearest step: left 100, right 300, range 10, step 1 and x 250 give floor(7.5 +
    // 0.5) = 8 steps; clicks inside the grace area beyond an end are clamped.
    float steps = std::floor((x - left) / (right - left) * range / s.step + 0.5f);
    s.value = clampf(s.minimum + s.step * steps, s.minimum, s.maximum);
    return true;
}

void text_item_set(TextItem &t, const char *text, int max_length) {
    // Clamped so that the terminator always fits in the 128 bytes.
    t.max_length = clampi(max_length, 1, TEXT_ITEM_SIZE - 1);
    size_t n = std::strlen(text);
    if (n > (size_t)t.max_length) n = (size_t)t.max_length;
    std::memcpy(t.text, text, n);
    t.text[n] = 0;
    t.cursor = (int)n;
}

bool text_item_key(TextItem &t, int key) {
    int len = (int)std::strlen(t.text);
    // The cursor is clamped first, since text or cursor may have been set directly.
    t.cursor = clampi(t.cursor, 0, len);
    if (key == MENU_KEY_LEFT) {
        if (t.cursor > 0) t.cursor--;
        return true;
    }
    if (key == MENU_KEY_RIGHT) {
        if (t.cursor < len) t.cursor++;
        return true;
    }
    if (key == MENU_KEY_BACKSPACE) {
        if (t.cursor > 0) {
            // Moves len - cursor + 1 bytes so the terminator shifts too.
            std::memmove(t.text + t.cursor - 1, t.text + t.cursor, (size_t)(len - t.cursor + 1));
            t.cursor--;
        }
        return true;
    }
    if (key == MENU_KEY_DELETE) {
        if (t.cursor < len) std::memmove(t.text + t.cursor, t.text + t.cursor + 1, (size_t)(len - t.cursor));
        return true;
    }
    if (key >= 32 && key < 127) {
        // At max_length nothing is inserted, but the key still counts as consumed.
        if (t.cursor >= t.max_length) return true;
        // Shift the rest right; when the text is full its last character drops off.
        int keep = len < t.max_length ? len : t.max_length - 1;
        // With max 5, "abcde", cursor 2 and key 'x': keep is 4, "cd" moves to 3..4, giving "abxcd"
        // with the terminator at 5.
        std::memmove(t.text + t.cursor + 1, t.text + t.cursor, (size_t)(keep - t.cursor));
        t.text[t.cursor] = (char)key;
        t.text[keep + 1] = 0;
        t.cursor++;
        return true;
    }
    return false;
}

// --- grid --------------------------------------------------------------------

void grid_rotate(int grid[GRID_SLOTS], int count) {
    // Normalized into 0..159, so count -1 becomes 159; a copy is filled because shifting in place
    // would overwrite entries not yet moved.
    int shift = count % GRID_SLOTS;
    if (shift < 0) shift += GRID_SLOTS;
    if (shift == 0) return;
    int moved[GRID_SLOTS];
    for (int i = 0; i < GRID_SLOTS; i++) moved[(i + shift) % GRID_SLOTS] = grid[i];
    std::memcpy(grid, moved, sizeof moved);
}
