// The rider setup's texture choices: the stock texture first, then the
// installed skins named after it, normal and specular maps left out; the
// bike graphics follow the chosen bike, and the start-up hook fills them
// from the stock data so that the configuration saves a real choice.
#include "core/config.h"
#include "core/game.h"
#include "core/skins.h"
#include "files/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string options(const RiderSetup &s, int which) {
    std::string out;
    for (int k = 0; k < s.textures[which].count; k++) out += std::string(k ? " " : "") + s.textures[which].options[k];
    return out;
}

TEST(Skins, StockTextureFirstThenTheSkinsNamedAfterIt) {
    const char *files[] = {"textures/crf450v2013-blue.png", "textures/crf450v2013-blue_norm.png",
                           "crf450v2013-red.png.gz",         "kx450f-green.png",
                           "rider_body-desert.png",          "rider_body-desert_spec.png",
                           "wheels-gold.png",                "rider_head.png",
                           nullptr};
    RiderSetup s;
    setup_defaults(s);
    ASSERT_TRUE(setup_set(s, "bike", "crf450(2013)"));
    skins_fill_setup(s, files);
    EXPECT_EQ(options(s, SETUP_BIKE_TEXTURE),
              "@crf450v2013.png @textures/crf450v2013-blue.png @crf450v2013-red.png");
    EXPECT_EQ(options(s, SETUP_RIDER_TEXTURE), "@rider_body.png @rider_body-desert.png");
    EXPECT_EQ(options(s, SETUP_HEAD_TEXTURE), "@rider_head.png");
    EXPECT_EQ(options(s, SETUP_WHEEL_TEXTURE), "@wheels.png @wheels-gold.png");
    EXPECT_TRUE(setup_set(s, "bike_texture", "@crf450v2013-red.png"));
    EXPECT_STREQ(setup_texture(s, SETUP_BIKE_TEXTURE), "@crf450v2013-red.png");

    char out[4][SETUP_TEXTURE_NAME_SIZE];
    ASSERT_EQ(skins_bike_options(files, "kx450f(2013)", out, 4), 2);
    EXPECT_STREQ(out[1], "@kx450f-green.png");
    EXPECT_EQ(skins_bike_options(files, "kx450f(2013)", out, 1), 1) << "the list stops at its room";
    setup_set_bike_texture_lister(nullptr);
}

TEST(Skins, StartUpFillsTheChoicesSoTheConfigurationKeepsOne) {
    char tmpl[] = "/tmp/quarrow-skins-XXXXXX";
    setenv("XDG_DATA_HOME", mkdtemp(tmpl), 1);
    setenv("KZ_HOME", (std::string(QUARROW_BUILD_DIR) + "/data").c_str(), 1);
    file_reset();
    ASSERT_TRUE(file_locate_data());
    static GameRun g;
    memset(&g, 0, sizeof g);
    const GameHooks &hooks = loop_default_hooks();
    hooks.menu.setup_prepare(hooks.menu.ctx, g);
    RiderSetup &s = rider_setup();
    for (int which = 0; which < SETUP_TEXTURE_COUNT; which++) {
        SCOPED_TRACE(which);
        EXPECT_GE(s.textures[which].count, 1);
        EXPECT_EQ(setup_texture(s, which)[0], '@');
    }
    // Changing the bike lists the new bike's graphics.
    ASSERT_TRUE(setup_set(s, "bike", "rs50kx"));
    EXPECT_STREQ(setup_texture(s, SETUP_BIKE_TEXTURE), bike_model_lookup("rs50kx", nullptr).files[FileBikeTexture]);
    setup_set_bike_texture_lister(nullptr);
}

} // namespace
