// quarrow-autopilot: makes riding lines for a stock track. A rider who is
// not a robot rides the track's designed course (its centreline, shifted
// sideways and slowed to several paces) with the robots' own controller,
// while the race learns lines from it exactly as it learns from a player.
// First every gate of the grid gets a ride of the first lap that leaves in
// that gate's lane; then whole rides go on until every stretch holds
// enough lines; robots then race on the lines to rate them. The three
// skill files get the lines of slower or faster paces.
//
//   quarrow-autopilot --track NAME --out FOLDER [--lines N] [--rides N] [--rating-laps N] [--falls 1]
//                     [--jump-gaps SKILL] [--jump-gap-most FT] [--landing-runout 1] [--slow-features PACE]
//
// writes FOLDER/lines_novice, lines_amateur and lines_expert and prints the
// lines per stretch; --falls 1 also prints where on the lap each fall of a
// ride happened. Rides roll every jump; with --jump-gaps the rides of that
// skill (0 novice, 1 amateur, 2 expert) and above jump the doubles and
// triples at their take-off speed instead, which pays where the bike makes
// that speed on a straight run-up and costs falls out of tight turns; with
// --jump-gap-most only gaps up to that many feet are jumped. With
// --slow-features PACE the novice and amateur rides slower than PACE also
// take whoops, rollers, rolled jumps and corners slower, by the square root
// of their pace against PACE; expert rides keep their speeds.
//
//   [--expert-pull A] [--expert-berm-pull A] [--expert-whoops V] [--expert-roller V]
//   [--expert-jump-roll V] [--expert-step-roll V] [--expert-gap-roll V]
//   [--expert-gap-margin M] [--expert-accel A]
//
// set the limits the expert rides keep to, for trying where the bike holds
// more: cornering pull (ft/s^2 at pace 1), the pull in a banked turn
// (ft/s^2 at every pace), speeds through whoops, over rollers and over
// rolled jumps (ft/s: tabletops, step-ups, or doubles and triples), the
// share of their take-off speed jumped gaps are ridden at, and the gain out
// of a slow part (ft/s^2). The expert rides come last, so the novice and
// amateur files stay what they are without these options.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ai/autopilot.h"
#include "bike/bike.h"
#include "bike/contact.h"
#include "files/files.h"
#include "files/log.h"
#include "track/track.h"
#include "tools/datagen/courses.h"

namespace {

RaceSession g_race;
AiSession g_ai;
bool g_show_falls = false;
// The course being ridden, for placing falls on it.
const CourseDesign *g_design = nullptr;
const std::vector<CoursePoint> *g_lap = nullptr;
// The rides of the skill being made jump doubles and triples (--jump-gaps).
bool g_jump_gaps = false;
// The longest gap those rides jump, ft; longer ones are rolled (--jump-gap-most).
float g_jump_gap_most = 1e9f;
// Rides hold their speed over a landing run-out that bends (--landing-runout).
bool g_landing_runout = false;
// Novice and amateur rides slower than this pace take whoops, rollers,
// rolled jumps and corners slower too (--slow-features PACE; 0: every ride
// at full speed).
float g_feature_pace = 0.0f;

const char *feature_name(CourseFeatureKind k) {
    static const char *const names[] = {"tabletop", "double", "triple", "whoops", "berm", "off-camber", "roller", "step-up"};
    return (unsigned)k < sizeof names / sizeof names[0] ? names[k] : "?";
}

// Where on the lap a fall happened: the nearest centreline point's distance
// and the features around it, so a ride's falls can be traced to the course.
void print_fall(const BikeState &b, float target_speed) {
    const CourseDesign &d = *g_design;
    const dReal *pos = dBodyGetPosition(b.body[BodyFrame]);
    const dReal *vel = dBodyGetLinearVel(b.body[BodyFrame]);
    float best = 1e30f, s = 0;
    for (const CoursePoint &c : *g_lap) {
        float dd = hypotf(c.x - (float)pos[0], c.z - (float)pos[2]);
        if (dd < best) best = dd, s = c.s;
    }
    printf("    fall at %.0f ft (%.0f ft off the centreline), %.1f ft/s, line %.1f ft/s:", s, best,
           sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]), target_speed);
    for (const CourseFeature &f : d.features)
        if (s >= f.s - 30 && s <= f.s + f.length + 30) printf(" %s@%.0f+%.0f", feature_name(f.kind), f.s, s - f.s);
    printf("\n");
}

const char *const BIKE = "crf450(2013)";
constexpr float FRAME_HEIGHT = 2.5f; // ft of the frame body above the course surface
constexpr float RIDER_TOP_PACE = 97.0f; // ft/s on the straights at pace 1
// How the rides that make lines take the course. The controller that rides
// them is the robots' own; these keep it where it stays on the bike.
constexpr float RIDE_LATERAL = 16.0f;   // ft/s^2 of cornering pull at pace 1 (half of it at pace 0)
constexpr float RIDE_WHOOPS = 20.0f;    // ft/s through whoops
constexpr float RIDE_ROLLER = 24.0f;    // ft/s over rollers
constexpr float RIDE_JUMP_ROLL = 25.0f; // ft/s over jumps, rolled rather than jumped
constexpr float RIDE_GAP_MARGIN = 1.03f; // share of a double's or triple's take-off speed it is jumped at
constexpr float RIDE_ACCEL = 12.0f;     // ft/s^2 the ride gains on the way out of a slow part
constexpr float RIDE_BRAKE = 16.0f;     // ft/s^2 the ride sheds on the way in
constexpr float RIDE_RUNOUT = 40.0f;    // ft past a roller or rolled jump held at its speed when a turn follows
constexpr float RIDE_RUNOUT_TURN = 0.0015f; // 1/ft: curvature within the run-out that counts as a turn

// The limits of one skill's rides.
struct RideLimits {
    float lateral = RIDE_LATERAL;     // ft/s^2 of cornering pull at pace 1
    float berm = 0;                   // ft/s^2 of pull on a berm at every pace; 0: as elsewhere
    float whoops = RIDE_WHOOPS;       // ft/s
    float roller = RIDE_ROLLER;       // ft/s
    float jump_roll = RIDE_JUMP_ROLL; // ft/s over tabletops
    float step_roll = RIDE_JUMP_ROLL; // ft/s over step-ups
    float gap_roll = RIDE_JUMP_ROLL;  // ft/s over doubles and triples, when rolled
    float gap_margin = RIDE_GAP_MARGIN; // share of their take-off speed they are jumped at
    float accel = RIDE_ACCEL;         // ft/s^2
};
// Those of the skill being made, and those the expert rides get.
RideLimits g_limits, g_expert_limits;

constexpr float EXPERT_PACE_LOWEST = 0.8f; // the slowest of the expert rides' paces

// Share of the feature and corner speeds a ride keeps: 1 for the expert
// rides and from the --slow-features pace up; below, the square root of its
// pace against that one, so that with 1.2 a novice (pace 0.55) rolls a
// roller at 68% of an expert's speed.
float feature_share(float pace) {
    if (g_feature_pace <= 0 || pace >= g_feature_pace || pace >= EXPERT_PACE_LOWEST) return 1.0f;
    return sqrtf(fmaxf(pace, 0.0f) / g_feature_pace);
}

struct Ride {
    float pace;   // share of the design's target speed
    float offset; // ft to the left of the centreline, as a share of the half width
};

// Paces per skill file: novices ride the slow lines, experts the fast.
const Ride RIDES[3][6] = {
    {{0.55f, 0.0f}, {0.6f, -0.3f}, {0.6f, 0.3f}, {0.65f, 0.0f}, {0.5f, -0.15f}, {0.5f, 0.15f}},
    {{0.7f, 0.0f}, {0.75f, -0.3f}, {0.75f, 0.3f}, {0.8f, 0.0f}, {0.65f, -0.15f}, {0.65f, 0.15f}},
    {{0.85f, 0.0f}, {0.9f, -0.3f}, {0.9f, 0.3f}, {0.95f, 0.0f}, {0.8f, -0.15f}, {0.8f, 0.15f}},
};

// Whether distance s along the lap lies within [from, to) of the lap, the
// range wrapping round the finish line.
bool lap_within(float s, float from, float to, float lap_len) {
    float a = fmodf(s - from + 2 * lap_len, lap_len);
    return a < to - from;
}

// The ride's target speed at every lap point. The pace scales the design's
// speeds; whoops, rollers and jumps are rolled slowly (taken at speed they
// throw the bike). Then the speeds are limited by how fast the bike gains
// and sheds speed, so that it arrives at every feature already slowed.
std::vector<float> ride_speeds(const CourseDesign &d, const std::vector<CoursePoint> &lap, const Ride &ride) {
    int n = (int)lap.size();
    float lap_len = lap.back().s + (lap[1].s - lap[0].s);
    float step = lap_len / (float)n;
    std::vector<float> v(n);
    // Corners: the design's speeds lean the bike further than the robots'
    // controller holds a line; the ride keeps to a gentler lateral pull.
    // A lane beside the centreline turns tighter on the inside of a corner
    // and wider on the outside (the lane lies `side` ft to the right of
    // travel, curvature is positive turning left).
    const float share = feature_share(ride.pace);
    const RideLimits &lim = g_limits;
    std::vector<char> berm(n, 0);
    if (lim.berm > 0)
        for (const CourseFeature &f : d.features)
            if (f.kind == FeatureBerm)
                for (int i = 0; i < n; i++) berm[i] |= lap_within(lap[i].s, f.s, f.s + f.length, lap_len);
    for (int i = 0; i < n; i++) {
        v[i] = lap[i].speed * ride.pace;
        float side = ride.offset * lap[i].half_width;
        float widen = 1 + lap[i].curvature * side; // lane radius / centreline radius
        float k = fabsf(lap[i].curvature) / fmaxf(widen, 0.25f);
        float pull = lim.lateral * (1 + ride.pace) / 2;
        if (berm[i]) pull = fmaxf(pull, lim.berm);
        if (k > 1e-6f) v[i] = fminf(v[i], share * sqrtf(pull / k));
    }
    for (const CourseFeature &f : d.features) {
        // A bike landing from a hop skids if it is opened up into a turn
        // straight away: where the lap bends within the run-out, the speed
        // over the feature is held until the wheels have settled.
        const bool jumped = g_jump_gaps && (f.kind == FeatureDouble || f.kind == FeatureTriple) && f.gap <= g_jump_gap_most;
        float after = 10;
        if (g_landing_runout && (f.kind == FeatureRoller || (course_feature_lip(f) >= 0 && !jumped))) {
            for (int i = 0; i < n; i++)
                if (lap_within(lap[i].s, f.s + f.length, f.s + f.length + RIDE_RUNOUT, lap_len) &&
                    fabsf(lap[i].curvature) > RIDE_RUNOUT_TURN)
                    after = RIDE_RUNOUT;
        }
        for (int i = 0; i < n; i++) {
            float s = lap[i].s;
            switch (f.kind) {
            case FeatureWhoops:
                if (lap_within(s, f.s - 10, f.s + f.length + 10, lap_len)) v[i] = fminf(v[i], share * lim.whoops);
                break;
            case FeatureRoller:
                if (lap_within(s, f.s - 10, f.s + f.length + after, lap_len)) v[i] = fminf(v[i], share * lim.roller);
                break;
            default:
                // Landing a jump badly throws the robots' controller off
                // the bike far more often than rolling it: the lines roll
                // over every jump, at a speed that climbs the faces.
                if (course_feature_lip(f) < 0 || !lap_within(s, f.s - 10, f.s + f.length + after, lap_len)) break;
                if (jumped) {
                    // Rolled, a gap drops the bike into it and meets it with
                    // the landing's face; jumped, it is cleared at the speed
                    // it was built for, whatever the pace.
                    v[i] = course_takeoff_speed(f) * lim.gap_margin;
                } else {
                    float roll = f.kind == FeatureTabletop ? lim.jump_roll : f.kind == FeatureStepUp ? lim.step_roll : lim.gap_roll;
                    v[i] = fminf(v[i], share * roll);
                }
            }
        }
    }
    const float accel = lim.accel, brake = RIDE_BRAKE;
    for (int round = 0; round < 2; round++) {
        for (int i = 1; i <= n; i++) v[i % n] = fminf(v[i % n], sqrtf(v[i - 1] * v[i - 1] + 2 * accel * step));
        for (int i = n - 1; i >= 0; i--) v[i] = fminf(v[i], sqrtf(v[(i + 1) % n] * v[(i + 1) % n] + 2 * brake * step));
    }
    return v;
}

// The course as a path of line points 1/4 s apart at the ride's pace: the
// start straight, then `laps` laps from where the straight meets the lap.
void course_path(const CourseDesign &design, const std::vector<CoursePoint> &start, const std::vector<CoursePoint> &lap, float join_s,
                 const Ride &ride, float gate_side, int laps, std::vector<LinePoint> &out) {
    out.clear();
    float lap_len = lap.back().s + (lap[1].s - lap[0].s);
    int n = (int)lap.size();
    std::vector<float> speed = ride_speeds(design, lap, ride);
    double planned = 0;
    for (int i = 0; i < n; i++) planned += (lap_len / n) / fmax(speed[i], 1.0);
    printf("  planned lap %.1f s\n", planned);
    auto push = [&](const CoursePoint &c, float v, float side) {
        LinePoint p;
        p.x = c.x - c.tz * side;
        p.z = c.z + c.tx * side;
        p.y = c.y + FRAME_HEIGHT;
        p.speed = v;
        p.lean = 0;
        out.push_back(p);
    };
    int j = 0;
    while (j + 1 < n && lap[j].s < join_s) j++;
    // The straight: speeds grow from the gate as a launch would, keep to the
    // cornering pull where it bends, and fall to the lap's speed where it
    // meets the lap.
    int m = (int)start.size();
    std::vector<float> sv(m);
    for (int i = 0; i < m; i++) {
        const CoursePoint &c = start[i];
        sv[i] = fminf(8.0f + 0.5f * c.s, RIDER_TOP_PACE * ride.pace);
        float k = fabsf(c.curvature);
        if (k > 1e-6f) sv[i] = fminf(sv[i], sqrtf(RIDE_LATERAL * (1 + ride.pace) / 2 / k));
    }
    if (m > 0) sv[m - 1] = fminf(sv[m - 1], speed[j]);
    for (int i = m - 2; i >= 0; i--)
        sv[i] = fminf(sv[i], sqrtf(sv[i + 1] * sv[i + 1] + 2 * RIDE_BRAKE * (start[i + 1].s - start[i].s)));
    // The ride leaves in the lane of its own gate and moves over to its
    // lap offset gradually along the whole straight, so that lanes from
    // neighbouring gates narrow with the straight and never cross.
    float length = m > 0 ? start.back().s : 0;
    float next = 0;
    for (int i = 0; i < m; i++) {
        if (start[i].s < next) continue;
        const CoursePoint &c = start[i];
        float b = smoothstep01((c.s - START_ROW_S) / fmaxf(length - START_ROW_S, 1.0f));
        float side = gate_side + (ride.offset * c.half_width - gate_side) * b;
        float edge = fmaxf(c.half_width - 3.0f, 0.0f);
        push(c, sv[i], fminf(fmaxf(side, -edge), edge));
        next = c.s + fmaxf(sv[i], 8.0f) * 0.25f;
    }
    // The straight runs on along the lap for a way past where it meets it:
    // the lap goes on from the point nearest the straight's end, or the
    // path would double back over that stretch.
    float s = join_s;
    if (!start.empty()) {
        float best = 1e30f;
        for (const CoursePoint &c : lap) {
            float d = hypotf(c.x - start.back().x, c.z - start.back().z);
            if (d < best) best = d, s = c.s + (lap[1].s - lap[0].s);
        }
    }
    float end = s + laps * lap_len;
    while (s < end) {
        float within = fmodf(s, lap_len);
        int i = (int)(within / lap_len * n);
        if (i >= n) i = n - 1;
        push(lap[i], speed[i], ride.offset * lap[i].half_width);
        s += fmaxf(speed[i], 8.0f) * 0.25f;
    }
}

// The race's AI prepare hook while lines are recorded (ctx: the AiSession).
void keep_store(void *ctx, RaceSession &r, int) {
    AiSession &ai = *(AiSession *)ctx;
    for (int s = 0; s < RACE_SLOTS; s++) ai_rider_reset(ai, r, s);
    lines_reset_picks(ai.store);
}

// A race of `robots` robots, or with none, the local rider alone at gate
// `gate` + 1.
bool setup(RaceSession &r, const char *folder, int robots, int laps, unsigned seed, int gate = 0) {
    static int grid[RACE_SLOTS];
    memset(grid, 0, sizeof grid);
    int w = 0;
    if (robots == 0) grid[gate] = GRID_HUMAN;
    for (int i = 0; i < robots; i++) grid[w++] = GRID_ROBOT;
    RaceSetup a;
    memset(&a, 0, sizeof a);
    a.grid = grid;
    a.laps = laps;
    a.skill = 2;
    a.track = folder;
    a.local_bike = BIKE;
    a.apply_setup = false;
    std::mt19937 rng(seed);
    return race_setup(r, a, rng);
}

// One ride of the course by the local rider under the robots' controller.
// Returns the laps completed.
int ride_course(RaceSession &r, const char *folder, const std::vector<LinePoint> &path, int laps, int gate) {
    if (!setup(r, folder, 0, laps, 1, gate)) return 0;
    int slot = r.local_slot;
    if (slot >= RACE_SLOTS || !r.riders[slot].bike) return 0;
    AutoPilot &p = g_ai.riders[slot].pilot;
    p.count = 0;
    p.capacity = 0;
    free(p.path);
    p.path = (LinePoint *)mem_alloc(path.size() * sizeof(LinePoint));
    memcpy(p.path, path.data(), path.size() * sizeof(LinePoint));
    p.count = p.capacity = (int)path.size();
    p.next_stretch = 1 << 20; // never picks: the whole course is its path
    p.target = 1;
    while (p.target + 1 < p.count && hypotf(p.path[p.target].x - p.path[0].x, p.path[p.target].z - p.path[0].z) <= 10)
        p.target++;
    p.last_advance = 30 * TICKS_PER_SECOND;
    int cap = r.start_tick + laps * 240 * TICKS_PER_SECOND;
    int recovering = 0, falls = 0;
    bool was_off = false;
    while (!r.over && r.tick < cap && !r.riders[slot].progress.finished) {
        recovering += p.recovery > 0;
        bool off = rider_is_off(*r.riders[slot].bike);
        if (off && !was_off && g_show_falls && p.count > 0)
            print_fall(*r.riders[slot].bike, fabsf(p.path[p.target < p.count ? p.target : p.count - 1].speed));
        falls += off && !was_off;
        was_off = off;
        auto_pilot_step(g_ai, r, slot);
        // Lines are for racing: what the rider does while it finds its way
        // back to the course is no line to learn.
        if (p.recovery > 0) g_ai.riders[slot].rec.spoiled |= 1 << (g_ai.riders[slot].counted & 1);
        race_step(r);
        if (p.count == 0) break;
    }
    int done = race_laps(r, slot);
    if (done > 0) {
        int t = lap_time(r.track->gates, r.riders[slot].progress, 1, r.start_tick);
        printf("  first lap %.1f s; %d falls, %.0f s recovering in the ride\n", t / (double)TICKS_PER_SECOND, falls,
               recovering / (double)TICKS_PER_SECOND);
    }
    return done;
}

// Robots race on the lines so that the lines get run times.
void rate_lines(RaceSession &r, const char *folder, int robots, int laps, unsigned seed) {
    if (!setup(r, folder, robots, laps, seed)) return;
    int cap = r.start_tick + laps * 300 * TICKS_PER_SECOND;
    while (!r.over && r.tick < cap) race_step(r);
}

// Stretches no ride got through cleanly get the designed course itself
// between their gates: robots ride only recorded lines, and one missing
// stretch would stop every robot there.
int fill_gaps(LineStore &s, const GateTables &g, const std::vector<LinePoint> &path) {
    std::vector<int> counted; // gate index of each counted position, in riding order
    for (int pos = 0; (int)counted.size() < s.stretches + 1 && pos < 100000; pos++) {
        int ref = gate_sequence_ref(g, pos);
        if (ref < 0) break;
        if (ref < GATE_UNCOUNTED) counted.push_back(ref);
    }
    std::vector<int> at; // path index nearest to each counted gate
    int from = 0;
    for (int gate : counted) {
        const TimingGate &t = g.gates[gate];
        int best = -1;
        float best_d = 1e30f;
        for (int i = from; i < (int)path.size(); i++) {
            float d = hypotf(path[i].x - t.position[0], path[i].z - t.position[2]);
            if (d < best_d) best_d = d, best = i;
            else if (best >= 0 && best_d < t.radius + 20 && d > best_d + 40) break;
        }
        if (best < 0 || best_d > t.radius + 20) break; // the course misses the gate: fill nothing past it
        at.push_back(best);
        from = best + 1;
    }
    int filled = 0;
    for (int k = 0; k < s.stretches && k + 1 < (int)at.size(); k++) {
        if (lines_count(s, k) > 0) continue;
        int a = k == 0 ? 0 : at[k - 1], b = at[k] + 1, c = at[k + 1] + 1;
        if (b - a < 1) continue;
        int ta = (b - a) * 32, tb = (c - a) * 32;
        if (lines_offer(s, k, path.data() + a, b - a, ta, tb, false, nullptr) == OfferAccepted) filled++;
    }
    return filled;
}

// The grid's gates as lanes: each gate's distance from the start
// straight's centreline, on the side `course_path` offsets toward.
struct GateLanes {
    std::vector<float> side; // ft, per gate
    float widest;            // ft, the largest |side|, at least 1
};

constexpr float LANE_SHARE = 0.35f; // share of the lap's half width the outermost lanes keep

GateLanes gate_lanes(const GateTables &g, const std::vector<CoursePoint> &start) {
    GateLanes l;
    l.widest = 1;
    const CoursePoint *row = nullptr;
    for (const CoursePoint &c : start)
        if (!row || fabsf(c.s - START_ROW_S) < fabsf(row->s - START_ROW_S)) row = &c;
    if (!row) return l;
    for (int k = 0; k < g.slot_count; k++) {
        float dx = g.slots[k].position[0] - row->x, dz = g.slots[k].position[2] - row->z;
        float side = -dx * row->tz + dz * row->tx;
        l.side.push_back(side);
        l.widest = fmaxf(l.widest, fabsf(side));
    }
    return l;
}

// The gate whose lane leads most directly to a lap offset (a share of the
// half width); -1 when the track has no gates.
int lanes_gate_for(const GateLanes &l, float offset) {
    int best = -1;
    float want = offset / LANE_SHARE * l.widest;
    for (int k = 0; k < (int)l.side.size(); k++)
        if (best < 0 || fabsf(l.side[k] - want) < fabsf(l.side[best] - want)) best = k;
    return best;
}

void print_counts(const LineStore &s, const char *what) {
    printf("%s:", what);
    for (int st = 0; st < s.stretches; st++) printf(" %d", lines_count(s, st));
    printf("\n");
}

int min_count(const LineStore &s) {
    int m = LINES_PER_STRETCH;
    for (int st = 0; st < s.stretches; st++) m = std::min(m, lines_count(s, st));
    return s.stretches > 0 ? m : 0;
}

} // namespace

int main(int argc, char **argv) {
    const char *track = nullptr, *out = nullptr;
    int want = 4, max_rides = 6, rating_laps = 2, robots = 12;
    int jump_gaps_from = 3; // lowest skill whose rides jump gaps; 3: none
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--track")) track = argv[i + 1];
        else if (!strcmp(argv[i], "--out")) out = argv[i + 1];
        else if (!strcmp(argv[i], "--lines")) want = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--rides")) max_rides = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--rating-laps")) rating_laps = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--robots")) robots = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--falls")) g_show_falls = atoi(argv[i + 1]) != 0;
        else if (!strcmp(argv[i], "--jump-gaps")) jump_gaps_from = atoi(argv[i + 1]);
        else if (!strcmp(argv[i], "--jump-gap-most")) g_jump_gap_most = (float)atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--landing-runout")) g_landing_runout = atoi(argv[i + 1]) != 0;
        else if (!strcmp(argv[i], "--slow-features")) g_feature_pace = (float)atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--expert-pull")) g_expert_limits.lateral = (float)atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--expert-berm-pull")) g_expert_limits.berm = (float)atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--expert-whoops")) g_expert_limits.whoops = (float)atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--expert-roller")) g_expert_limits.roller = (float)atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--expert-jump-roll")) g_expert_limits.jump_roll = (float)atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--expert-step-roll")) g_expert_limits.step_roll = (float)atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--expert-gap-margin")) g_expert_limits.gap_margin = (float)atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--expert-gap-roll")) g_expert_limits.gap_roll = (float)atof(argv[i + 1]);
        else if (!strcmp(argv[i], "--expert-accel")) g_expert_limits.accel = (float)atof(argv[i + 1]);
        else {
            fprintf(stderr, "quarrow-autopilot: unknown option '%s'\n", argv[i]);
            return 2;
        }
    }
    if (!track || !out) {
        fprintf(stderr, "usage: quarrow-autopilot --track NAME --out FOLDER [--lines N] [--rides N] "
                        "[--rating-laps N] [--robots N] [--falls 1] [--jump-gaps SKILL] [--jump-gap-most FT]\n"
                        "       [--landing-runout 1] [--slow-features PACE] [--expert-pull A] [--expert-berm-pull A]\n"
                        "       [--expert-whoops V] [--expert-roller V] [--expert-jump-roll V] [--expert-step-roll V]\n"
                        "       [--expert-gap-roll V] [--expert-gap-margin M] [--expert-accel A]\n");
        return 2;
    }
    std::vector<CoursePoint> lap, start;
    float join_s = 0;
    if (!course_centreline(track, 4.0f, lap) || !course_start_line(track, 4.0f, start, join_s)) {
        fprintf(stderr, "quarrow-autopilot: '%s' is not a stock track\n", track);
        return 2;
    }
    const CourseDesign &design = course_design(course_find(track));
    g_lap = &lap;
    g_design = &design;
    if (!file_locate_data()) {
        fprintf(stderr, "quarrow-autopilot: can't find the stock data folder\n");
        return 1;
    }
    mkdir(out, 0777);
    // A plain path, so that the lines go to this folder and not to a data folder.
    std::string out_folder = (out[0] == '/' || out[0] == '.') ? std::string(out) : std::string("./") + out;
    std::string folder = std::string("tracks/") + track;

    RaceSession &r = g_race;
    race_init(r);
    ai_init(g_ai, false);
    ai_install_hooks(r, g_ai);
    int code = 0;
    for (int skill = 0; skill < 3; skill++) {
        g_jump_gaps = skill >= jump_gaps_from;
        g_limits = skill == 2 ? g_expert_limits : RideLimits();
        // The first set-up sizes the store; later ones keep what was learned.
        r.hooks.ai.save_lines = nullptr;
        r.hooks.ai.prepare = nullptr;
        if (!setup(r, folder.c_str(), 0, 1, 1)) {
            fprintf(stderr, "quarrow-autopilot: can't set up a race on '%s'\n", folder.c_str());
            return 1;
        }
        const GateTables &g = r.track->gates;
        lines_store_init(g_ai.store, g.first_lap_counted, g.normal_lap_counted);
        r.hooks.ai.prepare = keep_store;
        // Every gate first gets a first lap of its own, so that each robot
        // on the grid finds a line leaving from where it stands and the
        // field funnels into the first turn lane by lane. Lines are
        // recorded in gate order: where a robot's first pick weighs
        // neighbouring lanes alike (every line starting within 4 ft of it
        // matches fully), the earlier line wins, so where the lanes lie
        // closer than that a robot leaves on the line of the lane before
        // its own.
        GateLanes lanes = gate_lanes(g, start);
        // The path of a ride leaving from `gate` (-1: from the centreline).
        auto ride_path = [&](const Ride &ride, int gate, int laps) {
            std::vector<LinePoint> path;
            course_path(design, start, lap, join_s, ride, gate >= 0 ? lanes.side[gate] : 0, laps, path);
            return path;
        };
        for (int gate = 0; gate < (int)lanes.side.size(); gate++) {
            Ride ride = RIDES[skill][gate % 6];
            ride.offset = LANE_SHARE * lanes.side[gate] / lanes.widest;
            int laps = ride_course(r, folder.c_str(), ride_path(ride, gate, 2), 1, gate);
            printf("skill %d start ride from gate %d pace %.2f offset %+.2f: %d laps\n", skill, gate + 1, ride.pace,
                   ride.offset, laps);
        }
        print_counts(g_ai.store, "  lines");
        for (int k = 0; k < max_rides && min_count(g_ai.store) < want; k++) {
            const Ride &ride = RIDES[skill][k % 6];
            int gate = lanes_gate_for(lanes, ride.offset);
            int laps = ride_course(r, folder.c_str(), ride_path(ride, gate, 4), 3, gate >= 0 ? gate : 0);
            printf("skill %d ride %d pace %.2f offset %+.2f gate %d: %d laps\n", skill, k, ride.pace, ride.offset, gate + 1,
                   laps);
            print_counts(g_ai.store, "  lines");
            fflush(stdout);
        }
        {
            const Ride &ride = RIDES[skill][0];
            int filled = fill_gaps(g_ai.store, r.track->gates, ride_path(ride, lanes_gate_for(lanes, ride.offset), 4));
            if (filled) printf("skill %d: %d stretches filled from the designed course\n", skill, filled);
        }
        for (int k = 0; k < rating_laps; k++) rate_lines(r, folder.c_str(), robots, 1, 100 + k);
        lines_thin(g_ai.store);
        lines_plan(g_ai.store);
        int rated = 0, total = 0;
        for (int st = 0; st < g_ai.store.stretches; st++)
            for (int i = 0; i < LINES_PER_STRETCH; i++) {
                const RidingLine &l = lines_slot(g_ai.store, st, i);
                total += l.count > 0;
                rated += l.count > 0 && l.runs > 0;
            }
        printf("skill %d: %d lines, %d rated, expert lap estimate %.1f s\n", skill, total, rated,
               g_ai.store.normal_lap_s);
        if (min_count(g_ai.store) == 0) {
            fprintf(stderr, "quarrow-autopilot: some stretch of '%s' has no line at skill %d\n", track, skill);
            code = 1;
        }
        if (!lines_save(g_ai.store, out_folder.c_str(), skill)) code = 1;
    }
    race_free(r);
    ai_free(g_ai);
    return code;
}
