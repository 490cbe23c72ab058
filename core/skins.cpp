// Texture choices of the rider setup from the installed skins.
#include "core/skins.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "bike/catalogue.h"
#include "files/files.h"
#include "render/image.h"

namespace {

// The stock texture of each list, in SetupTextureId order; the bike's comes
// from its model.
const char *const STOCK_TEXTURES[SETUP_TEXTURE_COUNT] = {"@rider_body.png", "@rider_head.png", nullptr,
                                                         "@wheels.png"};

// The stock texture first, then the skins named "<stock base name>-...".
int skin_options(const char *const *files, const char *stock, char out[][SETUP_TEXTURE_NAME_SIZE], int max) {
    if (max <= 0) return 0;
    int n = 0;
    snprintf(out[n++], SETUP_TEXTURE_NAME_SIZE, "%s", stock);
    const char *slash = strrchr(stock, '/');
    const char *base = slash ? slash + 1 : (stock[0] == '@' ? stock + 1 : stock);
    const char *dot = strrchr(base, '.');
    char prefix[SETUP_TEXTURE_NAME_SIZE];
    snprintf(prefix, sizeof prefix, "%.*s-", (int)(dot ? dot - base : (long)strlen(base)), base);
    std::unique_ptr<SkinList> skins(new SkinList);
    skin_list(prefix, files, *skins);
    for (int k = 1; k < skins->count && n < max; k++)
        if (strlen(skins->entries[k].texture) < SETUP_TEXTURE_NAME_SIZE)
            snprintf(out[n++], SETUP_TEXTURE_NAME_SIZE, "%s", skins->entries[k].texture);
    return n;
}

int bike_options_from_data(const char *bike_id, char out[][SETUP_TEXTURE_NAME_SIZE], int max) {
    return skins_bike_options(file_list(), bike_id, out, max);
}

} // namespace

int skins_bike_options(const char *const *files, const char *bike_id, char out[][SETUP_TEXTURE_NAME_SIZE],
                       int max) {
    const BikeModel &m = bike_model_lookup(bike_id, nullptr);
    return skin_options(files, m.files[FileBikeTexture], out, max);
}

void skins_fill_setup(RiderSetup &s, const char *const *files) {
    char options[SETUP_TEXTURE_OPTIONS][SETUP_TEXTURE_NAME_SIZE];
    const char *names[SETUP_TEXTURE_OPTIONS];
    for (int which = 0; which < SETUP_TEXTURE_COUNT; which++) {
        int n = STOCK_TEXTURES[which] ? skin_options(files, STOCK_TEXTURES[which], options, SETUP_TEXTURE_OPTIONS)
                                      : skins_bike_options(files, setup_bike(s), options, SETUP_TEXTURE_OPTIONS);
        for (int k = 0; k < n; k++) names[k] = options[k];
        setup_set_texture_options(s, which, names, n);
    }
    // A later change of bike lists that bike's graphics from the data.
    setup_set_bike_texture_lister(bike_options_from_data);
}
