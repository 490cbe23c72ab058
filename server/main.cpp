// quarrow-server: a dedicated race server. Reads its options from the
// command line and an optional configuration file with the same keys, loads
// the tracks of its rotation for their digests and lap sequences, then runs
// the server logic (net/server.h) on a non-blocking UDP socket at the race
// tick rate until it is stopped (SIGINT, SIGTERM, or the optional race or
// time limits that tests use).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <unistd.h>

#include "bike/bike.h"
#include "files/files.h"
#include "files/toolkit.h"
#include "net/server.h"
#include "platform/net.h"
#include "track/track.h"

namespace {

// Options gathers every setting. options_parse fills in defaults, applies a --config file first
// and then each --key value pair, and option_set checks one key at a time, with parse_int,
// parse_double and parse_yes_no reporting range errors to stderr. main loads each listed track
// through track_prepare, which reuses the single g_track, copies out the digest, lap counts and
// extent, and frees it. main then copies the options into a ServerConfig and opens the socket. Its
// loop reads every waiting datagram, runs fixed ticks against a running deadline, checks the race
// and time limits, and sleeps about a millisecond; Io hands the socket to the send callback.
constexpr int LINE_SIZE = 1024;                  // configuration file line
// After a longer stall the deadline is moved to now plus one step instead, so the server falls
// behind wall time rather than running a large burst of ticks.
constexpr int TICKS_PER_WAKE_MAX = 16;           // ticks caught up after a stall, at most

const char *const USAGE =
    "usage: quarrow-server [--port N] [--bind ADDR] [--password P] [--tracks NAME,NAME...] [--laps N]\n"
    "                      [--minutes M] [--slots N] [--config FILE] [--start-seconds S]\n"
    "                      [--races N] [--seconds S] [--seed N] [--full-rate yes|no] [--stream-records N]\n"
    "                      [--no-arcade yes|no] [--off-course-bias S] [--off-course-scale X]\n"
    "                      [--knockout \"N N ...\"] [--help]\n";

// options_parse zeroes this first, so bind, password and knockout start empty and every limit not
// given a default starts at 0.
struct Options {
    int port;
    char bind[256];
    char password[SERVER_NAME_SIZE];
    char tracks[LINE_SIZE];
    int laps;
    double minutes;
    int slots;
    double start_seconds;
    int races;          // stop after this many finished races, 0 = never
    double seconds;     // stop after this many seconds, 0 = never
    unsigned seed;
    bool full_rate;     // every rider to every client at every state packet
    int stream_records; // records per state packet to one client
    bool no_arcade;
    double off_course_bias, off_course_scale; // 0: the clients' defaults
    char knockout[SERVER_NAME_SIZE];
};

// Set only by the handler and polled at the top of each loop pass, so a signal ends the loop after
// the current pass.
volatile sig_atomic_t g_stop;
void on_signal(int) { g_stop = 1; }

// Holds one track at a time: track_prepare loads into it and frees it before the next track.
Track g_track; // large: kept out of the stack

// Rejects an empty string, trailing characters, strtol overflow and values outside lo..hi, e.g.
// "80x" or "70000" for port. The range is checked on the long before narrowing, and out is left
// unchanged on failure.
bool parse_int(const char *key, const char *v, int lo, int hi, int &out) {
    char *end = nullptr;
    errno = 0;
    long n = strtol(v, &end, 10);
    if (!v[0] || *end || errno || n < lo || n > hi) {
        fprintf(stderr, "quarrow-server: %s must be a whole number from %d to %d, not '%s'\n", key, lo, hi, v);
        return false;
    }
    out = (int)n;
    return true;
}

bool parse_double(const char *key, const char *v, double lo, double hi, double &out) {
    char *end = nullptr;
    errno = 0;
    double n = strtod(v, &end);
    // The negated range test also rejects NaN, because every comparison with NaN is false.
    if (!v[0] || *end || errno || !(n >= lo && n <= hi)) {
        fprintf(stderr, "quarrow-server: %s must be a number from %g to %g, not '%s'\n", key, lo, hi, v);
        return false;
    }
    out = n;
    return true;
}

bool parse_yes_no(const char *key, const char *v, bool &out) {
    // Only the exact lowercase words are accepted; "Yes" or "1" fail.
    if (strcmp(v, "yes") != 0 && strcmp(v, "no") != 0) {
        fprintf(stderr, "quarrow-server: %s must be yes or no, not '%s'\n", key, v);
        return false;
    }
    out = strcmp(v, "yes") == 0;
    return true;
}

// One key and its value, from the command line ("--key") or the file ("key").
bool option_set(Options &o, const char *key, const char *v) {
    // n only carries the seed, whose upper bound keeps it within int before it is widened to
    // unsigned.
    int n = 0;
    if (strcmp(key, "port") == 0) return parse_int("port", v, 1, 65535, o.port);
    // String keys truncate values longer than the field; the check fails only on a negative
    // snprintf return.
    if (strcmp(key, "bind") == 0) return snprintf(o.bind, sizeof o.bind, "%s", v) >= 0;
    if (strcmp(key, "password") == 0) return snprintf(o.password, sizeof o.password, "%s", v) >= 0;
    if (strcmp(key, "tracks") == 0) return snprintf(o.tracks, sizeof o.tracks, "%s", v) >= 0;
    if (strcmp(key, "laps") == 0) return parse_int("laps", v, 1, 1000, o.laps);
    if (strcmp(key, "minutes") == 0) return parse_double("minutes", v, 0, 24 * 60, o.minutes);
    if (strcmp(key, "slots") == 0) return parse_int("slots", v, 1, SERVER_SEATS, o.slots);
    if (strcmp(key, "start-seconds") == 0) return parse_double("start-seconds", v, 0, 600, o.start_seconds);
    if (strcmp(key, "races") == 0) return parse_int("races", v, 0, 1000000, o.races);
    if (strcmp(key, "seconds") == 0) return parse_double("seconds", v, 0, 1e7, o.seconds);
    if (strcmp(key, "full-rate") == 0) return parse_yes_no("full-rate", v, o.full_rate);
    if (strcmp(key, "no-arcade") == 0) return parse_yes_no("no-arcade", v, o.no_arcade);
    if (strcmp(key, "off-course-bias") == 0) return parse_double("off-course-bias", v, 0.001, 3600, o.off_course_bias);
    if (strcmp(key, "off-course-scale") == 0) return parse_double("off-course-scale", v, 0.001, 100, o.off_course_scale);
    if (strcmp(key, "knockout") == 0) {
        // Up to 16 whole numbers of extra fall steps, by crash count.
        int count = 0;
        const char *p = v;
        while (*p) {
            char *end = nullptr;
            long n = strtol(p, &end, 10);
            // Each number must be followed by a space, a comma or the end, and runs of separators
            // are skipped, so "3, 5,,8" counts three. An empty value passes with count 0 and
            // stores an empty list.
            if (end == p || n < 0 || n > 1000000 || (*end && *end != ' ' && *end != ',')) {
                fprintf(stderr, "quarrow-server: knockout must be up to 16 whole numbers of steps, not '%s'\n", v);
                return false;
            }
            count++;
            p = end;
            while (*p == ' ' || *p == ',') p++;
        }
        // The count is checked only after the whole value has parsed.
        if (count > 16) {
            fprintf(stderr, "quarrow-server: knockout takes at most 16 numbers, not %d\n", count);
            return false;
        }
        snprintf(o.knockout, sizeof o.knockout, "%s", v);
        // Commas become spaces, so "3,5,8" is stored as "3 5 8".
        for (char *c = o.knockout; *c; c++)
            if (*c == ',') *c = ' ';
        return true;
    }
    if (strcmp(key, "stream-records") == 0)
        return parse_int("stream-records", v, 1, NET_STATES_MAX_RECORDS, o.stream_records);
    if (strcmp(key, "seed") == 0) {
        if (!parse_int("seed", v, 0, 2147483647, n)) return false;
        o.seed = (unsigned)n;
        return true;
    }
    // Reached by any key without a branch above, including "config" written inside a configuration
    // file.
    fprintf(stderr, "quarrow-server: unknown option '%s'\n%s", key, USAGE);
    return false;
}

// key=value lines; blank lines and lines starting with "#" are skipped.
bool config_file_read(Options &o, const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "quarrow-server: can't open the configuration file %s\n", path);
        return false;
    }
    char line[LINE_SIZE];
    int number = 0;
    bool ok = true;
    // Reading stops at the first bad line or the first rejected option, so later keys are not
    // applied.
    while (ok && fgets(line, sizeof line, f)) {
        number++;
        // Cuts the line at the first CR or LF, so lines ending in CRLF read the same.
        line[strcspn(line, "\r\n")] = 0;
        char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (!*p || *p == '#') continue;
        char *eq = strchr(p, '=');
        if (!eq) {
            fprintf(stderr, "quarrow-server: %s line %d: expected key=value\n", path, number);
            ok = false;
            break;
        }
        *eq = 0;
        char *end = eq;
        while (end > p && (end[-1] == ' ' || end[-1] == '\t')) *--end = 0;
        char *v = eq + 1;
        while (*v == ' ' || *v == '\t') v++;
        ok = option_set(o, p, v);
    }
    fclose(f);
    return ok;
}

// Keys accepted after "--" on the command line. "config" is listed here but has no branch in
// option_set, so only options_parse handles it.
const char *const KEYS[] = {"port",  "bind",          "password", "tracks", "laps",      "minutes",        "slots",
                            "config", "start-seconds", "races",    "seconds", "seed", "full-rate", "stream-records",
                            "no-arcade", "off-course-bias", "off-course-scale", "knockout"};

bool option_known(const char *key) {
    for (const char *k : KEYS)
        if (strcmp(k, key) == 0) return true;
    return false;
}

// Returns false to stop: *exit_code 0 after --help, 2 after a bad option.
bool options_parse(Options &o, int argc, char **argv, int *exit_code) {
    memset(&o, 0, sizeof o);
    o.port = NET_DEFAULT_PORT;
    snprintf(o.tracks, sizeof o.tracks, "rabbithill");
    o.laps = 3;
    o.slots = 32;
    // Converts SERVER_START_TICKS to seconds at 128 ticks per second; main converts back with
    // rounding.
    o.start_seconds = SERVER_START_TICKS / 128.0;
    o.seed = (unsigned)time(nullptr);
    o.stream_records = SERVER_STREAM_RECORDS;
    *exit_code = 2;
    // --help or -h is looked for in every argument before anything else, even where it stands as
    // another option's value.
    for (int i = 0; i < argc; i++)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            printf("%s", USAGE);
            *exit_code = 0;
            return false;
        }
    // The file first, so the command line overrides it.
    for (int i = 0; i + 1 < argc; i++)
        if (strcmp(argv[i], "--config") == 0 && !config_file_read(o, argv[i + 1])) return false;
    // Arguments come in --key value pairs. The i++ below skips the value, so a value that begins
    // with "--" is still taken as a value.
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], "--", 2) != 0) {
            fprintf(stderr, "quarrow-server: unexpected argument '%s'\n%s", argv[i], USAGE);
            return false;
        }
        if (!option_known(argv[i] + 2)) {
            fprintf(stderr, "quarrow-server: unknown option '%s'\n%s", argv[i], USAGE);
            return false;
        }
        if (i + 1 >= argc) {
            fprintf(stderr, "quarrow-server: %s needs a value\n", argv[i]);
            return false;
        }
        // The --config file was already read, so only its value is skipped.
        if (strcmp(argv[i], "--config") != 0 && !option_set(o, argv[i] + 2, argv[i + 1])) return false;
        i++;
    }
    return true;
}

// A track of the rotation: a bare name is a stock track under tracks/,
// anything else a data folder or path as given.
bool track_prepare(const char *name, ServerTrack &out) {
    memset(&out, 0, sizeof out);
    // A name containing '/' is used as given; otherwise it is prefixed, so "rabbithill" becomes
    // "tracks/rabbithill".
    if (strchr(name, '/')) snprintf(out.name, sizeof out.name, "%s", name);
    else snprintf(out.name, sizeof out.name, "tracks/%s", name);
    TrackOptions opt;
    memset(&opt, 0, sizeof opt);
    opt.texture_method = TerrainTexSubImage;
    if (!track_load(g_track, out.name, opt)) {
        fprintf(stderr, "quarrow-server: can't load track '%s'\n", name);
        return false;
    }
    memcpy(out.digest, track_digest(g_track), NET_DIGEST_SIZE);
    out.first_lap = g_track.gates.first_lap_count;
    out.normal_lap = g_track.gates.normal_lap_count;
    out.extent = g_track.terrain.extent;
    // Warns but still succeeds when either lap count is below 1.
    if (out.first_lap < 1 || out.normal_lap < 1)
        fprintf(stderr, "quarrow-server: warning: track '%s' has no timing gates; its races end on time only\n", name);
    // Freed before returning so that g_track is empty for the next track.
    track_free(g_track);
    return true;
}

struct Io {
    int sock;
};

void io_send(void *context, const NetAddress &to, const uint8_t *data, int size) {
    net_send(((Io *)context)->sock, to, data, size);
    net_error_take(); // a client gone away is the time-out's business
}

// Prefixes the local time and flushes at once, so piped output appears line by line.
void io_log(void *, const char *line) {
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    printf("[%02d:%02d:%02d] %s\n", tm.tm_hour, tm.tm_min, tm.tm_sec, line);
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    int exit_code = 2;
    // argv[0] is left out, so options_parse sees only the options.
    if (!options_parse(o, argc - 1, argv + 1, &exit_code)) return exit_code;
    if (!file_locate_data()) {
        fprintf(stderr, "quarrow-server: can't find the stock data folder (set KZ_HOME or keep data/ beside the program)\n");
        return 1;
    }
    // Static, like g_track, to keep the array off the stack.
    static ServerTrack tracks[SERVER_TRACKS];
    int count = 0;
    char list[LINE_SIZE];
    snprintf(list, sizeof list, "%s", o.tracks);
    // Names are separated by commas. Names beyond SERVER_TRACKS are dropped with a warning, but a
    // track that fails to load stops the server with status 1.
    for (char *save = nullptr, *name = strtok_r(list, ",", &save); name; name = strtok_r(nullptr, ",", &save)) {
        if (!name[0]) continue;
        if (count == SERVER_TRACKS) {
            fprintf(stderr, "quarrow-server: more than %d tracks; the rest are left out\n", SERVER_TRACKS);
            break;
        }
        if (!track_prepare(name, tracks[count])) return 1;
        count++;
    }
    // Exits with 2, the same status as a bad option.
    if (count == 0) {
        fprintf(stderr, "quarrow-server: no tracks to race on\n");
        return 2;
    }

    ServerConfig c;
    memset(&c, 0, sizeof c);
    c.bind.port = (uint16_t)o.port;
    if (o.bind[0] && !net_resolve(o.bind, o.port, c.bind)) {
        fprintf(stderr, "quarrow-server: can't resolve the bind address '%s'\n", o.bind);
        return 1;
    }
    // Set again after net_resolve writes into c.bind, so the port from the options holds in both
    // cases.
    c.bind.port = (uint16_t)o.port;
    snprintf(c.password, sizeof c.password, "%s", o.password);
    c.laps = o.laps;
    c.minutes = o.minutes;
    c.slots = o.slots;
    // Rounds to the nearest tick at 128 per second: 10.3 s gives 1318.4 + 0.5, which truncates to
    // 1318.
    c.start_ticks = (int)(o.start_seconds * 128 + 0.5);
    c.full_rate = o.full_rate;
    c.stream_records = o.stream_records;
    c.no_arcade = o.no_arcade;
    c.off_course_bias = (float)o.off_course_bias;
    c.off_course_scale = (float)o.off_course_scale;
    snprintf(c.knockout, sizeof c.knockout, "%s", o.knockout);

    Io io = {net_open(&c.bind)};
    // A negative socket means the open failed; net_error_take supplies the reason.
    if (io.sock < 0) {
        fprintf(stderr, "quarrow-server: can't open UDP port %d (%s)\n", o.port, net_error_take());
        return 1;
    }
    ServerIo sio = {&io, io_send, io_log};
    // Static, to keep the RaceServer off the stack.
    static RaceServer server;
    server_init(server, c, tracks, count, sio, o.seed);
    // Handlers are installed only after server_init, so an earlier signal ends the process the
    // default way.
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    char line[256];
    snprintf(line, sizeof line, "listening on port %d, %d slot%s, %d track%s%s", net_local_port(io.sock), c.slots,
             c.slots == 1 ? "" : "s", count, count == 1 ? "" : "s", c.password[0] ? ", password set" : "");
    io_log(nullptr, line);

    // next is the deadline of the next tick. races_done_at stays 0 until the race limit is first
    // reached.
    double begin = net_now(), next = begin, races_done_at = 0;
    static uint8_t buf[NET_RECEIVE_BUFFER];
    while (!g_stop) {
        NetAddress from;
        int n;
        while ((n = net_receive(io.sock, buf, sizeof buf, &from)) >= 0) server_receive(server, from, buf, n, net_now());
        net_error_take(); // e.g. a refused port from an earlier send
        double now = net_now();
        int ticks = 0;
        // Runs the ticks whose deadline has passed, each with the same now. A stall of 40 steps
        // runs 16 ticks here, and the next line drops the other 24.
        while (next <= now && ticks < TICKS_PER_WAKE_MAX) {
            server_tick(server, now);
            next += STEP_SECONDS;
            ticks++;
        }
        if (next <= now) next = now + STEP_SECONDS; // a long stall is not made up
        // A limit on races stops the server a second after the last one ends.
        if (o.races > 0 && server.races_finished >= o.races) {
            // The first pass past the limit records the time; receiving and ticking go on for one
            // more second before the break.
            if (races_done_at == 0) races_done_at = now;
            else if (now - races_done_at >= 1.0) break;
        }
        if (o.seconds > 0 && now - begin >= o.seconds) break;
        // Waits about a millisecond so that polling the non-blocking socket does not spin the CPU.
        usleep(1000);
    }
    // The server is freed before the socket closes; no send happens after the loop.
    io_log(nullptr, "stopping");
    server_free(server);
    net_close(io.sock);
    return 0;
}
