// A bike's own step, after the world step: timers, crash cycle, assists,
// rider springs, suspension, steering, drivetrain, brakes, steering damping,
// joint feedback correction and dab, in that order.
#pragma once
#include "bike/bike.h"

void bike_step(BikeState &b);
// The wheels as erosion sees them right after the world step: contact depth
// and point, wheel velocity and the contact joint's force. Front first.
void bike_erosion_wheels(const BikeState &b, ErosionWheel out[2]);
// Erosion under one simulated (not replayed) rider, run after the world step
// and before the bike step: records both wheels into the bike's own ring and
// digs the events it has ridden away from. erode 0..100; nothing at <= 0.
void bike_erosion_step(BikeState &b, Terrain &ground, float erode);
// True when every body's position, rotation and velocities are finite.
bool bike_is_finite(const BikeState &b);
