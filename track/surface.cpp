// Surface types: defaults, the two curves, blend codes, the tile map and
// roost emission. The tileinfo and texturelist readers are in
// track/tileinfo.cpp.
//
// [SECTION] defaults and curves
// [SECTION] blend codes
// [SECTION] tile map and lookup
// [SECTION] roost emission
#include "track/surface.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/log.h"
#include "files/toolkit.h"
#include "track/surface_internal.h"
#include "track/terrain.h"

// ---------------------------------------------------------------------------
// [SECTION] defaults and curves
// ---------------------------------------------------------------------------

// Copies a name, cut to fit (names longer than the field are rare and only
// lose their tail).
void surface_copy_name(char *dst, size_t size, const char *src)
{
    // Keeps one byte for the terminator: with a field of 8 bytes, a 12-character name copies its
    // first 7 bytes and puts 0 at dst[7].
    size_t len = strlen(src);
    len = len < size - 1 ? len : size - 1;
    memcpy(dst, src, len);
    dst[len] = 0;
}

// In ErosionParam order, so for example ErodeLower is 50 lbf and ErodeUpper 150 lbf.
static const float ERODE_DEFAULTS[ERODE_PARAMS] = {1.0f, 50.0f, 150.0f, 2.0f, 4.0f, 0.25f, 10.0f, 15.0f};

void roost_defaults(RoostParams &r)
{
    // Zeroing first leaves every field not set below at 0, such as texture_handle and the r, g, b
    // fade, and kind RoostNone keeps the slot unused until a reader fills it.
    memset(&r, 0, sizeof r);
    r.kind = RoostNone;
    surface_copy_name(r.texture, sizeof r.texture, "@roost.png");
    r.count = 10.0f;
    r.dig = 1.0f;
    r.slip_threshold = 4.0f;
    // roost_thrown narrows the spread from slow_angle to fast_angle as wheel spin rises from
    // slow_speed to fast_speed (0 to 64 rad/s here).
    r.slow_angle = 1.5707964f;
    r.fast_angle = 0.19634955f;
    r.slow_speed = 0.0f;
    r.fast_speed = 64.0f;
    r.size = 0.25f;
    r.grow = 4.0f;
    r.drag = 0.5f;
    r.vscale = 1.0f;
    r.randomize = 15.0f;
    r.color[0] = r.color[1] = r.color[2] = r.color[3] = 255;
    // Only alpha fades: from 255 at 2 per step, a particle is gone after about 128 steps.
    r.fade[3] = -2;
}

// Fills the unused curve entries: a speed of 0 ends each list, and a curve
// with no points still has one (speed 1).
void surface_fill_curves(SurfaceType &s, int friction_points, int roll_points)
{
    // Entries past the points read get speed 0, which is where surface_friction stops searching.
    for (int k = friction_points; k < SURFACE_CURVE_POINTS; k++) {
        s.friction[k][0] = 1.0f;
        s.friction[k][1] = 0.0f;
    }
    for (int k = roll_points; k < SURFACE_CURVE_POINTS; k++) {
        s.roll[k][0] = 5.0f;
        s.roll[k][1] = 15.0f;
        s.roll[k][2] = 0.0f;
    }
    // With no points, entry 0 gets speed 1 so it is not a terminator; friction is then 1 at every
    // slip speed, and rolling resistance is 5 + 10 * sink lbf at every speed.
    if (friction_points == 0)
        s.friction[0][1] = 1.0f;
    if (roll_points == 0)
        s.roll[0][2] = 1.0f;
}

void surface_defaults(SurfaceType &s)
{
    // The memset leaves texture as "" (no texture) and blend 0 until surface_blend_codes runs.
    memset(&s, 0, sizeof s);
    s.blend = 0;
    surface_fill_curves(s, 0, 0);
    for (int k = 0; k < MAX_ROOST_SLOTS; k++)
        roost_defaults(s.roost[k]);
    memcpy(s.erosion, ERODE_DEFAULTS, sizeof s.erosion);
}


float surface_friction(const SurfaceType &s, float slip_speed)
{
    // Squaring makes the sign of slip_speed irrelevant; the loop stops at the first point whose
    // squared speed exceeds s2, or at a speed-0 terminator.
    const float s2 = slip_speed * slip_speed;
    int i = 0;
    while (i < SURFACE_CURVE_POINTS && s.friction[i][1] != 0.0f && !(s.friction[i][1] * s.friction[i][1] > s2))
        i++;
    // Below the first point the curve is flat at the first friction.
    if (i == 0)
        return s.friction[0][0];
    // Past the last point the last friction is held.
    if (i == SURFACE_CURVE_POINTS || s.friction[i][1] == 0.0f)
        return s.friction[i - 1][0];
    const float a = s.friction[i - 1][1] * s.friction[i - 1][1];
    const float b = s.friction[i][1] * s.friction[i][1];
    // Example: points (0.9, 2) and (0.6, 4) at slip 3 give a = 4, b = 16, t = 5/12 and friction
    // 0.775.
    const float t = clamp01((s2 - a) / (b - a));
    return s.friction[i - 1][0] + t * (s.friction[i][0] - s.friction[i - 1][0]);
}

float surface_rolling_resistance(const SurfaceType &s, float speed, float sink)
{
    // The same search as surface_friction, but on plain speed, so a negative speed always falls
    // below the first point.
    int j = 0;
    while (j < SURFACE_CURVE_POINTS && s.roll[j][2] != 0.0f && !(s.roll[j][2] > speed))
        j++;
    float a, b;
    if (j == 0) {
        a = s.roll[0][0];
        b = s.roll[0][1];
    } else if (j == SURFACE_CURVE_POINTS || s.roll[j][2] == 0.0f) {
        a = s.roll[j - 1][0];
        b = s.roll[j - 1][1];
    } else {
        const float u = clamp01((speed - s.roll[j - 1][2]) / (s.roll[j][2] - s.roll[j - 1][2]));
        a = s.roll[j - 1][0] + u * (s.roll[j][0] - s.roll[j - 1][0]);
        b = s.roll[j - 1][1] + u * (s.roll[j][1] - s.roll[j - 1][1]);
    }
    // sink is not clamped here: 0 gives the no-sink value, 1 the full-sink value.
    return a + (b - a) * sink;
}

// ---------------------------------------------------------------------------
// [SECTION] blend codes
// ---------------------------------------------------------------------------

// The texture name without "@" and without any folder part.
static const char *blend_basename(const char *name)
{
    // For example "@tex/dirt-grass.png" becomes "dirt-grass.png".
    if (name[0] == '@')
        name++;
    const char *slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// First surface whose name is `part` (len bytes) followed by "." and anything.
static int blend_find(const SurfaceType *types, int count, const char *part, size_t len)
{
    for (int k = 0; k < count; k++) {
        const char *other = blend_basename(types[k].texture);
        const char *dot = strchr(other, '.');
        // Only the part before the first dot must match exactly, so "dirt" finds "dirt.png" but
        // not "dirt2.png" or "dirt-x.png".
        if (dot && (size_t)(dot - other) == len && !strncmp(other, part, len))
            return k;
    }
    return -1;
}

void surface_blend_codes(SurfaceType *types, int count)
{
    // Example: "dirt-grass-1010.png" with "dirt.png" at index 2 and "grass.png" at index 5 gets (2
    // << 16) | (5 << 8) | 10.
    for (int t = 0; t < count; t++) {
        const char *name = blend_basename(types[t].texture);
        const char *dash = strchr(name, '-');
        const int k = dash ? blend_find(types, count, name, (size_t)(dash - name)) : -1;
        // A name without a dash, or whose base is not a surface, blends with itself and has mask
        // 0.
        if (k < 0) {
            types[t].blend = (t << 16) | (t << 8);
            continue;
        }
        const char *after = dash + 1;
        // An "-alt" followed by a digit uses the base surface as both base and overlay.
        if (!strncmp(after, "alt", 3) && after[3] >= '0' && after[3] <= '9') {
            types[t].blend = (k << 16) | (k << 8);
            continue;
        }
        const char *dash2 = strchr(after, '-');
        const char *dot = strchr(after, '.');
        const char *overlay_end = dash2 ? dash2 : (dot ? dot : after + strlen(after));
        const int m = blend_find(types, count, after, (size_t)(overlay_end - after));
        if (m < 0) {
            // A known base with an unknown overlay gets -256.
            types[t].blend = -256;
            continue;
        }
        int mask = 0;
        if (dash2) {
            bool bits = true;
            // The mask counts only when all four characters after the second dash are 0 or 1;
            // otherwise it stays 0.
            for (int c = 1; c <= 4 && bits; c++)
                bits = dash2[c] == '0' || dash2[c] == '1';
            if (bits)
                for (int c = 1; c <= 4; c++)
                    mask = mask << 1 | (dash2[c] - '0');
        }
        types[t].blend = (k << 16) | (m << 8) | mask;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] tile map and lookup
// ---------------------------------------------------------------------------

void tilemap_apply(Terrain &t, const unsigned char *data, size_t size)
{
    const size_t total = (size_t)t.tiles * (size_t)t.tiles;
    // Example: with 3 surfaces a byte of 7 becomes 2; bytes past the end of data read as 0.
    const int last = t.surface_count > 0 ? t.surface_count - 1 : 0;
    for (size_t k = 0; k < total; k++) {
        const int v = k < size ? data[k] : 0;
        t.tilemap[k] = (unsigned char)(v > last ? last : v);
    }
}

static inline int tile_of(float f, int tiles)
{
    const float last = (float)(tiles - 1);
    // The negated test sends negative values and NaN to tile 0.
    if (!(f >= 0.0f))
        return 0;
    // Example: with 256 tiles, 300.7 gives 255 and 12.9 gives 12.
    return f > last ? tiles - 1 : (int)f;
}

int terrain_surface_index(const Terrain &t, float x, float z)
{
    if (!t.tilemap)
        return 0;
    // x = 10.5 with tile_size 4 gives column 2.
    const int col = tile_of(x / t.tile_size, t.tiles);
    const int row = tile_of(z / t.tile_size, t.tiles);
    return t.tilemap[row * t.tiles + col];
}

int terrain_tile_surface(const Terrain &t, int col, int row)
{
    if (!t.tilemap)
        return 0;
    return t.tilemap[clampi(row, 0, t.tiles - 1) * t.tiles + clampi(col, 0, t.tiles - 1)];
}

const SurfaceType &terrain_surface_at(const Terrain &t, float x, float z)
{
    if (!t.surfaces) {
        // Function-local static, zero-initialised once and shared by every caller.
        static SurfaceType fallback; // zeroed: no friction, no roost, never erodes
        return fallback;
    }
    return t.surfaces[terrain_surface_index(t, x, z)];
}

// ---------------------------------------------------------------------------
// [SECTION] roost emission
// ---------------------------------------------------------------------------

constexpr float ROOST_FRONT_SPREAD = 0.3926991f;  // rad, pi/8
constexpr float ROOST_REAR_SPREAD = 6.2831855f;   // rad, 2 pi
constexpr float ROOST_GRIP_SPREAD = 0.049087387f; // rad, pi/64: wheel rolling, not spinning

bool particle_queue_spawn(void *queue, const float position[3], const float velocity[3], const RoostParams &params)
{
    // The queue comes in as void* to match ParticleSpawnFn; only params is kept by pointer, so the
    // surface table must outlive the queued entries.
    ParticleQueue &q = *(ParticleQueue *)queue;
    if (q.count >= PARTICLE_QUEUE_SIZE)
        return false;
    QueuedParticle &p = q.items[q.count++];
    memcpy(p.position, position, sizeof p.position);
    memcpy(p.velocity, velocity, sizeof p.velocity);
    p.params = &params;
    return true;
}

// Uniform in [0, 1) from 24 bits, the same on every library.
static inline float roost_uniform(std::mt19937 &rng)
{
    // Of the 32 bits mt19937 gives, the top 24 fit a float exactly, so the result never rounds up
    // to 1.
    return (float)(rng() >> 8) * (1.0f / 16777216.0f);
}


// Adds the jitter, scales by the random factor and hands the particle over.
static int roost_spawn(RoostEmitter &e, const RoostParams &r, const float pos[3], const float vel[3],
                       std::mt19937 &rng)
{
    float v[3];
    // Jitter is uniform in plus or minus randomize / 2 per axis (7.5 ft/s at the default 15), and
    // the scale below applies to it too.
    for (int c = 0; c < 3; c++)
        v[c] = vel[c] + r.randomize * (roost_uniform(rng) - 0.5f);
    const float scale = roost_uniform(rng) * r.vscale;
    for (int c = 0; c < 3; c++) {
        v[c] *= scale;
        // A non-finite velocity or position returns 0 without calling spawn.
        if (!std::isfinite(v[c]) || !std::isfinite(pos[c]))
            return 0; // odd numbers in a roost line make no particle
    }
    // A refused particle (pool full) counts as 0.
    return e.spawn(e.user, pos, v, r) ? 1 : 0;
}

static int roost_splash(RoostEmitter &e, const RoostParams &r, const RoostContact &w, int n, std::mt19937 &rng)
{
    // Removing the normal part leaves the travel along the ground; len is that speed.
    const float vn = dot3(w.velocity, w.normal);
    float tv[3];
    for (int c = 0; c < 3; c++)
        tv[c] = w.velocity[c] - vn * w.normal[c];
    const float len = sqrtf(dot3(tv, tv));
    if (!(len > 0.0f))
        return 0; // no travel along the ground, no side to splash to
    float dir[3] = {tv[0] / len, tv[1] / len, tv[2] / len};
    float side[3];
    cross3(w.normal, dir, side);
    // normal and side are orthogonal unit vectors, so each of the two splash velocities, up and to
    // one side, has magnitude len.
    const float k_half = len * 0.70710677f;
    float vel[2][3];
    for (int c = 0; c < 3; c++) {
        vel[0][c] = (w.normal[c] + side[c]) * k_half;
        vel[1][c] = (w.normal[c] - side[c]) * k_half;
    }
    int spawned = 0;
    for (int k = 0; k < n; k++) {
        // The side alternates with k, and alternation flips each call: with n = 3, one step uses
        // sides 0, 1, 0 and the next 1, 0, 1.
        const int s = (int)(((unsigned)k ^ e.alternation) & 1u);
        // Particle k starts k / n of a step ahead along its velocity, so one step's particles do
        // not all start at one point.
        const float ahead = STEP_SECONDS_F * (float)k / (float)n;
        float pos[3];
        for (int c = 0; c < 3; c++)
            pos[c] = w.point[c] + vel[s][c] * ahead;
        spawned += roost_spawn(e, r, pos, vel[s], rng);
    }
    e.alternation++;
    return spawned;
}

static int roost_thrown(RoostEmitter &e, const RoostParams &r, const RoostContact &w, int n, float limit,
                        std::mt19937 &rng)
{
    const float slip2 = dot3(w.slip_velocity, w.slip_velocity);
    // The negated test also rejects a NaN slip speed.
    if (!(slip2 >= r.slip_threshold * r.slip_threshold))
        return 0;
    float spread = ROOST_GRIP_SPREAD;
    // A contact point moving against the body velocity means the wheel spins faster than it rolls;
    // otherwise the narrow grip spread applies.
    if (dot3(w.slip_velocity, w.velocity) < 0.0f) {
        // The wheel spins faster than it moves: the faster it spins, the
        // narrower the fan of dirt.
        const float w2 = dot3(w.angular_velocity, w.angular_velocity);
        const float lo = r.slow_speed * r.slow_speed, hi = r.fast_speed * r.fast_speed;
        // Equal speeds would divide by zero. Example with defaults: lo 0 and hi 4096, spin 32
        // rad/s gives w2 1024 and ex 0.25.
        const float ex = hi != lo ? clamp01((w2 - lo) / (hi - lo)) : (w2 >= lo ? 1.0f : 0.0f);
        spread = r.slow_angle + ex * (r.fast_angle - r.slow_angle);
        // limit is pi/8 for the front wheel and 2 pi for the rear.
        spread = spread > limit ? limit : spread;
    }
    // Turn the contact point about the axle in the sense the wheel spins, so
    // dirt leaves along the tread.
    const float sense = dot3(w.angular_velocity, w.axis) < 0.0f ? -1.0f : 1.0f;
    float arm[3];
    for (int c = 0; c < 3; c++)
        arm[c] = w.point[c] - w.center[c];
    float axa[3];
    cross3(w.axis, arm, axa);
    const float along = dot3(w.axis, arm);
    int spawned = 0;
    for (int k = 0; k < n; k++) {
        const float angle = sense * roost_uniform(rng) * spread;
        const float ca = cosf(angle), sa = sinf(angle);
        float rel[3], pos[3], vel[3], spin[3];
        for (int c = 0; c < 3; c++)
            rel[c] = arm[c] * ca + axa[c] * sa + w.axis[c] * along * (1.0f - ca);
        // The rotated point's velocity is the body velocity plus angular velocity cross its arm.
        cross3(w.angular_velocity, rel, spin);
        const float ahead = STEP_SECONDS_F * (float)k / (float)n;
        for (int c = 0; c < 3; c++) {
            vel[c] = w.velocity[c] + spin[c];
            pos[c] = w.center[c] + rel[c] + vel[c] * ahead;
        }
        spawned += roost_spawn(e, r, pos, vel, rng);
    }
    return spawned;
}

int roost_emit(RoostEmitter &e, const Terrain &t, const RoostContact &front, const RoostContact &rear, int density,
               std::mt19937 &rng)
{
    // Without a spawn function or surfaces nothing is thrown.
    if (density <= 0 || !e.spawn || !t.surfaces)
        return 0;
    // Example: density 250 gives a budget of 2 plus a 50% chance of 3.
    int budget = density / 100;
    if (roost_uniform(rng) < (float)(density % 100) / 100.0f)
        budget++;
    if (budget == 0)
        return 0;
    const RoostContact *wheels[2] = {&front, &rear};
    const float limits[2] = {ROOST_FRONT_SPREAD, ROOST_REAR_SPREAD};
    // budget caps each wheel's slot separately and is never reduced as particles spawn.
    int spawned = 0;
    for (int w = 0; w < 2; w++) {
        const RoostContact &c = *wheels[w];
        if (!(c.penetration > 0.0f))
            continue;
        const SurfaceType &s = terrain_surface_at(t, c.point[0], c.point[2]);
        // The surface is found from the contact's x and z; slots are read until the first
        // RoostNone.
        for (int slot = 0; slot < MAX_ROOST_SLOTS && s.roost[slot].kind != RoostNone; slot++) {
            const RoostParams &r = s.roost[slot];
            // Example: count 2.3 with budget 5 gives 2 particles, or 3 with a 30% chance.
            const float count = r.count > 0.0f ? (r.count < (float)budget ? r.count : (float)budget) : 0.0f;
            const float whole = floorf(count);
            int n = (int)whole;
            if (roost_uniform(rng) < count - whole)
                n++;
            n = n < budget ? n : budget;
            if (n <= 0)
                continue;
            // Every kind but RoostSplash is thrown off the wheel.
            spawned += r.kind == RoostSplash ? roost_splash(e, r, c, n, rng) : roost_thrown(e, r, c, n, limits[w], rng);
        }
    }
    return spawned;
}
