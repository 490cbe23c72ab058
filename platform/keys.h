// Key names: the built-in names of the physical keys by scan code, the loose
// comparison that lets the game's own spellings ("right ctrl", "Right_Ctrl",
// "keypad enter") find them, and the full lookups in both directions that
// platform.h declares as key_code and key_name.
#pragma once

// The built-in name of a scan code (0..511, extended keys + 256), or nullptr.
const char *key_builtin_name(int scan);
// Scan code of a built-in name, -1 when none. loose: case ignored, spaces
// and underscores equal.
int key_builtin_scan(const char *name, bool loose);
// Case-insensitive comparison with ' ' and '_' counted as equal.
bool key_names_equal_loose(const char *a, const char *b);
