// The stock engine sounds: a sound table for four-strokes, one for two-
// strokes and one for 50 cc bikes, each a grid of recordings at several
// engine speeds (rows) and at no load and full load (columns), and the class
// default ".braap" files that name them.
//
// A recording holds several consecutive firing cycles of one engine, each
// exactly as long as a firing at the row's speed, so that a voice plays one
// recorded cycle per firing. The engine is modelled, not sampled: each
// firing is a pressure pulse (the exhaust opening) that rings the pipe's
// quarter-wave resonances and the silencer's broad formants, over a noise
// floor from the intake and the mechanics. Load makes the pulse stronger and
// sharper with more intake roar; off load a four-stroke misfires and pops
// now and then and a two-stroke fires unevenly. Near its peak a two-stroke
// comes "on the pipe" and its pulse screams. Cycles differ by a few percent
// in strength and timing, and each cell's remap list plays them in an order
// that never repeats one cycle twice in a row.
//
// Sections:
//   [engines]     what each table models
//   [signal]      resonators, noise, one cell's cycles
//   [files]       recordings, table text, ".braap" files
#include "tools/datagen/datagen.h"

#include "files/toolkit.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int RATE = 44100;          // samples per second of every recording
constexpr int CYCLES = 6;            // firing cycles recorded per cell
constexpr int REMAP = 13;            // entries of a cell's remap list
constexpr int ROWS = 5;
constexpr int RESONANCES = 6;

// ---------------------------------------------------------------------------
// [engines]
// ---------------------------------------------------------------------------
struct Resonance {
    double frequency;  // Hz
    double q;          // sharpness: decay in cycles of the ring ~ q / pi
    double gain;
};

struct EngineSpec {
    const char *name;               // file stem under sounds/
    double firings_per_rev;         // 0.5 four-stroke, 1 two-stroke
    double rows[ROWS];              // rpm recorded
    Resonance pipe[RESONANCES];     // pipe quarter-wave series and silencer formants
    double rise_ms[2];              // pulse rise time at no load, full load
    double pulse_gain[2];           // pulse strength at no load, full load
    double noise[2];                // floor level at no load, full load
    double roar_hz;                 // centre of the intake roar
    double pipe_rpm;                // two-strokes: the speed where the pipe comes on; 0 none
    double pipe_width;              // rpm of the pipe's band
    bool four_stroke;
    double peak[2];                 // peak level of the loudest row, no load and full load
    unsigned seed;
};

// A four-stroke single: a long header and silencer (quarter wave near 66 Hz
// and its odd harmonics), a hard thump low down turning into a snarl.
const EngineSpec FOUR_STROKE = {
    "four_stroke", 0.5, {1500, 4000, 7000, 10000, 13000},
    {{66, 3, 1.0}, {198, 5, 0.8}, {330, 6, 0.55}, {462, 7, 0.35}, {950, 2.5, 0.35}, {2400, 3, 0.18}},
    {0.9, 0.35}, {0.55, 1.0}, {0.05, 0.10}, 420, 0, 1, true, {0.40, 0.70}, 11u};

// A two-stroke with an expansion chamber: a thin, ringing rasp (high, sharp
// resonances that ring long) that comes on the pipe near 9,500 rpm.
const EngineSpec TWO_STROKE = {
    "two_stroke", 1.0, {1500, 4000, 7000, 9500, 12000},
    {{105, 6, 0.6}, {315, 9, 0.7}, {525, 10, 0.6}, {735, 10, 0.45}, {1850, 9, 0.45}, {3300, 8, 0.3}},
    {0.5, 0.22}, {0.45, 1.0}, {0.04, 0.08}, 650, 9500, 2200, false, {0.36, 0.66}, 23u};

// A 50 cc two-stroke: a short pipe, higher and buzzier, on the pipe near
// 10,500 rpm.
const EngineSpec FIFTY = {
    "fifty", 1.0, {2000, 5000, 8000, 11000, 14000},
    {{170, 5, 0.5}, {510, 8, 0.6}, {850, 9, 0.5}, {1190, 9, 0.4}, {2900, 7, 0.45}, {4700, 6, 0.25}},
    {0.45, 0.2}, {0.45, 1.0}, {0.04, 0.07}, 900, 10500, 2000, false, {0.32, 0.60}, 37u};

// ---------------------------------------------------------------------------
// [signal]
// ---------------------------------------------------------------------------
double unit(std::mt19937 &rng) { return (double)rng() / 4294967296.0; }
double spread(std::mt19937 &rng) { return 2 * unit(rng) - 1; }

// A two-pole resonator with unit gain at its frequency.
struct Resonator {
    double a1, a2, b0, y1, y2;
};

Resonator resonator(double frequency, double q) {
    double w = 2 * PI_D * frequency / RATE;
    double r = std::exp(-w / (2 * q));
    Resonator f = {2 * r * std::cos(w), -r * r, 0, 0, 0};
    // |H(e^jw)| = b0 / |(1 - r e^jw e^-jw)(1 - r e^-jw e^-jw)| at the centre.
    double re = 1 - f.a1 * std::cos(w) - f.a2 * std::cos(2 * w);
    double im = f.a1 * std::sin(w) + f.a2 * std::sin(2 * w);
    f.b0 = std::sqrt(re * re + im * im);
    return f;
}

double resonate(Resonator &f, double x) {
    double y = f.b0 * x + f.a1 * f.y1 + f.a2 * f.y2;
    f.y2 = f.y1;
    f.y1 = y;
    return y;
}

// One firing cycle's own character.
struct Firing {
    double strength;   // pulse strength, 0 = a misfire
    double offset;     // samples from the cycle's start to the pulse
    double pop;        // strength of an afterfire pop later in the cycle, 0 none
    double pop_at;     // samples from the cycle's start to the pop
};

// `count` cycles of `period` samples of engine e at row speed rpm and load
// (0 or 1), after enough cycles to let the resonances settle.
std::vector<double> cell_signal(const EngineSpec &e, double rpm, int load, int period, std::mt19937 &rng) {
    int settle = (int)std::ceil(0.12 * RATE / period) + 1;
    int total = (settle + CYCLES) * period;
    double up = (rpm - e.rows[0]) / (e.rows[ROWS - 1] - e.rows[0]);  // 0 at the lowest row, 1 at the top
    double on_pipe = 0;
    if (e.pipe_rpm > 0 && load == 1) on_pipe = std::exp(-std::pow((rpm - e.pipe_rpm) / e.pipe_width, 2));

    // The firings, the settling ones repeating the recorded ones.
    Firing firings[CYCLES];
    for (int j = 0; j < CYCLES; j++) {
        Firing &f = firings[j];
        f.strength = 1 + 0.05 * spread(rng);
        f.offset = period * (0.02 + 0.012 * spread(rng));
        f.pop = 0;
        f.pop_at = 0;
        if (load == 0 && e.four_stroke) {
            // Off the throttle: burbling strength, and one cycle in six
            // misfires and pops in the exhaust, except at idle.
            f.strength *= 1 + 0.2 * spread(rng);
            if (j == 4 && rpm > e.rows[0]) {
                f.strength = 0.1;
                f.pop = 1.6;
                f.pop_at = period * (0.45 + 0.15 * unit(rng));
            }
        } else if (load == 0) {
            // "Ring-ding": strong and weak firings in an uneven pattern.
            static const double PATTERN[CYCLES] = {1.0, 0.35, 0.9, 0.5, 1.0, 0.3};
            f.strength *= PATTERN[j] * (1 + 0.1 * spread(rng));
        }
    }

    Resonator res[RESONANCES];
    for (int h = 0; h < RESONANCES; h++) {
        double q = e.pipe[h].q * (1 + 0.6 * on_pipe);
        res[h] = resonator(e.pipe[h].frequency * (1 + 0.01 * spread(rng)), q);
    }
    Resonator roar = resonator(e.roar_hz, 1.5);
    double rise = e.rise_ms[load] * (1 - 0.4 * up) * (1 - 0.5 * on_pipe) * RATE / 1000.0;
    double pulse_gain = e.pulse_gain[load] * (1 + 1.2 * on_pipe);
    double noise_level = e.noise[load] * (0.6 + 0.6 * up);
    double lowpass = 0;

    std::vector<double> out((size_t)total);
    for (int i = 0; i < total; i++) {
        int cycle = i / period;
        double at = i - (double)cycle * period;
        const Firing &f = firings[(cycle + CYCLES - settle % CYCLES) % CYCLES];
        // The exhaust pulse: a sharp rise and a fall, then a shallow dip.
        double x = 0;
        double t = at - f.offset;
        if (t >= 0) {
            double s = t / rise;
            x += f.strength * pulse_gain * s * std::exp(1 - s);
            x -= 0.25 * f.strength * pulse_gain * (t / (6 * rise)) * std::exp(1 - t / (6 * rise));
        }
        if (f.pop > 0 && at >= f.pop_at) {
            double s = (at - f.pop_at) / (0.25 * RATE / 1000.0);
            x += f.pop * s * std::exp(1 - s) * (0.6 + 0.4 * spread(rng));
        }
        // The floor: noise shaped a little toward the low end, louder on
        // the intake half of the cycle.
        double n = spread(rng);
        lowpass += 0.35 * (n - lowpass);
        double intake = 0.6 + 0.4 * std::sin(2 * PI_D * at / period);
        double floor = noise_level * intake * (0.5 * lowpass + 0.25 * n);
        double y = 0.15 * x + floor + 0.6 * noise_level * intake * resonate(roar, n);
        for (int h = 0; h < RESONANCES; h++) {
            // Load and the pipe bring up the upper resonances: the snarl and the scream.
            double bright = h < 4 ? 1.0 : (0.4 + 0.6 * load) * (0.6 + 0.8 * up) * (1 + 1.5 * on_pipe);
            y += e.pipe[h].gain * bright * resonate(res[h], x);
        }
        // The pipe on song drives the chamber hard: a soft saturation adds
        // its rasp.
        if (on_pipe > 0) y = (1 - on_pipe) * y + on_pipe * std::tanh(1.8 * y) / 1.8 * 1.4;
        out[(size_t)i] = y;
    }
    out.erase(out.begin(), out.begin() + (long)settle * period);
    return out;
}

// ---------------------------------------------------------------------------
// [files]
// ---------------------------------------------------------------------------
std::string raw16(const std::vector<double> &x, double scale) {
    std::string b;
    b.reserve(x.size() * 2);
    for (double v : x) {
        long s = std::lround(v * scale * 32768.0);
        s = s < -32768 ? -32768 : (s > 32767 ? 32767 : s);
        unsigned u = (unsigned)(s & 0xffff);
        b += (char)(u & 0xff);
        b += (char)(u >> 8);
    }
    return b;
}

// A remap list over CYCLES cycles that never plays one cycle twice in a
// row, also where the list starts over.
std::string remap_list(std::mt19937 &rng) {
    std::string out;
    int first = -1, last = -1;
    for (int i = 0; i < REMAP; i++) {
        int c = (int)(rng() % CYCLES);
        while (c == last || (i == REMAP - 1 && c == first)) c = (c + 1) % CYCLES;
        out += std::to_string(c) + " ";
        if (i == 0) first = c;
        last = c;
    }
    return out + "-1";
}

bool write_table(const std::string &out, const EngineSpec &e) {
    std::mt19937 rng(e.seed);
    std::string text = "SOUNDTABLE " + std::to_string(ROWS) + " 2\n";
    for (int r = 0; r < ROWS; r++) text += std::to_string((int)e.rows[r]) + (r == ROWS - 1 ? "\n" : " ");
    text += "0 1\n";
    for (int r = 0; r < ROWS; r++) {
        double rpm = e.rows[r];
        int period = (int)std::lround(RATE * 60.0 / (rpm * e.firings_per_rev));
        for (int load = 0; load < 2; load++) {
            std::vector<double> x = cell_signal(e, rpm, load, period, rng);
            double peak = 1e-9;
            for (double v : x) peak = std::fmax(peak, std::fabs(v));
            // Louder with speed, from 60 % of the top row's level at the bottom.
            double up = (double)r / (ROWS - 1);
            double level = e.peak[load] * (0.6 + 0.4 * up);
            char name[96];
            std::snprintf(name, sizeof name, "sounds/%s_%d_%d.raw", e.name, (int)rpm, load);
            if (!datagen_write_file(out + "/" + name, raw16(x, level / peak))) return false;
            text += remap_list(rng) + " " + std::to_string(CYCLES) + " @" + name + "\n";
        }
    }
    return datagen_write_file(out + "/sounds/" + e.name + ".table", text);
}

struct ClassFile {
    const char *engine_class;
    const char *table;
    const char *pipe;       // "L S G a b"
    double minrpm, lowtorque, hightorque;
    const char *bias;       // rpm offsets per firing in turn: an engine never fires quite evenly
};

const ClassFile CLASS_FILES[] = {
    {"450f", "four_stroke", "4.2 0.9 -0.45 0 15", 1200, -2, 20, "0 45 -30 15 -40 25 -15"},
    {"250f", "four_stroke", "3.6 0.8 -0.45 0 15", 1300, -1, 12, "0 40 -25 15 -35 20 -10"},
    {"250", "two_stroke", "3.0 0.6 -0.5 0 15", 1300, -2, 20, "0 30 -20 10 -25"},
    {"125", "two_stroke", "2.6 0.5 -0.5 0 15", 1400, -1, 10, "0 35 -25 15 -30"},
    {"50", "fifty", "1.75 0.3 -0.45 0 15", 1800, -0.5, 2.5, "0 40 -30 20 -35"},
};

bool write_class_file(const std::string &out, const ClassFile &c) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "# Stock engine sound of the \"%s\" class.\n"
                  "soundtable @sounds/%s.table\n"
                  "pipe %s\n"
                  "minrpm %g\n"
                  "lowtorque %g\n"
                  "hightorque %g\n"
                  "bias %s\n",
                  c.engine_class, c.table, c.pipe, c.minrpm, c.lowtorque, c.hightorque, c.bias);
    return datagen_write_file(out + "/default" + c.engine_class + ".braap", text);
}

}  // namespace

bool datagen_write_sounds(const std::string &out) {
    for (const EngineSpec *e : {&FOUR_STROKE, &TWO_STROKE, &FIFTY})
        if (!write_table(out, *e)) return false;
    for (const ClassFile &c : CLASS_FILES)
        if (!write_class_file(out, c)) return false;
    return true;
}
