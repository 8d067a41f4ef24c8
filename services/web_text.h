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

// "%XX" escapes decoded; '+' stays (it is a plus in a URL's path). A '%'
// without two hex digits stays as it is.
inline std::string percent_decoded(const std::string& text)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        int high = i + 2 < text.size() && text[i] == '%' ? hex(text[i + 1]) : -1;
        int low = high >= 0 ? hex(text[i + 2]) : -1;
        if (low >= 0) {
            out += char(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace quil
