// The frame loop on the headless platform: frame advance and its cap, steps
// taking the events stamped before their deadlines, bindings into controls,
// game keys, the lists, screenshots, video frames and the sound recording.
#include "core/audio_link.h"
#include "core/config.h"
#include "core/game.h"
#include "render/image.h"
#include "files/files.h"
#include "files/log.h"
#include "platform/audio.h"
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// What the hooks saw, for the tests to read; the context of the watching
// simulation and menu tables.
struct Seen {
    std::vector<ControlInputs> controls; // one per step that handed controls over
    int race_steps = 0;
    std::vector<int> menu_keys;
    bool reversed = false;               // the rider's Reverse Steering option
};
Seen &seen_of(void *ctx) { return *(Seen *)ctx; }

void watch_race_step(void *ctx, GameRun &) { seen_of(ctx).race_steps++; }
void watch_controls(void *ctx, GameRun &, const ControlInputs &c) { seen_of(ctx).controls.push_back(c); }
void watch_menu_key(void *ctx, GameRun &, int code) { seen_of(ctx).menu_keys.push_back(code); }
void track_loaded(void *, GameRun &g) { g.track_loaded = true; }
void rider_options(void *ctx, GameRun &, bool *reversed, bool *sticky) {
    *reversed = seen_of(ctx).reversed;
    *sticky = false;
}

void write_file(const std::string &path, const char *text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
}

// Reads a PNG back: size and the first (top) row's first pixel.
bool png_read_top_left(const char *path, int *w, int *h, unsigned char rgb[3]) {
    FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    *w = (int)png_get_image_width(png, info);
    *h = (int)png_get_image_height(png, info);
    std::vector<unsigned char> row(*w * 3);
    png_read_row(png, row.data(), nullptr);
    std::memcpy(rgb, row.data(), 3);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

class Loop : public ::testing::Test {
protected:
    void SetUp() override {
        platform_set_backend(nullptr);
        headless_clock_set(ClockTime{1000, 0});
        seen = Seen();
        hooks = loop_default_hooks();
        hooks.sim.ctx = &seen;
        hooks.sim.race_step = watch_race_step;
        hooks.sim.set_local_controls = watch_controls;
        hooks.sim.race_lookup = track_loaded;
        hooks.menu.ctx = &seen;
        hooks.menu.key = watch_menu_key;
        hooks.menu.rider_options = rider_options;
        cmdline_defaults(cmd);
        config = std::make_unique<Config>();
        config_defaults(*config);
        run = std::make_unique<GameRun>();
        window = window_create("Quarrow", 640, 480, 16, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        start();
    }
    void TearDown() override {
        window_destroy(window);
        headless_clock_release();
    }
    // A run riding the local bike, no menu open, every binding unbound but
    // the throttle (key A) and the clutch (key C).
    void start() {
        game_init(*run, &cmd, config.get(), &hooks);
        GameRun &g = *run;
        g.window = window;
        g.menu = MENU_NONE;
        g.track_loaded = true;
        g.viewed_slot = 0;
        g.slot_local[0] = true;
        g.slot_has_bike[0] = true;
        for (int i = 0; i < CONFIG_BINDINGS; i++) {
            config->bindings[i].key_code = KEY_NONE;
            config->bindings[i].axis = -1;
            config->bindings[i].value = 0;
        }
        config->bindings[BIND_THROTTLE].key_code = key_code(window, "A");
        config->bindings[BIND_CLUTCH].key_code = key_code(window, "C");
        config->bindings[BIND_PAUSE].key_code = key_code(window, "P");
        config->bindings[BIND_STEP].key_code = key_code(window, ".");
        g.fixed_keys[FK_ESC] = key_code(window, "esc");
    }
    double now() { return clock_seconds(platform_clock()); }

    Seen seen;
    GameHooks hooks;
    CommandLine cmd;
    std::unique_ptr<Config> config;
    std::unique_ptr<GameRun> run;
    PlatformWindow *window = nullptr;
};

TEST_F(Loop, SlowFrameCarriesAtMostSixteenSteps) {
    headless_clock_advance(1.0);
    double advance = loop_frame_advance(*run);
    EXPECT_DOUBLE_EQ(advance, FRAME_ADVANCE_MAX);
    loop_run_steps(*run);
    EXPECT_EQ(seen.race_steps, 16);
    EXPECT_EQ(run->frame_histogram[FRAME_HISTOGRAM_BUCKETS - 1], 1);
    EXPECT_DOUBLE_EQ(run->game_clock, FRAME_ADVANCE_MAX);
}

TEST_F(Loop, FastFrameSleepsUntilOneStepHasPassed) {
    double t0 = now();
    headless_clock_advance(0.001);
    double advance = loop_frame_advance(*run);
    EXPECT_GE(now() - t0, STEP_SECONDS);
    EXPECT_LT(now() - t0, STEP_SECONDS + 0.0015);
    EXPECT_GE(advance, STEP_SECONDS);
    EXPECT_EQ(run->frame_histogram[0], 1); // counted once, before the sleep
    // Steps run until the simulation reaches the target; a fraction of a
    // step left over is taken from the next frame.
    loop_run_steps(*run);
    EXPECT_EQ(seen.race_steps, (int)std::ceil(advance / STEP_SECONDS));
}

TEST_F(Loop, LockedRateAndWarpAdvanceByFixedAmounts) {
    cmd.lock_fps = 50;
    start();
    headless_clock_advance(0.005);
    EXPECT_DOUBLE_EQ(loop_frame_advance(*run), 1.0 / 50);
    EXPECT_GE(headless_slept(), 0.014);
    cmd.lock_fps = 0;
    cmd.warp = true;
    start();
    EXPECT_DOUBLE_EQ(loop_frame_advance(*run), WARP_STEPS * STEP_SECONDS);
    loop_run_steps(*run);
    EXPECT_EQ(seen.race_steps, WARP_STEPS);
}

TEST_F(Loop, HistogramBuckets) {
    const struct {
        double elapsed;
        int bucket;
    } cases[] = {{0.0, 0},  {STEP_SECONDS * 0.99, 0}, {STEP_SECONDS, 1}, {STEP_SECONDS * 3, 2},
                 {0.49, 6}, {0.5, 7},                  {10.0, 7}};
    for (const auto &c : cases) EXPECT_EQ(frame_histogram_bucket(c.elapsed), c.bucket) << c.elapsed;
}

TEST_F(Loop, KeyActsFromTheStepWhoseDeadlineFollowsIt) {
    double t0 = run->last_frame_time;
    // Four steps in this frame; the throttle goes down between the second
    // and third deadlines and up again before the fourth.
    int a = key_code(window, "A");
    window_queue_event(window, a, true, clock_from_seconds(t0 + 2.5 * STEP_SECONDS));
    window_queue_event(window, a, false, clock_from_seconds(t0 + 3.5 * STEP_SECONDS));
    headless_clock_advance(4 * STEP_SECONDS);
    loop_frame_advance(*run);
    loop_run_steps(*run);
    ASSERT_EQ(seen.controls.size(), 4u);
    const float expect[4] = {0, 0, 1, 0};
    for (int i = 0; i < 4; i++) EXPECT_EQ(seen.controls[i].throttle, expect[i]) << "step " << i;
}

TEST_F(Loop, ClutchLeverAndEngagementRate) {
    int c = key_code(window, "C");
    window_queue_event(window, c, true, clock_from_seconds(run->last_frame_time));
    headless_clock_advance(2 * STEP_SECONDS);
    loop_frame_advance(*run);
    loop_run_steps(*run);
    ASSERT_EQ(seen.controls.size(), 2u);
    EXPECT_EQ(seen.controls[1].clutch, 0.0f); // lever fully in
    // Released: engages at 4 per second, so 1/32 per step.
    window_queue_event(window, c, false, platform_clock());
    headless_clock_advance(4 * STEP_SECONDS);
    loop_frame_advance(*run);
    loop_run_steps(*run);
    ASSERT_EQ(seen.controls.size(), 6u);
    EXPECT_NEAR(seen.controls[2].clutch, 4 * STEP_SECONDS, 1e-6);
    EXPECT_NEAR(seen.controls[5].clutch, 4 * 4 * STEP_SECONDS, 1e-6);
}

TEST_F(Loop, GameKeys) {
    GameRun &g = *run;
    const int P = key_code(window, "P"), S = key_code(window, "."), esc = key_code(window, "esc");
    // Step without pause does nothing; with pause it runs exactly one step.
    loop_handle_event(g, S, true);
    EXPECT_EQ(seen.race_steps, 0);
    loop_handle_event(g, P, true);
    EXPECT_TRUE(g.paused);
    loop_handle_event(g, S, true);
    EXPECT_EQ(seen.race_steps, 1);
    loop_handle_event(g, P, true);
    EXPECT_FALSE(g.paused);
    // Pause while connected does nothing.
    g.online = true;
    loop_handle_event(g, P, true);
    EXPECT_FALSE(g.paused);
    g.online = false;
    // Tab (character 9) cycles the views.
    const ViewMode order[] = {OrbitView, TrackCameraView, RiderView};
    for (ViewMode v : order) {
        loop_handle_event(g, '\t', true);
        EXPECT_EQ(g.view_mode, v);
    }
    // Escape opens the main menu and is delivered to it; again closes it.
    loop_handle_event(g, esc, true);
    EXPECT_EQ(g.menu, MENU_MAIN);
    ASSERT_EQ(seen.menu_keys.size(), 1u);
    EXPECT_EQ(seen.menu_keys[0], esc);
    loop_handle_event(g, esc, true);
    EXPECT_EQ(g.menu, MENU_NONE);
    // The window's close request quits like the Quit item.
    loop_handle_event(g, KEY_CLOSE, true);
    EXPECT_TRUE(g.quit);
}

TEST_F(Loop, OfflineMenuHoldsTheWorldButTheClocksRun) {
    run->menu = MENU_MAIN;
    headless_clock_advance(0.05);
    loop_frame_advance(*run);
    loop_run_steps(*run);
    EXPECT_EQ(seen.race_steps, 0);
    EXPECT_GE(run->simulated_time, run->target_time);
}

TEST_F(Loop, BindingCaptureTakesTheNextKeyOrAnAxis) {
    GameRun &g = *run;
    loop_begin_capture(g, BIND_FRONT_BRAKE);
    loop_handle_event(g, key_code(window, "Right Ctrl"), true);
    EXPECT_EQ(g.capture_binding, -1);
    EXPECT_STREQ(config->bindings[BIND_FRONT_BRAKE].key_name, "Right Ctrl");
    // Escape cancels and leaves the binding.
    loop_begin_capture(g, BIND_FRONT_BRAKE);
    loop_handle_event(g, key_code(window, "esc"), true);
    EXPECT_STREQ(config->bindings[BIND_FRONT_BRAKE].key_name, "Right Ctrl");
    // A stick pushed past half way becomes the binding's axis.
    int pad = window_add_device(window, "Pad", 2, 4, false, 0);
    loop_begin_capture(g, BIND_LEFT);
    window->devices[pad].axes[1] = -30000;
    headless_clock_advance(STEP_SECONDS);
    loop_frame_advance(g);
    loop_run_steps(g);
    const ControlBinding &b = config->bindings[BIND_LEFT];
    EXPECT_STREQ(b.axis_name, "Pad axis 1");
    EXPECT_FLOAT_EQ(b.axis_low, -0.0625f);
    EXPECT_FLOAT_EQ(b.axis_high, -0.9375f);
    EXPECT_EQ(g.capture_binding, -1);
    // Read next step: (raw/32768 - low) / (high - low), clamped.
    headless_clock_advance(STEP_SECONDS);
    loop_frame_advance(g);
    loop_run_steps(g);
    EXPECT_NEAR(config->bindings[BIND_LEFT].value, (-30000 / 32768.0 + 0.0625) / (-0.875), 1e-5);
    EXPECT_NEAR(seen.controls.back().steer, config->bindings[BIND_LEFT].value, 1e-6);
    // 'Reversed Steering' turns the sign round.
    seen.reversed = true;
    headless_clock_advance(STEP_SECONDS);
    loop_frame_advance(g);
    loop_run_steps(g);
    EXPECT_NEAR(seen.controls.back().steer, -config->bindings[BIND_LEFT].value, 1e-6);
}

TEST_F(Loop, ScreenshotKeySavesTheNextDrawnFrameAndCloseEndsTheLoop) {
    std::string home = ::testing::TempDir() + "quarrow_shot_home";
    mkdir(home.c_str(), 0755);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    file_reset();
    config->bindings[BIND_SCREENSHOT].key_code = key_code(window, "s");
    GameRun &g = *run;
    for (int shot = 1; shot <= 2; shot++) {
        window_queue_event(window, key_code(window, "s"), true, platform_clock());
        headless_clock_advance(2 * STEP_SECONDS);
        EXPECT_TRUE(loop_frame(g)); // takes the key in its steps
        EXPECT_TRUE(g.screenshot_pending);
        headless_clock_advance(2 * STEP_SECONDS);
        EXPECT_TRUE(loop_frame(g)); // draws and saves
        char path[512];
        std::snprintf(path, sizeof path, "%s/quarrow/screenshot%03d.png", home.c_str(), shot);
        int w = 0, h = 0;
        unsigned char top[3];
        ASSERT_TRUE(png_read_top_left(path, &w, &h, top)) << path;
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
        EXPECT_EQ(top[1], 153); // the clear colour's green
        std::remove(path);
    }
    window_queue_event(window, KEY_CLOSE, true, platform_clock());
    headless_clock_advance(2 * STEP_SECONDS);
    EXPECT_FALSE(loop_frame(g));
    unsetenv("XDG_DATA_HOME");
    file_reset();
}

TEST_F(Loop, ViewModeNormalisation) {
    GameRun &g = *run;
    const struct {
        bool track, local, bike;
        ViewMode in, out;
    } cases[] = {
        {true, true, true, TitleView, RiderView},
        {true, true, true, TrackCameraView, RiderView},
        {true, true, true, OrbitView, OrbitView},
        {true, true, true, EditorView, EditorView},
        {true, false, true, TrackCameraView, TrackCameraView},
        {true, false, false, RiderView, TrackCameraView},
        {false, true, true, RiderView, TitleView},
    };
    for (const auto &c : cases) {
        g.track_loaded = c.track;
        g.slot_local[0] = c.local;
        g.slot_has_bike[0] = c.bike;
        g.view_mode = c.in;
        loop_normalise_view(g);
        EXPECT_EQ(g.view_mode, c.out) << c.track << c.local << c.bike << " from " << c.in;
    }
}

TEST_F(Loop, EngineVolumeByPauseMenuAndViewedRider) {
    GameRun &g = *run;
    const struct {
        bool paused;
        int menu;
        int viewed;
        double expect; // at Volume 10
    } cases[] = {
        {false, MENU_NONE, 0, 1.0}, {true, MENU_NONE, 0, 0.0}, {false, MENU_MAIN, 0, 0.0},
        {false, MENU_MAIN, 1, 0.25},
    };
    for (const auto &c : cases) {
        g.paused = c.paused;
        g.menu = c.menu;
        g.viewed_slot = c.viewed;
        EXPECT_DOUBLE_EQ(frame_volume(g, 10), c.expect) << c.paused << c.menu << c.viewed;
    }
    g.viewed_slot = 0;
    EXPECT_DOUBLE_EQ(frame_volume(g, 5), 0.0); // menu still open over the local rider
    g.menu = MENU_NONE;
    EXPECT_DOUBLE_EQ(slot_volume(g, 0, false, 0.8, 5), 0.8);
    EXPECT_DOUBLE_EQ(slot_volume(g, 3, false, 0.8, 5), 0.4);
    EXPECT_DOUBLE_EQ(slot_volume(g, 3, true, 0.8, 5), 0.0);
}

// The recording: each race step appends one block of the offline mix, 690
// frames of unsigned 8-bit stereo at 88320 Hz, in step order; a recording
// that can no longer be written stops with a message.
TEST_F(Loop, RecordingHoldsOneBlockOfTheMixPerStep) {
    const std::string path = testing::TempDir() + "quarrow_loop_recording.raw";
    cmd.record_audio = path.c_str();
    ASSERT_TRUE(game_audio_open(cmd));
    AudioDevice &d = *game_audio();
    // A 441 Hz sine recorded at 44100 Hz, hard left: 200 frames a period at the capture rate.
    std::vector<unsigned char> period(100);
    for (int i = 0; i < 100; i++) period[i] = (unsigned char)std::lround(128 + 90 * std::sin(2 * M_PI * i / 100));
    int v = audio_voice_create(d, 100, period.data(), 44100);
    audio_voice_set_looping(d, v, true);
    audio_voice_set_pan(d, v, AUDIO_PAN_LEFT);
    audio_voice_play(d, v);

    GameRun &g = *run;
    g.audio_capture = file_open(path.c_str(), "wb");
    ASSERT_NE(g.audio_capture, nullptr);
    for (int frame = 0; frame < 3; frame++) {
        headless_clock_advance(FRAME_ADVANCE_MAX);
        loop_frame_advance(g);
        loop_run_steps(g);
    }
    file_close(g.audio_capture);
    g.audio_capture = nullptr;
    ASSERT_EQ(seen.race_steps, 48);

    FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> bytes(48 * 1380 + 1);
    size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ASSERT_EQ(n, (size_t)48 * AUDIO_CAPTURE_STEP * 2);
    static signed char table[AUDIO_LEVELS][256];
    audio_level_table(table);
    for (int i = 0; i < 48 * AUDIO_CAPTURE_STEP; i++) {
        // The voice holds 100 x 88320 / 44100 = 200 samples, each the nearest earlier source sample.
        int sample = period[i % 200 * 44100 / 88320] ^ 0x80;
        ASSERT_EQ(bytes[2 * i], 128 + table[31][sample]) << "frame " << i;
        ASSERT_EQ(bytes[2 * i + 1], 128) << "frame " << i;
    }

    // A disk that fills up: the recording stops and says so; the race goes on.
    message_reset();
    g.audio_capture = file_open("/dev/full", "wb");
    ASSERT_NE(g.audio_capture, nullptr);
    headless_clock_advance(FRAME_ADVANCE_MAX);
    loop_frame_advance(g);
    loop_run_steps(g);
    EXPECT_EQ(g.audio_capture, nullptr);
    EXPECT_EQ(seen.race_steps, 64);
    EXPECT_STREQ(message_ring().lines[0], "Sound recording stopped: the file can't be written");
    game_audio_close();
    std::remove(path.c_str());
}

TEST(LoopMath, OnlineAdvanceFactor) {
    const struct {
        int server, local, threshold;
        double factor;
    } cases[] = {
        {10, 11, 0, 1.0 - 2 * STEP_SECONDS * 0.5}, // ahead of the server: slow down
        {10, 9, 0, 1.0},                            // exactly in step
        {10, 5, 100, 4 * STEP_SECONDS * 3 + 1},     // behind, still catching up
        {10, 5, 0, 4 * STEP_SECONDS * 8 * 0.125 + 1},
        {1000, 0, 0, 1.125},
        {0, 1000, 0, 0.5},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(online_advance_factor(c.server, c.local, c.threshold), c.factor, 1e-12)
            << c.server << " " << c.local;
}

TEST(LoopMath, GridRotation) {
    int grid[RIDER_SLOTS];
    for (int i = 0; i < RIDER_SLOTS; i++) grid[i] = i;
    grid_rotate(grid);
    EXPECT_EQ(grid[0], RIDER_SLOTS - 1);
    for (int i = 1; i < RIDER_SLOTS; i++) EXPECT_EQ(grid[i], i - 1);
}

TEST(Screenshots, NumbersFollowTheFilesAndThenCount) {
    const char *files[] = {"screenshot007.png", "screenshot3.ppm", "screenshots.txt", "tracks/x/terrain.hf", nullptr};
    int counter = 0;
    EXPECT_EQ(screenshot_next_number(&counter, files), 8);
    EXPECT_EQ(screenshot_next_number(&counter, nullptr), 9);
    EXPECT_EQ(screenshot_next_number(&counter, files), 10);
    int fresh = 0;
    EXPECT_EQ(screenshot_next_number(&fresh, nullptr), 1);
    EXPECT_EQ(screenshot_next_number(&fresh, nullptr), 2);
}

TEST(Screenshots, PngAndPpmBothHaveTheTopRowFirst) {
    // Two rows: bottom row red, top row blue, as the colour buffer gives them.
    const unsigned char rgb[] = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255};
    std::string path = ::testing::TempDir() + "quarrow_shot.png";
    ASSERT_TRUE(png_write_rgb(path.c_str(), rgb, 2, 2));
    int w = 0, h = 0;
    unsigned char top[3];
    ASSERT_TRUE(png_read_top_left(path.c_str(), &w, &h, top));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(top[2], 255);
    EXPECT_EQ(top[0], 0);
    std::remove(path.c_str());
    // A folder that cannot exist: its parent is a file.
    std::string blocker = ::testing::TempDir() + "quarrow_not_a_folder";
    write_file(blocker, "x");
    EXPECT_FALSE(png_write_rgb((blocker + "/x.png").c_str(), rgb, 2, 2));
    std::remove(blocker.c_str());

    FILE *out = std::tmpfile();
    ASSERT_TRUE(video_frame_write(out, rgb, 2, 2));
    std::rewind(out);
    char head[16] = {};
    ASSERT_EQ(std::fread(head, 1, 11, out), 11u);
    EXPECT_STREQ(head, "P6\n2 2\n255\n");
    unsigned char pixels[12];
    ASSERT_EQ(std::fread(pixels, 1, 12, out), 12u);
    EXPECT_EQ(pixels[2], 255); // top row (blue) first
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[6], 255); // then the bottom row (red)
    EXPECT_EQ(pixels[8], 0);
    std::fclose(out);
}

TEST(Lists, TracksSortedByDescriptionAndDemosByName) {
    // A home folder of our own, holding the track folders' "desc" files.
    std::string home = ::testing::TempDir() + "quarrow_lists_home";
    std::string data = home + "/quarrow";
    mkdir(home.c_str(), 0755);
    mkdir(data.c_str(), 0755);
    mkdir((data + "/tracks").c_str(), 0755);
    for (const char *t : {"/tracks/b", "/tracks/a", "/tracks/c"}) mkdir((data + t).c_str(), 0755);
    write_file(data + "/tracks/b/desc", "alpha Ridge\r\nsecond line");
    write_file(data + "/tracks/a/desc", "Zed Valley\n");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    file_reset();
    const char *files[] = {"tracks/a/terrain.hf",     "tracks/a/terrain.hf.gz", "tracks/b/terrain.hf.gz.scram",
                           "tracks/c/terrain.hf",     "tracks/d/terrain.hfx",   "demos/race one.kzdemo",
                           "demos/.kzdemo",           "notdemos/x.kzdemo",      "demos/b.kzdem",
                           nullptr};
    static NameList tracks;
    ASSERT_EQ(track_list_build(tracks, files, 1), 3);
    EXPECT_STREQ(tracks.names[0], "alpha Ridge");
    EXPECT_STREQ(tracks.folders[0], "tracks/b");
    EXPECT_STREQ(tracks.names[1], "tracks/c"); // no desc: the folder name
    EXPECT_STREQ(tracks.names[2], "Zed Valley");
    EXPECT_STREQ(track_list_find(tracks, "tracks/a"), "tracks/a");
    EXPECT_STREQ(track_list_find(tracks, "c"), "tracks/c");
    EXPECT_EQ(track_list_find(tracks, "tracks"), nullptr);
    EXPECT_EQ(track_list_find(tracks, "d"), nullptr);
    static DemoList demos;
    ASSERT_EQ(demo_list_build(demos, files, 0), 2);
    EXPECT_STREQ(demos.names[0], "race one");
    EXPECT_STREQ(demos.names[1], ".kzdemo");
    unsetenv("XDG_DATA_HOME");
    file_reset();
}

}  // namespace
