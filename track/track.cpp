// Track loading: the fixed order in which a track folder's files are read,
// and the track digest over them.
#include "track/track.h"

#include "files/files.h"
#include "files/log.h"
#include "track/textscan.h"

#include <cmath>
#include <cstdio>
#include <cstring>

bool track_file_name(const char *folder, const char *file, char *out, int size) {
    // Plain paths are how tools point at a folder outside the data folders;
    // the game's own track names never start with "/" or ".".
    bool plain = folder[0] == '/' || folder[0] == '.';
    int n = snprintf(out, (size_t)size, "%s%s/%s", plain ? "" : "@", folder, file);
    return n >= 0 && n < size;
}

static float track_ground_height(const void *context, float x, float z) {
    return terrain_height(*(const Terrain *)context, x, z);
}

GroundHeight track_ground(const Terrain &terrain) {
    GroundHeight g;
    g.height = track_ground_height;
    g.context = &terrain;
    return g;
}

// Texture memory is the renderer's to count; without one nothing is used.
static unsigned long track_texture_memory() {
    return 0;
}

static void track_digest_file(Digest &d, const char *folder, const char *file) {
    char name[FILE_PATH_MAX];
    if (track_file_name(folder, file, name, sizeof name)) text_file_digest(d, name);
}

// Reads a scenery file whole; false (and an empty text) when it cannot be
// opened, which leaves that part of the scenery empty.
static bool track_read(TextFile &tf, const char *folder, const char *file) {
    char name[FILE_PATH_MAX];
    tf.data = nullptr;
    tf.size = 0;
    return track_file_name(folder, file, name, sizeof name) && text_file_read(tf, name);
}

// The start-gate model of every start slot, 3 ft in front of its line-up
// point; a slot whose model cannot be found has no object.
static void track_place_start_gates(Track &t, const SceneryOptions &sopt) {
    GroundHeight absolute = {nullptr, nullptr};
    for (int i = 0; i < t.gates.slot_count; i++) {
        StartGateSlot &slot = t.gates.slots[i];
        slot.gate_object = -1;
        if (!slot.model) continue;
        FileHandle *f = file_open(slot.model, "rb");
        if (!f) continue;
        file_close(f);
        float a = slot.angle;
        slot.gate_object =
            scenery_add_object(t.scenery, slot.model, slot.texture, slot.shape, slot.position[0] - 3.0f * sinf(a),
                               slot.position[1], slot.position[2] - 3.0f * cosf(a), a, absolute, false, sopt);
    }
}

int track_load(Track &t, const char *folder, const TrackOptions &opt) {
    if (t.loaded) track_free(t);
    terrain_free(t.terrain);
    scenery_free(t.scenery);
    gate_tables_clear(t.gates);
    memset(t.digest, 0, sizeof t.digest);
    t.map_texture = nullptr;
    t.warning[0] = 0;
    snprintf(t.folder, sizeof t.folder, "%s", folder);
    SceneryOptions sopt;
    sopt.normal_mapping = opt.normal_mapping;

    message("Loading track...");
    Digest d;
    digest_init(d);
    static const char *const ground_files[5] = {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"};
    for (const char *file : ground_files) track_digest_file(d, t.folder, file);
    if (opt.debug_level >= 1) log_printf("Loading '%s'\n", t.folder);

    char name[FILE_PATH_MAX];
    if (track_file_name(t.folder, "lighting", name, sizeof name)) lighting_load(t.scenery.lighting, name);

    char ground_folder[FILE_PATH_MAX];
    if (!track_file_name(t.folder, "", ground_folder, sizeof ground_folder)) ground_folder[0] = 0;
    size_t len = strlen(ground_folder);
    if (len > 0) ground_folder[len - 1] = 0; // without the trailing "/"
    if (!terrain_load(t.terrain, ground_folder, opt.texture_method, opt.debug_level)) {
        scenery_free(t.scenery);
        return 0;
    }
    if (opt.debug_level >= 1)
        log_printf("%lu bytes texture memory used after hf creation\n", track_texture_memory());
    GroundHeight ground = track_ground(t.terrain);

    snprintf(t.warning, sizeof t.warning, "%s", t.terrain.warning);
    TextFile tf;
    if (track_read(tf, t.folder, "timing_gates")) {
        digest_update(d, tf.data, tf.size);
        timing_gates_parse(t.gates, tf.data, tf.size, opt.debug_level);
        // A track without the file is a free-ride ground; a file that gives
        // neither a start slot nor a lap is damage, said rather than passed over.
        if (t.gates.slot_count == 0 && !gate_tables_timed(t.gates)) {
            message("No start slots or laps in timing_gates");
            if (!t.warning[0])
                snprintf(t.warning, sizeof t.warning,
                         "%.900s/timing_gates: no start slot and no lap could be read from its %zu bytes", t.folder,
                         tf.size);
            log_printf("%s/timing_gates: no start slot and no lap could be read\n", t.folder);
        }
        text_file_free(tf);
    }
    track_place_start_gates(t, sopt);

    if (track_read(tf, t.folder, "flaggers")) {
        flaggers_parse(t.scenery, tf.data, tf.size, ground, t.gates.gate_count);
        text_file_free(tf);
    }
    if (opt.debug_level >= 1)
        log_printf("%lu bytes texture memory used after flagger creation\n", track_texture_memory());

    if (track_read(tf, t.folder, "billboards")) {
        billboards_parse(t.scenery, tf.data, tf.size, ground);
        text_file_free(tf);
    }
    if (opt.debug_level >= 1)
        log_printf("%lu bytes texture memory used after billboard creation\n", track_texture_memory());

    if (track_read(tf, t.folder, "statues")) {
        digest_update(d, tf.data, tf.size);
        statues_parse(t.scenery, tf.data, tf.size, ground, sopt);
        text_file_free(tf);
    }
    if (opt.debug_level >= 1)
        log_printf("%lu bytes texture memory used after statue creation\n", track_texture_memory());

    if (track_file_name(t.folder, "map.png", name, sizeof name)) {
        FileHandle *f = file_open(name, "rb");
        if (f) {
            file_close(f);
            t.map_texture = intern(name);
        }
    }

    object_grid_build(t.scenery, t.terrain.extent);

    // Every distinct shape file used by an object, in object order.
    for (int i = 0; i < t.scenery.object_count; i++) {
        const char *shape = t.scenery.objects[i].shape_name;
        if (!shape) continue;
        bool seen = false;
        for (int j = 0; j < i && !seen; j++) seen = t.scenery.objects[j].shape_name == shape;
        if (!seen) text_file_digest(d, shape, TEXT_FILE_MAX);
    }
    digest_final(d, t.digest);

    if (track_file_name(t.folder, "cameras", name, sizeof name))
        cameras_load(t.scenery, name, ground, opt.debug_level);
    t.loaded = true;
    return 1;
}

void track_free(Track &t) {
    log_printf("Deallocating track\n");
    terrain_free(t.terrain);
    scenery_free(t.scenery);
    gate_tables_clear(t.gates);
    t.map_texture = nullptr;
    t.loaded = false;
    log_printf("Finished deallocating track\n");
}

const unsigned char *track_digest(const Track &t) {
    return t.digest;
}
