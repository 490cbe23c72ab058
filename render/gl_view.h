// Looking at one file: a model, a texture or a folder of models drawn lit
// from a fixed camera into the current GL context, for the viewer tool and
// the drawing tests. It goes through the same loaders, caches, programs and
// drawing as the game.
//
// Sections:
//   [records]  Viewer, ViewOptions
//   [drawing]  model, texture, sheet, reading the picture back
#pragma once
#include "render/gl_drawing.h"

// ---------------------------------------------------------------------------
// [records]
// ---------------------------------------------------------------------------
constexpr int VIEW_PROGRAM_AUTO = -1;   // the program the maps call for
constexpr int VIEW_SHEET_MAX = 256;     // models on one sheet
constexpr int VIEW_LABEL_HEIGHT = 12;   // pixels under each sheet cell for its name

struct ViewOptions {
    int width, height;     // the picture, pixels (the viewport)
    float turn;            // degrees the object turns about the vertical axis
    int program;           // VIEW_PROGRAM_AUTO; 0 fixed-function (needs a viewer without programs); 1..7
    float bend;            // skinned meshes: bone k turns k x bend degrees about z through its vertices
    int tick;              // animated textures show their step at this tick
    const char *texture;   // a model's colour texture; nullptr: the model's name with an image extension
};

// Everything the viewer draws with. Large: allocate it.
struct Viewer {
    GlDrawing gl;
    GLuint environment;    // the reflection map: sky above, a bright horizon, ground below
    GLuint white;          // stand-ins for maps a forced program reads
    GLuint flat_normal;
    GLuint plain_specular; // alpha 255: the material's shininess
    GLuint flat_ground;    // ground normal map: straight up, full light
};

// Detects the driver, builds the programs when `programs` is set and the
// driver can, and makes the stand-in textures. The GL context must be
// current and the file layer ready. verbosity 1 shows "Can't open texture".
void viewer_init(Viewer &v, bool programs);
void viewer_free(Viewer &v);
// Program numbers the options ask for that this viewer cannot draw, as a
// message for the user (nullptr when fine). kind: 'm' model, 't' texture.
const char *view_program_problem(const Viewer &v, const ViewOptions &o, char kind);

// ---------------------------------------------------------------------------
// [drawing]
// ---------------------------------------------------------------------------
// True when name is a model file (".jm", ".jm.gz").
bool view_is_model(const char *name);
// Clears the viewport and draws the model; false when it does not load (the
// loader has shown its message line).
bool view_model(Viewer &v, const char *name, const ViewOptions &o);
// Clears and draws the texture (any image, ".seq" or link file) on a lit
// card, or as the forced program shows it; false when it does not load.
bool view_texture(Viewer &v, const char *name, const ViewOptions &o);
// Every model of a folder (a path, or "@folder" among the data names) in a
// grid, each with its name underneath. Returns how many were drawn; -1 when
// the folder holds no model.
int view_sheet(Viewer &v, const char *folder, const ViewOptions &o);
// Several models in one picture, each at its position (in a common frame,
// ft) with its colour texture (nullptr: found by the model's name): a bike
// and its rider at rest. Returns how many were drawn.
struct ViewPart {
    const char *model;
    const char *texture;
    unsigned texture_id;   // a made texture (a number plate); 0: by name
    float position[3];
};
int view_parts(Viewer &v, const ViewPart *parts, int count, const ViewOptions &o);
// The picture as 8-bit RGB rows, bottom row first (width x height x 3).
void view_read(const ViewOptions &o, unsigned char *rgb);
