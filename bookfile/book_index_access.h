// The index tables a book reader looks things up in belong to the database
// subsystem, which stands above the book files. The reader reaches them
// through this small interface; the program's start-up installs the
// database's implementation (book_index_tables). Without one every index
// look-up of the reader fails softly.
#pragma once

#include "core/chars/shared_wstring.h"

#include <cstdint>

namespace quil {

class BookDatabase;
class RecordDatabase;
class SearchResultSet;

// The tables and result sets are shared by their holders in the database
// layer; a hold crosses this interface as a plain pointer: the reader gives
// a table's back through release_table, the receiver of a result set takes
// its over.
class BookIndexAccess {
public:
    virtual ~BookIndexAccess() = default;
    // A table opened on its header record, counting stored record numbers
    // from base; none when the records do not form a table.
    virtual BookDatabase* open_table(
        RecordDatabase* database, uint16_t header_record, int32_t base_record)
        = 0;
    // Opens the table at record as the second (inflection) index of table;
    // true on failure.
    virtual bool attach_second(BookDatabase* table, RecordDatabase* database, uint16_t record) = 0;
    // Drops the caller's hold.
    virtual void release_table(BookDatabase* table) = 0;
    virtual int32_t header_record(BookDatabase* table) = 0;
    // The absolute number of the entry whose key equals the text (an
    // identical key preferred among collation-equal ones); -1 when none.
    virtual int32_t find_entry(BookDatabase* table, const char16_t* text, uint32_t length) = 0;
    // The values of a tag of an entry, at most capacity of them; the number
    // of values the tag holds (0 when the entry lacks it).
    virtual uint32_t tag_values(
        BookDatabase* table, int32_t entry, uint8_t tag, uint32_t* values, uint32_t capacity)
        = 0;
    // The key of an entry as text; false when there is no such entry.
    virtual bool entry_key_text(BookDatabase* table, int32_t entry, SharedWString& text) = 0;
    // Stores (position, length) pairs as the table's sub-ranges.
    virtual void set_sub_ranges(BookDatabase* table, const uint32_t* pairs, uint32_t count) = 0;
    // A new result set over the table holding the one entry, with its
    // maker's hold; none when the database cannot make one.
    virtual SearchResultSet* entry_set(BookDatabase* table, int32_t entry) = 0;
};

// The process-wide implementation; null until the start-up installs one.
void set_book_index_access(BookIndexAccess* access);
BookIndexAccess* book_index_access();

} // namespace quil
