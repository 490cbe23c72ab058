// Fuzzes the ".jm" model reader; what reads is then given tangents again,
// skinned with the bones it asks for, mapped for the environment pass and
// its material taken, so every count and index it accepted is used.
#include "render/model.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    char error[MODEL_ERROR_SIZE];
    Model *m = model_decode((const char *)data, size, "@fuzz.jm", error);
    static ModelBone bones[MODEL_MAX_BONES];
    static float uv[2 * 65536];
    for (ModelBone &b : bones) {
        std::memset(&b, 0, sizeof b);
        b.rotation[0] = b.rotation[4] = b.rotation[8] = 1;
    }
    const float eye[3] = {1, 2, 3}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (Model *sub = m; sub; sub = sub->next) {
        model_compute_tangents(*sub);
        model_skin(*sub, bones, sub->bone_count);
        if (sub->vertex_count <= 65536) model_environment_coords(*sub, eye, rotation, uv);
        model_material(*sub);
    }
    model_free(m);
    return 0;
}
