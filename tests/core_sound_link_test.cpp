// Engine voices in the game: the race link makes a voice with every bike on
// the run's sound output, the loop's sound hook updates them from the heard
// frame, and the recording made step by step holds the engines; a new race
// replaces the voices and the close hook ends them before the output
// closes.
//
// With QUARROW_SOUND_RECORDING=FILE set, the race runs on for a minute,
// heard after the first 2 s from beside the start straight while the robots
// start (13 to 15 s in) and pass, and its recording is written to FILE (raw unsigned 8-bit
// stereo at 88320 Hz), to be listened to or looked at:
//   sox -t raw -r 88320 -e unsigned -b 8 -c 2 FILE -n spectrogram -o race.png
#include "bike/pose.h"
#include "core/audio_link.h"
#include "core/cmdline.h"
#include "core/config.h"
#include "core/game.h"
#include "core/race_link.h"
#include "core/sound_link.h"
#include "files/files.h"
#include "platform/audio.h"
#include "race/race.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One drawn frame of `steps` race steps, each recording its block, then the
// frame records filled and the sound hook; the blocks are appended to out.
// A listener given replaces the one the frame was filled with.
void frame(const GameHooks &h, GameRun &g, int steps, std::vector<unsigned char> &out,
           const SoundListener *listener = nullptr) {
    unsigned char block[AUDIO_CAPTURE_STEP * 2];
    for (int i = 0; i < steps; i++) {
        h.sim.race_step(h.sim.ctx, g);
        std::memset(block, AUDIO_SILENCE, sizeof block);
        h.sound.capture_step(h.sound.ctx, g, block, (int)sizeof block);
        out.insert(out.end(), block, block + sizeof block);
    }
    h.sim.race_lookup(h.sim.ctx, g);
    h.sim.frame_fill(h.sim.ctx, g);
    if (listener) g.sound_frame->listener = *listener;
    h.sound.frame(h.sound.ctx, g);
}

// Mean square of a channel of a stretch of the recording, in 8-bit units.
double energy(const std::vector<unsigned char> &rec, size_t from, size_t to, int channel) {
    double e = 0;
    for (size_t i = from * 2 + channel; i < to * 2; i += 2) e += (rec[i] - 128.0) * (rec[i] - 128.0);
    return e / (double)(to - from);
}

}  // namespace

TEST(SoundLink, EveryBikeIsHeardInTheRecording) {
    char tmpl[] = "/tmp/quarrow-soundlink-XXXXXX";
    setenv("XDG_DATA_HOME", mkdtemp(tmpl), 1);
    setenv("KZ_HOME", (std::string(QUARROW_BUILD_DIR) + "/data").c_str(), 1);
    file_reset();
    ASSERT_TRUE(file_locate_data());
    const char *keep = std::getenv("QUARROW_SOUND_RECORDING");

    CommandLine cmd;
    cmdline_defaults(cmd);
    cmd.record_audio = "/dev/null";
    ASSERT_TRUE(game_audio_open(cmd));
    static Config config;
    config_defaults(config);
    static GameRace race;  // large: kept out of the stack
    static GameSound sound;
    GameHooks hooks = loop_default_hooks();
    race_link_hooks(hooks, race);
    sound_link_hooks(hooks, sound, race);
    static GameRun g;
    std::memset(&g, 0, sizeof g);
    g.cmd = &cmd;
    g.config = &config;
    g.viewed_slot = NO_SLOT;
    g.menu = MENU_NONE;
    g.sound_open = true;

    int grid[RIDER_SLOTS] = {GATE_HUMAN, GATE_ROBOT, GATE_ROBOT_4STROKE, GATE_ROBOT_2STROKE};
    LoopRaceRequest q{"tracks/practice", grid, false, false, 0, 2, 1};
    hooks.sim.race_setup(hooks.sim.ctx, g, q);
    RaceSession &r = race.race;
    ASSERT_TRUE(g.track_loaded);
    for (int s = 0; s < 4; s++) {
        SCOPED_TRACE(s);
        ASSERT_NE(r.riders[s].bike, nullptr);
        const EngineVoice &v = sound.engine.voices[s];
        ASSERT_TRUE(v.used);
        EXPECT_NE(v.output, SOUND_NO_VOICE);
        EXPECT_EQ(std::string(v.profile.table->name).substr(0, 8), "@sounds/") << "the class's stock table";
    }
    EXPECT_FALSE(sound.engine.voices[4].used);

    std::vector<unsigned char> rec;
    for (int f = 0; f < 2 * 32; f++) frame(hooks, g, 4, rec);  // 32 frames a second
    ASSERT_EQ(g.viewed_slot, 0) << "the player's rider";
    const AudioVoice &heard = game_audio()->voices[sound.engine.voices[0].output];
    EXPECT_NEAR(heard.pan, 0, 3000) << "the viewed rider is heard from just behind";
    EXPECT_GT(heard.volume, 20000);
    size_t frames = rec.size() / 2;
    EXPECT_GT(energy(rec, frames / 2, frames, 0), 4.0) << "the engines are in the recording";
    EXPECT_GT(energy(rec, frames / 2, frames, 1), 4.0);
    if (keep) {
        // The rest of the minute from beside the start straight, 250 ft
        // ahead of the player's bike and 30 ft to its right, facing the same
        // way: the robots start, come up through the gears and pass.
        SoundListener trackside = g.sound_frame->listener;
        BikePose pose;
        bike_pose(*r.riders[0].bike, pose);
        const float *axes = pose.rotation[PoseFrame];
        for (int i = 0; i < 3; i++) {
            trackside.position[i] = pose.position[PoseFrame][i] - 250 * axes[3 * i + 2] + 30 * axes[3 * i];
            trackside.velocity[i] = 0;
        }
        std::memcpy(trackside.rotation, axes, sizeof trackside.rotation);
        for (int f = 0; f < 58 * 32; f++) frame(hooks, g, 4, rec, &trackside);
        FILE *out = std::fopen(keep, "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(rec.data(), 1, rec.size(), out);
        std::fclose(out);
    }

    // A new race: the old voices go with their bikes, the new bikes get theirs.
    int second[RIDER_SLOTS] = {GATE_HUMAN, GATE_EMPTY, GATE_ROBOT_2STROKE};
    LoopRaceRequest q2{"tracks/practice", second, false, false, 0, 2, 1};
    hooks.sim.race_setup(hooks.sim.ctx, g, q2);
    int used = 0;
    for (const EngineVoice &v : sound.engine.voices) used += v.used;
    EXPECT_EQ(used, 2);
    int outputs = 0;
    for (const AudioVoice &v : game_audio()->voices) outputs += v.samples >= 0;
    EXPECT_EQ(outputs, 2) << "no output voice left behind";

    hooks.sim.race_shutdown(hooks.sim.ctx, g);
    for (const EngineVoice &v : sound.engine.voices) EXPECT_FALSE(v.used);
    hooks.sound.close(hooks.sound.ctx, g);
    game_audio_close();
    hooks.sound.close(hooks.sound.ctx, g);  // twice, as an emergency close after shutdown would
}
