// Demos in a race: the hooks the race session calls, playback set-up,
// seeking, the time-trial lap files and ghost riders.
//
// Sections:
//   [slots]     the race's riders as the recorder sees them
//   [hooks]     history, recording, read-ahead, close, time trial
//   [session]   init, free, attach
//   [playback]  demo_race_setup, seeking, the end of the data
#include "demo/session.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "files/files.h"
#include "files/log.h"
#include "race/race.h"
#include "track/track.h"

namespace {

// ---------------------------------------------------------------------------
// [slots]
// ---------------------------------------------------------------------------
void race_slots(const RaceSession &r, DemoSlot out[RACE_SLOTS]) {
    // A slot counts only when its rider is present and has a bike; otherwise kind is -1, bike is
    // null and every other field stays zeroed by the memset. Textures are copied only for a roster
    // index inside 0..ROSTER_SIZE-1.
    for (int s = 0; s < RACE_SLOTS; s++) {
        const RaceRider &rd = r.riders[s];
        DemoSlot &o = out[s];
        memset(&o, 0, sizeof o);
        o.kind = rd.present && rd.bike ? (int)rd.kind : -1;
        o.bike = rd.present ? rd.bike : nullptr;
        if (!o.bike) continue;
        o.bike_id = rd.bike->model.id;
        o.number = rd.number;
        o.name = rd.name;
        if (rd.roster >= 0 && rd.roster < ROSTER_SIZE) {
            const RosterEntry &e = roster_entry(rd.roster);
            o.rider_texture = e.rider_texture;
            o.bike_texture = e.bike_texture;
            o.wheel_texture = e.wheel_texture;
            o.helmet_texture = e.helmet_texture;
        }
    }
}

DemoHeader race_header(const RaceSession &r) {
    DemoHeader h;
    // Zeroing first leaves every field not set below at zero. With no track, the track name is "",
    // and snprintf cuts a long folder name to fit the field.
    memset(&h, 0, sizeof h);
    h.version = DEMO_VERSION_CURRENT;
    h.duration = r.time_limit;
    h.laps = r.laps;
    h.start_tick = r.start_tick;
    snprintf(h.track, sizeof h.track, "%s", r.track ? r.track->folder : "");
    return h;
}

const Terrain &race_ground(const RaceSession &r) {
    // A reference must outlive the call, so a static empty Terrain stands in when the race has no
    // track.
    static const Terrain none = {};
    return r.track ? r.track->terrain : none;
}

void record_step(RaceSession &r, DemoSession &d, bool force) {
    DemoSlot slots[RACE_SLOTS];
    race_slots(r, slots);
    demo_record_step(d.recorder, d.histories, slots, RACE_SLOTS, race_ground(r), r.tick, force);
}

bool start_recording(RaceSession &r, DemoSession &d, const char *name, bool rotate) {
    DemoSlot slots[RACE_SLOTS];
    race_slots(r, slots);
    // The scope must be set before demo_record_start, which takes it; an offline race counts as
    // DemoOffline even when spectating is set.
    d.scope = !r.online ? DemoOffline : d.spectating ? DemoOnlineSpectating : DemoOnlineRacing;
    if (!demo_record_start(d.recorder, name, rotate, d.backups, race_header(r), slots, RACE_SLOTS, d.scope))
        return false;
    // A snapshot already taken at this tick (by the step that closed the
    // last recording) opens this one too, so the demo starts at its tick.
    for (int i = 0; i < d.recorder.count; i++) {
        StateHistory &h = d.histories[d.recorder.slots[i]];
        if (h.unsaved == 0 && h.entries[h.head].tick == r.tick) h.unsaved = 1;
    }
    // A forced step writes the opening sample at once, at the current tick.
    record_step(r, d, true);
    return true;
}

// Stops a recording after one last sample of every rider.
void stop_recording(RaceSession &r, DemoSession &d) {
    // This does nothing when no recording is open, so it is called freely on close, rotate and
    // free.
    if (!demo_recording(d.recorder)) return;
    record_step(r, d, true);
    char name[DEMO_NAME_SIZE];
    snprintf(name, sizeof name, "%s", d.recorder.name);
    if (!demo_record_stop(d.recorder)) {
        d.record_failed = true;
        message_printf("Can't save demo %.200s: writing it failed", name);
    }
}

// Both names come from the track folder, or from "" without a track; callers test last[0] and
// fast[0] before they use them.
void time_trial_names(const RaceSession &r, char *last, char *fast, int size) {
    const char *track = r.track ? r.track->folder : "";
    demo_track_file(track, DEMO_LAST_LAP, last, size);
    demo_track_file(track, DEMO_FAST_LAP, fast, size);
}

// Adds a replayed rider for every record of the open demo, taking the
// slots from `first` on that hold no rider and whose grid entry (when a
// grid is given) is Empty.
int add_demo_riders(RaceSession &r, DemoSession &d, int first, const int *grid) {
    DemoPlayer &p = d.player;
    // p.slot_of maps demo record k to a race slot, or -1 when the slots ran out or race_add_rider
    // refused it. A refused slot is still passed over. Example: first 1, slots 1 and 3 taken, no
    // grid, two records: record 0 goes to slot 2 and record 1 to slot 4.
    int slot = first, added = 0;
    for (int k = 0; k < p.header.rider_count; k++) {
        while (slot < RACE_SLOTS && (r.riders[slot].present || (grid && grid[slot] != GRID_EMPTY))) slot++;
        p.slot_of[k] = -1;
        if (slot >= RACE_SLOTS) continue;
        const DemoRiderRecord &rec = p.riders[k];
        if (race_add_rider(r, slot, ReplayedRider, rec.bike, rec.number, rec.name, slot)) {
            p.slot_of[k] = slot;
            added++;
        }
        slot++;
    }
    return added;
}

// ---------------------------------------------------------------------------
// [hooks]
// ---------------------------------------------------------------------------
DemoSession &demo_of(void *ctx) { return *(DemoSession *)ctx; }

void hook_history_clear(void *ctx, RaceSession &) {
    history_reset_all(demo_of(ctx).histories, HISTORY_SLOTS);
}

void hook_history_pose(void *ctx, RaceSession &r, int slot) {
    DemoSession &d = demo_of(ctx);
    // Slots out of range and riders with no bike are ignored.
    if (slot < 0 || slot >= RACE_SLOTS || !r.riders[slot].bike) return;
    int t = d.spectating ? r.tick - 127 : r.tick + DEMO_POSE_LEAD;
    int version = demo_playing(d.player) ? d.player.header.version : 5;
    history_pose_bike(d.histories[slot], t, version, *r.riders[slot].bike, race_ground(r));
}

void hook_record_start(void *ctx, RaceSession &r) {
    DemoSession &d = demo_of(ctx);
    if (r.practice) return; // the time trial records its laps at the line
    // An empty record_name means DEMO_DEFAULT, and only that file is rotated through backups (the
    // last argument of start_recording).
    const char *target = d.record_name[0] ? d.record_name : DEMO_DEFAULT;
    // playing_name is filled only while demo_race_setup runs race_setup, so this refusal applies
    // only to a demo race being set up.
    if (d.playing_name[0] && strcmp(d.playing_name, target) == 0) {
        message("Can't record and play from same file - recording disabled");
        return;
    }
    if (!start_recording(r, d, target, strcmp(target, DEMO_DEFAULT) == 0)) {
        d.record_failed = true;
        message_printf("Can't record demo %.200s: %s", target, strerror(errno));
    }
}

void hook_demo_step(void *ctx, RaceSession &r) {
    DemoSession &d = demo_of(ctx);
    // Every step gets an unforced sample. demo_read_ahead may move the tick, so it works on a copy
    // that is then written back into the race.
    record_step(r, d, false);
    if (demo_playing(d.player)) {
        int t = r.tick;
        demo_read_ahead(d.player, d.histories, &t);
        r.tick = t;
        // damage_told makes sure the damage is reported only once for each open player.
        if (d.player.damaged && !d.player.damage_told) {
            d.player.damage_told = true;
            message_printf("Demo %.200s is damaged at tick %d; played up to it", d.player.name,
                           d.player.damage_tick);
        }
    }
}

void hook_demo_close(void *ctx, RaceSession &r) {
    DemoSession &d = demo_of(ctx);
    // The recording is stopped, with its last forced sample, before the player closes; the lap
    // flag is reset so that a later rotate copies nothing.
    stop_recording(r, d);
    d.lap_recorded = false;
    demo_play_close(d.player);
}

void hook_demo_rotate(void *ctx, RaceSession &r, bool keep) {
    DemoSession &d = demo_of(ctx);
    // This must be read before stop_recording, which ends the recording it tests.
    bool had_lap = d.lap_recorded && demo_recording(d.recorder);
    stop_recording(r, d);
    d.lap_recorded = false;
    demo_play_close(d.player);
    char last[DEMO_NAME_SIZE], fast[DEMO_NAME_SIZE];
    time_trial_names(r, last, fast, sizeof last);
    // Only a lap recorded in this session is worth keeping: an older
    // lastlap file may lie there from another run.
    if (keep && had_lap && last[0] && fast[0] && !demo_copy_file(last, fast))
        message("Can't save the fast lap");
}

int hook_ghost_load(void *ctx, RaceSession &r) {
    DemoSession &d = demo_of(ctx);
    char last[DEMO_NAME_SIZE], fast[DEMO_NAME_SIZE];
    time_trial_names(r, last, fast, sizeof last);
    int added = 0;
    // The last attempt's ghost must not linger in the rings of the new one.
    history_reset_all(d.histories + 1, HISTORY_SLOTS - 1);
    if (fast[0] && demo_play_open(d.player, fast, true)) {
        added = add_demo_riders(r, d, 1, nullptr);
        // The ghost's lap starts on this tick, as the new attempt does.
        int t = r.tick;
        demo_read_ahead(d.player, d.histories, &t);
    }
    // lap_recorded is set only when this lap file really started, which is what lets
    // hook_demo_rotate copy it to the fast-lap file.
    if (last[0] && start_recording(r, d, last, false)) d.lap_recorded = true;
    return added;
}

} // namespace

// ---------------------------------------------------------------------------
// [session]
// ---------------------------------------------------------------------------
void demo_session_init(DemoSession &d) {
    // The memset clears every field, race and the name buffers included, so a fresh session has no
    // open file and no attached race.
    memset(&d, 0, sizeof d);
    d.histories = (StateHistory *)mem_alloc(sizeof(StateHistory) * HISTORY_SLOTS);
    history_reset_all(d.histories, HISTORY_SLOTS);
    demo_recorder_init(d.recorder);
    demo_player_init(d.player);
    d.backups = 0;
    d.scope = DemoOffline;
}

void demo_session_free(DemoSession &d) {
    // With a race attached, the recording gets its last forced sample through stop_recording;
    // without one it is simply stopped.
    if (d.race && demo_recording(d.recorder)) stop_recording(*d.race, d);
    else demo_record_stop(d.recorder);
    demo_play_close(d.player);
    // Detaching comes before the histories are freed, so the race keeps no hooks that would reach
    // them.
    demo_session_detach(d);
    free(d.histories);
    d.histories = nullptr;
}

DemoSession *demo_session_of(const RaceSession &r) {
    // Only a table this file filled has a DemoSession as its context.
    return r.hooks.demo.step == hook_demo_step ? (DemoSession *)r.hooks.demo.ctx : nullptr;
}

void demo_session_attach(DemoSession &d, RaceSession &r) {
    // Detaching first clears the hook table of any race this session served before.
    demo_session_detach(d);
    d.race = &r;
    RaceDemoHooks &h = r.hooks.demo;
    h.ctx = &d;
    h.history_clear = hook_history_clear;
    h.history_pose = hook_history_pose;
    h.record_start = hook_record_start;
    h.step = hook_demo_step;
    h.close = hook_demo_close;
    h.ghost_load = hook_ghost_load;
    h.rotate = hook_demo_rotate;
}

void demo_session_detach(DemoSession &d) {
    // The table is cleared only while it still points at d, so a race that has since been attached
    // to another session keeps that session's hooks.
    if (d.race && d.race->hooks.demo.ctx == &d) memset(&d.race->hooks.demo, 0, sizeof d.race->hooks.demo);
    d.race = nullptr;
}

// ---------------------------------------------------------------------------
// [playback]
// ---------------------------------------------------------------------------
bool demo_race_setup(RaceSession &r, DemoSession &d, const char *name, const RaceSetup &a, std::mt19937 &rng) {
    // A separate player reads only the header, because track, time limit and laps must be known
    // before race_setup. d.player is opened only after race_setup succeeds.
    DemoPlayer probe;
    demo_player_init(probe);
    if (!demo_play_open(probe, name, false)) {
        // A demo that opened but was refused has said why already.
        FileHandle *f = name ? file_open(name, "rb") : nullptr;
        if (f) file_close(f);
        else message_printf("Can't open demo %.200s", name ? name : "");
        return false;
    }
    DemoHeader h = probe.header;
    demo_play_close(probe);

    static int empty_grid[RACE_SLOTS]; // all GRID_EMPTY
    RaceSetup s = a;
    s.playback = true;
    // s.track points into the local header h, which stays alive across the race_setup call.
    s.track = h.track;
    s.time_limit = h.duration;
    s.laps = h.laps;
    // With no grid given, every slot counts as Empty for add_demo_riders.
    if (!s.grid) s.grid = empty_grid;
    snprintf(d.playing_name, sizeof d.playing_name, "%s", name);
    bool ok = race_setup(r, s, rng);
    d.playing_name[0] = 0;
    if (!ok) return false;
    if (!demo_play_open(d.player, name, false)) return false;
    // The demo's start tick overrides whatever race_setup chose, in both the race and its world.
    r.start_tick = h.start_tick;
    r.world.start_tick = h.start_tick;
    add_demo_riders(r, d, 1, s.grid);
    standings_update(r);
    return true;
}

bool demo_play_finished(const RaceSession &r, const DemoSession &d) {
    if (!demo_playing(d.player)) return true;
    // The cast keeps the sum from overflowing int. Example: with next_tick 1000, play counts as
    // finished from tick 1001 + HISTORY_EXTRAPOLATE.
    return d.player.ended && (long long)r.tick > d.player.next_tick + HISTORY_EXTRAPOLATE;
}

bool demo_seek(RaceSession &r, DemoSession &d, double seconds, bool accurate) {
    if (!demo_playing(d.player) || demo_recording(d.recorder) || !std::isfinite(seconds)) return false;
    for (int s = 0; s < RACE_SLOTS; s++)
        if (r.riders[s].present && r.riders[s].kind != ReplayedRider) return false;
    // The step is seconds times TICKS_PER_SECOND, rounded and clamped to plus or minus
    // DEMO_MAX_TICK.
    long long step = llround(seconds * TICKS_PER_SECOND);
    if (step > DEMO_MAX_TICK) step = DEMO_MAX_TICK;
    if (step < -DEMO_MAX_TICK) step = -DEMO_MAX_TICK;
    if (step >= 0 && accurate && d.player.header.version >= 6) {
        long long target = r.tick + step;
        while (r.tick < target && !demo_play_finished(r, d)) race_step(r);
        return true;
    }
    // The target stops one tick short of r.tick + step and is never below 0; the race_step at the
    // end then runs from there. Example: tick 500 and a step of -100 give target 399.
    long long target = (long long)r.tick + step - 1;
    if (target < 0) target = 0;
    if (!demo_play_rewind(d.player, d.histories, r.tick, (int)target)) return false;
    if (target < r.tick) {
        // Passings after the target have not happened yet.
        for (int s = 0; s < RACE_SLOTS; s++) {
            GateProgress &p = r.riders[s].progress;
            int k = 0;
            while (k < p.tick_count && p.passing_ticks[k] <= target) k++;
            if (k < p.gates_passed) set_gates_passed(p, k);
        }
        // Going back reopens a race that had ended.
        r.over = false;
        r.final_count = 0;
        standings_update(r);
    }
    r.tick = (int)target;
    int t = r.tick;
    demo_read_ahead(d.player, d.histories, &t);
    r.tick = t;
    race_step(r);
    return true;
}

const char *demo_name_command(RaceSession &r, DemoSession &d, const char *argument) {
    // The reply is both shown as a message and returned.
    const char *reply = demo_record_name(d.recorder, r.practice, argument);
    message(reply);
    return reply;
}

void demo_message(RaceSession &r, DemoSession &d, const char *text) {
    // The line is stored with the race's current tick.
    demo_record_message(d.recorder, text, r.tick);
}
