// Facts about code pages that the text readers ask for, and today's date as
// text through the locale's date formatting.
#pragma once

#include <cstdint>

namespace quil {

// Tag of UTF-16 text.
constexpr int32_t wide_code_page()
{
    return 65002;
}

// 2 for 932, 936 and 950; 4 for 65001; 1 for any other (949 included).
uint32_t max_bytes_per_char(int32_t code_page);

// First character of double-byte text: a lead byte and the byte after it
// form one character (lead byte high). False when length is 0 or the lead
// byte is the last byte.
bool next_dbcs_char(int32_t code_page, const uint8_t* bytes, uint32_t length, uint32_t& char_length,
    uint32_t& character);

// One byte of the program's own 8-bit code page (65020).
char16_t own_charset_to_unicode(uint8_t byte);

// Today's date in the default locale, in its short date format when picture
// is null. A picture takes d, dd, ddd, dddd, M, MM, MMM, MMMM, y, yy, yyyy
// and text quoted in single quotes. Returns the bytes written with the
// terminator, 0 when size is too small.
uint32_t format_date(char* buffer, uint32_t size, const char* picture);
// Size format_date needs, terminator included.
uint32_t date_text_length(const char* picture);

} // namespace quil
