// Two races in one process. Each race reaches its robots, riding lines and
// demo recording through the contexts of its own hook tables, so two races
// set up and stepped side by side end exactly as each ends when run alone:
// the same final standings, the same bits in every bike and the same demo
// file, byte for byte.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ai/autopilot.h"
#include "demo/session.h"
#include "files/digest.h"
#include "files/files.h"
#include "race/race.h"
#include "tests/test_files.h"

namespace {

// A one-lap race of robots on a stock track, recorded.
struct RaceSpec {
    const char *track;  // stock track folder
    int robots;
    unsigned seed;      // the roster shuffle and the gate drop
};
const RaceSpec SPECS[2] = {{"tracks/practice", 3, 5}, {"tracks/stadium", 2, 9}};
constexpr int CAP_TICKS = 5 * 60 * TICKS_PER_SECOND; // far longer than either race takes

// One race with everything its hooks reach; large, so kept on the heap.
struct SideRace {
    RaceSession r;
    AiSession ai;
    DemoSession d;
    std::mt19937 rng;
};

// What a race ends with.
struct Outcome {
    bool over = false;
    std::vector<std::string> rows; // results rows of the final standings
    std::string bikes;             // digest of every body's pose and velocities, slot by slot
    std::string demo;              // the recorded file
};

std::unique_ptr<SideRace> race_start(const RaceSpec &spec, const std::string &demo_name) {
    std::unique_ptr<SideRace> s(new SideRace());
    race_init(s->r);
    ai_init(s->ai, false);
    ai_install_hooks(s->r, s->ai);
    demo_session_init(s->d);
    snprintf(s->d.record_name, sizeof s->d.record_name, "%s", demo_name.c_str());
    demo_session_attach(s->d, s->r);
    s->rng.seed(spec.seed);
    int grid[RACE_SLOTS] = {};
    for (int i = 0; i < spec.robots; i++) grid[i] = GRID_ROBOT;
    RaceSetup a;
    memset(&a, 0, sizeof a);
    a.grid = grid;
    a.laps = 1;
    a.skill = 1;
    a.track = spec.track;
    a.record_demo = true;
    if (!race_setup(s->r, a, s->rng)) return nullptr;
    return s;
}

bool running(const SideRace &s) { return !s.r.over && s.r.tick < CAP_TICKS; }

std::string read_data(const std::string &name) {
    std::string out;
    FileHandle *f = file_open(name.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    for (int n; (n = file_read(f, buf, sizeof buf)) > 0;) out.append(buf, n);
    file_close(f);
    return out;
}

// Reads the race's end, then closes the recording and frees the race.
Outcome race_finish(SideRace &s, const std::string &demo_name) {
    Outcome o;
    RaceSession &r = s.r;
    o.over = r.over;
    for (int i = 0; i < r.final_count; i++) {
        char row[256];
        race_results_row(r, r.final_standings[i].slot, row, sizeof row);
        o.rows.push_back(row);
    }
    Digest d;
    digest_init(d);
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        const BikeState *b = r.riders[slot].bike;
        if (!b) continue;
        digest_update(d, &slot, sizeof slot);
        for (dBodyID body : b->body) {
            digest_update(d, dBodyGetPosition(body), 3 * sizeof(dReal));
            digest_update(d, dBodyGetQuaternion(body), 4 * sizeof(dReal));
            digest_update(d, dBodyGetLinearVel(body), 3 * sizeof(dReal));
            digest_update(d, dBodyGetAngularVel(body), 3 * sizeof(dReal));
        }
    }
    unsigned char out[DIGEST_SIZE];
    char hex[DIGEST_HEX_SIZE];
    digest_final(d, out);
    digest_to_hex(out, hex);
    o.bikes = hex;
    demo_session_free(s.d);
    ai_free(s.ai);
    race_free(r);
    o.demo = read_data(demo_name);
    return o;
}

std::string demo_name(int k, const char *how) { return "@demos/race" + std::to_string(k) + "_" + how + ".kzdemo"; }

TEST(TwoRaces, SideBySideEachEndsAsItDoesAlone) {
    std::string home = test_home("two-races");
    ASSERT_TRUE(file_locate_data());

    Outcome alone[2];
    for (int k = 0; k < 2; k++) {
        std::unique_ptr<SideRace> s = race_start(SPECS[k], demo_name(k, "alone"));
        ASSERT_TRUE(s) << SPECS[k].track;
        while (running(*s)) race_step(s->r);
        alone[k] = race_finish(*s, demo_name(k, "alone"));
    }

    // Both are set up before either steps; then they take turns, one step
    // each, until both are over.
    std::unique_ptr<SideRace> side[2];
    for (int k = 0; k < 2; k++) {
        side[k] = race_start(SPECS[k], demo_name(k, "side"));
        ASSERT_TRUE(side[k]) << SPECS[k].track;
    }
    while (running(*side[0]) || running(*side[1]))
        for (int k = 0; k < 2; k++)
            if (running(*side[k])) race_step(side[k]->r);
    Outcome both[2];
    for (int k = 0; k < 2; k++) both[k] = race_finish(*side[k], demo_name(k, "side"));

    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(SPECS[k].track);
        ASSERT_TRUE(alone[k].over) << "the race alone did not end";
        ASSERT_EQ(alone[k].rows.size(), (size_t)SPECS[k].robots);
        EXPECT_GT(alone[k].demo.size(), 1000u);
        EXPECT_TRUE(both[k].over);
        EXPECT_EQ(both[k].rows, alone[k].rows);
        EXPECT_EQ(both[k].bikes, alone[k].bikes);
        EXPECT_TRUE(both[k].demo == alone[k].demo) << "the demos differ";
    }
    EXPECT_NE(alone[0].rows, alone[1].rows);
    std::filesystem::remove_all(home);
}

} // namespace
