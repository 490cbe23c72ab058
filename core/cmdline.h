// The command line: every option the game takes, parsed into one record that
// the start-up applies after the configuration has been read, so options
// override saved settings for one run.
#pragma once

constexpr int CMDLINE_MESSAGES_SIZE = 2048; // error-stream text gathered while parsing

struct CommandLine {
    // switches
    bool fugly;              // flat shading, plainer scene
    bool nosound;
    bool novertexarrays;
    bool learn;              // AI line learning; --learn / --nolearn, off by default
    bool nommx;
    int debug_level;         // 0, 1 (--debug), 2 (--super-debug)
    bool practice;
    bool warp;               // 100 steps per frame, rotated grid on a finished race
    bool record_video;       // PPM frames on standard output
    bool editor;
    bool hidden_pause;
    bool hidden_hud;
    bool accurate_skip;
    bool open_home;          // show the home folder and exit with 0
    bool glfinish;
    bool print_orientation;
    // values; -1 / has_* = not given
    int texture_detail;          // 0..4, both reduction levels; -1 none
    int ground_texture_detail;   // 0..4, ground only; -1 none
    int roost_frequency;         // 0..1000 hundredths of a particle per step; -1 none
    float erode;                 // 0..100; 0 = no erosion
    bool has_detail;
    float detail;                // terrain geometric detail threshold
    float max_detail_distance;   // accepted, no effect
    bool has_lod_scale;
    float lod_scale;             // 1e-6..1e6
    bool has_lod_bias;
    float lod_bias;
    float lock_fps;              // frames per second offline; 0 = off
    float fake_lag;              // s, 0..1
    int fake_loss;               // percent, 0..100
    const char *record_audio;    // file name, nullptr none (points into argv)
    const char *telemetry;       // CSV of the local rider's steps, nullptr none (points into argv)
    int rotate_lineup;           // grid rotation after a race started from the menus
    bool has_width, has_height;
    int width, height;           // windowed size, pixels
    int depth;                   // colour bits, default 16
    int zdepth;                  // z-buffer bits, default 16
    int draw_fps, draw_time, draw_ping, draw_render_stats; // -1 none, else 0 off / on
    const char *track;           // track folder name, nullptr none
    const char *connect;         // server address without a leading "quarrow:"
    const char *password;
    float chase_center[3];       // point on the bike body the orbit camera looks at, ft
    const char *demo_file;       // the one file argument, nullptr none
    // what went to the error stream while parsing
    char messages[CMDLINE_MESSAGES_SIZE];
};

// All options at their values without a command line.
void cmdline_defaults(CommandLine &c);
// Parses argv[1..argc-1]. Returns -1 to go on, or the exit code (1) after a
// bad option, a second file or a value that does not parse. Text meant for
// the error stream is gathered in c.messages (the caller prints it); string
// values point into argv.
int cmdline_parse(CommandLine &c, int argc, const char *const *argv);
