// What mixing engine voices costs against the time it plays for: one second
// of output with 160 looping engine voices (32768-sample rings played near
// 44100 samples per second, Doppler-spread rates, spread volumes and pans),
// at the card's default rate, at 44100 and at the recording's 88320 Hz, with
// the default channel budget of 16 voice sides and with every side heard.
// Each iteration mixes the same second with a single voice too, interleaved,
// as the baseline. Times are thread CPU time. After the table the reporter
// prints, per case, the share of one core that real-time playback takes and
// the ratio to the one-voice baseline. The aim for engine sound as a whole
// (synthesis and mixing of 160 voices) is at most 10% of one core.
#include <benchmark/benchmark.h>

#include <time.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/options.h"

namespace {

constexpr int ENGINE_RING = 32768;  // samples of an engine voice's ring
constexpr int ENGINE_RATE = 44100;  // what the engine voices are written at

double cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

// A driven output with `voices` engine-like voices playing.
AudioDevice *open_with_voices(int rate, int budget, int voices) {
    char options[64];
    std::snprintf(options, sizeof options, "[sound-channels:%d]", budget);
    setenv("WUFL_OPTIONS", options, 1);
    platform_options_reset();
    AudioDevice *d = audio_open(audio_headless_backend(), rate, 2, 0);
    unsetenv("WUFL_OPTIONS");
    platform_options_reset();
    std::vector<unsigned char> ring(ENGINE_RING);
    unsigned seed = 12345;
    for (unsigned char &b : ring) {
        seed = seed * 1103515245u + 12345u;
        b = (unsigned char)(64 + (seed >> 16) % 128);
    }
    for (int k = 0; k < voices; k++) {
        int v = audio_voice_create(*d, ENGINE_RING, ring.data(), 0);
        audio_voice_set_looping(*d, v, true);
        audio_voice_set_rate(*d, v, ENGINE_RATE * (90 + k % 21) / 100);
        audio_voice_set_volume(*d, v, 32767 - (k * 197) % 30000);
        audio_voice_set_pan(*d, v, (k * 4099) % 65536 - 32768);
        audio_voice_play(*d, v);
    }
    return d;
}

// One second of output, fragment by fragment as a card takes it.
double mix_one_second(AudioDevice &d, std::vector<unsigned char> &out) {
    double t0 = cpu_ns();
    audio_lock(d);
    audio_mix(d, out.data(), d.rate);
    audio_unlock(d);
    return cpu_ns() - t0;
}

void BM_MixOneSecond(benchmark::State &state) {
    const int rate = (int)state.range(0), budget = (int)state.range(1);
    AudioDevice *many = open_with_voices(rate, budget, 160);
    AudioDevice *one = open_with_voices(rate, budget, 1);
    std::vector<unsigned char> out((size_t)rate * 2);
    double many_ns = 0, one_ns = 0;
    for (auto _ : state) {
        double t = mix_one_second(*many, out);
        one_ns += mix_one_second(*one, out);
        many_ns += t;
        state.SetIterationTime(t * 1e-9);
    }
    double n = (double)state.iterations();
    state.counters["mix_ms"] = many_ns / n * 1e-6;
    state.counters["one_voice_ms"] = one_ns / n * 1e-6;
    audio_close(many);
    audio_close(one);
}
BENCHMARK(BM_MixOneSecond)
    ->ArgNames({"rate", "budget"})
    ->Args({22050, 16})
    ->Args({44100, 16})
    ->Args({88320, 16})
    ->Args({22050, 320})
    ->Args({44100, 320})
    ->Args({88320, 320})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

class ShareReporter : public benchmark::ConsoleReporter {
  public:
    ShareReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            auto m = run.counters.find("mix_ms"), o = run.counters.find("one_voice_ms");
            if (m != run.counters.end() && o != run.counters.end())
                rows_[run.benchmark_name()] = {m->second.value, o->second.value};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto &r : rows_)
            std::printf("%s: 160 voices take %.2f%% of one core in real time; %.1f x one voice\n", r.first.c_str(),
                        r.second.first / 10.0, r.second.second > 0 ? r.second.first / r.second.second : 0.0);
        std::printf("aim for synthesis and mixing of 160 voices: at most 10%% of one core\n");
    }

  private:
    std::map<std::string, std::pair<double, double>> rows_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
