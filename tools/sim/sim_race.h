// quarrow-sim race: the options of a headless race and the place where the
// robot and demo code install their race hooks.
#pragma once
#include "ai/autopilot.h"
#include "demo/session.h"
#include "race/race.h"
#include "race/telemetry.h"
#include "tools/sim/sim.h"
#include "track/track.h"

struct RaceSession;

struct SimRaceOptions {
    const char *track;       // track name, data folder or path
    const char *controls;    // controls file of the local rider; nullptr: no local rider
    const char *results;     // results file to write; nullptr: none
    const char *bike;        // the local rider's bike id
    const char *record;      // demo file to record; nullptr: none
    int laps;                // laps, or laps after the time limit
    double minutes;          // time limit, 0 = a race decided by laps
    double max_minutes;      // simulated time after which an unfinished race stops
    unsigned seed;           // of the roster shuffle and the gate drop
    int robots;              // robots on the grid after the local rider
    int skill;               // 0 novice, 1 amateur, 2 expert
    bool learn;              // robots learn riding lines
    float erode;             // 0..100: the wheels cut ruts (--erode); 0 = the ground stays
    bool quiet;              // no progress lines (--quiet)
    bool time_trial;         // practice on the track: laps against the ghost of the best lap
    const char *telemetry;   // CSV of the local rider's steps; nullptr: none
    const char *save_heights; // file to write the ground's heights into after the race; nullptr: none
};

// What the race's hooks reach: the robots and the recording of one race.
struct SimRaceHooks {
    AiSession ai;               // the robots (--robots, --skill, --learn)
    DemoSession demo;           // the recording (--record) or the time trial's laps; valid with recording
    bool recording;
};

// The race of one run of the command with its track and hook sessions;
// large, so allocated once by the command rather than on the stack.
struct RaceRun {
    Track track;
    RaceSession race;
    SimRaceHooks hooks;
};

// --time-trial: rides the controls from the practice set-up until o.laps
// timed laps are done or the time cap; prints each lap, the ghost's time
// when it finished its lap first, and whether the lap became the new ghost.
// Writes telemetry rows to tw (when open). Returns the exit code.
int sim_time_trial_ride(RaceRun &run, const SimRaceOptions &o, ControlsScript &script, TelemetryWriter &tw);

// Called after the session is initialised and before the race is set up:
// fills r.hooks for robots (--robots, --skill, --learn) and demos (--record),
// with h as the home of their sessions. A time trial always has its demo
// session: the lap files and the ghost live there.
void sim_race_install_hooks(SimRaceHooks &h, RaceSession &r, const SimRaceOptions &o);
// After the race: saves learned lines, closes the demo and frees h's sessions.
// False when a recording asked for was not kept (a message line says why).
bool sim_race_finish(SimRaceHooks &h, RaceSession &r);
// After the race: the robots' figures (finished, longest stall, mean laps,
// missed gates, cutting penalties, laps 2 on, overtakes, robots without lines).
void sim_race_report(const SimRaceHooks &h, const RaceSession &r);
// After set-up of a race with robots: a warning line when the track has no
// riding lines for the skill, or stretches without any. True when warned.
bool sim_race_lines_warning(const SimRaceHooks &h, const char *track);
