// GL set-up: extension words, the driver's capabilities, the shader programs
// building on the software renderer, a broken program falling back with the
// driver's log, program switching, and what the programs compute, drawn and
// read back.
#include "gl_fixture.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Capabilities
// ---------------------------------------------------------------------------
TEST(GlCapsParse, ExtensionsAreWholeWords) {
    struct Case {
        const char *list, *name;
        bool present;
    } cases[] = {
        {"GL_ARB_multitexture", "GL_ARB_multitexture", true},
        {"GL_EXT_a GL_ARB_multitexture GL_EXT_b", "GL_ARB_multitexture", true},
        {"GL_ARB_multitexture_plus GL_EXT_b", "GL_ARB_multitexture", false},
        {"GL_ARB_multitexture_plus GL_ARB_multitexture", "GL_ARB_multitexture", true},
        {"XGL_ARB_multitexture", "GL_ARB_multitexture", false},
        {"GL_EXT_a GL_ARB_multitexture ", "GL_ARB_multitexture", true},
        {"GL_ARB_multitexture", "GL_ARB multitexture", false},
        {"GL_ARB_multitexture", "", false},
        {nullptr, "GL_ARB_multitexture", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.present, gl_extension_in(c.list, c.name)) << (c.list ? c.list : "(null)") << " / " << c.name;
}

TEST(GlCapsParse, VersionAndMissingStrings) {
    GlCaps caps;
    gl_caps_parse(caps, nullptr, "soft", "2.1 Mesa 22", "GL_ARB_fragment_shader GL_ARB_multitexture");
    EXPECT_STREQ("NULL", caps.vendor);
    EXPECT_EQ(2, caps.major);
    EXPECT_EQ(1, caps.minor);
    EXPECT_TRUE(caps.fragment_shader);
    EXPECT_FALSE(caps.vertex_shader);
    EXPECT_TRUE(caps.clamp_to_edge);
    EXPECT_EQ(1, caps.texture_units);
    gl_caps_parse(caps, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ("NULL", caps.version);
    EXPECT_STREQ("NULL", caps.extensions);
    EXPECT_EQ(0, caps.major);
    EXPECT_FALSE(caps.clamp_to_edge);
    gl_caps_parse(caps, "v", "r", "1.1", "GL_EXT_texture_edge_clamp");
    EXPECT_TRUE(caps.clamp_to_edge);
}

// A driver with fragment shaders but no vertex shaders builds nothing (and
// touches no GL: this runs without a context).
TEST(GlCapsParse, NoVertexShadersBuildsNothing) {
    GlCaps caps;
    gl_caps_parse(caps, "v", "r", "2.1", "GL_ARB_fragment_shader GL_ARB_multitexture");
    caps.texture_units = 8;
    EXPECT_TRUE(gl_shaders_usable(caps));
    ShaderTable s;
    EXPECT_FALSE(shaders_build(s, caps, glsl_programs()));
    EXPECT_FALSE(s.in_use);
    for (int i = 0; i < PROGRAM_SLOTS; i++) EXPECT_EQ(0u, s.program[i]);
    caps.texture_units = 3;
    EXPECT_FALSE(gl_shaders_usable(caps));
}

TEST(GlslSources, EveryStageStartsWithTheBoneLimit) {
    const GlslProgram *p = glsl_programs();
    const char *names[] = {"lit",      "env",           "norm_lit",      "norm_env", "norm_spec_lit",
                           "terrain_normals", "terrain", "lit_skin",     "env_skin", "norm_lit_skin",
                           "norm_env_skin",   "norm_spec_lit_skin"};
    static_assert(sizeof names / sizeof *names == PROGRAM_SLOTS - 1, "a name for every slot");
    for (int slot = 1; slot < PROGRAM_SLOTS; slot++) {
        EXPECT_STREQ(names[slot - 1], p[slot].name);
        EXPECT_STREQ("#define MAX_BONE 10\n", p[slot].vertex[0]) << p[slot].name;
        EXPECT_STREQ("#define MAX_BONE 10\n", p[slot].fragment[0]) << p[slot].name;
        EXPECT_GE(glsl_part_count(p[slot].vertex), 2);
        EXPECT_GE(glsl_part_count(p[slot].fragment), 2);
    }
}

class GlShaders : public GlTest {
  protected:
    ShaderTable s{};
    void TearDown() override {
        shaders_release(s);
        glUseProgram(0);
        for (int u = 3; u >= 0; u--) {
            glActiveTexture(GL_TEXTURE0 + u);
            glDisable(GL_TEXTURE_2D);
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
        }
        glMatrixMode(GL_MODELVIEW);
    }
    void build() { ASSERT_TRUE(shaders_build(s, caps, glsl_programs())) << log_text(); }
};

TEST_F(GlShaders, DriverOffersWhatTheProgramsNeed) {
    EXPECT_TRUE(caps.vertex_shader);
    EXPECT_TRUE(caps.fragment_shader);
    EXPECT_TRUE(caps.multitexture);
    EXPECT_GE(caps.texture_units, 4);
    EXPECT_TRUE(gl_shaders_usable(caps));
    std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find("GL_RENDERER: ")) << log;
    EXPECT_NE(std::string::npos, log.find(" texture units\n")) << log;
}

TEST_F(GlShaders, EveryProgramBuildsAndSwitchingIsCounted) {
    build();
    EXPECT_TRUE(s.in_use);
    for (int slot = 1; slot < PROGRAM_SLOTS; slot++) EXPECT_TRUE(glIsProgram(s.program[slot])) << slot;
    EXPECT_EQ(0, s.current);
    EXPECT_EQ(0, s.program_changes);
    program_use(s, PROGRAM_NORM_LIT);
    program_use(s, PROGRAM_NORM_LIT);
    EXPECT_EQ(1, s.program_changes);
    program_use(s, PROGRAM_SLOTS);
    program_use(s, -1);
    EXPECT_EQ(1, s.program_changes);
    EXPECT_EQ(PROGRAM_NORM_LIT, s.current);
    GLint active = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &active);
    EXPECT_EQ((GLint)s.program[PROGRAM_NORM_LIT], active);
    program_use(s, PROGRAM_FIXED);
    glGetIntegerv(GL_CURRENT_PROGRAM, &active);
    EXPECT_EQ(0, active);
    EXPECT_EQ(2, s.program_changes);
    RenderStats stats{};
    stats.model_triangles = 5;
    render_stats_clear(stats, s);
    EXPECT_EQ(0, s.program_changes);
    EXPECT_EQ(0, stats.model_triangles);
    // The environment matrix goes to the reflection programs and their
    // skinned twins and ends on the fixed-function pipeline.
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    set_env_matrix(s, identity);
    EXPECT_EQ(PROGRAM_FIXED, s.current);
    EXPECT_EQ(5, s.program_changes);
}

TEST_F(GlShaders, BrokenProgramIsLoggedInTheDriversWordsAndNothingIsUsed) {
    GlslProgram broken[PROGRAM_SLOTS];
    std::memcpy(broken, glsl_programs(), sizeof broken);
    broken[PROGRAM_NORM_LIT].fragment[1] = "void main() { gl_FragColor = no_such_thing; }\n";
    broken[PROGRAM_NORM_LIT].fragment[2] = nullptr;
    EXPECT_FALSE(shaders_build(s, caps, broken));
    EXPECT_FALSE(s.in_use);
    for (int slot = 0; slot < PROGRAM_SLOTS; slot++) {
        EXPECT_EQ(0u, s.program[slot]);
        EXPECT_EQ(0u, s.vertex[slot]);
        EXPECT_EQ(0u, s.fragment[slot]);
    }
    GLint active = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &active);
    EXPECT_EQ(0, active);
    std::string log = log_text();
    size_t at = log.find("fragment shader status for norm_lit:\n");
    ASSERT_NE(std::string::npos, at) << log;
    EXPECT_NE(std::string::npos, log.find("no_such_thing", at)) << log;
    EXPECT_NE(std::string::npos, log.find("Shader program norm_lit failed: drawing without shader programs")) << log;
    // Without programs, selecting one does nothing and the maps bind plainly.
    program_use(s, PROGRAM_LIT);
    EXPECT_EQ(0, s.current);
    bind_lit_maps(s, 0, 7, 8);
    EXPECT_EQ(0, s.current);
}

// ---------------------------------------------------------------------------
// What the programs compute
// ---------------------------------------------------------------------------
// A texture of w x h RGBA texels, nearest filtering, repeating.
GLuint make_texture(int w, int h, const unsigned char *rgba) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return t;
}

GLuint solid_texture(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    const unsigned char p[4] = {r, g, b, a};
    return make_texture(1, 1, p);
}

void set4(GLenum light_or_face, GLenum what, float r, float g, float b, float a, bool material) {
    const float v[4] = {r, g, b, a};
    if (material) glMaterialfv(light_or_face, what, v);
    else glLightfv(light_or_face, what, v);
}

// Orthographic view of [-1, 1]^2 looking down -z; a quad at eye z = -1 lies
// at window depth 0.5. Light 0 shines from dir (eye space); the light model
// ambient, fog and the material are cleared.
void scene(float lx, float ly, float lz) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, 0, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float dir[4] = {lx, ly, lz, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, dir);
    set4(GL_LIGHT0, GL_AMBIENT, 1, 1, 1, 1, false);
    set4(GL_LIGHT0, GL_DIFFUSE, 1, 1, 1, 1, false);
    set4(GL_LIGHT0, GL_SPECULAR, 1, 1, 1, 1, false);
    const float none[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
    set4(GL_FRONT_AND_BACK, GL_AMBIENT, 0, 0, 0, 1, true);
    set4(GL_FRONT_AND_BACK, GL_DIFFUSE, 0, 0, 0, 1, true);
    set4(GL_FRONT_AND_BACK, GL_SPECULAR, 0, 0, 0, 1, true);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1);
    glFogf(GL_FOG_DENSITY, 0);
    glDisable(GL_FOG);
    glColor4f(1, 1, 1, 1);
}

// The quad over the whole view, facing +z, tangent +x, texture 0..1.
void quad() {
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    glBegin(GL_QUADS);
    for (const auto &c : corners) {
        glNormal3f(0, 0, 1);
        glMultiTexCoord3f(GL_TEXTURE1, 1, 0, 0);
        glMultiTexCoord2f(GL_TEXTURE0, (c[0] + 1) / 2, (c[1] + 1) / 2);
        glVertex3f(c[0], c[1], -1);
    }
    glEnd();
}

int to_byte(double v) { return (int)std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255); }

// With no bones a program places and lights a flat surface exactly as the
// fixed-function pipeline does.
TEST_F(GlShaders, LitWithoutBonesMatchesTheFixedFunctionPipeline) {
    build();
    scene(0, 0.6f, 0.8f);
    set4(GL_FRONT_AND_BACK, GL_AMBIENT, 0.2f, 0.1f, 0.1f, 1, true);
    set4(GL_FRONT_AND_BACK, GL_DIFFUSE, 0.5f, 0.7f, 0.3f, 1, true);
    const float ambient[4] = {0.1f, 0.2f, 0.1f, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    GLuint white = solid_texture(255, 255, 255, 255);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, white);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // A triangle with slanted edges, so coverage is compared too.
    auto triangle = [] {
        glBegin(GL_TRIANGLES);
        glNormal3f(0, 0, 1);
        glVertex3f(-0.9f, -0.7f, -1);
        glVertex3f(0.8f, -0.33f, -1);
        glVertex3f(-0.1f, 0.87f, -1);
        glEnd();
    };
    triangle();
    std::vector<unsigned char> fixed(GL_TEST_SIZE * GL_TEST_SIZE * 4), shaded(fixed.size());
    glReadPixels(0, 0, GL_TEST_SIZE, GL_TEST_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, fixed.data());
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    bind_lit_maps(s, white, 0, 0);
    EXPECT_EQ(PROGRAM_LIT, s.current);
    set_bones(s, 0, nullptr, nullptr, nullptr);
    triangle();
    glReadPixels(0, 0, GL_TEST_SIZE, GL_TEST_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, shaded.data());
    int covered = 0, differing = 0;
    for (size_t i = 0; i < fixed.size(); i += 4) {
        covered += fixed[i + 3] != 0;
        for (int c = 0; c < 4; c++) differing += std::abs(fixed[i + c] - shaded[i + c]) > 2;
    }
    EXPECT_GT(covered, 500);
    EXPECT_EQ(0, differing);
    // ambient 0.2*1 + 0.1*0.2, diffuse 0.5 * 0.8 in red
    EXPECT_TRUE(near_pixel(centre(), {to_byte(0.22 + 0.4), to_byte(0.1 + 0.02 + 0.56), to_byte(0.1 + 0.01 + 0.24), 255}, 2));
    glDeleteTextures(1, &white);
}

// Specular maps: exponent alpha * 128 + 0.125, except that a full alpha
// takes the material's shininess. Fog then mixes toward the fog colour by
// e^(-density * z). The expected light is worked out here for the centre
// pixel's own view ray and the flat normal map's slight tilt, so that the
// steep exponents are checked closely.
TEST_F(GlShaders, SpecularMapExponentAndFog) {
    build();
    const double cosine = 0.99, sine = std::sqrt(1 - cosine * cosine);
    scene(0, (float)sine, (float)cosine);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 10);
    // The centre pixel's view ray and the normal of texel (128, 128, 255).
    double px = (GL_TEST_SIZE / 2 + 0.5) / GL_TEST_SIZE * 2 - 1;
    double v[3] = {px, px, -1}, m = 2 * 128 / 255.0 - 1, n[3] = {m, m, 1};
    double vl = std::sqrt(v[0] * v[0] + v[1] * v[1] + 1), nl = std::sqrt(2 * m * m + 1);
    double nv = 0;
    for (int i = 0; i < 3; i++) {
        v[i] /= vl;
        n[i] /= nl;
        nv += n[i] * v[i];
    }
    double rdl = (v[1] - 2 * nv * n[1]) * sine + (v[2] - 2 * nv * n[2]) * cosine;
    struct Case {
        unsigned char alpha;
        float fog_density;
        double exponent;
        double fog;
    } cases[] = {
        {255, 0, 10, 1},
        {254, 0, 254 / 255.0 * 128 + 0.125, 1},
        {128, 0, 128 / 255.0 * 128 + 0.125, 1},
        {255, 2, 10, std::exp(-2 * 0.5)},  // the quad lies at window depth 0.5
    };
    GLuint colour = solid_texture(255, 255, 255, 255);
    GLuint flat = solid_texture(128, 128, 255, 255);
    for (const Case &c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLuint spec = solid_texture(255, 255, 255, c.alpha);
        glFogf(GL_FOG_DENSITY, c.fog_density);
        bind_lit_maps(s, colour, flat, spec);
        EXPECT_EQ(PROGRAM_NORM_SPEC_LIT, s.current);
        quad();
        int want = to_byte(std::pow(rdl, c.exponent) * c.fog);
        EXPECT_TRUE(near_pixel(centre(), {want, want, want, 255}, 2))
            << "alpha " << (int)c.alpha << " fog " << c.fog_density;
        glDeleteTextures(1, &spec);
    }
    // A specular map without a normal map is not used.
    bind_lit_maps(s, colour, 0, 7);
    EXPECT_EQ(PROGRAM_LIT, s.current);
    GLuint maps[2] = {colour, flat};
    glDeleteTextures(2, maps);
}

// A normal map turns the surface: a texel leaning along the tangent lights
// a surface whose light comes from that side.
TEST_F(GlShaders, NormalMapFollowsTheTangentFrame) {
    build();
    scene(1, 0, 0);
    set4(GL_FRONT_AND_BACK, GL_DIFFUSE, 1, 1, 1, 1, true);
    GLuint colour = solid_texture(255, 255, 255, 255);
    struct Case {
        unsigned char r, g, b;
        double expect;
    } cases[] = {
        {128, 128, 255, 0.0},                   // straight out: the light grazes it
        {255, 128, 128, 1.0},                   // along the tangent: full light
        {0, 128, 128, 0.0},                     // against it: dark
        {218, 128, 218, std::sqrt(0.5)},        // halfway
    };
    for (const Case &c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLuint nmap = solid_texture(c.r, c.g, c.b, 255);
        bind_lit_maps(s, colour, nmap, 0);
        EXPECT_EQ(PROGRAM_NORM_LIT, s.current);
        quad();
        int v = to_byte(c.expect);
        EXPECT_TRUE(near_pixel(centre(), {v, v, v, 255}, 6)) << (int)c.r << "," << (int)c.g << "," << (int)c.b;
        glDeleteTextures(1, &nmap);
    }
    glDeleteTextures(1, &colour);
}

// Skinned on the graphics processor: v = R (p - C) + T per bone, weighted.
// The same quad placed on the CPU and drawn without a program covers the
// same pixels; drawn with no bones it does not.
TEST_F(GlShaders, SkinningPlacesVerticesByTheirBones) {
    build();
    scene(0, 0, 1);
    set4(GL_FRONT_AND_BACK, GL_AMBIENT, 1, 1, 1, 1, true);
    GLuint white = solid_texture(255, 255, 255, 255);
    // Bone 0 stays; bone 1 turns 30 degrees about z around (0.2, 0, 0) and
    // moves up 0.1.
    const float c30 = 0.8660254f, s30 = 0.5f;
    const float centres[6] = {0, 0, 0, 0.2f, 0, 0};
    const float moves[6] = {0, 0, 0, 0.2f, 0.1f, 0};
    const float turns[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1,  // column by column
                             c30, s30, 0, -s30, c30, 0, 0, 0, 1};
    struct Vertex {
        float x, y;
        float w0, w1;
    } verts[4] = {{-0.8f, -0.3f, 1, 0}, {0.6f, -0.3f, 0, 1}, {0.6f, 0.3f, 0.5f, 0.5f}, {-0.8f, 0.3f, 1, 0}};
    auto place = [&](const Vertex &v, float out[3]) {
        out[0] = out[1] = out[2] = 0;
        const float w[2] = {v.w0, v.w1};
        for (int b = 0; b < 2; b++) {
            const float *m = turns + 9 * b;
            float px = v.x - centres[3 * b], py = v.y - centres[3 * b + 1], pz = -1 - centres[3 * b + 2];
            out[0] += w[b] * (m[0] * px + m[3] * py + m[6] * pz + moves[3 * b]);
            out[1] += w[b] * (m[1] * px + m[4] * py + m[7] * pz + moves[3 * b + 1]);
            out[2] += w[b] * (m[2] * px + m[5] * py + m[8] * pz + moves[3 * b + 2]);
        }
    };
    const size_t bytes = GL_TEST_SIZE * GL_TEST_SIZE * 4;
    std::vector<unsigned char> cpu(bytes), gpu(bytes), rest(bytes);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, white);
    glBegin(GL_QUADS);
    for (const Vertex &v : verts) {
        float p[3];
        place(v, p);
        glNormal3f(0, 0, 1);
        glVertex3fv(p);
    }
    glEnd();
    glReadPixels(0, 0, GL_TEST_SIZE, GL_TEST_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, cpu.data());
    bind_lit_maps(s, white, 0, 0);
    for (int bones : {2, 0}) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        set_bones(s, bones, centres, moves, turns);
        EXPECT_EQ(bones ? PROGRAM_SKIN_LIT : PROGRAM_LIT, s.current);
        glBegin(GL_QUADS);
        for (const Vertex &v : verts) {
            glNormal3f(0, 0, 1);
            glMultiTexCoord4f(GL_TEXTURE2, v.w0, v.w1, 0, 0);
            glMultiTexCoord4f(GL_TEXTURE3, 0, 1, 0, 0);
            glVertex3f(v.x, v.y, -1);
        }
        glEnd();
        glReadPixels(0, 0, GL_TEST_SIZE, GL_TEST_SIZE, GL_RGBA, GL_UNSIGNED_BYTE, bones ? gpu.data() : rest.data());
    }
    int covered = 0, differing = 0, moved = 0;
    for (size_t i = 0; i < bytes; i += 4) {
        covered += cpu[i + 3] == 255 && cpu[i] == 255;
        differing += std::abs(cpu[i] - gpu[i]) > 2 || std::abs(cpu[i + 3] - gpu[i + 3]) > 2;
        moved += std::abs(cpu[i + 3] - rest[i + 3]) > 2;
    }
    EXPECT_GT(covered, 600);
    EXPECT_LE(differing, 4) << "of " << covered << " covered pixels";
    EXPECT_GT(moved, 60);
    glDeleteTextures(1, &white);
}

// Reflection: the polar map of the reflected direction, turned into world
// axes by the environment matrix, times the vertex colour.
TEST_F(GlShaders, ReflectionLooksUpThePolarMap) {
    build();
    scene(0, 0, 1);
    glDisable(GL_LIGHTING);
    // 3 x 3 texels, each with its own red (column) and green (row).
    unsigned char env[3 * 3 * 4];
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++) {
            unsigned char *p = env + 4 * (y * 3 + x);
            p[0] = (unsigned char)(x * 60 + 10);
            p[1] = (unsigned char)(y * 60 + 10);
            p[2] = 200;
            p[3] = 255;
        }
    GLuint map = make_texture(3, 3, env);
    struct Case {
        float rotation[9];  // row by row
        int texel_x, texel_y;
    } cases[] = {
        // The view ray reflects to eye (and world) +z: acos(0)/(2 pi) =
        // 1/4 along z, at (0.5, 0.75).
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 1, 2},
        // Eye +z is world -x: (0.25, 0.5).
        {{0, 0, -1, 0, 1, 0, 1, 0, 0}, 0, 1},
    };
    for (const Case &c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        set_env_matrix(s, c.rotation);
        glBindTexture(GL_TEXTURE_2D, map);
        bind_env_maps(s, 0);
        EXPECT_EQ(PROGRAM_ENV, s.current);
        set_bones(s, 0, nullptr, nullptr, nullptr);
        glColor4f(1, 0.5f, 1, 1);
        quad();
        const unsigned char *t = env + 4 * (c.texel_y * 3 + c.texel_x);
        EXPECT_TRUE(near_pixel(centre(), {t[0], (t[1] + 1) / 2, t[2], 255}, 2)) << c.texel_x << "," << c.texel_y;
    }
    glDeleteTextures(1, &map);
}

// Ground lighting: the normal map's green scales the diffuse and specular
// light; the ambient stays.
TEST_F(GlShaders, GroundNormalMapGreenIsTheLightScale) {
    build();
    scene(0, 1, 0);  // the light straight down the ground's up axis
    set4(GL_FRONT_AND_BACK, GL_AMBIENT, 0.2f, 0.2f, 0.2f, 1, true);
    set4(GL_FRONT_AND_BACK, GL_DIFFUSE, 0.6f, 0.6f, 0.6f, 1, true);
    GLuint colour = solid_texture(255, 255, 255, 255);
    GLuint spec = solid_texture(0, 255, 255, 255);  // cleared: no specular
    struct Case {
        unsigned char green;
        double expect;
    } cases[] = {{255, 0.2 + 0.6}, {0, 0.2}, {128, 0.2 + 0.6 * 128 / 255.0}};
    for (const Case &c : cases) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        GLuint nmap = solid_texture(128, c.green, 128, 255);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, spec);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, nmap);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, colour);
        program_use(s, PROGRAM_TERRAIN);
        quad();
        int v = to_byte(c.expect);
        EXPECT_TRUE(near_pixel(centre(), {v, v, v, 255}, 3)) << "green " << (int)c.green;
        glDeleteTextures(1, &nmap);
    }
    GLuint maps[2] = {colour, spec};
    glDeleteTextures(2, maps);
}

// Decal normals onto a flat base: an upright decal texel gives the base's
// up normal, with the base's light scale in green and the decal's alpha.
TEST_F(GlShaders, DecalNormalsKeepTheBaseLightScale) {
    build();
    scene(0, 0, 1);
    glDisable(GL_LIGHTING);
    GLuint decal = solid_texture(128, 128, 255, 200);  // (x, y, z) from (r, b, g): straight up
    GLuint base = solid_texture(128, 90, 128, 255);     // flat, light scale 90
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, base);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(0.5f, 0.5f, 1);
    glMatrixMode(GL_MODELVIEW);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, decal);
    program_use(s, PROGRAM_TERRAIN_NORMALS);
    quad();
    EXPECT_TRUE(near_pixel(centre(), {128, 90, 128, 200}, 2));
    GLuint maps[2] = {decal, base};
    glDeleteTextures(2, maps);
}

}  // namespace
