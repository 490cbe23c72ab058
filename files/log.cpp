// The log file, the message lines, the allocation routine, the string pool
// and the message box.
//
// [SECTION] the log
// [SECTION] message lines
// [SECTION] allocation and the string pool
// [SECTION] message box

#include "files/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>

// ---------------------------------------------------------------------------
// [SECTION] the log
// ---------------------------------------------------------------------------

constexpr int LOG_LINE_SIZE = 2048;      // lines longer than this are written from the heap
constexpr int PLATFORM_ERROR_SIZE = 1024; // bytes kept of the last platform error
static const char LOG_DESIGNATION[] = "WUFL_LOGFILE=";

struct LogState {
    FILE *file;       // the open log, or nullptr
    bool initialised; // the first call happened: the log is open or stays closed
    bool no_flush;    // lines are left in the stream's buffer
    char platform_error[PLATFORM_ERROR_SIZE];
};
static LogState g_log;
// The platform layer's threads log too; one line is written at a time.
static std::mutex g_log_lock;

static long long clock_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Writes one line with its clock prefix in a single stream call.
static void log_write(const char *format, va_list args) {
    long long ms = clock_ms();
    char line[LOG_LINE_SIZE];
    int prefix = snprintf(line, sizeof line, "[%lld:%02d:%02d.%02d] ", ms / 3600000, (int)(ms / 60000 % 60),
                          (int)(ms / 1000 % 60), (int)(ms / 10 % 100));
    va_list copy;
    va_copy(copy, args);
    int text = vsnprintf(line + prefix, sizeof line - (size_t)prefix, format, copy);
    va_end(copy);
    if (text < 0) return;
    if (prefix + text < (int)sizeof line) {
        fwrite(line, 1, (size_t)(prefix + text), g_log.file);
    } else {
        char *big = (char *)malloc((size_t)(prefix + text) + 1);
        if (!big) return;
        memcpy(big, line, (size_t)prefix);
        vsnprintf(big + prefix, (size_t)text + 1, format, args);
        fwrite(big, 1, (size_t)(prefix + text), g_log.file);
        free(big);
    }
    if (!g_log.no_flush) {
        fflush(g_log.file);
        fsync(fileno(g_log.file));
    }
}

static void log_write_text(const char *format, ...) {
    va_list args;
    va_start(args, format);
    log_write(format, args);
    va_end(args);
}

// The first call opens the log. The environment names the file, or else a
// designation "WUFL_LOGFILE=path" made by this first call.
static void log_open(const char *designated) {
    g_log.initialised = true;
    const char *path = getenv("WUFL_LOGFILE");
    const char *flags = getenv("WUFL_LOGFILE_FLAGS");
    if (!path || !path[0]) path = designated;
    if (!path || !path[0]) return;
    const char *mode = "w";
    if (strncmp(path, ">>", 2) == 0) path += 2, mode = "a";
    else if (path[0] == '>') path += 1;
    if (flags && flags[0]) mode = flags;
    g_log.file = fopen(path, mode);
    if (!g_log.file) return;
    log_write_text("Logfile \"%s\" opened\n", path);
    log_write_text("WUFL 0.31\n");
}

void log_printf(const char *format, ...) {
    std::lock_guard<std::mutex> hold(g_log_lock);
    if (!format) {
        if (g_log.file) fclose(g_log.file);
        g_log.file = nullptr;
        return;
    }
    va_list args;
    if (!g_log.initialised) {
        if (strncmp(format, LOG_DESIGNATION, sizeof LOG_DESIGNATION - 1) == 0) {
            char text[LOG_LINE_SIZE];
            va_start(args, format);
            int n = vsnprintf(text, sizeof text, format, args);
            va_end(args);
            // A path cut short would name another file: then there is none.
            log_open(n >= 0 && n < (int)sizeof text ? text + sizeof LOG_DESIGNATION - 1 : nullptr);
            return;
        }
        log_open(nullptr);
    }
    if (format[0] == 19) {
        if (strcmp(format + 1, "FLUSH") == 0) g_log.no_flush = false;
        else if (strcmp(format + 1, "NOFLUSH") == 0) g_log.no_flush = true;
        return;
    }
    if (!g_log.file) return;
    va_start(args, format);
    log_write(format, args);
    va_end(args);
}

void log_platform_error(const char *text) {
    if (!text) text = "";
    log_printf("Error: %s\n", text);
    std::lock_guard<std::mutex> hold(g_log_lock);
    snprintf(g_log.platform_error, sizeof g_log.platform_error, "%s", text);
}

const char *log_last_platform_error() {
    return g_log.platform_error;
}

void log_reset() {
    std::lock_guard<std::mutex> hold(g_log_lock);
    if (g_log.file) fclose(g_log.file);
    g_log = LogState{};
}

// ---------------------------------------------------------------------------
// [SECTION] message lines
// ---------------------------------------------------------------------------

constexpr double MESSAGE_FIRST_EXPIRY = 2.0; // s a new line stays before the oldest shown goes
constexpr double MESSAGE_NEXT_EXPIRY = 5.0;  // s between later drops
constexpr int MESSAGE_DEFAULT_LINES = 5;     // message_lines until configuration sets it

struct MessageState {
    MessageRing ring;
    int limit;         // message_lines, 0..MESSAGE_RING
    bool limit_set;    // limit holds a value (else the default)
    double game_clock; // s, as the main loop last gave it
};
static MessageState g_msg;

static int message_limit() {
    return g_msg.limit_set ? g_msg.limit : MESSAGE_DEFAULT_LINES;
}

void message(const char *text) {
    if (!text) return;
    size_t len = strlen(text);
    const char *reset = strchr(text, 27) ? "\033[0m" : "";
    if (len > 0 && text[len - 1] == '\n') log_printf("%s%s", text, reset);
    else log_printf("%s%s\n", text, reset);
    MessageRing &r = g_msg.ring;
    snprintf(r.lines[r.write_index], MESSAGE_LINE_SIZE, "%s", text);
    r.write_index = (r.write_index + 1) % MESSAGE_RING;
    if (r.shown < message_limit()) r.shown++;
    r.expiry = g_msg.game_clock + MESSAGE_FIRST_EXPIRY;
}

void message_printf(const char *format, ...) {
    if (!format) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    if (n < (int)sizeof text) {
        message(text);
        return;
    }
    // Logged in full even when the ring keeps only the start.
    char *big = (char *)malloc((size_t)n + 1);
    if (!big) {
        message(text);
        return;
    }
    va_start(args, format);
    vsnprintf(big, (size_t)n + 1, format, args);
    va_end(args);
    message(big);
    free(big);
}

const MessageRing &message_ring() {
    return g_msg.ring;
}

const char *message_newest() {
    const MessageRing &ring = message_ring();
    return ring.lines[(ring.write_index + MESSAGE_RING - 1) % MESSAGE_RING];
}

void message_set_clock(double game_clock) {
    g_msg.game_clock = game_clock;
}

void message_set_limit(int message_lines) {
    g_msg.limit = message_lines < 0 ? 0 : message_lines > MESSAGE_RING ? MESSAGE_RING : message_lines;
    g_msg.limit_set = true;
    if (g_msg.ring.shown > g_msg.limit) g_msg.ring.shown = g_msg.limit;
}

void message_expire(double game_clock) {
    g_msg.game_clock = game_clock;
    MessageRing &r = g_msg.ring;
    if (r.shown > 0 && game_clock > r.expiry) {
        r.shown--;
        r.expiry = game_clock + MESSAGE_NEXT_EXPIRY;
    }
}

void message_reset() {
    g_msg = MessageState{};
}

// ---------------------------------------------------------------------------
// [SECTION] allocation and the string pool
// ---------------------------------------------------------------------------

static MessageBoxHook g_box_hook;
static ShutdownHook g_shutdown_hook;
static void *g_shutdown_ctx;

[[noreturn]] static void mem_fail() {
    if (g_shutdown_hook) g_shutdown_hook(g_shutdown_ctx);
    message_box("Error", "Out of virtual memory");
    exit(1);
}

void *mem_alloc(size_t size) {
    void *p = malloc(size ? size : 1);
    if (!p) mem_fail();
    return p;
}

struct StringPool {
    const char **strings; // distinct texts, each stored once
    int count, capacity;  // 0 <= count <= capacity
};
static StringPool g_pool;

const char *intern(const char *text) {
    if (!text) return nullptr;
    for (int i = 0; i < g_pool.count; i++)
        if (strcmp(g_pool.strings[i], text) == 0) return g_pool.strings[i];
    size_t len = strlen(text) + 1;
    char *copy = (char *)mem_alloc(len);
    memcpy(copy, text, len);
    if (g_pool.count == g_pool.capacity) {
        int cap = g_pool.capacity ? g_pool.capacity * 2 : 16;
        const char **grown = (const char **)realloc(g_pool.strings, sizeof(char *) * (size_t)cap);
        if (!grown) return copy; // kept by the caller, unpooled
        g_pool.strings = grown;
        g_pool.capacity = cap;
    }
    g_pool.strings[g_pool.count++] = copy;
    return copy;
}

// ---------------------------------------------------------------------------
// [SECTION] message box
// ---------------------------------------------------------------------------

void message_box(const char *title, const char *format, ...) {
    char text[1024] = "";
    if (format) {
        va_list args;
        va_start(args, format);
        if (vsnprintf(text, sizeof text, format, args) < 0) text[0] = 0;
        va_end(args);
    }
    if (!title) title = "";
    if (g_box_hook) g_box_hook(title, text);
    else fprintf(stderr, "%s: %s\n", title, text);
}

void log_set_message_box_hook(MessageBoxHook hook) {
    g_box_hook = hook;
}

void log_set_fatal_shutdown_hook(ShutdownHook hook, void *ctx) {
    g_shutdown_hook = hook;
    g_shutdown_ctx = ctx;
}
