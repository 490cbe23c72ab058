// Writers of the texture and model formats, and a few shapes to write.
#include "tools/datagen/media.h"

#include "render/image.h"

#include <cmath>
#include <cstdio>

// ---------------------------------------------------------------------------
// [SECTION] images
// ---------------------------------------------------------------------------

// Each byte stored as the difference to the prediction the reader makes:
// 0 first, the pixel above down the first column, the pixel to the left along
// the first row, else left + above - above-left clamped to 0..255.
static std::string predicted(const char *word, int width, int height, int channels, const std::vector<uint8_t> &px) {
    // The header is the format word, a newline, then width and height; 64 bytes holds a short word
    // and two ints.
    char head[64];
    std::snprintf(head, sizeof head, "%s\n%d %d\n", word, width, height);
    std::string out = head;
    const size_t row = (size_t)width * channels;
    // Exactly one byte is written per sample, so the result is the header followed by width ×
    // channels × height bytes.
    out.reserve(out.size() + row * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < channels; c++) {
                // Index of channel c of pixel (x, y); each sample is predicted only from the same
                // channel of its neighbours, which sit `channels` bytes to the left and `row`
                // bytes above.
                const size_t k = (size_t)y * row + (size_t)x * channels + c;
                int pred;
                if (x == 0 && y == 0) pred = 0;
                else if (x == 0) pred = px[k - row];
                else if (y == 0) pred = px[k - channels];
                else {
                    // Example: left 200, above 100, above-left 50 gives 250; left 10, above 20,
                    // above-left 250 gives -220, which clamps to 0.
                    pred = px[k - channels] + px[k - row] - px[k - row - channels];
                    pred = pred < 0 ? 0 : (pred > 255 ? 255 : pred);
                }
                // The difference wraps modulo 256: a sample of 5 predicted as 250 gives -245,
                // stored as 11, and adding 250 back modulo 256 restores 5.
                out += (char)(uint8_t)(px[k] - pred);
            }
    return out;
}

// rgb must hold at least width × height × 3 bytes, since the encoder indexes it without checking
// its size.
std::string media_j6(int width, int height, const std::vector<uint8_t> &rgb) {
    return predicted("J6", width, height, 3, rgb);
}

// Same encoding as J6 with four channels, so alpha is predicted from alpha only.
std::string media_j7(int width, int height, const std::vector<uint8_t> &rgba) {
    return predicted("J7", width, height, 4, rgba);
}

std::string media_png(int width, int height, int channels, const std::vector<uint8_t> &pixels,
                      const std::vector<std::pair<std::string, std::string>> &texts) {
    // The keys and values are parallel arrays of pointers into `texts`, which stays alive for the
    // whole encode call.
    std::vector<const char *> keys, values;
    for (const auto &t : texts) {
        keys.push_back(t.first.c_str());
        values.push_back(t.second.c_str());
    }
    ImageBytes png;
    // The row stride is width × channels and the depth 8 bits; if encoding fails, the result is an
    // empty string.
    if (!png_encode(pixels.data(), width, height, channels, 8, (long)width * channels, keys.data(), values.data(),
                    (int)texts.size(), png))
        return std::string();
    // The encoded bytes are copied out before the encoder's buffer is freed.
    std::string out((const char *)png.data, png.size);
    image_bytes_free(png);
    return out;
}

std::string media_link(const std::string &target) { return "LINK " + target + "\n"; }

std::string media_seq(const MediaAnimation &a) {
    char line[64];
    // The header gives the step count, the frame count, the ticks per step and the loop flag as 1
    // or 0, in that order.
    std::snprintf(line, sizeof line, "ANIM1\n%d %d %d %d\n", (int)a.sequence.size(), (int)a.frames.size(),
                  a.ticks_per_step, a.loop ? 1 : 0);
    std::string out = line;
    for (size_t k = 0; k < a.sequence.size(); k++) {
        // The last step ends the line; with an empty sequence no step line is written at all.
        std::snprintf(line, sizeof line, "%d%c", a.sequence[k], k + 1 == a.sequence.size() ? '\n' : ' ');
        out += line;
    }
    for (const MediaFrame &f : a.frames) {
        // A frame is either a one-line PNG reference or its J7 bytes inline, header included.
        if (!f.png_name.empty()) out += "PNG " + f.png_name + "\n";
        else out += media_j7(f.width, f.height, f.rgba);
    }
    return out;
}

// ---------------------------------------------------------------------------
// [SECTION] models
// ---------------------------------------------------------------------------

// Nine significant digits: every float reads back as itself.
static void put_float(std::string &out, float v, char after) {
    char buf[32];
    // "%.9g" is enough digits for any float to read back as the same value.
    std::snprintf(buf, sizeof buf, "%.9g%c", (double)v, after);
    out += buf;
}

static void put_sub_mesh_data(std::string &out, const MediaSubMesh &m, int bones) {
    for (size_t v = 0; v < m.vertices.size(); v++) {
        const MediaVertex &x = m.vertices[v];
        for (int k = 0; k < 3; k++) put_float(out, x.position[k], ' ');
        for (int k = 0; k < 3; k++) put_float(out, x.normal[k], ' ');
        put_float(out, x.uv[0], ' ');
        // Without bones the second texture coordinate ends the vertex line; otherwise the weights
        // follow on it.
        put_float(out, x.uv[1], bones > 0 ? ' ' : '\n');
        for (int b = 0; b < bones; b++) {
            // A missing weight is written as 0, whether the vertex has no weight list or its list
            // is shorter than the bone count.
            const float w = v < m.weights.size() && (size_t)b < m.weights[v].size() ? m.weights[v][b] : 0.0f;
            put_float(out, w, b + 1 == bones ? '\n' : ' ');
        }
    }
    char line[64];
    // Only whole triples are written, so one or two trailing indices are left out, matching the
    // count from put_counts.
    for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
        std::snprintf(line, sizeof line, "%d %d %d\n", m.triangles[t], m.triangles[t + 1], m.triangles[t + 2]);
        out += line;
    }
}

static void put_counts(std::string &out, const MediaSubMesh &m) {
    char line[64];
    // The triangle count is the index count divided by 3, rounded down.
    std::snprintf(line, sizeof line, "%d %d\n", (int)m.vertices.size(), (int)(m.triangles.size() / 3));
    out += line;
}

std::string media_jm_plain(const MediaSubMesh &m) {
    std::string out;
    put_counts(out, m);
    put_sub_mesh_data(out, m, 0);
    return out;
}

// Each sub-mesh line holds material, alpha and the three specular values, then its counts close
// the same line, then its vertices and triangles follow.
static std::string jm(int version, int bones, const std::string &skeleton, const std::vector<MediaSubMesh> &subs) {
    char line[96];
    std::string out;
    if (version == 2) std::snprintf(line, sizeof line, "JM2\n%d %s\n", bones, skeleton.c_str());
    else std::snprintf(line, sizeof line, "JM1\n");
    out += line;
    for (const MediaSubMesh &m : subs) {
        put_float(out, m.material, ' ');
        put_float(out, m.alpha, ' ');
        for (int k = 0; k < 3; k++) put_float(out, m.specular[k], ' ');
        put_counts(out, m);
        put_sub_mesh_data(out, m, bones);
    }
    return out;
}

// JM1 passes 0 bones, so no weights are written whatever the sub-meshes hold.
std::string media_jm1(const std::vector<MediaSubMesh> &subs) { return jm(1, 0, "", subs); }

std::string media_jm2(int bones, const std::string &skeleton, const std::vector<MediaSubMesh> &subs) {
    // An empty skeleton name is written as "skeleton".
    return jm(2, bones, skeleton.empty() ? "skeleton" : skeleton, subs);
}

// ---------------------------------------------------------------------------
// [SECTION] shapes
// ---------------------------------------------------------------------------

MediaSubMesh media_cube(float size) {
    // Each face: its normal axis n, and the axes its texture u and v run along.
    static const int faces[6][3][3] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    MediaSubMesh m;
    const float h = size / 2;
    for (const auto &f : faces) {
        const int base = (int)m.vertices.size();
        static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto &c : corners) {
            MediaVertex v;
            for (int k = 0; k < 3; k++) {
                // For the +x face, corner (0, 0) lands at (h, -h, h) and corner (1, 1) at (h, h,
                // -h); the face centre is h along the normal.
                v.position[k] = h * (f[0][k] + (2 * c[0] - 1) * f[1][k] + (2 * c[1] - 1) * f[2][k]);
                v.normal[k] = (float)f[0][k];
            }
            v.uv[0] = c[0];
            v.uv[1] = c[1];
            m.vertices.push_back(v);
        }
        // The four corners in order make two triangles, 0-1-2 and 0-2-3.
        for (int k : {0, 1, 2, 0, 2, 3}) m.triangles.push_back(base + k);
    }
    return m;
}

MediaSubMesh media_tube(float radius, float height, int sides, int rings, int bones) {
    MediaSubMesh m;
    const double two_pi = 6.283185307179586;
    for (int r = 0; r <= rings; r++) {
        const float along = (float)r / (float)rings;
        // Each ring has sides + 1 vertices: the seam vertex is repeated so u runs from 0 to 1
        // without wrapping.
        for (int s = 0; s <= sides; s++) {
            const double a = two_pi * s / sides;
            MediaVertex v;
            v.normal[0] = (float)std::cos(a);
            v.normal[1] = 0;
            v.normal[2] = (float)-std::sin(a);
            v.position[0] = radius * v.normal[0];
            v.position[1] = height * along;
            v.position[2] = radius * v.normal[2];
            v.uv[0] = (float)s / (float)sides;
            v.uv[1] = along;
            m.vertices.push_back(v);
            if (bones > 1) {
                // Weight shared between the two bones whose spans hold the ring.
                std::vector<float> w((size_t)bones, 0.0f);
                // Example with 3 bones: along 0.75 gives at 1.5, low 1, and weights 0.5 on bones 1
                // and 2; the bottom ring puts all its weight on bone 0.
                const float at = along * (float)(bones - 1);
                // At the top ring `at` equals bones - 1, so low is held at bones - 2 to keep low +
                // 1 in range; the top ring gets weight 1 on the last bone.
                const int low = at >= (float)(bones - 1) ? bones - 2 : (int)at;
                w[(size_t)low] = 1.0f - (at - (float)low);
                w[(size_t)low + 1] = at - (float)low;
                m.weights.push_back(w);
            }
        }
    }
    const int row = sides + 1;
    for (int r = 0; r < rings; r++)
        for (int s = 0; s < sides; s++) {
            // a and b are neighbours on ring r, c and d the vertices above them on ring r + 1; the
            // quad is split into a-b-d and a-d-c.
            const int a = r * row + s, b = a + 1, c = a + row, d = c + 1;
            for (int k : {a, b, d, a, d, c}) m.triangles.push_back(k);
        }
    return m;
}
