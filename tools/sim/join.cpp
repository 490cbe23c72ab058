// quarrow-sim join: a headless multiplayer client. Joins a race server,
// rides its next race from a controls file or with the robot controller,
// keeps the race clock on the server's and prints the final standings as
// results rows once that race is over. Exit 0 then; 1 with the client's
// message when it cannot join; 2 for bad options or a time cap.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "ai/autopilot.h"
#include "demo/session.h"
#include "files/log.h"
#include "files/toolkit.h"
#include "net/client_race.h"
#include "race/race.h"
#include "tools/sim/sim.h"

int sim_join(int argc, char **argv);

const char *const SIM_JOIN_USAGE = "join HOST[:PORT] [--robot | --controls FILE] [--password P] [--fake-lag MS] "
                                   "[--fake-loss PCT] [--bike ID] [--number N] [--name NAME] [--max-minutes M] "
                                   "[--chat N] [--quiet]";

namespace {

constexpr double JOIN_TIMEOUT = 20.0;          // s without reaching a race before giving up
constexpr int CATCH_UP_STEPS = 16;             // steps one wake may run
constexpr double CHAT_SPACING = 2.5;           // s between the --chat lines (the spam guard wants 2)
constexpr double FLUSH_SECONDS = 10.0;         // s the last reliable messages may take to be acknowledged

// The client of one run of the command with its race, demo and robot;
// large, so allocated once by the command rather than on the stack.
struct JoinRun {
    RaceSession race;
    DemoSession demo;
    AiSession ai;
    ClientSession client;
    ClientRace bound;
};

struct JoinOptions {
    const char *host;
    const char *controls;
    const char *password;
    const char *bike;
    const char *number;
    const char *name;
    bool robot;
    bool quiet;         // no progress lines
    double lag_ms, loss;
    double max_minutes;
    int chat;           // chat lines to send once racing, CHAT_SPACING apart
};

bool join_options(int argc, char **argv, JoinOptions &o) {
    memset(&o, 0, sizeof o);
    o.bike = "crf450(2013)";
    o.number = "1";
    o.name = "Headless";
    o.max_minutes = 30;
    const SimOption options[] = {
        {"--robot", SIM_FLAG, &o.robot, nullptr},           {"--controls", SIM_TEXT, &o.controls, nullptr},
        {"--password", SIM_TEXT, &o.password, nullptr},     {"--bike", SIM_TEXT, &o.bike, nullptr},
        {"--number", SIM_TEXT, &o.number, nullptr},         {"--name", SIM_TEXT, &o.name, nullptr},
        {"--fake-lag", SIM_DOUBLE, &o.lag_ms, nullptr},     {"--fake-loss", SIM_DOUBLE, &o.loss, nullptr},
        {"--max-minutes", SIM_DOUBLE, &o.max_minutes, nullptr}, {"--chat", SIM_INT, &o.chat, nullptr},
        {"--quiet", SIM_FLAG, &o.quiet, nullptr},
    };
    if (!sim_parse_options(argc, argv, options, (int)(sizeof options / sizeof options[0]), SIM_JOIN_USAGE, &o.host))
        return false;
    if (!o.host) {
        fprintf(stderr, "quarrow-sim: join needs a server address\nusage: quarrow-sim %s\n", SIM_JOIN_USAGE);
        return false;
    }
    if (o.robot == (o.controls != nullptr)) {
        fprintf(stderr, "quarrow-sim: join needs a rider: --robot or --controls FILE\n");
        return false;
    }
    if (o.lag_ms < 0 || o.loss < 0 || o.loss > 100) {
        fprintf(stderr, "quarrow-sim: --fake-lag must not be negative, --fake-loss must lie in 0..100\n");
        return false;
    }
    if (!(o.max_minutes > 0)) {
        fprintf(stderr, "quarrow-sim: --max-minutes must be more than 0\n");
        return false;
    }
    if (o.chat < 0) {
        fprintf(stderr, "quarrow-sim: --chat must not be negative\n");
        return false;
    }
    return sim_check_bike("--bike", o.bike);
}

// Server lines go to the error stream as "server: TEXT" (and into the demo);
// context is the client's race binding.
void server_text(void *context, const char *text) {
    fprintf(stderr, "server: %s\n", text);
    ClientRace &cr = *(ClientRace *)context;
    if (cr.demo) demo_message(*cr.race, *cr.demo, text);
}

// The client's last message without its line end.
const char *client_reason(const ClientSession &c) {
    static char text[CLIENT_MESSAGE_SIZE];
    snprintf(text, sizeof text, "%s", c.last_message[0] ? c.last_message : "no answer from the server");
    text[strcspn(text, "\n")] = 0;
    return text;
}

bool refused(const char *reason) {
    return strcmp(reason, "Server is full") == 0 || strcmp(reason, "Fixed file mismatch") == 0 ||
           strcmp(reason, "Can't resolve address") == 0 || strcmp(reason, "Can't create socket") == 0;
}

} // namespace

int sim_join(int argc, char **argv) {
    JoinOptions o;
    if (!join_options(argc, argv, o)) return 2;
    ControlsScript script;
    if (int rc = sim_start(script, o.controls)) return rc;

    std::unique_ptr<JoinRun> run(new JoinRun());
    RaceSession &r = run->race;
    DemoSession &d = run->demo;
    AiSession &ai = run->ai;
    ClientRace &bound = run->bound;
    race_init(r);
    demo_session_init(d);
    demo_session_attach(d, r);
    ai_init(ai, false);
    ai_install_hooks(r, ai);

    ClientHooks hooks;
    client_race_bind(bound, run->client, r, &d, hooks);
    hooks.server_text = server_text;
    memset(&bound.base, 0, sizeof bound.base);
    bound.base.skill = 1;
    bound.base.apply_setup = true;
    bound.rng.seed(1);
    memset(&bound.player, 0, sizeof bound.player);
    snprintf(bound.player.bike, sizeof bound.player.bike, "%s", o.bike);
    snprintf(bound.player.number, sizeof bound.player.number, "%s", o.number);
    snprintf(bound.player.name, sizeof bound.player.name, "%s", o.name);

    ClientSession &c = run->client;
    client_init(c, net_socket_io(), hooks);
    client_set_fake(c, o.lag_ms, o.loss);
    client_request(c, o.host, o.password);
    SimProgress progress;
    sim_progress_init(progress, o.quiet);
    if (!o.quiet) fprintf(stderr, "quarrow-sim: joining %s (giving up after %.0f s without a race)\n", o.host,
                          JOIN_TIMEOUT);

    double begin = net_now(), next = begin, synced_at = begin;
    int synced_tick = 0, setups = 0;
    bool riding = false; // the race set up last has an entry for us
    int chats = 0;
    double chat_at = 0;
    char leave_reason[CLIENT_MESSAGE_SIZE] = ""; // what sent the client on its way out
    int code = 1;
    while (true) {
        double now = net_now();
        if (now < next) {
            usleep((useconds_t)((next - now) * 1e6));
            continue;
        }
        next += STEP_SECONDS;
        if (next < now) next = now + STEP_SECONDS;
        if (bound.setups != setups) {
            setups = bound.setups;
            riding = bound.set_up && r.has_race_slot;
            if (riding && o.robot) ai_rider_reset(ai, r, r.local_slot);
        }
        bool in_race = bound.set_up && (c.state == ClientLoaded || c.state == ClientRacing);
        if (!in_race) {
            client_step(c);
        } else {
            // The race clock follows the server's: the newest server tick
            // plus the time since it arrived.
            if (c.newest_server_tick != synced_tick) {
                synced_tick = c.newest_server_tick;
                synced_at = now;
            }
            int target = synced_tick > 0 ? synced_tick + (int)((now - synced_at) * 128) : r.tick + 1;
            int steps = target - r.tick;
            if (steps < 1) steps = c.state == ClientRacing ? 0 : 1;
            if (steps > CATCH_UP_STEPS) steps = CATCH_UP_STEPS;
            if (steps == 0) client_step(c);
            for (int k = 0; k < steps && bound.set_up && !r.over; k++) {
                if (r.local_slot < RACE_SLOTS && r.riders[r.local_slot].bike) {
                    if (o.controls) race_set_local_controls(r, controls_script_at(script, r.tick));
                    else auto_pilot_step(ai, r, r.local_slot);
                }
                client_step(c);
                race_step(r);
            }
        }
        if (chats < o.chat && c.state == ClientRacing && now >= chat_at) {
            char line[64];
            snprintf(line, sizeof line, "line %d from %s", chats + 1, o.name);
            client_chat(c, line);
            chats++;
            chat_at = now + CHAT_SPACING;
        }
        if (sim_progress_due(progress)) {
            if (!bound.set_up)
                sim_progress_line(progress, "join: %s, %.0f s", c.state == ClientContacting ? "waiting for the server"
                                                                : "joining the race", now - begin);
            else
                sim_progress_line(progress, "join: racing, tick %d, %d of %d laps", r.tick,
                                  r.local_slot < RACE_SLOTS ? race_laps(r, r.local_slot) : 0, r.target_laps);
        }
        if (riding && bound.set_up && r.over) {
            // The last gate passing is still to be reported: the server and
            // the others learn of it before this client leaves.
            double until = net_now() + FLUSH_SECONDS;
            while (client_connected(c) && net_now() < until &&
                   (c.out.count > 0 || c.reported_gates != r.riders[r.local_slot].progress.gates_passed)) {
                usleep((useconds_t)(STEP_SECONDS * 1e6));
                client_step(c);
            }
            sim_progress_end(progress);
            sim_print_standings(r);
            fflush(stdout);
            code = 0;
            break;
        }
        if (c.leave_reason[0] && !leave_reason[0]) {
            memcpy(leave_reason, c.leave_reason, sizeof leave_reason);
            leave_reason[strcspn(leave_reason, "\n")] = 0;
        }
        const char *reason = leave_reason[0] ? leave_reason : client_reason(c);
        if (!client_connected(c) && !c.address_request[0]) {
            sim_progress_end(progress);
            fprintf(stderr, "quarrow-sim: %s\n", reason);
            break;
        }
        if (c.state == ClientContacting && refused(reason)) {
            sim_progress_end(progress);
            fprintf(stderr, "quarrow-sim: %s\n", reason);
            break;
        }
        if (!bound.set_up && now - begin > JOIN_TIMEOUT) {
            sim_progress_end(progress);
            if (c.state == ClientContacting)
                fprintf(stderr, "quarrow-sim: no answer from the server %s in %.0f s\n", o.host, JOIN_TIMEOUT);
            else
                fprintf(stderr, "quarrow-sim: no race from the server %s in %.0f s: %s\n", o.host, JOIN_TIMEOUT,
                        reason);
            break;
        }
        if (now - begin > o.max_minutes * 60) {
            sim_progress_end(progress);
            fprintf(stderr, "quarrow-sim: time cap of %g minutes reached before the race was over\n", o.max_minutes);
            code = 2;
            break;
        }
    }
    if (client_connected(c)) client_leave(c);
    client_free(c);
    demo_session_free(d);
    ai_free(ai);
    race_free(r);
    controls_script_free(script);
    return code;
}
