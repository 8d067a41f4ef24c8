// Texts of the shell tests: String values over UTF-16 literals, and a
// String's whole text back as UTF-16 units or exact UTF-8.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/files/path_text.h"
#include "shell/string_text.h"

#include <string>

namespace quil::test {

inline String wide(const std::u16string& s)
{
    return string_of(s);
}

inline std::u16string units(const String& text)
{
    return utf16_of(text);
}

inline std::string utf8(const String& text)
{
    return utf8_bytes(text);
}

inline std::string utf8(const SharedWString& text)
{
    return utf8_bytes(string_of(utf16_of(text)));
}

// UTF-16 units as exact UTF-8, and the other way (addresses of the
// loopback servers, page navigations).
inline std::string utf8(const std::u16string& units)
{
    return utf8_bytes(string_of(units));
}

inline String wide(const std::string& utf8_text)
{
    return string_of(utf16_from_utf8(utf8_text));
}

} // namespace quil::test
