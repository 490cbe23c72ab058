// Shapes through the file layer: a cache of parsed shapes by file name for
// the life of the program, and the start-up digest of the stock shapes that
// a multiplayer client needs to match before it may connect.
#include "bike/bike.h"

#include <cstdio>
#include <cstring>
#include "files/digest.h"
#include "files/files.h"
#include "files/log.h"

namespace {

constexpr int SHAPE_CACHE = 64;        // distinct shape files remembered
constexpr int SHAPE_FILE_MAX = 65536;  // longest shape file read (bytes)

struct ShapeCache {
    BikeShape shapes[SHAPE_CACHE];
    bool present[SHAPE_CACHE];         // false: the file yielded no shape
    int count;                         // 0..SHAPE_CACHE
    bool overflow_reported;
};

ShapeCache g_shape_cache;
bool g_stock_match;
char g_stock_digest[DIGEST_HEX_SIZE];
char g_file_text[SHAPE_FILE_MAX];

bool shape_read_file(BikeShape &out, const char *name) {
    FileHandle *f = file_open(name, "rb");
    if (!f) return false;
    int n = file_read(f, g_file_text, SHAPE_FILE_MAX);
    file_close(f);
    if (n < 0) n = 0;
    return bike_shape_parse(out, name, g_file_text, (size_t)n);
}

} // namespace

bool shape_load(BikeShape &out, const char *name) {
    memset(&out, 0, sizeof out);
    if (!name || !name[0]) return false;
    ShapeCache &c = g_shape_cache;
    for (int i = 0; i < c.count; i++) {
        if (strcmp(c.shapes[i].name, name) == 0) {
            if (!c.present[i]) return false;
            out = c.shapes[i];
            return true;
        }
    }
    bool ok = shape_read_file(out, name);
    if (c.count < SHAPE_CACHE) {
        c.shapes[c.count] = out;
        snprintf(c.shapes[c.count].name, SHAPE_NAME_SIZE, "%s", name);
        c.present[c.count] = ok;
        c.count++;
    } else if (!c.overflow_reported) {
        c.overflow_reported = true;
        log_printf("Shape cache full: %s and later shapes are read each time\n", name);
    }
    return ok;
}

bool shape_digest_check() {
    Digest d;
    digest_init(d);
    char piece[1024];
    for (int k = 0; k < STOCK_SHAPES; k++) {
        FileHandle *f = file_open(stock_shape_name(k), "rb");
        if (!f) continue; // a missing file contributes nothing
        for (;;) {
            int n = file_read(f, piece, (int)sizeof piece);
            if (n <= 0) break;
            digest_update(d, piece, (size_t)n);
        }
        file_close(f);
    }
    unsigned char out[DIGEST_SIZE];
    digest_final(d, out);
    digest_to_hex(out, g_stock_digest);
    g_stock_match = strcmp(g_stock_digest, stock_shape_digest()) == 0;
    return g_stock_match;
}

bool stock_shapes_match() { return g_stock_match; }

void shape_digest_text(char out[41]) { memcpy(out, g_stock_digest, DIGEST_HEX_SIZE); }
