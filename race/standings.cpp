// The running order, the finishing rule, cutting penalties, the final order
// and its publication to the results file and the points series.
//
// Sections:
//   [helpers]   laps, ticks, sorting
//   [penalty]   expected stretch times and cutting penalties
//   [order]     rider_finished, standings_update
//   [publish]   results file, series recording, series events
#include "race/race.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "files/log.h"
#include "race/penalty.h"
#include "race/results.h"
#include "track/track.h"

// ---------------------------------------------------------------------------
// [helpers]
// ---------------------------------------------------------------------------
static int tick_at(const GateProgress &p, long long k) {
    if (k < 0 || k >= p.tick_count) return -1;
    return p.passing_ticks[k];
}

static bool race_timed(const RaceSession &r) {
    return r.track && gate_tables_timed(r.track->gates);
}

int race_laps(const RaceSession &r, int slot) {
    if (!race_timed(r) || slot < 0 || slot >= RACE_SLOTS || !r.riders[slot].present) return 0;
    return laps_completed(r.track->gates, r.riders[slot].progress);
}

long long race_final_position(const RaceSession &r) {
    if (!race_timed(r)) return -1;
    const GateTables &g = r.track->gates;
    return (long long)g.first_lap_count + (long long)g.normal_lap_count * (r.target_laps - 1) - 1;
}

// More gates passed first, then the earlier last passing, then the lower slot.
static bool entry_before(const StandingsEntry &a, const StandingsEntry &b) {
    if (a.gates_passed != b.gates_passed) return a.gates_passed > b.gates_passed;
    if (a.tick != b.tick) return a.tick < b.tick;
    return a.slot < b.slot;
}

static void entries_sort(StandingsEntry *e, int count) {
    for (int i = 1; i < count; i++) {
        StandingsEntry v = e[i];
        int j = i;
        while (j > 0 && entry_before(v, e[j - 1])) {
            e[j] = e[j - 1];
            j--;
        }
        e[j] = v;
    }
}

static int entries_build(const RaceSession &r, StandingsEntry *e) {
    int count = 0;
    for (int s = 0; s < RACE_SLOTS; s++) {
        const RaceRider &rd = r.riders[s];
        if (!rd.present) continue;
        int gp = rd.progress.gates_passed;
        int t = gp > 0 ? tick_at(rd.progress, gp - 1) : 0;
        e[count++] = {s, gp, t < 0 ? 0 : t};
    }
    entries_sort(e, count);
    return count;
}

// ---------------------------------------------------------------------------
// [penalty]
// ---------------------------------------------------------------------------
static_assert(PENALTY_DEFAULT_TICKS == STRETCH_DEFAULT_TICKS, "expected stretch time without data");
static_assert(PENALTY_GRACE_TICKS == TICKS_PER_SECOND, "a skipped stretch costs one second more");

static PenaltyRace penalty_race(const RaceSession &r) {
    const GateTables &g = r.track->gates;
    return {g.first_lap_count, g.normal_lap_count, r.start_tick};
}

// Every slot's passings, indexed by slot. Online, a local rider without a
// place in the race does not set the expected times.
static void penalty_riders(const RaceSession &r, PenaltyRider *v) {
    for (int s = 0; s < RACE_SLOTS; s++) {
        const RaceRider &rd = r.riders[s];
        bool spectating = r.online && rd.kind == LocalRider && !r.has_race_slot;
        v[s] = {rd.progress.passing_ticks, rd.progress.tick_count, rd.progress.gates_passed,
                rd.present && !spectating};
    }
}

int race_expected_ticks(const RaceSession &r, int p0, int p1) {
    if (!race_timed(r)) return STRETCH_DEFAULT_TICKS;
    PenaltyRider v[RACE_SLOTS];
    penalty_riders(r, v);
    return penalty_expected_ticks(v, RACE_SLOTS, penalty_race(r), p0, p1);
}

int race_cut_penalty(const RaceSession &r, int slot) {
    if (!race_timed(r) || slot < 0 || slot >= RACE_SLOTS) return 0;
    PenaltyRider v[RACE_SLOTS];
    penalty_riders(r, v);
    return penalty_cut(v, RACE_SLOTS, penalty_race(r), slot);
}

// ---------------------------------------------------------------------------
// [order]
// ---------------------------------------------------------------------------
bool rider_finished(RaceSession &r, int slot) {
    if (slot < 0 || slot >= RACE_SLOTS || !r.riders[slot].present) return false;
    RaceRider &rd = r.riders[slot];
    if (rd.progress.finished) return true;
    if (!race_timed(r) || r.standings_count == 0) return false;
    const GateTables &g = r.track->gates;
    long long final_pos = race_final_position(r);
    const GateProgress &leader = r.riders[r.standings[0].slot].progress;
    if (leader.gates_passed <= final_pos) return false;
    int leader_tick = tick_at(leader, final_pos);
    if (leader_tick < 0) return false;
    int laps = laps_completed(g, rd.progress);
    long long end = laps > 0 ? lap_end_position(g.first_lap_count, g.normal_lap_count, laps) : 0;
    int t = tick_at(rd.progress, end);
    if (t < 0 || t < leader_tick) return false;
    rd.progress.finished = true;
    return true;
}

// A timed race: the half-way lap once half the time is gone, then the
// target laps from the lap during which time ran out.
static void timed_target(RaceSession &r) {
    const GateTables &g = r.track->gates;
    int n = g.first_lap_count, m = g.normal_lap_count;
    int leader_laps = laps_completed(g, r.riders[r.standings[0].slot].progress);
    if (r.half_way_lap == TARGET_LAPS_UNKNOWN && r.tick >= r.start_tick + r.time_limit / 2)
        r.half_way_lap = leader_laps + 1;
    long long limit = (long long)r.start_tick + r.time_limit;
    if (r.tick < limit) return;
    int o = leader_laps - 1 < r.target_laps ? leader_laps - 1 : r.target_laps;
    if (o < 1) o = 1;
    for (;; o++) {
        long long end = n - 1 + (long long)m * (o - 1);
        int earliest = -1;
        for (int i = 0; i < r.standings_count; i++) {
            int t = tick_at(r.riders[r.standings[i].slot].progress, end);
            if (t >= 0 && (earliest < 0 || t < earliest)) earliest = t;
        }
        if (earliest < 0) return;
        if (earliest >= limit) {
            if (o + r.laps < r.target_laps) r.target_laps = o + r.laps;
            return;
        }
        if (o + r.laps + 1 > r.target_laps) r.target_laps = o + r.laps + 1;
    }
}

// The final order: cutting penalties, paid in laps where they exceed the
// rider's best lap, the rest added to the last passing.
static void final_standings_build(RaceSession &r) {
    PenaltyRider v[RACE_SLOTS];
    penalty_riders(r, v);
    PenaltyRace race = penalty_race(r);
    r.final_count = entries_build(r, r.final_standings);
    for (int i = 0; i < r.final_count; i++) {
        StandingsEntry &e = r.final_standings[i];
        RaceRider &rd = r.riders[e.slot];
        PenaltyResult p = penalty_apply(v, RACE_SLOTS, race, e.slot);
        rd.penalty = p.penalty;
        rd.final_gates = p.gates_passed;
        rd.final_tick = p.final_tick;
        e.gates_passed = p.gates_passed;
        e.tick = p.final_tick;
    }
    entries_sort(r.final_standings, r.final_count);
}

// The viewed rider is chosen once, at set-up: the local rider, or the leader
// when there is no local bike (a demo being watched). After that it changes
// only by Next / Previous Bike, or when the viewed slot loses its bike; a
// change of leader does not move the view.
static void viewed_keep(RaceSession &r) {
    if (r.viewed_slot < RACE_SLOTS && r.riders[r.viewed_slot].bike) return;
    r.viewed_slot = r.local_slot < RACE_SLOTS && r.riders[r.local_slot].bike ? r.local_slot
                    : r.standings_count > 0                                   ? r.standings[0].slot
                                                                              : RACE_NO_SLOT;
}

void standings_update(RaceSession &r) {
    if (r.over) return;
    r.standings_count = entries_build(r, r.standings);
    if (r.standings_count == 0 || !race_timed(r)) {
        viewed_keep(r);
        return;
    }
    if (r.time_limit > 0) timed_target(r);

    // The race ends when every rider in the order is done. Online, riders
    // long silent (RACE_GONE_TICKS) and a spectating local rider count as done, but someone
    // must have finished: a race nobody has ridden yet is not over.
    int done = 0, finished = 0;
    for (int i = 0; i < r.standings_count; i++) {
        int s = r.standings[i].slot;
        const RaceRider &rd = r.riders[s];
        if (rider_finished(r, s)) {
            done++;
            finished++;
        } else if (r.online) {
            bool silent = rd.kind != LocalRider && r.tick - rd.last_heard_tick >= RACE_GONE_TICKS;
            bool no_slot = rd.kind == LocalRider && !r.has_race_slot;
            if (silent || no_slot) done++;
        } else {
            break;
        }
    }
    if (done == r.standings_count && finished > 0) {
        final_standings_build(r);
        int winner = r.final_standings[0].slot;
        if (rider_finished(r, winner) && r.results_file) race_results_write(r, r.results_file);
        r.over = true;
        race_series_record(r);
    }
    viewed_keep(r);
}

// ---------------------------------------------------------------------------
// [publish]
// ---------------------------------------------------------------------------
static ResultsRace results_race(const RaceSession &r) {
    const GateTables &g = r.track->gates;
    ResultsRace race;
    race.time_limit_s = r.time_limit / (double)TICKS_PER_SECOND;
    race.laps = r.laps;
    race.track = r.track_name;
    race.date = r.results_date ? r.results_date : (long)time(nullptr);
    race.start_tick = r.start_tick;
    race.first_lap = g.first_lap_count > 0 ? g.first_lap_count : 1;
    race.normal_lap = g.normal_lap_count > 0 ? g.normal_lap_count : 1;
    return race;
}

static ResultsRider results_rider(const RaceSession &r, int slot, bool final_values) {
    const RaceRider &rd = r.riders[slot];
    ResultsRider out;
    out.number = rd.number;
    out.bike = rd.bike ? rd.bike->model.id : "";
    if (final_values) {
        out.gates_passed = rd.final_gates;
        out.final_tick = rd.final_tick;
    } else {
        int gp = rd.progress.gates_passed;
        int t = gp > 0 ? tick_at(rd.progress, gp - 1) : 0;
        out.gates_passed = gp;
        out.final_tick = t < 0 ? 0 : t;
    }
    out.passing_ticks = rd.progress.passing_ticks;
    out.passing_count = rd.progress.tick_count;
    return out;
}

bool race_results_write(const RaceSession &r, const char *name) {
    if (!race_timed(r) || !name) return false;
    static ResultsRider riders[RACE_SLOTS];
    int count = 0;
    for (int i = 0; i < r.final_count; i++) {
        int s = r.final_standings[i].slot;
        if (r.riders[s].progress.finished) riders[count++] = results_rider(r, s, true);
    }
    return results_write(name, results_race(r), riders, count);
}

void race_results_row(const RaceSession &r, int slot, char *buf, int size) {
    if (size <= 0) return;
    buf[0] = 0;
    if (!r.track || slot < 0 || slot >= RACE_SLOTS || !r.riders[slot].present) return;
    results_format_row(results_race(r), results_rider(r, slot, r.over), buf, (size_t)size);
}

void race_series_record(RaceSession &r) {
    SeriesList *l = r.series;
    if (!l || l->active_series < 0 || l->active_series >= l->count || l->active_event < 0) return;
    const StandingsEntry *order = r.over ? r.final_standings : r.standings;
    int count = r.over ? r.final_count : r.standings_count;
    SeriesFinisher fin[RACE_SLOTS];
    for (int i = 0; i < count; i++) {
        int s = order[i].slot;
        RaceRider &rd = r.riders[s];
        fin[i].local = rd.kind == LocalRider;
        fin[i].number = rd.number;
        // In an unfinished race the player keeps a place only for a clean finish.
        fin[i].counts = r.over || (rider_finished(r, s) && race_cut_penalty(r, s) == 0);
    }
    if (series_record_race(*l->series[l->active_series], l->active_event, fin, count)) {
        l->active_series = -1;
        l->active_event = -1;
    }
}

bool race_series_start_event(RaceSession &r, int series, bool practice, const RaceSetup &base,
                             std::mt19937 &rng) {
    SeriesList *l = r.series;
    if (!l || series < 0 || series >= l->count) return false;
    PointsSeries &s = *l->series[series];
    int grid[SERIES_GRID];
    if (!series_next_grid(s, grid)) return false;
    const SeriesEvent &e = s.events[s.completed];
    RaceSetup a = base;
    a.grid = grid;
    a.time_limit = e.minutes * 60 * TICKS_PER_SECOND;
    a.laps = e.laps;
    a.skill = s.skill;
    char folder[TRACK_FOLDER_SIZE];
    const char *loaded = r.track && r.track->loaded ? strrchr(r.track->folder, '/') : nullptr;
    loaded = loaded ? loaded + 1 : (r.track && r.track->loaded ? r.track->folder : nullptr);
    if (!(loaded && strcmp(loaded, e.track_name) == 0)) {
        snprintf(folder, sizeof folder, "tracks/%s", e.track_name);
        a.track = folder;
    } else {
        a.track = nullptr;
    }
    if (!race_setup(r, a, rng)) return false;
    if (!practice) {
        l->active_series = series;
        l->active_event = s.completed;
    }
    return true;
}
