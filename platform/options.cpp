// Platform options from "WUFL_OPTIONS": see platform/options.h.
#include "platform/options.h"

#include "files/log.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The option text for the run: a copy of the variable made on the first
// lookup. Never freed while in use; reset drops it.
char *g_text = nullptr;
bool g_read = false;

const char *options_text() {
    if (!g_read) {
        g_read = true;
        const char *env = getenv("WUFL_OPTIONS");
        if (env) {
            size_t n = strlen(env);
            g_text = static_cast<char *>(malloc(n + 1));
            if (g_text)
                memcpy(g_text, env, n + 1);
        }
    }
    return g_text ? g_text : "";
}

// The value after "[name:", or nullptr when the option is not given.
const char *option_value(const char *name) {
    char pattern[OPTION_NAME_MAX + 3];
    snprintf(pattern, sizeof pattern, "[%.*s:", OPTION_NAME_MAX, name);
    const char *at = strstr(options_text(), pattern);
    return at ? at + strlen(pattern) : nullptr;
}

bool starts_with(const char *text, const char *prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

} // namespace

int platform_option_bool(const char *name, int fallback) {
    const char *v = option_value(name);
    if (!v)
        return fallback;
    if (starts_with(v, "yes]") || starts_with(v, "on]"))
        return 1;
    if (starts_with(v, "no]") || starts_with(v, "off]"))
        return 0;
    log_printf("unrecognized setting for %s\n", name);
    return fallback;
}

int platform_option_int(const char *name, int fallback) {
    const char *v = option_value(name);
    if (!v)
        return fallback;
    char *end = nullptr;
    errno = 0;
    long n = strtol(v, &end, 10);
    // A number beyond int would wrap in the device set-up; it is as unusable
    // as no number at all.
    if (end == v || errno == ERANGE || n < INT_MIN || n > INT_MAX) {
        log_printf("unrecognized setting for %s\n", name);
        return fallback;
    }
    return static_cast<int>(n);
}

void platform_options_reset() {
    free(g_text);
    g_text = nullptr;
    g_read = false;
}
