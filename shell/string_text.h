// A String's whole text as UTF-16 units or exact UTF-8 bytes, and a String
// over UTF-16 units, for the shell's code that meets the standard library
// (command lines, records between processes, program output).
#pragma once

#include "core/text/string.h"

#include <string>

namespace quil {

// The text converted as needed; empty when it cannot be.
std::u16string utf16_units(const String& text);
// sensitive: the working copy zero-fills what it frees (passwords).
std::string utf8_bytes(const String& text, bool sensitive = false);
// A UTF-16 String over the units, its range the whole text.
String utf16_string(const std::u16string& units);

} // namespace quil
