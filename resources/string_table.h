// The program's string table: user texts by identifier, compiled into the
// program. Texts are grouped in blocks of 16 identifiers as the system's
// string resources are; a block exists when any of its identifiers has a text.
#pragma once

#include <cstdint>

namespace quil {

struct StringTableEntry {
    uint32_t id;
    const char16_t* text;
};

// The text of an identifier, or null when it has none.
const char16_t* string_table_text(uint32_t id);
// Whether the block of the identifier (id / 16 + 1) holds any text.
bool string_table_block_exists(uint32_t id);

// The table itself, sorted by identifier (for checks and listings).
const StringTableEntry* string_table_entries(uint32_t* count);

} // namespace quil
