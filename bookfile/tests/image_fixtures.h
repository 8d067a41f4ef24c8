// Small GIF and BMP files made by the tests themselves: an LZW encoder for
// GIF image data and writers for palette BMPs (uncompressed, RLE8, RLE4).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quil::test {

using Bytes = std::vector<uint8_t>;

// The spec structs are filled in by a test and handed to make_gif or make_bmp, which return the
// whole file as bytes; decode_indices then runs a decoder over such a file and gives back plain
// indices to compare. Multi-byte fields go through put16 and put32, low byte first as both formats
// require. The writers do not check the specs, so a test can also use them to make broken files.
inline void put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// LZW data of a GIF image (code size byte excluded), split into sub-blocks.
inline Bytes gif_lzw(const std::vector<uint8_t>& pixels, int min_code)
{
    // With min_code 2, clear is 4, end is 5 and the first free code is 6.
    uint32_t clear = 1u << min_code, end = clear + 1;
    Bytes out;
    uint32_t acc = 0, nbits = 0;
    uint32_t width = min_code + 1;
    auto emit = [&](uint32_t code) {
        // Codes are packed low bits first. At most 7 bits are left over and a code has at most 12,
        // so the 32-bit accumulator cannot overflow.
        acc |= code << nbits;
        nbits += width;
        while (nbits >= 8) {
            out.push_back(uint8_t(acc));
            acc >>= 8;
            nbits -= 8;
        }
    };
    std::map<std::pair<int, int>, int> dict;
    uint32_t next = clear + 2;
    emit(clear);
    int prefix = -1;
    for (uint8_t p : pixels) {
        if (prefix < 0) {
            prefix = p;
            continue;
        }
        auto it = dict.find({prefix, p});
        if (it != dict.end()) {
            prefix = it->second;
            continue;
        }
        emit(uint32_t(prefix));
        if (next < 4096) {
            dict[{prefix, p}] = int(next++);
            // The decoder adds its entries one code later than this encoder, so the width grows
            // only once the code just assigned no longer fits. With 3-bit codes, assigning 8 makes
            // next 9 and switches to 4 bits; testing with >= would switch too early.
            if (next > (1u << width) && width < 12)
                ++width;
        } else {
            // All 4096 codes are in use, so the table starts afresh. Clear still goes out at the
            // old width, before width is reset.
            emit(clear);
            dict.clear();
            next = clear + 2;
            width = min_code + 1;
        }
        prefix = p;
    }
    if (prefix >= 0)
        emit(uint32_t(prefix));
    emit(end);
    // The last partial byte is padded with zero bits.
    if (nbits)
        out.push_back(uint8_t(acc));
    Bytes blocks;
    for (size_t i = 0; i < out.size(); i += 255) {
        // A sub-block length is one byte: 600 bytes become blocks of 255, 255 and 90, and a zero
        // length ends the list.
        size_t n = out.size() - i < 255 ? out.size() - i : 255;
        blocks.push_back(uint8_t(n));
        blocks.insert(blocks.end(), out.begin() + long(i), out.begin() + long(i + n));
    }
    blocks.push_back(0);
    return blocks;
}

struct GifSpec {
    int width = 4, height = 4;
    std::vector<uint8_t> palette; // rgb triples; size a power of two x 3
    std::vector<uint8_t> pixels; // in storage order (interlaced order when interlaced)
    int transparent = -1;
    bool interlaced = false;
    bool control_after_image = false; // graphic control extension after the image
    bool second_image = false;
    Bytes before_image; // raw bytes inserted before the descriptor
};

inline int palette_bits(size_t entries)
{
    // Starts at 1 because a GIF palette has at least two entries: 1 entry gives 1 bit, 3 give 2
    // and 256 give 8.
    int bits = 1;
    while ((1u << bits) < entries)
        ++bits;
    return bits;
}

inline Bytes make_gif(const GifSpec& s)
{
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    put16(b, s.width);
    put16(b, s.height);
    int bits = palette_bits(s.palette.size() / 3);
    // The top bit announces a global palette and the low three bits hold its bit count less one:
    // 0x81 for 4 colours, 0x87 for 256.
    b.push_back(uint8_t(0x80 | (bits - 1)));
    b.push_back(0);
    b.push_back(0);
    Bytes pal = s.palette;
    // The reader expects exactly 2^bits entries, so a shorter palette is filled up with black.
    pal.resize(size_t(3) << bits, 0);
    b.insert(b.end(), pal.begin(), pal.end());
    auto control = [&]() {
        Bytes c = {0x21, 0xF9, 4, uint8_t(s.transparent >= 0 ? 1 : 0), 0, 0,
            uint8_t(s.transparent >= 0 ? s.transparent : 0), 0};
        b.insert(b.end(), c.begin(), c.end());
    };
    // A control block applies to the image that follows it, so its place decides whether the
    // transparent index counts for the first image.
    if (s.transparent >= 0 && !s.control_after_image)
        control();
    b.insert(b.end(), s.before_image.begin(), s.before_image.end());
    auto image = [&](const std::vector<uint8_t>& px) {
        b.push_back(0x2C);
        put16(b, 0);
        put16(b, 0);
        put16(b, s.width);
        put16(b, s.height);
        b.push_back(s.interlaced ? 0x40 : 0);
        // GIF does not allow a code size below 2, even for a two-colour palette.
        int min = bits < 2 ? 2 : bits;
        b.push_back(uint8_t(min));
        Bytes data = gif_lzw(px, min);
        b.insert(b.end(), data.begin(), data.end());
    };
    image(s.pixels);
    if (s.transparent >= 0 && s.control_after_image)
        control();
    if (s.second_image)
        image(std::vector<uint8_t>(s.pixels.size(), 0));
    b.push_back(0x3B);
    return b;
}

// With compression 1 or 2 the rle bytes are written as they stand and pixels is ignored, which
// lets a test supply faulty streams.
struct BmpSpec {
    int width = 4, height = 4;
    int bits = 8;
    int compression = 0; // 0 none, 1 RLE8, 2 RLE4
    bool top_down = false;
    int planes = 1;
    int used_colours = 0;
    std::vector<uint8_t> palette; // rgb triples
    std::vector<uint8_t> pixels; // top row first, one index per pixel
    Bytes rle; // compressed data as given (compression 1/2)
};

inline Bytes make_bmp(const BmpSpec& s)
{
    Bytes pal;
    for (size_t i = 0; i + 2 < s.palette.size(); i += 3) {
        pal.push_back(s.palette[i + 2]);
        pal.push_back(s.palette[i + 1]);
        pal.push_back(s.palette[i]);
        pal.push_back(0);
    }
    Bytes data;
    if (s.compression == 0) {
        // Rows are padded to four bytes: 13 pixels take 4 bytes at 1 bit and 16 bytes at 8 bits.
        size_t stride = ((size_t(s.width) * s.bits + 31) / 32) * 4;
        for (int k = 0; k < s.height; ++k) {
            int r = s.top_down ? k : s.height - 1 - k;
            Bytes row(stride, 0);
            for (int c = 0; c < s.width; ++c) {
                uint8_t v = s.pixels[size_t(r) * s.width + c];
                int per = 8 / s.bits;
                // The leftmost pixel takes the high bits. At 2 bits, column 5 goes into byte 1,
                // shifted left by 8 - 2 * 2 = 4.
                row[c / per] |= uint8_t(v << (8 - s.bits * (c % per + 1)));
            }
            data.insert(data.end(), row.begin(), row.end());
        }
    } else {
        data = s.rle;
    }
    Bytes b = {'B', 'M'};
    uint32_t offset = 14 + 40 + uint32_t(pal.size());
    put32(b, offset + uint32_t(data.size()));
    put32(b, 0);
    put32(b, offset);
    put32(b, 40);
    put32(b, uint32_t(s.width));
    // A negative height marks rows stored top first.
    put32(b, uint32_t(s.top_down ? -s.height : s.height));
    put16(b, uint32_t(s.planes));
    put16(b, uint32_t(s.bits));
    put32(b, uint32_t(s.compression));
    put32(b, uint32_t(data.size()));
    put32(b, 2835);
    put32(b, 2835);
    uint32_t entries = uint32_t(s.palette.size() / 3);
    // A short palette must state its size, or a reader would take pixel bytes for colours: 4
    // entries at 8 bits write 4, a full 256 write 0. An explicit used_colours overrides both.
    put32(b, s.used_colours ? uint32_t(s.used_colours) : entries < (1u << s.bits) ? entries : 0);
    put32(b, 0);
    b.insert(b.end(), pal.begin(), pal.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Decodes to raw 8-bit indices (one byte per pixel); empty on failure.
template <typename Decoder>
std::vector<uint8_t> decode_indices(Decoder& d, bool transparency = false, uint8_t background = 0)
{
    std::vector<uint8_t> out(size_t(d.width()) * d.height(), background);
    // The buffer has exactly width bytes per row, which is the stride the decoder derives at depth
    // 8 when given 0.
    if (!d.configure_output(d.width(), d.height(), 8, out.data(), 0, nullptr, nullptr, false))
        return {};
    d.set_options(false, true, transparency, false, false);
    if (d.decode(0, 0))
        return {};
    return out;
}

} // namespace quil::test
