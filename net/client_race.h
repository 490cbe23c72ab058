// The client session's hooks bound to a race: the race set-up from the
// server's riders, remote riders fed into their state histories, gate
// passings both ways, the own rider packed for the server, server lines
// recorded into the demo. Each binding is its own record: the client's hooks
// and the race's network step receive it as their context.
#pragma once
#include <random>

#include "net/client.h"
#include "race/race.h"

struct DemoSession;

struct ClientRace {
    RaceSession *race;
    DemoSession *demo;          // histories of the remote riders; nullptr: they stay where placed
    ClientSession *client;
    RaceSetup base;             // skill, record flag, setup; grid, track and timing come from the server
    RiderInfo player;           // the player's choices as the client info text carries them
    std::mt19937 rng;           // the race set-up's draws
    bool set_up;                // the last race set-up succeeded
    int setups;                 // race set-ups done (one per race joined)
};

// Fills `hooks` for cr. The player record and base are the caller's to fill.
void client_race_bind(ClientRace &cr, ClientSession &c, RaceSession &r, DemoSession *d, ClientHooks &hooks);
// One client step of the bound session, then the server's settings (the
// off-course pace and the fall penalties of its knockout table) handed to
// the race.
void client_race_step(ClientRace &cr);
// Fills r.hooks.net with a step that runs the bound session's client step
// (cr as its context), for runs that do not step the client themselves.
void client_race_install_step(ClientRace &cr, RaceSession &r);
// Records a remote rider's gate passing at position `gate` and tick, and
// finishes the rider on the lap that ends the race.
void client_race_gate(RaceSession &r, int slot, int gate, int tick);
