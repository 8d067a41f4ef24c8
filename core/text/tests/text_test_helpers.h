// Small builders and readers of String values shared by the code-page,
// conversion, path and text-utility tests.
#pragma once

#include <algorithm>
#include <string>

#include "core/text/string.h"

namespace quil::test {

inline String u16(const std::u16string& s)
{
    String t;
    t.assign(s.data(), uint32_t(s.size() * 2), CODEPAGE_UTF16);
    return t;
}

inline String narrow(const std::string& s, int32_t tag = CODEPAGE_WINDOWS_1252)
{
    String t;
    t.assign(s.data(), uint32_t(s.size()), tag);
    return t;
}

inline std::u16string units_of(const String& s)
{
    return s.wide_data() ? std::u16string(s.wide_data(), s.byte_length() / 2) : std::u16string();
}

inline std::string bytes_of(const String& s)
{
    return s.data() ? std::string(reinterpret_cast<const char*>(s.data()), s.byte_length())
                    : std::string();
}

inline std::u16string range_units(const String& s)
{
    uint32_t a = s.range_start(), b = std::min(s.range_end(), s.byte_length());
    return a < b ? std::u16string(s.wide_data() + a / 2, (b - a) / 2) : std::u16string();
}

inline std::string range_bytes(const String& s)
{
    uint32_t a = s.range_start(), b = std::min(s.range_end(), s.byte_length());
    return a < b ? std::string(reinterpret_cast<const char*>(s.data()) + a, b - a) : std::string();
}

} // namespace quil::test
