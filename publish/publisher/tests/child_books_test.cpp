// Child books: the record rewrite of a copy (a table of record-0 offsets
// with and without a new index, index records cut, replaced and inserted),
// books that lie about their records, and packages whose children are
// copied, linked back, merged and kept inside their folders.
#include "core/text/text_utils.h"
#include "database/book_database.h"
#include "database/index_records.h"
#include "publish/compiler/ebook_layout.h"
#include "publish/publisher/child_books.h"
#include "publish/publisher/tests/package_fixture_books.h"
#include "testsupport/dictionary/index_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::PackageFolder;
using test::PackageSpec;
using test::ReadBook;

// Marks a record-0 field that names no record; index_finds takes it as a missing index.
constexpr uint32_t NO_RECORD = 0xFFFFFFFFu;
using ChildRecords = std::vector<std::vector<uint8_t>>;

std::vector<uint8_t> bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A book of eight records: record 0, two text records, one index of three
// records (INDX with one entry record and one table record), a picture and
// the end record; record 0 names them.
ChildRecords synthetic_book()
{
    ChildRecords r(8);
    // The header starts at 16 and gives its length as 232, so it ends exactly at 248, the end of
    // the record. The parent link of a dependent copy is therefore expected at offset 248.
    r[0].assign(248, 0);
    uint8_t* h = r[0].data();
    std::memcpy(h + 16, "QUIL", 4);
    write_u32_be(h + 20, 232);
    write_u32_be(h + 36, 6);
    // Each of these index fields starts at record 3, so the words listed in the cases below show
    // which fields a rewrite changed, cleared or left alone.
    for (uint32_t offset : {40u, 44u, 48u, 52u, 56u, 60u, 64u, 68u, 72u, 76u, 164u})
        write_u32_be(h + offset, 3);
    write_u32_be(h + 80, 3);
    // This field names the picture and the one at 200 the end record. Both stand behind the index
    // and have to move when the number of index records grows. The field at 232 names record 4,
    // inside the old index.
    write_u32_be(h + 108, 6);
    for (uint32_t offset : {112u, 120u, 192u, 208u})
        write_u32_be(h + offset, NO_RECORD);
    write_u32_be(h + 200, 7);
    write_u32_be(h + 232, 4);
    r[1] = bytes("text record one");
    r[2] = bytes("text record two");
    // Sixty bytes leave room for a count at 56, which two of the damaged books below depend on.
    r[3].assign(60, 0);
    std::memcpy(r[3].data(), "INDX", 4);
    // One entry record here and one table record at 52, together with the INDX record itself, make
    // the index span records 3 to 5.
    write_u32_be(r[3].data() + 24, 1);
    write_u32_be(r[3].data() + 52, 1);
    // Forty bytes are long enough for a cut to show: the cases expect four of them to be left.
    r[4] = bytes(std::string(40, 'e'));
    r[5] = bytes(std::string(40, 't'));
    r[6] = bytes("IMAGEBYTES");
    r[7] = {0xE9, 0x8E, 0x0D, 0x0A};
    return r;
}

// Uses EXPECT checks because the ASSERT macros cannot be used in a function that returns a value.
// When a record cannot be inserted, the book is returned as far as it was built.
std::unique_ptr<RecordDatabase> database_of(const ChildRecords& records)
{
    auto db = new_memory_database(four_cc("QUIL"), four_cc("BOOK"));
    for (size_t i = 0; i < records.size(); ++i) {
        PdbRecord* view = db->insert_record(uint16_t(i), uint32_t(records[i].size()));
        EXPECT_NE(view, nullptr);
        if (!view)
            return db;
        // An empty record passes without a write, as there are no bytes to hand over.
        EXPECT_TRUE(
            records[i].empty() || view->write(0, records[i].data(), uint32_t(records[i].size())));
        db->release_record(view, true);
    }
    return db;
}

// Copies out the whole book, so a test can compare every record at once and go on after the
// database has changed.
ChildRecords records_of(RecordDatabase& db)
{
    ChildRecords out(db.record_count());
    for (uint16_t i = 0; i < db.record_count(); ++i) {
        uint32_t size = 0;
        EXPECT_TRUE(db.record_size(i, &size));
        out[i].resize(size);
        EXPECT_TRUE(size == 0 || db.read_bytes(i, 0, size, out[i].data()));
    }
    return out;
}

uint32_t word(const ChildRecords& r, uint32_t offset)
{
    return read_be32(r[0].data() + offset);
}

TEST(ChildBookRewrite, RecordZeroAndTheIndexRecordsAsTheCopyNeedsThem)
{
    struct Case {
        const char* what;
        int32_t new_records; // -1: no index builder (a dependent child)
        size_t record_count;
        std::vector<std::pair<uint32_t, uint32_t>> words; // record-0 offset, value
        std::vector<std::pair<size_t, std::string>> records; // record, its bytes
    } cases[] = {
        {"dependent: parent named and linked, the index cut", -1, 8,
            {{80, NO_RECORD}, {40, 3}, {48, 3}, {108, 6}, {216, 248}, {220, 13}, {232, 4}},
            {{3, "INDX"}, {4, "eeee"}, {5, "tttt"}, {6, "IMAGEBYTES"}}},
        {"independent: more index records than before", 5, 10,
            {{40, 3}, {44, NO_RECORD}, {48, 4}, {52, 5}, {56, NO_RECORD}, {60, NO_RECORD},
                {64, NO_RECORD}, {68, NO_RECORD}, {72, NO_RECORD}, {76, NO_RECORD}, {164, 7},
                {80, 3}, {108, 8}, {200, 9}, {232, NO_RECORD}, {112, NO_RECORD}, {216, 0}},
            {{3, "NEW0"}, {4, "NEW1"}, {5, "NEW2"}, {6, "NEW3"}, {7, "NEW4"}, {8, "IMAGEBYTES"}}},
        {"independent: fewer index records than before", 2, 8,
            {{40, 3}, {48, 4}, {52, NO_RECORD}, {164, NO_RECORD}, {108, 6}, {200, 7},
                {232, NO_RECORD}},
            {{3, "NEW0"}, {4, "NEW1"}, {5, "tttt"}, {6, "IMAGEBYTES"}}},
    };
    // Five new records in place of three make 8 - 3 + 5 = 10, moving the picture from 6 to 8 and
    // the end record from 7 to 9. Two new ones leave the count at 8: record 5 stays behind, cut to
    // four bytes, and neither the picture nor the end record moves.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto book = database_of(synthetic_book());
        ChildBookRewrite how;
        // Declared outside the branch because how.index is a bare pointer into it and must still
        // be good when rewrite_child_book runs.
        std::unique_ptr<RecordDatabase> index;
        if (c.new_records >= 0) {
            ChildRecords fresh;
            for (int k = 0; k < c.new_records; ++k)
                fresh.push_back(bytes("NEW" + std::to_string(k)));
            index = database_of(fresh);
            how.index = index.get();
            // These numbers count within the new index and are added to the record where it
            // starts, 3. Master 1 becomes 4 at offset 48, first_secondary 2 becomes 5 at 52 and
            // document 4 becomes 7 at 164; -1 becomes NO_RECORD.
            how.records.default_lookup = 0;
            how.records.master = 1;
            how.records.first_secondary = c.new_records > 2 ? 2 : -1;
            how.records.document = c.new_records > 4 ? 4 : -1;
        } else {
            // With no index set, the parent's title and link are what make this a dependent child.
            how.parent_title = String(u"Parent Book");
            how.parent_link = "../parent.prc";
        }
        ASSERT_EQ(rewrite_child_book(*book, how), 0);
        ChildRecords r = records_of(*book);
        ASSERT_EQ(r.size(), c.record_count);
        for (const auto& [offset, value] : c.words)
            EXPECT_EQ(word(r, offset), value) << "offset " << offset;
        for (const auto& [i, text] : c.records)
            EXPECT_EQ(std::string(r[i].begin(), r[i].end()), text) << "record " << i;
        // The end record has to stay last, however many records were put in before it.
        EXPECT_EQ(r.back(), (std::vector<uint8_t> {0xE9, 0x8E, 0x0D, 0x0A}));
        if (c.new_records < 0) {
            // The parent's database name at 132 and the link behind the old
            // end, ended by a zero and padded to four bytes.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(r[0].data() + 132)),
                palm_database_name(String(u"Parent Book"), 6));
            // The link has 13 characters and a closing zero, which takes 248 to 262, and padding
            // to a multiple of four gives 264. The words at 216 and 220 hold its start, 248, and
            // its length without the zero, 13.
            ASSERT_EQ(r[0].size(), 264u);
            EXPECT_EQ(std::string(r[0].begin() + 248, r[0].begin() + 261), "../parent.prc");
            EXPECT_EQ(r[0][261], 0);
        } else {
            // No parent link is appended here, so record 0 keeps its size.
            EXPECT_EQ(r[0].size(), 248u);
        }
    }
}

// A book without index records: the new ones go in at its first non-text
// record, and the records behind move.
TEST(ChildBookRewrite, ANewIndexGoesInAtTheFirstNonTextRecord)
{
    ChildRecords r = synthetic_book();
    r.erase(r.begin() + 3, r.begin() + 6); // the picture is record 3 now
    // The picture and end fields are moved by hand to suit the five records left. The index fields
    // at 40 to 76 and at 164 still say 3, which is now the picture and no INDX record, and the
    // rewrite must not take it for an old index.
    write_u32_be(r[0].data() + 108, 3);
    write_u32_be(r[0].data() + 200, 4);
    write_u32_be(r[0].data() + 232, NO_RECORD);
    auto book = database_of(r);
    auto index = database_of({bytes("NEW0"), bytes("NEW1")});
    ChildBookRewrite how;
    how.index = index.get();
    // Only the master is given. The check of offset 40 below relies on the other numbers naming no
    // record by default.
    how.records.master = 1;
    ASSERT_EQ(rewrite_child_book(*book, how), 0);
    ChildRecords after = records_of(*book);
    // Two records go in at 3: 5 + 2 = 7, the picture moves from 3 to 5, the end record from 4 to
    // 6, and the master index is 3 + 1 = 4.
    ASSERT_EQ(after.size(), 7u);
    EXPECT_EQ(std::string(after[3].begin(), after[3].end()), "NEW0");
    EXPECT_EQ(std::string(after[4].begin(), after[4].end()), "NEW1");
    EXPECT_EQ(std::string(after[5].begin(), after[5].end()), "IMAGEBYTES");
    EXPECT_EQ(word(after, 48), 4u);
    EXPECT_EQ(word(after, 40), NO_RECORD);
    EXPECT_EQ(word(after, 108), 5u);
    EXPECT_EQ(word(after, 200), 6u);
}

TEST(ChildBookRewrite, ABookThatLiesIsLeftAsItWas)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*damage)(ChildRecords& r);
        bool with_index;
        // In these cases 216 answers a record 0 that is missing or does not fit its own fields,
        // and 217 an index record whose counts or place do not fit the book.
        int32_t code;
    } cases[] = {
        {"record 0 under 224 bytes", [](ChildRecords& r) { r[0].resize(220); }, false, 216},
        {"version 3", [](ChildRecords& r) { write_u32_be(r[0].data() + 36, 3); }, false, 216},
        {"a header longer than record 0",
            [](ChildRecords& r) { write_u32_be(r[0].data() + 20, 1000); }, true, 216},
        {"a header too short for its fields",
            [](ChildRecords& r) { write_u32_be(r[0].data() + 20, 100); }, false, 216},
        {"an entry count past the last record",
            [](ChildRecords& r) { write_u32_be(r[3].data() + 24, 5000); }, false, 217},
        {"a third count past the last record",
            [](ChildRecords& r) {
                write_u32_be(r[3].data() + 16, 1);
                // Far more records than the book has. The word at 16 is set to 1 along with it, as
                // in the next case, where the count itself is out of reach.
                write_u32_be(r[3].data() + 56, 0xFFFFFFF0u);
            },
            true, 217},
        {"a third count in a record too short to hold it",
            [](ChildRecords& r) {
                write_u32_be(r[3].data() + 16, 1);
                // The count would take bytes 56 to 59, so a record of 56 bytes ends just in front
                // of it.
                r[3].resize(56);
            },
            false, 217},
        {"two indexes apart when new records would go over them",
            [](ChildRecords& r) {
                // Without its table record the first index covers records 3 and 4. The second INDX
                // stands at 6, with record 5 between them belonging to neither, and four new
                // records starting at 3 would reach over all of these.
                write_u32_be(r[3].data() + 52, 0);
                r[6].assign(56, 0);
                std::memcpy(r[6].data(), "INDX", 4);
            },
            true, 217},
        {"no record 0", [](ChildRecords& r) { r.clear(); }, false, 216},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Damaged first and then copied into the database, so this stays as the picture of the
        // book to compare with afterwards.
        ChildRecords before = synthetic_book();
        c.damage(before);
        auto book = database_of(before);
        ChildBookRewrite how;
        std::unique_ptr<RecordDatabase> index;
        if (c.with_index) {
            // Four records are one more than the old index has, so a rewrite that went ahead would
            // have to insert as well as replace.
            index = database_of({bytes("NEW0"), bytes("NEW1"), bytes("NEW2"), bytes("NEW3")});
            how.index = index.get();
            how.records.master = 0;
        } else {
            how.parent_title = String(u"Parent");
            how.parent_link = "../p.prc";
        }
        EXPECT_EQ(rewrite_child_book(*book, how), c.code);
        // A refusal must leave all records byte for byte as they were, so a rewrite that finds the
        // fault after its first change would fail here.
        EXPECT_EQ(records_of(*book), before);
    }
}

// ---- children of a package ----

const char* const CHILD_CHAPTER = "<html><head><meta http-equiv=\"Content-Type\" "
                                  "content=\"text/html; charset=utf-8\"></head><body>"
                                  "<p>Child text.</p></body></html>";

// A book of this program at path, with a main index "words" holding word.
void write_child_book(PackageFolder& f, const std::string& name, const std::string& database,
    const std::string& indexed)
{
    // The chapter has no dictionary markup, so the index entry is put in by hand through the index
    // builder before the source is compiled.
    std::string source = f.write(name + ".html", CHILD_CHAPTER);
    Publisher p;
    p.reset();
    ASSERT_TRUE(p.create_index_builder(CODEPAGE_UTF8, 9, String(), String()));
    IndexBuilder& ib = *p.index_builder();
    // The length is that of "words" in bytes; the writer is then looked up by the number returned
    // here.
    int32_t words = ib.main_index(reinterpret_cast<const uint8_t*>("words"), 5);
    uint32_t at = 0;
    int32_t entry = -1;
    ASSERT_FALSE(ib.main_writer(words)->add_entry(reinterpret_cast<const uint8_t*>(indexed.data()),
        uint32_t(indexed.size()), false, &at, 257, &entry));
    ASSERT_TRUE(
        p.compile_source_file(path_from_utf8(source), CODEPAGE_UTF8, false, true, false, nullptr));
    // Title and database name are set apart because the tests look a child up by its database name
    // ("KidDb") and not by its title or file name.
    p.set_title(test::u8(name + " title"));
    p.set_database_name(test::u8(database));
    ASSERT_TRUE(p.compile_file(path_from_utf8(f.path(name + ".prc")), COMPRESSION_NONE_KIND, 2, 9,
        CODEPAGE_UTF8, true, false))
        << p.status().error();
}

// The index at record-0 offset finds key; values receives its tag's values.
bool index_finds(ReadBook& book, uint32_t offset, const std::u16string& key, uint8_t tag = 0,
    std::vector<uint32_t>* values = nullptr)
{
    // The field is read from record 0 first: a book that names no index at this offset answers
    // false without opening a table.
    uint32_t record = book.word(offset);
    if (record == NO_RECORD)
        return false;
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    // open_index answers zero on success, hence the negation. The search below is skipped when
    // opening failed.
    bool found = !table->open_index(book.db.get(), int32_t(record));
    IndexPosition pos;
    found = found && table->search_key(key.data(), uint32_t(key.size()), pos, true);
    // The caller's values are replaced only on a hit; after a miss they still hold what an earlier
    // search left there.
    if (found && values)
        *values = test::index_tag_values(*table, pos, tag);
    table.reset();
    return found;
}

// The parent's chapter and its two children: kid (dependent) and dict.
void write_parent_and_children(PackageFolder& f)
{
    f.write("a.html", CHILD_CHAPTER);
    // A fatal failure inside the helper ends just the helper. The wrapper ends this function too,
    // so no test goes on with a child that was not written.
    ASSERT_NO_FATAL_FAILURE(write_child_book(f, "kid", "KidDb", "kidword"));
    ASSERT_NO_FATAL_FAILURE(write_child_book(f, "dict", "DictDb", "dictword"));
}

PackageSpec children_package(const std::string& kid_folder = "")
{
    PackageSpec s;
    s.x = "<DefaultLookupIndex>words</DefaultLookupIndex>";
    // The folder argument is pasted into the item as raw attribute text, so it must bring its own
    // leading space, as in " destdir=\"away/sub\"". The kid item names kid.opf, while the file
    // written beside the package is kid.prc.
    s.manifest += "<item id=\"kid\" href=\"kid.opf\" type=\"qst-special-child\"" + kid_folder
        + "/><item id=\"dict\" href=\"dict.prc\" type=\"qst-special-indep-child\" "
          "destdir=\"dicts\"/>";
    return s;
}

TEST(ChildBooks, ChildrenAreCopiedBesideTheBookAndLinkedBack)
{
    PackageFolder f;
    ASSERT_NO_FATAL_FAILURE(write_parent_and_children(f));
    Publisher p;
    ASSERT_TRUE(test::build(p, f.write_package(children_package()), f.output()))
        << p.status().error();
    std::filesystem::path out = f.root() / "out";

    // The dependent child, in the default folder: its parent's name and the
    // link back to the parent's file.
    ReadBook kid_before, kid;
    ASSERT_TRUE(kid_before.open(f.path("kid.prc")));
    ASSERT_TRUE(kid.open((out / "subdocs" / "kid.prc").string()));
    // The link is appended behind the old end of record 0, so the old size is also the offset at
    // which it starts.
    uint32_t old_size = uint32_t(kid_before.record0.size());
    EXPECT_EQ(kid.word(80), NO_RECORD);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kid.record0.data() + 132)),
        palm_database_name(String(u"Package Book"), kid.word(36)));
    EXPECT_EQ(kid.word(216), old_size);
    // The length of "../book.prc": 2 + 1 + 4 + 4 = 11. The copy lies one folder below the book,
    // which is why the link begins with a step up.
    EXPECT_EQ(kid.word(220), 11u);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(kid.record0.data() + old_size)), "../book.prc");
    EXPECT_EQ(kid.record0.size() % 4, 0u);
    EXPECT_NE(kid.text.find("Child text."), std::string::npos);

    // The independent child: its index made from its sibling.
    ReadBook dict;
    ASSERT_TRUE(dict.open((out / "dicts" / "dict.prc").string()));
    std::vector<uint32_t> name;
    // The index at 48 is searched for the name of another index, "words", and not for a word of
    // the dictionary.
    EXPECT_TRUE(index_finds(dict, 48, u"words"));
    EXPECT_TRUE(index_finds(dict, 164, u"KidDb", 6, &name));
    // The size is checked fatally because the next line reads the second value, which is the
    // length of the file name.
    ASSERT_EQ(name.size(), 2u);
    EXPECT_EQ(name[1], 7u); // "kid.prc"
    // The child's list of books names its sibling and must not name the child itself.
    EXPECT_FALSE(index_finds(dict, 164, u"DictDb"));
    EXPECT_NE(dict.text.find("Child text."), std::string::npos);

    // The parent finds both children's words and names their files.
    ReadBook parent;
    ASSERT_TRUE(parent.open(f.output()));
    // Offset 40 is the lookup index the package chose as "words". Finding both children's words
    // there shows that the two indexes were merged into the parent's.
    EXPECT_TRUE(index_finds(parent, 40, u"kidword"));
    EXPECT_TRUE(index_finds(parent, 40, u"dictword"));
    EXPECT_TRUE(index_finds(parent, 164, u"KidDb", 6, &name));
    ASSERT_EQ(name.size(), 2u);
    EXPECT_EQ(name[1], 15u); // "subdocs/kid.prc"
    EXPECT_TRUE(index_finds(parent, 164, u"DictDb", 6, &name));
    ASSERT_EQ(name.size(), 2u);
    EXPECT_EQ(name[1], 8u); // "dict.prc"
    // The originals are untouched.
    ReadBook kid_again;
    ASSERT_TRUE(kid_again.open(f.path("kid.prc")));
    EXPECT_EQ(kid_again.record0, kid_before.record0);
}

TEST(ChildBooks, AChildThatFailsFailsTheBuild)
{
    struct Case {
        const char* what;
        // Each function changes the child's file after it was built correctly, so the build fails
        // for that one change.
        void (*damage)(RecordDatabase& kid);
        int32_t step;
    } cases[] = {
        {"record 0 under 224 bytes",
            [](RecordDatabase& kid) {
                uint8_t h[24];
                ASSERT_TRUE(kid.read_bytes(0, 0, 24, h));
                // A header of 100 bytes from offset 16 ends at 116, so it still lies within the
                // 200 bytes the record is cut to below.
                write_u32_be(h + 20, 100);
                PdbRecord* r = kid.get_record(0, true);
                ASSERT_TRUE(r->write(20, h + 20, 4));
                kid.release_record(r, true);
                ASSERT_TRUE(kid.resize_record(0, 200));
            },
            216},
        {"version 3",
            [](RecordDatabase& kid) {
                uint8_t v[4];
                write_u32_be(v, 3);
                PdbRecord* r = kid.get_record(0, true);
                ASSERT_TRUE(r->write(36, v, 4));
                kid.release_record(r, true);
            },
            216},
        {"no database name", [](RecordDatabase& kid) { kid.set_name(""); }, 213},
        // The index reader refuses it when the index is merged (218), or
        // the rewrite does when it is cut (217): either fails the build.
        {"an index whose counts name records the book lacks",
            [](RecordDatabase& kid) {
                // Starts behind record 0 and damages the first INDX record it meets, since the
                // place of the index depends on how the book was compiled.
                for (uint16_t r = 1; r < kid.record_count(); ++r) {
                    uint8_t head[4];
                    // A record shorter than four bytes cannot be read here and is passed over like
                    // one with another mark.
                    if (!kid.read_bytes(r, 0, 4, head) || std::memcmp(head, "INDX", 4) != 0)
                        continue;
                    uint8_t count[4];
                    // Goes to offset 24, the count of entry records, and is far above the number
                    // of records in this small book.
                    write_u32_be(count, 60000);
                    PdbRecord* view = kid.get_record(r, true);
                    ASSERT_TRUE(view->write(24, count, 4));
                    kid.release_record(view, true);
                    return;
                }
                // Reached when no index record was found. Without this failure the case would go
                // on with an undamaged child.
                FAIL() << "no index record";
            },
            -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageFolder f;
        ASSERT_NO_FATAL_FAILURE(write_parent_and_children(f));
        {
            // The inner block closes the database before the build opens the same file.
            int32_t code = 0;
            auto kid = open_record_database(path_from_utf8(f.path("kid.prc")),
                FILE_READ | FILE_WRITE | FILE_OPEN_EXISTING, 0, 0, &code);
            ASSERT_NE(kid, nullptr);
            ASSERT_NO_FATAL_FAILURE(c.damage(*kid));
            ASSERT_TRUE(kid->save());
        }
        Publisher p;
        EXPECT_FALSE(test::build(p, f.write_package(children_package()), f.output()));
        EXPECT_EQ(p.status().error(), PUB_ERR_CHILD_BOOK);
        // A step of -1 stands for the case that may end in either of two notices, so it is checked
        // against both.
        if (c.step > 0) {
            EXPECT_TRUE(test::has_notice(p, c.step, "kid.prc"));
        } else {
            EXPECT_TRUE(test::has_notice(p, CHILD_ERR_MERGE, "kid.prc")
                || test::has_notice(p, CHILD_ERR_INDEX_RECORDS, "kid.prc"));
        }
        // The copy must be gone as well as the book: a failed build may not leave a half-finished
        // child in the output folder.
        EXPECT_FALSE(std::filesystem::exists(f.root() / "out" / "subdocs" / "kid.prc"));
        EXPECT_FALSE(std::filesystem::exists(f.output()));
    }
}

// A child already where its copy would go is not rewritten in place.
TEST(ChildBooks, AChildIsNotCopiedOntoItself)
{
    PackageFolder f;
    ASSERT_NO_FATAL_FAILURE(write_parent_and_children(f));
    std::filesystem::create_directories(f.root() / "pkg" / "subdocs");
    // Moved, not copied, so the package has a single kid.prc, standing where its copy would be
    // written.
    std::filesystem::rename(f.path("kid.prc"), f.path("subdocs/kid.prc"));
    ReadBook before;
    ASSERT_TRUE(before.open(f.path("subdocs/kid.prc")));
    PackageSpec s = children_package();
    // Replaces the manifest instead of adding to it: the kid now has another href, and the dict
    // child is left out.
    s.manifest = "<item id=\"a\" href=\"a.html\" media-type=\"text/html\"/>"
                 "<item id=\"kid\" href=\"subdocs/kid.prc\" type=\"qst-special-child\" "
                 "destdir=\"subdocs\"/>";
    Publisher p;
    // The book goes into the package's own folder, so the copy's place is
    // the child's.
    EXPECT_FALSE(test::build(p, f.write_package(s), f.path("book.prc")));
    EXPECT_EQ(p.status().error(), PUB_ERR_CHILD_BOOK);
    EXPECT_TRUE(test::has_notice(p, CHILD_ERR_COPY, "kid.prc"));
    ReadBook after;
    ASSERT_TRUE(after.open(f.path("subdocs/kid.prc")));
    // Comparing record 0 is enough to notice a rewrite, since a dependent child would have
    // received its parent's name and link there.
    EXPECT_EQ(after.record0, before.record0);
}

TEST(ChildBooks, ChildFoldersStayInsideTheOutputsAndThePackagesFolders)
{
    struct Case {
        const char* what;
        // Raw attribute text with its leading space, as children_package pastes it into the item.
        const char* destdir;
    } cases[] = {
        {"a symbolic link leading out", " destdir=\"away/sub\""},
        {"a step up", " destdir=\"../up\""},
        {"an absolute folder", " destdir=\"/tmp/quil-child-absolute\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageFolder f;
        ASSERT_NO_FATAL_FAILURE(write_parent_and_children(f));
        std::filesystem::create_directories(f.root() / "elsewhere");
        // By its text "away/sub" stays inside the output folder; it leaves it only when the link
        // is followed, so a check of the path's spelling alone would let it through.
        std::filesystem::create_directory_symlink(
            f.root() / "elsewhere", f.root() / "out" / "away");
        Publisher p;
        EXPECT_FALSE(test::build(p, f.write_package(children_package(c.destdir)), f.output()));
        // The folder has an error code of its own, different from PUB_ERR_CHILD_BOOK, which the
        // tests above expect for a child that cannot be copied or rewritten.
        EXPECT_EQ(p.status().error(), PUB_ERR_ITEM_FOLDER);
        EXPECT_TRUE(test::has_notice(p, PUB_ERR_ITEM_FOLDER));
        // An empty folder shows that not even "sub" was created through the link, so the refusal
        // has to come before any folder is made.
        EXPECT_TRUE(std::filesystem::is_empty(f.root() / "elsewhere"));
        EXPECT_FALSE(std::filesystem::exists(f.root() / "up"));
        // This path lies outside the test's own folder, so one left over from elsewhere would make
        // the check fail as well.
        EXPECT_FALSE(std::filesystem::exists("/tmp/quil-child-absolute"));
        EXPECT_FALSE(std::filesystem::exists(f.output()));
    }
}

} // namespace
} // namespace quil
