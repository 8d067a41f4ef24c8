// The palette-image decoding that drawing asks of the book-file layer: a
// BMP or GIF with at most 256 colours rendered into an 8-bit buffer. The
// decoding itself is the book-file image code's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quil {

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

} // namespace quil
