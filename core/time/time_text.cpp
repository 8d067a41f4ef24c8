// Text helpers shared by the formatters and parsers of core/time.
#include "core/time/time_text.h"

namespace quil::time_detail {

// Carries text between String values and UTF-16 buffers: chars_of decodes a String into code
// points, the append functions build up a std::u16string, and assign_text hands the finished
// buffer to a String.
const char16_t* const DAY_ABBREVIATIONS[7]
    = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
const char16_t* const MONTH_ABBREVIATIONS[12] = {
    u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

std::u32string chars_of(const String& text)
{
    std::u32string out;
    uint32_t pos = NO_POSITION;
    uint8_t width = 0;
    ErrorState status;
    for (;;) {
        uint32_t c = text.next_char(nullptr, pos, width, status);
        // An error ends the loop as the end of the text does; the characters read until then are
        // returned.
        if (status.condition() == COND_END_OF_TEXT || !status.ok())
            break;
        out.push_back(char32_t(c));
    }
    return out;
}

bool assign_text(String& out, const std::u16string& text)
{
    out.status().clear();
    out.set_raw(text.data(), uint32_t(text.size() * 2), UNIT_UTF16, CODEPAGE_UTF16);
    return out.ok();
}

// Digits come out lowest first and are appended in reverse. min_digits leaves out the sign, so -5
// with 3 gives -005.
void append_number(std::u16string& out, int64_t value, int min_digits)
{
    if (value < 0) {
        out.push_back(u'-');
        value = -value;
    }
    char16_t buf[24];
    int n = 0;
    do {
        buf[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value);
    for (int i = n; i < min_digits; ++i)
        out.push_back(u'0');
    while (n)
        out.push_back(buf[--n]);
}

void append_ascii(std::u16string& out, const char* text)
{
    while (*text)
        out.push_back(char16_t(uint8_t(*text++)));
}

} // namespace quil::time_detail
