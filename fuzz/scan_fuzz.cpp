// The formatted read on arbitrary input: the first byte picks one of the
// patterns the data files are read with, the rest is the input. Text fields
// carry widths, and guard bytes after each buffer must stay untouched.
#include "files/files_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int FIELD = 32; // bytes of each text field buffer
constexpr int GUARD = 16; // bytes checked after it

struct Field {
    char bytes[FIELD + GUARD];
};

const char *const FORMATS[] = {
    "%d",        "%d %d %d",   "%f %lf %31s", "%31s %d",    " #%*[^\n]%n", "%31[^\n]%n", "%i %x %o",
    "%5c%31[a-z0-9_]", "%lld %hd %hhd", "%31[^=]=%31s", "%*s %*d %Lf", "%%%d%%%31[^%]", "%3d.%2d", "%31[]a-c^-]",
    "%le %g %31s %c", "%31s%31s%31s",
};
constexpr int FORMAT_COUNT = sizeof FORMATS / sizeof FORMATS[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const char *format = FORMATS[data[0] % FORMAT_COUNT];
    std::vector<char> bytes(data + 1, data + size);
    bytes.push_back(0);
    FILE *fp = fmemopen(bytes.data(), bytes.size(), "r");
    FileHandle *f = file_open_stream(fp, (long)size - 1, false);
    if (!f) return 0;
    Field fields[4];
    for (Field &fl : fields) memset(fl.bytes, '#', sizeof fl.bytes);
    // Every pointer slot gets room for the largest thing any pattern stores.
    long double numbers[8];
    void *slots[12];
    for (int i = 0; i < 8; i++) slots[i] = &numbers[i];
    for (int i = 0; i < 4; i++) slots[8 + i] = fields[i].bytes;
    // Text patterns take their text fields from the slots at 8 and on.
    for (int round = 0; round < 1000; round++) {
        long before = file_position(f);
        int r;
        if (strchr(format, 's') || strchr(format, '[') || strchr(format, 'c'))
            r = file_scanf(f, format, slots[8], slots[9], slots[10], slots[11]);
        else
            r = file_scanf(f, format, slots[0], slots[1], slots[2], slots[3], slots[4]);
        if (r > 4) __builtin_trap();
        if (file_position(f) == before) {
            file_skip_comments(f);
            if (file_read_int(f) == FILE_NO_INT && file_getc(f) < 0) break;
        }
    }
    for (Field &fl : fields)
        for (int i = FIELD; i < FIELD + GUARD; i++)
            if (fl.bytes[i] != '#') __builtin_trap();
    file_close(f);
    return 0;
}
