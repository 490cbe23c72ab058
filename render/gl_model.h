// Models on the GL side: the opaque pass with its material modes, the
// environment-mapped pass, display lists or vertex arrays, skinning by the
// programs or on the CPU, level-of-detail choice and the drawing counts.
// The caller binds the maps (bind_lit_maps / bind_env_maps) and has the
// camera in the model-view matrix; each draw places the object itself.
#pragma once
#include "render/gl.h"
#include "render/model.h"

struct ModelDrawer {
    ShaderTable *shaders;      // in use: programs skin and reflect, every sub-mesh gets a list
    RenderStats *stats;        // triangles and vertices drawn; may be null
    bool vertex_arrays;        // false: one triangle at a time (--novertexarrays)
    float lod_scale, lod_bias; // model level-of-detail settings
    const float *lod_origin;   // world, ft: when set, each draw picks its level by this point's
                               // distance rather than its own (one level for a bike and rider)
    float scene_ambient[4];    // light-model ambient of the track's lighting, put back after a glow sub-mesh
    float sun_ambient[4];      // light 0's ambient of the track's lighting, likewise
    float *scratch;            // CPU environment-map coordinates, grown to the largest sub-mesh
    int scratch_vertices;      // vertices scratch holds
};

// A drawer with the given program table and counts; lighting defaults
// (ambient 0.2 grey, light ambient black) until the scene sets its own.
void model_drawer_init(ModelDrawer &d, ShaderTable *shaders, RenderStats *stats);
void model_drawer_free(ModelDrawer &d);
// The cache tells the drawer before it frees a model, so display lists go
// with it.
void model_drawer_attach(ModelDrawer &d, ModelCache &cache);

// Opaque pass of m at pos (3 floats) turned by rot (3 x 3, column by
// column), seen from eye (world): the level-of-detail variant for the
// distance, bones for the skinning program (or skinned on the CPU when the
// count matches the mesh's), sub-meshes in order until the first
// environment-mapped one. bones may be null with count 0.
void model_draw(ModelDrawer &d, Model &m, const float pos[3], const float rot[9], const float eye[3],
                const ModelBone *bones, int bone_count);
// Environment pass: the sub-meshes of mode -1, in their colour; without the
// programs their texture coordinates come from the CPU's polar map of the
// reflected view. The caller binds the environment texture.
void model_draw_environment(ModelDrawer &d, Model &m, const float pos[3], const float rot[9], const float eye[3],
                            const ModelBone *bones, int bone_count);
