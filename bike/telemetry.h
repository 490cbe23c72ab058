// One bike's values of a step as a CSV row, for riders who compare setups in
// a spreadsheet: position, velocity and speed, steering, suspension travel,
// wheel penetration and slip, engine speed, gear, the controls the bike
// took, and the rider's falls. quarrow-sim drop prints these rows, and the
// race telemetry writes them for the local rider with its lap and gate.
//
// Formatting is the shortest text that reads back to the same float, with no
// allocation, so a row per step costs little beside the step itself.
#pragma once
#include "bike/bike.h"

constexpr int BIKE_TELEMETRY_COLUMNS = 22;   // values of one row
constexpr int BIKE_TELEMETRY_ROW_SIZE = 512; // room for a row of them, commas included

// The column names, comma-separated, without a line end.
const char *bike_telemetry_header();
// Appends the row's values, comma-separated, to buf at *used (no line end,
// no leading comma). Returns false when it did not fit (buf is then cut
// back to *used as it was).
bool bike_telemetry_row(const BikeState &b, char *buf, int size, int *used);

// Appends one number: the shortest text that reads back to the same float
// (whole values print without a point).
bool telemetry_put_number(float v, char *buf, int size, int *used);
bool telemetry_put_int(long long v, char *buf, int size, int *used);
