// Models on the CPU side: the ".jm" readers (plain mesh, JM1, JM2 with bone
// weights), tangents for normal mapping, level-of-detail variants found by
// file name, the model cache with generations, material modes as data, CPU
// skinning and the environment-map coordinates. Nothing here touches GL: the
// drawing side keeps its display lists in the `display_list` field and is
// told through the cache's release hook when a model goes.
//
// Index
//   [model]     Model, its sub-meshes and level-of-detail variants
//   [reading]   ".jm" text to a model
//   [cache]     ModelCache: loading by name, generations, purge
//   [drawing]   level-of-detail choice, materials, skinning, environment map
#pragma once
#include <cstddef>

#include "render/image.h"

// ---------------------------------------------------------------------------
// [model]
// ---------------------------------------------------------------------------

constexpr int MODEL_MAX_VERTICES = 1 << 20;   // per sub-mesh; more is refused as damage
constexpr int MODEL_MAX_TRIANGLES = 1 << 21;  // per sub-mesh
constexpr int MODEL_MAX_BONES = 256;          // bones of a JM2 file
constexpr int MODEL_MAX_LODS = 8;             // level-of-detail variants kept
constexpr int MODEL_BONE_SLOTS = 4;           // bone influences per vertex
constexpr float MODEL_MODE_ENVIRONMENT = -1;  // material mode of environment-mapped sub-meshes
constexpr float MODEL_MODE_GLOW = -2;         // material mode drawn in its own colour

struct Model;

struct ModelLod {
    float distance;        // switch distance 2^n of a "_lodn" file
    Model *model;          // owned by the model whose list holds it
};

// One sub-mesh; a loaded file is its first sub-mesh, the others hang from
// `next` in file order.
struct Model {
    const char *name;      // interned file name it was loaded from
    Model *next;           // the following sub-mesh of the same file, or nullptr
    int generation;        // first sub-mesh only: 0 before the first race set-up, else last used
    bool has_environment;  // first sub-mesh only: some sub-mesh has mode -1
    int display_list;      // the drawing side's compiled list, 0 none
    int vertex_count;      // V, 1..MODEL_MAX_VERTICES
    int triangle_count;    // T, 0..MODEL_MAX_TRIANGLES
    int bone_count;        // 0 unless skinned (JM2), else 1..MODEL_MAX_BONES
    float specular[4];     // r, g, b, 1 for modes >= 0; r, g, b, a for negative modes
    float material;        // material mode: shininess, or MODEL_MODE_ENVIRONMENT / _GLOW
    float *positions;      // [3V], skinned: [6V], the second half the rest pose
    float *normals;        // as positions
    float *tangents;       // as positions, unit length
    float *texcoords;      // [2V] u, v with v already flipped (1 - stored v)
    float *weights;        // [4V] skinned only, each vertex sums to 1
    int *bones;            // [4V] skinned only, 0..bone_count-1
    int *triangles;        // [3T] vertex indices, each 0..V-1
    ModelLod lods[MODEL_MAX_LODS]; // first sub-mesh only, by rising distance
    int lod_count;         // 0..MODEL_MAX_LODS
};

// Frees a model with its sub-meshes and level-of-detail models.
void model_free(Model *m);

// ---------------------------------------------------------------------------
// [reading]
// ---------------------------------------------------------------------------

constexpr int MODEL_ERROR_SIZE = 256;

// Parses a ".jm" file's text (not null-terminated). `name` is used for the
// model's name and in warnings. nullptr with the reason in `error` when the
// file gives no model; warnings of a usable file (more than four bone
// influences) are shown as message lines.
Model *model_decode(const char *text, size_t size, const char *name, char error[MODEL_ERROR_SIZE]);

// Computes the tangents of a sub-mesh from its positions and texture
// coordinates (skinned: into both halves).
void model_compute_tangents(Model &m);

// The level-of-detail files of `name` among `files` (the file layer's name
// list): "@" + each file that starts with the name up to its last "." and
// continues with "_lod" and a number, a trailing ".gz" removed. Returns how
// many (at most MODEL_MAX_LODS), sorted by distance.
struct ModelLodName {
    char name[IMAGE_NAME_SIZE];
    float distance;        // 2^number
};
int model_lod_names(const char *name, const char *const *files, ModelLodName out[MODEL_MAX_LODS]);

// ---------------------------------------------------------------------------
// [cache]
// ---------------------------------------------------------------------------

constexpr int MODEL_CACHE_MAX = 512;

struct ModelCache {
    ImageReader reader;         // where files come from
    const char *const *files;   // name list searched for level-of-detail files, may be null
    int generation;             // advanced by race set-up
    int verbosity;              // 1 or more: "deleting model" lines
    Model *models[MODEL_CACHE_MAX];
    int count;                  // 0..MODEL_CACHE_MAX
    // Told before a model (and each of its sub-meshes and variants) is freed,
    // so the drawing side drops its display lists. May be null.
    void *release_context;
    void (*release)(void *context, Model &sub_mesh);
};
void model_cache_init(ModelCache &c, ImageReader reader, const char *const *files);
void model_cache_free(ModelCache &c);

// Reads one file (and nothing else) into a model; nullptr after a message
// line naming the file and the fault.
Model *model_read(const ImageReader &reader, const char *name);

// The cached model of `name`, else read with its level-of-detail files and
// cached. nullptr after a message line when the file gives no model.
Model *model_load(ModelCache &c, const char *name);
void model_cache_next_generation(ModelCache &c);
// Frees every model whose generation is neither 0 nor the current one.
void model_cache_purge(ModelCache &c);

// ---------------------------------------------------------------------------
// [drawing]
// ---------------------------------------------------------------------------

// The variant drawn at `distance` from the eye with the level-of-detail
// scale and bias settings.
const Model *model_pick_lod(const Model &m, float distance, float scale, float bias);

enum ModelMaterialKind {
    MATERIAL_LIT = 0,      // specular colour and shininess
    MATERIAL_GLOW,         // mode -2: lit only by its own colour as ambient
    MATERIAL_ENVIRONMENT,  // mode -1: drawn in the environment pass only
};
struct ModelMaterial {
    ModelMaterialKind kind;
    float specular[4];     // LIT: material specular; GLOW: light 0's ambient
    float shininess;       // LIT: max(mode, 0.125)
    float colour[4];       // ENVIRONMENT: a x (r, g, b), alpha 1
};
ModelMaterial model_material(const Model &sub_mesh);

// One bone's transform: rotation column by column.
struct ModelBone {
    float centre[3];
    float rotation[9];
    float translation[3];
};
// Skins a sub-mesh from its rest pose into the first halves of its arrays.
// False (nothing changed) when it is not skinned or `count` differs from its
// bone count.
bool model_skin(Model &sub_mesh, const ModelBone *bones, int count);

// Environment-map coordinates on the CPU: eye in the object's frame,
// rotation the object's 3 x 3 rotation column by column; uv [2V].
void model_environment_coords(const Model &sub_mesh, const float eye[3], const float rotation[9], float *uv);
