// Key forms of UTF-16 indexes: the code table that maps characters to the
// small codes stored in keys (with the fold values that order them, later
// replaced by ranks), the UTF-8 to code-unit conversion, and insert_key.
#pragma once

#include "core/containers/sorted_index.h"

#include <cstdint>
#include <vector>

namespace quil {

class IndexCodeTable {
public:
    static constexpr uint32_t CAPACITY = 768;

    IndexCodeTable() { reset(); }
    // Empties the table and seeds U+0000, U+0025 and U+005F (indexes 0-2).
    void reset();

    // The character's index, added when needed; the character itself when
    // the table is full (and the full flag is set).
    uint32_t add_code(char16_t c);
    // Index of c, or -1.
    int32_t index_of(char16_t c) const { return m_index[c]; }

    // Converts a UTF-8 key into big-endian 16-bit units; length holds the
    // capacity in bytes and comes back as the bytes written. True when cut.
    bool utf8_to_code_units(
        const uint8_t* bytes, uint32_t length, uint8_t* output, uint32_t& out_length, bool& full);
    // Replaces the fold values by ranks; keys keep their order.
    void rank_code_table();

    uint32_t count() const { return m_count; }
    char16_t character(uint32_t i) const
    {
        return char16_t(m_chars[2 * i] << 8 | m_chars[2 * i + 1]);
    }
    uint16_t weight(uint32_t i) const
    {
        return uint16_t(m_weights[2 * i] << 8 | m_weights[2 * i + 1]);
    }
    // Big-endian arrays as the two ORDT tables carry them.
    const uint8_t* weights() const { return m_weights; }
    const uint8_t* characters() const { return m_chars; }

    bool byte_keys() const { return m_byte_keys; }
    void clear_byte_keys() { m_byte_keys = false; }
    bool full() const { return m_full; }
    // Whether the last converted key met a character that the full table
    // could only store as its own code while that code is a table index (it
    // would read back as another character).
    bool unstorable() const { return m_unstorable; }

private:
    void append(char16_t c, uint16_t weight);

    uint32_t m_count = 0;
    uint8_t m_weights[CAPACITY * 2];
    uint8_t m_chars[CAPACITY * 2];
    int16_t m_index[65536];
    bool m_byte_keys = true;
    bool m_latin_added = false;
    bool m_kana_added = false;
    bool m_full = false;
    bool m_unstorable = false;
};

// Below U+0300 or in U+FF00-U+FF5F, folding to neither 0 nor a space.
bool is_latin_search_char(char16_t c);
// In U+3000-U+30FF or U+FF60-U+FF9F, folding to neither 0 nor a space.
bool is_kana_search_char(char16_t c);

// For each unit below code_count the low byte of its character's fold value,
// else 0; count comes back as the unit count (cut to the capacity).
void code_units_to_folded(const uint8_t* units, uint32_t unit_count, uint8_t* output,
    uint32_t& count, const uint8_t* character_codes, uint32_t code_count);
void codes_to_folded_letters(const uint8_t* codes, uint32_t count, uint8_t* output,
    uint32_t& out_count, const uint8_t* code_points, uint32_t table_count);

// Text bytes of a code page with character references decoded into that
// code page, copied into output (capacity in, length out; cut to fit). True
// when a reference was malformed or a character has no form in the page.
bool decode_key_text(
    const uint8_t* text, uint32_t length, uint8_t* output, uint32_t& capacity, int32_t code_page);

// Inserts (or, with always_new, always adds) a key; true when storing failed.
bool insert_key(
    SortedIndex& index, const uint8_t* key, uint32_t length, bool always_new, int32_t& node);

} // namespace quil
