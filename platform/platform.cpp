// The shared half of the platform layer: the clock helpers and the accurate
// sleep, the time-ordered event queue, input devices, axis handles, aliases,
// display modes and the window functions that call the chosen back-end.
//
// Sections:
//   [clock]    clock arithmetic, the accurate sleep
//   [queue]    EventQueue
//   [devices]  device table, aliases, axis handles
//   [modes]    display mode list
//   [window]   create, destroy, frames, taking events
#include "platform/platform.h"

#include "files/log.h"
#include "platform/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
// Set only through platform_set_backend; while it is null, platform_backend falls back to the
// headless table.
const PlatformBackend *g_backend = nullptr; // nullptr = headless
// One entry more than the limit, so the zero end marker fits even after 128 kept modes.
DisplayMode g_modes[MAX_DISPLAY_MODES + 1];  // ends with a zero entry
}  // namespace

// Only windows created afterwards use it, because each window copies the pointer when it is
// created.
void platform_set_backend(const PlatformBackend *b) { g_backend = b; }

const PlatformBackend *platform_backend() {
    return g_backend ? g_backend : platform_headless_backend();
}

// ---------------------------------------------------------------------------
// [clock]
// ---------------------------------------------------------------------------
double clock_seconds(ClockTime t) { return (double)t.sec + (double)t.usec * 1e-6; }

// floor keeps usec non-negative: -0.25 gives {-1, 750000}. Rounding can reach a full second:
// 2.9999996 gives 999999.6 us, which rounds to 1000000 and is carried into {3, 0}.
ClockTime clock_from_seconds(double s) {
    double whole = std::floor(s);
    long usec = (long)std::llround((s - whole) * 1e6);
    ClockTime t{(long)whole, usec};
    if (t.usec >= 1000000) {
        t.sec += 1;
        t.usec -= 1000000;
    }
    return t;
}

// Correct only for normalised times whose usec lies in 0..999999.
bool clock_before_or_at(ClockTime a, ClockTime b) {
    return a.sec < b.sec || (a.sec == b.sec && a.usec <= b.usec);
}

// Reads the global back-end's clock, not that of any window's back-end.
ClockTime platform_clock() { return platform_backend()->clock(); }

void platform_sleep(long sec, long usec) {
    if (sec < 0 || (sec == 0 && usec <= 0)) return;
    const PlatformBackend *b = platform_backend();
    ClockTime start = b->clock();
    // The target is an absolute count of microseconds, so time lost in nap below is not added to
    // the wait.
    long long target_us = (long long)start.sec * 1000000 + start.usec + (long long)sec * 1000000 + usec;
    // Truncated to whole milliseconds: 16667 us gives 16, so nap(15) runs and the rest is spun.
    long long ms = ((long long)sec * 1000000 + usec) / 1000;
    // Sleep one millisecond short: the system's sleep may overshoot by up to
    // a tick, and the rest is spun on the clock so frames stay even.
    if (ms > 1) b->nap((long)(ms - 1));
    // The loop ends only once the clock has reached the target, which is why the sleep never
    // returns early.
    for (;;) {
        ClockTime now = b->clock();
        if ((long long)now.sec * 1000000 + now.usec >= target_us) break;
        b->nap(0);
    }
}

// ---------------------------------------------------------------------------
// [queue]
// ---------------------------------------------------------------------------
void event_queue_clear(EventQueue &q) {
    // The ring contents are left as they are; head and count alone decide which entries are live.
    q.head = 0;
    q.count = 0;
    q.dropped = 0;
}

bool event_queue_push(EventQueue &q, const InputEvent &e) {
    // A full ring counts the loss and leaves the queued events untouched.
    if (q.count >= EVENT_QUEUE_SIZE) {
        q.dropped++;
        return false;
    }
    // Insertion from the newest end: events arrive nearly in order, so this
    // moves at most a few entries.
    int pos = q.count;
    // Shifts later events back one slot; equal times stop the walk, so events with the same stamp
    // stay in arrival order. With times 1, 3, 5 queued, pushing 4 moves 5 up and puts 4 after 3.
    while (pos > 0) {
        const InputEvent &prev = q.ring[(q.head + pos - 1) % EVENT_QUEUE_SIZE];
        if (clock_before_or_at(prev.time, e.time)) break;
        // Indices are taken modulo the ring size, so the shift wraps past the end of the array.
        q.ring[(q.head + pos) % EVENT_QUEUE_SIZE] = prev;
        pos--;
    }
    q.ring[(q.head + pos) % EVENT_QUEUE_SIZE] = e;
    q.count++;
    return true;
}

bool event_queue_take(EventQueue &q, InputEvent *out) {
    if (q.count == 0) return false;
    // A null out simply discards the oldest event.
    if (out) *out = q.ring[q.head];
    q.head = (q.head + 1) % EVENT_QUEUE_SIZE;
    q.count--;
    return true;
}

bool event_queue_take_before(EventQueue &q, ClockTime deadline, InputEvent *out) {
    // Only the head is checked, since the ring is kept sorted and the head is the oldest event.
    if (q.count == 0 || !clock_before_or_at(q.ring[q.head].time, deadline)) return false;
    return event_queue_take(q, out);
}

// ---------------------------------------------------------------------------
// [devices]
// ---------------------------------------------------------------------------
int device_name_hash(const char *name) {
    // For example, "ab" gives 97 + 256 * 98 = 25185.
    int even = 0, odd = 0;
    for (int i = 0; name[i]; i++) {
        if (i & 1) odd += (unsigned char)name[i];
        else even += (unsigned char)name[i];
    }
    // The mask keeps 15 bits, so id << 16 stays below 2^31 and is positive.
    return (even + 256 * odd) & DEVICE_ID_MASK;
}

namespace {

bool device_name_taken(const PlatformWindow &w, const char *name) {
    for (int i = 0; i < w.device_count; i++)
        if (std::strcmp(w.devices[i].name, name) == 0) return true;
    return false;
}

bool device_id_taken(const PlatformWindow &w, int id) {
    for (int i = 0; i < w.device_count; i++)
        if (w.devices[i].id == id) return true;
    return false;
}

}  // namespace

int window_add_device(PlatformWindow *w, const char *name, int axes, int buttons, bool relative,
                      int backend_index) {
    if (!w || w->device_count >= MAX_DEVICES) return -1;
    InputDevice &d = w->devices[w->device_count];
    // Zeroing starts every axis at 0 with no open handles.
    std::memset(&d, 0, sizeof d);
    std::snprintf(d.name, sizeof d.name, "%s", name);
    // Suffixes are tried in order, so a third "pad" becomes "pad#3" once "pad" and "pad#2" are
    // taken.
    for (int n = 2; device_name_taken(*w, d.name); n++) {
        // Keep room for the suffix so that two long names still differ.
        char suffix[16];
        int len = std::snprintf(suffix, sizeof suffix, "#%d", n);
        // With "#2" (2 characters) at most 61 characters of the name are kept, so the result fits
        // in 63 with the terminator.
        std::snprintf(d.name, sizeof d.name, "%.*s%s", DEVICE_NAME_SIZE - 1 - len, name, suffix);
    }
    // The hash is taken of the final, unique name.
    int number = device_name_hash(d.name);
    while (device_id_taken(*w, number << DEVICE_ID_SHIFT)) number = (number + 1) & DEVICE_ID_MASK;
    d.id = number << DEVICE_ID_SHIFT;
    d.axis_count = axes < 0 ? 0 : axes > MAX_DEVICE_AXES ? MAX_DEVICE_AXES : axes;
    d.button_count = buttons < 0 ? 0 : buttons > DEVICE_BUTTON_MAX ? DEVICE_BUTTON_MAX : buttons;
    d.relative = relative;
    d.backend_index = backend_index;
    if (!relative) {
        for (int a = 0; a < d.axis_count; a++) {
            char axis_name[256];
            std::snprintf(axis_name, sizeof axis_name, "%.200s axis %d", d.name, a);
            log_printf("Adding axis \"%s\"\n", axis_name);
        }
    }
    // Returns the new index, then counts it.
    return w->device_count++;
}

bool window_add_alias(PlatformWindow *w, const char *name, const char *target) {
    if (!w) return false;
    // The duplicate test comes before the full test, so a repeat is logged even when the table is
    // full.
    for (int i = 0; i < w->alias_count; i++) {
        if (std::strcmp(w->aliases[i].name, name) == 0) {
            log_printf("Second alias for '%s' ('%s') ignored\n", name, target);
            return false;
        }
    }
    if (w->alias_count >= MAX_ALIASES) return false;
    KeyAlias &a = w->aliases[w->alias_count++];
    // Both strings are truncated to 63 characters.
    std::snprintf(a.name, sizeof a.name, "%s", name);
    std::snprintf(a.target, sizeof a.target, "%s", target);
    return true;
}

// The returned target points into the window's alias table and stays valid while the window lives.
const char *window_alias(const PlatformWindow *w, const char *name) {
    if (!w || !name) return name;
    for (int i = 0; i < w->alias_count; i++)
        if (std::strcmp(w->aliases[i].name, name) == 0) return w->aliases[i].target;
    return name;
}

namespace {

// "dev.axis[n]" or "dev axis n"; the device part may hold spaces.
bool parse_axis_name(const char *name, char *dev, int *axis) {
    int used = 0;
    // As with key names, %n and the terminator check require the text to end right after the
    // bracket.
    if (std::sscanf(name, "%63[^.].axis[%d]%n", dev, axis, &used) == 2 && used > 0 && !name[used]) return true;
    const char *sep = nullptr;
    // The last " axis " wins, so a device name that contains " axis " still parses.
    for (const char *p = std::strstr(name, " axis "); p; p = std::strstr(p + 1, " axis ")) sep = p;
    if (!sep) return false;
    int len = (int)(sep - name);
    if (len <= 0 || len >= DEVICE_NAME_SIZE) return false;
    std::memcpy(dev, name, len);
    dev[len] = 0;
    char extra;
    // The offset 6 skips " axis "; trailing text after the number rejects the name.
    return std::sscanf(sep + 6, "%d%c", axis, &extra) == 1;
}

}  // namespace

int axis_open(PlatformWindow *w, const char *name) {
    if (!w || !name) return -1;
    // The alias is applied first, so "cursor-x" reaches "cursor.axis[0]".
    name = window_alias(w, name);
    char dev[DEVICE_NAME_SIZE];
    int axis = -1;
    if (!parse_axis_name(name, dev, &axis)) return -1;
    int d = -1;
    for (int i = 0; i < w->device_count; i++)
        if (std::strcmp(w->devices[i].name, dev) == 0) d = i;
    // An axis number beyond the device's clamped axis_count names nothing.
    if (d < 0 || axis < 0 || axis >= w->devices[d].axis_count) return -1;
    for (int h = 0; h < MAX_AXIS_HANDLES; h++) {
        AxisHandle &a = w->axes[h];
        if (a.device >= 0) continue;
        a.device = d;
        a.axis = axis;
        // Seeding last with the current value makes the first relative read report only movement
        // since the open.
        a.last = w->devices[d].axes[axis];
        w->devices[d].open_axes++;
        return h;
    }
    // All 64 handles are in use.
    return -1;
}

namespace {
// The event queue and the device axes are fed by the window's message
// thread when there is one.
void queue_lock(PlatformWindow *w, bool on) {
    // Does nothing when the back-end has no lock, which means everything runs on the game's
    // thread.
    if (w->backend && w->backend->queue_lock) w->backend->queue_lock(*w, on);
}
}  // namespace

int axis_read(PlatformWindow *w, int handle) {
    // Invalid or closed handles read 0.
    if (!w || handle < 0 || handle >= MAX_AXIS_HANDLES || w->axes[handle].device < 0) return 0;
    AxisHandle &a = w->axes[handle];
    InputDevice &d = w->devices[a.device];
    // The value is copied under the lock because a message thread may be writing the axes.
    queue_lock(w, true);
    int v = d.axes[a.axis];
    queue_lock(w, false);
    if (!d.relative) return v;
    // For example, last 100 and now 130 gives 30, and 130 becomes the new last.
    int moved = v - a.last;
    a.last = v;
    return moved;
}

void axis_close(PlatformWindow *w, int handle) {
    if (!w || handle < 0 || handle >= MAX_AXIS_HANDLES || w->axes[handle].device < 0) return;
    InputDevice &d = w->devices[w->axes[handle].device];
    // The device count is never taken below zero.
    if (d.open_axes > 0) d.open_axes--;
    w->axes[handle].device = -1;
}

// ---------------------------------------------------------------------------
// [modes]
// ---------------------------------------------------------------------------
namespace {
bool depth_usable(int bits) { return bits == 16 || bits == 24 || bits == 32; }
}  // namespace

int display_modes_list() {
    DisplayMode raw[MAX_DISPLAY_MODES];
    // Expects the back-end to return at most MAX_DISPLAY_MODES entries, with the desktop's mode
    // first.
    int n = platform_backend()->list_modes(raw, MAX_DISPLAY_MODES);
    int count = 0;
    for (int i = 0; i < n; i++) {
        const DisplayMode &m = raw[i];
        if (m.width <= 0 || m.height <= 0) continue;
        bool listed = false;
        // The duplicate test compares size and depth only, so the same mode at another refresh
        // rate is dropped.
        for (int k = 0; k < count; k++)
            if (g_modes[k].width == m.width && g_modes[k].height == m.height && g_modes[k].bits == m.bits)
                listed = true;
        // The desktop's mode is always logged and, when its depth is usable, kept without a
        // duplicate check.
        if (i == 0) {
            bool keep = depth_usable(m.bits);
            log_printf("Registry mode is %dx%dx%d@%dhz%s\n", m.width, m.height, m.bits, m.hz,
                       keep ? "" : " (ignored)");
            if (keep) g_modes[count++] = m;
            continue;
        }
        if (listed) continue;
        if (!depth_usable(m.bits)) {
            log_printf("Found mode %dx%dx%d@%dhz (ignored)\n", m.width, m.height, m.bits, m.hz);
            continue;
        }
        log_printf("Found mode %dx%dx%d@%dhz\n", m.width, m.height, m.bits, m.hz);
        g_modes[count++] = m;
    }
    // The zero end marker that display_modes callers stop at, and that window_create tests to see
    // whether modes were listed.
    g_modes[count] = DisplayMode{0, 0, 0, 0};
    if (count == 0) log_printf("No display modes found\n");
    return count;
}

const DisplayMode *display_modes() { return g_modes; }

void platform_set_working_set() {
    const unsigned long long MiB = 1024ull * 1024;
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    // Zero when sysconf fails, which then takes the branch for too little memory.
    unsigned long long physical = pages > 0 && page > 0 ? (unsigned long long)pages * page : 0;
    if (physical < 64 * MiB) {
        log_printf("Working set left alone - less than 64 MB physical memory\n");
        return;
    }
    if (physical > 2048 * MiB) physical = 2048 * MiB;
    unsigned long long high = physical - 32 * MiB;
    // For 8 GiB the cap gives 2048 MiB, so high is 2016 MiB and low is 1024 MiB; high never
    // exceeds 2016 MiB, so the unsigned casts below keep the value.
    unsigned long long low = high < 1024 * MiB ? high : 1024 * MiB;
    log_printf("Setting working set range to %u - %u\n", (unsigned)low, (unsigned)high);
    // Linux has no per-process resident range to ask for; its paging keeps
    // a running game's pages in memory on its own.
    log_printf("Working set left to the system\n");
}

// ---------------------------------------------------------------------------
// [window]
// ---------------------------------------------------------------------------
PlatformWindow *window_create(const char *title, int width, int height, int colour_flags,
                              int alpha_bits, int depth_bits, int stencil_bits, int accum_bits) {
    // The modes are listed on the first window only, while the table is still empty.
    if (!g_modes[0].width) display_modes_list();
    // calloc zeroes every field that is not set below, including the counts, flags and the native
    // pointer.
    PlatformWindow *w = (PlatformWindow *)std::calloc(1, sizeof(PlatformWindow));
    if (!w) return nullptr;
    std::snprintf(w->title, sizeof w->title, "%s", title ? title : "");
    w->request_width = width;
    w->request_height = height;
    w->colour_flags = colour_flags;
    // Only the low byte changes: 0x220 (fullscreen, 32 bits) becomes 0x218.
    if ((w->colour_flags & 0xff) == 32) w->colour_flags = (w->colour_flags & ~0xff) | 24;
    w->depth_bits = depth_bits;
    w->fullscreen = (colour_flags & WINDOW_FULLSCREEN) != 0;
    w->cursor_device = -1;
    for (int h = 0; h < MAX_AXIS_HANDLES; h++) w->axes[h].device = -1;
    event_queue_clear(w->queue);
    // The window keeps this back-end for its whole life, even if another one is set later.
    w->backend = platform_backend();
    w->threaded = platform_option_bool("threaded", 0) != 0;
    // With "threaded" the window and its messages live on a thread of the
    // back-end's; otherwise messages are handled whenever the game takes
    // events.
    log_printf("Options:\n");
    log_printf("%10s [%s]\n", "threaded:", w->threaded ? "on" : "off");
    // On failure the window is freed here and the back-end's close is never called.
    if (!w->backend->open(*w, alpha_bits, depth_bits, stencil_bits, accum_bits)) {
        std::free(w);
        return nullptr;
    }
    // The pointer, and the names the game's bindings use for it.
    w->cursor_device = window_add_device(w, "cursor", 2, 0, false, -1);
    window_add_alias(w, "cursor-left", "Mouse Left");
    window_add_alias(w, "cursor-middle", "Mouse Middle");
    window_add_alias(w, "cursor-right", "Mouse Right");
    window_add_alias(w, "cursor-x", "cursor.axis[0]");
    window_add_alias(w, "cursor-y", "cursor.axis[1]");
    // These targets name the devices "Mouse", "Joystick1" and "Joystick2", which resolve only once
    // devices of those names have been added; until then they give KEY_NONE or -1.
    window_add_alias(w, "mouse-x", "Mouse.axis[0]");
    window_add_alias(w, "mouse-y", "Mouse.axis[1]");
    window_add_alias(w, "mouse-left", "Mouse.key[0]");
    window_add_alias(w, "mouse-right", "Mouse.key[1]");
    window_add_alias(w, "mouse-middle", "Mouse.key[2]");
    window_add_alias(w, "joystick-a-x", "Joystick1.axis[0]");
    window_add_alias(w, "joystick-a-y", "Joystick1.axis[1]");
    window_add_alias(w, "joystick-a-1", "Joystick1.key[0]");
    window_add_alias(w, "joystick-a-2", "Joystick1.key[1]");
    window_add_alias(w, "joystick-b-x", "Joystick2.axis[0]");
    window_add_alias(w, "joystick-b-y", "Joystick2.axis[1]");
    window_add_alias(w, "joystick-b-1", "Joystick2.key[0]");
    window_add_alias(w, "joystick-b-2", "Joystick2.key[1]");
    return w;
}

void window_destroy(PlatformWindow *w) {
    if (!w) return;
    log_printf("Setting close flag\n");
    // The back-end releases its native window before the record holding it is freed.
    w->backend->close(*w);
    std::free(w);
}

bool window_begin_frame(PlatformWindow *w, int *width, int *height) {
    // Suspended or hidden windows are refused without asking the back-end.
    if (!w || w->suspended || w->hidden) return false;
    if (!w->backend->begin_frame(*w)) return false;
    w->in_frame = true;
    if (width) *width = w->width;
    if (height) *height = w->height;
    return true;
}

bool window_end_frame(PlatformWindow *w) {
    if (!w) return false;
    // in_frame is cleared even when the back-end then reports the window gone.
    w->in_frame = false;
    return w->backend->end_frame(*w);
}

bool window_read_pixels(PlatformWindow *w, unsigned char *rgb, int width, int height) {
    if (!w || !rgb || width <= 0 || height <= 0) return false;
    return w->backend->read_pixels(*w, rgb, width, height);
}

void window_set_video_mode(PlatformWindow *w, int width, int height, bool fullscreen) {
    if (w) w->backend->set_video_mode(*w, width, height, fullscreen);
}

bool window_queue_event(PlatformWindow *w, int code, bool down, ClockTime time) {
    if (!w) return false;
    queue_lock(w, true);
    // Taken under the lock, since the back-end's message thread may be pushing events too.
    bool queued = event_queue_push(w->queue, InputEvent{code, down, time});
    queue_lock(w, false);
    return queued;
}

bool window_next_event(PlatformWindow *w, InputEvent *out) {
    if (!w) return false;
    // Messages are pumped first, so events they produce can be taken by this very call.
    w->backend->pump(*w);
    queue_lock(w, true);
    bool got = event_queue_take(w->queue, out);
    queue_lock(w, false);
    return got;
}

bool window_next_event_before(PlatformWindow *w, ClockTime deadline, InputEvent *out) {
    if (!w) return false;
    w->backend->pump(*w);
    queue_lock(w, true);
    // A later event stays queued, together with everything behind it.
    bool got = event_queue_take_before(w->queue, deadline, out);
    queue_lock(w, false);
    return got;
}
