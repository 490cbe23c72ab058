// Pieces of the file layer shared by its own sources, its tests and its fuzz
// targets. Nothing outside files/, tests/ and fuzz/ includes this header.
#pragma once
#include "files/files.h"

#include <cstdio>
#include <zlib.h>

constexpr int FILE_GZ_IN_SIZE = 16384;  // compressed bytes read at a time
constexpr int FILE_GZ_OUT_SIZE = 1024;  // inflated bytes buffered at a time
constexpr long FILE_NO_LIMIT = 2147483647; // length limit of plain files
constexpr int FILE_LONG_PATH = 1024;    // paths given directly stay below this
constexpr int FILE_BACKUP_MAX = 9999;   // highest backup number tried
constexpr int SAF_LINE_MAX = 1024;      // archive header lines are shorter than this

struct FileGzip {
    z_stream z;                                // raw inflate state
    unsigned char in[FILE_GZ_IN_SIZE];         // compressed input
    unsigned char out[FILE_GZ_OUT_SIZE];       // inflated output
    int out_pos, out_end;                      // 0 <= out_pos <= out_end <= FILE_GZ_OUT_SIZE
    bool ended;                                // inflate finished, failed or ran out of input
};

struct FileHandle {
    FILE *fp;        // the container's stream
    long base;       // where the data starts in the container (bytes)
    long limit;      // container bytes of the data that may be read
    long raw;        // container bytes consumed since base, 0..limit
    long position;   // bytes delivered to the caller
    int pushed;      // a character given back by peek or the scanner, or -1
    bool writing;    // opened with a writing mode: writes are allowed
    bool readable;   // a reading mode, or an update mode ("+"): reads are allowed
    FileGzip *gz;    // set when the data is gzip-compressed
};

// Takes over an open stream (for instance one made by fmemopen) positioned at
// the data's start; limit bounds the bytes read from it. With gzip the gzip
// header is checked and inflate started; nullptr (stream closed) when that
// fails.
FileHandle *file_open_stream(FILE *fp, long limit, bool gzip);

// The bytes under a stream (files/stream.cpp): up to size bytes of the data
// from the container, never past the length limit (an archive member ends at
// its size though the archive goes on); one byte, -1 at the limit or the end.
int file_raw_read(FileHandle *f, void *buf, int size);
int file_raw_getc(FileHandle *f);

// The gzip layer (files/gzip.cpp): checks the header and starts inflate
// (false when the header is broken); frees the inflate state; inflates more
// output, false when the stream has ended (its end, a data error, or
// compressed input that ran out early).
bool file_gz_start(FileHandle *f);
void file_gz_end(FileHandle *f);
bool file_gz_fill(FileHandle *f);

// Gives back one character so the next read returns it again.
void file_ungetc(FileHandle *f, int c);

// Reads a ".saf" archive header from fp, which holds file_size bytes, calling
// visit for every member with its name, the offset of its data from the start
// of the file and its size. False when the header is broken (no "-" line, a
// line without "\n" or too long, a size that does not parse, or a member
// reaching past the end of the file); members already visited must then be
// dropped by the caller.
typedef void (*SafVisit)(void *ctx, const char *name, long offset, long size);
bool saf_read_header(FILE *fp, long file_size, SafVisit visit, void *ctx);

// Compares names the way the index orders them (ASCII tolower per character).
int file_name_compare(const char *a, const char *b);
