// The SDL back-end's sound output, on SDL's "disk" driver, which writes
// what the card would play to a file: both ways of feeding the card (SDL's
// callback, the game's own audio thread) play the mix at the rate asked for,
// and with no card, or both ways switched off, nothing opens.
#include "platform/audio.h"
#include "platform/options.h"
#include "platform/platform.h"
#include "platform/sdl/platform_sdl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

void set_options(const char *options) {
    setenv("WUFL_OPTIONS", options, 1);
    platform_options_reset();
}

void nap_ms(long ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

std::vector<unsigned char> read_file(const std::string &name) {
    std::vector<unsigned char> bytes;
    if (FILE *f = std::fopen(name.c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back((unsigned char)c);
        std::fclose(f);
    }
    return bytes;
}

// Power at one frequency (Goertzel) of one side of unsigned 8-bit stereo.
double power_at(const std::vector<unsigned char> &out, int side, double hz, int rate) {
    double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w), a = 0, b = 0;
    for (size_t i = side; i < out.size(); i += 2) {
        double n = ((double)out[i] - 128) + c * a - b;
        b = a;
        a = n;
    }
    return a * a + b * b - c * a * b;
}

struct Way {
    const char *options;
    int rate;
};

}  // namespace

TEST(SdlAudio, BothWaysPlayTheMixAtTheRateAskedFor) {
    const AudioBackend *card = platform_sdl_backend()->audio;
    // One file per process: test runs from several build folders may overlap.
    const std::string file =
        testing::TempDir() + "quarrow_sdl_audio_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    const Way ways[] = {
        {"[sound-mixahead:60]", 22050},                // SDL's callback
        {"[dsnd:off][sound-mixahead:60]", 44100},      // the game's audio thread
    };
    for (const Way &way : ways) {
        std::remove(file.c_str());
        set_options(way.options);
        AudioDevice *d = audio_open(card, way.rate, 2, 0);
        ASSERT_NE(d, nullptr) << way.options;
        EXPECT_EQ(d->rate, way.rate);
        EXPECT_EQ(d->channels, 2);
        EXPECT_EQ(d->mixahead, 3);
        // A 441 Hz sine panned hard left.
        const int period = way.rate / 441;
        std::vector<unsigned char> sine(period);
        for (int i = 0; i < period; i++) sine[i] = (unsigned char)std::lround(128 + 100 * std::sin(2 * M_PI * i / period));
        int v = audio_voice_create(*d, period, sine.data(), 0);
        audio_voice_set_looping(*d, v, true);
        audio_voice_set_pan(*d, v, AUDIO_PAN_LEFT);
        audio_voice_play(*d, v);
        // A quarter of a second mixed, or up to 5 s on a busy machine: the
        // card's thread may be slow to get going, not absent.
        long long mixed = 0;
        for (int waited = 0; waited < 5000 && mixed < way.rate / 4; waited += 50) {
            nap_ms(50);
            audio_lock(*d);
            mixed = d->frames_mixed;
            audio_unlock(*d);
        }
        EXPECT_GT(mixed, way.rate / 8) << way.options << ": the card's thread is mixing";
        audio_close(d);

        std::vector<unsigned char> out = read_file(file);
        ASSERT_GT(out.size(), (size_t)way.rate / 4) << way.options << ": an eighth of a second at least";
        double tone = power_at(out, 0, 441, way.rate);
        EXPECT_GT(tone, 100 * power_at(out, 0, 400, way.rate)) << way.options;
        EXPECT_GT(tone, 100 * power_at(out, 0, 490, way.rate)) << way.options;
        EXPECT_LT(power_at(out, 1, 441, way.rate), tone * 1e-6) << way.options << ": the right side is silent";
    }
    std::remove(file.c_str());

    // Both ways switched off, or no sound driver at all: no output, and the
    // game runs silent.
    set_options("[dsnd:off][waveout:off]");
    EXPECT_EQ(audio_open(card, 22050, 2, 0), nullptr);
    set_options("");
    setenv("SDL_AUDIODRIVER", "no such driver", 1);
    EXPECT_EQ(audio_open(card, 22050, 2, 0), nullptr);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("WUFL_OPTIONS");
    platform_options_reset();
    platform_sdl_quit();
}
