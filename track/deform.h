// Terrain deformation: wheels that push hard on soft ground leave erosion
// events behind them; once the bike has moved on, each event digs a little
// dirt from where the wheel pushed and drops it a short way back along the
// push, so ruts and berms build up while riding. The changed rectangles are
// handed to the renderer a few thousand samples per frame.
#pragma once
#include "track/terrain.h"

constexpr int EROSION_RING_SIZE = 1024;       // pending events per rider
constexpr int EROSION_EVENTS_PER_STEP = 4;    // events applied per rider per step
constexpr float EROSION_CLEAR_DISTANCE = 10.0f; // ft: events nearer the bike wait

struct ErosionEvent {
    float x, z;   // ft, contact point
    float fx, fz; // lbf, horizontal contact force, already scaled by wheel speed
};

// One rider's pending events; full when head + 1 == tail (mod size).
struct ErosionRing {
    ErosionEvent events[EROSION_RING_SIZE];
    int head; // next slot written, 0..EROSION_RING_SIZE-1
    int tail; // oldest pending event, 0..EROSION_RING_SIZE-1
};

// One wheel as erosion sees it after the world step.
struct ErosionWheel {
    float depth;       // ft, contact depth; nothing happens unless > 0
    float contact[3];  // ft, contact point
    float velocity[3]; // ft/s, wheel body linear velocity
    float force[3];    // lbf, the contact joint's force in the previous step
};

void erosion_ring_clear(ErosionRing &r);
int erosion_ring_pending(const ErosionRing &r);
// Records the event of one wheel when it pushes hard enough; true when added.
bool erosion_record(ErosionRing &r, const Terrain &t, const ErosionWheel &w);
// Applies up to EROSION_EVENTS_PER_STEP events, oldest first, stopping at the
// first one within EROSION_CLEAR_DISTANCE of the bike's frame (x, z).
// erode is the --erode amount 0..100. Returns events taken from the ring.
int erosion_apply(ErosionRing &r, Terrain &t, float frame_x, float frame_z, float erode);
// The race step's call for one rider (not replayed): records both wheels,
// front first, then applies events. Does nothing when erode <= 0.
void erosion_step(ErosionRing &r, Terrain &t, const ErosionWheel &front, const ErosionWheel &rear,
                  float frame_x, float frame_z, float erode);

// Raises (amount > 0) or lowers the ground within radius (ft) of (x, z),
// with a smooth falloff; marks the visited rectangle for the renderer.
void terrain_brush(Terrain &t, float x, float z, float radius, float amount);

// Once per drawn frame: clears the previous hand-over and moves marked
// rectangles into t.updates until work_limit samples are handed over (a
// rectangle larger than what is left is split by rows). Returns the samples
// handed over. A work_limit <= 0 hands over everything at once (the whole
// grid as one rectangle when the marks do not fit the table); after an
// overflow of marks the whole grid is handed over as one rectangle.
int terrain_frame_update(Terrain &t, int work_limit = TERRAIN_WORK_LIMIT);
