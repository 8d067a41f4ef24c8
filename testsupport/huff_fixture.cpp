// The Huffman/dictionary table writer of the tests.
#include "testsupport/huff_fixture.h"

#include "core/base/byte_order.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quil::test {

// Builds canonical Huffman tables with their dictionary records, then encodes symbols with the
// same codes. The constructor hands out codes length by length from the top of a 32-bit code space
// downwards, keeps them in entry order for encode(), and lays out the HUFF and CDIC records as
// bytes. Entries must come sorted by code length: one out of order stops the numbering there, and
// encode() throws for it. byte_entries() returns a list in the right order.
HuffFixture::HuffFixture(std::vector<HuffEntry> entries, uint32_t entry_bits, bool all_non_terminal)
    : m_entries(std::move(entries))
    , m_entry_bits(entry_bits)
{
    uint64_t top = uint64_t(1) << 32;
    uint32_t code_table[256] = {};
    uint32_t limits[64] = {};
    size_t next = 0;
    for (uint32_t len = 1; len <= 32; ++len) {
        uint64_t before = top;
        uint32_t first = uint32_t(next);
        while (next < m_entries.size() && m_entries[next].code_length == len) {
            top -= uint64_t(1) << (32 - len);
            ++next;
        }
        uint32_t n = uint32_t(next) - first;
        uint32_t min = uint32_t(top >> (32 - len));
        uint32_t true_max = uint32_t((before >> (32 - len)) - 1);
        // Adding the first entry's number lets a reader get the entry as stored_max - code. With
        // lengths 1, 2, 2 the two-bit codes are 1 and 0, first is 1 and stored_max is 2, giving
        // entries 1 and 2.
        uint32_t stored_max = true_max + first;
        limits[2 * (len - 1)] = n ? min : uint32_t(top >> (32 - len));
        limits[2 * (len - 1) + 1] = stored_max;
        for (uint32_t j = 0; j < n; ++j)
            m_codes.push_back({true_max - j, len});
        if (len <= 8 && n) {
            // Top bytes wholly inside this length's codes are terminal.
            uint32_t lo = uint32_t(top >> 24);
            // before is exclusive and starts at 2^32; without the -1 the first run would reach
            // index 256.
            uint32_t hi = uint32_t((before - 1) >> 24);
            for (uint32_t t = lo; t <= hi; ++t)
                code_table[t] = all_non_terminal ? 1 : (len | 0x80 | stored_max << 8);
        }
    }
    for (uint32_t t = 0; t < 256; ++t) {
        if (code_table[t] != 0)
            continue;
        // Not terminal: the shortest length a code with this top byte can
        // have (the decoder extends it through the limits).
        uint32_t start = 1;
        if (!all_non_terminal) {
            uint32_t w = t << 24 | 0xFFFFFF;
            // While the highest window with this top byte lies below a length's minimum, the code
            // must be longer. With 256 nine-bit codes alone, byte 0x80 stops at 9, where 257 is
            // not below 256.
            while (start < 31 && (w >> (32 - start)) < limits[2 * (start - 1)])
                ++start;
        }
        code_table[t] = start;
    }
    m_huff.assign(24 + 2 * (1024 + 256), 0);
    std::memcpy(m_huff.data(), "HUFF", 4);
    write_u32_be(&m_huff[4], 24);
    write_u32_be(&m_huff[8], 24);
    write_u32_be(&m_huff[12], 24 + 1024);
    write_u32_be(&m_huff[16], 24 + 1024 + 256);
    write_u32_be(&m_huff[20], 24 + 2048 + 256);
    for (int i = 0; i < 256; ++i) {
        write_u32_be(&m_huff[24 + 4 * i], code_table[i]);
        write_u32_le(&m_huff[24 + 1280 + 4 * i], code_table[i]);
    }
    for (int i = 0; i < 64; ++i) {
        write_u32_be(&m_huff[24 + 1024 + 4 * i], limits[i]);
        write_u32_le(&m_huff[24 + 2304 + 4 * i], limits[i]);
    }
    uint32_t per_record = 1u << entry_bits;
    for (size_t first = 0; first < m_entries.size(); first += per_record) {
        size_t count = std::min<size_t>(per_record, m_entries.size() - first);
        std::vector<uint8_t> rec(16, 0);
        std::memcpy(rec.data(), "CDIC", 4);
        write_u32_be(&rec[4], 16);
        write_u32_be(&rec[8], uint32_t(m_entries.size()));
        write_u32_be(&rec[12], entry_bits);
        size_t table = rec.size();
        rec.resize(table + 2 * count);
        for (size_t k = 0; k < count; ++k) {
            const HuffEntry& e = m_entries[first + k];
            // Offsets count from the table's start, not the record's: with four entries the first
            // is 8. They are 16 bits wide, which bounds the size of a record.
            write_u16_be(&rec[table + 2 * k], uint16_t(rec.size() - table));
            uint8_t word[2];
            write_u16_be(word, uint16_t(e.bytes.size() | (e.literal ? 0x8000 : 0)));
            rec.insert(rec.end(), word, word + 2);
            rec.insert(rec.end(), e.bytes.begin(), e.bytes.end());
        }
        m_cdic.push_back(std::move(rec));
    }
}

std::vector<uint8_t> HuffFixture::encode(const std::vector<uint32_t>& symbols) const
{
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    uint32_t bits = 0;
    for (uint32_t s : symbols) {
        const HuffCode& c = m_codes.at(s);
        acc = acc << c.length | c.code;
        bits += c.length;
        // At most 7 bits are left over for the next code; bits already written stay above them in
        // acc and are cut off by the cast.
        while (bits >= 8) {
            out.push_back(uint8_t(acc >> (bits - 8)));
            bits -= 8;
        }
    }
    if (bits)
        out.push_back(uint8_t(acc << (8 - bits)));
    return out;
}

std::vector<HuffEntry> HuffFixture::byte_entries(std::vector<HuffEntry> extra)
{
    std::vector<HuffEntry> all = std::move(extra);
    for (int b = 0; b < 256; ++b)
        all.push_back({9, true, {uint8_t(b)}});
    // The extras went in first and the sort is stable, so byte b gets entry number b plus the
    // count of extras of 9 bits or fewer.
    std::stable_sort(all.begin(), all.end(),
        [](const HuffEntry& a, const HuffEntry& b) { return a.code_length < b.code_length; });
    return all;
}

} // namespace quil::test
