// Conversions between String and the standard library's texts.
#include "shell/string_text.h"

namespace quil {

std::u16string utf16_units(const String& text)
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

std::string utf8_bytes(const String& text, bool sensitive)
{
    String copy;
    copy.set_sensitive(sensitive);
    copy = text;
    copy.set_sensitive(sensitive || text.is_sensitive());
    copy.select_all();
    if (copy.is_empty() || (copy.code_page() != CODEPAGE_UTF8 && !copy.convert_to(CODEPAGE_UTF8)))
        return std::string();
    copy.select_all();
    const uint8_t* bytes = copy.range_data();
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), copy.range_byte_length())
                 : std::string();
}

String utf16_string(const std::u16string& units)
{
    String text;
    text.assign(units.data(), uint32_t(units.size() * 2), CODEPAGE_UTF16);
    text.select_all();
    return text;
}

} // namespace quil
