// Palette images for drawing: the book-file image code (GIF and BMP) decodes
// them, and this puts the result in the form drawing takes: 8-bit indices,
// the palette as COLORREFs, the transparent index.
#include "widgets/palette_pixels.h"

#include "bookfile/palette_image.h"
#include "database/page_document.h"

#include <new>

namespace quil {

namespace {

// Decodes GIF or BMP bytes into a PaletteImage, and fetches such bytes from a DataSource.
// decode_palette_image empties the result, runs the decoder and empties it again on failure, so
// callers get a complete image or none. image_source_bytes hands out a pointer into either the
// source or the caller's copy vector, so whichever holds the bytes must stay unchanged while they
// are used.
bool decode_with_book_images(const uint8_t* data, size_t size, PaletteImage& out)
{
    PaletteImageDecoder d;
    if (!d.open(data, size, true) || !d.is_valid())
        return false;
    int32_t w = d.width(), h = d.height();
    // Multiplied in 64 bits so the product cannot wrap; 8192 by 8192 is just allowed.
    if (w <= 0 || h <= 0 || int64_t(w) * h > (int64_t(1) << 26))
        return false;
    const uint8_t* pal = d.palette();
    int32_t count = d.palette_count();
    if (!pal || count < 1 || count > 256)
        return false;
    out.width = w;
    out.height = h;
    out.pixels.assign(size_t(w) * size_t(h), 0);
    d.set_options(false, true, false, false, false);
    // A non-zero result of decode is the failure here, the reverse of configure_output.
    if (!d.configure_output(w, h, 8, out.pixels.data(), w, nullptr, nullptr, false)
        || d.decode(0, 0))
        return false;
    bool gif = d.source_kind() == IMAGE_SOURCE_GIF;
    out.palette.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        // GIF entries are three bytes, red first; the others are four bytes, blue first. Red 255,
        // green 128, blue 0 becomes 0x000080FF.
        const uint8_t* e = pal + size_t(i) * (gif ? 3 : 4);
        uint8_t r = gif ? e[0] : e[2], g = e[1], b = gif ? e[2] : e[0];
        out.palette[size_t(i)] = uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
    }
    // An index beyond the palette counts as no transparency.
    out.transparent = d.transparent_index() < count ? d.transparent_index() : -1;
    return true;
}

} // namespace

bool decode_palette_image(const uint8_t* data, size_t size, PaletteImage& out)
{
    out = {};
    if (!data || size == 0)
        return false;
    if (!decode_with_book_images(data, size, out) || !out.is_valid()) {
        out = {};
        return false;
    }
    return true;
}

bool image_source_bytes(
    DataSource& source, const uint8_t*& data, size_t& size, std::vector<uint8_t>& copy)
{
    copy.clear();
    const uint8_t* lent = nullptr;
    uint32_t length = 0;
    if (source.whole_data(&lent, &length) && lent && length) {
        data = lent;
        size = length;
        return true;
    }
    uint32_t total = source.raw_length();
    if (total == 0 || total > IMAGE_DATA_LIMIT)
        return false;
    try {
        copy.resize(total);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint32_t read = 0;
    if (!source.read_range(0, copy.data(), total, &read) || read != total) {
        copy.clear();
        return false;
    }
    data = copy.data();
    size = copy.size();
    return true;
}

} // namespace quil
