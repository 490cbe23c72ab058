// The headless back-end: a window that exists only as a record, frames that
// always begin, a colour buffer of one clear colour, a clock that either
// follows the system's monotonic clock or is driven by the caller (tests step
// it; a sleep then advances it instead of waiting), and a sound output that
// takes every voice and plays nothing. Used by the tests and the
// command-line tools; the game uses the SDL back-end.
#include "platform/platform.h"

#include "platform/audio.h"

#include "files/log.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace {

struct HeadlessState {
    bool driven;           // clock set by the caller
    ClockTime now;         // the driven clock
    double slept;          // seconds slept on the driven clock
    const char *fail_reason; // next create fails with this, nullptr = succeeds
};
HeadlessState g_headless;   // zero: real clock, creation succeeds

ClockTime real_clock() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Milliseconds, as the game's clock has always counted.
    return ClockTime{(long)ts.tv_sec, (long)(ts.tv_nsec / 1000000) * 1000};
}

ClockTime headless_clock() { return g_headless.driven ? g_headless.now : real_clock(); }

void headless_nap(long msec) {
    if (g_headless.driven) {
        // A driven clock stands still unless slept on: advance it by the nap,
        // and by one millisecond for a yield so the spin in platform_sleep ends.
        long step = msec > 0 ? msec : 1;
        headless_clock_advance(step * 1e-3);
        g_headless.slept += step * 1e-3;
        return;
    }
    timespec ts{msec / 1000, (msec % 1000) * 1000000L};
    if (msec <= 0) ts.tv_nsec = 50000; // a short yield
    nanosleep(&ts, nullptr);
}

bool headless_open(PlatformWindow &w, int, int, int, int) {
    if (g_headless.fail_reason) {
        log_printf("Creating window\n");
        log_printf("Can't create window!\n");
        log_platform_error(g_headless.fail_reason);
        g_headless.fail_reason = nullptr;
        return false;
    }
    log_printf("Creating window\n");
    w.width = w.request_width > 0 ? w.request_width : 640;
    w.height = w.request_height > 0 ? w.request_height : 480;
    return true;
}

void headless_close(PlatformWindow &) {
    log_printf("Closing input devices\n");
    log_printf("Destroying window\n");
    log_printf("Window shutdown complete\n");
}

void headless_pump(PlatformWindow &) {}
bool headless_begin(PlatformWindow &) { return true; }
bool headless_end(PlatformWindow &) { return true; }

bool headless_read_pixels(PlatformWindow &, unsigned char *rgb, int width, int height) {
    // The colour the game clears to: (0.19607843, 0.6, 0.8).
    for (long i = 0; i < (long)width * height; i++) {
        rgb[i * 3 + 0] = 50;
        rgb[i * 3 + 1] = 153;
        rgb[i * 3 + 2] = 204;
    }
    return true;
}

void headless_set_mode(PlatformWindow &w, int width, int height, bool fullscreen) {
    w.fullscreen = fullscreen;
    w.width = width > 0 ? width : 640;
    w.height = height > 0 ? height : 480;
}

const char *headless_scan_name(int) { return nullptr; }

int headless_modes(DisplayMode *modes, int max) {
    const DisplayMode list[] = {{640, 480, 32, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}};
    int n = 0;
    for (const DisplayMode &m : list)
        if (n < max) modes[n++] = m;
    return n;
}

void headless_message_box(const char *title, const char *text) {
    log_printf("%s: %s\n", title, text);
}

// Sound: nothing to open and no thread, so the mixer lock guards nothing;
// voices move only when audio_advance drives them.
bool headless_audio_open(AudioDevice &) {
    log_printf("Opening headless audio...\n");
    return true;
}
void headless_audio_close(AudioDevice &) {}
void headless_audio_lock(AudioDevice &) {}
void headless_audio_unlock(AudioDevice &) {}

const AudioBackend HEADLESS_AUDIO = {"headless",          true, headless_audio_open, headless_audio_close,
                                     headless_audio_lock, headless_audio_unlock};

const PlatformBackend HEADLESS = {
    "headless",     headless_open,        headless_close,    headless_pump,
    headless_begin, headless_end,         headless_read_pixels, headless_set_mode,
    headless_clock, headless_nap,         headless_scan_name, headless_modes,
    headless_message_box, &HEADLESS_AUDIO, nullptr,
};

}  // namespace

const PlatformBackend *platform_headless_backend() { return &HEADLESS; }

const AudioBackend *audio_headless_backend() { return &HEADLESS_AUDIO; }

void headless_clock_set(ClockTime t) {
    g_headless.driven = true;
    g_headless.now = t;
    g_headless.slept = 0;
}

void headless_clock_advance(double seconds) {
    if (!g_headless.driven) return;
    long long us = (long long)g_headless.now.sec * 1000000 + g_headless.now.usec + std::llround(seconds * 1e6);
    g_headless.now = ClockTime{(long)(us / 1000000), (long)(us % 1000000)};
}

void headless_clock_release() { g_headless.driven = false; }

void headless_fail_create(const char *reason) { g_headless.fail_reason = reason; }

void headless_set_hidden(PlatformWindow *w, bool hidden) {
    if (w) w->hidden = hidden;
}

double headless_slept() { return g_headless.slept; }
