// The client session's hooks on a RaceSession and its DemoSession.
#include "net/client_race.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bike/bike.h"
#include "demo/session.h"
#include "files/files.h"
#include "files/log.h"
#include "track/track.h"

namespace {

// Each hook receives as its context the ClientRace that client_race_bind stored in h.context, or
// that client_race_install_step stored in r.hooks.net.ctx. The cast back assumes that pointer is a
// ClientRace.
ClientRace &cr_of(void *context) { return *(ClientRace *)context; }

bool h_shapes(void *) { return stock_shapes_match(); }

// A track counts as installed when its terrain.hf file opens for reading. An empty name, or a path
// that track_file_name cannot build, answers false without touching the file system.
bool h_installed(void *, const char *name) {
    char probe[FILE_PATH_MAX];
    if (!name[0] || !track_file_name(name, "terrain.hf", probe, sizeof probe)) return false;
    FileHandle *f = file_open(probe, "rb");
    if (!f) return false;
    file_close(f);
    return true;
}

// Only a bound demo with histories is reset; without one this does nothing.
void h_histories_reset(void *context) {
    ClientRace &cr = cr_of(context);
    if (cr.demo && cr.demo->histories) history_reset_all(cr.demo->histories, HISTORY_SLOTS);
}

bool h_race_setup(void *context, ClientSession &c) {
    ClientRace &cr = cr_of(context);
    RaceSession &r = *cr.race;
    int grid[RACE_SLOTS];
    // Local slots become human grid places and remote slots become remote places; any other kind
    // leaves the place empty.
    for (int s = 0; s < RACE_SLOTS; s++)
        grid[s] = c.kinds[s] == CLIENT_KIND_LOCAL ? GRID_HUMAN : c.kinds[s] == CLIENT_KIND_REMOTE ? GRID_REMOTE
                                                                                                : GRID_EMPTY;
    // The server gave no race entry, so this client only watches.
    bool watching = c.race_entry == NET_NO_SLOT;
    // This works on a copy, so the server's values never land in cr.base. a.grid points at this
    // call's local array.
    RaceSetup a = cr.base;
    a.grid = grid;
    a.online = true;
    a.server_start_tick = c.start_tick;
    a.time_limit = c.duration;
    a.laps = c.laps;
    a.track = c.track_name;
    // A slot outside NET_SLOTS falls back to record 0. The own record is only used when not
    // watching, and each empty field keeps base's value.
    const RiderInfo &own = c.riders[c.slot < NET_SLOTS ? c.slot : 0];
    if (!watching) {
        if (own.bike[0]) a.local_bike = own.bike;
        if (own.number[0]) a.local_number = own.number;
        if (own.name[0]) a.local_name = own.name;
    }
    if (cr.demo) cr.demo->spectating = watching;
    // Known before the set-up: its order would count a local rider without
    // a place in the race as done and end the race at once.
    r.has_race_slot = !watching;
    // set_up gates h_digest. setups counts every attempt, failed ones included.
    cr.set_up = race_setup(r, a, cr.rng);
    cr.setups++;
    if (!cr.set_up) return false;
    // Re-applied after race_setup, so the flag holds for the race whatever the set-up left in it.
    r.has_race_slot = !watching;
    // Each remote slot gets a ReplayedRider. A missing bike falls back to the id from
    // bike_model_lookup(nullptr, nullptr), a missing number to "0" and a missing name to "Rider".
    for (int s = 0; s < RACE_SLOTS; s++) {
        if (c.kinds[s] != CLIENT_KIND_REMOTE) continue;
        const RiderInfo &info = c.riders[s];
        const char *bike = info.bike[0] ? info.bike : bike_model_lookup(nullptr, nullptr).id;
        race_add_rider(r, s, ReplayedRider, bike, info.number[0] ? info.number : "0",
                       info.name[0] ? info.name : "Rider", s);
        // The new rider counts as just heard at the current tick.
        r.riders[s].last_heard_tick = r.tick;
    }
    // Standings are rebuilt once every remote rider has been added.
    standings_update(r);
    // A server that switched arcade physics off keeps it off on new bikes.
    if (c.arcade_disabled)
        for (int s = 0; s < RACE_SLOTS; s++)
            if (r.riders[s].bike && r.riders[s].kind == LocalRider) r.riders[s].bike->control.assist.arcade = false;
    return true;
}

// There is no digest before a successful set-up with a track.
const uint8_t *h_digest(void *context) {
    ClientRace &cr = cr_of(context);
    return cr.set_up && cr.race->track ? track_digest(*cr.race->track) : nullptr;
}

int h_tick(void *context) { return cr_of(context).race->tick; }

// Moving the clock moves every rider's last-heard tick with it, so a jump leaves no rider looking
// long unheard.
void h_set_tick(void *context, int tick) {
    RaceSession &r = *cr_of(context).race;
    r.tick = tick;
    for (int s = 0; s < RACE_SLOTS; s++) r.riders[s].last_heard_tick = tick;
}

// A slot counts as replayed only if it has a bike and is of the ReplayedRider kind.
bool h_replayed(void *context, int slot) {
    const RaceRider &rd = cr_of(context).race->riders[slot];
    return rd.bike && rd.kind == ReplayedRider;
}

// The slot is marked heard at the race's own tick, not at the state's tick. The state is kept only
// when demo histories exist and is otherwise dropped.
void h_apply(void *context, int slot, int tick, const uint8_t state[NET_STATE_SIZE]) {
    ClientRace &cr = cr_of(context);
    cr.race->riders[slot].last_heard_tick = cr.race->tick;
    if (!cr.demo || !cr.demo->histories) return;
    PackedState p;
    memcpy(p.b, state, NET_STATE_SIZE);
    add_state_to_history(cr.demo->histories, slot, p, tick);
}

bool h_has_bike(void *context, int slot) { return cr_of(context).race->riders[slot].bike != nullptr; }

// last_tick is the passing tick of the latest gate only when 1 <= n <= tick_count, and 0
// otherwise. For example, n=3 and tick_count=5 give passing_ticks[2].
int h_gates(void *context, int slot, int *last_tick) {
    const GateProgress &p = cr_of(context).race->riders[slot].progress;
    int n = p.gates_passed;
    *last_tick = n > 0 && n <= p.tick_count ? p.passing_ticks[n - 1] : 0;
    return n;
}

// This fails without a bike or a track, because the packing needs the track's terrain.
bool h_pack(void *context, int slot, uint8_t out[NET_STATE_SIZE]) {
    RaceSession &r = *cr_of(context).race;
    if (!r.riders[slot].bike || !r.track) return false;
    PackedState p;
    bike_pack_state(*r.riders[slot].bike, r.track->terrain, p);
    memcpy(out, p.b, NET_STATE_SIZE);
    return true;
}

void h_remote_gate(void *context, int slot, int gate, int tick) { client_race_gate(*cr_of(context).race, slot, gate, tick); }

void h_results(void *context) { standings_update(*cr_of(context).race); }

void h_text(void *context, const char *text) {
    ClientRace &cr = cr_of(context);
    if (cr.demo) demo_message(*cr.race, *cr.demo, text);
}

// The player record set by the caller is copied whole.
void h_rider_info(void *context, RiderInfo &out) { out = cr_of(context).player; }

// The player's arcade option as the local bike carries it.
bool h_arcade_on(void *context) {
    // This is true only when local_slot is in range and that slot's bike exists with arcade on.
    const RaceSession &r = *cr_of(context).race;
    return r.local_slot < RACE_SLOTS && r.riders[r.local_slot].bike && r.riders[r.local_slot].bike->control.assist.arcade;
}

// Only LocalRider bikes are switched off, as at the end of h_race_setup; replayed riders keep
// their setting.
void h_arcade_off(void *context) {
    RaceSession &r = *cr_of(context).race;
    for (int s = 0; s < RACE_SLOTS; s++)
        if (r.riders[s].bike && r.riders[s].kind == LocalRider) r.riders[s].bike->control.assist.arcade = false;
}

// The RaceSession argument is ignored: the step runs through the session bound in the context.
void h_network_step(void *context, RaceSession &) { client_race_step(cr_of(context)); }

} // namespace

// With no client bound this does nothing.
void client_race_step(ClientRace &cr) {
    if (!cr.client) return;
    ClientSession &c = *cr.client;
    // The client step comes first, so the values copied below are this step's.
    client_step(c);
    // What the server's commands set reaches the race: the collision
    // filter's pace settings and the extra fall time by crash count (all
    // zero again once the session is reset).
    if (cr.race) {
        cr.race->off_course_bias = c.off_course_bias;
        cr.race->off_course_scale = c.off_course_scale;
    }
    // The knockout values go into the shared fall penalty table, up to the smaller of NET_KNOCKOUT
    // and FALL_PENALTY_ENTRIES. This happens on every step, even without a race.
    int *falls = fall_penalty_table();
    for (int i = 0; i < NET_KNOCKOUT && i < FALL_PENALTY_ENTRIES; i++) falls[i] = c.knockout[i];
}

void client_race_install_step(ClientRace &cr, RaceSession &r) {
    r.hooks.net.ctx = &cr;
    r.hooks.net.step = h_network_step;
}

void client_race_gate(RaceSession &r, int slot, int gate, int tick) {
    // A slot out of range, a missing track, or a gate that is negative or at least 1<<20 is
    // ignored.
    if (slot < 0 || slot >= RACE_SLOTS || !r.track || gate < 0 || gate >= (1 << 20)) return;
    RaceRider &rd = r.riders[slot];
    GateProgress &p = rd.progress;
    // A gate behind the rider's count is dropped. With gates_passed=4, gate 3 is ignored, while
    // gate 7 is accepted and sets the count to 8, skipping gates 4 to 6.
    if (!rd.bike || p.finished || gate < p.gates_passed) return;
    gate_progress_record(p, gate, tick);
    p.gates_passed = gate + 1;
    rd.last_heard_tick = r.tick;
    // The lap that ends the race for the rider, as the local passing test
    // decides it.
    const GateTables &g = r.track->gates;
    int passed = p.gates_passed, n = g.first_lap_count, m = g.normal_lap_count;
    if (lap_ended(passed, n, m)) {
        // The leader is done once the first standings entry has passed more gates than
        // race_final_position. At that point every rider finishes at the next lap end.
        bool leader_done = r.standings_count > 0 &&
                           r.riders[r.standings[0].slot].progress.gates_passed > race_final_position(r);
        if (leader_done || laps_completed(g, p) >= r.target_laps) p.finished = true;
    }
}

// The hooks are zeroed first, so any hook not assigned below stays null.
void client_race_bind(ClientRace &cr, ClientSession &c, RaceSession &r, DemoSession *d, ClientHooks &h) {
    cr.race = &r;
    cr.demo = d;
    cr.client = &c;
    memset(&h, 0, sizeof h);
    h.context = &cr;
    h.stock_shapes_ok = h_shapes;
    h.track_installed = h_installed;
    h.histories_reset = h_histories_reset;
    h.race_setup = h_race_setup;
    h.track_digest = h_digest;
    h.tick = h_tick;
    h.set_tick = h_set_tick;
    h.replayed_bike = h_replayed;
    h.apply_state = h_apply;
    h.has_bike = h_has_bike;
    h.gates_passed = h_gates;
    h.pack_own = h_pack;
    h.remote_gate = h_remote_gate;
    h.results_refresh = h_results;
    h.server_text = h_text;
    h.rider_info = h_rider_info;
    h.arcade_on = h_arcade_on;
    h.arcade_off = h_arcade_off;
}
