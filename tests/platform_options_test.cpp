// Platform options from WUFL_OPTIONS: lookups, defaults and the complaint
// about values that cannot be understood.
#include "platform/options.h"

#include "files/log.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Path of the temporary log file; log_text reads it whole, so a test finds what one lookup wrote
// by comparing sizes before and after.
std::string g_log_path;

std::string log_text() { return read_file(g_log_path); }

// The log goes to a file of this test so that its lines can be checked.
class OptionsLog : public ::testing::Environment {
  public:
    void SetUp() override {
        char path[] = "/tmp/quarrow-options-log-XXXXXX";
        // mkstemp makes a unique empty file; its descriptor is closed at once because only the
        // name is kept, and the log is pointed at it by the WUFL_LOGFILE= line handed to
        // log_printf.
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        g_log_path = path;
        unsetenv("WUFL_LOGFILE");
        log_printf("WUFL_LOGFILE=%s", path);
    }
    void TearDown() override {
        log_printf(nullptr);
        unlink(g_log_path.c_str());
    }
};
// AddGlobalTestEnvironment takes ownership of the environment; this namespace-scope initializer
// registers it before any test runs.
const ::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new OptionsLog);

// nullptr unsets WUFL_OPTIONS. The reset is needed because the option text is read once and kept,
// as TextIsReadOnceUntilReset shows.
void use_options(const char *text) {
    if (text)
        setenv("WUFL_OPTIONS", text, 1);
    else
        unsetenv("WUFL_OPTIONS");
    platform_options_reset();
}

// One lookup: fallback is the value expected when the option is absent or not understood, and
// complains says whether the log must gain the unrecognized setting line.
struct OptionCase {
    const char *options; // WUFL_OPTIONS, nullptr = unset
    const char *name;
    bool boolean;
    int fallback;
    int expected;
    bool complains;
};

TEST(PlatformOptions, Lookups) {
    const std::string long_name(70, 'q');
    // Only the first OPTION_NAME_MAX characters of the 70-character name go into the option, yet
    // the full name still finds it, so names match only up to that length.
    const std::string long_option = "[" + long_name.substr(0, OPTION_NAME_MAX) + ":yes]";
    // The cases show that the first occurrence of a name wins, booleans take only lowercase yes,
    // on, no and off, near-miss names fall back silently while an unclosed bracket complains, and
    // an integer needs a leading signed number that fits.
    const OptionCase cases[] = {
        // unset: every default
        {nullptr, "threaded", true, 0, 0, false},
        {nullptr, "dsnd", true, 1, 1, false},
        {nullptr, "sound-rate", false, 22050, 22050, false},
        {"", "sound-mixahead", false, 125, 125, false},
        // booleans
        {"[threaded:yes]", "threaded", true, 0, 1, false},
        {"[threaded:on]", "threaded", true, 0, 1, false},
        {"[dinput:off]", "dinput", true, 1, 0, false},
        {"[dinput:no][dinput:yes]", "dinput", true, 1, 0, false},
        {"[threaded:maybe]", "threaded", true, 0, 0, true},
        {"[threaded:YES]", "threaded", true, 0, 0, true},
        {"[threaded:yes", "threaded", true, 0, 0, true},
        {"[threaded:yesplease]", "threaded", true, 0, 0, true},
        {"[threaded :yes]", "threaded", true, 0, 0, false},
        {"[xthreaded:yes]", "threaded", true, 0, 0, false},
        {"junk[dsnd:off][waveout:off]junk", "waveout", true, 1, 0, false},
        {"[dsnd:off][waveout:off]", "dsnd", true, 1, 0, false},
        {long_option.c_str(), long_name.c_str(), true, 0, 1, false},
        // integers: a leading number is enough
        {"[sound-rate:44100x]", "sound-rate", false, 22050, 44100, false},
        {"[sound-rate:44100]", "sound-rate", false, 22050, 44100, false},
        {"[sound-channels:-4]", "sound-channels", false, 16, -4, false},
        {"[sound-channels:+8]", "sound-channels", false, 16, 8, false},
        {"[sound-rate:fast]", "sound-rate", false, 22050, 22050, true},
        {"[sound-rate:]", "sound-rate", false, 22050, 22050, true},
        {"[sound-rate:-]", "sound-rate", false, 22050, 22050, true},
        {"[sound-rate:99999999999]", "sound-rate", false, 22050, 22050, true},
        {"[sound-rate-hi:8000]", "sound-rate", false, 22050, 22050, false},
    };
    for (const OptionCase &k : cases) {
        use_options(k.options);
        size_t before = log_text().size();
        int got = k.boolean ? platform_option_bool(k.name, k.fallback) : platform_option_int(k.name, k.fallback);
        std::string added = log_text().substr(before);
        std::string where = std::string(k.options ? k.options : "(unset)") + " " + k.name;
        EXPECT_EQ(k.expected, got) << where;
        // Complaining cases must add this line; all others must leave the log unchanged.
        std::string complaint = std::string("unrecognized setting for ") + k.name + "\n";
        if (k.complains) {
            EXPECT_NE(std::string::npos, added.find(complaint)) << where << "\nlog: " << added;
        } else {
            EXPECT_EQ("", added) << where;
        }
    }
    use_options(nullptr);
}

TEST(PlatformOptions, TextIsReadOnceUntilReset) {
    use_options("[threaded:yes]");
    EXPECT_EQ(1, platform_option_bool("threaded", 0));
    // Changing the variable without a reset goes unseen; only after the reset is the new text
    // read.
    setenv("WUFL_OPTIONS", "[threaded:no]", 1);
    EXPECT_EQ(1, platform_option_bool("threaded", 0));
    platform_options_reset();
    EXPECT_EQ(0, platform_option_bool("threaded", 1));
    use_options(nullptr);
}

} // namespace
