// quarrow-sim race: the options of a headless race and the place where the
// robot, demo and network code install their race hooks.
#pragma once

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
    int erode;               // 0..100: the wheels cut ruts (--erode); 0 = the ground stays
};

// Called after the session is initialised and before the race is set up:
// fills r.hooks for robots (--robots, --skill, --learn) and demos (--record).
void sim_race_install_hooks(RaceSession &r, const SimRaceOptions &o);
// After the race: the robots' figures (finished, longest stall, mean laps).
void sim_race_report(const RaceSession &r);
