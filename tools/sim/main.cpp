// quarrow-sim COMMAND [options]: runs the simulation without a window.
#include <cstdio>
#include <cstring>
#include "tools/sim/sim.h"

int sim_join(int argc, char **argv); // tools/sim/join.cpp

namespace {

// Links a subcommand's name on the command line to the function that runs it and its usage line.
struct CommandEntry {
    const char *name;
    SimCommand run;
    const char *usage;
};

// main's lookup and usage both read this table, so a command added here is both run and listed.
const CommandEntry COMMANDS[] = {
    {"drop", sim_drop, SIM_DROP_USAGE},
    {"join", sim_join, SIM_JOIN_USAGE},
    {"race", sim_race, SIM_RACE_USAGE},
    {"replay", sim_replay, SIM_REPLAY_USAGE},
    {"series", sim_series, SIM_SERIES_USAGE},
};

void usage(FILE *out) {
    fprintf(out, "usage: quarrow-sim COMMAND [OPTIONS]\n");
    for (const CommandEntry &c : COMMANDS) fprintf(out, "  quarrow-sim %s\n", c.usage);
    fprintf(out, "Long runs show their progress on the error stream every few seconds; --quiet leaves it out.\n"
                 "Exit codes: 0 done; 1 a track, demo, file or server failed (the message says which);\n"
                 "2 bad options, or the time cap came first.\n");
}

} // namespace

// Exits 2 for a missing or unknown command and 0 for help; otherwise it returns the command's own
// result.
int main(int argc, char **argv) {
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    if (strcmp(argv[1], "help") == 0 || strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
        usage(stdout);
        return 0;
    }
    for (const CommandEntry &c : COMMANDS)
        if (strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    fprintf(stderr, "quarrow-sim: unknown command '%s'\n", argv[1]);
    usage(stderr);
    return 2;
}
