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
    {"drop", sim_drop,
     "drop --track NAME --bike ID [--x X --z Z --heading A] [--height H] [--seconds S] [--controls FILE] [--setup FILE] [--erode N]"},
    {"join", sim_join, "join HOST[:PORT] [--robot | --controls FILE] [--password P] [--fake-lag MS] [--fake-loss PCT]"},
    {"race", sim_race, "race --track NAME [--laps N | --minutes M] [--controls FILE] [--seed S] [--results FILE] [--max-minutes M] [--bike ID] [--record FILE]"},
    {"replay", sim_replay, "replay FILE [--max-minutes M]"},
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
