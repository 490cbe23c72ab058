// The riding-line store: slots, learning, eviction, thinning, rating and
// the plans. The lines files are read and written in ai/lines_file.cpp.
//
// Sections:
//   [store]   slots and ids
//   [learn]   expected times, eviction, offers, crossings, thinning, rating
//   [plans]   turn centres, joins, costs, the lap estimate
#include "ai/lines.h"

#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/files.h"
#include "files/log.h"
#include "track/textscan.h"
#include "track/track.h"
#include "files/toolkit.h"

namespace {
int g_next_id = 0; // ids handed out this run; the first line gets 1

// Marks a slot empty and zeroes its statistics and id; points and capacity are left untouched, so
// each caller decides whether the allocation survives (init zeroes them first, line_remove
// restores them).
void line_empty(RidingLine &l) {
    l.count = 0;
    l.own_a = l.own_b = LINE_TIME_NONE;
    l.runs = 0;
    l.best_a = l.best_b = LINE_TIME_NONE;
    l.sum_a = l.sum_b = 0;
    l.failures = 0;
    l.last_picked = LINE_PICKED_NEVER;
    l.id = 0;
}

// Distance in the x-z plane only; c[1] and p.y are ignored, so height differences do not count.
float horizontal_distance(const float c[3], const LinePoint &p) {
    float dx = p.x - c[0], dz = p.z - c[2];
    return sqrtf(dx * dx + dz * dz);
}
} // namespace

// ---------------------------------------------------------------------------
// [store]
// ---------------------------------------------------------------------------
void lines_store_init(LineStore &s, int c1, int c2) {
    // Freeing first makes a repeated init release the old slots; with a non-positive count the
    // store stays zeroed, with no stretches and null slots and plans.
    lines_store_free(s);
    if (c1 <= 0 || c2 <= 0) return;
    s.c1 = c1;
    s.c2 = c2;
    s.stretches = c1 + c2;
    // For example c1 = 2 and c2 = 3 give 5 stretches and 225 slots.
    size_t n = (size_t)s.stretches * LINES_PER_STRETCH;
    s.slots = (RidingLine *)mem_alloc(n * sizeof(RidingLine));
    // The memset leaves every points pointer null and capacity 0, which line_set_points needs so
    // that its first use allocates rather than freeing an uninitialised pointer.
    memset(s.slots, 0, n * sizeof(RidingLine));
    for (size_t i = 0; i < n; i++) line_empty(s.slots[i]);
    s.plans = (int *)mem_alloc((size_t)LINE_LEVELS * s.stretches * sizeof(int));
    memset(s.plans, 0, (size_t)LINE_LEVELS * s.stretches * sizeof(int));
}

void lines_store_free(LineStore &s) {
    if (s.slots)
        for (int i = 0; i < s.stretches * LINES_PER_STRETCH; i++) free(s.slots[i].points);
    free(s.slots);
    free(s.plans);
    // debug_level is kept across the memset so a store initialised again for another track keeps
    // its logging level.
    int debug = s.debug_level;
    memset(&s, 0, sizeof s);
    s.debug_level = debug;
}

// Point allocations stay with their slots, because line_empty does not free them, and later offers
// reuse them; the lap estimates are reset with the plans.
void lines_store_clear(LineStore &s) {
    for (int i = 0; i < s.stretches * LINES_PER_STRETCH; i++) line_empty(s.slots[i]);
    if (s.plans) memset(s.plans, 0, (size_t)LINE_LEVELS * s.stretches * sizeof(int));
    s.first_lap_s = s.normal_lap_s = 0;
}

// No range check here: callers keep stretch within 0..stretches-1 and k within
// 0..LINES_PER_STRETCH-1.
RidingLine &lines_slot(LineStore &s, int stretch, int k) { return s.slots[stretch * LINES_PER_STRETCH + k]; }
const RidingLine &lines_slot(const LineStore &s, int stretch, int k) {
    return s.slots[stretch * LINES_PER_STRETCH + k];
}

int lines_stretch_of(const LineStore &s, int k) {
    if (s.stretches <= 0 || k < 0) return -1;
    // With c1 = 2 and c2 = 3, passings 0 and 1 give stretches 0 and 1, passing 2 gives stretch 2,
    // passing 5 gives 2 again and passing 6 gives 3.
    if (k < s.c1) return k;
    return s.c1 + (k - s.c1) % s.c2;
}

RidingLine *lines_find(LineStore &s, int id, int *stretch) {
    // Empty slots carry id 0, so refusing id <= 0 keeps an empty slot from matching; the scan is
    // linear over all slots.
    if (id <= 0) return nullptr;
    for (int i = 0; i < s.stretches * LINES_PER_STRETCH; i++)
        if (s.slots[i].count > 0 && s.slots[i].id == id) {
            if (stretch) *stretch = i / LINES_PER_STRETCH;
            return &s.slots[i];
        }
    return nullptr;
}

int lines_count(const LineStore &s, int stretch) {
    int n = 0;
    for (int k = 0; k < LINES_PER_STRETCH; k++) n += lines_slot(s, stretch, k).count > 0;
    return n;
}

// Pre-increment makes the first id 1, leaving 0 to mean an empty slot or no plan.
int lines_new_id() { return ++g_next_id; }

void lines_reset_picks(LineStore &s) {
    for (int i = 0; i < s.stretches * LINES_PER_STRETCH; i++) s.slots[i].last_picked = LINE_PICKED_NEVER;
}

void line_set_points(RidingLine &l, const LinePoint *p, int n) {
    // Storage only grows; the old points are freed, not copied, since they are overwritten at
    // once. A count of 0 empties the slot but keeps its allocation.
    if (n > l.capacity) {
        free(l.points);
        l.points = (LinePoint *)mem_alloc((size_t)n * sizeof(LinePoint));
        l.capacity = n;
    }
    if (n > 0) memcpy(l.points, p, (size_t)n * sizeof(LinePoint));
    l.count = n;
}

// ---------------------------------------------------------------------------
// [learn]
// ---------------------------------------------------------------------------
int line_expected_ticks(const RidingLine &l) {
    // An untested line is expected at 5/4 of its own B, plus five seconds once it has failed. A
    // tested one is its mean B plus five seconds scaled by its failure share: runs 3, sum_b 3840
    // and failures 1 give 1280 + 640 * 1 / 4 = 1440 ticks.
    long long e;
    if (l.runs == 0) e = (long long)l.own_b * 5 / 4 + (l.failures > 0 ? 5 * LINE_SECONDS : 0);
    else e = (long long)l.sum_b / l.runs + (long long)5 * LINE_SECONDS * l.failures / (l.runs + l.failures);
    return (int)clampll(e, 0, 0x7fffffff);
}

int lines_evict_victim(const LineStore &s, int stretch) {
    long long cost[LINES_PER_STRETCH];
    int reliable = 0, lines = 0;
    for (int k = 0; k < LINES_PER_STRETCH; k++) {
        const RidingLine &l = lines_slot(s, stretch, k);
        // Empty slots keep cost -1 so the choosing loop below skips them.
        cost[k] = -1;
        if (l.count <= 0) continue;
        lines++;
        reliable += l.failures < l.runs;
        cost[k] = line_expected_ticks(l);
        bool alone = true;
        for (int j = 0; j < LINES_PER_STRETCH && alone; j++) {
            const RidingLine &o = lines_slot(s, stretch, j);
            if (j == k || o.count <= 0) continue;
            float dx = o.points[0].x - l.points[0].x, dy = o.points[0].y - l.points[0].y,
                  dz = o.points[0].z - l.points[0].z;
            // True when the two starts are more than 2 ft apart in three dimensions; the inner
            // loop stops at the first close neighbour.
            alone = dx * dx + dy * dy + dz * dz > 4.0f;
        }
        // A line that starts where no other line starts is worth keeping:
        // robots coming from odd places need somewhere to go.
        if (alone) cost[k] = cost[k] * 3 / 4;
    }
    if (lines == 0) return -1;
    // Protection holds while fewer than LINE_RELIABLE_KEEP lines have more runs than failures and
    // at least one line does not: with 10 lines, 4 of them reliable, only the other 6 can be
    // chosen. Since reliable < lines, some line is left to choose.
    bool protect = reliable < LINE_RELIABLE_KEEP && reliable < lines;
    int victim = -1;
    for (int k = 0; k < LINES_PER_STRETCH; k++) {
        const RidingLine &l = lines_slot(s, stretch, k);
        if (cost[k] < 0 || (protect && l.failures < l.runs)) continue;
        // The highest cost wins; the strict comparison keeps the lowest slot on a tie.
        if (victim < 0 || cost[k] > cost[victim]) victim = k;
    }
    return victim;
}

static bool lines_same(const RidingLine &l, const LinePoint *p, int n) {
    // Lines match only with equal point counts and every point within 1/16 ft (squared 1/256) and
    // 1/16 ft/s of speed; lean is not compared.
    if (l.count != n) return false;
    for (int i = 0; i < n; i++) {
        const LinePoint &a = l.points[i], &b = p[i];
        float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        if (fabsf(a.speed - b.speed) > 1.0f / 16 || dx * dx + dy * dy + dz * dz > 1.0f / 256) return false;
    }
    return true;
}

LineOffer lines_offer(LineStore &s, int stretch, const LinePoint *p, int n, int a, int b, bool spoiled,
                      int *slot_out) {
    if (slot_out) *slot_out = -1;
    // An out-of-range stretch is refused without a log message.
    if (stretch < 0 || stretch >= s.stretches) return OfferCanceled;
    if (n <= 0 || spoiled) {
        if (s.debug_level >= 1) log_printf("auto pilot: %d canceled\n", stretch);
        return OfferCanceled;
    }
    int slot = -1;
    // Every slot is checked for a duplicate before the first empty one is taken, so a copy is
    // refused even when there is room.
    for (int k = 0; k < LINES_PER_STRETCH; k++) {
        const RidingLine &l = lines_slot(s, stretch, k);
        if (l.count > 0 && lines_same(l, p, n)) {
            if (s.debug_level >= 1) log_printf("auto pilot: %d rejected (duplicate)\n", stretch);
            return OfferDuplicate;
        }
        if (l.count <= 0 && slot < 0) slot = k;
    }
    if (slot < 0) slot = lines_evict_victim(s, stretch);
    if (slot < 0) return OfferCanceled;
    RidingLine &l = lines_slot(s, stretch, slot);
    // The new B must be at most 4/5 of the slot's expected time: against 1000 ticks, B = 800
    // passes (1000 is not below 1000) and B = 850 fails (1062). An empty slot has own_b
    // LINE_TIME_NONE, so its expected 1250000 admits any B up to LINE_TIME_NONE.
    if ((long long)line_expected_ticks(l) < (long long)b * 5 / 4) {
        if (s.debug_level >= 1) log_printf("auto pilot: %d rejected (too slow)\n", stretch);
        return OfferTooSlow;
    }
    // Logged before the overwrite so the replaced line's statistics show; the message also appears
    // when the slot was empty.
    if (s.debug_level >= 1) {
        double avg_a = l.runs ? (double)l.sum_a / l.runs / LINE_SECONDS : 0;
        double avg_b = l.runs ? (double)l.sum_b / l.runs / LINE_SECONDS : 0;
        log_printf("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", stretch,
                   (double)l.own_a / LINE_SECONDS, (double)l.own_b / LINE_SECONDS, l.runs, l.failures, avg_a, avg_b,
                   (double)a / LINE_SECONDS, (double)b / LINE_SECONDS);
    }
    line_set_points(l, p, n);
    l.own_a = a;
    l.own_b = b;
    l.runs = 0;
    l.best_a = l.best_b = LINE_TIME_NONE;
    l.sum_a = l.sum_b = 0;
    l.failures = 0;
    l.last_picked = LINE_PICKED_NEVER;
    // A fresh id means earlier references to the replaced line no longer find it, so lines_rate
    // and lines_fail with the old id do nothing.
    l.id = lines_new_id();
    if (slot_out) *slot_out = slot;
    return OfferAccepted;
}

namespace {
// Side of point (px, pz) relative to the line through a and b: the sign of
// the cross product.
float side_of(const LinePoint &a, const LinePoint &b, float px, float pz) {
    // Positive on one side, negative on the other, zero on the line itself.
    return (b.x - a.x) * (pz - a.z) - (b.z - a.z) * (px - a.x);
}

bool segments_cross(const LinePoint &a0, const LinePoint &a1, const LinePoint &b0, const LinePoint &b1) {
    float s0 = side_of(a0, a1, b0.x, b0.z), s1 = side_of(a0, a1, b1.x, b1.z);
    // Strict signs: segments that only touch or lie along each other do not count as crossing.
    if (!((s0 < 0 && s1 > 0) || (s0 > 0 && s1 < 0))) return false;
    float t0 = side_of(b0, b1, a0.x, a0.z), t1 = side_of(b0, b1, a1.x, a1.z);
    return (t0 < 0 && t1 > 0) || (t0 > 0 && t1 < 0);
}

// Average B of a tested line, own B of an untested one (ticks).
long long thin_time(const RidingLine &l) { return l.runs > 0 ? (long long)l.sum_b / l.runs : l.own_b; }

// Keeps the point allocation in the slot so the next line stored there can reuse it.
void line_remove(RidingLine &l) {
    int cap = l.capacity;
    LinePoint *p = l.points;
    line_empty(l);
    l.points = p;
    l.capacity = cap;
}
} // namespace

bool lines_cross(const RidingLine &a, const RidingLine &b) {
    // Lines with fewer than two points have no segments and never cross; the work grows with
    // a.count times b.count.
    for (int i = 0; i + 1 < a.count; i++) {
        // Quick reject on the segment's box against the whole of b would
        // need b's box; lines are short, so test every pair.
        for (int j = 0; j + 1 < b.count; j++)
            if (segments_cross(a.points[i], a.points[i + 1], b.points[j], b.points[j + 1])) return true;
    }
    return false;
}

void lines_thin(LineStore &s) {
    // Only first-lap stretches are thinned; normal-lap stretches are not visited.
    for (int st = 0; st < s.c1 && st < s.stretches; st++) {
        if (lines_count(s, st) < LINE_THIN_LIMIT) continue;
        // Crossings are computed once; removed lines drop out through the count check below, since
        // nothing is added while thinning.
        bool cross[LINES_PER_STRETCH][LINES_PER_STRETCH];
        for (int i = 0; i < LINES_PER_STRETCH; i++) {
            cross[i][i] = false;
            for (int j = i + 1; j < LINES_PER_STRETCH; j++) {
                const RidingLine &a = lines_slot(s, st, i), &b = lines_slot(s, st, j);
                cross[i][j] = cross[j][i] = a.count > 0 && b.count > 0 && lines_cross(a, b);
            }
        }
        // Each round removes the line crossing the most others (ties: the slower by thin_time,
        // then the lower slot) and then the eviction victim, so 45 lines drop to 43 and 44 to 42.
        while (lines_count(s, st) >= LINE_THIN_LIMIT) {
            int worst = -1, worst_n = -1;
            for (int i = 0; i < LINES_PER_STRETCH; i++) {
                const RidingLine &l = lines_slot(s, st, i);
                if (l.count <= 0) continue;
                int n = 0;
                for (int j = 0; j < LINES_PER_STRETCH; j++) n += cross[i][j] && lines_slot(s, st, j).count > 0;
                // For the first candidate worst_n is -1, so n > worst_n holds and slot -1 is never
                // read.
                if (n > worst_n || (n == worst_n && thin_time(l) > thin_time(lines_slot(s, st, worst)))) {
                    worst = i;
                    worst_n = n;
                }
            }
            if (worst < 0) break;
            line_remove(lines_slot(s, st, worst));
            int victim = lines_evict_victim(s, st);
            if (victim >= 0) line_remove(lines_slot(s, st, victim));
        }
    }
}

void lines_rate(LineStore &s, int id, int a, int b) {
    RidingLine *l = lines_find(s, id, nullptr);
    // Unknown ids and non-positive times are ignored; best times start at LINE_TIME_NONE, so the
    // first run sets them.
    if (!l || a <= 0 || b <= 0) return;
    // runs stays at LINE_COUNT_CAP once reached, while the sums saturate at LINE_SUM_CAP through
    // the clamp.
    if (l->runs < LINE_COUNT_CAP) l->runs++;
    if (a < l->best_a) l->best_a = a;
    if (b < l->best_b) l->best_b = b;
    l->sum_a = (int)clampll((long long)l->sum_a + a, 0, LINE_SUM_CAP);
    l->sum_b = (int)clampll((long long)l->sum_b + b, 0, LINE_SUM_CAP);
}

void lines_fail(LineStore &s, int id) {
    RidingLine *l = lines_find(s, id, nullptr);
    // Unknown ids are ignored and the count saturates at LINE_COUNT_CAP.
    if (l && l->failures < LINE_COUNT_CAP) l->failures++;
}

// ---------------------------------------------------------------------------
// [plans]
// ---------------------------------------------------------------------------
void lines_turn_centre(const LinePoint &p1, const LinePoint &p2, const LinePoint &p3, float out[3]) {
    // h is half of p2 to p3, n is p1 to p2 turned a quarter, m the midpoint of p1 and p2, so m + t
    // n runs along the perpendicular bisector of p1 p2.
    float hx = (p3.x - p2.x) / 2, hz = (p3.z - p2.z) / 2;
    float nx = p2.z - p1.z, nz = -(p2.x - p1.x);
    float mx = (p1.x + p2.x) / 2, mz = (p1.z + p2.z) / 2;
    float nh = nx * hx + nz * hz;
    out[1] = p1.y;
    // n·h near zero means p2 to p3 runs parallel to p1 to p2; the centre is pushed a million
    // normals out, giving a huge radius.
    if (fabsf(nh) <= 1e-6f) {
        out[0] = mx + 1000000.0f * nx;
        out[2] = mz + 1000000.0f * nz;
        return;
    }
    // The centre lies on m + t n and as far from p2 as from p3.
    float m2x = (p2.x + p3.x) / 2, m2z = (p2.z + p3.z) / 2;
    // Solving (m + t n - m2)·h = 0 also puts the centre on the bisector of p2 p3. Example: p1
    // (0,0), p2 (10,10), p3 (20,0) give h (5,-5), n (10,-10), m (5,5), nh 100, m2 (15,5), t 0.5
    // and centre (10,0), 10 from all three.
    float t = ((m2x - mx) * hx + (m2z - mz) * hz) / nh;
    out[0] = mx + t * nx;
    out[2] = mz + t * nz;
}

bool lines_join(const RidingLine &prev, const RidingLine &next) {
    if (prev.count < 3 || next.count < 2) return false;
    // e points at the last three points of prev, and r is the radius of the turn prev ends on.
    const LinePoint *e = prev.points + prev.count - 3;
    float o[3];
    lines_turn_centre(e[0], e[1], e[2], o);
    float r = horizontal_distance(o, e[2]);
    // Speeds are compared as magnitudes because they are negative while airborne; ending more than
    // 15 ft/s faster than next starts refuses the join.
    if (fabsf(e[2].speed) > fabsf(next.points[0].speed) + 15) return false;
    float d0 = horizontal_distance(o, next.points[0]), d1 = horizontal_distance(o, next.points[1]);
    float lo = r - 2.5f > 0 ? r - 2.5f : 0;
    // next must start within 2.5 of the radius (r = 10 allows 7.5 to 12.5) and its second point
    // within 2 of the first's distance, so it follows the circle instead of cutting across.
    return d0 >= lo && d0 <= r + 2.5f && fabsf(d1 - d0) <= 2;
}

// Bits needed for v: 0 gives 0, 5 gives 3.
static int bit_length(long long v) {
    int n = 0;
    while (v > 0) {
        n++;
        v >>= 1;
    }
    return n;
}

int line_cost(const RidingLine &l, int level) {
    if (level >= LINE_LEVEL_EXPLORE) {
        // More than 5 tries with failures above four times the runs make the line nearly
        // unpickable for the tester.
        if (l.runs + l.failures > 5 && (long long)l.runs * 4 < l.failures) return 100000;
        long long x = (long long)l.runs + 4LL * l.failures;
        // Failures weigh four times. An untried line costs 0; x = 1 gives 5000 and x = 5 gives
        // 7000, so any tried line costs at least 5000 more, rising with the logarithm of the
        // tries.
        return 1000 * (bit_length(x) + (x != 0 ? 4 : 0));
    }
    int min_runs = level == 2 ? 1 : 5;
    // The expert level accepts a line after 1 run, the others after 5; lines below that cost
    // LINE_TIME_NONE, which still lets them into a chain.
    if (l.runs < min_runs) return LINE_TIME_NONE;
    double fail = (double)l.failures / (l.runs + l.failures);
    if (fail > 1) fail = 1;
    double weight = level == 0 ? 1.0 : (level == 1 ? 8.0 / 7.0 : 4.0);
    // Mean A plus five seconds times failure share times the level weight: sum_a 12800 over 10
    // runs with 2 failures gives 1280 + 640 * 2 / 12 * w, about 1387 for novice and 1707 for
    // expert.
    double c = (double)l.sum_a / l.runs + 5.0 * LINE_SECONDS * fail * weight;
    return (int)clampll(llround(c), 0, LINE_TIME_NONE);
}

namespace {
// Far above any sum of line costs, each of which is at most LINE_TIME_NONE.
constexpr long long PLAN_INF = 1LL << 60;

// Cheapest chain over stretches first..last (inclusive); start restricts
// the first stretch to one slot (-1: any) and close (>= 0) requires the
// last line to join that slot of stretch `first`. Writes the chosen slots
// into pick[first..last]; returns the total or PLAN_INF.
long long plan_chain(const LineStore &s, int level, int first, int last, int start, int close, int *pick,
                     long long *dp, int *from) {
    // dp[i][k] is the cheapest chain over stretches first..first+i ending in slot k and from[i][k]
    // its previous slot; dp and from need n * LINES_PER_STRETCH entries and pick at least last +
    // 1.
    int n = last - first + 1;
    for (int i = 0; i < n * LINES_PER_STRETCH; i++) dp[i] = PLAN_INF, from[i] = -1;
    for (int k = 0; k < LINES_PER_STRETCH; k++) {
        const RidingLine &l = lines_slot(s, first, k);
        if (l.count <= 0 || (start >= 0 && k != start)) continue;
        dp[k] = line_cost(l, level);
    }
    for (int i = 1; i < n; i++)
        for (int k = 0; k < LINES_PER_STRETCH; k++) {
            const RidingLine &l = lines_slot(s, first + i, k);
            if (l.count <= 0) continue;
            long long c = line_cost(l, level);
            for (int j = 0; j < LINES_PER_STRETCH; j++) {
                long long d = dp[(i - 1) * LINES_PER_STRETCH + j];
                // A step is allowed only from a reached predecessor whose line joins this one.
                if (d >= PLAN_INF || !lines_join(lines_slot(s, first + i - 1, j), l)) continue;
                // The strict comparison keeps the lowest predecessor slot on ties.
                if (d + c < dp[i * LINES_PER_STRETCH + k]) {
                    dp[i * LINES_PER_STRETCH + k] = d + c;
                    from[i * LINES_PER_STRETCH + k] = j;
                }
            }
        }
    int best = -1;
    for (int k = 0; k < LINES_PER_STRETCH; k++) {
        long long d = dp[(n - 1) * LINES_PER_STRETCH + k];
        if (d >= PLAN_INF) continue;
        // With close set, the last line must also join the start line, closing the loop.
        if (close >= 0 && !lines_join(lines_slot(s, last, k), lines_slot(s, first, close))) continue;
        if (best < 0 || d < dp[(n - 1) * LINES_PER_STRETCH + best]) best = k;
    }
    if (best < 0) return PLAN_INF;
    long long total = dp[(n - 1) * LINES_PER_STRETCH + best];
    // Backtracking runs from the last stretch to the first; the start's from is -1 and is read
    // only after its pick is written.
    for (int i = n - 1; i >= 0; i--) {
        pick[first + i] = best;
        best = from[i * LINES_PER_STRETCH + best];
    }
    return total;
}
} // namespace

void lines_plan(LineStore &s) {
    if (s.stretches <= 0) return;
    // Plans are cleared so stretches without an eligible line stay 0.
    memset(s.plans, 0, (size_t)LINE_LEVELS * s.stretches * sizeof(int));
    // Scratch buffers are sized for the whole track so either chain fits, and they are shared by
    // every call.
    long long *dp = (long long *)mem_alloc((size_t)s.stretches * LINES_PER_STRETCH * sizeof(long long));
    int *from = (int *)mem_alloc((size_t)s.stretches * LINES_PER_STRETCH * sizeof(int));
    int *pick = (int *)mem_alloc((size_t)s.stretches * sizeof(int));
    int *best = (int *)mem_alloc((size_t)s.stretches * sizeof(int));
    for (int level = 0; level < LINE_LEVELS; level++) {
        int *plan = s.plans + level * s.stretches;
        // The first-lap picks are read from pick straight away; the normal-lap tries below write
        // pick only from c1 on, so they do not disturb them.
        long long first = plan_chain(s, level, 0, s.c1 - 1, -1, -1, pick, dp, from);
        if (first < PLAN_INF)
            for (int st = 0; st < s.c1; st++) {
                const RidingLine &l = lines_slot(s, st, pick[st]);
                // Lines with fewer than 5 runs may be chained but are left out of the plan.
                if (l.runs >= 5) plan[st] = l.id;
            }
        // The normal lap is a loop: try each line of its first stretch as
        // the start and require the chain to come back round onto it.
        long long normal = PLAN_INF;
        for (int k = 0; k < LINES_PER_STRETCH; k++) {
            if (lines_slot(s, s.c1, k).count <= 0) continue;
            // Each try starts on and must close back onto slot k; the cheapest try's picks are
            // saved in best because the next try overwrites pick.
            long long t = plan_chain(s, level, s.c1, s.stretches - 1, k, k, pick, dp, from);
            if (t < normal) {
                normal = t;
                memcpy(best + s.c1, pick + s.c1, (size_t)s.c2 * sizeof(int));
            }
        }
        if (normal < PLAN_INF)
            for (int st = s.c1; st < s.stretches; st++) {
                const RidingLine &l = lines_slot(s, st, best[st]);
                if (l.runs >= 5) plan[st] = l.id;
            }
        // A chain through untested lines has no estimate.
        double fs = first < LINE_TIME_NONE ? (double)first / LINE_SECONDS : 0;
        double ns = normal < LINE_TIME_NONE ? (double)normal / LINE_SECONDS : 0;
        // Only the expert plan sets the stored lap estimates; the other levels only log theirs.
        if (level == 2) {
            s.first_lap_s = (float)fs;
            s.normal_lap_s = (float)ns;
        }
        if (s.debug_level >= 1) {
            log_printf("First lap: %f\n", fs);
            log_printf("Normal lap: %f\n", ns);
        }
    }
    free(dp);
    free(from);
    free(pick);
    free(best);
}

int lines_planned(const LineStore &s, int level, int stretch) {
    // Out-of-range levels and stretches read as 0, the same as no plan, which also covers a store
    // without stretches.
    if (level < 0 || level >= LINE_LEVELS || stretch < 0 || stretch >= s.stretches) return 0;
    return s.plans[level * s.stretches + stretch];
}
