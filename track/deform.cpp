// Terrain deformation: erosion events, the brush that moves dirt, and the
// hand-over of changed rectangles to the renderer.
#include "track/deform.h"

#include <cmath>
#include <cstring>

#include "files/log.h"

// 0 below lo, 1 from hi, linear between; a step at hi when lo == hi.
static float ramp(float x, float lo, float hi)
{
    // A zero-width range would divide by zero, so it becomes a step: x at or above hi gives 1,
    // below gives 0.
    if (hi == lo)
        return x >= hi ? 1.0f : 0.0f;
    // For example ramp(3, 2, 4) gives t = 0.5, and ramp(5, 2, 4) gives t = 1.5, which is clamped
    // to 1.
    const float t = (x - lo) / (hi - lo);
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
}

void erosion_ring_clear(ErosionRing &r)
{
    r.head = 0;
    r.tail = 0;
}

int erosion_ring_pending(const ErosionRing &r)
{
    // Adding the size keeps the difference non-negative once head has wrapped: head 3 and tail
    // 1020 give (3 - 1020 + 1024) % 1024 = 7 pending.
    return (r.head - r.tail + EROSION_RING_SIZE) % EROSION_RING_SIZE;
}

bool erosion_record(ErosionRing &r, const Terrain &t, const ErosionWheel &w)
{
    // The negated test also rejects a NaN depth, which a plain depth <= 0 would let through.
    if (!(w.depth > 0.0f))
        return false;
    const float *p = terrain_surface_at(t, w.contact[0], w.contact[2]).erosion;
    const float speed = sqrtf(w.velocity[0] * w.velocity[0] + w.velocity[1] * w.velocity[1] +
                              w.velocity[2] * w.velocity[2]);
    // u fades the push in with wheel speed: 0 up to ErodeOffSpeed, the full force from
    // ErodeOnSpeed on.
    const float u = ramp(speed, p[ErodeOffSpeed], p[ErodeOnSpeed]);
    const float fx = u * w.force[0], fz = u * w.force[2];
    const float f2 = fx * fx + fz * fz;
    // Only the horizontal force counts; it must beat ErodeLower and also exceed 1/32 lbf, which
    // keeps the later division by the force away from zero. NaN fails both tests.
    if (!(f2 > p[ErodeLower] * p[ErodeLower]) || !(f2 > 1.0f / 1024.0f))
        return false;
    // One slot always stays empty so that head == tail means empty, so at most EROSION_RING_SIZE -
    // 1 events wait at once.
    const int next = (r.head + 1) % EROSION_RING_SIZE;
    if (next == r.tail)
        return false; // full: dropped until the rider moves on
    ErosionEvent &e = r.events[r.head];
    e.x = w.contact[0];
    e.z = w.contact[2];
    e.fx = fx;
    e.fz = fz;
    r.head = next;
    return true;
}

int erosion_apply(ErosionRing &r, Terrain &t, float frame_x, float frame_z, float erode)
{
    int taken = 0;
    while (taken < EROSION_EVENTS_PER_STEP && r.tail != r.head) {
        const ErosionEvent e = r.events[r.tail];
        const float dx = e.x - frame_x, dz = e.z - frame_z;
        // A break rather than a skip: events are applied strictly in order, so a near event also
        // holds back every newer one behind it.
        if (dx * dx + dz * dz < EROSION_CLEAR_DISTANCE * EROSION_CLEAR_DISTANCE)
            break; // still under the bike: wait until it has moved on
        r.tail = (r.tail + 1) % EROSION_RING_SIZE;
        taken++;
        const float *p = terrain_surface_at(t, e.x, e.z).erosion;
        const float force = sqrtf(e.fx * e.fx + e.fz * e.fz);
        // g is how far the dirt moves: it grows from 0 at ErodeLower force to ErodeDisplacement at
        // ErodeUpper.
        const float g = ramp(force, p[ErodeLower], p[ErodeUpper]) * p[ErodeDisplacement];
        // The target lies g ft from the contact, along the unit vector opposite the force.
        const float tx = e.x - e.fx / force * g, tz = e.z - e.fz / force * g;
        // Dirt is pushed back against the force, but not up a steep face.
        if (terrain_height(t, tx, tz) - terrain_height(t, e.x, e.z) <= g * p[ErodeMaxSlope]) {
            // With erode 100 and ErodeDepth 1 the amount is 100 / 2048, about 0.05 ft; the dig and
            // the fill use the same radius and amount.
            const float amount = erode * (1.0f / 2048.0f) * p[ErodeDepth];
            terrain_brush(t, e.x, e.z, p[ErodeRadius], -amount);
            terrain_brush(t, tx, tz, p[ErodeRadius], amount);
        }
    }
    return taken;
}

void erosion_step(ErosionRing &r, Terrain &t, const ErosionWheel &front, const ErosionWheel &rear, float frame_x,
                  float frame_z, float erode)
{
    if (erode <= 0)
        return;
    // The front wheel is recorded first, so when one slot is left it takes it and the rear event
    // is dropped.
    erosion_record(r, t, front);
    erosion_record(r, t, rear);
    erosion_apply(r, t, frame_x, frame_z, erode);
}

static void terrain_mark(Terrain &t, const TerrainRect &rect)
{
    // After an overflow every further mark is ignored until terrain_frame_update hands over the
    // whole grid and clears the flag.
    if (t.marks_overflow)
        return;
    // The table is full: all marks are dropped and the overflow flag stands for them all.
    if (t.mark_count == TERRAIN_MAX_MARKS) {
        log_printf("Too many changed terrain areas, refreshing all of it\n");
        t.marks_overflow = true;
        t.mark_count = 0;
        return;
    }
    t.marks[t.mark_count++] = rect;
}

void terrain_brush(Terrain &t, float x, float z, float radius, float amount)
{
    // A locked terrain or one without heights is neither changed nor marked.
    if (amount == 0.0f || t.locked || !t.heights)
        return;
    const float h = radius * t.inv_cell_size;
    const float cx = x * t.inv_cell_size, cz = z * t.inv_cell_size;
    // Non-finite values or a negative radius would turn into meaningless ints below, so nothing
    // happens.
    if (!std::isfinite(h) || !std::isfinite(cx) || !std::isfinite(cz) || !std::isfinite(amount) || h < 0.0f)
        return;
    // The n x n samples around the centre, n = 2 ceil(h); only those inside
    // the grid can change, so the loops run over that part alone.
    const double half = ceil((double)h);
    // For example h = 1.5 gives half = 2, and cx = 10.3 gives fi = 10, so columns 9 to 12 are
    // visited, four of them.
    const double fi = floor((double)cx), fj = floor((double)cz);
    const double last = (double)(t.samples - 1);
    const double i0 = fi - half + 1, i1 = fi + half, j0 = fj - half + 1, j1 = fj + half;
    // The square lies wholly outside the grid: nothing changes and nothing is marked.
    if (i1 < i0 || i1 < 0 || j1 < 0 || i0 > last || j0 > last)
        return;
    TerrainRect rect = {(int)(i0 < 0 ? 0 : i0), (int)(j0 < 0 ? 0 : j0), (int)(i1 > last ? last : i1),
                        (int)(j1 > last ? last : j1)};
    for (int j = rect.j0; j <= rect.j1; j++)
        for (int i = rect.i0; i <= rect.i1; i++) {
            const float di = (float)i - cx, dj = (float)j - cz;
            const float d = sqrtf(di * di + dj * dj);
            // Corners of the square beyond the radius are skipped, though the marked rectangle
            // still covers them.
            if (d > h)
                continue;
            // A zero radius leaves only a sample exactly at the centre, which gets the full
            // amount.
            const float u = h > 0.0f ? d / h : 0.0f;
            // A smooth falloff from 1 at the centre to 0 at the edge, with slope 0 at both ends; u
            // = 0.5 gives 0.5.
            const float w = 2.0f * u * u * u - 3.0f * u * u + 1.0f;
            float &sample = t.heights[j * t.samples + i];
            sample += amount * w;
            t.min_height = sample < t.min_height ? sample : t.min_height;
            t.max_height = sample > t.max_height ? sample : t.max_height;
            t.modified = true;
        }
    terrain_mark(t, rect);
    // Counts each brush that reached the grid, whether or not any sample fell inside the radius.
    t.change_count++;
}

int terrain_frame_update(Terrain &t, int work_limit)
{
    t.update_count = 0;
    // After an overflow the marks are gone, so the whole grid goes as one rectangle regardless of
    // work_limit.
    if (t.marks_overflow) {
        const TerrainRect all = {0, 0, t.samples - 1, t.samples - 1};
        t.updates[t.update_count++] = all;
        t.marks_overflow = false;
        t.mark_count = 0;
        return t.samples * t.samples;
    }
    if (work_limit <= 0 && t.mark_count > TERRAIN_MAX_UPDATES) {
        // Everything at once, more than the table holds: one piece.
        const TerrainRect all = {0, 0, t.samples - 1, t.samples - 1};
        t.updates[t.update_count++] = all;
        t.mark_count = 0;
        return t.samples * t.samples;
    }
    int work = 0;
    int taken = 0;
    // With work_limit <= 0 the marks fit the table at this point, so the loop takes them all.
    while (taken < t.mark_count && t.update_count < TERRAIN_MAX_UPDATES) {
        TerrainRect &m = t.marks[taken];
        const int width = m.i1 - m.i0 + 1, rows = m.j1 - m.j0 + 1;
        // For example a limit of 4000 with 3000 used and a mark 300 wide and 10 rows deep: fit =
        // 1000 / 300 = 3 rows go now and the mark keeps its last 7 rows.
        if (work_limit > 0 && work + width * rows > work_limit) {
            // Hand over the rows that fit (at least one, so work always
            // moves on) and leave the rest for the next frame.
            int fit = (work_limit - work) / width;
            // A first mark wider than the whole limit still hands over one row, so the work
            // returned can exceed the limit.
            if (fit == 0 && work == 0)
                fit = 1;
            if (fit > 0) {
                TerrainRect part = {m.i0, m.j0, m.i1, m.j0 + fit - 1};
                t.updates[t.update_count++] = part;
                work += width * fit;
                m.j0 += fit;
            }
            break;
        }
        t.updates[t.update_count++] = m;
        work += width * rows;
        taken++;
    }
    // Taken marks leave the front of the table; a partly handed-over mark stays first for the next
    // frame.
    memmove(t.marks, t.marks + taken, sizeof(TerrainRect) * (size_t)(t.mark_count - taken));
    t.mark_count -= taken;
    return work;
}
