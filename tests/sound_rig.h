// A test rig for engine voices: the engine sound on the offline output
// (the one recordings are made with), driven frame by frame like the game's
// loop drives it: each frame the mixer plays on for a frame's time, then the
// voice is updated. What the output played and what each voice synthesised
// are collected in order, and the spectrum tools below measure them.
#pragma once
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio.h"
#include "sound/engine.h"

constexpr float TEST_RPM_PER_RAD_S = 9.549296585513721f;

// The mixed output, one channel each, samples -1..1.
struct Played {
    std::vector<float> left, right;
};

struct SoundRig {
    AudioDevice *device;
    EngineSound *sound;  // large: allocated
    int fps;             // drawn frames per second

    explicit SoundRig(int rate = AUDIO_DEFAULT_RATE, int frames_per_second = 60)
        : device(audio_open(audio_offline_backend(), rate, 2, rate / 64)), sound(new EngineSound),
          fps(frames_per_second) {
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

    // A frame's time of output mixed, into `out` when given.
    void play(Played *out) {
        unsigned char block[2 * 4096];
        for (int left = device->rate / fps; left > 0;) {
            int n = audio_render(*device, block, 2 * (left < 4096 ? left : 4096)) / 2;
            if (n <= 0) break;
            for (int i = 0; out && i < n; i++) {
                out->left.push_back((block[2 * i] - 128) / 128.0f);
                out->right.push_back((block[2 * i + 1] - 128) / 128.0f);
            }
            left -= n;
        }
    }

    // One drawn frame: the output plays on, then one voice is updated.
    // Appends what the voice synthesised to `made` when given.
    void frame(int slot, const SoundRider &rider, const SoundListener &listener, std::vector<float> *made = nullptr,
               Played *out = nullptr) {
        play(out);
        EngineVoice &v = sound->voices[slot];
        int before = v.write;
        engine_voice_update(*sound, slot, rider, listener);
        if (made)
            for (int i = before; i != v.write; i = (i + 1) & SOUND_RING_MASK) made->push_back(v.ring[i]);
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

// The mean of the squares.
inline double energy(const std::vector<float> &x) {
    double e = 0;
    for (float v : x) e += (double)v * v;
    return x.empty() ? 0 : e / (double)x.size();
}

// The last `seconds` of x at `rate`.
inline std::vector<float> last(const std::vector<float> &x, double seconds, int rate) {
    size_t n = (size_t)(seconds * rate);
    return n < x.size() ? std::vector<float>(x.end() - (long)n, x.end()) : x;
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
