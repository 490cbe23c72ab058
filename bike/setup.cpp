// The rider setup: its settings table, key=value lines, the stability
// presets and the mechanic's hand-over to a bike.
//
// Sections:
//   [tables]     bike id aliases, numeric and choice settings, stability presets
//   [settings]   defaults, getters, texture lists, stability preset
//   [lines]      setup_set, setup_write, setup lines and files, configuration hooks
//   [bike]       hand-over and setup_apply
#include "bike/setup.h"

#include "bike/bike.h"
#include "bike/catalogue.h"
#include "files/files.h"
#include "files/log.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// [tables]
// ---------------------------------------------------------------------------
// Old ids found in setups written by earlier versions.
struct BikeAlias {
    const char *old_id;
    const char *id;
};
// setup_set replaces an old id with its new one before looking it up; ids not listed pass through
// unchanged.
const BikeAlias bike_aliases[] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

// A number setting's default, menu step and range; setup_set clamps parsed values to min..max.
struct NumberDef {
    const char *key;
    const char *label;
    double value, step, min, max;
};
// In SetupNumberId order.
const NumberDef number_defs[SETUP_NUMBER_COUNT] = {
    {"stability", "Stability", 100, 1, 0, 100},
    {"leveling", "Leveling", 20, 1, 0, 100},
    {"roll_damping", "Roll Damping", 60, 1, 0, 100},
    {"roll_limit_angle", "Roll Limit Angle", 45, 1, 0, 180},
    {"roll_limit_factor", "Roll Limit Factor", 10, 1, 0, 64},
    {"steering_damping", "Steering Damping", 45, 1, 0, 100},
    {"steering_strength", "Steering Strength", 75, 1, 0, 100},
    {"max_steering_force", "Max Steering Force", 400, 5, 0, 1000},
    {"direct_steering", "Direct Steering", 1, 0.125, 0, 1},
    {"slow_damping_speed", "Slow Damping Speed", 40, 1, 0, 100},
    {"slow_damping_factor", "Slow Damping Factor", 2, 0.25, 1, 10},
    {"land_damping_falloff", "Landing Damping Falloff", 0.25, 0.0625, 0, 0.5},
    {"land_damping_factor", "Landing Damping Factor", 2, 0.25, 1, 3},
    {"full_lock_speed", "Full Lock Speed", 10, 1, 1, 100},
    {"restricted_lock_speed", "Restricted Lock Speed", 50, 1, 1, 100},
    {"restricted_lock", "Restricted Lock Angle", 7.5, 0.125, 0, 45},
    {"auto_clutch_rpms", "Auto Clutch RPMs", 5000, 100, 0, 5000},
    {"brake_torque", "Braking Torque (Front)", 250, 10, 0, 500},
    {"rear_brake_torque", "Braking Torque (Rear)", 250, 10, 0, 500},
    {"max_dab_speed", "Max Dab Speed (MPH)", 20, 1, 5, 60},
    {"front_sprocket_adjustment", "Countershaft Sprocket", 0, 1, -2, 2},
    {"rear_sprocket_adjustment", "Rear Sprocket", 0, 1, -2, 2},
    {"fork_compression_adjustment", "Fork Compression Damping", 50, 1, 0, 100},
    {"fork_rebound_adjustment", "Fork Rebound Damping", 50, 1, 0, 100},
    {"fork_spring_rate_adjustment", "Fork Spring Rate", 50, 1, 0, 100},
    {"fork_preload_adjustment", "Fork Preload", 50, 1, 0, 100},
    {"fork_oil_level_adjustment", "Fork Oil Level", 50, 1, 0, 100},
    {"shock_compression_adjustment", "Shock Compression Damping", 50, 1, 0, 100},
    {"shock_rebound_adjustment", "Shock Rebound Damping", 50, 1, 0, 100},
    {"shock_spring_rate_adjustment", "Shock Spring Rate", 50, 1, 0, 100},
    {"shock_preload_adjustment", "Shock Preload", 50, 1, 0, 100},
    {"rider_yspring", "Rider Vertical Spring", 50, 1, 0, 100},
    {"rider_ydamping", "Rider Vertical Damping", 50, 1, 0, 100},
    {"rider_zspring", "Rider Forward Spring", 50, 1, 0, 100},
    {"rider_zdamping", "Rider Forward Damping", 50, 1, 0, 100},
    {"rider_mass_distribution", "Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5},
};

// setup_set matches option text exactly, and setup_write writes it back as text. setup_hand_over
// reads index 1 as yes, so Antilock turns antilock on.
const char *const no_yes[] = {"No", "Yes"};
const char *const brake_modes[] = {"Normal", "Antilock"};
// setup_hand_over maps Stop Wheelies indices 0, 1 and 2 to no wheelie bits, to engine cut with a
// free front, and to a free front only.
const char *const wheelie_modes[] = {"No", "Yes", "Front Only"};

// index is the option chosen by default.
struct ChoiceDef {
    const char *key;
    const char *label;
    const char *const *options;
    int count;
    int index;
};
// In SetupChoiceId order.
const ChoiceDef choice_defs[SETUP_CHOICE_COUNT] = {
    {"arcade", "Arcade Physics", no_yes, 2, 1},
    {"front_brake", "Front Brake", brake_modes, 2, 1},
    {"rear_brake", "Rear Brake", brake_modes, 2, 0},
    {"stop_wheelies", "Stop Wheelies", wheelie_modes, 3, 0},
    {"auto_shift", "Automatic Shifting", no_yes, 2, 1},
    {"auto_dab", "Dab When Stopped", no_yes, 2, 1},
    {"auto_align", "Realign After Fall", no_yes, 2, 1},
    {"sticky_dab", "Sticky Sit/Dab", no_yes, 2, 0},
    {"reverse_steering", "Reversed Steering", no_yes, 2, 1},
    {"lean_indicator", "Lean Indicator", no_yes, 2, 1},
};

struct TextureDef {
    const char *key;
    const char *label;
};
// Keys and labels only. The option lists are filled at run time by setup_set_texture_options or by
// the bike texture lister.
const TextureDef texture_defs[SETUP_TEXTURE_COUNT] = {
    {"rider_texture", "Riding Gear"},
    {"head_texture", "Helmet"},
    {"bike_texture", "Bike Graphics"},
    {"wheel_texture", "Wheel Graphics"},
};

// Assist values by stability 0, 20, 40, 60, 80, 100.
constexpr int PRESET_COLUMNS = 6;
// One preset row: the number setting it drives and its value at each of the six stability levels.
struct PresetRow {
    int id; // SetupNumberId
    float t[PRESET_COLUMNS];
};
// stability_preset writes only these rows, interpolating between columns. Stability 50 sets Roll
// Damping to 65 and Restricted Lock Angle to 7.5.
const PresetRow presets[] = {
    {SETUP_LEVELING, {20, 20, 20, 20, 20, 20}},
    {SETUP_ROLL_DAMPING, {40, 50, 60, 70, 75, 80}},
    {SETUP_ROLL_LIMIT_ANGLE, {90, 45, 45, 40, 35, 35}},
    {SETUP_ROLL_LIMIT_FACTOR, {0, 5, 10, 32, 32, 32}},
    {SETUP_STEERING_DAMPING, {45, 45, 45, 45, 45, 45}},
    {SETUP_STEERING_STRENGTH, {75, 75, 75, 75, 75, 75}},
    {SETUP_DIRECT_STEERING, {1, 1, 1, 1, 1, 0}},
    {SETUP_MAX_STEERING_FORCE, {400, 400, 400, 400, 400, 400}},
    {SETUP_SLOW_DAMPING_SPEED, {40, 40, 40, 40, 40, 40}},
    {SETUP_SLOW_DAMPING_FACTOR, {1, 1, 1.5f, 2, 2, 2}},
    {SETUP_LAND_DAMPING_FALLOFF, {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {SETUP_LAND_DAMPING_FACTOR, {1, 1.5f, 2, 2, 2, 2}},
    {SETUP_FULL_LOCK_SPEED, {10, 10, 10, 10, 10, 10}},
    {SETUP_RESTRICTED_LOCK_SPEED, {50, 50, 50, 50, 50, 50}},
    {SETUP_RESTRICTED_LOCK, {45, 15, 10, 5, 5, 5}},
};

// When set, rebuild_bike_textures asks it for the texture names of the current bike.
SetupTextureLister bike_texture_lister = nullptr;

RiderSetup program_setup;
// rider_setup gives program_setup its defaults on the first call.
bool program_setup_ready = false;

// Copies at most max_chars characters and always terminates, so dst needs max_chars + 1 bytes;
// callers pass a buffer size minus one.
void copy_text(char *dst, const char *src, int max_chars)
{
    int n = 0;
    while (n < max_chars && src[n])
        n++;
    std::memcpy(dst, src, (size_t)n);
    dst[n] = '\0';
}

void rebuild_bike_textures(RiderSetup &s)
{
    SetupTexture &t = s.textures[SETUP_BIKE_TEXTURE];
    // Each rebuild resets the selection to the first option, so changing bike drops the chosen
    // bike texture. Without a lister the list stays empty.
    t.count = 0;
    t.index = 0;
    if (bike_texture_lister) {
        int n = bike_texture_lister(setup_bike_id(s.bike), t.options, SETUP_TEXTURE_OPTIONS);
        // A negative count becomes 0, and an excess is cut to SETUP_TEXTURE_OPTIONS. Each name is
        // cut at its buffer's last byte.
        t.count = n < 0 ? 0 : (n > SETUP_TEXTURE_OPTIONS ? SETUP_TEXTURE_OPTIONS : n);
        for (int k = 0; k < t.count; k++)
            t.options[k][SETUP_TEXTURE_NAME_SIZE - 1] = '\0';
    }
}

} // namespace

// ---------------------------------------------------------------------------
// [settings]
// ---------------------------------------------------------------------------
const char *setup_bike_id(int index)
{
    // An index out of range falls back to the first bike.
    if (index < 0 || index >= SETUP_BIKE_COUNT)
        index = 0;
    return bike_catalogue()[bike_menu_index(index)].id;
}

// A linear search over the menu; the result is -1 when no bike has the id.
int setup_bike_index(const char *id)
{
    for (int k = 0; k < SETUP_BIKE_COUNT; k++)
        if (std::strcmp(setup_bike_id(k), id) == 0)
            return k;
    return -1;
}

const char *setup_bike(const RiderSetup &s)
{
    return setup_bike_id(s.bike);
}

void setup_set_bike_texture_lister(SetupTextureLister lister)
{
    bike_texture_lister = lister;
}

void setup_set_texture_options(RiderSetup &s, int which, const char *const *names, int count)
{
    // An unknown list id is ignored. Names past SETUP_TEXTURE_OPTIONS are dropped, and the
    // selection goes back to the first option.
    if (which < 0 || which >= SETUP_TEXTURE_COUNT)
        return;
    SetupTexture &t = s.textures[which];
    t.count = 0;
    t.index = 0;
    for (int k = 0; k < count && t.count < SETUP_TEXTURE_OPTIONS; k++)
        copy_text(t.options[t.count++], names[k], SETUP_TEXTURE_NAME_SIZE - 1);
}

const char *setup_texture(const RiderSetup &s, int which)
{
    // A bad list id, or a selection outside the list (such as before any options are set), returns
    // an empty string.
    if (which < 0 || which >= SETUP_TEXTURE_COUNT)
        return "";
    const SetupTexture &t = s.textures[which];
    if (t.index < 0 || t.index >= t.count)
        return "";
    return t.options[t.index];
}

void setup_defaults(RiderSetup &s)
{
    s.bike = 0;
    copy_text(s.name, "Joe Motocross", SETUP_NAME_MAX);
    copy_text(s.number, "999", SETUP_NUMBER_MAX);
    for (int k = 0; k < SETUP_TEXTURE_COUNT; k++) {
        s.textures[k].key = texture_defs[k].key;
        s.textures[k].label = texture_defs[k].label;
        s.textures[k].count = 0;
        s.textures[k].index = 0;
    }
    for (int k = 0; k < SETUP_NUMBER_COUNT; k++) {
        const NumberDef &d = number_defs[k];
        s.numbers[k] = SetupNumber{d.key, d.label, d.value, d.step, d.min, d.max};
    }
    for (int k = 0; k < SETUP_CHOICE_COUNT; k++) {
        const ChoiceDef &d = choice_defs[k];
        s.choices[k] = SetupChoice{d.key, d.label, d.options, d.count, d.index};
    }
    // A refused_at of -20 keeps setup_mechanic_ready silent on a first refusal at any clock of -10
    // or later.
    s.refused_at = -20.0;
    // The assists start as the default stability level sets them (with
    // Stability 100 the bike steers by leaning alone).
    stability_preset(s, (int)s.numbers[SETUP_STABILITY].value);
    // The bike texture list is built last, for bike 0.
    rebuild_bike_textures(s);
}

RiderSetup &rider_setup()
{
    // One program-wide setup, given its defaults on the first call.
    if (!program_setup_ready) {
        setup_defaults(program_setup);
        program_setup_ready = true;
    }
    return program_setup;
}

double setup_number(const RiderSetup &s, int id)
{
    // Ids out of range read as 0, as choice ids do below.
    if (id < 0 || id >= SETUP_NUMBER_COUNT)
        return 0.0;
    return s.numbers[id].value;
}

int setup_choice(const RiderSetup &s, int id)
{
    if (id < 0 || id >= SETUP_CHOICE_COUNT)
        return 0;
    return s.choices[id].index;
}

void stability_preset(RiderSetup &s, int level)
{
    // level/20, clamped to 0..5, gives the table position: level 50 gives b = 2.5, halfway from
    // column 2 to column 3.
    float b = (float)level * 5.0f * 0.01f;
    b = b < 0.0f ? 0.0f : (b > 5.0f ? 5.0f : b);
    int i = (int)std::floor(b);
    // i is capped at 4 so that i + 1 stays in the table. Level 100 then takes t = 1, which is
    // exactly the last column.
    if (i > PRESET_COLUMNS - 2)
        i = PRESET_COLUMNS - 2;
    float t = b - (float)i;
    for (const PresetRow &r : presets)
        s.numbers[r.id].value = r.t[i] + t * (r.t[i + 1] - r.t[i]);
}

// ---------------------------------------------------------------------------
// [lines]
// ---------------------------------------------------------------------------
bool setup_set(RiderSetup &s, const char *key, const char *value)
{
    // Returns true for every known key, even when its value is rejected, and false only for an
    // unknown key. An unknown bike id keeps the current bike but still rebuilds its texture list,
    // which resets that choice.
    if (std::strcmp(key, "bike") == 0) {
        const char *id = value;
        for (const BikeAlias &a : bike_aliases)
            if (std::strcmp(value, a.old_id) == 0)
                id = a.id;
        int k = setup_bike_index(id);
        if (k >= 0)
            s.bike = k;
        rebuild_bike_textures(s);
        return true;
    }
    if (std::strcmp(key, "name") == 0) {
        copy_text(s.name, value, SETUP_NAME_MAX);
        return true;
    }
    if (std::strcmp(key, "number") == 0) {
        copy_text(s.number, value, SETUP_NUMBER_MAX);
        return true;
    }
    for (SetupTexture &t : s.textures) {
        if (std::strcmp(key, t.key) != 0)
            continue;
        // A name not in the list keeps the current texture; if several names match, the last one
        // wins.
        for (int k = 0; k < t.count; k++)
            if (std::strcmp(t.options[k], value) == 0)
                t.index = k;
        return true;
    }
    for (SetupChoice &c : s.choices) {
        if (std::strcmp(key, c.key) != 0)
            continue;
        // An option not in the list keeps the current choice.
        for (int k = 0; k < c.count; k++)
            if (std::strcmp(c.options[k], value) == 0) {
                c.index = k;
                break;
            }
        return true;
    }
    for (int id = 0; id < SETUP_NUMBER_COUNT; id++) {
        SetupNumber &n = s.numbers[id];
        if (std::strcmp(key, n.key) != 0)
            continue;
        float f;
        // "nan" would pass the range test and poison every value derived
        // from the setting; it counts as unparsable like any other text.
        if (std::sscanf(value, "%f", &f) != 1 || f != f)
            return true;
        // Out-of-range values are clamped, so roll_limit_angle=200 stores 180.
        if (f < (float)n.min)
            n.value = n.min;
        else if (f > (float)n.max)
            n.value = n.max;
        else
            n.value = f;
        // A stability line overwrites every preset row, so preset values meant to survive it must
        // come after it.
        if (id == SETUP_STABILITY)
            stability_preset(s, (int)n.value);
        return true;
    }
    return false;
}

void setup_write(const RiderSetup &s, FileHandle *f)
{
    // Stability is written before the preset settings, and the choices sit between the two number
    // ranges. Reading the file back therefore applies the stability preset first, and the file's
    // own values then override it.
    file_printf(f, "bike=%s\n", setup_bike(s));
    file_printf(f, "name=%s\n", s.name);
    file_printf(f, "number=%s\n", s.number);
    for (int k = 0; k < SETUP_TEXTURE_COUNT; k++)
        file_printf(f, "%s=%s\n", s.textures[k].key, setup_texture(s, k));
    for (int id = SETUP_STABILITY; id <= SETUP_RESTRICTED_LOCK; id++)
        file_printf(f, "%s=%f\n", s.numbers[id].key, s.numbers[id].value);
    // Choices are written as their option text.
    for (const SetupChoice &c : s.choices)
        file_printf(f, "%s=%s\n", c.key, c.options[c.index]);
    for (int id = SETUP_AUTO_CLUTCH_RPMS; id < SETUP_NUMBER_COUNT; id++)
        file_printf(f, "%s=%f\n", s.numbers[id].key, s.numbers[id].value);
}

bool setup_line(RiderSetup &s, const char *line)
{
    // The line splits at the first '='. The key is everything before it, untrimmed, so "bike = x"
    // sets nothing, and a key of 256 or more characters is refused.
    const char *eq = std::strchr(line, '=');
    if (!eq)
        return false;
    char key[256];
    char value[256];
    int klen = (int)(eq - line);
    if (klen >= (int)sizeof key)
        return false;
    std::memcpy(key, line, (size_t)klen);
    key[klen] = '\0';
    // The value is cut at 255 characters and loses trailing CR and LF, so "name=Ann\r\n" sets the
    // name to "Ann".
    copy_text(value, eq + 1, (int)sizeof value - 1);
    int n = (int)std::strlen(value);
    while (n > 0 && (value[n - 1] == '\n' || value[n - 1] == '\r'))
        value[--n] = '\0';
    return setup_set(s, key, value);
}

bool setup_read_file(RiderSetup &s, const char *name)
{
    // Returns false only when the file does not open; lines that do not parse are skipped.
    FileHandle *f = file_open(name, "r");
    if (!f)
        return false;
    char line[1024];
    while (file_gets(f, line, (int)sizeof line)) {
        size_t n = std::strlen(line);
        // A line missing its newline when more of the file follows has overflowed the 1024-byte
        // buffer. A last line without a newline is still read.
        if (n > 0 && line[n - 1] != '\n' && file_peekc(f) != -1) {
            // Longer than any setup line: drop the rest rather than read
            // its tail as a line of its own.
            int c;
            while ((c = file_getc(f)) != -1 && c != '\n') {
            }
            continue;
        }
        setup_line(s, line);
    }
    file_close(f);
    return true;
}

bool setup_config_read(const char *key, const char *value)
{
    // The configuration hooks act on the program-wide setup.
    return setup_set(rider_setup(), key, value);
}

void setup_config_write(FileHandle *f)
{
    setup_write(rider_setup(), f);
}

// ---------------------------------------------------------------------------
// [bike]
// ---------------------------------------------------------------------------
float setup_final_drive(float front_sprocket, float rear_sprocket, float front_adj, float rear_adj)
{
    // Each sprocket is the floor of its size plus adjustment, and at least 3 teeth. A 13 front
    // with -1 and a 48 rear with +2 give 50/12, about 4.17.
    float rear = std::floor(rear_sprocket + rear_adj);
    float front = std::floor(front_sprocket + front_adj);
    rear = rear < 3.0f ? 3.0f : rear;
    front = front < 3.0f ? 3.0f : front;
    return rear / front;
}

namespace {


// Damping adjustments double or halve the model's damping at their ends.
float damping_factor(double setting)
{
    // 2^(0.02 s - 1): a setting of 0 gives 0.5, 50 gives 1 and 100 gives 2.
    return clampf_nan_low((float)std::pow(2.0, 0.02 * setting - 1.0), 0.5f, 2.0f);
}

float fraction(double setting)
{
    // Maps 0..100 to 0..1.
    return clampf_nan_low((float)(setting * 0.01), 0.0f, 1.0f);
}

float lerp(float lo, float hi, float t)
{
    return lo + t * (hi - lo);
}

constexpr double DEG_TO_RAD = 0.017453292519943295;
// Converts the dab speed from mph, so 20 mph becomes about 29.3 ft/s.
constexpr double MPH_TO_FT_S = 1.466666666666666563;

} // namespace

// Derives the bike's suspension values from the setup factors and fractions over the model's
// ranges. It has to run again whenever those change, as both callers here do.
void suspension_values_update(SuspensionValues &v, const BikeModel &m)
{
    v.fork_compression = v.fork_compression_factor * m.fork_compression;
    v.fork_rebound = v.fork_rebound_factor * m.fork_rebound;
    v.fork_spring = lerp(m.fork_spring_min, m.fork_spring_max, v.fork_spring_fraction);
    v.fork_preload = lerp(m.fork_preload_min, m.fork_preload_max, v.fork_preload_fraction);
    v.fork_air_gap = lerp(m.fork_oil_min, m.fork_oil_max, v.fork_oil_fraction);
    v.shock_compression = v.shock_compression_factor * m.shock_compression;
    v.shock_rebound = v.shock_rebound_factor * m.shock_rebound;
    v.shock_spring = lerp(m.shock_spring_min, m.shock_spring_max, v.shock_spring_fraction);
    v.shock_preload = lerp(m.shock_preload_min, m.shock_preload_max, v.shock_preload_fraction);
}

void suspension_defaults(SuspensionValues &v, const BikeModel &m)
{
    // Factors of 1 and fractions of 0.5 are what damping_factor and fraction give for a setting of
    // 50. The defaults thus match a setup left at 50.
    v = SuspensionValues{};
    v.fork_compression_factor = 1.0f;
    v.fork_rebound_factor = 1.0f;
    v.fork_spring_fraction = 0.5f;
    v.fork_preload_fraction = 0.5f;
    v.fork_oil_fraction = 0.5f;
    v.shock_compression_factor = 1.0f;
    v.shock_rebound_factor = 1.0f;
    v.shock_spring_fraction = 0.5f;
    v.shock_preload_fraction = 0.5f;
    v.rider_yspring = 0.5f;
    v.rider_ydamping = 0.5f;
    v.rider_zspring = 0.5f;
    v.rider_zdamping = 0.5f;
    v.mass_distribution = 1.0f / 3.0f;
    suspension_values_update(v, m);
}

void setup_hand_over(const RiderSetup &s, const BikeModel &m, bool arcade_allowed,
                     AssistValues &assist, EngineState &engine, SuspensionValues &susp)
{
    auto num = [&](int id) { return s.numbers[id].value; };
    auto yes = [&](int id) { return s.choices[id].index == 1; };

    // Starts from the current assists, so fields not set here keep their values; assist_set then
    // installs the result.
    AssistValues a = assist;
    a.leveling = (float)num(SETUP_LEVELING);
    a.roll_damping = (float)num(SETUP_ROLL_DAMPING);
    a.roll_limit_angle = (float)(num(SETUP_ROLL_LIMIT_ANGLE) * DEG_TO_RAD);
    a.roll_limit_factor = (float)num(SETUP_ROLL_LIMIT_FACTOR);
    a.steering_damping = (float)num(SETUP_STEERING_DAMPING);
    a.steering_strength = (float)num(SETUP_STEERING_STRENGTH);
    a.max_steering_force = (float)num(SETUP_MAX_STEERING_FORCE);
    // Arcade needs both the setup choice and the caller's permission.
    a.arcade = yes(SETUP_ARCADE) && arcade_allowed;
    a.auto_dab = yes(SETUP_AUTO_DAB);
    a.auto_align = yes(SETUP_AUTO_ALIGN);
    a.direct_steering = (float)num(SETUP_DIRECT_STEERING);
    a.slow_damping_speed = (float)num(SETUP_SLOW_DAMPING_SPEED);
    a.slow_damping_factor = (float)num(SETUP_SLOW_DAMPING_FACTOR);
    a.land_damping_falloff = (float)num(SETUP_LAND_DAMPING_FALLOFF);
    a.land_damping_factor = (float)num(SETUP_LAND_DAMPING_FACTOR);
    a.full_lock_speed = (float)num(SETUP_FULL_LOCK_SPEED);
    a.restricted_lock_speed = (float)num(SETUP_RESTRICTED_LOCK_SPEED);
    a.restricted_lock_angle = (float)(num(SETUP_RESTRICTED_LOCK) * DEG_TO_RAD);
    a.max_dab_speed = (float)(num(SETUP_MAX_DAB_SPEED) * MPH_TO_FT_S);
    assist_set(assist, a);

    engine.front_antilock = yes(SETUP_FRONT_BRAKE);
    engine.rear_antilock = yes(SETUP_REAR_BRAKE);
    static const int wheelie_bits[3] = {0, WHEELIE_CUT_ENGINE | WHEELIE_FREE_FRONT, WHEELIE_FREE_FRONT};
    int w = s.choices[SETUP_STOP_WHEELIES].index;
    // An out-of-range index falls back to no wheelie bits.
    engine.wheelie_mode = wheelie_bits[w < 0 || w > 2 ? 0 : w];
    engine.auto_shift = yes(SETUP_AUTO_SHIFT);
    engine.auto_clutch_rpm = clampf_nan_low((float)num(SETUP_AUTO_CLUTCH_RPMS), 0.0f, 5000.0f);
    engine.front_brake_torque = clampf_nan_low((float)num(SETUP_BRAKE_TORQUE), 0.0f, 500.0f);
    engine.rear_brake_torque = clampf_nan_low((float)num(SETUP_REAR_BRAKE_TORQUE), 0.0f, 500.0f);

    susp.front_sprocket_adjustment = clampf_nan_low((float)num(SETUP_FRONT_SPROCKET), -2.0f, 2.0f);
    susp.rear_sprocket_adjustment = clampf_nan_low((float)num(SETUP_REAR_SPROCKET), -2.0f, 2.0f);
    // final_drive uses the clamped adjustments, so a stored adjustment of 5 acts as 2.
    engine.final_drive = setup_final_drive(m.front_sprocket, m.rear_sprocket, susp.front_sprocket_adjustment,
                                           susp.rear_sprocket_adjustment);
    susp.fork_compression_factor = damping_factor(num(SETUP_FORK_COMPRESSION));
    susp.fork_rebound_factor = damping_factor(num(SETUP_FORK_REBOUND));
    susp.fork_spring_fraction = fraction(num(SETUP_FORK_SPRING_RATE));
    susp.fork_preload_fraction = fraction(num(SETUP_FORK_PRELOAD));
    susp.fork_oil_fraction = fraction(num(SETUP_FORK_OIL_LEVEL));
    susp.shock_compression_factor = damping_factor(num(SETUP_SHOCK_COMPRESSION));
    susp.shock_rebound_factor = damping_factor(num(SETUP_SHOCK_REBOUND));
    susp.shock_spring_fraction = fraction(num(SETUP_SHOCK_SPRING_RATE));
    susp.shock_preload_fraction = fraction(num(SETUP_SHOCK_PRELOAD));
    susp.rider_yspring = fraction(num(SETUP_RIDER_YSPRING));
    susp.rider_zspring = fraction(num(SETUP_RIDER_ZSPRING));
    susp.rider_ydamping = fraction(num(SETUP_RIDER_YDAMPING));
    susp.rider_zdamping = fraction(num(SETUP_RIDER_ZDAMPING));
    // setup_apply hands mass_distribution to bike_set_mass_distribution.
    susp.mass_distribution = clampf_nan_low((float)num(SETUP_RIDER_MASS_DISTRIBUTION), 0.33f, 0.5f);
    suspension_values_update(susp, m);
}

bool setup_mechanic_ready(RiderSetup &s, float speed, double game_clock)
{
    // Changes go through only at 0.125 ft/s or below; a NaN speed also passes.
    if (!(speed > 0.125f))
        return true;
    // The message appears only when a refusal follows the previous one within 10 of clock, as with
    // refusals at 0 and 5. Every refusal restarts that window.
    if (game_clock - 10.0 < s.refused_at)
        message("Settings not applied.  Mechanic can't keep up error.");
    s.refused_at = game_clock;
    return false;
}

bool setup_apply(RiderSetup &s, BikeState &b, double game_clock, bool arcade_allowed)
{
    if (!setup_mechanic_ready(s, bike_speed(b), game_clock))
        return false;
    // Settings reach the bike only when it is nearly stopped. The mass distribution then follows
    // the suspension values just handed over.
    setup_hand_over(s, b.model, arcade_allowed, b.control.assist, b.engine, b.suspension);
    bike_set_mass_distribution(b, b.suspension.mass_distribution);
    return true;
}
