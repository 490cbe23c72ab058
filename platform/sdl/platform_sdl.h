// The SDL2 back-end of the platform layer, linked only into the game.
#pragma once

struct PlatformBackend;

// The table to hand to platform_set_backend.
const PlatformBackend *platform_sdl_backend();
// Shuts SDL down after the window is destroyed.
void platform_sdl_quit();
// The next window is a hidden one with its GL context on SDL's off-screen
// driver (EGL): no display server is needed. For tools and tests that draw
// into a picture; call before the first window or display-mode listing. A
// driver already named in SDL_VIDEODRIVER is kept.
void platform_sdl_use_offscreen();
// Posts a physical key press or release (PC scan code, extended keys + 256)
// as the window system would: the window's message handling queues it.
// For tests and tools that drive the game from outside.
void platform_sdl_push_key(int scan, bool down);
