// The sound output on the back-ends without a sound card: voices with their
// data, settings and positions on the headless output, and blocks rendered
// by the offline output.
#include "platform/audio.h"

#include "platform/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A headless output at 22050 Hz, stereo unless asked for mono.
struct Output {
    AudioDevice *d;
    explicit Output(int channels = 2) : d(audio_open(audio_headless_backend(), AUDIO_DEFAULT_RATE, channels, 0)) {}
    ~Output() { audio_close(d); }
};

// The voice's data as the callers' unsigned bytes.
std::vector<int> voice_bytes(const AudioDevice &d, int voice) {
    const AudioSamples &s = d.samples[d.voices[voice].samples];
    std::vector<int> out;
    for (int i = 0; i < s.length; i++) out.push_back((unsigned char)s.data[i] ^ 0x80);
    return out;
}

bool g_fail_open(AudioDevice &) { return false; }
void g_nothing(AudioDevice &) {}
const AudioBackend NO_CARD = {"no card", false, g_fail_open, g_nothing, g_nothing, g_nothing};

}  // namespace

TEST(AudioOutput, OpensWithTheOptionsOrNotAtAll) {
    setenv("WUFL_OPTIONS", "[sound-channels:2][sound-mixahead:5000]", 1);
    platform_options_reset();
    {
        Output o;
        ASSERT_NE(o.d, nullptr);
        EXPECT_EQ(o.d->rate, AUDIO_DEFAULT_RATE);
        EXPECT_EQ(o.d->channels, 2);
        EXPECT_EQ(o.d->block_frames, AUDIO_DEFAULT_RATE / 64);
        EXPECT_EQ(o.d->channel_budget, 2);
        EXPECT_EQ(o.d->mixahead, 32);
    }
    unsetenv("WUFL_OPTIONS");
    platform_options_reset();

    const int mixahead[][2] = {{0, 1}, {16, 1}, {125, 8}, {500, 32}, {5000, 32}, {-40, 1}};
    for (const auto &m : mixahead) EXPECT_EQ(audio_mixahead_fragments(m[0]), m[1]) << m[0] << " ms";

    EXPECT_EQ(audio_open(&NO_CARD, 22050, 2, 0), nullptr) << "no card: no output, and the game runs silent";
    EXPECT_EQ(audio_open(nullptr, 22050, 2, 0), nullptr);
    audio_close(nullptr);
}

TEST(AudioVoices, CopyResampleWriteAndShareTheirData) {
    Output o;
    AudioDevice &d = *o.d;
    const unsigned char four[] = {0, 64, 128, 255};
    int v = audio_voice_create(d, 4, four, AUDIO_DEFAULT_RATE / 2);
    ASSERT_NE(v, AUDIO_NO_VOICE);
    EXPECT_EQ(voice_bytes(d, v), (std::vector<int>{0, 0, 64, 64, 128, 128, 255, 255}))
        << "resampled to the output rate, each the nearest earlier sample";
    const AudioVoice &a = d.voices[v];
    EXPECT_FALSE(a.playing);
    EXPECT_FALSE(a.looping);
    EXPECT_EQ(a.volume, AUDIO_VOLUME_MAX);
    EXPECT_EQ(a.pan, 0);
    EXPECT_EQ(a.rate, AUDIO_DEFAULT_RATE);
    EXPECT_EQ(a.level[0], 15);
    EXPECT_EQ(a.level[1], 15);
    EXPECT_EQ(voice_bytes(d, audio_voice_create(d, 3, four, 0)), (std::vector<int>{0, 64, 128}))
        << "source rate 0 is the output rate";
    EXPECT_EQ(voice_bytes(d, audio_voice_create(d, 5, nullptr, 0)), (std::vector<int>(5, 128)));
    EXPECT_EQ(audio_voice_create(d, 0, four, 0), AUDIO_NO_VOICE);
    EXPECT_EQ(audio_voice_create(d, 1, four, AUDIO_DEFAULT_RATE * 2), AUDIO_NO_VOICE) << "no sample left";

    // A ring write longer than the voice keeps only its last 2048 bytes,
    // where they would have landed.
    int ring = audio_voice_create(d, 2048, nullptr, 0);
    std::vector<unsigned char> bytes(3000);
    for (int i = 0; i < 3000; i++) bytes[i] = (unsigned char)(i * 7);
    audio_voice_write(d, ring, bytes.data(), 3000, 100);
    std::vector<int> got = voice_bytes(d, ring);
    for (int k = 0; k < 2048; k++) {
        int at = (100 + 3000 - 2048 + k) % 2048;
        ASSERT_EQ(got[at], bytes[952 + k]) << "sample " << at;
    }
    const unsigned char two[] = {1, 2};
    audio_voice_write(d, ring, two, 2, 2047);
    got = voice_bytes(d, ring);
    EXPECT_EQ(got[2047], 1);
    EXPECT_EQ(got[0], 2) << "a write wraps at the end";

    // A clone plays the same data: writes show in both; the data goes with
    // the last voice on it.
    int clone = audio_voice_clone(d, ring);
    ASSERT_NE(clone, AUDIO_NO_VOICE);
    int block = d.voices[ring].samples;
    EXPECT_EQ(d.voices[clone].samples, block);
    audio_voice_write(d, clone, two, 1, 5);
    EXPECT_EQ(voice_bytes(d, ring)[5], 1);
    audio_voice_free(d, ring);
    EXPECT_NE(d.samples[block].data, nullptr);
    EXPECT_EQ(voice_bytes(d, clone)[5], 1);
    audio_voice_free(d, clone);
    EXPECT_EQ(d.samples[block].data, nullptr);
    EXPECT_EQ(audio_voice_clone(d, clone), AUDIO_NO_VOICE) << "a freed voice has nothing to clone";

    // The table holds AUDIO_MAX_VOICES; then creation fails until one is freed.
    int made = 0, last = AUDIO_NO_VOICE;
    for (int v2; (v2 = audio_voice_create(d, 1, four, 0)) != AUDIO_NO_VOICE; made++) last = v2;
    EXPECT_EQ(made + 3, AUDIO_MAX_VOICES) << "three voices were still open";
    audio_voice_free(d, last);
    EXPECT_EQ(audio_voice_create(d, 1, four, 0), last);
    EXPECT_EQ(d.lock_depth, 0) << "every operation gives the mixer lock back";
}

TEST(AudioVoices, SettingsAreClampedAndGiveTheMixingLevels) {
    struct Case {
        int volume, pan, left, right;
    };
    const Case levels[] = {
        {32767, 0, 15, 15}, {32767, 32767, 0, 31}, {32767, -32768, 31, 0}, {16384, 0, 7, 8}, {0, 1000, 0, 0},
    };
    for (const Case &c : levels) {
        int l[2];
        audio_levels(c.volume, c.pan, l);
        EXPECT_EQ(l[0], c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(l[1], c.right) << c.volume << " " << c.pan;
    }

    Output stereo;
    AudioDevice &d = *stereo.d;
    int v = audio_voice_create(d, 100, nullptr, 0);
    audio_voice_set_volume(d, v, 40000);
    EXPECT_EQ(d.voices[v].volume, 32767);
    audio_voice_set_pan(d, v, 99999);
    EXPECT_EQ(d.voices[v].pan, 32767);
    EXPECT_EQ(d.voices[v].level[1], 31);
    audio_voice_set_volume(d, v, -5);
    EXPECT_EQ(d.voices[v].volume, 0);
    EXPECT_EQ(d.voices[v].level[1], 0);
    audio_voice_set_rate(d, v, 0);
    EXPECT_EQ(d.voices[v].rate, 1);
    audio_voice_set_rate(d, v, 2000000);
    EXPECT_EQ(d.voices[v].rate, AUDIO_VOICE_RATE_MAX);

    // Made on mono output, a voice cannot be panned: it stays on the one side.
    Output mono(1);
    ASSERT_EQ(mono.d->channels, 1);
    int m = audio_voice_create(*mono.d, 100, nullptr, 0);
    audio_voice_set_pan(*mono.d, m, 0);
    EXPECT_EQ(mono.d->voices[m].pan, AUDIO_PAN_LEFT);
    EXPECT_EQ(mono.d->voices[m].level[0], 31);

    // Operations on voices that do not exist change nothing.
    audio_voice_play(d, -1);
    audio_voice_set_volume(d, AUDIO_MAX_VOICES, 5);
    audio_voice_free(d, 77);
    EXPECT_EQ(audio_voice_position(d, 77), 0);
    EXPECT_FALSE(audio_voice_playing(d, -1));
}

TEST(AudioVoices, PositionsMoveOnlyWhenDrivenWrapOrFinish) {
    Output o;
    AudioDevice &d = *o.d;
    int v = audio_voice_create(d, 1000, nullptr, 0);
    EXPECT_EQ(audio_voice_position(d, v), 0);
    audio_voice_play(d, v);
    EXPECT_TRUE(audio_voice_playing(d, v));
    EXPECT_EQ(audio_voice_position(d, v), 0) << "nothing plays on its own";

    audio_advance(d, 300);
    EXPECT_EQ(audio_voice_position(d, v), 300);
    audio_voice_set_rate(d, v, AUDIO_DEFAULT_RATE / 2);
    audio_advance(d, 301);
    EXPECT_EQ(audio_voice_position(d, v), 450) << "half a sample left in the fraction";
    audio_advance(d, 1);
    EXPECT_EQ(audio_voice_position(d, v), 451) << "the fraction carries";
    audio_voice_set_rate(d, v, AUDIO_DEFAULT_RATE * 2);
    audio_advance(d, 100);
    EXPECT_EQ(audio_voice_position(d, v), 651);

    // Not looping: it stops by itself at the end and can be played again.
    audio_advance(d, 200);
    EXPECT_FALSE(audio_voice_playing(d, v));
    EXPECT_EQ(audio_voice_position(d, v), 0);
    audio_voice_play(d, v);
    EXPECT_TRUE(audio_voice_playing(d, v));
    EXPECT_EQ(audio_voice_position(d, v), 0);

    // Looping: it wraps to its start.
    audio_voice_set_rate(d, v, AUDIO_DEFAULT_RATE);
    audio_voice_set_looping(d, v, true);
    audio_advance(d, 2500);
    EXPECT_EQ(audio_voice_position(d, v), 500);

    // Stopped: it plays out the next block, then leaves the mix.
    audio_voice_stop(d, v);
    EXPECT_TRUE(audio_voice_playing(d, v));
    audio_advance(d, 10);
    EXPECT_FALSE(audio_voice_playing(d, v));
    EXPECT_EQ(audio_voice_position(d, v), 0);

    // Playing again restarts from the beginning.
    audio_voice_play(d, v);
    audio_advance(d, 40);
    audio_voice_play(d, v);
    EXPECT_EQ(audio_voice_position(d, v), 0);
}

TEST(AudioOutput, OfflineRendersOneBlockPerCall) {
    AudioDevice *d = audio_open(audio_offline_backend(), 88320, 1, 690);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->channels, 2) << "recordings are always stereo";
    EXPECT_EQ(d->rate, 88320);

    std::vector<unsigned char> out(1400, 7);
    EXPECT_EQ(audio_render(*d, out.data(), (int)out.size()), 1380);
    for (int i = 0; i < 1380; i++) ASSERT_EQ(out[i], AUDIO_SILENCE) << i;
    EXPECT_EQ(out[1380], 7) << "one block only";

    // A voice at its own rate moves on by one block per render.
    std::vector<unsigned char> loud(5000, 255);
    int v = audio_voice_create(*d, (int)loud.size(), loud.data(), 0);
    audio_voice_play(*d, v);
    EXPECT_EQ(audio_render(*d, out.data(), (int)out.size()), 1380);
    EXPECT_GT(out[0], AUDIO_SILENCE);
    EXPECT_GT(out[1379], AUDIO_SILENCE);
    EXPECT_EQ(audio_voice_position(*d, v), 690);
    EXPECT_EQ(audio_render(*d, out.data(), 101), 100) << "whole frames that fit";
    EXPECT_EQ(audio_voice_position(*d, v), 740);
    EXPECT_EQ(d->frames_mixed, 690 + 690 + 50);
    EXPECT_EQ(d->lock_depth, 0);
    audio_close(d);

    // A sound card plays by itself: nothing is rendered or advanced on request.
    AudioBackend card = *audio_offline_backend();
    card.driven = false;
    AudioDevice *c = audio_open(&card, 22050, 2, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(audio_render(*c, out.data(), 1380), 0);
    int w = audio_voice_create(*c, 100, nullptr, 0);
    audio_voice_play(*c, w);
    audio_advance(*c, 50);
    EXPECT_EQ(audio_voice_position(*c, w), 0);
    audio_close(c);
}
