// Single-frame GIF through giflib's encoder and uncompressed BMP written
// here, both into memory.
#include "platform/image/picture_encode.h"

#include <gif_lib.h>

#include <cstring>

namespace quil::platform {

namespace {

// Serves as giflib's write callback: UserData holds the vector that encode_gif gave to EGifOpen,
// so encoded bytes land directly in its result. The return value must equal n, since giflib takes
// a shorter count as a failed write.
int append_gif_bytes(GifFileType* gif, const GifByteType* data, int n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

void put_le16(std::vector<uint8_t>& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put_le32(std::vector<uint8_t>& b, uint32_t v)
{
    put_le16(b, v & 0xFFFF);
    put_le16(b, v >> 16);
}

// File header and 40-byte info header of a bottom-up BMP.
std::vector<uint8_t> bmp_headers(int32_t width, int32_t height, uint32_t bits, uint32_t colours)
{
    // Rows are rounded up to whole 32-bit words. At 24 bits, 37 pixels take 888 bits, and (888 +
    // 31) / 32 * 4 gives 112 bytes for 111 bytes of colour. pad_row has to reach the same length,
    // or the sizes in the header no longer match the data.
    const uint32_t stride = (uint32_t(width) * bits + 31) / 32 * 4;
    const uint32_t data_size = stride * uint32_t(height);
    const uint32_t offset = 14 + 40 + colours * 4;
    std::vector<uint8_t> b;
    b.reserve(offset + data_size);
    b.push_back('B');
    b.push_back('M');
    put_le32(b, offset + data_size);
    put_le32(b, 0);
    put_le32(b, offset);
    put_le32(b, 40);
    put_le32(b, uint32_t(width));
    // A positive height marks the rows as stored bottom-up, which is why both encode_bmp loops
    // start at the last row.
    put_le32(b, uint32_t(height));
    put_le16(b, 1);
    put_le16(b, bits);
    put_le32(b, 0); // uncompressed
    put_le32(b, data_size);
    put_le32(b, 2835); // 72 dots an inch
    put_le32(b, 2835);
    put_le32(b, colours);
    put_le32(b, 0);
    return b;
}

// Adds zero to three bytes, so that a row ends on the multiple of four that bmp_headers counted as
// its stride.
void pad_row(std::vector<uint8_t>& b, size_t row_bytes)
{
    for (size_t n = row_bytes; n % 4 != 0; ++n)
        b.push_back(0);
}

} // namespace

std::vector<uint8_t> encode_gif(const IndexedImage& image)
{
    std::vector<uint8_t> out;
    if (!image.is_valid())
        return out;
    // The smallest power of two that holds the palette: 5 colours give 3 bits and a map of 8
    // entries. A single colour still gets 1 bit, and is_valid keeps the result at 8 or below.
    int bits = 1;
    while ((1u << bits) < image.palette.size())
        ++bits;
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    if (!map)
        return out;
    for (size_t i = 0; i < image.palette.size(); ++i) {
        uint32_t c = image.palette[i];
        map->Colors[i] = {GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)};
    }
    int error = 0;
    GifFileType* gif = EGifOpen(&out, append_gif_bytes, &error);
    bool ok = gif != nullptr;
    if (ok) {
        const bool transparent = image.transparent_index >= 0
            && size_t(image.transparent_index) < image.palette.size();
        // Has to come before the screen descriptor, because that call writes the version
        // signature.
        EGifSetGifVersion(gif, transparent);
        ok = EGifPutScreenDesc(gif, image.width, image.height, bits, 0, map) == GIF_OK;
        if (ok && transparent) {
            // The control block applies to the image that follows it, so it is written ahead of
            // the image descriptor.
            GraphicsControlBlock control {};
            control.DisposalMode = DISPOSAL_UNSPECIFIED;
            control.TransparentColor = image.transparent_index;
            GifByteType extension[4];
            size_t n = EGifGCBToExtension(&control, extension);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(n), extension) == GIF_OK;
        }
        ok = ok && EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
        // giflib masks the line it is given in place: each row goes through a copy.
        std::vector<GifPixelType> line(size_t(image.width));
        for (int32_t y = 0; ok && y < image.height; ++y) {
            std::memcpy(
                line.data(), image.indices.data() + size_t(y) * size_t(image.width), line.size());
            ok = EGifPutLine(gif, line.data(), image.width) == GIF_OK;
        }
        // Closing comes first in the condition so that it runs even after a failed step; it
        // releases the giflib handle.
        ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    }
    // giflib keeps its own copy of the map, so this one is freed here on success and failure
    // alike.
    GifFreeMapObject(map);
    if (!ok)
        out.clear();
    return out;
}

std::vector<uint8_t> encode_bmp(const IndexedImage& image)
{
    if (!image.is_valid())
        return {};
    std::vector<uint8_t> b
        = bmp_headers(image.width, image.height, 8, uint32_t(image.palette.size()));
    for (uint32_t c : image.palette)
        put_le32(b, c & 0xFFFFFF); // blue, green, red, 0
    for (int32_t y = image.height - 1; y >= 0; --y) {
        const uint8_t* row = image.indices.data() + size_t(y) * size_t(image.width);
        b.insert(b.end(), row, row + image.width);
        pad_row(b, size_t(image.width));
    }
    return b;
}

// The alpha byte is dropped, not blended, so translucent pixels must go through flatten_to_24_bits
// first.
std::vector<uint8_t> encode_bmp(const Surface& opaque)
{
    if (opaque.is_empty())
        return {};
    std::vector<uint8_t> b = bmp_headers(opaque.width(), opaque.height(), 24, 0);
    for (int32_t y = opaque.height() - 1; y >= 0; --y) {
        const uint32_t* row = opaque.row(y);
        for (int32_t x = 0; x < opaque.width(); ++x) {
            b.push_back(uint8_t(row[x]));
            b.push_back(uint8_t(row[x] >> 8));
            b.push_back(uint8_t(row[x] >> 16));
        }
        pad_row(b, size_t(opaque.width()) * 3);
    }
    return b;
}

} // namespace quil::platform
