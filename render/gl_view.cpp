// The viewer's drawing: a fixed camera and light, a model with its colour
// texture and companion maps (posed when it has bones, with its chrome
// pass), a texture on a lit card or as a forced program shows it, and model
// sheets with names in a small built-in dot font.
//
// Sections:
//   [setup]     stand-in textures, the reflection map, viewer init
//   [camera]    projection, light, object placement
//   [model]
//   [texture]
//   [sheet]     listing, grid, labels
#include "render/gl_view.h"

#include "files/files.h"
#include "files/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float VIEW_FOV = 35;          // degrees across the narrower side
constexpr float VIEW_ELEVATION = 20;    // degrees the camera looks down at models
constexpr int ENVIRONMENT_SIDE = 64;    // pixels of the made reflection map

// ---------------------------------------------------------------------------
// [setup]
// ---------------------------------------------------------------------------
// A texture from a picture filled by fill(x, y, rgba).
template <typename Fill>
GLuint made_texture(TextureCache &c, int side, int channels, int flags, Fill fill) {
    // The picture is filled by the caller's function one texel at a time, rows from y = 0, then
    // given its smaller levels and made into a texture with no level skip; the picture is freed at
    // once, so only the GL texture stays.
    Image img{};
    image_make(img, side, side, channels);
    unsigned char *p = image_level(img, 0);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            // Each texel starts as opaque black; with channels 3 only the first three bytes are
            // copied, so a fill's alpha is dropped for the reflection map.
            unsigned char rgba[4] = {0, 0, 0, 255};
            fill(x, y, rgba);
            std::memcpy(p + (size_t)(y * side + x) * channels, rgba, (size_t)channels);
        }
    image_build_chain(img, false);
    GLuint id = texture_create(c, img, flags, 0);
    image_free(img);
    return id;
}

// Linear blend: t = 0 gives a, t = 1 gives b, t = 0.5 the midpoint.
float mixf(float a, float b, float t) { return a + (b - a) * t; }

// The polar map the reflections read: straight up at the centre, the
// horizon a quarter of the side out, straight down at the rim. Deep blue
// above, a bright horizon, brown ground, and a warm sun to one side so a
// turn shows.
void environment_texel(int x, int y, unsigned char rgba[4]) {
    // u and w run from -0.5 to 0.5 across the map, measured at texel centres, so the centre of the
    // map sits between texels.
    float u = (x + 0.5f) / ENVIRONMENT_SIDE - 0.5f, w = (y + 0.5f) / ENVIRONMENT_SIDE - 0.5f;
    // The distance from the centre times 360 gives degrees: 0.25 out (a quarter of the side) is
    // 90, the horizon; 0.5 (the rim midpoints) is 180; the corners reach about 255.
    float down = std::sqrt(u * u + w * w) * 2 * PI * 180 / PI;  // degrees from straight up
    float c[3];
    // Sky for the first 80 degrees, blending from deep blue at the top to pale blue; a near-white
    // band to 95 degrees is the horizon.
    if (down < 80) {
        float t = down / 80;
        c[0] = mixf(0.15f, 0.55f, t), c[1] = mixf(0.3f, 0.75f, t), c[2] = mixf(0.75f, 0.95f, t);
    } else if (down < 95) {
        c[0] = 0.95f, c[1] = 0.95f, c[2] = 0.9f;
    } else {
        // Ground darkens from 95 to 180 degrees; the clamp to 1 keeps the corner texels past the
        // rim at the darkest brown.
        float t = std::min(1.0f, (down - 95) / 85);
        c[0] = mixf(0.45f, 0.2f, t), c[1] = mixf(0.35f, 0.14f, t), c[2] = mixf(0.22f, 0.08f, t);
    }
    // The sun sits 0.125 out (45 degrees from straight up) at an angle of 0.6 radians, off the
    // axes, so a turn of the model moves it visibly.
    float su = 0.125f * std::cos(0.6f), sw = 0.125f * std::sin(0.6f);
    // The sun's weight falls linearly from 1 at its centre to 0 at a distance of 0.06; it is added
    // (times 0.8) to the sky colour and clamped at full brightness.
    float sun = std::max(0.0f, 1 - std::sqrt((u - su) * (u - su) + (w - sw) * (w - sw)) / 0.06f);
    for (int k = 0; k < 3; k++) rgba[k] = (unsigned char)std::lround(255 * std::min(1.0f, c[k] + sun * 0.8f));
}

}  // namespace

void viewer_init(Viewer &v, bool programs) {
    // The whole viewer is zeroed first, so every texture name not made below starts as 0.
    std::memset(&v, 0, sizeof v);
    GlDrawingSettings d{};
    d.programs = programs;
    // At verbosity 1 the texture purge reports what it deletes.
    d.verbosity = 1;
    d.vertex_arrays = true;
    d.lod_scale = 1;
    gl_drawing_init(v.gl, d);
    const int repeat = TEXTURE_REPEAT_H | TEXTURE_REPEAT_V;
    auto solid = [&](unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
        return made_texture(v.gl.textures, 1, 4, repeat, [=](int, int, unsigned char p[4]) {
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        });
    };
    v.white = solid(255, 255, 255, 255);
    // 128, 128, 255 is a straight-out normal in the usual byte encoding: a normal map that changes
    // no lighting, used where a forced program needs one and the file has none.
    v.flat_normal = solid(128, 128, 255, 255);
    // Full white specular, so the specular program shows its light unscaled.
    v.plain_specular = solid(255, 255, 255, 255);
    // Ground normal pointing along the second axis, matching the up normal of the terrain card.
    v.flat_ground = solid(128, 255, 128, 255);
    v.environment = made_texture(v.gl.textures, ENVIRONMENT_SIDE, 3, 0, environment_texel);
}

void viewer_free(Viewer &v) {
    // The five textures made in viewer_init are deleted here by name before the drawing state (and
    // with it the cache's textures) is freed.
    GLuint own[5] = {v.white, v.flat_normal, v.plain_specular, v.flat_ground, v.environment};
    glDeleteTextures(5, own);
    gl_drawing_free(v.gl, true);
}

// Returns the text of the problem with a forced program for this viewer and kind of file ('m' for
// a model), or nullptr when it can be drawn; automatic choice never has one.
const char *view_program_problem(const Viewer &v, const ViewOptions &o, char kind) {
    if (o.program == VIEW_PROGRAM_AUTO) return nullptr;
    if (o.program < 0 || o.program > PROGRAM_TERRAIN) return "--program takes 0 to 7";
    // Program 0 is the fixed pipeline; it can only be forced when the viewer was made without
    // shader programs.
    if (o.program == 0) return v.gl.shaders.in_use ? "--program 0 needs a viewer without shader programs" : nullptr;
    if (!v.gl.shaders.in_use) return "the shader programs are not available with this driver";
    if (kind == 'm' && o.program != PROGRAM_LIT && o.program != PROGRAM_NORM_LIT && o.program != PROGRAM_NORM_SPEC_LIT)
        return "models are drawn with --program 1, 3 or 5 (2 and 4 show their chrome parts by themselves)";
    return nullptr;
}

namespace {

// ---------------------------------------------------------------------------
// [camera]
// ---------------------------------------------------------------------------
// A camera at `distance` from the origin, raised `elevation` degrees,
// looking at it; the object of radius r fills the narrower side.
struct ViewCamera {
    // World position of the eye, passed to the model drawing and used for its reflections.
    float eye[3];
    float rotation[9];  // row by row, camera axes into world
};

// Sets the projection, the light and the modelview for a camera looking at the origin from
// `elevation` degrees up; the returned eye and rotation describe the same camera for the shader
// paths.
ViewCamera camera_set(int width, int height, float radius, float elevation) {
    float half = VIEW_FOV * 0.5f * PI / 180;
    if (radius <= 0) radius = 1;
    // The distance at which a sphere of radius r just fits the half angle, plus 5 percent: with
    // the 17.5 degree half angle and r = 1, about 3.49.
    float distance = radius / std::sin(half) * 1.05f;
    // Near and far planes bracket the sphere with half a radius spare; the near plane never drops
    // below 1 percent of the distance, keeping depth precision (r = 1: near about 1.99, far about
    // 4.99).
    float near_z = std::max(distance - radius * 1.5f, distance * 0.01f), far_z = distance + radius * 1.5f;
    // A zero height is taken as 1, so the aspect never divides by zero.
    float aspect = (float)width / (float)(height > 0 ? height : 1);
    float top = near_z * std::tan(half), right = top * aspect;
    // The field of view goes across the narrower side: in a tall view (aspect below 1) the width
    // gets the angle and the height grows from it.
    if (aspect < 1) right = near_z * std::tan(half), top = right / aspect;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-right, right, -top, top, near_z, far_z);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    float e = elevation * PI / 180, ce = std::cos(e), se = std::sin(e);
    // The light, in eye space: from the upper left, in front.
    const float light[4] = {-0.45f, 0.6f, 0.66f, 0};
    // Set while the modelview is still the identity, so the light's direction is fixed in eye
    // space and does not turn with the camera or the model.
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glTranslatef(0, 0, -distance);
    glRotatef(elevation, 1, 0, 0);
    // The rotation matches the glRotatef about x above, written row by row; the eye lies up and
    // back at the same distance.
    ViewCamera c = {{0, distance * se, distance * ce}, {1, 0, 0, 0, ce, se, 0, -se, ce}};
    return c;
}

// Fixed-function lighting and material for every view, with the same scene and sun ambient copied
// into the model drawer so its own lighting path matches.
void lighting_set(Viewer &v) {
    const float scene[4] = {0.15f, 0.15f, 0.15f, 1}, ambient[4] = {0.25f, 0.25f, 0.25f, 1};
    const float diffuse[4] = {0.85f, 0.85f, 0.85f, 1}, specular[4] = {0.5f, 0.5f, 0.5f, 1};
    const float white[4] = {1, 1, 1, 1}, dull[4] = {0.3f, 0.3f, 0.3f, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, scene);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    // The drawer keeps its own copies of these two colours; without them the program paths would
    // light with stale values.
    std::memcpy(v.gl.drawer.scene_ambient, scene, sizeof scene);
    std::memcpy(v.gl.drawer.sun_ambient, ambient, sizeof ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, dull);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 24);
    // Fog stays off: the programs fog by its density, so it must be 0.
    glDisable(GL_FOG);
    // Density 0 rather than only disabling fog, because the programs read the density and ignore
    // the enable flag.
    glFogf(GL_FOG_DENSITY, 0);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    // Standard alpha blending, so textures with transparent texels show the background through.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
}

void clear_view(int x, int y, int width, int height) {
    glViewport(x, y, width, height);
    glScissor(x, y, width, height);
    // glClear ignores the viewport, so the scissor keeps the clear to this rectangle.
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0.16f, 0.18f, 0.22f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// Units 1 and 2 off, unit 0 active, no program.
void maps_done(Viewer &v) {
    // The program is dropped first; on drivers without multitexture only unit 0 is in use, so
    // nothing else needs undoing.
    program_use(v.gl.shaders, PROGRAM_FIXED);
    if (v.gl.caps.multitexture) {
        // Units 2 and 1 are turned off with their texture matrices reset, since the chrome and
        // terrain paths load matrices into them; unit 0 and the modelview matrix are left current.
        for (int unit = 2; unit >= 1; unit--) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glDisable(GL_TEXTURE_2D);
            glMatrixMode(GL_TEXTURE);
            glLoadIdentity();
        }
        glActiveTexture(GL_TEXTURE0);
        glMatrixMode(GL_MODELVIEW);
    }
}

// The lit maps, as the options force them: program 1 without maps, 3 with
// a normal map, 5 with both (stand-ins where the file has none).
void bind_lit(Viewer &v, const ViewOptions &o, GLuint colour, GLuint normal_map, GLuint specular_map) {
    if (v.gl.shaders.in_use && o.program != VIEW_PROGRAM_AUTO) {
        if (o.program == PROGRAM_LIT) normal_map = specular_map = 0;
        if (o.program == PROGRAM_NORM_LIT) specular_map = 0;
        if (o.program >= PROGRAM_NORM_LIT && !normal_map) normal_map = v.flat_normal;
        if (o.program == PROGRAM_NORM_SPEC_LIT && !specular_map) specular_map = v.plain_specular;
    }
    bind_lit_maps(v.gl.shaders, colour, normal_map, specular_map);
}

// ---------------------------------------------------------------------------
// [model]
// ---------------------------------------------------------------------------
bool ends_with(const char *s, const char *tail) {
    // True when s ends with tail; a tail longer than s never matches.
    size_t n = std::strlen(s), t = std::strlen(tail);
    return n >= t && std::strcmp(s + n - t, tail) == 0;
}

// The model's name without ".jm" / ".jm.gz".
void model_stem(const char *name, char *out, size_t size) {
    // The name is copied first, cut to the buffer size, and the suffixes are removed from the
    // copy: "a.jm.gz" becomes "a", "a.jm" becomes "a", "a.gz" becomes "a".
    std::snprintf(out, size, "%s", name);
    size_t n = std::strlen(out);
    if (ends_with(out, ".gz")) out[n -= 3] = '\0';
    if (ends_with(out, ".jm")) out[n - 3] = '\0';
}

// Whether the image side's reader can read the file: the bytes are read and freed at once; with no
// reader every name is unreadable.
bool readable(const ImageStore &s, const char *name) {
    ImageBytes b{};
    if (!s.reader.read || !s.reader.read(s.reader.context, name, b)) return false;
    image_bytes_free(b);
    return true;
}

// The colour texture named by the options, else the first image beside the
// model with its name; 0 when there is none.
GLuint model_texture(Viewer &v, const char *name, const ViewOptions &o, const char **found) {
    *found = nullptr;
    // A texture named in the options wins without checking that the file exists; texture_load
    // gives 0 when it does not.
    if (o.texture) {
        *found = o.texture;
        return texture_load(v.gl.textures, o.texture);
    }
    // The model's own name first; then the name cut back at each "_", so a
    // part takes its whole's graphics ("@crf450_fork_upper.jm" ->
    // "@crf450.png"); then the last word made plural for a shared set
    // ("@front_wheel.jm" -> "@wheels.png").
    char stem[IMAGE_NAME_SIZE], candidate[IMAGE_NAME_SIZE + 16];
    model_stem(name, stem, sizeof stem);
    // Static so the lists stay off the stack; at most eight stems: the model's own name, up to six
    // cut-back names and one plural.
    static char stems[8][IMAGE_NAME_SIZE];
    int count = 0;
    std::snprintf(stems[count++], IMAGE_NAME_SIZE, "%s", stem);
    const char *folder_end = std::strrchr(stem, '/');
    // Cuts never go into the folder part: base is just past the last "/", or past a leading "@"
    // when there is no folder.
    size_t base = folder_end ? (size_t)(folder_end - stem) + 1 : (stem[0] == '@' ? 1 : 0);
    const char *last = std::strrchr(stem, '_');
    for (size_t len = std::strlen(stem); count < 7;) {
        while (len > base && stem[len - 1] != '_') len--;
        if (len <= base + 1) break;
        len--;
        std::snprintf(stems[count++], IMAGE_NAME_SIZE, "%.*s", (int)len, stem);
    }
    // The plural is the name's last word after "_" with "s", kept in the same folder:
    // "@front_wheel" gives "@wheels".
    if (last && (size_t)(last - stem) >= base && count < 8)
        std::snprintf(stems[count++], IMAGE_NAME_SIZE, "%.*s%ss", (int)base, stem, last + 1);
    for (int k = 0; k < count; k++)
        for (const char *ext : {".png", ".seq", ".ppm", ".pgm"}) {
            // Each stem is tried with each extension in order; the first readable file is loaded
            // and returned even if loading gives 0, so later candidates are not tried after a
            // failed load.
            std::snprintf(candidate, sizeof candidate, "%.*s%s", IMAGE_NAME_SIZE - 1, stems[k], ext);
            if (!readable(v.gl.images, candidate)) continue;
            GLuint id = texture_load(v.gl.textures, candidate);
            // The name comes from the cache rather than the candidate buffer, which is overwritten
            // on the next call.
            if (id) *found = texture_name(v.gl.textures, id);
            return id;
        }
    return 0;
}

// Level 0 positions of a sub-mesh: the rest pose of a skinned one.
const float *rest_positions(const Model &s) {
    // A skinned sub-mesh with weights keeps a second block of vertex_count positions after the
    // first; that block is the one read as the rest pose.
    return s.bone_count > 0 && s.weights ? s.positions + 3 * (size_t)s.vertex_count : s.positions;
}

void model_bounds(const Model &m, float centre[3], float *radius) {
    // The box starts inverted, so a model with no vertices keeps lo above hi and gets centre 0 and
    // radius 0 below.
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    // The box covers every sub-mesh in the chain; the radius is half its diagonal.
    for (const Model *s = &m; s; s = s->next) {
        const float *p = rest_positions(*s);
        for (int i = 0; i < s->vertex_count; i++)
            for (int k = 0; k < 3; k++) lo[k] = std::min(lo[k], p[3 * i + k]), hi[k] = std::max(hi[k], p[3 * i + k]);
    }
    float r2 = 0;
    for (int k = 0; k < 3; k++) {
        centre[k] = lo[k] <= hi[k] ? (lo[k] + hi[k]) / 2 : 0;
        float h = lo[k] <= hi[k] ? (hi[k] - lo[k]) / 2 : 0;
        r2 += h * h;
    }
    *radius = std::sqrt(r2);
}

// A pose for a skinned model: bone k turns k x bend degrees about z through
// the weighted centre of the vertices it moves. Returns the bone count.
int model_pose(const Model &m, float bend, ModelBone *bones) {
    int n = 0;
    // The bone count is the first nonzero bone_count along the chain, capped at MODEL_MAX_BONES.
    for (const Model *s = &m; s && !n; s = s->next) n = s->bone_count;
    if (n <= 0) return 0;
    if (n > MODEL_MAX_BONES) n = MODEL_MAX_BONES;
    float weight[MODEL_MAX_BONES] = {};
    for (int b = 0; b < n; b++) std::memset(&bones[b], 0, sizeof bones[b]);
    for (const Model *s = &m; s; s = s->next) {
        if (s->bone_count <= 0 || !s->weights) continue;
        const float *p = rest_positions(*s);
        for (int i = 0; i < s->vertex_count; i++)
            for (int k = 0; k < MODEL_BONE_SLOTS; k++) {
                int b = s->bones[4 * i + k];
                float w = s->weights[4 * i + k];
                // Slots with an out-of-range bone or no weight are skipped, so a bone moving no
                // vertices keeps a zero weight and a centre at the origin.
                if (b < 0 || b >= n || w <= 0) continue;
                weight[b] += w;
                for (int c = 0; c < 3; c++) bones[b].centre[c] += w * p[3 * i + c];
            }
    }
    for (int b = 0; b < n; b++) {
        for (int c = 0; c < 3; c++) {
            if (weight[b] > 0) bones[b].centre[c] /= weight[b];
            // Rotation about the weighted centre: the bone's centre and translation are both set
            // to it.
            bones[b].translation[c] = bones[b].centre[c];
        }
        // Bone k turns k times bend: with bend 10, bone 0 stays still, bone 1 turns 10 degrees and
        // bone 2 turns 20.
        float a = b * bend * PI / 180, ca = std::cos(a), sa = std::sin(a);
        const float r[9] = {ca, sa, 0, -sa, ca, 0, 0, 0, 1};  // column by column
        std::memcpy(bones[b].rotation, r, sizeof r);
    }
    return n;
}

// Draws a loaded model at pos turned by rot (column by column), with its
// colour texture (the named one, or found by the model's name) and maps.
void draw_placed(Viewer &v, Model &m, const char *name, const char *texture, GLuint texture_id,
                 const ViewOptions &o, const float pos[3], const float rot[9], const ViewCamera &cam) {
    const char *tex_name = nullptr;
    // A copy of the options carries a part's own texture name, so model_texture loads it instead
    // of searching.
    ViewOptions own = o;
    if (texture) own.texture = texture;
    // A texture id given by the caller is used as it is; then no name is found and the companion
    // maps are looked up by the model's name.
    GLuint colour = texture_id ? texture_id : model_texture(v, name, own, &tex_name);
    if (!colour) colour = v.white;
    const char *companion_base = tex_name ? tex_name : name;
    GLuint nmap = texture_companion(v.gl.textures, v.gl.shaders, companion_base, name, "_norm");
    GLuint smap = texture_companion(v.gl.textures, v.gl.shaders, companion_base, name, "_spec");
    // Static so the pose array stays off the stack; it is refilled for every model drawn.
    static ModelBone bones[MODEL_MAX_BONES];
    int bone_count = model_pose(m, o.bend, bones);

    bind_lit(v, o, colour, nmap, smap);
    model_draw(v.gl.drawer, m, pos, rot, cam.eye, bones, bone_count);
    if (m.has_environment) {
        // The chrome pass: added light from the reflection map.
        glDisable(GL_LIGHTING);
        glEnable(GL_BLEND);
        // Additive blending: the chrome pass only brightens what the lit pass drew.
        glBlendFunc(GL_ONE, GL_ONE);
        if (v.gl.shaders.in_use) {
            // Unit 2 is turned off for the chrome pass with shaders, and the environment matrix
            // takes the camera rotation so reflections follow the view.
            glActiveTexture(GL_TEXTURE2);
            glDisable(GL_TEXTURE_2D);
            glActiveTexture(GL_TEXTURE0);
            set_env_matrix(v.gl.shaders, cam.rotation);
        }
        glBindTexture(GL_TEXTURE_2D, v.environment);
        bind_env_maps(v.gl.shaders, nmap);
        model_draw_environment(v.gl.drawer, m, pos, rot, cam.eye, bones, bone_count);
        // Blending and lighting go back to what lighting_set set for the following draws.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_LIGHTING);
    }
    maps_done(v);
    glDisable(GL_BLEND);
}

// The turn about the vertical axis, column by column.
void turn_of(const ViewOptions &o, float rot[9]) {
    float t = o.turn * PI / 180, ct = std::cos(t), st = std::sin(t);
    // Rotation by o.turn degrees about the vertical axis, column by column.
    const float r[9] = {ct, 0, -st, 0, 1, 0, st, 0, ct};
    std::memcpy(rot, r, sizeof r);
}

bool draw_model(Viewer &v, const char *name, const ViewOptions &o, int x, int y, int width, int height) {
    Model *m = model_load(v.gl.models, name);
    if (!m) return false;
    float centre[3], radius;
    model_bounds(*m, centre, &radius);
    glViewport(x, y, width, height);
    lighting_set(v);
    ViewCamera cam = camera_set(width, height, radius, VIEW_ELEVATION);
    float rot[9], pos[3];
    turn_of(o, rot);
    // pos is minus the turned box centre (each row of rot times centre), so the model turns about
    // its own middle and that middle lands at the origin the camera looks at.
    for (int k = 0; k < 3; k++) pos[k] = -(rot[k] * centre[0] + rot[3 + k] * centre[1] + rot[6 + k] * centre[2]);
    draw_placed(v, *m, name, nullptr, 0, o, pos, rot, cam);
    return true;
}

// ---------------------------------------------------------------------------
// [texture]
// ---------------------------------------------------------------------------
// A card of half-size (ax, ay) facing +z, tangent +x, texture 0..1.
void card(float ax, float ay, bool programs) {
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    glBegin(GL_QUADS);
    for (const auto &c : corners) {
        glNormal3f(0, 0, 1);
        // The tangent goes in through unit 1's coordinates, only when the programs need it.
        if (programs) glMultiTexCoord3f(GL_TEXTURE1, 1, 0, 0);
        glTexCoord2f((c[0] + 1) / 2, (c[1] + 1) / 2);
        glVertex3f(c[0] * ax, c[1] * ay, 0);
    }
    glEnd();
}

// A unit sphere with normals, tangents along the parallels and texture
// coordinates by longitude and latitude.
void sphere() {
    const int slices = 32, stacks = 16;
    for (int j = 0; j < stacks; j++) {
        glBegin(GL_QUAD_STRIP);
        for (int i = 0; i <= slices; i++) {
            float lon = 2 * PI * i / slices;
            // For each longitude the strip takes the upper latitude and then the lower one, so
            // every quad has its corners in the same winding.
            for (int k = 1; k >= 0; k--) {
                float lat = PI * (j + k) / stacks - PI / 2;
                float px = std::cos(lat) * std::cos(lon), py = std::sin(lat), pz = -std::cos(lat) * std::sin(lon);
                glNormal3f(px, py, pz);
                // The tangent is the position's direction of growing longitude, flattened to the
                // horizontal plane.
                glMultiTexCoord3f(GL_TEXTURE1, -std::sin(lon), 0, -std::cos(lon));
                glTexCoord2f((float)i / slices, (float)(j + k) / stacks);
                glVertex3f(px, py, pz);
            }
        }
        glEnd();
    }
}

bool draw_texture(Viewer &v, const char *name, const ViewOptions &o) {
    GLuint id = texture_load(v.gl.textures, name);
    if (!id) return false;
    // Started at tick 0 and brought to o.tick, so an animated texture shows the picture of that
    // step; for other textures these calls change nothing shown.
    texture_animation_start(v.gl.textures, id, 0);
    texture_animation_update(v.gl.textures, o.tick);
    glBindTexture(GL_TEXTURE_2D, id);
    GLint tw = 1, th = 1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    // The card takes the texture's shape.
    float ax = 1, ay = (float)th / (float)(tw > 0 ? tw : 1);
    if (ay > 1) ax = 1 / ay, ay = 1;

    glViewport(0, 0, o.width, o.height);
    lighting_set(v);
    // A leading "!" is dropped for the companion names, which are looked up without it.
    const char *bare = name[0] == '!' ? name + 1 : name;
    GLuint nmap = texture_companion(v.gl.textures, v.gl.shaders, bare, nullptr, "_norm");
    GLuint smap = texture_companion(v.gl.textures, v.gl.shaders, bare, nullptr, "_spec");
    bool programs = v.gl.shaders.in_use;
    switch (o.program) {
    case PROGRAM_ENV:
    case PROGRAM_NORM_ENV: {
        // The texture as a reflection map, on a chrome ball.
        ViewCamera cam = camera_set(o.width, o.height, 1, 0);
        glDisable(GL_LIGHTING);
        set_env_matrix(v.gl.shaders, cam.rotation);
        glBindTexture(GL_TEXTURE_2D, id);
        bind_env_maps(v.gl.shaders, o.program == PROGRAM_NORM_ENV ? (nmap ? nmap : v.flat_normal) : 0);
        set_bones(v.gl.shaders, 0, nullptr, nullptr, nullptr);
        glRotatef(o.turn, 0, 1, 0);
        sphere();
        break;
    }
    case PROGRAM_TERRAIN_NORMALS: {
        // The texture as a decal's normal map set onto flat ground: the
        // picture is the ground normal map it makes.
        glDisable(GL_BLEND);
        // Half the card's diagonal is the radius, so every corner stays in view as the card turns.
        camera_set(o.width, o.height, std::sqrt(ax * ax + ay * ay), 0);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, v.flat_ground);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, id);
        program_use(v.gl.shaders, PROGRAM_TERRAIN_NORMALS);
        card(ax, ay, programs);
        break;
    }
    case PROGRAM_TERRAIN: {
        // The texture as the ground's normal map, seen from above: white
        // ground, no specular light.
        camera_set(o.width, o.height, std::sqrt(ax * ax + ay * ay), 0);
        // The card lies in the ground plane (normal up), and the turn of 90 degrees about x shows
        // it from straight above.
        glRotatef(90, 1, 0, 0);
        glRotatef(o.turn, 0, 1, 0);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, v.plain_specular);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, id);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, v.white);
        program_use(v.gl.shaders, PROGRAM_TERRAIN);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        glBegin(GL_QUADS);
        for (const auto &c : corners) {
            glNormal3f(0, 1, 0);
            glTexCoord2f((c[0] + 1) / 2, (c[1] + 1) / 2);
            glVertex3f(c[0] * ax, 0, -c[1] * ay);
        }
        glEnd();
        break;
    }
    default:
        camera_set(o.width, o.height, std::sqrt(ax * ax + ay * ay), 0);
        glRotatef(o.turn, 0, 1, 0);
        bind_lit(v, o, id, nmap, smap);
        // Zero bones so the programs draw the card unposed.
        if (programs) set_bones(v.gl.shaders, 0, nullptr, nullptr, nullptr);
        card(ax, ay, programs);
        break;
    }
    maps_done(v);
    // Lighting is turned back on because the chrome and terrain cases turned it off.
    glEnable(GL_LIGHTING);
    glDisable(GL_BLEND);
    return true;
}

// ---------------------------------------------------------------------------
// [sheet]
// ---------------------------------------------------------------------------
// 3 x 5 dots per character, rows top first.
struct Glyph {
    char c;
    const char *rows;
};
// Each string holds 15 dots, three per row, five rows top first; a '1' is a dot.
const Glyph FONT[] = {
    {'A', "010101111101101"}, {'B', "110101110101110"}, {'C', "011100100100011"}, {'D', "110101101101110"},
    {'E', "111100110100111"}, {'F', "111100110100100"}, {'G', "011100101101011"}, {'H', "101101111101101"},
    {'I', "111010010010111"}, {'J', "001001001101010"}, {'K', "101101110101101"}, {'L', "100100100100111"},
    {'M', "101111111101101"}, {'N', "110101101101101"}, {'O', "010101101101010"}, {'P', "110101110100100"},
    {'Q', "010101101110011"}, {'R', "110101110101101"}, {'S', "011100010001110"}, {'T', "111010010010010"},
    {'U', "101101101101111"}, {'V', "101101101101010"}, {'W', "101101111111101"}, {'X', "101101010101101"},
    {'Y', "101101010010010"}, {'Z', "111001010100111"}, {'0', "111101101101111"}, {'1', "010110010010111"},
    {'2', "110001010100111"}, {'3', "110001010001110"}, {'4', "101101111001001"}, {'5', "111100110001110"},
    {'6', "011100111101111"}, {'7', "111001010010010"}, {'8', "111101111101111"}, {'9', "111101111001110"},
    {'.', "000000000000010"}, {'-', "000000111000000"}, {'_', "000000000000111"}, {'/', "001001010100100"},
};

const char *glyph_rows(char c) {
    // Lower case letters share the capitals' glyphs; characters not in the font give nullptr.
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    for (const Glyph &g : FONT)
        if (g.c == c) return g.rows;
    return nullptr;
}

// Text in dots of `dot` pixels from (x, y) (lower left), clipped to width.
void label(const char *text, int x, int y, int width, int dot) {
    glBegin(GL_QUADS);
    // Each character takes 4 dots of width (3 plus a gap); characters stop before the next one
    // would pass the width. With dot 2 and width 100, at most 12 characters show.
    for (int i = 0; text[i] && (i + 1) * 4 * dot <= width; i++) {
        const char *rows = glyph_rows(text[i]);
        // Characters without a glyph leave a blank space the width of one.
        if (!rows) continue;
        for (int r = 0; r < 5; r++)
            for (int c = 0; c < 3; c++) {
                if (rows[r * 3 + c] != '1') continue;
                // Rows count from the top, but y is the lower left, so row r is drawn 4 - r dots
                // up.
                float px = (float)(x + (i * 4 + c) * dot), py = (float)(y + (4 - r) * dot);
                glVertex2f(px, py);
                glVertex2f(px + dot, py);
                glVertex2f(px + dot, py + dot);
                glVertex2f(px, py + dot);
            }
    }
    glEnd();
}

int compare_names(const void *a, const void *b) {
    return std::strcmp(*(const char *const *)a, *(const char *const *)b);
}

bool sheet_name(const char *name) {
    return (ends_with(name, ".jm") || ends_with(name, ".jm.gz")) && !std::strstr(name, "_lod");
}

// The models of a folder, sorted; names interned.
int sheet_list(const char *folder, const char *names[VIEW_SHEET_MAX]) {
    int n = 0;
    char path[FILE_PATH_MAX];
    // A folder starting with "@" is searched in the data files' list; trailing slashes are ignored
    // and an empty remainder lists every file.
    if (folder[0] == '@') {
        const char *prefix = folder + 1;
        size_t len = std::strlen(prefix);
        while (len > 0 && prefix[len - 1] == '/') len--;
        for (const char *const *f = file_list(); f && *f && n < VIEW_SHEET_MAX; f++) {
            // A file must lie under the folder itself or any folder below it: the name must
            // continue with "/" after the prefix.
            if (len && (std::strncmp(*f, prefix, len) != 0 || (*f)[len] != '/')) continue;
            if (!sheet_name(*f)) continue;
            std::snprintf(path, sizeof path, "@%s", *f);
            names[n++] = intern(path);
        }
    } else {
        DIR *d = opendir(folder);
        if (!d) return 0;
        while (dirent *e = readdir(d)) {
            if (n >= VIEW_SHEET_MAX) break;
            if (!sheet_name(e->d_name)) continue;
            std::snprintf(path, sizeof path, "%s/%s", folder, e->d_name);
            names[n++] = intern(path);
        }
        closedir(d);
    }
    // The names are sorted so the sheet is in the same order however the listing came.
    std::qsort(names, (size_t)n, sizeof names[0], compare_names);
    return n;
}

}  // namespace

bool view_is_model(const char *name) { return ends_with(name, ".jm") || ends_with(name, ".jm.gz"); }

bool view_model(Viewer &v, const char *name, const ViewOptions &o) {
    clear_view(0, 0, o.width, o.height);
    return draw_model(v, name, o, 0, 0, o.width, o.height);
}

bool view_texture(Viewer &v, const char *name, const ViewOptions &o) {
    clear_view(0, 0, o.width, o.height);
    return draw_texture(v, name, o);
}

int view_parts(Viewer &v, const ViewPart *parts, int count, const ViewOptions &o) {
    clear_view(0, 0, o.width, o.height);
    // The union box is grown from each model's bounding sphere around its placed centre; parts
    // without a model or that fail to load are skipped.
    Model *models[VIEW_SHEET_MAX];
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    int drawn = 0;
    for (int i = 0; i < count && i < VIEW_SHEET_MAX; i++) {
        models[i] = parts[i].model ? model_load(v.gl.models, parts[i].model) : nullptr;
        if (!models[i]) continue;
        float c[3], r;
        model_bounds(*models[i], c, &r);
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], parts[i].position[k] + c[k] - r);
            hi[k] = std::max(hi[k], parts[i].position[k] + c[k] + r);
        }
        drawn++;
    }
    if (!drawn) return 0;
    float centre[3], r2 = 0;
    for (int k = 0; k < 3; k++) {
        centre[k] = (lo[k] + hi[k]) / 2;
        // The boxes of round parts overstate the group: take 0.8 of the half size.
        float h = (hi[k] - lo[k]) / 2 * 0.8f;
        r2 += h * h;
    }
    glViewport(0, 0, o.width, o.height);
    lighting_set(v);
    ViewCamera cam = camera_set(o.width, o.height, std::sqrt(r2), VIEW_ELEVATION);
    float rot[9];
    turn_of(o, rot);
    for (int i = 0; i < count && i < VIEW_SHEET_MAX; i++) {
        if (!models[i]) continue;
        float pos[3], p[3];
        for (int k = 0; k < 3; k++) p[k] = parts[i].position[k] - centre[k];
        // Each part's position, taken relative to the group's centre, is turned with the group, so
        // the whole set turns about its middle.
        for (int k = 0; k < 3; k++) pos[k] = rot[k] * p[0] + rot[3 + k] * p[1] + rot[6 + k] * p[2];
        draw_placed(v, *models[i], parts[i].model, parts[i].texture, parts[i].texture_id, o, pos, rot, cam);
    }
    return drawn;
}

int view_sheet(Viewer &v, const char *folder, const ViewOptions &o) {
    const char *names[VIEW_SHEET_MAX];
    int n = sheet_list(folder, names);
    clear_view(0, 0, o.width, o.height);
    // -1 means no model was found in the folder; 0 or more counts the models drawn.
    if (n == 0) return -1;
    int cols = 1;
    while (cols * cols < n) cols++;
    int rows = (n + cols - 1) / cols;
    int cw = o.width / cols, ch = o.height / rows;
    int drawn = 0;
    for (int i = 0; i < n; i++) {
        // Cells fill from the top left; each model is drawn in its cell above a strip of
        // VIEW_LABEL_HEIGHT pixels kept for its name.
        int cx = (i % cols) * cw, cy = o.height - (i / cols + 1) * ch;
        if (draw_model(v, names[i], o, cx, cy + VIEW_LABEL_HEIGHT, cw, std::max(1, ch - VIEW_LABEL_HEIGHT)))
            drawn++;
    }
    // The names under their cells.
    glViewport(0, 0, o.width, o.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A pixel projection over the whole view, so labels are placed in window pixels.
    glOrtho(0, o.width, 0, o.height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glColor4f(0.95f, 0.95f, 0.95f, 1);
    for (int i = 0; i < n; i++) {
        char stem[IMAGE_NAME_SIZE];
        const char *base = std::strrchr(names[i], '/');
        // Labels show the file name only: the part after the last "/", or after a leading "@",
        // without its model suffix.
        model_stem(base ? base + 1 : names[i][0] == '@' ? names[i] + 1 : names[i], stem, sizeof stem);
        int cx = (i % cols) * cw, cy = o.height - (i / cols + 1) * ch;
        label(stem, cx + 2, cy + 1, cw - 4, 2);
    }
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    return drawn;
}

void view_read(const ViewOptions &o, unsigned char *rgb) {
    // Rows are packed with no padding, so rgb must hold width times height times 3 bytes, the
    // bottom row first.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, o.width, o.height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}
