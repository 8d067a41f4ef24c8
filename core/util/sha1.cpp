// SHA-1 block function and padding, and HMAC over it.
#include "core/util/sha1.h"

#include "core/base/byte_order.h"

#include <cstring>

namespace quil {

namespace {

uint32_t rotl(uint32_t v, int n)
{
    // n must lie between 1 and 31, since a shift by the full 32 bits is undefined. The calls here
    // pass 1, 5 and 30.
    return v << n | v >> (32 - n);
}

void sha1_block(uint32_t h[5], const uint8_t* block)
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = read_be32(block + 4 * t);
    // Each further word depends on words up to 16 places back, so the schedule has to be filled in
    // rising order.
    for (int t = 16; t < 80; ++t)
        w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20)
            f = (b & c) | (~b & d), k = 0x5A827999;
        else if (t < 40)
            f = b ^ c ^ d, k = 0x6ED9EBA1;
        else if (t < 60)
            f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        else
            f = b ^ c ^ d, k = 0xCA62C1D6;
        uint32_t temp = rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = temp;
    }
    // Adding to h instead of replacing it chains the blocks: the next call starts from the state
    // left here.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

} // namespace

void sha1_digest(const void* data, uint32_t length, uint8_t* out, uint32_t out_length,
    const uint8_t* prefix, uint32_t prefix_length)
{
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    if (prefix) {
        uint8_t block[64] = {};
        std::memcpy(block, prefix, prefix_length < 64 ? prefix_length : 64);
        sha1_block(h, block);
    }
    auto p = static_cast<const uint8_t*>(data);
    uint32_t left = length;
    while (left >= 64) {
        sha1_block(h, p);
        p += 64;
        left -= 64;
    }
    // Room for two blocks, because the 0x80 mark and the 8-byte length may not fit behind the
    // remaining bytes.
    uint8_t tail[128] = {};
    if (left)
        std::memcpy(tail, p, left);
    tail[left] = 0x80;
    // With 55 bytes left, 55 + 1 + 8 = 64 fits one block; 56 bytes need 65, so a second block is
    // hashed.
    uint32_t tail_size = left + 1 + 8 <= 64 ? 64 : 128;
    uint32_t bits = (prefix ? prefix_length : 0) * 8u + length * 8u;
    // The length field is 8 bytes wide, but just its low half is written; the upper four bytes
    // stay zero from the initialisation of tail.
    write_u32_be(tail + tail_size - 4, bits);
    sha1_block(h, tail);
    if (tail_size == 128)
        sha1_block(h, tail + 64);
    uint8_t digest[SHA1_DIGEST_SIZE];
    for (int k = 0; k < 5; ++k)
        write_u32_be(digest + 4 * k, h[k]);
    // The digest is built in a local array first, so out needs room for out_length bytes and not
    // for the full 20.
    std::memcpy(out, digest, out_length < SHA1_DIGEST_SIZE ? out_length : SHA1_DIGEST_SIZE);
}

void hmac_sha1(const void* data, uint32_t length, const uint8_t* key, uint32_t key_length,
    uint8_t* out, uint32_t out_length)
{
    uint8_t hashed_key[SHA1_DIGEST_SIZE];
    if (key_length > 64) {
        sha1_digest(key, key_length, hashed_key, SHA1_DIGEST_SIZE);
        key = hashed_key;
        key_length = SHA1_DIGEST_SIZE;
    }
    // Shorter keys are padded with zeros to the block size. By now key_length is at most 64, so
    // the copy fits.
    uint8_t pad[64] = {};
    if (key_length)
        std::memcpy(pad, key, key_length);
    uint8_t inner_key[64], outer_key[64];
    for (int k = 0; k < 64; ++k) {
        inner_key[k] = pad[k] ^ 0x36;
        outer_key[k] = pad[k] ^ 0x5C;
    }
    uint8_t inner[SHA1_DIGEST_SIZE];
    // The padded key goes in as the prefix block, which spares joining key and message in one
    // buffer.
    sha1_digest(data, length, inner, SHA1_DIGEST_SIZE, inner_key, 64);
    sha1_digest(inner, SHA1_DIGEST_SIZE, out, out_length, outer_key, 64);
}

} // namespace quil
