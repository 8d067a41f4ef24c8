// Test-side writer of Huffman/dictionary tables: canonical codes (shorter
// codes take the higher values), a HUFF record with its tables in both byte
// orders, CDIC records, and a bit-stream encoder. Shared by the decoder's and
// the book reader's tests and the benchmarks; not product code.
#pragma once

#include <cstdint>
#include <vector>

namespace quil::test {

struct HuffEntry {
    uint32_t code_length = 8;
    bool literal = true;
    std::vector<uint8_t> bytes; // literal bytes or a nested bit stream
};

struct HuffCode {
    uint32_t code = 0;
    uint32_t length = 0;
};

class HuffFixture {
public:
    // Entries must be given sorted by code length; the entry number of each
    // is its position in the list.
    explicit HuffFixture(
        std::vector<HuffEntry> entries, uint32_t entry_bits = 2, bool all_non_terminal = false);

    // The bit stream of a sequence of entry numbers, padded with zero bits.
    std::vector<uint8_t> encode(const std::vector<uint32_t>& symbols) const;

    const std::vector<uint8_t>& huff_record() const { return m_huff; }
    const std::vector<std::vector<uint8_t>>& cdic_records() const { return m_cdic; }
    uint32_t entry_bits() const { return m_entry_bits; }

    // A dictionary of the 256 single bytes (8-bit codes would fill the whole
    // code space, so bytes take 9 bits and leave room) followed by extras.
    static std::vector<HuffEntry> byte_entries(std::vector<HuffEntry> extra = {});

private:
    std::vector<HuffEntry> m_entries;
    uint32_t m_entry_bits;
    std::vector<HuffCode> m_codes;
    std::vector<uint8_t> m_huff;
    std::vector<std::vector<uint8_t>> m_cdic;
};

} // namespace quil::test
