// The dictionary indexes of already compiled sub-books copied into the
// index builder of the book that holds them: every main index entry of a
// sub-book becomes an entry of the main index of the same name, linked to
// the sub-book's document index entry, and its secondary indexes follow
// under the link tags the builder hands out. Sub-books are outside input:
// an index that cannot be opened or read makes the merge fail, and what
// was copied before stays. Runs on the publisher's thread.
//
//   bool failed = merge_sub_book(*sub_book, builder, document_entry);
#pragma once

#include <cstdint>
#include <vector>

namespace quil {

class BookDatabase;
class IndexBuilder;
class IndexRecordWriter;
class RecordDatabase;

// Record 0 of a book: its master index and first non-text record.
constexpr uint32_t BOOK_MASTER_INDEX_OFFSET = 48;
constexpr uint32_t BOOK_FIRST_NON_TEXT_OFFSET = 80;

// The entries of a source index in key order: the entry each became in the
// target writer, -1 when its key could not be read.
using EntryMap = std::vector<int32_t>;

// True when the merge failed.
bool merge_book_indexes(BookDatabase& master, IndexBuilder& builder, RecordDatabase& book,
    uint32_t first_non_text, int32_t document);
bool merge_secondary_indexes(BookDatabase& master, IndexBuilder& builder, const EntryMap& main_map,
    RecordDatabase& book, uint32_t first_non_text, uint32_t main_record, int32_t main_index);
void copy_index_entries(BookDatabase& source, IndexRecordWriter& target, bool always_new,
    EntryMap& map, int32_t document);
void copy_tag_values(BookDatabase& source, IndexRecordWriter& target, const EntryMap& map,
    uint32_t source_tag_word, int32_t target_tag_word, const EntryMap* linked);

// Reads record 0 of the sub-book, opens its master index and merges; a book
// without a master index adds nothing. True when the merge failed.
bool merge_sub_book(RecordDatabase& book, IndexBuilder& builder, int32_t document);

} // namespace quil
