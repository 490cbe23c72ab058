// The run's sound output: silent with --nosound, the offline renderer in
// step with the simulation with --record-audio, the window back-end's sound
// output otherwise.
#include "core/audio_link.h"

#include "core/cmdline.h"
#include "core/game.h"
#include "files/log.h"
#include "platform/audio.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>

// With --nosound no device opens and game_audio() stays null; --record-audio then opens the
// offline renderer even though nosound is still set; clearing both flags opens the window
// back-end's audio.
TEST(AudioLink, OpensTheOutputTheCommandLineAsksFor) {
    CommandLine cmd;
    cmdline_defaults(cmd);
    cmd.nosound = true;
    EXPECT_FALSE(game_audio_open(cmd));
    EXPECT_EQ(game_audio(), nullptr);

    // Recording wins over --nosound: one block a step, stereo at the capture rate.
    cmd.record_audio = "/dev/null";
    ASSERT_TRUE(game_audio_open(cmd));
    AudioDevice *d = game_audio();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->backend, audio_offline_backend());
    EXPECT_EQ(d->rate, AUDIO_CAPTURE_RATE);
    EXPECT_EQ(d->block_frames, AUDIO_CAPTURE_STEP);
    static GameRun g;
    unsigned char frames[AUDIO_CAPTURE_STEP * 2];
    // Filling with 1 shows which bytes the capture step overwrote with AUDIO_SILENCE.
    memset(frames, 1, sizeof frames);
    // One capture step renders a whole block into the buffer and advances frames_mixed by
    // AUDIO_CAPTURE_STEP.
    game_audio_capture_step(nullptr, g, frames, (int)sizeof frames);
    EXPECT_EQ(frames[0], AUDIO_SILENCE);
    EXPECT_EQ(frames[sizeof frames - 1], AUDIO_SILENCE);
    EXPECT_EQ(d->frames_mixed, AUDIO_CAPTURE_STEP);
    game_audio_close();
    EXPECT_EQ(game_audio(), nullptr);
    // Refilled so the call after close can show that it wrote nothing.
    memset(frames, 1, sizeof frames);
    game_audio_capture_step(nullptr, g, frames, (int)sizeof frames);
    EXPECT_EQ(frames[0], 1) << "no renderer, nothing rendered";

    cmd.record_audio = nullptr;
    cmd.nosound = false;
    ASSERT_TRUE(game_audio_open(cmd));
    EXPECT_EQ(game_audio()->backend, platform_backend()->audio);
    game_audio_close();
}

namespace {
// An audio back-end whose bool hook reports failure and whose other hooks do nothing, so opening a
// device on it fails.
bool no_card(AudioDevice &) { return false; }
void nothing(AudioDevice &) {}
const AudioBackend NO_CARD = {"no card", false, no_card, nothing, nothing, nothing};
}  // namespace

TEST(AudioLink, NoSoundDeviceIsSaidOnceOnScreen) {
    CommandLine cmd;
    cmdline_defaults(cmd);
    // Clears the message ring, so lines[0] holds only what this test causes.
    message_reset();
    cmd.nosound = true;
    EXPECT_FALSE(game_audio_open(cmd));
    EXPECT_EQ(message_ring().lines[0][0], 0) << "asked for silence: nothing to say";

    // A copy of the headless back-end with only its audio swapped out.
    PlatformBackend without = *platform_headless_backend();
    without.audio = &NO_CARD;
    platform_set_backend(&without);
    cmd.nosound = false;
    EXPECT_FALSE(game_audio_open(cmd));
    EXPECT_EQ(game_audio(), nullptr);
    EXPECT_STREQ(message_ring().lines[0], "No sound device: playing without sound");
    // An empty second line shows the failure was reported once.
    EXPECT_EQ(message_ring().lines[1][0], 0);
    // Drops the back-end before `without`, a local, goes out of scope.
    platform_set_backend(nullptr);
    message_reset();
}
