// Fuzzes the scenery readers: the first byte picks the file kind, the rest
// is its text. The run works in an empty folder and statue texts lose their
// "/" and "@", so shape names never reach a file of the machine.
#include "track/scenery.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

static Scenery g_scenery;

static float bumpy(const void *, float x, float z) {
    return 0.01f * x - 0.02f * z;
}

static char g_dir[] = "/tmp/quarrow-scenery-fuzz-XXXXXX";

static void remove_dir() {
    rmdir(g_dir);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!mkdtemp(g_dir) || chdir(g_dir) != 0) abort();
    atexit(remove_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    GroundHeight ground = {bumpy, nullptr};
    SceneryOptions opt = {false};
    const char *text = (const char *)data + 1;
    size_t n = size - 1;
    scenery_free(g_scenery);
    switch (data[0] % 6) {
    case 0: lighting_parse(g_scenery.lighting, text, n); break;
    case 1: billboards_parse(g_scenery, text, n, ground); break;
    case 2: {
        std::string safe(text, n);
        for (char &c : safe)
            if (c == '/' || c == '@') c = '_';
        statues_parse(g_scenery, safe.data(), n, ground, opt);
        break;
    }
    case 3: flaggers_parse(g_scenery, text, n, ground, (int)(n % 300) - 1); break;
    case 4: cameras_parse(g_scenery, text, n, ground, 0); break;
    case 5: {
        SceneryShape sh;
        memset(&sh, 0, sizeof sh);
        shape_parse(sh, text, n);
        free(sh.spheres);
        break;
    }
    }
    object_grid_build(g_scenery, 1000.0f);
    return 0;
}
