// The characters of a text with the byte offset where each begins, for the
// utilities that look ahead and behind by characters (paths, escapes).
#pragma once

#include <cstdint>
#include <vector>

#include "core/text/string.h"

namespace quil {

struct Chars {
    std::vector<uint32_t> c;
    std::vector<uint32_t> pos; // one more entry: the end of the text
    uint32_t size() const { return uint32_t(c.size()); }
    // Index of the character that begins at byte offset p (size() when none).
    uint32_t index_of(uint32_t p) const
    {
        uint32_t lo = 0, hi = size();
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            if (pos[mid] < p)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
};

// Walks the whole text of s (not only its range).
inline void collect_chars(const String& s, Chars& out)
{
    out.c.clear();
    out.pos.clear();
    // Room for every character at once (no more characters than units):
    // growing as they come costs an allocation every few of them.
    const uint32_t units = s.unit_kind() == UNIT_UTF16 ? s.byte_length() / 2 : s.byte_length();
    out.c.reserve(units);
    out.pos.reserve(size_t(units) + 1);
    if (s.unit_kind() != UNIT_NONE && !s.is_empty()) {
        ErrorState scratch;
        uint32_t pos = NO_POSITION;
        uint8_t width = 1;
        for (;;) {
            uint32_t ch = s.next_char(nullptr, pos, width, scratch);
            if (scratch.condition() == COND_END_OF_TEXT || pos >= s.byte_length())
                break;
            if (!out.pos.empty() && pos <= out.pos.back())
                break; // no progress: never loop on a damaged text
            out.c.push_back(ch);
            out.pos.push_back(pos);
        }
    }
    out.pos.push_back(s.byte_length());
}

// True when the characters from index from on spell word (ASCII), exactly
// or with ASCII case folded (word itself in lower case).
inline bool equals_ascii(const Chars& t, uint32_t from, const char* word)
{
    for (uint32_t k = 0; word[k]; ++k) {
        if (from + k >= t.size() || t.c[from + k] != uint32_t(uint8_t(word[k])))
            return false;
    }
    return true;
}

inline bool equals_nocase_ascii(const Chars& t, uint32_t from, const char* word)
{
    for (uint32_t k = 0; word[k]; ++k) {
        if (from + k >= t.size() || ascii_lower(t.c[from + k]) != uint32_t(word[k]))
            return false;
    }
    return true;
}

} // namespace quil
