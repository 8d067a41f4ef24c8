// PalmDoc compression of one text record: literals, one-byte
// space-plus-character pairs and two-byte back-references into the
// previous 2047 bytes of the record. The farthest match of the longest
// length up to 10 is taken, and the record's last byte is never covered by
// a back-reference, so the bytes are those of the standard encoder; the
// search walks positions of equal three-byte prefixes instead of every
// place in the window.
#pragma once

#include <cstdint>

namespace quil {

// Compresses source[0..length) into destination, which holds 2 * length
// bytes; the number of bytes written. Keeps no state between calls.
uint32_t palmdoc_compress(const uint8_t* source, uint8_t* destination, uint32_t length);

// The literal step for one byte: a space waits for the byte after it, a
// byte 0x40 to 0x7F after a space becomes one pair byte, and bytes 0x01 to
// 0x08 and 0x80 to 0xFF are escaped with 0x01.
void palmdoc_emit_literal(
    uint8_t* destination, uint32_t& output_length, uint8_t byte, bool& pending_space);

} // namespace quil
