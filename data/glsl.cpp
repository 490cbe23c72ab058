// The GLSL programs. Each stage is a short list of texts that GL reads as
// one source: the MAX_BONE line, the switches that pick its variant, then
// the shared pieces. GLSL 1.10 with the
// fixed-function state (light 0, material, light model, fog, matrices) read
// through the built-in uniforms, so the programs light exactly what the
// fixed-function paths would.
//
// Sections:
//   [vertex]    models (lit, env, normal-mapped; each also skinned) and the ground
//   [fragment]  per-pixel lighting, reflection, ground lighting, fog
//   [ground]    the decal normal composition
//   [table]
#include "data/glsl.h"

namespace {

const char MAX_BONE_LINE[] = "#define MAX_BONE 10\n";

// ---------------------------------------------------------------------------
// [vertex]
// ---------------------------------------------------------------------------
// Switches: TANGENT (texture coordinate set 1 holds the tangent), ENV
// (vertex colour instead of the lighting set-up), GROUND (no light-model
// ambient), SKIN (every vertex placed by its bones). Skinning is a variant
// of its own rather than a branch on a uniform: a software driver runs
// both sides of a branch for every vertex, so a branch would charge every
// unskinned mesh for the bones' arithmetic.
const char VS_MODEL[] = R"(
varying vec3 normal;
varying vec3 viewer;
#ifdef TANGENT
varying vec3 tangent;
#endif
#ifndef ENV
varying vec3 light;
varying vec4 diffuse;
varying vec4 ambient;
#endif

#ifdef SKIN
uniform vec3 bone_c[MAX_BONE];
uniform vec3 bone_t[MAX_BONE];
uniform mat3 bone_r[MAX_BONE];

// One bone's share: weight w of bone number bf (a whole number sent as float).
void skin_one(float w, float bf, inout vec3 sv, inout vec3 sn, inout vec3 st) {
    int b = int(bf + 0.5);
    mat3 r = bone_r[b];
    sv += w * (r * (gl_Vertex.xyz - bone_c[b]) + bone_t[b]);
    sn += w * (r * gl_Normal);
#ifdef TANGENT
    st += w * (r * gl_MultiTexCoord1.xyz);
#endif
}
#endif

void main() {
#ifdef ENV
    gl_FrontColor = gl_Color;
#else
    light = normalize(gl_LightSource[0].position.xyz);
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient;
#ifndef GROUND
    ambient += gl_LightModel.ambient * gl_FrontMaterial.ambient;
#endif
    ambient.a = min(ambient.a, 1.0);
#endif
#if !defined(ENV) || defined(TANGENT)
    gl_TexCoord[0] = gl_MultiTexCoord0;
#endif
#ifdef SKIN
    vec3 sv = vec3(0.0), sn = vec3(0.0), st = vec3(0.0);
    vec4 bw = gl_MultiTexCoord2, bi = gl_MultiTexCoord3;
    skin_one(bw.x, bi.x, sv, sn, st);
    skin_one(bw.y, bi.y, sv, sn, st);
    skin_one(bw.z, bi.z, sv, sn, st);
    skin_one(bw.w, bi.w, sv, sn, st);
    viewer = (gl_ModelViewMatrix * vec4(sv, 1.0)).xyz;
    normal = normalize(gl_NormalMatrix * sn);
#ifdef TANGENT
    tangent = normalize(gl_NormalMatrix * st);
#endif
    gl_Position = gl_ModelViewProjectionMatrix * vec4(sv, 1.0);
#else
    normal = normalize(gl_NormalMatrix * gl_Normal);
#ifdef TANGENT
    tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
#endif
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    viewer = eye.xyz / eye.w;
    gl_Position = ftransform();
#endif
}
)";

const char VS_GROUND_NORMALS[] = R"(
varying vec2 basecoord;

void main() {
    vec4 b = gl_TextureMatrix[1] * gl_Vertex;
    basecoord = b.xy / b.w;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
)";

// ---------------------------------------------------------------------------
// [fragment]
// ---------------------------------------------------------------------------
// What the lit programs share: the lighting set-up's inputs, light 0's
// diffuse and reflected terms on a normal, and exponential fog,
// e^(-density z), with z the fragment's eye distance.
const char FS_LIGHTING[] = R"(
varying vec3 normal;
varying vec3 viewer;
varying vec3 light;
varying vec4 diffuse;
varying vec4 ambient;

// (n.L, max(reflect(view, n).L, 0)); both 0 where the light is behind.
vec2 light_terms(vec3 n) {
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
    return ndl < 0.0 ? vec2(0.0) : vec2(ndl, rdl);
}

vec3 fogged(vec3 rgb) {
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    return gl_Fog.color.rgb * (1.0 - f) + rgb * f;
}
)";

// The normal in the tangent frame of a normal-map texel.
const char FS_NORMAL_MAP[] = R"(
uniform sampler2D nmap;
varying vec3 tangent;

vec3 mapped_normal(vec3 n) {
    vec3 t = normalize(tangent - n * dot(n, tangent));
    vec3 b = cross(n, t);
    vec3 m = 2.0 * texture2D(nmap, gl_TexCoord[0].st).rgb - 1.0;
    return normalize(t * m.x + b * m.y + n * m.z);
}
)";

// After FS_LIGHTING. Switches: NORMAL_MAP (after FS_NORMAL_MAP), SPEC_MAP
// (needs NORMAL_MAP).
const char FS_LIT[] = R"(
uniform sampler2D tex;
#ifdef SPEC_MAP
uniform sampler2D smap;
#endif

void main() {
    vec3 n = normalize(normal);
#ifdef NORMAL_MAP
    n = mapped_normal(n);
#endif
    vec2 terms = light_terms(n);
    float rdl = terms.y;
    vec4 colour = ambient;
    colour.rgb += diffuse.rgb * terms.x;
    colour *= texture2D(tex, gl_TexCoord[0].st);
#ifdef SPEC_MAP
    vec4 s = texture2D(smap, gl_TexCoord[0].st);
    float e = s.a * 128.0 + 0.125;
    if (e >= 127.875) e = gl_FrontMaterial.shininess;
    colour.rgb += s.rgb * gl_LightSource[0].specular.rgb * pow(rdl, e);
#else
    colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb
                  * pow(rdl, gl_FrontMaterial.shininess);
#endif
    gl_FragColor = vec4(fogged(colour.rgb), colour.a);
}
)";

// The reflection direction's polar map, centred on straight up, times the
// vertex colour. A reflection straight up or down has no direction in the
// plane and takes the map's centre.
const char FS_ENV[] = R"(
uniform sampler2D tex;
uniform mat3 envmat;
varying vec3 normal;
varying vec3 viewer;

void main() {
    vec3 n = normalize(normal);
#ifdef NORMAL_MAP
    n = mapped_normal(n);
#endif
    vec3 v = normalize(envmat * reflect(viewer, n));
    float across = length(v.xz);
    vec2 uv = vec2(0.0);
    if (across > 0.0) uv = v.xz / across * (acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535);
    gl_FragColor = texture2D(tex, uv + 0.5) * gl_Color;
}
)";

// After FS_LIGHTING. Ground lighting from the ground's normal map (red,
// blue: x, z; green: the light scale) and its specular map (red: intensity,
// green: exponent).
const char FS_GROUND[] = R"(
uniform sampler2D tex;
uniform sampler2D nmap;
uniform sampler2D smap;

void main() {
    vec4 m = texture2D(nmap, gl_TexCoord[0].st);
    float len = m.g;
    float x = 2.0 * m.r - 1.0;
    float z = 2.0 * m.b - 1.0;
    float y = sqrt(max(1.0 - z * z - x * x, 0.0));
    vec2 terms = light_terms(normalize(gl_NormalMatrix * vec3(x, y, z)));
    float rdl = terms.y;
    vec4 colour = ambient;
    colour.rgb += diffuse.rgb * terms.x * len;
    colour *= texture2D(tex, gl_TexCoord[0].st);
    vec4 s = texture2D(smap, gl_TexCoord[0].st);
    float e = s.g * 128.0 + 0.125;
    colour.rgb += s.r * gl_LightSource[0].specular.rgb * pow(rdl, e) * len;
    gl_FragColor = vec4(fogged(colour.rgb), colour.a);
}
)";

// ---------------------------------------------------------------------------
// [ground]
// ---------------------------------------------------------------------------
// A decal's normal map (green and blue swapped: blue is up), turned in the
// ground plane the way the decal's texture runs across the screen, set onto
// the region's base normal; out in the ground normal-map encoding with the
// base's light scale. A decal whose texture does not change across the
// screen keeps its own orientation.
const char FS_GROUND_NORMALS[] = R"(
uniform sampler2D tex;
uniform sampler2D base;
varying vec2 basecoord;

void main() {
    vec2 a = vec2(dFdx(gl_TexCoord[0].s), -dFdy(gl_TexCoord[0].s));
    float alen = length(a);
    a = alen > 0.0 ? a / alen : vec2(1.0, 0.0);
    vec4 d = texture2D(tex, gl_TexCoord[0].st);
    vec3 m = 2.0 * d.rbg - 1.0;
    m.x = -m.x;
    vec2 xz = vec2(m.x * a.x + m.z * a.y, m.z * a.x - m.x * a.y);
    vec4 bt = texture2D(base, basecoord);
    float baselen = bt.g;
    vec3 b = 2.0 * bt.rgb - 1.0;
    b.y = sqrt(max(1.0 - b.z * b.z - b.x * b.x, 0.0));
    vec3 r0 = vec3(1.0, 0.0, 0.0);
    vec3 r2 = normalize(cross(r0, b));
    r0 = normalize(cross(b, r2));
    vec3 n = normalize(r0 * xz.x + b * m.y + r2 * xz.y);
    const float edge = 126.0 / 128.0;
    if (n.x * n.x + n.z * n.z > edge * edge) {
        n.y = 0.0;
        n = normalize(n) * edge;
    }
    gl_FragColor = vec4((n.x + 1.0) * 0.5, baselen, (n.z + 1.0) * 0.5, d.a);
}
)";

// ---------------------------------------------------------------------------
// [table]
// ---------------------------------------------------------------------------
constexpr char NORMAL_MAP[] = "#define NORMAL_MAP\n";
constexpr char SKIN[] = "#define SKIN\n";

constexpr GlslProgram LIT = {"lit",
                             {MAX_BONE_LINE, VS_MODEL},
                             {MAX_BONE_LINE, FS_LIGHTING, FS_LIT}};
constexpr GlslProgram ENV = {"env",
                             {MAX_BONE_LINE, "#define ENV\n", VS_MODEL},
                             {MAX_BONE_LINE, FS_ENV}};
constexpr GlslProgram NORM_LIT = {"norm_lit",
                                  {MAX_BONE_LINE, "#define TANGENT\n", VS_MODEL},
                                  {MAX_BONE_LINE, NORMAL_MAP, FS_LIGHTING, FS_NORMAL_MAP, FS_LIT}};
constexpr GlslProgram NORM_ENV = {"norm_env",
                                  {MAX_BONE_LINE, "#define ENV\n#define TANGENT\n", VS_MODEL},
                                  {MAX_BONE_LINE, NORMAL_MAP, FS_NORMAL_MAP, FS_ENV}};
constexpr GlslProgram NORM_SPEC_LIT = {
    "norm_spec_lit",
    {MAX_BONE_LINE, "#define TANGENT\n", VS_MODEL},
    {MAX_BONE_LINE, NORMAL_MAP, "#define SPEC_MAP\n", FS_LIGHTING, FS_NORMAL_MAP, FS_LIT}};

// A model program's skinned twin: the same texts with SKIN switched on
// right after the MAX_BONE line, so the two never drift apart.
constexpr GlslProgram skinned(const char *name, const GlslProgram &plain) {
    GlslProgram twin = plain;
    twin.name = name;
    twin.vertex[1] = SKIN;
    for (int i = 2; i < GLSL_MAX_PARTS; i++) twin.vertex[i] = plain.vertex[i - 1];
    return twin;
}

const GlslProgram PROGRAMS[GLSL_PROGRAM_SLOTS] = {
    {nullptr, {nullptr}, {nullptr}},
    LIT,
    ENV,
    NORM_LIT,
    NORM_ENV,
    NORM_SPEC_LIT,
    {"terrain_normals",
     {MAX_BONE_LINE, VS_GROUND_NORMALS},
     {MAX_BONE_LINE, FS_GROUND_NORMALS}},
    {"terrain",
     {MAX_BONE_LINE, "#define GROUND\n", VS_MODEL},
     {MAX_BONE_LINE, FS_LIGHTING, FS_GROUND}},
    skinned("lit_skin", LIT),
    skinned("env_skin", ENV),
    skinned("norm_lit_skin", NORM_LIT),
    skinned("norm_env_skin", NORM_ENV),
    skinned("norm_spec_lit_skin", NORM_SPEC_LIT),
};

}  // namespace

const GlslProgram *glsl_programs() { return PROGRAMS; }

int glsl_part_count(const char *const parts[GLSL_MAX_PARTS]) {
    int n = 0;
    while (n < GLSL_MAX_PARTS && parts[n]) n++;
    return n;
}
