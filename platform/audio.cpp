// The shared half of the sound output: opening and closing through a
// back-end, the mixer lock and hook, the voice table, and the offline
// back-end that renders blocks for recordings.
//
// Sections:
//   [offline]   the offline back-end
//   [device]    open, close, lock, mix hook, rendering
//   [voices]    the voice operations
#include "platform/audio.h"

#include "files/log.h"
#include "platform/options.h"

#include <cstdlib>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// [offline]
// ---------------------------------------------------------------------------
bool offline_open(AudioDevice &d) {
    log_printf("Opening readback audio...\n");
    d.channels = 2;
    return true;
}

void offline_close(AudioDevice &) {}
void offline_lock(AudioDevice &) {}
void offline_unlock(AudioDevice &) {}

const AudioBackend OFFLINE_AUDIO = {"offline", true, offline_open, offline_close, offline_lock, offline_unlock};

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The voice at an index, or nullptr for an index that names none.
AudioVoice *voice_at(AudioDevice &d, int voice) {
    if (voice < 0 || voice >= AUDIO_MAX_VOICES || d.voices[voice].samples < 0) return nullptr;
    return &d.voices[voice];
}

int free_voice(const AudioDevice &d) {
    for (int i = 0; i < AUDIO_MAX_VOICES; i++)
        if (d.voices[i].samples < 0) return i;
    return AUDIO_NO_VOICE;
}

void voice_release(AudioDevice &d, AudioVoice &v) {
    AudioSamples &s = d.samples[v.samples];
    if (--s.users <= 0) {
        std::free(s.data);
        s.data = nullptr;
        s.length = 0;
        s.users = 0;
    }
    v = AudioVoice{};
    v.samples = -1;
}

}  // namespace

const AudioBackend *audio_offline_backend() { return &OFFLINE_AUDIO; }

// ---------------------------------------------------------------------------
// [device]
// ---------------------------------------------------------------------------
int audio_mixahead_fragments(int ms) {
    long long f = (long long)ms * AUDIO_FRAGMENTS_PER_SECOND / 1000;
    return f < 1 ? 1 : (f > AUDIO_MAX_MIXAHEAD ? AUDIO_MAX_MIXAHEAD : (int)f);
}

AudioDevice *audio_open(const AudioBackend *b, int rate, int channels, int block_frames) {
    if (!b) return nullptr;
    AudioDevice *d = (AudioDevice *)mem_alloc(sizeof(AudioDevice));
    std::memset(d, 0, sizeof *d);
    d->backend = b;
    d->rate = clampi(rate, AUDIO_MIN_RATE, AUDIO_MAX_RATE);
    d->channels = channels == 1 ? 1 : 2;
    d->block_frames = block_frames > 0 ? block_frames : d->rate / AUDIO_FRAGMENTS_PER_SECOND;
    int budget = platform_option_int("sound-channels", AUDIO_DEFAULT_BUDGET);
    d->channel_budget = budget < 1 ? 1 : budget;
    d->mixahead = audio_mixahead_fragments(platform_option_int("sound-mixahead", AUDIO_DEFAULT_MIXAHEAD_MS));
    for (int i = 0; i < AUDIO_MAX_VOICES; i++) d->voices[i].samples = -1;
    if (!b->open(*d)) {
        std::free(d);
        return nullptr;
    }
    log_printf("Audio rate: %d\n", d->rate);
    log_printf("Audio channels: %d (mixing %d voice sides, %d ms ahead)\n", d->channels, d->channel_budget,
               d->mixahead * 1000 / AUDIO_FRAGMENTS_PER_SECOND);
    log_printf("Audio opened!\n");
    return d;
}

void audio_close(AudioDevice *d) {
    if (!d) return;
    log_printf("Closing audio\n");
    d->backend->close(*d);
    for (AudioSamples &s : d->samples) std::free(s.data);
    std::free(d);
}

void audio_lock(AudioDevice &d) {
    d.backend->lock(d);
    d.lock_depth++;
}

void audio_unlock(AudioDevice &d) {
    d.lock_depth--;
    d.backend->unlock(d);
}

void audio_set_mix(AudioDevice &d, AudioMixFn fn, void *context) {
    audio_lock(d);
    d.mix = fn;
    d.mix_context = context;
    audio_unlock(d);
}

void audio_mix(AudioDevice &d, unsigned char *out, int frames) {
    if (frames <= 0) return;
    d.lock_depth++;
    if (d.mix) d.mix(d.mix_context, d, out, frames);
    else std::memset(out, AUDIO_SILENCE, (size_t)frames * d.channels);
    d.frames_mixed += frames;
    d.lock_depth--;
}

int audio_render(AudioDevice &d, unsigned char *out, int size) {
    if (!d.backend->driven || !out || size <= 0) return 0;
    int frames = size / d.channels;
    if (frames > d.block_frames) frames = d.block_frames;
    audio_lock(d);
    audio_mix(d, out, frames);
    audio_unlock(d);
    return frames * d.channels;
}

void audio_advance(AudioDevice &d, int frames) {
    if (!d.backend->driven || frames <= 0) return;
    audio_lock(d);
    for (AudioVoice &v : d.voices) {
        if (v.samples < 0 || !v.playing) continue;
        if (!v.finished) audio_voice_advance(d, v, frames);
        if (v.finished) v.playing = false;
    }
    d.frames_mixed += frames;
    audio_unlock(d);
}

// ---------------------------------------------------------------------------
// [voices]
// ---------------------------------------------------------------------------
void audio_levels(int volume, int pan, int level[2]) {
    long long v = volume;
    level[0] = (int)(((AUDIO_VOLUME_MAX - (long long)pan) * v) >> 26);
    level[1] = (int)((v * ((long long)pan + 32768)) >> 26);
}

void audio_voice_advance(const AudioDevice &d, AudioVoice &v, int frames) {
    if (v.samples < 0 || frames <= 0) return;
    int length = d.samples[v.samples].length;
    uint64_t whole = (uint64_t)(v.rate / d.rate);
    uint64_t part = ((uint64_t)(v.rate % d.rate) << AUDIO_FRACTION_BITS) / (uint64_t)d.rate;
    uint64_t fraction = v.fraction + part * (uint64_t)frames;
    uint64_t position = (uint64_t)v.position + whole * (uint64_t)frames + (fraction >> AUDIO_FRACTION_BITS);
    v.fraction = (uint32_t)(fraction & ((1u << AUDIO_FRACTION_BITS) - 1));
    if (position >= (uint64_t)length) {
        if (v.looping) {
            position %= (uint64_t)length;
        } else {
            position = (uint64_t)length;
            v.finished = true;
        }
    }
    v.position = (int)position;
}

int audio_voice_create(AudioDevice &d, int length, const unsigned char *data, int source_rate) {
    int source = source_rate > 0 ? source_rate : d.rate;
    long long n = length > 0 ? (long long)length * d.rate / source : 0;
    if (n <= 0 || n > AUDIO_MAX_SAMPLES) {
        log_printf("Can't create a sound of %d samples at %d Hz\n", length, source_rate);
        return AUDIO_NO_VOICE;
    }
    audio_lock(d);
    int index = free_voice(d);
    int block = -1;
    for (int i = 0; i < AUDIO_MAX_VOICES && block < 0; i++)
        if (!d.samples[i].data) block = i;
    if (index == AUDIO_NO_VOICE || block < 0) {
        audio_unlock(d);
        log_printf("No free sound voice\n");
        return AUDIO_NO_VOICE;
    }
    AudioSamples &s = d.samples[block];
    s.data = (signed char *)mem_alloc((size_t)n);
    s.length = (int)n;
    s.users = 1;
    for (long long i = 0; i < n; i++) {
        long long from = i * source / d.rate;
        unsigned char u = data ? data[from] : AUDIO_SILENCE;
        s.data[i] = (signed char)(u ^ 0x80);
    }
    AudioVoice &v = d.voices[index];
    v = AudioVoice{};
    v.samples = block;
    v.rate = d.rate;
    v.volume = AUDIO_VOLUME_MAX;
    v.stereo = d.channels == 2;
    v.pan = v.stereo ? 0 : AUDIO_PAN_LEFT;
    audio_levels(v.volume, v.pan, v.level);
    audio_unlock(d);
    return index;
}

int audio_voice_clone(AudioDevice &d, int voice) {
    audio_lock(d);
    AudioVoice *v = voice_at(d, voice);
    int index = v ? free_voice(d) : AUDIO_NO_VOICE;
    if (index != AUDIO_NO_VOICE) {
        AudioVoice &c = d.voices[index];
        c = *v;
        c.position = 0;
        c.fraction = 0;
        c.playing = false;
        c.finished = false;
        d.samples[c.samples].users++;
    } else if (v) {
        log_printf("No free sound voice\n");
    }
    audio_unlock(d);
    return index;
}

void audio_voice_free(AudioDevice &d, int voice) {
    audio_lock(d);
    if (AudioVoice *v = voice_at(d, voice)) voice_release(d, *v);
    audio_unlock(d);
}

void audio_voice_play(AudioDevice &d, int voice) {
    audio_lock(d);
    if (AudioVoice *v = voice_at(d, voice)) {
        v->position = 0;
        v->fraction = 0;
        v->playing = true;
        v->finished = false;
    }
    audio_unlock(d);
}

void audio_voice_stop(AudioDevice &d, int voice) {
    audio_lock(d);
    if (AudioVoice *v = voice_at(d, voice)) v->finished = true;
    audio_unlock(d);
}

bool audio_voice_playing(AudioDevice &d, int voice) {
    audio_lock(d);
    AudioVoice *v = voice_at(d, voice);
    bool playing = v && v->playing;
    audio_unlock(d);
    return playing;
}

void audio_voice_set_rate(AudioDevice &d, int voice, int rate) {
    audio_lock(d);
    if (AudioVoice *v = voice_at(d, voice)) v->rate = clampi(rate, 1, AUDIO_VOICE_RATE_MAX);
    audio_unlock(d);
}

void audio_voice_set_volume(AudioDevice &d, int voice, int volume) {
    audio_lock(d);
    if (AudioVoice *v = voice_at(d, voice)) {
        v->volume = clampi(volume, 0, AUDIO_VOLUME_MAX);
        audio_levels(v->volume, v->pan, v->level);
    }
    audio_unlock(d);
}

void audio_voice_set_pan(AudioDevice &d, int voice, int pan) {
    audio_lock(d);
    AudioVoice *v = voice_at(d, voice);
    if (v && v->stereo) {
        v->pan = clampi(pan, AUDIO_PAN_LEFT, AUDIO_PAN_RIGHT);
        audio_levels(v->volume, v->pan, v->level);
    }
    audio_unlock(d);
}

void audio_voice_set_looping(AudioDevice &d, int voice, bool looping) {
    audio_lock(d);
    if (AudioVoice *v = voice_at(d, voice)) v->looping = looping;
    audio_unlock(d);
}

int audio_voice_position(AudioDevice &d, int voice) {
    audio_lock(d);
    AudioVoice *v = voice_at(d, voice);
    int p = v && v->playing ? v->position : 0;
    audio_unlock(d);
    return p;
}

void audio_voice_write(AudioDevice &d, int voice, const unsigned char *data, int count, int offset) {
    if (!data || count <= 0) return;
    audio_lock(d);
    if (AudioVoice *v = voice_at(d, voice)) {
        AudioSamples &s = d.samples[v->samples];
        long long start = offset;
        if (count > s.length) {
            // Only the last `length` samples survive, where they would have landed.
            start += count - s.length;
            data += count - s.length;
            count = s.length;
        }
        int at = (int)(((start % s.length) + s.length) % s.length);
        for (int i = 0; i < count; i++) {
            s.data[at] = (signed char)(data[i] ^ 0x80);
            if (++at == s.length) at = 0;
        }
    }
    audio_unlock(d);
}
