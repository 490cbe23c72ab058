// The engine sound's files: ".braap" lines, the pipe taps they set, which
// file a bike finds, damaged tables and recordings (the player's message and
// the built-in sound), and the stock tables the data generator makes.
#include "sound/engine.h"

#include "files/log.h"
#include "sound_rig.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Set once by SetUpTestSuite; the tests also write files of their own into this folder, such as
// the "damaged.braap" that DamagedTablesGiveTheMessageAndTheBuiltInSound rewrites for each row.
std::string g_home;  // the test home's "quarrow/" folder, searched first for "@" names

class SoundFilesTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests, so every fixture file exists before any lookup reads it.
    static void SetUpTestSuite() {
        g_home = test_home("soundfiles") + "/quarrow/";
        // Built with an explicit length because the bytes hold zeros that would end a C string.
        // TablesAndRecordings reads them as two samples, 0x1000 and 0xf000, that is 4096 and -4096
        // over 32768.
        std::string two_samples("\x00\x10\x00\xf0", 4);
        // The bytes are a std::string so that zero bytes and the empty "empty.raw" are written as
        // given.
        const struct {
            const char *name;
            std::string bytes;
        } files[] = {
            {"yz250f.braap", "minrpm 2222\n"},
            {"cr125-alt1.braap", "minrpm 3333\n"},
            {"cr125.braap", "minrpm 4444\n"},
            {"r.raw", two_samples},
            {"odd.raw", std::string("\x00\x40\x7f", 3)},
            {"empty.raw", ""},
            {"onebyte.raw", "x"},
            {"good.table", "SOUNDTABLE 2 1\n1000 5000\n0\n-1 1 @r.raw\n-1 1 @r.raw\n"},
            {"odd.table", "SOUNDTABLE 1 1 0 0 -1 1 @odd.raw"},
            {"bad_remap.table", "SOUNDTABLE 1 2\n0\n0 1\n-1 1 @r.raw\n3 x -1 1 @r.raw\n"},
            {"open_remap.table", "SOUNDTABLE 1 1\n0\n0\n1 2 3"},
            {"missing.table", "SOUNDTABLE 1 1\n0\n0\n-1 1 @nothere.raw\n"},
            {"empty.table", "SOUNDTABLE 1 2\n0\n0 1\n-1 1 @r.raw -1 1 @empty.raw\n"},
            {"onebyte.table", "SOUNDTABLE 1 1\n0\n0\n-1 1 @onebyte.raw\n"},
            {"word.table", "SOUNDTIBLE 1 1\n0\n0\n-1 1 @r.raw\n"},
            {"short.table", "SOUNDTABLE 2 2\n1000\n"},
            {"huge.table", "SOUNDTABLE 65 1\n"},
            {"cycles.table", "SOUNDTABLE 1 1\n0\n0\n-1 many @r.raw\n"},
            {"nan.table", "SOUNDTABLE 1 1\nnan\n0\n-1 1 @r.raw\n"},
        };
        // A failed write ends the set-up at that file and names it.
        for (const auto &f : files) ASSERT_TRUE(write_file(g_home + f.name, f.bytes)) << f.name;
        file_reset();
    }
};

// The newest line sits one slot behind write_index. Adding MESSAGE_RING before the modulo keeps
// the index non-negative: with write_index 0 it reads slot MESSAGE_RING - 1.
std::string last_message() {
    const MessageRing &r = message_ring();
    return r.lines[(r.write_index + MESSAGE_RING - 1) % MESSAGE_RING];
}

// The built-in four-stroke profile with the ".braap" text applied.
EngineProfile parsed(EngineSound &s, const std::string &text, std::string *table = nullptr) {
    // A copy, so the parse changes this profile and leaves s.builtin untouched for the next call.
    EngineProfile p = s.builtin[ProfileFourStroke];
    char name[SOUND_NAME_SIZE];
    // name receives the value of a "soundtable" line; the caller gets it only when it passes
    // `table`.
    braap_parse(p, text.data(), text.size(), name, (int)sizeof name);
    if (table) *table = name;
    return p;
}

// Turns a stored tap into its round trip in samples. For the four-stroke tap 0, tap_delay[0] holds
// SOUND_RING - 386, so this returns 386.
int delay(const EngineProfile &p, int tap) { return SOUND_RING - p.tap_delay[tap]; }

}  // namespace

// Pipe taps spread the round trip from L down to L - min(L, S), sharing the gain.
TEST_F(SoundFilesTest, PipeTaps) {
    SoundRig rig;
    // Fills s.builtin before the test reads it.
    engine_sound_builtins(*rig.sound);
    const EngineProfile &four = rig.sound->builtin[ProfileFourStroke];
    // The four-stroke round trip runs from 386 samples at tap 0 down to 315 at tap 15, a spread of
    // 71 samples.
    EXPECT_EQ(delay(four, 0), 386);
    EXPECT_EQ(delay(four, 15), 315);
    // The 16 taps split the pipe's gain evenly: -0.85 / 16 each.
    for (int i = 0; i < SOUND_TAPS; i++) EXPECT_FLOAT_EQ(four.tap_gain[i], -0.85f / 16) << i;
    for (int i = 1; i < SOUND_TAPS; i++) EXPECT_LT(delay(four, i), delay(four, i - 1)) << i;
    const EngineProfile &two = rig.sound->builtin[ProfileTwoStroke];
    EXPECT_EQ(delay(two, 0), 135);
    EXPECT_EQ(delay(two, 15), 112);
    EXPECT_EQ(rig.sound->builtin[ProfileFifty].hightorque, 1.5f);
    EXPECT_STREQ(rig.sound->builtin[ProfileFifty].table->name, SOUND_TABLE_TWO_STROKE);
}

// The "pipe" console command's numbers on a live voice: what is not given
// comes from the 250f pipe for that class, from the two-stroke pipe for any
// other.
TEST_F(SoundFilesTest, PipeCommand) {
    SoundRig rig;
    EngineSound &s = *rig.sound;
    message_reset();
    // Slot 5 has no voice yet, so the command fails and writes no message.
    EXPECT_FALSE(engine_pipe_command(s, 5, "250f", "3")) << "no voice in the slot";
    EXPECT_EQ(message_ring().write_index, 0);
    struct Row {
        const char *engine_class, *args;
        int first, last;  // delays of taps 0 and 15
        float gain;       // of tap 15
    };
    // The "3" rows match a ".braap" "pipe 3" line (231 down to 160). The last row names only tap
    // 15 (first and last tap both 15), so that tap takes the whole gain of -0.4 and tap 0 keeps
    // the 450f file's 324.
    const Row rows[] = {
        {"250f", "", 386, 315, -0.85f / 16},
        {"125", "", 135, 112, -0.75f / 16},
        {"250f", "3", 231, 160, -0.85f / 16},
        {"125", "3 1 -0.5", 231, 154, -0.5f / 16},
        {"450f", "2 0.5 -0.4 15 15", 324, 154, -0.4f},  // tap 0 keeps the stock file's pipe
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.engine_class) + " '" + r.args + "'");
        // The voice is made again for each row, so an earlier row's pipe does not carry over.
        ASSERT_TRUE(engine_voice_create(s, 5, r.engine_class, nullptr));
        // Cleared after the voice is made, so the last message is the command's own.
        message_reset();
        EXPECT_TRUE(engine_pipe_command(s, 5, r.engine_class, r.args));
        EXPECT_EQ(last_message(), "Pipe updated");
        EXPECT_EQ(delay(s.voices[5].profile, 0), r.first);
        EXPECT_EQ(delay(s.voices[5].profile, 15), r.last);
        EXPECT_FLOAT_EQ(s.voices[5].profile.tap_gain[15], r.gain);
    }
}

// ".braap" lines, one row each: the text and what the profile then holds.
TEST_F(SoundFilesTest, BraapLines) {
    SoundRig rig;
    engine_sound_builtins(*rig.sound);
    EngineSound &s = *rig.sound;
    const EngineProfile &builtin = s.builtin[ProfileFourStroke];
    std::string table;

    EngineProfile p = parsed(s, "# nothing but a comment\n");
    for (float g : p.tap_gain) EXPECT_EQ(g, 0.0f) << "a file without a pipe line has no pipe";
    EXPECT_EQ(delay(p, 0), delay(builtin, 0));

    p = parsed(s, "pipe 3\n");
    EXPECT_EQ(delay(p, 0), 231);
    EXPECT_EQ(delay(p, 15), 160) << "spread 0.9182072 over 16 taps";
    EXPECT_FLOAT_EQ(p.tap_gain[7], -0.85f / 16);

    p = parsed(s, "pipe\npipe x\n  pipe 3\npipework 3\n");
    for (float g : p.tap_gain) EXPECT_EQ(g, 0.0f) << "pipe lines without a length, or not at the line's start";

    // The range "3 3" is one tap, which takes the whole gain -0.4; the taps outside the range get
    // no gain.
    p = parsed(s, "pipe 2 0.5 -0.4 3 3\n");
    EXPECT_EQ(delay(p, 3), 154);
    EXPECT_FLOAT_EQ(p.tap_gain[3], -0.4f);
    EXPECT_EQ(p.tap_gain[2], 0.0f);
    EXPECT_EQ(delay(p, 2), delay(builtin, 2)) << "taps outside keep their delays";

    // A last tap below the first (9 then 4) becomes 9, so tap 9 alone takes the gain.
    p = parsed(s, "pipe 2 0.5 -0.4 9 4\n");
    EXPECT_FLOAT_EQ(p.tap_gain[9], -0.4f) << "the last tap is held to the first";
    // Taps -3 and 40 are held to 0 and 15, so all 16 taps share -0.4 / 16.
    p = parsed(s, "pipe 2 0.5 -0.4 -3 40\n");
    EXPECT_FLOAT_EQ(p.tap_gain[0], -0.4f / 16);
    EXPECT_FLOAT_EQ(p.tap_gain[15], -0.4f / 16);
    p = parsed(s, "pipe 1e30 1e30 nan\n");
    EXPECT_EQ(delay(p, 0), SOUND_RING - 1) << "round trips are held to the ring";

    // The indented "minrpm 9" and "hightorque inf" leave 1500 and 9 in place, and the "#" comment
    // after "-1" is read as no part of the value.
    p = parsed(s, "minrpm 1500\n  minrpm 9\nlowtorque -1 # no load\nhightorque 9\nhightorque inf\n");
    EXPECT_EQ(p.minrpm, 1500);
    EXPECT_EQ(p.lowtorque, -1);
    EXPECT_EQ(p.hightorque, 9);

    // The list ends at "x": 10, -10 and 5 are kept and the 7 after it is dropped. A tab before
    // "bias" does not stop the line being read.
    p = parsed(s, "\tbias 10 -10 5 x 7\nscale 1.01 0.99\n");
    ASSERT_EQ(p.bias_count, 3);
    EXPECT_EQ(p.bias[2], 5);
    ASSERT_EQ(p.scale_count, 2);
    EXPECT_FLOAT_EQ(p.scale[1], 0.99f);

    // "biased 4" is not a bias line, so the bare "bias" decides the list.
    p = parsed(s, "bias\nscale # none\nbiased 4\n");
    ASSERT_EQ(p.bias_count, 1);
    EXPECT_EQ(p.bias[0], 0) << "an empty list becomes [0]";
    ASSERT_EQ(p.scale_count, 1);
    EXPECT_EQ(p.scale[0], 1) << "an empty list becomes [1]";

    // "# " plus 1021 characters fills 1023, so "minrpm 9" falls in the same line's tail and is not
    // read.
    p = parsed(s, "minrpm 1400\n# " + std::string(1021, 'x') + "minrpm 9\n");
    EXPECT_EQ(p.minrpm, 1400) << "the tail of a line over 1023 characters is no line of its own";

    // 150 values are held to SOUND_LIST_MAX entries.
    std::string many = "bias";
    for (int i = 0; i < 150; i++) many += " " + std::to_string(i);
    p = parsed(s, many + "\n");
    EXPECT_EQ(p.bias_count, SOUND_LIST_MAX);

    // The value keeps its inner space, while the whitespace around it and the trailing comment are
    // dropped.
    parsed(s, "  soundtable   @my sound.table  \t# the table\n", &table);
    EXPECT_EQ(table, "@my sound.table");
    // A "soundtable" line with no value, or a longer word such as "soundtables", leaves the name
    // empty.
    parsed(s, "soundtable\nsoundtables @x\n", &table);
    EXPECT_EQ(table, "");
}

// Which ".braap" file a bike finds: next to its texture, cut at each "-",
// then its class's default file, else the built-in profile.
TEST_F(SoundFilesTest, BraapFoundNextToTheTexture) {
    SoundRig rig;
    EngineSound &s = *rig.sound;
    struct Row {
        const char *engine_class, *texture;
        float minrpm;
        const char *table;
    };
    const Row rows[] = {
        {"125", "@cr125-alt1.png", 3333, SOUND_TABLE_TWO_STROKE},
        {"125", "@cr125-alt2.png", 4444, SOUND_TABLE_TWO_STROKE},
        {"250f", "@yz250f-a-b-c.png", 2222, SOUND_TABLE_FOUR_STROKE},
        {"250f", "@yz250f.tga", 2222, SOUND_TABLE_FOUR_STROKE},
        {"250f", "@other-x.png", 1300, "@sounds/four_stroke.table"},
        {"450f", "@dir-a/plain.png", 1200, "@sounds/four_stroke.table"},
        {"50", nullptr, 1800, "@sounds/fifty.table"},
        {"250", "", 1300, "@sounds/two_stroke.table"},
        {"999", "@nothing.png", 1000, SOUND_TABLE_TWO_STROKE},
        {nullptr, nullptr, 1000, SOUND_TABLE_FOUR_STROKE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.engine_class ? r.engine_class : "none") + " " + (r.texture ? r.texture : "none"));
        EngineProfile p;
        // Fills p; each row reads back its minrpm and table name.
        engine_profile_find(s, p, r.engine_class, r.texture);
        EXPECT_EQ(p.minrpm, r.minrpm);
        EXPECT_STREQ(p.table->name, r.table);
    }
}

// A damaged table or recording: the player's message, and the voice keeps
// the built-in table. The message comes once per table, however many bikes
// name it.
TEST_F(SoundFilesTest, DamagedTablesGiveTheMessageAndTheBuiltInSound) {
    SoundRig rig;
    EngineSound &s = *rig.sound;
    struct Row {
        const char *table, *message;
    };
    // The pair in brackets is the bad cell's row and column. In bad_remap.table (1 row, 2 columns)
    // and empty.table the second cell fails, giving "(0, 1)".
    const Row rows[] = {
        {"@bad_remap.table", "(0, 1) Bad remap entry"},
        {"@open_remap.table", "(0, 0) Bad remap entry"},
        {"@missing.table", "(0, 0) Error reading '@nothere.raw'"},
        {"@empty.table", "(0, 1) Error reading '@empty.raw'"},
        {"@onebyte.table", "(0, 0) Error reading '@onebyte.raw'"},
        {"@word.table", "Error reading '@word.table'"},
        {"@short.table", "Error reading '@short.table'"},
        {"@huge.table", "Error reading '@huge.table'"},
        {"@cycles.table", "Error reading '@cycles.table'"},
        {"@nan.table", "Error reading '@nan.table'"},
        {"@nosuch.table", "Error reading '@nosuch.table'"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.table);
        // Names the damaged table and adds "pipe 3", so the test can show that the pipe still
        // applies when the table fails.
        std::string braap = "soundtable " + std::string(r.table) + "\npipe 3\n";
        ASSERT_TRUE(write_file(g_home + "damaged.braap", braap));
        message_reset();
        // The texture "@damaged.png" makes the voice find "damaged.braap".
        ASSERT_TRUE(engine_voice_create(s, 2, "450f", "@damaged.png"));
        EXPECT_EQ(last_message(), r.message);
        EXPECT_STREQ(s.voices[2].profile.table->name, SOUND_TABLE_FOUR_STROKE);
        EXPECT_EQ(delay(s.voices[2].profile, 0), 231) << "the rest of the file still applies";
        // A second voice naming the same table leaves the count at one message.
        ASSERT_TRUE(engine_voice_create(s, 3, "450f", "@damaged.png"));
        EXPECT_EQ(message_ring().write_index, 1) << "no second message";
        // The voice plays the built-in sound.
        std::vector<float> out;
        // Thirty frames at 6000 rpm from 5 ft away; the summed squares must pass 1 to show the
        // built-in table is heard.
        for (int i = 0; i < 30; i++) rig.frame(2, rider_at(6000, 5), listener_at(0, 0, 5), &out);
        double energy = 0;
        for (float x : out) energy += x * x;
        EXPECT_GT(energy, 1.0);
    }
}

// Good tables: shared by name, recordings shared by file, an odd trailing
// byte ignored.
TEST_F(SoundFilesTest, TablesAndRecordingsAreShared) {
    SoundRig rig;
    EngineSound &s = *rig.sound;
    const SoundTable *t = sound_table_get(s, "@good.table");
    ASSERT_NE(t, nullptr);
    // A second lookup by the same name returns the same table.
    EXPECT_EQ(sound_table_get(s, "@good.table"), t);
    EXPECT_EQ(t->rows, 2);
    EXPECT_EQ(t->row_value[1], 5000);
    // Both cells name "@r.raw" and get one recording.
    EXPECT_EQ(sound_table_cell(*t, 0, 0).recording, sound_table_cell(*t, 1, 0).recording);
    const SoundRecording *r = sound_table_cell(*t, 0, 0).recording;
    ASSERT_EQ(r->count, 2);
    EXPECT_FLOAT_EQ(r->samples[0], 4096 / 32768.0f);
    EXPECT_FLOAT_EQ(r->samples[1], -4096 / 32768.0f);
    const SoundTable *odd = sound_table_get(s, "@odd.table");
    ASSERT_NE(odd, nullptr);
    // Three bytes make one two-byte sample (0x4000, that is 0.5); the third byte is dropped.
    EXPECT_EQ(sound_table_cell(*odd, 0, 0).recording->count, 1);
    EXPECT_FLOAT_EQ(sound_table_cell(*odd, 0, 0).recording->samples[0], 0.5f);
}

// The stock sounds: each class's default file names its table without a
// message; each table has several speeds and both loads, each cell several
// cycles as long as a firing at the row's speed, played in an order that
// never repeats a cycle back to back; and a voice run through the revs at
// either load neither clips nor goes quiet.
TEST_F(SoundFilesTest, StockSounds) {
    SoundRig rig;
    EngineSound &s = *rig.sound;
    const char *classes[] = {"50", "125", "250", "250f", "450f"};
    for (const char *c : classes) {
        SCOPED_TRACE(c);
        message_reset();
        EngineProfile p;
        engine_profile_find(s, p, c, nullptr);
        // A stock class's default file loads with no message.
        EXPECT_EQ(message_ring().write_index, 0) << last_message();
        const SoundTable &t = *p.table;
        ASSERT_EQ(t.name[0], '@');
        EXPECT_GE(t.rows, 4);
        ASSERT_EQ(t.columns, 2);
        EXPECT_EQ(t.column_value[0], 0);
        EXPECT_EQ(t.column_value[1], 1);
        for (int r = 0; r < t.rows; r++) {
            if (r > 0) {
                EXPECT_GT(t.row_value[r], t.row_value[r - 1]);
            }
            for (int col = 0; col < 2; col++) {
                const SoundCell &cell = sound_table_cell(t, r, col);
                EXPECT_GE(cell.cycles, 4);
                // One firing period in samples at the row's speed. For 6000 rpm at 0.5 firings per
                // revolution that is 50 firings a second, so the period is SOUND_RATE / 50.
                int period = (int)std::lround(SOUND_RATE * 60.0 / (t.row_value[r] * p.firings_per_rev));
                EXPECT_EQ(cell.recording->count, cell.cycles * period) << r << "," << col;
                // The remap list is longer than the cell's cycles, and the check below compares
                // each entry with the next, wrapping the last round to the first.
                ASSERT_GT(cell.remap_count, cell.cycles);
                for (int i = 0; i < cell.remap_count; i++)
                    EXPECT_NE(cell.remap[i], cell.remap[(i + 1) % cell.remap_count]) << r << "," << col << " at " << i;
            }
        }
        // Both torques are tried, one each side of zero.
        for (float torque : {-10.0f, 30.0f}) {
            ASSERT_TRUE(engine_voice_create(s, 0, c, nullptr));
            double peak = 0, energy = 0;
            std::vector<float> out;
            const int frames = 6 * rig.fps;
            for (int f = 0; f < frames; f++) {
                // Sweeps from 1000 rpm to nearly 14000 rpm over the six seconds.
                float rpm = 1000 + 13000.0f * f / frames;
                // Cleared each frame, so the loop below reads only this frame's output while peak
                // and energy keep adding up.
                out.clear();
                rig.frame(0, rider_at(rpm, torque), listener_at(0, 0, 5), &out);
                for (float x : out) {
                    peak = std::fmax(peak, std::fabs(x));
                    energy += x * x;
                }
            }
            // Divides by six seconds of samples at SOUND_RATE to give the mean level over the run.
            double rms = std::sqrt(energy / (6.0 * SOUND_RATE));
            EXPECT_LT(peak, 1.0) << "torque " << torque;
            EXPECT_GT(rms, 0.02) << "torque " << torque;
        }
    }
}
