// RIPEMD-160 digests: the data-folder check, shape and track digests, the
// server password proof. A thin wrapper so callers never see the library.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int DIGEST_SIZE = 20;     // bytes of a RIPEMD-160 digest
constexpr int DIGEST_HEX_SIZE = 41; // 40 hex digits and the terminator

struct Digest {
    alignas(8) unsigned char state[128]; // opaque hash context
};

void digest_init(Digest &d);
void digest_update(Digest &d, const void *data, size_t size);
void digest_final(Digest &d, unsigned char out[DIGEST_SIZE]);

// One-shot digest of a block of memory.
void digest_of(const void *data, size_t size, unsigned char out[DIGEST_SIZE]);

// Writes 40 lowercase hex digits and a terminator.
void digest_to_hex(const unsigned char digest[DIGEST_SIZE], char out[DIGEST_HEX_SIZE]);

// Reads 40 hex digits, two at a time; false when the text is not that.
bool digest_from_hex(const char *hex, unsigned char out[DIGEST_SIZE]);
