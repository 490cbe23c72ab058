// Demo playback on arbitrary bytes: the header either is refused or gives
// riders within the table, the read-ahead only ever puts snapshots into the
// mapped riders' rings at ticks a recording can hold, and posing a bike
// from whatever arrived keeps every body finite. A rewind and more play
// follow, as a viewer skipping back does.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bike/bike.h"
#include "bike/step.h"
#include "demo/demo.h"
#include "files/files_internal.h"
#include "track/terrain.h"

namespace {

constexpr int FUZZ_STEPS = 600;   // read-ahead steps per input, before and after the rewind
constexpr int FUZZ_RIDERS = 4;    // riders posed on a bike

struct Fixture {
    PhysicsWorld world;
    Terrain ground;
    BikeState *bike;
    StateHistory hist[HISTORY_SLOTS];
};

Fixture &fixture() {
    static Fixture *f = nullptr;
    if (!f) {
        f = new Fixture();
        world_create(f->world);
        terrain_create(f->ground, 4, 8.0f, 3.0f);
        terrain_update_range(f->ground);
        f->world.terrain = &f->ground;
        f->bike = bike_build(f->world, bike_model_find("crf450(2013)"), 0, "1", nullptr);
    }
    return *f;
}

void check_rings(const Fixture &f) {
    for (const StateHistory &h : f.hist) {
        if (h.head < 0 || h.head >= HISTORY_SIZE || h.unsaved < 0 || h.unsaved > HISTORY_SIZE) __builtin_trap();
        for (const HistoryEntry &e : h.entries)
            if (e.tick < -1 || e.tick > DEMO_MAX_TICK) __builtin_trap();
    }
}

void play(Fixture &f, DemoPlayer &p, int &tick) {
    for (int i = 0; i < FUZZ_STEPS && !(p.ended && tick > p.next_tick + HISTORY_EXTRAPOLATE); i++) {
        // The reader may set the clock (to the first block's tick), but only
        // to a tick a recording can hold; the clock then runs on from there.
        int before = tick;
        demo_read_ahead(p, f.hist, &tick);
        if (tick != before && (tick < 0 || tick > DEMO_MAX_TICK)) __builtin_trap();
        tick++;
        if (i % 16 == 0)
            for (int s = 1; s <= FUZZ_RIDERS; s++)
                if (history_pose_bike(f.hist[s], tick, p.header.version, *f.bike, f.ground) && !bike_is_finite(*f.bike))
                    __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fixture &f = fixture();
    std::vector<char> bytes(data, data + size);
    bytes.push_back(0); // fmemopen wants at least one byte
    FILE *fp = fmemopen(bytes.data(), size ? size : 1, "r");
    if (!fp) return 0;
    FileHandle *h = file_open_stream(fp, (long)size, false);
    if (!h) return 0;
    static DemoPlayer p;
    demo_player_init(p);
    if (!demo_play_open_handle(p, h, "fuzz.kzdemo", size % 2 == 1)) return 0;
    if (p.header.rider_count < 0 || p.header.rider_count > DEMO_MAX_RIDERS) __builtin_trap();
    for (int k = 0; k < p.header.rider_count; k++) p.slot_of[k] = k + 1 < HISTORY_SLOTS ? k + 1 : -1;
    history_reset_all(f.hist, HISTORY_SLOTS);
    int tick = 0;
    play(f, p, tick);
    check_rings(f);
    if (demo_play_rewind(p, f.hist, tick, tick / 3)) {
        tick /= 3;
        play(f, p, tick);
        check_rings(f);
    }
    demo_play_close(p);
    return 0;
}
