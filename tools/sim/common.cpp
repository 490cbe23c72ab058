// Helpers every quarrow-sim command shares: data, tracks, option values.
#include <cerrno>
#include <cstdarg>
#include <ctime>
#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include "bike/bike.h"
#include "files/files.h"
#include "race/race.h"
#include "race/results.h"
#include "track/track.h"
#include "tools/sim/sim.h"

// Returns false only when the stock data folder cannot be found; stock bike shapes that differ
// from the shipped ones are reported as a warning and the run goes on.
bool sim_init_data() {
    if (!file_locate_data()) {
        fprintf(stderr, "quarrow-sim: can't find the stock data folder (set KZ_HOME or keep data/ beside the program)\n");
        return false;
    }
    if (!shape_digest_check())
        fprintf(stderr, "quarrow-sim: warning: the stock bike shapes differ from the shipped ones\n");
    return true;
}

// Picks the folder in three steps: an existing directory is used as given, then a bare name is
// tried as a stock track under tracks/, and anything else goes on unchanged. With a directory
// mytrack in the working folder, the name mytrack loads ./mytrack even when tracks/mytrack also
// exists.
bool sim_load_track(Track &t, const char *name) {
    char folder[TRACK_FOLDER_SIZE];
    struct stat st;
    if (stat(name, &st) == 0 && S_ISDIR(st.st_mode)) {
        // Relative names get a ./ prefix; names that start with / or . are kept as they are.
        bool plain = name[0] == '/' || name[0] == '.';
        snprintf(folder, sizeof folder, "%s%s", plain ? "" : "./", name);
    } else {
        // A bare name is a stock track under tracks/; anything else is a
        // data folder name as given.
        char probe[FILE_PATH_MAX];
        snprintf(folder, sizeof folder, "tracks/%s", name);
        FileHandle *f = nullptr;
        // A name with a slash is never looked up under tracks/. The terrain file is opened only to
        // learn that it exists and is closed at once.
        if (!strchr(name, '/') && track_file_name(folder, "terrain.hf", probe, sizeof probe))
            f = file_open(probe, "rb");
        if (f) file_close(f);
        else snprintf(folder, sizeof folder, "%s", name);
    }
    TrackOptions opt;
    // Every option stays zero except the texture method.
    memset(&opt, 0, sizeof opt);
    opt.texture_method = TerrainTexSubImage;
    if (!track_load(t, folder, opt)) {
        // The terrain's error text is appended only when it is not empty.
        fprintf(stderr, "quarrow-sim: can't load track '%s'%s%s\n", name, t.terrain.error[0] ? ": " : "",
                t.terrain.error);
        return false;
    }
    return true;
}

// Fails and leaves out unchanged on null or empty text, on trailing characters such as "1.5x", on
// a range error such as "1e999", and on NaN or infinity.
bool sim_parse_double(const char *option, const char *text, double &out) {
    char *end = nullptr;
    errno = 0;
    double v = text ? strtod(text, &end) : 0;
    if (!text || end == text || *end || errno || !std::isfinite(v)) {
        fprintf(stderr, "quarrow-sim: %s needs a number, not '%s'\n", option, text ? text : "");
        return false;
    }
    out = v;
    return true;
}

// Accepts base-10 values from -2147483647 to 2147483647. Anything outside that range, anything
// empty and anything with trailing characters fails and leaves out unchanged. strtol skips leading
// whitespace, so " 12" gives 12.
bool sim_parse_int(const char *option, const char *text, int &out) {
    char *end = nullptr;
    errno = 0;
    long v = text ? strtol(text, &end, 10) : 0;
    if (!text || end == text || *end || errno || v < -2147483647L || v > 2147483647L) {
        fprintf(stderr, "quarrow-sim: %s needs a whole number, not '%s'\n", option, text ? text : "");
        return false;
    }
    out = (int)v;
    return true;
}

// argv holds only the command's own arguments. Names must match exactly, and a repeated option
// overwrites the earlier value. A value is always the next argument, even when it starts with '-',
// so "--x -3" gives -3.
bool sim_parse_options(int argc, char **argv, const SimOption *options, int count, const char *usage,
                       const char **positional) {
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        if (a[0] != '-') {
            // At most one positional argument is taken, and none when the caller passes no slot;
            // *positional must start out null.
            if (!positional || *positional) {
                fprintf(stderr, "quarrow-sim: unexpected '%s'\nusage: quarrow-sim %s\n", a, usage);
                return false;
            }
            *positional = a;
            continue;
        }
        const SimOption *o = nullptr;
        for (int k = 0; k < count && !o; k++)
            if (strcmp(a, options[k].name) == 0) o = &options[k];
        if (!o) {
            fprintf(stderr, "quarrow-sim: unknown option '%s'\nusage: quarrow-sim %s\n", a, usage);
            return false;
        }
        // given is set as soon as the name matches, before its value is checked.
        if (o->given) *o->given = true;
        if (o->kind == SIM_FLAG) {
            *(bool *)o->value = true;
            continue;
        }
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!v) {
            fprintf(stderr, "quarrow-sim: %s needs a value\n", a);
            return false;
        }
        i++;
        bool ok = true;
        double e = 0;
        switch (o->kind) {
        case SIM_TEXT: *(const char **)o->value = v; break;
        case SIM_INT: ok = sim_parse_int(a, v, *(int *)o->value); break;
        case SIM_DOUBLE: ok = sim_parse_double(a, v, *(double *)o->value); break;
        case SIM_ERODE:
            ok = sim_parse_double(a, v, e);
            *(float *)o->value = (float)(e < 0 ? 0 : (e > 100 ? 100 : e));
            break;
        case SIM_FLAG: break;
        }
        if (!ok) return false;
    }
    return true;
}

bool sim_check_bike(const char *option, const char *id) {
    if (bike_model_get(id)) return true;
    fprintf(stderr, "quarrow-sim: %s: no bike '%s'; the bikes are:", option, id);
    for (int k = 0; k < BIKE_MODEL_COUNT; k++)
        fprintf(stderr, "%s %s", k ? "," : "", bike_catalogue()[bike_menu_index(k)].id);
    fputc('\n', stderr);
    return false;
}

namespace {
double monotonic_seconds() {
    timespec t;
    // The monotonic clock does not jump when the wall clock is changed, so intervals measured with
    // it stay correct.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}
} // namespace

void sim_progress_init(SimProgress &p, bool quiet) {
    p.quiet = quiet;
    p.terminal = isatty(2) != 0;
    p.drawn = false;
    p.begin = p.last = monotonic_seconds();
}

bool sim_progress_due(SimProgress &p) {
    if (p.quiet) return false;
    double now = monotonic_seconds();
    // On a terminal the line is redrawn every quarter second. Elsewhere each report is a new line,
    // so reports come SIM_PROGRESS_SECONDS apart.
    if (now - p.last < (p.terminal ? 0.25 : SIM_PROGRESS_SECONDS)) return false;
    p.last = now;
    return true;
}

double sim_progress_elapsed(const SimProgress &p) {
    return monotonic_seconds() - p.begin;
}

void sim_progress_line(SimProgress &p, const char *format, ...) {
    if (p.quiet) return;
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (p.terminal) {
        // \r goes back to the start of the line and \033[K clears what a longer earlier line left
        // behind; drawn records that the cursor sits on such a line.
        fprintf(stderr, "\r%s \033[K", text);
        p.drawn = true;
    } else {
        fprintf(stderr, "%s\n", text);
    }
    fflush(stderr);
}

void sim_progress_end(SimProgress &p) {
    // Ends a redrawn line so that whatever prints next starts on a line of its own.
    if (p.drawn) fputc('\n', stderr);
    p.drawn = false;
}

void sim_print_standings(const RaceSession &r) {
    char row[RESULTS_ROW_SIZE];
    results_format_header(row, sizeof row);
    printf("%s\n", row);
    // Once the race is over the final standings are printed, otherwise the running order.
    const StandingsEntry *order = r.over ? r.final_standings : r.standings;
    int count = r.over ? r.final_count : r.standings_count;
    for (int i = 0; i < count; i++) {
        race_results_row(r, order[i].slot, row, sizeof row);
        printf("%s\n", row);
    }
}
