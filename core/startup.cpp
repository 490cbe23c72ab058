// Start-up, the track and demo lists, shutdown and the whole run.
//
// Sections:
//   [lists]     track list and demo list
//   [options]   command-line values into the settings
//   [startup]   the start-up sequence
//   [shutdown]  the shutdown sequence
//   [run]       game_run
#include "core/game.h"

#include "core/audio_link.h"
#include "core/config.h"
#include "demo/demo.h"
#include "files/files.h"
#include "files/log.h"
#include "platform/platform.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// [lists]
// ---------------------------------------------------------------------------
namespace {

const char *const TERRAIN_SUFFIXES[] = {"/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram",
                                        "/terrain.hf.gz.scram"};

bool ends_with(const char *s, const char *suffix) {
    size_t n = std::strlen(s), k = std::strlen(suffix);
    return n >= k && std::strcmp(s + n - k, suffix) == 0;
}

int compare_lower(const char *a, const char *b) {
    for (;; a++, b++) {
        int x = std::tolower((unsigned char)*a), y = std::tolower((unsigned char)*b);
        if (x != y || !x) return x - y;
    }
}

// The first line of the track's "desc": up to the end, CR, LF or a zero byte.
bool track_description(const char *folder, char *out, int size) {
    char name[FILE_PATH_MAX];
    if (std::snprintf(name, sizeof name, "@%s/desc", folder) >= (int)sizeof name) return false;
    FileHandle *f = file_open(name, "rb");
    if (!f) return false;
    int n = 0;
    for (int c; n < size - 1 && (c = file_getc(f)) != -1 && c != '\r' && c != '\n' && c != 0;) out[n++] = (char)c;
    out[n] = 0;
    file_close(f);
    return true;
}

}  // namespace

int track_list_build(NameList &list, const char *const *files, int debug_level) {
    list.count = 0;
    for (const char *const *f = files; f && *f; f++) {
        bool terrain = false;
        for (const char *s : TERRAIN_SUFFIXES) terrain = terrain || ends_with(*f, s);
        if (!terrain) continue;
        const char *slash = std::strrchr(*f, '/');
        char folder[FILE_PATH_MAX];
        int len = (int)(slash - *f);
        if (len <= 0 || len >= (int)sizeof folder) continue;
        std::memcpy(folder, *f, len);
        folder[len] = 0;
        // A track with both a plain and a packed terrain is one track.
        bool listed = false;
        for (int i = 0; i < list.count && !listed; i++) listed = std::strcmp(list.folders[i], folder) == 0;
        if (listed) continue;
        if (list.count >= MAX_TRACKS) {
            log_printf("Too many tracks, %s left out\n", folder);
            continue;
        }
        char name[FILE_PATH_MAX];
        if (!track_description(folder, name, sizeof name)) std::snprintf(name, sizeof name, "%s", folder);
        list.folders[list.count] = intern(folder);
        list.names[list.count] = intern(name);
        list.count++;
    }
    for (int i = 0; i < list.count; i++) {
        for (int j = i + 1; j < list.count; j++) {
            if (compare_lower(list.names[j], list.names[i]) < 0) {
                const char *n = list.names[i], *d = list.folders[i];
                list.names[i] = list.names[j];
                list.folders[i] = list.folders[j];
                list.names[j] = n;
                list.folders[j] = d;
            }
        }
    }
    if (debug_level >= 1)
        for (int i = 0; i < list.count; i++) log_printf("%s -> %s\n", list.folders[i], list.names[i]);
    return list.count;
}

const char *track_list_find(const NameList &list, const char *name) {
    if (!name || !*name) return nullptr;
    for (int i = 0; i < list.count; i++)
        if (std::strcmp(list.folders[i], name) == 0) return list.folders[i];
    for (int i = 0; i < list.count; i++) {
        const char *slash = std::strrchr(list.folders[i], '/');
        if (slash && std::strcmp(slash + 1, name) == 0) return list.folders[i];
    }
    return nullptr;
}

int demo_list_build(DemoList &list, const char *const *files, int debug_level) {
    list.count = 0;
    list.page = 0;
    for (const char *const *f = files; f && *f; f++) {
        if (std::strncmp(*f, "demos/", 6) != 0 || !ends_with(*f, ".kzdemo")) continue;
        if (list.count >= MAX_DEMOS) {
            log_printf("Too many demos, %s left out\n", *f);
            continue;
        }
        const char *base = std::strrchr(*f, '/') + 1;
        char name[256];
        int len = (int)std::strlen(base) - 7;
        if (len <= 0) std::snprintf(name, sizeof name, "%s", base);
        else std::snprintf(name, sizeof name, "%.*s", len, base);
        list.files[list.count] = intern(*f);
        list.names[list.count] = intern(name);
        if (debug_level >= 1) log_printf("%s -> %s\n", list.files[list.count], list.names[list.count]);
        list.count++;
    }
    return list.count;
}

// ---------------------------------------------------------------------------
// [options]
// ---------------------------------------------------------------------------
namespace {

// The engine parameters after the command line, kept for the run.
GraphicsDerived g_derived;
bool g_learn;

void options_apply(const CommandLine &cmd, Config &cfg, GraphicsDerived &d) {
    if (cmd.texture_detail >= 0) {
        d.model_texture_reduction = cmd.texture_detail;
        d.ground_texture_reduction = cmd.texture_detail;
    }
    if (cmd.ground_texture_detail >= 0) d.ground_texture_reduction = cmd.ground_texture_detail;
    if (cmd.roost_frequency >= 0) d.roost_frequency = cmd.roost_frequency;
    if (cmd.has_detail) d.terrain_detail = cmd.detail;
    if (cmd.has_lod_scale) d.lod_scale = cmd.lod_scale;
    if (cmd.has_lod_bias) d.lod_bias = cmd.lod_bias;
    if (cmd.has_width) cfg.xres = cmd.width;
    if (cmd.has_height) cfg.yres = cmd.height;
    if (cmd.draw_fps >= 0) cfg.draw_fps = cmd.draw_fps;
    if (cmd.draw_time >= 0) cfg.draw_time = cmd.draw_time;
    if (cmd.draw_ping >= 0) cfg.draw_ping = cmd.draw_ping;
    g_learn = cmd.learn;
    if (cmd.nommx) {
#if defined(__x86_64__) || defined(__i386__)
        if (__builtin_cpu_supports("mmx")) log_printf("Ignoring MMX\n");
#endif
    }
}

bool cpu_has_mmx() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

}  // namespace

const GraphicsDerived &game_graphics() { return g_derived; }

int graphics_preset_for(double frame_ms) {
    // Frame times of the drawing test at which each preset still leaves the
    // game its frame rate; slower machines get the next lighter preset.
    if (frame_ms < 0) return PRESET_COMPATIBILITY;
    if (frame_ms <= FIRST_START_HIGH_DETAIL_MS) return PRESET_HIGH_DETAIL;
    if (frame_ms <= FIRST_START_NORMAL_MS) return PRESET_NORMAL;
    if (frame_ms <= FIRST_START_HIGH_FPS_MS) return PRESET_HIGH_FPS;
    return PRESET_COMPATIBILITY;
}

void game_graphics_first_start(GameRun &g, double frame_ms) {
    if (!g.config || !g.cmd) return;
    int preset = graphics_preset_for(frame_ms);
    config_apply_preset(*g.config, preset);
    g_derived = config_derive(*g.config);
    options_apply(*g.cmd, *g.config, g_derived);
    if (frame_ms < 0) {
        log_printf("First start: the drawing test could not run: graphics preset %s\n", preset_name(preset));
        message_printf("First start: graphics preset %s", preset_name(preset));
    } else {
        log_printf("First start: a test frame took %.1f ms: graphics preset %s\n", frame_ms, preset_name(preset));
        message_printf("First start: graphics preset %s (a test frame took %.1f ms)", preset_name(preset), frame_ms);
    }
}
bool game_learning() { return g_learn; }

// ---------------------------------------------------------------------------
// [startup]
// ---------------------------------------------------------------------------
namespace {

constexpr int NO_DATA = 100;      // start-up outcome: no data folder
constexpr int GO_ON = -1;
constexpr int DEMO_CUT_MIN_AGE = 60; // s a ".part" recording lies untouched before it counts as cut short

const char *const FIXED_KEY_NAMES[FIXED_KEY_COUNT] = {
    "up", "down", "left", "right", "enter", "keypad enter", "esc", "pause",
    "cursor-left", "cursor-right", "page up", "page down",
};

// A file named on the command line, opened for writing; nullptr after the
// reason on the error stream and in the log.
FileHandle *open_for_writing(const char *name, const char *what) {
    errno = 0;
    FileHandle *f = file_open(name, "wb");
    if (!f) {
        const char *why = errno ? std::strerror(errno) : "it can't be created";
        std::fprintf(stderr, "Can't write the %s '%s': %s\n", what, name, why);
        log_printf("Can't write the %s '%s': %s\n", what, name, why);
    }
    return f;
}

// Steps 1 to 12: everything before the window. Returns GO_ON or an exit code.
int startup_before_window(GameRun &g, CommandLine &cmd, int argc, const char *const *argv) {
    Config &cfg = *g.config;
    if (!file_locate_data()) {
        message_box("Problem starting Quarrow", "Can't find game data\n");
        return NO_DATA;
    }
    // Before the file index is built, so that they are listed as demos.
    demo_recover_cut_recordings(DEMO_CUT_MIN_AGE);
    // The stock physics files are digested once: a server refuses riders
    // whose bikes would behave differently.
    shape_digest_check();
    char home_why[256];
    if (!file_home_usable(home_why, sizeof home_why)) {
        const char *home = file_home_folder();
        std::fprintf(stderr, "Can't use the home folder %s (%s): settings, demos and results of this run "
                             "will not be saved\n", home ? home : "", home_why);
        message_printf("Can't use the home folder (%s): nothing of this run will be saved", home_why);
    }
    display_modes_list();
    if (!cpu_has_mmx()) log_printf("This CPU does not have MMX!\n");
    g.hooks->menu.setup_prepare(g.hooks->menu.ctx, g);
    char why[CONFIG_WHY_SIZE];
    switch (config_read_file(cfg, "@config", why, sizeof why)) {
    case ConfigRead: log_printf("Read the configuration\n"); break;
    case ConfigMissing:
        log_printf("No configuration file: settings at their defaults\n");
        g.config_missing = true;
        break;
    case ConfigUnreadable: {
        // The rider's name, number and keys are in there: a file that cannot
        // be read now is left exactly as it is, and this run saves nothing.
        char path[FILE_PATH_MAX] = "config";
        file_home_path("@config", path, sizeof path);
        std::fprintf(stderr, "Can't read the configuration %s (%s): settings at their defaults for this run, "
                             "and the file is left as it is\n", path, why);
        log_printf("Can't read the configuration %s (%s): it is left as it is\n", path, why);
        message_printf("Can't read the configuration (%s): this run's settings will not be saved", why);
        g.config_kept = true;
        break;
    }
    }
    g.spy = cfg.spy != 0;
    message_set_limit(cfg.message_lines);
    config_set_display_modes(cfg, display_modes());
    g_derived = config_derive(cfg);

    char args[1024] = "";
    for (int i = 1; i < argc; i++) {
        size_t used = std::strlen(args);
        std::snprintf(args + used, sizeof args - used, " %s", argv[i]);
    }
    log_printf("Command line:%s\n", args);
    int code = cmdline_parse(cmd, argc, argv);
    if (cmd.messages[0]) {
        std::fputs(cmd.messages, stderr);
        log_printf("%s", cmd.messages);
    }
    if (code != GO_ON) return code;
    g.debug_level = cmd.debug_level;
    options_apply(cmd, cfg, g_derived);
    if (cmd.open_home) {
        char why[256];
        if (file_open_home(why, sizeof why)) return 0;
        std::fprintf(stderr, "Can't open the home folder: %s\n", why);
        return 1;
    }

    const char *const *files = file_list();
    if (track_list_build(g.tracks, files, g.debug_level) == 0) {
        std::fputs("No tracks found\n", stderr);
        log_printf("No tracks found\n");
        return 1;
    }
    demo_list_build(g.demos, files, g.debug_level);
    log_printf("%d tracks, %d demos\n", g.tracks.count, g.demos.count);
    g.hooks->sim.series_load(g.hooks->sim.ctx, g);
    if (cmd.demo_file) {
        // A demo named on the command line that cannot be played ends the
        // run here, before a window opens, rather than being passed over.
        const char *demo_track = nullptr;
        FileHandle *f = file_open(cmd.demo_file, "rb");
        int err = errno;
        if (f) file_close(f);
        if (!f) {
            std::fprintf(stderr, "Can't play demo %s: %s\n", cmd.demo_file, std::strerror(err));
            log_printf("Can't play demo %s: %s\n", cmd.demo_file, std::strerror(err));
            return 1;
        }
        if (!g.hooks->sim.demo_open(g.hooks->sim.ctx, g, cmd.demo_file, &demo_track)) {
            const char *why = message_newest();
            std::fprintf(stderr, "%s\n", why[0] ? why : "Can't play the demo");
            return 1;
        }
    }
    config_set_track_list(cfg, g.tracks.folders, g.tracks.names, g.tracks.count);
    if (cmd.track) {
        const char *folder = track_list_find(g.tracks, cmd.track);
        if (folder) {
            config_select_track(cfg, folder);
            g.track_to_load = folder;
        } else {
            log_printf("No track named '%s'\n", cmd.track);
            std::fprintf(stderr, "No track named '%s'\n", cmd.track);
        }
    }
    // A recording asked for and impossible to write is found out now, not
    // after a race ridden for nothing; the same for the telemetry file,
    // which the race writes from its first set-up.
    if (cmd.record_audio) {
        if (!(g.audio_capture = open_for_writing(cmd.record_audio, "sound recording"))) return 1;
        // The recording has no header: say its format where the rider sees it.
        std::fprintf(stderr, "Recording the sound to '%s': raw unsigned 8-bit stereo, %d samples a second\n",
                     cmd.record_audio, AUDIO_CAPTURE_RATE);
        log_printf("Recording the sound to '%s': raw unsigned 8-bit stereo, %d samples a second\n",
                   cmd.record_audio, AUDIO_CAPTURE_RATE);
    }
    if (cmd.telemetry) {
        FileHandle *f = open_for_writing(cmd.telemetry, "telemetry file");
        if (!f) return 1;
        file_close(f);
    }
    return GO_ON;
}

// Steps 13 to 26: the window and everything after it. Returns GO_ON, or an
// exit code for a window that cannot be created, or 0 to go straight to
// shutdown.
int startup_window(GameRun &g, const CommandLine &cmd, bool *shutdown_now) {
    Config &cfg = *g.config;
    int width = 0, height = 0, colour = cmd.depth;
    // A size given on the command line asks for a window of that size, even
    // where the saved mode is full screen; the saved mode stays as it was.
    if (cfg.video_mode.index == VIDEO_WINDOWED || cmd.has_width || cmd.has_height) {
        width = cfg.xres;
        height = cfg.yres;
    } else {
        config_video_mode_size(cfg, cfg.video_mode.index, &width, &height);
        colour |= WINDOW_FULLSCREEN;
    }
    g.window = window_create("Quarrow", width, height, colour, 0, cmd.zdepth, 0, 0);
    if (!g.window) {
        const char *why = log_last_platform_error();
        std::fprintf(stderr, "Can't create the game window: %s\n",
                     why && *why ? why : "the window system refused it");
        return 1;
    }

    // Sound output: the offline renderer when recording, else the sound card
    // unless --nosound; running silent is no error.
    g.sound_open = game_audio_open(cmd);

    int tries = 0;
    int w = 0, h = 0;
    while (!window_begin_frame(g.window, &w, &h)) {
        platform_sleep(0, 62500);
        if (++tries >= WINDOW_DRAW_TRIES) {
            *shutdown_now = true;
            return GO_ON;
        }
    }
    g.draw_width = w;
    g.draw_height = h;
    if (!g.hooks->view.gl_init(g.hooks->view.ctx, g)) log_printf("OpenGL set-up failed\n");
    g.hooks->view.hud_load(g.hooks->view.ctx, g);
    if (!window_end_frame(g.window)) {
        *shutdown_now = true;
        return GO_ON;
    }

    g.mouse_x_axis = axis_open(g.window, "cursor-x");
    g.mouse_y_axis = axis_open(g.window, "cursor-y");
    for (int i = 0; i < CONFIG_BINDINGS; i++) {
        ControlBinding &b = cfg.bindings[i];
        b.key_code = b.key_name ? key_code(g.window, b.key_name) : KEY_NONE;
        b.axis = b.axis_name ? axis_open(g.window, b.axis_name) : -1;
    }
    for (int i = 0; i < FIXED_KEY_COUNT; i++) g.fixed_keys[i] = key_code(g.window, FIXED_KEY_NAMES[i]);

    g.hooks->sim.world_create(g.hooks->sim.ctx, g);
    const char *track = g.track_to_load;
    if (cmd.demo_file) {
        const char *demo_track = nullptr;
        if (g.hooks->sim.demo_open(g.hooks->sim.ctx, g, cmd.demo_file, &demo_track) && demo_track)
            track = demo_track;
        g.demo_to_play = cmd.demo_file;
    }
    for (int i = 0; i < RIDER_SLOTS; i++) {
        g.slot_local[i] = false;
        g.slot_has_bike[i] = false;
        g.grid[i] = GATE_EMPTY;
    }
    if (!cmd.demo_file) g.grid[0] = GATE_ROBOT;
    if (track) {
        // The race met at start runs until the player picks another: 1000 laps.
        LoopRaceRequest r{track, g.grid, cmd.demo_file != nullptr, cfg.record.index != 0, 0, 1000, cfg.skill.index};
        g.hooks->sim.race_setup(g.hooks->sim.ctx, g, r);
    }
    g.menu = cmd.connect ? MENU_NONE : MENU_MAIN;
    g.last_frame_time = clock_seconds(platform_clock());
    return GO_ON;
}

// ---------------------------------------------------------------------------
// [shutdown]
// ---------------------------------------------------------------------------
void shutdown_run(GameRun &g) {
    if (g.online) g.hooks->net.leave(g.hooks->net.ctx, g);
    log_printf("Deallocating bikes\n");
    g.hooks->sim.race_shutdown(g.hooks->sim.ctx, g);
    log_printf("Finished deallocating bikes\n");
    if (g.window) {
        axis_close(g.window, g.mouse_x_axis);
        axis_close(g.window, g.mouse_y_axis);
        for (int i = 0; i < CONFIG_BINDINGS; i++) {
            ControlBinding &b = g.config->bindings[i];
            if (b.axis >= 0) axis_close(g.window, b.axis);
            b.axis = -1;
        }
    }
    g.hooks->sound.close(g.hooks->sound.ctx, g);
    game_audio_close();
    if (g.audio_capture) file_close(g.audio_capture);
    g.audio_capture = nullptr;
    if (g.window) window_destroy(g.window);
    g.window = nullptr;
    std::free(g.capture_pixels);
    g.capture_pixels = nullptr;
    g.config->spy = g.spy ? 1 : 0;
    if (g.config_kept) {
        log_printf("The configuration was not readable at start: not written\n");
    } else {
        char why[CONFIG_WHY_SIZE];
        if (!config_write(*g.config, "@config", why, sizeof why)) {
            char path[FILE_PATH_MAX] = "config";
            file_home_path("@config", path, sizeof path);
            std::fprintf(stderr, "Can't save the configuration %s: %s\n", path, why);
            log_printf("Can't save the configuration %s: %s\n", path, why);
        }
    }
    log_printf("Shutdown complete\n");
}

}  // namespace

// ---------------------------------------------------------------------------
// [run]
// ---------------------------------------------------------------------------
namespace {

// Out of memory: the sound output and the window are closed before the
// message box, so a full-screen display mode is given back first. ctx is
// the run in progress.
void game_emergency_close(void *ctx) {
    GameRun &g = *(GameRun *)ctx;
    g.hooks->sound.close(g.hooks->sound.ctx, g);
    game_audio_close();
    if (g.window) window_destroy(g.window);
    g.window = nullptr;
}

}  // namespace

namespace {
// One run per process: the records are large and live for the program.
CommandLine g_cmd;
bool g_cmd_ready;
}  // namespace

const CommandLine &game_command_line() {
    if (!g_cmd_ready) {
        cmdline_defaults(g_cmd);
        g_cmd_ready = true;
    }
    return g_cmd;
}

int game_debug_level() { return game_command_line().debug_level; }

int game_run(int argc, const char *const *argv, const GameHooks &hooks) {
    static GameRun g;
    CommandLine &cmd = g_cmd;
    cmdline_defaults(cmd);
    g_cmd_ready = true;
    game_init(g, &cmd, &config_settings(), &hooks);
    log_set_fatal_shutdown_hook(game_emergency_close, &g);

    int code = startup_before_window(g, cmd, argc, argv);
    if (code == NO_DATA) return 0;
    if (code != GO_ON) {
        log_printf(nullptr);
        return code;
    }
    bool shutdown_now = false;
    code = startup_window(g, cmd, &shutdown_now);
    if (code != GO_ON) {
        if (g.audio_capture) file_close(g.audio_capture);
        g.audio_capture = nullptr;
        log_printf(nullptr);
        return code;
    }
    if (!shutdown_now) {
        log_printf("Entering the frame loop\n");
        double start = clock_seconds(platform_clock());
        long long frames = 0;
        while (loop_frame(g)) frames++;
        double took = clock_seconds(platform_clock()) - start;
        log_printf("Ran %lld frames in %.2f s (%.1f per second)\n", frames, took, took > 0 ? frames / took : 0.0);
    }
    shutdown_run(g);
    log_printf(nullptr);
    platform_sleep(1, 0);
    return 0;
}
