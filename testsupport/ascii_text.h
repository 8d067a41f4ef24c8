// Texts of the tests written in ASCII: as UTF-16 units and back, one
// character a unit, so that a test states its keys and words plainly.
#pragma once

#include "core/text/string.h"

#include <string>

namespace quil::test {

inline std::u16string u16(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// The low byte of each unit: for texts the tests know to be ASCII.
inline std::string narrow(const SharedWString& s)
{
    std::string out;
    for (uint32_t i = 0; i < s.length(); ++i)
        out += char(s[i]);
    return out;
}

} // namespace quil::test
