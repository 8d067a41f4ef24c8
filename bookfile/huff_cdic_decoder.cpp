// Huffman/dictionary decoding with an explicit frame stack (the record's own
// stream plus at most 31 nested dictionary entries). Each frame reads its
// bits through a 64-bit accumulator whose top 32 bits are the code window.
#include "bookfile/huff_cdic_decoder.h"

#include "core/base/byte_order.h"

#include <cstring>

namespace quil {

namespace {

struct Frame {
    const uint8_t* data;
    uint32_t left;
    uint64_t acc; // valid bits aligned to bit 63
    uint32_t bits; // number of valid bits in acc
};

inline void refill(Frame& f)
{
    // At least 32 valid bits after a refill, or everything that is left.
    if (f.bits > 32)
        return;
    if (f.left >= 4) {
        f.acc |= uint64_t(read_be32(f.data)) << (32 - f.bits);
        f.data += 4;
        f.left -= 4;
        f.bits += 32;
        return;
    }
    while (f.bits <= 56 && f.left > 0) {
        f.acc |= uint64_t(*f.data++) << (56 - f.bits);
        --f.left;
        f.bits += 8;
    }
}

} // namespace

void HuffCdicDecoder::init(const HuffCdicTable* dictionary, uint32_t table_count,
    uint32_t entry_bits, uint32_t record_count, const uint8_t* code_table,
    const uint8_t* limits_table)
{
    m_dictionary = dictionary;
    m_table_count = table_count;
    m_entry_bits = entry_bits;
    m_record_count = record_count;
    m_code_table = code_table;
    m_limits = limits_table;
}

uint32_t HuffCdicDecoder::decompress_record(const uint8_t* data, uint32_t length)
{
    uint32_t window = 0;
    uint8_t bits = 0;
    if ((reinterpret_cast<uintptr_t>(data) & 1) && length > 0) {
        decode(&window, &bits, uint32_t(data[0]) << 24, 8, false, nullptr, 0);
        ++data;
        --length;
    }
    decode(&window, &bits, 0, 0, true, data, length);
    return m_count;
}

void HuffCdicDecoder::decode(uint32_t* window, uint8_t* window_bits, uint32_t pending,
    uint8_t pending_bits, bool, const uint8_t* data, uint32_t length)
{
    if (!m_code_table || !m_limits || !m_dictionary || m_entry_bits >= 32) {
        m_damaged = true;
        return;
    }
    Frame stack[MAX_FRAMES];
    int depth = 0;
    uint32_t wbits = *window_bits > 32 ? 32 : *window_bits;
    uint32_t pbits = pending_bits > 32 ? 32 : pending_bits;
    Frame& root = stack[0];
    root.data = data;
    root.left = data ? length : 0;
    // Only the caller's valid window bits count; the rest must be zero.
    root.acc = wbits ? (uint64_t(*window) << 32) & (~uint64_t(0) << (64 - wbits)) : 0;
    if (pbits)
        root.acc |= (uint64_t(pending) << 32) >> wbits;
    root.bits = wbits + pbits;
    // Entries that nest without writing could multiply the work of a record
    // without bound; a record never needs more codes than this.
    uint64_t budget = 64 * uint64_t(m_capacity) + 65536;

    // The current frame, the output and the tables live in locals: writes
    // through the byte output could alias members and stack frames, which
    // would force reloads on every code.
    Frame f = root;
    uint8_t* const out = m_output;
    uint32_t count = m_count;
    const uint32_t capacity = m_capacity;
    const uint8_t* const codes = m_code_table;
    const uint8_t* const limits = m_limits;
    const HuffCdicTable* const dictionary = m_dictionary;
    const uint32_t table_count = m_table_count;
    const uint32_t entry_bits = m_entry_bits;
    bool damaged = false;
    bool store_state = false;

    for (;;) {
        refill(f);
        uint32_t win = uint32_t(f.acc >> 32);
        uint32_t entry = read_le32(codes + 4 * (win >> 24));
        uint32_t len = entry & 31;
        uint32_t code = 0;
        uint32_t max = 0;
        bool end_frame = f.bits == 0;
        if (!end_frame) {
            if (len == 0) {
                damaged = true;
                break;
            }
            code = win >> (32 - len);
            if (entry & 0x80) {
                max = entry >> 8;
            } else {
                // The extension stops at 32 bits; running out of bits first
                // is the ordinary end of a zero-padded stream.
                while (len <= f.bits && code < read_le32(limits + 8 * (len - 1))) {
                    if (++len > 32)
                        break;
                    code = win >> (32 - len);
                }
                if (len > 32 && f.bits >= 32) {
                    damaged = true;
                    break;
                }
                if (len <= 32)
                    max = read_le32(limits + 8 * (len - 1) + 4);
            }
            end_frame = len > f.bits;
        }
        if (end_frame) {
            if (depth == 0) {
                store_state = true;
                break;
            }
            f = stack[--depth];
            continue;
        }
        f.acc <<= len;
        f.bits -= len;
        if (--budget == 0 || code > max) {
            damaged = true;
            break;
        }
        uint32_t e = max - code;
        uint32_t r = e >> entry_bits;
        if (r >= table_count) {
            damaged = true;
            break;
        }
        uint32_t k = e - (r << entry_bits);
        const HuffCdicTable& table = dictionary[r];
        if (!table.data || uint64_t(k) * 2 + 2 > table.size) {
            damaged = true;
            break;
        }
        uint32_t offset = read_be16(table.data + 2 * k);
        if (uint64_t(offset) + 2 > table.size) {
            damaged = true;
            break;
        }
        uint32_t word = read_be16(table.data + offset);
        uint32_t n = word & 0x7FFF;
        if (uint64_t(offset) + 2 + n > table.size) {
            damaged = true;
            break;
        }
        const uint8_t* bytes = table.data + offset + 2;
        if (word & 0x8000) {
            // Short literals (most codes) move as one 8-byte word when both
            // the table and the output have room behind them.
            if (n <= 8 && capacity - count >= 8 && uint64_t(offset) + 10 <= table.size) {
                std::memcpy(out + count, bytes, 8);
                count += n;
                continue;
            }
            if (n > capacity - count) {
                if (capacity > count)
                    std::memcpy(out + count, bytes, capacity - count);
                count = capacity;
                m_overflow = true;
                break;
            }
            if (n) {
                std::memcpy(out + count, bytes, n);
                count += n;
            }
        } else {
            if (depth + 1 >= MAX_FRAMES)
                break; // the record's decoding stops here
            stack[depth++] = f;
            f.data = bytes;
            f.left = n;
            f.acc = 0;
            f.bits = 0;
        }
    }
    m_count = count;
    if (damaged)
        m_damaged = true;
    if (store_state) {
        uint32_t keep = f.bits > 32 ? 32 : f.bits;
        *window = keep ? uint32_t(f.acc >> 32) : 0;
        *window_bits = uint8_t(keep);
    }
}

} // namespace quil
