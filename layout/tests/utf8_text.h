// UTF-8 of a run of UTF-16 units, for messages and for comparing token
// texts with texts read as UTF-8.
#pragma once

#include "core/text/code_page.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quil::test {

inline std::string utf8_of(const char16_t* text, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        uint8_t bytes[6];
        out.append(reinterpret_cast<const char*>(bytes), utf8_encode(c, bytes));
    }
    return out;
}

} // namespace quil::test
