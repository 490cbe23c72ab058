// The hooks a headless race runs with. Robots without a controller sit on
// the grid with their controls at rest; a demo is recorded only once the
// demo code installs its recorder here.
#include "race/race.h"
#include "tools/sim/sim_race.h"

void sim_race_install_hooks(RaceSession &r, const SimRaceOptions &o) {
    (void)r;
    (void)o;
}
