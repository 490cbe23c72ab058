// The stock tracks written by the stock-data generator: the ground carved
// from a course design (tools/datagen/courses.h) and every file of the track
// folders under tracks/.
#pragma once
#include "tools/datagen/courses.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Which course path a height sample lies nearest to.
enum TrackPathId {
    PathNone = -1, // farther than the course's shoulder from every path
    PathLap = 0,
    PathStart = 1,
};

// Everything known about one stock track while its files are made.
struct TrackBuild {
    const CourseDesign *design;
    std::unique_ptr<CourseGround> ground;
    CoursePath lap;                // closed, sampled every foot
    CoursePath start;              // the start straight, sampled every foot
    float join_s;                  // ft along the lap where the start straight meets it
    int samples;                   // S: samples per side, 2^(n+1) + 1
    int tiles;                     // T: tiles per side, 2^n
    float cell;                    // ft between samples
    float extent;                  // ft, side of the terrain square
    std::vector<float> heights;    // S x S, row-major heights[j * S + i], ft
    float min_height, max_height;  // ft, bounds written to terrain.hf (a little wider than the heights)
    std::vector<int8_t> near_path; // S x S: TrackPathId of the nearest path within its shoulder
    std::vector<float> near_s;     // S x S: ft along that path
    std::vector<float> near_side;  // S x S: ft left (+) or right (-) of its centreline
    std::vector<float> near_dist;  // S x S: ft from its centreline
    std::vector<uint8_t> tilemap;  // T x T surface indices
    std::vector<uint8_t> shading;  // S x S x 3, half-intensity encoding
    std::vector<uint8_t> shadows;  // S x S as written to shadows.pgm: 255 in full sun
    float sun[3];                  // unit vector towards the sun
    float sun_color[3];
    float ambient[3];
};

// Builds the ground, the surfaces, the shading and the shadows of a design.
// False (after a line on stderr) when the design fails its own checks.
bool track_build(const CourseDesign &d, TrackBuild &t);
// Height of the triangulated ground at (x, z), as the game computes it from
// the quantised heights it reads back.
float track_height(const TrackBuild &t, float x, float z);
// The half-width of the path a sample is nearest to at distance s.
float track_path_half_width(const TrackBuild &t, int path, float s);
// A centreline point of a path at distance s (wrapped round the lap).
const CoursePoint &track_path_point(const TrackBuild &t, int path, float s);

// Image files.
std::string track_png_rgb(int width, int height, const std::vector<uint8_t> &rgb);
std::string track_png_rgba(int width, int height, const std::vector<uint8_t> &rgba);
std::string track_map_png(const TrackBuild &t);

// Text files of a track folder, each returned as its bytes.
std::string track_tileinfo(const TrackBuild &t);
std::string track_lighting(const TrackBuild &t);
std::string track_timing_gates(const TrackBuild &t);
std::string track_flaggers(const TrackBuild &t);
std::string track_billboards(const TrackBuild &t);
std::string track_cameras(const TrackBuild &t);
// 3-D objects beside the course (no collision shapes) and ground decals.
std::string track_statues(const TrackBuild &t);
std::string track_decals(const TrackBuild &t);

// The ground textures shared by the stock tracks, as (data name, bytes).
void track_ground_textures(std::vector<std::pair<std::string, std::string>> &out);
// The billboard and flagger sprites the stock tracks name, the default dirt
// particle and the default sky box, as (data name, bytes).
void track_sprites(std::vector<std::pair<std::string, std::string>> &out);
