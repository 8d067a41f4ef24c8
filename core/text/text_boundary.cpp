// String to and from UTF-16 units.
#include "core/text/text_boundary.h"

#include "core/text/string_internal.h"

namespace quil {

std::u16string utf16_of(const String& text)
{
    // The copy holds the range only, as its whole text.
    String copy = text;
    if (copy.is_empty() || !copy.to_utf16())
        return {};
    const char16_t* units = copy.wide_data();
    return units ? std::u16string(units, copy.byte_length() / 2) : std::u16string();
}

String string_of(std::u16string_view units)
{
    String text;
    // More units than a text buffer holds leave the String empty, with the error.
    if (units.size() > string_detail::MAX_BUFFER / 2) {
        text.assign(nullptr, 0, CODEPAGE_UTF16);
        text.set_error(ERR_NO_MEMORY);
        return text;
    }
    text.assign(units.data(), uint32_t(units.size() * 2), CODEPAGE_UTF16);
    return text;
}

bool same_text_ascii_nocase(const String& a, const String& b)
{
    const std::u16string x = utf16_of(a), y = utf16_of(b);
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (ascii_lower(x[i]) != ascii_lower(y[i]))
            return false;
    return true;
}

String number_string(int64_t value)
{
    String text(u"");
    text.append_int(value);
    text.select_all();
    return text;
}

bool parse_decimal_u32(std::u16string_view text, uint32_t& out)
{
    if (text.empty())
        return false;
    uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + uint32_t(c - u'0');
        if (value > 0xFFFFFFFFu)
            return false;
    }
    out = uint32_t(value);
    return true;
}

} // namespace quil
