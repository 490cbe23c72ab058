// Key and axis names on arbitrary text: lookups stay in bounds, and every
// code a name gives has a name that gives the same code back.
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static PlatformWindow *w = nullptr;
    if (!w) {
        w = window_create("Quarrow", 64, 64, 16, 0, 16, 0, 0);
        window_add_device(w, "Pad", 4, 16, false, 0);
        window_add_device(w, "Pad", 4, 16, false, 1);
        window_add_device(w, "Game Pad Pro", 2, 8, false, 2);
        window_add_device(w, "Mouse", 2, 3, true, 3);
    }
    std::string name((const char *)data, size);
    int code = key_code(w, name.c_str());
    if (code != KEY_NONE) {
        char back[KEY_NAME_SIZE];
        key_name(w, code, back, sizeof back);
        if (key_code(w, back) != code) std::abort();
    }
    int h = axis_open(w, name.c_str());
    if (h >= 0) {
        axis_read(w, h);
        axis_close(w, h);
    }
    return 0;
}
