// The book reader's index look-ups over books the tests build with the
// index writer: targets by anchor, entry, figure and part, tables opened by
// kind and by entry, and the index entries the text records' trailing
// entries place at a position; damaged index data fails softly.
#include "bookfile/book_file_reader.h"
#include "bookfile/book_index_access.h"
#include "bookfile/open_record_database.h"
#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "database/book_database.h"
#include "database/book_index_tables.h"
#include "database/search_result_set.h"
#include "testsupport/dictionary/index_book_fixture.h"
#include "testsupport/dictionary/table_writer.h"
#include "testsupport/navigation_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

namespace quil {
namespace {

using test::Bytes;
using test::one;
using test::pair;
using test::patch32;
using Writer = test::IndexWriter;

std::u16string str(const SharedWString& s)
{
    return std::u16string(s.chars() ? s.chars() : u"", s.length());
}

// Record 0 fields of the index kinds used here.
constexpr uint32_t FIELD_KIND0 = 40, FIELD_KIND6 = 44, FIELD_KIND7 = 48, FIELD_KIND4 = 68,
                   FIELD_KIND5 = 72, FIELD_BASE = 80, FIELD_KIND8 = 232;
constexpr uint32_t BASE = 3; // records 0..2 are record 0 and the text

struct IndexBook {
    std::unique_ptr<RecordDatabase> db;
    int32_t main = -1, inflection = -1, anchors = -1, directory = -1, figures = -1, parts = -1,
            glossary = -1, notes = -1, extra = -1;
    std::string text;
};

// Two text records whose trailing entries list index entries: record 1
// names entries 5 and 6 of the extra table and parts 0 and 1; record 2
// names part 1 (running through) and part 2.
IndexBook index_book(bool with_entries = true)
{
    IndexBook b;
    test::BookBuilder builder;
    builder.spec.trailing_flags = 0x02;
    builder.text = std::string(8192, 'a');
    b.text = builder.text;
    test::PdbImage img = builder.image();
    b.db = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    auto insert = [&](const Bytes& bytes) { test::append_record(*b.db, bytes); };
    insert(img.records[0]);
    // The record numbers of the tables follow from the order they are written in.
    Writer main, anchors, glossary, notes, directory, figures, parts, extra;
    main.add("word", {{one(1), {7}}});
    test::TableWriter inflection(1252, 0x409, 2);
    inflection.add_entry(reinterpret_cast<const uint8_t*>("words"), 5, false, nullptr, 0, nullptr);
    anchors.add("chapter2", {{one(1), {1234}}});
    glossary.add("term", {});
    notes.add("note", {});
    figures.add("{fig1", {{pair(8), {5000, 40}}, {one(4), {9}}});
    parts.add("part1", {{one(69), {1}}, {one(5), {3}}, {one(70), {4}}, {pair(101), {300, 50}}});
    parts.add("part2", {{one(69), {2}}, {one(1), {1000}}, {one(2), {5000}}});
    parts.add("part3", {{one(69), {40}}, {one(1), {6000}}, {one(2), {100}}});
    for (uint32_t k = 0; k < 8; ++k) {
        std::string key = "x" + std::to_string(k);
        extra.add(key.c_str(), {{one(1), {k * 100}}, {one(2), {100}}});
    }
    // Text records with their entry lists, then the tables.
    auto record_items = [&](uint32_t k, const std::vector<test::EntryItem>& items) {
        Bytes payload = with_entries ? test::entry_items(items) : Bytes();
        insert(test::text_record_with(builder.text, k, 4096, {payload}));
    };
    // The tables are written after the text: main 3, inflection 5, anchors 7,
    // glossary 9, notes 11, figures 13, parts 15, extra 17, directory 19
    // (each a header and one data record).
    const int32_t parts_record = 15 - int32_t(BASE), extra_record = 17 - int32_t(BASE);
    record_items(0, {{extra_record, 5, 2, 0}, {parts_record, 0, 1, 300}, {-1, 1, 1, 1000}});
    record_items(1, {{parts_record, 1, 1, -1}, {-1, 1, 1, 6000 - 4096}});
    b.main = main.w.write(*b.db);
    b.inflection = inflection.write(*b.db);
    b.anchors = anchors.w.write(*b.db);
    b.glossary = glossary.w.write(*b.db);
    b.notes = notes.w.write(*b.db);
    b.figures = figures.w.write(*b.db);
    b.parts = parts.w.write(*b.db);
    b.extra = extra.w.write(*b.db);
    int32_t entry = directory.add("glossary",
        {{one(1), {uint32_t(b.glossary) - BASE}}, {one(2), {uint32_t(b.notes) - BASE}},
            {pair(6), {100, 10}}});
    const uint32_t second[2] = {200, 20};
    EXPECT_FALSE(directory.w.add_values(entry, second, pair(6)));
    directory.add("only2", {{one(2), {uint32_t(b.notes) - BASE}}});
    b.directory = directory.w.write(*b.db);
    EXPECT_EQ(b.parts, 15);
    EXPECT_EQ(b.extra, 17);
    // Sections for part targets without a range of their own.
    uint32_t fdst = b.db->record_count();
    for (Bytes& r : test::fdst_records({{0, 4000}, {4000, 8000}, {8000, 8192}}, 3))
        insert(r);
    patch32(*b.db, 0, 192, fdst);
    patch32(*b.db, 0, 196, 3);
    patch32(*b.db, 0, FIELD_BASE, BASE);
    patch32(*b.db, 0, FIELD_KIND0, uint32_t(b.main));
    patch32(*b.db, 0, FIELD_KIND6, uint32_t(b.inflection));
    patch32(*b.db, 0, FIELD_KIND4, uint32_t(b.anchors));
    patch32(*b.db, 0, FIELD_KIND7, uint32_t(b.directory));
    patch32(*b.db, 0, FIELD_KIND5, uint32_t(b.figures));
    patch32(*b.db, 0, FIELD_KIND8, uint32_t(b.parts));
    return b;
}

class BookIndexLookups : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_book_index_tables(); }
};

TEST_F(BookIndexLookups, TargetsByAnchorEntryFigureAndPart)
{
    IndexBook b = index_book();
    BookFileReader reader;
    ASSERT_EQ(reader.open(*b.db, nullptr, 1252, CODEPAGE_UTF16), BOOK_OK);
    reader.set_owner_value(77);
    LinkTarget t;
    ASSERT_TRUE(reader.resolve_target(u"#chapter2", 9, 0, -1, t));
    EXPECT_EQ(t.kind, 0);
    EXPECT_EQ(t.position, 1234);
    ASSERT_TRUE(reader.resolve_target(u"chapter2", 8, 0, -1, t));
    EXPECT_EQ(t.position, 1234);
    EXPECT_FALSE(reader.resolve_target(u"chapter9", 8, 0, -1, t));

    ASSERT_TRUE(reader.resolve_target(u"glossary", 8, 4, int32_t(200 + BASE), t));
    EXPECT_EQ(t.kind, 4);
    EXPECT_EQ(t.position, b.glossary);
    EXPECT_EQ(t.extra[0], 20);
    ASSERT_TRUE(reader.resolve_target(u"glossary", 8, 5, 999, t));
    EXPECT_EQ(t.position, b.notes);
    EXPECT_EQ(t.extra[0], -1);
    ASSERT_TRUE(reader.resolve_target(u"absent", 6, 4, -1, t));
    EXPECT_EQ(t.position, 77); // the reader's own value

    ASSERT_TRUE(reader.resolve_target(u"fig1", 4, 7, -1, t));
    EXPECT_EQ(t.position, 5000);
    EXPECT_EQ(t.extra[0], 40);
    EXPECT_EQ(t.extra[1], 9);
    EXPECT_FALSE(reader.resolve_target(u"fig2", 4, 7, -1, t));

    ASSERT_TRUE(reader.resolve_target(u"part1", 5, 8, -1, t));
    EXPECT_EQ(t.kind, 8);
    EXPECT_EQ(t.position, 300);
    EXPECT_EQ(t.extra[0], 50);
    EXPECT_EQ(t.extra[1], 1);
    EXPECT_EQ(t.extra[2], 3);
    EXPECT_EQ(t.extra[3], 4);
    ASSERT_TRUE(reader.resolve_target(u"part2", 5, 8, -1, t)); // from the section table
    EXPECT_EQ(t.position, 8000);
    EXPECT_EQ(t.extra[0], 192);
    EXPECT_EQ(t.extra[2], 0);
    EXPECT_FALSE(reader.resolve_target(u"part3", 5, 8, -1, t)); // section 40: no range
    reader.close();
}

TEST_F(BookIndexLookups, TablesByKindAndByEntry)
{
    IndexBook b = index_book();
    BookFileReader reader;
    ASSERT_EQ(reader.open(*b.db, nullptr, 1252, CODEPAGE_UTF16), BOOK_OK);
    int32_t record = 0;
    Ref<BookDatabase> main = Ref<BookDatabase>::adopt(reader.open_index_by_kind(0, &record));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(record, b.main);
    EXPECT_EQ(main->table_number(), b.main);
    EXPECT_EQ(main->base_record(), int32_t(BASE));
    EXPECT_NE(main->inflection_table(), nullptr);
    main.reset();
    EXPECT_EQ(reader.open_index_by_kind(3, &record), nullptr);
    EXPECT_EQ(record, 0xFFFF);
    EXPECT_EQ(reader.open_index_at(0xFFFF), nullptr);
    EXPECT_EQ(reader.open_index_at(1), nullptr); // a text record
    Ref<BookDatabase> at = Ref<BookDatabase>::adopt(reader.open_index_at(b.figures));
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->table_number(), b.figures);
    at.reset();

    SharedWString glossary = SharedWString(u"glossary");
    Ref<BookDatabase> t = Ref<BookDatabase>::adopt(reader.open_entry_target(glossary, 0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->table_number(), b.glossary);
    t.reset();
    t = Ref<BookDatabase>::adopt(reader.open_entry_target(glossary, 2));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->table_number(), b.notes);
    EXPECT_EQ(t->pair_value(int32_t(100 + BASE)), 10);
    EXPECT_EQ(t->pair_value(int32_t(200 + BASE)), 20);
    t.reset();
    SharedWString only2 = SharedWString(u"only2");
    t = Ref<BookDatabase>::adopt(reader.open_entry_target(only2, 0)); // falls back to tag 2
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->table_number(), b.notes);
    t.reset();
    EXPECT_EQ(reader.open_entry_target(only2, 1), nullptr);
    EXPECT_EQ(reader.open_entry_target(SharedWString(u"absent"), 0), nullptr);
    reader.close();
}

TEST_F(BookIndexLookups, IndexEntriesAtAPosition)
{
    IndexBook b = index_book();
    BookFileReader reader;
    ASSERT_EQ(reader.open(*b.db, nullptr, 1252, CODEPAGE_UTF16), BOOK_OK);
    struct Case {
        uint32_t position;
        int32_t part; // entry of the part index
        const char16_t* name;
        int32_t extra; // entry of the extra table
    };
    const Case cases[] = {
        {320, 0, u"part1", -1}, // the first item's span
        {360, -1, u"", -1}, // past it, before the next item
        {550, -1, u"", 5}, // entries listed two at once
        {650, -1, u"", 6},
        {1500, 1, u"part2", -1}, // an item by step from the one before
        {5000, 1, u"part2", -1}, // running through the second record
        {6050, 2, u"part3", -1},
        {6200, -1, u"", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reader.index_entry_at(c.position, uint16_t(b.parts)), c.part) << c.position;
        EXPECT_EQ(reader.index_entry_at(c.position, uint16_t(b.extra)), c.extra) << c.position;
        SharedWString name;
        EXPECT_EQ(reader.index_entry_name_at(c.position, name), c.part >= 0) << c.position;
        EXPECT_EQ(str(name), c.part >= 0 ? c.name : u"") << c.position;
        // The part of the book that holds the position is that entry.
        SharedWString part;
        EXPECT_EQ(reader.part_name_at(c.position, part), c.part >= 0) << c.position;
        EXPECT_EQ(str(part), c.part >= 0 ? c.name : u"") << c.position;
    }
    EXPECT_EQ(reader.index_entry_at(320, uint16_t(b.figures)), -1); // not listed
    // The result set at a position holds exactly the covering entry.
    for (const Case& c : cases) {
        Ref<SearchResultSet> set
            = Ref<SearchResultSet>::adopt(reader.index_entries_at(c.position, int32_t(b.parts)));
        ASSERT_EQ(set != nullptr, c.part >= 0) << c.position;
        if (!set)
            continue;
        IndexPosition first = set->first();
        EXPECT_EQ(set->ordinal(first), c.part) << c.position;
        EXPECT_EQ(set->next(first).record, -1) << c.position;
        SharedWString key;
        EXPECT_TRUE(set->key_text(first, key));
        EXPECT_EQ(str(key), c.name);
        set.reset();
    }
    reader.close();
    // Without entry lists nothing is found.
    IndexBook bare = index_book(false);
    ASSERT_EQ(reader.open(*bare.db, nullptr, 1252, CODEPAGE_UTF16), BOOK_OK);
    SharedWString name;
    EXPECT_FALSE(reader.index_entry_name_at(320, name));
    reader.close();
}

// Bytes flipped anywhere in the text and index records: every look-up
// fails or gives an answer that stays inside what the damaged book holds
// (the kind asked for, texts no longer than a record, tables and entries
// that exist).
TEST_F(BookIndexLookups, DamagedIndexRecordsFailSoftly)
{
    std::mt19937 rng(11);
    int opened = 0, found = 0;
    for (int round = 0; round < 60; ++round) {
        IndexBook b = index_book();
        for (int k = 0; k < 6; ++k) {
            uint16_t record = uint16_t(1 + rng() % (b.db->record_count() - 1));
            PdbRecord* r = b.db->get_record(record, true);
            if (r && r->size()) {
                uint8_t v = uint8_t(rng());
                r->write(rng() % r->size(), &v, 1);
            }
            if (r)
                b.db->release_record(r, true);
        }
        uint32_t longest = 0;
        for (uint16_t i = 0; i < b.db->record_count(); ++i) {
            PdbRecord* r = b.db->get_record(i, false);
            ASSERT_NE(r, nullptr);
            longest = std::max(longest, r->size());
            b.db->release_record(r, false);
        }
        BookFileReader reader;
        if (reader.open(*b.db, nullptr, 1252, CODEPAGE_UTF16) != BOOK_OK)
            continue;
        ++opened;
        SCOPED_TRACE(round);
        LinkTarget t;
        const char16_t* keys[] = {u"chapter2", u"glossary", u"fig1", u"part1", u"part2"};
        for (int32_t kind : {0, 4, 5, 7, 8})
            for (const char16_t* key : keys) {
                if (!reader.resolve_target(
                        key, uint32_t(std::char_traits<char16_t>::length(key)), kind, 203, t))
                    continue;
                ++found;
                EXPECT_EQ(t.kind, kind);
                EXPECT_LE(t.type.length(), longest);
                EXPECT_LE(t.title.length(), longest);
                EXPECT_LE(t.link.length(), longest);
            }
        for (int32_t mode : {0, 1, 2})
            if (Ref<BookDatabase> table = Ref<BookDatabase>::adopt(
                    reader.open_entry_target(SharedWString(u"glossary"), mode))) {
                ++found;
                EXPECT_GE(table->table_number(), 0);
                EXPECT_LT(table->table_number(), int32_t(b.db->record_count()));
            }
        uint32_t entries = 0;
        Ref<BookDatabase> extra = Ref<BookDatabase>::adopt(reader.open_index_at(b.extra));
        if (extra)
            entries = extra->header().total_entries;
        // The entry found at a position is one whose range, as the damaged
        // table gives it, covers the position.
        auto covers = [&](int32_t entry, uint32_t position) {
            uint32_t v[2] = {0, 0}, span = 0;
            BookIndexAccess* access = book_index_access();
            if (!extra || access->tag_values(extra.get(), entry, 1, v, 1) == 0)
                return false;
            access->tag_values(extra.get(), entry, 2, &span, 1);
            return position >= v[0] && uint64_t(position) < uint64_t(v[0]) + span;
        };
        for (uint32_t position : {0u, 320u, 650u, 1500u, 6050u, 8191u}) {
            SharedWString name;
            if (reader.index_entry_name_at(position, name)) {
                ++found;
                EXPECT_GT(name.length(), 0u) << position;
                EXPECT_LE(name.length(), longest) << position;
            } else {
                EXPECT_TRUE(name.is_empty()) << position;
            }
            const int32_t entry = reader.index_entry_at(position, uint16_t(b.extra));
            EXPECT_GE(entry, -1) << position;
            if (entry >= 0) {
                ++found;
                EXPECT_LT(uint32_t(entry), entries) << position;
                EXPECT_TRUE(covers(entry, position)) << "entry " << entry << " at " << position;
            }
        }
        extra.reset();
        reader.close();
    }
    // Most damage leaves the book readable and much of it found.
    EXPECT_GT(opened, 40);
    EXPECT_GT(found, 200);
}

} // namespace
} // namespace quil
