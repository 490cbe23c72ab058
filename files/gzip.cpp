// Reading primitives of the file layer: plain data bounded by its length
// limit, and gzip data inflated in small buffers as it is read.
//
// [SECTION] raw container bytes
// [SECTION] gzip header and inflate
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
static int raw_read(FileHandle *f, void *buf, int size) {
    long left = f->limit - f->raw;
    if (size <= 0 || left <= 0) return 0;
    if (size > left) size = (int)left;
    size_t got = fread(buf, 1, (size_t)size, f->fp);
    f->raw += (long)got;
    return (int)got;
}

static int raw_getc(FileHandle *f) {
    if (f->raw >= f->limit) return -1;
    int c = getc(f->fp);
    if (c == EOF) return -1;
    f->raw++;
    return c;
}

// ---------------------------------------------------------------------------
// [SECTION] gzip header and inflate
// ---------------------------------------------------------------------------

// Next compressed byte for the header parser, refilling the input buffer.
static int gz_header_byte(FileHandle *f) {
    FileGzip *g = f->gz;
    if (g->z.avail_in == 0) {
        int got = raw_read(f, g->in, FILE_GZ_IN_SIZE);
        if (got <= 0) return -1;
        g->z.next_in = g->in;
        g->z.avail_in = (uInt)got;
    }
    g->z.avail_in--;
    return *g->z.next_in++;
}

static bool gz_skip(FileHandle *f, long n) {
    for (long i = 0; i < n; i++)
        if (gz_header_byte(f) < 0) return false;
    return true;
}

static bool gz_skip_string(FileHandle *f) {
    for (;;) {
        int c = gz_header_byte(f);
        if (c < 0) return false;
        if (c == 0) return true;
    }
}

// Checks the gzip header and starts raw inflate; the trailer is never read.
static bool gz_start(FileHandle *f) {
    FileGzip *g = (FileGzip *)mem_alloc(sizeof(FileGzip));
    memset(&g->z, 0, sizeof g->z);
    g->out_pos = g->out_end = 0;
    g->ended = false;
    f->gz = g;
    g->z.next_in = g->in;
    g->z.avail_in = 0;
    int magic1 = gz_header_byte(f), magic2 = gz_header_byte(f), method = gz_header_byte(f);
    int flags = gz_header_byte(f);
    if (magic1 != 31 || magic2 != 139 || method != 8 || flags < 0 || flags >= 32) return false;
    if (!gz_skip(f, 6)) return false; // time, extra flags, system
    if (flags & 4) {
        int lo = gz_header_byte(f), hi = gz_header_byte(f);
        if (lo < 0 || hi < 0 || !gz_skip(f, lo | hi << 8)) return false;
    }
    if ((flags & 8) && !gz_skip_string(f)) return false;
    if ((flags & 16) && !gz_skip_string(f)) return false;
    if ((flags & 2) && !gz_skip(f, 2)) return false;
    // inflateInit2 reads next_in/avail_in, which hold what follows the header.
    if (inflateInit2(&g->z, -15) != Z_OK) {
        g->ended = true;
        return false;
    }
    return true;
}

static void gz_end(FileHandle *f) {
    if (!f->gz) return;
    inflateEnd(&f->gz->z);
    free(f->gz);
    f->gz = nullptr;
}

// Inflates more output; false when the stream has ended (its end, a data
// error, or compressed input that ran out early).
static bool gz_fill(FileHandle *f) {
    FileGzip *g = f->gz;
    while (!g->ended) {
        if (g->z.avail_in == 0) {
            int got = raw_read(f, g->in, FILE_GZ_IN_SIZE);
            if (got > 0) {
                g->z.next_in = g->in;
                g->z.avail_in = (uInt)got;
            }
        }
        bool starved = g->z.avail_in == 0;
        g->z.next_out = g->out;
        g->z.avail_out = FILE_GZ_OUT_SIZE;
        int r = inflate(&g->z, Z_NO_FLUSH);
        g->out_pos = 0;
        g->out_end = FILE_GZ_OUT_SIZE - (int)g->z.avail_out;
        if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR) || (starved && g->out_end == 0))
            g->ended = true;
        if (g->out_end > 0) return true;
    }
    return false;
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
    if (gzip && !gz_start(f)) {
        file_close(f);
        return nullptr;
    }
    return f;
}

void file_close(FileHandle *f) {
    if (!f) return;
    gz_end(f);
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
        if (g->out_pos >= g->out_end && !gz_fill(f)) return -1;
        c = g->out[g->out_pos++];
    } else {
        c = raw_getc(f);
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
            if (g->out_pos >= g->out_end && !gz_fill(f)) break;
            int take = g->out_end - g->out_pos;
            if (take > size - n) take = size - n;
            memcpy(out + n, g->out + g->out_pos, (size_t)take);
            g->out_pos += take;
            n += take;
        }
    } else {
        n += raw_read(f, out + n, size - n);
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
