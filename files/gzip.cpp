// The gzip layer of the file layer: the gzip header, and inflate in small
// buffers as the data is read. The readers are in files/stream.cpp.
//
// [SECTION] gzip header and inflate

#include "files/files_internal.h"
#include "files/log.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// [SECTION] gzip header and inflate
// ---------------------------------------------------------------------------

// Next compressed byte for the header parser, refilling the input buffer.
static int gz_header_byte(FileHandle *f) {
    FileGzip *g = f->gz;
    if (g->z.avail_in == 0) {
        int got = file_raw_read(f, g->in, FILE_GZ_IN_SIZE);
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
bool file_gz_start(FileHandle *f) {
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

void file_gz_end(FileHandle *f) {
    if (!f->gz) return;
    inflateEnd(&f->gz->z);
    free(f->gz);
    f->gz = nullptr;
}

// Inflates more output; false when the stream has ended (its end, a data
// error, or compressed input that ran out early).
bool file_gz_fill(FileHandle *f) {
    FileGzip *g = f->gz;
    while (!g->ended) {
        if (g->z.avail_in == 0) {
            int got = file_raw_read(f, g->in, FILE_GZ_IN_SIZE);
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
