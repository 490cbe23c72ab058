// quarrow-track: the track checker for track makers and scripts.
//
//   quarrow-track check FOLDER     load the track as the game does, print its
//                                  messages and a summary, then every model or
//                                  texture the track names that does not load;
//                                  exit 1 when the game would not load it, or
//                                  loads it only by going around damage (a
//                                  short tilemap, a timing_gates file with
//                                  nothing in it), or a named file is missing
//   quarrow-track height FOLDER X Z
//                                  height, normal and surface index at (X, Z)
//
// FOLDER is a plain path to a track folder, or a track name found through the
// data folders ("rabbithill" or "tracks/rabbithill").
#include "files/digest.h"
#include "files/files.h"
#include "files/log.h"
#include "render/media_check.h"
#include "track/track.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

static Track g_track; // large: kept out of the stack

static void usage() {
    fprintf(stderr,
            "usage: quarrow-track check FOLDER\n"
            "       quarrow-track height FOLDER X Z\n"
            "FOLDER is a track folder path or a track name from the data folders.\n"
            "check prints the game's messages, a summary and every named model or texture that does not load;\n"
            "exit 1 when the track would not load, is damaged or names a missing file.\n"
            "height prints 'height H normal NX NY NZ surface S' at the point; exit 1 when it lies off the ground.\n"
            "Bad arguments exit 2.\n");
}

// Turns the command-line folder into what track_load takes. A directory on
// disk is a plain path; otherwise the name is looked up in the data: first
// as a data folder name, then as the last part of a track folder name.
static void resolve_folder(const char *arg, char *out, int size) {
    struct stat st;
    if (stat(arg, &st) == 0 && S_ISDIR(st.st_mode)) {
        bool plain = arg[0] == '/' || arg[0] == '.';
        snprintf(out, (size_t)size, "%s%s", plain ? "" : "./", arg);
        size_t len = strlen(out);
        while (len > 1 && out[len - 1] == '/') out[--len] = 0;
        return;
    }
    snprintf(out, (size_t)size, "%s", arg);
    char probe[FILE_PATH_MAX];
    if (track_file_name(arg, "terrain.hf", probe, sizeof probe)) {
        FileHandle *f = file_open(probe, "rb");
        if (f) {
            file_close(f);
            return;
        }
    }
    static const char *const suffixes[4] = {"/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram",
                                            "/terrain.hf.gz.scram"};
    const char *const *names = file_list();
    for (int i = 0; names && names[i]; i++) {
        const char *name = names[i];
        size_t len = strlen(name);
        for (const char *suffix : suffixes) {
            size_t sl = strlen(suffix);
            if (len <= sl || strcasecmp(name + len - sl, suffix) != 0) continue;
            size_t folder_len = len - sl;
            const char *last = name;
            for (size_t k = 0; k < folder_len; k++)
                if (name[k] == '/') last = name + k + 1;
            size_t last_len = (size_t)(name + folder_len - last);
            if (last_len == strlen(arg) && strncasecmp(last, arg, last_len) == 0) {
                snprintf(out, (size_t)size, "%.*s", (int)folder_len, name);
                return;
            }
        }
    }
}

static void trim_line_end(char *line) {
    size_t len = strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
}

// Loads the track and collects the message lines it showed (as the HUD
// would show them, one per line, without their line ends).
static int load_track(const char *arg, FILE *messages_out) {
    char folder[TRACK_FOLDER_SIZE];
    resolve_folder(arg, folder, sizeof folder);
    const MessageRing &ring = message_ring();
    int first = ring.write_index;
    TrackOptions opt;
    memset(&opt, 0, sizeof opt);
    opt.texture_method = TerrainTexSubImage;
    int ok = track_load(g_track, folder, opt);
    int last = ring.write_index;
    bool reason_shown = false;
    char reason[TERRAIN_ERROR_SIZE];
    snprintf(reason, sizeof reason, "%s", ok ? "" : g_track.terrain.error);
    trim_line_end(reason);
    for (int k = first; k != last; k = (k + 1) % MESSAGE_RING) {
        char line[MESSAGE_LINE_SIZE];
        snprintf(line, sizeof line, "%s", ring.lines[k]);
        trim_line_end(line);
        fprintf(messages_out, "%s\n", line);
        // The ring keeps only the start of a long line.
        if (reason[0] && strlen(line) + 1 >= MESSAGE_LINE_SIZE && strncmp(line, reason, strlen(line)) == 0)
            reason_shown = true;
        if (strcmp(line, reason) == 0) reason_shown = true;
    }
    // The reason the game keeps for its log, naming the file, when the
    // message line said less.
    if (reason[0] && !reason_shown) fprintf(messages_out, "%s\n", reason);
    return ok;
}

// Every model and picture the track names is read as the game reads it;
// each one that does not load is reported. Returns how many failed.
static int check_media(const Track &t, int *checked) {
    static MediaRef refs[MEDIA_REFS_MAX];
    int n = track_media_refs(t, refs, MEDIA_REFS_MAX);
    ImageReader reader = image_reader_files();
    int bad = 0;
    for (int k = 0; k < n; k++) {
        char reason[MESSAGE_LINE_SIZE];
        if (media_ref_check(reader, refs[k], reason, sizeof reason)) continue;
        printf("missing %s: %s (%s): %s\n", refs[k].model ? "model" : "texture", refs[k].name, refs[k].what, reason);
        bad++;
    }
    *checked = n;
    return bad;
}

static int command_check(const char *arg) {
    if (!load_track(arg, stdout)) return 1;
    if (g_track.warning[0]) {
        printf("%s\n", g_track.warning);
        fprintf(stderr, "quarrow-track: %s is damaged: the game loads it only by going around the damage\n", arg);
        track_free(g_track);
        return 1;
    }
    const Terrain &t = g_track.terrain;
    const GateTables &g = g_track.gates;
    char heights[DIGEST_HEX_SIZE], track[DIGEST_HEX_SIZE];
    digest_to_hex(t.heights_digest, heights);
    digest_to_hex(track_digest(g_track), track);
    printf("samples: %d\n", t.samples);
    printf("cell: %.6f\n", t.cell_size);
    printf("min height: %.6f\n", t.min_height);
    printf("max height: %.6f\n", t.max_height);
    printf("surfaces: %d\n", t.surface_count);
    printf("gates: %d\n", g.gate_count);
    printf("first lap positions: %d\n", g.first_lap_count);
    printf("lap positions: %d\n", g.normal_lap_count);
    printf("heights digest: %s\n", heights);
    printf("track digest: %s\n", track);
    int checked = 0, missing = check_media(g_track, &checked);
    printf("media: %d files, %d missing\n", checked, missing);
    track_free(g_track);
    return missing ? 1 : 0;
}

static bool parse_float(const char *text, float &out) {
    char *end = nullptr;
    out = strtof(text, &end);
    return end != text && *end == 0;
}

static int command_height(const char *arg, const char *xs, const char *zs) {
    float x, z;
    if (!parse_float(xs, x) || !parse_float(zs, z)) {
        fprintf(stderr, "quarrow-track: X and Z must be numbers, not '%s' '%s'\n", xs, zs);
        usage();
        return 2;
    }
    if (!load_track(arg, stderr)) return 1;
    const Terrain &t = g_track.terrain;
    if (!(x >= 0 && x <= t.extent && z >= 0 && z <= t.extent)) {
        fprintf(stderr, "quarrow-track: (%g, %g) lies off the ground: X and Z must lie between 0 and %g\n", x, z,
                t.extent);
        track_free(g_track);
        return 1;
    }
    float h = terrain_height(t, x, z);
    TerrainVec n = terrain_normal(t, x, z);
    // Adding 0 turns a negative zero into zero, so flat ground prints as 0.
    printf("height %.6f normal %.6f %.6f %.6f surface %d\n", h + 0.0f, n.x + 0.0f, n.y + 0.0f, n.z + 0.0f,
           terrain_surface_index(t, x, z));
    track_free(g_track);
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "check") == 0) return command_check(argv[2]);
    if (argc == 5 && strcmp(argv[1], "height") == 0) return command_height(argv[2], argv[3], argv[4]);
    usage();
    return 2;
}
