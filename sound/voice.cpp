// Engine voices: making and freeing them, the grain synthesis with the pipe
// comb, the firing rule, placement by distance, side and Doppler shift, and
// the per-frame update of every rider's voice.
//
// Sections:
//   [voices]     create, free, gain, pipe
//   [firing]     what a firing starts: the engine speed heard, the cells and
//                their weights, four grains
//   [synthesis]  the ring, segment by segment between firings
//   [placement]  rate, volume and pan from the listener
//   [update]     one voice, the whole frame
#include "sound/engine.h"
#include "sound/engine_internal.h"

#include "files/log.h"
#include "platform/audio.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float RPM_PER_RAD_S = 9.549296585513721f;  // 60 / (2 pi)
constexpr float TAP_GAIN_MAX = 1.0e6f;               // keeps the comb's sums finite
constexpr int BLOCK = 16;                            // samples the taps sum at once
constexpr int SEGMENT = SOUND_RING_MIRROR - BLOCK;   // samples summed at a time, so a block stays within the mirror

bool slot_ok(int slot) { return slot >= 0 && slot < SOUND_VOICES; }

// x held to [0, 1]; NaN gives 0.
float unit_share(float x) { return clampf_nan_low(x, 0.0f, 1.0f); }

// Phase increment per sample for a firing rate (Hz).
uint32_t phase_step(float frequency) {
    return (uint32_t)std::lround((double)frequency / SOUND_RATE * SOUND_PHASE_ONE);
}

}  // namespace

// ---------------------------------------------------------------------------
// [voices]
// ---------------------------------------------------------------------------
void engine_voice_start(EngineVoice &v, const EngineProfile &p) {
    v.used = true;
    v.profile = p;
    v.write = SOUND_WRITE_START;
    v.previous_rpm = SOUND_START_RPM;
    v.cycle_frequency = SOUND_START_FREQUENCY;
    v.phase = 0;
    v.firings = 0;
    v.gain = 1;
    const SoundRecording *r = p.table->cells[0].recording;
    for (EngineGrain &g : v.grains) g = EngineGrain{r->samples, r->count, 0.0f, 0, 0};
    if (v.ring) std::memset(v.ring, 0, sizeof(float) * (SOUND_RING + SOUND_RING_MIRROR));
}

bool engine_voice_create(EngineSound &s, int slot, const char *engine_class, const char *texture) {
    if (!slot_ok(slot)) return false;
    engine_voice_free(s, slot);
    EngineVoice &v = s.voices[slot];
    // The ring is kept from the slot's earlier riders; made once there is output.
    if (s.device && !v.ring) v.ring = (float *)mem_alloc(sizeof(float) * (SOUND_RING + SOUND_RING_MIRROR));
    EngineProfile p;
    engine_profile_find(s, p, engine_class, texture);
    engine_voice_start(v, p);
    if (!s.device) return true;  // no output: nothing to synthesise for
    v.output = audio_voice_create(*s.device, SOUND_RING, nullptr, 0);
    if (v.output != AUDIO_NO_VOICE) {
        audio_voice_set_looping(*s.device, v.output, true);
        audio_voice_set_volume(*s.device, v.output, 0);
        audio_voice_play(*s.device, v.output);
    }
    return true;
}

void engine_voice_free(EngineSound &s, int slot) {
    if (!slot_ok(slot)) return;
    EngineVoice &v = s.voices[slot];
    if (v.used && v.output != SOUND_NO_VOICE && s.device) audio_voice_free(*s.device, v.output);
    v.used = false;
    v.output = SOUND_NO_VOICE;
}

void engine_voice_set_gain(EngineSound &s, int slot, float gain) {
    if (slot_ok(slot)) s.voices[slot].gain = gain;
}

void engine_voice_set_pipe(EngineSound &s, int slot, float L, float S, float G, int a, int b) {
    if (!slot_ok(slot) || !s.voices[slot].used) return;
    engine_pipe_taps(s.voices[slot].profile, L, S, G, a, b);
}

bool engine_pipe_command(EngineSound &s, int slot, const char *engine_class, const char *args) {
    if (!slot_ok(slot) || !s.voices[slot].used) return false;
    bool four = engine_class && std::strcmp(engine_class, "250f") == 0;
    float v[3] = {four ? PIPE_FOUR_STROKE_LENGTH : PIPE_TWO_STROKE_LENGTH,
                  four ? PIPE_DEFAULT_SPREAD : PIPE_TWO_STROKE_SPREAD, four ? PIPE_DEFAULT_GAIN : PIPE_TWO_STROKE_GAIN};
    long tap[2] = {0, SOUND_TAPS - 1};
    Scan sc = {args ? args : "", args ? args + std::strlen(args) : ""};
    if (scan_float(sc, &v[0]) && scan_float(sc, &v[1]) && scan_float(sc, &v[2]) && scan_int(sc, &tap[0]))
        scan_int(sc, &tap[1]);
    engine_voice_set_pipe(s, slot, v[0], v[1], v[2], (int)tap[0], (int)tap[1]);
    message("Pipe updated");
    return true;
}

// ---------------------------------------------------------------------------
// [firing]
// ---------------------------------------------------------------------------
namespace {

// Index pair around x in ascending values: lo, hi and the share of hi.
void bracket(const float *values, int count, float x, int *lo, int *hi, float *share) {
    int i = 0;
    while (i < count && !(values[i] > x)) i++;
    *lo = clampi(i - 1, 0, count - 1);
    *hi = i < count - 1 ? i : count - 1;
    *share = *lo == *hi ? 1.0f : unit_share((x - values[*lo]) / (values[*hi] - values[*lo]));
}

// A firing `k` samples into an update of n, the engine speed moving from the
// previous update's to rpm: the speed heard, the new firing rate and the
// four grains.
void fire(EngineVoice &v, int k, int n, float rpm, float load) {
    const EngineProfile &p = v.profile;
    const SoundTable &t = *p.table;
    uint32_t c = v.firings;
    float r = v.previous_rpm + ((float)k / (float)n) * (rpm - v.previous_rpm);
    r = p.scale[c % (uint32_t)p.scale_count] * (p.bias[c % (uint32_t)p.bias_count] + r);
    float D = p.minrpm > r ? p.minrpm : r;
    D = clampf(D, -SOUND_MAX_RPM, SOUND_MAX_RPM);
    if (D != D) D = p.minrpm;
    c = ++v.firings;

    int F, G, I, J;
    float u, w;
    bracket(t.row_value, t.rows, D, &F, &G, &u);
    bracket(t.column_value, t.columns, load, &I, &J, &w);
    float f = D * p.firings_per_rev / 60.0f;
    v.cycle_frequency = f > SOUND_MIN_FREQUENCY ? f : SOUND_MIN_FREQUENCY;

    const int rows[SOUND_GRAINS] = {F, G, F, G};
    const int columns[SOUND_GRAINS] = {I, I, J, J};
    const float weights[SOUND_GRAINS] = {(1 - u) * (1 - w), u * (1 - w), w * (1 - u), u * w};
    for (int q = 0; q < SOUND_GRAINS; q++) {
        const SoundCell &cell = sound_table_cell(t, rows[q], columns[q]);
        uint32_t m = cell.remap_count > 0 ? (uint32_t)cell.remap[c % (uint32_t)cell.remap_count] : c;
        double per = (double)cell.recording->count / cell.cycles;
        EngineGrain &g = v.grains[q];
        g.samples = cell.recording->samples;
        g.count = cell.recording->count;
        g.weight = weights[q];
        g.position = (uint64_t)std::floor(per * (m % (uint32_t)cell.cycles)) << SOUND_GRAIN_SHIFT;
        g.step = (uint64_t)std::floor((double)v.cycle_frequency / SOUND_RATE * per * (1 << SOUND_GRAIN_SHIFT));
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// [synthesis]
// ---------------------------------------------------------------------------
namespace {

// Four samples at once. Each lane is its own sample, summed in the same
// order as one sample at a time would be.
typedef float Lanes __attribute__((vector_size(16)));
typedef int Ints __attribute__((vector_size(16)));

Lanes lanes_load(const float *p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void lanes_store(float *p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// M audible grains added to acc[0..n), each read within its recording; the
// positions move on.
template <int M>
void grains_add(float *acc, int n, const float *const *samples, const float *weight, uint64_t *position,
                const uint64_t *step) {
    const float *smp[M];
    float w[M];
    uint64_t pos[M], st[M];
    for (int q = 0; q < M; q++) {
        smp[q] = samples[q];
        w[q] = weight[q];
        pos[q] = position[q];
        st[q] = step[q];
    }
    for (int i = 0; i < n; i++) {
        float a = acc[i];
#pragma GCC unroll 4
        for (int q = 0; q < M; q++) {
            a += w[q] * smp[q][pos[q] >> SOUND_GRAIN_SHIFT];
            pos[q] += st[q];
        }
        acc[i] = a;
    }
    for (int q = 0; q < M; q++) position[q] = pos[q];
}

}  // namespace

// Each sample is the comb's taps on the ring's past plus the four grains,
// held to -16..16 and stored at the write position. The work goes in
// segments that end at a firing, at the ring's end, and within the shortest
// tap delay, so that a tap never reads a sample of its own segment; the
// ring's first samples are mirrored past its end, so a tap reads a segment's
// worth in one run wherever it starts.
void engine_voice_synthesise(EngineVoice &v, int n, float rpm, float load, unsigned char *bytes) {
    if (!v.used || !v.ring || n <= 0) return;
    if (n > SOUND_MAX_WRITE) n = SOUND_MAX_WRITE;
    if (!std::isfinite(rpm)) rpm = 0;
    load = unit_share(load);
    const EngineProfile &p = v.profile;
    int tap_from[SOUND_TAPS];  // ring offset of each audible tap, added to the write position
    Lanes tap_gain[SOUND_TAPS];
    int taps = 0, shortest = SOUND_RING;
    for (int j = 0; j < SOUND_TAPS; j++) {
        float gain = p.tap_gain[j];
        if (!(gain != 0)) continue;  // silent taps (and NaN, which no reader lets in)
        gain = clampf(gain, -TAP_GAIN_MAX, TAP_GAIN_MAX);
        int delay = (SOUND_RING - p.tap_delay[j]) & SOUND_RING_MASK;
        if (delay == 0) delay = SOUND_RING;  // reads the sample about to be overwritten
        if (delay < shortest) shortest = delay;
        tap_from[taps] = p.tap_delay[j] & SOUND_RING_MASK;
        tap_gain[taps++] = Lanes{gain, gain, gain, gain};
    }
    float *ring = v.ring;
    uint32_t A = phase_step(v.cycle_frequency);
    float acc[SEGMENT + BLOCK];
    int k = 0;
    while (k < n) {
        int len = n - k;
        if (len > SEGMENT) len = SEGMENT;
        if (len > shortest) len = shortest;
        if (len > SOUND_RING - v.write) len = SOUND_RING - v.write;
        uint32_t to_fire = (SOUND_PHASE_ONE - v.phase + A - 1) / A;  // samples up to and including the firing one
        bool fires = to_fire <= (uint32_t)len;
        if (fires) len = (int)to_fire;

        // The taps, sixteen samples at a time in four independent sums
        // (the lanes past len read the mirror and are thrown away).
        int w = v.write;
        const float *from[SOUND_TAPS];
        for (int j = 0; j < taps; j++) from[j] = ring + ((w + tap_from[j]) & SOUND_RING_MASK);
        for (int i = 0; i < len; i += BLOCK) {
            Lanes s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
            for (int j = 0; j < taps; j++) {
                const float *x = from[j] + i;
                s0 += tap_gain[j] * lanes_load(x);
                s1 += tap_gain[j] * lanes_load(x + 4);
                s2 += tap_gain[j] * lanes_load(x + 8);
                s3 += tap_gain[j] * lanes_load(x + 12);
            }
            lanes_store(acc + i, s0);
            lanes_store(acc + i + 4, s1);
            lanes_store(acc + i + 8, s2);
            lanes_store(acc + i + 12, s3);
        }
        // The grains, added in their order. Up to `safe` every audible one
        // reads within its recording; past that (rounding can carry the last
        // recorded cycle beyond the end) a grain reads silence.
        const float *gs[SOUND_GRAINS];
        float gw[SOUND_GRAINS];
        uint64_t gp[SOUND_GRAINS], gst[SOUND_GRAINS], gend[SOUND_GRAINS];
        int m = 0, safe = len;
        for (EngineGrain &gr : v.grains) {
            if (gr.weight != 0.0f) {
                gs[m] = gr.samples;
                gw[m] = gr.weight;
                gp[m] = gr.position;
                gst[m] = gr.step;
                gend[m] = (uint64_t)gr.count << SOUND_GRAIN_SHIFT;
                uint64_t in = gp[m] >= gend[m] ? 0 : (gr.step == 0 ? (uint64_t)len : (gend[m] - gp[m] + gr.step - 1) / gr.step);
                if (in < (uint64_t)safe) safe = (int)in;
                m++;
            }
            gr.position += gr.step * (uint64_t)len;
        }
        switch (m) {
        case 1: grains_add<1>(acc, safe, gs, gw, gp, gst); break;
        case 2: grains_add<2>(acc, safe, gs, gw, gp, gst); break;
        case 3: grains_add<3>(acc, safe, gs, gw, gp, gst); break;
        case 4: grains_add<4>(acc, safe, gs, gw, gp, gst); break;
        default: break;
        }
        for (int i = safe; i < len; i++) {
            float a = acc[i];
            for (int q = 0; q < m; q++) {
                a += gw[q] * (gp[q] < gend[q] ? gs[q][gp[q] >> SOUND_GRAIN_SHIFT] : 0.0f);
                gp[q] += gst[q];
            }
            acc[i] = a;
        }
        // Held to the ring's range, into the ring (and its mirror), and as
        // the output's bytes: round(s x 127 + 127) within 0..255.
        const Lanes lo = {-SOUND_RING_CLAMP, -SOUND_RING_CLAMP, -SOUND_RING_CLAMP, -SOUND_RING_CLAMP};
        const Lanes hi = {SOUND_RING_CLAMP, SOUND_RING_CLAMP, SOUND_RING_CLAMP, SOUND_RING_CLAMP};
        const Lanes scale = {127.0f, 127.0f, 127.0f, 127.0f}, middle = {127.5f, 127.5f, 127.5f, 127.5f};
        const Lanes zero = {0, 0, 0, 0}, top = {255.0f, 255.0f, 255.0f, 255.0f};
        unsigned char seg[SEGMENT + BLOCK];
        for (int i = 0; i < len; i += 4) {
            Lanes x = lanes_load(acc + i);
            x = x < lo ? lo : x;
            x = x > hi ? hi : x;
            lanes_store(acc + i, x);
            Lanes y = x * scale + middle;
            y = y < zero ? zero : y;
            y = y > top ? top : y;
            Ints b = __builtin_convertvector(y, Ints);
            for (int q = 0; q < 4; q++) seg[i + q] = (unsigned char)b[q];
        }
        std::memcpy(ring + w, acc, sizeof(float) * (size_t)len);
        if (bytes) std::memcpy(bytes + k, seg, (size_t)len);
        if (w < SOUND_RING_MIRROR) {
            int m = w + len < SOUND_RING_MIRROR ? len : SOUND_RING_MIRROR - w;
            std::memcpy(ring + SOUND_RING + w, acc, sizeof(float) * (size_t)m);
        }

        v.phase += A * (uint32_t)len;
        v.write = (w + len) & SOUND_RING_MASK;
        k += len;
        if (fires) {
            v.phase -= SOUND_PHASE_ONE;
            fire(v, k - 1, n, rpm, load);
            A = phase_step(v.cycle_frequency);
        }
    }
    v.previous_rpm = rpm;
}

// ---------------------------------------------------------------------------
// [placement]
// ---------------------------------------------------------------------------
EnginePlacement engine_placement(const SoundRider &rider, const SoundListener &listener, float volume) {
    double d[3], S2 = 0;
    for (int i = 0; i < 3; i++) {
        d[i] = (double)listener.position[i] - rider.position[i];
        S2 += d[i] * d[i];
    }
    double S = std::sqrt(S2);
    double ratio = 1, pan = 0;
    if (S2 >= 1.0 / 1024) {
        double a = 1, b = 1, side = 0;
        for (int i = 0; i < 3; i++) {
            double nhat = d[i] / S;
            a -= rider.velocity[i] * nhat / SOUND_SPEED;
            b -= listener.velocity[i] * nhat / SOUND_SPEED;
            side += nhat * listener.rotation[3 * i];  // the camera's right axis is column 0
        }
        ratio = 8 * a >= b && a != 0 ? b / a : 0.125;
        pan = -side * 32767;
    }
    double rate = ratio * SOUND_RATE;
    double vol = volume * 32767.0 / std::fmax(1.0, 1 + (S - 1) / SOUND_ROLLOFF);
    if (!std::isfinite(rate)) rate = SOUND_RATE;
    if (!std::isfinite(vol)) vol = 0;
    if (!std::isfinite(pan)) pan = 0;
    EnginePlacement out;
    out.rate = (int)std::fmin(std::fmax(rate, SOUND_RATE_MIN), SOUND_RATE_MAX);
    out.volume = (int)std::fmin(std::fmax(vol, 0.0), 32767.0);
    out.pan = (int)std::fmin(std::fmax(pan, -32767.0), 32767.0);
    return out;
}

// ---------------------------------------------------------------------------
// [update]
// ---------------------------------------------------------------------------
void engine_voice_update(EngineSound &s, int slot, const SoundRider &rider, const SoundListener &listener) {
    if (!slot_ok(slot) || !s.device) return;
    EngineVoice &v = s.voices[slot];
    if (!v.used || v.output == SOUND_NO_VOICE) return;
    AudioDevice &d = *s.device;
    int play = audio_voice_position(d, v.output);
    int n = (play - v.write + SOUND_LEAD) & SOUND_RING_MASK;
    if (n > SOUND_MAX_WRITE) n = SOUND_MAX_WRITE;
    if (n > 0) {
        const EngineProfile &p = v.profile;
        float load = (rider.engine_torque - p.lowtorque) / (p.hightorque - p.lowtorque);
        int start = v.write;
        engine_voice_synthesise(v, n, rider.engine_speed * RPM_PER_RAD_S, load, s.bytes);
        audio_voice_write(d, v.output, s.bytes, n, start);
    }
    EnginePlacement at = engine_placement(rider, listener, rider.volume * v.gain);
    audio_voice_set_rate(d, v.output, at.rate);
    audio_voice_set_volume(d, v.output, at.volume);
    audio_voice_set_pan(d, v.output, at.pan);
}

void engine_sound_frame(EngineSound &s, const SoundFrame &f) {
    for (int i = 0; i < SOUND_VOICES; i++)
        if (f.riders[i].present && s.voices[i].used) engine_voice_update(s, i, f.riders[i], f.listener);
}
