// The frame loop: view-mode normalisation, drawing, engine sound, frame
// advance, the fixed steps with their input events, and what follows them.
//
// Sections:
//   [init]      the run record at the start of the loop
//   [advance]   frame advance, histogram, online scale
//   [events]    one input event in a step
//   [steps]     the steps up to the target time
//   [after]     warp restart, terrain, message expiry
//   [frame]     one pass of the loop
#include "core/game.h"

#include "core/config.h"
#include "files/files.h"
#include "files/log.h"
#include "platform/platform.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Where each riding binding's value goes and with what sign, by binding.
struct RidingTarget {
    // Index into the configuration's bindings.
    int binding;  // ConfigBindingId
    // Index into control_values, where several bindings may add together.
    int control;  // LoopControl
    // The sign: for example, left +1 and right -1 sum into steer, so both held at 1 give 0.
    float scale;
};
// Upshift and downshift both add into LC_SHIFT, which apply_local_controls later turns into -1, 0
// or +1 at ±0.5.
const RidingTarget RIDING_TARGETS[CONFIG_RIDING_BINDINGS] = {
    {BIND_LEFT, LC_STEER, +1},         {BIND_RIGHT, LC_STEER, -1},
    {BIND_THROTTLE, LC_THROTTLE, +1},  {BIND_FRONT_BRAKE, LC_FRONT_BRAKE, +1},
    {BIND_REAR_BRAKE, LC_REAR_BRAKE, +1}, {BIND_UPSHIFT, LC_SHIFT, +1},
    {BIND_DOWNSHIFT, LC_SHIFT, -1},    {BIND_CLUTCH, LC_CLUTCH, +1},
    {BIND_DAB, LC_SIT, +1},            {BIND_BACK_UP, LC_BACK_UP, +1},
    {BIND_LEAN_FORWARD, LC_LEAN, -1},  {BIND_LEAN_BACKWARD, LC_LEAN, +1},
};

// A gamepad rides with no set-up: each riding control has a stick or
// trigger direction, or a button, of the standard layout (axes: left x,
// left y, right x, right y, left trigger, right trigger; buttons: A, B, X,
// Y, back, guide, start, left stick, right stick, left shoulder, right
// shoulder). It adds to a binding of the player's own unless that binding
// is already on an axis.
struct PadDefault {
    int binding;  // ConfigBindingId
    int axis;     // -1: a button
    float low, high; // axis reading / 32768 at value 0 and 1
    int button;   // -1: an axis
};
const PadDefault PAD_DEFAULTS[PAD_CONTROLS] = {
    {BIND_THROTTLE, 5, 0.0625f, 0.9375f, -1},      {BIND_FRONT_BRAKE, 4, 0.0625f, 0.9375f, -1},
    {BIND_REAR_BRAKE, -1, 0, 0, 1},                {BIND_LEFT, 0, -0.125f, -0.9375f, -1},
    {BIND_RIGHT, 0, 0.125f, 0.9375f, -1},          {BIND_CLUTCH, -1, 0, 0, 2},
    {BIND_UPSHIFT, -1, 0, 0, 10},                  {BIND_DOWNSHIFT, -1, 0, 0, 9},
    {BIND_DAB, -1, 0, 0, 0},                       {BIND_BACK_UP, -1, 0, 0, 3},
    {BIND_LEAN_FORWARD, 3, -0.125f, -0.9375f, -1}, {BIND_LEAN_BACKWARD, 3, 0.125f, 0.9375f, -1},
};
// pad_values and one_step index both tables with the same range of k.
static_assert(PAD_CONTROLS == CONFIG_RIDING_BINDINGS, "one gamepad default per riding binding");

// A device counts as a gamepad only when its name starts with exactly these seven characters.
bool is_gamepad(const InputDevice &d) { return std::strncmp(d.name, "Gamepad", 7) == 0; }

// The gamepad defaults' values this step: the largest over every pad.
void pad_values(const GameRun &g, float out[PAD_CONTROLS]) {
    // The loop starts from the button states that pad_button keeps, so buttons and axes merge by
    // maximum.
    for (int k = 0; k < PAD_CONTROLS; k++) out[k] = g.pad_buttons[k];
    if (!g.window) return;
    for (int d = 0; d < g.window->device_count; d++) {
        const InputDevice &dev = g.window->devices[d];
        if (!is_gamepad(dev)) continue;
        for (int k = 0; k < PAD_CONTROLS; k++) {
            const PadDefault &p = PAD_DEFAULTS[k];
            // Button defaults, and axes the device lacks, are skipped.
            if (p.axis < 0 || p.axis >= dev.axis_count) continue;
            float v = (float)clampd((dev.axes[p.axis] / 32768.0 - p.low) / (p.high - p.low), 0, 1);
            if (v > out[k]) out[k] = v;
        }
    }
}

// A gamepad button of the default layout pressed or let go.
void pad_button(GameRun &g, int code, bool down) {
    // Codes below 1 << DEVICE_ID_SHIFT are not device codes and are ignored here.
    if (!g.window || code < (1 << DEVICE_ID_SHIFT)) return;
    for (int d = 0; d < g.window->device_count; d++) {
        const InputDevice &dev = g.window->devices[d];
        // A device code is the device's id plus a button index; a result outside the button range
        // belongs to another device.
        int button = code - dev.id;
        if (!is_gamepad(dev) || button < 0 || button >= dev.button_count) continue;
        for (int k = 0; k < PAD_CONTROLS; k++)
            if (PAD_DEFAULTS[k].button == button) g.pad_buttons[k] = down ? 1.0f : 0.0f;
    }
}

double now_seconds() { return clock_seconds(platform_clock()); }

bool viewed_is_local(const GameRun &g) {
    return g.viewed_slot >= 0 && g.viewed_slot < RIDER_SLOTS && g.slot_local[g.viewed_slot];
}

bool viewed_has_bike(const GameRun &g) {
    return g.viewed_slot >= 0 && g.viewed_slot < RIDER_SLOTS && g.slot_has_bike[g.viewed_slot];
}

// Without a configuration every binding reads KEY_NONE, which callers also exclude, so no key
// matches.
int binding_code(const GameRun &g, int binding) {
    return g.config ? g.config->bindings[binding].key_code : KEY_NONE;
}

}  // namespace

// ---------------------------------------------------------------------------
// [init]
// ---------------------------------------------------------------------------
void game_init(GameRun &g, const CommandLine *cmd, Config *config, const GameHooks *hooks) {
    // The whole record is zeroed first; only the fields that need a nonzero default are set after.
    std::memset(&g, 0, sizeof g);
    g.cmd = cmd;
    g.config = config;
    g.hooks = hooks ? hooks : &loop_default_hooks();
    g.view_mode = RiderView;
    g.menu = MENU_NONE;
    g.capture_binding = -1;
    g.viewed_slot = NO_SLOT;
    g.track_camera = -1;
    // Starting the shortest advance at 1.0 lets the first real advance replace it.
    g.shortest_advance = 1.0;
    g.longest_advance = 0.0;
    g.mouse_x_axis = g.mouse_y_axis = -1;
    g.debug_level = cmd ? cmd->debug_level : 0;
    for (int i = 0; i < FIXED_KEY_COUNT; i++) g.fixed_keys[i] = KEY_NONE;
    std::memset(&g.local_controls, 0, sizeof g.local_controls);
    // A clutch of 1 is the released-lever value, matching apply_local_controls with lever 0.
    g.local_controls.clutch = 1;
    // The first frame measures its elapsed time from here.
    g.last_frame_time = now_seconds();
}

// ---------------------------------------------------------------------------
// [advance]
// ---------------------------------------------------------------------------
int frame_histogram_bucket(double elapsed) {
    // Bucket k holds frames shorter than 2^k steps: 3 steps' time lands in bucket 2; anything at
    // least as long as the largest bound goes in the last bucket.
    for (int k = 0; k < FRAME_HISTOGRAM_BUCKETS - 1; k++)
        if (elapsed < STEP_SECONDS * (double)(1 << k)) return k;
    return FRAME_HISTOGRAM_BUCKETS - 1;
}

double online_advance_factor(int server_step, int local_step, int catchup_threshold) {
    // lag is how far, in seconds, the server is ahead of the local step plus one.
    double lag = (double)(server_step - local_step - 1) * STEP_SECONDS;
    // When ahead of the server, the speed runs 0.5 to 1: a lag of -0.5 gives 0.75, and -1 or less
    // gives 0.5.
    if (lag < 0) return clampd(lag + 1, 0, 1) * 0.5 + 0.5;
    // Below the catch-up threshold the speed runs 1 to 4: a lag of 0.5 gives 2.5.
    if (local_step < catchup_threshold) return clampd(lag, 0, 1) * 3 + 1;
    // Afterwards the correction is gentle, 1 to 1.125: a lag of 0.0625 gives 1.0625.
    return clampd(lag * 8, 0, 1) * 0.125 + 1;
}

double loop_frame_advance(GameRun &g) {
    double now = now_seconds();
    double elapsed = now - g.last_frame_time;
    g.frame_histogram[frame_histogram_bucket(elapsed)]++;
    double lock = g.cmd ? g.cmd->lock_fps : 0;
    double advance;
    // With a locked rate offline, the frame sleeps the rest of 1/lock seconds and advances exactly
    // that much, whatever the real time.
    if (!g.online && lock > 0) {
        double frame = 1.0 / lock;
        if (elapsed < frame) platform_sleep(0, (long)std::ceil((frame - elapsed) * 1e6));
        now = now_seconds();
        advance = frame;
    } else if (!g.online && g.cmd && g.cmd->warp) {
        // Warp advances a fixed number of steps each frame, with no sleep.
        advance = WARP_STEPS * STEP_SECONDS;
    } else {
        if (elapsed < STEP_SECONDS) {
            // The frame-rate cap: sleep the rest of one step, then measure
            // again; the histogram already has this frame.
            platform_sleep(0, (long)std::ceil((STEP_SECONDS - elapsed) * 1e6));
            now = now_seconds();
            elapsed = now - g.last_frame_time;
        }
        // A long stall advances at most FRAME_ADVANCE_MAX, so one slow frame cannot queue an
        // unbounded number of steps.
        advance = elapsed < FRAME_ADVANCE_MAX ? elapsed : FRAME_ADVANCE_MAX;
    }
    // The extremes are taken before online scaling; hud_fill reads and resets them.
    if (advance < g.shortest_advance) g.shortest_advance = advance;
    if (advance > g.longest_advance) g.longest_advance = advance;
    if (g.online) advance *= online_advance_factor(g.server_step, g.local_step, g.catchup_threshold);
    // now is read after any sleep, so the sleep counts toward this frame and not the next.
    g.last_frame_time = now;
    // loop_run_steps steps the simulation until simulated_time reaches target_time.
    g.target_time += advance;
    g.game_clock += advance;
    message_set_clock(g.game_clock);
    return advance;
}

// ---------------------------------------------------------------------------
// [events]
// ---------------------------------------------------------------------------
namespace {

void capture_close_axes(GameRun &g) {
    for (int i = 0; i < g.capture_axis_count; i++) axis_close(g.window, g.capture_axes[i]);
    g.capture_axis_count = 0;
}

void capture_end(GameRun &g) {
    capture_close_axes(g);
    g.capture_binding = -1;
    if (g.debug_level >= 1) log_printf("Done watching pots\n");
}

// A key replaces any axis on the binding; the binding's axis handle is closed so it is not left
// open.
void binding_take_key(GameRun &g, int code) {
    ControlBinding &b = g.config->bindings[g.capture_binding];
    char name[KEY_NAME_SIZE];
    key_name(g.window, code, name, sizeof name);
    b.key_name = intern(name);
    b.key_code = code;
    if (b.axis >= 0) axis_close(g.window, b.axis);
    b.axis = -1;
    b.axis_name = nullptr;
}

// Tab cycles Rider, Orbit (or Editor with the editor option), Track camera, then back to Rider;
// the title view does not change.
void cycle_view(GameRun &g) {
    switch (g.view_mode) {
    case RiderView: g.view_mode = (g.cmd && g.cmd->editor) ? EditorView : OrbitView; break;
    case EditorView:
        // The bikes are put back on the ground before the editor hands over to the orbit view.
        g.hooks->sim.bikes_to_ground(g.hooks->sim.ctx, g);
        g.view_mode = OrbitView;
        break;
    case OrbitView: g.view_mode = TrackCameraView; break;
    case TrackCameraView: g.view_mode = RiderView; break;
    case TitleView: break;
    }
}

// Previous / next entry of the standings; the race keeps them, so the seam
// moves the viewed slot. Watching others while riding is allowed only in spy
// mode or while waiting for a race slot online.
bool may_change_viewed(const GameRun &g) {
    // Viewing someone else's bike is never restricted.
    if (!viewed_is_local(g)) return true;
    return g.spy || (g.online && !g.has_race_slot);
}

void game_key(GameRun &g, int code) {
    const int pause = binding_code(g, BIND_PAUSE), step = binding_code(g, BIND_STEP);
    // The console key is checked before the title-view return, so chat opens even on the title.
    if (code == binding_code(g, BIND_CONSOLE) && code != KEY_NONE && g.view_mode != EditorView) {
        g.menu = MENU_CHAT;
        return;
    }
    if (g.view_mode == TitleView) return;
    if (code == pause && code != KEY_NONE) {
        // Pause only toggles offline.
        if (!g.online) g.paused = !g.paused;
    } else if (code == step && code != KEY_NONE) {
        // Step runs exactly one race step, and only while paused.
        if (g.paused) {
            g.hooks->sim.race_step(g.hooks->sim.ctx, g);
            g.steps_run++;
        }
    } else if (code == '\t') {
        cycle_view(g);
    } else if (code == binding_code(g, BIND_REWIND) && code != KEY_NONE) {
        g.hooks->sim.replay_seek(g.hooks->sim.ctx, g, -1.0);
    } else if (code == binding_code(g, BIND_SKIP) && code != KEY_NONE) {
        g.hooks->sim.replay_seek(g.hooks->sim.ctx, g, +1.0);
    } else if ((code == binding_code(g, BIND_PREV) || code == binding_code(g, BIND_NEXT)) && code != KEY_NONE) {
        if (may_change_viewed(g))
            g.hooks->sim.view_cycle(g.hooks->sim.ctx, g, code == binding_code(g, BIND_PREV) ? -1 : +1);
    } else if (code == binding_code(g, BIND_SCREENSHOT) && code != KEY_NONE) {
        // Taken from the next drawn frame: after a buffer swap the frame
        // just shown can no longer be read back.
        if (g.view_mode != EditorView) g.screenshot_pending = true;
    } else if (code >= '0' && code <= '9') {
        int digit = code - '0';
        // With 4 cameras, '2' selects 1, '7' selects 3 (the last), and '0' gives -1, no camera.
        g.track_camera = (digit < g.track_camera_count ? digit : g.track_camera_count) - 1;
    }
}

}  // namespace

void loop_begin_capture(GameRun &g, int binding) {
    if (!g.config || binding < 0 || binding >= CONFIG_BINDINGS) return;
    // Axes from an earlier capture are closed before new ones are opened.
    capture_close_axes(g);
    g.capture_binding = binding;
    log_printf("Watching pots\n");
    if (!g.window) return;
    for (int d = 0; d < g.window->device_count; d++) {
        const InputDevice &dev = g.window->devices[d];
        // The cursor device and relative devices are skipped.
        if (d == g.window->cursor_device || dev.relative) continue;
        for (int a = 0; a < dev.axis_count && g.capture_axis_count < MAX_CAPTURE_AXES; a++) {
            char name[DEVICE_NAME_SIZE + 16];
            std::snprintf(name, sizeof name, "%s axis %d", dev.name, a);
            int h = axis_open(g.window, name);
            log_printf("\t%s %s\n", name, h >= 0 ? "Ok" : "Failed");
            if (h < 0) continue;
            // An axis already pushed over (a trigger at rest on some pads)
            // would take the binding at once.
            int raw = axis_read(g.window, h);
            // 16384 is half of full deflection, the same 0.5 that axis_capture requires to take an
            // axis.
            if (raw > 16384 || raw < -16384) {
                axis_close(g.window, h);
                log_printf("\t%s Ignored (not centered)\n", name);
                continue;
            }
            g.capture_axes[g.capture_axis_count++] = h;
        }
    }
}

void loop_handle_event(GameRun &g, int code, bool down) {
    if (code == KEY_CLOSE) {
        // The window's close button quits as the Quit item does, so the
        // normal shutdown writes the configuration.
        g.quit = true;
        return;
    }
    if (g.config) {
        // Riding keys set their value to 0 or 1 before any menu or capture handling, so a key
        // released under a menu never stays held.
        for (int i = 0; i < CONFIG_RIDING_BINDINGS; i++) {
            ControlBinding &b = g.config->bindings[i];
            if (b.key_code == code && code != KEY_NONE) b.value = down ? 1.0f : 0.0f;
        }
    }
    if (code == g.fixed_keys[FK_CURSOR_LEFT] && code != KEY_NONE) g.left_held = down;
    pad_button(g, code, down);
    if (g.capture_binding >= 0 && g.config) {
        // Only a key press ends a capture; releases are ignored.
        if (!down) return;
        // Esc, by its fixed key or code 27, ends the capture without binding anything.
        if (code != g.fixed_keys[FK_ESC] && code != 27) binding_take_key(g, code);
        capture_end(g);
        return;
    }
    bool esc = code == g.fixed_keys[FK_ESC] && code != KEY_NONE;
    if (esc && down) {
        // Esc toggles the main menu and resets the highlighted item; when it opens the menu, the
        // menu hook is sent the Esc too.
        g.menu = g.menu == MENU_NONE ? MENU_MAIN : MENU_NONE;
        g.highlighted = 0;
        if (g.menu != MENU_NONE) g.hooks->menu.key(g.hooks->menu.ctx, g, code);
        return;
    }
    if (g.menu != MENU_NONE) {
        if (down) {
            g.hooks->menu.key(g.hooks->menu.ctx, g, code);
            // A menu action may load or drop a track, so the race is looked up again, and without
            // a track the view falls back to the title.
            g.hooks->sim.race_lookup(g.hooks->sim.ctx, g);
            if (!g.track_loaded) g.view_mode = TitleView;
        }
        return;
    }
    // The console key passes through the editor to game_key; the editor may consume other keys.
    if (g.view_mode == EditorView && code != binding_code(g, BIND_CONSOLE)) {
        if (g.hooks->view.editor_key(g.hooks->view.ctx, g, code, down)) return;
    }
    if (down) game_key(g, code);
}

// ---------------------------------------------------------------------------
// [steps]
// ---------------------------------------------------------------------------
namespace {

void axis_capture(GameRun &g) {
    int best = -1;
    double best_value = 0;
    for (int i = 0; i < g.capture_axis_count; i++) {
        double v = axis_read(g.window, g.capture_axes[i]) / 32768.0;
        if (std::fabs(v) > std::fabs(best_value)) {
            best_value = v;
            best = i;
        }
    }
    // The axis furthest from centre wins, but only past half deflection.
    if (best < 0 || std::fabs(best_value) <= 0.5) return;
    ControlBinding &b = g.config->bindings[g.capture_binding];
    // The handle is read before capture_end closes the capture axes; the binding then reopens the
    // axis by name as a handle of its own.
    const AxisHandle &h = g.window->axes[g.capture_axes[best]];
    char name[DEVICE_NAME_SIZE + 16];
    std::snprintf(name, sizeof name, "%s axis %d", g.window->devices[h.device].name, h.axis);
    if (b.axis >= 0) axis_close(g.window, b.axis);
    b.axis_name = intern(name);
    b.axis = axis_open(g.window, name);
    // The axis's sign sets the direction: a negative push maps -0.0625..-0.9375 to 0..1.
    b.axis_low = best_value > 0 ? 0.0625f : -0.0625f;
    b.axis_high = best_value > 0 ? 0.9375f : -0.9375f;
    b.key_name = nullptr;
    b.key_code = KEY_NONE;
    capture_end(g);
}

// The step's controls handed to the local bike, as the rider setup shapes
// them: reversed steering, sticky sit, the clutch lever's travel and the
// clutch's engagement rate.
void apply_local_controls(GameRun &g) {
    const float *v = g.control_values;
    ControlInputs c = g.local_controls;
    bool reversed = false, sticky = false;
    g.hooks->menu.rider_options(g.hooks->menu.ctx, g, &reversed, &sticky);
    c.steer = reversed ? -v[LC_STEER] : v[LC_STEER];
    c.front_brake = v[LC_FRONT_BRAKE];
    c.rear_brake = v[LC_REAR_BRAKE];
    c.throttle = v[LC_THROTTLE];
    if (sticky) {
        // Sticky sit toggles on each rise of the control through 0.5, not while it is held.
        if (v[LC_SIT] > 0.5f && g.sit_before <= 0.5f) g.sticky_sit = g.sticky_sit > 0.5f ? 0.0f : 1.0f;
        c.sit = g.sticky_sit;
    } else {
        c.sit = v[LC_SIT];
    }
    g.sit_before = v[LC_SIT];
    c.back_up = v[LC_BACK_UP];
    c.lean = v[LC_LEAN];
    // The lever is fully in at 7/8 of its travel; the clutch engages at no
    // more than 4 per second.
    float clutch = (float)clampd(1.0 - v[LC_CLUTCH] * 1.142857, 0, 1);
    float limit = g.local_controls.clutch + 4.0f * (float)STEP_SECONDS;
    // Only engagement is rate-limited: from 0.2 a released lever rises by at most 4 × STEP_SECONDS
    // per step, while pulling the lever drops the clutch at once.
    if (clutch > g.local_controls.clutch && clutch > limit) clutch = limit;
    c.clutch = clutch;
    c.shift = v[LC_SHIFT] > 0.5f ? 1 : v[LC_SHIFT] < -0.5f ? -1 : 0;
    g.local_controls = c;
    g.hooks->sim.set_local_controls(g.hooks->sim.ctx, g, c);
}

void one_step(GameRun &g) {
    g.simulated_time += STEP_SECONDS;
    double now = now_seconds();
    // The deadline is the real time this step stands for; while simulation trails the target, only
    // events before it are taken, which spreads a frame's input across its steps.
    double deadline_s = now - (g.target_time - g.simulated_time);
    ClockTime deadline = clock_from_seconds(deadline_s);
    // Control values are rebuilt from scratch every step.
    for (int i = 0; i < LOOP_CONTROLS; i++) g.control_values[i] = 0;
    int remembered_menu = g.menu;

    InputEvent e;
    for (;;) {
        bool got = deadline_s < now ? window_next_event_before(g.window, deadline, &e)
                                    : window_next_event(g.window, &e);
        if (!got) break;
        // menu_changed records that an event in this frame's steps opened, closed or switched the
        // menu.
        if (g.menu != remembered_menu) {
            remembered_menu = g.menu;
            g.menu_changed = true;
        }
        loop_handle_event(g, e.code, e.down);
        if (g.quit) break;
    }
    if (g.config) {
        // A key that ended the capture has already cleared it.
        if (g.capture_binding >= 0) axis_capture(g);
        for (int i = 0; i < CONFIG_BINDINGS; i++) {
            ControlBinding &b = g.config->bindings[i];
            if (b.axis < 0 || !g.window) continue;
            double raw = axis_read(g.window, b.axis) / 32768.0;
            double span = b.axis_high - b.axis_low;
            // A zero span gives 0 rather than dividing by zero; with 0.0625..0.9375, a raw 0.5
            // gives 0.5.
            b.value = span != 0 ? (float)clampd((raw - b.axis_low) / span, 0, 1) : 0.0f;
        }
        float pad[PAD_CONTROLS];
        pad_values(g, pad);
        for (const RidingTarget &t : RIDING_TARGETS) {
            const ControlBinding &b = g.config->bindings[t.binding];
            float v = b.value;
            for (int k = 0; k < PAD_CONTROLS; k++)
                if (PAD_DEFAULTS[k].binding == t.binding && b.axis < 0 && pad[k] > v) v = pad[k];
            g.control_values[t.control] += t.scale * v;
        }
    }

    bool menu_open = g.menu != MENU_NONE;
    if (menu_open && viewed_is_local(g) && !g.online) return; // the world stands still under a menu
    if (g.view_mode == EditorView) {
        g.hooks->view.editor_step(g.hooks->view.ctx, g);
        // Offline the editor freezes the race; online the race keeps stepping and cannot stay
        // paused.
        if (!g.online) return;
        g.paused = false;
    } else {
        if (!menu_open && g.view_mode != TitleView) {
            if (viewed_is_local(g)) {
                // Holding back-up resets a running time trial only when the time-trial abort
                // option is set to index 1.
                if (g.time_trial_running && g.control_values[LC_BACK_UP] > 0.5f && g.config &&
                    g.config->time_trial_abort.index == 1)
                    g.hooks->sim.time_trial_reset(g.hooks->sim.ctx, g);
                apply_local_controls(g);
            } else if (g.view_mode == OrbitView || g.view_mode == TrackCameraView) {
                g.hooks->view.camera_step(g.hooks->view.ctx, g, g.control_values);
            }
        }
        if (g.online) g.paused = false;
    }
    g.hooks->net.step(g.hooks->net.ctx, g);
    g.hooks->sim.race_lookup(g.hooks->sim.ctx, g);
    if (!g.track_loaded) g.view_mode = TitleView;
    if (g.paused || g.view_mode == TitleView) return;
    // Online the race does not step until the server has reached step 1.
    if (g.online && g.server_step < 1) return;
    g.hooks->sim.race_step(g.hooks->sim.ctx, g);
    g.steps_run++;
    if (g.audio_capture) {
        unsigned char frames[AUDIO_CAPTURE_STEP * 2];
        // The buffer is filled with 128 before the sound hook fills it.
        std::memset(frames, 128, sizeof frames);
        g.hooks->sound.capture_step(g.hooks->sound.ctx, g, frames, (int)sizeof frames);
        // After a short write the recording is closed and stopped; steps_run - 1 counts the steps
        // before this one.
        if (file_write(g.audio_capture, frames, (int)sizeof frames) != (int)sizeof frames) {
            // A full disk: what was written stays a playable recording.
            log_printf("Can't write the sound recording: stopped after %lld steps\n", g.steps_run - 1);
            message("Sound recording stopped: the file can't be written");
            file_close(g.audio_capture);
            g.audio_capture = nullptr;
        }
    }
}

}  // namespace

void loop_run_steps(GameRun &g) {
    while (g.simulated_time < g.target_time && !g.quit) one_step(g);
}

// ---------------------------------------------------------------------------
// [after]
// ---------------------------------------------------------------------------
void grid_rotate(int grid[RIDER_SLOTS]) {
    // The last grid entry moves to the front: a, b, c, d becomes d, a, b, c.
    int last = grid[RIDER_SLOTS - 1];
    for (int i = RIDER_SLOTS - 1; i > 0; i--) grid[i] = grid[i - 1];
    grid[0] = last;
}


void loop_after_steps(GameRun &g) {
    // In warp mode, once the leader finishes, a new race is set up from the configuration with the
    // rotated grid.
    if (g.cmd && g.cmd->warp && g.view_mode != TitleView &&
        g.hooks->sim.race_leader_finished(g.hooks->sim.ctx, g)) {
        grid_rotate(g.grid);
        const Config &c = *g.config;
        // The time limit goes from minutes to ticks.
        LoopRaceRequest r{config_track_folder(c), g.grid, false, c.record.index != 0,
                          (int)(c.minutes.value * 60 / STEP_SECONDS), (int)c.laps.value, c.skill.index};
        g.hooks->sim.race_setup(g.hooks->sim.ctx, g, r);
    }
    // Terrain work and message expiry happen only outside the title view.
    if (g.view_mode != TitleView) {
        g.hooks->view.terrain_frame(g.hooks->view.ctx, g);
        message_expire(g.game_clock);
    }
}

double frame_volume(const GameRun &g, double volume) {
    double v;
    // Sound is silent while paused or in the editor, full with no menu, and under a menu 0 for a
    // local view (the world stands still) or 0.25 otherwise.
    if (g.paused || g.view_mode == EditorView) v = 0;
    else if (g.menu == MENU_NONE) v = 1;
    else v = viewed_is_local(g) ? 0 : 0.25;
    // With volume 8 and no menu, the result is 0.8.
    return v * volume * 0.1;
}

double slot_volume(const GameRun &g, int slot, bool absent, double frame_vol, double competitor_volume) {
    if (absent) return 0;
    // Other riders are scaled again by competitor_volume × 0.1.
    if (slot != g.viewed_slot) return frame_vol * competitor_volume * 0.1;
    return frame_vol;
}

// ---------------------------------------------------------------------------
// [frame]
// ---------------------------------------------------------------------------
void loop_normalise_view(GameRun &g) {
    // Later rules override earlier ones: no bike forces the track camera, and no track forces the
    // title above all.
    if (g.track_loaded && g.view_mode == TitleView) g.view_mode = RiderView;
    if (viewed_is_local(g) && g.view_mode != EditorView && g.view_mode != RiderView && g.view_mode != OrbitView)
        g.view_mode = RiderView;
    if (!viewed_has_bike(g)) g.view_mode = TrackCameraView;
    if (!g.track_loaded) g.view_mode = TitleView;
}

bool loop_frame(GameRun &g) {
    if (g.quit) return false;
    g.hooks->sim.race_lookup(g.hooks->sim.ctx, g);
    loop_normalise_view(g);

    int width = 0, height = 0;
    if (window_begin_frame(g.window, &width, &height)) {
        g.draw_width = width;
        g.draw_height = height;
        // In windowed mode the configuration keeps the window's current size.
        if (g.config && g.config->video_mode.index == VIDEO_WINDOWED) {
            g.config->xres = width;
            g.config->yres = height;
        }
        g.hooks->sim.frame_fill(g.hooks->sim.ctx, g);
        g.hooks->view.draw(g.hooks->view.ctx, g, width, height);
        if (g.cmd && g.cmd->record_video && !g.paused && g.view_mode != TitleView) {
            // Three bytes per pixel. If realloc fails the old buffer is kept, need stays above
            // capture_size, and the frame is not captured.
            long need = (long)width * height * 3;
            if (need > g.capture_size) {
                unsigned char *p = (unsigned char *)std::realloc(g.capture_pixels, need);
                if (p) {
                    g.capture_pixels = p;
                    g.capture_size = need;
                }
            }
            if (need <= g.capture_size && window_read_pixels(g.window, g.capture_pixels, width, height) &&
                !video_frame_write(stdout, g.capture_pixels, width, height)) {
                // The reader went away (a closed pipe, a full disk): the run
                // ends as if the player quit, so the settings are saved.
                std::fprintf(stderr, "Video recording: standard output can't be written (%s); quitting\n",
                             std::strerror(errno));
                log_printf("Video output can't be written: quitting\n");
                g.quit = true;
            }
        }
        // The screenshot is taken after drawing and before end_frame, while the drawn frame can
        // still be read back.
        if (g.screenshot_pending) {
            g.screenshot_pending = false;
            screenshot_take(g);
        }
        if (g.cmd && g.cmd->glfinish) g.hooks->view.gl_finish(g.hooks->view.ctx, g);
        // If the window cannot end the frame, the loop stops.
        if (!window_end_frame(g.window)) return false;
    }
    if (g.sound_open) g.hooks->sound.frame(g.hooks->sound.ctx, g);
    // The advance is measured after drawing and sound, so their time counts toward this frame's
    // steps.
    loop_frame_advance(g);

    if (g.mouse_x_axis >= 0) g.pointer_x = axis_read(g.window, g.mouse_x_axis);
    if (g.mouse_y_axis >= 0) g.pointer_y = axis_read(g.window, g.mouse_y_axis);
    if (g.menu != MENU_NONE) {
        if (g.left_held) {
            // While the left button is held, the menu hears only moves, marked as pressed; without
            // it, hover moves are reported except during a capture.
            if (g.pointer_x != g.hover_x || g.pointer_y != g.hover_y)
                g.hooks->menu.pointer(g.hooks->menu.ctx, g, g.pointer_x, g.pointer_y, true);
        } else if (g.capture_binding < 0 && (g.pointer_x != g.hover_x || g.pointer_y != g.hover_y)) {
            g.hooks->menu.pointer(g.hooks->menu.ctx, g, g.pointer_x, g.pointer_y, false);
        }
        g.hover_x = g.pointer_x;
        g.hover_y = g.pointer_y;
    }
    // The flag is cleared before the steps, so it reflects only events handled in this frame.
    g.menu_changed = false;
    loop_run_steps(g);
    loop_after_steps(g);
    return !g.quit;
}
