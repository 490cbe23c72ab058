// Demo files: what a recording writes and playback reads back, rewinding,
// the backups, a recording cut short, old and damaged files, message
// blocks and namedemo.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "demo/demo.h"
#include "files/files.h"
#include "files/log.h"
#include "track/terrain.h"
#include "tests/test_files.h"

namespace {

// Home folder of every test here, with the trailing "/quarrow/" under which "demos/" is joined.
std::string g_home;

// Runs once before any test, so each test can write and read demos in the same prepared folder.
struct HomeEnvironment : ::testing::Environment {
    void SetUp() override {
        // The demos folder is created because the recordings below write into it.
        g_home = test_home("demo", "/nonexistent-quarrow-data") + "/quarrow/";
        mkdir((g_home + "demos").c_str(), 0755);
    }
};
// Registering from a static initialiser installs the environment before the test main runs; gtest
// owns and deletes it.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);



bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A recognisable snapshot for rider r at tick t.
PackedState synthetic(int r, int t) {
    // Byte i is r*31 + t*7 + i taken mod 256; for rider 1 at tick 4, byte 0 is 59, so every
    // (rider, tick) pair gets a distinguishable snapshot.
    PackedState s;
    for (int i = 0; i < PACKED_STATE_SIZE; i++) s.b[i] = (uint8_t)(r * 31 + t * 7 + i);
    return s;
}

using Samples = std::map<std::pair<int, int>, std::string>; // (slot, tick) -> 39 bytes

// Records `riders` remote riders (slots 0..riders-1) with a snapshot every
// 4 ticks from tick 0 to `ticks`, as a server race is recorded, into `name`.
// Returns what went in.
Samples record_synthetic(const char *name, int riders, int ticks, bool rotate = false, int backups = 0,
                         const char *message_text = nullptr) {
    // Static histories are reset on each call, so nothing carries over from an earlier recording.
    static StateHistory hist[HISTORY_SLOTS];
    history_reset_all(hist, HISTORY_SLOTS);
    static BikeState *dummy = (BikeState *)calloc(1, 64); // never dereferenced: replayed riders are not packed
    DemoSlot slots[HISTORY_SLOTS] = {};
    // Slots left at kind -1 are not recorded; only the first `riders` slots get kind 1.
    for (int s = 0; s < HISTORY_SLOTS; s++) slots[s].kind = -1;
    for (int s = 0; s < riders; s++) {
        slots[s].kind = 1;
        slots[s].bike = dummy;
        // The first rider's name holds a '|', which the first test expects back as '_'; a null
        // name plays back as an empty string.
        slots[s].bike_id = s == 0 ? "crf450(2013)" : "kx250f(2008)";
        slots[s].number = "123";
        slots[s].name = s == 0 ? "Ann|Bee" : nullptr;
    }
    // The first test reads back version 6, three laps, start tick 1500 and this track from the
    // written header.
    DemoHeader h{6, 0, 0, 3, 1500, "tracks/testing"};
    DemoRecorder rec;
    demo_recorder_init(rec);
    Terrain ground = {};
    EXPECT_TRUE(demo_record_start(rec, name, rotate, backups, h, slots, HISTORY_SLOTS, DemoOnlineRacing));
    Samples in;
    for (int t = 0; t <= ticks; t++) {
        // Snapshots only every fourth tick; each is keyed by slot s + 1 because Playback puts
        // rider k in slot k + 1.
        if (t % 4 == 0)
            for (int s = 0; s < riders; s++) {
                PackedState st = synthetic(s, t);
                history_insert(hist[s], st, t);
                in[{s + 1, t}] = std::string((const char *)st.b, PACKED_STATE_SIZE);
            }
        // One message at tick 40, which the first test expects to find in the message ring after
        // playback.
        if (message_text && t == 40) demo_record_message(rec, message_text, t);
        demo_record_step(rec, hist, slots, HISTORY_SLOTS, ground, t, false);
    }
    // A closing step with the last flag set at the final tick, after every snapshot step.
    demo_record_step(rec, hist, slots, HISTORY_SLOTS, ground, ticks, true);
    // After stop the first test expects no ".part" file next to the demo.
    EXPECT_TRUE(demo_record_stop(rec));
    return in;
}

// Plays a demo with rider k in slot k + 1 from its first block to its end,
// collecting every snapshot that reached a history.
struct Playback {
    DemoPlayer p;
    StateHistory hist[HISTORY_SLOTS];
    Samples seen;
    int tick = 0;

    // Playback starts at tick 0; the per-slot histories are reset before open places riders.
    Playback() { demo_player_init(p); history_reset_all(hist, 8); } // the demos here have few riders
    ~Playback() { demo_play_close(p); }
    bool open(const char *name) {
        if (!demo_play_open(p, name, false)) return false;
        // Rider k plays into slot k + 1; riders beyond the last history slot are not placed.
        for (int k = 0; k < p.header.rider_count && k + 1 < HISTORY_SLOTS; k++) p.slot_of[k] = k + 1;
        return true;
    }
    void collect() {
        // Entries with tick -1 are empty ones and are skipped.
        for (int s = 1; s <= p.header.rider_count && s < HISTORY_SLOTS; s++)
            for (const HistoryEntry &e : hist[s].entries)
                if (e.tick >= 0) seen[{s, e.tick}] = std::string((const char *)e.state.b, PACKED_STATE_SIZE);
    }
    // One race step's worth: read ahead, then the clock advances.
    void step() {
        // Reading ahead can move the clock, as the first test shows with a block at tick 0; the
        // tick then advances by one.
        demo_read_ahead(p, hist, &tick);
        tick++;
    }
    // The demos played here are short enough for their rings to hold them.
    void play_to_end(int limit = 100000) {
        // Stops `limit` steps in at most, or once the file has ended and the clock is 64 ticks
        // past the player's next tick.
        for (int i = 0; i < limit && !(p.ended && tick > p.next_tick + 64); i++) step();
        collect();
    }
    std::string pose(int slot, int t) {
        HistoryPose hp;
        // An empty string means the history has no pose for that tick.
        if (!history_pose_at(hist[slot], t, p.header.version, hp)) return "";
        return std::string((const char *)hp.pose.b, PACKED_STATE_SIZE);
    }
};

TEST(DemoFile, RecordingPlaysBackEverySnapshotWithItsHeaderAndRiders) {
    Samples in = record_synthetic("@demos/default.kzdemo", 3, 400, false, 0, "Server: hello there");
    std::string text = read_file(g_home + "demos/default.kzdemo");
    // rfind at position 0 tests that the file starts with the header, the track line and the first
    // bike.
    ASSERT_EQ(text.rfind("KZ06 3 0 3 1500\ntracks/testing\ncrf450(2013)|", 0), 0u) << text.substr(0, 60);
    // A rider record is the bike line with four separators, the number, the name with '|' turned
    // into '_', and a blank line.
    EXPECT_NE(text.find("crf450(2013)||||\n123\nAnn_Bee\n\n"), std::string::npos) << "separators in names are replaced";
    EXPECT_FALSE(exists(g_home + "demos/default.kzdemo.part"));

    // Clears the ring so the line checked below can only come from this playback.
    message_reset();
    Playback pb;
    ASSERT_TRUE(pb.open("@demos/default.kzdemo"));
    EXPECT_EQ(pb.p.header.version, 6);
    EXPECT_EQ(pb.p.header.rider_count, 3);
    EXPECT_EQ(pb.p.header.laps, 3);
    EXPECT_EQ(pb.p.header.start_tick, 1500);
    EXPECT_STREQ(pb.p.header.track, "tracks/testing");
    EXPECT_STREQ(pb.p.riders[1].bike, "kx250f(2008)");
    EXPECT_STREQ(pb.p.riders[0].name, "Ann_Bee");
    EXPECT_STREQ(pb.p.riders[1].name, "");
    // Starting at tick 1 shows that the first block resets the clock to 0 before the step adds
    // one.
    pb.tick = 1;
    pb.step();
    EXPECT_EQ(pb.tick, 1) << "the first block sets the clock to its tick (0) before the step ends";
    pb.play_to_end();
    EXPECT_EQ(pb.seen, in);
    EXPECT_EQ(pb.p.messages_read, 1);
    bool shown = false;
    const MessageRing &ring = message_ring();
    for (const auto &line : ring.lines) shown = shown || strcmp(line, "Server: hello there") == 0;
    EXPECT_TRUE(shown);
}

TEST(DemoFile, RewindingThenPlayingOnGivesTheSamePosesAsStraightPlayback) {
    record_synthetic("@demos/seek.kzdemo", 2, 1200);
    Playback straight;
    ASSERT_TRUE(straight.open("@demos/seek.kzdemo"));
    std::map<int, std::string> poses;
    // Straight playback for 1300 steps, keeping slot 2's pose at each tick as the reference.
    for (int i = 0; i < 1300; i++) {
        straight.step();
        poses[straight.tick] = straight.pose(2, straight.tick);
    }
    for (int target : {0, 5, 300, 777, 1190}) {
        SCOPED_TRACE(target);
        Playback pb;
        ASSERT_TRUE(pb.open("@demos/seek.kzdemo"));
        // Plays past each target first, so every rewind goes backwards.
        for (int i = 0; i < 1000; i++) pb.step();
        ASSERT_TRUE(demo_play_rewind(pb.p, pb.hist, pb.tick, target));
        // After a rewind all of slot 2's history entries must be empty (tick -1).
        for (const HistoryEntry &e : pb.hist[2].entries) EXPECT_EQ(e.tick, -1) << "histories start empty";
        pb.tick = target;
        for (int i = 0; i < 100; i++) {
            demo_read_ahead(pb.p, pb.hist, &pb.tick);
            pb.tick++;
            EXPECT_EQ(pb.pose(2, pb.tick), poses[pb.tick]) << "tick " << pb.tick;
        }
    }
}

TEST(DemoFile, BackupsTurnOverNewestFirstAndZeroKeepsNone) {
    // With 0 backups no numbered file appears; with 3, default00 to default02 exist and default03
    // never does.
    struct Case { int backups; std::vector<std::string> present, absent; } cases[] = {
        {0, {}, {"default00"}},
        {3, {"default00", "default01", "default02"}, {"default03"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.backups);
        for (const char *n : {"default", "default00", "default01", "default02", "default03"})
            remove((g_home + "demos/" + n + ".kzdemo").c_str());
        std::vector<std::string> races;
        for (int race = 0; race < 4; race++) {
            // Recording race + 1 riders makes each of the four files different.
            record_synthetic(DEMO_DEFAULT, race + 1, 8, true, c.backups);
            races.push_back(read_file(g_home + "demos/default.kzdemo"));
        }
        EXPECT_EQ(read_file(g_home + "demos/default.kzdemo"), races[3]);
        // default00 holds the previous race (races[2]), default01 the one before, default02
        // races[0].
        for (size_t i = 0; i < c.present.size(); i++)
            EXPECT_EQ(read_file(g_home + "demos/" + c.present[i] + ".kzdemo"), races[2 - i]) << c.present[i];
        for (const std::string &n : c.absent) EXPECT_FALSE(exists(g_home + "demos/" + n + ".kzdemo")) << n;
    }
}

TEST(DemoFile, ARecordingCutShortByACrashLeavesThePreviousDemoIntact) {
    record_synthetic(DEMO_DEFAULT, 2, 100, true, 2);
    std::string before = read_file(g_home + "demos/default.kzdemo");
    std::string backup = read_file(g_home + "demos/default00.kzdemo");
    // Flushing before fork keeps buffered output from being written by both processes.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Starts the next race's recording, writes a few blocks and dies.
        static StateHistory hist[HISTORY_SLOTS];
        history_reset_all(hist, HISTORY_SLOTS);
        DemoSlot slots[2] = {};
        static char bike[64];
        slots[0] = DemoSlot{1, (BikeState *)bike, "crf450(2013)", "1", "x", nullptr, nullptr, nullptr, nullptr};
        slots[1].kind = -1;
        DemoHeader h{6, 0, 0, 1, 0, "tracks/testing"};
        DemoRecorder rec;
        demo_recorder_init(rec);
        Terrain ground = {};
        // Exit code 3 on a failed start is a normal exit, so the parent's signal check fails.
        if (!demo_record_start(rec, DEMO_DEFAULT, true, 2, h, slots, 2, DemoOnlineRacing)) _exit(3);
        for (int t = 0; t < 200; t++) {
            history_insert(hist[0], synthetic(0, t), t);
            demo_record_step(rec, hist, slots, 2, ground, t, false);
        }
        // Dies without stopping the recording, so no rename happens.
        abort();
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the recording child was to die mid-race";
    // The earlier demo and its backup must be untouched by the cut recording.
    EXPECT_EQ(read_file(g_home + "demos/default.kzdemo"), before);
    EXPECT_EQ(read_file(g_home + "demos/default00.kzdemo"), backup);
    EXPECT_TRUE(exists(g_home + "demos/default.kzdemo.part")) << "the cut recording stays aside";
    Playback pb;
    // The previous demo still opens under the default name.
    EXPECT_TRUE(pb.open(DEMO_DEFAULT));
}

TEST(DemoFile, AnEmptyRecordStepWritesNoBlock) {
    static StateHistory hist[HISTORY_SLOTS];
    history_reset_all(hist, HISTORY_SLOTS);
    static char bike[64];
    DemoSlot slots[1] = {{1, (BikeState *)bike, "crf450(2013)", "7", "", nullptr, nullptr, nullptr, nullptr}};
    DemoHeader h{6, 0, 0, 1, 0, "tracks/testing"};
    DemoRecorder rec;
    demo_recorder_init(rec);
    Terrain ground = {};
    ASSERT_TRUE(demo_record_start(rec, "@demos/empty.kzdemo", false, 0, h, slots, 1, DemoOnlineRacing));
    history_insert(hist[0], synthetic(0, 0), 0);
    // The snapshot at tick 0 makes this step write one block of one rider record; previous_length
    // holds that block's length.
    demo_record_step(rec, hist, slots, 1, ground, 16, false);
    int chain = rec.previous_length;
    EXPECT_EQ(chain, DEMO_RECORD_SIZE);
    // No new snapshot since, so neither step writes a block and previous_length stays the same.
    demo_record_step(rec, hist, slots, 1, ground, 32, false);
    demo_record_step(rec, hist, slots, 1, ground, 33, true);
    EXPECT_EQ(rec.previous_length, chain);
    ASSERT_TRUE(demo_record_stop(rec));
    std::string text = read_file(g_home + "demos/empty.kzdemo");
    Playback pb;
    ASSERT_TRUE(pb.open("@demos/empty.kzdemo"));
    // The whole file is the header, one block head and one record.
    EXPECT_EQ(text.size(), (size_t)pb.p.header_end + DEMO_BLOCK_HEAD + DEMO_RECORD_SIZE);
}

TEST(DemoFile, OlderVersionsAndHeadersThatAreRefused) {
    // Version 5: two-line rider records, then one 39-byte record per rider
    // per tick from the tick playback began.
    std::string v5 = "KZ05 2 0 2\ntracks/testing\nrmz250|a|b|c|d\n5\nyz250f||||\n66\n";
    // 20 ticks of 2 riders gives the 40 snapshots counted below; slot 2 holds rider 1.
    for (int t = 0; t < 20; t++)
        for (int r = 0; r < 2; r++) v5.append((const char *)synthetic(r, t).b, PACKED_STATE_SIZE);
    ASSERT_TRUE(write_file(g_home + "demos/old.kzdemo", v5));
    Playback pb;
    ASSERT_TRUE(pb.open("@demos/old.kzdemo"));
    EXPECT_EQ(pb.p.header.version, 5);
    EXPECT_EQ(pb.p.header.start_tick, DEMO_DEFAULT_START) << "a header without a start tick";
    EXPECT_STREQ(pb.p.riders[0].bike, "rmz250(2008)");
    EXPECT_STREQ(pb.p.riders[1].bike, "yz250f(2008)");
    EXPECT_STREQ(pb.p.riders[1].number, "66");
    pb.play_to_end(200);
    EXPECT_EQ(pb.seen.size(), 40u);
    EXPECT_EQ(pb.seen[std::make_pair(2, 7)], std::string((const char *)synthetic(1, 7).b, PACKED_STATE_SIZE));
    // Rewinding to tick 12 must deliver tick 12 first, found by arithmetic on fixed-size records.
    ASSERT_TRUE(demo_play_rewind(pb.p, pb.hist, pb.tick, 12));
    pb.seen.clear();
    pb.tick = 12;
    pb.step();
    pb.collect();
    EXPECT_EQ(pb.seen.begin()->first, std::make_pair(1, 12)) << "the old format seeks by arithmetic";

    // Each text must be refused with a "Can't play demo" message and leave nothing playing.
    struct Bad { const char *name, *text; } bad[] = {
        {"version 7", "KZ07 0 0 1 0\ntracks/testing\n"},
        {"version 3", "KZ03 0 0 1 0\ntracks/testing\n"},
        {"version 4", "KZ04 0 0 1 0\ntracks/testing\n"},
        {"two fields", "KZ06 0\ntracks/testing\n"},
        {"no newline", "KZ06 0 0 1 0"},
        {"not a demo", "hello\n"},
        {"empty", ""},
        {"too many riders", "KZ06 161 0 1 0\ntracks/testing\n"},
        {"negative riders", "KZ06 -1 0 1 0\ntracks/testing\n"},
        {"riders missing", "KZ06 2 0 1 0\ntracks/testing\ncrf450(2013)||||\n1\nA\n\n"},
        {"no track line", "KZ06 0 0 1 0\n"},
    };
    for (const Bad &b : bad) {
        ASSERT_TRUE(write_file(g_home + "demos/bad.kzdemo", b.text));
        message_reset();
        Playback p;
        EXPECT_FALSE(p.open("@demos/bad.kzdemo")) << b.name;
        EXPECT_FALSE(demo_playing(p.p)) << b.name;
        const MessageRing &ring = message_ring();
        // The newest line sits before write_index; adding MESSAGE_RING keeps the index
        // non-negative when write_index is 0.
        EXPECT_EQ(strncmp(ring.lines[(ring.write_index + MESSAGE_RING - 1) % MESSAGE_RING], "Can't play demo", 15), 0)
            << b.name;
    }
    Playback none;
    // A file that does not exist is refused too.
    EXPECT_FALSE(none.open("@demos/no-such.kzdemo"));
}

// Every snapshot a damaged file delivers must be one the whole file holds.
void expect_subset(const Samples &got, const Samples &whole, const char *what, size_t at) {
    // Stops at the first snapshot not in the whole recording, so each cut reports once.
    for (const auto &e : got) {
        auto it = whole.find(e.first);
        if (it == whole.end() || it->second != e.second) {
            ADD_FAILURE() << what << " at " << at << ": slot " << e.first.first << " tick " << e.first.second;
            return;
        }
    }
}

TEST(DemoFile, TruncatedAtAnyByteItPlaysUpToTheCutOrIsRefused) {
    Samples whole = record_synthetic("@demos/whole.kzdemo", 2, 160, false, 0, "Server: a message");
    std::string bytes = read_file(g_home + "demos/whole.kzdemo");
    size_t header;
    {
        Playback whole_file;
        ASSERT_TRUE(whole_file.open("@demos/whole.kzdemo"));
        // header_end from the intact file marks where the first block begins.
        header = (size_t)whole_file.p.header_end;
    }
    // Where each block starts: a cut there is a shorter demo, a cut
    // anywhere else is damage, located at the last whole block's tick.
    std::map<size_t, int> block_at; // offset -> tick of the block before it
    // Walks the blocks: the first four little-endian bytes are the length XORed with the previous
    // block's length, e.g. previous 39 and a stored 0 give 39; the next four are the block's tick.
    for (size_t at = header, previous = 0, tick = 0; at + DEMO_BLOCK_HEAD <= bytes.size();) {
        block_at[at] = (int)tick;
        const unsigned char *h = (const unsigned char *)bytes.data() + at;
        size_t length = (h[0] | h[1] << 8 | h[2] << 16 | (size_t)h[3] << 24) ^ previous;
        tick = h[4] | h[5] << 8 | h[6] << 16 | (size_t)h[7] << 24;
        previous = length;
        at += DEMO_BLOCK_HEAD + length;
        // The end of the file also counts as a boundary, carrying the last block's tick.
        if (at == bytes.size()) block_at[at] = (int)tick;
    }
    for (size_t n = 0; n <= bytes.size(); n++) {
        ASSERT_TRUE(write_file(g_home + "demos/cut.kzdemo", bytes.substr(0, n)));
        Playback pb;
        bool opened = pb.open("@demos/cut.kzdemo");
        // Any cut at or past the header opens; a shorter one is refused.
        EXPECT_EQ(opened, n >= header) << n;
        if (!opened) continue;
        pb.play_to_end(1000);
        expect_subset(pb.seen, whole, "truncated", n);
        auto boundary = block_at.find(n);
        // Damage is reported exactly when the cut is not at a block boundary.
        EXPECT_EQ(pb.p.damaged, boundary == block_at.end()) << n;
        if (pb.p.damaged) {
            // upper_bound then one step back gives the last boundary at or before n, which exists
            // because n is at least the header.
            auto before = block_at.upper_bound(n);
            --before;
            EXPECT_EQ(pb.p.damage_tick, before->second) << n;
        }
        // The uncut file must deliver every recorded snapshot.
        if (n == bytes.size()) {
            EXPECT_EQ(pb.seen, whole);
        }
    }
}

TEST(DemoFile, RandomBytesFlippedNeverLeadOutsideTheFileOrTheTables) {
    record_synthetic("@demos/whole.kzdemo", 3, 200);
    std::string bytes = read_file(g_home + "demos/whole.kzdemo");
    std::mt19937 rng(12345);
    for (int round = 0; round < 2000; round++) {
        std::string damaged = bytes;
        // One to eight flips per round, each XOR with 1 to 255, so a flipped byte always changes.
        int flips = 1 + (int)(rng() % 8);
        for (int i = 0; i < flips; i++) damaged[rng() % damaged.size()] ^= (char)(1 + rng() % 255);
        ASSERT_TRUE(write_file(g_home + "demos/flipped.kzdemo", damaged));
        Playback pb;
        // Refused files are skipped; opened ones are played, rewound and stepped.
        if (!pb.open("@demos/flipped.kzdemo")) continue;
        pb.play_to_end(2000);
        // The clock is halved only when the rewind succeeds.
        if (demo_play_rewind(pb.p, pb.hist, pb.tick, pb.tick / 2)) pb.tick /= 2;
        for (int i = 0; i < 50; i++) pb.step();
        // No history may hold a tick beyond DEMO_MAX_TICK, whatever bytes were read.
        for (int s = 0; s < HISTORY_SLOTS; s++)
            for (const HistoryEntry &e : pb.hist[s].entries) EXPECT_LE(e.tick, DEMO_MAX_TICK);
    }
}

TEST(DemoFile, NamingTheRecordingRenamesItWhenItStops) {
    DemoRecorder idle;
    demo_recorder_init(idle);
    // A recorder that never started refuses any name.
    EXPECT_STREQ(demo_record_name(idle, false, "mine"), "Not currently recording a demo");

    static StateHistory hist[HISTORY_SLOTS];
    history_reset_all(hist, HISTORY_SLOTS);
    DemoHeader h{6, 0, 0, 1, 0, "tracks/testing"};
    DemoRecorder rec;
    demo_recorder_init(rec);
    // An offline recording with no rider slots, only to exercise naming.
    ASSERT_TRUE(demo_record_start(rec, "@demos/default.kzdemo", false, 0, h, nullptr, 0, DemoOffline));
    std::string long_name(1020, 'n');
    // Time trials refuse a name; the name must fit and not be blank; leading spaces are dropped
    // and only the first word kept; a ".kzdemo" ending is not doubled.
    struct Case { bool time_trial; const char *arg; const char *reply; const char *target; } cases[] = {
        {true, "lap", "Not currently recording a demo", ""},
        {false, long_name.c_str(), "Name too long", ""},
        {false, "   ", "No demo name given", ""},
        {false, "  first second", "Demo name updated", "@demos/first.kzdemo"},
        {false, "best.kzdemo", "Demo name updated", "@demos/best.kzdemo"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(demo_record_name(rec, c.time_trial, c.arg), c.reply) << c.arg;
        if (c.target[0]) {
            EXPECT_STREQ(rec.rename_to, c.target);
        }
    }
    // Stopping renames the file to the last accepted name.
    ASSERT_TRUE(demo_record_stop(rec));
    EXPECT_TRUE(exists(g_home + "demos/best.kzdemo"));

    // A name the home folder cannot take keeps the demo under its own name.
    remove((g_home + "demos/default.kzdemo").c_str());
    ASSERT_TRUE(demo_record_start(rec, "@demos/default.kzdemo", false, 0, h, nullptr, 0, DemoOffline));
    // The name is accepted, but the demo keeps its own name when stopped.
    EXPECT_STREQ(demo_record_name(rec, false, "no/such/folder/x"), "Demo name updated");
    EXPECT_TRUE(demo_record_stop(rec));
    EXPECT_TRUE(exists(g_home + "demos/default.kzdemo"));
}

} // namespace
