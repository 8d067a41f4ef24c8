// Small text helpers of the web code: the UTF-8 form of a String (what
// crosses into platform/net) and ASCII case folding of header values,
// extensions and schemes.
#pragma once

#include "core/files/path_text.h"
#include "core/text/string.h"

#include <string>

namespace quil {

inline std::string web_utf8(const String& text)
{
    return path_to_utf8(text);
}

inline std::string ascii_lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

inline bool starts_with_nocase(const std::string& text, const char* prefix)
{
    return ascii_lower(text.substr(0, std::char_traits<char>::length(prefix))) == prefix;
}

} // namespace quil
