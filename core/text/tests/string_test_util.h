// Small helpers of the text-value tests: build texts and read ranges back.
#pragma once

#include <cstring>
#include <string>

#include "core/text/string.h"

namespace quil::test {

inline String bytes(const char* text, int32_t tag = 1252)
{
    return String(text, tag);
}

// The range's bytes as a std::string (8-bit and multibyte texts).
inline std::string range_text(const String& s)
{
    const uint8_t* p = s.range_data();
    return p ? std::string(reinterpret_cast<const char*>(p), s.range_byte_length()) : std::string();
}

// The whole text's bytes.
inline std::string whole_text(const String& s)
{
    return s.data() ? std::string(reinterpret_cast<const char*>(s.data()), s.byte_length())
                    : std::string();
}

// The range as UTF-16 units.
inline std::u16string range_units(const String& s)
{
    std::u16string out(s.range_byte_length() / 2, u'\0');
    if (!out.empty())
        std::memcpy(out.data(), s.range_data(), out.size() * 2);
    return out;
}

inline std::u16string whole_units(const String& s)
{
    std::u16string out(s.byte_length() / 2, u'\0');
    if (!out.empty())
        std::memcpy(out.data(), s.data(), out.size() * 2);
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
