// What 160 engine voices cost: synthesis of every voice and the mix of the
// output, per second of audio, against one second of real time on one core.
// - frames: 60 drawn frames of a second, each voice synthesising its
//   735-sample share and the output mixing its blocks, the bikes riding
//   around the listener at changing speeds and loads;
// - worst frame: one frame after a 0.2 s stall, every voice synthesising
//   the most it ever does at once (8820 samples), scaled to a second;
// - copy: the same amount of synthesised audio only copied into the
//   outputs, the floor any synthesis pays, measured between the others.
// Times are this thread's CPU time; after the table the reporter prints
// each as a share of one core. The aim for frames and worst frame: at most
// 10 %.
#include <benchmark/benchmark.h>

#include <time.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "files/files.h"
#include "platform/audio.h"
#include "sound/engine.h"

namespace {

constexpr int FPS = 60;
constexpr int OUTPUT_RATE = 22050;  // the default "sound-rate"

double cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

// 160 voices of every stock class on the offline output, riding in a ring
// around the listener.
struct Field {
    AudioDevice *device;
    EngineSound *sound;
    SoundFrame *frame;
    unsigned char block[OUTPUT_RATE * 2];
    double clock = 0;

    Field() {
        file_locate_data();
        device = audio_open(audio_offline_backend(), OUTPUT_RATE, 2, OUTPUT_RATE / 64);
        sound = new EngineSound;
        engine_sound_init(*sound, device);
        frame = new SoundFrame();
        const char *classes[] = {"450f", "250f", "250", "125", "50"};
        for (int i = 0; i < SOUND_VOICES; i++) {
            engine_voice_create(*sound, i, classes[i % 5], nullptr);
            frame->riders[i].present = true;
            frame->riders[i].volume = 1;
        }
        frame->listener.rotation[0] = frame->listener.rotation[4] = frame->listener.rotation[8] = 1;
        frame->listener.position[1] = 5;
    }

    // Where the bikes are after `clock` seconds: laps of a 300 ft ring,
    // revving up and shifting every two seconds.
    void move() {
        for (int i = 0; i < SOUND_VOICES; i++) {
            SoundRider &r = frame->riders[i];
            double a = clock * 0.25 + i * 0.0393, radius = 40 + (i % 20) * 13;
            double speed = 0.25 * radius;
            r.position[0] = (float)(radius * std::cos(a));
            r.position[2] = (float)(radius * std::sin(a));
            r.velocity[0] = (float)(-speed * std::sin(a));
            r.velocity[2] = (float)(speed * std::cos(a));
            double phase = std::fmod(clock + i * 0.11, 2.0) / 2.0;
            r.engine_speed = (float)((5000 + 6000 * phase) / 9.549296585513721);
            r.engine_torque = i % 7 == 0 ? -6.0f : 18.0f;
        }
    }

    // Mixes `frames` output frames in fragments, as the audio thread would.
    void mix(int frames) {
        while (frames > 0) {
            int n = frames < device->block_frames ? frames : device->block_frames;
            audio_render(*device, block, n * 2);
            frames -= n;
        }
    }
};

Field &field() {
    static Field f;
    return f;
}

// One second of audio at 60 frames a second.
void BM_Frames(benchmark::State &state) {
    Field &f = field();
    for (auto _ : state) {
        double t0 = cpu_ns();
        for (int k = 0; k < FPS; k++) {
            f.clock += 1.0 / FPS;
            f.move();
            f.mix(OUTPUT_RATE / FPS);
            engine_sound_frame(*f.sound, *f.frame);
        }
        state.SetIterationTime((cpu_ns() - t0) * 1e-9);
    }
    state.counters["audio_s"] = 1.0;
}

// Every voice synthesises its 0.2 s cap in one frame; timed per second of
// audio made (five such frames).
void BM_WorstFrame(benchmark::State &state) {
    Field &f = field();
    for (auto _ : state) {
        double t0 = cpu_ns();
        for (int k = 0; k < 5; k++) {
            f.clock += 0.2;
            f.move();
            f.mix(OUTPUT_RATE / 5);
            engine_sound_frame(*f.sound, *f.frame);
        }
        state.SetIterationTime((cpu_ns() - t0) * 1e-9);
    }
    state.counters["audio_s"] = 1.0;
}

// The floor: a second of every voice's ring converted and written to its
// output, nothing synthesised.
void BM_Copy(benchmark::State &state) {
    Field &f = field();
    static unsigned char bytes[SOUND_MAX_WRITE];
    for (auto _ : state) {
        double t0 = cpu_ns();
        for (int k = 0; k < FPS; k++)
            for (int i = 0; i < SOUND_VOICES; i++) {
                const EngineVoice &v = f.sound->voices[i];
                int n = SOUND_RATE / FPS;
                for (int j = 0; j < n; j++) {
                    int b = (int)(v.ring[(v.write + j) & SOUND_RING_MASK] * 127.0f + 127.5f);
                    bytes[j] = (unsigned char)(b < 0 ? 0 : (b > 255 ? 255 : b));
                }
                audio_voice_write(*f.device, v.output, bytes, n, v.write);
            }
        state.SetIterationTime((cpu_ns() - t0) * 1e-9);
    }
    state.counters["audio_s"] = 1.0;
}

// Interleaved (main asks for random interleaving): the repetitions take
// turns, so that a busy machine slows them alike.
BENCHMARK(BM_Frames)->UseManualTime()->Iterations(4)->Repetitions(3);
BENCHMARK(BM_Copy)->UseManualTime()->Iterations(4)->Repetitions(3);
BENCHMARK(BM_WorstFrame)->UseManualTime()->Iterations(4)->Repetitions(3);

class ShareReporter : public benchmark::ConsoleReporter {
public:
    ShareReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            double s = run.GetAdjustedRealTime() * 1e-9;  // manual time per iteration (ns) in s
            double &best = share_[run.run_name.function_name];
            if (best == 0 || s < best) best = s;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto &r : share_)
            std::printf("%s: %.1f %% of one core for 160 voices (best of the repetitions)\n", r.first.c_str(),
                        100.0 * r.second);
        auto copy = share_.find("BM_Copy"), frames = share_.find("BM_Frames");
        if (copy != share_.end() && frames != share_.end() && copy->second > 0)
            std::printf("frames / copy = %.1f\n", frames->second / copy->second);
        std::printf("aim for frames and worst frame: at most 10 %% of one core\n");
    }

private:
    std::map<std::string, double> share_;
};

}  // namespace

int main(int argc, char **argv) {
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = (int)args.size();
    benchmark::Initialize(&count, args.data());
    ShareReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
