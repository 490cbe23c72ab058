// Engine sound: every bike on the track has its own voice, synthesised from
// its engine speed, torque and throttle. A voice plays short recorded engine
// cycles (grains) out of a sound table, a grid of recordings taken at
// several engine speeds and loads: at every firing of the engine it starts
// four grains from the cells around the current speed and load, blends
// them, and feeds the result through a 16-tap feedback comb that rings like
// the exhaust pipe. The synthesised ring is copied into a looping voice of
// the sound output, whose rate, volume and pan follow where the bike is
// against the listener: distance, stereo placement and the Doppler shift.
//
// The sound character of a bike lives in a text file with the extension
// ".braap" found next to its graphics texture (or the class default), which
// names a sound table; built-in profiles and one-cell tables exist for
// four-strokes, two-strokes and 50 cc bikes. Tables and recordings are
// loaded once, shared by name, and kept until engine_sound_free.
//
// Units: ft, s, ft*lbf; engine speed in rpm inside this module (the frame
// record hands it over in rad/s). Synthesis runs at 44100 samples a second.
//
// Sections:
//   [limits]     sizes and constants
//   [records]    SoundRecording, SoundCell, SoundTable, EngineProfile,
//                EngineGrain, EngineVoice, EngineSound
//   [tables]     built-in tables, the table reader, the cache
//   [profiles]   built-in profiles, ".braap" files, pipe taps
//   [voices]     create, free, update, the frame, pipe, gain
#pragma once
#include <cstddef>
#include <cstdint>

#include "sound/frame.h"

struct AudioDevice;

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int SOUND_RATE = 44100;               // synthesis samples per second
constexpr int SOUND_RING = 32768;               // samples of a voice's ring and of its output buffer
constexpr int SOUND_RING_MASK = SOUND_RING - 1;
constexpr int SOUND_RING_MIRROR = 528;          // first ring samples repeated past its end (synthesis reads runs)
constexpr int SOUND_LEAD = 4410;                // the writer keeps 0.1 s ahead of the player
constexpr int SOUND_MAX_WRITE = 8820;           // samples synthesised by one update at most (0.2 s)
constexpr int SOUND_WRITE_START = 11025;        // a new voice's write position (its player starts at 0)
constexpr int SOUND_TAPS = 16;                  // pipe comb taps
constexpr int SOUND_GRAINS = 4;                 // grains blended at once
constexpr int SOUND_LIST_MAX = 100;             // bias and scale entries of a profile
constexpr int SOUND_TABLE_MAX_ROWS = 64;        // engine speeds of a table
constexpr int SOUND_TABLE_MAX_COLUMNS = 16;     // loads of a table
constexpr int SOUND_REMAP_MAX = 1024;           // remap entries of one cell
constexpr int SOUND_RECORDING_MAX = 1 << 21;    // samples of one recording (47 s); keeps grain positions in range
constexpr int SOUND_MAX_RECORDINGS = 1024;      // recordings loaded at once (built-in ones included)
constexpr int SOUND_MAX_TABLES = 64;            // tables known at once (built-in and failed ones included)
constexpr int SOUND_NAME_SIZE = 1024;           // file names, terminator included
constexpr int SOUND_LINE_SIZE = 1024;           // ".braap" line, terminator included
constexpr int SOUND_VOICES = SOUND_RIDERS;      // one voice per rider slot
constexpr int SOUND_BUILTIN_SAMPLES = 1024;     // samples of a built-in recording (one cycle)
constexpr int SOUND_GRAIN_SHIFT = 10;           // fraction bits of a grain position
constexpr uint32_t SOUND_PHASE_ONE = 1u << 24;  // one firing cycle of the phase
constexpr float SOUND_START_RPM = 1000.0f;      // a new voice's previous engine speed
constexpr float SOUND_START_FREQUENCY = 10.0f;  // a new voice's firings per second
constexpr float SOUND_MIN_FREQUENCY = 5.0f;     // firings per second never drop below this
constexpr float SOUND_MAX_RPM = 1.0e6f;         // engine speeds heard are held below this (keeps the firing arithmetic finite)
constexpr float SOUND_SPEED = 1140.63f;         // ft/s, speed of sound
constexpr float SOUND_RING_CLAMP = 16.0f;       // synthesised samples are held to -16..16
constexpr float SOUND_ROLLOFF = 48.0f;          // ft: the volume halves 48 ft beyond the first foot
constexpr int SOUND_RATE_MIN = 100;             // playback rates set on the output, samples per second
constexpr int SOUND_RATE_MAX = 1000000;
constexpr int SOUND_NO_VOICE = -1;              // a voice without output

// Pipes of the built-in profiles and the defaults of a "pipe" line.
constexpr float PIPE_FOUR_STROKE_LENGTH = 5.0f;  // ft
constexpr float PIPE_TWO_STROKE_LENGTH = 1.75f;  // ft
constexpr float PIPE_DEFAULT_SPREAD = 0.9182072f; // ft
constexpr float PIPE_DEFAULT_GAIN = -0.85f;
constexpr float PIPE_TWO_STROKE_SPREAD = 0.3f;
constexpr float PIPE_TWO_STROKE_GAIN = -0.75f;

// Names of the built-in tables.
constexpr const char *SOUND_TABLE_FOUR_STROKE = "default_four_stroke";
constexpr const char *SOUND_TABLE_TWO_STROKE = "default_two_stroke";

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
// One recording: raw signed 16-bit samples divided by 32768.
struct SoundRecording {
    char *name;          // file or built-in name, owned; nullptr = free entry
    float *samples;      // count samples in [-1, 1), owned
    int count;           // 1..SOUND_RECORDING_MAX
};

// One cell of a table: a recording of `cycles` engine cycles at the row's
// speed and the column's load.
struct SoundCell {
    const SoundRecording *recording;  // shared, never null in a table that loaded
    int cycles;                       // engine cycles the recording holds, >= 1
    int *remap;                       // remap_count entries, each 0..cycles-1, owned; nullptr = none
    int remap_count;                  // 0..SOUND_REMAP_MAX
};

struct SoundTable {
    char *name;                       // file or built-in name, owned; nullptr = free entry
    bool failed;                      // the file could not be read: the name stays known, with no cells
    int rows, columns;                // 1..SOUND_TABLE_MAX_ROWS, 1..SOUND_TABLE_MAX_COLUMNS
    float row_value[SOUND_TABLE_MAX_ROWS];       // rpm of each row, ascending
    float column_value[SOUND_TABLE_MAX_COLUMNS]; // load 0..1 of each column, ascending
    SoundCell *cells;                 // rows x columns, row-major, owned
};

// The sound character of one bike, copied into its voice.
struct EngineProfile {
    const SoundTable *table;          // never null once made
    float firings_per_rev;            // 0.5 four-strokes, 1 two-strokes
    float lowtorque, hightorque;      // ft*lbf counted as no load and as full load
    float minrpm;                     // lowest engine speed heard
    int tap_delay[SOUND_TAPS];        // stored as SOUND_RING - delay: 1..SOUND_RING (delay 0..SOUND_RING-1 samples)
    float tap_gain[SOUND_TAPS];       // feedback gain of each tap
    float bias[SOUND_LIST_MAX];       // added to the engine speed, one entry per firing in turn
    int bias_count;                   // 1..SOUND_LIST_MAX
    float scale[SOUND_LIST_MAX];      // multiplies the engine speed, likewise
    int scale_count;                  // 1..SOUND_LIST_MAX
};

// A grain: one recorded engine cycle played over one firing.
struct EngineGrain {
    const float *samples;             // the cell's recording
    int count;                        // its samples
    float weight;                     // share in the blend, 0..1
    uint64_t position;                // recording samples, SOUND_GRAIN_SHIFT fraction bits
    uint64_t step;                    // per synthesised sample, same format
};

struct EngineVoice {
    bool used;                        // made for a rider and not yet freed
    int output;                       // voice of the sound output; SOUND_NO_VOICE without output
    EngineProfile profile;
    float *ring;                      // SOUND_RING synthesised samples, also the comb's memory, then a copy of the
                                      // first SOUND_RING_MIRROR; kept across riders
    int write;                        // 0..SOUND_RING-1, the next ring index synthesised
    float previous_rpm;               // engine speed at the end of the last update
    float cycle_frequency;            // firings per second, >= SOUND_MIN_FREQUENCY
    uint32_t phase;                   // 0..SOUND_PHASE_ONE-1 within the current firing
    uint32_t firings;                 // firings since the voice was made
    float gain;                       // 1; a demo sets 0 while it has no record for the rider
    EngineGrain grains[SOUND_GRAINS];
};

// The engine sound of a run: the output it plays on, the tables and
// recordings loaded, and a voice per rider slot. Large: keep it static or
// allocated. Start with engine_sound_init.
struct EngineSound {
    AudioDevice *device;              // nullptr: no output, voices are silent
    bool builtins_ready;              // built-in recordings, tables and profiles made
    EngineProfile builtin[3];         // four-stroke, two-stroke, 50 cc
    SoundRecording recordings[SOUND_MAX_RECORDINGS];
    SoundTable tables[SOUND_MAX_TABLES];
    EngineVoice voices[SOUND_VOICES]; // indexed by rider slot
    unsigned char bytes[SOUND_MAX_WRITE]; // one update's output bytes
};

// The built-in profiles.
enum EngineClassProfile { ProfileFourStroke = 0, ProfileTwoStroke = 1, ProfileFifty = 2 };

// ---------------------------------------------------------------------------
// [tables]
// ---------------------------------------------------------------------------
// Everything empty; voices will play on `device` (nullptr: silent).
void engine_sound_init(EngineSound &s, AudioDevice *device);
// Frees every voice (their outputs too), table and recording.
void engine_sound_free(EngineSound &s);
// Makes the built-in recordings, tables and profiles once.
void engine_sound_builtins(EngineSound &s);

// A recording looked up by name, read from its file when first asked for
// (raw signed 16-bit little-endian mono; an odd trailing byte is ignored).
// nullptr when it cannot be opened, is empty or too long.
const SoundRecording *sound_recording_get(EngineSound &s, const char *name);

// Finds the recording of a cell by name; nullptr when it cannot be had.
typedef const SoundRecording *(*SoundRecordingFn)(void *ctx, const char *name);

// Reads the text of the sound table file `name` into t (t.name is left as
// the caller set it), taking each cell's recording from `load`. False, with
// t's cells freed and the player's message in `error`, when the text does not
// parse or a recording cannot be had.
bool sound_table_parse(SoundTable &t, const char *name, const char *text, size_t size, SoundRecordingFn load,
                       void *ctx, char *error, int error_size);
// Frees a table's cells and name and marks the entry free.
void sound_table_free(SoundTable &t);

// The table of that name: a built-in one, one already read, or the file
// read now. A file that cannot be read shows its message once and gives
// nullptr from then on.
const SoundTable *sound_table_get(EngineSound &s, const char *name);

// The cell (row, column) of a table.
inline const SoundCell &sound_table_cell(const SoundTable &t, int row, int column) {
    return t.cells[row * t.columns + column];
}

// ---------------------------------------------------------------------------
// [profiles]
// ---------------------------------------------------------------------------
// The built-in profile for a bike's engine class: "50" the 50 cc profile,
// a class ending in "f" (or none) the four-stroke, any other the two-stroke.
EngineClassProfile engine_class_profile(const char *engine_class);
// The class default ".braap" file ("@default450f.braap" ...) or nullptr for
// a class that has none.
const char *engine_class_braap(const char *engine_class);

// Sets taps a..b of the pipe comb for a pipe of length L (ft) whose round
// trips spread over lengths L down to L - min(L, S), with total gain G; a is
// held to 0..15 and b to a..15; the other taps keep their values. Synthesis
// holds gains within +-1e6 so that the comb's sums stay finite.
void engine_pipe_taps(EngineProfile &p, float L, float S, float G, int a, int b);

// Applies the text of a ".braap" file to p (which holds the built-in profile
// of the bike's class): every tap gain is first set to 0, then each line
// known is applied. table_name receives the "soundtable" name ("" none).
void braap_parse(EngineProfile &p, const char *text, size_t size, char *table_name, int table_name_size);
// Reads a ".braap" file over p; false when it cannot be opened. A table it
// names that cannot be read leaves p's table as it was.
bool braap_read(EngineSound &s, EngineProfile &p, const char *file);
// The profile of a bike: its class's built-in profile, then the ".braap"
// file next to its graphics texture (cut at each "-" in turn), else the
// class default file. texture may be null: the class default.
void engine_profile_find(EngineSound &s, EngineProfile &p, const char *engine_class, const char *texture);

// ---------------------------------------------------------------------------
// [voices]
// ---------------------------------------------------------------------------
// What an update sets on the output: playback rate (samples per second),
// volume 0..32767 and pan -32767..32767.
struct EnginePlacement {
    int rate;
    int volume;
    int pan;
};

// Makes the voice of a rider slot: the built-ins on first use, the profile
// of the bike, a silent looping output at volume 0, a cleared ring and four
// silent grains on the table's first cell. A slot's old voice is freed first.
// False for a slot out of range.
bool engine_voice_create(EngineSound &s, int slot, const char *engine_class, const char *texture);
void engine_voice_free(EngineSound &s, int slot);
// A voice as new on profile p (whose table has cells): the ring (when it
// has one) cleared, the writer at its start, four silent grains. The output
// is left alone. For voice creation, tests, fuzzing and the bench.
void engine_voice_start(EngineVoice &v, const EngineProfile &p);

// Where a rider is heard from the listener, at a volume 0..1 (the frame's
// share times the voice's gain): the Doppler ratio of the two velocities
// along the line between them, the volume falling with distance, the pan
// from the side.
EnginePlacement engine_placement(const SoundRider &rider, const SoundListener &listener, float volume);
// Synthesises up to the writer's lead (0.1 s ahead of the player, at most
// 0.2 s at once) at the rider's engine speed and load (its torque between
// the profile's lowtorque and hightorque), then sets the output's rate,
// volume and pan from where the bike is. Nothing without an output.
void engine_voice_update(EngineSound &s, int slot, const SoundRider &rider, const SoundListener &listener);
// Every voice of a rider present in the frame.
void engine_sound_frame(EngineSound &s, const SoundFrame &f);
// Synthesises n samples (at most SOUND_MAX_WRITE) into the ring at the
// given engine speed (rpm) and load (0..1), the speed moving linearly from
// the previous one over them; when bytes is given it receives them as the
// output's unsigned 8-bit samples. Nothing for a voice without a ring.
void engine_voice_synthesise(EngineVoice &v, int n, float rpm, float load, unsigned char *bytes = nullptr);

// The voice's own share of its rider's volume, 1 unless set: a demo sets 0
// while it has no record for the rider and 1 again when it has.
void engine_voice_set_gain(EngineSound &s, int slot, float gain);
// The pipe taps of a live voice (engine_pipe_taps).
void engine_voice_set_pipe(EngineSound &s, int slot, float L, float S, float G, int a, int b);
// The "pipe" console command on a rider's voice: up to five numbers
// "L S G a b" in args; numbers not given come from the "250f" pipe for that
// class and from the two-stroke pipe otherwise. Shows "Pipe updated";
// false (nothing shown) when the slot has no voice.
bool engine_pipe_command(EngineSound &s, int slot, const char *engine_class, const char *args);
