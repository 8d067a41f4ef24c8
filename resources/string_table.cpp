// The string table. Entries stay sorted by identifier; later parts of the
// program add their texts here.
#include "resources/string_table.h"

#include <algorithm>
#include <iterator>

namespace quil {

namespace {

const StringTableEntry TABLE[] = {
    {5002, u"Add Bookmark"},
    {5005, u"Back"},
    {5018, u"Error"},
    {5020, u"eBookstore"},
    {5025, u"File corrupted"},
    {5034, u"Not enough memory"},
    {5035, u"File not found"},
    {5106, u"Please wait while loading from memory card"},
    {5118, u"Open"},
    {5200, u"Table of contents"},
    {5224, u"Remove bookmark"},
    {5268, u"My library"},
    {5272, u"Author"},
    {5275, u"Filter by"},
    {5296, u"Exit"},
    {5328, u"Quillstone Reader"},
    {5395, u"Ebook title"},
    {5397, u"Publisher"},
    {5403, u"Abstract"},
    {5419, u"Start reading"},
    {5420, u"Send to handheld"},
    {5421, u"Update now"},
    {5434, u"Search"},
    {5436, u"This Desktop PC is not in your Reading Device List"},
    {5468, u"About..."},
};

} // namespace

const StringTableEntry* string_table_entries(uint32_t* count)
{
    *count = uint32_t(sizeof TABLE / sizeof TABLE[0]);
    return TABLE;
}

const char16_t* string_table_text(uint32_t id)
{
    auto end = std::end(TABLE);
    auto it = std::lower_bound(std::begin(TABLE), end, id,
        [](const StringTableEntry& e, uint32_t key) { return e.id < key; });
    return it != end && it->id == id ? it->text : nullptr;
}

bool string_table_block_exists(uint32_t id)
{
    uint32_t first = id / 16 * 16;
    auto it = std::lower_bound(std::begin(TABLE), std::end(TABLE), first,
        [](const StringTableEntry& e, uint32_t key) { return e.id < key; });
    return it != std::end(TABLE) && it->id < first + 16;
}

} // namespace quil
