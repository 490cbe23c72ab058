// Fuzzes the timing_gates reader, then rides a rider through the tables it
// made so the lap sequence and passing test see every accepted table shape.
#include "track/gates.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

static GateTables g_tables;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536) return 0;
    timing_gates_parse(g_tables, (const char *)data, size, 1);
    GateProgress p;
    gate_progress_init(p);
    for (int step = 0; step < 64 && g_tables.gate_count > 0; step++) {
        const TimingGate &g = g_tables.gates[(step * 7) % g_tables.gate_count];
        float pos[3] = {g.position[0] + g.direction[0] * 0.5f, 0, g.position[2] + g.direction[2] * 0.5f};
        gate_passing_step(g_tables, p, pos, step);
        if (step == 40) set_gates_passed(p, p.gates_passed / 2);
    }
    for (int lap = 0; lap <= laps_completed(g_tables, p) + 1; lap++) lap_time(g_tables, p, lap, 0);
    counted_gates(g_tables, p.gates_passed + 3);
    gate_progress_free(p);
    return 0;
}
