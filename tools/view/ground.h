// The ground view of quarrow-view (--track): a track's ground drawn as the
// game draws it, written as a PNG.
#pragma once

// True when the arguments ask for the ground view.
bool ground_view_wanted(int argc, char **argv);
// Runs it; the exit code.
int ground_view_main(int argc, char **argv);
// Splits "--name value" or "--name=value" at argv[*i] into name and value,
// moving *i past the value; nullptr (after saying so) when it has none.
const char *view_option_value(int argc, char **argv, int *i, char *name, int name_size);
