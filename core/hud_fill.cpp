// Sections:
//   [timing]   lap times and gaps from the passing ticks
//   [fill]     the riding HUD, the results table, the general lines
#include "core/hud_fill.h"

#include "core/config.h"
#include "core/game.h"
#include "core/net_link.h"
#include "core/race_link.h"
#include "bike/setup.h"
#include "files/log.h"
#include "files/toolkit.h"
#include "track/track.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------
// [timing]
// ---------------------------------------------------------------------------
namespace {

// The passing tick at a sequence position, -1 when not passed.
int passing_tick(const GateProgress &p, int position) {
    // A position counts only below both tick_count and gates_passed, so a gate the rider has not
    // yet reached reads -1 even where the array has room for it.
    if (position < 0 || position >= p.tick_count || position >= p.gates_passed) return -1;
    return p.passing_ticks[position];
}

// The sequence position that ends lap k (1-based).
int lap_end(const GateTables &t, int lap) { return t.first_lap_count - 1 + (lap - 1) * t.normal_lap_count; }

// Ticks times STEP_SECONDS times 1000, truncated toward zero; zero or negative tick counts give 0,
// so a missing lap and an untimed value show alike.
int ms_of_ticks(int ticks) { return ticks > 0 ? (int)(ticks * STEP_SECONDS * 1000) : 0; }

// Both lap counts must be positive: hud_lapping_text divides by normal_lap_count, and lap_end
// needs both to place lap boundaries.
bool timed(const RaceSession &r) {
    return r.track && r.track->gates.first_lap_count > 0 && r.track->gates.normal_lap_count > 0;
}

}  // namespace

// With first_lap_count 5 and normal_lap_count 4, lap 1 ends at sequence position 4, lap 2 at 8 and
// lap 3 at 12; lap 3's time is the passing tick at 12 minus the one at 8.
int hud_lap_ticks(const RaceSession &r, int slot, int lap) {
    if (!timed(r) || slot < 0 || slot >= RACE_SLOTS || lap < 1) return 0;
    const GateTables &t = r.track->gates;
    const GateProgress &p = r.riders[slot].progress;
    int end = passing_tick(p, lap_end(t, lap));
    // Lap 1 is measured from the session's start tick rather than from a gate, so it includes the
    // start.
    int begin = lap == 1 ? r.start_tick : passing_tick(p, lap_end(t, lap - 1));
    if (end < 0 || begin < 0) return 0;
    return end - begin;
}

// The leader (i 0) is compared with the rider behind it, everyone else with the rider directly
// ahead.
float hud_gap_seconds(const RaceSession &r, int i) {
    if (r.standings_count < 2 || i < 0 || i >= r.standings_count) return 0;
    const StandingsEntry &v = r.standings[i];
    const StandingsEntry &o = r.standings[i == 0 ? 1 : i - 1];
    int a, b;
    // On the same gate count each entry's own tick is compared; otherwise both riders are compared
    // at the last gate the one behind has passed.
    if (v.gates_passed == o.gates_passed) {
        a = v.tick;
        b = o.tick;
    } else {
        // For example, with 7 and 9 gates passed, at is 6 and both riders' passing ticks at
        // position 6 are compared.
        int at = (v.gates_passed < o.gates_passed ? v.gates_passed : o.gates_passed) - 1;
        a = passing_tick(r.riders[v.slot].progress, at);
        b = passing_tick(r.riders[o.slot].progress, at);
    }
    // This catches the -1 from passing_tick as well as a zero tick.
    if (a < 1 || b < 1) return 0;
    // For the leader o passed later, so b - a is positive; for anyone else o passed earlier, so
    // the result is negative.
    return (float)((b - a) * STEP_SECONDS);
}

// ---------------------------------------------------------------------------
// [fill]
// ---------------------------------------------------------------------------
namespace {

// Best lap of laps 2 .. L (the earlier wins a tie); lap 1 is never used.
void best_lap(const RaceSession &r, int slot, int laps, int *ticks, int *number) {
    *ticks = 0;
    *number = 0;
    for (int k = 2; k <= laps; k++) {
        int t = hud_lap_ticks(r, slot, k);
        // A zero t is a lap hud_lap_ticks could not time and is skipped; a zero *ticks lets the
        // first timed lap in.
        if (t > 0 && (*ticks == 0 || t < *ticks)) {
            *ticks = t;
            *number = k;
        }
    }
}

}  // namespace

void hud_lapping_text(const RaceSession &r, int i, char *out, int size) {
    // Cleared first so every early return leaves an empty string; size must be at least 1.
    out[0] = 0;
    // The leader (i 0) is never about to be lapped.
    if (!timed(r) || r.standings_count < 2 || i <= 0 || i >= r.standings_count) return;
    const GateTables &t = r.track->gates;
    const int n = t.first_lap_count, m = t.normal_lap_count;
    const StandingsEntry &v = r.standings[i];
    const int f = v.gates_passed;
    // The rider at i must have finished lap 1, which ends at position n - 1, before same-gate
    // positions line up a whole lap apart.
    if (f < n) return;
    size_t len = 0;
    for (int k = 0; k < i; k++) {
        const StandingsEntry &o = r.standings[k];
        int e = o.gates_passed;
        if (e <= f) continue;
        // q is the gate o last passed, moved back by whole laps until it falls below f. For
        // example, with m 10, f 23 and e 31: (31-23-1)/10+1 = 1, so q = 30 - 10 = 20, a gate v
        // passed.
        int q = e - 1 - m * ((e - f - 1) / m + 1);
        int c = passing_tick(r.riders[v.slot].progress, q);
        if (c < 0 || o.tick < c || (v.tick - c) * STEP_SECONDS > 15) continue;
        double d = (o.tick - c) * STEP_SECONDS;
        if (d <= 0 || d > 3) continue;
        // Each entry is short because d is at most 3, so a 40-byte margin guarantees the whole
        // entry fits; the loop stops once less room than that remains.
        if (len + 40 > (size_t)size - 1) break;
        int w = std::snprintf(out + len, (size_t)size - len, " %.5s (%.1f) ", r.riders[o.slot].number, d);
        // A negative return (an encoding failure) adds nothing to len.
        if (w > 0) len += (size_t)w;
    }
}

namespace {

// The listed display name of a track folder, named in full
// ("tracks/rabbithill") or by its last part; the folder when not listed.
const char *track_display_name(const GameRun &g, const char *folder) {
    // A match is accepted either by the same pointer or by equal text; a null result skips the
    // loop and the folder is returned.
    const char *listed = track_list_find(g.tracks, folder);
    for (int k = 0; listed && k < g.tracks.count; k++)
        if (g.tracks.folders[k] == listed || std::strcmp(g.tracks.folders[k], listed) == 0) return g.tracks.names[k];
    return folder;
}

void fill_riding(HudFrame &h, const GameRun &g, const GameRace &gr) {
    const RaceSession &r = gr.race;
    int v = g.viewed_slot;
    // Nothing is drawn for the rider when no slot is being viewed.
    if (v == NO_SLOT || v < 0 || v >= RACE_SLOTS) return;
    const RaceRider &rider = r.riders[v];
    const RenderFrame &f = gr.render_frame;
    const RenderRider *pose = nullptr;
    // If several render riders share the slot, the last one wins.
    for (int k = 0; k < f.rider_count; k++)
        if (f.riders[k].slot == v) pose = &f.riders[k];
    // Bike readouts need both a bike and a pose in this render frame; otherwise rpm, gear and lean
    // keep the zeros from hud_fill's memset.
    h.has_bike = rider.bike && pose;
    if (h.has_bike) {
        h.rpm = pose->pose.engine_rpm;
        h.gear = pose->pose.gear;
        // The ground's upward normal in the frame body's own axes.
        const float *p = pose->pose.position[PoseFrame];
        const float *m = pose->pose.rotation[PoseFrame];
        if (r.track) {
            TerrainVec n = terrain_normal(r.track->terrain, p[0], p[2]);
            // bx and by are the x and y of the transposed rotation applied to the normal. On flat
            // ground, upright, the normal lies along body +y and the lean is 0; a normal lying
            // wholly along body +x gives π/2.
            float bx = m[0] * n.x + m[3] * n.y + m[6] * n.z;
            float by = m[1] * n.x + m[4] * n.y + m[7] * n.z;
            h.lean = std::atan2(bx, by);
        }
    }
    h.lean_indicator = setup_choice(rider_setup(), SETUP_LEAN_INDICATOR) != 0;
    std::snprintf(h.number, sizeof h.number, "%s", rider.number);
    h.practice = r.practice;
    // If the viewed slot is missing from the standings, at stays 0 and the position shows as 1.
    int at = 0;
    for (int i = 0; i < r.standings_count; i++)
        if (r.standings[i].slot == v) at = i;
    h.position = at + 1;
    int laps = race_laps(r, v);
    // The lap shown is the one being ridden, one past race_laps.
    h.lap = laps + 1;
    h.gap_s = hud_gap_seconds(r, at);
    // Practice takes its last and best laps from the session; a race works them out from the
    // passing ticks.
    if (r.practice) {
        h.last_ms = ms_of_ticks(r.last_lap);
        h.best_ms = ms_of_ticks(r.best_lap);
    } else {
        int best, number;
        best_lap(r, v, laps, &best, &number);
        // Last lap needs at least two laps, so lap 1, which runs from the start tick, never shows
        // as last either.
        h.last_ms = laps >= 2 ? ms_of_ticks(hud_lap_ticks(r, v, laps)) : 0;
        h.best_ms = ms_of_ticks(best);
    }
    hud_lapping_text(r, at, h.lapping, sizeof h.lapping);
    if (rider.kind == ReplayedRider && rider.name[0]) std::snprintf(h.replay_name, sizeof h.replay_name, "%s", rider.name);
    // The start banner: three seconds from set-up, fading in the third.
    double t = r.tick * STEP_SECONDS;
    if (t < 3 && r.track) {
        // At t 0 this clamps 3 to 1; at t 2.5 it is 0.5; at 3 s the banner stops.
        h.banner_alpha = (float)clampd(3 - t, 0, 1);
        const SeriesList *s = r.series;
        if (s && s->active_series >= 0 && s->active_event >= 0 && s->active_series < s->count) {
            std::snprintf(h.banner[0], HUD_TEXT, "%.127s", s->series[s->active_series]->events[s->active_event].name);
        } else {
            std::snprintf(h.banner[0], HUD_TEXT, "%.127s", track_display_name(g, r.track_name));
            // time_limit is in ticks; adding 0.5 before the floor rounds to the nearest minute, so
            // 89 s gives 1 and 90 s gives 2.
            int minutes = (int)std::floor(r.time_limit * STEP_SECONDS / 60 + 0.5);
            // A zero time limit shows laps only, zero laps shows minutes only, and both set shows
            // both.
            if (r.time_limit == 0) std::snprintf(h.banner[1], HUD_TEXT, "%d laps", r.laps);
            else if (r.laps == 0) std::snprintf(h.banner[1], HUD_TEXT, "%d minutes", minutes);
            else std::snprintf(h.banner[1], HUD_TEXT, "%d minutes + %d laps", minutes, r.laps);
        }
    }
}

// The track map: every rider with a bike, the standings' shades, the
// viewed rider's arrow along its frame's forward (-z) direction.
void fill_map(HudFrame &h, const GameRun &g, const GameRace &gr) {
    const RaceSession &r = gr.race;
    // A positive extent is required because positions are divided by it.
    if (!r.track || !r.track->map_texture || r.track->terrain.extent <= 0) return;
    h.map = true;
    std::snprintf(h.map_texture, sizeof h.map_texture, "%s", r.track->map_texture);
    const RenderFrame &f = gr.render_frame;
    const float extent = r.track->terrain.extent;
    // Riders beyond HUD_MAP_RIDERS are dropped.
    for (int k = 0; k < f.rider_count && h.map_count < HUD_MAP_RIDERS; k++) {
        const RenderRider &rr = f.riders[k];
        const float *p = rr.pose.position[PoseFrame];
        HudMapRider &m = h.map_riders[h.map_count++];
        m.u = p[0] / extent;
        m.v = p[2] / extent;
        // Shade 2 marks a finished rider, 1 the unfinished standings leader, 0 everyone else.
        m.shade = rr.slot >= 0 && rr.slot < RACE_SLOTS && r.riders[rr.slot].progress.finished ? 2 : 0;
        if (r.standings_count > 0 && r.standings[0].slot == rr.slot && m.shade == 0) m.shade = 1;
        if (rr.slot == g.viewed_slot) {
            const float *m9 = rr.pose.rotation[PoseFrame];
            // The x and z of the body's -z axis are projected onto the ground plane and
            // normalised; if that axis points straight up or down the length is 0 and the arrow
            // stays zeroed.
            float fu = -m9[2], fv = -m9[8];
            float len = std::sqrt(fu * fu + fv * fv);
            if (len > 0) {
                h.map_arrow[0] = m.u;
                h.map_arrow[1] = m.v;
                h.map_arrow[2] = fu / len;
                h.map_arrow[3] = fv / len;
            }
        }
    }
}

void fill_results(HudFrame &h, const GameRun &g, const RaceSession &r) {
    const StandingsEntry *list = r.over ? r.final_standings : r.standings;
    int count = r.over ? r.final_count : r.standings_count;
    // The table appears only once the first listed rider has finished.
    if (count <= 0 || !r.riders[list[0].slot].progress.finished) return;
    h.results = true;
    h.race_over = r.over;
    for (int i = 0; i < count && h.row_count < HUD_ROWS; i++) {
        int slot = list[i].slot;
        // Before the race is over, unfinished riders are skipped but still take up their position
        // numbers.
        if (!r.over && !r.riders[slot].progress.finished) continue;
        HudRow &row = h.rows[h.row_count++];
        row.position = i + 1;
        std::snprintf(row.number, sizeof row.number, "%s", r.riders[slot].number);
        row.laps = race_laps(r, slot);
        const StandingsEntry &o = list[i == 0 ? (count > 1 ? 1 : 0) : i - 1];
        // For example, if the rider ahead finished at tick 1000 and this one at 1150, gap is -150
        // and gap_s is 150 ticks in seconds. A gap of 1 or more gives 0.
        int gap = (o.tick < 1 || list[i].tick < 1) ? 0 : o.tick - list[i].tick;
        row.gap_s = i == 0 || gap >= 1 ? 0.0f : (float)(-gap * STEP_SECONDS);
        int best, number;
        best_lap(r, slot, row.laps, &best, &number);
        row.best_ms = ms_of_ticks(best);
        row.best_lap = number;
        row.viewed = slot == g.viewed_slot;
    }
    if (r.over && count > 0) {
        h.total_ms = ms_of_ticks(list[0].tick - r.start_tick);
        for (int i = 0; i < count && h.penalty_count < HUD_PENALTIES; i++) {
            const RaceRider &rr = r.riders[list[i].slot];
            // actual is the tick of the last gate passed; a final_tick beyond it is added penalty
            // time, and the difference is what the line reports.
            int actual = passing_tick(rr.progress, rr.progress.gates_passed - 1);
            if (rr.progress.gates_passed < 1 || rr.final_tick <= actual) continue;
            // Laps taken away are the laps completed by gates minus the laps the race credits.
            int removed = laps_completed(r.track->gates, rr.progress) - race_laps(r, list[i].slot);
            char laps_text[32] = "";
            if (removed > 0) std::snprintf(laps_text, sizeof laps_text, "%d %s ", removed, removed == 1 ? "lap" : "laps");
            std::snprintf(h.penalties[h.penalty_count++], HUD_TEXT, "%3s penalized %s%.2f seconds for cutting track",
                          rr.number, laps_text, (rr.final_tick - actual) * STEP_SECONDS);
        }
    }
}

}  // namespace

void hud_ticker_fill(HudFrame &h, const RaceSession &r) {
    h.ticker = true;
    h.ticker_count = 0;
    for (int i = 0; i < r.standings_count && h.ticker_count < HUD_TICKER; i++) {
        const RaceRider &rider = r.riders[r.standings[i].slot];
        HudTickerCell &c = h.ticker_cells[h.ticker_count++];
        // The position, the number padded to 3 and the name capped at HUD_TICKER_NAME - 1
        // characters.
        std::snprintf(c.line, sizeof c.line, "%d %3s %.*s", i + 1, rider.number, HUD_TICKER_NAME - 1, rider.name);
        c.gap[0] = 0;
        // The leader's gap cell stays empty.
        if (i > 0) std::snprintf(c.gap, sizeof c.gap, "%7.3f", (double)hud_gap_seconds(r, i));
    }
    // Smoothly along, one cell every two seconds of the race clock, round
    // and round the order.
    double cells = r.tick * STEP_SECONDS / HUD_TICKER_SECONDS;
    // fmod wraps the scroll: at 13 s with 2 s per cell, cells is 6.5, and with 5 cells the offset
    // is 1.5.
    h.ticker_offset = h.ticker_count > 0 ? (float)std::fmod(cells, (double)h.ticker_count) : 0.0f;
    int leader = 0;  // laps the leader has completed
    if (timed(r) && r.standings_count > 0) {
        const GateTables &t = r.track->gates;
        leader = laps_completed(r.standings[0].gates_passed, t.first_lap_count, t.normal_lap_count);
    }
    h.lap_box_lap = leader + 1;
    // With 5 laps, a leader with 4 laps done is on lap 5 and gets LAST; with 5 done it is on lap 6
    // and gets FINISHED.
    h.lap_box = h.lap_box_lap > r.laps ? LAP_BOX_FINISHED : h.lap_box_lap == r.laps ? LAP_BOX_LAST : LAP_BOX_NORMAL;
}

void hud_fill(HudFrame &h, GameRun &g, const GameRace &gr, const GameNet *net) {
    // Every flag, count and string starts out zero or empty; the fill functions only set what
    // applies.
    std::memset(&h, 0, sizeof h);
    const RaceSession &r = gr.race;
    h.riding = g.view_mode == RiderView || g.view_mode == OrbitView;
    if (g.track_loaded && gr.ready) {
        if (h.riding) {
            fill_riding(h, g, gr);
            fill_map(h, g, gr);
        }
        fill_results(h, g, r);
        // A track camera, neither the free one nor the keyframes: the
        // television graphics.
        const bool keyed = gr.cameras_ready && gr.cameras.keycam && gr.cameras.key_count > 0;
        const int cameras = r.track && r.track->loaded ? r.track->scenery.camera_count : 0;
        // The ticker appears only on a valid fixed track camera while no keyframed camera is
        // driving the view.
        if (g.view_mode == TrackCameraView && !keyed && g.track_camera >= 0 && g.track_camera < cameras)
            hud_ticker_fill(h, r);
    }
    const Config *c = g.config;
    h.draw_fps = c && c->draw_fps;
    h.draw_time = c && c->draw_time;
    h.draw_ping = c && c->draw_ping;
    // The frame rate shown is that of the slowest advance: 0.025 s gives 40.
    h.fps = g.longest_advance > 0 ? (int)(1.0 / g.longest_advance) : 0;
    // The extremes are reset, so each fill covers only the frames since the previous one; the
    // shortest restarts at 1.0, as in game_init.
    g.longest_advance = 0;
    g.shortest_advance = 1.0;
    h.clock_ms = gr.ready ? ms_of_ticks(r.tick - r.start_tick) : 0;
    if (net && net->client.ready && g.online) {
        const ClientSession &c = net->client.session;
        if (c.slot >= 0 && c.slot < RIDER_SLOTS) {
            h.ping_known = true;
            // lag is in ticks; the offset is positive when the local tick trails the estimated
            // server tick.
            h.ping_ms = (int)(c.lag[c.slot] * STEP_SECONDS * 1000);
            h.offset_ms = (int)((c.server_tick_estimate - r.tick) * STEP_SECONDS * 1000);
        }
    }
    h.message_lines = message_ring().shown;
}
