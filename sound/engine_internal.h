// What the engine sound's own files share: a cursor that reads text token
// by token the way scanf patterns do.
#pragma once

constexpr int NUMBER_TOKEN_MAX = 128;  // characters of one number looked at

struct Scan {
    const char *p;    // next character
    const char *end;  // one past the last
};

// Skips white space.
void scan_skip(Scan &s);
// The next token (up to white space) into out; false when there is none or
// it does not fit in size - 1 characters.
bool scan_word(Scan &s, char *out, int size);
// "%d": white space, an optional sign and digits within int; the cursor
// moves past what was read, and stays when nothing was.
bool scan_int(Scan &s, long *v);
// "%f", finite values within float only.
bool scan_float(Scan &s, float *v);
