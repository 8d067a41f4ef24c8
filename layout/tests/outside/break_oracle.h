// The reference for line breaking: libunibreak's break opportunities of
// the Unicode line breaking algorithm (UAX #14) over a UTF-16 text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quil::test {

enum class BreakAfter : uint8_t { MUST, ALLOWED, NONE };

// One entry for each code unit: may a line end after it. The second unit
// of a surrogate pair carries the pair's answer, its first unit NONE.
std::vector<BreakAfter> uax14_breaks(const std::u16string& text, const char* language = "en");

} // namespace quil::test
