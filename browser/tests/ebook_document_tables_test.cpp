// The e-book document's parts named by query texts, over a book the test
// writes with the index writer: directory tables plain and by key, tables by
// record, the special tables by name, embedded parts by inner path, each
// shared while held; the tables a directory entry names; and the entry links
// that an index's tag 7 and tag 6 give.
#include "bookfile/book_file_reader.h"
#include "bookfile/open_record_database.h"
#include "browser/book_documents.h"
#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/book_index_tables.h"
#include "database/index_records.h"
#include "publish/compiler/index_writer.h"
#include "testsupport/book_fixture.h"
#include "testsupport/dictionary/index_book_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace quil {
namespace {

using test::Bytes;
using test::IndexWriter;
using test::one;
using test::pair;

// Record 0 fields of the index kinds used here.
constexpr uint32_t FIELD_KIND0 = 40, FIELD_KIND7 = 48, FIELD_BASE = 80, FIELD_KIND9 = 76,
                   FIELD_KIND3 = 164, FIELD_KIND8 = 232;

// Narrows by cutting each unit to one char, so only ASCII text comes through intact. That is
// enough for the query texts, which it turns into failure messages. The text must end in a zero
// unit.
std::string ascii(const char16_t* text)
{
    std::string out;
    for (; *text; ++text)
        out += char(*text);
    return out;
}

// The book's records together with the record number each written table came back with; -1 stands
// for a table not written yet. The tests compare these numbers with table_number(), so they are
// absolute record numbers, not offsets from base.
struct TableBook {
    std::unique_ptr<RecordDatabase> db;
    uint32_t base = 0;
    int32_t main = -1, glossary = -1, notes = -1, directory = -1, lookup = -1, links = -1,
            parts = -1;
    uint32_t media_first = 0; // the embedded part's two records
    Bytes media;
};

TableBook table_book()
{
    TableBook b;
    test::BookBuilder builder;
    builder.text = "<html><body><p>A book with tables.</p></body></html>";
    test::PdbImage img = builder.image();
    b.db = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    auto insert = [&](const Bytes& bytes) { test::append_record(*b.db, bytes); };
    // Copies the image's records except the last one. Writing the test as i + 1 < size also keeps
    // an empty list from wrapping around, as size - 1 would.
    for (uint32_t i = 0; i + 1 < img.records.size(); ++i)
        insert(img.records[i]);
    // Taken before any index is written, so it counts just the copied text records. The
    // directory's entries are stored relative to it.
    b.base = b.db->record_count();

    IndexWriter main, glossary, notes, lookup, links, directory, parts;
    main.add("word", {{one(1), {7}}});
    glossary.add("term", {});
    notes.add("note", {});
    lookup.add("key", {});
    // Entry links: one data record, entries 0 to 3 in key order.
    links.add("alpha", {{pair(6), {1, 2}}, {pair(7), {1, 3}}});
    links.add("beta", {{pair(7), {1, 9}}});
    links.add("gamma", {{pair(6), {1, 0}}, {pair(7), {5, 0}}});
    links.add("target", {});
    glossary.w.set_name(String("glossary", 1252));
    // The writing order matters: the directory's entry holds the record numbers of glossary and
    // notes, so both have to be in the database before the directory is filled.
    b.main = main.w.write(*b.db);
    b.glossary = glossary.w.write(*b.db);
    b.notes = notes.w.write(*b.db);
    b.lookup = lookup.w.write(*b.db);
    b.links = links.w.write(*b.db);
    // Tag 1 names the table itself and tag 2 its key table, both as distances from base. With base
    // 4 and the glossary at record 6, tag 1 would hold 2. Record 0's fields, patched below, take
    // the absolute numbers instead.
    directory.add("glossary",
        {{one(1), {uint32_t(b.glossary) - b.base}}, {one(2), {uint32_t(b.notes) - b.base}}});
    b.directory = directory.w.write(*b.db);
    // An embedded part: the two records after the one its start names.
    b.media_first = b.db->record_count() + 2; // after the parts table's two records
    // The pair is a start record and a count, and the data begins one record after the start.
    // media_first - 1 is therefore the last record of the parts table itself, and a count of 2
    // covers the two records inserted below. The far entry asks for 9 where only 2 follow.
    parts.add("media/a.ogg", {{one(69), {40}}, {pair(101), {b.media_first - 1, 2}}});
    parts.add("media/far.ogg", {{one(69), {40}}, {pair(101), {b.media_first - 1, 9}}});
    b.parts = parts.w.write(*b.db);
    // The part's place had to be predicted before the parts table was written, because the table
    // contains it. This confirms that the table really took two records; otherwise both entries
    // would point at the wrong data.
    EXPECT_EQ(b.db->record_count(), b.media_first);
    insert(test::bytes("OggS first"));
    insert(test::bytes("OggS second"));
    // The part's content is its records joined with nothing between them: 10 bytes and 11 bytes
    // make 21.
    b.media = test::bytes("OggS firstOggS second");

    const std::pair<uint32_t, uint32_t> fields[]
        = {{FIELD_BASE, b.base}, {FIELD_KIND0, uint32_t(b.main)},
            {FIELD_KIND7, uint32_t(b.directory)}, {FIELD_KIND9, uint32_t(b.lookup)},
            {FIELD_KIND3, uint32_t(b.links)}, {FIELD_KIND8, uint32_t(b.parts)}};
    // Record 0 is patched last, since the table numbers exist only after the writes. The reader
    // opened later finds the tables through these fields.
    for (auto [field, value] : fields)
        test::patch32(*b.db, 0, field, value);
    return b;
}

// Opens a fresh book and document for each test. Members are built in declaration order, so book
// is complete when the constructor body opens the reader on its database. They are destroyed in
// reverse, so the fixture lets go of doc while the database still exists; keep book declared
// before doc.
class EbookDocumentTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_book_index_tables(); }

    EbookDocumentTables()
    {
        auto reader = std::make_unique<BookFileReader>();
        EXPECT_EQ(reader->open(*book.db, nullptr, 1252, CODEPAGE_UTF16), BOOK_OK);
        doc = make_counted<BookPageDocument>(std::move(reader));
    }

    TableBook book = table_book();
    Ref<BookPageDocument> doc;
};

TEST_F(EbookDocumentTables, QueryTextsNameTablesSharedWhileHeld)
{
    struct Case {
        const char16_t* text;
        int32_t table; // -1: none
        bool shared = true;
    };
    // Prefixes and special names are matched with case, so "Table=" and "Naming" find nothing. A
    // record number must be digits to its end and lie within the book, which rules out 12x and
    // 99999. A text with no known prefix, such as "words", gives no part.
    const Case cases[] = {
        {u"table=glossary", book.glossary},
        {u"key_table=glossary", book.notes},
        // The "=" is not part of the prefix; a table names itself only by
        // the whole "key_table=", so this one is not found again.
        {u"key_tableidx=glossary", book.notes, false},
        {u"table=absent", -1},
        {u"Table=glossary", -1},
        {u"special_table=naming", book.directory},
        {u"special_table=default", book.main},
        {u"special_table=lookup_key", book.lookup},
        {u"special_table=Naming", -1},
        {u"special_table=other", -1},
        {u"tableid=12x", -1},
        {u"tableid=99999", -1},
        {u"words", -1},
    };
    for (const Case& c : cases) {
        const SharedWString text(c.text);
        Ref<DataSource> first = doc->open_part(text, 0);
        const std::string what = ascii(c.text);
        EXPECT_EQ(first != nullptr, c.table >= 0) << what;
        // Also leaves the round when the expectation above has failed, so a null or unexpected
        // part is not used further on.
        if (!first || c.table < 0)
            continue;
        Ref<BookDatabase> table = as_book_table(first);
        ASSERT_NE(table, nullptr) << what;
        EXPECT_EQ(table->table_number(), c.table) << what;
        EXPECT_EQ(table->source_kind(), BOOK_TABLE_KIND);
        EXPECT_EQ(table->owner(), doc.get());
        if (c.shared) {
            // Zero means the name matches. This is what lets a second request find the open table:
            // it returns the same object and the document's count stays at one.
            EXPECT_EQ(table->match_name(text), 0) << what;
            EXPECT_EQ(doc->open_part(text, 0).get(), first.get()) << what;
            EXPECT_EQ(doc->data_source_count(), 1u) << what;
        }
        // Both references have to go before the count can fall to zero. The document's own list
        // does not keep a table alive, so each case starts with nothing open.
        first.reset();
        table.reset();
        EXPECT_EQ(doc->data_source_count(), 0u);
    }
    // By record, the number given in decimal.
    const std::string by_record = "tableid=" + std::to_string(book.links);
    Ref<BookDatabase> links = as_book_table(
        doc->open_part(SharedWString::from_bytes(by_record.data(), uint32_t(by_record.size())), 0));
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->table_number(), book.links);
    EXPECT_EQ(as_book_table(doc->open_part(
                  SharedWString::from_bytes(by_record.data(), uint32_t(by_record.size())), 0)),
        links);
    EXPECT_EQ(doc->data_source_count(), 1u);
}

TEST_F(EbookDocumentTables, EmbeddedPartsAreTheRecordsAfterTheirStart)
{
    const SharedWString text(u"eo=media/a.ogg");
    Ref<DataSource> part = doc->open_part(text, 0);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->source_kind(), DataSource::PLAIN_SOURCE_KIND);
    // Fatal on a mismatch, because the read below fills a buffer of the expected size.
    ASSERT_EQ(part->raw_length(), book.media.size());
    Bytes out(book.media.size());
    ASSERT_TRUE(part->raw_read(0, out.data(), uint32_t(out.size())));
    EXPECT_EQ(out, book.media);
    EXPECT_EQ(doc->open_part(text, 0).get(), part.get());
    // Escapes and backslashes are read as in any inner path.
    Ref<DataSource> escaped = doc->open_part(SharedWString(u"eo=media%5Ca.ogg"), 0);
    // %5C stands for a backslash, so the text reads as media\a.ogg and still finds the entry
    // written with a forward slash.
    ASSERT_NE(escaped, nullptr);
    EXPECT_EQ(escaped->raw_length(), book.media.size());

    EXPECT_EQ(doc->open_part(SharedWString(u"eo=media/b.ogg"), 0), nullptr);
    // A part whose records would run past the book is refused.
    EXPECT_EQ(doc->open_part(SharedWString(u"eo=media/far.ogg"), 0), nullptr);
}

// Mode 0 follows the entry's tag 1 to the glossary and mode 2 follows tag 2 to notes. A name
// missing from the directory gives null, which the check turns into -1.
TEST_F(EbookDocumentTables, DirectoryEntriesNameTheirTables)
{
    struct Case {
        const char16_t* name;
        int32_t mode;
        int32_t table;
    };
    const Case cases[] = {
        {u"glossary", 0, book.glossary},
        {u"glossary", 2, book.notes},
        {u"absent", 0, -1},
    };
    for (const Case& c : cases) {
        Ref<BookDatabase> table = doc->open_index_by_pair(SharedWString(c.name), c.mode);
        EXPECT_EQ(table ? table->table_number() : -1, c.table) << c.mode;
    }
}

// linked_key_text returns true on failure, the reverse of the document's entry link calls, and
// empties the key then, so "stale" must not survive. The glossary reaches notes through the
// directory entry that names both, and number 0 picks the first entry there, "note".
TEST_F(EbookDocumentTables, LinkedKeysComeFromTheDirectoryEntrysKeyTable)
{
    Ref<BookDatabase> glossary = as_book_table(doc->open_part(SharedWString(u"table=glossary"), 0));
    Ref<BookDatabase> main
        = as_book_table(doc->open_part(SharedWString(u"special_table=default"), 0));
    ASSERT_TRUE(glossary && main);
    struct Case {
        const char* what;
        BookDatabase* table;
        int32_t number;
        bool failed;
        const char16_t* key;
    } cases[] = {
        {"an entry of the key table", glossary.get(), 0, false, u"note"},
        {"past its last entry", glossary.get(), 1, true, u""},
        {"a negative number", glossary.get(), -1, true, u""},
        {"a table no directory entry names", main.get(), 0, true, u""},
    };
    for (const Case& c : cases) {
        SharedWString key(u"stale");
        EXPECT_EQ(c.table->linked_key_text(c.number, key), c.failed) << c.what;
        EXPECT_EQ(std::u16string(key.chars(), key.length()), c.key) << c.what;
    }
    ASSERT_NE(glossary->linked_index(), nullptr);
    EXPECT_EQ(glossary->linked_index()->table_number(), book.notes);
    EXPECT_EQ(main->linked_index(), nullptr);
}

TEST_F(EbookDocumentTables, EntryLinksFollowTheirTags)
{
    struct Case {
        const char* what;
        const char16_t* key; // null: by number
        int32_t number;
        bool by_number_found;
        const char16_t* by_number;
        bool by_key_found;
        const char16_t* by_key;
    };
    // A link is a data record, counted from 1, and an entry in it, counted from 0. Alpha's tag 7
    // {1, 3} leads by number to "target", and its tag 6 {1, 2} leads by key to "gamma". Beta's {1,
    // 9} names an entry that does not exist, and gamma's {5, 0} a record that does not exist.
    const Case cases[] = {
        {"alpha", nullptr, 0, true, u"target", true, u"gamma"},
        {"alpha by key", u"alpha", -1, false, u"", true, u"gamma"},
        {"a link to no entry", nullptr, 1, false, u"", false, u""},
        {"a link to no record, a key link to alpha", nullptr, 2, false, u"", true, u"alpha"},
        {"no links", nullptr, 3, false, u"", false, u""},
        {"no such entry", nullptr, 40, false, u"", false, u""},
        {"no such key", u"delta", -1, false, u"", false, u""},
    };
    for (const Case& c : cases) {
        SharedWString out(u"unchanged");
        if (!c.key) {
            EXPECT_EQ(doc->entry_link_by_number(c.number, out), c.by_number_found) << c.what;
            // A failed lookup leaves the output as it was, where linked_key_text would empty it.
            EXPECT_EQ(std::u16string(out.chars(), out.length()),
                c.by_number_found ? c.by_number : u"unchanged")
                << c.what;
        }
        SharedWString key_out;
        const SharedWString key(c.key ? c.key : u"");
        // A key, when given, selects the entry and the number is a mere -1; with a null key the
        // number selects it.
        EXPECT_EQ(doc->entry_link_by_key(c.key ? &key : nullptr, c.number, key_out), c.by_key_found)
            << c.what;
        if (c.by_key_found) {
            EXPECT_EQ(std::u16string(key_out.chars(), key_out.length()), c.by_key) << c.what;
        }
    }
}

} // namespace
} // namespace quil
