// Configuration reader on arbitrary bytes: it must never read out of bounds,
// and what it accepts must survive being written and read again (the file
// the game writes at exit is the one it reads at the next start).
#include "core/config.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string reread(const std::string &text) {
    static Config c;
    config_defaults(c);
    config_read_text(c, text.data(), text.size());
    std::string out;
    config_write_text(c, out);
    return out;
}

bool lines_fit(const std::string &text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end + 1 - start > CONFIG_LINE_SIZE - 1)
            return false;
        start = end + 1;
    }
    return true;
}

// The second text without the bindings the first did not write: an unbound
// binding is left out of the file and comes back with its default key.
std::string without_new_bindings(const std::string &first, const std::string &second) {
    std::string out;
    size_t start = 0;
    while (start < second.size()) {
        size_t end = second.find('\n', start);
        if (end == std::string::npos)
            end = second.size() - 1;
        std::string line = second.substr(start, end + 1 - start);
        std::string key = line.substr(0, line.find('='));
        bool binding = key.size() > 4 && key.compare(key.size() - 4, 4, "_key") == 0;
        bool in_first = first.compare(0, key.size() + 1, key + "=") == 0 ||
                        first.find("\n" + key + "=") != std::string::npos;
        if (!binding || in_first)
            out += line;
        start = end + 1;
    }
    return out;
}

void fail(const char *what, const std::string &a, const std::string &b) {
    fprintf(stderr, "%s\n--- first\n%s--- second\n%s", what, a.c_str(), b.c_str());
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A configuration is a few kilobytes; longer inputs only repeat lines.
    if (size > 64 * 1024)
        return 0;
    std::string first = reread(std::string(reinterpret_cast<const char *>(data), size));
    std::string second = reread(first);
    // A name near the line limit may grow past it when written with its
    // "(k)" or range prefix and lose its tail once; after that it is stable.
    if (lines_fit(first) && first != without_new_bindings(first, second))
        fail("configuration changed on a second write", first, second);
    std::string third = reread(second);
    if (second != third)
        fail("configuration not stable after a rewrite", second, third);
    return 0;
}
