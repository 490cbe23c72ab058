// Projection slopes, the particle pool, the billboard order and the flags.
#include "render/scene.h"

#include "files/toolkit.h"

#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// [projection]
// ---------------------------------------------------------------------------
void projection_slopes(int width, int height, float fov, float *hw, float *hh) {
    if (height <= 0) height = 1;
    if (width <= 0) width = 1;
    const float a = fov * PI_F / 360.0f;
    if ((float)width / (float)height > 4.0f / 3.0f) {
        *hh = 0.75f * std::tan(a);
        *hw = *hh * (float)width / (float)height;
    } else {
        *hw = std::tan(a);
        *hh = *hw * (float)height / (float)width;
    }
}

void sky_bottoms(const Terrain *ground, const float eye[3], float far_plane, float bottom[SKY_SIDES][SKY_COLUMNS + 1]) {
    for (int k = 0; k < SKY_SIDES; k++)
        for (int i = 0; i <= SKY_COLUMNS; i++) bottom[k][i] = -1.0f;
    const Terrain *t = ground;
    if (!t || !t->heights || t->extent <= 0) return;
    const float x = eye[0], z = eye[2], E = t->extent;
    if (!(x > 0 && z > 0 && x < E && z < E) || !(eye[1] >= terrain_height(*t, x, z) + SKY_GROUND_CLEARANCE)) return;
    const float drop = eye[1] - t->min_height;
    // How far the eye is from the square's edge going +x, -x, +z, -z.
    const float to_plus_x = E - x, to_minus_x = x, to_plus_z = E - z, to_minus_z = z;
    // Each face's way out (the face's centre) and its way across (left to
    // right seen from inside): distances to the edge both ways across.
    const float ahead[SKY_SIDES] = {to_minus_z, to_plus_x, to_plus_z, to_minus_x};
    const float right[SKY_SIDES] = {to_plus_x, to_plus_z, to_minus_x, to_minus_z};
    const float left[SKY_SIDES] = {to_minus_x, to_minus_z, to_plus_x, to_plus_z};
    // The ray through (a, y) of a face goes a across and 1 ahead for every
    // -y it drops: it meets the lowest ground after drop / -y such steps,
    // and leaves the square after the fewest steps to any edge it heads for.
    // Past half the far plane the ground may be clipped away.
    float column[SKY_SIDES][SKY_COLUMNS];
    for (int k = 0; k < SKY_SIDES; k++)
        for (int i = 0; i < SKY_COLUMNS; i++) {
            const float a0 = -1.0f + 2.0f * (float)i / SKY_COLUMNS, a1 = -1.0f + 2.0f * (float)(i + 1) / SKY_COLUMNS;
            float steps = std::fmin(ahead[k], far_plane * 0.5f);
            if (a1 > 0) steps = std::fmin(steps, right[k] / a1);
            if (a0 < 0) steps = std::fmin(steps, left[k] / -a0);
            column[k][i] = clampf(-drop / steps, -1.0f, 0.0f);
        }
    // A column edge takes the lower of the two columns beside it, so that
    // faces and columns meet on shared corners.
    for (int k = 0; k < SKY_SIDES; k++)
        for (int i = 0; i <= SKY_COLUMNS; i++) {
            const float l = i > 0 ? column[k][i - 1] : column[(k + SKY_SIDES - 1) % SKY_SIDES][SKY_COLUMNS - 1];
            const float r = i < SKY_COLUMNS ? column[k][i] : column[(k + 1) % SKY_SIDES][0];
            bottom[k][i] = std::fmin(l, r);
        }
}

// ---------------------------------------------------------------------------
// [particles]
// ---------------------------------------------------------------------------
void particles_reset(ParticlePool &p) {
    for (int i = 0; i < PARTICLE_POOL_SIZE; i++) p.items[i].next = i + 1 < PARTICLE_POOL_SIZE ? i + 1 : -1;
    p.free_list = 0;
    p.live = -1;
    p.live_count = 0;
}

bool particle_spawn(ParticlePool &p, const float position[3], const float velocity[3], const RoostParams &params,
                    int texture) {
    if (p.free_list < 0) return false;
    int i = p.free_list;
    Particle &q = p.items[i];
    p.free_list = q.next;
    q.next = p.live;
    p.live = i;
    p.live_count++;
    std::memcpy(q.position, position, sizeof q.position);
    std::memcpy(q.velocity, velocity, sizeof q.velocity);
    q.size = params.size;
    q.grow = params.grow;
    q.drag = params.drag;
    for (int k = 0; k < 4; k++) q.rgba[k] = params.color[k], q.fade[k] = params.fade[k];
    q.texture = texture;
    return true;
}

void particles_step(ParticlePool &p, const Terrain &t) {
    const float dt = STEP_SECONDS_F;
    int *link = &p.live;
    while (*link >= 0) {
        Particle &q = p.items[*link];
        for (int k = 0; k < 3; k++) q.position[k] += q.velocity[k] * dt;
        for (int k = 0; k < 3; k++) q.velocity[k] -= q.velocity[k] * (dt * q.drag);
        q.velocity[1] -= 32.0f * dt;
        q.size += dt * q.grow;
        for (int k = 0; k < 4; k++) q.rgba[k] = clampi(q.rgba[k] + q.fade[k], 0, 255);
        // Only a falling particle ends in the ground: dirt thrown up from
        // below the surface still flies.
        if (q.velocity[1] < 0 && terrain_height(t, q.position[0], q.position[2]) > q.position[1]) {
            int done = *link;
            *link = q.next;
            q.next = p.free_list;
            p.free_list = done;
            p.live_count--;
            continue;
        }
        link = &q.next;
    }
}

// ---------------------------------------------------------------------------
// [billboards]
// ---------------------------------------------------------------------------
uint32_t sprite_key(const float v[3], const float p[3], float extra) {
    double d = (double)(dot3(v, p) + extra) * 1024.0 + 16777216.0;
    return (uint32_t)(int64_t)std::floor(d);
}

int sprites_order(const SceneSprite *s, int count, uint32_t eye_key, int *order, int *scratch) {
    int n = 0;
    for (int i = 0; i < count; i++)
        if (s[i].texture && s[i].rgba[3] && s[i].key < eye_key) order[n++] = i;
    // Least significant byte first; each pass is stable.
    int *from = order, *to = scratch;
    for (int shift = 0; shift < 32; shift += 8) {
        int bucket[257] = {0};
        for (int i = 0; i < n; i++) bucket[((s[from[i]].key >> shift) & 255) + 1]++;
        for (int b = 0; b < 256; b++) bucket[b + 1] += bucket[b];
        for (int i = 0; i < n; i++) to[bucket[(s[from[i]].key >> shift) & 255]++] = from[i];
        int *t = from;
        from = to;
        to = t;
    }
    // Four passes: the result is back in `order`.
    return n;
}

namespace {

// The sprite's ends on the ground plane, relative to the eye (x, z).
void sprite_ends(const SceneSprite &s, const float eye[3], const float r[2], float left[2], float right[2]) {
    float hw = s.width * 0.5f;
    float px = s.position[0] - eye[0], pz = s.position[2] - eye[2];
    left[0] = px - r[0] * hw, left[1] = pz - r[1] * hw;
    right[0] = px + r[0] * hw, right[1] = pz + r[1] * hw;
}

float cross2(const float a[2], const float b[2]) { return a[0] * b[1] - a[1] * b[0]; }

}  // namespace

void sprites_regroup(const SceneSprite *s, int *order, int n, int lookahead, const float eye[3], const float v[3]) {
    if (lookahead <= 1) return;
    float r[2] = {v[2], -v[0]};
    float len = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    if (len < 1e-6f) return;
    r[0] /= len, r[1] /= len;
    for (int i = 0; i + 2 < n; i++) {
        unsigned tex = s[order[i]].texture;
        int found = -1;
        for (int j = i + 1; j < n && j < i + lookahead; j++)
            if (s[order[j]].texture == tex) {
                found = j;
                break;
            }
        if (found < i + 2) continue;
        float cl[2], cr[2];
        sprite_ends(s[order[found]], eye, r, cl, cr);
        bool overlap = false;
        for (int j = i + 1; j < found && !overlap; j++) {
            float bl[2], br[2];
            sprite_ends(s[order[j]], eye, r, bl, br);
            overlap = cross2(br, cl) < 0 && cross2(cr, bl) < 0;
        }
        if (overlap) continue;
        int moved = order[found];
        for (int j = found; j > i + 1; j--) order[j] = order[j - 1];
        order[i + 1] = moved;
    }
}

// ---------------------------------------------------------------------------
// [flaggers]
// ---------------------------------------------------------------------------
int start_flag(float t, float walk_time, float *walked) {
    const float s = 5.0f;
    float walk = walk_time > 0 ? (t - (s + 1)) / walk_time : (t >= s + 1 ? 1.0f : 0.0f);
    *walked = clamp01(walk);
    if (t < s + 0.1f) return 0;
    if (t < s + 0.4f) return 1;
    if (t < s + 1.0f) return 2;
    if (t >= s + 1.0f + walk_time) return 4;
    return 3;
}

int finish_flag(int leader_laps, int race_laps, int half_way_lap) {
    if (leader_laps >= race_laps) return 3;
    if (leader_laps + 1 == race_laps) return 2;
    if (leader_laps == half_way_lap) return 1;
    return 0;
}
