// Small text helpers of the package code: ASCII-folded comparisons of
// UTF-16 texts and paths with "/" separators.
#pragma once

#include <string>
#include <string_view>

#include "core/text/string.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"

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

// The path without its file extension (a dot in a folder name is no
// extension).
inline std::u16string without_extension(std::u16string path)
{
    size_t slash = path.find_last_of(u"/\\");
    size_t dot = path.rfind(u'.');
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
        path.resize(dot);
    return path;
}

// A path of a step made absolute against the package file's folder, with
// "/" separators; false when it cannot be resolved.
inline bool resolve_against(String& path, const String& package_path)
{
    path.to_utf16();
    if (resolve_relative_path(path, package_path, true))
        return false;
    path = string_of(slashed(utf16_of(path)));
    return true;
}

} // namespace quil
