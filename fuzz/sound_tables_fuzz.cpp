// Fuzzes the ".braap" and sound-table readers with the same bytes, then
// plays a voice on what they made at ordinary and absurd engine speeds and
// loads, so that synthesis sees every profile and table shape the readers
// let through.
#include "sound/engine.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

static EngineSound g_sound;
static float g_ring[SOUND_RING + SOUND_RING_MIRROR];
static float g_samples[3000];
static SoundRecording g_recording;

// Every recording exists, except names starting with "!".
static const SoundRecording *fuzz_recording(void *, const char *name) {
    return name[0] == '!' ? nullptr : &g_recording;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    if (!g_sound.builtins_ready) {
        engine_sound_init(g_sound, nullptr);
        engine_sound_builtins(g_sound);
        for (int i = 0; i < 3000; i++) g_samples[i] = (float)std::sin(i * 0.05);
        g_recording = SoundRecording{nullptr, g_samples, 3000};
    }
    const char *text = (const char *)data;
    EngineProfile p = g_sound.builtin[size % 3];
    char table_name[SOUND_NAME_SIZE];
    braap_parse(p, text, size, table_name, (int)sizeof table_name);
    SoundTable t;
    std::memset(&t, 0, sizeof t);
    char error[1024];
    if (sound_table_parse(t, "fuzz", text, size, fuzz_recording, nullptr, error, (int)sizeof error)) p.table = &t;

    EngineVoice v;
    std::memset(&v, 0, sizeof v);
    v.ring = g_ring;
    engine_voice_start(v, p);
    const float rpm[] = {0, 900, 6500, 14000, 3.0e9f, -7000, NAN};
    const float load[] = {0, 0.4f, 1, -3, 40, NAN};
    for (int i = 0; i < 6; i++) {
        uint8_t b = size > 0 ? data[i % size] : 0;
        engine_voice_synthesise(v, 700, rpm[(b + i) % 7], load[(b >> 3) % 6]);
    }
    SoundRider rider;
    std::memset(&rider, 0, sizeof rider);
    SoundListener listener;
    std::memset(&listener, 0, sizeof listener);
    for (size_t i = 0; i < 3 && i * 4 < size; i++) rider.velocity[i] = (float)(int8_t)data[i * 4] * 20;
    listener.rotation[0] = 1;
    engine_placement(rider, listener, 1);
    sound_table_free(t);
    return 0;
}
