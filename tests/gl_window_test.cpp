// The SDL window back-end with the "threaded" platform option: the window
// and its messages live on a message thread, the GL context is the game's,
// key presses arrive through the queue, a video mode change is carried out
// by the thread, and closing ends the thread. Without the option the same
// keys arrive through the game's own message handling.
#include "files/log.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "platform/sdl/platform_sdl.h"
#include "render/gl.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class SdlWindow : public ::testing::Test {
  protected:
    std::string log_path;
    PlatformWindow *w = nullptr;

    void open(const char *options) {
        char path[] = "/tmp/quarrow-window-log-XXXXXX";
        int fd = mkstemp(path);
        if (fd >= 0) close(fd);
        log_path = path;
        unsetenv("WUFL_LOGFILE");
        log_printf("WUFL_LOGFILE=%s", path);
        setenv("WUFL_OPTIONS", options, 1);
        platform_options_reset();
        platform_sdl_use_offscreen();
        platform_set_backend(platform_sdl_backend());
        w = window_create("window test", 64, 48, 24, 8, 24, 0, 0);
        ASSERT_NE(nullptr, w) << read_file(log_path);
    }
    void TearDown() override {
        if (w) window_destroy(w);
        platform_sdl_quit();
        log_printf(nullptr);
        unlink(log_path.c_str());
    }

    // The next event, waiting up to two seconds for the window's messages.
    bool next(InputEvent *e) {
        for (int i = 0; i < 400; i++) {
            if (window_next_event(w, e)) return true;
            platform_sleep(0, 5000);
        }
        return false;
    }

    void keys_arrive() {
        const int a = 0x1e;  // the A key
        platform_sdl_push_key(a, true);
        platform_sdl_push_key(a, false);
        InputEvent e{};
        ASSERT_TRUE(next(&e));
        EXPECT_EQ(KEY_SCAN_BASE + a, e.code);
        EXPECT_TRUE(e.down);
        ASSERT_TRUE(next(&e));
        EXPECT_EQ(KEY_SCAN_BASE + a, e.code);
        EXPECT_FALSE(e.down);
    }
};

TEST_F(SdlWindow, ThreadedWindowFeedsTheQueueFromItsThread) {
    open("[threaded:yes]");
    std::string log = read_file(log_path);
    EXPECT_NE(std::string::npos, log.find("  threaded: [on]")) << log;
    EXPECT_NE(std::string::npos, log.find("Starting message processing thread")) << log;
    // The context is current on this thread: a clear reads back.
    int width = 0, height = 0;
    ASSERT_TRUE(window_begin_frame(w, &width, &height));
    EXPECT_EQ(64, width);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char rgb[3] = {};
    ASSERT_TRUE(window_read_pixels(w, rgb, 1, 1));
    EXPECT_EQ(255, rgb[0]);
    EXPECT_EQ(0, rgb[1]);
    EXPECT_TRUE(window_end_frame(w));
    keys_arrive();
    // The thread changes the window between frames.
    window_set_video_mode(w, 96, 72, false);
    bool resized = false;
    for (int i = 0; i < 400 && !resized; i++) {
        if (window_begin_frame(w, &width, &height)) {
            resized = width == 96 && height == 72;
            window_end_frame(w);
        }
        platform_sleep(0, 5000);
    }
    EXPECT_TRUE(resized) << width << "x" << height;
    window_destroy(w);
    w = nullptr;
    log = read_file(log_path);
    EXPECT_NE(std::string::npos, log.find("Message processing thread done")) << log;
    EXPECT_NE(std::string::npos, log.find("Window shutdown complete")) << log;
}

TEST_F(SdlWindow, UnthreadedWindowHandlesMessagesWhenEventsAreTaken) {
    open("");
    EXPECT_EQ(std::string::npos, read_file(log_path).find("message processing thread"));
    keys_arrive();
}

}  // namespace
