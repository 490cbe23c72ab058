// The rider's skeleton on the drawing side: the rest pose the stock rider
// body is modelled in, and the nine bone transforms that bend that model
// from its rest pose into a bike's current pose (the two-bone limbs of
// bike/pose.h), with the head turned toward where the rider goes.
//
// Bones, in the order the rider body model is skinned with:
//   0 torso, 1/2 upper arms, 3/4 forearms, 5/6 thighs, 7/8 shins (left first).
// Everything is in the rider body's own frame (x right, y up, -z forward).
#pragma once
#include "bike/catalogue.h"
#include "bike/pose.h"
#include "render/model.h"

constexpr int RIDER_BONE_COUNT = 9;   // bones of the rider body model

// The rest pose of the stock rider as the art is made around it: neck,
// shoulders and hips fixed on the rider body, hands on the bar ends of the
// stock bars, feet on the pegs, elbows and knees by the two-bone rule.
// Points indexed by PosePoint, in the rider body's frame at the bike's rest.
void rider_rest_skeleton(const BikeModel &m, float out[POSE_POINTS][3]);

// The bone transforms (centres at the rest joints, rotations column by
// column, translations to the current joints) that take the rest skeleton
// to the pose's skeleton. Each limb segment keeps its bend plane, so the
// limbs twist with the elbows and knees rather than about their length.
void rider_bones(const float rest[POSE_POINTS][3], const BikePose &p, ModelBone bones[RIDER_BONE_COUNT]);

// The head's rotation (row by row, world) turned toward the rider body's
// direction of travel: a look a little up at speed, at most 0.75 ft to the
// side and 0.5 ft up or down per foot ahead. At a standstill the head looks
// along the rider body.
void rider_head_rotation(const BikePose &p, float rotation[9]);

// Bar proximity, for drawing only: when the chest (between the shoulders)
// comes within RIDER_BAR_REACH of the bar (between the grips), the rider
// body is tilted back, its up axis taking 0.375 x min(reach - d, 1) of its
// backward axis, about the middle of the hips, which stay in place; the
// shoulders, neck and elbows follow (the elbows by the two-bone rule with
// m's limb lengths). Changes the given copy of a pose, never the bike's;
// false when the rider is off the bike or far enough from the bars.
constexpr float RIDER_BAR_REACH = 1.25f; // ft
bool rider_bar_tilt(const BikeModel &m, BikePose &p);
