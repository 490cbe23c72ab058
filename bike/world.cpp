// The dynamics world and the physics of one tick: collisions, the world
// step, then each bike's own step.
#include "bike/world.h"

#include <cmath>
#include <cstring>
#include "bike/contact.h"
#include "bike/step.h"

namespace {
bool g_ode_ready; // dInitODE2 has run
}

void world_create(PhysicsWorld &w) {
    memset(&w, 0, sizeof w);
    if (!g_ode_ready) {
        dInitODE2(0);
        g_ode_ready = true;
    }
    w.world = dWorldCreate();
    dWorldSetGravity(w.world, 0, -GRAVITY, 0);
    // Global ERP and CFM stay at the library's defaults; every contact sets its own.
    w.contacts = dJointGroupCreate(0);
}

void world_destroy(PhysicsWorld &w) {
    if (w.contacts) dJointGroupDestroy(w.contacts);
    if (w.world) dWorldDestroy(w.world);
    w.contacts = nullptr;
    w.world = nullptr;
}

void world_step(PhysicsWorld &w) {
    dWorldStep(w.world, STEP_SECONDS);
    dJointGroupEmpty(w.contacts);
}

void collision_pass(PhysicsWorld &w, BikeTable &t) {
    (void)w;
    int order[MAX_BIKES];
    float speed[MAX_BIKES];
    int n = 0;
    for (int s = 0; s < MAX_BIKES; s++) {
        BikeState *b = t.bikes[s];
        if (!b || t.replayed[s]) continue;
        b->bike_contact_this_step = false;
    }
    for (int s = 0; s < MAX_BIKES; s++) {
        BikeState *b = t.bikes[s];
        if (!b || t.replayed[s]) continue;
        bike_ground_contacts(*b);
        bike_track_objects(*b);
        // Fastest first; equal speeds keep slot order so a run repeats exactly.
        float v = bike_speed(*b);
        int i = n++;
        while (i > 0 && speed[i - 1] < v) {
            speed[i] = speed[i - 1];
            order[i] = order[i - 1];
            i--;
        }
        speed[i] = v;
        order[i] = s;
    }
    for (int i = 0; i < n; i++) {
        BikeState &a = *t.bikes[order[i]];
        const dReal *pa = dBodyGetPosition(a.body[BodyFrame]);
        for (int j = i + 1; j < n; j++) {
            BikeState &b = *t.bikes[order[j]];
            const dReal *pb = dBodyGetPosition(b.body[BodyFrame]);
            // Two bikes whose frames are further apart than both bikes'
            // reach cannot touch: skip the part-by-part test.
            double dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
            if (dx * dx + dy * dy + dz * dz > 12.0 * 12.0) continue;
            bike_bike_contacts(a, b, false);
        }
    }
}

void physics_tick(PhysicsWorld &w, BikeTable &t) {
    collision_pass(w, t);
    world_step(w);
    for (int s = 0; s < MAX_BIKES; s++)
        if (t.bikes[s]) bike_step(*t.bikes[s]);
    w.tick++;
}
