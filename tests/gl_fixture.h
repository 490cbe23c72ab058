// A hidden GL context for the drawing tests (SDL's off-screen driver, Mesa's
// software renderer), the log captured into a file, and small drawing and
// pixel-reading helpers.
#pragma once
#include "files/log.h"
#include "platform/platform.h"
#include "platform/sdl/platform_sdl.h"
#include "render/gl.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

constexpr int GL_TEST_SIZE = 64;    // pixels of the viewport the drawing tests read, square
constexpr int GL_TEST_WINDOW = 128; // pixels of the hidden window, square

struct GlTestPixel {
    int r, g, b, a;
};

// The log file and the hidden window, made once for the test program before
// any test runs (so every log line of every test is kept).
class GlTestEnvironment : public ::testing::Environment {
  public:
    static PlatformWindow *window;
    static std::string log_path;
    void SetUp() override {
        char path[] = "/tmp/quarrow-gl-log-XXXXXX";
        int fd = mkstemp(path);
        if (fd >= 0) close(fd);
        log_path = path;
        unsetenv("WUFL_LOGFILE");
        log_printf("WUFL_LOGFILE=%s", path);
        platform_sdl_use_offscreen();
        platform_set_backend(platform_sdl_backend());
        window = window_create("gl test", GL_TEST_WINDOW, GL_TEST_WINDOW, 24, 8, 24, 0, 0);
    }
    void TearDown() override {
        window_destroy(window);
        window = nullptr;
        platform_sdl_quit();
        log_printf(nullptr);
        unlink(log_path.c_str());
    }
};
inline PlatformWindow *GlTestEnvironment::window = nullptr;
inline std::string GlTestEnvironment::log_path;
inline ::testing::Environment *const gl_test_environment =
    ::testing::AddGlobalTestEnvironment(new GlTestEnvironment);

class GlTest : public ::testing::Test {
  protected:
    GlCaps caps{};

    void SetUp() override {
        ASSERT_NE(nullptr, GlTestEnvironment::window) << "no off-screen GL context";
        gl_detect(caps);
        glViewport(0, 0, GL_TEST_SIZE, GL_TEST_SIZE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    static std::string log_text() { return read_file(GlTestEnvironment::log_path); }

    static GlTestPixel pixel(int x, int y) {
        unsigned char p[4] = {0, 0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return GlTestPixel{p[0], p[1], p[2], p[3]};
    }
    static GlTestPixel centre() { return pixel(GL_TEST_SIZE / 2, GL_TEST_SIZE / 2); }
};

// Channels within tol of each other.
inline ::testing::AssertionResult near_pixel(GlTestPixel got, GlTestPixel want, int tol) {
    int d[4] = {got.r - want.r, got.g - want.g, got.b - want.b, got.a - want.a};
    for (int v : d)
        if (v > tol || v < -tol)
            return ::testing::AssertionFailure() << "pixel (" << got.r << "," << got.g << "," << got.b << ","
                                                 << got.a << ") want (" << want.r << "," << want.g << ","
                                                 << want.b << "," << want.a << ") within " << tol;
    return ::testing::AssertionSuccess();
}
