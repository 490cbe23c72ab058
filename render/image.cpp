// Placeholder bodies so the drawing side can build against image.h; the
// decoders follow.
#include "render/image.h"

#include <cstdlib>
#include <cstring>

int image_level_count(int width, int height) {
    int n = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        n++;
    }
    return n;
}
size_t image_chain_bytes(int, int, int) { return 0; }
void image_level_size(const Image &img, int, int &width, int &height) { width = img.width; height = img.height; }
unsigned char *image_level(const Image &img, int) { return img.pixels; }
void image_make(Image &img, int, int, int) { std::memset(&img, 0, sizeof img); }
void image_free(Image &img) { std::free(img.pixels); std::memset(&img, 0, sizeof img); }
void image_build_chain(Image &, bool) {}
bool image_chain_from_custom(Image &, const char *, char error[IMAGE_ERROR_SIZE]) { error[0] = 0; return false; }
void image_options_parse(const char *, ImageOptions &out) { std::memset(&out, 0, sizeof out); }
ImageFormat image_format_of(const unsigned char *, size_t) { return IMAGE_FORMAT_NONE; }
bool image_decode(const unsigned char *, size_t, Image &img, char **, char error[IMAGE_ERROR_SIZE]) {
    std::memset(&img, 0, sizeof img);
    error[0] = 0;
    return false;
}
void animated_image_free(AnimatedImage &a) { std::memset(&a, 0, sizeof a); }
int animated_image_at(const AnimatedImage &, int, int) { return 0; }
void image_bytes_free(ImageBytes &b) { std::free(b.data); b.data = nullptr; b.size = 0; }
ImageReader image_reader_files() { return ImageReader{nullptr, nullptr}; }
void image_store_init(ImageStore &s, ImageReader reader) { std::memset(&s, 0, sizeof s); s.reader = reader; }
void image_store_free(ImageStore &) {}
void image_load_free(ImageLoad &l) { std::memset(&l, 0, sizeof l); }
bool image_load_file(ImageStore &, const char *, ImageLoad &out) { std::memset(&out, 0, sizeof out); return false; }
const Image *image_load(ImageStore &, const char *) { return nullptr; }
void image_store_next_generation(ImageStore &s) { s.generation++; }
void image_store_purge(ImageStore &) {}
int image_texture_flags(const ImageStore &, const char *, const ImageOptions *) { return 0; }
int image_companion_names(const char *, const char *, const char *, char[IMAGE_COMPANION_NAMES][IMAGE_NAME_SIZE]) { return 0; }
bool image_fit_texture(Image &, int) { return false; }
void image_border_colour(const Image &, float rgba[4]) { rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0; }
void image_missing_pattern(Image &out) { std::memset(&out, 0, sizeof out); }
GlyphSource glyph_source_builtin() { return GlyphSource{nullptr, nullptr}; }
void image_number_plate(const char *, const float[3], const float[3], const GlyphSource &, Image &out) {
    std::memset(&out, 0, sizeof out);
}
bool png_encode(const unsigned char *, int, int, int, int, long, const char *const *, const char *const *, int,
                ImageBytes &out) {
    out.data = nullptr;
    out.size = 0;
    return false;
}
void skin_list(const char *, const char *const *, SkinList &out) { std::memset(&out, 0, sizeof out); }
