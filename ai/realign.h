// Where a fallen bike is turned to when the realign assist acts: the riding
// line ahead of it, the robot's own path, or the next timing gate. The bike
// controls reach this through the world's realign hook, which
// ai_install_hooks fills with the race's AI session as its context.
#pragma once

#include "ai/autopilot.h"

// The point (ft, world) a bike at `pos` with `gates_passed` sequence
// positions behind it is turned toward. `robot` is the robot's pilot, or
// nullptr for every other rider, who is turned along the fastest recorded
// line of the stretch it is in. False when there is no target (no timing,
// or the line ahead runs into a stretch without lines).
bool realign_target_at(const LineStore &s, const GateTables &g, int gates_passed, const float pos[3],
                       const AutoPilot *robot, float target[3]);
// The hook itself: finds the bike's slot in the race the session serves
// (ai.race, set by ai_install_hooks) and answers only while that race runs
// and the rider has passed a gate.
bool realign_target(const AiSession &ai, const BikeState &b, float target[3]);
