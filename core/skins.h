// The texture choices of the rider setup: for each of riding gear, helmet,
// bike graphics and wheels, the stock texture first, then every installed
// skin whose file name starts with that texture's name and "-" (the bike
// graphics by the chosen bike's own texture name). Choices hold texture
// names ("@..."), which is what the drawing and the server take.
#pragma once
#include "bike/setup.h"

// The bike graphics of bike_id among files (a null-terminated name list):
// the model's own texture, then its skins. Returns the count written.
int skins_bike_options(const char *const *files, const char *bike_id, char out[][SETUP_TEXTURE_NAME_SIZE],
                       int max);
// Fills the four lists of s from files (each choice at its first entry) and
// has every later change of bike rebuild the bike graphics from the file
// layer's list.
void skins_fill_setup(RiderSetup &s, const char *const *files);
