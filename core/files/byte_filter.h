// A transform of bytes that a file runs everything through: encode before
// every write, decode in place after every read. A file owns at most one;
// callers attach a clone of theirs.
#pragma once

#include <cstdint>

namespace quil {

class ByteFilter {
public:
    virtual ~ByteFilter() = default;
    // A new filter of the same kind, in its starting state.
    virtual ByteFilter* clone() const = 0;
    virtual void encode(const uint8_t* src, uint8_t* dst, uint32_t n) = 0;
    // src and dst may be the same buffer.
    virtual void decode(const uint8_t* src, uint8_t* dst, uint32_t n) = 0;
};

} // namespace quil
