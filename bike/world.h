// The physics of one tick over the table of bikes: the collision pass, the
// world step and each bike's own step, in that order. Forces the bike steps
// add act in the next tick's world step, together with that tick's contacts.
#pragma once
#include "bike/bike.h"

// The bikes of one tick, slot-indexed (null = empty slot).
struct BikeTable {
    BikeState *bikes[MAX_BIKES];
    bool replayed[MAX_BIKES];      // posed from a history; takes no part offline
    int local;                     // slot of the local rider, MAX_BIKES = none
};

// Offline collision pass: ground and objects for every simulated bike, then
// every pair, fastest bike first.
void collision_pass(PhysicsWorld &w, BikeTable &t);
// One world step of h, then the contact group is emptied.
void world_step(PhysicsWorld &w);
// collision_pass, world_step, then bike_step for every bike, tick += 1.
void physics_tick(PhysicsWorld &w, BikeTable &t);
