// Whether the pictures and models a track or a bike names are there: every
// name is read and decoded the way the game reads it (links followed,
// level-of-detail files included), without drawing anything. For the track
// checker and the stock-data tests.
#pragma once
#include "render/image.h"

#include <cstddef>

struct Track;

constexpr int MEDIA_REFS_MAX = 8192;   // names one listing holds; more are left out

// One named file and who names it ("statue 12", "surface 3", ...).
struct MediaRef {
    char what[48];
    const char *name;   // data name as written (may be interned or owned by the track)
    bool model;         // a ".jm" model; otherwise a picture
};

// Every model and picture the loaded track names: surface and roost
// pictures, decals, start gates, statues, billboards, flaggers, sky faces,
// the sky's reflection, lens-flare elements. Each name once. Returns the
// count (at most max).
int track_media_refs(const Track &t, MediaRef *out, int max);

// Reads and decodes one reference; false with the reason in `reason`.
bool media_ref_check(const ImageReader &reader, const MediaRef &r, char *reason, size_t size);
