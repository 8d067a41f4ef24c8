// Test-side writer of bitmap font records: the "CLFO" header with its
// palette and glyph-set descriptors, and "GLYT" glyph records, all
// big-endian but the glyph count, which font files store least significant
// byte first. Not product code; the tests and benchmarks of bitmap faces
// build their fonts with it.
#pragma once

#include "testsupport/bytes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quil::test {

constexpr uint32_t FONT_HEADER_SIZE = 1360;
constexpr uint32_t FONT_DESCRIPTOR_SIZE = 184;

struct GlyphSpec {
    uint8_t width, height;
    int8_t x_offset, y_offset, left_bearing;
    uint8_t body;
    int8_t right_bearing;
    std::vector<uint8_t> pixels;
    uint32_t offset_override = 0; // non-zero: a damaged offset
};

struct SetSpec {
    uint8_t size;
    uint8_t italic = 0, bold = 0;
    uint8_t depth = 8;
    uint8_t cell_height = 6, ascent = 4, slant = 0;
    uint8_t record = 1; // 0: the next glyph record in order
};

inline void put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
inline void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (24 - 8 * i));
}

inline Bytes header_record(const std::vector<SetSpec>& sets, uint32_t count_field)
{
    Bytes b(FONT_HEADER_SIZE + FONT_DESCRIPTOR_SIZE * sets.size());
    std::copy_n("CLFO", 4, b.begin());
    put16(b, 328, uint16_t(count_field));
    b[333] = 255;
    for (int i = 0; i < 256; ++i) {
        b[336 + 4 * i] = uint8_t(i);
        b[337 + 4 * i] = uint8_t(255 - i);
        b[338 + 4 * i] = uint8_t(i / 2);
    }
    for (size_t i = 0; i < sets.size(); ++i) {
        size_t d = FONT_HEADER_SIZE + i * FONT_DESCRIPTOR_SIZE;
        std::copy_n("Fixture", 7, b.begin() + long(d + 2));
        b[d + 64] = sets[i].cell_height;
        b[d + 65] = sets[i].ascent;
        b[d + 66] = sets[i].slant;
        b[d + 67] = sets[i].depth;
        b[d + 68] = sets[i].record;
        b[d + 69] = sets[i].italic;
        b[d + 70] = sets[i].bold;
        b[d + 174] = sets[i].size;
    }
    return b;
}

// Glyphs from code 'A' on; the count is stored least significant byte first.
inline Bytes glyph_record(const std::vector<GlyphSpec>& glyphs, uint16_t count_field = 0)
{
    uint16_t count = count_field ? count_field : uint16_t(glyphs.size());
    Bytes b(8 + 12 * glyphs.size());
    std::copy_n("GLYT", 4, b.begin());
    put16(b, 4, 'A');
    b[6] = uint8_t(count);
    b[7] = uint8_t(count >> 8);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const GlyphSpec& g = glyphs[i];
        size_t e = 8 + 12 * i;
        put32(b, e, g.offset_override ? g.offset_override : uint32_t(b.size()));
        b[e + 4] = g.width;
        b[e + 5] = g.height;
        b[e + 6] = uint8_t(g.x_offset);
        b[e + 7] = uint8_t(g.y_offset);
        b[e + 8] = uint8_t(g.left_bearing);
        b[e + 9] = g.body;
        b[e + 10] = uint8_t(g.right_bearing);
        if (!g.offset_override)
            b.insert(b.end(), g.pixels.begin(), g.pixels.end());
    }
    return b;
}

// A: 3x2 one row below the cell top, advance 5; B: 2x2, advance 3; C: one
// column nine rows tall, advance 1; D: pixels said to lie past the record.
inline std::vector<GlyphSpec> standard_glyphs()
{
    return {
        {3, 2, 0, 1, 1, 3, 1, {1, 2, 3, 4, 5, 6}},
        {2, 2, 0, 0, 0, 2, 1, {7, 8, 9, 10}},
        {1, 9, 0, 0, 0, 1, 0, std::vector<uint8_t>(9, 11)},
        {2, 2, 0, 0, 0, 2, 0, {}, 100000},
    };
}

} // namespace quil::test
