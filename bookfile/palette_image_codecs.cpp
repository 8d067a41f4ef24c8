// The two pixel decoders of the palette image decoder: GIF's LZW over its
// data sub-blocks, and BMP's uncompressed, RLE8 and RLE4 rows. Both hand
// whole rows of palette indices to the row processing.
#include "bookfile/palette_image.h"

#include <cstring>
#include <new>

namespace quil {

namespace {

// Reads LZW codes least significant bit first from GIF data sub-blocks.
struct SubBlockBits {
    const uint8_t* data;
    size_t size;
    size_t pos; // next byte to read
    size_t block_end; // end of the current sub-block
    uint32_t bits = 0;
    uint32_t count = 0;
    bool ended = false; // zero-length block seen
    bool broken = false;

    // False when the data has ended (or broke) before `width` bits came.
    inline bool fill(uint32_t width)
    {
        while (count < width) {
            if (pos == block_end) {
                if (ended || pos >= size) {
                    broken = broken || !ended;
                    return false;
                }
                uint32_t n = data[pos++];
                if (n == 0) {
                    ended = true;
                    return false;
                }
                if (size - pos < n) {
                    broken = true;
                    return false;
                }
                block_end = pos + n;
            }
            bits |= uint32_t(data[pos++]) << count;
            count += 8;
        }
        return true;
    }
};

} // namespace

bool PaletteImageDecoder::decode_gif()
{
    return lzw_decode();
}

bool PaletteImageDecoder::lzw_decode()
{
    int32_t min = m_lzw_min;
    if (min < 1 || min > 11)
        return true;
    uint32_t clear = 1u << min;
    uint32_t end = clear + 1;

    // Table: prefix, suffix, first byte and length of every code, plus the
    // unwinding stack; halved while memory is short and it stays above clear.
    uint32_t table_size = 4096;
    uint8_t* mem = nullptr;
    while (table_size > clear) {
        mem = new (std::nothrow) uint8_t[size_t(table_size) * 8 + 4096];
        if (mem)
            break;
        table_size >>= 1;
    }
    if (!mem)
        return true;
    uint16_t* prefix = reinterpret_cast<uint16_t*>(mem);
    uint16_t* length = prefix + table_size;
    uint8_t* suffix = mem + size_t(table_size) * 4;
    uint8_t* first = suffix + table_size;
    uint8_t* stack = first + table_size + size_t(table_size) * 2;
    for (uint32_t i = 0; i < clear; ++i) {
        prefix[i] = 0;
        length[i] = 1;
        suffix[i] = uint8_t(i);
        first[i] = uint8_t(i);
    }

    SubBlockBits in {m_data, m_size, size_t(m_pixels - m_data), size_t(m_pixels - m_data)};
    uint32_t width = uint32_t(min) + 1;
    uint32_t avail = clear + 2;
    int32_t old = -1;
    uint8_t* row = m_row_buffer;
    uint32_t row_width = uint32_t(m_width);
    uint32_t x = 0;
    bool failed = false;
    bool done = m_height == 0 || m_width == 0;

    while (!done) {
        if (!in.fill(width)) {
            failed = in.broken || !done;
            break;
        }
        uint32_t code = in.bits & ((1u << width) - 1);
        in.bits >>= width;
        in.count -= width;
        if (code == clear) {
            width = uint32_t(min) + 1;
            avail = clear + 2;
            old = -1;
            continue;
        }
        if (code == end)
            break;
        if (old < 0) {
            if (code > clear) {
                failed = true;
                break;
            }
        } else {
            if (code > avail || (code == avail && avail >= table_size)) {
                failed = true;
                break;
            }
            // The new entry is the previous string plus the first byte of
            // this one (of the previous one when the code is the new entry).
            if (avail < table_size) {
                uint8_t s = code == avail ? first[old] : first[code];
                prefix[avail] = uint16_t(old);
                suffix[avail] = s;
                first[avail] = first[old];
                length[avail] = uint16_t(length[old] + 1);
                ++avail;
                if (avail == (1u << width) && width < 12)
                    ++width;
            }
        }
        old = int32_t(code);
        uint32_t n = length[code];
        if (x + n <= row_width) {
            // Fits the row: write it backwards in place.
            uint8_t* p = row + x + n;
            uint32_t c = code;
            for (uint32_t k = 0; k < n; ++k) {
                *--p = suffix[c];
                c = prefix[c];
            }
            x += n;
            if (x == row_width) {
                if (process_row(row) || advance_row())
                    done = true;
                x = 0;
            }
        } else {
            uint8_t* sp = stack + n;
            uint32_t c = code;
            for (uint32_t k = 0; k < n; ++k) {
                *--sp = suffix[c];
                c = prefix[c];
            }
            uint32_t left = n;
            while (left > 0 && !done) {
                uint32_t take = row_width - x < left ? row_width - x : left;
                std::memcpy(row + x, sp, take);
                sp += take;
                left -= take;
                x += take;
                if (x == row_width) {
                    if (process_row(row) || advance_row())
                        done = true;
                    x = 0;
                }
            }
        }
    }
    delete[] mem;
    if (m_stop)
        return false; // stopped on request: what was drawn stays, no failure
    if (!done)
        failed = true; // the data ended before the last row
    return failed;
}

bool PaletteImageDecoder::decode_bmp()
{
    const uint8_t* end_of_data = m_data + m_size;
    uint32_t width = uint32_t(m_width);
    uint32_t bits = uint32_t(m_source_bits);
    uint8_t* row = m_row_buffer;

    if (m_compression == 0) {
        size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
        size_t available = size_t(end_of_data - m_pixels);
        for (int32_t r = 0; r < m_height; ++r) {
            // A bottom-up file is read from its last stored row.
            size_t stored = m_top_down ? size_t(r) : size_t(m_height - 1 - r);
            size_t need = (size_t(width) * bits + 7) / 8;
            if (available < need || stored * stride > available - need)
                return true;
            const uint8_t* src = m_pixels + stored * stride;
            if (bits == 8) {
                std::memcpy(row, src, width);
            } else {
                uint32_t per_byte = 8 / bits;
                uint32_t mask = (1u << bits) - 1;
                for (uint32_t c = 0; c < width; ++c) {
                    uint32_t byte = src[c / per_byte];
                    uint32_t shift = 8 - bits * (c % per_byte + 1);
                    row[c] = uint8_t((byte >> shift) & mask);
                }
            }
            m_row = r;
            if (process_row(row))
                return false;
        }
        return false;
    }

    // RLE8 / RLE4. Rows start filled with the background: the transparent
    // index when transparency is on, so skipped pixels leave the target alone.
    bool rle4 = m_compression == 2;
    uint8_t fill = m_use_transparency ? uint8_t(m_transparent) : 0;
    uint32_t limit = width + 3; // a run may pass the row end by this much
    m_row = m_top_down ? 0 : m_height - 1;
    std::memset(row, fill, size_t(width) + 13);
    const uint8_t* p = m_pixels;
    uint32_t x = 0;
    auto finish_row = [&]() -> bool {
        bool stop = process_row(row) || advance_row();
        std::memset(row, fill, size_t(width) + 13);
        x = 0;
        return stop;
    };
    while (true) {
        if (end_of_data - p < 2)
            return true;
        uint32_t count = p[0];
        uint32_t value = p[1];
        p += 2;
        if (count > 0) {
            if (x + count > limit)
                return true;
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t v = rle4 ? uint8_t(i & 1 ? value & 0x0F : value >> 4) : uint8_t(value);
                row[x + i] = v;
            }
            x += count;
            continue;
        }
        if (value == 0) {
            if (finish_row())
                return false;
        } else if (value == 1) {
            if (x > 0)
                process_row(row);
            return false;
        } else if (value == 2) {
            if (end_of_data - p < 2)
                return true;
            uint32_t dx = p[0];
            uint32_t dy = p[1];
            p += 2;
            for (uint32_t k = 0; k < dy; ++k) {
                uint32_t keep = x;
                if (finish_row())
                    return false;
                x = keep;
            }
            if (x + dx > limit)
                return true;
            x += dx;
        } else {
            uint32_t n = value;
            uint32_t bytes = rle4 ? (n + 1) / 2 : n;
            uint32_t padded = (bytes + 1) & ~1u;
            if (x + n > limit || size_t(end_of_data - p) < bytes)
                return true;
            for (uint32_t i = 0; i < n; ++i)
                row[x + i] = rle4 ? uint8_t(i & 1 ? p[i / 2] & 0x0F : p[i / 2] >> 4) : p[i];
            x += n;
            p += size_t(end_of_data - p) < padded ? bytes : padded;
        }
    }
}

} // namespace quil
