// The log file, the ring of message lines the HUD shows, the allocation
// routine that ends the program cleanly when memory runs out, the string
// pool, and the message box for fatal problems.
#pragma once
#include <cstddef>

constexpr int MESSAGE_RING = 1000;     // message lines kept
constexpr int MESSAGE_LINE_SIZE = 128; // bytes per line, terminator included

// printf-style; the first call may designate the file ("WUFL_LOGFILE=path").
// A null format closes the log.
void log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Logs "Error: %s\n" and remembers the text as the last platform error.
void log_platform_error(const char *text);
const char *log_last_platform_error();
// Closes the log and forgets that it was opened: the next call opens it anew
// (tests, and tools that log to several files in turn).
void log_reset();

// Adds a message line for the player (also logged).
void message(const char *text);
void message_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

struct MessageRing {
    char lines[MESSAGE_RING][MESSAGE_LINE_SIZE];
    int write_index; // 0..MESSAGE_RING-1, the next line written
    int shown;       // 0..message_lines, newest lines on screen
    double expiry;   // game clock (s) when the next shown line is dropped
};
const MessageRing &message_ring();
// The newest message line ("" when none was added).
const char *message_newest();
// The game clock and the message_lines setting, as the main loop keeps them.
void message_set_clock(double game_clock);
void message_set_limit(int message_lines);
// Called by the main loop after the steps: drops a shown line when the game
// clock passed the expiry.
void message_expire(double game_clock);
// Empties the ring and forgets the clock and the message_lines setting.
void message_reset();

// Returns memory or ends the program with "Out of virtual memory".
void *mem_alloc(size_t size);
// The pool's copy of the text; stored once, never freed during the run.
const char *intern(const char *text);

// Shows a modal box (a display's dialog when one exists, else the error
// stream); formats into at most 1023 characters.
void message_box(const char *title, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The platform layer installs its dialog, the game its shutdown for
// out-of-memory (ctx is handed back to the shutdown hook: the run to close).
typedef void (*MessageBoxHook)(const char *title, const char *text);
typedef void (*ShutdownHook)(void *ctx);
void log_set_message_box_hook(MessageBoxHook hook);
void log_set_fatal_shutdown_hook(ShutdownHook hook, void *ctx);
