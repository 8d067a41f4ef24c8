// Small GIF and BMP files written by the tests.
#include "testsupport/image_fixtures.h"

#include <map>
#include <utility>

namespace quil::test {

// Builds GIF and BMP files in memory, byte by byte, from a spec of size, palette and pixels.
// make_gif() rounds the palette up with palette_bits(), writes the blocks in the order the spec
// asks for and has gif_lzw() compress each image. make_bmp() packs the rows itself or takes
// ready-made compressed data. Both rely on the little-endian writers here, and neither checks that
// the pixels match the size.
void put_le16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put_le32(Bytes& b, uint32_t v)
{
    put_le16(b, v & 0xFFFF);
    put_le16(b, v >> 16);
}

// Pixels must be below 1 << min_code, since the next two codes mean clear and end. No pixels at
// all gives just those two codes.
Bytes gif_lzw(const std::vector<uint8_t>& pixels, int min_code)
{
    uint32_t clear = 1u << min_code, end = clear + 1;
    Bytes out;
    uint32_t acc = 0, nbits = 0;
    uint32_t width = min_code + 1;
    auto emit = [&](uint32_t code) {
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
            // A decoder adds each entry one code later than this encoder, so the width grows only
            // once next has passed the power of two. With min_code 2, codes stay 3 bits until
            // entry 8 is added and next is 9.
            if (next > (1u << width) && width < 12)
                ++width;
        } else {
            // The clear code must still go out at the old width; the reader drops to the short
            // width only after it.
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
    if (nbits)
        out.push_back(uint8_t(acc));
    Bytes blocks;
    // Each sub-block starts with its length, at most 255, and a zero length ends the data: 300
    // bytes become blocks of 255 and 45.
    for (size_t i = 0; i < out.size(); i += 255) {
        size_t n = out.size() - i < 255 ? out.size() - i : 255;
        blocks.push_back(uint8_t(n));
        blocks.insert(blocks.end(), out.begin() + long(i), out.begin() + long(i + n));
    }
    blocks.push_back(0);
    return blocks;
}

int palette_bits(size_t entries)
{
    int bits = 1;
    while ((1u << bits) < entries)
        ++bits;
    return bits;
}

Bytes make_gif(const GifSpec& s)
{
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    put_le16(b, s.width);
    put_le16(b, s.height);
    int bits = palette_bits(s.palette.size() / 3);
    b.push_back(uint8_t(0x80 | (bits - 1)));
    b.push_back(0);
    b.push_back(0);
    Bytes pal = s.palette;
    // The header can state only powers of two, so a palette of 5 colours is padded with black to
    // 8.
    pal.resize(size_t(3) << bits, 0);
    b.insert(b.end(), pal.begin(), pal.end());
    auto control = [&]() {
        Bytes c = {0x21, 0xF9, 4, uint8_t(s.transparent >= 0 ? 1 : 0), 0, 0,
            uint8_t(s.transparent >= 0 ? s.transparent : 0), 0};
        b.insert(b.end(), c.begin(), c.end());
    };
    if (s.transparent >= 0 && !s.control_after_image)
        control();
    b.insert(b.end(), s.before_image.begin(), s.before_image.end());
    auto image = [&](const std::vector<uint8_t>& px) {
        b.push_back(0x2C);
        put_le16(b, 0);
        put_le16(b, 0);
        put_le16(b, s.width);
        put_le16(b, s.height);
        b.push_back(s.interlaced ? 0x40 : 0);
        // GIF allows no code size below 2, even for a two-colour palette.
        int min = bits < 2 ? 2 : bits;
        b.push_back(uint8_t(min));
        Bytes data = gif_lzw(px, min);
        b.insert(b.end(), data.begin(), data.end());
    };
    image(s.pixels);
    // A control block applies to the image after it, so here it comes too late for the first one.
    if (s.transparent >= 0 && s.control_after_image)
        control();
    if (s.second_image)
        image(std::vector<uint8_t>(s.pixels.size(), 0));
    b.push_back(0x3B);
    return b;
}

Bytes make_bmp(const BmpSpec& s)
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
        // Rows are padded to whole 4-byte words: 9 pixels of 8 bits take 12 bytes.
        size_t stride = ((size_t(s.width) * s.bits + 31) / 32) * 4;
        for (int k = 0; k < s.height; ++k) {
            int r = s.top_down ? k : s.height - 1 - k;
            Bytes row(stride, 0);
            for (int c = 0; c < s.width; ++c) {
                uint8_t v = s.pixels[size_t(r) * s.width + c];
                int per = 8 / s.bits;
                // The leftmost pixel takes the highest bits: at 4 bits, column 0 shifts by 4 and
                // column 1 by 0. An index too large for its bits would spill into the pixel to its
                // left.
                row[c / per] |= uint8_t(v << (8 - s.bits * (c % per + 1)));
            }
            data.insert(data.end(), row.begin(), row.end());
        }
    } else {
        data = s.rle;
    }
    Bytes b = {'B', 'M'};
    uint32_t offset = 14 + 40 + uint32_t(pal.size());
    put_le32(b, offset + uint32_t(data.size()));
    put_le32(b, 0);
    put_le32(b, offset);
    put_le32(b, 40);
    put_le32(b, uint32_t(s.width));
    put_le32(b, uint32_t(s.top_down ? -s.height : s.height));
    put_le16(b, uint32_t(s.planes));
    put_le16(b, uint32_t(s.bits));
    put_le32(b, uint32_t(s.compression));
    put_le32(b, uint32_t(data.size()));
    put_le32(b, 2835);
    put_le32(b, 2835);
    uint32_t entries = uint32_t(s.palette.size() / 3);
    // Zero stands for the full 2^bits colours, so 16 colours at 4 bits write 0 and 3 colours write
    // 3; used_colours overrides either.
    put_le32(b, s.used_colours ? uint32_t(s.used_colours) : entries < (1u << s.bits) ? entries : 0);
    put_le32(b, 0);
    b.insert(b.end(), pal.begin(), pal.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

} // namespace quil::test
