// Demos in the game: a race recorded through the main loop's hooks lands in
// the home folder's demo, and a game run started with a demo on its command
// line replays it: the demo's riders ride as replayed riders on the poses of
// the recorded race, Rewind goes back through the loop's seek, and watching
// someone else's demo leaves the last race's demo alone.
#include "core/config.h"
#include "core/game.h"
#include "core/race_link.h"
#include "demo/session.h"
#include "files/files.h"
#include "files/log.h"
#include "platform/platform.h"
#include "race/race.h"
#include "track/track.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// First body's position of every rider with a bike, by rider number.
using Poses = std::map<std::string, std::vector<double>>;
Poses poses(const RaceSession &r, bool replayed) {
    Poses out;
    for (int s = 0; s < RACE_SLOTS; s++) {
        const RaceRider &rd = r.riders[s];
        if (!rd.bike || (rd.kind == ReplayedRider) != replayed) continue;
        const dReal *p = dBodyGetPosition(rd.bike->body[0]);
        out[rd.number] = std::vector<double>(p, p + 3);
    }
    return out;
}

const char *newest_message() {
    const MessageRing &ring = message_ring();
    return ring.lines[(ring.write_index + MESSAGE_RING - 1) % MESSAGE_RING];
}

// What the replaying game run saw, frame by frame.
struct Watch {
    std::map<int, Poses> recorded;  // tick -> poses of the recording race
    int frames = 0;
    int replayed = 0;               // replayed riders at the first frame
    int local = 0;                  // local riders at the first frame
    int first_tick = -1, last_tick = -1;
    int backups = -1;               // the demo session's backups during the run
    int compared = 0;               // frames whose poses matched the recording
    int rewind_from = -1, rewind_to = -1;
    std::string mismatch;
    GameRace *race = nullptr;       // the replaying run's race
};
// With --warp a frame carries 100 steps: the gate drops 13 to 15 s in,
// near frame 16, and the recording ends 4 s later.
constexpr int REWIND_FRAME = 19;

void compare(const RaceSession &r, Watch &w) {
    auto want = w.recorded.find(r.tick);
    if (want == w.recorded.end()) return;
    Poses got = poses(r, true);
    if (got.size() != want->second.size()) {
        w.mismatch = "rider count at tick " + std::to_string(r.tick);
        return;
    }
    // Across the ground a replayed bike is where it was; upwards it may
    // stand higher, as posing lifts a rear wheel that had sunk into the soil.
    for (const auto &rider : got)
        for (int k = 0; k < 3; k++) {
            double off = rider.second[k] - want->second[rider.first][k];
            if (k == 1 ? off < -0.01 || off > 0.15 : std::fabs(off) > 0.01)
                w.mismatch = "rider " + rider.first + " at tick " + std::to_string(r.tick) + " off by " +
                             std::to_string(off) + " along axis " + std::to_string(k);
        }
    w.compared++;
}

// Drawn once per frame (ctx: the Watch): looks at the race, seeks back
// once, then quits.
void watch_draw(void *ctx, GameRun &g, int, int) {
    Watch &w = *(Watch *)ctx;
    RaceSession &r = w.race->race;
    if (w.frames == 0) {
        w.first_tick = r.tick;
        w.backups = w.race->demo.backups;
        for (int s = 0; s < RACE_SLOTS; s++) {
            w.replayed += r.riders[s].bike && r.riders[s].kind == ReplayedRider;
            w.local += g.slot_local[s];
        }
    } else {
        compare(r, w);
    }
    if (w.frames == REWIND_FRAME) {
        w.rewind_from = r.tick;
        g.hooks->sim.replay_seek(g.hooks->sim.ctx, g, -1.0);
        w.rewind_to = r.tick;
        compare(r, w);
    }
    w.last_tick = r.tick;
    if (++w.frames > REWIND_FRAME + 3) g.quit = true;
}

}  // namespace

TEST(DemoLink, RaceRecordedThroughTheLoopReplaysInTheGameRun) {
    char tmpl[] = "/tmp/quarrow-demolink-XXXXXX";
    setenv("XDG_DATA_HOME", mkdtemp(tmpl), 1);
    setenv("KZ_HOME", (std::string(QUARROW_BUILD_DIR) + "/data").c_str(), 1);
    file_reset();
    ASSERT_TRUE(file_locate_data());
    Watch watch;

    // A short recorded race, the local rider on the throttle, as the loop
    // sets it up and steps it.
    static GameRace recording; // large: kept out of the stack
    {
        GameHooks hooks = loop_default_hooks();
        race_link_hooks(hooks, recording);
        const GameSimHooks &sim = hooks.sim;
        static GameRun g;
        memset(&g, 0, sizeof g);
        g.viewed_slot = NO_SLOT;
        int grid[RIDER_SLOTS] = {GATE_HUMAN, GATE_ROBOT, GATE_ROBOT};
        LoopRaceRequest q{"tracks/practice", grid, false, true, 0, 1, 1};
        sim.race_setup(sim.ctx, g, q);
        ASSERT_TRUE(g.track_loaded);
        RaceSession &r = recording.race;
        ControlInputs c;
        controls_clear(c);
        c.clutch = 1;
        while (r.tick < r.start_tick + 4 * TICKS_PER_SECOND) {
            c.throttle = r.tick >= r.start_tick ? 1.0f : 0.0f; // no false start
            sim.set_local_controls(sim.ctx, g, c);
            sim.race_step(sim.ctx, g);
            watch.recorded[r.tick] = poses(r, false);
        }
        ASSERT_EQ(watch.recorded.rbegin()->second.size(), 3u);
        // The local rider has left the gate, so the poses compared below
        // are those of a moving bike.
        const std::vector<double> &from = watch.recorded[r.start_tick]["999"], &to = watch.recorded[r.tick]["999"];
        ASSERT_GT(std::hypot(to[0] - from[0], to[2] - from[2]), 3.0);
        sim.race_shutdown(sim.ctx, g);
    }
    std::string demo = read_data("@demos/default.kzdemo");
    ASSERT_GT(demo.size(), 1000u);
    EXPECT_EQ(demo.compare(0, 5, "KZ06 "), 0);
    EXPECT_TRUE(read_data("@demos/default.kzdemo.part").empty());
    // Nothing is being recorded now: namedemo says so, other lines are not its.
    EXPECT_TRUE(game_console_demo(recording, "/namedemo mine"));
    EXPECT_STREQ(newest_message(), "Not currently recording a demo");
    EXPECT_TRUE(game_console_demo(recording, "\\namedemo"));
    for (const char *other : {"namedemo mine", "/fov 90", "/ namedemo x", ""})
        EXPECT_FALSE(game_console_demo(recording, other)) << other;

    // Someone else's demo played with Record Demo on: nobody of ours rides,
    // so the last race's demo stays as it was.
    ASSERT_TRUE(demo_copy_file("@demos/default.kzdemo", "@demos/watch.kzdemo"));
    FileHandle *cfg = file_open("@config", "wb");
    ASSERT_NE(cfg, nullptr);
    file_puts(cfg, "record=Yes\ndemo_backups=2\n");
    file_close(cfg);
    file_reset();

    static GameRace replaying;
    watch.race = &replaying;
    GameHooks hooks = loop_default_hooks();
    race_link_hooks(hooks, replaying);
    hooks.view.ctx = &watch;
    hooks.view.draw = watch_draw;
    platform_set_backend(nullptr);
    headless_clock_set(ClockTime{1000, 0});
    const char *argv[] = {"quarrow", "--warp", "@demos/watch.kzdemo"};
    int code = game_run(3, argv, hooks);
    headless_clock_release();
    EXPECT_EQ(code, 0);

    EXPECT_EQ(watch.replayed, 3);
    EXPECT_EQ(watch.local, 0);
    EXPECT_GE(watch.first_tick, 0);
    EXPECT_GE(watch.compared, REWIND_FRAME);
    EXPECT_EQ(watch.mismatch, "");
    // Rewind goes back one second of race time.
    EXPECT_NEAR(watch.rewind_to, watch.rewind_from - TICKS_PER_SECOND, 1);
    EXPECT_GT(watch.last_tick, watch.rewind_to);
    EXPECT_EQ(watch.backups, 2);
    EXPECT_TRUE(read_data("@demos/default.kzdemo") == demo) << "the last race's demo was replaced";
    EXPECT_TRUE(read_data("@demos/default00.kzdemo").empty()) << "the backups were turned over";
}
