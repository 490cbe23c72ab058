// The SDL2 back-end of the platform layer: one window with an OpenGL
// compatibility context, keyboard, typed characters, mouse and joysticks as
// time-stamped events, display modes, the millisecond clock, and the sound
// card through SDL's audio callback. Window messages are handled on the
// main thread whenever the game takes events.
//
// Sections:
//   [scancodes]  SDL scancodes -> the PC scan codes key names and saved
//                bindings are made of
//   [window]     open, close, frames, pixels, video mode
//   [events]     pump: window messages -> queued events
//   [audio]      the sound card: open, callback or audio thread, lock, close
//   [misc]       clock, nap, names, modes, message box, the table
#include "platform/sdl/platform_sdl.h"

#include "files/files.h"
#include "files/log.h"
#include "platform/audio.h"
#include "platform/keys.h"
#include "platform/options.h"
#include "platform/platform.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// [scancodes]
// ---------------------------------------------------------------------------
struct ScanPair {
    SDL_Scancode sdl;
    int scan; // PC set 1; extended keys + 256
};

const ScanPair SCAN_PAIRS[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0a},
    {SDL_SCANCODE_0, 0x0b}, {SDL_SCANCODE_MINUS, 0x0c}, {SDL_SCANCODE_EQUALS, 0x0d},
    {SDL_SCANCODE_BACKSPACE, 0x0e}, {SDL_SCANCODE_TAB, 0x0f},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1a}, {SDL_SCANCODE_RIGHTBRACKET, 0x1b},
    {SDL_SCANCODE_RETURN, 0x1c}, {SDL_SCANCODE_LCTRL, 0x1d},
    {SDL_SCANCODE_A, 0x1e}, {SDL_SCANCODE_S, 0x1f}, {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21}, {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2a}, {SDL_SCANCODE_BACKSLASH, 0x2b},
    {SDL_SCANCODE_Z, 0x2c}, {SDL_SCANCODE_X, 0x2d}, {SDL_SCANCODE_C, 0x2e},
    {SDL_SCANCODE_V, 0x2f}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38}, {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3a},
    {SDL_SCANCODE_F1, 0x3b}, {SDL_SCANCODE_F2, 0x3c}, {SDL_SCANCODE_F3, 0x3d},
    {SDL_SCANCODE_F4, 0x3e}, {SDL_SCANCODE_F5, 0x3f}, {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_PAUSE, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4a}, {SDL_SCANCODE_KP_4, 0x4b}, {SDL_SCANCODE_KP_5, 0x4c},
    {SDL_SCANCODE_KP_6, 0x4d}, {SDL_SCANCODE_KP_PLUS, 0x4e}, {SDL_SCANCODE_KP_1, 0x4f},
    {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_ENTER, 0x11c}, {SDL_SCANCODE_RCTRL, 0x11d},
    {SDL_SCANCODE_KP_DIVIDE, 0x135}, {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_HOME, 0x147}, {SDL_SCANCODE_UP, 0x148},
    {SDL_SCANCODE_PAGEUP, 0x149}, {SDL_SCANCODE_LEFT, 0x14b}, {SDL_SCANCODE_RIGHT, 0x14d},
    {SDL_SCANCODE_END, 0x14f}, {SDL_SCANCODE_DOWN, 0x150}, {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_INSERT, 0x152}, {SDL_SCANCODE_DELETE, 0x153},
    {SDL_SCANCODE_LGUI, 0x15b}, {SDL_SCANCODE_RGUI, 0x15c}, {SDL_SCANCODE_APPLICATION, 0x15d},
};
constexpr int SCAN_PAIR_COUNT = sizeof(SCAN_PAIRS) / sizeof(SCAN_PAIRS[0]);

constexpr int MAX_JOYSTICKS = MAX_DEVICES - 1; // the pointer takes one device slot

struct SdlState {
    SDL_Window *window;
    SDL_GLContext context;
    SDL_Joystick *joysticks[MAX_JOYSTICKS];   // nullptr once unplugged
    SDL_GameController *pads[MAX_JOYSTICKS];  // the game-controller side of a joystick SDL knows a mapping for
    bool was_pad[MAX_JOYSTICKS];              // the slot's device is a gamepad (kept after unplugging)
    int joystick_device[MAX_JOYSTICKS];   // index into PlatformWindow::devices
    SDL_JoystickID joystick_id[MAX_JOYSTICKS]; // -1 once unplugged
    int joystick_count;
    int mouse_device;                     // the "Mouse" device (relative axes), -1 none
    bool video_up;                        // SDL_INIT_VIDEO succeeded
    char scan_names[KEY_SCAN_COUNT][32];  // system names of keys without a built-in name
    bool names_ready;
    char video_error[300];                // why the display could not be reached
    // The "threaded" option: a message thread owns the window and its events.
    bool threaded;                        // this window runs with the message thread
    SDL_Thread *thread;
    SDL_mutex *queue_lock;                // input events, device axes, requests (recursive)
    SDL_mutex *window_lock;               // the game from begin to end frame; the thread while it changes the window
    SDL_cond *thread_started;             // signalled once the window exists or failed
    int thread_state;                     // 0 starting, 1 window made, -1 failed (under queue_lock)
    bool thread_quit;                     // the thread is asked to finish (under queue_lock)
    Uint32 wake_event;                    // user event that wakes the thread for a request
    bool mode_pending;                    // a video mode change for the thread (under queue_lock)
    int mode_width, mode_height;
    bool mode_fullscreen;
};
SdlState g_sdl; // zero until used

int scan_of(SDL_Scancode sc) {
    for (int i = 0; i < SCAN_PAIR_COUNT; i++)
        if (SCAN_PAIRS[i].sdl == sc) return SCAN_PAIRS[i].scan;
    // Keys the PC table lacks keep a number of their own above the table,
    // so they can still be bound and named.
    int fallback = 0x160 + (int)sc;
    return fallback < KEY_SCAN_COUNT ? fallback : -1;
}

// SDL falls back to an off-screen driver when no display can be reached;
// the game then would run with nobody able to see it. Only a driver asked
// for by name (SDL_VIDEODRIVER) may be one without a display.
bool video_init() {
    if (g_sdl.video_up) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::snprintf(g_sdl.video_error, sizeof g_sdl.video_error, "no display available (%s)", SDL_GetError());
        return false;
    }
    const char *driver = SDL_GetCurrentVideoDriver();
    const char *asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (!asked || !*asked) && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"))) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        std::snprintf(g_sdl.video_error, sizeof g_sdl.video_error,
                      "no display available (neither DISPLAY nor WAYLAND_DISPLAY leads to one)");
        return false;
    }
    log_printf("Video driver %s\n", driver ? driver : "?");
    g_sdl.video_up = true;
    return true;
}

ClockTime clock_of_ticks(Uint64 ms) { return ClockTime{(long)(ms / 1000), (long)(ms % 1000) * 1000}; }

// ---------------------------------------------------------------------------
// [window]
// ---------------------------------------------------------------------------
// Opens joystick `index` (SDL's device index): a pad SDL has a mapping for
// becomes the device "Gamepad" with the standard layout (axes: left x, left
// y, right x, right y, left trigger, right trigger; buttons: A, B, X, Y,
// back, guide, start, left stick, right stick, left shoulder, right
// shoulder, d-pad up, down, left, right ...), any other joystick keeps its
// own name and layout. An unplugged slot of the same kind is taken again,
// so bindings to its axes keep working. Returns the slot, -1 when none.
int open_joystick(PlatformWindow &w, int index) {
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
    for (int k = 0; k < g_sdl.joystick_count; k++)
        if (g_sdl.joysticks[k] && g_sdl.joystick_id[k] == instance) return k;  // already open
    bool is_pad = SDL_IsGameController(index);
    SDL_GameController *pad = is_pad ? SDL_GameControllerOpen(index) : nullptr;
    SDL_Joystick *j = pad ? SDL_GameControllerGetJoystick(pad) : SDL_JoystickOpen(index);
    if (!j) return -1;
    const char *own = pad ? SDL_GameControllerName(pad) : SDL_JoystickName(j);
    if (!own || !*own) own = "Joystick";
    int axes = pad ? SDL_CONTROLLER_AXIS_MAX : SDL_JoystickNumAxes(j);
    int buttons = pad ? SDL_CONTROLLER_BUTTON_MAX : SDL_JoystickNumButtons(j);
    log_printf("%s (%s)\n", pad ? "Gamepad" : own, own);
    log_printf("%d axes, %d keys\n", axes, buttons);
    if (axes <= 0 && buttons <= 0) {
        log_printf("Ignoring Dunsel device\n");
        SDL_JoystickClose(j);
        return -1;
    }
    int k = -1;
    for (int i = 0; i < g_sdl.joystick_count && k < 0; i++)
        if (!g_sdl.joysticks[i] && g_sdl.was_pad[i] == (pad != nullptr)) k = i;
    if (k < 0) {
        if (g_sdl.joystick_count >= MAX_JOYSTICKS) {
            if (pad) SDL_GameControllerClose(pad);
            else SDL_JoystickClose(j);
            return -1;
        }
        for (int a = 0; a < axes && a < MAX_DEVICE_AXES; a++) log_printf("axis %d is %s\n", a, "absolute");
        int d = window_add_device(&w, pad ? "Gamepad" : own, axes, buttons, false, g_sdl.joystick_count);
        if (d < 0) {
            if (pad) SDL_GameControllerClose(pad);
            else SDL_JoystickClose(j);
            return -1;
        }
        k = g_sdl.joystick_count++;
        g_sdl.joystick_device[k] = d;
    }
    g_sdl.joysticks[k] = j;
    g_sdl.pads[k] = pad;
    g_sdl.was_pad[k] = pad != nullptr;
    g_sdl.joystick_id[k] = SDL_JoystickInstanceID(j);
    return k;
}

// An unplugged joystick: its axes rest at 0 and its slot waits for a pad
// of the same kind.
void close_joystick(PlatformWindow &w, int k) {
    if (k < 0 || !g_sdl.joysticks[k]) return;
    InputDevice &d = w.devices[g_sdl.joystick_device[k]];
    for (int a = 0; a < d.axis_count; a++) d.axes[a] = 0;
    if (g_sdl.pads[k]) SDL_GameControllerClose(g_sdl.pads[k]);
    else SDL_JoystickClose(g_sdl.joysticks[k]);
    g_sdl.joysticks[k] = nullptr;
    g_sdl.pads[k] = nullptr;
    g_sdl.joystick_id[k] = -1;
    log_printf("%s unplugged\n", d.name);
}

void list_joysticks(PlatformWindow &w) {
    g_sdl.mouse_device = -1;
    if (!platform_option_bool("dinput", 1)) {
        log_printf("Joystick input disabled\n");
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        log_printf("Can't open joystick support (%s)\n", SDL_GetError());
        return;
    }
    // SDL carries the community's mapping database; a "gamecontrollerdb.txt"
    // in the home folder adds to it.
    if (const char *home = file_home_folder()) {
        char path[FILE_PATH_MAX];
        std::snprintf(path, sizeof path, "%sgamecontrollerdb.txt", home);
        if (FILE *f = std::fopen(path, "r")) {
            std::fclose(f);
            int n = SDL_GameControllerAddMappingsFromFile(path);
            log_printf("%s: %d gamepad mappings\n", path, n < 0 ? 0 : n);
        }
    }
    log_printf("Joystick roll call...\n");
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) open_joystick(w, i);
    // With more than sticks asked for, the mouse is a device too: relative
    // axes and buttons that bindings can name ("mouse-x", "mouse-left").
    if (!platform_option_bool("dinputsticksonly", 1)) {
        log_printf("%s (%s)\n", "Mouse", "Mouse");
        log_printf("%d axes, %d keys\n", 2, 3);
        for (int a = 0; a < 2; a++) log_printf("axis %d is %s\n", a, "relative");
        g_sdl.mouse_device = window_add_device(&w, "Mouse", 2, 3, true, -1);
    }
    log_printf("End of joystick roll call\n");
}

// Full screen at a size: the smallest listed mode at least as wide and as
// high (smallest width + height); none, or the desktop's own size, keeps the
// desktop's mode.
bool fullscreen_mode_for(int width, int height, SDL_DisplayMode *out) {
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return false;
    if (width <= 0 || height <= 0 || (width == desktop.w && height == desktop.h)) return false;
    int best = -1, best_sum = 0;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w < width || m.h < height) continue;
        if (best < 0 || m.w + m.h < best_sum) {
            best = i;
            best_sum = m.w + m.h;
            *out = m;
        }
    }
    return best >= 0;
}

// Switches a window to full screen, changing the display mode only when the
// size asks for one the desktop does not have.
void enter_fullscreen(int width, int height) {
    SDL_DisplayMode mode;
    if (fullscreen_mode_for(width, height, &mode)) {
        SDL_SetWindowDisplayMode(g_sdl.window, &mode);
        SDL_SetWindowFullscreen(g_sdl.window, SDL_WINDOW_FULLSCREEN);
    } else {
        SDL_SetWindowFullscreen(g_sdl.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
}

bool open_window(PlatformWindow &w, int alpha_bits, int depth_bits, int stencil_bits, int accum_bits) {
    if (!video_init()) {
        log_printf("Can't create window!\n");
        log_platform_error(g_sdl.video_error);
        return false;
    }
    int colour = w.colour_flags & 0xff;
    int channel = colour >= 24 ? 8 : 5;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, colour >= 24 ? 8 : 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil_bits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum_bits / 4);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum_bits / 4);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum_bits / 4);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum_bits / 4);

    int width = w.request_width, height = w.request_height;
    bool fullscreen = (w.colour_flags & WINDOW_FULLSCREEN) != 0;
    SDL_DisplayMode desktop;
    if (width <= 0 || height <= 0) {
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            width = desktop.w;
            height = desktop.h;
        } else {
            width = 640;
            height = 480;
        }
    }
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen) flags |= SDL_WINDOW_BORDERLESS;
    else if (w.colour_flags & WINDOW_PLAIN) flags |= SDL_WINDOW_BORDERLESS;
    else flags |= SDL_WINDOW_RESIZABLE;
    log_printf("Creating window\n");
    g_sdl.window = SDL_CreateWindow(w.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!g_sdl.window) {
        // Without the depth asked for some drivers give nothing: retry with
        // whatever depth buffer the display offers.
        log_printf("Can't create window!\n");
        log_platform_error(SDL_GetError());
        return false;
    }
    log_printf("Choosing pixel format\n");
    log_printf("Setting pixel format %d\n", (int)SDL_BITSPERPIXEL(SDL_GetWindowPixelFormat(g_sdl.window)));
    log_printf("Creating OpenGL context\n");
    g_sdl.context = SDL_GL_CreateContext(g_sdl.window);
    if (!g_sdl.context) {
        log_printf("Couldn't create OpenGL context\n");
        log_platform_error(SDL_GetError());
        SDL_DestroyWindow(g_sdl.window);
        g_sdl.window = nullptr;
        return false;
    }
    // The main loop paces itself; waiting for the display would halve the
    // rate on a slow frame.
    SDL_GL_SetSwapInterval(0);
    if (fullscreen) enter_fullscreen(w.request_width, w.request_height);
    SDL_GL_GetDrawableSize(g_sdl.window, &w.width, &w.height);
    SDL_StartTextInput();
    list_joysticks(w);
    SDL_RaiseWindow(g_sdl.window);
    log_printf("Foregrounded and locked\n");
    w.native = &g_sdl;
    return true;
}

void close_window(PlatformWindow &w) {
    log_printf("Deleting OpenGL context\n");
    if (g_sdl.context) SDL_GL_DeleteContext(g_sdl.context);
    g_sdl.context = nullptr;
    log_printf("Closing input devices\n");
    for (int i = 0; i < g_sdl.joystick_count; i++) {
        if (g_sdl.pads[i]) SDL_GameControllerClose(g_sdl.pads[i]);
        else if (g_sdl.joysticks[i]) SDL_JoystickClose(g_sdl.joysticks[i]);
        g_sdl.joysticks[i] = nullptr;
        g_sdl.pads[i] = nullptr;
    }
    g_sdl.joystick_count = 0;
    log_printf("Destroying window\n");
    if (g_sdl.window) SDL_DestroyWindow(g_sdl.window);
    g_sdl.window = nullptr;
    w.native = nullptr;
    log_printf("Window shutdown complete\n");
}

// With the message thread, a frame holds the window lock from begin to end.
bool sdl_begin(PlatformWindow &w) {
    if (!g_sdl.window) return false;
    if (g_sdl.threaded) SDL_LockMutex(g_sdl.window_lock);
    Uint32 f = SDL_GetWindowFlags(g_sdl.window);
    bool drawable = !(f & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN));
    if (drawable) SDL_GL_GetDrawableSize(g_sdl.window, &w.width, &w.height);
    drawable = drawable && w.width > 0 && w.height > 0;
    if (!drawable && g_sdl.threaded) SDL_UnlockMutex(g_sdl.window_lock);
    return drawable;
}

bool sdl_end(PlatformWindow &) {
    if (!g_sdl.window) return false;
    SDL_GL_SwapWindow(g_sdl.window);
    if (g_sdl.threaded) SDL_UnlockMutex(g_sdl.window_lock);
    return true;
}

bool sdl_read_pixels(PlatformWindow &, unsigned char *rgb, int width, int height) {
    if (!g_sdl.context) return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    return glGetError() == GL_NO_ERROR;
}

void set_mode_now(PlatformWindow &w, int width, int height, bool fullscreen) {
    if (!g_sdl.window) return;
    if (fullscreen) {
        enter_fullscreen(width, height);
    } else {
        SDL_SetWindowFullscreen(g_sdl.window, 0);
        SDL_DisplayMode desktop;
        if ((width <= 0 || height <= 0) && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            width = desktop.w;
            height = desktop.h;
        }
        if (width > 0 && height > 0) SDL_SetWindowSize(g_sdl.window, width, height);
    }
    w.fullscreen = fullscreen;
    SDL_GL_GetDrawableSize(g_sdl.window, &w.width, &w.height);
}

// ---------------------------------------------------------------------------
// [events]
// ---------------------------------------------------------------------------
int joystick_slot(SDL_JoystickID id) {
    for (int i = 0; i < g_sdl.joystick_count; i++)
        if (g_sdl.joystick_id[i] == id) return i;
    return -1;
}

// Typed characters: the code points below 256 of the UTF-8 text.
void queue_text(PlatformWindow &w, const char *text, ClockTime t) {
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        int cp = -1;
        if (*p < 0x80) {
            cp = *p++;
        } else if ((*p & 0xe0) == 0xc0 && (p[1] & 0xc0) == 0x80) {
            cp = ((p[0] & 0x1f) << 6) | (p[1] & 0x3f);
            p += 2;
        } else {
            p++;
            while ((*p & 0xc0) == 0x80) p++;
        }
        if (cp >= 0 && cp < KEY_CHAR_LIMIT) window_queue_event(&w, cp, true, t);
    }
}

// Keys that type a control character give it as a typed character too, so
// that Tab cycles the view and Enter and Backspace edit text lines.
int control_char(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: return -1;
    }
}

// A joystick's axis moved: its device's reading, for a gamepad's controller
// events (pad) or a plain joystick's own.
void device_axis(PlatformWindow &w, SDL_JoystickID which, int axis, int value, bool pad) {
    int k = joystick_slot(which);
    if (k < 0 || (g_sdl.pads[k] != nullptr) != pad || axis < 0 || axis >= MAX_DEVICE_AXES) return;
    w.devices[g_sdl.joystick_device[k]].axes[axis] = value < -AXIS_RANGE ? -AXIS_RANGE : value;
}

// A joystick's button: the key code of its device's button.
void device_button(PlatformWindow &w, SDL_JoystickID which, int button, bool down, ClockTime t, bool pad) {
    int k = joystick_slot(which);
    if (k < 0 || (g_sdl.pads[k] != nullptr) != pad || button < 0 || button >= DEVICE_BUTTON_MAX) return;
    // Device times never run ahead of the platform clock.
    ClockTime now = clock_of_ticks(SDL_GetTicks64());
    if (!clock_before_or_at(t, now)) t = now;
    window_queue_event(&w, w.devices[g_sdl.joystick_device[k]].id + button, down, t);
}

// One window message: input becomes queued events, window changes update
// the window record.
void handle_event(PlatformWindow &w, const SDL_Event &e) {
    {
        ClockTime t = clock_of_ticks(e.common.timestamp);
        switch (e.type) {
        case SDL_QUIT:
            window_queue_event(&w, KEY_CLOSE, true, t);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE: window_queue_event(&w, KEY_CLOSE, true, t); break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                SDL_GL_GetDrawableSize(g_sdl.window, &w.width, &w.height);
                log_printf("WM_SIZE message %dx%d\n", w.width, w.height);
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
            case SDL_WINDOWEVENT_HIDDEN: w.hidden = true; break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_SHOWN:
            case SDL_WINDOWEVENT_EXPOSED: w.hidden = false; break;
            default: break;
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            int scan = scan_of(e.key.keysym.scancode);
            bool down = e.type == SDL_KEYDOWN;
            if (scan >= 0) window_queue_event(&w, KEY_SCAN_BASE + scan, down, t);
            int c = control_char(e.key.keysym.scancode);
            if (down && c >= 0) window_queue_event(&w, c, true, t);
            break;
        }
        case SDL_TEXTINPUT: queue_text(w, e.text.text, t); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            int code = e.button.button == SDL_BUTTON_LEFT     ? KEY_MOUSE_LEFT
                       : e.button.button == SDL_BUTTON_MIDDLE ? KEY_MOUSE_MIDDLE
                       : e.button.button == SDL_BUTTON_RIGHT  ? KEY_MOUSE_RIGHT
                                                              : KEY_NONE;
            if (code == KEY_NONE) break;
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            window_queue_event(&w, code, down, t);
            if (g_sdl.mouse_device >= 0) // "Mouse.key[0..2]": left, right, middle
                window_queue_event(&w, w.devices[g_sdl.mouse_device].id + (code == KEY_MOUSE_LEFT ? 0 : code == KEY_MOUSE_RIGHT ? 1 : 2), down, t);
            break;
        }
        case SDL_MOUSEMOTION:
            if (w.cursor_device >= 0) {
                w.devices[w.cursor_device].axes[0] = e.motion.x;
                w.devices[w.cursor_device].axes[1] = e.motion.y;
            }
            if (g_sdl.mouse_device >= 0) {
                w.devices[g_sdl.mouse_device].axes[0] += e.motion.xrel;
                w.devices[g_sdl.mouse_device].axes[1] += e.motion.yrel;
            }
            break;
        case SDL_JOYDEVICEADDED:
            // Plugged in while running (the ones present at start were opened then).
            if (w.native) open_joystick(w, e.jdevice.which);
            break;
        case SDL_JOYDEVICEREMOVED: close_joystick(w, joystick_slot(e.jdevice.which)); break;
        case SDL_CONTROLLERAXISMOTION: device_axis(w, e.caxis.which, e.caxis.axis, e.caxis.value, true); break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            device_button(w, e.cbutton.which, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN, t, true);
            break;
        // A gamepad's axes and buttons come through its controller events.
        case SDL_JOYAXISMOTION: device_axis(w, e.jaxis.which, e.jaxis.axis, e.jaxis.value, false); break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            device_button(w, e.jbutton.which, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN, t, false);
            break;
        default: break;
        }
    }
}

// ---------------------------------------------------------------------------
// [thread]
// ---------------------------------------------------------------------------
// With the "threaded" option the window lives on a message thread: it makes
// the window and the GL context (handed over to the game's thread), then
// waits for window messages and turns them into queued events under the
// queue lock, changing the window only under the window lock, which the
// game holds from begin to end frame.
struct ThreadOpen {
    PlatformWindow *w;
    int alpha_bits, depth_bits, stencil_bits, accum_bits;
};

void lock(SDL_mutex *m) {
    if (m) SDL_LockMutex(m);
}
void unlock(SDL_mutex *m) {
    if (m) SDL_UnlockMutex(m);
}

int message_thread(void *data) {
    ThreadOpen &o = *(ThreadOpen *)data;
    PlatformWindow &w = *o.w;
    bool ok = open_window(w, o.alpha_bits, o.depth_bits, o.stencil_bits, o.accum_bits);
    // The context is the game's: let go of it here.
    if (ok) SDL_GL_MakeCurrent(g_sdl.window, nullptr);
    lock(g_sdl.queue_lock);
    g_sdl.thread_state = ok ? 1 : -1;
    SDL_CondSignal(g_sdl.thread_started);
    unlock(g_sdl.queue_lock);
    if (!ok) return 0;
    for (;;) {
        SDL_Event e;
        bool got = SDL_WaitEventTimeout(&e, 50) != 0;
        lock(g_sdl.queue_lock);
        bool quit = g_sdl.thread_quit, mode = g_sdl.mode_pending;
        int mw = g_sdl.mode_width, mh = g_sdl.mode_height;
        bool full = g_sdl.mode_fullscreen;
        g_sdl.mode_pending = false;
        unlock(g_sdl.queue_lock);
        if (quit) break;
        if (got && e.type != g_sdl.wake_event) {
            // Window changes under the window lock, input under the queue lock.
            SDL_mutex *m = e.type == SDL_WINDOWEVENT ? g_sdl.window_lock : g_sdl.queue_lock;
            lock(m);
            handle_event(w, e);
            unlock(m);
        }
        if (mode) {
            lock(g_sdl.window_lock);
            set_mode_now(w, mw, mh, full);
            unlock(g_sdl.window_lock);
        }
    }
    close_window(w);
    return 0;
}

void wake_thread() {
    SDL_Event e;
    SDL_zero(e);
    e.type = g_sdl.wake_event;
    SDL_PushEvent(&e);
}

void free_thread_locks() {
    if (g_sdl.queue_lock) SDL_DestroyMutex(g_sdl.queue_lock);
    if (g_sdl.window_lock) SDL_DestroyMutex(g_sdl.window_lock);
    if (g_sdl.thread_started) SDL_DestroyCond(g_sdl.thread_started);
    g_sdl.queue_lock = g_sdl.window_lock = nullptr;
    g_sdl.thread_started = nullptr;
    g_sdl.thread = nullptr;
    g_sdl.threaded = false;
}

bool sdl_open(PlatformWindow &w, int alpha_bits, int depth_bits, int stencil_bits, int accum_bits) {
    if (!w.threaded) return open_window(w, alpha_bits, depth_bits, stencil_bits, accum_bits);
    log_printf("Starting message processing thread\n");
    // The thread that owns the window is the one that starts the video
    // side, as SDL asks; the display modes were listed before.
    if (g_sdl.video_up) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        g_sdl.video_up = false;
    }
    g_sdl.queue_lock = SDL_CreateMutex();
    g_sdl.window_lock = SDL_CreateMutex();
    g_sdl.thread_started = SDL_CreateCond();
    if (!g_sdl.wake_event) g_sdl.wake_event = SDL_RegisterEvents(1);
    g_sdl.thread_state = 0;
    g_sdl.thread_quit = false;
    g_sdl.mode_pending = false;
    g_sdl.threaded = true;
    ThreadOpen o = {&w, alpha_bits, depth_bits, stencil_bits, accum_bits};
    if (g_sdl.queue_lock && g_sdl.window_lock && g_sdl.thread_started && g_sdl.wake_event != (Uint32)-1)
        g_sdl.thread = SDL_CreateThread(message_thread, "quarrow-window", &o);
    if (!g_sdl.thread) {
        log_printf("Can't create thread!\n");
        log_platform_error(SDL_GetError());
        free_thread_locks();
        return false;
    }
    lock(g_sdl.queue_lock);
    while (g_sdl.thread_state == 0) SDL_CondWait(g_sdl.thread_started, g_sdl.queue_lock);
    bool made = g_sdl.thread_state > 0;
    unlock(g_sdl.queue_lock);
    if (made && SDL_GL_MakeCurrent(g_sdl.window, g_sdl.context) != 0) {
        log_printf("Couldn't create OpenGL context\n");
        log_platform_error(SDL_GetError());
        made = false;
        lock(g_sdl.queue_lock);
        g_sdl.thread_quit = true;
        unlock(g_sdl.queue_lock);
        wake_thread();
    }
    if (!made) {
        SDL_WaitThread(g_sdl.thread, nullptr);
        free_thread_locks();
        return false;
    }
    return true;
}

void sdl_close(PlatformWindow &w) {
    if (!g_sdl.threaded) {
        close_window(w);
        return;
    }
    SDL_GL_MakeCurrent(g_sdl.window, nullptr);
    lock(g_sdl.queue_lock);
    g_sdl.thread_quit = true;
    unlock(g_sdl.queue_lock);
    wake_thread();
    SDL_WaitThread(g_sdl.thread, nullptr);
    log_printf("Message processing thread done\n");
    free_thread_locks();
}

void sdl_pump(PlatformWindow &w) {
    if (g_sdl.threaded) {
        SDL_Delay(0);  // the thread handles the messages: give it a turn
        return;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle_event(w, e);
}

void sdl_queue_lock(PlatformWindow &, bool on) {
    if (!g_sdl.threaded) return;
    if (on) lock(g_sdl.queue_lock);
    else unlock(g_sdl.queue_lock);
}

void sdl_set_mode(PlatformWindow &w, int width, int height, bool fullscreen) {
    if (!g_sdl.threaded) {
        set_mode_now(w, width, height, fullscreen);
        return;
    }
    lock(g_sdl.queue_lock);
    g_sdl.mode_pending = true;
    g_sdl.mode_width = width, g_sdl.mode_height = height, g_sdl.mode_fullscreen = fullscreen;
    unlock(g_sdl.queue_lock);
    wake_thread();
}

// ---------------------------------------------------------------------------
// [audio]
// ---------------------------------------------------------------------------
// Two ways to feed the card, both mixing the same fragments:
// - "dsnd" (first, default on): SDL's audio thread asks for sound through
//   the callback, which hands out fragments under SDL's device lock, the
//   mixer lock; the device's buffer holds about the mix-ahead.
// - "waveout" (default on): the game's own audio thread mixes one fragment
//   at a time under a mutex of its own and queues it, keeping the
//   mix-ahead's worth of fragments queued; a card that stops taking sound
//   is reset after about a second.
constexpr int AUDIO_QUEUE_CHECK_MS = 15;     // how often the audio thread looks at the queue
constexpr int AUDIO_QUEUE_TIMEOUT_MS = 985;  // a queue that has not drained by then is reset

struct SdlAudio {
    SDL_AudioDeviceID id;
    SDL_mutex *mutex;        // the mixer lock of the queued way; nullptr with the callback
    SDL_Thread *thread;      // the game's audio thread; nullptr with the callback
    SDL_atomic_t closing;    // set by close, cleared by the thread as it ends
};

SdlAudio *sdl_audio(AudioDevice &d) { return (SdlAudio *)d.native; }

// SDL calls this on its audio thread with the device's lock held, which is
// the lock audio_lock takes: the mixer lock.
void sdl_audio_callback(void *user, Uint8 *stream, int len) {
    AudioDevice &d = *(AudioDevice *)user;
    audio_pull(d, stream, len / d.channels);
}

int sdl_audio_thread(void *user) {
    AudioDevice &d = *(AudioDevice *)user;
    SdlAudio &a = *sdl_audio(d);
    log_printf("Audio thread begin\n");
    const Uint32 bytes = (Uint32)(d.block_frames * d.channels);
    long long written = 0;
    while (!SDL_AtomicGet(&a.closing)) {
        audio_lock(d);
        audio_mix(d, d.fragment, d.block_frames);
        audio_unlock(d);
        if (SDL_QueueAudio(a.id, d.fragment, bytes) != 0) log_printf("Audio thread: Write error (%s)\n", SDL_GetError());
        written++;
        // Keep the mix-ahead queued: wait while more than that is waiting.
        int waited = 0;
        while (!SDL_AtomicGet(&a.closing) && SDL_GetQueuedAudioSize(a.id) > (Uint32)d.mixahead * bytes) {
            SDL_Delay(AUDIO_QUEUE_CHECK_MS);
            waited += AUDIO_QUEUE_CHECK_MS;
            if (waited >= AUDIO_QUEUE_TIMEOUT_MS) {
                SDL_ClearQueuedAudio(a.id);
                log_printf("Audio thread: Timeout on fragment %lld\n", written);
                waited = 0;
            }
        }
    }
    log_printf("Audio thread end\n");
    SDL_AtomicSet(&a.closing, 0);
    return 0;
}

// Opens the card for d one way. Unsigned 8-bit at the asked rate; SDL
// converts to whatever the card takes. A card with one channel gets mono.
bool sdl_audio_device(AudioDevice &d, SdlAudio &a, bool callback) {
    SDL_AudioSpec want, have;
    SDL_zero(want);
    SDL_zero(have);
    want.freq = d.rate;
    want.format = AUDIO_U8;
    want.channels = (Uint8)d.channels;
    if (callback) {
        // The largest power of two of frames within the mix-ahead, at least 256.
        int ahead = d.block_frames * d.mixahead, frames = 256;
        while (frames * 2 <= ahead && frames < 32768) frames *= 2;
        want.samples = (Uint16)frames;
        want.callback = sdl_audio_callback;
        want.userdata = &d;
    } else {
        want.samples = (Uint16)(d.block_frames < 256 ? 256 : d.block_frames);
    }
    a.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (a.id && have.channels != 1 && have.channels != 2) {
        // More speakers than two: let SDL spread the stereo over them.
        SDL_CloseAudioDevice(a.id);
        a.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (!a.id) {
        log_printf("Can't open the sound card (%s)\n", SDL_GetError());
        return false;
    }
    d.channels = have.channels == 1 ? 1 : 2;
    const char *driver = SDL_GetCurrentAudioDriver();
    log_printf("Audio driver %s, %s, %d frames a buffer\n", driver ? driver : "?",
               callback ? "played from its callback" : "fed by the audio thread", (int)have.samples);
    if (!callback) {
        a.mutex = SDL_CreateMutex();
        if (!a.mutex) {
            log_printf("Can't create mutex (%s)\n", SDL_GetError());
            SDL_CloseAudioDevice(a.id);
            a.id = 0;
            return false;
        }
        SDL_AtomicSet(&a.closing, 0);
        a.thread = SDL_CreateThread(sdl_audio_thread, "quarrow audio", &d);
        if (!a.thread) {
            log_printf("Can't create thread (%s)\n", SDL_GetError());
            SDL_DestroyMutex(a.mutex);
            a.mutex = nullptr;
            SDL_CloseAudioDevice(a.id);
            a.id = 0;
            return false;
        }
    }
    SDL_PauseAudioDevice(a.id, 0);
    return true;
}

bool sdl_audio_open(AudioDevice &d) {
    log_printf("Opening SDL audio...\n");
    bool callback = platform_option_bool("dsnd", 1) != 0;
    bool queued = platform_option_bool("waveout", 1) != 0;
    if (!callback && !queued) {
        log_printf("No sound: both ways to the sound card are switched off ([dsnd:off][waveout:off])\n");
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log_printf("No audio device (%s)\n", SDL_GetError());
        return false;
    }
    const char *name = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
    if (name) log_printf("Found a %s\n", name);
    SdlAudio *a = (SdlAudio *)mem_alloc(sizeof(SdlAudio));
    SDL_zerop(a);
    d.native = a;
    if ((callback && sdl_audio_device(d, *a, true)) || (queued && sdl_audio_device(d, *a, false))) return true;
    log_printf("No audio device\n");
    std::free(a);
    d.native = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
}

void sdl_audio_close(AudioDevice &d) {
    SdlAudio *a = sdl_audio(d);
    if (!a) return;
    if (a->thread) {
        SDL_AtomicSet(&a->closing, 1);
        SDL_WaitThread(a->thread, nullptr);
        a->thread = nullptr;
    }
    // Closing waits for a callback in progress: SDL's audio thread is done.
    if (a->id) SDL_CloseAudioDevice(a->id);
    if (a->mutex) SDL_DestroyMutex(a->mutex);
    std::free(a);
    d.native = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void sdl_audio_lock(AudioDevice &d) {
    SdlAudio *a = sdl_audio(d);
    if (a->mutex) SDL_LockMutex(a->mutex);
    else SDL_LockAudioDevice(a->id);
}

void sdl_audio_unlock(AudioDevice &d) {
    SdlAudio *a = sdl_audio(d);
    if (a->mutex) SDL_UnlockMutex(a->mutex);
    else SDL_UnlockAudioDevice(a->id);
}

const AudioBackend SDL_AUDIO = {"sdl", false, sdl_audio_open, sdl_audio_close, sdl_audio_lock, sdl_audio_unlock};

// ---------------------------------------------------------------------------
// [misc]
// ---------------------------------------------------------------------------
ClockTime sdl_clock() { return clock_of_ticks(SDL_GetTicks64()); }

void sdl_nap(long msec) { SDL_Delay(msec > 0 ? (Uint32)msec : 0); }

// The system's names only for keys the built-in list does not name, so that
// a binding saved on one machine names the same key on every other.
const char *sdl_scan_name(int scan) {
    if (!g_sdl.names_ready) {
        g_sdl.names_ready = true;
        for (int sc = 1; sc < SDL_NUM_SCANCODES; sc++) {
            int s = scan_of((SDL_Scancode)sc);
            if (s < 0 || key_builtin_name(s) || g_sdl.scan_names[s][0]) continue;
            const char *n = SDL_GetScancodeName((SDL_Scancode)sc);
            if (n && *n) std::snprintf(g_sdl.scan_names[s], sizeof g_sdl.scan_names[s], "%s", n);
        }
    }
    if (scan < 0 || scan >= KEY_SCAN_COUNT || !g_sdl.scan_names[scan][0]) return nullptr;
    return g_sdl.scan_names[scan];
}

int sdl_list_modes(DisplayMode *modes, int max) {
    if (!video_init()) return 0;
    int n = 0;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) == 0 && n < max)
        modes[n++] = DisplayMode{m.w, m.h, (int)SDL_BITSPERPIXEL(m.format), m.refresh_rate};
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count && n < max; i++) {
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        modes[n++] = DisplayMode{m.w, m.h, (int)SDL_BITSPERPIXEL(m.format), m.refresh_rate};
    }
    return n;
}

void sdl_message_box(const char *title, const char *text) {
    if (!g_sdl.video_up || SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, g_sdl.window) != 0)
        std::fprintf(stderr, "%s: %s", title, text);
}

const PlatformBackend SDL_BACKEND = {
    "sdl",     sdl_open,       sdl_close,  sdl_pump,         sdl_begin,     sdl_end,
    sdl_read_pixels, sdl_set_mode, sdl_clock, sdl_nap, sdl_scan_name, sdl_list_modes,
    sdl_message_box, &SDL_AUDIO, sdl_queue_lock,
};

}  // namespace

const PlatformBackend *platform_sdl_backend() { return &SDL_BACKEND; }

void platform_sdl_push_key(int scan, bool down) {
    for (int i = 0; i < SCAN_PAIR_COUNT; i++) {
        if (SCAN_PAIRS[i].scan != scan) continue;
        SDL_Event e;
        SDL_zero(e);
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SCAN_PAIRS[i].sdl;
        e.key.timestamp = SDL_GetTicks();
        SDL_PushEvent(&e);
        return;
    }
}

void platform_sdl_use_offscreen() { SDL_setenv("SDL_VIDEODRIVER", "offscreen", 0); }

void platform_sdl_quit() {
    SDL_Quit();
    g_sdl.video_up = false;
}
