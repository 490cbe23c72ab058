// The gzip reader on arbitrary bytes: a bad header fails the open, damaged
// or cut streams end reading early; nothing reads out of bounds or loops.
#include "files/files_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    // The first byte bounds the data as an archive member's size would.
    long limit = data[0] == 0 ? (long)size - 1 : (long)(data[0] * 64) % (long)size;
    std::vector<char> bytes(data + 1, data + size);
    bytes.push_back(0);
    FILE *fp = fmemopen(bytes.data(), bytes.size(), "r");
    FileHandle *f = file_open_stream(fp, limit, true);
    if (!f) return 0;
    char buf[300];
    long total = 0;
    for (int round = 0;; round++) {
        int n;
        switch (round % 3) {
        case 0: n = file_read(f, buf, 1 + round % (int)sizeof buf); break;
        case 1: n = file_gets(f, buf, sizeof buf) ? 1 : 0; break;
        default: n = file_getc(f) >= 0 ? 1 : 0; break;
        }
        if (n <= 0 && file_peekc(f) < 0) break;
        total += n;
        if (total > (8l << 20)) break; // a bomb: enough is shown
    }
    if (file_seek(f, 0)) __builtin_trap(); // compressed data never seeks
    file_close(f);
    return 0;
}
