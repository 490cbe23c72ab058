// quarrow-sim drop: places one bike as the race does, runs the steps and
// prints per-tick telemetry as CSV on standard output.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "bike/setup.h"
#include "bike/step.h"
#include "bike/world.h"
#include "track/track.h"
#include "tools/sim/sim.h"

namespace {

constexpr double DROP_MAX_SECONDS = 24 * 3600; // longest run asked for

struct DropOptions {
    const char *track;
    const char *bike;
    const char *controls;
    double x, z, heading, height, seconds;
    bool has_x, has_z;
};

Track g_track; // large: kept out of the stack

bool drop_options(int argc, char **argv, DropOptions &o) {
    memset(&o, 0, sizeof o);
    o.seconds = 5;
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (!v) {
            fprintf(stderr, "quarrow-sim: %s needs a value\n", a);
            return false;
        }
        if (strcmp(a, "--track") == 0) o.track = v;
        else if (strcmp(a, "--bike") == 0) o.bike = v;
        else if (strcmp(a, "--controls") == 0) o.controls = v;
        else if (strcmp(a, "--x") == 0) ok = sim_parse_double(a, v, o.x), o.has_x = true;
        else if (strcmp(a, "--z") == 0) ok = sim_parse_double(a, v, o.z), o.has_z = true;
        else if (strcmp(a, "--heading") == 0) ok = sim_parse_double(a, v, o.heading);
        else if (strcmp(a, "--height") == 0) ok = sim_parse_double(a, v, o.height);
        else if (strcmp(a, "--seconds") == 0) ok = sim_parse_double(a, v, o.seconds);
        else {
            fprintf(stderr, "quarrow-sim: unknown option '%s'\n", a);
            return false;
        }
        if (!ok) return false;
        i++;
    }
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
    return true;
}

void telemetry_header(FILE *out) {
    fprintf(out, "tick,x,y,z,vx,vy,vz,steer,fork,swingarm,front_pen,rear_pen,rpm,gear\n");
}

void telemetry_row(FILE *out, int tick, const BikeState &b) {
    const dReal *p = dBodyGetPosition(b.body[BodyFrame]);
    const dReal *v = dBodyGetLinearVel(b.body[BodyFrame]);
    fprintf(out, "%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%d\n", tick, p[0], p[1], p[2], v[0],
            v[1], v[2], bike_steering_angle(b), bike_fork_position(b), bike_swingarm_angle(b), b.wheel[0].depth,
            b.wheel[1].depth, engine_rpm(b), b.engine.gear);
}

} // namespace

int sim_drop(int argc, char **argv) {
    DropOptions o;
    if (!drop_options(argc, argv, o)) return 2;
    ControlsScript script;
    memset(&script, 0, sizeof script);
    if (o.controls) {
        char error[256];
        if (!controls_script_load(script, o.controls, error, sizeof error)) {
            fprintf(stderr, "quarrow-sim: controls file %s: %s\n", o.controls, error);
            return 2;
        }
    }
    if (!sim_init_data()) return 1;
    if (!sim_load_track(g_track, o.track)) return 1;
    if (!bike_model_get(o.bike)) {
        const BikeModel &m = bike_model_lookup(o.bike, nullptr);
        fprintf(stderr, "quarrow-sim: bike '%s' not found, using '%s'\n", o.bike, m.id);
    }

    PhysicsWorld w;
    world_create(w);
    w.terrain = &g_track.terrain;
    w.track = &g_track;
    BikeState *b = bike_create(w, o.bike, 0, "1", nullptr, nullptr, nullptr, nullptr);
    RiderSetup &setup = rider_setup();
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
    telemetry_header(stdout);
    int ticks = (int)llround(o.seconds * TICKS_PER_SECOND);
    for (int t = 0; t < ticks; t++) {
        const ControlInputs &c = controls_script_at(script, w.tick);
        bike_set_controls(*b, c);
        gear_shift(*b, c.shift);
        int tick = w.tick;
        physics_tick(w, table);
        telemetry_row(stdout, tick, *b);
    }
    fflush(stdout);
    bike_destroy(b);
    world_destroy(w);
    controls_script_free(script);
    track_free(g_track);
    return 0;
}
