// Fuzz target: attribute values of page elements. The first byte chooses
// the attribute identifier (every identifier the layout engine converts and
// some it does not), the rest is the value as UTF-16 units; the value is
// also read as a keyword, a decimal number and hexadecimal digits.
#include <cstdlib>
#include <string>

#include "markup/attribute_value.h"

namespace {

const uint16_t IDS[] = {quil::ATTR_SPAN, quil::ATTR_ALIGN, quil::ATTR_COLOR, quil::ATTR_BGCOLOR,
    quil::ATTR_WIDTH, quil::ATTR_HEIGHT, quil::ATTR_SRC, quil::ATTR_CLASS, quil::ATTR_RECINDEX,
    quil::ATTR_FILEPOS, quil::ATTR_INLINE, quil::ATTR_BORDER, quil::ATTR_CELLSPACING,
    quil::ATTR_CELLPADDING, quil::ATTR_ENCODING, quil::ATTR_COLSPAN, quil::ATTR_ROWSPAN,
    quil::ATTR_VALIGN, quil::ATTR_ID, quil::ATTR_LANG, quil::ATTR_SHAPE, quil::ATTR_METHOD,
    quil::ATTR_ENCTYPE, quil::ATTR_ACCESSKEY, quil::ATTR_CHECKED, quil::ATTR_DISABLED,
    quil::ATTR_READONLY, quil::ATTR_SIZE, quil::ATTR_MAXLENGTH, quil::ATTR_TABINDEX,
    quil::ATTR_MULTIPLE, quil::ATTR_PAGE_ROLE, quil::ATTR_TOPMARGIN, quil::ATTR_LEFTMARGIN,
    quil::ATTR_RIGHTMARGIN, quil::ATTR_BOTTOMMARGIN, quil::ATTR_HSPACE, quil::ATTR_VSPACE,
    quil::ATTR_LORECINDEX, quil::ATTR_HIRECINDEX, quil::ATTR_NU, quil::ATTR_DESCENT,
    quil::ATTR_BORDERCOLOR, quil::ATTR_SELECTED, quil::ATTR_AUTO_SUBMIT, quil::ATTR_PERSISTENT,
    quil::ATTR_INPUT_RESTRICT, 0, 1, 200, 0xFFFF};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    uint16_t id = IDS[data[0] % (sizeof(IDS) / sizeof(IDS[0]))];
    // Odd inputs are read byte by byte (the Latin-1 values a page mostly
    // holds), even ones as UTF-16 units.
    std::u16string value;
    if (size % 2)
        for (size_t i = 1; i < size; ++i)
            value.push_back(char16_t(data[i]));
    else
        for (size_t i = 1; i + 1 < size; i += 2)
            value.push_back(char16_t(data[i] | data[i + 1] << 8));
    const uint32_t n = uint32_t(value.size());
    const uint32_t canary = 0xA5A5A5A5u;
    uint32_t out = canary;
    if (!quil::parse_attribute_value(id, value.data(), n, out) && out != canary)
        std::abort(); // out is written only on success
    int32_t code = 0;
    (void)quil::find_attribute_keyword(value.data(), n, code);
    uint32_t number = canary;
    if (quil::parse_decimal(value.data(), n, number) && n == 0)
        std::abort(); // an empty text is no number
    for (char16_t c : value) {
        uint8_t digit = 0;
        if (quil::hex_digit_value(c, digit) && digit > 15)
            std::abort();
    }
    (void)quil::colour_from_index(quil::colour_index(out));
    return 0;
}
