// Sections:
//   [values]   reading and changing an item's setting, whatever holds it
//   [table]    the items of every page
//   [actions]  starting races, trials, series events, replays; connecting
//   [keys]     key codes to menu keys, item behaviour, the chat line
//   [layout]   pages into widgets and rectangles
//   [hooks]
#include "core/menus.h"

#include "bike/catalogue.h"
#include "bike/setup.h"
#include "core/config.h"
#include "core/game.h"
#include "core/net_link.h"
#include "core/race_link.h"
#include "files/files.h"
#include "files/log.h"
#include "files/toolkit.h"
#include "platform/platform.h"
#include "race/series.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Says where an item's value lives and how the [values] functions reach it. SRC_CHOICE,
// SRC_SLIDER, SRC_TEXT and SRC_BINDING cast the item's `setting` pointer to a configuration
// object. The rider-setup kinds index the setup's lists with `arg`. SRC_SETUP_BIKE, SRC_SETUP_NAME
// and SRC_SETUP_NUMBER_TEXT read the setup's bike, name and number fields directly. SRC_NONE
// matches no case, so the value functions give 0, an empty string or null for it.
enum SettingSource {
    SRC_NONE = 0,
    SRC_CHOICE,        // ChoiceSetting
    SRC_SLIDER,        // SliderSetting
    SRC_TEXT,          // TextSetting
    SRC_BINDING,       // ControlBinding
    SRC_SETUP_NUMBER,  // rider setup number `arg`
    SRC_SETUP_CHOICE,  // rider setup choice `arg`
    SRC_SETUP_TEXTURE, // rider setup texture list `arg`
    SRC_SETUP_BIKE,
    SRC_SETUP_NAME,
    SRC_SETUP_NUMBER_TEXT,
};

// What activating an item does, dispatched by act(). Only ACT_GOTO, ACT_CHOOSER and ACT_PRESET
// read the item's `arg`. The others work from the configuration and the menus' own state.
enum MenuAction {
    ACT_NONE = 0,
    ACT_GOTO,            // arg: menu
    ACT_START_RACE,
    ACT_START_TRIAL,
    ACT_CHOOSER,         // arg: ChooserKind
    ACT_CHOOSER_CANCEL,
    ACT_SERIES_ENTER,
    ACT_SERIES_PRACTICE,
    ACT_SERIES_RESET,
    ACT_CONNECT,
    ACT_RESTART,
    ACT_PRESET,          // arg: GraphicsPreset
    ACT_SWITCH_MODE,
    ACT_QUIT,
};

// Every SRC_SETUP_* read and write goes through this call at the moment it is made. Items
// therefore hold only an index, never a copy, and a page always shows the setup as it is now.
RiderSetup &setup() { return rider_setup(); }

// ---------------------------------------------------------------------------
// [values]
// ---------------------------------------------------------------------------
int choice_count(const MenuItem &it) {
    // Zero for any source that is not a choice. item_key checks for zero before stepping, so left
    // and right do nothing on such an item.
    switch (it.source) {
    case SRC_CHOICE: return ((ChoiceSetting *)it.setting)->count;
    case SRC_SETUP_CHOICE: return setup().choices[it.arg].count;
    case SRC_SETUP_TEXTURE: return setup().textures[it.arg].count;
    case SRC_SETUP_BIKE: return SETUP_BIKE_COUNT;
    default: return 0;
    }
}

int choice_index(const MenuItem &it) {
    // Kinds that are not choices report index 0, which keeps choice_text_of and the layout well
    // defined for them.
    switch (it.source) {
    case SRC_CHOICE: return ((ChoiceSetting *)it.setting)->index;
    case SRC_SETUP_CHOICE: return setup().choices[it.arg].index;
    case SRC_SETUP_TEXTURE: return setup().textures[it.arg].index;
    case SRC_SETUP_BIKE: return setup().bike;
    default: return 0;
    }
}

// The last part of a texture name, without its folder and extension.
void texture_label(const char *name, char *out, int size) {
    // Strips the folder, or a leading '@' when there is no folder, then cuts at the last dot.
    // "@gear/blue.png" gives "blue". "@red.tga" gives "red". A name with no dot is kept whole.
    const char *slash = std::strrchr(name, '/');
    const char *base = slash ? slash + 1 : (name[0] == '@' ? name + 1 : name);
    const char *dot = std::strrchr(base, '.');
    int n = dot ? (int)(dot - base) : (int)std::strlen(base);
    std::snprintf(out, (size_t)size, "%.*s", n, base);
}

void choice_text_of(const MenuItem &it, int index, char *out, int size) {
    // Starts from an empty string, so an index outside the list leaves the value blank.
    out[0] = 0;
    switch (it.source) {
    case SRC_CHOICE: {
        const ChoiceSetting &c = *(ChoiceSetting *)it.setting;
        if (index >= 0 && index < c.count) std::snprintf(out, (size_t)size, "%s", c.choices[index]);
        break;
    }
    case SRC_SETUP_CHOICE: {
        const SetupChoice &c = setup().choices[it.arg];
        if (index >= 0 && index < c.count) std::snprintf(out, (size_t)size, "%s", c.options[index]);
        break;
    }
    case SRC_SETUP_TEXTURE: {
        const SetupTexture &t = setup().textures[it.arg];
        if (index >= 0 && index < t.count) texture_label(t.options[index], out, size);
        // The first texture entry is always shown as "default", whatever file it names, to match
        // chooser_entry.
        if (index == 0 && t.count > 0) std::snprintf(out, (size_t)size, "default");
        break;
    }
    // The bike id is taken from setup_bike_id without a range check here. Callers pass the setup's
    // own bike index or a chooser entry below SETUP_BIKE_COUNT.
    case SRC_SETUP_BIKE: std::snprintf(out, (size_t)size, "%s", setup_bike_id(index)); break;
    default: break;
    }
}

// Stores without a range check. Callers pass either choice_step's result or a chooser entry, which
// are already inside the list.
void choice_set(const MenuItem &it, int index) {
    switch (it.source) {
    case SRC_CHOICE: ((ChoiceSetting *)it.setting)->index = index; break;
    case SRC_SETUP_CHOICE: setup().choices[it.arg].index = index; break;
    case SRC_SETUP_TEXTURE: setup().textures[it.arg].index = index; break;
    case SRC_SETUP_BIKE:
        // A new bike lists its own graphics, from the first ("default").
        setup_set(setup(), "bike", setup_bike_id(index));
        setup().textures[SETUP_BIKE_TEXTURE].index = 0;
        break;
    default: break;
    }
}

SliderValue slider_of(const MenuItem &it) {
    // Config sliders come from their SliderSetting. Any other source is read as rider-setup number
    // `arg`, so this must only be called for slider items. All four values are widened to float
    // for the shared slider code.
    if (it.source == SRC_SLIDER) {
        const SliderSetting &s = *(SliderSetting *)it.setting;
        return SliderValue{(float)s.value, (float)s.min, (float)s.max, (float)s.step};
    }
    const SetupNumber &n = setup().numbers[it.arg];
    return SliderValue{(float)n.value, (float)n.min, (float)n.max, (float)n.step};
}

void slider_store(const MenuItem &it, const SliderValue &v, const Config *c) {
    if (it.source == SRC_SLIDER) {
        SliderSetting &s = *(SliderSetting *)it.setting;
        // Config sliders take the new value through slider_set, not by direct assignment.
        slider_set(s, v.value);
        (void)c;
        return;
    }
    char text[32];
    // Setup numbers are stored by formatting the value as text and setting it under its key. 2.5
    // becomes "2.5" and 12000000 becomes "1.2e+07". Six significant digits are kept.
    std::snprintf(text, sizeof text, "%.6g", (double)v.value);
    setup_set(setup(), setup().numbers[it.arg].key, text);
}

// The text buffer of a text item and its longest length.
char *text_of(const MenuItem &it, int *max_length) {
    // Gives the live buffer and its length limit. Edits are written straight into the
    // configuration or the setup.
    switch (it.source) {
    case SRC_TEXT: {
        TextSetting &t = *(TextSetting *)it.setting;
        *max_length = t.max_length;
        return t.text;
    }
    case SRC_SETUP_NAME: *max_length = SETUP_NAME_MAX; return setup().name;
    case SRC_SETUP_NUMBER_TEXT: *max_length = SETUP_NUMBER_MAX; return setup().number;
    // Any other source, such as the chat item's SRC_NONE, gives null and a zero limit. text_key
    // and item_widget both handle the null.
    default: *max_length = 0; return nullptr;
    }
}

void binding_text(const ControlBinding &b, char *out, int size) {
    // An axis binding wins over a key. It is shown with a sign taken from axis_low, so an axis_low
    // of -1 on axis "X" reads "-X". A binding with neither an axis nor a key shows blank.
    if (b.axis_name) std::snprintf(out, (size_t)size, "%s%s", b.axis_low < 0 ? "-" : "+", b.axis_name);
    else if (b.key_name) std::snprintf(out, (size_t)size, "%s", b.key_name);
    else out[0] = 0;
}

// ---------------------------------------------------------------------------
// [table]
// ---------------------------------------------------------------------------
struct ItemList {
    // Fills the caller's array. `max` is its capacity and `count` the items written so far.
    MenuItem *items;
    int max, count;
};

MenuItem *add(ItemList &l, int kind, int place, const char *label) {
    // When the array is full the item is dropped and null returned, so every builder checks the
    // result before setting fields.
    if (l.count >= l.max) return nullptr;
    MenuItem &it = l.items[l.count++];
    // Zeroing leaves source SRC_NONE, action ACT_NONE, a null setting and arg 0 unless the builder
    // sets them.
    std::memset(&it, 0, sizeof it);
    it.kind = kind;
    it.place = place;
    std::snprintf(it.label, sizeof it.label, "%s", label);
    return &it;
}

// Buttons always go in the left column (PLACE_COLUMN). The Graphics page moves one of them
// afterwards.
void button(ItemList &l, const char *label, int action, int arg = 0) {
    if (MenuItem *it = add(l, ITEM_BUTTON, PLACE_COLUMN, label)) {
        it->action = action;
        it->arg = arg;
    }
}

void choice(ItemList &l, ChoiceSetting &c, int place = PLACE_FULL) {
    // The label comes from the setting itself, so the menu and the configuration share one name.
    if (MenuItem *it = add(l, ITEM_CHOICE, place, c.label)) {
        it->source = SRC_CHOICE;
        it->setting = &c;
    }
}

void slider(ItemList &l, SliderSetting &s, int place = PLACE_FULL) {
    if (MenuItem *it = add(l, ITEM_SLIDER, place, s.label)) {
        it->source = SRC_SLIDER;
        it->setting = &s;
    }
}

// Track: a choice whose activation opens the track chooser.
void track_item(ItemList &l, Config &c) {
    choice(l, c.track_choice);
    // The action is set on the item just added. Activating the track choice opens the chooser,
    // while left and right still step it, because item_key tests for an action only on activation.
    l.items[l.count - 1].action = ACT_CHOOSER;
    l.items[l.count - 1].arg = CHOOSE_TRACK;
}

void setup_number_item(ItemList &l, int id, int place = PLACE_FULL) {
    // A slider over rider-setup number `id`, labelled from the setup.
    if (MenuItem *it = add(l, ITEM_SLIDER, place, setup().numbers[id].label)) {
        it->source = SRC_SETUP_NUMBER;
        it->arg = id;
    }
}

void setup_choice_item(ItemList &l, int id, int place) {
    // A choice over rider-setup choice `id`, placed left or right by the caller.
    if (MenuItem *it = add(l, ITEM_CHOICE, place, setup().choices[id].label)) {
        it->source = SRC_SETUP_CHOICE;
        it->arg = id;
    }
}

void paged(ItemList &l, int count, int page, const char *const *names, int names_stride_unused) {
    (void)names_stride_unused;
    (void)names;
    // A paged list is Prev, then exactly PAGE_ENTRIES entry slots, then Next, whatever the page.
    // Item indices, highlight and rectangles therefore stay fixed as pages turn.
    add(l, ITEM_PREV, PLACE_FULL, "Prev Page");
    for (int s = 0; s < PAGE_ENTRIES; s++) {
        // Slot s of page p shows entry p*PAGE_ENTRIES+s. Slots past the end of the list get arg
        // -1, which the layout leaves undrawn and item_key ignores.
        int e = page * PAGE_ENTRIES + s;
        if (MenuItem *it = add(l, ITEM_ENTRY, PLACE_FULL, "")) it->arg = e < count ? e : -1;
    }
    add(l, ITEM_NEXT, PLACE_FULL, "Next Page");
}

// The chooser's source list.
int chooser_count(const GameMenus &m, const GameRun &g) {
    // How many entries the open chooser pages through. Tracks come from the run's list, bikes from
    // the setup's bike count, and the four graphics choosers from their texture lists.
    switch (m.chooser_kind) {
    case CHOOSE_TRACK: return g.tracks.count;
    case CHOOSE_BIKE: return SETUP_BIKE_COUNT;
    case CHOOSE_GEAR: return setup().textures[SETUP_RIDER_TEXTURE].count;
    case CHOOSE_HELMET: return setup().textures[SETUP_HEAD_TEXTURE].count;
    case CHOOSE_BIKE_GRAPHICS: return setup().textures[SETUP_BIKE_TEXTURE].count;
    case CHOOSE_WHEELS: return setup().textures[SETUP_WHEEL_TEXTURE].count;
    }
    return 0;
}

void chooser_entry(const GameMenus &m, const GameRun &g, int e, char *out, int size) {
    // Indexed by chooser kind, in the same order as chooser_title's titles. The two leading zeros
    // belong to the track and bike kinds, which are handled before the table is read.
    static const int TEXTURE_OF[] = {0, 0, SETUP_RIDER_TEXTURE, SETUP_HEAD_TEXTURE, SETUP_BIKE_TEXTURE,
                                     SETUP_WHEEL_TEXTURE};
    out[0] = 0;
    // An empty slot (arg -1) gives an empty label.
    if (e < 0) return;
    if (m.chooser_kind == CHOOSE_TRACK) std::snprintf(out, (size_t)size, "%s", g.tracks.names[e]);
    else if (m.chooser_kind == CHOOSE_BIKE) std::snprintf(out, (size_t)size, "%s", setup_bike_id(e));
    else if (e == 0) std::snprintf(out, (size_t)size, "default");
    else texture_label(setup().textures[TEXTURE_OF[m.chooser_kind]].options[e], out, size);
}

// Zero when no race is attached, so the series page shows only its back button and empty slots.
int series_count(const GameMenus &m) { return m.race ? m.race->series.count : 0; }

// The page's leading items before a paged list (Prev Page follows them).
int paged_lead(int menu) {
    // How many items come before Prev on a paged page. -1 marks a page that is not paged, which
    // both the up/down handling and menus_layout test. Playback has two: the back button and the
    // playback-mode choice.
    switch (menu) {
    case MENU_CHOOSER: return 1;
    case MENU_PLAYBACK: return 2;
    case MENU_SERIES: return 1;
    default: return -1;
    }
}

}  // namespace

// Gives "" for any kind outside the table, so a bad chooser kind shows an empty title.
const char *chooser_title(int kind) {
    static const char *const TITLES[] = {"Choose Track",   "Choose Bike",          "Choose Riding Gear",
                                         "Choose Helmet",  "Choose Bike Graphics", "Choose Wheel Graphics"};
    return kind >= 0 && kind <= CHOOSE_WHEELS ? TITLES[kind] : "";
}

// Builds the page's items afresh on every key and every layout. Item index i is therefore the same
// index used for g.highlighted and m.rect[i]. Items point at live settings, so nothing has to be
// copied back.
int menu_items(GameMenus &m, GameRun &g, int menu, MenuItem *items, int max) {
    ItemList l{items, max, 0};
    Config *c = g.config;
    // Without a configuration no page has items, and callers treat a zero count as nothing to do.
    if (!c) return 0;
    switch (menu) {
    case MENU_MAIN:
        button(l, "New Race", ACT_GOTO, MENU_NEW_RACE);
        button(l, "Playback Race", ACT_GOTO, MENU_PLAYBACK);
        button(l, "Points Series", ACT_GOTO, MENU_SERIES);
        button(l, "Time Trial", ACT_GOTO, MENU_TIME_TRIAL);
        button(l, "Multiplayer", ACT_GOTO, MENU_MULTIPLAYER);
        button(l, "Bike Setup", ACT_GOTO, MENU_BIKE_SETUP);
        button(l, "Graphics/Sound Setup", ACT_GOTO, MENU_GRAPHICS);
        button(l, "Customize Controls", ACT_GOTO, MENU_CONTROLS);
        button(l, "Quit", ACT_QUIT);
        break;
    case MENU_NEW_RACE:
        button(l, "Back to Main Menu", ACT_GOTO, MENU_MAIN);
        button(l, "Start", ACT_START_RACE);
        track_item(l, *c);
        choice(l, c->record);
        choice(l, c->skill);
        slider(l, c->minutes);
        slider(l, c->laps);
        // The first half of the gates form the left run and the rest the right run. layout_columns
        // sets the two runs side by side.
        for (int k = 0; k < CONFIG_GATES; k++) choice(l, c->gates[k], k < CONFIG_GATES / 2 ? PLACE_LEFT_RUN : PLACE_RIGHT_RUN);
        break;
    case MENU_CHOOSER:
        button(l, "Cancel", ACT_CHOOSER_CANCEL);
        paged(l, chooser_count(m, g), m.chooser_page, nullptr, 0);
        break;
    case MENU_PLAYBACK:
        button(l, "Back to Main Menu", ACT_GOTO, MENU_MAIN);
        choice(l, c->playback_mode, PLACE_COLUMN);
        paged(l, g.demos.count, g.demos.page, nullptr, 0);
        break;
    case MENU_SERIES:
        button(l, "Back to Main Menu", ACT_GOTO, MENU_MAIN);
        paged(l, series_count(m), m.series_page, nullptr, 0);
        break;
    case MENU_SERIES_EVENT:
        button(l, "Back to Points Series List", ACT_GOTO, MENU_SERIES);
        button(l, "Enter Next Event", ACT_SERIES_ENTER);
        button(l, "Practice Next Event", ACT_SERIES_PRACTICE);
        button(l, "Reset Points", ACT_SERIES_RESET);
        break;
    case MENU_TIME_TRIAL:
        button(l, "Back to Main Menu", ACT_GOTO, MENU_MAIN);
        button(l, "Start", ACT_START_TRIAL);
        track_item(l, *c);
        slider(l, c->ghost_fade_distance);
        choice(l, c->time_trial_abort);
        break;
    case MENU_BIKE_SETUP: {
        button(l, "Back to Main Menu", ACT_GOTO, MENU_MAIN);
        button(l, "Suspension and Gearing", ACT_GOTO, MENU_SUSPENSION);
        button(l, "Advanced Stability Setup", ACT_GOTO, MENU_STABILITY);
        // The bike choice steps through bikes with left and right, and its arg makes activation
        // open the bike chooser.
        if (MenuItem *it = add(l, ITEM_CHOICE, PLACE_FULL, "Bike")) {
            it->source = SRC_SETUP_BIKE;
            it->action = ACT_CHOOSER;
            it->arg = CHOOSE_BIKE;
        }
        if (MenuItem *it = add(l, ITEM_TEXT, PLACE_LEFT, "Name")) it->source = SRC_SETUP_NAME;
        if (MenuItem *it = add(l, ITEM_TEXT, PLACE_RIGHT, "Number")) it->source = SRC_SETUP_NUMBER_TEXT;
        static const int TEXTURES[4] = {SETUP_RIDER_TEXTURE, SETUP_HEAD_TEXTURE, SETUP_BIKE_TEXTURE,
                                        SETUP_WHEEL_TEXTURE};
        static const int CHOOSERS[4] = {CHOOSE_GEAR, CHOOSE_HELMET, CHOOSE_BIKE_GRAPHICS, CHOOSE_WHEELS};
        static const char *const LABELS[4] = {"Riding Gear", "Helmet", "Bike Graphics", "Wheel Graphics"};
        // The four graphics choices alternate left and right, so they pair up two to a row.
        for (int k = 0; k < 4; k++)
            if (MenuItem *it = add(l, ITEM_CHOICE, k % 2 ? PLACE_RIGHT : PLACE_LEFT, LABELS[k])) {
                it->source = SRC_SETUP_TEXTURE;
                // arg must hold the texture list for the value functions, so the chooser kind for
                // activation is carried in `setting` instead. act() reads it back for
                // SRC_SETUP_TEXTURE items.
                it->arg = TEXTURES[k];
                it->action = ACT_CHOOSER;
                // The chooser kind rides in the label's spare room: kept apart below.
                it->setting = (void *)(long)CHOOSERS[k];
            }
        setup_number_item(l, SETUP_STABILITY);
        setup_number_item(l, SETUP_AUTO_CLUTCH_RPMS);
        setup_number_item(l, SETUP_BRAKE_TORQUE);
        setup_number_item(l, SETUP_REAR_BRAKE_TORQUE);
        setup_number_item(l, SETUP_MAX_DAB_SPEED);
        static const int CHOICES[] = {SETUP_ARCADE,    SETUP_FRONT_BRAKE,  SETUP_REAR_BRAKE, SETUP_STOP_WHEELIES,
                                      SETUP_AUTO_SHIFT, SETUP_AUTO_DAB,    SETUP_STICKY_DAB, SETUP_AUTO_ALIGN,
                                      SETUP_REVERSE_STEERING, SETUP_LEAN_INDICATOR};
        int k = 0;
        // k alternates the ten choices between left and right, giving five rows of pairs.
        for (int id : CHOICES) setup_choice_item(l, id, k++ % 2 ? PLACE_RIGHT : PLACE_LEFT);
        break;
    }
    case MENU_SUSPENSION: {
        button(l, "Back to Bike Setup Menu", ACT_GOTO, MENU_BIKE_SETUP);
        static const int IDS[] = {SETUP_FORK_COMPRESSION, SETUP_FORK_REBOUND,     SETUP_FORK_SPRING_RATE,
                                  SETUP_FORK_PRELOAD,     SETUP_FORK_OIL_LEVEL,   SETUP_SHOCK_COMPRESSION,
                                  SETUP_SHOCK_REBOUND,    SETUP_SHOCK_SPRING_RATE, SETUP_SHOCK_PRELOAD,
                                  SETUP_FRONT_SPROCKET,   SETUP_REAR_SPROCKET,    SETUP_RIDER_YSPRING,
                                  SETUP_RIDER_YDAMPING,   SETUP_RIDER_ZSPRING,    SETUP_RIDER_ZDAMPING,
                                  SETUP_RIDER_MASS_DISTRIBUTION};
        for (int id : IDS) setup_number_item(l, id);
        break;
    }
    case MENU_STABILITY: {
        button(l, "Back to Bike Setup Menu", ACT_GOTO, MENU_BIKE_SETUP);
        // Takes every setup number from SETUP_LEVELING to SETUP_RESTRICTED_LOCK in order, so it
        // relies on those ids being consecutive.
        for (int id = SETUP_LEVELING; id <= SETUP_RESTRICTED_LOCK; id++) setup_number_item(l, id);
        break;
    }
    case MENU_CONTROLS:
        button(l, "Back to Main Menu", ACT_GOTO, MENU_MAIN);
        for (int k = 0; k < CONFIG_BINDINGS; k++)
            if (MenuItem *it = add(l, ITEM_BINDING, k < CONFIG_BINDINGS / 2 ? PLACE_LEFT_RUN : PLACE_RIGHT_RUN,
                                   c->bindings[k].label)) {
                it->source = SRC_BINDING;
                it->setting = &c->bindings[k];
                it->arg = k;
            }
        break;
    case MENU_GRAPHICS:
        button(l, "Back to Main Menu", ACT_GOTO, MENU_MAIN);
        button(l, "Advanced Graphics Setup", ACT_GOTO, MENU_ADVANCED_GRAPHICS);
        button(l, "Use Compatibility Settings", ACT_PRESET, PRESET_COMPATIBILITY);
        button(l, "Use High FPS Settings", ACT_PRESET, PRESET_HIGH_FPS);
        button(l, "Use Normal Settings", ACT_PRESET, PRESET_NORMAL);
        button(l, "Use High Detail Settings", ACT_PRESET, PRESET_HIGH_DETAIL);
        choice(l, c->video_mode);
        button(l, "Switch To Selected Mode Now", ACT_SWITCH_MODE);
        // Moves the button just added out of the column into a full-width row among the settings,
        // under the video mode it applies.
        l.items[l.count - 1].place = PLACE_FULL;
        choice(l, c->hide_rider, PLACE_LEFT);
        choice(l, c->rigid_camera, PLACE_RIGHT);
        slider(l, c->fov);
        slider(l, c->first_person_height, PLACE_LEFT);
        slider(l, c->first_person_angle, PLACE_RIGHT);
        slider(l, c->third_person_height, PLACE_LEFT);
        slider(l, c->third_person_distance, PLACE_RIGHT);
        slider(l, c->volume, PLACE_LEFT);
        slider(l, c->comp_volume, PLACE_RIGHT);
        break;
    case MENU_ADVANCED_GRAPHICS:
        button(l, "Back to Graphics/Sound Menu", ACT_GOTO, MENU_GRAPHICS);
        slider(l, c->ground_detail);
        slider(l, c->ground_texture_detail);
        choice(l, c->ground_texture_dim, PLACE_LEFT);
        choice(l, c->ground_mipmaps, PLACE_RIGHT);
        choice(l, c->texture_compress, PLACE_LEFT);
        choice(l, c->render_texture, PLACE_RIGHT);
        choice(l, c->use_shader, PLACE_LEFT);
        slider(l, c->model_detail);
        slider(l, c->model_texture_detail);
        slider(l, c->roost_density);
        choice(l, c->lens_flare, PLACE_LEFT);
        choice(l, c->reflections, PLACE_RIGHT);
        break;
    case MENU_MULTIPLAYER:
        button(l, "Back to Main Menu", ACT_GOTO, MENU_MAIN);
        // The label follows the connection state. connect() disconnects first in either case.
        button(l, g.online ? "Disconnect" : "Connect", ACT_CONNECT);
        button(l, "Request Restart", ACT_RESTART);
        if (MenuItem *it = add(l, ITEM_TEXT, PLACE_FULL, c->server_name.label)) {
            it->source = SRC_TEXT;
            it->setting = &c->server_name;
        }
        break;
    case MENU_CHAT:
        if (MenuItem *it = add(l, ITEM_TEXT, PLACE_FULL, "> ")) it->source = SRC_NONE;
        break;
    default: break;
    }
    return l.count;
}

namespace {

// ---------------------------------------------------------------------------
// [actions]
// ---------------------------------------------------------------------------
void leave_server(GameRun &g) {
    // Leaving is done only while online, so starting an offline race from the title costs nothing.
    if (g.online) g.hooks->net.leave(g.hooks->net.ctx, g);
}

void open_menu(GameRun &g, int menu) {
    // Every page change goes through here, and the highlight goes back to the first item.
    g.menu = menu;
    g.highlighted = 0;
}

// The title screen says what is loading while a race is set up.
void status(GameMenus &m, GameRun &g, const char *text) {
    // Draws one status frame before the slow race setup, when the view has given a hook.
    if (m.show_status) m.show_status(m.status_ctx, g, text);
}

void start_race(GameMenus &m, GameRun &g) {
    Config &c = *g.config;
    status(m, g, "Loading track...");
    // The grid starts from the gate choices. Slots beyond the configured gates are empty.
    for (int i = 0; i < RIDER_SLOTS; i++) g.grid[i] = i < CONFIG_GATES ? c.gates[i].index : GATE_EMPTY;
    leave_server(g);
    open_menu(g, MENU_NONE);
    g.demo_to_play = nullptr;
    // The time limit is passed in simulation steps: minutes times 60 seconds, divided by
    // STEP_SECONDS. The flag after the grid is true only for replays (see start_replay), and
    // recording follows the record choice.
    LoopRaceRequest r{config_track_folder(c), g.grid, false, c.record.index != 0,
                      (int)(c.minutes.value * 60 / STEP_SECONDS), (int)c.laps.value, c.skill.index};
    g.hooks->sim.race_setup(g.hooks->sim.ctx, g, r);
    int turn = g.cmd ? g.cmd->rotate_lineup : 0;
    if (turn) {
        int rotated[RIDER_SLOTS];
        // Moves slot i's entry to slot i+turn, wrapping both ways. The double modulo makes a
        // negative turn work too: with turn -1, slot 0's entry lands in the last slot.
        for (int i = 0; i < RIDER_SLOTS; i++) rotated[((i + turn) % RIDER_SLOTS + RIDER_SLOTS) % RIDER_SLOTS] = g.grid[i];
        std::memcpy(g.grid, rotated, sizeof rotated);
    }
    // Writes the grid back into the gate choices, clamped into each choice's range. The page, and
    // the next Start, show the grid as it stands after setup and rotation.
    for (int i = 0; i < CONFIG_GATES; i++) c.gates[i].index = clampi(g.grid[i], 0, c.gates[i].count - 1);
}

void start_trial(GameMenus &m, GameRun &g) {
    Config &c = *g.config;
    status(m, g, "Loading track...");
    open_menu(g, MENU_NONE);
    leave_server(g);
    g.demo_to_play = nullptr;
    // A time trial passes no grid, never records, and asks for 0 minutes and 1000 laps.
    LoopRaceRequest r{config_track_folder(c), nullptr, false, false, 0, 1000, c.skill.index};
    g.hooks->sim.race_setup(g.hooks->sim.ctx, g, r);
}

void start_replay(GameMenus &m, GameRun &g, int demo) {
    Config &c = *g.config;
    char name[FILE_PATH_MAX];
    // The demo's file name is prefixed with '@' and interned, so the string stays valid after this
    // frame while g.demo_to_play points at it.
    std::snprintf(name, sizeof name, "@%s", g.demos.files[demo]);
    const char *file = intern(name);
    for (int i = 0; i < RIDER_SLOTS; i++) g.grid[i] = GATE_EMPTY;
    bool record = false;
    // Only in race-against mode does a human ride. They take the first gate set to human, or gate
    // 0 when none is.
    if (c.playback_mode.index == PLAYBACK_RACE_AGAINST) {
        int place = 0;
        for (int k = 0; k < CONFIG_GATES; k++)
            if (c.gates[k].index == GATE_HUMAN) {
                place = k;
                break;
            }
        g.grid[place] = GATE_HUMAN;
        record = c.record.index != 0;
        // Recording is refused when the chosen demo is "@demos/default.kzdemo" itself, with a
        // message, and the replay still plays.
        if (record && std::strcmp(file, "@demos/default.kzdemo") == 0) {
            message("Can't record and play from same file - recording disabled");
            record = false;
        }
    }
    open_menu(g, MENU_NONE);
    leave_server(g);
    const char *track = nullptr;
    // The demo must open and name its track. Otherwise only a message is shown, and the menu has
    // already been closed and the server left.
    if (!g.hooks->sim.demo_open(g.hooks->sim.ctx, g, file, &track) || !track) {
        message_printf("Can't play the demo %.200s", g.demos.names[demo]);
        return;
    }
    // The demo to play is recorded only once it has opened.
    g.demo_to_play = file;
    status(m, g, "Loading track...");
    LoopRaceRequest r{track, g.grid, true, record, 0, 0, c.skill.index};
    g.hooks->sim.race_setup(g.hooks->sim.ctx, g, r);
}

void series_event(GameMenus &m, GameRun &g, bool practice) {
    // The chosen series must exist. A reset or never-set choice (-1) does nothing.
    if (!m.race || m.series_chosen < 0 || m.series_chosen >= m.race->series.count) return;
    SeriesList &list = m.race->series;
    // Entering the event that is already active, that is the active series with its active event
    // equal to the completed count, is ignored. Practice always reloads.
    if (!practice && list.active_series == m.series_chosen &&
        list.active_event == list.series[m.series_chosen]->completed)
        return;  // that event is already running
    open_menu(g, MENU_NONE);
    leave_server(g);
    g.demo_to_play = nullptr;
    status(m, g, "Loading track...");
    // race_link_series_event returns false once the completed count covers all events.
    if (!race_link_series_event(*m.race, g, m.series_chosen, practice))
        message("Every event of this series has been run");
}

void series_reset(GameMenus &m) {
    if (!m.race || m.series_chosen < 0 || m.series_chosen >= m.race->series.count) return;
    PointsSeries &s = *m.race->series.series[m.series_chosen];
    // Clearing the completed count and rescoring puts the series back to its first event. The
    // standings file is rewritten at once, and the message tells whether that worked.
    s.completed = 0;
    series_score(s);
    if (!series_write_standings(s)) message_printf("Can't write the standings of %.100s", s.name);
    else message_printf("Points of %.100s reset", s.name);
}

void connect(GameMenus &m, GameRun &g) {
    Config &c = *g.config;
    if (g.online) {
        leave_server(g);
        log_printf("Disconnected\n");
    }
    // A non-empty server name that differs from the newest history entry is pushed to the front.
    // The oldest entry drops off: history [a, b, c] plus d becomes [d, a, b].
    if (c.server_name.text[0] && std::strcmp(c.server_name.text, c.server_history[0]) != 0) {
        for (int k = CONFIG_SERVER_HISTORY - 1; k > 0; k--)
            std::memcpy(c.server_history[k], c.server_history[k - 1], CONFIG_SERVER_HISTORY_SIZE);
        std::snprintf(c.server_history[0], CONFIG_SERVER_HISTORY_SIZE, "%s", c.server_name.text);
    }
    open_menu(g, MENU_NONE);
    // With an empty server name, Connect only disconnects.
    if (m.net && c.server_name.text[0]) net_link_connect(*m.net, g, c.server_name.text, nullptr);
}

void switch_mode(GameRun &g) {
    Config &c = *g.config;
    // Nothing happens until a window exists.
    if (!g.window) return;
    if (c.video_mode.index == VIDEO_WINDOWED) {
        // Windowed mode uses the configured size, falling back to 640 by 480 for any size that is
        // not positive. Other modes take their size from the mode list and go fullscreen.
        window_set_video_mode(g.window, c.xres > 0 ? c.xres : 640, c.yres > 0 ? c.yres : 480, false);
    } else {
        int w = 0, h = 0;
        config_video_mode_size(c, c.video_mode.index, &w, &h);
        window_set_video_mode(g.window, w, h, true);
    }
}

void chooser_open(GameMenus &m, GameRun &g, int kind) {
    m.chooser_kind = kind;
    // The calling page is kept so that both picking and Cancel return to it.
    m.chooser_caller = g.menu;
    int current = 0;
    if (kind == CHOOSE_TRACK) current = g.config->track_choice.index;
    else if (kind == CHOOSE_BIKE) current = setup().bike;
    // Opens on the page holding the current track or bike, so entry 23 with ten entries a page
    // opens page 2. The graphics choosers always open on page 0.
    m.chooser_page = current / PAGE_ENTRIES;
    open_menu(g, MENU_CHOOSER);
}

void chooser_pick(GameMenus &m, GameRun &g, int e) {
    static const int TEXTURE_OF[] = {0, 0, SETUP_RIDER_TEXTURE, SETUP_HEAD_TEXTURE, SETUP_BIKE_TEXTURE,
                                     SETUP_WHEEL_TEXTURE};
    if (m.chooser_kind == CHOOSE_TRACK) {
        g.config->track_choice.index = e;
    } else if (m.chooser_kind == CHOOSE_BIKE) {
        MenuItem bike{};
        bike.source = SRC_SETUP_BIKE;
        // The bike goes through choice_set on a scratch item, so the bike-graphics list is reset
        // to "default" exactly as when stepping the choice.
        choice_set(bike, e);
    } else {
        // A graphics chooser's entry index is the texture list index itself, entry 0 being
        // "default".
        setup().textures[TEXTURE_OF[m.chooser_kind]].index = e;
    }
    open_menu(g, m.chooser_caller);
}

void act(GameMenus &m, GameRun &g, const MenuItem &it) {
    switch (it.action) {
    case ACT_GOTO: open_menu(g, it.arg); break;
    case ACT_START_RACE: start_race(m, g); break;
    case ACT_START_TRIAL: start_trial(m, g); break;
    case ACT_CHOOSER:
        // Graphics choices keep their texture list in arg, so their chooser kind is read from the
        // `setting` field where menu_items stored it.
        chooser_open(m, g, it.source == SRC_SETUP_TEXTURE ? (int)(long)it.setting : it.arg);
        break;
    case ACT_CHOOSER_CANCEL: open_menu(g, m.chooser_caller); break;
    case ACT_SERIES_ENTER: series_event(m, g, false); break;
    case ACT_SERIES_PRACTICE: series_event(m, g, true); break;
    case ACT_SERIES_RESET: series_reset(m); break;
    case ACT_CONNECT: connect(m, g); break;
    case ACT_RESTART:
        // A restart is asked of the server as a console line, and only while connected.
        if (g.online && m.net) net_link_console_line(*m.net, "/restart");
        break;
    case ACT_PRESET: config_apply_preset(*g.config, it.arg); break;
    case ACT_SWITCH_MODE: switch_mode(g); break;
    case ACT_QUIT:
        open_menu(g, MENU_EXIT);
        // menus_key drops every key while menu_changed is set. The key that chose Quit therefore
        // does not also answer the exit page.
        g.menu_changed = true;
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// [keys]
// ---------------------------------------------------------------------------
// The menu key of a platform key code, or -1 for a key the menus ignore.
int menu_key_of(const GameRun &g, int code) {
    // Maps the configured navigation keys to menu keys, looked up in g.fixed_keys.
    static const struct {
        int fixed;
        int key;
    } NAV[] = {{FK_UP, MENU_KEY_UP},           {FK_DOWN, MENU_KEY_DOWN},
               {FK_LEFT, MENU_KEY_LEFT},       {FK_RIGHT, MENU_KEY_RIGHT},
               {FK_ENTER, MENU_KEY_ENTER},     {FK_KEYPAD_ENTER, MENU_KEY_KEYPAD_ENTER},
               {FK_PAGE_UP, MENU_KEY_PAGE_UP}, {FK_PAGE_DOWN, MENU_KEY_PAGE_DOWN}};
    if (code == KEY_NONE) return -1;
    // Navigation keys are matched first, so a navigation key that is also a printable character
    // navigates instead of typing.
    for (const auto &n : NAV)
        if (g.fixed_keys[n.fixed] == code) return n.key;
    if (code == KEY_MENU_DRAG) return MENU_KEY_DRAG;
    if (code == g.fixed_keys[FK_CURSOR_LEFT] || code == KEY_MOUSE_LEFT) return MENU_KEY_CLICK;
    if (code == KEY_SCAN_BASE + 0x153) return MENU_KEY_DELETE;  // the Delete key types nothing
    // Backspace (8), delete (127) and printable ASCII 32 to 126 pass through as their own codes
    // for text editing. Anything else is ignored.
    if (code == 8 || code == 127 || (code >= 32 && code < 127)) return code;
    return -1;
}

bool pointer_in(const GameMenus &m, const GameRun &g, int item) {
    // Rectangles are trusted only when the last layout was of this page and the index is inside
    // it.
    if (m.laid_menu != g.menu || item < 0 || item >= m.laid_count) return false;
    const int *r = m.rect[item];
    // A zero-width rectangle, as kept for an undrawn item, never contains the pointer. Edges do
    // not count as inside.
    return r[2] > r[0] && g.pointer_x > r[0] && g.pointer_x < r[2] && g.pointer_y > r[1] && g.pointer_y < r[3];
}

void text_key(GameMenus &m, GameRun &g, const MenuItem &it, int item, int key) {
    int max_length = 0;
    // Items without a buffer, such as the chat item, are left alone.
    char *text = text_of(it, &max_length);
    if (!text) return;
    TextItem t;
    text_item_set(t, text, max_length);
    // The kept cursor applies only to the item and page last edited, clamped to the current
    // length. Otherwise text_item_set's cursor stands.
    if (m.cursor_item == item && m.cursor_menu == g.menu) t.cursor = clampi(m.text_cursor, 0, (int)std::strlen(t.text));
    // The buffer is written back only when the key changed the text. The copy of max_length+1
    // bytes includes the terminator.
    if (text_item_key(t, key)) std::memcpy(text, t.text, (size_t)max_length + 1);
    // The cursor is remembered for this item, so the next key and item_widget both use it.
    m.text_cursor = t.cursor;
    m.cursor_item = item;
    m.cursor_menu = g.menu;
}

void item_key(GameMenus &m, GameRun &g, MenuItem *items, int count, int key) {
    // The highlight is clamped to the items, so a stale index from another page cannot reach past
    // the array.
    int h = clampi(g.highlighted, 0, count > 0 ? count - 1 : 0);
    const MenuItem &it = items[h];
    bool click = key == MENU_KEY_CLICK || key == MENU_KEY_DRAG;
    bool inside = pointer_in(m, g, h);
    // A click or drag outside the highlighted item is ignored, except on a slider, which checks
    // the pointer against its own row below.
    if (click && !inside && it.kind != ITEM_SLIDER) return;
    // Activation is an activating key, or a click inside the item. A drag never activates: every
    // case below also rules out MENU_KEY_DRAG.
    bool activate = menu_key_activates(key) || (key == MENU_KEY_CLICK && inside);
    switch (it.kind) {
    case ITEM_BUTTON:
        if (activate && key != MENU_KEY_DRAG) act(m, g, it);
        break;
    case ITEM_CHOICE: {
        int n = choice_count(it);
        // An item with an action, such as the track or bike, opens its chooser on activation.
        // Without one, activation steps forward like right.
        if (it.action && activate && key != MENU_KEY_DRAG) {
            act(m, g, it);
        } else if (n > 0 && (key == MENU_KEY_RIGHT || (activate && key != MENU_KEY_DRAG))) {
            choice_set(it, choice_step(choice_index(it), n, +1));
        } else if (n > 0 && key == MENU_KEY_LEFT) {
            choice_set(it, choice_step(choice_index(it), n, -1));
        }
        break;
    }
    case ITEM_SLIDER: {
        SliderValue v = slider_of(it);
        // Left and right move one step. A click or drag inside the row's height sets the value
        // from the pointer's x across the rectangle. Any other key, or a click slider_click turns
        // down, stores nothing.
        if (key == MENU_KEY_LEFT) slider_step(v, -1);
        else if (key == MENU_KEY_RIGHT) slider_step(v, +1);
        else if (click && m.laid_menu == g.menu && h < m.laid_count &&
                 g.pointer_y > m.rect[h][1] && g.pointer_y < m.rect[h][3]) {
            if (!slider_click(v, (float)g.pointer_x, (float)m.rect[h][0], (float)m.rect[h][2])) return;
        } else {
            return;
        }
        slider_store(it, v, g.config);
        break;
    }
    case ITEM_TEXT:
        if (key == MENU_KEY_LEFT || key == MENU_KEY_RIGHT || key == MENU_KEY_BACKSPACE || key == MENU_KEY_DELETE ||
            (key >= 32 && key < 127))
            text_key(m, g, it, h, key);
        // On the Multiplayer page, page up moves to an older history entry and page down to a
        // newer one. The last matching entry counts. With no match, at is -1, so both keys land on
        // entry 0. Empty entries are not loaded.
        if (g.menu == MENU_MULTIPLAYER && (key == MENU_KEY_PAGE_UP || key == MENU_KEY_PAGE_DOWN)) {
            // Page up and down walk the server history.
            Config &c = *g.config;
            int at = -1;
            for (int k = 0; k < CONFIG_SERVER_HISTORY; k++)
                if (std::strcmp(c.server_history[k], c.server_name.text) == 0) at = k;
            at = clampi(at + (key == MENU_KEY_PAGE_UP ? 1 : -1), 0, CONFIG_SERVER_HISTORY - 1);
            if (c.server_history[at][0]) text_set(c.server_name, c.server_history[at]);
        }
        break;
    case ITEM_BINDING:
        if (activate && key != MENU_KEY_DRAG) {
            // Starts capturing a new key or axis for binding `arg`. item_widget shows the prompt
            // while g.capture_binding equals it.
            loop_begin_capture(g, it.arg);
        }
        break;
    case ITEM_PREV:
    case ITEM_NEXT:
        if (activate && key != MENU_KEY_DRAG) {
            int delta = it.kind == ITEM_PREV ? -1 : 1;
            // Each paged page turns its own list: the chooser's entries, the demos, or the series.
            int source = g.menu == MENU_CHOOSER ? chooser_count(m, g)
                         : g.menu == MENU_PLAYBACK ? g.demos.count
                                                   : series_count(m);
            int *page = g.menu == MENU_CHOOSER ? &m.chooser_page
                        : g.menu == MENU_PLAYBACK ? &g.demos.page
                                                  : &m.series_page;
            // The page is turned on a copy and stored back, so paged_list_turn alone decides the
            // new page from the lead, the count and the current page.
            PagedList p{paged_lead(g.menu), source, *page};
            paged_list_turn(p, delta);
            *page = p.page;
        }
        break;
    case ITEM_ENTRY:
        // An empty slot (arg -1) cannot be activated.
        if (activate && key != MENU_KEY_DRAG && it.arg >= 0) {
            if (g.menu == MENU_CHOOSER) {
                chooser_pick(m, g, it.arg);
            } else if (g.menu == MENU_PLAYBACK) {
                start_replay(m, g, it.arg);
            } else if (g.menu == MENU_SERIES) {
                m.series_chosen = it.arg;
                open_menu(g, MENU_SERIES_EVENT);
            }
        }
        break;
    }
}

// The chat line: enter runs it, up and down browse the history, page up
// and down scroll the messages, the rest edits.
void chat_key(GameMenus &m, GameRun &g, int key) {
    if (key == MENU_KEY_ENTER || key == MENU_KEY_KEYPAD_ENTER) {
        // A line the console refuses stays in the chat line and is not added to the history.
        if (!menus_run_line(m, g, m.chat.text)) return;
        // Entry 0 is the line being edited and entries from 1 on are older lines. The count grows
        // by one up to CHAT_HISTORY. With a count of 3, entry 2 moves to 3 and 1 moves to 2, then
        // the new line goes to 1, cut to 119 characters.
        int keep = m.history_count < CHAT_HISTORY ? m.history_count + 1 : CHAT_HISTORY;
        for (int k = keep - 1; k > 1; k--) std::memcpy(m.history[k], m.history[k - 1], sizeof m.history[k]);
        std::snprintf(m.history[1], sizeof m.history[1], "%.119s", m.chat.text);
        m.history_count = keep;
        m.history[0][0] = 0;
        text_item_set(m.chat, "", CHAT_MAX);
        m.history_browse = 0;
    } else if (key == MENU_KEY_UP || key == MENU_KEY_DOWN) {
        // The text being edited is saved into the browsed entry before moving, so coming back
        // returns the edits. Up moves to older lines. Since the count is at least 1, an empty
        // history stays on entry 0.
        std::snprintf(m.history[m.history_browse], sizeof m.history[0], "%.119s", m.chat.text);
        m.history_browse = clampi(m.history_browse + (key == MENU_KEY_UP ? 1 : -1), 0, m.history_count - 1);
        text_item_set(m.chat, m.history[m.history_browse], CHAT_MAX);
    } else if (key == MENU_KEY_PAGE_UP) {
        // Page up and down scroll the console's messages between 0 and MENU_SCROLL_MAX.
        m.scroll = clampi(m.scroll + 1, 0, MENU_SCROLL_MAX);
    } else if (key == MENU_KEY_PAGE_DOWN) {
        m.scroll = clampi(m.scroll - 1, 0, MENU_SCROLL_MAX);
    } else {
        text_item_key(m.chat, key);
    }
}

}  // namespace

void menus_key(GameMenus &m, GameRun &g, int code) {
    // While menu_changed is set, only pointer drags get through. This stops a key from acting both
    // on the page it left and the page it opened.
    if (g.menu_changed && code != KEY_MENU_DRAG) return;  // the key that opened this menu
    if (g.menu == MENU_EXIT) {
        // Any key but escape (which the loop takes) quits.
        if (code != KEY_MENU_DRAG) g.quit = true;
        return;
    }
    int key = menu_key_of(g, code);
    if (key < 0) return;
    // The chat page has no item list. Its keys go to the chat line alone.
    if (g.menu == MENU_CHAT) {
        chat_key(m, g, key);
        return;
    }
    MenuItem items[MENU_ITEMS];
    // The items are rebuilt so that indices match the ones the last layout used for its
    // rectangles.
    int count = menu_items(m, g, g.menu, items, MENU_ITEMS);
    if (count == 0) return;
    if (key == MENU_KEY_UP || key == MENU_KEY_DOWN) {
        int delta = key == MENU_KEY_UP ? -1 : 1;
        int lead = paged_lead(g.menu);
        // On paged pages up and down move through the lead items, Prev, the filled slots and Next,
        // guided by the list size and page. Other pages step through the items with
        // menu_highlight_move.
        if (lead >= 0) {
            int source = g.menu == MENU_CHOOSER ? chooser_count(m, g)
                         : g.menu == MENU_PLAYBACK ? g.demos.count
                                                   : series_count(m);
            int page = g.menu == MENU_CHOOSER ? m.chooser_page : g.menu == MENU_PLAYBACK ? g.demos.page : m.series_page;
            g.highlighted = paged_list_move(PagedList{lead, source, page}, g.highlighted, delta);
        } else {
            g.highlighted = menu_highlight_move(g.highlighted, delta, count);
        }
        return;
    }
    item_key(m, g, items, count, key);
}

void menus_pointer(GameMenus &m, GameRun &g, int x, int y, bool drag) {
    (void)x;
    (void)y;
    // Nothing is done with no page open, or before the open page has been laid out.
    if (g.menu == MENU_NONE || m.laid_menu != g.menu) return;
    if (drag) {
        // A drag becomes the KEY_MENU_DRAG code. That passes the menu_changed check and reaches
        // the highlighted slider.
        menus_key(m, g, KEY_MENU_DRAG);
        return;
    }
    // A pointer move highlights the first item under it. Outside every item the highlight stays
    // where it was.
    for (int i = 0; i < m.laid_count; i++)
        if (pointer_in(m, g, i)) {
            g.highlighted = i;
            return;
        }
}

bool menus_run_line(GameMenus &m, GameRun &g, const char *line) {
    Config &c = *g.config;
    // Demo commands are offered to the race first. A line it takes is done.
    if (m.race && game_console_demo(*m.race, line)) return true;
    // The console edits these copies through the pointers below. They are stored back after the
    // line has run.
    bool draw_fps = c.draw_fps != 0, draw_time = c.draw_time != 0, draw_ping = c.draw_ping != 0;
    bool spy = g.spy;
    float fov = (float)c.fov.value;
    ConsoleTarget t{};
    t.draw_fps = &draw_fps;
    t.draw_time = &draw_time;
    t.draw_ping = &draw_ping;
    t.spy_mode = &spy;
    t.render_stats = &m.render_stats;
    t.force_reload = &m.force_reload;
    t.billboard_lookahead = &c.billboard_optimize_lookahead;
    t.message_lines = &c.message_lines;
    t.demo_backups = &c.demo_backups;
    t.fov_deg = &fov;
    t.fps_histogram = g.frame_histogram;
    // A bike counts as viewed only while a slot is viewed and that slot has a bike.
    t.viewed_bike = g.viewed_slot != NO_SLOT && g.slot_has_bike[g.viewed_slot];
    t.current_step = m.race ? m.race->race.tick : 0;
    t.game_clock = g.game_clock;
    t.connected = g.online;
    ConsoleHooks h{};
    h.ctx = &m;
    if (m.net) {
        // The lambdas capture nothing, so they become plain function pointers that get the menus
        // back through ctx. The network commands exist only when a network link is attached.
        h.send_chat = [](void *ctx, const char *text, int) { net_link_console_line(*((GameMenus *)ctx)->net, text); };
        h.send_file = [](void *ctx, const char *args) {
            char line[CHAT_MAX + 16];
            // The console's argument text is appended directly after "/sendfile" and sent as one
            // line.
            std::snprintf(line, sizeof line, "/sendfile%s", args);
            net_link_console_line(*((GameMenus *)ctx)->net, line);
        };
    }
    h.read_setup = [](void *, const char *name) {
        char file[FILE_PATH_MAX];
        // Setups are read from and written to the "@setups/" folder. Reading reports 1 on success
        // and 0 otherwise.
        std::snprintf(file, sizeof file, "@setups/%s", name);
        return setup_read_file(rider_setup(), file) ? 1 : 0;
    };
    h.write_setup = [](void *, const char *name) {
        char file[FILE_PATH_MAX];
        std::snprintf(file, sizeof file, "@setups/%s", name);
        // When the file cannot be opened, writing does nothing and reports nothing.
        if (FileHandle *f = file_open(file, "wb")) {
            setup_write(rider_setup(), f);
            file_close(f);
        }
    };
    h.list_files = [](void *, const char *filter) {
        for (int k = 0; k < file_index_count(); k++) {
            char line[FILE_PATH_MAX * 2];
            file_describe(k, line, sizeof line);
            // A file is listed when no filter is given, or when its description contains the
            // filter ignoring case.
            if (filter && filter[0] && !strcasestr(line, filter)) continue;
            message(line);
        }
    };
    bool ok = console_run_line(m.console, t, h, line);
    c.draw_fps = draw_fps;
    c.draw_time = draw_time;
    c.draw_ping = draw_ping;
    g.spy = spy;
    // The field of view goes back through slider_set, like any slider change.
    slider_set(c.fov, fov);
    return ok;
}

// ---------------------------------------------------------------------------
// [layout]
// ---------------------------------------------------------------------------
namespace {

constexpr float COLUMN_LINES = 32;     // the frame of the title and the button column
constexpr float COLUMN_WIDTH = 15;     // buttons and title cells
constexpr float PAGED_LINES = 36;      // the frame of a paged list

const char *menu_title(const GameMenus &m, int menu) {
    // The series event page is titled with the chosen series' name, falling back to "Points
    // Series" when the choice is not valid.
    switch (menu) {
    case MENU_MAIN: return "Main Menu";
    case MENU_NEW_RACE: return "New Race";
    case MENU_CHOOSER: return chooser_title(m.chooser_kind);
    case MENU_PLAYBACK: return "Playback Race";
    case MENU_SERIES: return "Points Series";
    case MENU_SERIES_EVENT:
        return m.race && m.series_chosen >= 0 && m.series_chosen < m.race->series.count
                   ? m.race->series.series[m.series_chosen]->name
                   : "Points Series";
    case MENU_TIME_TRIAL: return "Time Trial";
    case MENU_BIKE_SETUP: return "Bike Setup";
    case MENU_SUSPENSION: return "Suspension and Gearing";
    case MENU_STABILITY: return "Advanced Stability Setup";
    case MENU_CONTROLS: return "Customize Controls";
    case MENU_GRAPHICS: return "Graphics/Sound Setup";
    case MENU_ADVANCED_GRAPHICS: return "Advanced Graphics Setup";
    case MENU_MULTIPLAYER: return "Multiplayer";
    default: return "";
    }
}

void note(MenuPage &p, float lines, float x, float y, float width, const char *text, const float rgba[4],
          float align, float scale = 1) {
    // Notes are added with item index -1, so they never get a rectangle and cannot be highlighted
    // or clicked.
    if (MenuWidget *w = menu_page_add(p, WIDGET_NOTE, -1, lines, x, y, width)) {
        std::snprintf(w->label, sizeof w->label, "%s", text);
        std::memcpy(w->colour, rgba, sizeof w->colour);
        w->align = align;
        w->scale = scale;
    }
}

// The widget of one item, its value filled in.
MenuWidget *item_widget(GameMenus &m, GameRun &g, MenuPage &p, const MenuItem &it, int index, float lines, float x,
                        float y, float width) {
    static const int KIND_OF[] = {WIDGET_BUTTON, WIDGET_CHOICE, WIDGET_SLIDER, WIDGET_TEXT,
                                  WIDGET_CHOICE, WIDGET_ENTRY,  WIDGET_BUTTON, WIDGET_BUTTON};
    // The widget kind is looked up by item kind. Adding fails quietly when the page is full.
    MenuWidget *w = menu_page_add(p, KIND_OF[it.kind], index, lines, x, y, width);
    if (!w) return nullptr;
    w->highlighted = index == g.highlighted;
    bool half = it.place == PLACE_LEFT || it.place == PLACE_RIGHT || it.place == PLACE_LEFT_RUN ||
                it.place == PLACE_RIGHT_RUN;
    if (half) w->split = MENU_HALF_SPLIT;
    // A slider's label shares its part with the number.
    if (it.kind == ITEM_SLIDER) w->split = half ? 0.6f : 0.45f;
    std::snprintf(w->label, sizeof w->label, "%s", it.label);
    switch (it.kind) {
    case ITEM_CHOICE: choice_text_of(it, choice_index(it), w->value, sizeof w->value); break;
    case ITEM_BINDING:
        if (g.capture_binding == it.arg) std::snprintf(w->value, sizeof w->value, "press a key or move an axis");
        else binding_text(*(ControlBinding *)it.setting, w->value, sizeof w->value);
        break;
    case ITEM_SLIDER: {
        SliderValue v = slider_of(it);
        std::snprintf(w->value, sizeof w->value, "%.2f", (double)v.value);
        // Where the bar is filled: a value of 2.5 between 0 and 10 gives 0.25. A range with no
        // width gives 0.
        w->fraction = v.maximum > v.minimum ? (v.value - v.minimum) / (v.maximum - v.minimum) : 0;
        char widest[32];
        // The number's room is sized for its maximum or 1000, whichever is larger. "1000.00" is 7
        // characters, giving 3.5, and "25000.00" gives 4.
        std::snprintf(widest, sizeof widest, "%.2f", (double)(v.maximum > 1000 ? v.maximum : 1000));
        w->value_width = 0.5f * (float)std::strlen(widest);  // the digits' advance, near enough
        break;
    }
    case ITEM_TEXT: {
        int max_length = 0;
        const char *text = text_of(it, &max_length);
        std::snprintf(w->value, sizeof w->value, "%s", text ? text : "");
        int len = (int)std::strlen(w->value);
        // The cursor shows at the end of the text unless this is the item last edited on this
        // page.
        w->cursor = (m.cursor_item == index && m.cursor_menu == g.menu) ? clampi(m.text_cursor, 0, len) : len;
        break;
    }
    default: break;
    }
    return w;
}

// Keeps an item's rectangle for the pointer.
void keep_rect(GameMenus &m, const MenuPage &p, const MenuWidget *w, int index) {
    // Only item indices that have a rectangle slot are kept.
    if (index < 0 || index >= MENU_ITEMS) return;
    if (!w) {
        // An item without a widget gets a zero rectangle, which pointer_in never matches.
        m.rect[index][0] = m.rect[index][1] = m.rect[index][2] = m.rect[index][3] = 0;
        return;
    }
    menu_widget_rect(p, *w, false, &m.rect[index][0], &m.rect[index][1], &m.rect[index][2], &m.rect[index][3]);
}

void layout_paged(GameMenus &m, GameRun &g, MenuPage &p, MenuItem *items, int count) {
    const float n = PAGED_LINES;
    // The title sits at -1.125 and the lead items two lines below it, side by side. A choice among
    // them is twice the column width.
    float y = -1.125f;
    if (MenuWidget *t = menu_page_add(p, WIDGET_TITLE, -1, n, MENU_LEFT_X, y, COLUMN_WIDTH)) {
        std::snprintf(t->label, sizeof t->label, "%s", menu_title(m, g.menu));
        t->align = 0.5f;
    }
    int lead = paged_lead(g.menu);
    y -= 2;
    float x = MENU_LEFT_X;
    for (int i = 0; i < count; i++) {
        const MenuItem &it = items[i];
        float width = COLUMN_WIDTH;
        if (i < lead) {
            // The leading items side by side on one line.
            MenuWidget *w = item_widget(m, g, p, it, i, n, x, y, it.kind == ITEM_CHOICE ? 2 * COLUMN_WIDTH : width);
            keep_rect(m, p, w, i);
            x += (it.kind == ITEM_CHOICE ? 2 * COLUMN_WIDTH : width) + 1;
            continue;
        }
        // Prev sits two lines below the lead items, and the entries follow 1.25 lines apart. Next
        // takes the usual item gap.
        if (it.kind == ITEM_PREV) {
            y -= 2;
            width = MENU_FULL_WIDTH;
        } else if (it.kind == ITEM_ENTRY) {
            y -= 1.25f;
            width = MENU_FULL_WIDTH;
        } else {
            y -= MENU_ITEM_GAP;
            width = MENU_FULL_WIDTH;
        }
        MenuWidget *w = nullptr;
        // Empty slots get no widget but still take their line, so Next stays in the same place on
        // every page.
        if (it.kind != ITEM_ENTRY || it.arg >= 0) {
            w = item_widget(m, g, p, it, i, n, MENU_LEFT_X, y, width);
            if (w && it.kind == ITEM_ENTRY) {
                // The slot counts from the first entry, skipping the lead items and Prev, so the
                // odd flag alternates down the list.
                int slot = i - lead - 1;
                w->odd = slot % 2 == 1;
                char text[MENU_WIDGET_TEXT] = "";
                if (g.menu == MENU_CHOOSER) chooser_entry(m, g, it.arg, text, sizeof text);
                else if (g.menu == MENU_PLAYBACK) std::snprintf(text, sizeof text, "%s", g.demos.names[it.arg]);
                else if (m.race) {
                    // A series entry shows its name, cut to 90 characters, with how many of its
                    // events have run.
                    const PointsSeries &s = *m.race->series.series[it.arg];
                    std::snprintf(text, sizeof text, "%.90s  (%d of %d events run)", s.name, s.completed, s.event_count);
                }
                std::snprintf(w->label, sizeof w->label, "%s", text);
            }
        }
        keep_rect(m, p, w, i);
    }
    // An empty demo list gets a grey note where the entries would be.
    if (g.menu == MENU_PLAYBACK && g.demos.count == 0) {
        static const float GREY[4] = {0.75f, 0.75f, 0.75f, 1};
        note(p, n, MENU_LEFT_X, -6.5f, MENU_FULL_WIDTH, "No demos recorded yet", GREY, 0);
    }
}

void layout_series_event(GameMenus &m, MenuPage &p, float y) {
    // Nothing is drawn unless a valid series has been chosen.
    if (!m.race || m.series_chosen < 0 || m.series_chosen >= m.race->series.count) return;
    const PointsSeries &s = *m.race->series.series[m.series_chosen];
    static const float WHITE[4] = {0.9f, 0.9f, 0.9f, 1};
    static const float GREY[4] = {0.75f, 0.75f, 0.75f, 1};
    const float n = 40, x = 22;
    char line[MENU_WIDGET_TEXT];
    std::snprintf(line, sizeof line, "%d of %d events run", s.completed, s.event_count);
    note(p, n, x, y, 30, line, WHITE, 0);
    // At most 24 events are listed. Those before the completed count read "done" and the event at
    // it reads "next", in white. The rest are grey.
    for (int e = 0; e < s.event_count && e < 24; e++) {
        std::snprintf(line, sizeof line, "%s %.80s  (%d min + %d laps)", e < s.completed ? "done" : e == s.completed ? "next" : "    ",
                      s.events[e].name, s.events[e].minutes, s.events[e].laps);
        note(p, n, x, y - 1.25f * (e + 1), 30, line, e == s.completed ? WHITE : GREY, 0);
    }
    // The player's total is read from the totals at index entrant_count.
    std::snprintf(line, sizeof line, "Your points: %d", s.totals[s.entrant_count]);
    note(p, n, x, y - 1.25f * (s.event_count + 2), 30, line, WHITE, 0);
}

// The server's riders while connected: slot, ping, number, bike, name.
void layout_riders(GameMenus &m, const GameRun &g, MenuPage &p) {
    static const float WHITE[4] = {1, 1, 1, 1};
    static const float GREY[4] = {0.75f, 0.75f, 0.75f, 1};
    const float n = 48, x0 = 24;
    static const struct {
        const char *title;
        float x;
    } COLUMNS[] = {{"Slot", 0}, {"Ping", 4}, {"No.", 9}, {"Bike", 13}, {"Name", 27}};
    float y = -5;
    // The column headings are drawn even when not connected, with "Not connected" under them.
    for (const auto &c : COLUMNS) note(p, n, x0 + c.x, y, 4, c.title, WHITE, 0);
    if (!m.net || !m.net->client.ready || !g.online) {
        note(p, n, x0, y - 1.5f, 30, "Not connected", GREY, 0);
        return;
    }
    const ClientSession &c = m.net->client.session;
    // Each rider row adds five notes, so rows stop once fewer than five widgets would remain.
    for (int slot = 0; slot < NET_SLOTS && p.count < MENU_WIDGETS - 5; slot++) {
        // Slots with no kind are skipped, as are all slots while the session has no rider table.
        if (!c.kinds[slot] || !c.riders) continue;
        y -= 1.25f;
        const RiderInfo &r = c.riders[slot];
        char cell[MENU_WIDGET_TEXT];
        std::snprintf(cell, sizeof cell, "%d", slot);
        // The player's own slot is white and the others grey.
        note(p, n, x0, y, 4, cell, slot == c.slot ? WHITE : GREY, 0);
        // The ping is the slot's lag in steps turned into milliseconds: lag times STEP_SECONDS
        // times 1000.
        std::snprintf(cell, sizeof cell, "%d", (int)(c.lag[slot] * STEP_SECONDS * 1000));
        note(p, n, x0 + 4, y, 4, cell, GREY, 0);
        note(p, n, x0 + 9, y, 4, r.number, GREY, 0);
        note(p, n, x0 + 13, y, 14, r.bike, GREY, 0);
        note(p, n, x0 + 27, y, 30, r.name, GREY, 0);
    }
}

void layout_columns(GameMenus &m, GameRun &g, MenuPage &p, MenuItem *items, int count) {
    // The column: title, then the buttons.
    const float cn = COLUMN_LINES;
    // The main menu's title sits lower (-4.5) than on other pages (-1.125).
    float cy = g.menu == MENU_MAIN ? -4.5f : -1.125f;
    if (MenuWidget *t = menu_page_add(p, WIDGET_TITLE, -1, cn, MENU_LEFT_X, cy, COLUMN_WIDTH)) {
        std::snprintf(t->label, sizeof t->label, "%s", menu_title(m, g.menu));
        t->align = 0.5f;
    }
    cy -= 2;
    int rows = 0, left_run = 0, right_run = 0;
    bool left_open = false;
    // The first pass counts the rows of the settings area. A LEFT item and the RIGHT item after it
    // share one row. The two runs are counted apart, and the longer one adds its rows.
    for (int i = 0; i < count; i++) {
        const MenuItem &it = items[i];
        if (it.place == PLACE_COLUMN) continue;
        if (it.place == PLACE_LEFT_RUN) {
            left_run++;
            continue;
        }
        if (it.place == PLACE_RIGHT_RUN) {
            right_run++;
            continue;
        }
        if (it.place == PLACE_RIGHT && left_open) {
            left_open = false;
            continue;
        }
        rows++;
        left_open = it.place == PLACE_LEFT;
    }
    rows += left_run > right_run ? left_run : right_run;
    // The settings in a frame tall enough for their rows, right of the column.
    float sn = rows * MENU_ITEM_GAP + 6 > cn ? rows * MENU_ITEM_GAP + 6 : cn;
    float scale = sn / cn;
    float sx = (COLUMN_WIDTH + 1.5f) * scale;
    // The usable width is that of a 4:3 frame, sn*4/3 lines wide, less the column and a margin.
    // Half-width items share it with a 0.33 gap.
    float avail = sn * 4 / 3 - sx - 0.5f;
    float full = avail, half = (avail - 0.33f) / 2;
    float sy = -3.125f * scale;
    float run_left = 0, run_right = 0;  // y of the two columns of a run
    left_open = false;
    for (int i = 0; i < count; i++) {
        const MenuItem &it = items[i];
        MenuWidget *w = nullptr;
        if (it.place == PLACE_COLUMN) {
            w = item_widget(m, g, p, it, i, cn, MENU_LEFT_X, cy, COLUMN_WIDTH);
            cy -= MENU_ITEM_GAP;
        } else if (it.place == PLACE_LEFT_RUN || it.place == PLACE_RIGHT_RUN) {
            // The first item of a run closes any open LEFT row. Both run columns then start from
            // the current row.
            if (i == 0 || (items[i - 1].place != PLACE_LEFT_RUN && items[i - 1].place != PLACE_RIGHT_RUN)) {
                if (left_open) sy -= MENU_ITEM_GAP;
                left_open = false;
                run_left = run_right = sy;
            }
            float &y = it.place == PLACE_LEFT_RUN ? run_left : run_right;
            w = item_widget(m, g, p, it, i, sn, it.place == PLACE_LEFT_RUN ? sx : sx + half + 0.33f, y, half);
            y -= MENU_ITEM_GAP;
            // After each run item the next row starts below whichever run column has gone lower,
            // so the longer run sets where following items go.
            sy = run_left < run_right ? run_left : run_right;
        } else if (it.place == PLACE_FULL) {
            // A full-width item first closes any open LEFT row, then takes a row of its own.
            if (left_open) sy -= MENU_ITEM_GAP;
            left_open = false;
            w = item_widget(m, g, p, it, i, sn, sx, sy, full);
            sy -= MENU_ITEM_GAP;
        } else if (it.place == PLACE_LEFT) {
            // A LEFT item after an unpaired LEFT moves down one row. It then stays open for a
            // RIGHT partner.
            if (left_open) sy -= MENU_ITEM_GAP;
            w = item_widget(m, g, p, it, i, sn, sx, sy, half);
            left_open = true;
        } else {
            // A RIGHT item sits beside the open LEFT, or alone on the right half of the current
            // row, and ends the row.
            w = item_widget(m, g, p, it, i, sn, sx + half + 0.33f, sy, half);
            sy -= MENU_ITEM_GAP;
            left_open = false;
        }
        keep_rect(m, p, w, i);
    }
    static const float GREY[4] = {0.75f, 0.75f, 0.75f, 1};
    if (g.menu == MENU_MAIN) {
        // The notice under the main menu: fully shown for nine seconds of
        // the game clock, fading out over the tenth.
        float fade[4] = {0.9f, 0.9f, 0.9f, (float)clampd(10 - g.game_clock, 0, 1)};
        if (fade[3] > 0) {
            note(p, cn, MENU_LEFT_X, cy - 1, 40, "Although this software depicts real objects and places, it is not", fade, 0,
                 0.75f);
            note(p, cn, MENU_LEFT_X, cy - 1.75f, 40, "endorsed by or affiliated with any of the subjects depicted.", fade,
                 0, 0.75f);
        }
    }
    if (g.menu == MENU_GRAPHICS) {
        // Names the preset the settings match, or "Custom" when none matches.
        int preset = config_matching_preset(*g.config);
        char line[64];
        std::snprintf(line, sizeof line, "Current Settings: %s", preset >= 0 ? preset_name(preset) : "Custom");
        note(p, cn, MENU_LEFT_X, cy - 0.5f, COLUMN_WIDTH, line, GREY, 0);
    }
    // The event list's top is scaled from the 40-line frame it is drawn in: -3.125 × 40 / 32 =
    // -3.90625.
    if (g.menu == MENU_SERIES_EVENT) layout_series_event(m, p, -3.125f * 40 / cn);
    if (g.menu == MENU_MULTIPLAYER) layout_riders(m, g, p);
    // While a binding is being captured, the Controls page explains how to finish or cancel it.
    if (g.menu == MENU_CONTROLS && g.capture_binding >= 0)
        note(p, cn, MENU_LEFT_X, cy - 0.5f, 40, "Press a key or move a stick; Esc cancels", GREY, 0);
}

void layout_exit(MenuPage &p) {
    static const float WHITE[4] = {1, 1, 1, 1};
    static const float GREY[4] = {0.75f, 0.75f, 0.75f, 1};
    const float n = 24, width = 32;
    // All four notes are centred (align 0.5). The first is at twice the text scale.
    note(p, n, 0, -7, width, "Quarrow", WHITE, 0.5f, 2);
    note(p, n, 0, -10, width, "Thanks for riding.", GREY, 0.5f);
    note(p, n, 0, -11.5f, width, "Your settings are saved when the game closes.", GREY, 0.5f);
    note(p, n, 0, -14, width, "Press any key to exit or ESC to keep playing", WHITE, 0.5f);
}

void layout_chat(GameMenus &m, MenuPage &p) {
    // The chat page has no backdrop and asks the view to draw the console, which game_overlays
    // does when page.console is set.
    p.backdrop = false;
    p.console = true;
    // Below the fifty message lines of the console view.
    if (MenuWidget *w = menu_page_add(p, WIDGET_TEXT_BOX, 0, 53, 0, -51.375f, 70.666664f)) {
        std::snprintf(w->label, sizeof w->label, "> ");
        std::snprintf(w->value, sizeof w->value, "%s", m.chat.text);
        w->cursor = m.chat.cursor;
        w->highlighted = true;
    }
}

}  // namespace

void menus_layout(GameMenus &m, GameRun &g, int width, int height, MenuPage &page) {
    menu_page_clear(page, width, height);
    // laid_menu is set to -1 first, so pointer_in matches nothing on the pages that return early.
    m.laid_menu = -1;
    m.laid_count = 0;
    if (g.menu == MENU_NONE || !g.config) {
        page.backdrop = false;
        return;
    }
    if (g.menu == MENU_CHAT) {
        layout_chat(m, page);
        return;
    }
    if (g.menu == MENU_EXIT) {
        layout_exit(page);
        return;
    }
    MenuItem items[MENU_ITEMS];
    int count = menu_items(m, g, g.menu, items, MENU_ITEMS);
    // The highlight is clamped here too, so drawing never marks an index past the items.
    g.highlighted = clampi(g.highlighted, 0, count > 0 ? count - 1 : 0);
    // Every rectangle is cleared, so items left over from a longer page cannot be clicked.
    for (int i = 0; i < MENU_ITEMS; i++) m.rect[i][0] = m.rect[i][1] = m.rect[i][2] = m.rect[i][3] = 0;
    if (paged_lead(g.menu) >= 0) layout_paged(m, g, page, items, count);
    else layout_columns(m, g, page, items, count);
    // The layout is recorded only once it is done. Until then pointer_in and the slider clicks
    // ignore the rectangles.
    m.laid_menu = g.menu;
    m.laid_count = count;
}

// ---------------------------------------------------------------------------
// [hooks]
// ---------------------------------------------------------------------------
void menus_init(GameMenus &m, GameRace *race, GameNet *net) {
    // Everything starts at zero, then the fields whose empty value is not zero are set: no page
    // laid out, no cursor item, no chosen series.
    std::memset(&m, 0, sizeof m);
    m.race = race;
    m.net = net;
    m.laid_menu = -1;
    m.cursor_item = -1;
    m.series_chosen = -1;
    // The history starts with one entry, entry 0, the line being edited, so up and down always
    // have an entry to land on.
    m.history_count = 1;
    console_init(m.console);
    text_item_set(m.chat, "", CHAT_MAX);
}

void menus_hooks(GameHooks &h, GameMenus &m) {
    h.menu.ctx = &m;
    // Captureless lambdas forward the loop's key and pointer calls to this menus object through
    // ctx.
    h.menu.key = [](void *ctx, GameRun &g, int code) { menus_key(*(GameMenus *)ctx, g, code); };
    h.menu.pointer = [](void *ctx, GameRun &g, int x, int y, bool drag) {
        menus_pointer(*(GameMenus *)ctx, g, x, y, drag);
    };
}
