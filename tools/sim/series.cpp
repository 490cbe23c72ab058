// quarrow-sim series NAME: races the next event of a points series as the
// game's "Enter Next Event" does (or rides it for practice with --practice,
// which records nothing): the series' robots line up in the order of the
// last event, the player among them, driven from --controls or standing on
// the grid. The results file and the series' standings file in the home
// folder are written as the game writes them, and the series table is
// printed after the event.
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "core/game.h"
#include "core/race_link.h"
#include "files/files.h"
#include "race/race.h"
#include "tools/sim/sim.h"
#include "tools/sim/sim_race.h"

const char *const SIM_SERIES_USAGE = "series NAME [--practice] [--controls FILE] [--bike ID] [--seed S] "
                                     "[--max-minutes M] [--quiet]";

namespace {

constexpr double SERIES_MAX_MINUTES = 24 * 60; // longest time cap accepted

// The event's race with its hook sessions, the series list and the track
// list; large, so allocated once by the command.
struct SeriesRun {
    RaceSession race;
    SimRaceHooks hooks;
    SeriesList series;
    NameList tracks;
};

// The series named by its file ("series/championship.series"), that file's
// base name ("championship") or its display name; -1 when none is.
int series_find(const SeriesList &l, const char *name) {
    for (int i = 0; i < l.count; i++) {
        const PointsSeries &s = *l.series[i];
        const char *slash = strrchr(s.file, '/');
        const char *base = slash ? slash + 1 : s.file;
        size_t n = strlen(base);
        const char *ext = ".series";
        size_t e = strlen(ext);
        bool base_match = n > e && strcmp(base + n - e, ext) == 0 && strlen(name) == n - e &&
                          strncmp(base, name, n - e) == 0;
        if (strcmp(s.file, name) == 0 || strcmp(base, name) == 0 || base_match || strcmp(s.name, name) == 0)
            return i;
    }
    return -1;
}

// The series table after the recorded events: place, rider, series points
// (the round scores won so far), and every recorded event's finishing place
// with its moto points.
void print_series(const PointsSeries &s) {
    int n = s.entrant_count;
    int order[SERIES_ENTRANTS_MAX + 1];
    for (int i = 0; i <= n; i++) order[i] = i;
    // Most points first; equal points by the later event's better finish.
    auto ahead = [&](int a, int b) {
        if (s.totals[a] != s.totals[b]) return s.totals[a] > s.totals[b];
        for (int e = s.completed - 1; e >= 0; e--)
            if (s.events[e].results[a] != s.events[e].results[b]) return s.events[e].results[a] < s.events[e].results[b];
        return a < b;
    };
    for (int i = 1; i <= n; i++)
        for (int j = i; j > 0 && ahead(order[j], order[j - 1]); j--) std::swap(order[j], order[j - 1]);
    printf("\n%s: %d of %d events\n", s.name, s.completed, s.event_count);
    printf("%4s | %4s | %6s", "Pos", "No.", "Points");
    for (int e = 0; e < s.completed; e++) printf(" | Event %-2d", e + 1);
    printf("\n");
    for (int i = 0; i <= n; i++) {
        int k = order[i];
        char number[16];
        if (k == n) snprintf(number, sizeof number, "999");
        else snprintf(number, sizeof number, "%d", s.entrants[k]);
        printf("%4d | %4s | %6d", i + 1, number, s.totals[k]);
        // Each event's finishing place and the moto points it is worth.
        for (int e = 0; e < s.completed; e++) {
            int place = s.events[e].results[k];
            printf(" | %2d (%3d)", place + 1, place < SERIES_POINTS ? s.events[e].moto_points[place] : 0);
        }
        printf("\n");
    }
}

} // namespace

int sim_series(int argc, char **argv) {
    const char *name = nullptr, *controls = nullptr, *bike = "crf450(2013)";
    bool practice = false, quiet = false;
    int seed = 1;
    double max_minutes = 30;
    const SimOption options[] = {
        {"--practice", SIM_FLAG, &practice, nullptr}, {"--controls", SIM_TEXT, &controls, nullptr},
        {"--bike", SIM_TEXT, &bike, nullptr},         {"--seed", SIM_INT, &seed, nullptr},
        {"--max-minutes", SIM_DOUBLE, &max_minutes, nullptr}, {"--quiet", SIM_FLAG, &quiet, nullptr},
    };
    if (!sim_parse_options(argc, argv, options, (int)(sizeof options / sizeof options[0]), SIM_SERIES_USAGE, &name))
        return 2;
    if (!name) {
        fprintf(stderr, "quarrow-sim: series needs the name of a series\nusage: quarrow-sim %s\n", SIM_SERIES_USAGE);
        return 2;
    }
    if (!(max_minutes > 0) || max_minutes > SERIES_MAX_MINUTES) {
        fprintf(stderr, "quarrow-sim: --max-minutes must lie between 0 and %.0f\n", SERIES_MAX_MINUTES);
        return 2;
    }
    if (!sim_check_bike("--bike", bike)) return 2;
    ControlsScript script;
    if (int rc = sim_start(script, controls)) return rc;

    std::unique_ptr<SeriesRun> run(new SeriesRun());
    track_list_build(run->tracks, file_list(), 0);
    game_series_load(run->series, run->tracks, 0);
    SeriesList &list = run->series;
    int index = series_find(list, name);
    int code = 0;
    if (index < 0) {
        fprintf(stderr, "quarrow-sim: no series '%s' among the %d in the data folders and the home folder\n", name,
                list.count);
        for (int i = 0; i < list.count; i++)
            fprintf(stderr, "  %s (%s)\n", list.series[i]->file, list.series[i]->name);
        code = 1;
    }
    PointsSeries *s = index >= 0 ? list.series[index] : nullptr;
    if (s && s->completed >= s->event_count) {
        fprintf(stderr, "quarrow-sim: every event of '%s' has its results; its standings are in %s%s\n", s->name,
                file_home_folder() ? file_home_folder() : "", s->standings + 1);
        code = 1;
    }

    RaceSession &r = run->race;
    race_init(r);
    r.results_file = "@results.txt";
    r.series = &list;
    SimRaceOptions o;
    memset(&o, 0, sizeof o);
    sim_race_install_hooks(run->hooks, r, o);
    RaceSetup base;
    memset(&base, 0, sizeof base);
    base.local_bike = bike;
    base.apply_setup = true;
    std::mt19937 rng((unsigned)seed);
    const int event = s ? s->completed : 0;
    if (code == 0 && !race_series_start_event(r, index, practice, base, rng)) {
        fprintf(stderr, "quarrow-sim: the race of event %d of '%s' could not be set up\n", event + 1, s->name);
        code = 1;
    }
    if (code == 0) {
        const SeriesEvent &e = s->events[event];
        printf("%s, event %d of %d: %s on %s, ", s->name, event + 1, s->event_count, e.name, e.track_name);
        if (e.minutes > 0) printf("%d minutes and %d laps%s\n", e.minutes, e.laps, practice ? ", practice" : "");
        else printf("%d laps%s\n", e.laps, practice ? ", practice" : "");
        const long long cap = llround(max_minutes * 60 * TICKS_PER_SECOND);
        SimProgress progress;
        sim_progress_init(progress, quiet);
        while (!r.over && r.tick < cap) {
            if (controls) race_set_local_controls(r, controls_script_at(script, r.tick));
            race_step(r);
            if ((r.tick & 127) == 0 && sim_progress_due(progress)) {
                int leader = r.standings_count > 0 ? race_laps(r, r.standings[0].slot) : 0;
                sim_progress_line(progress, "series: event %d, leader on lap %d of %d, %.1f s simulated", event + 1,
                                  leader + 1, e.laps, r.tick * STEP_SECONDS);
            }
        }
        sim_progress_end(progress);
        if (!r.over) {
            // Left unfinished: the running order counts, as when the game
            // sets up another race or quits in the middle of one.
            race_series_record(r);
            fprintf(stderr, "quarrow-sim: time cap of %g simulated minutes reached before every rider finished%s\n",
                    max_minutes, practice ? "" : "; the running order was recorded");
            if (practice) code = 2;
        }
        printf("\n");
        sim_print_standings(r);
        sim_race_report(run->hooks, r);
        if (practice) {
            printf("\npractice: nothing recorded\n");
        } else {
            print_series(*s);
            const char *home = file_home_folder();
            printf("standings: %s%s\n", home ? home : "", s->standings + 1);
        }
    }
    fflush(stdout);
    sim_race_finish(run->hooks, r);
    race_free(r);
    series_free_all(list);
    controls_script_free(script);
    return code;
}
