// The game's menus without a window: the pages' keys and what they start or
// change, the chooser's pages, the pointer over a laid-out page, the exit
// screen, and every chat line command typed and run from the chat line.
#include "bike/setup.h"
#include "core/config.h"
#include "core/game.h"
#include "core/menus.h"
#include "files/log.h"
#include "platform/platform.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Navigation keys stand on codes of their own, as the window resolves them.
enum : int { K_UP = 5001, K_DOWN, K_LEFT, K_RIGHT, K_ENTER, K_KP_ENTER, K_ESC, K_PAUSE, K_CLICK, K_RCLICK, K_PGUP, K_PGDN };

struct Started {
    std::vector<std::vector<int>> grids;  // grid of each race set-up, nullptr as empty
    std::vector<LoopRaceRequest> requests;
};

void record_setup(void *ctx, GameRun &, const LoopRaceRequest &r) {
    Started &s = *(Started *)ctx;
    s.requests.push_back(r);
    s.grids.push_back(r.grid ? std::vector<int>(r.grid, r.grid + RIDER_SLOTS) : std::vector<int>());
}

class MenusTest : public ::testing::Test {
  protected:
    CommandLine cmd{};
    std::unique_ptr<Config> config{new Config};
    GameHooks hooks{};
    std::unique_ptr<GameRun> g{new GameRun};
    std::unique_ptr<GameMenus> m{new GameMenus};
    std::unique_ptr<MenuPage> page{new MenuPage};
    Started started;
    std::vector<const char *> names, folders;

    void SetUp() override {
        message_reset();
        cmdline_defaults(cmd);
        config_defaults(*config);
        setup_defaults(rider_setup());
        hooks = loop_default_hooks();
        hooks.sim.ctx = &started;
        hooks.sim.race_setup = record_setup;
        menus_init(*m, nullptr, nullptr);
        menus_hooks(hooks, *m);
        game_init(*g, &cmd, config.get(), &hooks);
        const int keys[FIXED_KEY_COUNT] = {K_UP, K_DOWN, K_LEFT, K_RIGHT, K_ENTER, K_KP_ENTER,
                                           K_ESC, K_PAUSE, K_CLICK, K_RCLICK, K_PGUP, K_PGDN};
        std::memcpy(g->fixed_keys, keys, sizeof keys);
        g->menu = MENU_MAIN;
        // 23 tracks: the chooser's second page holds 3.
        static char text[23][2][32];
        for (int k = 0; k < 23; k++) {
            std::snprintf(text[k][0], sizeof text[k][0], "tracks/t%02d", k);
            std::snprintf(text[k][1], sizeof text[k][1], "Track %02d", k);
            g->tracks.folders[k] = text[k][0];
            g->tracks.names[k] = text[k][1];
        }
        g->tracks.count = 23;
        config_set_track_list(*config, g->tracks.folders, g->tracks.names, 23);
    }

    void key(int code, int times = 1) {
        for (int i = 0; i < times; i++) {
            g->menu_changed = false;
            menus_key(*m, *g, code);
        }
    }
    // The main menu's item, activated.
    void open(int item) {
        g->menu = MENU_MAIN;
        g->highlighted = item;
        key(K_ENTER);
    }
    void type(const char *text) {
        for (const char *c = text; *c; c++) key((unsigned char)*c);
    }
    // The note texts of the laid-out page.
    std::string notes() {
        menus_layout(*m, *g, 640, 480, *page);
        std::string all;
        for (int i = 0; i < page->count; i++)
            if (page->widgets[i].kind == WIDGET_NOTE) all += std::string(page->widgets[i].label) + "\n";
        return all;
    }
};

TEST_F(MenusTest, HighlightStaysOnTheFirstAndLastItems) {
    key(K_UP);
    EXPECT_EQ(0, g->highlighted);
    key(K_DOWN, 20);
    EXPECT_EQ(8, g->highlighted);  // Quit
    key(K_ENTER);
    EXPECT_EQ(MENU_EXIT, g->menu);
    // The key that opened the exit screen does not act again there; the next does.
    g->menu_changed = true;
    menus_key(*m, *g, 'x');
    EXPECT_FALSE(g->quit);
    key('x');
    EXPECT_TRUE(g->quit);
}

TEST_F(MenusTest, StartingARaceTwiceTurnsTheGridByTheLineupRotation) {
    cmd.rotate_lineup = 1;
    config->laps.value = 5;
    config->minutes.value = 0;
    int before[CONFIG_GATES];
    for (int k = 0; k < CONFIG_GATES; k++) before[k] = config->gates[k].index;
    for (int run = 0; run < 2; run++) {
        open(0);
        ASSERT_EQ(MENU_NEW_RACE, g->menu);
        key(K_DOWN);
        key(K_ENTER);
        EXPECT_EQ(MENU_NONE, g->menu);
    }
    ASSERT_EQ(2u, started.requests.size());
    EXPECT_EQ(5, started.requests[1].laps);
    EXPECT_EQ(0, started.requests[1].time_limit_steps);
    for (int k = 0; k < CONFIG_GATES; k++) {
        EXPECT_EQ(before[k], started.grids[0][k]) << k;
        EXPECT_EQ(before[(k + CONFIG_GATES - 1) % CONFIG_GATES], started.grids[1][k]) << k;
    }
    for (int k = 2; k < CONFIG_GATES; k++) EXPECT_EQ(before[k - 2], config->gates[k].index) << k;
}

TEST_F(MenusTest, TimeTrialStartsWithoutAGrid) {
    open(3);
    ASSERT_EQ(MENU_TIME_TRIAL, g->menu);
    key(K_DOWN);
    key(K_ENTER);
    ASSERT_EQ(1u, started.requests.size());
    EXPECT_EQ(nullptr, started.requests[0].grid);
    EXPECT_STREQ(config_track_folder(*config), started.requests[0].track);
}

TEST_F(MenusTest, ChooserPagesSkipEmptySlotsAndAChoiceReturnsToTheCaller) {
    open(0);
    key(K_DOWN, 2);   // Track
    key(K_ENTER);
    ASSERT_EQ(MENU_CHOOSER, g->menu);
    EXPECT_STREQ("Choose Track", chooser_title(m->chooser_kind));
    g->highlighted = 22;  // Next Page
    key(K_ENTER);
    // Cancel, Prev Page, three entries, then Next Page past 17 empty slots.
    g->highlighted = 4;
    key(K_DOWN);
    EXPECT_EQ(22, g->highlighted);
    key(K_UP);
    EXPECT_EQ(4, g->highlighted);
    key(K_ENTER);  // the third entry of page 2: track 22
    EXPECT_EQ(MENU_NEW_RACE, g->menu);
    EXPECT_EQ(22, config->track_choice.index);
}

TEST_F(MenusTest, BikeSetupChangesTheRiderSetupAndPresetsShowTheirName) {
    open(5);
    ASSERT_EQ(MENU_BIKE_SETUP, g->menu);
    double stability = setup_number(rider_setup(), SETUP_STABILITY);
    key(K_DOWN, 10);
    key(K_LEFT);
    EXPECT_EQ(stability - 1, setup_number(rider_setup(), SETUP_STABILITY));
    // Name: typed at the cursor, the last character removed by backspace.
    g->highlighted = 4;
    rider_setup().name[0] = 0;
    type("Kim!");
    key(8);
    EXPECT_STREQ("Kim", rider_setup().name);

    open(6);
    ASSERT_EQ(MENU_GRAPHICS, g->menu);
    g->highlighted = 4;  // Use Normal Settings
    key(K_ENTER);
    EXPECT_NE(std::string::npos, notes().find("Current Settings: Normal"));
}

TEST_F(MenusTest, SliderClicksNearTheEndsOfItsBar) {
    open(6);
    menus_layout(*m, *g, 640, 480, *page);
    int fov = -1;
    for (int i = 0; i < page->count; i++)
        if (page->widgets[i].kind == WIDGET_SLIDER && std::strcmp(page->widgets[i].label, "Field Of View") == 0)
            fov = page->widgets[i].item;
    ASSERT_GE(fov, 0);
    const int *r = m->rect[fov];
    g->highlighted = fov;
    g->pointer_y = (r[1] + r[3]) / 2;
    struct Case {
        int dx;       // pointer from the bar's left end
        bool takes;   // the click sets the minimum
    } cases[] = {{-10, true}, {-20, false}};
    for (const Case &c : cases) {
        config->fov.value = 90;
        g->pointer_x = r[0] + c.dx;
        key(K_CLICK);
        EXPECT_EQ(c.takes ? config->fov.min : 90.0, config->fov.value) << c.dx;
    }
}

TEST_F(MenusTest, PointerHighlightsTheItemUnderIt) {
    menus_layout(*m, *g, 640, 480, *page);
    const int *r = m->rect[3];
    menus_pointer(*m, *g, (r[0] + r[2]) / 2, (r[1] + r[3]) / 2, false);
    g->pointer_x = (r[0] + r[2]) / 2;
    g->pointer_y = (r[1] + r[3]) / 2;
    menus_pointer(*m, *g, g->pointer_x, g->pointer_y, false);
    EXPECT_EQ(3, g->highlighted);
    key(K_CLICK);
    EXPECT_EQ(MENU_TIME_TRIAL, g->menu);
}

// Every command typed on the chat line and run with Enter, with its message.
TEST_F(MenusTest, ChatLineRunsEveryCommandWithItsMessage) {
    std::string home = test_home("menus");
    struct Case {
        const char *line;
        const char *message;  // the newest message line begins with this; nullptr: none expected
        bool stays;           // the line is refused and stays in the input
    } cases[] = {
        {"/togglespy", "Spy mode ON", false},
        {"/bbopt 3", "Billboard optimization window is now 3", false},
        {"/pipe 1 2 3", nullptr, true},              // no bike is viewed
        {"/camangle 10 20", nullptr, true},          // no bike is viewed
        {"/fov 90", "fov set", false},
        {"/fovx 90", "Usage: fov <degrees>", false},
        {"/fpshist", "128=", false},
        {"/forcereload", "Track will be reloaded on next restart", false},
        {"/readsetup no-such-setup", "Error reading setup", false},
        {"/writesetup menus-test", "Setup written", false},
        {"/addkey", "Keyframe added", false},
        {"/listkeys", "pos = {", false},
        {"/deletekey", "Keyframe deleted", false},
        {"/addkey", "Keyframe added", false},
        {"/rmkey", "Keyframe deleted", false},
        {"/clearkeys", "Keyframes cleared", false},
        {"/togglekeycam", "Keycam mode ON", false},
        {"/togglefps", "FPS display ON", false},
        {"/toggletime", "Time display ON", false},
        {"/toggleping", "Ping display ON", false},
        {"/messagelines 4", "Maximum showing messages is now 4", false},
        {"/demobackups 3", "Now keeping 3 demo backups", false},
        {"/togglefps now", nullptr, true},           // exact commands take nothing after them
        {"/renderstats", nullptr, false},
        {"/savetrackinfo", nullptr, false},          // no track: nothing written
        {"/randdump", nullptr, false},
        {"/listfiles zzzz.saf", "zzzz.saf -> ", false},
        {"/namedemo x", nullptr, false},
        {"/sendfile x", nullptr, false},
        {"hello", "Not connected to server", false},
    };
    g->menu = MENU_CHAT;
    config->draw_fps = config->draw_time = config->draw_ping = 0;
    for (const Case &c : cases) {
        message_printf("-- %s", c.line);
        g->game_clock += 10;  // chat lines well apart
        type(c.line);
        key(K_ENTER);
        if (c.stays) EXPECT_STREQ(c.line, m->chat.text) << c.line;
        else EXPECT_STREQ("", m->chat.text) << c.line;
        if (c.message) {
            EXPECT_EQ(0, std::strncmp(c.message, message_newest(), std::strlen(c.message)))
                << c.line << " -> " << message_newest();
        }
        text_item_set(m->chat, "", CHAT_MAX);
    }
    EXPECT_TRUE(config->draw_fps && config->draw_time && config->draw_ping && g->spy && m->render_stats);
    EXPECT_EQ(90.0, config->fov.value);
    EXPECT_EQ(4, config->message_lines);
    EXPECT_EQ(3, config->demo_backups);
    // A chat line one second after the last is refused and stays; later it goes.
    g->game_clock += 1;
    type("again");
    key(K_ENTER);
    EXPECT_STREQ("No one likes a spammer", message_newest());
    EXPECT_STREQ("again", m->chat.text);
    g->game_clock += 3;
    key(K_ENTER);
    EXPECT_STREQ("Not connected to server", message_newest());
    // The history: "up" brings the line back.
    key(K_UP);
    EXPECT_STREQ("again", m->chat.text);
    EXPECT_NE("", read_file(home + "/quarrow/setups/menus-test"));
    EXPECT_EQ(0, std::system(("rm -rf '" + home + "'").c_str()));
    unsetenv("XDG_DATA_HOME");
    unsetenv("KZ_HOME");
    file_reset();
}

}  // namespace
