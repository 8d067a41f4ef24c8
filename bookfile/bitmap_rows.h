// Packed bitmap rows and colour tables: the masked row copy that merges a
// span of packed pixels into a row of a 1/2/4/8/16-bit bitmap, and the
// builder of the palette maps the image decoder uses for low-depth and
// 16-bit output.
#pragma once

#include <cstdint>

namespace quil {

// The output bitmap as the row copy sees it, with the edge state of the
// current span.
struct PackedBitmap {
    uint32_t bits_per_pixel = 8;
    uint32_t bytes_per_row = 0;
    uint8_t* pixels = nullptr;
    bool first_shared = false; // first byte also holds pixels outside the span
    uint8_t first_mask = 0; // bits of the first byte that come from the source
    bool source_one_byte_early = false;
    bool last_shared = false; // last byte also holds pixels outside the span
    uint8_t last_mask = 0; // bits of the last byte that are kept

    // Copies length bytes of packed pixels (from the byte of pixel source_x)
    // into row `row` at the byte of pixel x + source_x.
    void copy_row_span(
        const uint8_t* source, uint32_t length, uint32_t x, uint32_t row, uint32_t source_x) const;
};

// Byte offset of a pixel at the given depth; -1 for an unknown depth.
int64_t packed_byte_of(uint32_t depth, uint32_t pixel);

inline constexpr int COLOUR_ENTRIES_RGB = 1; // 3 bytes: red, green, blue
inline constexpr int COLOUR_ENTRIES_BGRX = 2; // 4 bytes: blue, green, red, reserved

// A new 256-entry table (delete[] it): depth 1, 2, 4 one grey byte per
// entry; depth 16 one big-endian RGB 5-6-5 value per entry (512 bytes).
// Null for any other depth or kind, and when memory runs out.
uint8_t* make_colour_table(uint32_t depth, const uint8_t* entries, uint32_t count, int kind);

} // namespace quil
