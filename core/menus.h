// The game's menus: the table of pages (main, New Race, the chooser,
// Playback, Points Series and its event page, Time Trial, Bike Setup and
// its two sub-pages, Customize Controls, Graphics/Sound, Advanced Graphics,
// Multiplayer, the chat line, the exit screen), their keys, the pointer,
// what each item starts or changes, and the layout of the open page into a
// MenuPage for the drawing. The loop's menu hooks call in here with a
// GameMenus record as their context.
//
// Sections:
//   [records]  MenuItem, GameMenus
//   [hooks]    installing the menu hooks
//   [calls]    keys, pointer, layout, the chat line
#pragma once
#include "ui/console.h"
#include "ui/menu_logic.h"
#include "ui/overlay.h"

struct GameHooks;
struct GameRun;
struct GameRace;
struct GameNet;

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
constexpr int MENU_ITEMS = 64;          // items of one page
constexpr int MENU_LABEL_SIZE = 80;     // bytes of an item's label
constexpr int CHAT_HISTORY = 100;       // chat lines kept, entry 0 the one being edited
constexpr int CHAT_MAX = 119;           // characters of the chat line
constexpr int MENU_SCROLL_MAX = 950;    // message view scroll-back, lines
constexpr int MENU_EXIT = 18;           // the exit screen

// Menu numbers.
enum MenuNumber {
    MENU_NEW_RACE = 1,
    MENU_CHOOSER = 2,
    MENU_PLAYBACK = 3,
    MENU_SERIES = 4,
    MENU_SERIES_EVENT = 5,
    MENU_TIME_TRIAL = 6,
    MENU_BIKE_SETUP = 7,
    MENU_SUSPENSION = 8,
    MENU_STABILITY = 9,
    MENU_CONTROLS = 10,
    MENU_GRAPHICS = 11,
    MENU_ADVANCED_GRAPHICS = 12,
    MENU_MULTIPLAYER = 13,
};

// What the chooser lists.
enum ChooserKind { CHOOSE_TRACK, CHOOSE_BIKE, CHOOSE_GEAR, CHOOSE_HELMET, CHOOSE_BIKE_GRAPHICS, CHOOSE_WHEELS };

enum MenuItemKind {
    ITEM_BUTTON,   // acts with `action`
    ITEM_CHOICE,   // steps through choices; `action` (when set) runs on activation instead
    ITEM_SLIDER,
    ITEM_TEXT,
    ITEM_BINDING,  // activation captures a key or axis
    ITEM_ENTRY,    // an entry of a paged list
    ITEM_PREV,     // Prev Page
    ITEM_NEXT,     // Next Page
};

// Where an item stands on its page.
// Left and right items pair up on one line; a run of left-column items
// followed by a run of right-column ones stand side by side as two columns.
enum MenuPlace { PLACE_COLUMN, PLACE_FULL, PLACE_LEFT, PLACE_RIGHT, PLACE_LEFT_RUN, PLACE_RIGHT_RUN };

struct MenuItem {
    int kind;                     // MenuItemKind
    int place;                    // MenuPlace
    int action;                   // MenuAction (core/menus.cpp), 0 none
    int arg;                      // the action's argument (a menu, a preset, a setup id, an entry)
    int source;                   // SettingSource: where its value lives
    void *setting;                // ChoiceSetting / SliderSetting / TextSetting / ControlBinding
    char label[MENU_LABEL_SIZE];
};

struct GameMenus {
    GameRace *race;               // series, race set-up of series events; may be null
    GameNet *net;                 // connecting; may be null
    // One whole frame of the title screen with a status line, drawn before
    // a race is set up from the menus; null draws nothing.
    void (*show_status)(void *ctx, GameRun &g, const char *text);
    void *status_ctx;
    int chooser_kind;             // ChooserKind of the open chooser
    int chooser_caller;           // menu the chooser returns to
    int chooser_page;
    int series_page;
    int series_chosen;            // series of the event page
    int text_cursor;              // cursor of the highlighted text item
    int cursor_item;              // the item text_cursor belongs to, -1 none
    int cursor_menu;
    // the last layout: every item's rectangle in pointer pixels, the slider
    // bars' ends
    int laid_menu;                // menu of the rectangles, -1 none
    int laid_count;
    int rect[MENU_ITEMS][4];      // x0, y0, x1, y1; empty when x1 <= x0
    // the chat line
    Console console;
    TextItem chat;
    char history[CHAT_HISTORY][CHAT_MAX + 1];
    int history_count;            // 1..CHAT_HISTORY (entry 0 always exists)
    int history_browse;           // 0..history_count-1
    int scroll;                   // 0..MENU_SCROLL_MAX
    int fps_histogram[8];         // what fpshist reports
    bool render_stats;
    bool force_reload;
};

// ---------------------------------------------------------------------------
// [hooks]
// ---------------------------------------------------------------------------
// The record ready for a run (race and net may be null).
void menus_init(GameMenus &m, GameRace *race, GameNet *net);
// Puts the menu key and pointer hooks in place with m as their context.
void menus_hooks(GameHooks &h, GameMenus &m);

// ---------------------------------------------------------------------------
// [calls]
// ---------------------------------------------------------------------------
// The items of a menu page; returns their count.
int menu_items(GameMenus &m, GameRun &g, int menu, MenuItem *items, int max);
// A key-down for the open menu (a platform key code, or KEY_MENU_DRAG).
void menus_key(GameMenus &m, GameRun &g, int code);
// The pointer over the open menu: highlights the item under it, or with
// drag moves a slider under it.
void menus_pointer(GameMenus &m, GameRun &g, int x, int y, bool drag);
// Lays the open menu out for a drawable of width x height and keeps the
// item rectangles for the pointer. An empty page when no menu is open.
void menus_layout(GameMenus &m, GameRun &g, int width, int height, MenuPage &page);
// One line typed on the chat line: a command or chat; false leaves it in the input.
bool menus_run_line(GameMenus &m, GameRun &g, const char *line);
// The title of the chooser for its kind ("Choose Track" ...).
const char *chooser_title(int kind);
