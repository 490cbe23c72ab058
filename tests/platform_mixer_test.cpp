// The mixer, judged by its output: level by RMS, pan by the energy of each
// side, pitch by the frequency heard, which voice sides the channel budget
// lets through and in what order, and fragments handed out in any size.
#include "platform/audio.h"

#include "platform/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A driven output: the headless one, which mixes what audio_render asks for.
struct Output {
    AudioDevice *d;
    Output(int rate, int channels, int budget = AUDIO_DEFAULT_BUDGET) {
        char options[64];
        std::snprintf(options, sizeof options, "[sound-channels:%d]", budget);
        setenv("WUFL_OPTIONS", options, 1);
        platform_options_reset();
        d = audio_open(audio_headless_backend(), rate, channels, 0);
        unsetenv("WUFL_OPTIONS");
        platform_options_reset();
    }
    ~Output() { audio_close(d); }
    // `frames` frames of output, block by block as the driven back-ends give them.
    std::vector<unsigned char> render(int frames) {
        std::vector<unsigned char> out((size_t)frames * d->channels);
        for (int at = 0; at < frames;) {
            int n = audio_render(*d, out.data() + (size_t)at * d->channels, (frames - at) * d->channels);
            at += n / d->channels;
        }
        return out;
    }
};

// One side of interleaved output, as signed values around silence.
std::vector<double> side_of(const std::vector<unsigned char> &out, int channels, int side) {
    std::vector<double> s;
    for (size_t i = side; i < out.size(); i += channels) s.push_back((double)out[i] - AUDIO_SILENCE);
    return s;
}

double rms(const std::vector<double> &s) {
    double sum = 0;
    for (double v : s) sum += v * v;
    return s.empty() ? 0 : std::sqrt(sum / s.size());
}

// Power at one frequency (Goertzel).
double power_at(const std::vector<double> &s, double hz, int rate) {
    double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w), a = 0, b = 0;
    for (double v : s) {
        double n = v + c * a - b;
        b = a;
        a = n;
    }
    return a * a + b * b - c * a * b;
}

// One period of a sine of the given peak, as unsigned bytes.
std::vector<unsigned char> sine_period(int samples, double peak) {
    std::vector<unsigned char> p(samples);
    for (int i = 0; i < samples; i++) p[i] = (unsigned char)std::lround(128 + peak * std::sin(2 * M_PI * i / samples));
    return p;
}

int looping_voice(AudioDevice &d, const std::vector<unsigned char> &data) {
    int v = audio_voice_create(d, (int)data.size(), data.data(), 0);
    audio_voice_set_looping(d, v, true);
    audio_voice_play(d, v);
    return v;
}

// A voice holding one value throughout.
int steady_voice(AudioDevice &d, int value, int volume, int pan) {
    std::vector<unsigned char> data(20000, (unsigned char)(value + 128));
    int v = audio_voice_create(d, (int)data.size(), data.data(), 0);
    audio_voice_set_volume(d, v, volume);
    audio_voice_set_pan(d, v, pan);
    audio_voice_play(d, v);
    return v;
}

}  // namespace

TEST(AudioMixer, LevelTableScalesByLevelRoundingTowardZero) {
    static signed char table[AUDIO_LEVELS][256];
    audio_level_table(table);
    struct Case {
        int level, sample, value;
    };
    const Case cases[] = {
        {31, 127, 122}, {31, -127, -122}, {31, -128, -123}, {31, 1, 0},  {31, -1, 0},  {31, 2, 0},
        {31, 34, 31},   {16, 64, 31},     {16, -64, -31},   {1, 127, 3}, {1, -128, -3}, {0, 127, 0},
        {0, -128, 0},   {15, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(table[c.level][(unsigned char)c.sample], c.value) << "level " << c.level << " sample " << c.sample;
    // Symmetric apart from -128, and never louder at a lower level.
    for (int l = 1; l < AUDIO_LEVELS; l++)
        for (int s = 1; s < 128; s++) {
            ASSERT_EQ(table[l][(unsigned char)s], -table[l][(unsigned char)-s]) << l << " " << s;
            ASSERT_LE(table[l - 1][(unsigned char)s], table[l][(unsigned char)s]) << l << " " << s;
        }
}

TEST(AudioMixer, LevelAndPanShowInEachSidesEnergy) {
    // A 441 Hz sine at peak 100, one second at 22050 Hz.
    static signed char table[AUDIO_LEVELS][256];
    audio_level_table(table);
    std::vector<unsigned char> period = sine_period(50, 100);
    struct Case {
        int volume, pan, left, right;  // the levels each side should be heard at
    };
    const Case cases[] = {
        {32767, 0, 15, 15}, {32767, -32768, 31, 0}, {32767, 32767, 0, 31},
        {16384, 0, 7, 8},   {32767, 16384, 7, 23},  {0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        Output o(22050, 2);
        int v = looping_voice(*o.d, period);
        audio_voice_set_volume(*o.d, v, c.volume);
        audio_voice_set_pan(*o.d, v, c.pan);
        std::vector<unsigned char> out = o.render(22050);
        for (int side = 0; side < 2; side++) {
            int level = side == 0 ? c.left : c.right;
            std::vector<double> want;
            for (int i = 0; i < 22050; i++) want.push_back(table[level][(unsigned char)(period[i % 50] ^ 0x80)]);
            std::vector<double> got = side_of(out, 2, side);
            EXPECT_NEAR(rms(got), rms(want), 1e-9) << "volume " << c.volume << " pan " << c.pan << " side " << side;
        }
    }

    // Twice the level is about twice the RMS; a hard pan leaves the other side silent.
    Output o(22050, 2);
    int v = looping_voice(*o.d, period);
    double centre = rms(side_of(o.render(2205), 2, 0));
    audio_voice_set_pan(*o.d, v, AUDIO_PAN_LEFT);
    std::vector<unsigned char> left = o.render(2205);
    EXPECT_NEAR(rms(side_of(left, 2, 0)) / centre, 31.0 / 15.0, 0.1);
    EXPECT_EQ(rms(side_of(left, 2, 1)), 0.0);
}

TEST(AudioMixer, RateSetsThePitchHeard) {
    // One period of 50 samples: 441 Hz at the output rate of 22050 Hz.
    Output o(22050, 1);
    int v = looping_voice(*o.d, sine_period(50, 100));
    const double rates[] = {22050, 44100, 16537.5, 30000};
    for (double rate : rates) {
        audio_voice_set_rate(*o.d, v, (int)rate);
        std::vector<double> s = side_of(o.render(22050), 1, 0);
        double pitch = 441 * rate / 22050;
        double at = power_at(s, pitch, 22050);
        for (double off : {0.9, 0.95, 1.05, 1.1})
            EXPECT_GT(at, 50 * power_at(s, pitch * off, 22050)) << "rate " << rate << " against " << off;
    }
}

TEST(AudioMixer, ChannelBudgetHearsTheLoudestSidesFirst) {
    static signed char table[AUDIO_LEVELS][256];
    audio_level_table(table);
    // The volume that puts a voice on mono output at a level.
    auto mono_volume = [](int level) { return (int)(((long long)level << 26) / 65535 + 1); };

    // Mono, a budget of 2, three voices at levels 31, 20 and 10 started
    // quietest first: the two loudest are heard and the third moves on.
    {
        Output o(22050, 1, 2);
        ASSERT_EQ(o.d->channels, 1);
        int c = steady_voice(*o.d, 33, mono_volume(10), 0);
        int b = steady_voice(*o.d, 33, mono_volume(20), 0);
        int a = steady_voice(*o.d, 33, mono_volume(31), 0);
        ASSERT_EQ(o.d->voices[a].level[0], 31);
        ASSERT_EQ(o.d->voices[b].level[0], 20);
        ASSERT_EQ(o.d->voices[c].level[0], 10);
        std::vector<unsigned char> out = o.render(100);
        // Sample 33 at level L adds (33 - 1) x L / 32 = L.
        EXPECT_EQ(out[0], 128 + 31 + 20);
        EXPECT_EQ(out[99], 128 + 31 + 20);
        EXPECT_EQ(audio_voice_position(*o.d, c), 100) << "unheard, it still moves on";
        audio_voice_free(*o.d, a);
        EXPECT_EQ(o.render(1)[0], 128 + 20 + 10) << "the next loudest takes its place";
        audio_voice_set_volume(*o.d, c, mono_volume(25));
        EXPECT_EQ(o.render(1)[0], 128 + 25 + 20) << "a louder voice moves up the order at once";
    }

    // Stereo: voice 0 panned hard left (level 31 there, 0 on the right) and
    // voices 1..3 at the centre (level 15 each side), started in that order.
    // Level 31 comes first; then the sides of level 15 are taken left,
    // right, left, right... in the order the voices started.
    const int value[4] = {100, 9, 17, 33};
    struct Case {
        int budget;
        const char *left, *right;  // voices heard on each side
    };
    const Case cases[] = {
        {1, "0", ""},      {2, "01", ""},      {3, "01", "1"},     {4, "012", "1"},
        {5, "012", "12"},  {6, "0123", "12"},  {7, "0123", "123"}, {320, "0123", "123"},
    };
    for (const Case &k : cases) {
        Output o(22050, 2, k.budget);
        steady_voice(*o.d, value[0], 32767, AUDIO_PAN_LEFT);
        for (int n = 1; n <= 3; n++) steady_voice(*o.d, value[n], 32767, 0);
        std::vector<unsigned char> out = o.render(1);
        const char *heard[2] = {k.left, k.right};
        for (int side = 0; side < 2; side++) {
            int want = 128;
            for (const char *p = heard[side]; *p; p++) {
                int n = *p - '0';
                want += table[o.d->voices[n].level[side]][value[n]];
            }
            EXPECT_EQ(out[side], want) << "budget " << k.budget << " side " << side;
        }
    }
}

TEST(AudioMixer, FragmentsWrapCarryTheFractionAndStopCleanly) {
    static signed char table[AUDIO_LEVELS][256];
    audio_level_table(table);
    // A ramp of 100 samples, hard left at full volume (level 31), played at
    // 1.5 samples per output frame: frame i hears sample floor(1.5 i) mod 100
    // across fragment boundaries (344 frames at 22050 Hz).
    std::vector<unsigned char> ramp(100);
    for (int i = 0; i < 100; i++) ramp[i] = (unsigned char)(128 + i);
    Output o(22050, 2);
    ASSERT_EQ(o.d->block_frames, 344);
    int v = looping_voice(*o.d, ramp);
    audio_voice_set_pan(*o.d, v, AUDIO_PAN_LEFT);
    audio_voice_set_rate(*o.d, v, 22050 * 3 / 2);
    std::vector<unsigned char> out = o.render(1000);
    for (int i = 0; i < 1000; i++) {
        int sample = (int)((long long)i * 3 / 2 % 100);
        ASSERT_EQ(out[2 * i], 128 + table[31][sample]) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], 128) << "frame " << i;
    }
    EXPECT_EQ(audio_voice_position(*o.d, v), 1500 % 100);

    // Not looping: silence after the end, and it leaves the mix after that
    // fragment; it can be played again.
    audio_voice_set_looping(*o.d, v, false);
    audio_voice_set_rate(*o.d, v, 22050);
    audio_voice_play(*o.d, v);
    out = o.render(344);
    EXPECT_EQ(out[2 * 99], 128 + table[31][99]);
    EXPECT_EQ(out[2 * 100], 128) << "the ramp has ended";
    EXPECT_FALSE(audio_voice_playing(*o.d, v));
    audio_voice_play(*o.d, v);
    EXPECT_EQ(o.render(2)[2], 128 + table[31][1]);

    // Stopped: silent from the next fragment, out of the mix after it.
    audio_voice_set_looping(*o.d, v, true);
    audio_voice_stop(*o.d, v);
    EXPECT_TRUE(audio_voice_playing(*o.d, v));
    out = o.render(344);
    for (int i = 0; i < 344; i++) ASSERT_EQ(out[2 * i], 128) << i;
    EXPECT_FALSE(audio_voice_playing(*o.d, v));
    EXPECT_EQ(o.d->lock_depth, 0);
}

TEST(AudioMixer, PulledPiecesAreCutFromWholeFragments) {
    // A card's callback asks for amounts of its own; they are cut from
    // whole fragments, so the output is the same as fragment by fragment,
    // and a change made between two pieces waits for the next fragment.
    std::vector<unsigned char> period = sine_period(37, 90);
    Output whole(22050, 2), pieces(22050, 2);
    int a = looping_voice(*whole.d, period), b = looping_voice(*pieces.d, period);
    audio_voice_set_rate(*whole.d, a, 30011);
    audio_voice_set_rate(*pieces.d, b, 30011);
    std::vector<unsigned char> want = whole.render(344 * 6);
    std::vector<unsigned char> got(want.size());
    const int sizes[] = {1, 343, 500, 2, 188, 344, 686};
    int at = 0;
    for (int n : sizes) {
        audio_lock(*pieces.d);
        audio_pull(*pieces.d, got.data() + 2 * at, n);
        audio_unlock(*pieces.d);
        at += n;
    }
    ASSERT_EQ(at, 344 * 6);
    EXPECT_EQ(got, want);

    std::vector<unsigned char> part(2 * 344);
    audio_pull(*pieces.d, part.data(), 100);
    audio_voice_set_volume(*pieces.d, b, 0);
    audio_pull(*pieces.d, part.data() + 200, 244);
    EXPECT_GT(rms(side_of(std::vector<unsigned char>(part.begin() + 200, part.end()), 2, 0)), 10)
        << "the fragment mixed before the change plays out";
    audio_pull(*pieces.d, part.data(), 344);
    EXPECT_EQ(rms(side_of(part, 2, 0)), 0.0) << "the next fragment has the change";
}
