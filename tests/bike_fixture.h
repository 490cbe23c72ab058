// A small world for bike tests: ground built in code, the stock shapes
// parsed from memory, bikes placed as the race places them, and the energy
// and finiteness measures the physics tests state their figures with.
#pragma once
#include <cmath>
#include <cstring>
#include <functional>
#include "bike/contact.h"
#include "bike/setup.h"
#include "bike/step.h"
#include "bike/world.h"
#include "track/track.h"

struct BikeTestWorld {
    PhysicsWorld w;
    Track *track;     // allocated: the record is large
    BikeTable table;
    int bikes;
    BikeShape shapes[BIKE_BODIES];

    // Ground of 2^(n+1)+1 samples per side, cell_size ft apart, height from
    // f(x, z).
    BikeTestWorld(int n, float cell, const std::function<float(float, float)> &f) {
        world_create(w);
        track = new Track;
        memset(track, 0, sizeof *track);
        scenery_init(track->scenery);
        Terrain &t = track->terrain;
        terrain_create(t, n, cell, 0.0f);
        for (int j = 0; j < t.samples; j++)
            for (int i = 0; i < t.samples; i++) t.heights[j * t.samples + i] = f(i * cell, j * cell);
        terrain_update_range(t);
        w.terrain = &t;
        w.track = track;
        memset(&table, 0, sizeof table);
        table.local = MAX_BIKES;
        bikes = 0;
        // Body order frame, front wheel, rear wheel, upper fork, lower fork,
        // swingarm, rider; the stock list is in digest order.
        static const int stock_of_body[BIKE_BODIES] = {0, 4, 5, 1, 2, 3, 6};
        for (int k = 0; k < BIKE_BODIES; k++) {
            const char *text = stock_shape_text(stock_of_body[k]);
            bike_shape_parse(shapes[k], stock_shape_name(stock_of_body[k]), text, strlen(text));
        }
    }
    ~BikeTestWorld() {
        for (int s = 0; s < bikes; s++) bike_destroy(table.bikes[s]);
        world_destroy(w);
        scenery_free(track->scenery);
        terrain_free(track->terrain);
        delete track;
    }
    BikeState &add(float x, float z, float heading, float lift = 0, const char *id = "crf450(2013)") {
        const BikeShape *sp[BIKE_BODIES];
        for (int k = 0; k < BIKE_BODIES; k++) sp[k] = &shapes[k];
        BikeState *b = bike_build(w, bike_model_find(id), bikes, "1", sp);
        RiderSetup setup;
        setup_defaults(setup);
        setup_apply(setup, *b, 0.0, true);
        bike_place(*b, x, z, heading);
        if (lift != 0) bike_translate(*b, 0, lift, 0);
        table.bikes[bikes] = b;
        if (table.local == MAX_BIKES) table.local = bikes;
        bikes++;
        return *b;
    }
    void tick() { physics_tick(w, table); }
};

// Kinetic plus gravitational energy of the seven bodies (ft*lbf, y = 0 the datum).
inline double bike_energy(const BikeState &b) {
    double e = 0;
    for (int k = 0; k < BIKE_BODIES; k++) {
        dBodyID body = b.body[k];
        dMass m;
        dBodyGetMass(body, &m);
        const dReal *v = dBodyGetLinearVel(body), *w = dBodyGetAngularVel(body), *R = dBodyGetRotation(body);
        const dReal *p = dBodyGetPosition(body);
        double wb[3]; // angular velocity in the body's axes: R^T w
        for (int i = 0; i < 3; i++) wb[i] = R[0 * 4 + i] * w[0] + R[1 * 4 + i] * w[1] + R[2 * 4 + i] * w[2];
        double rot = 0;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) rot += wb[i] * m.I[i * 4 + j] * wb[j];
        e += 0.5 * m.mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) + 0.5 * rot + m.mass * GRAVITY * p[1];
    }
    return e;
}

inline double frame_distance(const BikeState &a, const BikeState &b) {
    const dReal *p = dBodyGetPosition(a.body[BodyFrame]), *q = dBodyGetPosition(b.body[BodyFrame]);
    return sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

inline void bike_set_velocity(BikeState &b, double vx, double vy, double vz) {
    for (int k = 0; k < BIKE_BODIES; k++) dBodySetLinearVel(b.body[k], vx, vy, vz);
}
