// The picture decoders from untrusted bytes of one type: the header alone,
// the whole picture and the picture fitted into a cover box must agree, a
// success leaves pixels of the size it claims and a failure leaves none.
#pragma once

#include "platform/image/picture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline int fuzz_picture(const uint8_t* data, size_t size, quil::platform::PictureType type)
{
    namespace image = quil::platform;
    image::Picture info;
    image::PictureError header = image::read_picture_info(data, size, type, info);
    if (header != image::PictureError::NONE) {
        if (!info.pixels.is_empty() || info.width != 0)
            std::abort();
        return 0;
    }
    if (int64_t(info.width) * info.height > image::PICTURE_MAX_PIXELS || info.frame_count < 1)
        std::abort();
    if (int64_t(info.width) * info.height > 4'000'000)
        return 0; // keeps each run small; the limit itself is checked above
    image::Picture whole;
    if (image::decode_picture(data, size, type, whole) == image::PictureError::NONE) {
        if (whole.pixels.width() != info.width || whole.pixels.height() != info.height)
            std::abort();
        if (!whole.indices.empty()
            && whole.indices.size() != size_t(whole.width) * size_t(whole.height))
            std::abort();
    } else if (!whole.pixels.is_empty()) {
        std::abort();
    }
    image::Picture boxed;
    if (image::decode_picture_into_box(data, size, type, 170, 100, boxed)
        == image::PictureError::NONE) {
        image::PictureSize fit = image::fit_into_box(info.width, info.height, 170, 100);
        if (boxed.pixels.width() != fit.width || boxed.pixels.height() != fit.height)
            std::abort();
    }
    return 0;
}
