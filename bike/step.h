// A bike's own step, after the world step: timers, crash cycle, assists,
// rider springs, suspension, steering, drivetrain, brakes, steering damping,
// joint feedback correction and dab, in that order.
#pragma once
#include "bike/bike.h"

void bike_step(BikeState &b);
// True when every body's position, rotation and velocities are finite.
bool bike_is_finite(const BikeState &b);
