// What one frame of engine sound hears: each rider slot's engine and where
// the bike is going, and the listener at the camera. The main loop fills
// one SoundFrame per drawn frame (core/frame.h); the engine voices read
// nothing else of the simulation.
#pragma once
#include "files/toolkit.h"

constexpr int SOUND_RIDERS = RIDER_SLOTS; // rider slots, 0..159

// One slot's engine as its voice plays it.
struct SoundRider {
    bool present;          // the slot has a bike; nothing else is set otherwise
    float volume;          // 0..1, the frame's and the rider's share; 0 for an absent rider
    float engine_speed;    // rad/s, crankshaft
    float engine_torque;   // ft*lbf
    float throttle;        // 0..1
    float position[3];     // ft, world, the frame body
    float velocity[3];     // ft/s, world, the frame body
};

struct SoundListener {
    float position[3];     // ft, world, the camera
    float velocity[3];     // ft/s, what the view moves with (the watched bike), for the Doppler shift
    float rotation[9];     // row by row; columns are the camera's x (right), y (up), z (back) axes
};

struct SoundFrame {
    int tick;                          // race steps since set-up
    int viewed_slot;                   // the rider the view belongs to, SOUND_RIDERS none
    SoundListener listener;
    SoundRider riders[SOUND_RIDERS];   // indexed by rider slot
};
