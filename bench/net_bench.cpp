// The race server's cost per tick with 40 and 160 connected riders (each
// sending its state every fourth tick, the server streaming everyone's
// states back), against one client's race step (client step and race step
// of a rider on the practice ground) measured in the same run. Thread CPU
// time, so a busy machine does not inflate the figures.
//
// Then the server's output in a race of 40 and of 160 riders spread round
// a lap, streaming every rider at full rate (the baseline) and by distance
// (the server's default), with the position error of the remote riders as
// four of the clients would pose them from what they were sent.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "files/toolkit.h"

#include "demo/history.h"
#include "demo/session.h"
#include "files/files.h"
#include "net/client_race.h"
#include "net/server.h"
#include "race/race.h"
#include "track/track.h"

namespace {

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

long g_bytes_out;
uint8_t g_last[NET_DATAGRAM_MAX];
void sink(void *, const NetAddress &, const uint8_t *data, int size) {
    g_bytes_out += size;
    memcpy(g_last, data, (size_t)(size < NET_DATAGRAM_MAX ? size : NET_DATAGRAM_MAX));
}

NetAddress rider_address(int k) { return NetAddress{0x7f000001u, (uint16_t)(30000 + k)}; }

double g_server_tick_s[2];  // [40, 160]
double g_client_step_s;
double g_kbytes_per_tick[2];

// A server with `riders` clients walked through the join.
RaceServer *server_with(int riders, uint32_t *sessions, bool full_rate = false, float extent = 0) {
    static RaceServer s;
    if (s.seats) server_free(s);
    ServerTrack t;
    memset(&t, 0, sizeof t);
    strcpy(t.name, "tracks/practice");
    t.first_lap = 2;
    t.normal_lap = 2;
    t.extent = extent;
    ServerConfig c;
    memset(&c, 0, sizeof c);
    c.slots = SERVER_SEATS;
    c.laps = 1000;
    c.start_ticks = 128 * 3600; // the line-up stays open: everyone rides
    c.full_rate = full_rate;
    ServerIo io = {nullptr, sink, nullptr};
    server_init(s, c, &t, 1, io, 1);
    uint8_t b[NET_DATAGRAM_MAX];
    uint8_t proof[4] = {};
    double now = 1.0;
    for (int k = 0; k < riders; k++) {
        NetAddress a = rider_address(k);
        server_receive(s, a, b, packet_contact(b, false), now);
        sessions[k] = get_u32(g_last + 5);
        server_receive(s, a, b, packet_client_info(b, k, sessions[k], proof, "crf450(2013)\n1\nBench"), now);
    }
    // Everyone set up for the race that holds them all.
    for (int k = 0; k < riders; k++) {
        NetAddress a = rider_address(k);
        uint32_t race = s.seats[k].race;
        server_receive(s, a, b, packet_ack13(b, PktTrackAck, k, sessions[k], race), now);
        server_receive(s, a, b, packet_bike_ack(b, k, sessions[k], race, s.seats[k].bikes_highest), now);
        server_receive(s, a, b, packet_ack13(b, PktLoaded, k, sessions[k], race), now);
    }
    // Seats set up under an earlier race id restart onto the current one.
    for (int round = 0; round < 3; round++) {
        server_tick(s, now += STEP_SECONDS);
        for (int k = 0; k < riders; k++) {
            NetAddress a = rider_address(k);
            Seat &seat = s.seats[k];
            if (seat.stage == SeatRestarting)
                server_receive(s, a, b, packet_ack13(b, PktRestart, k, sessions[k], s.race.id), now);
            if (seat.stage == SeatTrack)
                server_receive(s, a, b, packet_ack13(b, PktTrackAck, k, sessions[k], seat.race), now);
            if (seat.stage == SeatBikes)
                server_receive(s, a, b, packet_bike_ack(b, k, sessions[k], seat.race, seat.bikes_highest), now);
            if (seat.stage == SeatStarting)
                server_receive(s, a, b, packet_ack13(b, PktLoaded, k, sessions[k], seat.race), now);
        }
    }
    return &s;
}

void BM_ServerTick(benchmark::State &state) {
    int riders = (int)state.range(0);
    static uint32_t sessions[SERVER_SEATS];
    RaceServer &s = *server_with(riders, sessions);
    int racing = 0;
    for (int k = 0; k < riders; k++) racing += s.seats[k].stage == SeatRacing && s.riders[k].present;
    uint8_t st[NET_STATE_SIZE] = {1, 2, 3};
    uint8_t b[NET_DATAGRAM_MAX];
    double now = 10.0;
    long ticks = 0;
    g_bytes_out = 0;
    double cpu = 0;
    for (auto _ : state) {
        double t0 = cpu_seconds();
        int tick = s.race.tick;
        for (int k = 0; k < riders; k++)
            if ((tick + k) % 4 == 0)
                server_receive(s, rider_address(k), b,
                               packet_own_state(b, k, sessions[k], s.race.id, tick, tick, st), now);
        server_tick(s, now);
        now += STEP_SECONDS;
        cpu += cpu_seconds() - t0;
        ticks++;
    }
    int index = riders == 40 ? 0 : 1;
    g_server_tick_s[index] = cpu / (double)ticks;
    g_kbytes_per_tick[index] = g_bytes_out / 1024.0 / (double)ticks;
    state.counters["racing"] = racing;
    state.counters["kB_out_per_tick"] = g_kbytes_per_tick[index];
}
BENCHMARK(BM_ServerTick)->Arg(40)->Arg(160)->Iterations(2000);

// A client's step: the client session (with nothing on the wire) and the
// race step of its rider on the practice ground.
void BM_ClientRaceStep(benchmark::State &state) {
    static RaceSession r;
    static DemoSession d;
    static ClientSession c;
    static ClientRace cr;
    if (!file_locate_data()) {
        state.SkipWithError("no stock data");
        return;
    }
    race_init(r);
    demo_session_init(d);
    demo_session_attach(d, r);
    static int grid[RACE_SLOTS];
    grid[0] = GRID_HUMAN;
    RaceSetup a;
    memset(&a, 0, sizeof a);
    a.grid = grid;
    a.laps = 3;
    a.online = true;
    a.server_start_tick = 256;
    a.track = "tracks/practice";
    r.has_race_slot = true;
    std::mt19937 rng(1);
    if (!race_setup(r, a, rng)) {
        state.SkipWithError("race set-up failed");
        return;
    }
    ClientHooks h;
    client_race_bind(cr, c, r, &d, h);
    NetIo io;
    memset(&io, 0, sizeof io);
    client_init(c, io, h);
    double cpu = 0;
    long steps = 0;
    for (auto _ : state) {
        double t0 = cpu_seconds();
        client_step(c);
        race_step(r);
        cpu += cpu_seconds() - t0;
        steps++;
    }
    g_client_step_s = cpu / (double)steps;
    client_free(c);
    demo_session_free(d);
    race_free(r);
}
BENCHMARK(BM_ClientRaceStep)->Iterations(2000);


// ---------------------------------------------------------------------------
// Server output and remote riders' error
// ---------------------------------------------------------------------------
constexpr float T_EXTENT = 2048.0f;          // ft across the ground
constexpr double T_LAP_A = 700, T_LAP_B = 420; // ft, half axes of the lap's ellipse
constexpr int T_OBSERVERS = 4;               // clients whose view is measured
constexpr int T_TICKS = 128 * 20;            // ticks of each run
constexpr int T_WARMUP = 128 * 2;            // ticks before errors count
constexpr int T_UDP_IP_HEADER = 28;          // bytes each datagram costs on the wire beyond its payload
constexpr float T_NEAR = 20.0f;              // ft: near the viewer (twice the reach of collisions)
constexpr float T_MID = 60.0f;               // ft: in sight nearby

// Rider k's true frame position at tick t: the field strung out 22 ft
// apart (about half a second), each at its own pace so that riders pass
// one another, weaving a little and riding over bumps.
void rider_truth(int k, int riders, int t, double out[3]) {
    double lap = 2 * 3.14159265358979 * sqrt((T_LAP_A * T_LAP_A + T_LAP_B * T_LAP_B) / 2);
    double pace = 45 + 12 * ((k * 37) % riders) / (double)riders;  // ft/s
    double sec = t / 128.0;
    double s0 = 22.0 * k;
    double a = (s0 + pace * sec) / lap * 2 * 3.14159265358979;
    double weave = 6 * sin(0.9 * sec + k);
    out[0] = 1024 + (T_LAP_A + weave) * cos(a);
    out[1] = 20 + 4 * sin((s0 + pace * sec) / 40.0);
    out[2] = 1024 + (T_LAP_B + weave) * sin(a);
}

struct TrafficRun {
    double mbit_s;                 // server output, headers included
    double near_mean, near_max;    // ft, remote riders within T_NEAR of the observer
    double mid_mean, mid_max;      // ft, within T_MID
    double all_mean;               // ft, every remote rider
    double far_max;                // ft
};

struct Observer {
    int slot;
    uint16_t port;
    StateHistory *histories;       // [SERVER_SEATS]
};
Observer g_obs[T_OBSERVERS];
long g_wire_bytes;

void traffic_sink(void *, const NetAddress &to, const uint8_t *data, int size) {
    g_wire_bytes += size + T_UDP_IP_HEADER;
    for (Observer &o : g_obs) {
        if (!o.histories || to.port != o.port) continue;
        ServerPacket p;
        if (!packet_decode_server(data, size, p) || p.type != PktStates) return;
        StateRecord r;
        for (int i = 0; packet_state_record(p, i, r); i++) {
            if (r.slot < 0 || r.slot >= SERVER_SEATS) continue;
            PackedState st;
            memcpy(st.b, r.state, NET_STATE_SIZE);
            history_insert(o.histories[r.slot], st, r.tick);
        }
    }
}

void pack_truth(const double p[3], uint8_t out[NET_STATE_SIZE]) {
    PackedState s;
    memset(&s, 0, sizeof s);
    packed_put(s, PackFramePos, 3, p[0] / T_EXTENT);
    packed_put(s, PackFramePos + 3, 3, p[1] / T_EXTENT);
    packed_put(s, PackFramePos + 6, 3, p[2] / T_EXTENT);
    packed_put(s, PackFrameQuat, 2, 1.0); // w = 1: upright
    for (int i = 1; i < 4; i++) packed_put(s, PackFrameQuat + 2 * i, 2, 0.5);
    memcpy(out, s.b, NET_STATE_SIZE);
}

TrafficRun traffic_run(int riders, bool full_rate) {
    static uint32_t sessions[SERVER_SEATS];
    RaceServer &s = *server_with(riders, sessions, full_rate, T_EXTENT);
    s.io.send = traffic_sink;
    for (int i = 0; i < T_OBSERVERS; i++) {
        g_obs[i].slot = i * riders / T_OBSERVERS;
        g_obs[i].port = rider_address(g_obs[i].slot).port;
        if (!g_obs[i].histories) g_obs[i].histories = (StateHistory *)malloc(sizeof(StateHistory) * SERVER_SEATS);
        history_reset_all(g_obs[i].histories, SERVER_SEATS);
    }
    uint8_t b[NET_DATAGRAM_MAX], st[NET_STATE_SIZE];
    double now = 10.0;
    g_wire_bytes = 0;
    long counted_bytes = 0;
    double near_sum = 0, near_max = 0, all_sum = 0, far_max = 0, mid_sum = 0, mid_max = 0;
    long near_n = 0, all_n = 0, mid_n = 0;
    int t0 = s.race.tick;
    for (int step = 0; step < T_TICKS; step++) {
        int tick = s.race.tick;
        for (int k = 0; k < riders; k++) {
            if ((tick + k) % 4 != 0) continue;
            double p[3];
            rider_truth(k, riders, tick - t0, p);
            pack_truth(p, st);
            server_receive(s, rider_address(k), b, packet_own_state(b, k, sessions[k], s.race.id, tick, tick, st),
                           now);
        }
        long before = g_wire_bytes;
        server_tick(s, now);
        now += STEP_SECONDS;
        if (step < T_WARMUP) continue;
        counted_bytes += g_wire_bytes - before;
        // Each observer poses the others at the server's tick, as a client
        // in step with the server does.
        int t = s.race.tick;
        for (const Observer &o : g_obs) {
            double me[3];
            rider_truth(o.slot, riders, t - t0, me);
            for (int k = 0; k < riders; k++) {
                if (k == o.slot) continue;
                HistoryPose hp;
                if (!history_pose_at(o.histories[k], t, 5, hp)) continue;
                double truth[3], e2 = 0, d2 = 0;
                rider_truth(k, riders, t - t0, truth);
                for (int i = 0; i < 3; i++) {
                    double v = packed_get(hp.pose, PackFramePos + 3 * i, 3) * T_EXTENT;
                    e2 += (v - truth[i]) * (v - truth[i]);
                    d2 += (truth[i] - me[i]) * (truth[i] - me[i]);
                }
                double e = sqrt(e2);
                all_sum += e;
                all_n++;
                if (d2 <= T_MID * T_MID) {
                    mid_sum += e;
                    mid_n++;
                    if (e > mid_max) mid_max = e;
                }
                if (d2 <= T_NEAR * T_NEAR) {
                    near_sum += e;
                    near_n++;
                    if (e > near_max) near_max = e;
                } else if (e > far_max) {
                    far_max = e;
                }
            }
        }
    }
    s.io.send = sink;
    TrafficRun r;
    r.mbit_s = counted_bytes * 8.0 / ((T_TICKS - T_WARMUP) * STEP_SECONDS) / 1e6;
    r.near_mean = near_n ? near_sum / near_n : 0;
    r.near_max = near_max;
    r.mid_mean = mid_n ? mid_sum / mid_n : 0;
    r.mid_max = mid_max;
    r.all_mean = all_n ? all_sum / all_n : 0;
    r.far_max = far_max;
    return r;
}

void print_traffic() {
    printf("\nserver output in a race spread round a lap (%d s, UDP/IP headers counted), full rate against by distance\n"
           "(full rate within %.0f ft of a client's rider); remote riders' position error as clients pose them, ft\n",
           T_TICKS / 128, (double)SERVER_NEAR_FT);
    printf("  riders  sending       Mbit/s   within %.0f ft mean/max   within %.0f ft mean/max   all mean   far max\n",
           (double)T_NEAR, (double)T_MID);
    const int counts[2] = {40, 160};
    const double goals[2] = {4, 25};
    for (int i = 0; i < 2; i++) {
        // Interleaved: the baseline and the new way in the same run.
        TrafficRun full = traffic_run(counts[i], true);
        TrafficRun near = traffic_run(counts[i], false);
        const TrafficRun *runs[2] = {&full, &near};
        for (int k = 0; k < 2; k++) {
            const TrafficRun &r = *runs[k];
            printf("  %6d  %-11s %8.2f   %8.3f / %-8.3f     %8.3f / %-8.3f    %8.3f  %8.2f\n", counts[i],
                   k == 0 ? "full rate" : "by distance", r.mbit_s, r.near_mean, r.near_max, r.mid_mean, r.mid_max,
                   r.all_mean, r.far_max);
        }
        printf("          output %.3f x the baseline (goal at most %.0f Mbit/s: %s); error within %.0f ft %.2f x, "
               "within %.0f ft %.2f x the baseline\n",
               full.mbit_s > 0 ? near.mbit_s / full.mbit_s : 0.0, goals[i], near.mbit_s <= goals[i] ? "met" : "NOT met",
               (double)T_NEAR, full.near_mean > 0 ? near.near_mean / full.near_mean : 0.0, (double)T_MID,
               full.mid_mean > 0 ? near.mid_mean / full.mid_mean : 0.0);
    }
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\nserver tick, thread CPU time (baseline: one client's race step %.1f us)\n", g_client_step_s * 1e6);
    const int counts[2] = {40, 160};
    for (int i = 0; i < 2; i++)
        printf("  %3d riders: %8.1f us per tick, %6.1f kB sent per tick, %.2f x a client's race step\n", counts[i],
               g_server_tick_s[i] * 1e6, g_kbytes_per_tick[i],
               g_client_step_s > 0 ? g_server_tick_s[i] / g_client_step_s : 0.0);
    print_traffic();
    return 0;
}
