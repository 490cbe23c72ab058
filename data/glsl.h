// The sources of the GLSL programs that light models and the ground per
// pixel, map normals and specular maps, reflect the sky and skin meshes.
// Plain text only: render/ compiles them.
#pragma once

constexpr int GLSL_PROGRAM_SLOTS = 13; // slot 0 is the fixed-function pipeline
constexpr int GLSL_MAX_BONE = 10;     // bone uniform entries; every source starts "#define MAX_BONE 10"

constexpr int GLSL_MAX_PARTS = 8;     // texts one stage's source is made of

// Each stage's source is its texts joined in order (GL reads them as one);
// the first is always the MAX_BONE line and a nullptr ends the list.
struct GlslProgram {
    const char *name;                     // the name the log uses ("lit", "env", ...); nullptr for slot 0
    const char *vertex[GLSL_MAX_PARTS];
    const char *fragment[GLSL_MAX_PARTS];
};

// Number of texts in a stage's list.
int glsl_part_count(const char *const parts[GLSL_MAX_PARTS]);

// The table by slot: 0 empty, then "lit", "env", "norm_lit", "norm_env",
// "norm_spec_lit", "terrain_normals", "terrain", then the skinned twins of
// slots 1..5 in their order: "lit_skin" ... "norm_spec_lit_skin".
const GlslProgram *glsl_programs();
