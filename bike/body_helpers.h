// Readings of a bike's bodies in bike axes and world axes, shared by the
// per-step steering (bike/steering.cpp) and rider (bike/rider.cpp)
// functions. Only bike/ includes this.
#pragma once
#include <ode/ode.h>

#include "bike/bike.h"
#include "files/toolkit.h"

namespace bike_body {

using Vec = Vec3;

inline Vec vec(const dReal *p)
{
    return Vec{(float)p[0], (float)p[1], (float)p[2]};
}

inline Vec vec(const float *p)
{
    return vec3(p);
}

// Column k of a body's rotation: its own axis k in world space.
inline Vec body_axis(dBodyID body, int k)
{
    const dReal *r = dBodyGetRotation(body);
    return Vec{(float)r[k], (float)r[4 + k], (float)r[8 + k]};
}

inline Vec body_point(dBodyID body, Vec local)
{
    dVector3 out;
    dBodyGetRelPointPos(body, local.x, local.y, local.z, out);
    return vec(out);
}

inline Vec body_velocity(dBodyID body)
{
    return vec(dBodyGetLinearVel(body));
}

inline Vec point_velocity(dBodyID body, Vec p)
{
    dVector3 out;
    dBodyGetPointVel(body, p.x, p.y, p.z, out);
    return vec(out);
}

inline Vec world_to_body(dBodyID body, Vec v)
{
    dVector3 out;
    dBodyVectorFromWorld(body, v.x, v.y, v.z, out);
    return vec(out);
}

inline Vec body_to_world(dBodyID body, Vec v)
{
    dVector3 out;
    dBodyVectorToWorld(body, v.x, v.y, v.z, out);
    return vec(out);
}

// A point given in frame axes relative to frame_pos, turned into a point of
// another body's own frame (the model's parts all start unrotated).
inline Vec model_offset(const float a[3], const float b[3])
{
    return Vec{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

inline void angular_motor(BikeState &b, Vec axis, float velocity, float fmax)
{
    dJointID j = dJointCreateAMotor(b.world->world, b.world->contacts);
    dJointAttach(j, b.body[BodyFrame], 0);
    dJointSetAMotorNumAxes(j, 1);
    dJointSetAMotorAxis(j, 0, 0, axis.x, axis.y, axis.z);
    dJointSetAMotorParam(j, dParamVel, velocity);
    dJointSetAMotorParam(j, dParamFMax, fmax);
}

using Ride = RideQuantities;

inline Ride ride_quantities(const BikeState &b)
{
    Ride r;
    dBodyID frame = b.body[BodyFrame];
    r.v = length(body_velocity(frame));
    r.front_rate = (float)dJointGetHingeAngleRate(b.joint[JointFrontAxle]);
    r.vf = (b.model.front_wheel.ring_radius + b.model.front_wheel.tube_radius) * r.front_rate;
    r.lean = bike_lean_angle(frame);
    r.steer_angle = (float)dJointGetHingeAngle(b.joint[JointSteering]);
    r.roll_rate = world_to_body(frame, vec(dBodyGetAngularVel(frame))).z;
    return r;
}

} // namespace bike_body
