// Writing pictures: colour reduction to a palette (the octree quantizer with
// Floyd-Steinberg error diffusion), canvas expansion, single-frame GIF
// through giflib and BMP written by the program. What the e-book writer
// turns every picture of a book into.
//
//     IndexedImage small;
//     reduce_colours(flatten_to_24_bits(picture.pixels), 256, -1, small);
//     std::vector<uint8_t> gif = encode_gif(small); // empty on failure
#pragma once

#include "platform/gfx/surface.h"
#include "platform/image/picture.h"

#include <cstdint>
#include <vector>

namespace quil::platform {

// A picture of at most 8 bits a pixel: one palette index a pixel, rows
// top-down, a palette of 1 to 256 entries 0xAARRGGBB.
struct IndexedImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette;
    int32_t transparent_index = -1;

    bool is_valid() const
    {
        return width > 0 && height > 0 && indices.size() == size_t(width) * size_t(height)
            && !palette.empty() && palette.size() <= 256;
    }
};

// The palette form a GIF or an 8-bit-or-less BMP was decoded with; false
// for pictures without one.
bool indexed_from_picture(const Picture& picture, IndexedImage& out);

// Every pixel opaque: a transparent or translucent pixel is laid over white,
// the colour of the page it is shown on.
Surface flatten_to_24_bits(const Surface& source);

// Reduces to at most max_colours (1 to 256) colours chosen by the octree
// quantizer, each pixel mapped to its nearest palette colour with the error
// diffused to its neighbours (or without diffusion). With reserve_from set
// (0 to 255), palette entries from that index on stay unused by pixels and
// the palette is filled up to 256 entries, so the caller can give them a
// meaning (a filler, a transparent colour). False for an empty source.
bool reduce_colours(const Surface& source, int32_t max_colours, bool diffuse, int32_t reserve_from,
    IndexedImage& out);

// Grows the canvas to width x height with the picture centred (left margin
// half the added width, top margin half the added height, both rounded
// down) and the new pixels set to filler. False when the canvas is smaller.
bool expand_canvas(IndexedImage& image, int32_t width, int32_t height, uint8_t filler);

// A single-frame GIF (GIF89a when there is a transparent index, else
// GIF87a) with its palette padded to a power of two; empty on failure.
std::vector<uint8_t> encode_gif(const IndexedImage& image);
// An uncompressed bottom-up BMP: 8 bits with its palette, or 24 bits.
std::vector<uint8_t> encode_bmp(const IndexedImage& image);
std::vector<uint8_t> encode_bmp(const Surface& opaque);

} // namespace quil::platform
