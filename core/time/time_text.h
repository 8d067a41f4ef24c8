// Internal to core/time: moving between String values and plain UTF-16
// buffers for the formatters and parsers.
#pragma once

#include "core/text/string.h"

#include <string>

namespace quil::time_detail {

// English day and month abbreviations, Sunday and January first: the fixed
// names of the program's own date texts, which the English locales share.
extern const char16_t* const DAY_ABBREVIATIONS[7];
extern const char16_t* const MONTH_ABBREVIATIONS[12];

// The characters of the text's range, read through its own encoding.
std::u32string chars_of(const String& text);
// Replaces out's text with UTF-16 (tag 65002); true when out holds no error.
bool assign_text(String& out, const std::u16string& text);
void append_number(std::u16string& out, int64_t value, int min_digits);
void append_ascii(std::u16string& out, const char* text);

} // namespace quil::time_detail
