// Fuzzes the picture decoders: the bytes are decoded as a still picture
// (PNG, PPM/PGM, J6/J7), then loaded by name as a texture, so ".seq" files
// and option text run too (every other name a ".seq" frame or ".info" asks
// for reads the same bytes). Chains, reductions and the border colour run on
// what decodes.
#include "render/image.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Input {
    const uint8_t *data;
    size_t size;
};

bool read_input(void *context, const char *name, ImageBytes &out) {
    const Input *in = (const Input *)context;
    if (!std::strcmp(name, IMAGE_LINK_PENDING)) return false;
    out.data = (unsigned char *)std::malloc(in->size ? in->size : 1);
    std::memcpy(out.data, in->data, in->size);
    out.size = in->size;
    return true;
}

// Large pictures squeezed into a few bytes only cost time: PNG headers
// asking for more than 256k pixels are passed over.
bool png_too_large(const uint8_t *data, size_t size) {
    if (size < 24 || std::memcmp(data, "\x89PNG", 4) != 0) return false;
    const uint32_t w = (uint32_t)data[16] << 24 | data[17] << 16 | data[18] << 8 | data[19];
    const uint32_t h = (uint32_t)data[20] << 24 | data[21] << 16 | data[22] << 8 | data[23];
    return (uint64_t)w * h > (1u << 18);
}

ImageStore g_store;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536 || png_too_large(data, size)) return 0;
    Image img;
    char *texts = nullptr;
    char error[IMAGE_ERROR_SIZE];
    if (image_decode(data, size, img, &texts, error)) {
        ImageOptions o;
        image_options_parse(texts, o);
        image_build_chain(img, o.mip_max_alpha);
        float border[4];
        image_border_colour(img, border);
        image_fit_texture(img, 2);
        image_free(img);
    }
    std::free(texts);
    // Link files name other files; those are followed in the unit tests
    // (each name met is kept for the run, which fuzzing would grow without end).
    if (image_format_of(data, size) != IMAGE_FORMAT_LINK) {
        Input in = {data, size};
        image_store_init(g_store, ImageReader{&in, read_input});
        ImageLoad l;
        image_load_file(g_store, "@fuzz.png", l);
        image_load_free(l);
        image_store_free(g_store);
    }
    return 0;
}
