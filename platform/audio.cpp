// The shared half of the sound output: opening and closing through a
// back-end, the mixer lock, the voice table with its active lists, the
// mixer, and the offline back-end that renders blocks for recordings.
//
// Sections:
//   [offline]   the offline back-end
//   [lists]     the active lists of each side and level
//   [device]    open, close, lock, rendering
//   [mixer]     level table, fragments, pulling
//   [voices]    the voice operations
#include "platform/audio.h"

#include "files/log.h"
#include "platform/options.h"

#include <cstdlib>
#include <cstring>

namespace {

// The low AUDIO_FRACTION_BITS bits of a position's fraction; masking drops the carry that has
// already moved the position on.
constexpr uint32_t FRACTION_MASK = (1u << AUDIO_FRACTION_BITS) - 1;

// ---------------------------------------------------------------------------
// [offline]
// ---------------------------------------------------------------------------
bool offline_open(AudioDevice &d) {
    log_printf("Opening readback audio...\n");
    // The offline output is stereo whatever was asked. audio_open sized the accumulators and
    // fragment for AUDIO_SIDES, so raising channels here still fits.
    d.channels = 2;
    return true;
}

// The offline back-end has no thread of its own, so closing, locking and unlocking have nothing to
// do; all mixing runs on the caller's thread.
void offline_close(AudioDevice &) {}
void offline_lock(AudioDevice &) {}
void offline_unlock(AudioDevice &) {}

// driven is true, so audio_render and audio_advance act for this back-end instead of returning at
// once.
const AudioBackend OFFLINE_AUDIO = {"offline", true, offline_open, offline_close, offline_lock, offline_unlock};

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The voice at an index, or nullptr for an index that names none.
AudioVoice *voice_at(AudioDevice &d, int voice) {
    // A negative samples index marks a free voice, so a freed or never-created index yields
    // nullptr.
    if (voice < 0 || voice >= AUDIO_MAX_VOICES || d.voices[voice].samples < 0) return nullptr;
    return &d.voices[voice];
}

// Returns the lowest free index, so voices are reused from the bottom of the table.
int free_voice(const AudioDevice &d) {
    for (int i = 0; i < AUDIO_MAX_VOICES; i++)
        if (d.voices[i].samples < 0) return i;
    return AUDIO_NO_VOICE;
}

void voice_clear(AudioVoice &v) {
    v = AudioVoice{};
    // Value-initialising zeroes the links, but 0 is a real voice index. samples and all links are
    // set to -1 so the entry reads as free and unlisted.
    v.samples = -1;
    for (int side = 0; side < AUDIO_SIDES; side++) v.listed[side] = v.prev[side] = v.next[side] = -1;
}

// ---------------------------------------------------------------------------
// [lists]
// ---------------------------------------------------------------------------
// A playing voice sits at the end of its level's list on each side the
// output has; the mixer walks them loudest first.
void list_remove(AudioDevice &d, int index) {
    AudioVoice &v = d.voices[index];
    for (int side = 0; side < AUDIO_SIDES; side++) {
        // Only listed sides are unlinked, so looping over both sides is harmless on mono output,
        // where side 1 is never listed.
        int level = v.listed[side];
        if (level < 0) continue;
        if (v.prev[side] >= 0) d.voices[v.prev[side]].next[side] = v.next[side];
        else d.list_head[side][level] = v.next[side];
        if (v.next[side] >= 0) d.voices[v.next[side]].prev[side] = v.prev[side];
        else d.list_tail[side][level] = v.prev[side];
        v.listed[side] = v.prev[side] = v.next[side] = -1;
    }
}

void list_append(AudioDevice &d, int index) {
    AudioVoice &v = d.voices[index];
    // Only the output's channels are listed, so a mono voice joins side 0 alone. A voice at level
    // 0 is listed too, but mix_fragment never walks level 0.
    for (int side = 0; side < d.channels; side++) {
        int level = v.level[side];
        v.listed[side] = level;
        v.next[side] = -1;
        v.prev[side] = d.list_tail[side][level];
        if (v.prev[side] >= 0) d.voices[v.prev[side]].next[side] = index;
        else d.list_head[side][level] = index;
        d.list_tail[side][level] = index;
    }
}

// After a change of volume or pan: a playing voice moves to the lists of
// its new levels.
void list_follow_levels(AudioDevice &d, int index) {
    AudioVoice &v = d.voices[index];
    // Levels are recomputed even for a stopped voice, so a later audio_voice_play appends it to
    // the right lists.
    audio_levels(v.volume, v.pan, v.level);
    if (!v.playing) return;
    bool moved = false;
    // The voice moves only when some side's list differs from its new level. An unchanged voice
    // keeps its place in its lists.
    for (int side = 0; side < d.channels; side++) moved = moved || v.listed[side] != v.level[side];
    if (!moved) return;
    // Removing and then appending puts the voice at the tail of each new level's list.
    list_remove(d, index);
    list_append(d, index);
}

void voice_leave_mix(AudioDevice &d, int index) {
    list_remove(d, index);
    // The voice keeps its data and index and can be played again; only its list links and playing
    // flag go.
    d.voices[index].playing = false;
}

void voice_release(AudioDevice &d, int index) {
    AudioVoice &v = d.voices[index];
    list_remove(d, index);
    AudioSamples &s = d.samples[v.samples];
    // The last user frees the data. The nullptr left behind is what audio_voice_create looks for
    // when it picks a free samples entry.
    if (--s.users <= 0) {
        std::free(s.data);
        s.data = nullptr;
        s.length = 0;
        s.users = 0;
    }
    voice_clear(v);
}

// ---------------------------------------------------------------------------
// [mixer] internals
// ---------------------------------------------------------------------------
// Adds one side of a voice into its accumulator for a fragment, stepping a
// copy of its position exactly as audio_voice_advance steps the voice.
void mix_side(const AudioDevice &d, const AudioVoice &v, int *acc, const signed char *row, int frames) {
    const AudioSamples &s = d.samples[v.samples];
    const signed char *data = s.data;
    const uint32_t length = (uint32_t)s.length;
    // The voice's rate over the output rate is split into whole samples per frame and a 31-bit
    // fraction. For 11025 Hz on 22050 output, whole is 0 and part is 2^30, so the position moves
    // one sample every second frame.
    const uint32_t whole = (uint32_t)(v.rate / d.rate);
    const uint32_t part = (uint32_t)(((uint64_t)(v.rate % d.rate) << AUDIO_FRACTION_BITS) / (uint64_t)d.rate);
    // The voice is stepped on a copy here; the voice itself moves later, through
    // audio_voice_advance, after every voice has been mixed.
    uint32_t position = (uint32_t)v.position, fraction = v.fraction;
    // A voice already at its end (position == length) adds nothing.
    if (position >= length) return;
    for (int i = 0; i < frames; i++) {
        acc[i] += row[(unsigned char)data[position]];
        fraction += part;
        position += whole + (fraction >> AUDIO_FRACTION_BITS);
        fraction &= FRACTION_MASK;
        if (position >= length) {
            if (!v.looping) return;
            // A looping voice wraps; any other stops adding, leaving the rest of the fragment
            // silent.
            position %= length;
        }
    }
}

// One fragment of at most block_frames frames.
void mix_fragment(AudioDevice &d, unsigned char *out, int frames) {
    const int sides = d.channels;
    // Only the first `frames` sums are cleared; frames never exceeds block_frames, the length of
    // each accumulator.
    for (int side = 0; side < sides; side++) std::memset(d.accumulator[side], 0, sizeof(int) * (size_t)frames);

    // One budget covers both sides and every level, so the loudest voice sides are the ones heard.
    int budget = d.channel_budget;
    // Levels run from 31 down to 1; level 0 is silent and is skipped.
    for (int level = AUDIO_LEVELS - 1; level > 0; level--) {
        const signed char *row = d.level_table[level];
        // On mono output the right-hand walk starts ended.
        int at[AUDIO_SIDES] = {d.list_head[0][level], sides > 1 ? d.list_head[1][level] : -1};
        while (at[0] >= 0 || at[1] >= 0) {
            for (int side = 0; side < sides; side++) {
                if (at[side] < 0) continue;
                const AudioVoice &v = d.voices[at[side]];
                // The next link is taken before any skip, so the walk reaches the end of both
                // lists even after the budget runs out.
                at[side] = v.next[side];
                // Finished voices and voice sides past the budget are not heard. With budget 16
                // and ten centred voices at level 15, left and right alternate, so 8 left and 8
                // right sides are mixed.
                if (budget <= 0 || v.finished) continue;
                mix_side(d, v, d.accumulator[side], row, frames);
                budget--;
            }
        }
    }

    // Every playing voice moves on by the fragment, heard or not; the ones
    // that ran out or were stopped leave the mix.
    for (int i = 0; i < AUDIO_MAX_VOICES; i++) {
        AudioVoice &v = d.voices[i];
        if (v.samples < 0 || !v.playing) continue;
        // Voices move after mixing, so mix_side read each one from where the fragment began.
        // Unheard voices keep time as well.
        if (!v.finished) audio_voice_advance(d, v, frames);
        if (v.finished) voice_leave_mix(d, i);
    }

    for (int side = 0; side < sides; side++) {
        const int *acc = d.accumulator[side];
        unsigned char *o = out + side;
        for (int i = 0; i < frames; i++, o += sides) {
            int a = acc[i];
            *o = a < -127 ? 0 : (a > 126 ? 255 : (unsigned char)(a + 128));
        }
    }
    d.frames_mixed += frames;
}

}  // namespace

const AudioBackend *audio_offline_backend() { return &OFFLINE_AUDIO; }

// ---------------------------------------------------------------------------
// [device]
// ---------------------------------------------------------------------------
int audio_mixahead_fragments(int ms) {
    // Example: 125 ms gives 125 x 64 / 1000 = 8 fragments. The product is taken in 64 bits so
    // large values do not overflow.
    long long f = (long long)ms * AUDIO_FRAGMENTS_PER_SECOND / 1000;
    return f < 1 ? 1 : (f > AUDIO_MAX_MIXAHEAD ? AUDIO_MAX_MIXAHEAD : (int)f);
}

AudioDevice *audio_open(const AudioBackend *b, int rate, int channels, int block_frames) {
    if (!b) return nullptr;
    AudioDevice *d = (AudioDevice *)mem_alloc(sizeof(AudioDevice));
    // Zeroing leaves lock_depth and frames_mixed at 0 and every pointer null before the fields are
    // filled in.
    std::memset(d, 0, sizeof *d);
    d->backend = b;
    d->rate = clampi(rate, AUDIO_MIN_RATE, AUDIO_MAX_RATE);
    d->channels = channels == 1 ? 1 : 2;
    // Example: 22050 Hz with no block size given gives 22050 / 64 = 344 frames per fragment.
    d->block_frames = block_frames > 0 ? block_frames : d->rate / AUDIO_FRAGMENTS_PER_SECOND;
    int budget = platform_option_int("sound-channels", AUDIO_DEFAULT_BUDGET);
    d->channel_budget = budget < 1 ? 1 : budget;
    d->mixahead = audio_mixahead_fragments(platform_option_int("sound-mixahead", AUDIO_DEFAULT_MIXAHEAD_MS));
    for (AudioVoice &v : d->voices) voice_clear(v);
    for (int side = 0; side < AUDIO_SIDES; side++)
        for (int level = 0; level < AUDIO_LEVELS; level++) d->list_head[side][level] = d->list_tail[side][level] = -1;
    audio_level_table(d->level_table);
    // Buffers are sized for two sides whatever was asked, since the back-end's open may still set
    // the channel count.
    for (int side = 0; side < AUDIO_SIDES; side++)
        d->accumulator[side] = (int *)mem_alloc(sizeof(int) * (size_t)d->block_frames);
    d->fragment = (unsigned char *)mem_alloc((size_t)d->block_frames * AUDIO_SIDES);
    // Marks the fragment as all handed out, so the first audio_pull mixes a fresh one.
    d->fragment_used = d->block_frames;
    // The back-end opens only after every buffer exists, because its thread may start mixing at
    // once.
    if (!b->open(*d)) {
        for (int side = 0; side < AUDIO_SIDES; side++) std::free(d->accumulator[side]);
        std::free(d->fragment);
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
    // The back-end closes first, so any audio thread has stopped before the buffers and sample
    // data it mixes from are freed.
    d->backend->close(*d);
    // Unused entries hold nullptr, which std::free ignores.
    for (AudioSamples &s : d->samples) std::free(s.data);
    for (int side = 0; side < AUDIO_SIDES; side++) std::free(d->accumulator[side]);
    std::free(d->fragment);
    std::free(d);
}

void audio_lock(AudioDevice &d) {
    d.backend->lock(d);
    // lock_depth rises only after the back-end lock is taken and falls before it is released, so
    // it changes only while the lock is held.
    d.lock_depth++;
}

void audio_unlock(AudioDevice &d) {
    d.lock_depth--;
    d.backend->unlock(d);
}

int audio_render(AudioDevice &d, unsigned char *out, int size) {
    if (!d.backend->driven || !out || size <= 0) return 0;
    // Example: 1000 bytes in stereo hold 500 frames, which are then capped at block_frames.
    int frames = size / d.channels;
    if (frames > d.block_frames) frames = d.block_frames;
    audio_lock(d);
    audio_mix(d, out, frames);
    audio_unlock(d);
    // Bytes written, which may be fewer than size when size is not a whole number of frames.
    return frames * d.channels;
}

void audio_advance(AudioDevice &d, int frames) {
    if (!d.backend->driven || frames <= 0) return;
    audio_lock(d);
    for (int i = 0; i < AUDIO_MAX_VOICES; i++) {
        AudioVoice &v = d.voices[i];
        if (v.samples < 0 || !v.playing) continue;
        // The same step as the end of mix_fragment, but with no output. frames may exceed
        // block_frames, since audio_voice_advance takes any count.
        if (!v.finished) audio_voice_advance(d, v, frames);
        if (v.finished) voice_leave_mix(d, i);
    }
    d.frames_mixed += frames;
    audio_unlock(d);
}

// ---------------------------------------------------------------------------
// [mixer]
// ---------------------------------------------------------------------------
void audio_level_table(signed char table[AUDIO_LEVELS][256]) {
    for (int level = 0; level < AUDIO_LEVELS; level++) {
        for (int s = -128; s <= 127; s++) {
            int v;
            if (level == 0 || s == 0) v = 0;
            else if (s == -128) v = -(127 * level / 32);
            else v = (s > 0 ? 1 : -1) * (((s > 0 ? s : -s) - 1) * level / 32);
            // Indexed by the sample's byte read as unsigned, the same way mix_side reads it.
            table[level][(unsigned char)s] = (signed char)v;
        }
    }
}

void audio_mix(AudioDevice &d, unsigned char *out, int frames) {
    d.lock_depth++;
    while (frames > 0) {
        // Example: 800 frames with block_frames 344 mix as 344, 344 and 112.
        int n = frames < d.block_frames ? frames : d.block_frames;
        mix_fragment(d, out, n);
        out += (size_t)n * d.channels;
        frames -= n;
    }
    d.lock_depth--;
}

void audio_pull(AudioDevice &d, unsigned char *out, int frames) {
    while (frames > 0) {
        // A fully handed-out fragment is replaced by a whole new one. Example with 344-frame
        // blocks: asking 256 twice gives 256 from the first fragment, then its last 88 and 168
        // from a second.
        if (d.fragment_used >= d.block_frames) {
            audio_mix(d, d.fragment, d.block_frames);
            d.fragment_used = 0;
        }
        int n = d.block_frames - d.fragment_used;
        if (n > frames) n = frames;
        size_t bytes = (size_t)n * d.channels;
        // The offset is taken in bytes: frames handed out times channels.
        std::memcpy(out, d.fragment + (size_t)d.fragment_used * d.channels, bytes);
        out += bytes;
        frames -= n;
        d.fragment_used += n;
    }
}

// ---------------------------------------------------------------------------
// [voices]
// ---------------------------------------------------------------------------
void audio_levels(int volume, int pan, int level[AUDIO_SIDES]) {
    long long v = volume;
    // Taken in 64 bits, since 65535 x 32767 passes the int range. Full right (pan 32767) gives
    // left 0 and right 31; a mono voice held at AUDIO_PAN_LEFT gets 31 on side 0.
    level[0] = (int)(((AUDIO_VOLUME_MAX - (long long)pan) * v) >> 26);
    level[1] = (int)((v * ((long long)pan + 32768)) >> 26);
}

void audio_voice_advance(const AudioDevice &d, AudioVoice &v, int frames) {
    if (v.samples < 0 || frames <= 0) return;
    int length = d.samples[v.samples].length;
    uint64_t whole = (uint64_t)(v.rate / d.rate);
    uint64_t part = ((uint64_t)(v.rate % d.rate) << AUDIO_FRACTION_BITS) / (uint64_t)d.rate;
    // 64-bit sums let any frame count carry whole samples out of the fraction. Example: part 2^30,
    // fraction 0 and 3 frames give fraction 3 x 2^30, which carries one sample and keeps 2^30.
    uint64_t fraction = v.fraction + part * (uint64_t)frames;
    uint64_t position = (uint64_t)v.position + whole * (uint64_t)frames + (fraction >> AUDIO_FRACTION_BITS);
    v.fraction = (uint32_t)(fraction & ((1u << AUDIO_FRACTION_BITS) - 1));
    if (position >= (uint64_t)length) {
        if (v.looping) {
            // A looping voice wraps modulo the length, the same wrap mix_side applies frame by
            // frame.
            position %= (uint64_t)length;
        } else {
            // A voice that ran out rests at length, the position mix_side treats as silent.
            position = (uint64_t)length;
            v.finished = true;
        }
    }
    v.position = (int)position;
}

int audio_voice_create(AudioDevice &d, int length, const unsigned char *data, int source_rate) {
    int source = source_rate > 0 ? source_rate : d.rate;
    // Example: 11025 samples at 11025 Hz on 22050 Hz output make 22050 samples. One sample at
    // 44100 Hz on 22050 Hz output makes 0 and is refused.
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
        // The nearest earlier source sample. When doubling the rate, output sample 3 reads source
        // sample 1.
        long long from = i * source / d.rate;
        unsigned char u = data ? data[from] : AUDIO_SILENCE;
        // Flipping the top bit turns an unsigned byte into the signed sample u - 128, so 128
        // becomes 0.
        s.data[i] = (signed char)(u ^ 0x80);
    }
    AudioVoice &v = d.voices[index];
    voice_clear(v);
    v.samples = block;
    // The data is already at the output rate, so whole is 1 and part is 0 until the rate is
    // changed.
    v.rate = d.rate;
    v.volume = AUDIO_VOLUME_MAX;
    v.stereo = d.channels == 2;
    // A voice made on mono output is held fully left, so its whole level lands on side 0.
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
        // The copied links point into the original's lists; they are cleared because the clone
        // starts stopped and unlisted.
        for (int side = 0; side < AUDIO_SIDES; side++) c.listed[side] = c.prev[side] = c.next[side] = -1;
        // The clone shares the data, so the data is freed only when the last user is released.
        d.samples[c.samples].users++;
    } else if (v) {
        // Logs only when the source voice existed but the table is full.
        log_printf("No free sound voice\n");
    }
    audio_unlock(d);
    return index;
}

void audio_voice_free(AudioDevice &d, int voice) {
    audio_lock(d);
    if (voice_at(d, voice)) voice_release(d, voice);
    audio_unlock(d);
}

void audio_voice_play(AudioDevice &d, int voice) {
    audio_lock(d);
    if (AudioVoice *v = voice_at(d, voice)) {
        v->position = 0;
        v->fraction = 0;
        // Clearing finished keeps a voice that was stopped but has not yet left the mix in the mix
        // from the start.
        v->finished = false;
        // A playing voice is already listed; appending it again would link it twice.
        if (!v->playing) {
            v->playing = true;
            list_append(d, voice);
        }
    }
    audio_unlock(d);
}

void audio_voice_stop(AudioDevice &d, int voice) {
    audio_lock(d);
    // Only flags the voice. The next mix_fragment or audio_advance unlinks it and clears playing.
    if (AudioVoice *v = voice_at(d, voice)) v->finished = true;
    audio_unlock(d);
}

bool audio_voice_playing(AudioDevice &d, int voice) {
    audio_lock(d);
    AudioVoice *v = voice_at(d, voice);
    // playing stays true after a stop until the voice leaves the mix.
    bool playing = v && v->playing;
    audio_unlock(d);
    return playing;
}

void audio_voice_set_rate(AudioDevice &d, int voice, int rate) {
    audio_lock(d);
    // Only the stepping changes, from the next fragment on; the lists depend on volume and pan,
    // not on rate.
    if (AudioVoice *v = voice_at(d, voice)) v->rate = clampi(rate, 1, AUDIO_VOICE_RATE_MAX);
    audio_unlock(d);
}

void audio_voice_set_volume(AudioDevice &d, int voice, int volume) {
    audio_lock(d);
    if (AudioVoice *v = voice_at(d, voice)) {
        v->volume = clampi(volume, 0, AUDIO_VOLUME_MAX);
        list_follow_levels(d, voice);
    }
    audio_unlock(d);
}

void audio_voice_set_pan(AudioDevice &d, int voice, int pan) {
    audio_lock(d);
    AudioVoice *v = voice_at(d, voice);
    // Voices made on mono output ignore pan and stay at AUDIO_PAN_LEFT.
    if (v && v->stereo) {
        v->pan = clampi(pan, AUDIO_PAN_LEFT, AUDIO_PAN_RIGHT);
        list_follow_levels(d, voice);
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
    // A stopped or finished voice reports 0 even when its stored position is elsewhere.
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
            // Example: length 100, count 250, offset 10 skips the first 150 bytes and starts at
            // 160. Byte 150 then lands at 160 mod 100 = 60.
            data += count - s.length;
            count = s.length;
        }
        // A double modulo keeps a negative offset in range: -5 with length 100 gives 95.
        int at = (int)(((start % s.length) + s.length) % s.length);
        for (int i = 0; i < count; i++) {
            // Written bytes are converted like created data but are not resampled.
            s.data[at] = (signed char)(data[i] ^ 0x80);
            if (++at == s.length) at = 0;
        }
    }
    audio_unlock(d);
}
