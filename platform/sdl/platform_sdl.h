// The SDL2 back-end of the platform layer, linked only into the game.
#pragma once

struct PlatformBackend;

// The table to hand to platform_set_backend.
const PlatformBackend *platform_sdl_backend();
// Shuts SDL down after the window is destroyed.
void platform_sdl_quit();
