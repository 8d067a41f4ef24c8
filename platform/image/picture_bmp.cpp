// Windows BMP read by the program: core (12-byte) and info headers of 40
// bytes and more; 1, 2, 4 and 8 bits with a palette (uncompressed, RLE4,
// RLE8), 16 and 32 bits plain or with bit fields, 24 bits. Rows run
// bottom-up unless the height is negative. Every offset and length is
// checked against the bytes; data that runs out is damage.
#include "platform/image/picture_codecs.h"

#include <bit>
#include <cstring>

namespace quil::platform::picture_codecs {

namespace {

// Parses the BMP headers into a BmpHeader and expands the pixel data into a Picture. decode_bmp
// runs read_header first and relies on what it has checked: positive sides, a known depth and
// compression, a palette inside the data and an allowed pixel count. Depths up to 8 bits are
// unpacked to one index a pixel in file order, by decode_rle or by shifting, then put top-down and
// coloured through the palette. Deeper pixels go straight to the surface, with Channel applying
// the masks for 16 and 32 bits.
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

// Assembles the value from single bytes, low byte first, so neither the alignment of p nor the
// machine's byte order matters. The caller makes sure the bytes exist.
uint32_t u16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t u32(const uint8_t* p)
{
    return u16(p) | u16(p + 2) << 16;
}

struct BmpHeader {
    int64_t width = 0;
    int64_t height = 0; // positive; top_down says the order
    bool top_down = false;
    uint32_t bits = 0;
    uint32_t compression = BI_RGB;
    uint32_t masks[4] = {}; // red, green, blue, alpha
    size_t palette_offset = 0;
    uint32_t palette_entry_size = 4;
    uint32_t palette_count = 0;
    size_t pixel_offset = 0;
};

PictureError read_header(const uint8_t* data, size_t size, BmpHeader& h)
{
    // The 14-byte file header plus the shortest info header makes 26 bytes, which covers the fixed
    // reads up to the end of the core header's depth field at offset 25.
    if (size < 14 + 12)
        return PictureError::DAMAGED;
    h.pixel_offset = u32(data + 10);
    uint32_t header_size = u32(data + 14);
    const uint8_t* info = data + 14;
    if (header_size == 12) {
        h.width = u16(info + 4);
        h.height = u16(info + 6);
        h.bits = u16(info + 10);
        h.palette_entry_size = 3;
    } else if (header_size >= 40 && header_size <= 1024) {
        if (size < 14 + size_t(header_size))
            return PictureError::DAMAGED;
        // The cast makes a stored value with the top bit set negative, so the test for width <= 0
        // further down rejects it.
        h.width = int32_t(u32(info + 4));
        int32_t height = int32_t(u32(info + 8));
        h.top_down = height < 0;
        // Widened before negating, because the lowest int32_t has no positive counterpart in 32
        // bits.
        h.height = h.top_down ? -int64_t(height) : height;
        h.bits = u16(info + 14);
        h.compression = u32(info + 16);
        h.palette_count = u32(info + 32);
        if (h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS) {
            // Masks follow a 40-byte header, or lie inside a longer one.
            size_t mask_count = h.compression == BI_ALPHABITFIELDS ? 4 : 3;
            size_t at = 14 + 40;
            if (size < at + mask_count * 4)
                return PictureError::DAMAGED;
            for (size_t i = 0; i < mask_count; ++i)
                h.masks[i] = u32(data + at + i * 4);
            // A header of 56 bytes or more has room for a fourth mask inside it, at offsets 66 to
            // 69 of the data, which the size test above already covers.
            if (header_size >= 56)
                h.masks[3] = u32(data + at + 12);
            // Masks behind a 40-byte header push the palette offset on: three masks make 40 + 12 =
            // 52. In longer headers the masks are already counted.
            if (header_size == 40)
                header_size += uint32_t(mask_count * 4);
        }
    } else {
        return PictureError::DAMAGED;
    }
    h.palette_offset = 14 + size_t(header_size);
    if (h.width <= 0 || h.height <= 0)
        return PictureError::DAMAGED;
    switch (h.bits) {
    case 1:
    case 2:
    case 4:
    case 8: {
        // At 4 bits an index reaches 15, so most is 16. A count of 0 stands for the full palette,
        // and a larger claim is cut to it.
        uint32_t most = 1u << h.bits;
        if (h.palette_count == 0 || h.palette_count > most)
            h.palette_count = most;
        if (!(h.compression == BI_RGB || (h.compression == BI_RLE8 && h.bits == 8)
                || (h.compression == BI_RLE4 && h.bits == 4)))
            return PictureError::DAMAGED;
        break;
    }
    case 16:
    case 32:
        h.palette_count = 0;
        if (h.compression == BI_RGB) {
            if (h.bits == 16) {
                h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
            } else {
                h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF;
            }
            h.masks[3] = 0; // plain pixels are opaque
        } else if (h.compression != BI_BITFIELDS && h.compression != BI_ALPHABITFIELDS) {
            return PictureError::DAMAGED;
        }
        break;
    case 24:
        h.palette_count = 0;
        if (h.compression != BI_RGB)
            return PictureError::DAMAGED;
        break;
    default:
        return PictureError::DAMAGED;
    }
    // This bound lets decode_bmp read palette entries without checking each one.
    if (h.palette_offset + size_t(h.palette_count) * h.palette_entry_size > size)
        return PictureError::DAMAGED;
    // The sides are known to be positive here, and no pixel buffer exists yet, so an excessive
    // claim costs no memory.
    if (!size_allowed(h.width, h.height))
        return PictureError::TOO_LARGE;
    return PictureError::NONE;
}

// A channel under a bit-field mask, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    explicit Channel(uint32_t m)
        : mask(m)
    {
        // An empty mask keeps shift and max at 0; take returns 0 for it before it could divide by
        // max.
        if (!m)
            return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    uint32_t take(uint32_t v) const
    {
        if (!mask)
            return 0;
        uint32_t c = (v & mask) >> shift;
        // Adding max / 2 rounds to the nearest value. With a 5-bit mask max is 31, so 16 becomes
        // (16 * 255 + 15) / 31 = 132 and 31 becomes 255.
        return max == 255 ? c : (c * 255 + max / 2) / max;
    }
};

// RLE8 and RLE4 into indices (rows in file order, bottom row first unless
// top-down). False when the data runs out before the end-of-picture code.
bool decode_rle(const uint8_t* p, size_t n, const BmpHeader& h, std::vector<uint8_t>& rows)
{
    const size_t w = size_t(h.width), hh = size_t(h.height);
    const bool four = h.compression == BI_RLE4;
    size_t x = 0, y = 0, i = 0;
    auto put = [&](uint8_t v) {
        // Pixels outside the picture are dropped but x still advances, so an overlong run does not
        // spill into the next row.
        if (x < w && y < hh)
            rows[y * w + x] = v;
        ++x;
    };
    while (i + 2 <= n) {
        uint8_t count = p[i], value = p[i + 1];
        i += 2;
        if (count > 0) {
            // In RLE4 the two halves of value alternate, high half first: count 5 with value 0x3A
            // gives 3, 10, 3, 10, 3.
            for (uint32_t k = 0; k < count; ++k)
                put(four ? uint8_t(k % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of picture
            return true;
        } else if (value == 2) { // delta
            if (i + 2 > n)
                return false;
            // A delta moves the position without writing; the skipped pixels keep the 0 that the
            // caller filled rows with.
            x += p[i];
            y += p[i + 1];
            i += 2;
        } else { // absolute run
            // Five RLE4 pixels take (5 + 1) / 2 = 3 bytes, and the padding below moves i on by 4.
            // The bounds test leaves the padding byte out.
            size_t bytes = four ? (size_t(value) + 1) / 2 : value;
            if (i + bytes > n)
                return false;
            for (uint32_t k = 0; k < value; ++k)
                put(four ? uint8_t(k % 2 == 0 ? p[i + k / 2] >> 4 : p[i + k / 2] & 0x0F)
                         : p[i + k]);
            i += (bytes + 1) & ~size_t(1); // runs are padded to 16 bits
        }
        // Once y has passed the last row nothing more can be written, so the picture counts as
        // complete even without an end code.
        if (y >= hh)
            return true;
    }
    return false;
}

} // namespace

PictureError decode_bmp(const uint8_t* data, size_t size, bool header_only, Picture& out)
{
    BmpHeader h;
    PictureError e = read_header(data, size, h);
    if (e != PictureError::NONE)
        return e;
    out.width = int32_t(h.width);
    out.height = int32_t(h.height);
    out.bits_per_pixel = int32_t(h.bits);
    out.frame_count = 1;
    if (header_only)
        return PictureError::NONE;
    const size_t w = size_t(h.width), hh = size_t(h.height);
    if (h.pixel_offset >= size)
        return PictureError::DAMAGED;
    const uint8_t* pixels = data + h.pixel_offset;
    const size_t available = size - h.pixel_offset;
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, 12
    // bytes. With width and depth at least 1 the stride is at least 4, so the division below is
    // valid.
    const size_t stride = (w * h.bits + 31) / 32 * 4;
    const bool rle = h.compression == BI_RLE8 || h.compression == BI_RLE4;
    // Dividing instead of multiplying stride by height avoids an overflow. RLE data has no fixed
    // row length, so decode_rle checks its own bounds.
    if (!rle && (available / stride < hh))
        return PictureError::DAMAGED;
    auto target_row = [&](size_t file_row) { return h.top_down ? file_row : hh - 1 - file_row; };
    if (h.bits <= 8) {
        out.palette.resize(h.palette_count);
        for (uint32_t i = 0; i < h.palette_count; ++i) {
            const uint8_t* q = data + h.palette_offset + size_t(i) * h.palette_entry_size;
            // Entries are stored blue, green, red. A fourth byte, where present, is ignored and
            // the colour made opaque.
            out.palette[i] = 0xFF000000u | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
        }
        // The zero fill matters for RLE, where deltas and early line ends leave pixels unwritten;
        // those take palette entry 0.
        std::vector<uint8_t> file_rows(w * hh, 0);
        if (rle) {
            if (!decode_rle(pixels, available, h, file_rows))
                return PictureError::DAMAGED;
        } else {
            const uint32_t bits = h.bits, mask = (1u << bits) - 1;
            for (size_t y = 0; y < hh; ++y) {
                const uint8_t* src = pixels + y * stride;
                uint8_t* dst = file_rows.data() + y * w;
                for (size_t x = 0; x < w; ++x) {
                    size_t bit = x * bits;
                    // The leftmost pixel sits in the highest bits. At 4 bits, x = 1 starts at bit
                    // 4, so the shift is 8 - 4 - 4 = 0 and the mask takes the low half of the
                    // byte.
                    dst[x] = uint8_t(src[bit / 8] >> (8 - bits - bit % 8) & mask);
                }
            }
        }
        out.indices.resize(w * hh);
        for (size_t y = 0; y < hh; ++y)
            std::memcpy(out.indices.data() + target_row(y) * w, file_rows.data() + y * w, w);
        if (!out.pixels.resize(out.width, out.height, 0))
            return PictureError::TOO_LARGE;
        uint32_t* p = out.pixels.data();
        for (size_t i = 0; i < out.indices.size(); ++i) {
            uint8_t index = out.indices[i];
            // The palette may hold fewer entries than the depth can address, so an index beyond it
            // becomes opaque black.
            p[i] = index < out.palette.size() ? out.palette[index] : 0xFF000000u;
        }
        return PictureError::NONE;
    }
    if (!out.pixels.resize(out.width, out.height, 0))
        return PictureError::TOO_LARGE;
    const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
    for (size_t y = 0; y < hh; ++y) {
        const uint8_t* src = pixels + y * stride;
        uint32_t* dst = out.pixels.row(int32_t(target_row(y)));
        if (h.bits == 24) {
            for (size_t x = 0; x < w; ++x, src += 3)
                dst[x] = 0xFF000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
            continue;
        }
        for (size_t x = 0; x < w; ++x) {
            uint32_t v = h.bits == 16 ? u16(src + x * 2) : u32(src + x * 4);
            // Without an alpha mask the pixel is opaque; take would return 0 for the empty mask
            // and make the whole picture transparent.
            uint32_t a = alpha.mask ? alpha.take(v) : 255;
            dst[x] = a << 24 | red.take(v) << 16 | green.take(v) << 8 | blue.take(v);
        }
    }
    return PictureError::NONE;
}

} // namespace quil::platform::picture_codecs
