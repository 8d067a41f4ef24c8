// Fuzz target: opens a book from bytes and asks it every navigation
// question: sections, the guide and title, names, targets through its
// indexes, index entries and markers at positions, and the navigation tree
// walked through its children and siblings.
#include "bookfile/book_file_reader.h"
#include "bookfile/book_navigation_tree.h"
#include "bookfile/book_summary.h"
#include "bookfile/oeb_link.h"
#include "bookfile/pdb_reader.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/book_index_tables.h"
#include "database/search_result_set.h"
#include "fuzz/fuzz_book_input.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace quil;
    // Any answer will do: the target looks for crashes, hangs and leaks.
    std::vector<uint8_t> image;
    std::unique_ptr<PdbReader> db = fuzz::open_book_input(data, size, image);
    if (!db)
        return 0;
    int32_t version = 0, type = 0, encoding = 0, pair = 0;
    uint16_t word12 = 0;
    SharedWString name, full;
    (void)read_book_summary(db.get(), &version, &type, &encoding, &name, &word12);
    (void)read_book_title(db.get(), &type, &encoding, &pair, &word12, &name, &full);
    BookFileReader reader;
    if (reader.open(std::move(db), nullptr, 1252, CODEPAGE_UTF16) != BOOK_OK)
        return 0;
    uint32_t length = reader.text_length();
    uint32_t s = 0, e = 0;
    for (uint32_t k = 0; k < 8; ++k)
        reader.section_range(k, &s, &e);
    reader.content_kind();
    reader.locale();
    LinkTarget item;
    int32_t guide = reader.list_count(2);
    for (int32_t i = 0; i < guide && i < 64; ++i)
        if (reader.list_item(uint32_t(i), 2, item))
            item.to_link();
    reader.list_item(0, 3, item);
    reader.name(name);
    uint32_t bytes = 0;
    reader.name_bytes(&bytes);
    const char16_t* keys[] = {u"toc", u"a", u"#a", u""};
    for (int32_t kind : {0, 2, 4, 5, 7, 8})
        for (const char16_t* key : keys)
            reader.resolve_target(
                key, uint32_t(std::char_traits<char16_t>::length(key)), kind, 3, item);
    // The reader hands over its holds on the tables it opens.
    for (int32_t kind : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9})
        Ref<BookDatabase>::adopt(reader.open_index_by_kind(kind, nullptr)).reset();
    for (int32_t mode : {0, 1, 2})
        Ref<BookDatabase>::adopt(reader.open_entry_target(SharedWString(u"a"), mode)).reset();
    uint32_t step = length / 7 + 1;
    for (uint32_t p = 0; p <= length && p < 0xFFFFFFFFu - step; p += step) {
        reader.index_entry_name_at(p, name);
        reader.index_entry_at(p, reader.index_record(8));
        Ref<SearchResultSet> set
            = Ref<SearchResultSet>::adopt(reader.index_entries_at(p, reader.index_record(0)));
        reader.find_marker(p / 2, p + 1, true);
        reader.find_marker(p / 2, p + 1, false);
        BookTreeCursor cursor;
        bool changed = false;
        uint32_t range[2];
        if (reader.tree_node_at(p, &cursor, &changed, 0, range)) {
            BookTreeCursor child = cursor;
            for (int n = 0; n < 64 && child.enter(); ++n)
                child.text(name);
            for (int n = 0; n < 256 && cursor.next(); ++n)
                cursor.text(name);
        }
    }
    return 0;
}
