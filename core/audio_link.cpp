// The run's sound output, opened at start-up and closed at shutdown.
#include "core/audio_link.h"

#include "core/cmdline.h"
#include "core/game.h"
#include "files/log.h"
#include "platform/audio.h"
#include "platform/options.h"
#include "platform/platform.h"

namespace {
// The one output of the run; the loop's record has no room for it, and the
// voices of every rider live on it from start-up to shutdown.
AudioDevice *g_audio;
}  // namespace

bool game_audio_open(const CommandLine &cmd) {
    if (g_audio) return true;
    if (cmd.record_audio) {
        g_audio = audio_open(audio_offline_backend(), AUDIO_CAPTURE_RATE, 2, AUDIO_CAPTURE_STEP);
    } else if (cmd.nosound) {
        log_printf("No sound (--nosound)\n");
        return false;
    } else {
        g_audio = audio_open(platform_backend()->audio, platform_option_int("sound-rate", AUDIO_DEFAULT_RATE), 2, 0);
    }
    if (!g_audio) {
        // Said once, on screen too: the whole run is silent from here on.
        log_printf("Sound output could not be opened: running silent\n");
        message("No sound device: playing without sound");
    }
    return g_audio != nullptr;
}

AudioDevice *game_audio() { return g_audio; }

void game_audio_close() {
    audio_close(g_audio);
    g_audio = nullptr;
}

void game_audio_capture_step(void *, GameRun &, unsigned char *frames, int bytes) {
    if (g_audio) audio_render(*g_audio, frames, bytes);
}
