// Archive headers on arbitrary bytes: a header either breaks as a whole or
// gives members that lie inside the archive, and reading a member through a
// handle never goes past its size.
#include "files/files_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Members {
    long file_size;
    std::vector<long> offsets, sizes;
};

void visit(void *ctx, const char *name, long offset, long size) {
    Members *m = (Members *)ctx;
    if (!name[0] || strstr(name, "//") || offset < 0 || size < 0 || offset + size > m->file_size) __builtin_trap();
    m->offsets.push_back(offset);
    m->sizes.push_back(size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> bytes(data, data + size);
    bytes.push_back(0); // fmemopen wants at least one byte
    FILE *fp = fmemopen(bytes.data(), size ? size : 1, "r");
    if (!fp) return 0;
    Members m = {(long)size, {}, {}};
    bool ok = saf_read_header(fp, (long)size, visit, &m);
    fclose(fp);
    if (!ok) return 0;
    for (size_t i = 0; i < m.offsets.size() && i < 64; i++) {
        FILE *mf = fmemopen(bytes.data(), size ? size : 1, "r");
        if (!mf || fseek(mf, m.offsets[i], SEEK_SET) != 0) {
            if (mf) fclose(mf);
            continue;
        }
        FileHandle *f = file_open_stream(mf, m.sizes[i], false);
        char buf[256];
        long total = 0;
        for (int n; (n = file_read(f, buf, sizeof buf)) > 0;) total += n;
        if (total != m.sizes[i]) __builtin_trap();
        file_close(f);
    }
    return 0;
}
