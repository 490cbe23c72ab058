// quarrow-sim replay: plays a demo without drawing until its data ends, then
// prints the demo's header, its riders and the order the replayed race
// produced, as rows of the results table.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "bike/world.h"
#include "demo/session.h"
#include "files/digest.h"
#include "files/log.h"
#include "race/race.h"
#include "track/track.h"
#include "tools/sim/sim.h"

const char *const SIM_REPLAY_USAGE = "replay FILE [--max-minutes M] [--quiet]";

namespace {

constexpr double REPLAY_MAX_MINUTES = 24 * 60; // longest cap accepted

// The replayed race of one run of the command; large, so allocated once by
// the command rather than on the stack.
struct ReplayRun {
    Track track;
    RaceSession race;
    DemoSession demo;
};


void print_demo(const DemoPlayer &p) {
    const DemoHeader &h = p.header;
    printf("demo: version %d, %d riders, duration %d ticks, %d laps, start tick %d\n", h.version, h.rider_count,
           h.duration, h.laps, h.start_tick);
    printf("track: %s\n\n", h.track);
    printf("%4s | %4s | %4s | %-16s | %s\n", "Rec.", "Slot", "No.", "Bike", "Name");
    for (int k = 0; k < h.rider_count; k++) {
        const DemoRiderRecord &rec = p.riders[k];
        printf("%4d | %4d | %4s | %-16s | %s\n", k, p.slot_of[k], rec.number, rec.bike, rec.name);
    }
    printf("\n");
}

void print_order(const RaceSession &r) {
    if (!r.over) printf("(running order: the demo ends before the race does)\n");
    sim_print_standings(r);
    // Every bit of every bike at the end: two builds that replay a demo to
    // the same digest rode it the same.
    unsigned char digest[DIGEST_SIZE];
    char hex[DIGEST_HEX_SIZE];
    bike_table_digest(r.table, digest);
    digest_to_hex(digest, hex);
    printf("\nfinal state digest: %s\n", hex);
}

} // namespace

int sim_replay(int argc, char **argv) {
    const char *file = nullptr;
    double max_minutes = 60;
    bool quiet = false;
    const SimOption options[] = {{"--max-minutes", SIM_DOUBLE, &max_minutes, nullptr},
                                 {"--quiet", SIM_FLAG, &quiet, nullptr}};
    if (!sim_parse_options(argc, argv, options, 2, SIM_REPLAY_USAGE, &file)) return 2;
    if (!file) {
        fprintf(stderr, "quarrow-sim: replay needs a demo file\nusage: quarrow-sim %s\n", SIM_REPLAY_USAGE);
        return 2;
    }
    if (!(max_minutes > 0) || max_minutes > REPLAY_MAX_MINUTES) {
        fprintf(stderr, "quarrow-sim: --max-minutes must lie between 0 and %.0f\n", REPLAY_MAX_MINUTES);
        return 2;
    }
    if (!sim_init_data()) return 1;

    DemoPlayer probe;
    demo_player_init(probe);
    message_reset();
    if (!demo_play_open(probe, file, false)) {
        const char *why = message_newest();
        if (why[0]) fprintf(stderr, "quarrow-sim: %s\n", why);
        else fprintf(stderr, "quarrow-sim: can't open demo %s: %s\n", file, strerror(errno));
        return 1;
    }
    char track[DEMO_TRACK_SIZE];
    snprintf(track, sizeof track, "%s", probe.header.track);
    demo_play_close(probe);
    std::unique_ptr<ReplayRun> run(new ReplayRun());
    if (!sim_load_track(run->track, track)) return 1;

    RaceSession &r = run->race;
    DemoSession &d = run->demo;
    race_init(r);
    r.track = &run->track;
    demo_session_init(d);
    demo_session_attach(d, r);
    RaceSetup a;
    memset(&a, 0, sizeof a);
    std::mt19937 rng(1);
    int code = 0;
    if (!demo_race_setup(r, d, file, a, rng)) {
        fprintf(stderr, "quarrow-sim: the demo's race could not be set up: %s\n", message_newest());
        code = 1;
    } else {
        long long cap = r.tick + llround(max_minutes * 60 * TICKS_PER_SECOND);
        SimProgress progress;
        sim_progress_init(progress, quiet);
        while (!demo_play_finished(r, d) && r.tick < cap) {
            race_step(r);
            if ((r.tick & 127) == 0 && sim_progress_due(progress))
                sim_progress_line(progress, "replay: %.1f s of %s played", r.tick * STEP_SECONDS, file);
        }
        sim_progress_end(progress);
        print_demo(d.player);
        print_order(r);
        if (d.player.damaged) {
            // Played as far as the data is whole; the standings above are
            // those of that point.
            fprintf(stderr, "quarrow-sim: demo %s is damaged at tick %d; played up to it\n", file,
                    d.player.damage_tick);
            code = 1;
        } else if (!demo_play_finished(r, d)) {
            fprintf(stderr, "quarrow-sim: time cap of %g simulated minutes reached before the demo ended\n",
                    max_minutes);
            code = 2;
        }
    }
    fflush(stdout);
    demo_session_free(d);
    race_free(r);
    track_free(run->track);
    return code;
}
