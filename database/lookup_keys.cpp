// The lookup-key search of a dictionary whose headwords are also reached
// through a lookup-key table: the book's kind 9 table, a secondary index
// whose keys (readings, for example) name headword entries under a link
// tag. The book's naming table says which tag links the key table to which
// headword index (its entry for the key table holds pairs of a table's
// record, counted from the book's base record, and the tag number); the
// index compiler hands out that tag from 37 on, so a key table the naming
// table does not describe is read with the first one.
#include "database/book_database.h"

#include <vector>

namespace quil {

namespace {

constexpr uint8_t NAMING_TAG_LINKS = 6; // (table record, link tag) pairs
constexpr uint8_t FIRST_LINK_TAG = 37;
constexpr uint8_t LAST_LINK_TAG = 52;

// The entries a lookup key equal to the text has, from the first in key
// order; none when the key table has no such key.
template <typename Visit>
void for_each_equal_key(BookDatabase& key_table, const char16_t* text, uint32_t units, Visit visit)
{
    IndexPosition at;
    if (!key_table.search_key(text, units, at, false))
        return;
    for (uint32_t guard = 0; guard < 0x100000; ++guard) {
        if (visit(at))
            return;
        if (key_table.step_if_equal(at, true))
            return;
    }
}

// The headword entry numbers a lookup-key entry names under the tag.
std::vector<uint32_t> linked_numbers(IndexEntryReader& reader, const IndexPosition& at, uint8_t tag)
{
    std::vector<uint32_t> numbers;
    uint32_t bytes = 0, per_group = 0;
    if (!reader.usable() || reader.seek(at) || reader.find_tag(tag, bytes, per_group))
        return numbers;
    uint32_t value = 0;
    while (numbers.size() < 0x10000 && !reader.read_values(&value, 1, true))
        numbers.push_back(value);
    return numbers;
}

} // namespace

uint8_t BookDatabase::lookup_key_link_tag(BookDatabase& key_table, BookDatabase* naming)
{
    const SharedWString& name = key_table.header().name;
    IndexPosition entry;
    if (!naming || name.is_empty() || !naming->search_key(name.chars(), name.length(), entry, true))
        return FIRST_LINK_TAG;
    IndexEntryReader reader(*naming);
    uint32_t bytes = 0, per_group = 0;
    if (!reader.usable() || reader.seek(entry)
        || reader.find_tag(NAMING_TAG_LINKS, bytes, per_group))
        return FIRST_LINK_TAG;
    uint32_t link[2] = {};
    while (!reader.read_values(link, 2, true)) {
        if (int64_t(link[0]) + (m_base_record > 0 ? m_base_record : 0) != m_header_number)
            continue;
        return link[1] >= FIRST_LINK_TAG && link[1] <= LAST_LINK_TAG ? uint8_t(link[1]) : 0;
    }
    return 0;
}

bool BookDatabase::search_lookup_keys(const char16_t* text, uint32_t units, PositionList& positions,
    std::vector<uint8_t>& key_flags, BookDatabase& key_table, BookDatabase* naming)
{
    if (!text || units == 0 || !m_header.usable())
        return false;
    const uint32_t before = positions.count();
    IndexEntryReader reader(*this);
    if (!reader.usable())
        return false;
    auto add = [&](IndexPosition p, uint8_t flag) {
        if (!reader.seek(p))
            (void)reader.follow_redirect(p);
        // Only this search's positions count: the list may hold another
        // dictionary's before them.
        for (uint32_t i = before; i < positions.count(); ++i)
            if (positions[i] == p)
                return;
        positions.append(p);
        key_flags.push_back(flag);
    };
    // The text as a headword first: the entry it names shows first.
    IndexPosition p;
    if (search_key(text, units, p, false)) {
        for (uint32_t guard = 0; guard < 0x100000; ++guard) {
            add(p, 0);
            if (step_if_equal(p, true))
                break;
        }
    }
    const uint8_t tag = lookup_key_link_tag(key_table, naming);
    IndexEntryReader keys(key_table);
    if (tag != 0 && keys.usable()) {
        for_each_equal_key(key_table, text, units, [&](const IndexPosition& at) {
            for (uint32_t number : linked_numbers(keys, at, tag)) {
                const IndexPosition target = number_to_position(int32_t(number));
                if (target.record >= 0 && target.entry >= 0)
                    add(target, 1);
            }
            return false;
        });
    }
    return positions.count() > before;
}

} // namespace quil
