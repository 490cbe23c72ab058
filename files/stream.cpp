// Reading primitives of the file layer: plain data bounded by its length
// limit, and the character, line and block reads over plain or gzip data
// (the gzip layer is in files/gzip.cpp).
//
// [SECTION] raw container bytes
// [SECTION] character, line and block reads, seeking

#include "files/files_internal.h"
#include "files/log.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// [SECTION] raw container bytes
// ---------------------------------------------------------------------------

// Reads up to size bytes of the data from the container, never past the
// length limit (an archive member ends at its size though the archive goes on).
int file_raw_read(FileHandle *f, void *buf, int size) {
    long left = f->limit - f->raw;
    if (size <= 0 || left <= 0) return 0;
    if (size > left) size = (int)left;
    size_t got = fread(buf, 1, (size_t)size, f->fp);
    f->raw += (long)got;
    return (int)got;
}

int file_raw_getc(FileHandle *f) {
    if (f->raw >= f->limit) return -1;
    int c = getc(f->fp);
    if (c == EOF) return -1;
    f->raw++;
    return c;
}

// ---------------------------------------------------------------------------
// [SECTION] character, line and block reads, seeking
// ---------------------------------------------------------------------------

FileHandle *file_open_stream(FILE *fp, long limit, bool gzip) {
    if (!fp) return nullptr;
    FileHandle *f = (FileHandle *)mem_alloc(sizeof(FileHandle));
    f->fp = fp;
    f->base = 0;
    f->limit = limit < 0 ? 0 : limit;
    f->raw = 0;
    f->position = 0;
    f->pushed = -1;
    f->writing = false;
    f->readable = true;
    f->gz = nullptr;
    if (gzip && !file_gz_start(f)) {
        file_close(f);
        return nullptr;
    }
    return f;
}

void file_close(FileHandle *f) {
    if (!f) return;
    file_gz_end(f);
    if (f->fp) fclose(f->fp);
    free(f);
}

int file_getc(FileHandle *f) {
    if (!f || !f->readable) return -1;
    int c;
    if (f->pushed >= 0) {
        c = f->pushed;
        f->pushed = -1;
    } else if (f->gz) {
        FileGzip *g = f->gz;
        if (g->out_pos >= g->out_end && !file_gz_fill(f)) return -1;
        c = g->out[g->out_pos++];
    } else {
        c = file_raw_getc(f);
        if (c < 0) return -1;
    }
    f->position++;
    return c;
}

void file_ungetc(FileHandle *f, int c) {
    if (!f || c < 0) return;
    f->pushed = c & 255;
    f->position--;
}

int file_peekc(FileHandle *f) {
    int c = file_getc(f);
    file_ungetc(f, c);
    return c;
}

char *file_gets(FileHandle *f, char *buf, int size) {
    if (!f || !buf || size <= 0) return nullptr;
    int n = 0;
    while (n < size - 1) {
        int c = file_getc(f);
        if (c < 0) break;
        buf[n++] = (char)c;
        if (c == '\n') break;
    }
    buf[n] = 0;
    return n > 0 ? buf : nullptr;
}

int file_read(FileHandle *f, void *buf, int size) {
    if (!f || !buf || size <= 0 || !f->readable) return 0;
    unsigned char *out = (unsigned char *)buf;
    int n = 0;
    if (f->pushed >= 0) {
        out[n++] = (unsigned char)f->pushed;
        f->pushed = -1;
    }
    if (f->gz) {
        FileGzip *g = f->gz;
        while (n < size) {
            if (g->out_pos >= g->out_end && !file_gz_fill(f)) break;
            int take = g->out_end - g->out_pos;
            if (take > size - n) take = size - n;
            memcpy(out + n, g->out + g->out_pos, (size_t)take);
            g->out_pos += take;
            n += take;
        }
    } else {
        n += file_raw_read(f, out + n, size - n);
    }
    f->position += n;
    return n;
}

int file_read_int(FileHandle *f) {
    int v;
    return file_scanf(f, "%d", &v) == 1 ? v : FILE_NO_INT;
}

void file_skip_comments(FileHandle *f) {
    // A line whose first non-blank character is "#" is skipped whole, an
    // empty "#" line included.
    for (;;) {
        int c = file_getc(f);
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') c = file_getc(f);
        if (c != '#') {
            file_ungetc(f, c);
            return;
        }
        while (c >= 0 && c != '\n') c = file_getc(f);
        if (c < 0) return;
    }
}

bool file_seek(FileHandle *f, long offset) {
    if (!f || f->gz || offset < 0 || offset >= f->limit) return false;
    if (fseek(f->fp, f->base + offset, SEEK_SET) != 0) return false;
    f->raw = offset;
    f->position = offset;
    f->pushed = -1;
    return true;
}

long file_position(FileHandle *f) {
    return f ? f->position : 0;
}
