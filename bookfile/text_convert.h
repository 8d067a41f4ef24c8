// Block conversion shared by the book reader and the plain-file source.
#pragma once

#include "core/text/code_page.h"

#include <cstdint>

namespace quil {

// Converts count bytes in code page from into code page to (65002 output in
// native 16-bit units). UTF-16 input is big-endian when big_endian is set.
// A UTF-8 source records its position map when map is given. units gets the
// output length in target units; false when the pair is not supported or
// the output does not fit. cut: what a UTF-8 sequence cut off by the end
// of the text is.
bool convert_text_block(int32_t from, int32_t to, bool big_endian, const uint8_t* text,
    uint32_t count, uint8_t* out, uint32_t capacity, Utf8OffsetMap* map, uint32_t* units,
    Utf8Cut cut = Utf8Cut::LEFT_OUT);

} // namespace quil
