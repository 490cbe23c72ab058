// Placeholder bodies so the drawing side can build against model.h; the
// readers follow.
#include "render/model.h"

#include <cstring>

void model_free(Model *) {}
Model *model_decode(const char *, size_t, const char *, char error[MODEL_ERROR_SIZE]) { error[0] = 0; return nullptr; }
void model_compute_tangents(Model &) {}
int model_lod_names(const char *, const char *const *, ModelLodName[MODEL_MAX_LODS]) { return 0; }
void model_cache_init(ModelCache &c, ImageReader reader, const char *const *files) {
    std::memset(&c, 0, sizeof c);
    c.reader = reader;
    c.files = files;
}
void model_cache_free(ModelCache &) {}
Model *model_read(const ImageReader &, const char *) { return nullptr; }
Model *model_load(ModelCache &, const char *) { return nullptr; }
void model_cache_next_generation(ModelCache &c) { c.generation++; }
void model_cache_purge(ModelCache &) {}
const Model *model_pick_lod(const Model &m, float, float, float) { return &m; }
ModelMaterial model_material(const Model &) { ModelMaterial out; std::memset(&out, 0, sizeof out); return out; }
bool model_skin(Model &, const ModelBone *, int) { return false; }
void model_environment_coords(const Model &, const float[3], const float[9], float *) {}
