// Small builders and readers of String values shared by the text-value,
// code-page, conversion, path, scanner and text-utility tests.
#pragma once

#include <cstring>
#include <string>

#include "core/text/string.h"

namespace quil::test {

// An 8-bit or multibyte text through the C-string constructor.
inline String bytes(const char* text, int32_t tag = CODEPAGE_WINDOWS_1252)
{
    return String(text, tag);
}

// The same bytes assigned to a text (embedded zeros kept).
inline String narrow(const std::string& s, int32_t tag = CODEPAGE_WINDOWS_1252)
{
    String t;
    t.assign(s.data(), uint32_t(s.size()), tag);
    return t;
}

inline String u16(const std::u16string& s)
{
    String t;
    t.assign(s.data(), uint32_t(s.size() * 2), CODEPAGE_UTF16);
    return t;
}

// The whole text's bytes (8-bit and multibyte texts).
inline std::string bytes_of(const String& s)
{
    return s.data() ? std::string(reinterpret_cast<const char*>(s.data()), s.byte_length())
                    : std::string();
}

// The whole text as UTF-16 units.
inline std::u16string units_of(const String& s)
{
    std::u16string out(s.byte_length() / 2, u'\0');
    if (!out.empty())
        std::memcpy(out.data(), s.data(), out.size() * 2);
    return out;
}

// The range's bytes.
inline std::string range_bytes(const String& s)
{
    const uint8_t* p = s.range_data();
    return p ? std::string(reinterpret_cast<const char*>(p), s.range_byte_length()) : std::string();
}

// The range as UTF-16 units.
inline std::u16string range_units(const String& s)
{
    std::u16string out(s.range_byte_length() / 2, u'\0');
    if (!out.empty())
        std::memcpy(out.data(), s.range_data(), out.size() * 2);
    return out;
}

// Makes allocations fail while it lives.
struct RefuseAllocations {
    RefuseAllocations()
    {
        set_alloc_fail_hook([](size_t) { return true; });
    }
    ~RefuseAllocations() { set_alloc_fail_hook(nullptr); }
};

} // namespace quil::test
