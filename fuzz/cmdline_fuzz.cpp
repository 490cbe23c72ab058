// Command line on arbitrary arguments (one per input line): parsing must stay
// in bounds and every clamped value must end inside its range.
#include "core/cmdline.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text((const char *)data, size);
    // The first argument is the program name, as in a real argv.
    std::vector<std::string> args{"quarrow"};
    size_t start = 0;
    // Using <= gives one more, empty argument after a final newline: "a\nb\n" gives "quarrow",
    // "a", "b", "". The list is capped at 64 arguments.
    while (start <= text.size() && args.size() < 64) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    // Static, and reset by cmdline_defaults on every run.
    static CommandLine c;
    cmdline_defaults(c);
    int code = cmdline_parse(c, (int)argv.size(), argv.data());
    // Any return code other than -1 or 1 fails the run.
    if (code != -1 && code != 1) std::abort();
    if (c.texture_detail < -1 || c.texture_detail > 4) std::abort();
    if (c.ground_texture_detail < -1 || c.ground_texture_detail > 4) std::abort();
    if (c.roost_frequency < -1 || c.roost_frequency > 1000) std::abort();
    // The check is negated so a NaN, which fails every comparison, also aborts.
    if (!(c.erode >= 0 && c.erode <= 100)) std::abort();
    if (!(c.fake_lag >= 0 && c.fake_lag <= 1)) std::abort();
    if (c.fake_loss < 0 || c.fake_loss > 100) std::abort();
    if (!(c.lod_scale >= 1e-6f && c.lod_scale <= 1e6f)) std::abort();
    if (!std::isfinite(c.lock_fps) || !std::isfinite(c.lod_bias) || !std::isfinite(c.detail)) std::abort();
    for (float v : c.chase_center)
        if (!std::isfinite(v)) std::abort();
    return 0;
}
