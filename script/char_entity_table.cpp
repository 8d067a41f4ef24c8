// Lookups over the constant entity character table.
#include "script/char_entity_table.h"

namespace quil {

char16_t char_entry_code(int32_t index)
{
    // Valid indexes are 0 to 253; a number outside them gives 0 rather than a read past the table.
    if (index < 0 || index > 253)
        return 0;
    return CHAR_ENTITY_TABLE[index];
}

void char_entry_text(int32_t index, const char16_t*& text, int32_t& length)
{
    // A bad index falls back to entry 0, so text points into the table either way, at one unit
    // with no terminator.
    if (index < 0 || index > 253)
        index = 0;
    text = &CHAR_ENTITY_TABLE[index];
    length = 1;
}

// Binary search, so the table must stay sorted; 0 means not found. It compares 32 bits: 0x10041
// does not match 0x41.
int32_t find_char_entry(uint32_t code_point)
{
    int32_t low = 0, high = 253;
    while (low <= high) {
        int32_t mid = (low + high) / 2;
        uint32_t c = CHAR_ENTITY_TABLE[mid];
        if (c < code_point)
            low = mid + 1;
        else if (c > code_point)
            high = mid - 1;
        else
            return mid;
    }
    if (low <= 253 && CHAR_ENTITY_TABLE[low] == code_point)
        return low;
    return 0;
}

} // namespace quil
