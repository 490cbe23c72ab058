// quarrow-sim drop: places one bike as the race does, runs the steps and
// prints per-tick telemetry as CSV on standard output. A setup file gives
// the rider setup the game would apply; --erode lets the wheels cut ruts.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "bike/setup.h"
#include "bike/step.h"
#include "bike/telemetry.h"
#include "bike/world.h"
#include "track/track.h"
#include "tools/sim/sim.h"

const char *const SIM_DROP_USAGE = "drop --track NAME --bike ID [--x X --z Z --heading A] [--height H] [--seconds S] "
                                   "[--controls FILE] [--setup FILE] [--erode N]";

namespace {

constexpr double DROP_MAX_SECONDS = 24 * 3600; // longest run asked for

struct DropOptions {
    const char *track;
    const char *bike;
    const char *controls;
    const char *setup;      // key=value setup file, or null for the defaults
    double x, z, heading, height, seconds;
    float erode;            // 0..100, as the game's --erode
    bool has_x, has_z;
};

Track g_track; // large: kept out of the stack

bool drop_options(int argc, char **argv, DropOptions &o) {
    memset(&o, 0, sizeof o);
    o.seconds = 5;
    const SimOption options[] = {
        {"--track", SIM_TEXT, &o.track, nullptr},        {"--bike", SIM_TEXT, &o.bike, nullptr},
        {"--controls", SIM_TEXT, &o.controls, nullptr},  {"--setup", SIM_TEXT, &o.setup, nullptr},
        {"--erode", SIM_ERODE, &o.erode, nullptr},       {"--x", SIM_DOUBLE, &o.x, &o.has_x},
        {"--z", SIM_DOUBLE, &o.z, &o.has_z},             {"--heading", SIM_DOUBLE, &o.heading, nullptr},
        {"--height", SIM_DOUBLE, &o.height, nullptr},    {"--seconds", SIM_DOUBLE, &o.seconds, nullptr},
    };
    if (!sim_parse_options(argc, argv, options, (int)(sizeof options / sizeof options[0]), SIM_DROP_USAGE, nullptr))
        return false;
    if (!o.track || !o.bike) {
        fprintf(stderr, "quarrow-sim: drop needs --track NAME and --bike ID\n");
        return false;
    }
    if (o.has_x != o.has_z) {
        fprintf(stderr, "quarrow-sim: give --x and --z together\n");
        return false;
    }
    if (o.seconds < 0 || o.seconds > DROP_MAX_SECONDS) {
        fprintf(stderr, "quarrow-sim: --seconds must lie between 0 and %.0f\n", DROP_MAX_SECONDS);
        return false;
    }
    return sim_check_bike("--bike", o.bike);
}

// One row per tick: the tick, then the bike's telemetry columns (gear
// counts from 1 as a rider says it; the control columns are the values the
// bike took after its setters clamped them, so throttle reads 0 while the
// rider is off; crashes counts since placing).
void telemetry_row(FILE *out, int tick, const BikeState &b) {
    char row[BIKE_TELEMETRY_ROW_SIZE + 16];
    int used = 0;
    telemetry_put_int(tick, row, (int)sizeof row, &used);
    row[used++] = ',';
    bike_telemetry_row(b, row, (int)sizeof row, &used);
    row[used++] = '\n';
    fwrite(row, 1, (size_t)used, out);
}

} // namespace

int sim_drop(int argc, char **argv) {
    DropOptions o;
    if (!drop_options(argc, argv, o)) return 2;
    ControlsScript script;
    if (int rc = sim_start(script, o.controls)) return rc;
    RiderSetup &setup = rider_setup();
    if (o.setup && !setup_read_file(setup, o.setup)) {
        fprintf(stderr, "quarrow-sim: can't read setup file %s\n", o.setup);
        controls_script_free(script);
        return 2;
    }
    if (!sim_load_track(g_track, o.track)) return 1;
    float extent = g_track.terrain.extent;
    if (o.has_x && !(o.x >= 0 && o.x <= extent && o.z >= 0 && o.z <= extent)) {
        fprintf(stderr, "quarrow-sim: --x %g --z %g lies off the track: both must lie between 0 and %g\n", o.x, o.z,
                extent);
        controls_script_free(script);
        track_free(g_track);
        return 2;
    }

    PhysicsWorld w;
    world_create(w);
    w.terrain = &g_track.terrain;
    w.track = &g_track;
    BikeState *b = bike_create(w, o.bike, 0, "1", nullptr, nullptr, nullptr, nullptr);
    // The bike is at rest here, so the mechanic never refuses.
    setup_apply(setup, *b, 0.0, true);

    double x = o.x, z = o.z, heading = o.heading;
    if (!o.has_x) {
        // Where the race would put the first rider: start slot 1, else the
        // middle of the ground.
        const GateTables &g = g_track.gates;
        if (g.slot_count > 0) {
            x = g.slots[0].position[0];
            z = g.slots[0].position[2];
            heading = g.slots[0].angle;
        } else {
            x = z = g_track.terrain.extent / 2;
        }
    }
    bike_place(*b, (float)x, (float)z, (float)heading);
    if (o.height != 0) bike_translate(*b, 0, (float)o.height, 0);

    BikeTable table;
    memset(&table, 0, sizeof table);
    table.bikes[0] = b;
    table.local = 0;
    static char buffer[1 << 16];
    setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    printf("tick,%s\n", bike_telemetry_header());
    int ticks = (int)llround(o.seconds * TICKS_PER_SECOND);
    for (int t = 0; t < ticks; t++) {
        const ControlInputs &c = controls_script_at(script, w.tick);
        bike_set_controls(*b, c);
        gear_shift(*b, c.shift);
        int tick = w.tick;
        physics_tick(w, table, &g_track.terrain, o.erode);
        telemetry_row(stdout, tick, *b);
    }
    fflush(stdout);
    bike_destroy(b);
    world_destroy(w);
    controls_script_free(script);
    track_free(g_track);
    return 0;
}
