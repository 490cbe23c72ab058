// Points series: parsing, standings file, scoring, next grid.
//
// Sections: text items, parsing, standings file, scoring, recording a race,
// the next grid, the series list.
#include "race/series.h"

#include "files/files.h"
#include "files/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Text items: a double-quoted string (no quote inside) or one blank-delimited
// word. Both are cut to the caller's buffer.
// ---------------------------------------------------------------------------
static bool series_read_text(FileHandle *f, char *out, int size) {
    char word[SERIES_TEXT_MAX];
    // Skips leading white space so the peeked character is the first of the item; end of file
    // there means there is no item.
    file_scanf(f, " ");
    int c = file_peekc(f);
    if (c < 0) return false;
    if (c == '"') {
        file_getc(f);
        int n = 0;
        for (;;) {
            c = file_getc(f);
            if (c < 0) return false; // no closing quote
            if (c == '"') break;
            // Characters past 1023 are still consumed up to the closing quote but dropped, so the
            // file stays positioned at the next item.
            if (n < SERIES_TEXT_MAX - 1) word[n++] = (char)c;
        }
        word[n] = 0;
    } else if (file_scanf(f, "%1023s", word) != 1) {
        return false;
    }
    // The result is cut again to the caller's size, e.g. a 200-character name copied into a
    // 128-byte field keeps 127 characters.
    snprintf(out, size, "%s", word);
    return true;
}

static int series_skill_of(const char *word) {
    if (strcmp(word, "Novice") == 0) return 0;
    if (strcmp(word, "Amateur") == 0) return 1;
    // Any word other than the two named ones, including a misspelt one, gives skill 2.
    return 2;
}

// ---------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------
bool series_parse(FileHandle *f, const char *const *tracks, int track_count, PointsSeries &s) {
    // Zeroing leaves completed at 0, so a series without a standings file starts with no events
    // done.
    memset(&s, 0, sizeof s);
    char word[SERIES_TEXT_MAX];
    if (!series_read_text(f, s.name, sizeof s.name)) return false;
    int n = 0;
    // File layout from here: the entrant count and skill word, the robots' rider numbers, the
    // event count, then for each event its name, track, minutes and laps, and 40 moto and 40 round
    // point values.
    if (file_scanf(f, "%d %1023s", &n, word) != 2) return false;
    // The player takes one more place than the robots; a grid has 160.
    if (n < 0 || n > SERIES_ENTRANTS_MAX) return false;
    s.entrant_count = n;
    s.skill = series_skill_of(word);
    for (int i = 0; i < n; i++)
        if (file_scanf(f, "%d", &s.entrants[i]) != 1) return false;
    int e = 0;
    if (file_scanf(f, "%d", &e) != 1 || e < 1 || e > SERIES_EVENTS_MAX) return false;
    s.event_count = e;
    for (int k = 0; k < e; k++) {
        SeriesEvent &ev = s.events[k];
        if (!series_read_text(f, ev.name, sizeof ev.name)) return false;
        if (!series_read_text(f, word, sizeof word)) return false;
        // A series names a track by its folder or the folder's last part.
        ev.track = -1;
        // An exact match anywhere in the list wins over a last-part match. Among last-part matches
        // the first entry is taken, so with "tracks/a/mx" and "tracks/b/mx" a series naming "mx"
        // gets the earlier one.
        for (int t = 0; t < track_count && ev.track < 0; t++)
            if (strcmp(tracks[t], word) == 0) ev.track = t;
        for (int t = 0; t < track_count && ev.track < 0; t++) {
            const char *slash = strrchr(tracks[t], '/');
            if (slash && strcmp(slash + 1, word) == 0) ev.track = t;
        }
        if (ev.track < 0) return false; // the event's track is not installed
        // track_name keeps the word as written in the series file, not the matched list entry, cut
        // to 63 characters.
        snprintf(ev.track_name, sizeof ev.track_name, "%.63s", word);
        if (file_scanf(f, "%d %d", &ev.minutes, &ev.laps) != 2) return false;
        if (ev.minutes < 0 || ev.laps < 0) return false;
        for (int i = 0; i < SERIES_POINTS; i++)
            if (file_scanf(f, "%d", &ev.moto_points[i]) != 1) return false;
        for (int i = 0; i < SERIES_POINTS; i++)
            if (file_scanf(f, "%d", &ev.round_points[i]) != 1) return false;
        // Every entrant and the player start at position n, one past the robots, which is the
        // value series_record_race also gives anyone it does not match.
        for (int i = 0; i <= n; i++) ev.results[i] = n;
    }
    return true;
}

// Parses the series at a name or path; false when it does not open or parse.
static bool series_parse_file(const char *name, const char *const *tracks, int track_count, PointsSeries &s) {
    FileHandle *f = file_open(name, "rb");
    if (!f) return false;
    bool ok = series_parse(f, tracks, track_count, s);
    file_close(f);
    return ok;
}

bool series_load(const char *file, const char *const *tracks, int track_count, PointsSeries &s) {
    char name[FILE_PATH_MAX];
    // The series is looked up under "@" plus its file name, the same form used for its standings
    // file below.
    snprintf(name, sizeof name, "@%s", file);
    // The home folder's copy overrides the stock one; a copy there that
    // cannot be read must not hide the stock series, so it is passed over
    // with a word and the data folders are searched after it.
    char home[FILE_PATH_MAX];
    bool in_home = false;
    // A home copy counts only if it exists: opening it is just a probe, and the handle is closed
    // at once so series_parse_file can reopen it.
    if (file_home_path(name, home, sizeof home)) {
        FileHandle *f = file_open(home, "rb");
        in_home = f != nullptr;
        if (f) file_close(f);
    }
    bool ok = false;
    if (in_home) {
        ok = series_parse_file(home, tracks, track_count, s);
        if (!ok) {
            message_printf("Series %.200s in the home folder can't be read (damaged, or a track of it is missing): "
                           "not used", file);
            log_printf("Series %s is damaged (or names a track not installed): not used\n", home);
            // Folders are tried from index 1 upward until one parses; a path too long for the
            // buffer is skipped rather than tried cut short.
            for (int k = 1; file_folder(k) && !ok; k++) {
                char path[FILE_PATH_MAX];
                if (snprintf(path, sizeof path, "%s%s", file_folder(k), file) < (int)sizeof path)
                    ok = series_parse_file(path, tracks, track_count, s);
            }
        }
    } else {
        ok = series_parse_file(name, tracks, track_count, s);
    }
    if (!ok) return false;
    // file and standings are set only after a successful parse, because series_parse zeroes the
    // whole struct.
    snprintf(s.file, sizeof s.file, "%s", file);
    snprintf(s.standings, sizeof s.standings, "@%s_standings", file);
    FileHandle *f = file_open(s.standings, "rb");
    if (f) {
        series_read_standings(f, s);
        file_close(f);
    }
    // Scoring runs here too, so a series with no standings file still has its totals and round
    // fields set.
    series_score(s);
    return true;
}

// ---------------------------------------------------------------------------
// Standings file: one line per completed event, the 1-based position of
// every entrant and then of the player.
// ---------------------------------------------------------------------------
void series_read_standings(FileHandle *f, PointsSeries &s) {
    int n = s.entrant_count;
    s.completed = 0;
    char line[4096];
    // Lines beyond event_count are ignored, and each complete line fills the next event in order.
    while (s.completed < s.event_count && file_gets(f, line, sizeof line)) {
        SeriesEvent &ev = s.events[s.completed];
        int got[SERIES_ENTRANTS_MAX + 1];
        const char *p = line;
        int k = 0;
        // Reads n+1 numbers: the n robots in series order, then the player; any further numbers on
        // the line are ignored.
        for (; k <= n; k++) {
            char *end;
            long v = strtol(p, &end, 10);
            if (end == p) break;
            // 1-based positions become 0-based and out-of-range ones are clamped. With n = 5, a 3
            // becomes 2, a 9 becomes 5 (not placed), and a 0 or a negative value becomes 0.
            got[k] = v < 1 ? 0 : v > n + 1 ? n : (int)v - 1;
            p = end;
        }
        // Events before a short line stay completed; the line's event and all later ones keep
        // their parsed values.
        if (k <= n) break; // an incomplete line ends the record
        memcpy(ev.results, got, sizeof(int) * (n + 1));
        s.completed++;
    }
    series_score(s);
}

bool series_write_standings(const PointsSeries &s) {
    FileHandle *f = file_open(s.standings, "wb");
    if (!f) {
        log_printf("Can't write %s\n", s.standings);
        return false;
    }
    for (int e = 0; e < s.completed; e++) {
        // Positions are written 1-based, each followed by a space, which is the form
        // series_read_standings reads back.
        for (int i = 0; i <= s.entrant_count; i++) file_printf(f, "%d ", s.events[e].results[i] + 1);
        file_puts(f, "\n");
    }
    file_close(f);
    return true;
}

// ---------------------------------------------------------------------------
// Scoring: moto points accumulate until a round-closing event ranks the
// entrants; every rank earns its round points and the next round starts level.
// Positions and ranks past the 40 of the tables earn nothing.
// ---------------------------------------------------------------------------
static int series_points_at(const int *table, int index) {
    // Indices outside the 40-entry tables earn nothing, including the unplaced position n when n
    // is 40 or more.
    return index >= 0 && index < SERIES_POINTS ? table[index] : 0;
}

void series_score(PointsSeries &s) {
    int n = s.entrant_count;
    // running holds each entrant's moto points since the last round-closing event.
    long running[SERIES_ENTRANTS_MAX + 1] = {};
    for (int i = 0; i <= n; i++) s.totals[i] = 0;
    for (int e = 0; e < s.completed; e++) {
        SeriesEvent &ev = s.events[e];
        for (int i = 0; i <= n; i++) running[i] += series_points_at(ev.moto_points, ev.results[i]);
        // A zero first round point marks an event that closes no round. Its ranks are -1 and its
        // scores 0, and its moto points carry into the next event's running total. Moto points
        // from events after the last completed closing event reach no total until that round
        // closes.
        if (ev.round_points[0] == 0) {
            for (int i = 0; i <= n; i++) ev.round_ranks[i] = -1, ev.round_scores[i] = 0;
            continue;
        }
        // Each pass ranks one entrant: the highest running total not yet ranked. Ties go to the
        // better position in this closing event, e.g. of two entrants on 47 points who finished
        // 3rd and 1st here, the one who finished 1st ranks first.
        for (int rank = 0; rank <= n; rank++) {
            int best = -1;
            for (int i = 0; i <= n; i++) {
                if (running[i] <= -1000000) continue;
                if (best < 0 || running[i] > running[best] ||
                    (running[i] == running[best] && ev.results[i] < ev.results[best]))
                    best = i;
            }
            if (best < 0) break;
            ev.round_ranks[best] = rank;
            ev.round_scores[best] = series_points_at(ev.round_points, rank);
            s.totals[best] += ev.round_scores[best];
            // The sentinel marks a ranked entrant so later passes skip it.
            running[best] = -1000000;
        }
        // The next round starts from zero for everyone.
        for (int i = 0; i <= n; i++) running[i] = 0;
    }
}

void series_round_text(const PointsSeries &s, int event, int entrant, char *buf, int size) {
    const SeriesEvent &ev = s.events[event];
    // "-" for events that close no round or are not completed yet.
    if (ev.round_points[0] == 0 || event >= s.completed) {
        snprintf(buf, size, "-");
        return;
    }
    // first walks back to the event just after the previous closing one, which is the first event
    // of this round.
    int first = event;
    while (first > 0 && s.events[first - 1].round_points[0] == 0) first--;
    int len = snprintf(buf, size, "%d (", ev.round_scores[entrant]);
    // A one-event round shows its rank. A longer round lists each event's 1-based position, e.g.
    // 25 points from places 3, 1 and 2 give "25 (3-1-2)".
    if (first == event) {
        // When the text has been cut, len can pass size; the guard then gives snprintf zero room.
        len += snprintf(buf + len, size > len ? size - len : 0, "%d", ev.round_ranks[entrant] + 1);
    } else {
        for (int e = first; e <= event; e++)
            len += snprintf(buf + len, size > len ? size - len : 0, e == first ? "%d" : "-%d",
                            s.events[e].results[entrant] + 1);
    }
    snprintf(buf + len, size > len ? size - len : 0, ")");
}

// ---------------------------------------------------------------------------
// Recording a race
// ---------------------------------------------------------------------------
bool series_record_race(PointsSeries &s, int event, const SeriesFinisher *order, int count) {
    // Only the next uncompleted event can be recorded, so results are filled strictly in event
    // order and a second call for the same race does nothing.
    if (event != s.completed || event >= s.event_count) return false;
    int n = s.entrant_count;
    SeriesEvent &ev = s.events[event];
    for (int i = 0; i <= n; i++) ev.results[i] = n;
    bool placed[SERIES_ENTRANTS_MAX + 1] = {};
    int position = 0;
    for (int r = 0; r < count; r++) {
        const SeriesFinisher &fin = order[r];
        // The player is placed at most once, and only when counts is set. Otherwise the player
        // takes no position and the following finishers move up.
        if (fin.local) {
            if (fin.counts && !placed[n]) {
                ev.results[n] = position++;
                placed[n] = true;
            }
            continue;
        }
        // Robots are matched by comparing their rider number as text with the finisher's number; a
        // repeated number goes to the next unplaced robot that has it.
        if (!fin.number) continue;
        for (int i = 0; i < n; i++) {
            char text[16];
            snprintf(text, sizeof text, "%d", s.entrants[i]);
            if (!placed[i] && strcmp(text, fin.number) == 0) {
                ev.results[i] = position++;
                placed[i] = true;
                break;
            }
        }
    }
    // completed advances before scoring and writing, so both include this event.
    s.completed++;
    series_score(s);
    series_write_standings(s);
    return true;
}

// ---------------------------------------------------------------------------
// The next grid. Gates are filled from the back of the previous event's
// order; past the 40 places of the line-up table the grid goes on in gate
// order rather than refusing a large series.
// ---------------------------------------------------------------------------
static int series_lineup_gate(int entrants, int j) {
    // Gates are handed out in line-up turn j. Up to 14 robots use even gates from 6 upward; larger
    // fields start at gate 10 and alternate outward.
    static const int small[] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 0};
    static const int large[] = {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0};
    if (entrants <= 14) return j < 16 ? small[j] : -1;
    // Past the 20 table entries the turn number is the gate itself, which continues after gates
    // 0..19 without reusing any.
    return j < 20 ? large[j] : j;
}

bool series_next_grid(const PointsSeries &s, int grid[SERIES_GRID]) {
    int n = s.entrant_count;
    if (s.completed >= s.event_count) return false;
    for (int i = 0; i < SERIES_GRID; i++) grid[i] = GRID_EMPTY;
    // First event: robots take gates 0..n-1 in series order and the player takes gate n.
    if (s.completed == 0) {
        for (int i = 0; i < n; i++) grid[i] = GRID_ROSTER + s.entrants[i];
        grid[n] = GRID_HUMAN;
        return true;
    }
    const SeriesEvent &prev = s.events[s.completed - 1];
    int j = 0;
    // Positions are taken from n down to 0, so unplaced riders line up first and the winner last.
    // With n = 3 and previous positions robot 2 at 3 (unplaced), the player at 2, robot 0 at 1 and
    // robot 1 at 0, gates 6, 8, 10 and 12 go to robot 2, the player, robot 0 and robot 1.
    for (int p = n; p >= 0; p--) {
        for (int i = 0; i <= n; i++) {
            // Riders sharing the unplaced position line up in series order, with the player last.
            int pos = prev.results[i] < n ? prev.results[i] : n;
            if (pos != p) continue;
            int gate = series_lineup_gate(n, j++);
            // Each rider uses one turn, so failure comes only from the small table running out
            // (-1) or a gate past the grid.
            if (gate < 0 || gate >= SERIES_GRID) return false;
            grid[gate] = i < n ? GRID_ROSTER + s.entrants[i] : GRID_HUMAN;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The series list
// ---------------------------------------------------------------------------
static bool series_name_is_series(const char *name) {
    size_t len = strlen(name);
    // At least one character must come before ".series", so a bare ".series" is not listed.
    return len > 7 && strcmp(name + len - 7, ".series") == 0;
}

void series_load_all(SeriesList &list, const char *const *tracks, int track_count, int debug_level) {
    list.count = 0;
    list.active_series = list.active_event = -1;
    const char *const *names = file_list();
    // At most SERIES_MAX series are kept; names after the limit is reached are not examined.
    for (int k = 0; names && names[k] && list.count < SERIES_MAX; k++) {
        if (!series_name_is_series(names[k])) continue;
        PointsSeries *s = (PointsSeries *)mem_alloc(sizeof(PointsSeries));
        // A series that fails to load is dropped and its memory released; the rest still load.
        if (!series_load(names[k], tracks, track_count, *s)) {
            free(s);
            continue;
        }
        if (debug_level >= 1) {
            log_printf("series %s (%s)\n", s->file, s->name);
            for (int e = 0; e < s->event_count; e++)
                log_printf("  event %s (%s)\n", s->events[e].track_name, s->events[e].name);
        }
        list.series[list.count++] = s;
    }
}

void series_free_all(SeriesList &list) {
    // active_series and active_event are left as they are.
    for (int i = 0; i < list.count; i++) free(list.series[i]);
    list.count = 0;
}
