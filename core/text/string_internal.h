// Internal to the text piece: the buffer limit and the small character
// walks that the text value's own files share (string.cpp for the buffer,
// characters and ranges, string_append.cpp, string_compare.cpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/text/string.h"

namespace quil::string_detail {

// Text buffers never exceed 32-bit sizes; 22 bytes of slack stay addressable.
inline constexpr uint64_t MAX_BUFFER = 0xFFFFFFFFull - 22;

// Units of a NUL-terminated UTF-16 text, at most what a buffer holds.
inline uint32_t utf16_units(const char16_t* text)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (text[n])
        ++n;
    return n > MAX_BUFFER / 2 ? uint32_t(MAX_BUFFER / 2) : uint32_t(n);
}

// UTF-8 as the text value writes and reads it: values beyond U+10FFFF are
// written as U+FFFD; a stray continuation byte reads as a character of its
// own value, and a sequence cut short reads as U+FFFD.
inline constexpr uint32_t REPLACEMENT_CHAR = 0xFFFD;

inline constexpr uint32_t fold(uint32_t c, bool exact_case)
{
    return exact_case ? c : ascii_lower(c);
}

// Walks the characters of [pos, end) of a text with a scratch status.
struct RangeWalker {
    const String& text;
    uint32_t pos;
    uint32_t end;
    uint8_t width = 0;
    ErrorState scratch;
    uint32_t ch = 0;
    bool done = false;

    RangeWalker(const String& s, uint32_t from, uint32_t to)
        : text(s)
        , pos(from)
        , end(to)
    {
        if (pos >= end) {
            done = true;
            return;
        }
        ch = text.char_at(pos, 0, scratch);
        if (scratch.condition() == COND_END_OF_TEXT)
            done = true;
    }
    void advance()
    {
        ch = text.next_char(nullptr, pos, width, scratch);
        if (scratch.condition() == COND_END_OF_TEXT || pos >= end)
            done = true;
    }
};

// The effective range: the range clipped to the text.
inline uint32_t clip_end(const String& s)
{
    return std::min(s.range_end(), s.byte_length());
}

} // namespace quil::string_detail
