// A gamepad simulated by SDL's virtual joystick drives the bike through the
// game-controller layer with no set-up: the right trigger opens the
// throttle, the left stick steers, the right shoulder shifts up; unplugging
// lets go of everything and plugging in again takes the pad back.
#include "core/config.h"
#include "core/game.h"
#include "platform/platform.h"
#include "platform/sdl/platform_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

std::vector<ControlInputs> g_controls;

void take_controls(void *, GameRun &, const ControlInputs &c) { g_controls.push_back(c); }
void riding(void *, GameRun &g) {
    g.track_loaded = true;
    g.viewed_slot = 0;
    g.slot_local[0] = true;
    g.slot_has_bike[0] = true;
}

class GamepadTest : public ::testing::Test {
  protected:
    CommandLine cmd{};
    std::unique_ptr<Config> config{new Config};
    GameHooks hooks{};
    std::unique_ptr<GameRun> g{new GameRun};
    PlatformWindow *window = nullptr;
    SDL_Joystick *pad = nullptr;
    int pad_index = -1;

    void attach() {
        pad_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(pad_index, 0) << SDL_GetError();
        pad = SDL_JoystickOpen(pad_index);
        ASSERT_NE(nullptr, pad) << SDL_GetError();
    }

    void SetUp() override {
        g_controls.clear();
        platform_sdl_use_offscreen();
        // The hidden window never has the focus, which SDL otherwise needs
        // before it passes a pad's movements on.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        platform_set_backend(platform_sdl_backend());
        ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
        attach();
        window = window_create("gamepad test", 64, 64, 24, 8, 24, 0, 0);
        ASSERT_NE(nullptr, window);
        cmdline_defaults(cmd);
        config_defaults(*config);
        hooks = loop_default_hooks();
        hooks.sim.set_local_controls = take_controls;
        hooks.sim.race_lookup = riding;
        game_init(*g, &cmd, config.get(), &hooks);
        g->window = window;
        g->menu = MENU_NONE;
        g->view_mode = RiderView;
        riding(nullptr, *g);
        config_resolve_bindings(*config, window);
    }
    void TearDown() override {
        if (pad) SDL_JoystickClose(pad);
        if (pad_index >= 0) SDL_JoystickDetachVirtual(pad_index);
        window_destroy(window);
        platform_sdl_quit();
    }

    // One step after the pad's state changed: SDL's events are pumped and
    // read by the step.
    ControlInputs step() {
        SDL_JoystickUpdate();
        g->target_time = g->simulated_time + STEP_SECONDS * 0.5;
        g->simulated_time = g->target_time - STEP_SECONDS;
        g->target_time = g->simulated_time + STEP_SECONDS;
        size_t before = g_controls.size();
        loop_run_steps(*g);
        EXPECT_EQ(before + 1, g_controls.size());
        return g_controls.empty() ? ControlInputs{} : g_controls.back();
    }
};

TEST_F(GamepadTest, TriggerStickAndShoulderDriveTheBike) {
    int pads = 0;
    for (int d = 0; d < window->device_count; d++) pads += std::strncmp(window->devices[d].name, "Gamepad", 7) == 0;
    ASSERT_EQ(1, pads) << "the virtual pad is not seen as a gamepad";
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 1);
    ControlInputs c = step();
    EXPECT_NEAR(1.0f, c.throttle, 1e-3f);
    EXPECT_NEAR(1.0f, g->control_values[LC_STEER], 1e-3f);  // left is positive steer
    EXPECT_EQ(1, c.shift);
    EXPECT_EQ(0.0f, c.front_brake);

    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0);
    // The virtual device's raw axis spans the trigger's whole travel: 0 is half way.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);
    c = step();
    EXPECT_NEAR((0.5f - 0.0625f) / 0.875f, c.throttle, 1e-3f);
    EXPECT_EQ(0.0f, g->control_values[LC_STEER]);
    EXPECT_EQ(0, c.shift);

    // Unplugged: everything lets go. Plugged in again: the same device.
    SDL_JoystickClose(pad);
    pad = nullptr;
    SDL_JoystickDetachVirtual(pad_index);
    pad_index = -1;
    c = step();
    EXPECT_EQ(0.0f, c.throttle);
    int devices = window->device_count;
    attach();
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    step();
    c = step();
    EXPECT_EQ(devices, window->device_count);
    EXPECT_NEAR(1.0f, c.throttle, 1e-3f);
}

}  // namespace
