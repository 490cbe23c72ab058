// A bike's own step, run after the world step: everything it sets acts in
// the next tick's world step.
#include "bike/step.h"

#include <cmath>

void bike_step(BikeState &b) {
    const PhysicsWorld &w = *b.world;
    int tick = w.tick;
    // Latches to 1 once more than two seconds have passed since start_tick with speed under 5. It
    // is never reset here.
    if (b.settled == 0 && tick - w.start_tick > 2 * TICKS_PER_SECOND && bike_speed(b) < 5) b.settled = 1;
    // The timer moves one step toward zero. Values of ±1 and 0 become 0.
    if (b.bump_timer > 1) b.bump_timer -= 1;
    else if (b.bump_timer < -1) b.bump_timer += 1;
    else b.bump_timer = 0;

    crash_detection(b, tick);
    if (rider_is_off(b)) rider_off_step(b);
    assists_step(b, tick, w.start_tick);   // saves sit and brakes, backs up or dabs
    rider_springs(b);
    suspension_forces(b);
    RideQuantities ride;
    bool ride_read = false;
    // steering_model may leave ride unwritten; ride_read records whether it was filled, so
    // dab_step gets null otherwise.
    if (!b.control.assist.arcade) ride_read = steering_model(b, &ride);
    else if (!rider_is_off(b)) arcade_steering(b);
    auto_shift(b, tick);
    drivetrain_step(b);
    brake_step(b);
    steering_damping_step(b);
    joint_feedback_correction(b);
    dab_step(b, ride_read ? &ride : nullptr);
    // Runs after dab_step, so dab_step sees the sit and brake values assists_step set.
    assists_restore(b);                    // restores sit and brakes, dab decay, feet
    rider_velocity_store(b, tick);
    b.steps++;
}

// Index 0 is the front wheel and 1 the rear. The force is the contact joint's feedback on its
// first body.
void bike_erosion_wheels(const BikeState &b, ErosionWheel out[2]) {
    for (int i = 0; i < 2; i++) {
        const WheelContact &wc = b.wheel[i];
        const dReal *v = dBodyGetLinearVel(wc.body);
        out[i].depth = wc.depth;
        for (int k = 0; k < 3; k++) {
            out[i].contact[k] = wc.point[k];
            out[i].velocity[k] = (float)v[k];
            out[i].force[k] = (float)wc.feedback.f1[k];
        }
    }
}

// Non-positive erode does nothing. Erosion is placed by the frame's x and z.
void bike_erosion_step(BikeState &b, Terrain &ground, float erode) {
    if (erode <= 0) return;
    ErosionWheel w[2];
    bike_erosion_wheels(b, w);
    const dReal *p = dBodyGetPosition(b.body[BodyFrame]);
    erosion_step(b.erosion, ground, w[0], w[1], (float)p[0], (float)p[2], erode);
}

// Returns false at the first NaN or infinite component among those checked.
bool bike_is_finite(const BikeState &b) {
    for (int k = 0; k < BIKE_BODIES; k++) {
        const dReal *vals[4] = {dBodyGetPosition(b.body[k]), dBodyGetLinearVel(b.body[k]),
                                dBodyGetAngularVel(b.body[k]), dBodyGetQuaternion(b.body[k])};
        for (int v = 0; v < 4; v++)
            for (int i = 0; i < 3; i++)
                if (!std::isfinite(vals[v][i])) return false;
    }
    return true;
}
