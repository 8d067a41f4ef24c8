// Huffman/dictionary decoding with an explicit frame stack (the record's own
// stream plus at most 31 nested dictionary entries). Each frame reads its
// bits through a 64-bit accumulator whose top 32 bits are the code window.
#include "publish/compiler/huff_cdic_decoder.h"

#include "core/base/byte_order.h"

#include <cstring>

namespace quil {

namespace {

// Turns a coded record back into bytes appended at m_count in the output buffer. init must supply
// the dictionary and code tables first; decompress_record then runs decode, which refills the
// current frame, reads one code, maps it to a dictionary entry and either copies the entry or
// pushes it as a new frame. Bad input and a full output buffer are reported through member flags,
// not a return value.
struct Frame {
    const uint8_t* data;
    uint32_t left;
    uint64_t acc;  // valid bits aligned to bit 63
    uint32_t bits; // number of valid bits in acc
};

// Leaves at least 57 valid bits, or all that remain, so a code of up to 32 bits is cut short only
// at the end of the stream. With 5 bits held, a word shifted left by 27 lands right below them,
// making 37; three more bytes make 61.
inline void refill(Frame& f)
{
    if (f.bits <= 32 && f.left >= 4) {
        f.acc |= uint64_t(read_be32(f.data)) << (32 - f.bits);
        f.data += 4;
        f.left -= 4;
        f.bits += 32;
    }
    while (f.bits <= 56 && f.left > 0) {
        f.acc |= uint64_t(*f.data++) << (56 - f.bits);
        --f.left;
        f.bits += 8;
    }
}

} // namespace

// Stores the pointers without copying, so the tables must outlive the decoding. Lookups reach 256
// four-byte entries in code_table and 32 eight-byte pairs in limits_table.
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
    // An odd address has its first byte fed in as pending bits, so the main call reads from an
    // even one. Bits of a code that is split there come back in window and lead the second call.
    if ((reinterpret_cast<uintptr_t>(data) & 1) && length > 0) {
        decode(&window, &bits, uint32_t(data[0]) << 24, 8, false, nullptr, 0);
        ++data;
        --length;
    }
    decode(&window, &bits, 0, 0, true, data, length);
    return m_count;
}

// Bits are consumed in the order window, pending, data. Reaching the end of the root stream hands
// its unused bits back through window; the error returns leave window as it was.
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

    for (;;) {
        Frame& f = stack[depth];
        refill(f);
        uint32_t win = uint32_t(f.acc >> 32);
        // The low 5 bits hold a length and 0x80 marks it as final, with the top 24 bits then the
        // value the code is subtracted from. Otherwise the length is where the search through the
        // limits starts.
        uint32_t entry = read_le32(m_code_table + 4 * (win >> 24));
        uint32_t len = entry & 31;
        uint32_t code = 0;
        uint32_t max = 0;
        bool end_frame = f.bits == 0;
        if (!end_frame) {
            if (len == 0) {
                m_damaged = true;
                return;
            }
            code = win >> (32 - len);
            if (entry & 0x80) {
                max = entry >> 8;
            } else {
                // The extension stops at 32 bits; running out of bits first
                // is the ordinary end of a zero-padded stream.
                while (len <= f.bits && code < read_le32(m_limits + 8 * (len - 1))) {
                    if (++len > 32) {
                        m_damaged = true;
                        return;
                    }
                    code = win >> (32 - len);
                }
                if (len <= 32)
                    max = read_le32(m_limits + 8 * (len - 1) + 4);
            }
            end_frame = len > f.bits;
        }
        if (end_frame) {
            if (depth == 0) {
                uint32_t keep = f.bits > 32 ? 32 : f.bits;
                *window = keep ? uint32_t(f.acc >> 32) : 0;
                *window_bits = uint8_t(keep);
                return;
            }
            // The entry's leftover bits are padding and are dropped; the parent resumes at its
            // next code.
            --depth;
            continue;
        }
        // The code is consumed before any child is pushed, or the parent would read it again on
        // return.
        f.acc <<= len;
        f.bits -= len;
        if (--budget == 0) {
            m_damaged = true;
            return;
        }

        // A larger code would wrap the subtraction below.
        if (code > max) {
            m_damaged = true;
            return;
        }
        uint32_t e = max - code;
        // The high part picks the table, the low part the entry in it: with 10 entry bits, 2500
        // gives table 2, entry 452.
        uint32_t r = e >> m_entry_bits;
        if (r >= m_table_count) {
            m_damaged = true;
            return;
        }
        uint32_t k = e - (r << m_entry_bits);
        const HuffCdicTable& table = m_dictionary[r];
        // Each table opens with two-byte offsets, counted from the table's start. The 64-bit sum
        // keeps a large k from wrapping past the check.
        if (!table.data || uint64_t(k) * 2 + 2 > table.size) {
            m_damaged = true;
            return;
        }
        uint32_t offset = read_be16(table.data + 2 * k);
        if (uint64_t(offset) + 2 > table.size) {
            m_damaged = true;
            return;
        }
        uint32_t word = read_be16(table.data + offset);
        // The top bit marks plain bytes and the rest is the length: 0x8005 is five bytes to copy,
        // 0x0005 five bytes of further codes.
        uint32_t n = word & 0x7FFF;
        if (uint64_t(offset) + 2 + n > table.size) {
            m_damaged = true;
            return;
        }
        const uint8_t* bytes = table.data + offset + 2;
        if (word & 0x8000) {
            if (n > m_capacity - m_count) {
                // Fills the buffer to its end before reporting the overflow, so the output is a
                // valid prefix.
                if (m_capacity > m_count)
                    std::memcpy(m_output + m_count, bytes, m_capacity - m_count);
                m_count = m_capacity;
                m_overflow = true;
                return;
            }
            if (n) {
                std::memcpy(m_output + m_count, bytes, n);
                m_count += n;
            }
        } else {
            if (depth + 1 >= MAX_FRAMES)
                return;
            Frame& child = stack[++depth];
            child.data = bytes;
            child.left = n;
            child.acc = 0;
            child.bits = 0;
        }
    }
}

} // namespace quil
