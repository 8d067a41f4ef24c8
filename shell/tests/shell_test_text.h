// Texts of the shell tests: String values over UTF-16 literals, and a
// String's whole text back as UTF-16 units or exact UTF-8.
#pragma once

#include "core/text/string.h"

#include <string>

namespace quil::test {

inline String wide(const std::u16string& s)
{
    String t;
    t.assign(s.data(), uint32_t(s.size() * 2), CODEPAGE_UTF16);
    t.select_all();
    return t;
}

inline std::u16string units(const String& text)
{
    String copy = text;
    copy.select_all();
    if (copy.unit_kind() != UNIT_UTF16 && !copy.to_utf16())
        return std::u16string();
    copy.select_all();
    const uint8_t* p = copy.range_data();
    return p ? std::u16string(reinterpret_cast<const char16_t*>(p), copy.range_byte_length() / 2)
             : std::u16string();
}

inline std::string utf8(const String& text)
{
    String copy = text;
    copy.select_all();
    if (copy.is_empty() || (copy.code_page() != CODEPAGE_UTF8 && !copy.convert_to(CODEPAGE_UTF8)))
        return std::string();
    copy.select_all();
    return std::string(reinterpret_cast<const char*>(copy.range_data()), copy.range_byte_length());
}

} // namespace quil::test
