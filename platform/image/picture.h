// Pictures from files: GIF (giflib), JPEG (libjpeg), PNG (libpng, through
// platform/gfx) and BMP (read here) decoded onto the program's surfaces, and
// scaled with the program's own resampler.
//
// Every picture is outside input: a file that is truncated, damaged, not of
// the type it claims, or that claims more than PICTURE_MAX_PIXELS pixels
// fails with its reason before any pixel buffer is allocated; nothing
// crashes and nothing grows without bound. No state is shared: any thread.
//
//     Picture cover;
//     if (load_picture_into_box("/covers/a.jpg", 170, 100, cover) == PictureError::NONE)
//         show(cover.pixels); // at most 170 x 100, the aspect ratio kept
#pragma once

#include "platform/gfx/surface.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quil::platform {

// The picture types by the imaging kit's numbers, which the publisher keeps.
enum class PictureType : int32_t {
    UNKNOWN = 0,
    BMP = 1,
    GIF = 2,
    JPEG = 3,
    PNG = 4,
};

// "gif", "jpg" and "jpeg", "png", "bmp" after the last dot, without case;
// UNKNOWN for any other name.
PictureType picture_type_from_extension(std::string_view path);
// The type the bytes' signature shows; UNKNOWN when none.
PictureType picture_type_from_bytes(const uint8_t* data, size_t size);

// The most pixels a picture may claim (width x height, about 200 MB of
// surface): larger claims fail as TOO_LARGE before anything is allocated.
inline constexpr int64_t PICTURE_MAX_PIXELS = 50'000'000;
// The largest picture file that is read.
inline constexpr int64_t PICTURE_MAX_FILE_BYTES = 256 * 1024 * 1024;

enum class PictureError : int32_t {
    NONE = 0,
    UNREADABLE, // the file cannot be opened or read, or is too large to read
    UNKNOWN_TYPE, // the name or the bytes give no picture type
    WRONG_TYPE, // the bytes are not of the type asked for
    DAMAGED, // truncated or corrupt data
    TOO_LARGE, // more than PICTURE_MAX_PIXELS pixels, or no room for them
};

// A short English text for logs and tests ("truncated or damaged data").
const char* picture_error_text(PictureError error);

struct Picture {
    PictureType type = PictureType::UNKNOWN;
    // The file's own size and depth (1, 4 or 8 with a palette; 16, 24 or 32);
    // a picture decoded into a box keeps these and has smaller pixels.
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits_per_pixel = 0;
    int32_t frame_count = 0; // GIF frames; 1 for the other types
    // The first frame, 0xAARRGGBB (transparent pixels have alpha 0).
    Surface pixels;
    // GIF and BMP of 8 bits or fewer keep their palette form as well: one
    // index a pixel, rows top-down, the palette as 0xAARRGGBB.
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette;
    int32_t transparent_index = -1;

    bool is_valid() const { return !pixels.is_empty(); }
};

// Decodes bytes of the type given (UNKNOWN: the type the bytes show).
// On failure out is left empty.
[[nodiscard]] PictureError decode_picture(
    const uint8_t* data, size_t size, PictureType type, Picture& out);
// The same, where the type can decode at a reduced size (JPEG: by eighths)
// with pixels of at least min_width x min_height; out.width and out.height
// stay the file's. For a caller that scales down afterwards.
[[nodiscard]] PictureError decode_picture_at_least(const uint8_t* data, size_t size,
    PictureType type, int32_t min_width, int32_t min_height, Picture& out);
// The type from the file's extension; the bytes must be of that type.
[[nodiscard]] PictureError load_picture(const std::string& path, Picture& out);
// Only the header: type, size, depth and frame count; no pixels.
[[nodiscard]] PictureError read_picture_info(
    const uint8_t* data, size_t size, PictureType type, Picture& out);

// The size a width x height picture takes in a box: unchanged when it fits,
// else shrunk by the smaller of the two ratios, that side exactly the box's
// and the other truncated (at least 1).
struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};
PictureSize fit_into_box(int32_t width, int32_t height, int32_t box_width, int32_t box_height);

// Decodes and scales into the box in one go, the way the preview pane shows
// covers: out.pixels takes fit_into_box's size (a JPEG is decoded at a
// reduced size first when that is still no smaller). No palette form.
[[nodiscard]] PictureError decode_picture_into_box(const uint8_t* data, size_t size,
    PictureType type, int32_t box_width, int32_t box_height, Picture& out);
[[nodiscard]] PictureError load_picture_into_box(
    const std::string& path, int32_t box_width, int32_t box_height, Picture& out);

// Resamples into exactly width x height: each output pixel the average of
// the source area it covers when shrinking, bilinear when growing. False
// (out empty) for an empty source or a size beyond the pixel limit.
bool resample(const Surface& source, int32_t width, int32_t height, Surface& out);

} // namespace quil::platform
