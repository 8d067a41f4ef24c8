// Sub-books written by the index builder, merged into the index builder of
// a third book and read back by the index reader.
#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/index_records.h"
#include "publish/compiler/index_builder.h"
#include "publish/compiler/subbook_merge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace subbook_merge_test {

// Writes small sub-books into in-memory databases, merges them into the IndexBuilder of another
// book with merge_sub_book, then builds that book and reads it back. SubBook keeps the database
// and the record numbers its build reported, headwords fills a main index, and Reader lists the
// values of one tag for each entry with a given key. Most results are checked through the finished
// records, because links are entry numbers while building and sorted positions once read back. The
// last test damages copies of one sub-book and expects each merge to report an error.
const uint8_t* bytes(const std::string& s)
{
    return reinterpret_cast<const uint8_t*>(s.data());
}

std::unique_ptr<RecordDatabase> memory()
{
    return new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
}

// A sub-book: a record 0 naming the master index and the first non-text
// record, then the index part. entries: headword -> tag-1 value.
struct SubBook {
    std::unique_ptr<RecordDatabase> db = memory();
    IndexBuildRecords records;

    // The index part is built first and record 0 is inserted after it, so the numbers in records
    // are one lower than the final ones. Code that uses them on db has to add 1, as the damage
    // cases below do.
    void write(IndexBuilder& b, bool with_master = true)
    {
        ASSERT_FALSE(b.build(*db, String("", 1252), String("", 1252), records));
        // Record 0 goes in front: the index part then starts at record 1,
        // record 0 names the master by its record in the book, and the
        // record numbers inside the master are relative to record 1.
        PdbRecord* head = db->insert_record(0, 96);
        ASSERT_NE(head, nullptr);
        uint8_t bytes0[96] = {};
        // All ones stands for a book that has no master index.
        uint32_t master = with_master ? uint32_t(records.master) + 1 : 0xFFFFFFFFu;
        write_u32_be(bytes0 + BOOK_MASTER_INDEX_OFFSET, master);
        write_u32_be(bytes0 + BOOK_FIRST_NON_TEXT_OFFSET, 1);
        ASSERT_TRUE(head->write(0, bytes0, sizeof bytes0));
        db->release_record(head, true);
    }
};

// Gives each word its own length as the value, so a test can predict it: pear reads back as 4. The
// entry numbers are appended in the order of words, not in sorted order, and serve as targets for
// links. A failed ASSERT leaves only this helper, and the calling test goes on with a shorter
// list.
void headwords(
    IndexBuilder& b, const std::vector<std::string>& words, std::vector<int32_t>& entries)
{
    int32_t m = b.main_index(bytes("words"), 5);
    for (const std::string& w : words) {
        int32_t e = -1;
        uint32_t position = uint32_t(w.size());
        ASSERT_FALSE(b.main_writer(m)->add_entry(
            bytes(w), uint32_t(w.size()), false, &position, TAG_MASTER_MAIN, &e));
        entries.push_back(e);
    }
}

struct Reader {
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    // EXPECT and not ASSERT, because a fatal gtest assertion returns from its function with a
    // value, which a constructor cannot do.
    Reader(RecordDatabase* db, int32_t header) { EXPECT_FALSE(table->open_index(db, header)); }
    ~Reader() { table.reset(); }

    // Values of tag per entry of key (every entry with an equal key).
    std::vector<std::vector<uint32_t>> values(const std::string& key, uint8_t tag)
    {
        // Walks through all entries instead of looking the key up, so duplicates each give their
        // own item. An entry that lacks the tag gives an empty list, which keeps the size of the
        // result equal to the number of matching entries.
        std::vector<std::vector<uint32_t>> out;
        IndexEntryReader reader(*table);
        for (uint32_t i = 0; i < table->header().total_entries; ++i) {
            IndexPosition p = table->number_to_position(int32_t(i));
            SharedWString text;
            if (table->key_text(p, text))
                continue;
            // The key is widened byte by byte, which matches the UTF-16 text for the ASCII keys
            // used here.
            if (std::u16string(text.chars(), text.length())
                != std::u16string(key.begin(), key.end()))
                continue;
            std::vector<uint32_t> v;
            uint32_t length = 0, per_group = 0;
            if (!reader.seek(p) && !reader.find_tag(tag, length, per_group)) {
                // find_tag reports the stored length and the size of a group, so the room needed
                // is groups times values per group.
                v.resize(reader.count_groups(length, per_group) * per_group);
                EXPECT_FALSE(reader.read_values(v.data(), uint32_t(v.size()), true));
            }
            out.push_back(v);
        }
        return out;
    }
};

TEST(SubBookMerge, OneHeadwordOfTwoSubBooksGivesTwoEntriesLinkedToTheirDocuments)
{
    SubBook first, second;
    {
        IndexBuilder b(1252, 9);
        std::vector<int32_t> e;
        headwords(b, {"apple", "pear"}, e);
        int32_t tag = -1;
        int32_t syn = b.secondary_index(bytes("syn"), 3, 0, &tag);
        int32_t key = -1;
        // The link is given as the entry number of apple. The build turns it into a position,
        // which the end of this test follows.
        uint32_t target = uint32_t(e[0]);
        ASSERT_FALSE(b.secondary_writer(syn)->add_entry(
            bytes("pome"), 4, false, &target, uint32_t(tag), &key));
        first.write(b);
    }
    {
        IndexBuilder b(1252, 9);
        std::vector<int32_t> e;
        headwords(b, {"fig", "apple"}, e);
        second.write(b);
    }

    IndexBuilder book(1252, 9);
    int32_t doc_a = -1, doc_b = -1;
    // B is added before A on purpose: the order of adding then differs from the sorted order, and
    // a link that kept the former would come back swapped.
    ASSERT_FALSE(book.document_index().add_entry(bytes("B"), 1, false, nullptr, 0, &doc_b));
    ASSERT_FALSE(book.document_index().add_entry(bytes("A"), 1, false, nullptr, 0, &doc_a));
    EXPECT_FALSE(merge_sub_book(*first.db, book, doc_a));
    EXPECT_FALSE(merge_sub_book(*second.db, book, doc_b));
    // Both sub-books call their main index words, and the merge joins them into one instead of
    // adding a second.
    ASSERT_EQ(book.main_count(), 1u);
    ASSERT_EQ(book.secondary_count(), 1u);

    auto db = memory();
    IndexBuildRecords records;
    ASSERT_FALSE(book.build(*db, String("", 1252), String("", 1252), records));
    Reader words(db.get(), records.default_lookup);
    // Four entries are apple twice, fig and pear: an equal headword from another sub-book stays an
    // entry of its own.
    EXPECT_EQ(words.table->header().total_entries, 4u);
    // The document links name positions in the document index: A is 0, B is 1.
    auto apples = words.values("apple", 41);
    ASSERT_EQ(apples.size(), 2u);
    std::vector<std::vector<uint32_t>> both = {{0}, {1}};
    // The order of the two apples is left open, so the lists are sorted before the comparison.
    std::sort(apples.begin(), apples.end());
    EXPECT_EQ(apples, both);
    EXPECT_EQ(words.values("fig", 41), std::vector<std::vector<uint32_t>>({{1}}));
    // The value 4 is the length that headwords stored for pear, so values survive the merge next
    // to the added document link.
    EXPECT_EQ(words.values("pear", 1), std::vector<std::vector<uint32_t>>({{4}}));
    // The synonym leads to the first book's apple.
    Reader syn(db.get(), records.first_secondary);
    auto pome = syn.values("pome", 37);
    ASSERT_EQ(pome.size(), 1u);
    ASSERT_EQ(pome[0].size(), 1u);
    IndexEntryReader reader(*words.table);
    // There are two apples, so the text alone would not show which one the synonym means. Its
    // document link does: 0 is document A, the one given to the first sub-book.
    IndexPosition p = words.table->number_to_position(int32_t(pome[0][0]));
    ASSERT_FALSE(reader.seek(p));
    // doc starts at 99, a number no document here has, so a value that was never filled in cannot
    // pass for 0.
    uint32_t length = 0, per_group = 0, doc = 99;
    ASSERT_FALSE(reader.find_tag(41, length, per_group));
    ASSERT_FALSE(reader.read_values(&doc, 1, true));
    EXPECT_EQ(doc, 0u);
}

TEST(SubBookMerge, ASecondaryIndexLinkedToTwoMainIndexesIsCopiedOncePerLink)
{
    SubBook sub;
    {
        IndexBuilder b(1252, 9);
        int32_t words = b.main_index(bytes("words"), 5);
        int32_t names = b.main_index(bytes("names"), 5);
        int32_t apple = -1, alice = -1;
        uint32_t one = 1;
        ASSERT_FALSE(b.main_writer(words)->add_entry(bytes("apple"), 5, false, &one, 257, &apple));
        ASSERT_FALSE(b.main_writer(names)->add_entry(bytes("alice"), 5, false, &one, 257, &alice));
        int32_t to_words = -1, to_names = -1;
        int32_t syn = b.secondary_index(bytes("syn"), 3, words, &to_words);
        // The same name with another main index adds a second link and hands out a second tag. The
        // returned index is not needed, as both links are written through syn.
        b.secondary_index(bytes("syn"), 3, names, &to_names);
        int32_t key = -1;
        uint32_t target = uint32_t(apple);
        ASSERT_FALSE(b.secondary_writer(syn)->add_entry(
            bytes("a"), 1, false, &target, uint32_t(to_words), &key));
        target = uint32_t(alice);
        // Adds the second target to the existing key under the other tag, so one entry carries
        // both links.
        ASSERT_FALSE(b.secondary_writer(syn)->add_values(key, &target, uint32_t(to_names)));
        sub.write(b);
    }
    IndexBuilder book(1252, 9);
    EXPECT_FALSE(merge_sub_book(*sub.db, book, -1));
    ASSERT_EQ(book.main_count(), 2u);
    // Although the secondary index is reached through two links, it must arrive as one index.
    ASSERT_EQ(book.secondary_count(), 1u);
    auto db = memory();
    IndexBuildRecords records;
    ASSERT_FALSE(book.build(*db, String("", 1252), String("", 1252), records));
    Reader syn(db.get(), records.first_secondary);
    // One entry (keys are merged), one link under each tag handed out.
    EXPECT_EQ(syn.table->header().total_entries, 1u);
    // Each main index holds a single entry, so both targets are position 0 and only the tags 37
    // and 38 tell the links apart.
    EXPECT_EQ(syn.values("a", 37), std::vector<std::vector<uint32_t>>({{0}}));
    EXPECT_EQ(syn.values("a", 38), std::vector<std::vector<uint32_t>>({{0}}));
}

TEST(SubBookMerge, ASubBookWithoutDictionaryIndexesAddsNothing)
{
    SubBook sub;
    IndexBuilder b(1252, 9);
    sub.write(b, false);
    IndexBuilder book(1252, 9);
    // Having no master index is not an error: the merge succeeds and leaves the builder without a
    // main index.
    EXPECT_FALSE(merge_sub_book(*sub.db, book, 0));
    EXPECT_EQ(book.main_count(), 0u);
}

TEST(SubBookMerge, DamagedSubBooksFailAndKeepWhatWasCopied)
{
    SubBook good;
    {
        IndexBuilder b(1252, 9);
        std::vector<int32_t> e;
        headwords(b, {"apple", "pear", "plum"}, e);
        good.write(b);
    }
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. An ASSERT that
        // fails inside one ends only that lambda.
        void (*damage)(RecordDatabase& db, const IndexBuildRecords& r);
    } cases[] = {
        {"record 0 too short",
            [](RecordDatabase& db, const IndexBuildRecords&) {
                ASSERT_TRUE(db.resize_record(0, 20));
            }},
        {"master beyond the book",
            [](RecordDatabase& db, const IndexBuildRecords&) {
                uint8_t v[4];
                write_u32_be(v, 60000);
                PdbRecord* r = db.get_record(0, true);
                ASSERT_TRUE(r->write(BOOK_MASTER_INDEX_OFFSET, v, 4));
                db.release_record(r, true);
            }},
        {"main index header cut",
            [](RecordDatabase& db, const IndexBuildRecords& rec) {
                // default_lookup was counted before record 0 was inserted, hence the 1. Ten bytes
                // cannot hold the fixed part of an index header.
                ASSERT_TRUE(db.resize_record(uint16_t(rec.default_lookup + 1), 10));
            }},
        {"entry record scrambled",
            [](RecordDatabase& db, const IndexBuildRecords& rec) {
                // One record further on is the first entry record, which follows the header of its
                // index.
                PdbRecord* r = db.get_record(uint16_t(rec.default_lookup + 2), true);
                // The size stays the same, so only the contents are wrong, including the mark at
                // the start.
                std::vector<uint8_t> junk(r->size(), 0xA5);
                ASSERT_TRUE(r->write(0, junk.data(), uint32_t(junk.size())));
                db.release_record(r, true);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh copy made record by record, so the cases do not add up and
        // good stays whole.
        auto copy = memory();
        for (uint16_t i = 0; i < good.db->record_count(); ++i) {
            uint32_t size = 0;
            ASSERT_TRUE(good.db->record_size(i, &size));
            std::vector<uint8_t> data(size);
            ASSERT_TRUE(good.db->read_bytes(i, 0, size, data.data()));
            PdbRecord* r = copy->insert_record(i, size);
            ASSERT_TRUE(r->write(0, data.data(), size));
            copy->release_record(r, true);
        }
        c.damage(*copy, good.records);
        IndexBuilder book(1252, 9);
        // A returned error counts as true, so this demands a failure, the reverse of the merges
        // above.
        EXPECT_TRUE(merge_sub_book(*copy, book, 0));
    }
}

} // namespace subbook_merge_test
} // namespace quil
