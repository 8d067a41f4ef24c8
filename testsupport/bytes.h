// Byte strings, the stuff of every fixture file the tests write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quil::test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

} // namespace quil::test
