// Writers of the texture and model formats the game reads: predicted raw
// images (J6, J7), PNG with option text, ".seq" animations, link files and
// ".jm" models (plain mesh, JM1, JM2). Each returns the file's bytes; the
// same input always gives the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// --- images ----------------------------------------------------------------
// Pixels are rows top first, 3 (RGB) or 4 (RGBA) bytes each.
std::string media_j6(int width, int height, const std::vector<uint8_t> &rgb);
std::string media_j7(int width, int height, const std::vector<uint8_t> &rgba);
// An 8-bit PNG (channels 1, 3 or 4) with text chunks as (key, text) pairs;
// the game reads the texts as option text ("[mip_max_alpha]" and so on).
std::string media_png(int width, int height, int channels, const std::vector<uint8_t> &pixels,
                      const std::vector<std::pair<std::string, std::string>> &texts = {});
// A link file naming another texture.
std::string media_link(const std::string &target);

// One image of an animation: J7 pixels stored in the file, or a PNG file
// named by data name.
struct MediaFrame {
    std::string png_name;        // when not empty, the frame is this PNG file
    int width = 0, height = 0;   // J7 frames
    std::vector<uint8_t> rgba;   // J7 frames, width x height x 4
};
struct MediaAnimation {
    std::vector<int> sequence;   // image index of each step
    int ticks_per_step = 1;
    bool loop = true;
    std::vector<MediaFrame> frames;
};
std::string media_seq(const MediaAnimation &a);

// --- models ----------------------------------------------------------------
struct MediaVertex {
    float position[3];
    float normal[3];
    float uv[2];                 // as stored: the game reads v as 1 - v
};
struct MediaSubMesh {
    float material = 32;         // shininess, or -1 environment, -2 own colour
    float alpha = 1;             // alpha or intensity of negative modes
    float specular[3] = {1, 1, 1};
    std::vector<MediaVertex> vertices;
    std::vector<std::vector<float>> weights; // JM2: per vertex, one weight per bone
    std::vector<int> triangles;  // 3 vertex indices each
};
// A plain mesh: vertex and triangle counts, vertices, triangles.
std::string media_jm_plain(const MediaSubMesh &m);
// "JM1": sub-meshes with materials, no bones.
std::string media_jm1(const std::vector<MediaSubMesh> &subs);
// "JM2": bone count and skeleton name, then sub-meshes with bone weights.
std::string media_jm2(int bones, const std::string &skeleton, const std::vector<MediaSubMesh> &subs);

// --- shapes for fixtures and stock models ------------------------------------
// A cube of side `size` centred on the origin, 24 vertices (4 per face, each
// face mapping the whole texture) and 12 triangles.
MediaSubMesh media_cube(float size);
// A column of `rings` + 1 rings of `sides` vertices from y = 0 to y = height
// with radius `radius`; with `bones` > 1 each ring is weighted between the
// bones by its height (bone 0 at the bottom, the last at the top).
MediaSubMesh media_tube(float radius, float height, int sides, int rings, int bones);
