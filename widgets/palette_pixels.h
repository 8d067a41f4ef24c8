// The palette-image decoding that drawing asks of the book-file layer: a
// BMP or GIF with at most 256 colours rendered into an 8-bit buffer. The
// decoding itself is the book-file image code's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quil {

class DataSource;

struct PaletteImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> palette; // COLORREF entries
    int32_t transparent = -1; // palette index, -1 when none
    int32_t offset_x = 0, offset_y = 0; // the image's own placement
    std::vector<uint8_t> pixels; // width x height, rows top-down

    bool is_valid() const
    {
        return width > 0 && height > 0 && !palette.empty() && palette.size() <= 256
            && pixels.size() == size_t(width) * size_t(height);
    }
};

// False when the data does not decode.
bool decode_palette_image(const uint8_t* data, size_t size, PaletteImage& out);

// Image data larger than this is not copied out of a source that cannot
// lend its bytes: no picture of a book or page comes near it.
constexpr uint32_t IMAGE_DATA_LIMIT = 64u << 20;

// The bytes of an image source: lent by the source when it holds them in
// memory, else read into copy (at most IMAGE_DATA_LIMIT bytes). False when
// the source is empty, too large or cannot be read.
bool image_source_bytes(
    DataSource& source, const uint8_t*& data, size_t& size, std::vector<uint8_t>& copy);

} // namespace quil
