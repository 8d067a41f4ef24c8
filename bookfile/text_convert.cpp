// Converting a block of book or file text into the target encoding: the
// program's own codecs for UTF-8, 1252 and its 8-bit page, the system's
// conversion for other code pages.
#include "bookfile/text_convert.h"

#include "core/base/byte_order.h"
#include "core/text/code_page.h"
#include "core/text/string.h"

#include <new>
#include <vector>

namespace quil {

// Converts one block by picking a route from the target page first and the source page second:
// UTF-16 output, the program's own 8-bit page, then UTF-16 or UTF-8 input to the rest. The helpers
// take size as the room in bytes and leave the bytes produced in it; a nonzero result from them
// means failure. units is set only on success, and map and cut matter only for UTF-8 input. Pairs
// without a route, such as UTF-8 to UTF-8, return false, so a caller copies those itself.
bool convert_text_block(int32_t e, int32_t t, bool big_endian, const uint8_t* text, uint32_t count,
    uint8_t* out, uint32_t capacity, Utf8OffsetMap* map, uint32_t* units, Utf8Cut cut)
{
    uint32_t size = capacity;
    if (t == CODEPAGE_UTF16) {
        if (e == CODEPAGE_UTF8) {
            if (decode_utf8_text(text, count, CODEPAGE_UTF16, out, size, map, cut))
                return false;
        } else if (e == CODEPAGE_UTF16) {
            // An odd last byte is half a unit and is dropped: 5 bytes give 4, or 2 units.
            if (count / 2 * 2 > capacity)
                return false;
            for (uint32_t i = 0; i + 1 < count; i += 2) {
                // The low byte goes first in the output, so big-endian 00 41 becomes 41 00 and
                // little-endian input is copied as it is.
                out[i] = text[i + (big_endian ? 1 : 0)];
                out[i + 1] = text[i + (big_endian ? 0 : 1)];
            }
            size = count / 2 * 2;
        } else if (decode_to_wide(text, count, e, reinterpret_cast<char16_t*>(out), size)) {
            return false;
        }
        *units = size / 2;
        return true;
    }
    if (t == CODEPAGE_OWN_8BIT) {
        if (e == CODEPAGE_WINDOWS_1252) {
            if (count > capacity)
                return false;
            translate_bytes(text, out, count, CP1252_TO_OWN_8BIT);
            *units = count;
            return true;
        }
        if (e == CODEPAGE_UTF8) {
            if (decode_utf8_text(text, count, CODEPAGE_WINDOWS_1252, out, size, map, cut))
                return false;
            // UTF-8 reaches the own page by way of 1252. The second step can run in place because
            // it replaces one byte by one byte.
            translate_bytes(out, out, size, CP1252_TO_OWN_8BIT);
            *units = size;
            return true;
        }
        return false;
    }
    if (e == CODEPAGE_UTF16) {
        std::vector<char16_t> wide;
        try {
            // The extra element keeps the vector from being empty when count is 0 or 1.
            wide.resize(count / 2 + 1);
        } catch (const std::bad_alloc&) {
            return false;
        }
        for (uint32_t i = 0; i + 1 < count; i += 2)
            wide[i / 2] = char16_t(big_endian ? read_be16(text + i) : read_le16(text + i));
        if (encode_from_wide(wide.data(), count / 2 * 2, t, out, size, nullptr))
            return false;
        *units = size;
        return true;
    }
    if (e == CODEPAGE_UTF8 && t == CODEPAGE_WINDOWS_1252) {
        if (decode_utf8_text(text, count, CODEPAGE_WINDOWS_1252, out, size, map, cut))
            return false;
        *units = size;
        return true;
    }
    return false;
}

} // namespace quil
