/*
 * Wraps nettle's RIPEMD-160 behind the opaque byte buffer of Digest, so that only this file sees
 * the library's context type. A digest is made by calling digest_init, then digest_update any
 * number of times, then digest_final, in that order; digest_of runs all three over one block. The
 * hex helpers turn the 20 bytes into 40 digits and back.
 */
#include "files/digest.h"

#include <nettle/ripemd160.h>

#include <cstdio>

// The nettle context lives inside Digest::state, so the build fails if that buffer is too small.
// The buffer's alignment comes from the alignas(8) in the header.
static_assert(sizeof(ripemd160_ctx) <= sizeof(Digest::state), "Digest state too small");

static ripemd160_ctx *digest_ctx(Digest &d) { return reinterpret_cast<ripemd160_ctx *>(d.state); }

void digest_init(Digest &d) { ripemd160_init(digest_ctx(d)); }

void digest_update(Digest &d, const void *data, size_t size) {
    ripemd160_update(digest_ctx(d), size, static_cast<const uint8_t *>(data));
}

// Writes all DIGEST_SIZE bytes of the result into out.
void digest_final(Digest &d, unsigned char out[DIGEST_SIZE]) {
    ripemd160_digest(digest_ctx(d), DIGEST_SIZE, out);
}

void digest_of(const void *data, size_t size, unsigned char out[DIGEST_SIZE]) {
    Digest d;
    digest_init(d);
    digest_update(d, data, size);
    digest_final(d, out);
}

// Each byte becomes two digits, high nibble first, always in lowercase; for example 0x5b gives
// "5b".
void digest_to_hex(const unsigned char digest[DIGEST_SIZE], char out[DIGEST_HEX_SIZE]) {
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < DIGEST_SIZE; i++) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[2 * DIGEST_SIZE] = 0;
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes upper or lower case. A string shorter than 40 digits fails at its terminator, because
// hex_value returns -1 for it, so nothing past the end is read; out may be partly written when it
// fails.
bool digest_from_hex(const char *hex, unsigned char out[DIGEST_SIZE]) {
    for (int i = 0; i < DIGEST_SIZE; i++) {
        int hi = hex_value(hex[2 * i]);
        if (hi < 0) return false;
        int lo = hex_value(hex[2 * i + 1]);
        if (lo < 0) return false;
        out[i] = (unsigned char)(hi * 16 + lo);
    }
    return true;
}
