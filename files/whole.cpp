// Whole-file readers: a file's bytes into one buffer, through the file layer
// (data names, archives, gzip) or straight from a plain path.
#include "files/files.h"
#include "files/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t FIRST_CAPACITY = 1 << 16; // bytes of the first buffer; it doubles as it fills
constexpr size_t READ_PIECE = 1 << 30;     // bytes asked for by one read (file_read takes an int)

// Reads through `read` (bytes read, <= 0 at the end) into a buffer that
// grows as it fills, at most limit bytes; then asks `more` whether bytes
// were left over.
template <class Read, class More> void read_into(FileBytes &out, size_t limit, Read &&read, More &&more) {
    size_t capacity = limit < FIRST_CAPACITY ? limit : FIRST_CAPACITY;
    unsigned char *data = (unsigned char *)mem_alloc(capacity + 1);
    size_t size = 0;
    while (size < limit) {
        if (size == capacity) {
            size_t grown = capacity > limit / 2 ? limit : capacity * 2;
            unsigned char *bigger = (unsigned char *)mem_alloc(grown + 1);
            memcpy(bigger, data, size);
            free(data);
            data = bigger;
            capacity = grown;
        }
        size_t room = capacity - size;
        long got = read(data + size, room < READ_PIECE ? room : READ_PIECE);
        if (got <= 0) break;
        size += (size_t)got;
    }
    data[size] = 0;
    out.data = data;
    out.size = size;
    out.truncated = size >= limit && more();
}

} // namespace

bool file_read_all(const char *name, size_t limit, FileBytes &out) {
    out = FileBytes{};
    FileHandle *f = file_open(name, "rb");
    if (!f) return false;
    read_into(
        out, limit, [&](unsigned char *to, size_t want) { return (long)file_read(f, to, (int)want); },
        [&] { return file_getc(f) >= 0; });
    file_close(f);
    return true;
}

bool file_read_path(const char *path, size_t limit, FileBytes &out) {
    out = FileBytes{};
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    read_into(
        out, limit, [&](unsigned char *to, size_t want) { return (long)fread(to, 1, want, f); },
        [&] { return fgetc(f) != EOF; });
    out.read_error = ferror(f) != 0;
    fclose(f);
    return true;
}

void file_bytes_free(FileBytes &b) {
    free(b.data);
    b = FileBytes{};
}
