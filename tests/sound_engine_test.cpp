// Engine voices: the pitch follows the engine (the firing rate is the
// spectrum's peak), the firing rule's edge cases, and placement (Doppler,
// pan, distance).
#include "sound/engine.h"

#include "files/log.h"
#include "sound_rig.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

class EngineVoiceTest : public ::testing::Test {
protected:
    void SetUp() override { test_home("sound"); }
};

// The last `seconds` of the mixed output (both sides added) of a voice at a
// steady engine speed, heard from 1 ft away.
std::vector<float> steady(SoundRig &rig, int slot, float rpm, float torque, double seconds) {
    SoundRider r = rider_at(rpm, torque);
    SoundListener l = listener_at(0, 0, 1);
    Played out;
    int frames = (int)((seconds + 0.6) * rig.fps);
    for (int i = 0; i < frames; i++) rig.frame(slot, r, l, nullptr, &out);
    std::vector<float> both(out.left.size());
    for (size_t i = 0; i < both.size(); i++) both[i] = out.left[i] + out.right[i];
    return last(both, seconds, rig.device->rate);
}

// A recording of `count` samples for tables made in a test.
SoundRecording g_recording;
float g_samples[4000];
const SoundRecording *test_recording(void *, const char *name) {
    if (std::strcmp(name, "missing.raw") == 0) return nullptr;
    for (int i = 0; i < 4000; i++) g_samples[i] = (float)((i % 1000) / 1000.0 - 0.5);
    g_recording = SoundRecording{nullptr, g_samples, 4000};
    return &g_recording;
}

}  // namespace

// A voice fed a steady engine speed and load: in the mixed output the
// strongest component near the firing rate is within one bin (1 Hz over one
// second) of speed x firings per revolution / 60, for the built-in tables
// and every stock class at several speeds and both loads.
TEST_F(EngineVoiceTest, FiringRateIsTheSpectrumPeak) {
    struct Case {
        const char *engine_class;  // nullptr: the built-in four-stroke alone
        float rpm, torque, firings_per_rev;
    };
    const Case cases[] = {
        {nullptr, 6000, 5, 0.5f},  {nullptr, 2400, -5, 0.5f}, {"xx", 9000, 5, 1.0f},  {"xx", 4000, -5, 1.0f},
        {"450f", 1800, 1, 0.5f},   {"450f", 8000, 25, 0.5f},  {"450f", 11000, -8, 0.5f}, {"250f", 12500, 15, 0.5f},
        {"250", 7600, 25, 1.0f},   {"125", 11000, 12, 1.0f},  {"125", 3000, -3, 1.0f}, {"50", 10500, 3, 1.0f},
    };
    SoundRig rig;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.engine_class ? c.engine_class : "built-in") + " at " + std::to_string((int)c.rpm));
        ASSERT_TRUE(engine_voice_create(*rig.sound, 0, c.engine_class, nullptr));
        std::vector<float> x = steady(rig, 0, c.rpm, c.torque, 1.0);
        double f0 = c.rpm * c.firings_per_rev / 60;
        int peak = spectrum_peak(x, rig.device->rate, (int)(f0 * 0.6), (int)(f0 * 1.4) + 1);
        EXPECT_NEAR(peak, f0, 1.0);
    }
}

// A gear change: the firing rate follows the engine speed down within the
// frame it drops in.
TEST_F(EngineVoiceTest, PitchFollowsAShift) {
    SoundRig rig;
    ASSERT_TRUE(engine_voice_create(*rig.sound, 3, "450f", nullptr));
    steady(rig, 3, 9000, 20, 0.3);
    EXPECT_NEAR(rig.voice(3).cycle_frequency, 75, 1.0);
    std::vector<float> after = steady(rig, 3, 6600, 20, 1.0);
    EXPECT_NEAR(rig.voice(3).cycle_frequency, 55, 1.0);
    EXPECT_NEAR(spectrum_peak(after, rig.device->rate, 35, 70), 55, 1.0);
}

// The edge cases of the firing rule, each a row: what is set up, and what
// the voice must then show.
TEST_F(EngineVoiceTest, FiringRuleEdgeCases) {
    SoundRig rig;
    SoundTable one = {};
    const char one_cell[] = "SOUNDTABLE 1 1\n0\n0\n-1 4 one.raw\n";
    char error[256];
    ASSERT_TRUE(sound_table_parse(one, "one", one_cell, sizeof one_cell - 1, test_recording, nullptr, error, 256));
    SoundTable remapped = {};
    const char remap_text[] = "SOUNDTABLE 1 1\n0\n0\n5 7 -1 4 rec.raw\n";
    ASSERT_TRUE(
        sound_table_parse(remapped, "remap", remap_text, sizeof remap_text - 1, test_recording, nullptr, error, 256));

    // Synthesises until the voice has fired `count` more times, returning
    // the grains as each firing left them.
    auto firings = [](EngineVoice &v, int count, float rpm, float load) {
        std::vector<EngineGrain> at;
        for (int guard = 0; (int)at.size() < count && guard < 200000; guard++) {
            uint32_t before = v.firings;
            engine_voice_synthesise(v, 1, rpm, load);
            if (v.firings != before) at.push_back(v.grains[3]);
        }
        return at;
    };
    auto fresh = [&](const SoundTable *t) -> EngineVoice & {
        engine_voice_create(*rig.sound, 0, nullptr, nullptr);
        EngineVoice &v = rig.voice(0);
        if (t) {
            v.profile.table = t;
            for (EngineGrain &g : v.grains) g.samples = t->cells[0].recording->samples;
        }
        return v;
    };

    struct Row {
        const char *name;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"a one-cell table plays its cell with weight 1 in grain 3",
         [&] {
             EngineVoice &v = fresh(&one);
             firings(v, 2, 7000, 0.4f);
             for (int q = 0; q < 3; q++) EXPECT_EQ(v.grains[q].weight, 0.0f) << q;
             EXPECT_EQ(v.grains[3].weight, 1.0f);
             EXPECT_EQ(v.grains[3].samples, g_samples);
         }},
        {"below minrpm the engine sounds at minrpm",
         [&] {
             EngineVoice &v = fresh(nullptr);
             v.profile.minrpm = 3000;
             firings(v, 3, 1200, 1);
             EXPECT_FLOAT_EQ(v.cycle_frequency, 3000 * 0.5f / 60);
         }},
        {"the firing rate never drops below 5 per second",
         [&] {
             EngineVoice &v = fresh(nullptr);
             v.profile.minrpm = 0;
             firings(v, 2, 0, 0);
             EXPECT_FLOAT_EQ(v.cycle_frequency, 5);
         }},
        {"the remap list 5 7 over 4 cycles plays cycles 3, 1, 3, 1 from the first firing",
         [&] {
             EngineVoice &v = fresh(&remapped);
             std::vector<EngineGrain> g = firings(v, 4, 6000, 1);
             ASSERT_EQ(g.size(), 4u);
             const uint64_t cycle = 1000;  // 4000 samples over 4 cycles
             const uint64_t expect[4] = {3, 1, 3, 1};
             for (int i = 0; i < 4; i++) EXPECT_EQ(g[i].position, (expect[i] * cycle) << SOUND_GRAIN_SHIFT) << i;
         }},
        {"a grain past its recording's end reads silence",
         [&] {
             EngineVoice &v = fresh(&one);
             firings(v, 1, 6000, 1);
             v.grains[3].position = (uint64_t)3999 << SOUND_GRAIN_SHIFT;
             v.grains[3].step = (uint64_t)5000 << SOUND_GRAIN_SHIFT;
             v.profile.tap_gain[0] = 0;
             for (float &g : v.profile.tap_gain) g = 0;
             int w = v.write;
             engine_voice_synthesise(v, 2, 6000, 1);
             EXPECT_FLOAT_EQ(v.ring[w], g_samples[3999]);
             EXPECT_EQ(v.ring[(w + 1) & SOUND_RING_MASK], 0.0f);
         }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        r.check();
    }
    engine_voice_free(*rig.sound, 0);
    sound_table_free(one);
    sound_table_free(remapped);
}

// Where the listener hears a bike from: the listener on the bike, in front,
// to each side and far away; what the output is then set to.
TEST_F(EngineVoiceTest, PlacementByDistanceSideAndSpeed) {
    const float c = SOUND_SPEED;
    struct Row {
        const char *name;
        float bike[3], bike_velocity[3], listener_velocity[3];
        double ratio;  // Doppler ratio
        int pan;       // approximately
        double volume; // share of full volume
    };
    // The listener stands at the origin facing -z, +x to the right.
    const Row rows[] = {
        {"on the bike", {0.01f, 0, 0.01f}, {80, 0, 0}, {0, 0, 30}, 1.0, 0, 1.0},
        {"1 ft ahead, at rest", {0, 0, -1}, {0, 0, 0}, {0, 0, 0}, 1.0, 0, 1.0},
        {"49 ft ahead: half volume", {0, 0, -49}, {0, 0, 0}, {0, 0, 0}, 1.0, 0, 0.5},
        {"97 ft to the right", {97, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0, 32767, 1.0 / 3},
        {"97 ft to the left", {-97, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1.0, -32767, 1.0 / 3},
        {"coming at 100 ft/s", {0, 0, -200}, {0, 0, 100}, {0, 0, 0}, 1 / (1 - 100 / c), 0, 48.0 / 247},
        {"going at 100 ft/s", {0, 0, -200}, {0, 0, -100}, {0, 0, 0}, 1 / (1 + 100 / c), 0, 48.0 / 247},
        {"listener driving toward it at 100 ft/s", {0, 0, -200}, {0, 0, 0}, {0, 0, -100}, 1 + 100 / c, 0, 48.0 / 247},
        {"faster than sound: the ratio bottoms out", {0, 0, -200}, {0, 0, 1200}, {0, 0, 0}, 0.125, 0, 48.0 / 247},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SoundRider bike = rider_at(5000, 0);
        SoundListener l = listener_at(0, 0, 0);
        std::memcpy(bike.position, r.bike, sizeof bike.position);
        std::memcpy(bike.velocity, r.bike_velocity, sizeof bike.velocity);
        std::memcpy(l.velocity, r.listener_velocity, sizeof l.velocity);
        EnginePlacement p = engine_placement(bike, l, 1.0f);
        EXPECT_NEAR(p.rate, r.ratio * SOUND_RATE, 1.0);
        EXPECT_NEAR(p.pan, r.pan, 40);
        EXPECT_NEAR(p.volume, r.volume * 32767, 2.0);
    }
    SoundRider bike = rider_at(5000, 0);
    SoundListener l = listener_at(0, 0, 0);
    bike.position[2] = -10;
    EXPECT_EQ(engine_placement(bike, l, 0.0f).volume, 0) << "a silent rider";
    EXPECT_EQ(engine_placement(bike, l, 3.0f).volume, 32767) << "volume is held to the output's range";
}

// A bike passing at a known speed, updated frame by frame like the game's
// loop, heard in the mixed output: approaching, the firing rate is raised by
// the Doppler ratio 1 / (1 - v/c), going away lowered by 1 / (1 + v/c); it
// is heard on the left, then the right; it grows louder to the closest point
// and fades after.
TEST_F(EngineVoiceTest, PassBy) {
    SoundRig rig;
    ASSERT_TRUE(engine_voice_create(*rig.sound, 7, nullptr, nullptr));
    const float speed = 90, side = 20, rpm = 8000;
    const int rate = rig.device->rate;
    SoundListener l = listener_at(0, 5, 0);
    SoundRider bike = rider_at(rpm, 20);
    bike.velocity[0] = speed;
    Played out;
    for (int f = 0; f < 10 * rig.fps; f++) {
        bike.position[0] = -450 + speed * f / rig.fps;
        bike.position[1] = 3;
        bike.position[2] = -side;
        rig.frame(7, bike, l, nullptr, &out);
    }
    // Seconds 1-2 (coming, 320 ft to 230 ft off), 4.5-5.5 (passing) and
    // 8-9 (going, 270 ft to 360 ft off).
    auto window = [&](const std::vector<float> &x, double from) {
        return std::vector<float>(x.begin() + (long)(from * rate), x.begin() + (long)((from + 1) * rate));
    };
    std::vector<float> both(out.left.size());
    for (size_t i = 0; i < both.size(); i++) both[i] = out.left[i] + out.right[i];
    double f0 = rpm * 0.5 / 60;
    double toward = f0 / (1 - speed / SOUND_SPEED), away = f0 / (1 + speed / SOUND_SPEED);
    EXPECT_NEAR(spectrum_peak(window(both, 1), rate, 55, 85), toward, 1.0);
    EXPECT_NEAR(spectrum_peak(window(both, 8), rate, 50, 80), away, 1.0);
    EXPECT_NEAR(toward - away, 10.5, 0.5) << "the shift the test is there to see";

    double coming_l = energy(window(out.left, 1)), coming_r = energy(window(out.right, 1));
    double going_l = energy(window(out.left, 8)), going_r = energy(window(out.right, 8));
    double passing_l = energy(window(out.left, 4.5)), passing_r = energy(window(out.right, 4.5));
    EXPECT_GT(coming_l, 4 * coming_r) << "coming from the left";
    EXPECT_GT(going_r, 4 * going_l) << "going off to the right";
    EXPECT_NEAR(passing_l / passing_r, 1.0, 0.35) << "in front while passing";
    EXPECT_GT(passing_l + passing_r, 3 * (coming_l + coming_r)) << "louder close by";
    EXPECT_GT(passing_l + passing_r, 3 * (going_l + going_r));
}

// The level heard falls with distance: half as loud 49 ft off as 1 ft off,
// a third at 97 ft.
TEST_F(EngineVoiceTest, VolumeFallsWithDistance) {
    const float distances[] = {1, 25, 49, 97, 300};
    double rms[5];
    for (int i = 0; i < 5; i++) {
        SoundRig rig;
        ASSERT_TRUE(engine_voice_create(*rig.sound, 0, nullptr, nullptr));
        SoundRider r = rider_at(6000, 5);
        SoundListener l = listener_at(0, 0, distances[i]);
        Played out;
        for (int f = 0; f < rig.fps; f++) rig.frame(0, r, l, nullptr, &out);
        rms[i] = std::sqrt(energy(last(out.left, 0.5, rig.device->rate)));
        if (i > 0) {
            EXPECT_LT(rms[i], rms[i - 1]) << distances[i] << " ft";
        }
    }
    // The mixer's 32 levels: 15 at full volume, 7 at half, 5 at a third.
    EXPECT_NEAR(rms[2] / rms[0], 7.0 / 15, 0.06);
    EXPECT_NEAR(rms[3] / rms[0], 5.0 / 15, 0.06);
}

// Twenty riders near the listener, every stock class revving and shifting:
// the mix at the default budget neither clips nor goes quiet.
TEST_F(EngineVoiceTest, TwentyRidersNeitherClipNorGoQuiet) {
    SoundRig rig;
    SoundFrame *f = new SoundFrame();
    const char *classes[] = {"450f", "250f", "250", "125", "50"};
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(engine_voice_create(*rig.sound, i, classes[i % 5], nullptr));
        f->riders[i] = rider_at(3000, 20);
        double a = i * 0.314;
        f->riders[i].position[0] = (float)((15 + i * 2) * std::cos(a));
        f->riders[i].position[2] = (float)((15 + i * 2) * std::sin(a));
    }
    f->listener = listener_at(0, 5, 0);
    Played out;
    for (int k = 0; k < 4 * rig.fps; k++) {
        for (int i = 0; i < 20; i++) {
            float phase = std::fmod((float)k / rig.fps + i * 0.37f, 1.0f);
            f->riders[i].engine_speed = (4000 + 7000 * phase) / TEST_RPM_PER_RAD_S;
        }
        rig.play(&out);
        engine_sound_frame(*rig.sound, *f);
    }
    int clipped = 0;
    for (size_t i = 0; i < out.left.size(); i++)
        clipped += (out.left[i] <= -1.0f || out.left[i] >= 127 / 128.0f) +
                   (out.right[i] <= -1.0f || out.right[i] >= 127 / 128.0f);
    EXPECT_LT(clipped, (int)(out.left.size() / 1000)) << "clipped samples";
    EXPECT_GT(std::sqrt(energy(out.left)), 0.04);
    EXPECT_GT(std::sqrt(energy(out.right)), 0.04);
    delete f;
}

// The writer keeps 0.1 s ahead of the player, whatever the frame rate, and
// the output holds what was synthesised as bytes.
TEST_F(EngineVoiceTest, TheWriterLeadsThePlayer) {
    for (int fps : {15, 60, 144}) {
        SCOPED_TRACE(fps);
        SoundRig rig(AUDIO_DEFAULT_RATE, fps);
        ASSERT_TRUE(engine_voice_create(*rig.sound, 1, nullptr, nullptr));
        SoundRider r = rider_at(7000, 3);
        SoundListener l = listener_at(0, 0, 10);
        for (int i = 0; i < 3 * fps; i++) rig.frame(1, r, l);
        int play = rig.output(1).position;
        EXPECT_EQ((rig.voice(1).write - play) & SOUND_RING_MASK, SOUND_LEAD);
        const AudioSamples &data = rig.device->samples[rig.output(1).samples];
        for (int i = 1; i <= 200; i++) {
            int at = (rig.voice(1).write - i) & SOUND_RING_MASK;
            float s = rig.voice(1).ring[at];
            int byte = (unsigned char)data.data[at] ^ 0x80;
            EXPECT_NEAR(byte, std::fmin(255.0, std::fmax(0.0, std::round(s * 127 + 127))), 0.5) << at;
        }
    }
}

// Without an output a voice is made (its profile read) but nothing is
// synthesised or placed; a demo's gain of 0 silences a voice.
TEST_F(EngineVoiceTest, SilentVoices) {
    EngineSound *s = new EngineSound;
    engine_sound_init(*s, nullptr);
    ASSERT_TRUE(engine_voice_create(*s, 4, "125", nullptr));
    EXPECT_EQ(s->voices[4].output, SOUND_NO_VOICE);
    SoundFrame *f = new SoundFrame();
    f->riders[4] = rider_at(9000, 5);
    f->listener = listener_at(0, 0, 10);
    engine_sound_frame(*s, *f);
    EXPECT_EQ(s->voices[4].firings, 0u);
    EXPECT_FALSE(engine_voice_create(*s, SOUND_VOICES, "125", nullptr));
    engine_sound_free(*s);
    delete s;

    SoundRig rig;
    ASSERT_TRUE(engine_voice_create(*rig.sound, 4, "125", nullptr));
    f->riders[4].position[2] = -30;
    engine_sound_frame(*rig.sound, *f);
    EXPECT_GT(rig.output(4).volume, 0);
    engine_voice_set_gain(*rig.sound, 4, 0);
    engine_sound_frame(*rig.sound, *f);
    EXPECT_EQ(rig.output(4).volume, 0);
    f->riders[4].present = false;
    engine_voice_set_gain(*rig.sound, 4, 1);
    engine_sound_frame(*rig.sound, *f);
    EXPECT_EQ(rig.output(4).volume, 0) << "riders not in the frame are not updated";
    delete f;
}
