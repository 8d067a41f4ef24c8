// The decoders behind decode_picture, one a type. Each checks the claimed
// size against PICTURE_MAX_PIXELS before it allocates, and with header_only
// fills only the type, size, depth and frame count.
#pragma once

#include "platform/image/picture.h"

#include <cstddef>
#include <cstdint>

namespace quil::platform::picture_codecs {

// True when width x height lies within the pixel limit (both at least 1).
inline bool size_allowed(int64_t width, int64_t height)
{
    // Each side first: two 32-bit sides multiplied overflow 64 bits' sign.
    return width > 0 && height > 0 && width <= PICTURE_MAX_PIXELS && height <= PICTURE_MAX_PIXELS
        && width * height <= PICTURE_MAX_PIXELS;
}

PictureError decode_gif(const uint8_t* data, size_t size, bool header_only, Picture& out);
PictureError decode_bmp(const uint8_t* data, size_t size, bool header_only, Picture& out);
PictureError decode_png_picture(const uint8_t* data, size_t size, bool header_only, Picture& out);
// min_width and min_height (0: none) let libjpeg decode at a reduced DCT
// scale that still gives at least that many pixels each way.
PictureError decode_jpeg(const uint8_t* data, size_t size, bool header_only, int32_t min_width,
    int32_t min_height, Picture& out);

} // namespace quil::platform::picture_codecs
