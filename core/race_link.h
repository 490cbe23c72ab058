// The race in the game: the run's race session, its demo session, robots and
// points-series list in one GameRace record, and the main loop's race and
// demo hooks that drive them with that record as their context.
#pragma once
#include <random>

#include "ai/autopilot.h"
#include "core/cameras.h"
#include "demo/session.h"
#include "race/race.h"
#include "race/series.h"
#include "race/telemetry.h"
#include "render/frame.h"
#include "sound/frame.h"
#include "track/surface.h"

struct CommandLine;
struct GameHooks;
struct NameList;

// The game's race and everything riding on it, owned by the program's run
// (the game's main keeps one for the run, tests their own). Start it
// value-initialised (GameRace{} or a static): the first hook sets it up.
struct GameRace {
    RaceSession race;                 // race_init at the first use (ready)
    AiSession ai;                     // the robots; their hooks are installed with the race
    DemoSession demo;                 // attached to race while demo_ready
    SeriesList series;                // filled by the series hook at start-up
    std::mt19937 rng;                 // the shuffles and the gate drop; seeded from the clock at the first use
    char demo_track[DEMO_TRACK_SIZE]; // track of the demo named on the command line
    RaceVoiceHooks voices;            // engine voices (the sound link's); installed with the race
    bool ready;                       // race, ai and series are set up and the race's hooks installed
    bool demo_ready;                  // demo is allocated and attached
    ParticleQueue particles;          // dirt the wheels threw since the last drawn frame
    std::mt19937 roost_rng;           // the roost's own draws: drawing never moves the race's generator
    RenderFrame render_frame;         // what drawing reads, filled once per drawn frame (the run points at it)
    RenderLine lines[RENDER_LINES];   // the robots' riding lines the frame points at (debug level 2)
    SoundFrame sound_frame;           // what engine sound reads, filled with it
    TelemetryWriter telemetry;        // --telemetry: the local rider's steps; opened at the first set-up
    bool telemetry_tried;             // the file was opened (or failed to open) once this run
    CameraRig cameras;                // the outside cameras; the loop's track_camera is the current one
    bool cameras_ready;               // cameras set up (chase centre from the command line)
};

// Replaces the race and demo seams of the hooks (set-up, lookup, step, local
// controls, time trial, viewed rider, points series, opening a demo named on
// the command line, seeking in a replay, shutdown) with gr as their context.
void race_link_hooks(GameHooks &h, GameRace &gr);
// Once per drawn frame after the steps: the loaded track's changed ground
// is handed over to drawing and its level-of-detail errors brought along
// (terrain_frame_update with its work limit).
void race_link_terrain_frame(GameRace &gr);
// One simulation step of the outside cameras with the loop's control
// values: the orbit controls in OrbitView, the track and free cameras in
// TrackCameraView.
void race_link_camera_step(GameRace &gr, GameRun &g, const float *values);
// The race of gr, set up at the first use (robots write learned lines back
// with cmd->learn; cmd may be null) together with its demo session.
RaceSession &game_race(GameRace &gr, const CommandLine *cmd);
// The points series of the data folders whose events are on listed tracks
// (named by their folder's last part, as series files name them).
void game_series_load(SeriesList &series, const NameList &tracks, int debug_level);
// "Enter Next Event" (practice false) and "Practice Next Event" of a
// series of gr's list, set up with the player of the rider setup. False when
// every event has been run or the race could not be set up.
bool race_link_series_event(GameRace &gr, GameRun &g, int series, bool practice);
// A typed console line: "/namedemo NAME" (or "\namedemo NAME") renames the
// demo being recorded and shows the reply as a message. True when the line
// was that command; the console offers its typed lines here before handing
// the rest to the network's chat.
bool game_console_demo(GameRace &gr, const char *line);
