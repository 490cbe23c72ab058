// Formatted reading with the scanf conventions over a FileHandle, so that
// plain, archived and compressed data parse the same way. Text fields write
// at most their width plus a terminator; a field without a width has no limit
// and sizing its buffer is the caller's business, as with scanf.
//
// [SECTION] input helpers
// [SECTION] numbers
// [SECTION] the conversion loop

#include "files/files_internal.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// A field without a width gets this value, and width digits stop growing once they reach it, so a
// very long width still fits in a long.
constexpr long SCAN_NO_WIDTH = 1000000; // a field without a width
constexpr int SCAN_FLOAT_MAX = 512;     // characters of a float kept for conversion

// ---------------------------------------------------------------------------
// [SECTION] input helpers
// ---------------------------------------------------------------------------

struct Scan {
    FileHandle *f;
    // Goes up on each character actually read and down on each one put back, so "%n" reports the
    // input the call really consumed.
    long consumed; // characters taken by this call, for "%n"
};

// The end of input (-1) is not counted, so reading past the end never moves the "%n" count.
static int scan_get(Scan &s) {
    int c = file_getc(s.f);
    if (c >= 0) s.consumed++;
    return c;
}

// An end marker is ignored here, so callers can put back whatever their last read returned without
// checking it. Only one character goes back at a time, through file_ungetc.
static void scan_unget(Scan &s, int c) {
    if (c < 0) return;
    file_ungetc(s.f, c);
    s.consumed--;
}

static bool scan_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space; false when the input ended.
static bool scan_skip_space(Scan &s) {
    int c;
    do c = scan_get(s);
    while (scan_space(c));
    // The end of input ends the skip without anything to put back; otherwise the first non-space
    // character is returned to the input for the conversion to read.
    if (c < 0) return false;
    scan_unget(s, c);
    return true;
}

static int scan_digit(int c, int base) {
    // Letters map to 10 and up in either case and anything else to 99, so the base test rejects
    // them. For example, 'f' in base 16 gives 15, 'g' gives 16 and fails, and '9' in base 8 fails.
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
    return v < base ? v : -1;
}

// ---------------------------------------------------------------------------
// [SECTION] numbers
// ---------------------------------------------------------------------------

enum ScanSize { SIZE_HH, SIZE_H, SIZE_INT, SIZE_L, SIZE_LL, SIZE_LONG_DOUBLE };

// Reads an integer of the given base (0 = as the prefix says) in at most width
// characters. Returns 1 on success, 0 on a matching failure, -1 at the end.
// The magnitude saturates instead of wrapping.
static int scan_integer(Scan &s, long width, int base, bool *negative, unsigned long long *magnitude) {
    int c = scan_get(s);
    // Only an input that ends before the field starts counts as the end; a later end after a sign
    // or prefix is a matching result.
    if (c < 0) return -1;
    *negative = false;
    // A sign uses one character of the width; with "%1d" on "-5" nothing is left for digits, so
    // the field fails to match.
    if ((c == '+' || c == '-') && width > 0) {
        *negative = c == '-';
        width--;
        if (width == 0) return 0;
        c = scan_get(s);
    }
    bool digits = false;
    // A leading "0" selects octal for base 0 ("%i" on "017" gives 15) and may start "0x" for base
    // 0 or 16.
    if ((base == 0 || base == 16) && c == '0' && width > 0) {
        digits = true; // the "0" counts even when "x" follows with nothing after
        width--;
        // When the width is used up, -1 stands for "no more characters" without reading one, so
        // the field never takes input beyond its width.
        c = width > 0 ? scan_get(s) : -1;
        if ((c == 'x' || c == 'X') && width > 0) {
            width--;
            base = 16;
            c = width > 0 ? scan_get(s) : -1;
        } else if (base == 0) {
            base = 8;
        }
    }
    if (base == 0) base = 10;
    unsigned long long v = 0;
    bool saturated = false;
    while (width > 0 && c >= 0) {
        int d = scan_digit(c, base);
        if (d < 0) break;
        digits = true;
        // Adding d to v times base overflows exactly when v exceeds (ULLONG_MAX - d) / base. Once
        // saturated, the remaining digits are still consumed but v stops changing.
        if (v > (ULLONG_MAX - (unsigned)d) / (unsigned)base) saturated = true;
        else v = v * (unsigned)base + (unsigned)d;
        width--;
        c = width > 0 ? scan_get(s) : -1;
    }
    // Puts back the character that stopped the digits; when the width ran out, nothing extra was
    // read.
    if (width > 0 || c >= 0) scan_unget(s, c);
    if (!digits) return 0;
    *magnitude = saturated ? ULLONG_MAX : v;
    return 1;
}

// Converts the sign and magnitude to long long with saturation, then clamps to the target type.
// For example, "%hhd" on "300" stores 127, and "-" with a magnitude above LLONG_MAX stores
// LLONG_MIN.
static void scan_store_signed(void *p, ScanSize size, bool negative, unsigned long long m) {
    long long v;
    if (negative) v = m > (unsigned long long)LLONG_MAX ? LLONG_MIN : -(long long)m;
    else v = m > (unsigned long long)LLONG_MAX ? LLONG_MAX : (long long)m;
    switch (size) {
    case SIZE_HH: *(signed char *)p = (signed char)(v < SCHAR_MIN ? SCHAR_MIN : v > SCHAR_MAX ? SCHAR_MAX : v); break;
    case SIZE_H: *(short *)p = (short)(v < SHRT_MIN ? SHRT_MIN : v > SHRT_MAX ? SHRT_MAX : v); break;
    case SIZE_INT: *(int *)p = (int)(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v); break;
    case SIZE_L: *(long *)p = (long)v; break;
    default: *(long long *)p = v; break;
    }
}

static void scan_store_unsigned(void *p, ScanSize size, bool negative, unsigned long long m) {
    // Negation is modulo 2^64, so "%u" on "-1" stores UINT_MAX; the narrower sizes keep the low
    // bits, so "%hhu" on "300" stores 44.
    unsigned long long v = negative ? 0ull - m : m; // strtoul's wrap for "-"
    switch (size) {
    case SIZE_HH: *(unsigned char *)p = (unsigned char)v; break;
    case SIZE_H: *(unsigned short *)p = (unsigned short)v; break;
    case SIZE_INT: *(unsigned *)p = (unsigned)v; break;
    case SIZE_L: *(unsigned long *)p = (unsigned long)v; break;
    default: *(unsigned long long *)p = v; break;
    }
}

// Matches the letters of word case-insensitively; true when all matched.
static bool scan_word(Scan &s, const char *word, long *width, int *c, char *text, int *n) {
    for (const char *w = word; *w; w++) {
        // The word is given in lower case and the input letter is lowered before comparing.
        // Letters matched before a mismatch stay consumed, and *c always holds the next unread
        // character.
        if (*width <= 0 || *c < 0 || tolower(*c) != *w) return false;
        // Text beyond the buffer is still consumed and counted against the width, but it is not
        // kept for conversion.
        if (*n < SCAN_FLOAT_MAX - 1) text[(*n)++] = (char)*c;
        --*width;
        *c = *width > 0 ? scan_get(s) : -1;
    }
    return true;
}

// Reads a decimal float ("1", "-2.5", ".5e3", "inf", "nan"). Returns 1 with
// the value, 0 on a matching failure, -1 at the end.
static int scan_float(Scan &s, long width, long double *value) {
    // At most SCAN_FLOAT_MAX - 1 characters are kept, which leaves room for the terminator written
    // before strtold.
    char text[SCAN_FLOAT_MAX];
    int n = 0;
    int c = scan_get(s);
    if (c < 0) return -1;
    // Keeps one character, charges it to the width, and reads the next one only while width
    // remains.
    auto keep = [&](int ch) {
        if (n < SCAN_FLOAT_MAX - 1) text[n++] = (char)ch;
        width--;
        c = width > 0 ? scan_get(s) : -1;
    };
    if (c == '+' || c == '-') keep(c);
    bool ok = false;
    if (c == 'i' || c == 'I') {
        ok = scan_word(s, "inf", &width, &c, text, &n);
        // "inf" followed by 'i' must go on to spell "infinity"; "infx" stops after "inf" and
        // leaves "x" unread.
        if (ok && (c == 'i' || c == 'I')) ok = scan_word(s, "inity", &width, &c, text, &n);
    } else if (c == 'n' || c == 'N') {
        ok = scan_word(s, "nan", &width, &c, text, &n);
    } else {
        bool digits = false;
        while (width > 0 && c >= '0' && c <= '9') digits = true, keep(c);
        if (width > 0 && c == '.') {
            keep(c);
            while (width > 0 && c >= '0' && c <= '9') digits = true, keep(c);
        }
        // A sign or "." without any digit is a matching failure.
        ok = digits;
        // An exponent needs at least one digit: "1e" fails the whole field rather than giving 1.
        if (ok && width > 0 && (c == 'e' || c == 'E')) {
            keep(c);
            if (width > 0 && (c == '+' || c == '-')) keep(c);
            bool exponent = false;
            while (width > 0 && c >= '0' && c <= '9') exponent = true, keep(c);
            ok = exponent;
        }
    }
    if (width > 0 || c >= 0) scan_unget(s, c);
    if (!ok) return 0;
    text[n] = 0;
    *value = strtold(text, nullptr);
    return 1;
}

// ---------------------------------------------------------------------------
// [SECTION] the conversion loop
// ---------------------------------------------------------------------------

// Parses the set of "%[" starting after the "["; returns the position after
// its "]", or nullptr when the set is not closed.
static const char *scan_set(const char *p, bool member[256]) {
    bool invert = false;
    // A "]" right after "[" or "[^" is a member of the set, not its end; the loop condition lets
    // it through at start.
    if (*p == '^') invert = true, p++;
    memset(member, 0, 256);
    const char *start = p;
    for (; *p && (*p != ']' || p == start); p++) {
        unsigned char lo = (unsigned char)*p;
        // "a-z" is a range only when its end is neither the closing "]" nor below its start. "z-a"
        // therefore adds the three characters 'z', '-' and 'a', and "a-]" adds 'a' and '-'.
        if (p[1] == '-' && p[2] && p[2] != ']' && (unsigned char)p[2] >= lo) {
            for (int ch = lo; ch <= (unsigned char)p[2]; ch++) member[ch] = true;
            p += 2;
        } else {
            member[lo] = true;
        }
    }
    if (*p != ']') return nullptr;
    if (invert)
        for (int ch = 0; ch < 256; ch++) member[ch] = !member[ch];
    return p + 1;
}

int file_vscanf(FileHandle *f, const char *format, va_list args) {
    // Returns the number of fields assigned, or -1 when the input ended before any field was
    // assigned.
    if (!f || !format) return -1;
    Scan s = {f, 0};
    int assigned = 0;
    bool ended = false; // the input ran out (as opposed to not matching)
    const char *p = format;
    while (*p) {
        unsigned char fc = (unsigned char)*p;
        // Any run of white space in the format matches any amount of input white space, none
        // included.
        if (scan_space(fc)) {
            while (scan_space((unsigned char)*p)) p++;
            int c;
            do c = scan_get(s);
            while (scan_space(c));
            scan_unget(s, c);
            continue;
        }
        // A literal character or "%%"; for "%%" the input's white space is skipped first, as with
        // scanf.
        if (fc != '%' || p[1] == '%') {
            if (fc == '%') {
                p++;
                if (!scan_skip_space(s)) { ended = true; break; }
            }
            int c = scan_get(s);
            if (c < 0) { ended = true; break; }
            // A mismatch leaves the character unread and stops the read, keeping what was assigned
            // so far.
            if (c != fc) {
                scan_unget(s, c);
                break;
            }
            p++;
            continue;
        }
        // A conversion: "%" [*] [width] [size] letter.
        p++;
        bool suppress = false;
        if (*p == '*') suppress = true, p++;
        long width = 0;
        bool has_width = false;
        while (*p >= '0' && *p <= '9') {
            if (width < SCAN_NO_WIDTH) width = width * 10 + (*p - '0');
            has_width = true;
            p++;
        }
        // "%0d" and similar stop the read, as a zero width can convert nothing.
        if (has_width && width == 0) break; // a zero width converts nothing
        if (!has_width) width = SCAN_NO_WIDTH;
        ScanSize size = SIZE_INT;
        // Size letters: "hh", "h", "l", "ll", "L" and "q", the last read as "ll".
        if (*p == 'h') {
            size = p[1] == 'h' ? SIZE_HH : SIZE_H;
            p += p[1] == 'h' ? 2 : 1;
        } else if (*p == 'l') {
            size = p[1] == 'l' ? SIZE_LL : SIZE_L;
            p += p[1] == 'l' ? 2 : 1;
        } else if (*p == 'L') {
            size = SIZE_LONG_DOUBLE, p++;
        } else if (*p == 'q') {
            size = SIZE_LL, p++;
        }
        char conv = *p;
        if (!conv) break; // a lone "%" at the end
        p++;
        switch (conv) {
        case 'n':
            // "%n" reads no input and does not count toward the assigned total.
            if (!suppress) scan_store_signed(va_arg(args, void *), size, false, (unsigned long long)s.consumed);
            continue;
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': {
            if (!scan_skip_space(s)) { ended = true; break; }
            // The x and X conversions use base 16, so scan_integer also accepts an optional "0x"
            // prefix for them.
            int base = conv == 'd' || conv == 'u' ? 10 : conv == 'i' ? 0 : conv == 'o' ? 8 : 16;
            bool negative;
            unsigned long long m;
            int r = scan_integer(s, width, base, &negative, &m);
            // Breaking out of the switch reaches the final break, which ends the whole read.
            if (r < 0) { ended = true; break; }
            if (r == 0) break;
            if (!suppress) {
                void *dst = va_arg(args, void *);
                // d and i clamp to the target's range; u, o and x store the wrapped value.
                if (conv == 'd' || conv == 'i') scan_store_signed(dst, size, negative, m);
                else scan_store_unsigned(dst, size, negative, m);
                assigned++;
            }
            continue;
        }
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
            if (!scan_skip_space(s)) { ended = true; break; }
            long double v;
            int r = scan_float(s, width, &v);
            if (r < 0) { ended = true; break; }
            if (r == 0) break;
            if (!suppress) {
                void *dst = va_arg(args, void *);
                // "l" stores a double, "L" or "ll" a long double, and no size a float.
                if (size == SIZE_L) *(double *)dst = (double)v;
                else if (size == SIZE_LONG_DOUBLE || size == SIZE_LL) *(long double *)dst = v;
                else *(float *)dst = (float)v;
                assigned++;
            }
            continue;
        }
        case 's': {
            if (!scan_skip_space(s)) { ended = true; break; }
            char *dst = suppress ? nullptr : va_arg(args, char *);
            long n = 0;
            int c = scan_get(s);
            // After the skip the next character is non-space, so "%s" always stores at least one
            // character plus the terminator.
            while (c >= 0 && !scan_space(c) && n < width) {
                if (dst) dst[n] = (char)c;
                n++;
                c = n < width ? scan_get(s) : -1;
            }
            if (n < width || c >= 0) scan_unget(s, c);
            if (dst) dst[n] = 0;
            if (!suppress) assigned++;
            continue;
        }
        case 'c': {
            // "%c" skips no white space, defaults to one character and writes no terminator.
            if (!has_width) width = 1;
            char *dst = suppress ? nullptr : va_arg(args, char *);
            long n = 0;
            while (n < width) {
                int c = scan_get(s);
                if (c < 0) break;
                if (dst) dst[n] = (char)c;
                n++;
            }
            // A short input counts as the end and assigns nothing, though the characters read were
            // already stored.
            if (n < width) { ended = true; break; }
            if (!suppress) assigned++;
            continue;
        }
        case '[': {
            bool member[256];
            const char *after = scan_set(p, member);
            if (!after) break; // an unclosed set ends the read
            p = after;
            char *dst = suppress ? nullptr : va_arg(args, char *);
            long n = 0;
            int c = scan_get(s);
            if (c < 0) { ended = true; break; }
            // "%[" skips no white space; the character values 0..255 index the member table
            // directly.
            while (c >= 0 && member[c] && n < width) {
                if (dst) dst[n] = (char)c;
                n++;
                c = n < width ? scan_get(s) : -1;
            }
            if (n < width || c >= 0) scan_unget(s, c);
            // An empty match is a matching failure and leaves the destination untouched.
            if (n == 0) break;
            if (dst) dst[n] = 0;
            if (!suppress) assigned++;
            continue;
        }
        default:
            break; // an unknown conversion ends the read
        }
        // Every case that breaks out of the switch ends the read here; only a completed conversion
        // continues the loop.
        break;
    }
    return ended && assigned == 0 ? -1 : assigned;
}

// Same results as file_vscanf, with the arguments given directly.
int file_scanf(FileHandle *f, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int r = file_vscanf(f, format, args);
    va_end(args);
    return r;
}
