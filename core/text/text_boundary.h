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

} // namespace quil
