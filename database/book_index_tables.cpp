// Book tables behind the book reader's index interface: each call works on
// a BookDatabase by absolute entry number, through the key search and the
// entry reader of the index records.
#include "database/book_index_tables.h"
#include "database/search_result_set.h"

#include "bookfile/book_index_access.h"
#include "database/book_database.h"

#include <algorithm>
#include <new>

namespace quil {

namespace {

// Adapts raw table pointers and absolute entry numbers to BookDatabase calls. The object keeps no
// state of its own, so everything lives in the table that open_table hands out and release_table
// takes back. Calls that take an entry number turn it into a record position first or pass it to a
// result set, and they turn away a null table or a negative number before that.
class IndexTables : public BookIndexAccess {
public:
    BookDatabase* open_table(
        RecordDatabase* database, uint16_t header_record, int32_t base_record) override
    {
        Ref<BookDatabase> table = make_counted<BookDatabase>();
        // open_index returns true on failure; the early return then drops the only hold and
        // destroys the table.
        if (!table || table->open_index(database, header_record))
            return nullptr;
        table->set_base_record(base_record);
        // The reader keeps the hold and gives it back through release_table.
        return table.leak();
    }

    bool attach_second(BookDatabase* table, RecordDatabase* database, uint16_t record) override
    {
        return !table || table->open_inflection_table(database, record);
    }

    // adopt takes over the hold that open_table leaked without adding another, so call this once
    // per opened table.
    void release_table(BookDatabase* table) override { Ref<BookDatabase>::adopt(table).reset(); }

    int32_t header_record(BookDatabase* table) override
    {
        return table ? table->header_record() : -1;
    }

    int32_t find_entry(BookDatabase* table, const char16_t* text, uint32_t length) override
    {
        IndexPosition position;
        if (!table || !table->search_key(text, length, position, true))
            return -1;
        return table->position_to_number(position);
    }

    uint32_t tag_values(BookDatabase* table, int32_t entry, uint8_t tag, uint32_t* values,
        uint32_t capacity) override
    {
        if (!table || entry < 0)
            return 0;
        IndexPosition position = table->number_to_position(entry);
        if (position.record < 0)
            return 0;
        IndexEntryReader reader(*table);
        uint32_t length = 0;
        uint32_t per_group = 0;
        if (!reader.usable() || reader.seek(position) || reader.find_tag(tag, length, per_group)
            || length == 0)
            return 0;
        // The full count is returned even when capacity is smaller, so a caller can ask for the
        // size first. With 3 groups of 2 values and a capacity of 4, four values are written and 6
        // is returned.
        uint32_t count = reader.count_groups(length, per_group) * per_group;
        uint32_t n = std::min(count, capacity);
        if (n && values && reader.read_values(values, n, true))
            return 0;
        return count;
    }

    bool entry_key_text(BookDatabase* table, int32_t entry, SharedWString& text) override
    {
        if (!table || entry < 0)
            return false;
        IndexPosition position = table->number_to_position(entry);
        return position.record >= 0 && !table->key_text(position, text);
    }

    void set_sub_ranges(BookDatabase* table, const uint32_t* pairs, uint32_t count) override
    {
        if (!table)
            return;
        // count is in pairs, so the array must hold twice as many numbers: {5, 40, 9, 72} with
        // count 2 maps 5 to 40 and 9 to 72.
        table->allocate_pairs(count);
        for (uint32_t i = 0; i < count; ++i)
            table->set_pair(i, int32_t(pairs[2 * i]), int32_t(pairs[2 * i + 1]));
    }

    SearchResultSet* entry_set(BookDatabase* table, int32_t entry) override
    {
        if (!table || entry < 0)
            return nullptr;
        Ref<SearchResultSet> set = make_counted<SearchResultSet>(table);
        if (!set || set->add_entry_numbers({entry}, false))
            return nullptr;
        // The caller receives the set's hold and must give it back.
        return set.leak();
    }
};

} // namespace

BookIndexAccess& book_index_tables()
{
    // Built on the first call and shared afterwards, so the pointer installed below stays valid
    // after that function returns.
    static IndexTables tables;
    return tables;
}

void install_book_index_tables()
{
    set_book_index_access(&book_index_tables());
}

} // namespace quil
