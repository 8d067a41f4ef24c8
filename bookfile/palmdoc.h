// PalmDoc text decompression (the LZ77 variant of Palm documents and of
// compression kind 2 books) and the length scan that measures a record's
// decompressed size without writing it.
#pragma once

#include <cstdint>

namespace quil {

// Decompresses in[0..length) into out[0..capacity). False when the output
// would pass the capacity, when a back-reference has distance 0 or reaches
// before the start of the output, or when the input ends inside a literal
// run or a pair; produced is the length written so far in every case.
bool palmdoc_decompress(
    const uint8_t* in, uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* produced);

// The decompressed length by the same rules, reading nothing past the input
// (a run or pair cut by the end counts only what is there).
uint32_t palmdoc_decompressed_length(const uint8_t* in, uint32_t length);

} // namespace quil
