// The configuration file: every setting survives a write and a read, bad
// lines leave defaults, values are clamped and choices matched exactly.
#include "core/config.h"

#include "files/files.h"
#include "files/log.h"
#include "platform/platform.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Splits on '\n' only, so a '\r' before it stays in the line. A final line without a newline is
// still returned, and a trailing newline adds no empty last element.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// What the writer would put in the file for c, built in memory with no file involved.
std::string text_of(const Config &c) {
    std::string t;
    config_write_text(c, t);
    return t;
}

// Passes the length with the data, so bytes after an embedded NUL still reach the reader; the junk
// test depends on this.
void read_text(Config &c, const std::string &text) { config_read_text(c, text.data(), text.size()); }

// Defaults, then the given file text; returns what would be written back.
std::string after_reading(const std::string &text) {
    // Starting from defaults means any line the reader ignores shows up in the output as the
    // default value for that key.
    Config c;
    config_defaults(c);
    read_text(c, text);
    return text_of(c);
}

bool has_line(const std::string &text, const std::string &line) {
    // Compares whole lines, so "laps=5.000000" never matches a longer line that merely starts with
    // it.
    for (const std::string &l : lines_of(text))
        if (l == line)
            return true;
    return false;
}

// Empty fixture: every test builds its own Config, and nothing is shared between tests.
class ConfigTest : public ::testing::Test {};

// A configuration that differs from the defaults in every written line.
void change_everything(Config &c) {
    c.xres = 1024;
    c.yres = 768;
    c.draw_fps = 1;
    c.draw_time = 1;
    c.draw_ping = 0;
    c.spy = 1;
    c.track = intern("moonvalley");
    c.record.index = 1;
    c.skill.index = SKILL_EXPERT;
    c.minutes.value = 12;
    c.laps.value = 9;
    // Moves each gate slot on by one to three places, wrapping at its count, so neighbouring slots
    // get different choices.
    for (int i = 0; i < CONFIG_GATES; i++)
        c.gates[i].index = (c.gates[i].index + 1 + i % 3) % c.gates[i].count;
    c.ghost_fade_distance.value = 25;
    c.time_trial_abort.index = 0;
    // A failed ASSERT here returns only from this helper. "1024x768" is a valid choice only
    // because the caller lists TEST_MODES before calling.
    ASSERT_TRUE(choice_set_text(c.video_mode, "1024x768"));
    text_set(c.server_name, "race.quarrow.test");
    for (int i = 0; i < CONFIG_SERVER_HISTORY; i++)
        snprintf(c.server_history[i], CONFIG_SERVER_HISTORY_SIZE, "host%02d.test", i);
    c.ground_detail.value = 33;
    c.ground_texture_detail.value = 4;
    c.ground_texture_dim.index = 5;
    c.ground_mipmaps.index = 0;
    c.texture_compress.index = COMPRESS_ALWAYS;
    c.render_texture.index = RENDER_SHADERS_COPY;
    c.use_shader.index = 0;
    c.roost_density.value = 470;
    c.lens_flare.index = 0;
    c.reflections.index = 0;
    c.hide_rider.index = 1;
    c.rigid_camera.index = 1;
    c.model_detail.value = 61;
    c.model_texture_detail.value = 3;
    c.fov.value = 95;
    // 0.40625 is an exact binary fraction, and so are the axis ends below, so "%f" text such as
    // "0.406250" reads back to the identical float.
    c.first_person_height.value = 0.40625;
    c.first_person_angle.value = 12;
    c.third_person_height.value = 7;
    c.third_person_distance.value = 22;
    c.volume.value = 3;
    c.comp_volume.value = 6;
    c.playback_mode.index = PLAYBACK_RACE_AGAINST;
    c.billboard_optimize_lookahead = 3;
    c.message_lines = 9;
    c.demo_backups = 4;
    // Gives every binding a key name f1, f2 and so on. Two of them are then turned into axes
    // below.
    for (int i = 0; i < CONFIG_BINDINGS; i++) {
        ControlBinding &b = c.bindings[i];
        char name[32];
        snprintf(name, sizeof name, "f%d", i + 1);
        b.key_name = intern(name);
    }
    // Axes in both directions, as a capture records them.
    ControlBinding &throttle = c.bindings[BIND_THROTTLE];
    // With no key name the writer must use the axis form "(low,high)name" for this binding.
    throttle.key_name = nullptr;
    throttle.axis_name = intern("joystick-a-y");
    throttle.axis_low = 0.0625f;
    throttle.axis_high = 0.9375f;
    ControlBinding &brake = c.bindings[BIND_FRONT_BRAKE];
    brake.key_name = nullptr;
    // An axis name with '#', '.' and brackets checks that punctuation survives the round trip.
    brake.axis_name = intern("Pad#2.axis[3]");
    // Negative ends describe an axis that counts the other way. The reader must keep the sign and
    // the order of the two ends.
    brake.axis_low = -0.0625f;
    brake.axis_high = -0.9375f;
}

// Two 800x600 entries differ only in depth, so the list holds three distinct sizes. The all-zero
// entry ends the list.
const DisplayMode TEST_MODES[] = {
    {800, 600, 16, 60}, {800, 600, 32, 60}, {1024, 768, 32, 60}, {1920, 1080, 32, 60}, {0, 0, 0, 0}};

TEST_F(ConfigTest, EverySettingAndBindingSurvivesWriteAndRead) {
    Config a;
    config_defaults(a);
    // Modes are listed before any video mode is set or read, both here and for b, so "1024x768" is
    // a known choice on both sides.
    config_set_display_modes(a, TEST_MODES);
    std::string defaults = text_of(a);
    change_everything(a);
    std::string written = text_of(a);

    // Every line differs from every default line, so a key the reader
    // skipped would show up as a difference below.
    std::set<std::string> default_lines;
    // Collects the default lines so each changed line can be checked against them.
    for (const std::string &l : lines_of(defaults))
        default_lines.insert(l);
    for (const std::string &l : lines_of(written))
        EXPECT_EQ(0u, default_lines.count(l)) << l;

    Config b;
    config_defaults(b);
    config_set_display_modes(b, TEST_MODES);
    read_text(b, written);
    // A read followed by a write must reproduce the file byte for byte.
    EXPECT_EQ(written, text_of(b));
    // Names read from the file come from the shared string pool.
    EXPECT_EQ(a.bindings[BIND_THROTTLE].axis_name, b.bindings[BIND_THROTTLE].axis_name);
    EXPECT_EQ(a.bindings[BIND_PAUSE].key_name, b.bindings[BIND_PAUSE].key_name);
    EXPECT_EQ(a.track, b.track);
    EXPECT_FLOAT_EQ(-0.9375f, b.bindings[BIND_FRONT_BRAKE].axis_high);
}

TEST_F(ConfigTest, WrittenFileHasTheFixedOrder) {
    Config c;
    config_defaults(c);
    std::vector<std::string> lines = lines_of(text_of(c));
    std::vector<std::string> keys;
    for (const std::string &l : lines)
        keys.push_back(l.substr(0, l.find('=')));
    const char *expected_start[] = {"xres", "yres", "draw_fps", "draw_time", "draw_ping", "spy",
                                    "track", "record", "skill", "minutes", "laps", "slot00"};
    // The element count of the array is worked out from its byte size.
    for (size_t i = 0; i < sizeof expected_start / sizeof *expected_start; i++)
        EXPECT_EQ(expected_start[i], keys.at(i));
    // slot00 sits at index 11 and slot39 at 50, which makes forty gate slots. The server history
    // takes indices 55 to 70 (sixteen entries), and the twenty bindings take 96 to 115, for 116
    // lines in all.
    EXPECT_EQ("slot39", keys.at(50));
    EXPECT_EQ("ghost_fade_distance", keys.at(51));
    EXPECT_EQ("time_trial_abort", keys.at(52));
    EXPECT_EQ("video_mode", keys.at(53));
    EXPECT_EQ("server_name", keys.at(54));
    EXPECT_EQ("server_name_hist15", keys.at(70));
    EXPECT_EQ("ground_detail", keys.at(71));
    EXPECT_EQ("demo_backups", keys.at(95));
    EXPECT_EQ("throttle_key", keys.at(96));
    EXPECT_EQ("screenshot_key", keys.back());
    EXPECT_EQ(116u, keys.size());
    // Keys are written with a "(k)" prefix. The backslash key on the rewind line is written raw,
    // with no escaping.
    EXPECT_EQ("throttle_key=(k)x", lines.at(96));
    EXPECT_EQ("dab_key=(k)right ctrl", lines.at(104));
    EXPECT_EQ("rewind_key=(k)\\", lines.at(110));
}

TEST_F(ConfigTest, StartValuesAreTheCompatibilityPreset) {
    Config c;
    config_defaults(c);
    // The defaults alone must already equal the Compatibility preset.
    EXPECT_EQ(PRESET_COMPATIBILITY, config_matching_preset(c));
    std::string t = text_of(c);
    // Sliders are written with "%f", six decimals. Integers and choice texts are written plain.
    for (const char *line : {"ground_detail=70.000000", "ground_texture_dim=64x64", "texture_compress=No",
                             "render_texture=Software", "roost_density=1000.000000", "server_name=localhost",
                             "track=rabbithill", "slot17=Robot", "slot19=Human", "slot23=Empty",
                             "message_lines=5", "billboard_optimize_lookahead=8", "draw_ping=1"})
        EXPECT_TRUE(has_line(t, line)) << line;
    // The menu's own default differs from the start preset.
    EXPECT_DOUBLE_EQ(10, c.roost_density.step);

    // Each preset must be recognised right after it is applied. The loop leaves c holding the last
    // preset.
    for (int p = 0; p < PRESET_COUNT; p++) {
        config_apply_preset(c, p);
        EXPECT_EQ(p, config_matching_preset(c)) << preset_name(p);
    }
    // A roost density that no preset holds makes the match -1, which is named "Custom".
    c.roost_density.value = 990;
    EXPECT_EQ(-1, config_matching_preset(c));
    EXPECT_STREQ("Custom", preset_name(-1));
}

// Lines read into the defaults, and a line the writer must then produce.
struct LineCase {
    const char *input;
    const char *expected;
};

TEST_F(ConfigTest, ValuesAreClampedMatchedExactlyOrLeftAlone) {
    // 200 characters is more than a server name may hold, so the reader must cut it down.
    std::string long_name(200, 'n');
    // Two history lines one character apart: 126 characters is kept, while 127 is dropped entirely
    // rather than cut down.
    std::string hist126 = "server_name_hist03=" + std::string(126, 'h');
    std::string hist127 = "server_name_hist04=" + std::string(127, 'h');
    // Worked cases: "laps=500" clamps to the top, 50, and "laps=inf" does too. "nan" and "abc"
    // leave the default 5. " 7.5xyz" reads the number it starts with. "xres=99999999999" overflows
    // and leaves 640. A trailing space breaks an exact choice match, while CR and LF are stripped.
    // "slot40" is not a slot at all.
    const LineCase cases[] = {
        // sliders: clamped, "%f" prefix, or unchanged
        {"laps=500\n", "laps=50.000000"},
        {"fov=5\n", "fov=10.000000"},
        {"laps=abc\n", "laps=5.000000"},
        {"laps=nan\n", "laps=5.000000"},
        {"laps=inf\n", "laps=50.000000"},
        {"laps=-3\n", "laps=0.000000"},
        {"laps= 7.5xyz\r\n", "laps=7.500000"},
        {"laps=7=8\n", "laps=7.000000"},
        {"first_person_height=0.5\n", "first_person_height=0.500000"},
        {"third_person_distance=1\n", "third_person_distance=5.000000"},
        // choices: exact and case-sensitive; CR/LF removed, nothing else
        {"record=yes\n", "record=No"},
        {"record=Yes\n", "record=Yes"},
        {"record=Yes\r\r\n", "record=Yes"},
        {"record=Yes \n", "record=No"},
        {"skill=Expert", "skill=Expert"},
        {"ground_texture_dim=1024x1024\n", "ground_texture_dim=1024x1024"},
        {"slot05=Robot (4 stroke)\n", "slot05=Robot (4 stroke)"},
        {"slot5=Robot\n", "slot05=Empty"},
        {"slot40=Human\n", "slot39=Empty"},
        {"video_mode=Windowed\n", "video_mode=Windowed"},
        {"video_mode=1x1\n", "video_mode=Default Fullscreen"},
        // integers
        {"xres=800abc\n", "xres=800"},
        {"xres=abc\n", "xres=640"},
        {"xres=-5\n", "xres=640"},
        {"xres=99999999999\n", "xres=640"},
        {"draw_fps=-1\n", "draw_fps=-1"},
        {"message_lines=5000\n", "message_lines=1000"},
        {"demo_backups=3\n", "demo_backups=3"},
        // texts
        {"track=hilltop\n", "track=hilltop"},
        {"server_name=\n", "server_name="},
        // keys are compared whole and untrimmed
        {" laps=7\n", "laps=5.000000"},
        {"laps =7\n", "laps=5.000000"},
        {"LAPS=7\n", "laps=5.000000"},
        // use_fbo picks a method but is never written
        {"use_fbo=No\n", "render_texture=Hardware/Copy"},
        {"use_fbo=Yes\n", "render_texture=Hardware/Direct"},
        {"use_fbo=no\n", "render_texture=Software"},
        {"use_fbo=No\nrender_texture=Shaders/Copy\n", "render_texture=Shaders/Copy"},
        {"render_texture=Shaders/Copy\nuse_fbo=No\n", "render_texture=Hardware/Copy"},
        // a later line wins
        {"laps=3\nlaps=4\n", "laps=4.000000"},
    };
    // Each case starts again from defaults via after_reading, so no case affects the next.
    for (const LineCase &k : cases) {
        std::string out = after_reading(k.input);
        EXPECT_TRUE(has_line(out, k.expected)) << "input: " << k.input << "\nwanted: " << k.expected;
        // use_fbo is only ever read. It must never appear among the written lines.
        EXPECT_EQ(std::string::npos, out.find("use_fbo")) << k.input;
    }

    Config c;
    config_defaults(c);
    read_text(c, "server_name=" + long_name + "\n" + hist126 + "\n" + hist127 + "\n");
    // Unlike a history entry, an over-long server name is kept up to CONFIG_SERVER_NAME_MAX
    // characters.
    EXPECT_EQ(std::string(CONFIG_SERVER_NAME_MAX, 'n'), c.server_name.text);
    EXPECT_EQ(std::string(126, 'h'), c.server_history[3]);
    // The 127-character entry was rejected, so this slot reads as empty.
    EXPECT_STREQ("", c.server_history[4]);
}

TEST_F(ConfigTest, UnknownAndMalformedLinesLeaveDefaults) {
    std::string defaults = after_reading("");
    // Each line fails in its own way: no '=', an empty key, a near-miss name, a slot or history
    // index out of range, a key followed by a NUL byte, or an empty value.
    static const char junk[] =
        "no equals sign here\n"
        "=Yes\n"
        "unknown_key=1\n"
        "ground_texture_distance=12\n"
        "slotmachine=Robot\n"
        "server_name_hist16=far\n"
        "server_name_histXY=far\n"
        "throttle_keys=q\n"
        "laps\n"
        "\n"
        "\r\n"
        "\0fov=20\n"
        "record=\n"
        "fov=\n";
    // sizeof junk - 1 drops only the literal's own terminator and keeps the embedded NUL, so the
    // reader sees "\0fov=20" and must not treat it as fov.
    EXPECT_EQ(defaults, after_reading(std::string(junk, sizeof junk - 1)));
}

TEST_F(ConfigTest, OverlongLinesKeepTheirHeadAndDropTheirTail) {
    // The tail of an over-long line must not be read as a line of its own.
    std::string line = "server_name=" + std::string(CONFIG_LINE_SIZE * 2, 'a') + "laps=9\nfov=20\n";
    Config c;
    config_defaults(c);
    read_text(c, line);
    EXPECT_EQ(std::string(CONFIG_SERVER_NAME_MAX, 'a'), c.server_name.text);
    EXPECT_DOUBLE_EQ(5, c.laps.value);
    EXPECT_DOUBLE_EQ(20, c.fov.value);

    // A last line without a newline still counts.
    config_defaults(c);
    // There is no newline at all, so the reader has to handle end of data as the end of a line.
    read_text(c, "fov=30");
    EXPECT_DOUBLE_EQ(30, c.fov.value);
}

// One value for the throttle binding and the names and axis range it should leave behind.
struct BindingCase {
    const char *value;
    const char *key_name;  // nullptr: none
    const char *axis_name; // nullptr: none
    float low, high;
};

TEST_F(ConfigTest, BindingValues) {
    // "(k)" is stripped once and leading spaces are skipped. A range is accepted only when it
    // holds two distinct, finite numbers and a closing parenthesis; otherwise the whole value is a
    // key name. An empty value leaves both names null and the range at 0 to 1.
    const BindingCase cases[] = {
        {"x", "x", nullptr, 0, 1},
        {"(k)x", "x", nullptr, 0, 1},
        {"  (k)right ctrl", "right ctrl", nullptr, 0, 1},
        {"(k)(k)x", "(k)x", nullptr, 0, 1},
        {"(0.062500,0.937500)joystick-a-y", nullptr, "joystick-a-y", 0.0625f, 0.9375f},
        {" (-0.0625,-0.9375)Pad axis 2", nullptr, "Pad axis 2", -0.0625f, -0.9375f},
        {"(0.1,0.9)", nullptr, nullptr, 0.1f, 0.9f},
        // Not a range: read as a key name.
        {"(abc)foo", "(abc)foo", nullptr, 0, 1},
        {"(0.5,0.5)joy", "(0.5,0.5)joy", nullptr, 0, 1},
        {"(nan,1)joy", "(nan,1)joy", nullptr, 0, 1},
        {"(0.1,0.9", "(0.1,0.9", nullptr, 0, 1},
        {"", nullptr, nullptr, 0, 1},
        {"(k)", nullptr, nullptr, 0, 1},
    };
    for (const BindingCase &k : cases) {
        Config c;
        config_defaults(c);
        ControlBinding &b = c.bindings[BIND_THROTTLE];
        // Seeds the resolved fields with non-default values, so the checks below show that reading
        // resets them.
        b.key_code = 77;
        b.axis = 3;
        b.value = 1;
        std::string line = std::string("throttle_key=") + k.value + "\r\n";
        // Reads a single line, ending in CR LF, without going through the whole-text reader.
        config_read_line(c, line.c_str());
        if (k.key_name)
            EXPECT_STREQ(k.key_name, b.key_name) << k.value;
        else
            EXPECT_EQ(nullptr, b.key_name) << k.value;
        if (k.axis_name)
            EXPECT_STREQ(k.axis_name, b.axis_name) << k.value;
        else
            EXPECT_EQ(nullptr, b.axis_name) << k.value;
        EXPECT_FLOAT_EQ(k.low, b.axis_low) << k.value;
        EXPECT_FLOAT_EQ(k.high, b.axis_high) << k.value;
        // Reading forgets what was resolved for the old binding.
        EXPECT_EQ(KEY_NONE, b.key_code);
        EXPECT_EQ(-1, b.axis);
        EXPECT_EQ(0.0f, b.value);
    }
}

TEST_F(ConfigTest, UnboundBindingIsNotWrittenAndComesBackAsDefault) {
    Config c;
    config_defaults(c);
    // An empty value unbinds the throttle. A range with no name leaves the clutch with neither a
    // key nor an axis.
    config_read_line(c, "throttle_key=");
    config_read_line(c, "clutch_key=(0.1,0.9)");
    std::string t = text_of(c);
    // Unbound bindings are left out of the file. The next read therefore keeps the defaults, "x"
    // for throttle and "z" for clutch.
    EXPECT_EQ(std::string::npos, t.find("throttle_key"));
    EXPECT_EQ(std::string::npos, t.find("clutch_key"));
    Config next;
    config_defaults(next);
    read_text(next, t);
    EXPECT_STREQ("x", next.bindings[BIND_THROTTLE].key_name);
    EXPECT_STREQ("z", next.bindings[BIND_CLUTCH].key_name);
}

TEST_F(ConfigTest, BindingsResolveAgainstTheWindow) {
    PlatformWindow *w = window_create("Quarrow", 640, 480, 16, 0, 16, 0, 0);
    ASSERT_NE(nullptr, w);
    // Adds an input device named "Pad", so "Pad.axis[1]" and "Pad button 3" have something to
    // resolve against.
    int pad = window_add_device(w, "Pad", 2, 4, false, -1);
    ASSERT_GE(pad, 0);
    Config c;
    config_defaults(c);
    // Axis 1 resolves. Axis 7 on the pause binding below does not, so that binding keeps axis -1.
    config_read_line(c, "throttle_key=(0.062500,0.937500)Pad.axis[1]");
    config_read_line(c, "clutch_key=(k)Pad button 3");
    config_read_line(c, "step_key=nosuchkey");
    config_read_line(c, "pause_key=(0,1)Pad.axis[7]");
    config_resolve_bindings(c, w);
    const ControlBinding *b = c.bindings;
    // An axis binding gets no key code. Bindings left at their defaults, front brake and dab,
    // still resolve to scan codes.
    EXPECT_EQ(KEY_NONE, b[BIND_THROTTLE].key_code);
    EXPECT_GE(b[BIND_THROTTLE].axis, 0);
    EXPECT_EQ(KEY_SCAN_BASE + 0x2e, b[BIND_FRONT_BRAKE].key_code);
    EXPECT_EQ(KEY_SCAN_BASE + 0x11d, b[BIND_DAB].key_code);
    EXPECT_NE(KEY_NONE, b[BIND_CLUTCH].key_code);
    EXPECT_EQ(key_code(w, "Pad button 3"), b[BIND_CLUTCH].key_code);
    EXPECT_EQ(KEY_NONE, b[BIND_STEP].key_code);
    EXPECT_EQ(-1, b[BIND_PAUSE].axis);
    // Resolving again reuses the handle rather than opening a second one.
    config_resolve_bindings(c, w);
    // Two resolves leave a single open axis on the pad.
    EXPECT_EQ(1, w->devices[pad].open_axes);
    // Releasing closes the handle and marks the binding unresolved again with axis -1.
    config_release_bindings(c, w);
    EXPECT_EQ(0, w->devices[pad].open_axes);
    EXPECT_EQ(-1, b[BIND_THROTTLE].axis);
    // The window is gone before the value checks, which use only the binding's range.
    window_destroy(w);

    struct Case {
        float low, high;
        int raw;
        float value;
    } values[] = {
        {0.0625f, 0.9375f, 0, 0},       {0.0625f, 0.9375f, 16384, 0.5f},   {0.0625f, 0.9375f, 32767, 1},
        {0.0625f, 0.9375f, -32767, 0},  {-0.0625f, -0.9375f, -16384, 0.5f}, {-0.0625f, -0.9375f, 16384, 0},
        {0.5f, 0.5f, 16384, 0},
    };
    // Value-initialised, so only the two range ends set in the loop differ from zero.
    ControlBinding axis{};
    for (const Case &k : values) {
        axis.axis_low = k.low;
        axis.axis_high = k.high;
        EXPECT_FLOAT_EQ(k.value, binding_axis_value(axis, k.raw)) << k.low << " " << k.raw;
    }
}

// The rider setup's lines pass through the hook before the own keys; ctx
// collects the lines offered.
bool take_setup_line(void *ctx, const char *key, const char *value) {
    ((std::vector<std::string> *)ctx)->push_back(std::string(key) + "|" + value);
    // Returning true claims the line, and the reader then skips its own handling of that key.
    return strcmp(key, "name") == 0 || strcmp(key, "laps") == 0;
}

TEST_F(ConfigTest, SetupLinesAreOfferedToTheHookFirst) {
    std::vector<std::string> hooked;
    Config c;
    config_defaults(c);
    // The third member is the writer hook, left null because nothing is written here.
    config_set_setup_hooks(c, ConfigSetupHooks{&hooked, take_setup_line, nullptr});
    // The CR is stripped before the hook sees the value. "no equals" is never offered. "fov" is
    // offered, refused by the hook, and then applied by the reader.
    read_text(c, "name=Joe Motocross\r\nlaps=9\nfov=20\nno equals\n");
    EXPECT_EQ((std::vector<std::string>{"name|Joe Motocross", "laps|9", "fov|20"}), hooked);
    EXPECT_DOUBLE_EQ(5, c.laps.value); // taken by the hook
    EXPECT_DOUBLE_EQ(20, c.fov.value);
}

TEST_F(ConfigTest, DerivedGraphicsValues) {
    struct Case {
        double model_detail, lod_scale, lod_bias;
    } lod[] = {{100, 0, 0}, {50, 1, 0}, {20, 4.096, 25}, {0, 8, 50}, {10, 5.832, 50}};
    Config c;
    config_defaults(c);
    for (const Case &k : lod) {
        c.model_detail.value = k.model_detail;
        GraphicsDerived d = config_derive(c);
        EXPECT_NEAR(k.lod_scale, d.lod_scale, 1e-12) << k.model_detail;
        EXPECT_NEAR(k.lod_bias, d.lod_bias, 1e-12) << k.model_detail;
    }

    config_defaults(c); // Compatibility
    GraphicsDerived d = config_derive(c);
    // With ground_detail at 70 the terrain detail is 0.125 / 70. A ground detail of 0 below gives
    // infinity.
    EXPECT_DOUBLE_EQ(0.125 / 70, d.terrain_detail);
    EXPECT_EQ(1, d.ground_texture_reduction);
    EXPECT_EQ(64, d.ground_texture_size);
    EXPECT_EQ(1, d.model_texture_reduction);
    EXPECT_EQ(COMPRESS_NO, d.texture_compression);
    EXPECT_EQ(1000, d.roost_frequency);
    EXPECT_TRUE(d.reflections);

    // A roost density of 255.9 gives a frequency of 255, so the fraction is cut off, not rounded.
    read_text(c, "ground_detail=0\nground_texture_detail=0.5\nground_texture_dim=1024x1024\n"
                 "model_texture_detail=10\nroost_density=255.9\nreflections=No\ntexture_compress=Always\n");
    d = config_derive(c);
    EXPECT_TRUE(std::isinf(d.terrain_detail));
    EXPECT_EQ(9, d.ground_texture_reduction);
    EXPECT_EQ(1024, d.ground_texture_size);
    EXPECT_EQ(0, d.model_texture_reduction);
    EXPECT_EQ(COMPRESS_ALWAYS, d.texture_compression);
    EXPECT_EQ(255, d.roost_frequency);
    EXPECT_FALSE(d.reflections);
}

TEST_F(ConfigTest, TrackListAndDisplayModes) {
    static const char *const folders[] = {"alpine", "rabbithill", "zigzag"};
    static const char *const names[] = {"Alpine Run", "Rabbit Hill", "Zig Zag"};
    Config c;
    config_defaults(c);
    // Before any track list is set, the folder comes straight from the track text.
    EXPECT_STREQ("rabbithill", config_track_folder(c));
    // A track read before the list exists is matched once the list arrives, which selects index 2.
    config_read_line(c, "track=zigzag");
    config_set_track_list(c, folders, names, 3);
    EXPECT_EQ(2, c.track_choice.index);
    EXPECT_STREQ("Zig Zag", choice_text(c.track_choice));
    // An unknown folder returns false and keeps the current choice.
    EXPECT_FALSE(config_select_track(c, "nowhere"));
    EXPECT_EQ(2, c.track_choice.index);
    EXPECT_TRUE(config_select_track(c, "alpine"));
    // The menu moves the choice; the file names the folder under it.
    c.track_choice.index = 1;
    EXPECT_TRUE(has_line(text_of(c), "track=rabbithill"));

    // A saved track that is gone leaves the first entry selected, and that
    // entry is what the file names next.
    Config d;
    config_defaults(d);
    config_read_line(d, "track=gone");
    config_set_track_list(d, folders, names, 3);
    EXPECT_EQ(0, d.track_choice.index);
    EXPECT_TRUE(has_line(text_of(d), "track=alpine"));

    // The default track names the stock folder by its last part.
    static const char *const stock[] = {"tracks/practice", "tracks/rabbithill", "tracks/rabbithill2"};
    Config e;
    config_defaults(e);
    config_set_track_list(e, stock, names, 3);
    EXPECT_EQ(1, e.track_choice.index);
    EXPECT_TRUE(has_line(text_of(e), "track=tracks/rabbithill"));

    // Display modes: one entry per distinct size, after the two fixed ones.
    config_set_display_modes(c, TEST_MODES);
    // Three distinct sizes follow the two fixed entries, so the first mode sits at index 2 and the
    // last at 4.
    ASSERT_EQ(VIDEO_FIRST_MODE + 3, c.video_mode.count);
    EXPECT_STREQ("800x600", c.video_mode.choices[2]);
    EXPECT_STREQ("1920x1080", c.video_mode.choices[4]);
    config_read_line(c, "video_mode=1920x1080");
    int w = -1, h = -1;
    config_video_mode_size(c, c.video_mode.index, &w, &h);
    EXPECT_EQ(1920, w);
    EXPECT_EQ(1080, h);
    // The windowed entry has no size and reports a width of 0.
    config_video_mode_size(c, VIDEO_WINDOWED, &w, &h);
    EXPECT_EQ(0, w);
    // A mode read before the modes were listed is chosen once they are.
    Config early;
    config_defaults(early);
    const DisplayMode none[] = {{0, 0, 0, 0}};
    config_set_display_modes(early, none);
    // The size is not listed yet, so the index stays at fullscreen. The text is remembered and
    // chosen once TEST_MODES arrives.
    config_read_line(early, "video_mode=1024x768");
    EXPECT_EQ(VIDEO_DEFAULT_FULLSCREEN, early.video_mode.index);
    config_set_display_modes(early, TEST_MODES);
    EXPECT_STREQ("1024x768", choice_text(early.video_mode));
    // A mode list without the chosen size falls back to the full screen entry.
    const DisplayMode fewer[] = {{800, 600, 32, 60}, {0, 0, 0, 0}};
    // 1920x1080 is no longer offered, so the choice falls back to fullscreen.
    config_set_display_modes(c, fewer);
    EXPECT_EQ(VIDEO_DEFAULT_FULLSCREEN, c.video_mode.index);
    config_set_display_modes(c, TEST_MODES);
}

// Through the file layer: a missing file leaves the defaults, a written one
// carries the setup lines after "time_trial_abort".
void write_setup_lines(void *, FileHandle *f) { file_puts(f, "name=Joe\nnumber=42\n"); }

TEST_F(ConfigTest, FileWriteAndRead) {
    // mkdtemp replaces the XXXXXX in place, which is why the template is a writable array.
    char folder[] = "/tmp/quarrow-config-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    std::string path = std::string(folder) + "/config";

    Config c;
    config_defaults(c);
    std::string defaults = text_of(c);
    // A missing file returns false and leaves every setting at its default.
    EXPECT_FALSE(config_read(c, path.c_str()));
    EXPECT_EQ(defaults, text_of(c));

    std::vector<std::string> hooked;
    config_set_setup_hooks(c, ConfigSetupHooks{&hooked, take_setup_line, write_setup_lines});
    c.demo_backups = 3;
    ASSERT_TRUE(config_write(c, path.c_str()));

    std::string bytes = read_file(path);
    ASSERT_FALSE(bytes.empty());
    std::vector<std::string> lines = lines_of(bytes);
    ASSERT_GT(lines.size(), 55u);
    // The hook's two setup lines come right after time_trial_abort at index 52, which pushes
    // video_mode from 53 to 55.
    EXPECT_EQ("time_trial_abort=Yes", lines[52]);
    EXPECT_EQ("name=Joe", lines[53]);
    EXPECT_EQ("number=42", lines[54]);
    EXPECT_EQ("video_mode=Default Fullscreen", lines[55]);
    // The writer ends lines with LF alone.
    EXPECT_EQ(std::string::npos, bytes.find('\r'));

    Config back;
    config_defaults(back);
    // Sharing the hooks means the read feeds hooked. The hook also claims "laps", but laps is the
    // default on both sides, so the texts still match.
    config_set_setup_hooks(back, c.setup_hooks);
    ASSERT_TRUE(config_read(back, path.c_str()));
    EXPECT_EQ(3, back.demo_backups);
    EXPECT_EQ(text_of(c), text_of(back));
    EXPECT_EQ("name|Joe", hooked.at(53));

    // A file that cannot be created (its folder is a file) is not written.
    std::string blocked = path + "/config";
    EXPECT_FALSE(config_write(c, blocked.c_str()));

    unlink(path.c_str());
    rmdir(folder);
}

// A file that is there but cannot be read is told from a missing one, and
// leaves every setting alone; a write that cannot finish leaves the old file
// whole and no temporary beside it.
TEST_F(ConfigTest, UnreadableAndUnwritableFiles) {
    char folder[] = "/tmp/quarrow-config-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    std::string dir = std::string(folder) + "/config";
    // A folder where the file should be makes that path exist but unreadable.
    ASSERT_EQ(0, mkdir(dir.c_str(), 0755)); // a folder where the file should be

    Config c;
    config_defaults(c);
    std::string defaults = text_of(c);
    char why[CONFIG_WHY_SIZE];
    struct Case {
        std::string name;
        ConfigReadStatus expected;
    } cases[] = {
        {std::string(folder) + "/none", ConfigMissing},
        {dir, ConfigUnreadable},
        {dir + "/below", ConfigMissing},
        {std::string(folder) + "/loop", ConfigUnreadable},
    };
    // The link points to its own name, so opening it loops. That counts as unreadable, not
    // missing.
    ASSERT_EQ(0, symlink("loop", cases[3].name.c_str()));
    for (const Case &k : cases) {
        EXPECT_EQ(k.expected, config_read_file(c, k.name.c_str(), why, sizeof why)) << k.name;
        // why is never cleared between cases, so the reader must set why[0] on every path: to text
        // for unreadable files and to 0 otherwise.
        EXPECT_EQ(k.expected == ConfigUnreadable, why[0] != 0) << k.name << ": " << why;
        EXPECT_EQ(defaults, text_of(c)) << k.name;
    }

    // The old file stays whole when the new one cannot be put in its place.
    std::string path = std::string(folder) + "/kept";
    // A folder named "<path>.part" blocks the temporary file the writer creates before putting it
    // in place of the old file.
    ASSERT_EQ(0, mkdir((path + ".part").c_str(), 0755)); // the temporary cannot be made
    {
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fputs("name=Kept\n", f);
        fclose(f);
    }
    c.demo_backups = 5;
    EXPECT_FALSE(config_write(c, path.c_str(), why, sizeof why));
    EXPECT_NE(0, why[0]);
    // The failed write must leave the old bytes exactly as they were.
    EXPECT_EQ("name=Kept\n", read_file(path));
    rmdir((path + ".part").c_str());
    ASSERT_TRUE(config_write(c, path.c_str(), why, sizeof why));
    EXPECT_NE(std::string::npos, read_file(path).find("demo_backups=5\n"));
    // After a successful write, no ".part" file is left behind.
    EXPECT_NE(0, access((path + ".part").c_str(), F_OK));

    unlink(path.c_str());
    unlink(cases[3].name.c_str());
    rmdir(dir.c_str());
    rmdir(folder);
}

} // namespace
