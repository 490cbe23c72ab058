// The reliable-message layer both ends of a connection run: numbered
// messages sent one at a time and repeated every half second until their
// acknowledgment arrives, and on the receiving side delivery in sequence
// order with duplicates dropped and early arrivals held back.
//
// Both tables are fixed: a full outgoing queue refuses the message (the
// caller says so once), and an early arrival too far ahead of the expected
// number is not kept and not acknowledged, so its sender repeats it later.
#pragma once
#include <cstdint>

#include "net/packet.h"

constexpr int RELIABLE_QUEUE = 128;          // outgoing messages waiting or in flight
constexpr int RELIABLE_PENDING = 32;         // incoming messages held ahead of order
constexpr double RELIABLE_RESEND = 0.5;      // s between sends of the message in flight

struct ReliableMessage {
    uint32_t sequence;
    int type;                                 // MessageType
    int size;                                 // payload bytes, 0..NET_RELIABLE_PAYLOAD
    double send_time;                         // s: sent again once now passes it; 0 = at once
    uint8_t payload[NET_RELIABLE_PAYLOAD];
};

struct ReliableOut {
    ReliableMessage queue[RELIABLE_QUEUE];    // ring, oldest at head
    int head;                                 // 0..RELIABLE_QUEUE-1
    int count;                                // 0..RELIABLE_QUEUE
    uint32_t next_sequence;                   // number of the next queued message, from 0
    bool full_reported;                       // the overflow message was shown
};

struct ReliableIn {
    uint32_t expected;                        // next sequence number to deliver, from 0
    ReliableMessage pending[RELIABLE_PENDING]; // sorted by sequence, all > expected
    int count;                                // 0..RELIABLE_PENDING
};

// What a delivered message is handed to.
typedef void (*ReliableHandler)(void *context, int type, const uint8_t *payload, int size);

void reliable_out_reset(ReliableOut &q);
void reliable_in_reset(ReliableIn &in);
// Queues a message (payload cut to NET_RELIABLE_PAYLOAD); false when the
// queue is full.
bool reliable_queue(ReliableOut &q, int type, const void *payload, int size);
// The message in flight when it is due (its send time before now), with
// its next send time set to now + RELIABLE_RESEND; nullptr otherwise.
const ReliableMessage *reliable_due(ReliableOut &q, double now);
// Removes the message in flight when it carries this number.
void reliable_ack(ReliableOut &q, uint32_t sequence);
// A Reliable packet arrived (the caller has acknowledged it, unless this
// returns false). Delivers it and any held messages that follow it in
// order. Returns false when it was neither delivered, a duplicate, nor
// held (too far ahead): then it must not be acknowledged.
bool reliable_receive(ReliableIn &in, uint32_t sequence, int type, const uint8_t *payload, int size,
                      ReliableHandler handler, void *context);
