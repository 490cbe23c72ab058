// The sound output of the run: the platform's sound card, or with
// "--record-audio" the offline renderer whose blocks go to the recording;
// none with "--nosound" or when no card opens, and the game then runs
// silent. Engine voices are made on game_audio().
#pragma once

struct AudioDevice;
struct CommandLine;
struct GameRun;

// Opens the output for the run (once; a second call keeps the first) and
// logs the outcome. True when one is open.
bool game_audio_open(const CommandLine &cmd);
// The open output, nullptr when the run is silent.
AudioDevice *game_audio();
// Closes it; the audio thread has stopped when this returns.
void game_audio_close();
// The loop's sound capture_step hook (its context is not used): the next
// block of the offline mix into frames (bytes long); leaves frames as they
// are without a renderer.
void game_audio_capture_step(void *ctx, GameRun &g, unsigned char *frames, int bytes);
