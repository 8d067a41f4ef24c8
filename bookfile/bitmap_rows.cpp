// Masked row copy and colour table builder of the packed output bitmap.
#include "bookfile/bitmap_rows.h"

#include <cstring>
#include <new>

namespace quil {

// Copies runs of packed pixels into a row of an output bitmap while keeping the neighbouring
// pixels in its edge bytes, and builds the tables that turn palette entries into output values.
// The row copy takes both its source and destination offsets from the byte arithmetic here. The
// table builder stands apart and shares no state with it.
int64_t packed_byte_of(uint32_t depth, uint32_t pixel)
{
    switch (depth) {
    case 1:
        return pixel >> 3;
    case 2:
        return pixel >> 2;
    case 4:
        return pixel >> 1;
    case 8:
        return pixel;
    case 16:
        return int64_t(pixel) * 2;
    default:
        return -1;
    }
}

void PackedBitmap::copy_row_span(
    const uint8_t* source, uint32_t length, uint32_t x, uint32_t row, uint32_t source_x) const
{
    int64_t dst_off = packed_byte_of(bits_per_pixel, x + source_x);
    int64_t src_off = packed_byte_of(bits_per_pixel, source_x);
    if (dst_off < 0 || length == 0 || !pixels || !source)
        return;
    uint8_t* dst = pixels + uint64_t(row) * bytes_per_row + dst_off;
    const uint8_t* src = source + src_off;
    uint32_t n = length;
    // Only the bits in first_mask are replaced in the first byte. With source_one_byte_early the
    // source pointer stays put, so its first byte serves the next output byte too.
    if (first_shared) {
        *dst = uint8_t((*src & first_mask) | (*dst & ~first_mask));
        ++dst;
        if (!source_one_byte_early)
            ++src;
        --n;
        if (n == 0)
            return;
    }
    if (last_shared) {
        std::memcpy(dst, src, n - 1);
        uint8_t& last = dst[n - 1];
        last = uint8_t((last & last_mask) | (src[n - 1] & ~last_mask));
    } else {
        std::memcpy(dst, src, n);
    }
}

uint8_t* make_colour_table(uint32_t depth, const uint8_t* entries, uint32_t count, int kind)
{
    if (kind != COLOUR_ENTRIES_RGB && kind != COLOUR_ENTRIES_BGRX)
        return nullptr;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 16)
        return nullptr;
    uint32_t size = depth == 16 ? 512 : 256;
    uint8_t* table = new (std::nothrow) uint8_t[size];
    if (!table)
        return nullptr;
    std::memset(table, 0, size);
    if (count > 256)
        count = 256;
    uint32_t step = kind == COLOUR_ENTRIES_RGB ? 3 : 4;
    for (uint32_t i = 0; i < count && entries; ++i) {
        const uint8_t* e = entries + i * step;
        uint32_t r = kind == COLOUR_ENTRIES_RGB ? e[0] : e[2];
        uint32_t g = e[1];
        uint32_t b = kind == COLOUR_ENTRIES_RGB ? e[2] : e[0];
        if (depth == 16) {
            uint16_t v = uint16_t((r >> 3) << 11 | (g & 0xFC) << 3 | b >> 3);
            table[2 * i] = uint8_t(v >> 8);
            table[2 * i + 1] = uint8_t(v);
        } else {
            // Green counts double, so the sum is at most 1020 and the shift leaves a grey of depth
            // bits: 1020 >> 6 is 15 at depth 4, and 1020 >> 9 is 1 at depth 1.
            table[i] = uint8_t((r + 2 * g + b) >> (10 - depth));
        }
    }
    return table;
}

} // namespace quil
