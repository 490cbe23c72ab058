/*
 * Drives the chat-line command processor through a Rig that stands in for the game. Its
 * ConsoleTarget points at the Rig's own settings so commands can change them, and its ConsoleHooks
 * record chat, pipe, setup and file-list requests instead of acting on them. console_match is
 * checked on its own for how a word selects a command and where the arguments start.
 * console_run_line is then checked for each command's message and side effects, keyframe ordering,
 * needing a viewed bike, and the chat spam guard. The return value says whether the line was
 * consumed; false means it stays in the input.
 */
#include "ui/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The settings and hooks a game would hand the chat line, recording what
// the hooks were asked to do.
struct Rig {
    Console console;
    bool draw_fps = false, draw_time = false, draw_ping = true, spy = false, stats = false, reload = false;
    int bb = 0, lines = 5, backups = 1;
    float fov = 90;
    // The eight buckets print as "128=1 64=2 ... 1=8", so bucket k is labelled 128 >> k.
    int hist[FPS_BUCKETS] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The camera sits at (1, 2, 3), which is the position each added keyframe copies.
    ConsoleCamera camera = {{1, 2, 3}, 0, 0, 0.5f, 0.5f};
    ConsoleTarget target = {};
    ConsoleHooks hooks = {};
    std::vector<std::string> said, calls;

    Rig() {
        console_init(console);
        // The initialiser is positional, so it must follow ConsoleTarget's field order exactly.
        target = {&draw_fps, &draw_time, &draw_ping, &spy, &stats, &reload, &bb, &lines, &backups, &fov, hist,
                  &camera, true, "250f", 0, 100.0, false};
        // The hooks carry this pointer, so a Rig must stay where it was constructed and never be
        // copied or moved.
        hooks.ctx = this;
        hooks.say = [](void *ctx, const char *line) { static_cast<Rig *>(ctx)->said.push_back(line); };
        hooks.send_chat = [](void *ctx, const char *text, int n) {
            static_cast<Rig *>(ctx)->calls.push_back("chat " + std::string(text, (size_t)n));
        };
        hooks.set_pipe = [](void *ctx, const float p[3], int a, int b) {
            char s[128];
            snprintf(s, sizeof s, "pipe %g %g %g %d %d", p[0], p[1], p[2], a, b);
            static_cast<Rig *>(ctx)->calls.push_back(s);
        };
        hooks.read_setup = [](void *ctx, const char *name) {
            static_cast<Rig *>(ctx)->calls.push_back("read " + std::string(name));
            // Only the name "good" reads successfully; any other name makes the console report an
            // error.
            return std::string(name) == "good" ? 1 : 0;
        };
        hooks.list_files = [](void *ctx, const char *filter) {
            static_cast<Rig *>(ctx)->calls.push_back("list " + std::string(filter));
        };
    }
    bool run(const char *line) {
        // Both records are cleared first, so each check sees only the output of this one line.
        said.clear();
        calls.clear();
        return console_run_line(console, target, hooks, line);
    }
    std::string last() const { return said.empty() ? "" : said.back(); }
};

} // namespace

TEST(ConsoleMatch, Rules) {
    // The args field is nullptr where no match is expected, and for those the argument pointer is
    // not checked.
    struct Case { const char *text; int want; const char *args; } cases[] = {
        {"togglefps", CONSOLE_TOGGLEFPS, ""},
        {"togglefps now", -1, nullptr},       // exact commands take nothing after them
        {"fovx 90", CONSOLE_FOV, "x 90"},     // prefix: arguments start right after the name
        {"fpshist", CONSOLE_FPSHIST, ""},
        {"  listfiles", CONSOLE_LISTFILES, ""},
        {"listfiles .png", CONSOLE_LISTFILES, " .png"},
        {"listfilesx", -1, nullptr},          // a word must end at a blank
        {" togglefps", -1, nullptr},
        {"nosuch", -1, nullptr},
        {"rmkey", CONSOLE_RMKEY, ""},
    };
    for (const Case &c : cases) {
        const char *args = nullptr;
        // The result is -1 when no command matches. Prefix commands such as fov take what follows
        // the name directly ("x 90"), while exact commands reject any trailing word.
        EXPECT_EQ(console_match(c.text, &args), c.want) << c.text;
        if (c.args) {
            EXPECT_STREQ(args, c.args) << c.text;
        }
    }
}

TEST(ConsoleRun, EveryCommandAndItsMessage) {
    // One Rig serves every case, so toggles and values accumulate; the checks after the loop rely
    // on each command running exactly once in this order.
    struct Case { const char *line; bool handled; const char *message; } cases[] = {
        {"/togglespy", true, "Spy mode ON"},
        {"\\togglefps", true, "FPS display ON"},
        {"/toggletime", true, "Time display ON"},
        {"/toggleping", true, "Ping display OFF"},
        {"/togglekeycam", true, "Keycam mode ON"},
        {"/bbopt 12", true, "Billboard optimization window is now 12"},
        {"/pipe", true, "Pipe updated"},
        {"/camangle 90 -45", true, "Camera aimed"},
        {"/camangle 90", true, "Usage: camangle <yaw> <pitch>"},
        {"/fov 200", true, "fov set"},
        {"/fovx 90", true, "Usage: fov <degrees>"},
        {"/fpshist", true, "128=1 64=2 32=3 16=4 8=5 4=6 2=7 1=8 "},
        {"/forcereload", true, "Track will be reloaded on next restart"},
        {"/readsetup  good  ", true, "Setup updated"},
        {"/readsetup missing", true, "Error reading setup"},
        {"/writesetup mine", true, "Setup written"},
        {"/addkey", true, "Keyframe added"},
        {"/deletekey", true, "Keyframe deleted"},
        {"/rmkey", true, "Keyframe deleted"},
        {"/clearkeys", true, "Keyframes cleared"},
        {"/messagelines 9", true, "Maximum showing messages is now 9"},
        {"/demobackups 3", true, "Now keeping 3 demo backups"},
        {"/renderstats", true, ""},
        {"/savetrackinfo", true, ""},
        {"/namedemo race", true, ""},
        {"/randdump", true, ""},
        {"/sendfile a b", true, ""},
        {"/listfiles", true, ""},
        {"/togglefps now", false, ""},
        {"/nosuch", false, ""},
    };
    Rig r;
    for (const Case &c : cases) {
        EXPECT_EQ(r.run(c.line), c.handled) << c.line;
        EXPECT_EQ(r.last(), c.message) << c.line;
    }
    EXPECT_TRUE(r.draw_fps);
    EXPECT_FALSE(r.draw_ping);
    EXPECT_TRUE(r.spy && r.stats && r.reload);
    EXPECT_EQ(r.bb, 12);
    // The requested 200 degrees is clamped to 170.
    EXPECT_FLOAT_EQ(r.fov, 170); // clamped
    EXPECT_EQ(r.lines, 9);
    EXPECT_EQ(r.backups, 3);
    EXPECT_EQ(r.hist[0], 0);     // fpshist clears the histogram
    EXPECT_TRUE(r.console.keycam);
}

TEST(ConsoleRun, ArgumentsReachTheirTargets) {
    Rig r;
    r.run("/pipe 1 2");
    ASSERT_EQ(r.calls.size(), 1u);
    // The given numbers fill the first slots, and the rest come from the defaults for class
    // "250f"; class "125" supplies 1.75, 0.3 and -0.75 instead.
    EXPECT_EQ(r.calls[0], "pipe 1 2 -0.85 0 15"); // the numbers not given come from the 250f defaults
    r.target.viewed_bike_class = "125";
    r.run("/pipe");
    EXPECT_EQ(r.calls[0], "pipe 1.75 0.3 -0.75 0 15");

    r.run("/camangle 90 -45");
    // Degrees are converted to radians, and the yaw rate is reset to zero.
    EXPECT_NEAR(r.camera.yaw, 1.5707963f, 1e-6f);
    EXPECT_NEAR(r.camera.pitch, -0.7853982f, 1e-6f);
    EXPECT_EQ(r.camera.yaw_rate, 0.0f);

    // Blanks after the slash and around the argument are dropped before the hook sees the filter.
    r.run("/  listfiles  Track");
    EXPECT_EQ(r.calls[0], "list Track");

    // Commands that need the viewed bike leave the line in the input without one.
    r.target.viewed_bike = false;
    EXPECT_FALSE(r.run("/pipe"));
    EXPECT_FALSE(r.run("/camangle 1 2"));
    EXPECT_TRUE(r.calls.empty());
}

TEST(ConsoleRun, KeyframesStaySortedAndDeleteTheNextOne) {
    Rig r;
    // The keyframes are added out of order, and each insert keeps the list sorted by step.
    for (int step : {300, 100, 200}) {
        r.target.current_step = step;
        r.run("/addkey");
    }
    ASSERT_EQ(r.console.keyframe_count, 3);
    EXPECT_EQ(r.console.keyframes[0].step, 100);
    EXPECT_EQ(r.console.keyframes[2].step, 300);
    EXPECT_FLOAT_EQ(r.console.keyframes[0].position[2], 3);

    r.target.current_step = 150;
    // deletekey removes the first keyframe whose step is later than the current one. When none is
    // later, the last keyframe goes.
    r.run("/deletekey"); // the first keyframe later than 150: the one at 200
    ASSERT_EQ(r.console.keyframe_count, 2);
    EXPECT_EQ(r.console.keyframes[1].step, 300);
    r.target.current_step = 400;
    r.run("/rmkey");     // none later: the last goes
    ASSERT_EQ(r.console.keyframe_count, 1);
    EXPECT_EQ(r.console.keyframes[0].step, 100);

    r.run("/listkeys");
    EXPECT_EQ(r.last(), "pos = { 1.00, 2.00, 3.00 }, rot = { 1.00, 0.00, 0.00, 0.00 }, time = 0.78");
    r.run("/deletekey"); // fewer than two: all go
    EXPECT_EQ(r.console.keyframe_count, 0);
}

TEST(ConsoleRun, ChatSpamGuard) {
    Rig r;
    // The refusals at 101 and 102 leave the line unhandled, so it stays in the input. The send at
    // 103 succeeds because it is more than 2 s after the reference time, and the refusals did not
    // push that time forward.
    struct Case { double clock; bool connected; bool handled; const char *message; const char *sent; } cases[] = {
        {100.0, false, true, "Not connected to server", ""},
        {101.0, true, false, "No one likes a spammer", ""}, // 1 s later: refused, stays in the input
        {102.0, true, false, "No one likes a spammer", ""}, // exactly 2 s after the last sent: still refused
        {103.0, true, true, "", "chat hello"},              // refusals do not restart the wait
    };
    for (const Case &c : cases) {
        r.target.game_clock = c.clock;
        r.target.connected = c.connected;
        EXPECT_EQ(r.run("hello"), c.handled) << c.clock;
        EXPECT_EQ(r.last(), c.message) << c.clock;
        EXPECT_EQ(r.calls.empty() ? "" : r.calls[0], c.sent) << c.clock;
    }
    // Blanks before the slash make it chat text.
    r.target.game_clock = 200.0;
    // The line is sent as chat text, leading blank included, hence the two spaces after "chat". A
    // clock of 200 is well past the spam wait.
    r.run(" /togglefps");
    EXPECT_EQ(r.calls[0], "chat  /togglefps");
    EXPECT_FALSE(r.draw_fps);
}
