// Fuzzes both datagram decoders, the States records, the gate messages and
// the client info text with arbitrary bytes; every pointer a decoder hands
// out is read to its full stated length so an overrun shows.
#include <cstddef>
#include <cstdint>

#include "net/packet.h"
#include "net/reliable.h"

static ReliableIn g_in;

static unsigned sum(const uint8_t *p, int n) {
    unsigned s = 0;
    for (int i = 0; p && i < n; i++) s += p[i];
    return s;
}

static void sink(void *ctx, int, const uint8_t *payload, int size) { *(unsigned *)ctx += sum(payload, size); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > NET_RECEIVE_BUFFER) return 0;
    int n = (int)size;
    volatile unsigned total = 0;
    unsigned acc = 0;
    ServerPacket sp;
    if (packet_decode_server(data, n, sp)) {
        acc += sum(sp.data, sp.data_size) + sum(sp.records, sp.records_size);
        if (sp.digest) acc += sum(sp.digest, NET_DIGEST_SIZE);
        StateRecord r;
        for (int i = 0; i < sp.record_count && packet_state_record(sp, i, r); i++) acc += sum(r.state, NET_STATE_SIZE);
        RiderInfo info;
        client_info_parse(info, sp.data, sp.data_size);
        char text[64];
        text_field_copy(sp.data, sp.data_size, text, sizeof text);
        GatePassing g[NET_GATES_PER_MESSAGE];
        uint32_t race;
        int count;
        gates_message_decode(sp.data, sp.data_size, &race, g, NET_GATES_PER_MESSAGE, &count);
        if (sp.type == PktReliable)
            reliable_receive(g_in, sp.sequence, sp.message_type, sp.data, sp.data_size, sink, &acc);
    }
    ClientPacket cp;
    if (packet_decode_client(data, n, cp)) {
        acc += sum(cp.data, cp.data_size);
        if (cp.state) acc += sum(cp.state, NET_STATE_SIZE);
    }
    total = acc;
    (void)total;
    return 0;
}
