// Named character references by number: the entity name trie gives an index,
// this table gives the character (and finds the index of a character).
#pragma once

#include <cstdint>

namespace quil {

// Entry 0 is no entity; entries 1..253 are the entity characters in ascending order.
extern const char16_t CHAR_ENTITY_TABLE[254];

char16_t char_entry_code(int32_t index);
void char_entry_text(int32_t index, const char16_t*& text, int32_t& length);
int32_t find_char_entry(uint32_t code_point);

} // namespace quil
