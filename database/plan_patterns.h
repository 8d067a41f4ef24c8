// Query text in a table's own units: the text of a plan's condition turned
// into table-form codes (1252 or UTF-8 bytes with ligatures, or ORDT codes),
// with the LIKE wildcards kept apart from every code.
#pragma once

#include "database/book_database.h"

#include <cstdint>
#include <vector>

namespace quil {

// Wildcards lie outside every code a table can store, so a table that has
// a code for "_" or "%" still keeps the two apart.
constexpr uint32_t WILD_ONE = 0x10000;
constexpr uint32_t WILD_ANY = 0x10001;

// The collation and unit width of a table's keys (bytes, or big-endian code pairs).
struct UnitWeights {
    KeyCollation collation;
    uint32_t width = 1;

    static UnitWeights of(const BookDatabase& table);
    void append_bytes(uint32_t unit, std::vector<uint8_t>& out) const;
};

// Query text into table units (stored form: codes, ligatures). With
// wildcards, "_" and "%" become WILD_ONE and WILD_ANY. True when a
// character has no code in the table.
bool text_to_table_units(BookDatabase& table, const char16_t* text, uint32_t length, bool wildcards,
    std::vector<uint32_t>& out);

} // namespace quil
