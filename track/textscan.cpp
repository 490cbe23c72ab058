/*
 * Reads text files whole or feeds them to a digest, and scans text held in memory through a C
 * stream opened over it with fmemopen. text_scan_init must come first and text_scan_close last.
 * Each scan call does nothing on a missing stream and returns false, -1 or 0, or true for
 * text_scan_at_end, so a null or empty text reads as already ended. text_scan_format puts the
 * position back whenever the count differs from the one expected, so a caller can try another
 * format at the same spot.
 */
#include "track/textscan.h"

#include "files/digest.h"
#include "files/files.h"
#include "files/log.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

bool text_file_read(TextFile &tf, const char *name) {
    FileBytes b;
    bool ok = file_read_all(name, TEXT_FILE_MAX, b);
    // The bytes are handed to tf whatever ok says; text_file_free releases them with free.
    tf.data = (char *)b.data;
    tf.size = b.size;
    return ok;
}

void text_file_free(TextFile &tf) {
    free(tf.data);
    tf.data = nullptr;
    tf.size = 0;
}

bool text_file_digest(Digest &d, const char *name, size_t limit) {
    FileHandle *f = file_open(name, "rb");
    if (!f) return false;
    unsigned char buf[16384];
    size_t total = 0;
    while (total < limit) {
        // Feeds at most limit bytes in pieces of up to 16 KB. End of file or a read error stops
        // early but still returns true; only a failed open gives false.
        size_t want = limit - total < sizeof buf ? limit - total : sizeof buf;
        int got = file_read(f, buf, (int)want);
        if (got <= 0) break;
        digest_update(d, buf, (size_t)got);
        total += (size_t)got;
    }
    file_close(f);
    return true;
}

void text_scan_init(TextScan &s, const char *text, size_t size) {
    s.stream = (text && size > 0) ? fmemopen((void *)text, size, "r") : nullptr;
}

void text_scan_close(TextScan &s) {
    if (s.stream) fclose(s.stream);
    s.stream = nullptr;
}

long text_scan_tell(TextScan &s) {
    return s.stream ? ftell(s.stream) : 0;
}

void text_scan_seek(TextScan &s, long pos) {
    if (s.stream) fseek(s.stream, pos, SEEK_SET);
}

int text_scan_format(TextScan &s, int expect, const char *format, ...) {
    if (!s.stream) return -1;
    long before = ftell(s.stream);
    va_list args;
    va_start(args, format);
    int got = vfscanf(s.stream, format, args);
    va_end(args);
    // On a mismatch the stream's error and end flags are cleared and the position is restored, so
    // a partial match consumes nothing.
    if (got != expect) {
        clearerr(s.stream);
        fseek(s.stream, before, SEEK_SET);
    }
    return got;
}

bool text_scan_word(TextScan &s, char *word, int size) {
    if (!s.stream || size < 2) return false;
    int c;
    do {
        c = fgetc(s.stream);
    } while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v');
    if (c == EOF) return false;
    int n = 0;
    while (c != EOF && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) {
        // Characters past size - 1 are read and dropped, so a long word is cut short but the
        // stream still moves past all of it.
        if (n < size - 1) word[n++] = (char)c;
        c = fgetc(s.stream);
    }
    // The whitespace that ended the word is pushed back for the next read.
    if (c != EOF) ungetc(c, s.stream);
    word[n] = 0;
    return true;
}

bool text_scan_int(TextScan &s, int &v) {
    return text_scan_format(s, 1, "%d", &v) == 1;
}

bool text_scan_line(TextScan &s, char *line, int size) {
    if (!s.stream || !fgets(line, size, s.stream)) return false;
    size_t len = strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
    return true;
}

void text_scan_skip_line(TextScan &s) {
    if (!s.stream) return;
    int c;
    do {
        c = fgetc(s.stream);
    } while (c != EOF && c != '\n');
}

bool text_scan_at_end(TextScan &s) {
    if (!s.stream) return true;
    int c = fgetc(s.stream);
    if (c == EOF) return true;
    // The peeked character is pushed back, so checking for the end consumes nothing.
    ungetc(c, s.stream);
    return false;
}
