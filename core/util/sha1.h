// SHA-1 digest (FIPS 180-1) with an optional leading 64-byte block, and
// HMAC-SHA-1 (RFC 2104) over it. The handheld password is hashed with it.
#pragma once

#include <cstdint>

namespace quil {

constexpr uint32_t SHA1_DIGEST_SIZE = 20;

// Digest of prefix (zero-padded to 64 bytes, hashed first when given)
// followed by data, cut to out_length (at most 20) bytes. The bit length in
// the final block is (prefix_length + length) * 8 modulo 2^32.
void sha1_digest(const void* data, uint32_t length, uint8_t* out, uint32_t out_length,
    const uint8_t* prefix = nullptr, uint32_t prefix_length = 0);

// A key longer than 64 bytes is first replaced by its digest.
void hmac_sha1(const void* data, uint32_t length, const uint8_t* key, uint32_t key_length,
    uint8_t* out, uint32_t out_length);

} // namespace quil
