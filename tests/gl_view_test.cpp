// What the viewer draws, against committed pictures: small fixtures made
// here (a textured cube, a skinned bar bent by two bones, a normal-mapped
// quad with a specular map, a chrome ball on a base, a ".seq" frame, a link
// file), each drawn with the shader programs and without, compared channel
// by channel within a tolerance and a budget of differing pixels.
//
// QUARROW_UPDATE_GOLDENS=1 writes the pictures into tests/data/view instead
// (look at them before committing).
#include "gl_fixture.h"
#include "render/gl_view.h"

#include <cmath>
#include <dirent.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int SIDE = 96;              // picture side, pixels (within the test window)
constexpr int CHANNEL_TOLERANCE = 8;  // per channel, 0..255
constexpr int PIXEL_BUDGET = 48;      // pixels (of 9216) allowed past the tolerance

const std::string GOLDEN_DIR = std::string(QUARROW_TEST_DATA) + "/view/";

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------
void put_png(const std::string &path, int w, int h, int channels, const std::vector<unsigned char> &pixels) {
    ImageBytes b{};
    ASSERT_TRUE(png_encode(pixels.data(), w, h, channels, 8, (long)w * channels, nullptr, nullptr, 0, b));
    ASSERT_TRUE(write_file(path, std::string((const char *)b.data, b.size)));
    image_bytes_free(b);
}

std::string num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

struct Vtx {
    float p[3], n[3], uv[2];
    float w[2];  // bone weights (JM2)
};

std::string vertex_line(const Vtx &v, int bones) {
    std::string s;
    for (float f : v.p) s += num(f) + " ";
    for (float f : v.n) s += num(f) + " ";
    s += num(v.uv[0]) + " " + num(v.uv[1]);
    for (int b = 0; b < bones; b++) s += " " + num(v.w[b]);
    return s + "\n";
}

std::string tri_lines(const std::vector<int> &t) {
    std::string s;
    for (size_t i = 0; i < t.size(); i += 3)
        s += std::to_string(t[i]) + " " + std::to_string(t[i + 1]) + " " + std::to_string(t[i + 2]) + "\n";
    return s;
}

// An axis-aligned box's 24 vertices and 12 triangles, faces outward, each
// face's texture 0..1.
void box(float cx, float cy, float cz, float hx, float hy, float hz, std::vector<Vtx> &v, std::vector<int> &t) {
    const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const float h[3] = {hx, hy, hz};
    for (const auto &n : normals) {
        int axis = n[0] ? 0 : n[1] ? 1 : 2, a = (axis + 1) % 3, b = (axis + 2) % 3;
        float sign = n[axis];
        int base = (int)v.size();
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto &c : corners) {
            Vtx x{};
            x.p[axis] = sign * h[axis];
            x.p[a] = c[0] * h[a] * sign;
            x.p[b] = c[1] * h[b];
            x.p[0] += cx, x.p[1] += cy, x.p[2] += cz;
            std::memcpy(x.n, n, sizeof x.n);
            x.uv[0] = (c[0] + 1) / 2, x.uv[1] = (c[1] + 1) / 2;
            v.push_back(x);
        }
        for (int k : {0, 1, 2, 0, 2, 3}) t.push_back(base + k);
    }
}

// A unit-ish ball: rings of latitude, normals outward.
void ball(float cy, float r, std::vector<Vtx> &v, std::vector<int> &t) {
    const int slices = 16, stacks = 10;
    int base = (int)v.size();
    for (int j = 0; j <= stacks; j++)
        for (int i = 0; i <= slices; i++) {
            float lat = 3.14159265f * j / stacks - 1.5707963f, lon = 6.2831853f * i / slices;
            Vtx x{};
            x.n[0] = std::cos(lat) * std::cos(lon), x.n[1] = std::sin(lat), x.n[2] = std::cos(lat) * std::sin(lon);
            for (int k = 0; k < 3; k++) x.p[k] = x.n[k] * r;
            x.p[1] += cy;
            x.uv[0] = (float)i / slices, x.uv[1] = (float)j / stacks;
            v.push_back(x);
        }
    for (int j = 0; j < stacks; j++)
        for (int i = 0; i < slices; i++) {
            int a = base + j * (slices + 1) + i, b = a + slices + 1;
            for (int k : {a, b, a + 1, a + 1, b, b + 1}) t.push_back(k);
        }
}

std::string jm1_sub_mesh(float mode, float alpha, float spec, const std::vector<Vtx> &v, const std::vector<int> &t,
                         int bones) {
    std::string s = num(mode) + " " + num(alpha) + " " + num(spec) + " " + num(spec) + " " + num(spec) + " " +
                    std::to_string(v.size()) + " " + std::to_string(t.size() / 3) + "\n";
    for (const Vtx &x : v) s += vertex_line(x, bones);
    return s + tri_lines(t);
}

// Writes every fixture into dir.
void make_fixtures(const std::string &dir) {
    // The cube: a plain mesh, with a texture of four coloured quarters and
    // a white corner mark so its turn shows.
    {
        std::vector<Vtx> v;
        std::vector<int> t;
        box(0, 0, 0, 1, 1, 1, v, t);
        std::string s = std::to_string(v.size()) + " " + std::to_string(t.size() / 3) + "\n";
        for (const Vtx &x : v) s += vertex_line(x, 0);
        ASSERT_TRUE(write_file(dir + "cube.jm", s + tri_lines(t)));
        std::vector<unsigned char> px(32 * 32 * 3);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                unsigned char *p = &px[(y * 32 + x) * 3];
                int q = (x >= 16) + 2 * (y >= 16);
                const unsigned char colours[4][3] = {{200, 60, 40}, {240, 200, 60}, {60, 140, 220}, {70, 170, 80}};
                std::memcpy(p, colours[q], 3);
                if (x < 6 && y < 6) p[0] = p[1] = p[2] = 250;
                if ((x + y) % 8 == 0) p[0] /= 2, p[1] /= 2, p[2] /= 2;
            }
        put_png(dir + "cube.png", 32, 32, 3, px);
    }
    // The bar: JM2, two bones; the left half follows bone 0, the right
    // half bone 1, blended across the middle.
    {
        std::vector<Vtx> v;
        std::vector<int> t;
        const int segments = 8;
        const float half = 0.25f;
        const float sides[4][2][2] = {// two corners (y, z) of each side, and its normal
                                      {{half, -half}, {half, half}},
                                      {{-half, half}, {-half, -half}},
                                      {{-half, half}, {half, half}},
                                      {{half, -half}, {-half, -half}}};
        const float normals[4][3] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        for (int s = 0; s < 4; s++) {
            int base = (int)v.size();
            for (int i = 0; i <= segments; i++) {
                float x = -1.5f + 3.0f * i / segments;
                float w1 = std::fmin(1.0f, std::fmax(0.0f, x + 0.5f));
                for (int c = 0; c < 2; c++) {
                    Vtx p{};
                    p.p[0] = x, p.p[1] = sides[s][c][0], p.p[2] = sides[s][c][1];
                    std::memcpy(p.n, normals[s], sizeof p.n);
                    p.uv[0] = (float)i / segments, p.uv[1] = (float)c;
                    p.w[0] = 1 - w1, p.w[1] = w1;
                    v.push_back(p);
                }
            }
            for (int i = 0; i < segments; i++) {
                int a = base + 2 * i;
                for (int k : {a, a + 2, a + 3, a, a + 3, a + 1}) t.push_back(k);
            }
        }
        ASSERT_TRUE(write_file(dir + "bar.jm", "JM2\n2 bar\n" + jm1_sub_mesh(16, 1, 0.4f, v, t, 2)));
        std::vector<unsigned char> px(16 * 16 * 3);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                unsigned char *p = &px[(y * 16 + x) * 3];
                bool light = (x / 2) % 2 == 0;
                p[0] = light ? 230 : 60, p[1] = light ? 230 : 90, p[2] = light ? 220 : 160;
            }
        put_png(dir + "bar.png", 16, 16, 3, px);
    }
    // The quad: a flat plate with a normal map of domes and a specular map
    // that makes the domes shine.
    {
        std::vector<Vtx> v;
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto &c : corners) {
            Vtx x{};
            x.p[0] = c[0], x.p[1] = c[1];
            x.n[2] = 1;
            x.uv[0] = (c[0] + 1) / 2, x.uv[1] = (c[1] + 1) / 2;
            v.push_back(x);
        }
        ASSERT_TRUE(write_file(dir + "quad.jm", "JM1\n" + jm1_sub_mesh(20, 1, 0.5f, v, {0, 1, 2, 0, 2, 3}, 0)));
        const int n = 64;
        std::vector<unsigned char> colour(n * n * 3, 0), normal(n * n * 3), spec(n * n * 4);
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                float u = (x % 16 - 7.5f) / 6, w = (y % 16 - 7.5f) / 6, d = u * u + w * w;
                float nx = 0, ny = 0, nz = 1;
                if (d < 1) nx = u * 0.8f, ny = -w * 0.8f, nz = std::sqrt(1 - 0.64f * d);
                unsigned char *c = &colour[(y * n + x) * 3], *m = &normal[(y * n + x) * 3], *s = &spec[(y * n + x) * 4];
                bool line = x % 16 == 0 || y % 16 == 0;
                c[0] = line ? 90 : (unsigned char)(150 + x), c[1] = line ? 80 : 150, c[2] = line ? 70 : (unsigned char)(100 + y);
                m[0] = (unsigned char)std::lround((nx * 0.5f + 0.5f) * 255);
                m[1] = (unsigned char)std::lround((ny * 0.5f + 0.5f) * 255);
                m[2] = (unsigned char)std::lround((nz * 0.5f + 0.5f) * 255);
                s[0] = s[1] = s[2] = d < 1 ? 255 : 0;
                s[3] = d < 1 ? 60 : 255;
            }
        put_png(dir + "quad.png", n, n, 3, colour);
        put_png(dir + "quad_norm.png", n, n, 3, normal);
        put_png(dir + "quad_spec.png", n, n, 4, spec);
        // The same domes as a ground normal map: red and blue the normal's x
        // and z with y up, green the light scale (dimmed in a band).
        std::vector<unsigned char> ground(n * n * 3);
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++) {
                const unsigned char *m = &normal[(y * n + x) * 3];
                unsigned char *g = &ground[(y * n + x) * 3];
                g[0] = m[0], g[2] = m[1], g[1] = y >= 24 && y < 40 ? 100 : 255;
            }
        put_png(dir + "ground_norm.png", n, n, 3, ground);
    }
    // The chrome ball: a lit base and a ball of material mode -1 that only
    // the environment pass draws.
    {
        std::vector<Vtx> base, shine;
        std::vector<int> bt, st;
        box(0, -0.8f, 0, 1.2f, 0.2f, 1.2f, base, bt);
        ball(0.2f, 0.8f, shine, st);
        ASSERT_TRUE(write_file(dir + "chrome.jm",
                               "JM1\n" + jm1_sub_mesh(8, 1, 0.2f, base, bt, 0) + jm1_sub_mesh(-1, 0.9f, 1, shine, st, 0)));
        std::vector<unsigned char> px(8 * 8 * 3, 120);
        put_png(dir + "chrome.png", 8, 8, 3, px);
    }
    // An animation of three frames, four ticks each; and a link file.
    {
        std::string seq = "ANIM1\n3 3 4 1\n0 1 2\n";
        for (int f = 0; f < 3; f++) {
            std::vector<unsigned char> px(16 * 16 * 3);
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++) {
                    unsigned char *p = &px[(y * 16 + x) * 3];
                    p[0] = f == 0 ? 220 : 40, p[1] = f == 1 ? 200 : 40, p[2] = f == 2 ? 230 : 40;
                    if (y >= 4 * f + 2 && y < 4 * f + 5) p[0] = p[1] = p[2] = 255;
                }
            std::string name = dir + "frame" + std::to_string(f) + ".png";
            put_png(name, 16, 16, 3, px);
            seq += "PNG\n" + name + "\n";
        }
        ASSERT_TRUE(write_file(dir + "anim.seq", seq));
        ASSERT_TRUE(write_file(dir + "sign.lnk", "LINK  " + dir + "cube.png \n"));
    }
}

// ---------------------------------------------------------------------------
// Drawing and comparing
// ---------------------------------------------------------------------------
struct Shot {
    const char *golden;  // file under tests/data/view, "-fixed" added without programs
    const char *file;    // fixture
    float turn, bend;
    int tick;
    int program;         // VIEW_PROGRAM_AUTO or forced (with programs only)
};

const Shot SHOTS[] = {
    {"cube", "cube.jm", 30, 0, 0, VIEW_PROGRAM_AUTO},
    {"bar", "bar.jm", 0, 40, 0, VIEW_PROGRAM_AUTO},
    {"quad", "quad.jm", 0, 0, 0, VIEW_PROGRAM_AUTO},
    {"chrome", "chrome.jm", 20, 0, 0, VIEW_PROGRAM_AUTO},
    {"anim", "anim.seq", 0, 0, 9, VIEW_PROGRAM_AUTO},
    {"link", "sign.lnk", 0, 0, 0, VIEW_PROGRAM_AUTO},
};

// Programs forced onto texture views: every program of the set draws.
const Shot FORCED[] = {
    {"prog2-env", "cube.png", 0, 0, 0, PROGRAM_ENV},
    {"prog4-norm-env", "quad.png", 0, 0, 0, PROGRAM_NORM_ENV},
    {"prog6-terrain-normals", "quad_norm.png", 0, 0, 0, PROGRAM_TERRAIN_NORMALS},
    {"prog7-terrain", "ground_norm.png", 0, 0, 0, PROGRAM_TERRAIN},
    {"prog1-lit-quad", "quad.jm", 0, 0, 0, PROGRAM_LIT},
};

class GlView : public GlTest {
  protected:
    static std::string dir;
    static void SetUpTestSuite() {
        dir = temp_folder("view") + "/";
        make_fixtures(dir);
    }
    static void TearDownTestSuite() {
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') unlink((dir + e->d_name).c_str());
            closedir(d);
        }
        rmdir(dir.c_str());
    }
    Viewer *v = nullptr;
    void TearDown() override {
        if (v) viewer_free(*v);
        delete v;
    }
    void open(bool programs) {
        v = new Viewer;
        viewer_init(*v, programs);
        ASSERT_EQ(programs, v->gl.shaders.in_use);
    }

    // Draws a shot and checks it against its golden picture.
    void check(const Shot &s, bool programs) {
        ViewOptions o{};
        o.width = o.height = SIDE;
        o.turn = s.turn, o.bend = s.bend, o.tick = s.tick, o.program = s.program;
        std::string file = dir + s.file;
        int seen = message_ring().write_index;
        bool ok = view_is_model(file.c_str()) ? view_model(*v, file.c_str(), o) : view_texture(*v, file.c_str(), o);
        ASSERT_TRUE(ok) << s.file;
        EXPECT_EQ(seen, message_ring().write_index) << s.file << " showed: " << message_ring().lines[seen];
        std::vector<unsigned char> rgb(SIDE * SIDE * 3);
        view_read(o, rgb.data());
        std::string golden = GOLDEN_DIR + s.golden + (programs ? "" : "-fixed") + ".png";
        if (getenv("QUARROW_UPDATE_GOLDENS")) {
            ASSERT_TRUE(png_write_rgb(golden.c_str(), rgb.data(), SIDE, SIDE)) << golden;
            std::printf("wrote %s\n", golden.c_str());
            return;
        }
        // The golden picture, rows top first.
        std::string bytes = read_file(golden);
        ASSERT_FALSE(bytes.empty()) << golden << " is missing (QUARROW_UPDATE_GOLDENS=1 makes it)";
        Image want{};
        char error[IMAGE_ERROR_SIZE];
        ASSERT_TRUE(image_decode((const unsigned char *)bytes.data(), bytes.size(), want, nullptr, error)) << error;
        ASSERT_EQ(SIDE, want.width);
        ASSERT_EQ(SIDE, want.height);
        int differing = 0, worst = 0;
        for (int y = 0; y < SIDE; y++)
            for (int x = 0; x < SIDE; x++) {
                const unsigned char *g = &rgb[((SIDE - 1 - y) * SIDE + x) * 3];
                const unsigned char *w = want.pixels + (y * SIDE + x) * want.channels;
                int d = 0;
                for (int c = 0; c < 3; c++) d = std::max(d, std::abs(g[c] - w[c]));
                worst = std::max(worst, d);
                differing += d > CHANNEL_TOLERANCE;
            }
        image_free(want);
        EXPECT_LE(differing, PIXEL_BUDGET) << golden << ": worst channel difference " << worst;
    }
};
std::string GlView::dir;

TEST_F(GlView, FixturesMatchWithPrograms) {
    open(true);
    for (const Shot &s : SHOTS) check(s, true);
}

TEST_F(GlView, FixturesMatchWithoutPrograms) {
    open(false);
    for (const Shot &s : SHOTS) check(s, false);
}

TEST_F(GlView, ForcedProgramsMatch) {
    open(true);
    for (const Shot &s : FORCED) check(s, true);
}

// The pictures differ where they should: the normal map shows only with
// the programs, the bones bend the bar, the animation moves on with the
// tick.
TEST_F(GlView, PicturesChangeWithWhatTheyShow) {
    open(true);
    auto draw = [&](const char *file, float bend, int tick, int program) {
        ViewOptions o{};
        o.width = o.height = SIDE;
        o.bend = bend, o.tick = tick, o.program = program;
        std::string path = dir + file;
        EXPECT_TRUE(view_is_model(file) ? view_model(*v, path.c_str(), o) : view_texture(*v, path.c_str(), o));
        std::vector<unsigned char> rgb(SIDE * SIDE * 3);
        view_read(o, rgb.data());
        return rgb;
    };
    auto differing = [](const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
        int n = 0;
        for (size_t i = 0; i < a.size(); i += 3)
            n += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 24;
        return n;
    };
    EXPECT_GT(differing(draw("bar.jm", 0, 0, -1), draw("bar.jm", 40, 0, -1)), 300);
    EXPECT_GT(differing(draw("quad.jm", 0, 0, PROGRAM_LIT), draw("quad.jm", 0, 0, PROGRAM_NORM_LIT)), 300);
    EXPECT_GT(differing(draw("anim.seq", 0, 0, -1), draw("anim.seq", 0, 4, -1)), 1000);
    // Past the last step a looping animation starts again.
    EXPECT_EQ(0, differing(draw("anim.seq", 0, 1, -1), draw("anim.seq", 0, 13, -1)));
}

}  // namespace
