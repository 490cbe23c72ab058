// The course designs of the stock tracks, compiled into this tool in a file
// of their own: they depend only on the standard library, and their own
// helpers would clash with the simulation's names.
#include "tools/datagen/courses.cpp"
