// Inexact matching over the keys of a dictionary table: LIKE patterns ("_"
// one character, "%" any run) and anagram letter sets. Both compare
// characters by the table's collation weights, so characters of weight 0
// are ignored and characters of equal weight match. Keys and patterns are in
// table form: bytes (1252 and plain tables, one-byte codes) or big-endian
// 16-bit codes (the "wide" forms). The query plan of search result sets
// calls these per entry; BookDatabase::match_like adds the prefix-range test
// and BookDatabase::next_fitting_entry the skipping anagram scan.
#pragma once

#include "database/index_records.h"

#include <cstdint>
#include <vector>

namespace quil {

struct KeyCollation;

constexpr uint32_t LIKE_ONE_CHAR = 95; // "_"
constexpr uint32_t LIKE_ANY_RUN = 37; // "%"

// The weight table of a table's keys as the matchers read it: bytes or
// big-endian 16-bit weights for the codes below size; other units weigh
// their own value. No table: every unit weighs its value.
struct PatternWeights {
    const uint8_t* table = nullptr;
    uint32_t size = 0;
    bool wide_weights = false; // 16-bit weights
    bool wide_keys = false; // keys of 16-bit units

    uint32_t weight(uint32_t unit) const
    {
        if (!table || unit >= size)
            return unit;
        return wide_weights ? uint32_t(table[2 * unit]) << 8 | table[2 * unit + 1] : table[unit];
    }
    uint32_t unit_width() const { return wide_keys ? 2 : 1; }
};

// The weights of a table's keys.
PatternWeights pattern_weights(const KeyCollation& collation);

class LikePattern {
public:
    // True on failure: empty after trimming, or a pattern of odd byte
    // length in the wide form. Characters of weight 0 are trimmed from both
    // ends first (wildcards are kept).
    bool compile(const uint8_t* pattern, uint32_t length, uint32_t one_char, uint32_t any_run,
        const uint8_t* weights, uint32_t table_size);
    // The same over big-endian 16-bit codes (length in bytes) with 16-bit weights.
    bool compile_wide(const uint8_t* pattern, uint32_t length, uint32_t one_char, uint32_t any_run,
        const uint8_t* weights, uint32_t table_size);
    bool compile(const uint8_t* pattern, uint32_t length, uint32_t one_char, uint32_t any_run,
        const PatternWeights& weights);

    // The match of one key without the prefix-range test.
    bool matches(const uint8_t* key, uint32_t length) const;

    // Literal prefix (significant units before the first wildcard) and its
    // terminator unit; lengths in bytes.
    const uint8_t* prefix() const { return m_prefix.data(); }
    uint32_t prefix_length() const { return m_prefix_length; }
    uint32_t prefix_length_with_terminator() const { return m_prefix_with_terminator; }
    uint32_t prefix_units() const { return m_prefix_length / m_weights.unit_width(); }
    bool long_prefix() const { return m_long_prefix; }
    // The pattern without its any-run wildcards, and the run lengths (units)
    // between them: one more than the number of "%".
    const std::vector<uint8_t>& body() const { return m_body; }
    const std::vector<uint32_t>& segments() const { return m_segments; }
    uint32_t one_char() const { return m_one_char; }
    uint32_t any_run() const { return m_any_run; }
    const PatternWeights& weights() const { return m_weights; }

private:
    uint32_t unit(const uint8_t* bytes, uint32_t i) const;
    // The weight of key unit i (one-byte keys through a table made at compile).
    uint32_t key_weight(const uint8_t* key, uint32_t i) const
    {
        return m_byte_weights.empty() ? m_weights.weight(unit(key, i)) : m_byte_weights[key[i]];
    }
    bool segment_at(
        uint32_t segment_start, uint32_t segment_length, const uint8_t* key, uint32_t at) const;

    std::vector<uint8_t> m_prefix;
    uint32_t m_prefix_length = 0;
    uint32_t m_prefix_with_terminator = 0;
    bool m_long_prefix = false;
    std::vector<uint8_t> m_body;
    std::vector<uint32_t>
        m_body_weights; // per body unit; ANY_WEIGHT for the one-character wildcard
    std::vector<uint32_t> m_byte_weights; // one-byte keys: the weight of every byte
    std::vector<uint32_t> m_segments;
    uint32_t m_one_char = LIKE_ONE_CHAR;
    uint32_t m_any_run = LIKE_ANY_RUN;
    PatternWeights m_weights;
};

struct LetterCount {
    uint32_t letter = 0;
    uint32_t weight = 0;
    uint32_t count = 0;
};

class LetterSet {
public:
    // Letters (without "?" and the "%N" suffix), the leftover limit N (0
    // when the pattern had no "%"; kept at most letters + wildcards) and the
    // number of "?" wildcards. True on failure: nothing left to match.
    bool compile(const uint8_t* letters, uint32_t length, uint32_t leftover, uint32_t wildcards,
        const uint8_t* weights, uint32_t table_size);
    bool compile_wide(const uint8_t* letters, uint32_t length, uint32_t leftover,
        uint32_t wildcards, const uint8_t* weights, uint32_t table_size);
    bool compile(const uint8_t* letters, uint32_t length, uint32_t leftover, uint32_t wildcards,
        const PatternWeights& weights);

    // Sorted by weight, letters of weight 0 dropped.
    const std::vector<LetterCount>& letters() const { return m_letters; }
    uint32_t leftover() const { return m_leftover; }
    uint32_t wildcards() const { return m_wildcards; }
    const PatternWeights& weights() const { return m_weights; }

private:
    std::vector<LetterCount> m_letters;
    uint32_t m_leftover = 0;
    uint32_t m_wildcards = 0;
    PatternWeights m_weights;
};

// Whether the key can be spelled from the set; weights as the set compiled.
bool letters_fit(const LetterSet& set, const uint8_t* key, uint32_t length);
// The same with the weight table given (one-byte keys and weights).
bool letters_fit(const LetterSet& set, const uint8_t* key, uint32_t length, const uint8_t* weights,
    uint32_t table_size);
// The smallest key above key that could still fit, in table form, when the
// key fails because a letter ran out (no key between the two can fit); false
// when only stepping to the next key is safe. end is set when no key above
// key can fit at all.
bool next_possible_key(const LetterSet& set, const uint8_t* key, uint32_t length,
    std::vector<uint8_t>& next, bool& end);

} // namespace quil
