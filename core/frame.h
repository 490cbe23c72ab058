// The records drawing and engine sound read, filled once per drawn frame
// from the race and the loop: RenderFrame (render/frame.h) and SoundFrame
// (sound/frame.h). The view they are seen and heard from is worked out by
// the loop's cameras and handed in as a FrameView.
#pragma once
#include "render/frame.h"
#include "sound/frame.h"

struct CommandLine;
struct Config;
struct GameRun;
struct GraphicsDerived;
struct LineStore;
struct ParticleQueue;
struct RaceSession;

// The eye of a frame and what the listener moves with.
struct FrameView {
    float eye[3];        // ft, world
    float rotation[9];   // row by row; columns are the camera's x, y, z axes in world; it looks along -z
    float fov;           // degrees
    float velocity[3];   // ft/s, the listener's velocity (the watched bike's; 0 for fixed cameras)
    int eye_slot;        // the rider whose own eye this is (first person), RENDER_NO_SLOT none
};

// The drawing settings of the run: the derived graphics values, the
// settings the scene reads and the options that change drawing.
void render_settings_fill(RenderSettings &s, const GraphicsDerived &d, const Config &c, const CommandLine &cmd);

// Fills the drawn frame: every slot with a bike in slot order with its pose,
// the camera from the view, the viewport and viewed slot from the loop, the
// ground rectangles the terrain handed over after the last steps
// (terrain_frame_update), and the particles queued since the previous frame,
// which leave the queue (particles may be null: none).
void frame_fill_render(RenderFrame &f, const RaceSession &r, const GameRun &g, const FrameView &view,
                       const RenderSettings &settings, ParticleQueue *particles);

// Points the drawn frame at the robots' riding lines (debug level 2): every
// line of the store with two points or more, in slot order, at most
// `capacity` of them, through `table` (kept by the caller while the frame
// is drawn).
void frame_fill_lines(RenderFrame &f, const LineStore &store, RenderLine *table, int capacity);

// Fills the heard frame: every slot with a bike, its engine and frame body,
// at the loop's volume (frame_volume with the Volume setting 0..10, then
// slot_volume with the Competitor Volume setting 0..10); absent[slot] marks
// a replayed rider the history has no state for (absent may be null: none).
// The listener is the view's eye with its velocity.
void frame_fill_sound(SoundFrame &f, const RaceSession &r, const GameRun &g, const FrameView &view, double volume,
                      double competitor_volume, const bool *absent);
