// Track loading: the order files are read in, what the track digest covers,
// start-gate objects and scenery standing on the loaded ground, and a load
// that fails on its ground.
#include "track/track.h"

#include "files/digest.h"
#include "files/log.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

Track g_track; // large: kept out of the stack

struct TrackFolder {
    std::string dir;

    TrackFolder() {
        char tmpl[] = "/tmp/quarrow-track-XXXXXX";
        if (!mkdtemp(tmpl)) abort();
        dir = tmpl;
        // A 129 x 129 ground, 2 ft cells, rising along x from 0 to about 10 ft.
        std::string hf = "6 2.0 0 10\n:";
        for (int j = 0; j < 129; j++)
            for (int i = 0; i < 129; i++) {
                int q = i * 500;
                hf += (char)(q & 255);
                hf += (char)(q >> 8);
            }
        write("terrain.hf", hf);
        write("shadingx2.ppm", "P6\n129 129\n255\n" + std::string(129 * 129 * 3, (char)128));
        write("tileinfo", "texture grass.png\nfriction 1 1\naddtile\n");
        write("tilemap", std::string(64 * 64, '\0'));
        write("rock.shp", "1 0 0 0 3 1 100 10\n");
        write("gate.jm", "model\n");
        write("timing_gates", "startinggate:\n"
                              "[100 5 100] 0.5 " + path("gate.jm") + " null null\n"
                              "[110 5 100] 0 /nonexistent/none.jm\n"
                              "checkpoints:\n"
                              "10 [50 0 50] [1 0 0]\n10 [150 0 50] [0 0 1]\n10 [150 0 150] [-1 0 0]\n"
                              "firstlap: 0 1 2\nnormallap: 0 1 2\n");
        write("statues", "[20 1 30] 0 rock.jm rock.png " + path("rock.shp") + "\n"
                         "[40 0 30] 0 null null " + path("rock.shp") + "\n");
        write("billboards", "[10 2 10] 4 4 tree.png\n");
        write("flaggers", "[0 0 0] [4 0 0] 1 2 3 a b c d e\n");
        write("cameras", "gate 1\naddcamera 60 20 60\n");
        write("lighting", "sun_vector [0 1 0]\n");
    }
    ~TrackFolder() {
        static const char *const files[] = {"terrain.hf", "shadingx2.ppm", "tileinfo", "tilemap", "rock.shp",
                                            "gate.jm", "timing_gates", "statues", "billboards", "flaggers",
                                            "cameras", "lighting", "texturelist", "decals"};
        for (const char *f : files) unlink(path(f).c_str());
        rmdir(dir.c_str());
    }
    std::string path(const char *file) const { return dir + "/" + file; }
    void write(const char *file, const std::string &bytes) const {
        if (!write_file(path(file), bytes)) abort();
    }
    std::string read(const char *file) const { return read_file(path(file)); }
};

TrackOptions options() {
    TrackOptions opt = {};
    opt.texture_method = TerrainTexSubImage;
    return opt;
}

// Loads the folder and returns the message lines shown meanwhile, joined by "|".
std::string load(const TrackFolder &f, int *result) {
    const MessageRing &ring = message_ring();
    int from = ring.write_index;
    *result = track_load(g_track, f.dir.c_str(), options());
    std::string out;
    for (int k = from; k != ring.write_index; k = (k + 1) % MESSAGE_RING) {
        std::string line = ring.lines[k];
        while (!line.empty() && line.back() == '\n') line.pop_back();
        out += (out.empty() ? "" : "|") + line;
    }
    return out;
}

std::string digest_hex(const unsigned char *d) {
    char hex[DIGEST_HEX_SIZE];
    digest_to_hex(d, hex);
    return hex;
}

std::string loaded_digest(const TrackFolder &f) {
    int ok = 0;
    load(f, &ok);
    EXPECT_EQ(ok, 1);
    return digest_hex(track_digest(g_track));
}

} // namespace

TEST(TrackLoad, EverythingStandsWhereItShould) {
    TrackFolder f;
    int ok = 0;
    EXPECT_EQ(load(f, &ok), "Loading track...");
    ASSERT_EQ(ok, 1);
    EXPECT_TRUE(g_track.loaded);
    const Terrain &t = g_track.terrain;
    const Scenery &s = g_track.scenery;
    EXPECT_EQ(t.samples, 129);
    EXPECT_FLOAT_EQ(s.lighting.sun_vector[1], 1.0f);

    // Start gates: the slot whose model exists gets an object 3 ft in front
    // of its line-up point at the slot's own height; the other gets none.
    ASSERT_EQ(g_track.gates.slot_count, 2);
    int gate = g_track.gates.slots[0].gate_object;
    ASSERT_EQ(gate, 0);
    EXPECT_EQ(g_track.gates.slots[1].gate_object, -1);
    const SceneryObject &o = s.objects[gate];
    EXPECT_FLOAT_EQ(o.position[0], 100 - 3 * sinf(0.5f));
    EXPECT_FLOAT_EQ(o.position[1], 5.0f);
    EXPECT_FLOAT_EQ(o.position[2], 100 - 3 * cosf(0.5f));
    EXPECT_FALSE(o.from_statues);

    // Statues, billboards, flaggers and cameras stand on the ground.
    ASSERT_EQ(s.object_count, 3);
    EXPECT_FLOAT_EQ(s.objects[1].position[1], terrain_height(t, 20, 30) + 1);
    EXPECT_EQ(s.objects[1].shape, s.objects[2].shape);
    EXPECT_FLOAT_EQ(s.shapes[s.objects[1].shape].bounding_radius, 3.0f);
    EXPECT_FLOAT_EQ(s.billboards[0].position[1], terrain_height(t, 10, 10) + 2);
    EXPECT_FLOAT_EQ(s.start_flagger.point_b[1], terrain_height(t, 4, 0));
    ASSERT_EQ(s.camera_count, 1);
    EXPECT_FLOAT_EQ(s.cameras[0].position[1], terrain_height(t, 60, 60) + 20);
    EXPECT_EQ(s.gate_camera[1], 0);
    EXPECT_EQ(s.grid_item_count, 3); // every object is in the grid
    EXPECT_TRUE(gate_tables_timed(g_track.gates));

    track_free(g_track);
    EXPECT_FALSE(g_track.loaded);
    EXPECT_EQ(g_track.scenery.object_count, 0);
    EXPECT_EQ(g_track.terrain.heights, nullptr);
}

TEST(TrackLoad, DigestCoversTheGroundGatesStatuesAndShapesInOrder) {
    TrackFolder f;
    // The ground files (terrain.png and texturelist are absent and add
    // nothing), timing_gates, statues, then the one distinct shape file.
    std::string all = f.read("terrain.hf") + f.read("tilemap") + f.read("tileinfo") + f.read("timing_gates") +
                      f.read("statues") + f.read("rock.shp");
    unsigned char want[DIGEST_SIZE];
    digest_of(all.data(), all.size(), want);
    std::string base = loaded_digest(f);
    EXPECT_EQ(base, digest_hex(want));

    struct Change {
        const char *file;
        std::string bytes;
        bool changes_digest;
    } changes[] = {
        {"rock.shp", "1 0 0 0 3 1 100 11\n", true},
        {"timing_gates", f.read("timing_gates") + " ", true},
        {"statues", f.read("statues") + "\n", true},
        {"texturelist", "grass.png\n", true}, // fed even though tileinfo wins
        {"billboards", "[11 2 10] 4 4 tree.png\n", false},
        {"cameras", "addcamera 1 1 1\n", false},
        {"lighting", "sun_vector [1 1 0]\n", false},
        {"flaggers", "", false},
        {"decals", "[1 1] 0 1 1 mud.png\n", false},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.file);
        std::string before = f.read(c.file);
        bool existed = access(f.path(c.file).c_str(), F_OK) == 0;
        f.write(c.file, c.bytes);
        EXPECT_EQ(loaded_digest(f) != base, c.changes_digest);
        if (existed)
            f.write(c.file, before);
        else
            unlink(f.path(c.file).c_str());
    }
    EXPECT_EQ(loaded_digest(f), base);
    track_free(g_track);
}

TEST(TrackLoad, OnlyTheGroundFailsALoad) {
    TrackFolder f;
    // Broken scenery files load with their messages and fallbacks...
    f.write("lighting", "fog [1 1 1] 0.1\nsunvector [0 1 0]\n");
    f.write("timing_gates", "junk");
    f.write("statues", "[1 2");
    int ok = 0;
    EXPECT_EQ(load(f, &ok), "Loading track...|Error reading lighting: Unknown identifier 'sunvector'|"
                            "No start slots or laps in timing_gates");
    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(g_track.scenery.lighting.fog);
    EXPECT_EQ(g_track.gates.gate_count, 0);
    EXPECT_EQ(g_track.scenery.object_count, 0);

    // ...but ground that cannot be loaded fails the track, after the
    // lighting was read, and leaves nothing behind.
    unlink(f.path("tilemap").c_str());
    EXPECT_EQ(load(f, &ok), "Loading track...|Error reading lighting: Unknown identifier 'sunvector'|Can't open '" +
                                f.path("tilemap") + "'");
    EXPECT_EQ(ok, 0);
    EXPECT_FALSE(g_track.loaded);
    EXPECT_EQ(g_track.terrain.heights, nullptr);
    EXPECT_EQ(g_track.scenery.object_count, 0);
    EXPECT_STRNE(g_track.terrain.error, "");
}

// A rider who rides from the first start slot through the gate centres in
// sequence order passes every gate of three laps in order, on every stock
// track, and the race counts three laps.
TEST(TrackLoad, StockTracksFormLapsFromARidersLine) {
    std::string root = std::string(QUARROW_BUILD_DIR) + "/data/tracks";
    std::vector<std::string> names;
    if (DIR *d = opendir(root.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.' && access((root + "/" + e->d_name + "/terrain.hf").c_str(), F_OK) == 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    ASSERT_FALSE(names.empty()) << "no stock tracks in " << root;
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(track_load(g_track, (root + "/" + name).c_str(), options()), 1);
        const GateTables &t = g_track.gates;
        ASSERT_TRUE(gate_tables_timed(t));
        ASSERT_GT(t.slot_count, 0);
        const int laps = 3, end = gate_race_end_position(t, laps);
        GateProgress p;
        gate_progress_init(p);
        float at[3] = {t.slots[0].position[0], 0, t.slots[0].position[2]};
        int tick = 0;
        for (int k = 0; k <= end && p.gates_passed <= end; k++) {
            const TimingGate &g = t.gates[gate_sequence_gate(t, k)];
            float dx = g.position[0] - at[0], dz = g.position[2] - at[2];
            int steps = (int)ceilf(sqrtf(dx * dx + dz * dz)) + 1; // about 1 ft per step
            for (int i = 1; i <= steps; i++) {
                float pos[3] = {at[0] + dx * i / steps, 0, at[2] + dz * i / steps};
                gate_passing_step(t, p, pos, ++tick);
            }
            at[0] = g.position[0];
            at[2] = g.position[2];
            EXPECT_EQ(p.gates_passed, k + 1) << "at sequence position " << k << ", gate " << gate_sequence_gate(t, k);
        }
        EXPECT_EQ(laps_completed(t, p), laps);
        for (int k = 0; k < p.tick_count; k++) EXPECT_GE(p.passing_ticks[k], 0) << k;
        for (int lap = 1; lap <= laps; lap++) EXPECT_GT(lap_time(t, p, lap, 0), 0) << lap;
        gate_progress_free(p);
        track_free(g_track);
    }
}
