// The publisher's marking of GIF and BMP files for handheld readers: each
// palette entry gets the index of its nearest colour in the Palm OS 8-bit
// system palette (a "QSTW" application extension in GIFs, the palette's
// reserved bytes in BMPs, plus the transparent colour in the planes field).
#include "bookfile/palette_image.h"

#include "core/base/byte_order.h"

#include <array>
#include <cstring>

namespace quil {

namespace {

// The Palm OS 3.5 8-bit system palette: the 216-colour cube (red, then blue,
// then green, each from 0xFF down in steps of 0x33), ten greys, silver, four
// dark colours, and black for the rest.
constexpr std::array<std::array<uint8_t, 3>, 256> make_palm_palette()
{
    std::array<std::array<uint8_t, 3>, 256> t {};
    int i = 0;
    for (int r = 5; r >= 0; --r)
        for (int b = 5; b >= 0; --b)
            for (int g = 5; g >= 0; --g)
                t[i++] = {uint8_t(r * 0x33), uint8_t(g * 0x33), uint8_t(b * 0x33)};
    const uint8_t greys[10] = {0x11, 0x22, 0x44, 0x55, 0x77, 0x88, 0xAA, 0xBB, 0xDD, 0xEE};
    for (uint8_t g : greys)
        t[i++] = {g, g, g};
    t[i++] = {0xC0, 0xC0, 0xC0};
    t[i++] = {0x80, 0x00, 0x00};
    t[i++] = {0x80, 0x00, 0x80};
    t[i++] = {0x00, 0x80, 0x00};
    t[i++] = {0x00, 0x80, 0x80};
    while (i < 256)
        t[i++] = {0, 0, 0};
    return t;
}

} // namespace

const std::array<std::array<uint8_t, 3>, 256> PALM_SYSTEM_PALETTE = make_palm_palette();

int32_t nearest_system_colour(int32_t red, int32_t green, int32_t blue)
{
    int32_t best = 0;
    int64_t best_distance = INT64_MAX;
    for (int32_t i = 0; i < 256; ++i) {
        int64_t dr = red - PALM_SYSTEM_PALETTE[i][0];
        int64_t dg = green - PALM_SYSTEM_PALETTE[i][1];
        int64_t db = blue - PALM_SYSTEM_PALETTE[i][2];
        int64_t d = dr * dr + dg * dg + db * db;
        if (d == 0)
            return i;
        if (d <= best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

bool PaletteImageDecoder::parse_for_marking(const uint8_t* data, size_t size)
{
    if (!open(data, size, true))
        return false;
    return is_valid();
}

size_t PaletteImageDecoder::marking_extra_size() const
{
    if (m_source_kind != IMAGE_SOURCE_GIF)
        return 0;
    return size_t(m_palette_count) + (m_palette_count > 128 ? 10 : 9);
}

bool PaletteImageDecoder::write_marked(uint8_t* destination) const
{
    if (!destination || !is_valid())
        return false;
    uint32_t count = uint32_t(m_palette_count);
    if (m_source_kind == IMAGE_SOURCE_GIF) {
        size_t at = m_first_descriptor;
        if (at > m_size)
            return false;
        uint8_t* out = destination;
        std::memcpy(out, m_data, at);
        out += at;
        *out++ = 0x21;
        *out++ = 0xFF;
        *out++ = 0x04;
        std::memcpy(out, "QSTW", 4);
        out += 4;
        uint32_t done = 0;
        while (done < count) {
            uint32_t n = count - done > 128 ? 128 : count - done;
            *out++ = uint8_t(n);
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t* e = m_palette + size_t(done + i) * 3;
                *out++ = uint8_t(nearest_system_colour(e[0], e[1], e[2]));
            }
            done += n;
        }
        *out++ = 0;
        std::memcpy(out, m_data + at, m_size - at);
        return true;
    }
    // BMP: same size; the palette's reserved bytes and the planes field change.
    std::memcpy(destination, m_data, m_size);
    size_t palette_at = size_t(m_palette - m_data);
    bool transparent_found = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* e = destination + palette_at + size_t(i) * 4;
        uint8_t b = e[0], g = e[1], r = e[2];
        e[3] = uint8_t(nearest_system_colour(r, g, b));
        if (!transparent_found
            && ((r == 253 && g == 254 && b == 255) || (r == 0 && g == 1 && b == 2))) {
            transparent_found = true;
            write_u16_le(destination + 26, uint16_t(i + 2));
        }
    }
    return true;
}

} // namespace quil
