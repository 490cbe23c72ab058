// The reliable-message queues of a connection.
#include "net/reliable.h"

#include <cstring>

// Numbering starts over at 0, the number a receiver expects after reliable_in_reset.
void reliable_out_reset(ReliableOut &q) {
    q.head = 0;
    q.count = 0;
    q.next_sequence = 0;
    q.full_reported = false;
}

void reliable_in_reset(ReliableIn &in) {
    in.expected = 0;
    in.count = 0;
}

bool reliable_queue(ReliableOut &q, int type, const void *payload, int size) {
    if (q.count >= RELIABLE_QUEUE) return false;
    if (size < 0) size = 0;
    if (size > NET_RELIABLE_PAYLOAD) size = NET_RELIABLE_PAYLOAD;
    // The new message goes just past the last queued one in the ring: with head 120 and count 10
    // it takes entry 2.
    ReliableMessage &m = q.queue[(q.head + q.count) % RELIABLE_QUEUE];
    m.sequence = q.next_sequence++;
    m.type = type;
    m.size = size;
    // Zero makes the message due, once it reaches the head, at any reliable_due call with now
    // above 0.
    m.send_time = 0;
    if (size > 0) memcpy(m.payload, payload, (size_t)size);
    q.count++;
    return true;
}

const ReliableMessage *reliable_due(ReliableOut &q, double now) {
    if (q.count == 0) return nullptr;
    // Only the oldest message is ever sent, so each later one waits for that one's acknowledgment.
    ReliableMessage &m = q.queue[q.head];
    if (m.send_time >= now) return nullptr;
    m.send_time = now + RELIABLE_RESEND;
    return &m;
}

void reliable_ack(ReliableOut &q, uint32_t sequence) {
    // An acknowledgment of any other number, such as a repeated one, changes nothing.
    if (q.count == 0 || q.queue[q.head].sequence != sequence) return;
    q.head = (q.head + 1) % RELIABLE_QUEUE;
    q.count--;
}

bool reliable_receive(ReliableIn &in, uint32_t sequence, int type, const uint8_t *payload, int size,
                      ReliableHandler handler, void *context) {
    if (size < 0) size = 0;
    if (size > NET_RELIABLE_PAYLOAD) size = NET_RELIABLE_PAYLOAD;
    // Numbers are compared by their distance from the expected one, so the
    // order survives the wrap of the 32-bit counter.
    uint32_t ahead = sequence - in.expected;
    // With expected 5, number 3 gives ahead 0xFFFFFFFE; returning true lets the caller acknowledge
    // the repeat again.
    if (ahead >= 0x80000000u) return true; // already delivered: a repeat
    if (ahead == 0) {
        handler(context, type, payload, size);
        in.expected++;
        // Held messages that now follow in order are delivered from the front of the sorted table.
        while (in.count > 0 && in.pending[0].sequence == in.expected) {
            ReliableMessage m = in.pending[0];
            memmove(&in.pending[0], &in.pending[1], sizeof in.pending[0] * (size_t)(in.count - 1));
            in.count--;
            handler(context, m.type, m.payload, m.size);
            in.expected++;
        }
        return true;
    }
    // With expected 10, numbers up to 42 may be held; 43 is refused.
    if (ahead > (uint32_t)RELIABLE_PENDING) return false;
    int at = 0;
    while (at < in.count && in.pending[at].sequence - in.expected < ahead) at++;
    // at is the first held entry not before this number, so inserting there keeps the table
    // sorted.
    if (at < in.count && in.pending[at].sequence == sequence) return true; // held already
    if (in.count >= RELIABLE_PENDING) return false;
    memmove(&in.pending[at + 1], &in.pending[at], sizeof in.pending[0] * (size_t)(in.count - at));
    ReliableMessage &m = in.pending[at];
    m.sequence = sequence;
    m.type = type;
    m.size = size;
    m.send_time = 0;
    if (size > 0) memcpy(m.payload, payload, (size_t)size);
    in.count++;
    return true;
}
