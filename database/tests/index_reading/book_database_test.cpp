// Book tables as data sources: parameter matching, pairs, inflection and
// following tables, and the page document's reference rules.
#include "bookfile/open_record_database.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/collation.h"
#include "testsupport/dictionary/table_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

// Writes small index tables into in-memory databases, opens them through BookDatabase by the
// header record number that the writer returned, and checks name matching, pairs, record locks and
// exact key search. The open calls answer true on failure, so a good open is asserted with
// ASSERT_FALSE. The document tests follow reference counts instead: a destruction counter and a
// list of raw pointers show when a document goes and what it tells its manager on the way.
SharedWString w(const char* s)
{
    return SharedWString::from_bytes(s, uint32_t(std::strlen(s)));
}

// The first table fills records 0 and 1, which puts the header of the second at 2. The tests use
// these numbers directly, 1 standing for a record that is no table header, so a change in what is
// written here must be carried into them.
std::unique_ptr<RecordDatabase> two_tables()
{
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    test::TableWriter first(1252, 0x409);
    first.add_entry(reinterpret_cast<const uint8_t*>("one"), 3, false, nullptr, 0, nullptr);
    EXPECT_EQ(first.write(*db), 0);
    test::TableWriter inflection(1252, 0x409, 2);
    inflection.add_entry(reinterpret_cast<const uint8_t*>("two"), 3, false, nullptr, 0, nullptr);
    EXPECT_EQ(inflection.write(*db), 2);
    return db;
}

TEST(BookDatabase, CompareParameters)
{
    auto db = two_tables();
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_FALSE(table->open_index(db.get(), 2));
    EXPECT_EQ(table->table_number(), 2);
    EXPECT_EQ(table->source_kind(), BOOK_TABLE_KIND);
    struct Case {
        const char* text;
        int result;
    };
    // The requested record number is the first operand: larger answers 1.
    const Case ids[] = {{"tableid=2", 0}, {"tableid=3", 1}, {"tableid=1", -1}, {"tableid=x", 1},
        {"tableid=", 1}, {"other=2", 1}, {"table=words", 1}};
    // No parameters are set yet, so "table=words" answers 1 here and matches only after
    // set_parameters below. A missing or non-numeric id also answers 1, the same as a larger one.
    for (const Case& c : ids)
        EXPECT_EQ(table->match_name(w(c.text)), c.result) << c.text;
    table->set_parameters(w("table=words"));
    EXPECT_EQ(table->match_name(w("table=words")), 0);
    EXPECT_NE(table->match_name(w("table=other")), 0);
    // The value equals the stored one and only the name differs, so a match needs both parts of
    // the text.
    EXPECT_NE(table->match_name(w("key_table=words")), 0);
    table->set_parameters(w("special_table=naming"));
    EXPECT_EQ(table->match_name(w("special_table=naming")), 0);
    table->set_parameters(w("key_table=k"));
    EXPECT_EQ(table->match_name(w("key_table=k")), 0);
    table.reset();
}

TEST(BookDatabase, PairsInflectionAndNextTable)
{
    auto db = two_tables();
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_FALSE(table->open_index(db.get(), 0));
    // Slots 0 and 2 share the number 7 with the values 70 and 71; the look-up answers 70, the
    // value in the earlier slot, and -1 for a number in no slot.
    table->allocate_pairs(3);
    table->set_pair(0, 7, 70);
    table->set_pair(1, 8, 80);
    table->set_pair(2, 7, 71);
    EXPECT_EQ(table->pair_value(7), 70);
    EXPECT_EQ(table->pair_value(9), -1);
    EXPECT_FALSE(table->open_inflection_table(db.get(), 2));
    ASSERT_NE(table->inflection_table(), nullptr);
    // A table of type 0 is dropped although the open reports success.
    EXPECT_FALSE(table->open_inflection_table(db.get(), 0));
    EXPECT_EQ(table->inflection_table(), nullptr);
    EXPECT_TRUE(table->open_inflection_table(db.get(), 1)); // a data record
    Ref<BookDatabase> next;
    EXPECT_TRUE(table->next_table(next)); // no following table
    // lock_record answers the number of locks now held on the record, so the second call gives 2
    // and two unlocks must follow. Unlocking -1 has to be harmless, as -1 is what a failed lock
    // returns.
    EXPECT_EQ(table->lock_record(0), 1);
    EXPECT_EQ(table->lock_record(0), 2);
    table->unlock_record(0);
    table->unlock_record(0);
    table->unlock_record(-1);
    EXPECT_EQ(table->lock_record(5), -1);
    // The table was open on record 0 until now; a failed open does not leave the earlier table in
    // place but closes it.
    EXPECT_TRUE(table->open_index(db.get(), 1)); // record kind 1
    EXPECT_FALSE(table->is_open());
    table.reset();
}

// A document that counts how it is reached.
class TestDocument : public PageDocument {
public:
    explicit TestDocument(int* destroyed)
        : m_destroyed(destroyed)
    {
    }
    ~TestDocument() override { ++*m_destroyed; }

private:
    // Belongs to the test and must outlive the document, since the destructor writes through it.
    int* m_destroyed;
};

class TestRegistry : public DocumentRegistry {
public:
    // Plain pointers that hold no reference, so being listed does not keep a document alive; each
    // must be taken out before its memory goes.
    std::vector<PageDocument*> list;
    void remove_document(PageDocument* d) override
    {
        list.erase(std::find(list.begin(), list.end(), d));
    }
};

// A table of thousands of keys over several records, most sharing their
// first eight or more letters and differing in case, accents and ignorable
// marks: every key is found whole, and keys not in the table are not,
// wherever they fall among their neighbours.
TEST(BookDatabase, ExactSearchFindsEveryKeyAmongLongSharedBeginnings)
{
    // "\xC9" stands apart from "cole" because a hex escape takes in all hex digits that follow,
    // and the c would become part of it. In code page 1252 the byte is a capital E with an acute
    // accent.
    const char* stems[] = {"internationalisation", "internationalise", "interna", "inter", "in",
        "Internationalisation", "inter-national",
        "\xC9"
        "cole",
        "ecole", "zzzzzzzzzz"};
    std::vector<std::string> keys;
    // Ten stems with 1500 suffixes each make 15000 keys. The suffixes are the multiples of 7 from
    // 0 to 10493, which leaves gaps for the absent keys to fall into.
    for (const char* stem : stems)
        for (int k = 0; k < 1500; ++k)
            keys.push_back(std::string(stem) + std::to_string(k * 7));
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    test::TableWriter writer(1252, 0x409);
    for (uint32_t i = 0; i < keys.size(); ++i)
        writer.add_entry(reinterpret_cast<const uint8_t*>(keys[i].data()), uint32_t(keys[i].size()),
            false, &i, 257, nullptr);
    ASSERT_EQ(writer.write(*db), 0);
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_FALSE(table->open_index(db.get(), 0));
    ASSERT_GT(table->header().entry_count, 3u);
    // Widening byte by byte works because 0xC9 is the same letter in code page 1252 and in
    // Unicode. The loop variable is unsigned: a signed char would turn 0xC9 into 0xFFC9.
    auto wide = [](const std::string& k) {
        std::u16string t;
        for (unsigned char c : k)
            t.push_back(c);
        return t;
    };
    // Every third key is searched, 5000 in all; as 1500 divides by 3, each stem gets 500 of them.
    for (size_t i = 0; i < keys.size(); i += 3) {
        const std::u16string q = wide(keys[i]);
        IndexPosition p;
        ASSERT_TRUE(table->search_key(q.data(), uint32_t(q.size()), p, true)) << keys[i];
        SharedWString found;
        ASSERT_FALSE(table->key_text(p, found));
        // Keys that differ only in case or accents are one entry.
        std::string bytes;
        for (uint32_t k = 0; k < found.length(); ++k)
            bytes.push_back(char(found.chars()[k]));
        EXPECT_EQ(collation_compare(reinterpret_cast<const uint8_t*>(bytes.data()),
                      uint32_t(bytes.size()), reinterpret_cast<const uint8_t*>(keys[i].data()),
                      uint32_t(keys[i].size()), SORT_TABLE_1252, 256, 0),
            0)
            << keys[i];
    }
    // The first is a stem with a suffix that is no multiple of 7; the others lack the digits every
    // key ends in, and "intern" is also the beginning of many keys.
    for (const char* absent : {"internationalisation3", "interz", "a", "zzzzzzzzzzz", "intern"}) {
        const std::u16string q = wide(absent);
        IndexPosition p;
        EXPECT_FALSE(table->search_key(q.data(), uint32_t(q.size()), p, true)) << absent;
    }
}

TEST(PageDocument, LinkCountsAndDataSources)
{
    int destroyed = 0;
    // adopt takes over the reference a new document starts with rather than adding one, hence the
    // count of 1 below.
    Ref<TestDocument> doc = Ref<TestDocument>::adopt(new TestDocument(&destroyed));
    EXPECT_EQ(doc->references(), 1);
    EXPECT_TRUE(doc->link().text.is_empty());
    EXPECT_EQ(doc->manager(), nullptr);
    EXPECT_EQ(doc->data_source_count(), 0u);
    SharedWString title;
    EXPECT_FALSE(doc->title(title));
    EXPECT_EQ(doc->make_scanner(), nullptr);

    OebLink link;
    link.text = w("book.quil");
    link.container_length = 4;
    link.kind = 3;
    link.code = 9;
    link.extra = 11;
    // The fragment is set only to show that set_link drops it: the other five fields come back
    // unchanged, while the stored fragment is empty.
    link.fragment = w("frag");
    doc->set_link(link);
    EXPECT_EQ(doc->link().text.compare(link.text, false), 0);
    EXPECT_EQ(doc->link().kind, 3u);
    EXPECT_EQ(doc->link().code, 9);
    EXPECT_EQ(doc->link().container_length, 4);
    EXPECT_EQ(doc->link().extra, 11u);
    EXPECT_TRUE(doc->link().fragment.is_empty());

    // A data source keeps its document alive and finds itself by text.
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    table->set_parameters(w("table=words"));
    ASSERT_TRUE(doc->add_data_source(table.get()));
    EXPECT_EQ(doc->references(), 2);
    Ref<DataSource> found = doc->find_part_by_name(w("table=words"));
    EXPECT_EQ(found.get(), table.get());
    // This reference has to go too, or it would keep the table, and through it the document, alive
    // past the final check.
    found.reset();
    EXPECT_EQ(doc->find_part_by_name(w("table=other")), nullptr);
    // Gives up the test's own reference, so the count falls from 2 to 1 and only the table holds
    // the document. Releasing the table then ends both, which could not happen if the document
    // held a counted reference back.
    doc.reset();
    EXPECT_EQ(destroyed, 0);
    table.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(PageDocument, LeavesItsManagersList)
{
    int destroyed = 0;
    TestRegistry registry;
    Ref<TestDocument> a = Ref<TestDocument>::adopt(new TestDocument(&destroyed));
    Ref<TestDocument> b = Ref<TestDocument>::adopt(new TestDocument(&destroyed));
    Ref<TestDocument> c = Ref<TestDocument>::adopt(new TestDocument(&destroyed));
    for (PageDocument* d : {static_cast<PageDocument*>(a.get()),
             static_cast<PageDocument*>(b.get()), static_cast<PageDocument*>(c.get())}) {
        // Listing the document and telling it its manager are separate steps, and both are needed:
        // on its end the document calls remove_document, which expects to find it in the list.
        registry.list.push_back(d);
        d->set_manager(&registry);
    }
    // The first of three goes, so the check can show that the right entry was removed and that b
    // and c keep their order.
    a.reset();
    ASSERT_EQ(registry.list.size(), 2u);
    EXPECT_EQ(registry.list[0], b.get());
    EXPECT_EQ(registry.list[1], c.get());
    b.reset();
    c.reset();
    EXPECT_TRUE(registry.list.empty());
    Ref<TestDocument> lone = Ref<TestDocument>::adopt(new TestDocument(&destroyed));
    lone.reset(); // never entered: no manager touched
    // Three listed documents and the lone one.
    EXPECT_EQ(destroyed, 4);
}

} // namespace
} // namespace quil
