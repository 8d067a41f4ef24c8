// PNG files of surfaces through libpng: saving a surface (what tests and
// screenshots use) and reading PNG data into a surface (pictures of the
// program's resources).
#pragma once

#include "platform/gfx/surface.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace quil::platform {

// True on success; the file is written beside and renamed into place.
bool save_png(const Surface& surface, const std::string& path);
// False on any damage (the surface is then left empty). Keeps alpha. A
// picture of more than max_pixels pixels fails before anything is allocated.
bool decode_png(
    const uint8_t* data, size_t size, Surface& out, int64_t max_pixels = int64_t(16384) * 16384);

} // namespace quil::platform
