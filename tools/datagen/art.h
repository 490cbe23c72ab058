// The stock art: every model and texture the game draws for bikes, riders
// and track objects, made by code. Each maker appends (data name, bytes)
// pairs; the same build always makes the same bytes.
//
// Rider skeleton, shared with the drawing of riders: the rider body model is
// skinned with 9 bones, in this order:
//   0 torso (the rider body itself, with the hips and the chest)
//   1 left upper arm    2 right upper arm
//   3 left forearm      4 right forearm (with the gloves)
//   5 left thigh        6 right thigh
//   7 left shin         8 right shin (with the boots)
// Left is -x. The rest pose is the rider body's own axes at the bike's rest
// pose: hands on the grips, feet on the pegs. The head model's origin is the
// rider body's neck point; it looks along -z.
#pragma once
#include <string>
#include <utility>
#include <vector>

using ArtFiles = std::vector<std::pair<std::string, std::string>>;

constexpr int RIDER_BONES = 9;
enum RiderBone {
    BoneTorso = 0,
    BoneUpperArmLeft, BoneUpperArmRight,
    BoneForearmLeft, BoneForearmRight,
    BoneThighLeft, BoneThighRight,
    BoneShinLeft, BoneShinRight,
};

// Level-of-detail variants written beside every bike and object model:
// "_lod5" from 32 ft and "_lod7" from 128 ft. Bikes and riders, of which a
// race shows twenty at once, have a fourth, "_lod9" from 512 ft: three- and
// four-sided parts, about 2 400 triangles for a bike with its rider (a sixth
// of the full level) where the rider stands a dozen pixels tall.
constexpr int ART_LOD_COUNT = 3;
constexpr int ART_RIDER_LOD_COUNT = 4;
extern const char *const ART_LOD_SUFFIX[ART_RIDER_LOD_COUNT]; // "", "_lod5", "_lod7", "_lod9"

// Models of every catalogue bike (frame, forks, swingarm, plates), the two
// wheels, the bike graphics in several schemes per make and the wheel
// graphics.
void art_bikes(ArtFiles &out);
// The skinned rider body, its first-person variant, the helmet, the rider
// plate and the gear and helmet designs with their normal and specular maps.
void art_riders(ArtFiles &out);
// The start gate, hay bales, tuff blocks, tyre walls, tents, trees, stakes
// with tape, banners on frames, the flaggers' waving flag animations, the
// sun and lens-flare sprites, the track decals (start lines, tyre marks,
// start pad) and the extra ground textures.
void art_objects(ArtFiles &out);
