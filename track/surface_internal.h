// Pieces of the surface types that track/surface.cpp and the surface list
// readers (track/tileinfo.cpp) share. Only track/ includes this.
#pragma once
#include <cstddef>

#include "track/surface.h"

// Copies a name, cut to fit (names longer than the field are rare and only
// lose their tail).
void surface_copy_name(char *dst, size_t size, const char *src);

// Fills the unused curve entries: a speed of 0 ends each list, and a curve
// with no points still has one (speed 1).
void surface_fill_curves(SurfaceType &s, int friction_points, int roll_points);
