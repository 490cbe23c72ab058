// Sound output: one open device at a time (a sound card through the window
// back-end, the offline renderer for recordings, or the headless one) with
// a table of voices and the mixer that plays them. A voice holds 8-bit
// sample data, possibly shared with its clones, and plays it at its own
// rate, volume and pan, once or looping. The mixer is integer-only: it adds
// the loudest voice sides, up to the channel budget, into fragments of
// rate / 64 frames through a level table, and converts them to unsigned
// 8-bit output. A sound card's audio thread mixes fragments under the mixer
// lock; the offline renderer mixes a block per simulation step on the
// caller's thread. Every voice operation takes the mixer lock too, so a
// voice never changes in the middle of a fragment.
//
// Sections:
//   [limits]    sizes, ranges, defaults
//   [records]   AudioSamples, AudioVoice, AudioBackend, AudioDevice
//   [device]    back-ends, open, close, lock, rendering
//   [mixer]     level table, fragments, handing out fragments piecewise
//   [voices]    create, clone, free, play, stop, rate, volume, pan,
//               looping, position, write, advance
#pragma once
#include <cstdint>

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int AUDIO_MAX_VOICES = 256;          // voices open at once: an engine per rider slot and room for effects
constexpr int AUDIO_MAX_SAMPLES = 1 << 26;     // samples of one voice's data
constexpr int AUDIO_DEFAULT_RATE = 22050;      // Hz, the "sound-rate" option's default
constexpr int AUDIO_MIN_RATE = 4000;           // output rates asked for are clamped to these
constexpr int AUDIO_MAX_RATE = 192000;
constexpr int AUDIO_DEFAULT_BUDGET = 16;       // voice sides mixed audibly at once ("sound-channels")
constexpr int AUDIO_DEFAULT_MIXAHEAD_MS = 125; // "sound-mixahead"
constexpr int AUDIO_MAX_MIXAHEAD = 32;         // fragments queued ahead of the device
constexpr int AUDIO_FRAGMENTS_PER_SECOND = 64; // a device fragment is rate / 64 frames
constexpr int AUDIO_VOICE_RATE_MAX = 1000000;  // samples per second a voice may play at
constexpr int AUDIO_VOLUME_MAX = 32767;
constexpr int AUDIO_PAN_LEFT = -32768;
constexpr int AUDIO_PAN_RIGHT = 32767;
constexpr int AUDIO_LEVELS = 32;               // mixing levels 0..31 per side
constexpr unsigned char AUDIO_SILENCE = 128;   // unsigned 8-bit sample of silence
constexpr int AUDIO_NO_VOICE = -1;
constexpr int AUDIO_FRACTION_BITS = 31;        // bits of a play position's fraction

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
constexpr int AUDIO_SIDES = 2;                 // left (or mono) and right

struct AudioDevice;

// Sample data, shared by a voice and its clones.
struct AudioSamples {
    signed char *data;   // length samples, signed (the callers' unsigned bytes - 128); nullptr = free entry
    int length;          // 1..AUDIO_MAX_SAMPLES while used
    int users;           // voices playing from it; the data is freed with the last
};

struct AudioVoice {
    int samples;          // index into AudioDevice::samples, -1 = free voice
    int position;         // 0..length, the next sample played
    uint32_t fraction;    // 0 .. 2^31 - 1, the position's fraction
    int rate;             // samples of the data per second, 1..AUDIO_VOICE_RATE_MAX
    int volume;           // 0..AUDIO_VOLUME_MAX
    int pan;              // AUDIO_PAN_LEFT..AUDIO_PAN_RIGHT; held at AUDIO_PAN_LEFT unless stereo
    int level[AUDIO_SIDES]; // 0..31, left (or mono) and right mixing level from volume and pan
    bool looping;         // wraps to its start at the end of the data
    bool playing;         // in the mix: listed on each side while set
    bool finished;        // ran out or was stopped: silent, leaves the mix after the next fragment
    bool stereo;          // created while the output was stereo, so it can be panned
    // Links in the active list of its level on each side; -1 ends a list.
    // listed[side] is the level list the voice is in, -1 none.
    int listed[AUDIO_SIDES];
    int prev[AUDIO_SIDES], next[AUDIO_SIDES];
};

// What a back-end provides. Driven back-ends have no thread of their own:
// their output is mixed only when the caller asks (audio_render,
// audio_advance).
struct AudioBackend {
    const char *name;
    bool driven;
    // Opens for d.rate, d.channels and d.block_frames, and may lower
    // d.channels to what the output really takes (stereo or mono). The mixing
    // buffers exist already, so a thread may mix from the moment it starts.
    // False with the reason logged.
    bool (*open)(AudioDevice &d);
    // The audio thread, if any, has stopped when it returns.
    void (*close)(AudioDevice &d);
    // The mixer lock, held around every fragment mixed; may be taken again
    // by the thread that holds it.
    void (*lock)(AudioDevice &d);
    void (*unlock)(AudioDevice &d);
};

struct AudioDevice {
    const AudioBackend *backend;
    int rate;                 // output frames per second
    int channels;             // 1 or 2, interleaved
    int block_frames;         // frames of a fragment: rate / 64 for a card, a step's frames offline
    int channel_budget;       // voice sides mixed audibly at once, >= 1 ("sound-channels")
    int mixahead;             // fragments queued ahead of the device, 1..AUDIO_MAX_MIXAHEAD ("sound-mixahead")
    int lock_depth;           // holders of the mixer lock (taken on the lock, so both threads may count)
    long long frames_mixed;   // output frames mixed since opening
    void *native;             // the back-end's own record, nullptr none
    // mixer
    int *accumulator[AUDIO_SIDES];   // block_frames sums each, allocated at open
    unsigned char *fragment;         // one fragment of output (block_frames x channels bytes)
    int fragment_used;               // frames of fragment already handed out; block_frames: all
    int list_head[AUDIO_SIDES][AUDIO_LEVELS];  // first voice of each level's list, -1 empty
    int list_tail[AUDIO_SIDES][AUDIO_LEVELS];  // last voice, -1 empty
    // table[level][(unsigned char)s]: sample s at a level, built once at open
    signed char level_table[AUDIO_LEVELS][256];
    AudioVoice voices[AUDIO_MAX_VOICES];
    AudioSamples samples[AUDIO_MAX_VOICES];
};

// ---------------------------------------------------------------------------
// [device]
// ---------------------------------------------------------------------------
// Accepts everything and plays nothing; voice positions move only through
// audio_advance. The headless window back-end's sound output.
const AudioBackend *audio_headless_backend();
// Mixes a block when asked (audio_render), always stereo: recordings in
// step with the simulation.
const AudioBackend *audio_offline_backend();

// Fragments of mix-ahead for a time in ms: ms x 64 / 1000, 1..32.
int audio_mixahead_fragments(int ms);

// Opens the output of back-end b at `rate` Hz (clamped to the accepted
// range) with 1 or 2 channels; block_frames <= 0 gives a fragment of
// rate / 64 frames. The channel budget and mix-ahead come from the platform
// options. Returns nullptr, with the reason logged, when nothing opens.
AudioDevice *audio_open(const AudioBackend *b, int rate, int channels, int block_frames);
// Stops the output and frees every voice. Safe on nullptr.
void audio_close(AudioDevice *d);

void audio_lock(AudioDevice &d);
void audio_unlock(AudioDevice &d);

// Driven back-ends: mixes the next block (block_frames frames, fewer when
// `size` bytes do not hold them) into out. Returns the bytes written; 0 for
// a back-end that plays by itself.
int audio_render(AudioDevice &d, unsigned char *out, int size);
// Driven back-ends: every playing voice moves on as if `frames` output
// frames had played; voices that finished leave the mix.
void audio_advance(AudioDevice &d, int frames);

// ---------------------------------------------------------------------------
// [mixer]
// ---------------------------------------------------------------------------
// The level table: for level L in 1..31 and sample s, 0 for s = 0,
// sign(s) x floor((|s| - 1) x L / 32) for 1 <= |s| <= 127, and
// -floor(127 x L / 32) for s = -128; level 0 is silent.
void audio_level_table(signed char table[AUDIO_LEVELS][256]);
// Mixes `frames` frames of output into out, unsigned 8-bit with the
// channels interleaved, one fragment (at most block_frames frames) at a
// time. Per fragment the levels are taken from 31 down to 1, the left and
// right lists of a level alternately, and each side with a level above 0
// is heard while the channel budget lasts; every playing voice then moves
// on by the fragment, finished voices leave the lists, and the sums are
// clamped to 0..255 around 128. The caller holds the mixer lock.
void audio_mix(AudioDevice &d, unsigned char *out, int frames);
// Hands out `frames` frames cut from whole fragments: what is left of the
// last fragment first, then new ones, keeping the rest for the next call.
// For a device that asks for its own amounts (an audio callback); the
// caller holds the mixer lock.
void audio_pull(AudioDevice &d, unsigned char *out, int frames);

// ---------------------------------------------------------------------------
// [voices]
// ---------------------------------------------------------------------------
// A voice, as an index, on `length` unsigned 8-bit samples (128 = silence;
// data nullptr: silence) recorded at source_rate (0: the output rate),
// resampled to the output rate: length x output rate / source rate samples,
// each the nearest earlier source sample. It starts stopped, not looping, at
// full volume and centre pan, playing at the output rate. AUDIO_NO_VOICE
// when the table is full or the length gives no samples (logged).
int audio_voice_create(AudioDevice &d, int length, const unsigned char *data, int source_rate);
// A second voice on the same data, stopped, with the first's settings.
int audio_voice_clone(AudioDevice &d, int voice);
// Stops the voice and frees its data when no other voice uses it.
void audio_voice_free(AudioDevice &d, int voice);
// From the start of the data; a playing voice restarts.
void audio_voice_play(AudioDevice &d, int voice);
// Marks the voice finished: silent from the next fragment on, after which
// it leaves the mix and is no longer playing.
void audio_voice_stop(AudioDevice &d, int voice);
bool audio_voice_playing(AudioDevice &d, int voice);
// Samples of the data per second (pitch), clamped to 1..AUDIO_VOICE_RATE_MAX.
void audio_voice_set_rate(AudioDevice &d, int voice, int rate);
// 0..AUDIO_VOLUME_MAX, clamped; the mixing levels follow.
void audio_voice_set_volume(AudioDevice &d, int voice, int volume);
// AUDIO_PAN_LEFT..AUDIO_PAN_RIGHT, clamped; ignored for voices made on mono output.
void audio_voice_set_pan(AudioDevice &d, int voice, int pan);
void audio_voice_set_looping(AudioDevice &d, int voice, bool looping);
// The play offset in the voice's data while it plays, else 0.
int audio_voice_position(AudioDevice &d, int voice);
// Copies count unsigned 8-bit samples into the voice's data as a ring from
// offset (modulo its length); of more than the length only the last length
// samples are written, where they would have landed.
void audio_voice_write(AudioDevice &d, int voice, const unsigned char *data, int count, int offset);

// Mixing levels of a volume and pan: left = (32767 - pan) x volume >> 26,
// right = volume x (pan + 32768) >> 26; 15 each for a centred voice at full
// volume, 31 on the side it is panned to.
void audio_levels(int volume, int pan, int level[AUDIO_SIDES]);
// Moves a playing voice on by `frames` output frames at its rate: rate /
// output rate samples each, the fraction kept in 31 bits. At the end of the
// data a looping voice wraps, any other is marked finished. For the mixer
// and audio_advance; the caller holds the mixer lock.
void audio_voice_advance(const AudioDevice &d, AudioVoice &v, int frames);
