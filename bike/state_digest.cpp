// The digest of a table of bikes, for determinism checks: every value the
// next step depends on that a change of build or refactor could disturb.
#include "bike/world.h"

#include "files/digest.h"

void bike_table_digest(const BikeTable &t, unsigned char out[DIGEST_SIZE]) {
    Digest d;
    digest_init(d);
    for (int s = 0; s < MAX_BIKES; s++) {
        const BikeState *b = t.bikes[s];
        if (!b) continue;
        digest_update(d, &s, sizeof s);
        for (int i = 0; i < BIKE_BODIES; i++) {
            dBodyID body = b->body[i];
            if (!body) continue;
            digest_update(d, dBodyGetPosition(body), 3 * sizeof(dReal));
            digest_update(d, dBodyGetQuaternion(body), 4 * sizeof(dReal));
            digest_update(d, dBodyGetLinearVel(body), 3 * sizeof(dReal));
            digest_update(d, dBodyGetAngularVel(body), 3 * sizeof(dReal));
        }
        digest_update(d, &b->engine.omega, sizeof b->engine.omega);
        digest_update(d, &b->engine.reference, sizeof b->engine.reference);
        digest_update(d, &b->engine.gear, sizeof b->engine.gear);
    }
    digest_final(d, out);
}
