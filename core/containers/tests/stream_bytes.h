// The bytes of a stream as a vector, for comparisons in tests.
#pragma once

#include "core/containers/byte_stream.h"

#include <vector>

inline std::vector<uint8_t> bytes_of(const quil::ByteStream& s)
{
    std::vector<uint8_t> out(s.length());
    if (!out.empty())
        s.bytes().read_at(0, out.data(), s.length());
    return out;
}
