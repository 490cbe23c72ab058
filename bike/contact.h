// Contacts: the program finds every contact itself and hands each to the
// dynamics library as a soft contact joint in the world's contact group.
// Wheels are tori rolling on the terrain's triangles; the other bodies carry
// sphere lists (BikeShape) that touch the ground, track objects and other
// bikes. The ground pass also fills the WheelContact records the engine,
// brakes, assists and roost read.
//
// Sections: [kernels] geometry without bodies; [passes] contacts of a bike.
#pragma once
#include "bike/bike.h"

struct TerrainTriangle;
struct SceneryShape;

// A contact of a kernel: depth > 0 means touching.
struct ContactHit {
    float depth;     // ft
    float point[3];  // world
    float normal[3]; // from the ground (or other body) toward the body; unit
                     // except for the torus edge case, which the caller normalises
};

// ---------------------------------------------------------------------------
// [kernels]
// ---------------------------------------------------------------------------
// ERP and CFM of a soft contact of stiffness k and damping c at step h.
void contact_soft(float k, float c, double &erp, double &cfm);
// Wheel-terrain stiffness and damping at penetration q = depth / tube (capped to [0, 1]).
void wheel_contact_spring(float depth, float tube_radius, float &k, float &c);
// Friction multiplier of arcade physics at a lean (rad).
float arcade_grip(float lean);
// Lean of a body: 0 upright; negative when its top leans toward +side.
float bike_lean_angle(dBodyID body);
// The point of the core circle (centre, unit axle, radius) nearest to p.
void circle_nearest_point(const float centre[3], const float axle[3], float radius, const float p[3],
                          float out[3]);
// Torus against one triangle; only_simple_cases: the probe's cases 1-3 only
// (a triangle needing the general case then counts as not touched). A
// caller keeping the deepest contact passes the depth it already has as
// `beat`: a result that could not exceed it may come back as no contact.
ContactHit torus_triangle_depth(const float centre[3], const float axle[3], float ring, float tube,
                                const TerrainTriangle &t, bool only_simple_cases = false, float beat = 0.0f);
ContactHit sphere_triangle_depth(const float centre[3], float radius, const TerrainTriangle &t);
// Downward normals from overhangs become horizontal or straight up.
void contact_normal_fixup(float n[3]);

// ---------------------------------------------------------------------------
// [passes]
// ---------------------------------------------------------------------------
// Ground pass of one bike: wheels (front, rear) then the shapes of frame,
// upper fork, lower fork, swingarm and rider. True when anything touched.
bool bike_ground_contacts(BikeState &b);
bool wheel_ground_contact(BikeState &b, const Terrain &t, int wheel, float friction_multiplier);
// Finds the wheel's ground point without making a joint (remote riders).
bool wheel_ground_probe(const Terrain &t, WheelContact &w);
// Sphere shape against the ground; with body 0 it only tests.
bool sphere_ground_contacts(BikeState *b, BikeShape &s, dBodyID body, const Terrain &t);
// A bike against a track object's shape (position, row-major rotation);
// object_body may be 0 for a static object. Returns BikePartBit bits.
int bike_object_contacts(BikeState &b, const SceneryShape &shape, const float position[3],
                         const float rotation[9], dBodyID object_body);
// The bike against the statues near it in the track's object grid.
int bike_track_objects(BikeState &b);
// Two bikes; explicit forces when either was already joined this step.
void bike_bike_contacts(BikeState &a, BikeState &b, bool only_forces);
