// The rider setup: key=value lines, stability presets, the written file and
// the values a bike receives.
#include "bike/catalogue.h"
#include "bike/controls.h"
#include "bike/engine.h"
#include "bike/setup.h"
#include "files/files.h"
#include "files/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

RiderSetup fresh()
{
    RiderSetup s;
    setup_defaults(s);
    return s;
}

int two_variants(const char *bike, char out[][SETUP_TEXTURE_NAME_SIZE], int max)
{
    int n = 0;
    for (const char *v : {"", "-blue"}) {
        if (n < max)
            std::snprintf(out[n++], SETUP_TEXTURE_NAME_SIZE, "@%s%s.png", bike, v);
    }
    return n;
}

// The texture lister installed here stays in force for every later setup call until it is cleared
// at the end of the test. EXPECT failures do not end the test early, so the reset always runs.
TEST(SetupLines, BikeChoiceAliasesAndTextureReset)
{
    setup_set_bike_texture_lister(two_variants);
    RiderSetup s = fresh();
    EXPECT_STREQ(setup_bike(s), "450sxf(2013)"); // first of the menu, not of the table
    // The trailing CR/LF is dropped, and the short id "yz250f" resolves to the catalogue name
    // "yz250f(2008)".
    EXPECT_TRUE(setup_line(s, "bike=yz250f\r\n"));
    EXPECT_STREQ(setup_bike(s), "yz250f(2008)");
    EXPECT_TRUE(setup_line(s, "bike_texture=@yz250f(2008)-blue.png"));
    EXPECT_EQ(s.textures[SETUP_BIKE_TEXTURE].index, 1);
    // An unknown bike still counts as a setup line and keeps the current bike, but the bike
    // texture choice falls back to index 0.
    EXPECT_TRUE(setup_line(s, "bike=nosuchbike"));
    EXPECT_STREQ(setup_bike(s), "yz250f(2008)");
    EXPECT_EQ(s.textures[SETUP_BIKE_TEXTURE].index, 0);
    EXPECT_STREQ(setup_texture(s, SETUP_BIKE_TEXTURE), "@yz250f(2008).png");
    // setup_set takes key and value separately and has the same effect. The texture list is
    // rebuilt for the new bike, so index 0 now names "@rs50kx.png".
    EXPECT_TRUE(setup_set(s, "bike", "rs50kx"));
    EXPECT_STREQ(setup_texture(s, SETUP_BIKE_TEXTURE), "@rs50kx.png");
    setup_set_bike_texture_lister(nullptr);
}

TEST(SetupLines, NumbersChoicesAndTexts)
{
    RiderSetup s = fresh();
    // The cases run in order on one setup, so each expectation depends on the one before. 150
    // clamps to 100, then "abc" and "nan" leave that 100 in place. -4 clamps to 0, and 12.5 is
    // kept as given. 0.1, -7 and inf clamp to 0.33, -2 and 60.
    struct Case {
        const char *line;
        int id;
        double value;
    } numbers[] = {
        {"leveling=150", SETUP_LEVELING, 100},   {"leveling=abc", SETUP_LEVELING, 100},
        {"leveling=nan", SETUP_LEVELING, 100},   {"leveling=-4", SETUP_LEVELING, 0},
        {"leveling=12.5\r\n", SETUP_LEVELING, 12.5},
        {"rider_mass_distribution=0.1", SETUP_RIDER_MASS_DISTRIBUTION, 0.33},
        {"front_sprocket_adjustment=-7", SETUP_FRONT_SPROCKET, -2},
        {"max_dab_speed=inf", SETUP_MAX_DAB_SPEED, 60},
        {"auto_clutch_rpms=2500", SETUP_AUTO_CLUTCH_RPMS, 2500},
    };
    for (const Case &c : numbers) {
        // setup_line returns true for a known key even when the value is out of range or
        // unreadable.
        EXPECT_TRUE(setup_line(s, c.line)) << c.line;
        EXPECT_DOUBLE_EQ(setup_number(s, c.id), c.value) << c.line;
    }
    // A text that matches no option leaves the previous index, which is why the lower-case line
    // still reads 2 and "arcade=" stays at 0.
    struct Choice {
        const char *line;
        int id, index;
    } choices[] = {
        {"stop_wheelies=Front Only", SETUP_STOP_WHEELIES, 2},
        {"stop_wheelies=front only", SETUP_STOP_WHEELIES, 2}, // exact, case-sensitive
        {"rear_brake=Antilock", SETUP_REAR_BRAKE, 1},
        {"arcade=No", SETUP_ARCADE, 0},
        {"arcade=", SETUP_ARCADE, 0},
    };
    for (const Choice &c : choices) {
        EXPECT_TRUE(setup_line(s, c.line)) << c.line;
        EXPECT_EQ(setup_choice(s, c.id), c.index) << c.line;
    }
    // An 80-character name is cut to SETUP_NAME_MAX characters rather than refused.
    EXPECT_TRUE(setup_line(s, ("name=" + std::string(80, 'x')).c_str()));
    EXPECT_EQ(std::strlen(s.name), (size_t)SETUP_NAME_MAX);
    // The number keeps only three characters, and the newline is not counted among them.
    EXPECT_TRUE(setup_line(s, "number=12345\n"));
    EXPECT_STREQ(s.number, "123");
    EXPECT_TRUE(setup_line(s, "name=Rider=One"));  // cut at the first "="
    EXPECT_STREQ(s.name, "Rider=One");

    EXPECT_FALSE(setup_line(s, "fov=90"));          // someone else's key
    EXPECT_FALSE(setup_line(s, "Leveling=5"));
    EXPECT_FALSE(setup_line(s, " leveling=5"));     // keys are not trimmed
    EXPECT_FALSE(setup_line(s, "leveling 5"));      // no "="
    EXPECT_DOUBLE_EQ(setup_number(s, SETUP_LEVELING), 12.5);
    // setup_config_read also refuses keys that are not setup keys.
    EXPECT_FALSE(setup_config_read("fov", "90"));
}

TEST(SetupLines, StabilityPresets)
{
    RiderSetup s = fresh();
    // One stability line sets all eleven assist values listed below at once.
    ASSERT_TRUE(setup_line(s, "stability=50"));
    struct Want {
        int id;
        double value;
    } at50[] = {
        {SETUP_ROLL_DAMPING, 65},        {SETUP_ROLL_LIMIT_ANGLE, 42.5}, {SETUP_ROLL_LIMIT_FACTOR, 21},
        {SETUP_SLOW_DAMPING_FACTOR, 1.75}, {SETUP_LAND_DAMPING_FALLOFF, 0.25}, {SETUP_LAND_DAMPING_FACTOR, 2},
        {SETUP_RESTRICTED_LOCK, 7.5},    {SETUP_DIRECT_STEERING, 1},     {SETUP_LEVELING, 20},
        {SETUP_MAX_STEERING_FORCE, 400}, {SETUP_SLOW_DAMPING_SPEED, 40},
    };
    // The key is streamed with a failure so that the failing assist can be identified.
    for (const Want &w : at50)
        EXPECT_NEAR(setup_number(s, w.id), w.value, 1e-5) << s.numbers[w.id].key;
    ASSERT_TRUE(setup_line(s, "stability=100"));
    EXPECT_EQ(setup_number(s, SETUP_DIRECT_STEERING), 0.0);
    EXPECT_EQ(setup_number(s, SETUP_RESTRICTED_LOCK), 5.0);
    ASSERT_TRUE(setup_line(s, "stability=0"));
    EXPECT_EQ(setup_number(s, SETUP_ROLL_LIMIT_ANGLE), 90.0);
    // Stability 250 becomes 100 before the preset is applied, so the assists get the 100 preset;
    // for example, roll damping is 80.
    ASSERT_TRUE(setup_line(s, "stability=250")); // clamped to 100 first
    EXPECT_EQ(setup_number(s, SETUP_STABILITY), 100.0);
    EXPECT_EQ(setup_number(s, SETUP_ROLL_DAMPING), 80.0);
}

// The process id in the name keeps parallel test runs from sharing a file in /tmp.
std::string temp_path(const char *name)
{
    return std::string("/tmp/quarrow_setup_test_") + std::to_string(getpid()) + "_" + name;
}

// Writes through the game's own file layer. If the open fails, the failure is recorded and the
// path is still returned, so the caller's later fopen fails at its ASSERT.
std::string write_setup(const RiderSetup &s, const char *name)
{
    std::string path = temp_path(name);
    FileHandle *f = file_open(path.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (!f)
        return path;
    setup_write(s, f);
    file_close(f);
    return path;
}

TEST(SetupFile, WrittenInOrderAndReadBackUnchanged)
{
    const char *tex[] = {"@gear_a.png", "@gear_b.png"};
    RiderSetup s = fresh();
    // Both setups need the same texture options; otherwise "@gear_b.png" would not resolve to
    // index 1 when read back.
    setup_set_texture_options(s, SETUP_RIDER_TEXTURE, tex, 2);
    // Individual assists that differ from any preset must survive the
    // stability line that comes first in the file.
    for (const char *line : {"bike=kx125", "name=Ann Example", "number=42", "rider_texture=@gear_b.png",
                             "stability=30", "roll_damping=33", "direct_steering=0.625", "stop_wheelies=Yes",
                             "auto_shift=No", "fork_spring_rate_adjustment=71", "rider_mass_distribution=0.47"})
        ASSERT_TRUE(setup_line(s, line)) << line;
    std::string path = write_setup(s, "a");

    RiderSetup r = fresh();
    setup_set_texture_options(r, SETUP_RIDER_TEXTURE, tex, 2);
    FILE *in = std::fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    // Every written line must fit in 512 bytes, or fgets would split it into two reads.
    char line[512];
    std::string keys;
    int lines = 0;
    while (std::fgets(line, sizeof line, in)) {
        EXPECT_TRUE(setup_line(r, line)) << line;
        // The key is the text before the first "=", collected in file order for the order checks
        // below.
        keys += std::string(line, std::strchr(line, '=') - line) + " ";
        lines++;
    }
    std::fclose(in);
    std::remove(path.c_str());
    // The 7 covers bike, name, number and the four textures. Each number and each choice then adds
    // one line.
    EXPECT_EQ(lines, 7 + SETUP_NUMBER_COUNT + SETUP_CHOICE_COUNT);
    EXPECT_EQ(keys.rfind("bike name number rider_texture head_texture bike_texture wheel_texture stability leveling ", 0), 0u);
    EXPECT_NE(keys.find("restricted_lock arcade front_brake"), std::string::npos);
    EXPECT_NE(keys.find("lean_indicator auto_clutch_rpms brake_torque"), std::string::npos);
    // 24 is the length of "rider_mass_distribution" plus its trailing space, so this key must be
    // the last one written.
    EXPECT_EQ(keys.substr(keys.size() - 24), "rider_mass_distribution ");

    EXPECT_STREQ(setup_bike(r), "kx125");
    EXPECT_STREQ(r.name, "Ann Example");
    EXPECT_STREQ(r.number, "42");
    EXPECT_EQ(r.textures[SETUP_RIDER_TEXTURE].index, 1);
    // The values travel as text, so a 1e-5 tolerance is allowed.
    for (int k = 0; k < SETUP_NUMBER_COUNT; k++)
        EXPECT_NEAR(r.numbers[k].value, s.numbers[k].value, 1e-5) << s.numbers[k].key;
    for (int k = 0; k < SETUP_CHOICE_COUNT; k++)
        EXPECT_EQ(r.choices[k].index, s.choices[k].index) << s.choices[k].key;
}

TEST(SetupFile, ReadsSetupLinesAndSkipsTheRest)
{
    std::string path = temp_path("b");
    FILE *out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("bike=cr125\r\n", out);
    std::fputs("no equals sign here\n", out);
    std::fputs("fov=90\n", out);
    std::fprintf(out, "name=%s\n", std::string(3000, 'n').c_str()); // longer than any setup line
    std::fputs("leveling=33\r\n", out);
    std::fputs("number=7", out);                                        // last line without a newline
    std::fclose(out);

    RiderSetup s = fresh();
    ASSERT_TRUE(setup_read_file(s, path.c_str()));
    std::remove(path.c_str());
    EXPECT_STREQ(setup_bike(s), "cr125");
    // The 3000-character name line is skipped whole rather than cut, so the default name remains.
    EXPECT_STREQ(s.name, "Joe Motocross");
    EXPECT_DOUBLE_EQ(setup_number(s, SETUP_LEVELING), 33.0);
    EXPECT_STREQ(s.number, "7");
    EXPECT_FALSE(setup_read_file(s, temp_path("missing").c_str()));
}

const BikeModel &model(const char *id)
{
    const BikeModel *m = bike_model_get(id);
    EXPECT_NE(m, nullptr) << id;
    return *m;
}

struct Received {
    AssistValues assist;
    EngineState engine;
    SuspensionValues susp;
};

// Each output is first filled from defaults and the model, so anything setup_hand_over leaves
// alone still shows the model's values. Arcade is allowed unless the caller says otherwise.
Received hand_over(const RiderSetup &s, const BikeModel &m, bool arcade_allowed = true)
{
    Received r;
    assist_defaults(r.assist);
    engine_init(r.engine, m.engine_inertia, m.front_sprocket, m.rear_sprocket);
    suspension_defaults(r.susp, m);
    setup_hand_over(s, m, arcade_allowed, r.assist, r.engine, r.susp);
    return r;
}

TEST(SetupHandOver, UnitsAndMechanicsAdjustments)
{
    const BikeModel &m = model("rs50yz"); // 12 / 55 sprockets
    RiderSetup s = fresh();
    Received r = hand_over(s, m);
    // Final drive is rear teeth over front teeth, 55 / 12.
    EXPECT_FLOAT_EQ(r.engine.final_drive, 55.0f / 12.0f);
    EXPECT_EQ(r.assist.direct_steering, 0.0f);              // stability 100
    // Angles are given in degrees and handed over in radians, at pi/180 per degree.
    EXPECT_NEAR(r.assist.restricted_lock_angle, 5 * 0.017453292f, 1e-6f);
    EXPECT_NEAR(r.assist.roll_limit_angle, 35 * 0.017453292f, 1e-6f);
    // Dab speed goes from mph to ft/s at 22/15 per mph.
    EXPECT_NEAR(r.assist.max_dab_speed, 20 * 1.4666666f, 1e-4f);
    EXPECT_TRUE(r.assist.arcade);
    EXPECT_TRUE(r.engine.front_antilock);
    EXPECT_FALSE(r.engine.rear_antilock);
    EXPECT_TRUE(r.engine.auto_shift);
    EXPECT_EQ(r.engine.wheelie_mode, 0);
    EXPECT_FLOAT_EQ(r.susp.fork_compression, m.fork_compression);
    // The default adjustment of 50 puts the spring midway between the model's minimum and maximum.
    EXPECT_FLOAT_EQ(r.susp.fork_spring, (m.fork_spring_min + m.fork_spring_max) / 2);
    EXPECT_FLOAT_EQ(r.susp.fork_air_gap, (m.fork_oil_min + m.fork_oil_max) / 2);

    EXPECT_FALSE(hand_over(s, m, false).assist.arcade); // the server forbids arcade physics

    for (const char *line : {"front_sprocket_adjustment=-2", "rear_sprocket_adjustment=-2",
                             "fork_compression_adjustment=0", "fork_rebound_adjustment=100",
                             "shock_spring_rate_adjustment=100", "fork_oil_level_adjustment=0",
                             "stop_wheelies=Yes", "max_dab_speed=60"})
        ASSERT_TRUE(setup_line(s, line));
    r = hand_over(s, m);
    // Both sprockets lose two teeth: 55 - 2 = 53 over 12 - 2 = 10.
    EXPECT_FLOAT_EQ(r.engine.final_drive, 5.3f); // 53 / 10
    // Compression adjustment 0 halves the model value, rebound 100 doubles it, spring 100 gives
    // the maximum and oil level 0 gives the minimum.
    EXPECT_FLOAT_EQ(r.susp.fork_compression, m.fork_compression / 2);
    EXPECT_FLOAT_EQ(r.susp.fork_rebound, m.fork_rebound * 2);
    EXPECT_FLOAT_EQ(r.susp.shock_spring, m.shock_spring_max);
    EXPECT_FLOAT_EQ(r.susp.fork_air_gap, m.fork_oil_min);
    // "Yes" sets both wheelie flags, while "Front Only" sets only the free-front flag.
    EXPECT_EQ(r.engine.wheelie_mode, WHEELIE_CUT_ENGINE | WHEELIE_FREE_FRONT);
    // 60 mph times 22/15 gives 88 ft/s.
    EXPECT_NEAR(r.assist.max_dab_speed, 88.0f, 1e-3f);
    ASSERT_TRUE(setup_line(s, "stop_wheelies=Front Only"));
    EXPECT_EQ(hand_over(s, m).engine.wheelie_mode, WHEELIE_FREE_FRONT);

    // A sprocket below 3 teeth counts as 3.
    EXPECT_FLOAT_EQ(setup_final_drive(2.0f, 40.0f, 0.0f, 0.0f), 40.0f / 3.0f);
    // The rear's single tooth is raised to 3, giving 3 / 13.
    EXPECT_FLOAT_EQ(setup_final_drive(13.0f, 1.0f, 0.0f, 0.0f), 3.0f / 13.0f);
}

TEST(SetupApply, MechanicRefusesAMovingBike)
{
    RiderSetup s = fresh();
    // The mechanic works on a bike moving at 0.1 but refuses one at 1.0.
    EXPECT_TRUE(setup_mechanic_ready(s, 0.1f, 5.0));
    // write_index counts the lines posted to the message ring, so "before" marks the starting
    // count.
    int before = message_ring().write_index;
    EXPECT_FALSE(setup_mechanic_ready(s, 1.0f, 5.0));  // first refusal: silent
    EXPECT_EQ(message_ring().write_index, before);
    EXPECT_FALSE(setup_mechanic_ready(s, 1.0f, 9.0));  // again within 10 s
    EXPECT_EQ(message_ring().write_index, before + 1);
    EXPECT_STREQ(message_ring().lines[before], "Settings not applied.  Mechanic can't keep up error.");
    EXPECT_FALSE(setup_mechanic_ready(s, 1.0f, 12.0));
    EXPECT_EQ(message_ring().write_index, before + 2);
    // Eighteen seconds after the last refusal, a refusal is silent again, just like the first one.
    EXPECT_FALSE(setup_mechanic_ready(s, 1.0f, 30.0)); // long after: silent again
    EXPECT_EQ(message_ring().write_index, before + 2);
}

} // namespace
