// The simulation's bits are pinned: a short race of robots on a stock track
// from a fixed seed must end in exactly the state it ended in when the pin
// was written. A change of compiler, flag or refactor that moves a single
// bit of any body is caught here.
//
// When a change of the simulation is meant, write the new pin with
//     QUARROW_PIN_UPDATE=1 build/ai_determinism_test
// and commit tests/data/race_digest.pin with the change that moved it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "ai/autopilot.h"
#include "bike/world.h"
#include "files/digest.h"
#include "files/files.h"
#include "race/race.h"
#include "tests/test_files.h"

namespace {

constexpr int PIN_ROBOTS = 4;
constexpr int PIN_SECONDS = 40; // ridden from set-up: the wait, the drop and the first turns
const std::string PIN_FILE = std::string(QUARROW_TEST_DATA) + "/race_digest.pin";

// Final-state digest of the pinned race, as 40 hex digits.
std::string pinned_race_digest() {
    static RaceSession r; // large: kept out of the stack
    static AiSession ai;
    race_init(r);
    ai_init(ai, false);
    ai_install_hooks(r, ai);
    int grid[RACE_SLOTS] = {};
    for (int i = 0; i < PIN_ROBOTS; i++) grid[i] = GRID_ROBOT;
    RaceSetup a;
    memset(&a, 0, sizeof a);
    a.grid = grid;
    a.laps = 1;
    a.skill = 2;
    a.track = "tracks/rabbithill";
    std::mt19937 rng(1234);
    EXPECT_TRUE(race_setup(r, a, rng));
    for (int t = 0; t < PIN_SECONDS * TICKS_PER_SECOND; t++) race_step(r);

    unsigned char bikes[DIGEST_SIZE], all[DIGEST_SIZE];
    bike_table_digest(r.table, bikes);
    Digest d;
    digest_init(d);
    digest_update(d, bikes, sizeof bikes);
    digest_update(d, &r.tick, sizeof r.tick);
    for (int i = 0; i < r.standings_count; i++) digest_update(d, &r.standings[i], sizeof r.standings[i]);
    digest_final(d, all);
    char hex[DIGEST_HEX_SIZE];
    digest_to_hex(all, hex);
    race_free(r);
    ai_free(ai);
    return hex;
}

TEST(Determinism, ARaceOfRobotsEndsInThePinnedState) {
    std::string root = test_home("determinism");
    ASSERT_TRUE(file_locate_data());
    std::string digest = pinned_race_digest();
    EXPECT_EQ(digest, pinned_race_digest()) << "two runs in one process differ";
    if (getenv("QUARROW_PIN_UPDATE")) {
        ASSERT_TRUE(write_file(PIN_FILE, digest + "\n"));
        printf("wrote %s: %s\n", PIN_FILE.c_str(), digest.c_str());
    }
    std::string pin = read_file(PIN_FILE);
    while (!pin.empty() && (pin.back() == '\n' || pin.back() == '\r')) pin.pop_back();
    EXPECT_EQ(digest, pin) << "the race no longer ends in the pinned state; if the change is meant, run\n"
                              "    QUARROW_PIN_UPDATE=1 build/ai_determinism_test\n"
                              "and commit " << PIN_FILE;
    std::filesystem::remove_all(root);
}

} // namespace
