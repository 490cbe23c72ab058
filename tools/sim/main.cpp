// quarrow-sim COMMAND [options]: runs the simulation without a window.
#include <cstdio>
#include <cstring>
#include "tools/sim/sim.h"

int sim_join(int argc, char **argv); // tools/sim/join.cpp

namespace {

struct CommandEntry {
    const char *name;
    SimCommand run;
    const char *usage;
};

const CommandEntry COMMANDS[] = {
    {"drop", sim_drop, SIM_DROP_USAGE},
    {"join", sim_join, SIM_JOIN_USAGE},
    {"race", sim_race, SIM_RACE_USAGE},
    {"replay", sim_replay, SIM_REPLAY_USAGE},
    {"series", sim_series, SIM_SERIES_USAGE},
};

void usage() {
    fprintf(stderr, "usage:\n");
    for (const CommandEntry &c : COMMANDS) fprintf(stderr, "  quarrow-sim %s\n", c.usage);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        usage();
        return 2;
    }
    for (const CommandEntry &c : COMMANDS)
        if (strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    fprintf(stderr, "quarrow-sim: unknown command '%s'\n", argv[1]);
    usage();
    return 2;
}
