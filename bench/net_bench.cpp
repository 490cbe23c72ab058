// The race server's cost per tick with 40 and 160 connected riders (each
// sending its state every fourth tick, the server streaming everyone's
// states back), against one client's race step (client step and race step
// of a rider on the practice ground) measured in the same run. Thread CPU
// time, so a busy machine does not inflate the figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "files/toolkit.h"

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
RaceServer *server_with(int riders, uint32_t *sessions) {
    static RaceServer s;
    if (s.seats) server_free(s);
    ServerTrack t;
    memset(&t, 0, sizeof t);
    strcpy(t.name, "tracks/practice");
    t.first_lap = 2;
    t.normal_lap = 2;
    ServerConfig c;
    memset(&c, 0, sizeof c);
    c.slots = SERVER_SEATS;
    c.laps = 1000;
    c.start_ticks = 128 * 3600; // the line-up stays open: everyone rides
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
    return 0;
}
