// PNG through libpng's simplified interface (it handles every colour type
// and bit depth, and reports damage instead of aborting).
#include "platform/gfx/png_io.h"

#include "platform/sys/save_file.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace quil::platform {

namespace {

// libpng writes to a stdio stream; this one hands the bytes to the save
// (a stream function reports a failed write as 0 bytes).
ssize_t write_to_save(void* cookie, const char* bytes, size_t n)
{
    return static_cast<SaveFile*>(cookie)->write(bytes, n) ? ssize_t(n) : 0;
}

} // namespace

bool save_png(const Surface& surface, const std::string& path)
{
    if (surface.is_empty())
        return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(surface.width());
    image.height = png_uint_32(surface.height());
    image.format = PNG_FORMAT_BGRA; // 0xAARRGGBB in memory on a little-endian machine
    SaveFile save;
    if (!save.begin(path))
        return false;
    cookie_io_functions_t calls {};
    calls.write = write_to_save;
    FILE* out = fopencookie(&save, "wb", calls);
    if (!out)
        return false;
    bool ok
        = png_image_write_to_stdio(&image, out, 0, surface.data(), surface.width() * 4, nullptr);
    ok = std::fclose(out) == 0 && ok;
    return ok && save.commit();
}

bool decode_png(const uint8_t* data, size_t size, Surface& out, int64_t max_pixels)
{
    out.resize(0, 0);
    if (!data || size < 8)
        return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return false;
    image.format = PNG_FORMAT_BGRA;
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384
        || int64_t(image.width) * image.height > max_pixels
        || !out.resize(int32_t(image.width), int32_t(image.height), 0)) {
        png_image_free(&image);
        return false;
    }
    if (!png_image_finish_read(&image, nullptr, out.data(), int32_t(image.width) * 4, nullptr)) {
        png_image_free(&image);
        out.resize(0, 0);
        return false;
    }
    return true;
}

} // namespace quil::platform
