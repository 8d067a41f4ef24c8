// Texts of the shell tests: String values over UTF-16 literals, and a
// String's whole text back as UTF-16 units or exact UTF-8.
#pragma once

#include "core/chars/shared_wstring.h"
#include "shell/string_text.h"

#include <string>

namespace quil::test {

inline String wide(const std::u16string& s)
{
    return utf16_string(s);
}

inline std::u16string units(const String& text)
{
    return utf16_units(text);
}

inline std::string utf8(const String& text)
{
    return utf8_bytes(text);
}

inline std::string utf8(const SharedWString& text)
{
    return utf8_bytes(
        utf16_string(std::u16string(text.chars() ? text.chars() : u"", text.length())));
}

} // namespace quil::test
