// Datagram layouts, decoders refusing short or foreign bytes, the client
// info text, the password proof and the reliable-message queues.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/digest.h"
#include "net/packet.h"
#include "net/reliable.h"

namespace {

// Copies the first n bytes of a buffer into a vector, so a datagram's prefix can be compared with
// a literal byte list in one EXPECT_EQ.
std::vector<uint8_t> bytes(const uint8_t *p, int n) { return std::vector<uint8_t>(p, p + n); }

TEST(NetPacket, ClientDatagramsHaveTheirLayouts) {
    uint8_t b[NET_DATAGRAM_MAX];
    ClientPacket p;

    // Contact is 13 bytes: a type byte then three little-endian 32-bit fields; passing true puts 1
    // in the first field, which the decoder reads back as password_set.
    ASSERT_EQ(packet_contact(b, true), 13);
    EXPECT_EQ(bytes(b, 13), (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0}));
    ASSERT_TRUE(packet_decode_client(b, 13, p));
    EXPECT_TRUE(p.password_set);

    // Worked layout: type byte 7, then slot, session, race and bike ack as little-endian u32s, so
    // 1 + 4 * 4 = 17 bytes and 0xA1B2C3D4 is stored as D4 C3 B2 A1.
    ASSERT_EQ(packet_bike_ack(b, 7, 0xA1B2C3D4u, 9, 42), 17);
    EXPECT_EQ(bytes(b, 17), (std::vector<uint8_t>{7, 7, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1, 9, 0, 0, 0, 42, 0, 0, 0}));
    ASSERT_TRUE(packet_decode_client(b, 17, p));
    EXPECT_EQ(p.slot, 7);
    EXPECT_EQ(p.session, 0xA1B2C3D4u);
    EXPECT_EQ(p.race, 9u);
    EXPECT_EQ(p.bike_ack, 42);

    uint8_t st[NET_STATE_SIZE];
    // Each state byte differs (100, 101, ...), so a shifted or short copy into the datagram fails
    // the memcmp below.
    for (int i = 0; i < NET_STATE_SIZE; i++) st[i] = (uint8_t)(i + 100);
    ASSERT_EQ(packet_own_state(b, 3, 5, 6, 1000, -2, st), NET_OWN_STATE_SIZE);
    ASSERT_TRUE(packet_decode_client(b, NET_OWN_STATE_SIZE, p));
    EXPECT_EQ(p.type, PktStates);
    EXPECT_EQ(p.server_tick, 1000);
    // A negative client tick must survive the round trip unchanged.
    EXPECT_EQ(p.client_tick, -2);
    EXPECT_EQ(0, memcmp(p.state, st, NET_STATE_SIZE));

    uint8_t proof[4] = {1, 2, 3, 4};
    // 41 bytes of header plus the 12 text bytes of "bike\n12\nAnna"; no terminator is counted or
    // sent.
    int n = packet_client_info(b, 3, 5, proof, "bike\n12\nAnna");
    EXPECT_EQ(n, 41 + 12);
    ASSERT_TRUE(packet_decode_client(b, n, p));
    EXPECT_EQ(0, memcmp(p.proof, proof, 4));
    EXPECT_EQ(std::string((const char *)p.data, (size_t)p.data_size), "bike\n12\nAnna");

    // These fixed-size datagrams are only checked for their lengths, not decoded.
    EXPECT_EQ(packet_ack13(b, PktLoaded, 1, 2, 3), 13);
    EXPECT_EQ(packet_disconnect(b, 1, 2), 9);
    EXPECT_EQ(packet_client_reliable_ack(b, 1, 2, 3), 13);

    // A payload longer than a message holds is cut.
    std::vector<uint8_t> big(600, 'x');
    // The cut datagram is exactly head plus payload, the largest size the client decoder still
    // accepts (one byte more is refused further down).
    n = packet_client_reliable(b, 1, 2, 77, MsgText, big.data(), (int)big.size());
    EXPECT_EQ(n, NET_RELIABLE_HEAD + NET_RELIABLE_PAYLOAD);
    ASSERT_TRUE(packet_decode_client(b, n, p));
    EXPECT_EQ(p.sequence, 77u);
    EXPECT_EQ(p.message_type, MsgText);
    EXPECT_EQ(p.data_size, NET_RELIABLE_PAYLOAD);
}

TEST(NetPacket, ServerDatagramsRoundTrip) {
    uint8_t b[NET_DATAGRAM_MAX];
    ServerPacket p;
    uint8_t digest[NET_DIGEST_SIZE];
    for (int i = 0; i < NET_DIGEST_SIZE; i++) digest[i] = (uint8_t)i;

    // A session near the top of the 32-bit range checks that it round-trips unsigned.
    int n = packet_welcome(b, 12, 0xFFFFFFFEu, 6);
    ASSERT_TRUE(packet_decode_server(b, n, p));
    EXPECT_EQ(p.slot, 12);
    EXPECT_EQ(p.session, 0xFFFFFFFEu);
    EXPECT_EQ(p.version, 6);

    n = packet_track_info(b, 4, 7680, 3, 1792, digest, "tracks/rabbithill");
    // 37 header bytes plus the 17 characters of the track name.
    EXPECT_EQ(n, 37 + 17);
    ASSERT_TRUE(packet_decode_server(b, n, p));
    EXPECT_EQ(p.race, 4u);
    EXPECT_EQ(p.duration, 7680);
    EXPECT_EQ(p.laps, 3);
    EXPECT_EQ(p.start_tick, 1792);
    EXPECT_EQ(0, memcmp(p.digest, digest, NET_DIGEST_SIZE));
    char name[64];
    // The name field carries no terminator; text_field_copy makes a C string of it within the
    // 64-byte buffer.
    text_field_copy(p.data, p.data_size, name, sizeof name);
    EXPECT_STREQ(name, "tracks/rabbithill");

    n = packet_states_begin(b, 4, 500, 496);
    // Only the first state byte is 9, the rest are zero.
    uint8_t st[NET_STATE_SIZE] = {9};
    // Each add returns the new datagram length, which is fed back as the next add's start.
    for (int i = 0; i < 3; i++) n = packet_states_add(b, n, 10 + i, 70000, 400 + i, st);
    EXPECT_EQ(n, NET_STATES_HEAD + 3 * NET_STATE_RECORD);
    ASSERT_TRUE(packet_decode_server(b, n, p));
    EXPECT_EQ(p.record_count, 3);
    StateRecord r;
    ASSERT_TRUE(packet_state_record(p, 2, r));
    // Record 2 was added with slot 12 and tick 402; its lag of 70000 does not fit 16 bits.
    EXPECT_EQ(r.slot, 12);
    EXPECT_EQ(r.lag, 65535); // clamped to 16 bits
    EXPECT_EQ(r.tick, 402);
    // A record cut by the end of the datagram is refused; those before stand.
    ASSERT_TRUE(packet_decode_server(b, n - 1, p));
    EXPECT_TRUE(packet_state_record(p, 1, r));
    EXPECT_FALSE(packet_state_record(p, 2, r));

    // A States datagram holds at most 21 records.
    n = packet_states_begin(b, 4, 500, 0);
    // Thirty adds, but the length stops growing once the limit is reached.
    for (int i = 0; i < 30; i++) n = packet_states_add(b, n, i, 0, 0, st);
    EXPECT_EQ(n, NET_STATES_HEAD + NET_STATES_MAX_RECORDS * NET_STATE_RECORD);
    // The record count is a little-endian u32 at byte offset 13 of the States head.
    EXPECT_EQ((int)get_u32(b + 13), NET_STATES_MAX_RECORDS);

    // 12 is the length of "knockout 1 2"; the payload is passed without a terminator.
    n = packet_server_reliable(b, 3, MsgCommand, "knockout 1 2", 12);
    ASSERT_TRUE(packet_decode_server(b, n, p));
    EXPECT_EQ(p.sequence, 3u);
    EXPECT_EQ(p.message_type, MsgCommand);
    EXPECT_EQ(p.data_size, 12);
}

// Each byte string goes to both decoders, since client and server share type numbers but differ in
// which types and sizes they accept.
TEST(NetPacket, DecodersRefuseShortAndForeignDatagrams) {
    struct Case {
        std::vector<uint8_t> d;
        bool client_ok, server_ok;
    } cases[] = {
        {{}, false, false},
        {{0}, false, false},                              // Contact cut short; server has no type 0
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0}, true, false},
        {{1}, false, true},                               // ServerFull is one byte
        {{2, 1, 0, 0, 0, 1, 0, 0}, false, false},         // Welcome cut short
        {{5, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}, false, false},
        {{11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false}, // 16 bytes: neither States
        {{12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, false},          // unknown type
        {{200, 1, 2, 3}, false, false},
        {{17, 0, 0, 0, 0, 0}, false, true},               // server Reliable with an empty payload
        {{18, 0, 0, 0}, false, false},
        {{16}, false, true},                              // empty server line
    };
    for (const Case &c : cases) {
        ClientPacket cp;
        ServerPacket sp;
        // The trace shows the type byte, or -1 for the empty datagram, so a failing row can be
        // found.
        SCOPED_TRACE(c.d.empty() ? -1 : c.d[0]);
        EXPECT_EQ(packet_decode_client(c.d.data(), (int)c.d.size(), cp), c.client_ok);
        EXPECT_EQ(packet_decode_server(c.d.data(), (int)c.d.size(), sp), c.server_ok);
    }
    // A client Reliable longer than a message allows is refused.
    std::vector<uint8_t> big(NET_RELIABLE_HEAD + NET_RELIABLE_PAYLOAD + 1, 0);
    // One byte over head plus payload with the Reliable type byte, the one case where the client
    // decoder must reject a length.
    big[0] = PktReliable;
    ClientPacket cp;
    EXPECT_FALSE(packet_decode_client(big.data(), (int)big.size(), cp));
}

TEST(NetPacket, ClientInfoTextBuildAndParse) {
    RiderInfo r;
    // Zeroing first matters: the round trip below is checked with memcmp over the whole record,
    // unused bytes included.
    memset(&r, 0, sizeof r);
    strcpy(r.bike, "crf450(2013)");
    strcpy(r.rider_texture, "gear.png");
    strcpy(r.helmet_texture, "helmet.png");
    strcpy(r.number, "7");
    strcpy(r.name, "Anna");
    char text[NET_CLIENT_INFO_SPACE];
    int n = client_info_build(r, text, sizeof text);
    // Fields are joined with "|" on the first line, then number and name on their own lines; the
    // empty wheel and bike textures show as "||".
    EXPECT_STREQ(text, "crf450(2013)|gear.png|||helmet.png\n7\nAnna");
    EXPECT_EQ(n, (int)strlen(text));
    RiderInfo back;
    client_info_parse(back, (const uint8_t *)text, n);
    EXPECT_EQ(0, memcmp(&back, &r, sizeof r));

    // Too long for the space: the short form.
    memset(r.wheel_texture, 'w', 200);
    memset(r.bike_texture, 'b', 200);
    // With both 200-character textures and a 300-byte limit, build falls back to bike, number and
    // name only.
    n = client_info_build(r, text, 300);
    EXPECT_STREQ(text, "crf450(2013)\n7\nAnna");

    struct ParseCase {
        const char *text;
        const char *bike, *rider, *helmet, *number, *name;
    } cases[] = {
        {"justabike", "justabike", "", "", "", ""},                   // no "|", no newline
        {"b|r\n1234\nName\nrest", "b", "r", "", "123", "Name"},       // number keeps 3 characters
        {"b|r|x|y|h|extra\n5", "b", "r", "h|extra", "5", ""},         // the fifth field runs to the line end
        {"\n\n", "", "", "", "", ""},
    };
    // The same record is reused for every case, so each parse must also clear fields its text
    // leaves out, as the "justabike" row expects.
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.text);
        client_info_parse(back, (const uint8_t *)c.text, (int)strlen(c.text));
        EXPECT_STREQ(back.bike, c.bike);
        EXPECT_STREQ(back.rider_texture, c.rider);
        EXPECT_STREQ(back.helmet_texture, c.helmet);
        EXPECT_STREQ(back.number, c.number);
        EXPECT_STREQ(back.name, c.name);
    }
    // A field longer than its record is cut, never overrun.
    std::string longbike(500, 'k');
    // 500 characters with no separator all go to the bike field, which keeps RIDER_BIKE_SIZE - 1
    // of them plus the terminator.
    client_info_parse(back, (const uint8_t *)longbike.data(), (int)longbike.size());
    EXPECT_EQ(strlen(back.bike), (size_t)RIDER_BIKE_SIZE - 1);
}

TEST(NetPacket, PasswordProofIsTheReversedDigestHead) {
    uint8_t proof[4];
    password_proof("secret", 0x01020304u, proof);
    // The digest input is the password bytes followed by the number in little-endian order
    // (0x01020304 gives 4, 3, 2, 1).
    const uint8_t input[] = {'s', 'e', 'c', 'r', 'e', 't', 4, 3, 2, 1};
    unsigned char h[DIGEST_SIZE];
    digest_of(input, sizeof input, h);
    EXPECT_EQ(proof[0], h[3]);
    EXPECT_EQ(proof[1], h[2]);
    EXPECT_EQ(proof[2], h[1]);
    EXPECT_EQ(proof[3], h[0]);
    uint8_t other[4];
    // Changing only the number by one must change the proof.
    password_proof("secret", 0x01020305u, other);
    EXPECT_NE(0, memcmp(proof, other, 4));
    // An empty or null password gives an all-zero proof rather than a digest.
    password_proof("", 5, other);
    EXPECT_EQ(0u, get_u32(other));
    password_proof(nullptr, 5, other);
    EXPECT_EQ(0u, get_u32(other));
}

TEST(NetPacket, GateMessagesCutToWhatIsPresent) {
    // Each entry gives slot first and tick third, as the checks on out[2] read them.
    GatePassing in[3] = {{1, 0, 100}, {2, 4, 200}, {159, 7, 300}};
    uint8_t buf[NET_RELIABLE_PAYLOAD];
    int n = gates_message_encode(buf, 9, in, 3);
    // 8 header bytes plus 12 bytes for each of the three passings.
    ASSERT_EQ(n, 8 + 36);
    GatePassing out[NET_GATES_PER_MESSAGE];
    uint32_t race = 0;
    int count = 0;
    ASSERT_TRUE(gates_message_decode(buf, n, &race, out, NET_GATES_PER_MESSAGE, &count));
    EXPECT_EQ(race, 9u);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(out[2].slot, 159);
    EXPECT_EQ(out[2].tick, 300);
    put_u32(buf + 4, 1000000); // claims more than it holds
    // With a claimed count far above the data, decoding keeps only whole entries: (43 - 8) / 12
    // gives 2.
    ASSERT_TRUE(gates_message_decode(buf, n - 1, &race, out, NET_GATES_PER_MESSAGE, &count));
    EXPECT_EQ(count, 2);
    // Seven bytes cannot hold the 8-byte head, so decoding fails.
    EXPECT_FALSE(gates_message_decode(buf, 7, &race, out, NET_GATES_PER_MESSAGE, &count));
}

// ---------------------------------------------------------------------------
// Reliable messages
// ---------------------------------------------------------------------------
struct Delivered {
    std::vector<std::string> texts;
};
// Delivery callback: records each message as "type:payload" so order, type and content are checked
// in one comparison.
void collect(void *ctx, int type, const uint8_t *payload, int size) {
    ((Delivered *)ctx)->texts.push_back(std::to_string(type) + ":" + std::string((const char *)payload, (size_t)size));
}

TEST(NetReliable, ArrivalsOutOfOrderAreDeliveredInOrderOnce) {
    static ReliableIn in;
    reliable_in_reset(in);
    Delivered d;
    const uint8_t *m[3] = {(const uint8_t *)"zero", (const uint8_t *)"one", (const uint8_t *)"two"};
    // Sequence 2 comes before 0 and 1: it is acknowledged (true) but held back, not delivered.
    EXPECT_TRUE(reliable_receive(in, 2, MsgText, m[2], 3, collect, &d));
    EXPECT_TRUE(reliable_receive(in, 2, MsgText, m[2], 3, collect, &d)); // held already
    EXPECT_TRUE(d.texts.empty());
    EXPECT_TRUE(reliable_receive(in, 0, MsgText, m[0], 4, collect, &d));
    EXPECT_TRUE(reliable_receive(in, 0, MsgText, m[0], 4, collect, &d)); // repeat: acknowledged, dropped
    EXPECT_TRUE(reliable_receive(in, 1, MsgCommand, m[1], 3, collect, &d));
    // The expected strings rely on MsgText being 19 and MsgCommand 24; 0 and 1 release the held 2
    // in order.
    EXPECT_EQ(d.texts, (std::vector<std::string>{"19:zero", "24:one", "19:two"}));
    EXPECT_EQ(in.expected, 3u);
    EXPECT_EQ(in.count, 0);
    // Far ahead of the window: neither kept nor to be acknowledged.
    EXPECT_FALSE(reliable_receive(in, 3 + RELIABLE_PENDING + 1, MsgText, m[0], 4, collect, &d));
    EXPECT_EQ(in.count, 0);
}

TEST(NetReliable, OneMessageInFlightRepeatedUntilAcknowledged) {
    static ReliableOut q;
    reliable_out_reset(q);
    // Two messages are queued but only the head is ever handed out until it is acknowledged.
    ASSERT_TRUE(reliable_queue(q, MsgText, "a", 1));
    ASSERT_TRUE(reliable_queue(q, MsgText, "b", 1));
    const ReliableMessage *m = reliable_due(q, 10.0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sequence, 0u);
    EXPECT_FALSE(reliable_due(q, 10.3));  // waits half a second
    // 10.51 is past the half-second wait after 10.0, so the head is due again.
    m = reliable_due(q, 10.51);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sequence, 0u);           // the same message again, not the next
    reliable_ack(q, 1);                   // not the head: no effect
    EXPECT_EQ(q.count, 2);
    reliable_ack(q, 0);
    m = reliable_due(q, 10.52);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sequence, 1u);
    EXPECT_EQ(m->payload[0], 'b');
    // A full queue refuses.
    reliable_out_reset(q);
    // Filling exactly RELIABLE_QUEUE entries succeeds; the next queue call returns false.
    for (int i = 0; i < RELIABLE_QUEUE; i++) ASSERT_TRUE(reliable_queue(q, MsgText, "x", 1));
    EXPECT_FALSE(reliable_queue(q, MsgText, "x", 1));
}

} // namespace
