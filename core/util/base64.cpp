// Base64 encoding and decoding with the lookup built on first use.
#include "core/util/base64.h"

#include <cstring>
#include <new>

namespace quil {

namespace {

// Turns bytes into Base64 text and back. encode and decode both size m_output through grow before
// they write, and end the result with a zero byte that m_output_length does not count. decode
// first filters its input into m_input as 6-bit values and pad marks, using a table built from
// this alphabet, then packs groups of four into bytes.
const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t PAD = 255;
constexpr uint8_t OTHER = 254;

const uint8_t* decode_table()
{
    static const struct Table {
        uint8_t v[256];
        Table()
        {
            // Each byte starts as OTHER, then the alphabet and the pad overwrite their own
            // entries. Both marks lie above 63, so they cannot be mistaken for a symbol's value.
            std::memset(v, OTHER, sizeof v);
            for (int k = 0; k < 64; ++k)
                v[uint8_t(ALPHABET[k])] = uint8_t(k);
            v[uint8_t('=')] = PAD;
        }
    } table;
    return table.v;
}

} // namespace

bool Base64Codec::grow(std::vector<uint8_t>& buffer, uint64_t needed)
{
    if (needed <= buffer.size())
        return true;
    // Rounds up to a whole step, so 4097 becomes 8192. assign drops the old contents, so grow has
    // to run before anything is written.
    uint64_t size = (needed + BUFFER_STEP - 1) / BUFFER_STEP * BUFFER_STEP;
    try {
        buffer.assign(size_t(size), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool Base64Codec::encode(const void* data, uint32_t length)
{
    uint64_t out_len = (uint64_t(length) + 2) / 3 * 4;
    if (out_len >= UINT32_MAX || !grow(m_output, out_len + 1))
        return false;
    auto in = static_cast<const uint8_t*>(data);
    uint8_t* out = m_output.data();
    uint32_t o = 0;
    for (uint32_t k = 0; k < length; k += 3) {
        uint32_t left = length - k;
        // Missing bytes count as zero: a lone 0x4D gives 0x4D0000, whose top two 6-bit values 19
        // and 16 become T and Q, followed by two pads.
        uint32_t v = uint32_t(in[k]) << 16 | (left > 1 ? uint32_t(in[k + 1]) << 8 : 0)
            | (left > 2 ? in[k + 2] : 0);
        out[o++] = uint8_t(ALPHABET[v >> 18 & 63]);
        out[o++] = uint8_t(ALPHABET[v >> 12 & 63]);
        out[o++] = left > 1 ? uint8_t(ALPHABET[v >> 6 & 63]) : '=';
        out[o++] = left > 2 ? uint8_t(ALPHABET[v & 63]) : '=';
    }
    out[o] = 0;
    m_output_length = o;
    return true;
}

bool Base64Codec::encode_text(const char* text)
{
    // A null text counts as empty and gives an empty result.
    return encode(text, text ? uint32_t(std::strlen(text)) : 0);
}

bool Base64Codec::decode(const void* data, uint32_t length)
{
    const uint8_t* table = decode_table();
    auto in = static_cast<const uint8_t*>(data);
    // Keep the symbols of the alphabet and the pads, in order.
    if (!grow(m_input, uint64_t(length) + 1) || !grow(m_output, uint64_t(length) / 4 * 3 + 4))
        return false;
    uint32_t n = 0;
    for (uint32_t k = 0; k < length; ++k)
        if (table[in[k]] != OTHER)
            m_input[n++] = table[in[k]];
    uint8_t* out = m_output.data();
    uint32_t o = 0;
    for (uint32_t k = 0; k < n; k += 4) {
        uint32_t group = n - k < 4 ? n - k : 4;
        uint32_t v = 0, pads = 0;
        for (uint32_t j = 0; j < 4; ++j) {
            // A short last group is filled up with pads, so TQ decodes like TQ== to the single
            // byte 0x4D.
            uint8_t s = j < group ? m_input[k + j] : PAD;
            if (s == PAD)
                ++pads;
            v = v << 6 | (s == PAD ? 0 : s);
        }
        // Four symbols give three bytes; each pad or missing symbol drops one.
        uint32_t bytes = pads >= 3 ? 0 : 3 - pads;
        for (uint32_t j = 0; j < bytes; ++j)
            out[o++] = uint8_t(v >> (16 - 8 * j));
    }
    out[o] = 0;
    m_output_length = o;
    return true;
}

bool Base64Codec::decode_text(const char* text)
{
    return decode(text, text ? uint32_t(std::strlen(text)) : 0);
}

} // namespace quil
