// The platform layer: the program's only contact with the window system.
// One window with an OpenGL context, the display modes, a time-stamped queue
// of input events, named input axes, the millisecond clock and an accurate
// sleep; each back-end also names its sound output (platform/audio.h). Everything else in the program uses these functions only, so the
// window can come from SDL2 (platform/sdl/, linked into the game) or from the
// headless back-end (platform_headless.cpp: no window, a clock tests drive).
//
// Sections:
//   [limits]    key codes and table sizes
//   [clock]     ClockTime, clock, sleep
//   [queue]     InputEvent and the time-ordered EventQueue
//   [devices]   InputDevice, axis handles, aliases
//   [window]    PlatformWindow, create/destroy, frames, taking events
//   [keys]      key codes by name and names by code
//   [modes]     display modes
//   [backend]   the table a back-end fills in
//   [headless]  the headless back-end's controls for tests and tools
#pragma once
#include <cstdint>

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int KEY_NONE = -1;              // "no key" from every lookup
constexpr int KEY_CHAR_LIMIT = 256;       // 0..255: a typed character, down only
constexpr int KEY_SCAN_BASE = 4096;       // 4096 + scan code: a physical key
constexpr int KEY_SCAN_COUNT = 512;       // scan codes 0..511; extended keys have 256 added
constexpr int KEY_MOUSE_LEFT = 8192;      // the window's mouse buttons
constexpr int KEY_MOUSE_MIDDLE = 8193;
constexpr int KEY_MOUSE_RIGHT = 8194;
constexpr int KEY_CLOSE = 0xDEAD;         // 57005: the window's close request, down only
constexpr int DEVICE_ID_SHIFT = 16;       // device ids live in bits 16..30
constexpr int DEVICE_ID_MASK = 0x7fff;    // 15-bit device number before the shift
constexpr int DEVICE_BUTTON_MAX = 256;    // buttons 0..255 of a device

constexpr int EVENT_QUEUE_SIZE = 256;     // queued input events; more are dropped
constexpr int MAX_DEVICES = 16;           // input devices, the pointer included
constexpr int MAX_DEVICE_AXES = 8;        // axes kept per device
constexpr int MAX_AXIS_HANDLES = 64;      // axes open at one time
constexpr int MAX_ALIASES = 64;           // name -> name aliases
constexpr int DEVICE_NAME_SIZE = 64;      // device name with "#n" suffix and terminator
constexpr int ALIAS_NAME_SIZE = 64;
constexpr int KEY_NAME_SIZE = 1024;       // buffer size that holds every key name
constexpr int MAX_DISPLAY_MODES = 128;    // listed display modes, the end marker excluded
constexpr int AXIS_RANGE = 32767;         // absolute axes read -32767..32767

// Colour flags of window_create: low byte = colour bits.
constexpr int WINDOW_PLAIN = 0x100;       // unframed window
constexpr int WINDOW_FULLSCREEN = 0x200;

// ---------------------------------------------------------------------------
// [clock]
// ---------------------------------------------------------------------------
struct ClockTime {
    long sec;   // whole seconds since the clock started
    long usec;  // 0..999999; a multiple of 1000 from the millisecond clock
};

// The platform clock: milliseconds since it started, as s and us.
ClockTime platform_clock();
// Sleeps whole milliseconds minus one, then yields until the clock reaches
// the target; never returns early. Negative or zero durations return at once.
void platform_sleep(long sec, long usec);
double clock_seconds(ClockTime t);                 // sec + usec * 1e-6
ClockTime clock_from_seconds(double s);            // rounded to the microsecond
bool clock_before_or_at(ClockTime a, ClockTime b); // a <= b

// ---------------------------------------------------------------------------
// [queue]
// ---------------------------------------------------------------------------
struct InputEvent {
    int code;        // key code, see [limits]
    bool down;
    ClockTime time;  // platform clock at the event
};

// A ring of events kept in time-stamp order: an event older than the last
// queued one is placed before the newer ones. When full, new events are
// dropped (not reported).
struct EventQueue {
    InputEvent ring[EVENT_QUEUE_SIZE];
    int head;    // 0..EVENT_QUEUE_SIZE-1, oldest event
    int count;   // 0..EVENT_QUEUE_SIZE
    int dropped; // events lost to a full ring since the queue was cleared
};

void event_queue_clear(EventQueue &q);
bool event_queue_push(EventQueue &q, const InputEvent &e);        // false when dropped
bool event_queue_take(EventQueue &q, InputEvent *out);            // oldest event
// The oldest event only when its time stamp is at or before the deadline;
// otherwise false and the queue is unchanged.
bool event_queue_take_before(EventQueue &q, ClockTime deadline, InputEvent *out);

// ---------------------------------------------------------------------------
// [devices]
// ---------------------------------------------------------------------------
struct InputDevice {
    char name[DEVICE_NAME_SIZE];  // unique; "#2", "#3"... appended to a taken name
    int id;                       // 15-bit number << 16; key codes id + button
    int axis_count;               // 0..MAX_DEVICE_AXES
    int button_count;             // 0..DEVICE_BUTTON_MAX
    int axes[MAX_DEVICE_AXES];    // absolute: -32767..32767; relative: summed movement
    bool relative;                // axes report movement rather than position
    int open_axes;                // open axis handles on this device; > 0 = device open
    int backend_index;            // the back-end's own number for the device, -1 none
};

struct AxisHandle {
    int device;     // index into PlatformWindow::devices, -1 = free slot
    int axis;       // 0..axis_count-1
    int last;       // relative axes: value at the previous read
};

struct KeyAlias {
    char name[ALIAS_NAME_SIZE];
    char target[ALIAS_NAME_SIZE];
};

// The 15-bit device number a name hashes to (not yet shifted): the sum of
// the characters at even positions plus 256 times the sum of those at odd
// positions.
int device_name_hash(const char *name);

// ---------------------------------------------------------------------------
// [window]
// ---------------------------------------------------------------------------
struct PlatformBackend;

struct PlatformWindow {
    char title[128];
    int request_width, request_height; // asked for; 0 = the desktop's size
    int colour_flags;                   // colour bits | WINDOW_FULLSCREEN | WINDOW_PLAIN
    int depth_bits;
    int width, height;                  // current client size, pixels
    bool threaded;                      // the "threaded" option, read and logged
    bool suspended;                     // begin frame fails while set
    bool hidden;                        // minimised or fully covered
    bool fullscreen;                    // current mode
    bool in_frame;                      // between begin and end frame
    EventQueue queue;
    InputDevice devices[MAX_DEVICES];
    int device_count;                   // 0..MAX_DEVICES
    int cursor_device;                  // index of "cursor", -1 none
    AxisHandle axes[MAX_AXIS_HANDLES];
    KeyAlias aliases[MAX_ALIASES];
    int alias_count;                    // 0..MAX_ALIASES
    const PlatformBackend *backend;
    void *native;                       // the back-end's own window record
};

// Creates the window and its GL context. colour_flags: low byte = colour bits
// (32 is requested as 24), WINDOW_FULLSCREEN, WINDOW_PLAIN. Width or height 0
// means the desktop's size. Returns nullptr when it fails; the reason is
// logged, and for a window system that cannot be reached at all also kept in
// log_last_platform_error().
PlatformWindow *window_create(const char *title, int width, int height, int colour_flags,
                      int alpha_bits, int depth_bits, int stencil_bits, int accum_bits);
void window_destroy(PlatformWindow *w);
// False when the window cannot be drawn (hidden, minimised, suspended);
// otherwise the drawable size.
bool window_begin_frame(PlatformWindow *w, int *width, int *height);
// Swaps the buffers. False when the window has gone.
bool window_end_frame(PlatformWindow *w);
// Reads the colour buffer of the current frame as 8-bit RGB, rows from the
// bottom up, width*3 bytes each. False when there is nothing to read.
bool window_read_pixels(PlatformWindow *w, unsigned char *rgb, int width, int height);
void window_set_video_mode(PlatformWindow *w, int width, int height, bool fullscreen);

// Both handle pending window messages first, then take one event; when the
// queue is empty the devices are polled once and the queue tried again.
bool window_next_event(PlatformWindow *w, InputEvent *out);
bool window_next_event_before(PlatformWindow *w, ClockTime deadline, InputEvent *out);
// Queues an input event (used by the back-ends and by tests).
bool window_queue_event(PlatformWindow *w, int code, bool down, ClockTime time);

// Adds an input device; the name gets "#2", "#3"... when taken, the id the
// next free value after its hash. Returns its index or -1 when the table is
// full. Logs "Adding axis "%s"" for absolute axes.
int window_add_device(PlatformWindow *w, const char *name, int axes, int buttons, bool relative,
                      int backend_index);
// Defines an alias; a second alias for the same name is ignored with
// "Second alias for '%s' ('%s') ignored". False when ignored or full.
bool window_add_alias(PlatformWindow *w, const char *name, const char *target);
// The name after alias replacement (the name itself without an alias).
const char *window_alias(const PlatformWindow *w, const char *name);

// Axis handles: -1 = none. Reading an absolute axis gives its value, a
// relative one the movement since the last read.
int axis_open(PlatformWindow *w, const char *name);
int axis_read(PlatformWindow *w, int handle);
void axis_close(PlatformWindow *w, int handle);

// ---------------------------------------------------------------------------
// [keys]
// ---------------------------------------------------------------------------
// KEY_NONE when the name names no key. Order: alias; "Close", "Mouse Left",
// "Mouse Middle", "Mouse Right"; the system's scan-code names; the built-in
// names; the same three with case ignored and spaces equal to underscores;
// "0x%x" scan codes up to 511; device buttons "dev.key[n]" / "dev button n".
int key_code(const PlatformWindow *w, const char *name);
// The name of a key code into buf (at most size-1 characters).
void key_name(const PlatformWindow *w, int code, char *buf, int size);

// Called after a race is loaded. Computes the range of memory the game
// would like kept resident (physical memory capped at 2 GiB, less 32 MiB) and
// logs it; the system's own paging policy is left in charge.
void platform_set_working_set();

// ---------------------------------------------------------------------------
// [modes]
// ---------------------------------------------------------------------------
struct DisplayMode {
    int width, height, bits; // all zero marks the end of the list
    int hz;
};

// Lists the display modes (the desktop's first, depths 16/24/32 only) into
// the layer's table and logs them. Safe to call before a window exists.
int display_modes_list();
// The list, ended by a zero entry.
const DisplayMode *display_modes();

// ---------------------------------------------------------------------------
// [backend]
// ---------------------------------------------------------------------------
// Each back-end fills one table; the shared code above calls through it.
struct AudioBackend;

struct PlatformBackend {
    const char *name;
    // Opens the native window and GL context for w (sizes and flags set).
    // False with the reason logged.
    bool (*open)(PlatformWindow &w, int alpha_bits, int depth_bits, int stencil_bits, int accum_bits);
    void (*close)(PlatformWindow &w);
    void (*pump)(PlatformWindow &w);                       // window messages -> events
    bool (*begin_frame)(PlatformWindow &w);                // false when not drawable
    bool (*end_frame)(PlatformWindow &w);                  // false when the window has gone
    bool (*read_pixels)(PlatformWindow &w, unsigned char *rgb, int width, int height);
    void (*set_video_mode)(PlatformWindow &w, int width, int height, bool fullscreen);
    ClockTime (*clock)();
    void (*nap)(long msec);                        // coarse sleep; 0 = yield
    const char *(*scan_name)(int scan);            // system name of a scan code or nullptr
    int (*list_modes)(DisplayMode *modes, int max); // raw modes, desktop's first
    void (*message_box)(const char *title, const char *text);
    const AudioBackend *audio;                     // the sound output beside this window (platform/audio.h)
    // Takes (true) or releases the event queue lock when another thread
    // feeds the queue; nullptr when everything runs on the game's thread.
    void (*queue_lock)(PlatformWindow &w, bool lock);
};

// The back-end the next window uses (the headless one until changed).
void platform_set_backend(const PlatformBackend *b);
const PlatformBackend *platform_backend();
const PlatformBackend *platform_headless_backend();

// ---------------------------------------------------------------------------
// [headless]
// ---------------------------------------------------------------------------
// Drives the headless clock: after this call platform_clock() returns the
// set time and platform_sleep() advances it instead of waiting.
void headless_clock_set(ClockTime t);
void headless_clock_advance(double seconds);
// Returns to the real monotonic clock.
void headless_clock_release();
// The next window_create fails with this reason logged (nullptr: succeeds).
void headless_fail_create(const char *reason);
// begin frame fails while set (a minimised window).
void headless_set_hidden(PlatformWindow *w, bool hidden);
// Total time slept through platform_sleep on the driven clock (s).
double headless_slept();
