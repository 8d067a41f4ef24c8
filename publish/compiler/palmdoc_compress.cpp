// PalmDoc compression.
#include "publish/compiler/palmdoc_compress.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quil {

namespace {

// Compresses a block in one pass over the source, choosing at each position between a back
// reference and a literal. palmdoc_compress first links the positions of equal prefix hashes, then
// searches those chains within the window. Literals go through palmdoc_emit_literal, which holds
// back a space to fuse it with the next byte. merge_literal_runs finally shortens the escapes in
// place.
constexpr uint32_t WINDOW = 2047;
// Lengths 3 to 10 fit the three low bits of a reference as 0 to 7.
constexpr uint32_t LONGEST = 10;
constexpr uint32_t HASH_BITS = 12;

// Different prefixes may share a hash; that costs only time, as the search compares the real
// bytes.
uint32_t prefix_hash(const uint8_t* p)
{
    uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return (v * 2654435761u) >> (32 - HASH_BITS);
}

void plain_literal(uint8_t* destination, uint32_t& out, uint8_t byte)
{
    // Bytes 1 to 8 and those from 0x80 up have other meanings in the output, so they need an
    // escape.
    if (byte == 0 || (byte >= 0x09 && byte <= 0x7F)) {
        destination[out++] = byte;
    } else {
        destination[out++] = 0x01;
        destination[out++] = byte;
    }
}

// Joins escapes that follow each other into runs of up to 8 bytes, in place.
uint32_t merge_literal_runs(uint8_t* d, uint32_t length)
{
    uint32_t read = 0, write = 0;
    while (read < length) {
        uint8_t b = d[read];
        // A reference is copied as a pair, so that a second byte of 1 isn't taken for an escape.
        if (b >= 0x80 && b <= 0xBF && read + 1 < length) {
            d[write++] = d[read++];
            d[write++] = d[read++];
        } else if (b == 0x01 && read + 1 < length) {
            // The count is filled in after the run is known: 01 E9 01 E8 becomes 02 E9 E8. write
            // never passes read, which makes working in place possible.
            uint32_t count_at = write++;
            uint8_t count = 1;
            d[write++] = d[read + 1];
            read += 2;
            while (count < 8 && read + 1 < length && d[read] == 0x01) {
                d[write++] = d[read + 1];
                read += 2;
                ++count;
            }
            d[count_at] = count;
        } else {
            d[write++] = d[read++];
        }
    }
    return write;
}

} // namespace

void palmdoc_emit_literal(
    uint8_t* destination, uint32_t& output_length, uint8_t byte, bool& pending_space)
{
    if (pending_space) {
        pending_space = false;
        // Space and letter share one byte: a space and 'a' (0x61) give 0xE1. A second space
        // doesn't fuse, so both are written and none stays pending.
        if (byte >= 0x40 && byte <= 0x7F) {
            destination[output_length++] = uint8_t(byte ^ 0x80);
            return;
        }
        destination[output_length++] = 0x20;
        plain_literal(destination, output_length, byte);
        return;
    }
    if (byte == 0x20) {
        pending_space = true;
        return;
    }
    plain_literal(destination, output_length, byte);
}

// Until the final merge a source byte can take two output bytes, so destination needs room for
// twice length.
uint32_t palmdoc_compress(const uint8_t* source, uint8_t* destination, uint32_t length)
{
    // Positions of each three-byte prefix, linked in increasing order, and
    // for each prefix the first position not yet left behind by the window.
    // Text records are 4096 bytes: their links live on the stack.
    constexpr uint32_t RECORD = 4096;
    uint32_t small_next[RECORD];
    std::vector<uint32_t> large_next;
    uint32_t* next = small_next;
    if (length > RECORD) {
        large_next.resize(length);
        next = large_next.data();
    }
    std::fill(next, next + length, UINT32_MAX);
    uint32_t first[1u << HASH_BITS];
    uint32_t last[1u << HASH_BITS];
    std::fill(std::begin(first), std::end(first), UINT32_MAX);
    std::fill(std::begin(last), std::end(last), UINT32_MAX);
    if (length >= 3)
        for (uint32_t i = 0; i + 2 < length; ++i) {
            uint32_t h = prefix_hash(source + i);
            if (last[h] == UINT32_MAX)
                first[h] = i;
            else
                next[last[h]] = i;
            last[h] = i;
        }
    uint32_t out = 0;
    bool pending_space = false;
    uint32_t p = 0;
    while (p < length) {
        // The longest match may reach no further than the byte before the
        // last, and no further than 10 bytes.
        uint32_t cap = std::min<uint32_t>(LONGEST, length - p - 1);
        uint32_t best_length = 0, best_start = 0;
        // This also guarantees the three bytes that prefix_hash reads.
        if (cap >= 3) {
            uint32_t low = p > WINDOW ? p - WINDOW : 0;
            uint32_t h = prefix_hash(source + p);
            uint32_t c = first[h];
            while (c != UINT32_MAX && c < low)
                c = next[c];
            first[h] = c; // the window only moves on
            // The chains were built for the whole source, so they also hold positions from p
            // onwards, which can't be referenced. A match may run past p into the bytes it
            // produces.
            for (; c != UINT32_MAX && c < p; c = next[c]) {
                uint32_t n = 0;
                while (n < cap && source[c + n] == source[p + n])
                    ++n;
                // The first start reaching a length is the farthest.
                if (n > best_length) {
                    best_length = n;
                    best_start = c;
                    if (n == cap)
                        break;
                }
            }
        }
        if (best_length >= 3) {
            // The held space comes before the match, so it must be written first.
            if (pending_space) {
                destination[out++] = 0x20;
                pending_space = false;
            }
            // Distance 5 and length 4 give 0x8000 + 40 + 1 = 0x8029; the largest values give
            // 0xBFFF, so the first byte stays within 0x80 to 0xBF.
            uint32_t code = 0x8000 + (p - best_start) * 8 + (best_length - 3);
            destination[out++] = uint8_t(code >> 8);
            destination[out++] = uint8_t(code);
            p += best_length;
        } else {
            palmdoc_emit_literal(destination, out, source[p], pending_space);
            ++p;
        }
    }
    // A space at the very end has no next byte to release it.
    if (pending_space)
        destination[out++] = 0x20;
    return merge_literal_runs(destination, out);
}

} // namespace quil
