// Key names and key codes.
//
// Sections:
//   [table]    built-in scan code names
//   [compare]  the loose comparison
//   [lookup]   key_code and key_name
#include "platform/keys.h"

#include "platform/platform.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------
// [table]
// ---------------------------------------------------------------------------
namespace {

// One row of the built-in table; a scan may appear under several names, as 0x39 does under "Space"
// and " ", so both spellings find it.
struct KeyNameEntry {
    int scan;          // 0..511
    const char *name;
};

// Scan codes of the PC keyboard (set 1); extended keys have 256 added. The
// saved bindings of every player refer to these numbers, so they never move.
const KeyNameEntry KEY_NAMES[] = {
    {0x01, "Esc"},
    {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"}, {0x06, "5"},
    {0x07, "6"}, {0x08, "7"}, {0x09, "8"}, {0x0a, "9"}, {0x0b, "0"},
    {0x1e, "A"}, {0x30, "B"}, {0x2e, "C"}, {0x20, "D"}, {0x12, "E"}, {0x21, "F"},
    {0x22, "G"}, {0x23, "H"}, {0x17, "I"}, {0x24, "J"}, {0x25, "K"}, {0x26, "L"},
    {0x32, "M"}, {0x31, "N"}, {0x18, "O"}, {0x19, "P"}, {0x10, "Q"}, {0x13, "R"},
    {0x1f, "S"}, {0x14, "T"}, {0x16, "U"}, {0x2f, "V"}, {0x11, "W"}, {0x2d, "X"},
    {0x15, "Y"}, {0x2c, "Z"},
    {0x0c, "-"}, {0x0d, "="}, {0x1a, "["}, {0x1b, "]"}, {0x27, ";"}, {0x28, "'"},
    {0x29, "`"}, {0x2b, "\\"}, {0x33, ","}, {0x34, "."}, {0x35, "/"},
    {0x0e, "Backspace"}, {0x0f, "Tab"}, {0x1c, "Enter"}, {0x1d, "Left Ctrl"},
    {0x2a, "Left Shift"}, {0x36, "Right Shift"}, {0x39, "Space"}, {0x39, " "},
    {0x3a, "Caps Lock"}, {0x11d, "Right Ctrl"}, {0x152, "Insert"}, {0x153, "Delete"},
    {0x147, "Home"}, {0x14f, "End"}, {0x149, "Page Up"}, {0x151, "Page Down"},
    {0x148, "Up"}, {0x150, "Down"}, {0x14b, "Left"}, {0x14d, "Right"},
    {0x3b, "F1"}, {0x3c, "F2"}, {0x3d, "F3"}, {0x3e, "F4"}, {0x3f, "F5"},
    {0x40, "F6"}, {0x41, "F7"}, {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"},
    {0x57, "F11"}, {0x58, "F12"}, {0x45, "Pause"}, {0x145, "Num Lock"},
    {0x135, "Keypad /"}, {0x37, "Keypad *"}, {0x4a, "Keypad -"},
    {0x47, "Keypad 7"}, {0x48, "Keypad 8"}, {0x49, "Keypad 9"}, {0x4e, "Keypad +"},
    {0x4b, "Keypad 4"}, {0x4c, "Keypad 5"}, {0x4d, "Keypad 6"},
    {0x4f, "Keypad 1"}, {0x50, "Keypad 2"}, {0x51, "Keypad 3"},
    {0x11c, "Keypad Enter"}, {0x52, "Keypad 0"}, {0x53, "Keypad ."},
};
// Derived from the array, so rows can be added without touching the count.
constexpr int KEY_NAME_COUNT = sizeof(KEY_NAMES) / sizeof(KEY_NAMES[0]);

// Parallel to SPECIAL_CODES: name i belongs to code i, and SPECIAL_COUNT, a plain literal, must
// match the length of both arrays.
const char *const SPECIAL_NAMES[] = {"Close", "Mouse Left", "Mouse Middle", "Mouse Right"};
const int SPECIAL_CODES[] = {KEY_CLOSE, KEY_MOUSE_LEFT, KEY_MOUSE_MIDDLE, KEY_MOUSE_RIGHT};
constexpr int SPECIAL_COUNT = 4;

}  // namespace

// Linear search where the first row wins, so scan 0x39 is named "Space" and never " ".
const char *key_builtin_name(int scan) {
    for (int i = 0; i < KEY_NAME_COUNT; i++)
        if (KEY_NAMES[i].scan == scan) return KEY_NAMES[i].name;
    return nullptr;
}

// ---------------------------------------------------------------------------
// [compare]
// ---------------------------------------------------------------------------
namespace {
// Folds '_' to ' ' and upper to lower case, so "Right_Ctrl" and "right ctrl" compare equal; the
// unsigned char argument keeps tolower away from negative values.
int loose_char(unsigned char c) {
    if (c == '_') return ' ';
    return std::tolower(c);
}
}  // namespace

// The terminator test comes after the comparison, so a return of true means both strings ended at
// the same place; a shorter string meets a non-zero character and fails.
bool key_names_equal_loose(const char *a, const char *b) {
    for (;; a++, b++) {
        if (loose_char((unsigned char)*a) != loose_char((unsigned char)*b)) return false;
        if (!*a) return true;
    }
}

// First matching row wins; for example "space" only matches loosely, giving 0x39, and no match
// gives -1.
int key_builtin_scan(const char *name, bool loose) {
    for (int i = 0; i < KEY_NAME_COUNT; i++) {
        bool same = loose ? key_names_equal_loose(KEY_NAMES[i].name, name)
                          : std::strcmp(KEY_NAMES[i].name, name) == 0;
        if (same) return KEY_NAMES[i].scan;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// [lookup]
// ---------------------------------------------------------------------------
namespace {

// Exact, case-sensitive match; without a window no device can be found, so device button names
// give KEY_NONE.
int find_device(const PlatformWindow *w, const char *name) {
    if (!w) return -1;
    for (int i = 0; i < w->device_count; i++)
        if (std::strcmp(w->devices[i].name, name) == 0) return i;
    return -1;
}

// One of the three sources compared in turn: special names, the system's
// scan code names, the built-in list.
int key_code_pass(const PlatformWindow *w, const char *name, bool loose) {
    // Special names come first and so shadow any system or built-in name spelled the same way.
    for (int i = 0; i < SPECIAL_COUNT; i++) {
        bool same = loose ? key_names_equal_loose(SPECIAL_NAMES[i], name)
                          : std::strcmp(SPECIAL_NAMES[i], name) == 0;
        if (same) return SPECIAL_CODES[i];
    }
    // Without a window, the global back-end is used, which is the headless one when none has been
    // set.
    const PlatformBackend *b = w ? w->backend : platform_backend();
    if (b && b->scan_name) {
        for (int scan = 0; scan < KEY_SCAN_COUNT; scan++) {
            const char *sys = b->scan_name(scan);
            // Scans the system leaves unnamed are skipped and left to the built-in list.
            if (!sys || !*sys) continue;
            bool same = loose ? key_names_equal_loose(sys, name) : std::strcmp(sys, name) == 0;
            // A scan becomes a key code by adding the base: the system's name for scan 0x1c gives
            // 4096 + 28 = 4124.
            if (same) return KEY_SCAN_BASE + scan;
        }
    }
    int scan = key_builtin_scan(name, loose);
    return scan >= 0 ? KEY_SCAN_BASE + scan : KEY_NONE;
}

// "dev.key[n]" or "dev button n". The device part may hold spaces (system
// joystick names often do), so "button" is found from the end of the name;
// key_name writes the same form back.
int device_button_code(const PlatformWindow *w, const char *name) {
    // 64 bytes, matching the %63 width below plus the terminator.
    char dev[DEVICE_NAME_SIZE];
    int button = -1;
    int used = 0;
    // %n is set only when the whole pattern matched, and name[used] must be the terminator:
    // "pad.key[3]" gives dev "pad" and button 3, while "pad.key[3]x" falls through to the other
    // form.
    if (std::sscanf(name, "%63[^.].key[%d]%n", dev, &button, &used) == 2 && used > 0 && !name[used]) {
        // "dev.key[n]"
    } else {
        const char *sep = nullptr;
        // The last " button " wins, so "My button box button 4" gives device "My button box" and
        // button 4.
        for (const char *p = std::strstr(name, " button "); p; p = std::strstr(p + 1, " button "))
            sep = p;
        if (!sep) return KEY_NONE;
        int len = (int)(sep - name);
        // An empty device part, or one that would not fit with its terminator in dev, names
        // nothing.
        if (len <= 0 || len >= DEVICE_NAME_SIZE) return KEY_NONE;
        std::memcpy(dev, name, len);
        dev[len] = 0;
        char extra;
        // The offset 8 skips " button "; a count of 1 means a number with no trailing text, so
        // "pad button 4x" is rejected.
        if (std::sscanf(sep + 8, "%d%c", &button, &extra) != 1) return KEY_NONE;
    }
    if (button < 0 || button >= DEVICE_BUTTON_MAX) return KEY_NONE;
    int d = find_device(w, dev);
    if (d < 0) return KEY_NONE;
    // For example, a device with id 3 << 16 = 196608 and button 4 gives 196612.
    return w->devices[d].id + button;
}

}  // namespace

// Null or empty names give KEY_NONE before any alias or table is consulted.
int key_code(const PlatformWindow *w, const char *name) {
    if (!name || !*name) return KEY_NONE;
    // One alias step only; an alias whose target is itself an alias is not followed further.
    if (w) name = window_alias(w, name);
    int code = key_code_pass(w, name, false);
    // The loose pass runs only after the exact pass has tried every source, so an exact match in a
    // later source beats a loose match in an earlier one.
    if (code == KEY_NONE) code = key_code_pass(w, name, true);
    if (code != KEY_NONE) return code;
    unsigned scan = 0;
    char extra;
    // A count of 1 requires the number to end the text: "0x1c" gives 4124, and "0x1cz" is not a
    // scan.
    if (std::sscanf(name, "0x%x%c", &scan, &extra) == 1 || std::sscanf(name, "0X%x%c", &scan, &extra) == 1) {
        if (scan < (unsigned)KEY_SCAN_COUNT) return KEY_SCAN_BASE + (int)scan;
        // A hex number of 512 or more gives KEY_NONE at once and is not tried as a device button.
        return KEY_NONE;
    }
    return device_button_code(w, name);
}

void key_name(const PlatformWindow *w, int code, char *buf, int size) {
    if (!buf || size <= 0) return;
    buf[0] = 0;
    // Specials come first, so KEY_CLOSE is named "Close" even though its value lies in no other
    // range.
    for (int i = 0; i < SPECIAL_COUNT; i++) {
        if (code == SPECIAL_CODES[i]) {
            std::snprintf(buf, size, "%s", SPECIAL_NAMES[i]);
            return;
        }
    }
    // Codes below 65536 cannot carry a device id, and without a window there are no devices to
    // match.
    if (w && code >= (1 << DEVICE_ID_SHIFT)) {
        for (int i = 0; i < w->device_count; i++) {
            const InputDevice &d = w->devices[i];
            if (code >= d.id && code < d.id + DEVICE_BUTTON_MAX) {
                // Written as "dev button n", the form device_button_code reads back.
                std::snprintf(buf, size, "%.1000s button %d", d.name, code - d.id);
                return;
            }
        }
    }
    // Only codes 4096..4607 are physical keys.
    if (code >= KEY_SCAN_BASE && code < KEY_SCAN_BASE + KEY_SCAN_COUNT) {
        int scan = code - KEY_SCAN_BASE;
        const PlatformBackend *b = w ? w->backend : platform_backend();
        const char *sys = (b && b->scan_name) ? b->scan_name(scan) : nullptr;
        // The system's name is preferred; the built-in table is consulted only when the system
        // gives none.
        if (!sys || !*sys) sys = key_builtin_name(scan);
        if (sys) {
            std::snprintf(buf, size, "%s", sys);
            return;
        }
        // For example, an unnamed scan 0x60 is written "0x60", which key_code reads back as 4096 +
        // 0x60.
        std::snprintf(buf, size, "0x%x", scan);
        return;
    }
    if (code >= 0 && code < KEY_CHAR_LIMIT) {
        // A typed character has no key of its own; name it by its code.
        std::snprintf(buf, size, "0x%x", code);
        // For example, character code 65 is written "0x41".
        return;
    }
    // Anything else, such as a device code with no window or no matching device, is written as
    // plain hex.
    std::snprintf(buf, size, "0x%x", code);
}
