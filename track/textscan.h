// Reading the small text files of a track folder: a whole file read through
// the file layer into memory, and a scanf-style cursor over such text. The
// cursor restores its position when a record does not fit, so the text
// after a list is read from where the list really ended.
#pragma once
#include <cstddef>
#include <cstdio>

struct Digest;

constexpr size_t TEXT_FILE_MAX = 16u << 20; // bytes read of one text file; the rest is ignored

struct TextFile {
    char *data;  // size bytes and a terminating zero; nullptr when not read
    size_t size; // bytes of the file
};

// Reads the whole file (a data name or a path) through the file layer, up
// to TEXT_FILE_MAX bytes (a name that turns out to be an endless device
// cannot stall loading). False when it cannot be opened.
bool text_file_read(TextFile &tf, const char *name);
void text_file_free(TextFile &tf);
// Feeds the content of a file to the digest, at most `limit` bytes; a file
// that cannot be opened adds nothing. Returns whether it was opened.
bool text_file_digest(Digest &d, const char *name, size_t limit = (size_t)-1);

struct TextScan {
    FILE *stream; // memory stream over the text, or nullptr for an empty text
};

void text_scan_init(TextScan &s, const char *text, size_t size);
void text_scan_close(TextScan &s);
long text_scan_tell(TextScan &s);
void text_scan_seek(TextScan &s, long pos);
// scanf over the text; the number of conversions, or -1 at the end. On a
// result other than `expect` the position is put back where it was.
int text_scan_format(TextScan &s, int expect, const char *format, ...) __attribute__((format(scanf, 3, 4)));
// The next blank-separated word, truncated to size - 1 characters.
bool text_scan_word(TextScan &s, char *word, int size);
// The next integer ("%d"); false (position unchanged) when none fits.
bool text_scan_int(TextScan &s, int &v);
// The next line without its line end; false at the end of the text. Longer
// lines are cut into pieces of size - 1 characters.
bool text_scan_line(TextScan &s, char *line, int size);
// Skips the rest of the current line, its line end included.
void text_scan_skip_line(TextScan &s);
bool text_scan_at_end(TextScan &s);
