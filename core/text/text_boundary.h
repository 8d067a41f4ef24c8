// The text boundary: String, the Parts' text, to and from UTF-16 units.
//
// Inside a layer the layer's own text type is used: String in the Parts'
// code (shell, services, the Parts' helpers), SharedWString in the page,
// script and database engines. std::u16string is the type that crosses into
// platform/ and the dialog kit. These conversions, with SharedWString's in
// core/chars/shared_wstring.h, are the only ones between the three: a folder
// keeps no converter of its own.
#pragma once

#include "core/text/string.h"

#include <string>
#include <string_view>

namespace quil {

// The String's range as UTF-16 units, converted from its code page as
// needed; empty when it cannot be converted.
std::u16string utf16_of(const String& text);
// A UTF-16 String (tag 65002) of the units, its range the whole text.
String string_of(std::u16string_view units);
// The two texts are the same characters with ASCII letters' case folded.
bool same_text_ascii_nocase(const String& a, const String& b);
// A number in decimal as a UTF-16 String, its range the whole text.
String number_string(int64_t value);
// An unsigned decimal number of ASCII digits only; false for anything else
// (no digits, a sign, a blank) or a value past 32 bits.
bool parse_decimal_u32(std::u16string_view text, uint32_t& out);

} // namespace quil
