// Reading whole text files into String: the byte-order mark decides the
// tag (FF FE and FE FF UTF-16, EF BB BF UTF-8, else 8-bit with tag -1) and
// is never part of the text. The members themselves are declared with
// String (load_text_file, read_stream).
#pragma once

#include "core/files/win32_file.h"
#include "core/text/string.h"

namespace quil {

// read_stream after resetting the text's id.
void read_stream_fresh(String& text, Win32File& file);

} // namespace quil
