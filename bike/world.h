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
// every pair, fastest bike first. A bike riding back (a recovering robot)
// meets only the local rider's bike.
void collision_pass(PhysicsWorld &w, BikeTable &t);
// Networked collision pass: the local rider's ground and objects, then,
// unless the client only watches, each eligible replayed bike (chosen by the
// race's collision filter) fastest first against the local bike with
// explicit forces, followed by that bike's own ground pass while its
// simulation weight is positive. Without a local bike nothing collides.
void collision_pass_online(PhysicsWorld &w, BikeTable &t, const bool eligible[MAX_BIKES], bool watching);
// Simulation weight of a replayed bike d ft from the local bike (frames):
// 1 from 10 ft out, fading to 0 at 0 ft; the distance counts in whole feet.
float replay_weight(double distance);
// One world step of h, then the contact group is emptied.
void world_step(PhysicsWorld &w);
// A contact joint in the contact group, attached to b1 and b2 (0 = the
// static world); every contact of the simulation is made here.
dJointID world_contact(PhysicsWorld &w, const dContact &c, dBodyID b1, dBodyID b2);
// collision_pass, world_step, then bike_step for every bike, tick += 1.
// With erode > 0 and a ground to cut, every bike not replayed erodes it
// between the world step and the bike steps, as the race step does.
void physics_tick(PhysicsWorld &w, BikeTable &t, Terrain *erode_ground = nullptr, float erode = 0);
// RIPEMD-160 of every bike's exact state, slot by slot: the seven bodies'
// positions, quaternions and velocities as the dynamics library holds them,
// the engine and gear. Two runs that give the same digest rode the same bits.
void bike_table_digest(const BikeTable &t, unsigned char out[20]); // 20 = DIGEST_SIZE (files/digest.h)
