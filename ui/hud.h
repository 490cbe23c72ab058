// What the HUD shows in one drawn frame, as a plain record: the game fills
// it from the race, the viewed bike and the settings (core/hud_fill.h), the
// drawing reads nothing else (render/gl_hud.h).
#pragma once

constexpr int HUD_ROWS = 40;          // results table rows shown
constexpr int HUD_TEXT = 128;         // bytes of one HUD text
constexpr int HUD_PENALTIES = 8;      // penalty lines under the final results
constexpr int HUD_LAPPING = 512;      // bytes of the "about to lap you" band
constexpr int HUD_MAP_RIDERS = 160;   // riders marked on the track map
constexpr int HUD_STATS = 6;          // drawing counts of the render statistics
constexpr int HUD_TICKER = 160;       // riders in the track camera's ticker
constexpr int HUD_TICKER_NAME = 24;   // bytes of a ticker name, terminator included
constexpr float HUD_TICKER_CELL = 21.5f;     // text lines across one ticker cell
constexpr float HUD_TICKER_SECONDS = 2.0f;   // seconds for the ticker to move one cell

// The render statistics' lines, in order.
enum HudStat { STAT_GROUND, STAT_MODEL, STAT_BILLBOARDS, STAT_DECALS, STAT_TEXTURES, STAT_SHADERS };

struct HudRow {
    int position;                     // 1-based
    char number[4];
    int laps;
    float gap_s;                      // 0 for the first row, else the deficit (negative)
    int best_ms;                      // best lap, ms; 0 none
    int best_lap;                     // its number, 0 none
    bool viewed;                      // the viewed rider's row
};

// One rider's cell of the ticker: the running order's position, number
// and name, and the gap to the rider ahead ("" for the leader).
struct HudTickerCell {
    char line[48];                    // "%d %3s %s"
    char gap[16];                     // "%7.3f" seconds, negative behind
};

// The lap box beside the ticker.
enum HudLapBox { LAP_BOX_NORMAL, LAP_BOX_LAST, LAP_BOX_FINISHED };

struct HudMapRider {
    float u, v;                       // position on the map, 0..1 of its side
    int shade;                        // 0 plain (white), 1 leader (green), 2 finished (grey)
};

struct HudFrame {
    // riding HUD
    bool riding;                      // a view of a bike: draw the riding HUD
    bool has_bike;                    // tachometer, gear and pitboard
    float rpm;
    int gear;                         // 0 = first
    char number[4];                   // viewed rider's number
    bool practice;
    int lap;                          // laps completed + 1
    int position;                     // 1-based standing
    float gap_s;                      // + ahead of the next rider, - behind the one ahead
    int last_ms, best_ms;             // lap times, 0 none
    bool lean_indicator;
    float lean;                       // rad, the bike's lean against the ground; + right
    char lapping[HUD_LAPPING];        // riders about to lap the viewed one, "" none
    char replay_name[HUD_TEXT];       // a replayed rider's name, "" none
    float banner_alpha;               // start banner, 0 hidden
    char banner[2][HUD_TEXT];         // its lines, the second may be ""
    bool map;                         // the track has a map picture (drawn by name below)
    char map_texture[HUD_TEXT];
    int map_count;
    HudMapRider map_riders[HUD_MAP_RIDERS]; // the standings' riders, last first
    float map_arrow[4];               // viewed rider: u, v, forward direction (du, dv); [2..3] 0 none
    // track camera
    bool ticker;                      // a track camera is the view: the ticker and the lap box
    int ticker_count;                 // 0..HUD_TICKER cells, the running order
    HudTickerCell ticker_cells[HUD_TICKER];
    float ticker_offset;              // cells scrolled off the left edge, 0..ticker_count
    int lap_box_lap;                  // the leader's lap
    HudLapBox lap_box;                // white, yellow on the last lap, chequered once past it
    // general HUD
    bool results;                     // the results table is shown
    bool race_over;                   // "Final Results"
    int row_count;                    // 0..HUD_ROWS
    HudRow rows[HUD_ROWS];
    int total_ms;                     // race time once over
    int penalty_count;                // 0..HUD_PENALTIES
    char penalties[HUD_PENALTIES][HUD_TEXT];
    bool draw_fps, draw_time, draw_ping;
    int fps;
    int clock_ms;                     // race clock
    bool ping_known;                  // online with a race slot
    int ping_ms, offset_ms;
    int message_lines;                // newest message lines shown
    bool render_stats;                // the drawing counts below are shown
    int stat_now[HUD_STATS];          // this frame's counts, HudStat order
    int stat_max[HUD_STATS];          // their maxima since the display was switched on
};
