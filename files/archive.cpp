// The ".saf" archive header: lines of "size name" ended by "-", then the
// members' data one after the other. A header that is broken anywhere makes
// the whole archive count for nothing, so a half-copied archive never hands
// out members whose data is not there.

#include "files/files_internal.h"

#include <climits>
#include <cstring>

// Parses "size name": optional blanks, decimal digits, one separator
// character, then a non-empty name whose runs of "/" collapse to one. The
// name is rewritten in place; false when the line does not parse.
static bool saf_parse_line(char *line, long *size, const char **name) {
    char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '+') p++;
    if (*p < '0' || *p > '9') return false;
    long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        if (v > INT_MAX) return false; // member sizes are ints
        p++;
    }
    if (*p == 0) return false; // no separator
    p++;
    if (*p == 0) return false; // no name
    char *w = p;
    for (char *r = p; *r; r++) {
        if (*r == '/' && w > p && w[-1] == '/') continue;
        *w++ = *r;
    }
    *w = 0;
    *size = v;
    *name = p;
    return true;
}

bool saf_read_header(FILE *fp, long file_size, SafVisit visit, void *ctx) {
    char line[SAF_LINE_MAX];
    long header_end = 0; // bytes of header read so far
    long data_total = 0; // sum of member sizes so far
    // Member offsets depend on the header's length, known only at "-": the
    // sizes are checked and the names visited in a second pass.
    for (int pass = 0; pass < 2; pass++) {
        if (fseek(fp, 0, SEEK_SET) != 0) return false;
        long pos = 0;
        long offset = header_end;
        for (;;) {
            if (!fgets(line, sizeof line, fp)) return false; // ended before "-"
            size_t len = strlen(line);
            // Too long, no "\n", or a zero byte inside: all end the line early.
            if (len == 0 || line[len - 1] != '\n') return false;
            pos += (long)len;
            line[--len] = 0;
            if (len > 0 && line[len - 1] == '\r') line[--len] = 0;
            if (strcmp(line, "-") == 0) break;
            long size;
            const char *name;
            if (!saf_parse_line(line, &size, &name)) return false;
            if (pass == 0) {
                data_total += size;
                if (data_total > file_size) return false; // members past the end
            } else {
                visit(ctx, name, offset, size);
                offset += size;
            }
        }
        header_end = pos;
        if (pass == 0 && header_end + data_total > file_size) return false;
    }
    return true;
}
