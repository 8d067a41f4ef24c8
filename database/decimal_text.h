// Numbers as decimal UTF-16 text, for anchors, table parameters and
// display lines.
#pragma once

#include <cstdint>
#include <string>

namespace quil {

inline std::u16string decimal_text(int64_t n)
{
    std::u16string s;
    bool negative = n < 0;
    // Negated as unsigned, so the most negative number has its digits too.
    uint64_t v = negative ? 0 - uint64_t(n) : uint64_t(n);
    do {
        s.insert(s.begin(), char16_t(u'0' + v % 10));
        v /= 10;
    } while (v);
    return negative ? u"-" + s : s;
}

} // namespace quil
