// PNG through the drawing layer's libpng code; the depth comes from the
// header's bit depth and colour type.
#include "platform/gfx/png_io.h"
#include "platform/image/picture_codecs.h"

#include <cstring>

namespace quil::platform::picture_codecs {

namespace {

uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Samples a pixel by colour type: grey, -, RGB, palette, grey+alpha, -, RGBA.
int32_t channels_of(uint8_t colour_type)
{
    switch (colour_type) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

} // namespace

PictureError decode_png_picture(const uint8_t* data, size_t size, bool header_only, Picture& out)
{
    // Signature, then the IHDR chunk: length, "IHDR", width, height, depth, colour type.
    if (size < 8 + 8 + 13 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return PictureError::DAMAGED;
    int64_t width = be32(data + 16), height = be32(data + 20);
    int32_t channels = channels_of(data[25]);
    if (width == 0 || height == 0 || channels == 0)
        return PictureError::DAMAGED;
    if (!size_allowed(width, height))
        return PictureError::TOO_LARGE;
    out.width = int32_t(width);
    out.height = int32_t(height);
    out.bits_per_pixel = int32_t(data[24]) * channels;
    out.frame_count = 1;
    if (header_only)
        return PictureError::NONE;
    if (!decode_png(data, size, out.pixels, PICTURE_MAX_PIXELS))
        return PictureError::DAMAGED;
    return PictureError::NONE;
}

} // namespace quil::platform::picture_codecs
