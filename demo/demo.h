// Demo files: every race is recorded as a text header naming its riders
// followed by binary blocks of snapshots and message lines, and played back
// by feeding the snapshots into the state histories a little ahead of the
// race clock. Also the file names, the numbered backups, seeking and the
// time-trial ghost's files.
//
// A recording is written under a temporary name beside its final one and
// renamed into place only when it is complete, so a run that ends without
// closing the recording (a crash, a killed process) leaves the demos that
// were already there untouched.
//
// File layout: "KZ06 riders duration laps start\n", the track name line, per
// rider "bike|rider tex|bike tex|wheel tex|helmet tex\nnumber\nname\n\n",
// then blocks {int32 length ^ previous length, int32 tick, byte type,
// payload}. Type 1 holds 44-byte records {rider index, int32 tick, 39-byte
// snapshot}; type 2 a message line; other types are skipped.
//
// Sections:
//   [limits]    sizes, file names
//   [records]   rider records, header, recorder, player
//   [record]    recording (demo/record.cpp)
//   [play]      playback and seeking (demo/play.cpp)
//   [files]     names, backups, the time-trial copy (demo/record.cpp)
#pragma once
#include "demo/history.h"

struct FileHandle;
struct BikeState;
struct Terrain;

// ---------------------------------------------------------------------------
// [limits]
// ---------------------------------------------------------------------------
constexpr int DEMO_MAX_RIDERS = RIDER_SLOTS; // rider records of one demo, one a slot
constexpr int DEMO_LINE_SIZE = 1024;        // longest header line read, terminator included
constexpr int DEMO_NAME_SIZE = 1024;        // file names, terminator included
constexpr int DEMO_FIELD_SIZE = 256;        // texture names kept per record, terminator included
constexpr int DEMO_BIKE_SIZE = 32;          // bike model id kept, terminator included
constexpr int DEMO_NUMBER_SIZE = 4;         // rider number: 3 characters are read back
constexpr int DEMO_RIDER_NAME_SIZE = 64;    // rider name kept, terminator included
constexpr int DEMO_TRACK_SIZE = 512;        // track name kept, terminator included (a track folder)
constexpr int DEMO_RECORD_SIZE = 44;        // one state record of a type-1 block
constexpr int DEMO_BLOCK_HEAD = 9;          // length, tick, type
constexpr int DEMO_MESSAGE_MAX = 1023;      // message text read from a block
constexpr int DEMO_MAX_BACKUPS = 100;       // demo_backups is clamped to 0..100
constexpr int DEMO_READ_AHEAD = 64;         // ticks of snapshots read ahead of the clock
constexpr int DEMO_BLOCKS_PER_STEP = 128;   // blocks read by one read-ahead step
constexpr int DEMO_OLD_READ_AHEAD = 8;      // ticks read ahead in versions 4 and 5
constexpr int DEMO_SAMPLE_TICKS = 4;        // local riders are sampled every 4 ticks
constexpr int DEMO_BLOCK_TICKS = 16;        // and written out every 16
constexpr int DEMO_DEFAULT_START = 1792;    // start tick of an old header without one (14 s)
constexpr int DEMO_MAX_TICK = 1 << 28;      // block ticks beyond this are damage

constexpr const char *DEMO_DEFAULT = "@demos/default.kzdemo";
constexpr const char *DEMO_TEMP_SUFFIX = ".part";   // a recording in progress
constexpr const char *DEMO_LAST_LAP = "lastlap.kzdemo";
constexpr const char *DEMO_FAST_LAP = "fastlap.kzdemo";

enum DemoBlockType {
    DemoBlockStates = 1,
    DemoBlockMessage = 2,
};

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
struct DemoRiderRecord {
    char bike[DEMO_BIKE_SIZE];                   // bike model id, old ids already mapped
    char rider_texture[DEMO_FIELD_SIZE];         // riding gear; "" = the bike's own
    char bike_texture[DEMO_FIELD_SIZE];          // bike graphics
    char wheel_texture[DEMO_FIELD_SIZE];
    char helmet_texture[DEMO_FIELD_SIZE];
    char number[DEMO_NUMBER_SIZE];               // at most 3 characters
    char name[DEMO_RIDER_NAME_SIZE];             // "" in versions 4 and 5
};

struct DemoHeader {
    int version;        // 4..6
    int rider_count;    // 0..DEMO_MAX_RIDERS
    int duration;       // ticks; 0 = decided by laps
    int laps;
    int start_tick;     // T0 of the recorded race
    char track[DEMO_TRACK_SIZE];
};

// One rider slot as the recorder sees it. Texture names and the name may
// be null (written as empty).
struct DemoSlot {
    int kind;                   // RiderKind value; -1 = no rider in the slot
    BikeState *bike;            // null: no rider either
    const char *bike_id;
    const char *number;
    const char *name;
    const char *rider_texture, *bike_texture, *wheel_texture, *helmet_texture;
};

// Who the recorder records, by connection: offline the local and robot
// riders; racing on a server every rider; spectating the remote and robot
// riders.
enum DemoScope {
    DemoOffline = 0,
    DemoOnlineRacing = 1,
    DemoOnlineSpectating = 2,
};

struct DemoRecorder {
    FileHandle *file;                   // null: not recording
    char name[DEMO_NAME_SIZE];          // where the demo goes once complete
    char temp[DEMO_NAME_SIZE];          // name + ".part", written meanwhile
    char rename_to[DEMO_NAME_SIZE + 16]; // set by namedemo: "@demos/<name>.kzdemo"; "" none
    bool rotate;                        // turn the numbered backups over at the stop
    int backups;                        // 0..DEMO_MAX_BACKUPS numbered backups kept
    int slots[DEMO_MAX_RIDERS];         // the recorded riders' slots, rider index order
    int count;                          // 0..DEMO_MAX_RIDERS
    int previous_length;                // payload length of the last block written
    bool write_failed;                  // a write failed; the demo is dropped at the stop
};

struct DemoPlayer {
    FileHandle *file;                   // null: not playing
    char name[DEMO_NAME_SIZE];
    DemoHeader header;
    DemoRiderRecord *riders;            // [header.rider_count], owned
    int slot_of[DEMO_MAX_RIDERS];       // record index -> rider slot, -1 none
    long header_end;                    // file position of the first block (or record)
    long position;                      // file position of the next block
    int previous_length;                // payload length of the block before `position`
    bool first_seen;                    // the first states block was read
    int first_tick;
    long long next_tick;                // tick of the last block read plus the offset (v6); next tick to read (v4, v5)
    int tick_offset;                    // time trial: the ghost's ticks shifted onto the race clock
    bool time_trial;
    bool ended;                         // no more data: the file ended or is damaged
    bool damaged;                       // it ended at damage: a block or record no recording makes, or cut short
    int damage_tick;                    // the tick of the last whole block before the damage (0: none read)
    bool damage_told;                   // the damage was reported (once per opening)
    int blocks_read;
    int messages_read;
};

// ---------------------------------------------------------------------------
// [record]
// ---------------------------------------------------------------------------
void demo_recorder_init(DemoRecorder &d);
// Chooses the recorded riders and writes the header into name + ".part".
// False (no recording) when the file cannot be created. `rotate` turns the
// numbered "@demos/default%02d.kzdemo" backups over when the recording is
// kept (the default demo only).
bool demo_record_start(DemoRecorder &d, const char *name, bool rotate, int backups, const DemoHeader &h,
                       const DemoSlot *slots, int slot_count, DemoScope scope);
// The per-step sampling and writing. Local and robot riders are packed into
// their histories every 4th tick; every 16th tick the unsaved snapshots of
// the recorded riders go out in one block. force does both at once.
void demo_record_step(DemoRecorder &d, StateHistory *histories, const DemoSlot *slots, int slot_count,
                      const Terrain &ground, int tick, bool force);
// A message line from the server, as a type-2 block.
void demo_record_message(DemoRecorder &d, const char *text, int tick);
// Closes the recording and puts it in place: the backups turn over, then
// the finished file replaces the demo (or takes the namedemo name). False
// when there was no recording or it could not be completed.
bool demo_record_stop(DemoRecorder &d);
// Closes the recording and throws it away (the previous demo stays).
void demo_record_discard(DemoRecorder &d);
bool demo_recording(const DemoRecorder &d);
// namedemo: checks and stores the name, returning the reply line.
const char *demo_record_name(DemoRecorder &d, bool time_trial, const char *argument);

// ---------------------------------------------------------------------------
// [play]
// ---------------------------------------------------------------------------
void demo_player_init(DemoPlayer &p);
// Opens a demo and reads its header and rider records. On failure a message
// line says why and the player stays closed.
bool demo_play_open(DemoPlayer &p, const char *name, bool time_trial);
// Same, from bytes already in a file handle (tests and fuzzing). The handle
// is owned by the player afterwards.
bool demo_play_open_handle(DemoPlayer &p, FileHandle *f, const char *name, bool time_trial);
void demo_play_close(DemoPlayer &p);
bool demo_playing(const DemoPlayer &p);
// Reads blocks until the snapshots reach DEMO_READ_AHEAD ticks past *tick,
// inserting them into the histories of the mapped slots. The first states
// block sets *tick (normal playback) or the tick offset (time trial).
void demo_read_ahead(DemoPlayer &p, StateHistory *histories, int *tick);
// Repositions for playback from `target`, backwards or forwards: finds the
// block (or record) to read from and clears the histories. The caller then
// sets the clock to the target, reads ahead and steps once. False when the
// file cannot be repositioned (it then plays on from where it was).
bool demo_play_rewind(DemoPlayer &p, StateHistory *histories, int current, int target);

// ---------------------------------------------------------------------------
// [files]
// ---------------------------------------------------------------------------
// "@demos/default%02d.kzdemo" for backup k.
void demo_backup_name(int k, char *out, int size);
// Turns the numbered backups over and moves the default demo to backup 00.
void demo_rotate_backups(int backups);
// The time-trial files of a track: "@<track>/lastlap.kzdemo" and fastlap.
void demo_track_file(const char *track, const char *file, char *out, int size);
// Copies a file through a temporary name, so the target is either the old
// file or the whole new one. False when the source cannot be read or the
// copy not written.
bool demo_copy_file(const char *from, const char *to);
// Recordings cut short (the game killed while it recorded) leave their
// ".kzdemo.part" in the home folder's demos/. Each one untouched for
// min_age seconds (a recording in progress writes every 1/8 s) is kept as
// "<name>-recovered.kzdemo", which plays up to where it was cut; a message
// line says so. Returns how many were recovered.
int demo_recover_cut_recordings(int min_age);
// Old bike ids in demo rider records and the ids they mean now.
const char *demo_bike_id(const char *id);
