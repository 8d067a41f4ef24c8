// The canonical Huffman code of the dictionary compression: symbols in
// ascending frequency, code lengths from a binary heap, canonical codes that
// give the longest codes the smallest values, and the two decode tables the
// book's HUFF record stores (the code table by first byte and the length
// table of smallest codes and top values).
#pragma once

#include "core/base/byte_order.h"

#include <cstdint>
#include <vector>

namespace quil {

// Bits go out most significant first; whole bytes are appended to the
// buffer four at a time as soon as 32 bits are pending, and the rest at a
// flush. Text records put one code for every phrase, so put() is kept
// small enough to inline.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& buffer)
        : m_buffer(buffer)
    {
    }
    // Puts the low bits of value; bits is 0 to 32.
    void put(uint32_t value, uint32_t bits)
    {
        // Fewer than 32 bits wait between calls, so the new ones fit beside
        // them; bits above the pending ones are never read.
        m_accumulator = (m_accumulator << bits) | (value & ((uint64_t(1) << bits) - 1));
        m_pending += bits;
        if (m_pending >= 32) {
            m_pending -= 32;
            const size_t at = m_buffer.size();
            m_buffer.resize(at + 4);
            write_u32_be(m_buffer.data() + at, uint32_t(m_accumulator >> m_pending));
            m_written += 4;
        }
    }
    // Pads the pending bits with zeros to a whole byte; the bytes written
    // since the last flush.
    uint32_t flush();

private:
    std::vector<uint8_t>& m_buffer;
    uint64_t m_accumulator = 0;
    uint32_t m_pending = 0;
    uint32_t m_written = 0;
};

struct HuffmanSymbol {
    uint32_t frequency = 0;
    // What the caller knows the symbol by (a phrase).
    uint32_t phrase = 0;
    uint32_t code = 0;
    uint8_t length = 0;
    bool limited = false;
};

class HuffmanCode {
public:
    static constexpr uint32_t CODE_TABLE_ENTRIES = 256;
    static constexpr uint32_t LENGTHS = 32;

    // Symbols are given in ascending frequency; frequency 0 adds nothing.
    void add_symbol(uint32_t frequency, uint32_t phrase, bool limited);
    // Lengths and codes. The longest length may exceed 32 (the caller then
    // refuses the code); codes are only meaningful up to 32 bits.
    void build();
    // Sum of frequency x length in bits, rounded up to bytes.
    uint64_t total_bytes() const;
    // The code table and the length table from the built code.
    void build_tables();

    uint32_t longest() const { return m_longest; }
    const std::vector<HuffmanSymbol>& symbols() const { return m_symbols; }
    void clear();

    // By first byte of a left-aligned code: bits 0-4 a length, bit 7 a
    // terminal entry whose top value is in bits 8-31.
    const uint32_t* code_table() const { return m_code_table; }
    // Pairs (smallest code, top value) for lengths 1 to 32.
    const uint32_t* length_table() const { return m_length_table; }

private:
    void fill_length_gaps();
    std::vector<HuffmanSymbol> m_symbols;
    uint32_t m_longest = 0;
    uint32_t m_code_table[CODE_TABLE_ENTRIES] = {};
    uint32_t m_length_table[2 * LENGTHS] = {};
};

} // namespace quil
