// PalmDoc decompression. Copies go straight into the output; when there is
// slack behind the write position whole 8-byte words are moved, which keeps
// the decoder well above a byte loop's speed.
#include "bookfile/palmdoc.h"

#include <cstring>

namespace quil {

bool palmdoc_decompress(
    const uint8_t* in, uint32_t length, uint8_t* out, uint32_t capacity, uint32_t* produced)
{
    uint32_t pos = 0;
    uint32_t i = 0;
    bool ok = true;
    while (i < length) {
        uint32_t b = in[i++];
        if (b >= 1 && b <= 8) {
            if (b > length - i || b > capacity - pos) {
                ok = false;
                break;
            }
            if (capacity - pos >= 8 && length - i >= 8)
                std::memcpy(out + pos, in + i, 8);
            else
                std::memcpy(out + pos, in + i, b);
            pos += b;
            i += b;
        } else if (b < 0x80) {
            if (pos >= capacity) {
                ok = false;
                break;
            }
            out[pos++] = uint8_t(b);
        } else if (b < 0xC0) {
            if (i >= length) {
                ok = false;
                break;
            }
            uint32_t pair = b << 8 | in[i++];
            uint32_t distance = (pair >> 3) & 0x7FF;
            uint32_t count = (pair & 7) + 3;
            if (distance == 0 || distance > pos || count > capacity - pos) {
                ok = false;
                break;
            }
            uint8_t* dst = out + pos;
            const uint8_t* src = dst - distance;
            if (distance >= 8 && capacity - pos >= 16) {
                // Two word copies cover the longest pair (10 bytes); with a
                // distance of 8 or more neither word overlaps its source.
                std::memcpy(dst, src, 8);
                std::memcpy(dst + 8, src + 8, 8);
            } else {
                for (uint32_t k = 0; k < count; ++k)
                    dst[k] = src[k];
            }
            pos += count;
        } else {
            if (capacity - pos < 2) {
                ok = false;
                break;
            }
            out[pos++] = ' ';
            out[pos++] = uint8_t(b ^ 0x80);
        }
    }
    *produced = pos;
    return ok;
}

uint32_t palmdoc_decompressed_length(const uint8_t* in, uint32_t length)
{
    uint32_t total = 0;
    uint32_t i = 0;
    while (i < length) {
        uint32_t b = in[i++];
        if (b >= 1 && b <= 8) {
            uint32_t n = b <= length - i ? b : length - i;
            total += n;
            i += n;
        } else if (b < 0x80) {
            total += 1;
        } else if (b < 0xC0) {
            if (i >= length)
                break;
            total += (in[i++] & 7) + 3;
        } else {
            total += 2;
        }
    }
    return total;
}

} // namespace quil
