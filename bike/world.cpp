// The dynamics world and the physics of one tick: collisions, the world
// step, then each bike's own step.
#include "bike/world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "bike/contact.h"
#include "bike/step.h"

namespace {
bool g_ode_ready; // dInitODE2 has run
constexpr double PAIR_WINDOW_SLACK = 1.0; // ft added to the x window of the pair search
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
    if (w.watch.fn) w.watch.fn(w.watch.ctx, w);
    dWorldStep(w.world, STEP_SECONDS);
    dJointGroupEmpty(w.contacts);
    if (w.watch.stepped) w.watch.stepped(w.watch.ctx, w);
}

dJointID world_contact(PhysicsWorld &w, const dContact &c, dBodyID b1, dBodyID b2) {
    dJointID j = dJointCreateContact(w.world, w.contacts, &c);
    dJointAttach(j, b1, b2);
    if (w.watch.contact) w.watch.contact(w.watch.ctx, c, b1, b2);
    return j;
}

namespace {

// Inserts slot s into order[0..n) by frame speed, fastest first; equal
// speeds keep slot order so that a run repeats exactly.
void speed_insert(int *order, float *speed, int &n, int s, float v) {
    int i = n++;
    while (i > 0 && speed[i - 1] < v) {
        speed[i] = speed[i - 1];
        order[i] = order[i - 1];
        i--;
    }
    speed[i] = v;
    order[i] = s;
}

// How far from its frame any part of the bike can touch something: a
// thrown rider may be well away from the bike.
double bike_reach(const BikeState &b) {
    const dReal *f = dBodyGetPosition(b.body[BodyFrame]);
    double reach = 0;
    for (int k = 0; k < BIKE_BODIES; k++) {
        const dReal *p = dBodyGetPosition(b.body[k]);
        double r = b.shape[k].bounding_radius;
        if (k == BodyFrontWheel || k == BodyRearWheel) {
            const WheelContact &w = b.wheel[k == BodyFrontWheel ? 0 : 1];
            if (w.ring_radius + w.tube_radius > r) r = w.ring_radius + w.tube_radius;
        }
        double d = sqrt((p[0] - f[0]) * (p[0] - f[0]) + (p[1] - f[1]) * (p[1] - f[1]) + (p[2] - f[2]) * (p[2] - f[2]));
        if (d + r > reach) reach = d + r;
    }
    return reach;
}

void ground_and_objects(BikeState &b) {
    bike_ground_contacts(b);
    bike_track_objects(b);
}

} // namespace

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
        ground_and_objects(*b);
        speed_insert(order, speed, n, s, bike_speed(*b));
    }
    // Pairs: bikes further apart than their reaches cannot touch. Sorted
    // along x, each bike only looks at the bikes within its reach plus the
    // largest reach there, so bikes far apart cost nothing per pair; the
    // pairs that remain are taken in speed order, fastest first, as their
    // contacts must be made in the same order on every run.
    double reach[MAX_BIKES], max_reach = 0;
    int by_x[MAX_BIKES];          // ranks in speed order, sorted by frame x
    double xs[MAX_BIKES];         // frame x of by_x[k]
    const dReal *pos[MAX_BIKES];  // frame position by rank
    bool finite = true;
    for (int i = 0; i < n; i++) {
        reach[i] = bike_reach(*t.bikes[order[i]]);
        if (reach[i] > max_reach) max_reach = reach[i];
        pos[i] = dBodyGetPosition(t.bikes[order[i]]->body[BodyFrame]);
        by_x[i] = i;
        if (!std::isfinite(pos[i][0]) || !std::isfinite(reach[i])) finite = false;
    }
    // A broken bike (not finite) has no place along x: then every pair is
    // looked at, as the exact test cannot rule one out.
    if (finite) std::sort(by_x, by_x + n, [&](int a, int b) { return pos[a][0] < pos[b][0] || (pos[a][0] == pos[b][0] && a < b); });
    for (int k = 0; k < n; k++) xs[k] = pos[by_x[k]][0];
    // near[j] == i: rank j lies in rank i's window (ranks below i were
    // paired with it already). Walking the ranks upward takes the pairs in
    // speed order without sorting the window.
    int near[MAX_BIKES];
    for (int k = 0; k < n; k++) near[k] = -1;
    for (int i = 0; i < n; i++) {
        // The window is a little wider than needed; the exact test below
        // decides, so rounding at its edges changes nothing.
        double window = reach[i] + max_reach + PAIR_WINDOW_SLACK;
        int lo = 0, hi = n;
        if (finite) {
            lo = (int)(std::lower_bound(xs, xs + n, pos[i][0] - window) - xs);
            hi = (int)(std::upper_bound(xs, xs + n, pos[i][0] + window) - xs);
        }
        int last = i;
        for (int k = lo; k < hi; k++) {
            int j = by_x[k];
            if (j <= i) continue;
            near[j] = i;
            if (j > last) last = j;
        }
        BikeState &a = *t.bikes[order[i]];
        const dReal *pa = pos[i];
        for (int j = i + 1; j <= last; j++) {
            if (near[j] != i) continue;
            BikeState &b = *t.bikes[order[j]];
            const dReal *pb = pos[j];
            double dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
            double both = reach[i] + reach[j];
            if (dx * dx + dy * dy + dz * dz >= both * both) continue;
            // A robot riding back to its line after a fall or a stall
            // would catch in the pile it came from: bikes lying on each
            // other pin one another and neither can ride out. Other robots
            // pass through it; the local rider's bike never does.
            if ((a.riding_back || b.riding_back) && order[i] != t.local && order[j] != t.local) continue;
            bike_bike_contacts(a, b, false);
        }
    }
}

void collision_pass_online(PhysicsWorld &w, BikeTable &t, const bool eligible[MAX_BIKES], bool watching) {
    (void)w;
    if (t.local < 0 || t.local >= MAX_BIKES || !t.bikes[t.local]) return;
    BikeState &local = *t.bikes[t.local];
    int order[MAX_BIKES];
    float speed[MAX_BIKES];
    int n = 0;
    for (int s = 0; s < MAX_BIKES; s++) {
        if (!t.bikes[s]) continue;
        t.bikes[s]->bike_contact_this_step = false;
        if (s != t.local && eligible && eligible[s]) speed_insert(order, speed, n, s, bike_speed(*t.bikes[s]));
    }
    ground_and_objects(local);
    if (watching) return;
    for (int i = 0; i < n; i++) {
        BikeState &other = *t.bikes[order[i]];
        bike_bike_contacts(local, other, true);
        if (other.weight > 0) ground_and_objects(other);
    }
}

float replay_weight(double distance) {
    double d = floor(distance);
    double w = (10 - d) / 10;
    return (float)(w < 0 ? 0 : (w > 1 ? 1 : w));
}

void physics_tick(PhysicsWorld &w, BikeTable &t, Terrain *erode_ground, float erode) {
    collision_pass(w, t);
    world_step(w);
    if (erode_ground && erode > 0)
        for (int s = 0; s < MAX_BIKES; s++)
            if (t.bikes[s] && !t.replayed[s]) bike_erosion_step(*t.bikes[s], *erode_ground, erode);
    for (int s = 0; s < MAX_BIKES; s++)
        if (t.bikes[s]) bike_step(*t.bikes[s]);
    w.tick++;
}
