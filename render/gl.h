// OpenGL set-up: the one header that brings in GL (through libepoxy, which
// fetches every entry point by name once a context exists). It holds what
// the driver offers, the GLSL programs and the switching between them,
// and the drawing statistics the HUD shows. Drawing code includes this
// header; nothing outside render/ and platform/ includes GL.
//
// Sections:
//   [caps]     driver strings, extensions, texture units
//   [shaders]  the program table, building, switching, uniforms, map binding
//   [stats]    per-frame drawing counts
#pragma once
#include <epoxy/gl.h>

#include "data/glsl.h"

// ---------------------------------------------------------------------------
// [caps]
// ---------------------------------------------------------------------------
struct GlCaps {
    const char *vendor;      // GL_VENDOR, "NULL" when the driver gives none
    const char *renderer;    // GL_RENDERER
    const char *version;     // GL_VERSION
    const char *extensions;  // GL_EXTENSIONS
    int major, minor;        // from the version string, 0.0 when it has none
    bool generate_mipmap;    // GL_SGIS_generate_mipmap
    bool framebuffer_objects;// GL_EXT_framebuffer_object
    bool multitexture;       // GL_ARB_multitexture
    bool fragment_shader;    // GL_ARB_fragment_shader
    bool vertex_shader;      // GL_ARB_vertex_shader
    bool clamp_to_edge;      // GL 1.2 or an edge-clamp extension: textures clamp to their edge texels
    int texture_units;       // 1, or the driver's count with multitexture
};

// True when name (no blanks) is a whole word of the blank-separated list:
// at the start or after a blank, and followed by the end or a blank.
bool gl_extension_in(const char *extensions, const char *name);
// Fills caps from the four driver strings (nullptr becomes "NULL"); the
// texture unit count stays 1 (gl_detect asks the driver for it).
void gl_caps_parse(GlCaps &caps, const char *vendor, const char *renderer, const char *version,
                   const char *extensions);
// Reads the current context's strings and texture units into caps; logs
// "GL_VENDOR: %s" ... "GL_EXTENSIONS: %s" and "%d texture units".
void gl_detect(GlCaps &caps);
// Shader programs can serve: the fragment-shader extension and at least 4
// texture units.
bool gl_shaders_usable(const GlCaps &caps);

// ---------------------------------------------------------------------------
// [shaders]
// ---------------------------------------------------------------------------
constexpr int PROGRAM_SLOTS = GLSL_PROGRAM_SLOTS;  // 0 = fixed-function
constexpr int MAX_BONE = GLSL_MAX_BONE;            // bones one program can skin

enum ProgramSlot {
    PROGRAM_FIXED = 0,
    PROGRAM_LIT,
    PROGRAM_ENV,
    PROGRAM_NORM_LIT,
    PROGRAM_NORM_ENV,
    PROGRAM_NORM_SPEC_LIT,
    PROGRAM_TERRAIN_NORMALS,
    PROGRAM_TERRAIN,
    // The skinned twins of PROGRAM_LIT .. PROGRAM_NORM_SPEC_LIT, in their
    // order: set_bones switches between a program and its twin.
    PROGRAM_SKIN_LIT,
    PROGRAM_SKIN_ENV,
    PROGRAM_SKIN_NORM_LIT,
    PROGRAM_SKIN_NORM_ENV,
    PROGRAM_SKIN_NORM_SPEC_LIT,
};
constexpr int PROGRAM_SKIN_OFFSET = PROGRAM_SKIN_LIT - PROGRAM_LIT;

struct ShaderTable {
    GLuint program[PROGRAM_SLOTS];   // 0 when absent; slot 0 is never built
    GLuint vertex[PROGRAM_SLOTS];
    GLuint fragment[PROGRAM_SLOTS];
    bool in_use;                     // built; every slot above 0 exists
    int current;                     // slot last selected
    int program_changes;             // selections that changed the program since the last clear
    bool bones_known[PROGRAM_SLOTS]; // the three bone locations were looked up
    GLint loc_bone_c[PROGRAM_SLOTS]; // -1: not in the program
    GLint loc_bone_t[PROGRAM_SLOTS];
    GLint loc_bone_r[PROGRAM_SLOTS];
    bool envmat_known[PROGRAM_SLOTS];// the reflection programs and their twins
    GLint loc_envmat[PROGRAM_SLOTS];
};

// Builds every slot above 0 from programs (glsl_programs() in the game;
// PROGRAM_SLOTS entries).
// Every non-empty info log is logged as "<stage> status for <name>:\n<log>";
// the first compile or link failure deletes everything built and the table
// is left out of use. Needs the vertex- and fragment-shader extensions and
// OpenGL 2.0. Ends with slot 0 selected and the counter at 0.
bool shaders_build(ShaderTable &s, const GlCaps &caps, const GlslProgram *programs);
// Deletes every program and shader object; the table is left out of use.
void shaders_release(ShaderTable &s);
// Makes slot the active program: a slot out of the table (or a missing
// program) is ignored, the current slot costs nothing, any other change counts once.
void program_use(ShaderTable &s, int slot);
// Before a lit sub-mesh: the colour texture on unit 0 always; with shaders
// the normal map on unit 1, the specular map on unit 2 (only together with a
// normal map), and the program for the maps given (5, 3 or 1). 0 = none.
void bind_lit_maps(ShaderTable &s, GLuint colour, GLuint normal_map, GLuint specular_map);
// Before an environment-mapped sub-mesh, with shaders only: the normal map on
// unit 1 and program 4, or program 2 without one. The caller binds the
// environment texture on unit 0.
void bind_env_maps(ShaderTable &s, GLuint normal_map);
// The camera rotation (3 x 3, row by row) into the reflection programs; ends
// on slot 0. With shaders only.
void set_env_matrix(ShaderTable &s, const float rotation[9]);
// Bone transforms for the meshes drawn next with the current model program:
// n bones (at most MAX_BONE; 0 for a mesh without bones), centres and
// translations 3 floats each, rotations 9 floats each, column by column.
// Bones select the skinned twin of the current program, none the plain one;
// other programs are left as they are.
void set_bones(ShaderTable &s, int n, const float *centres, const float *translations,
               const float *rotations);

// ---------------------------------------------------------------------------
// [stats]
// ---------------------------------------------------------------------------
// What one frame drew, for the render statistics display. The program
// changes are the shader table's own counter.
struct RenderStats {
    int ground_polygons;
    int ground_tiles;     // ground textures composed
    int model_triangles;  // every drawn sub-mesh adds its triangles
    int model_vertices;   // ... and its vertices
    int billboards;
    int decals;
    int texture_changes;
};

// Zeroes the counts and the shader table's program changes (the scene does
// this as it starts a frame).
void render_stats_clear(RenderStats &stats, ShaderTable &shaders);
