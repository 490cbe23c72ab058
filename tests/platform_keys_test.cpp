// Key codes by name and names by code.
#include "platform/keys.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace {

// The spellings show that lookup ignores case and treats spaces and underscores alike, takes "0x"
// scan codes up to 0x1ff, and gives KEY_NONE for 0x2000, for unknown names and for the empty
// string.
TEST(KeyCode, FindsKeysByEverySpelling) {
    platform_set_backend(nullptr);
    // These lookups go through a window made with the backend set to nullptr; the round-trip test
    // below passes no window at all.
    PlatformWindow *w = window_create("Quarrow", 640, 480, 16, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    struct Case {
        const char *name;
        int code;
    } cases[] = {
        {"right ctrl", KEY_SCAN_BASE + 0x11d},
        {"Right_Ctrl", KEY_SCAN_BASE + 0x11d},
        {"Right Ctrl", KEY_SCAN_BASE + 0x11d},
        {"keypad enter", KEY_SCAN_BASE + 0x11c},
        {"esc", KEY_SCAN_BASE + 0x01},
        {"page up", KEY_SCAN_BASE + 0x149},
        {"enter", KEY_SCAN_BASE + 0x1c},
        {"a", KEY_SCAN_BASE + 0x1e},
        {" ", KEY_SCAN_BASE + 0x39},
        {"0x1c", KEY_SCAN_BASE + 28},
        {"0x1ff", KEY_SCAN_BASE + 511},
        {"0x2000", KEY_NONE},
        {"Close", KEY_CLOSE},
        {"mouse left", KEY_MOUSE_LEFT},
        {"cursor-left", KEY_MOUSE_LEFT},
        {"cursor-right", KEY_MOUSE_RIGHT},
        {"no such key", KEY_NONE},
        {"", KEY_NONE},
    };
    for (const Case &c : cases) EXPECT_EQ(key_code(w, c.name), c.code) << c.name;
    window_destroy(w);
}

// key_name followed by key_code must give back the starting code for scan codes, a mouse button
// and KEY_CLOSE; a scan code without a name is written in hex.
TEST(KeyName, NamesRoundTripToTheSameCode) {
    char name[KEY_NAME_SIZE];
    const int codes[] = {KEY_SCAN_BASE + 0x11d, KEY_SCAN_BASE + 0x39, KEY_SCAN_BASE + 0x1e,
                         KEY_MOUSE_MIDDLE,      KEY_CLOSE,            KEY_SCAN_BASE + 0x1fe};
    for (int code : codes) {
        key_name(nullptr, code, name, sizeof name);
        EXPECT_EQ(key_code(nullptr, name), code) << name;
    }
    key_name(nullptr, KEY_SCAN_BASE + 0x1fe, name, sizeof name);
    EXPECT_STREQ(name, "0x1fe");
    key_name(nullptr, KEY_SCAN_BASE + 0x1d, name, sizeof name);
    EXPECT_STREQ(name, "Left Ctrl");
    // A short buffer gets a terminated prefix.
    char small[4];
    // Scan 0x149 is page up, and four bytes keep three characters plus the terminator.
    key_name(nullptr, KEY_SCAN_BASE + 0x149, small, sizeof small);
    EXPECT_STREQ(small, "Pag");
}

TEST(KeyName, LooseComparison) {
    // Case, and underscore against space, are ignored, but the whole names must match.
    EXPECT_TRUE(key_names_equal_loose("Keypad Enter", "KEYPAD_enter"));
    EXPECT_FALSE(key_names_equal_loose("Keypad", "Keypad Enter"));
    EXPECT_FALSE(key_names_equal_loose("Left", "Right"));
}

}  // namespace
