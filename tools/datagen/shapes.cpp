// The seven stock shape files every bike model uses, written from the same
// text the program's expected shape digest is computed from.
#include "tools/datagen/datagen.h"

#include <cstring>
#include "bike/bike.h"

bool datagen_write_shapes(const std::string &out) {
    for (int k = 0; k < STOCK_SHAPES; k++) {
        const char *name = stock_shape_name(k);
        if (name[0] == '@') name++;
        if (!datagen_write_file(out + "/" + name, stock_shape_text(k))) return false;
    }
    return true;
}
