// Rider controls: the clamping setters of the control inputs, the assist
// values and the control state of one bike. The steering and assist math is
// in bike/steering.cpp, the per-step rider functions in bike/rider.cpp.
//
// Sections:
//   [controls]   clamping setters
//   [assists]    assist defaults and bike-side setters
//   [state]      control state init and reset
#include "bike/controls.h"

#include "files/toolkit.h"

namespace {

// Clamps with NaN counted as 0 (then clamped), so that a broken input device
// or packet can never poison the bike's state.
float clamp_input(float v, float lo, float hi)
{
    // A NaN becomes 0 before the clamp, so it lands on 0 when 0 is in range and on the low bound
    // otherwise: with [1, 10] a NaN gives 1, and with [7, 100] it gives 7.
    return clampf(v != v ? 0.0f : v, lo, hi);
}

} // namespace

// ---------------------------------------------------------------------------
// [controls]
// ---------------------------------------------------------------------------
void controls_clear(ControlInputs &c)
{
    // Every input goes back to the value ControlInputs{} gives it, with no clamping involved.
    c = ControlInputs{};
}

void controls_set_throttle(ControlInputs &c, float v, bool rider_off)
{
    // With rider_off set, v is ignored and the input is forced to 0. Only throttle, sit, back_up
    // and lean take this flag; clutch, brakes, steer and shift are set the same way whether or not
    // the rider is off.
    c.throttle = rider_off ? 0.0f : clamp_input(v, 0.0f, 1.0f);
}

void controls_set_clutch(ControlInputs &c, float v)
{
    c.clutch = clamp_input(v, 0.0f, 1.0f);
}

void controls_set_front_brake(ControlInputs &c, float v)
{
    c.front_brake = clamp_input(v, 0.0f, 1.0f);
}

void controls_set_rear_brake(ControlInputs &c, float v)
{
    c.rear_brake = clamp_input(v, 0.0f, 1.0f);
}

void controls_set_steer(ControlInputs &c, float v)
{
    c.steer = clamp_input(v, -1.0f, 1.0f);
}

void controls_set_sit(ControlInputs &c, float v, bool rider_off)
{
    c.sit = rider_off ? 0.0f : clamp_input(v, 0.0f, 1.0f);
}

void controls_set_back_up(ControlInputs &c, float v, bool rider_off)
{
    c.back_up = rider_off ? 0.0f : clamp_input(v, 0.0f, 1.0f);
}

void controls_set_lean(ControlInputs &c, float v, bool rider_off)
{
    c.lean = rider_off ? 0.0f : clamp_input(v, -1.0f, 1.0f);
}

void controls_set_shift(ControlInputs &c, float v)
{
    // Shift becomes a step of -1, 0 or +1, with a dead zone of ±0.5. For example, 0.5 gives 0, 0.6
    // gives 1 and -0.7 gives -1. A NaN fails both comparisons and gives 0.
    c.shift = v > 0.5f ? 1 : (v < -0.5f ? -1 : 0);
}

// Dispatches by index to the matching setter, so every path keeps that setter's clamping. An
// unknown index returns false and leaves c unchanged.
bool controls_set(ControlInputs &c, int index, float v, bool rider_off)
{
    switch (index) {
    case CONTROL_THROTTLE: controls_set_throttle(c, v, rider_off); return true;
    case CONTROL_CLUTCH: controls_set_clutch(c, v); return true;
    case CONTROL_FRONT_BRAKE: controls_set_front_brake(c, v); return true;
    case CONTROL_REAR_BRAKE: controls_set_rear_brake(c, v); return true;
    case CONTROL_STEER: controls_set_steer(c, v); return true;
    case CONTROL_SIT: controls_set_sit(c, v, rider_off); return true;
    case CONTROL_BACK_UP: controls_set_back_up(c, v, rider_off); return true;
    case CONTROL_LEAN: controls_set_lean(c, v, rider_off); return true;
    case CONTROL_SHIFT: controls_set_shift(c, v); return true;
    default: return false;
    }
}

// An unknown index returns 0, the same as a control at rest, so callers cannot tell the two apart
// by the value alone. Shift comes back as -1, 0 or 1.
float controls_get(const ControlInputs &c, int index)
{
    switch (index) {
    case CONTROL_THROTTLE: return c.throttle;
    case CONTROL_CLUTCH: return c.clutch;
    case CONTROL_FRONT_BRAKE: return c.front_brake;
    case CONTROL_REAR_BRAKE: return c.rear_brake;
    case CONTROL_STEER: return c.steer;
    case CONTROL_SIT: return c.sit;
    case CONTROL_BACK_UP: return c.back_up;
    case CONTROL_LEAN: return c.lean;
    case CONTROL_SHIFT: return (float)c.shift;
    default: return 0.0f;
    }
}

// ---------------------------------------------------------------------------
// [assists]
// ---------------------------------------------------------------------------
void assist_defaults(AssistValues &a)
{
    a.leveling = 20.0f;
    a.roll_damping = 60.0f;
    a.roll_limit_angle = QUARTER_PI_F;
    a.roll_limit_factor = 10.0f;
    a.steering_damping = 45.0f;
    a.steering_strength = 75.0f;
    a.max_steering_force = 400.0f;
    a.direct_steering = 1.0f;
    a.slow_damping_speed = 0.0f;
    a.slow_damping_factor = 1.0f;
    a.land_damping_falloff = 0.25f;
    a.land_damping_factor = 2.0f;
    a.full_lock_speed = 10.0f;
    a.restricted_lock_speed = 50.0f;
    a.restricted_lock_angle = 0.0872665f;
    a.max_dab_speed = 30.0f;
    a.arcade = false;
    a.auto_dab = false;
    a.auto_align = true;
}

void assist_set(AssistValues &a, const AssistValues &w)
{
    // Copies each value from w into its own range. Several lower bounds sit above 0: both damping
    // factors and both lock speeds floor at 1, and max_dab_speed floors at 7. A NaN in those
    // fields therefore becomes that floor. The three flags are copied without checks.
    a.leveling = clamp_input(w.leveling, 0.0f, 100.0f);
    a.roll_damping = clamp_input(w.roll_damping, 0.0f, 100.0f);
    a.roll_limit_angle = clamp_input(w.roll_limit_angle, 0.0f, PI_F);
    a.roll_limit_factor = clamp_input(w.roll_limit_factor, 0.0f, 64.0f);
    a.steering_damping = clamp_input(w.steering_damping, 0.0f, 100.0f);
    a.steering_strength = clamp_input(w.steering_strength, 0.0f, 100.0f);
    a.max_steering_force = clamp_input(w.max_steering_force, 0.0f, 1000.0f);
    a.direct_steering = clamp_input(w.direct_steering, 0.0f, 1.0f);
    a.slow_damping_speed = clamp_input(w.slow_damping_speed, 0.0f, 100.0f);
    a.slow_damping_factor = clamp_input(w.slow_damping_factor, 1.0f, 10.0f);
    a.land_damping_falloff = clamp_input(w.land_damping_falloff, 0.0f, 0.5f);
    a.land_damping_factor = clamp_input(w.land_damping_factor, 1.0f, 3.0f);
    a.full_lock_speed = clamp_input(w.full_lock_speed, 1.0f, 100.0f);
    a.restricted_lock_speed = clamp_input(w.restricted_lock_speed, 1.0f, 100.0f);
    a.restricted_lock_angle = clamp_input(w.restricted_lock_angle, 0.0f, QUARTER_PI_F);
    a.max_dab_speed = clamp_input(w.max_dab_speed, 7.0f, 100.0f);
    a.arcade = w.arcade;
    a.auto_dab = w.auto_dab;
    a.auto_align = w.auto_align;
}

// ---------------------------------------------------------------------------
// [state]
// ---------------------------------------------------------------------------
void control_state_init(ControlState &s)
{
    // The order matters here. The defaults are written into assist before the reset, and the reset
    // keeps assist, so the defaults survive. The reset then also sets landing_multiplier.
    s = ControlState{};
    assist_defaults(s.assist);
    control_state_reset(s);
}

void control_state_reset(ControlState &s)
{
    // Only the assist values survive the reset. Every other field returns to the ControlState{}
    // value, except landing_multiplier, which restarts at 1.
    AssistValues keep = s.assist;
    s = ControlState{};
    s.assist = keep;
    s.landing_multiplier = 1.0f;
}
