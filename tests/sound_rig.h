// A test rig for engine voices: the engine sound on a headless output,
// driven frame by frame like the game's loop drives it, with what each
// voice synthesised collected in order, and the spectrum tools the tests
// measure it with.
#pragma once
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio.h"
#include "sound/engine.h"

constexpr float TEST_RPM_PER_RAD_S = 9.549296585513721f;

struct SoundRig {
    AudioDevice *device;
    EngineSound *sound;  // large: allocated
    int fps;             // drawn frames per second

    explicit SoundRig(int rate = AUDIO_DEFAULT_RATE, int frames_per_second = 60)
        : device(audio_open(audio_headless_backend(), rate, 2, 0)), sound(new EngineSound), fps(frames_per_second) {
        engine_sound_init(*sound, device);
    }
    ~SoundRig() {
        engine_sound_free(*sound);
        delete sound;
        audio_close(device);
    }
    SoundRig(const SoundRig &) = delete;
    SoundRig &operator=(const SoundRig &) = delete;

    EngineVoice &voice(int slot) { return sound->voices[slot]; }
    const AudioVoice &output(int slot) { return device->voices[sound->voices[slot].output]; }

    // One drawn frame: the output plays on for a frame, then the voice is
    // updated. Appends what it synthesised to `out` when given.
    void frame(int slot, const SoundRider &rider, const SoundListener &listener, std::vector<float> *out = nullptr) {
        audio_advance(*device, device->rate / fps);
        EngineVoice &v = sound->voices[slot];
        int before = v.write;
        engine_voice_update(*sound, slot, rider, listener);
        if (out)
            for (int i = before; i != v.write; i = (i + 1) & SOUND_RING_MASK) out->push_back(v.ring[i]);
    }
};

// A rider at rest at the origin at an engine speed (rpm) and torque.
inline SoundRider rider_at(float rpm, float torque) {
    SoundRider r;
    std::memset(&r, 0, sizeof r);
    r.present = true;
    r.volume = 1;
    r.engine_speed = rpm / TEST_RPM_PER_RAD_S;
    r.engine_torque = torque;
    r.throttle = 1;
    return r;
}

// A listener at a position, at rest, looking along -z with +x to its right.
inline SoundListener listener_at(float x, float y, float z) {
    SoundListener l;
    std::memset(&l, 0, sizeof l);
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    l.rotation[0] = l.rotation[4] = l.rotation[8] = 1;
    return l;
}

// Magnitude of the component at frequency f (Hz) of x sampled at `rate`
// (Goertzel); with x one second long the integer frequencies are the bins.
inline double tone_magnitude(const std::vector<float> &x, double f, double rate) {
    double w = 2 * M_PI * f / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (float v : x) {
        double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - c * s1 * s2) / (double)x.size();
}

// The strongest integer frequency within lo..hi Hz.
inline int spectrum_peak(const std::vector<float> &x, double rate, int lo, int hi) {
    int best = lo;
    double top = -1;
    for (int f = lo; f <= hi; f++) {
        double m = tone_magnitude(x, f, rate);
        if (m > top) {
            top = m;
            best = f;
        }
    }
    return best;
}
