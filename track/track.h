// A track: the folder of small files the race is run on, loaded in one fixed
// order into one record: the ground (track/terrain.h) with its surface types
// and decals, the timing gates and start slots (track/gates.h), and the
// scenery (track/scenery.h). Loading also computes the track digest by which
// a multiplayer client proves it has the server's track.
#pragma once
#include "files/digest.h"
#include "track/gates.h"
#include "track/scenery.h"
#include "track/terrain.h"

constexpr int TRACK_FOLDER_SIZE = 512; // track folder name, terminator included

struct TrackOptions {
    int debug_level;      // 0, 1 ("--debug") or 2 ("--super-debug")
    int texture_method;   // TerrainTextureMethod, passed on to the terrain
    bool normal_mapping;  // look for normal and specular maps beside object textures
    bool editor;          // the track editor is active
};

struct Track {
    bool loaded;                          // track_load succeeded and track_free was not called since
    char warning[TERRAIN_ERROR_SIZE];     // damage the load went around (a short tilemap, an unreadable
                                          // timing_gates), with its file; "" none
    char folder[TRACK_FOLDER_SIZE];       // as given to track_load: a data folder name or a plain path
    Terrain terrain;                      // ground, surface types, tile map, decals
    GateTables gates;                     // start slots, timing gates, lap lists
    Scenery scenery;                      // lighting, billboards, objects, grid, flaggers, cameras
    const char *map_texture;              // interned "map.png" name of the track map, nullptr when absent
    unsigned char digest[DIGEST_SIZE];    // of the track's files, fixed at load
};

// Loads the track folder: a data folder name such as "tracks/rabbithill"
// (files opened as "@" + folder + "/" + file), or a plain path starting with
// "/" or "." (files opened as folder + "/" + file). Frees what t held first.
// Returns 1, or 0 when the ground could not be loaded (messages shown; the
// log-only reason is in t.terrain.error). A zero-filled Track is empty; it
// is large, so keep it in static or allocated storage.
int track_load(Track &t, const char *folder, const TrackOptions &opt);
// Frees everything; safe on an empty record.
void track_free(Track &t);
// The 20-byte digest of the loaded track.
const unsigned char *track_digest(const Track &t);
// The name a file of the track folder is opened by; false when it does not fit.
bool track_file_name(const char *folder, const char *file, char *out, int size);
// The ground as scenery readers see it.
GroundHeight track_ground(const Terrain &terrain);
