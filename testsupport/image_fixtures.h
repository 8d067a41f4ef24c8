// Small GIF and BMP files made by the tests themselves: an LZW encoder for
// GIF image data and writers for palette BMPs (uncompressed, RLE8, RLE4).
#pragma once

#include "testsupport/bytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quil::test {

// Little-endian words, appended (put_le16 keeps the low 16 bits).
void put_le16(Bytes& b, uint32_t v);
void put_le32(Bytes& b, uint32_t v);

// LZW data of a GIF image (code size byte excluded), split into sub-blocks.
Bytes gif_lzw(const std::vector<uint8_t>& pixels, int min_code);

struct GifSpec {
    int width = 4, height = 4;
    std::vector<uint8_t> palette; // rgb triples; size a power of two x 3
    std::vector<uint8_t> pixels; // in storage order (interlaced order when interlaced)
    int transparent = -1;
    bool interlaced = false;
    bool control_after_image = false; // graphic control extension after the image
    bool second_image = false;
    Bytes before_image; // raw bytes inserted before the descriptor
};

// The bits a colour table of that many entries needs.
int palette_bits(size_t entries);

Bytes make_gif(const GifSpec& s);

struct BmpSpec {
    int width = 4, height = 4;
    int bits = 8;
    int compression = 0; // 0 none, 1 RLE8, 2 RLE4
    bool top_down = false;
    int planes = 1;
    int used_colours = 0;
    std::vector<uint8_t> palette; // rgb triples
    std::vector<uint8_t> pixels; // top row first, one index per pixel
    Bytes rle; // compressed data as given (compression 1/2)
};

Bytes make_bmp(const BmpSpec& s);

// Decodes to raw 8-bit indices (one byte per pixel); empty on failure.
template <typename Decoder>
std::vector<uint8_t> decode_indices(Decoder& d, bool transparency = false, uint8_t background = 0)
{
    std::vector<uint8_t> out(size_t(d.width()) * d.height(), background);
    if (!d.configure_output(d.width(), d.height(), 8, out.data(), 0, nullptr, nullptr, false))
        return {};
    d.set_options(false, true, transparency, false, false);
    if (d.decode(0, 0))
        return {};
    return out;
}

} // namespace quil::test
