// Reading from a handle: the formatted read's conversions and results, and
// the character, line and comment primitives built beside it.
#include "files/files.h"
#include "files/files_internal.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A handle over a copy of text; the copy lives as long as the handle.
struct Memory {
    std::string text;
    FileHandle *f;
    // An empty text becomes one zero byte so fmemopen gets a nonzero size, while the handle is
    // given the original length, 0; empty-input cases expect -1 and no rest.
    explicit Memory(const std::string &t) : text(t.empty() ? std::string(1, '\0') : t) {
        f = file_open_stream(fmemopen(&text[0], text.size(), "r"), (long)t.size(), false);
    }
    ~Memory() { file_close(f); }
    std::string rest() {
        std::string s;
        for (int c; (c = file_getc(f)) >= 0;) s += (char)c;
        return s;
    }
};

TEST(FileScan, IntegerConversions) {
    // result is file_scanf's return; -1 means input ended before the first conversion, whitespace
    // only included, 0 a mismatch; out-of-range values clamp to INT_MAX or INT_MIN, and an unknown
    // or bare "%", or a width of 0, ends the scan.
    const struct {
        const char *input, *format;
        int result, a, b;
        const char *rest;
    } cases[] = {
        {"42", "%d", 1, 42, 0, ""},
        {"  -17 x", "%d", 1, -17, 0, " x"},
        {"+5", "%d", 1, 5, 0, ""},
        {"", "%d", -1, 0, 0, ""},
        {" \n\t ", "%d", -1, 0, 0, ""},
        {"abc", "%d", 0, 0, 0, "abc"},
        {"-x", "%d", 0, 0, 0, "x"},
        {"12345", "%2d%d", 2, 12, 345, ""},
        {"1f 0x1F", "%x %X", 2, 31, 31, ""},
        {"0x10 010", "%i %i", 2, 16, 8, ""},
        {"-0x10", "%i", 1, -16, 0, ""},
        {"17", "%o", 1, 15, 0, ""},
        {"1 2", "%*d %d", 1, 2, 0, ""},
        {"3,4", "%d,%d", 2, 3, 4, ""},
        {"3;4", "%d,%d", 1, 3, 0, ";4"},
        {"3", "%d,%d", 1, 3, 0, ""},
        {"99999999999", "%d", 1, INT_MAX, 0, ""},
        {"-99999999999", "%d", 1, INT_MIN, 0, ""},
        {"7 8", "%d%%%d", 1, 7, 0, "8"},
        {"7 % 8", "%d%%%d", 2, 7, 8, ""},
        {"5 6", "%d %y %d", 1, 5, 0, "6"},
        {"5 6", "%d %", 1, 5, 0, "6"},
        {"5", "%0d", 0, 0, 0, "5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + c.format);
        Memory m(c.input);
        int a = 0, b = 0;
        EXPECT_EQ(c.result, file_scanf(m.f, c.format, &a, &b));
        EXPECT_EQ(c.a, a);
        EXPECT_EQ(c.b, b);
        EXPECT_EQ(c.rest, m.rest());
    }
}

TEST(FileScan, SizedIntegersAndCounts) {
    // "%n" stores the characters consumed so far and is not counted in the 6; 70000 clamps to
    // SHRT_MAX for "%hd", and "%qd" fills a long long.
    Memory m("70000 -3 123456789012 255 400 12");
    short h;
    long l;
    long long ll, q;
    unsigned char hh;
    unsigned u;
    int n1 = -1, n2 = -1;
    EXPECT_EQ(6, file_scanf(m.f, "%hd%n %ld %lld %hhu%n %qd %u", &h, &n1, &l, &ll, &hh, &n2, &q, &u));
    EXPECT_EQ(SHRT_MAX, h);
    EXPECT_EQ(-3, l);
    EXPECT_EQ(123456789012LL, ll);
    EXPECT_EQ(255, hh);
    EXPECT_EQ(400, q);
    EXPECT_EQ(12u, u);
    EXPECT_EQ(5, n1);
    // "70000 -3 123456789012 255" is 5 + 1 + 2 + 1 + 12 + 1 + 3 = 25 characters.
    EXPECT_EQ(25, n2);
}

TEST(FileScan, FloatConversions) {
    // A width caps the characters read, so "%3lf" takes "3.2" and leaves "5"; input stopping
    // inside a number, as "1e", "-" or ".", gives 0 with those characters consumed.
    const struct {
        const char *input, *format;
        int result;
        double value;
        const char *rest;
    } cases[] = {
        {"2.5", "%lf", 1, 2.5, ""},
        {"-1e3 ", "%lf", 1, -1000.0, " "},
        {".5", "%lf", 1, 0.5, ""},
        {"7.", "%lf", 1, 7.0, ""},
        {"1.5e+2x", "%lf", 1, 150.0, "x"},
        {"3.25", "%3lf", 1, 3.2, "5"},
        {"1e", "%lf", 0, 0.0, ""},
        {"-", "%lf", 0, 0.0, ""},
        {".", "%lf", 0, 0.0, ""},
        {"x", "%lf", 0, 0.0, "x"},
        {"", "%lf", -1, 0.0, ""},
        {"-inf", "%lf", 1, -INFINITY, ""},
        {"Infinity", "%lf", 1, INFINITY, ""},
        {"4.5", "%lg", 1, 4.5, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + c.format);
        Memory m(c.input);
        double v = 0;
        EXPECT_EQ(c.result, file_scanf(m.f, c.format, &v));
        EXPECT_DOUBLE_EQ(c.value, v);
        EXPECT_EQ(c.rest, m.rest());
    }
    Memory m("0.1 nan");
    float f = 0;
    long double ld = 0;
    EXPECT_EQ(2, file_scanf(m.f, "%f %Lf", &f, &ld));
    EXPECT_FLOAT_EQ(0.1f, f);
    EXPECT_TRUE(std::isnan((double)ld));
}

// Text fields never write past their width and terminator: the guard bytes
// after that must survive.
TEST(FileScan, TextConversionsKeepToTheirWidth) {
    // Each case fills a 40-byte buffer with "#" guards; written counts the bytes the field may
    // store, terminator included, and every later byte must stay "#".
    const struct {
        const char *input, *format;
        int result;
        const char *field; // with its terminator unless a %c
        int written;       // bytes the field may write
        const char *rest;
    } cases[] = {
        {"abcdefgh ij", "%5s", 1, "abcde", 6, "fgh ij"},
        {"  word\nnext", "%31s", 1, "word", 5, "\nnext"},
        {"", "%5s", -1, "", 0, ""},
        {"abcabd", "%[a-c]", 1, "abcab", 6, "d"},
        {"key = value\n", "%[^ =]", 1, "key", 4, " = value\n"},
        {"]]a]b", "%[]a]", 1, "]]a]", 5, "b"},
        {"a-b-c", "%[-ab]", 1, "a-b-", 5, "c"},
        {"zzz", "%[a-c]", 0, "", 0, "zzz"},
        {"", "%[a-c]", -1, "", 0, ""},
        {"abc", "%[a-c", 0, "", 0, "abc"},
        {"line one\nline two", "%4[^\n]", 1, "line", 5, " one\nline two"},
        {"xyz", "%2c", 1, "xy", 2, "z"},
        {" q", "%c", 1, " ", 1, "q"},
        {"x", "%3c", -1, "x", 1, ""},
    };
    // A "]" or "-" first in a set is a literal member, and a set without its closing bracket fails
    // with nothing read.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.input) + " / " + c.format);
        Memory m(c.input);
        char buf[40];
        memset(buf, '#', sizeof buf);
        EXPECT_EQ(c.result, file_scanf(m.f, c.format, buf));
        // "%c" stores no terminator and skips no blanks; "%3c" with one character left stores it
        // yet returns -1.
        if (c.written > 0) {
            EXPECT_EQ(0, memcmp(buf, c.field, (size_t)c.written));
        }
        for (int i = c.written; i < (int)sizeof buf; i++) ASSERT_EQ('#', buf[i]) << "byte " << i;
        EXPECT_EQ(c.rest, m.rest());
    }
}

TEST(FileScan, SuppressedTextAndLongFields) {
    Memory m("# comment line\n" + std::string(3000, 'w') + " 9");
    int v = 0, n = 0;
    // Suppressed conversions are not counted, so the result is 1; "%*[^\n]" stops before the
    // newline and "%*s" skips it and takes all 3000 letters.
    EXPECT_EQ(1, file_scanf(m.f, "#%*[^\n]%*s %d%n", &v, &n));
    EXPECT_EQ(9, v);
    // 15 for "# comment line\n", 3000 for the word and 2 for " 9".
    EXPECT_EQ(15 + 3000 + 2, n);
}

TEST(FileScan, ReadIntAndComments) {
    Memory m("# header\n#\n  # indented\n12 # trailing note\nabc");
    // Skips whole lines whose first non-blank character is "#", stopping at "12".
    file_skip_comments(m.f);
    EXPECT_EQ(12, file_read_int(m.f));
    file_skip_comments(m.f); // a "#" after blanks starts a comment too
    // "abc" is not a number, so FILE_NO_INT comes back and "abc" stays unread.
    EXPECT_EQ(FILE_NO_INT, file_read_int(m.f));
    EXPECT_EQ("abc", m.rest());
    Memory empty("");
    file_skip_comments(empty.f);
    EXPECT_EQ(FILE_NO_INT, file_read_int(empty.f));
}

TEST(FileScan, LinesCharactersAndPositions) {
    Memory m("ab\ncdefgh\n\nlast");
    // file_gets stores at most sizeof buf - 1 characters and a terminator, so a longer line comes
    // back in pieces.
    char buf[5];
    EXPECT_EQ('a', file_peekc(m.f));
    EXPECT_EQ(0, file_position(m.f));
    EXPECT_STREQ("ab\n", file_gets(m.f, buf, sizeof buf));
    EXPECT_STREQ("cdef", file_gets(m.f, buf, sizeof buf)); // cut to the buffer
    EXPECT_STREQ("gh\n", file_gets(m.f, buf, sizeof buf));
    EXPECT_STREQ("\n", file_gets(m.f, buf, sizeof buf));
    // 3 bytes for "ab\n", 7 for "cdefgh\n" and 1 for "\n" give 11.
    EXPECT_EQ(11, file_position(m.f));
    EXPECT_STREQ("last", file_gets(m.f, buf, sizeof buf));
    // At end of input file_gets returns null, file_getc and file_peekc -1, and the position stays
    // at the length, 15.
    EXPECT_EQ(nullptr, file_gets(m.f, buf, sizeof buf));
    EXPECT_EQ(-1, file_getc(m.f));
    EXPECT_EQ(-1, file_peekc(m.f));
    EXPECT_EQ(15, file_position(m.f));
    EXPECT_EQ(nullptr, file_gets(m.f, buf, 0));
}

} // namespace
