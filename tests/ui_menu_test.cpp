#include "ui/menu_logic.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MenuHighlight, ClampsAtBothEnds) {
    struct Case { int from, delta, count, want; } cases[] = {
        {0, -1, 9, 0},  // "up" on the first item stays there
        {8, +1, 9, 8},  // "down" on the last item (Quit) stays there
        {3, +1, 9, 4},
        {3, -1, 9, 2},
        {0, +1, 0, 0},  // an empty menu keeps the highlight at 0
    };
    for (const Case &c : cases)
        EXPECT_EQ(menu_highlight_move(c.from, c.delta, c.count), c.want) << c.from << " " << c.delta;
}

TEST(PagedList, ShortLastPageSkipsEmptySlots) {
    // The chooser: Cancel, Prev Page, 20 slots, Next Page; 23 tracks on page 2.
    PagedList p = {1, 23, 0};
    ASSERT_TRUE(paged_list_turn(p, +1));
    EXPECT_FALSE(paged_list_turn(p, +1)); // no third page
    EXPECT_EQ(p.page, 1);
    int prev = paged_list_prev_item(p), next = paged_list_next_item(p);
    EXPECT_EQ(paged_list_item_entry(p, prev + 1), 20);
    EXPECT_EQ(paged_list_item_entry(p, prev + 3), 22);
    EXPECT_EQ(paged_list_item_entry(p, prev + 4), -1);

    struct Case { int from, delta, want; } cases[] = {
        {prev + 3, +1, next},     // third entry -> Next Page over 17 empty slots
        {next, -1, prev + 3},     // and back
        {next, +1, next},         // clamped at the end
        {prev, +1, prev + 1},
        {0, -1, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(paged_list_move(p, c.from, c.delta), c.want) << c.from;

    // With no entries at all, Prev Page and Next Page are neighbours.
    PagedList empty = {1, 0, 0};
    EXPECT_EQ(paged_list_move(empty, paged_list_prev_item(empty), +1), paged_list_next_item(empty));
    EXPECT_EQ(paged_list_page_count(empty), 1);
    EXPECT_FALSE(paged_list_turn(empty, -1));
}

TEST(Choice, WrapsBothWays) {
    EXPECT_EQ(choice_step(2, 3, +1), 0);
    EXPECT_EQ(choice_step(0, 3, -1), 2);
    EXPECT_EQ(choice_step(1, 3, +1), 2);
}

TEST(Slider, ClicksNearTheEnds) {
    // Track from x = 100 to 300 over 0..10 in steps of 1.
    struct Case { float x; bool taken; float want; } cases[] = {
        {90, true, 0},    // 10 px left of the track: the minimum
        {80, false, 5},   // 20 px left: nothing happens
        {310, true, 10},  // 10 px right: the maximum
        {320, false, 5},
        {200, true, 5},
        {209, true, 5},   // rounds to the nearest step
        {211, true, 6},
    };
    for (const Case &c : cases) {
        SliderValue s = {5, 0, 10, 1};
        EXPECT_EQ(slider_click(s, c.x, 100, 300), c.taken) << c.x;
        EXPECT_FLOAT_EQ(s.value, c.want) << c.x;
    }
    SliderValue s = {9.5f, 0, 10, 1};
    slider_step(s, +1);
    EXPECT_FLOAT_EQ(s.value, 10);
    s.value = 0.5f;
    slider_step(s, -1);
    EXPECT_FLOAT_EQ(s.value, 0);
}

TEST(TextItem, Editing) {
    struct Case {
        const char *start;
        int cursor, max_length;
        int key;
        const char *want;
        int want_cursor;
    } cases[] = {
        {"abc", 1, 10, 'x', "axbc", 2},
        {"abc", 3, 10, 'x', "abcx", 4},
        {"abc", 1, 3, 'x', "axb", 2},     // full: the last character drops off
        {"abc", 3, 3, 'x', "abc", 3},     // cursor at the limit: nothing inserted
        {"abc", 1, 10, MENU_KEY_BACKSPACE, "bc", 0},
        {"abc", 0, 10, MENU_KEY_BACKSPACE, "abc", 0},
        {"abc", 1, 10, MENU_KEY_DELETE, "ac", 1},
        {"abc", 3, 10, MENU_KEY_DELETE, "abc", 3},
        {"abc", 0, 10, MENU_KEY_LEFT, "abc", 0},
        {"abc", 3, 10, MENU_KEY_RIGHT, "abc", 3},
        {"abc", 1, 10, MENU_KEY_RIGHT, "abc", 2},
    };
    for (const Case &c : cases) {
        TextItem t;
        text_item_set(t, c.start, c.max_length);
        t.cursor = c.cursor;
        EXPECT_TRUE(text_item_key(t, c.key));
        EXPECT_STREQ(t.text, c.want) << c.start << " key " << c.key;
        EXPECT_EQ(t.cursor, c.want_cursor) << c.start << " key " << c.key;
    }
    TextItem t;
    text_item_set(t, "a long name", 3);
    EXPECT_STREQ(t.text, "a l");
    EXPECT_FALSE(text_item_key(t, MENU_KEY_UP));
}

TEST(Grid, RotationMovesEveryEntry) {
    int grid[GRID_SLOTS] = {};
    grid[0] = 1;
    grid[39] = 4;
    grid[159] = 2;
    grid_rotate(grid, 1);
    EXPECT_EQ(grid[1], 1);
    EXPECT_EQ(grid[40], 4); // leaves the 40 gates the settings keep
    EXPECT_EQ(grid[0], 2);  // the last place wraps to the first
    grid_rotate(grid, 1);   // a second start moves every entry by two places
    EXPECT_EQ(grid[2], 1);
    grid_rotate(grid, -2 - GRID_SLOTS);
    EXPECT_EQ(grid[0], 1);
    EXPECT_EQ(grid[39], 4);
    EXPECT_EQ(grid[159], 2);
}
