// Platform options: troubleshooting choices that live outside the game's
// settings, in the environment variable "WUFL_OPTIONS", written anywhere in
// it as "[name:value]", e.g. "[threaded:yes][sound-rate:44100]". The text is
// read once, on the first lookup, and kept for the run; an unset variable
// counts as empty text.
//
// Known options (name, kind, default): fullscreen bool off; threaded bool
// off; dinput bool on; dinputsticksonly bool on; dsnd bool on; waveout bool
// on; sound-rate int 22050; sound-channels int 16; sound-mixahead int 125.
#pragma once

constexpr int OPTION_NAME_MAX = 60; // characters of a name that are searched for

// 1 for "yes"/"on", 0 for "no"/"off", each followed by "]". Missing: the
// default; anything else logs "unrecognized setting for <name>" and gives
// the default.
int platform_option_bool(const char *name, int fallback);
// A decimal number with an optional sign; text after the number is not
// looked at. No digits, or a number beyond int: logged as above, default.
int platform_option_int(const char *name, int fallback);

// Forgets the text read so the next lookup reads the variable again (tests).
void platform_options_reset();
