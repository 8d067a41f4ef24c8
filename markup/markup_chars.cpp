// Character classes of markup: UTF-8 sequences and validity.
#include "markup/markup_chars.h"

#include <cstring>

namespace quil {

// Returns the byte length of the sequence at p and sets code_point, or returns 0 for empty,
// cut-off or malformed input and leaves code_point alone. The bytes C3 A9 give 0x03 << 6 | 0x29,
// which is 0xE9, with length 2.
uint32_t utf8_sequence(const uint8_t* p, uint32_t n, uint32_t& code_point)
{
    if (n == 0)
        return 0;
    uint32_t b0 = p[0];
    if (b0 < 0x80) {
        code_point = b0;
        return 1;
    }
    uint32_t len, cp, min;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n < len)
        return 0;
    for (uint32_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    // The minimum refuses overlong forms: E0 80 80 passes the byte tests but yields 0, below
    // 0x800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    code_point = cp;
    return len;
}

bool is_valid_utf8(const uint8_t* p, uint32_t n, bool& non_ascii)
{
    non_ascii = false;
    uint32_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: most markup is ASCII.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        // Set before the sequence is checked, so it is also true when the first bad byte makes the
        // result false. The code point itself is not used here.
        non_ascii = true;
        uint32_t cp;
        uint32_t len = utf8_sequence(p + i, n - i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

} // namespace quil
