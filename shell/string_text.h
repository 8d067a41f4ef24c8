// A String's whole text as exact UTF-8 bytes, for the shell's code that
// meets the standard library (command lines, records between processes,
// program output). UTF-16 units cross through the text boundary of core
// (utf16_of, string_of), included here for the same callers.
#pragma once

#include "core/text/string.h"
#include "core/text/text_boundary.h"

#include <string>

namespace quil {

// The text converted as needed; empty when it cannot be.
// sensitive: the working copy zero-fills what it frees (passwords).
std::string utf8_bytes(const String& text, bool sensitive = false);

} // namespace quil
