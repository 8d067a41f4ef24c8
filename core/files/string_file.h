// Reading whole text files into String: the byte-order mark decides the
// tag (FF FE and FE FF UTF-16, EF BB BF UTF-8, else 8-bit with tag -1) and
// is never part of the text.
#pragma once

#include "core/files/win32_file.h"
#include "core/text/string.h"

namespace quil {

class ByteFilter;

// The whole file at path replaces the text. The filter, when given, is taken
// over and applied to the bytes as they are read.
void load_text_file(String& text, const String& path, ByteFilter* filter = nullptr);
// The rest of an open file replaces the text, through the file's filter.
void read_stream(String& text, Win32File& file);
// read_stream after resetting the text's id.
void read_stream_fresh(String& text, Win32File& file);

} // namespace quil
