// Demos in a race: the race's demo hooks (histories cleared and posed,
// recording started and stepped, playback read ahead and closed, the
// time-trial lap files and ghost), playback set-up, seeking and namedemo.
//
// One DemoSession serves one RaceSession; demo_session_attach fills the
// race's demo hooks with the session as their context, so any number of
// races may each record or play their own demos side by side.
#pragma once
#include <random>
#include "demo/demo.h"

struct RaceSession;
struct RaceSetup;

// Replayed riders are posed at the state the step ends in: a recorded
// sample is tagged with the tick after the step that produced it, so the
// gate test of a replayed rider then runs on the tick it ran on when the
// race was recorded.
constexpr int DEMO_POSE_LEAD = 1;

struct DemoSession {
    StateHistory *histories;            // [HISTORY_SLOTS], owned
    DemoRecorder recorder;
    DemoPlayer player;
    int backups;                        // the demo_backups setting, clamped 0..DEMO_MAX_BACKUPS
    char record_name[DEMO_NAME_SIZE];   // where races are recorded; "" = "@demos/default.kzdemo"
    char playing_name[DEMO_NAME_SIZE];  // the demo chosen for the next set-up; "" none
    DemoScope scope;                    // who is recorded: set at each recording start from the race's
                                        // online flag and `spectating`
    bool spectating;                    // connected without racing: poses run 127 ticks behind the clock
    bool lap_recorded;                  // time trial: a lap file is being written this session
    bool record_failed;                 // a recording could not be started or kept (a message said so)
    RaceSession *race;                  // the session the hooks are attached to
};

// Allocates the histories; the session starts with nothing open.
void demo_session_init(DemoSession &d);
// Closes playback, stops (and keeps) a recording and frees the histories.
void demo_session_free(DemoSession &d);
// Fills r.hooks.demo with d as its context (detaching d from any race it
// served before).
void demo_session_attach(DemoSession &d, RaceSession &r);
// Takes d's hooks out of its race.
void demo_session_detach(DemoSession &d);
// The session attached to r (the context of its demo hooks), or nullptr.
DemoSession *demo_session_of(const RaceSession &r);

// Sets up a race that plays the demo `name`: its track, time limit, laps and
// start tick come from the demo; its riders take the Empty slots from slot
// 1 on (the grid in `a`, or none at all when a.grid is null). False, with a
// message, when the demo cannot be played or the race not set up.
bool demo_race_setup(RaceSession &r, DemoSession &d, const char *name, const RaceSetup &a, std::mt19937 &rng);
// Seeks by s seconds while a demo plays, by repositioning the file and
// reading again; with `accurate` a forward seek in a version 6 demo runs
// every race step up to the target instead, so that the gate passings on
// the way count. Gate passings after the target are forgotten when going
// back.
bool demo_seek(RaceSession &r, DemoSession &d, double seconds, bool accurate);
// True while every block of the playing demo has been read and its last
// snapshot lies behind the clock by more than the extrapolation limit.
bool demo_play_finished(const RaceSession &r, const DemoSession &d);
// namedemo: the reply line (also shown as a message).
const char *demo_name_command(RaceSession &r, DemoSession &d, const char *argument);
// A server's message line, recorded while a recording is open.
void demo_message(RaceSession &r, DemoSession &d, const char *text);
