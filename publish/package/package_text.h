// Small text helpers of the package code: ASCII-folded comparisons of
// UTF-16 texts and paths with "/" separators.
#pragma once

#include <string>
#include <string_view>

#include "core/text/string.h"

namespace quil {

inline bool equal_nocase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

inline bool has_prefix_nocase(std::u16string_view text, std::u16string_view prefix)
{
    return text.size() >= prefix.size() && equal_nocase(text.substr(0, prefix.size()), prefix);
}

inline std::u16string slashed(std::u16string path)
{
    for (char16_t& c : path)
        if (c == u'\\')
            c = u'/';
    return path;
}

} // namespace quil
