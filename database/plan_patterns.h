// The text conditions of a query plan in a table's own units: query text
// turned into table-form codes, LIKE patterns ("_" one character, "%" any
// run) and anagram letter sets, all compared by the table's collation
// weights so that characters of weight 0 are ignored.
#pragma once

#include "database/book_database.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quil {

// Wildcards lie outside every code a table can store, so a table that has
// a code for "_" or "%" still keeps the two apart.
constexpr uint32_t WILD_ONE = 0x10000;
constexpr uint32_t WILD_ANY = 0x10001;

// The weights of one table's key units (bytes, or big-endian code pairs).
struct UnitWeights {
    KeyCollation collation;
    uint32_t width = 1;

    static UnitWeights of(const BookDatabase& table);
    uint32_t weight(uint32_t unit) const;
    // Stored key bytes into units, weight-0 units dropped.
    void key_units(const uint8_t* key, uint32_t length, std::vector<uint32_t>& out) const;
    void append_bytes(uint32_t unit, std::vector<uint8_t>& out) const;
};

// Query text into table units (stored form: codes, ligatures). With
// wildcards, "_" and "%" become WILD_ONE and WILD_ANY. True when a
// character has no code in the table.
bool text_to_table_units(BookDatabase& table, const char16_t* text, uint32_t length, bool wildcards,
    std::vector<uint32_t>& out);

struct PlanPattern {
    std::vector<uint32_t> units;  // significant units and wildcards
    std::vector<uint8_t> prefix;  // literal prefix in table form
    uint32_t prefix_chars = 0;
    uint32_t prefix_limit = 0;    // compare_keys limit of the prefix
    uint32_t segment_count = 1;

    // True on failure (empty after trimming).
    bool compile(const std::vector<uint32_t>& text, const UnitWeights& weights);
    // Key units without weight-0 units.
    bool matches(const std::vector<uint32_t>& key, const UnitWeights& weights) const;
    // 0 in the prefix range, 2 before it, -1 after it.
    int range_of(const uint8_t* key, uint32_t length, const UnitWeights& weights) const;
};

struct PlanLetterSet {
    std::vector<std::pair<uint32_t, uint32_t>> letters; // {weight, count} by weight
    uint32_t leftover = 0;
    uint32_t wildcards = 0;

    // letters: table units; leftover_number -1 when the text had no "%N".
    bool compile(const std::vector<uint32_t>& units, int32_t leftover_number, uint32_t wildcard_count,
        const UnitWeights& weights);
    bool fits(const std::vector<uint32_t>& key, const UnitWeights& weights) const;
};

} // namespace quil
