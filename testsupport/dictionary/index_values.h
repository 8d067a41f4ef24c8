// One index of a written book read back through the project's index
// reader: the values of a tag at the entry of a key. Not product code.
#pragma once

#include "database/book_database.h"
#include "database/index_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quil::test {

// The values of tag at the entry at p (empty when the tag is not there).
inline std::vector<uint32_t> index_tag_values(
    BookDatabase& table, const IndexPosition& p, uint8_t tag)
{
    IndexEntryReader reader(table);
    if (!reader.usable() || reader.seek(p))
        return {};
    uint32_t length = 0, per_group = 0;
    if (reader.find_tag(tag, length, per_group))
        return {};
    uint32_t count = reader.count_groups(length, per_group) * per_group;
    std::vector<uint32_t> out(count);
    if (count && reader.read_values(out.data(), count, true))
        return {};
    return out;
}

// The values of tag at the entry whose key is key in an open table (empty
// when the key or the tag is not there).
inline std::vector<uint32_t> index_tag_values(
    BookDatabase& table, const std::u16string& key, uint8_t tag)
{
    IndexPosition p;
    if (!table.search_key(key.data(), uint32_t(key.size()), p, true))
        return {};
    return index_tag_values(table, p, tag);
}

// The same for the table whose header record is header (empty when it does
// not open).
inline std::vector<uint32_t> index_tag_values(
    RecordDatabase* db, int32_t header, const std::u16string& key, uint8_t tag)
{
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    if (header < 0 || table->open_index(db, header))
        return {};
    return index_tag_values(*table, key, tag);
}

} // namespace quil::test
