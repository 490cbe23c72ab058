// The command line: value forms, "--", errors with their messages, clamps.
#include "core/cmdline.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

// The options after one parse, kept with cmdline_parse's return value.
struct Parsed {
    CommandLine c;
    int result; // -1 = go on, else exit code
};

// Puts a program name in argv[0] and fills the defaults first, so options not given keep their
// default values.
Parsed parse(std::initializer_list<const char *> args) {
    std::vector<const char *> argv{"quarrow"};
    argv.insert(argv.end(), args.begin(), args.end());
    Parsed p;
    cmdline_defaults(p.c);
    p.result = cmdline_parse(p.c, (int)argv.size(), argv.data());
    return p;
}

// Both forms, "--opt=value" and "--opt value", give the same fields, and an empty messages string
// means no warning was written.
TEST(Cmdline, ValuesWithAndWithoutEqualsAreTheSame) {
    Parsed a = parse({"--lod-bias=0.5", "--track", "rabbithill", "--erode=0.5", "--telemetry", "ride.csv"});
    Parsed b = parse({"--lod-bias", "0.5", "--track=rabbithill", "--erode", "0.5", "--telemetry=ride.csv"});
    for (const Parsed *p : {&a, &b}) {
        EXPECT_EQ(p->result, -1);
        EXPECT_TRUE(p->c.has_lod_bias);
        EXPECT_FLOAT_EQ(p->c.lod_bias, 0.5f);
        EXPECT_STREQ(p->c.track, "rabbithill");
        EXPECT_FLOAT_EQ(p->c.erode, 0.5f); // the fraction is kept
        EXPECT_STREQ(p->c.telemetry, "ride.csv");
        EXPECT_STREQ(p->c.messages, "");
    }
}

// Each case is a fresh parse: a missing, non-numeric, nan or empty value, a chase centre with two
// parts, an unknown option (a longer name that starts with a known one, and a lone "-"), and a
// second file.
TEST(Cmdline, ErrorsStopWithTheirMessageAndExitCodeOne) {
    struct Case {
        std::initializer_list<const char *> args;
        const char *message;
    } cases[] = {
        {{"--lod-bias"}, "Bad arg for --lod-bias\n"},
        {{"--lock-fps", "fast"}, "Bad arg for --lock-fps\n"},
        {{"--erode=nan"}, "Bad arg for --erode\n"},
        {{"--telemetry"}, "Bad arg for --telemetry\n"},
        {{"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
        {{"--texture-detail="}, "Bad arg for --texture-detail\n"},
        {{"-x"}, "bad option '-x'\n"},
        {{"--lock-fpsx=3"}, "bad option '--lock-fpsx=3'\n"},
        {{"-"}, "bad option '-'\n"},
        {{"one.kzdemo", "two.kzdemo"}, "Too many files!\n"},
    };
    for (const Case &k : cases) {
        Parsed p = parse(k.args);
        EXPECT_EQ(p.result, 1) << k.message;
        EXPECT_STREQ(p.c.messages, k.message);
    }
}

TEST(Cmdline, DoubleDashMakesDashNamesFiles) {
    Parsed p = parse({"--debug", "--", "-x.kzdemo"});
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(p.c.debug_level, 1);
    EXPECT_STREQ(p.c.demo_file, "-x.kzdemo");
    // Options after "--" are files too, so a second one is too many.
    Parsed q = parse({"--", "--debug", "a.kzdemo"});
    EXPECT_EQ(q.result, 1);
    EXPECT_EQ(q.c.debug_level, 0);
    // "--" as the value of an option is its value, not the end of options.
    Parsed r = parse({"--password", "--", "-y"});
    // The password option takes "--" as its value, so "-y" is then read as an option and rejected.
    EXPECT_EQ(r.result, 1);
    EXPECT_STREQ(r.c.password, "--");
}

// Values out of range are clamped, not rejected: texture detail 9 becomes 4, erode -3 becomes 0,
// fake loss 250 becomes 100 and lod scale 0 becomes 1e-6.
TEST(Cmdline, ClampsAndConversions) {
    Parsed p = parse({"--texture-detail", "9", "--fake-lag", "5000", "--erode", "-3", "--fake-loss=250",
                      "--roostfrequency=-4", "--lod-scale=0", "--connect", "quarrow:example.org:19800",
                      "--depth", "abc", "--zdepth=24", "--width", "800x", "--draw-fps", "1",
                      "--chase-center=1,2.5,-3", "--super-debug", "--bikes", "12", "--lock-fps", "60"});
    ASSERT_EQ(p.result, -1);
    EXPECT_EQ(p.c.texture_detail, 4);
    EXPECT_FLOAT_EQ(p.c.fake_lag, 1.0f);
    EXPECT_FLOAT_EQ(p.c.erode, 0.0f);
    EXPECT_EQ(p.c.fake_loss, 100);
    EXPECT_EQ(p.c.roost_frequency, 0);
    EXPECT_FLOAT_EQ(p.c.lod_scale, 1e-6f);
    EXPECT_STREQ(p.c.connect, "example.org:19800");
    // A non-numeric --depth becomes 0 without an error, unlike --lod-bias; "800x" keeps its
    // leading digits.
    EXPECT_EQ(p.c.depth, 0);
    EXPECT_EQ(p.c.zdepth, 24);
    EXPECT_TRUE(p.c.has_width);
    EXPECT_EQ(p.c.width, 800);
    EXPECT_EQ(p.c.draw_fps, 1);
    EXPECT_EQ(p.c.draw_time, -1);
    EXPECT_FLOAT_EQ(p.c.chase_center[2], -3.0f);
    EXPECT_EQ(p.c.debug_level, 2);
    EXPECT_FLOAT_EQ(p.c.lock_fps, 60.0f);
    // --bikes is accepted, and parsing goes on after its warning is added to messages.
    EXPECT_STREQ(p.c.messages, "--bikes doesn't do anything anymore\n");
    EXPECT_EQ(p.c.demo_file, nullptr);

    Parsed plain = parse({"--connect=example.org"});
    EXPECT_STREQ(plain.c.connect, "example.org");
    Parsed def = parse({});
    EXPECT_FLOAT_EQ(def.c.chase_center[1], 2.52f);
    EXPECT_EQ(def.c.depth, 16);
    EXPECT_EQ(def.c.texture_detail, -1);
}

}  // namespace
