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

} // namespace quil
