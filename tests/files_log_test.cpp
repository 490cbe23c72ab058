// The log file's opening and lines, the message ring and its expiry, the
// string pool, the message box and running out of memory.
#include "files/log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Running out of memory must reach our own handler under the sanitizers too.
extern "C" const char *__asan_default_options() {
    // The sanitizer runtime reads these options at start-up; with them a failed huge allocation
    // returns null instead of stopping inside the runtime.
    return "allocator_may_return_null=1";
}

namespace fs = std::filesystem;

namespace {

// Splits on "\n" and drops it; a last line without a newline is kept, and a missing file gives no
// lines.
std::vector<std::string> lines_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The text of a log line after its clock prefix; "" when there is no prefix.
std::string text_of(const std::string &line) {
    // "[h:mm:ss.cc] ": hours of any width, then fixed two-digit fields.
    size_t i = 1;
    // For "[0:00:01.25] one", i stops at 2 after the hour digit, the next 11 bytes match
    // ":dd:dd.dd] ", where each 'd' is any digit, and "one" is returned.
    bool ok = !line.empty() && line[0] == '[';
    while (ok && i < line.size() && isdigit((unsigned char)line[i])) i++;
    const char *tail = ":dd:dd.dd] ";
    ok = ok && i > 1 && line.size() >= i + strlen(tail);
    for (size_t k = 0; ok && tail[k]; k++)
        ok = tail[k] == 'd' ? isdigit((unsigned char)line[i + k]) != 0 : line[i + k] == tail[k];
    // A line without the prefix comes back wrapped in a marker with the whole line, so a failed
    // comparison shows what was read.
    return ok ? line.substr(i + strlen(tail)) : "<no prefix: " + line + ">";
}

// Each test gets its own folder, with the log variables unset and both the log and the message
// ring reset, so the log starts closed and the ring empty.
class Log : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quarrow-log-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        unsetenv("WUFL_LOGFILE");
        unsetenv("WUFL_LOGFILE_FLAGS");
        log_reset();
        message_reset();
    }
    void TearDown() override {
        log_reset();
        unsetenv("WUFL_LOGFILE");
        unsetenv("WUFL_LOGFILE_FLAGS");
        fs::remove_all(dir);
    }
};

TEST_F(Log, FirstLinesAndPrefix) {
    std::string path = dir + "/lastlog.txt";
    // A line of this form, sent before any other, sets the path; the log opens on it and writes
    // the "opened" line and the version line first.
    log_printf("WUFL_LOGFILE=%s", path.c_str());
    log_printf("Found %d timing gates\n", 3);
    log_platform_error("no joystick");
    // A null format closes the log, so the line after it is dropped.
    log_printf(nullptr);
    log_printf("after closing\n");
    std::vector<std::string> lines = lines_of(path);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("Logfile \"" + path + "\" opened", text_of(lines[0]));
    EXPECT_EQ("WUFL 0.31", text_of(lines[1]));
    EXPECT_EQ("Found 3 timing gates", text_of(lines[2]));
    // Platform errors gain an "Error: " prefix in the log, while the stored text stays bare.
    EXPECT_EQ("Error: no joystick", text_of(lines[3]));
    EXPECT_STREQ("no joystick", log_last_platform_error());
}

TEST_F(Log, EnvironmentPathAndModes) {
    const struct {
        const char *prefix, *flags;
        bool appended;
    } cases[] = {
        {">>", nullptr, true},
        {">", nullptr, false},
        {"", nullptr, false},
        {"", "a", true},
    };
    for (const auto &c : cases) {
        // ">>" before the path, or the flag "a", appends; ">" or no prefix starts the file afresh.
        SCOPED_TRACE(std::string(c.prefix) + (c.flags ? c.flags : "-"));
        log_reset();
        std::string path = dir + "/run.log", other = dir + "/designated.log";
        std::ofstream(path) << "old line\n";
        setenv("WUFL_LOGFILE", (c.prefix + path).c_str(), 1);
        if (c.flags) setenv("WUFL_LOGFILE_FLAGS", c.flags, 1);
        else unsetenv("WUFL_LOGFILE_FLAGS");
        // The path from the environment wins over this one, which is never created.
        log_printf("WUFL_LOGFILE=%s", other.c_str()); // the environment wins
        log_printf("line\n");
        log_printf(nullptr);
        EXPECT_FALSE(fs::exists(other));
        std::vector<std::string> lines = lines_of(path);
        std::vector<std::string> want = {"Logfile \"" + path + "\" opened", "WUFL 0.31", "line"};
        if (c.appended) want.insert(want.begin(), "old line");
        ASSERT_EQ(want.size(), lines.size());
        for (size_t i = 0; i < want.size(); i++)
            EXPECT_EQ(want[i], c.appended && i == 0 ? lines[i] : text_of(lines[i]));
    }
}

TEST_F(Log, WithoutAPathTheLogStaysClosed) {
    std::string path = dir + "/late.log";
    // This first line arrives with no path set, which leaves the log closed; the later path line
    // does not open it.
    log_printf("too early\n");
    log_printf("WUFL_LOGFILE=%s", path.c_str());
    log_printf("dropped\n");
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(Log, ControlLinesSwitchFlushingAndWriteNothing) {
    std::string path = dir + "/lastlog.txt";
    log_printf("WUFL_LOGFILE=%s", path.c_str());
    log_printf("one\n");
    EXPECT_EQ(3u, lines_of(path).size()); // on disk at once
    // A line starting with this control byte switches flushing and writes nothing itself.
    log_printf("\x13NOFLUSH");
    log_printf("two\n");
    EXPECT_EQ(3u, lines_of(path).size()); // still in the stream's buffer
    // The literal is split so "F" is not read as part of the hex escape.
    log_printf("\x13" "FLUSH");
    log_printf("three\n");
    std::vector<std::string> lines = lines_of(path);
    ASSERT_EQ(5u, lines.size());
    // Turning flushing back on writes the buffered "two" along with "three".
    EXPECT_EQ("two", text_of(lines[3]));
    EXPECT_EQ("three", text_of(lines[4]));
}

TEST_F(Log, MessagesAreLoggedWholeAndKeptCut) {
    std::string path = dir + "/lastlog.txt";
    log_printf("WUFL_LOGFILE=%s", path.c_str());
    std::string long_text(200, 'm');
    // The log gets each message whole, after its two header lines, while the ring keeps at most
    // 127 characters and the trailing newline.
    message(long_text.c_str());
    message("ends in a newline\n");
    message("\033[31mred");
    message_printf("%s and %d", long_text.c_str(), 7);
    log_printf(nullptr);
    std::vector<std::string> lines = lines_of(path);
    ASSERT_EQ(6u, lines.size());
    EXPECT_EQ(long_text, text_of(lines[2]));
    EXPECT_EQ("ends in a newline", text_of(lines[3]));
    // A message holding an escape sequence gets a reset sequence appended in the log.
    EXPECT_EQ("\033[31mred\033[0m", text_of(lines[4]));
    EXPECT_EQ(long_text + " and 7", text_of(lines[5]));
    const MessageRing &r = message_ring();
    EXPECT_EQ(std::string(127, 'm'), r.lines[0]);
    EXPECT_STREQ("ends in a newline\n", r.lines[1]);
    EXPECT_EQ(4, r.write_index);
}

TEST_F(Log, RingWrapsAfterAThousandLines) {
    // MESSAGE_RING + 1 messages wrap once: the last overwrites slot 0 and the write index moves to
    // 1.
    for (int i = 1; i <= MESSAGE_RING + 1; i++) message_printf("message %d", i);
    const MessageRing &r = message_ring();
    EXPECT_STREQ("message 1001", r.lines[0]);
    EXPECT_STREQ("message 2", r.lines[1]);
    EXPECT_STREQ("message 1000", r.lines[MESSAGE_RING - 1]);
    EXPECT_EQ(1, r.write_index);
    EXPECT_EQ(5, r.shown); // the default message_lines
}

TEST_F(Log, ShownLinesExpireOnSchedule) {
    message_set_limit(5);
    message_set_clock(10.0);
    for (int i = 0; i < 6; i++) message("hello");
    EXPECT_EQ(5, message_ring().shown);
    // Step the game clock as the main loop does and note each drop.
    std::vector<double> drops;
    // Ticks of 1/128 s over 30 s: the first line drops 2 s after the clock set above, give or take
    // a tick, and each later one 5 s after the previous, near 2, 7, 12, 17 and 22 s.
    for (int tick = 0; tick <= 128 * 30; tick++) {
        double clock = 10.0 + tick / 128.0;
        int before = message_ring().shown;
        message_expire(clock);
        if (message_ring().shown < before) drops.push_back(clock - 10.0);
    }
    ASSERT_EQ(5u, drops.size());
    const double step = 1.0 / 128;
    EXPECT_NEAR(2.0 + step, drops[0], 1e-9);
    for (size_t i = 1; i < drops.size(); i++) EXPECT_NEAR(5.0, drops[i] - drops[i - 1], step + 1e-9);
    // A new message restarts the count from 2 s; a lower limit cuts the shown lines.
    message("again");
    message("again");
    // All five had expired, so the two new messages make 2 shown.
    EXPECT_EQ(2, message_ring().shown);
    message_set_limit(1);
    // Lowering the limit cuts the shown count at once, without waiting for expiry.
    EXPECT_EQ(1, message_ring().shown);
}

TEST_F(Log, InternKeepsOneCopyPerText) {
    char text[16] = "gate";
    // intern returns its own copy, so changing the source buffer leaves the pooled text intact.
    const char *a = intern(text);
    EXPECT_NE(a, text);
    strcpy(text, "other");
    EXPECT_STREQ("gate", a);
    EXPECT_EQ(a, intern("gate"));
    std::vector<const char *> many;
    // Each later lookup of the same text returns the same pointer, and the first entry stays put
    // as the pool grows.
    for (int i = 0; i < 100; i++) many.push_back(intern(("name " + std::to_string(i)).c_str()));
    for (int i = 0; i < 100; i++) EXPECT_EQ(many[i], intern(("name " + std::to_string(i)).c_str()));
    EXPECT_EQ(a, intern("gate"));
    EXPECT_EQ(nullptr, intern(nullptr));
}

std::string g_box;
void box_hook(const char *title, const char *text) {
    g_box = std::string(title) + "|" + text;
}

TEST_F(Log, MessageBoxGoesToTheHookAndIsCut) {
    log_set_message_box_hook(box_hook);
    message_box("Error", "%s", std::string(2000, 'x').c_str());
    // The text reaches the hook cut to 1023 characters.
    EXPECT_EQ("Error|" + std::string(1023, 'x'), g_box);
    log_set_message_box_hook(nullptr);
    testing::internal::CaptureStderr();
    message_box("Title", "text %d", 5);
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("Title: text 5"));
}

void shutdown_hook(void *ctx) {
    fprintf(stderr, "shutting down %s\n", (const char *)ctx);
}

TEST(LogDeathTest, OutOfMemoryEndsTheProgram) {
    char run[] = "the run";
    // The hook runs before the out-of-memory report, as the expected output order shows, and gets
    // this pointer as its context.
    log_set_fatal_shutdown_hook(shutdown_hook, run);
    volatile size_t huge = SIZE_MAX / 2;
    EXPECT_EXIT(mem_alloc(huge), testing::ExitedWithCode(1), "shutting down the run\n(.|\n)*Out of virtual memory");
    log_set_fatal_shutdown_hook(nullptr, nullptr);
    void *p = mem_alloc(0);
    EXPECT_NE(nullptr, p);
    free(p);
}

} // namespace
