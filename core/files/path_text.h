// Paths cross into the platform layer as UTF-8. Inside the program they are
// String values (any tag) or UTF-16 texts; backslashes from files and peers
// are taken as separators and every path handed on uses "/".
#pragma once

#include "core/text/string.h"

#include <string>

namespace quil {

std::string path_to_utf8(const String& path);
std::string path_to_utf8(const char16_t* path);
// A UTF-16 String (tag 65002).
String path_from_utf8(const std::string& path);
std::u16string utf16_from_utf8(const std::string& text);

} // namespace quil
