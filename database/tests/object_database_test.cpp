// The object database: tables, cells and the string pool in memory, the
// .ebase stream on save and load, the load codes of damaged files, and the
// names a database takes from links.
#include "database/tests/ebase_test_util.h"
#include "platform/sys/save_file.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using test::load_image;
using test::StreamBytes;
using test::w;

std::u16string path16(const std::string& p)
{
    return test::u16(p);
}

// Saves the database at path and gives record 0 of the written file.
std::vector<uint8_t> save_and_read(ObjectDatabase& db, const std::string& path)
{
    // The return value of save is true on failure, so EXPECT_FALSE here means that the file was
    // written.
    std::u16string p = path16(path);
    EXPECT_TRUE(db.set_path(p.c_str()));
    EXPECT_FALSE(db.save());
    return test::file_record(test::read_file(path), 0);
}

Ref<ObjectDatabase> reopen(const std::string& path, int32_t* code = nullptr)
{
    // The result is null when the load fails, and the code then tells why. Callers that need only
    // the database leave the code out.
    std::u16string p = path16(path);
    return ObjectDatabase::open_path(p.c_str(), code);
}

TEST(ObjectDatabaseFile, EmptyDatabaseIsFifteenBytes)
{
    std::string path = test::temp_folder("empty") + "/empty.ebase";
    ObjectDatabase db;
    std::vector<uint8_t> record = save_and_read(db, path);
    // The header is "DUMP", the stream offset 12 and the version 1. Then come three zeros, for the
    // length of the name, the tables and the pooled strings. The last byte of a stream number has
    // its high bit set, so a zero is the single byte 0x80.
    std::vector<uint8_t> want = {'D', 'U', 'M', 'P', 0, 0, 0, 12, 0, 0, 0, 1, 0x80, 0x80, 0x80};
    EXPECT_EQ(record, want);
    // Starts at a value that is not the code for success, so the zero below must come from the
    // load.
    int32_t code = -1;
    Ref<ObjectDatabase> back = reopen(path, &code);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(back->table_count(), 0u);
    EXPECT_TRUE(back->name().is_empty());
    back.reset();
}

TEST(ObjectDatabaseFile, DeletedRowsAndUnreferencedStringsAreNotWritten)
{
    std::string path = test::temp_folder("round") + "/words.ebase";
    ObjectDatabase db;
    db.set_name(w("Words"));
    int32_t t = db.create_table(w("list"));
    // The three columns cover a text kept in the shared pool, a text kept in the cell and a
    // number, which are written in different ways.
    DbTable* table = db.table(t);
    int32_t word = table->add_column(w("word"), TYPE_POOLED_STRING);
    int32_t note = table->add_column(w("note"), TYPE_STRING);
    int32_t hits = table->add_column(w("hits"), TYPE_UINT);
    const char* words[] = {"apple", "banana", "cherry", "damson"};
    for (int i = 0; i < 4; ++i) {
        int32_t r = table->add_row();
        ASSERT_EQ(r, i);
        ASSERT_FALSE(table->set_text(r, word, w(words[i])));
        ASSERT_FALSE(table->set_text(r, note, w(std::string("n") + char('0' + i))));
        ASSERT_FALSE(table->set_int(r, hits, 100u + uint32_t(i)));
    }
    // "banana" loses its only cell; "cherry" is replaced by "apple".
    table->delete_row(1);
    // Deleting row 1 did not move the rows behind it, so "cherry" is still in row 2.
    table->set_text(2, word, w("apple"));
    // The pool keeps the two strings that no cell uses any more. They count towards count() but
    // not towards live_count(), and only the save leaves them out.
    EXPECT_EQ(db.pool().count(), 4u);
    EXPECT_EQ(db.pool().live_count(), 2u); // apple, damson

    std::vector<uint8_t> record = save_and_read(db, path);
    StreamBytes want;
    // The order is database name, table count, then for the table its name, column count, row
    // count and the columns. The row count is 3, without the deleted row.
    want.text("Words").number(1).text("list").number(3).number(3);
    want.text("word")
        .number(TYPE_POOLED_STRING)
        .text("note")
        .number(TYPE_STRING)
        .text("hits")
        .number(TYPE_UINT);
    // The strings in use are numbered afresh for the file: "damson", the fourth string added to
    // the pool, becomes id 1.
    want.number(2).text("apple").text("damson");
    // A row starts with its null bits, here 0 because no cell is null. The pooled cell follows as
    // a string id, the plain text with its characters and the number as it is.
    want.number(0).number(0).text("n0").number(100);
    want.number(0).number(0).text("n2").number(102);
    want.number(0).number(1).text("n3").number(103);
    EXPECT_EQ(record, want.record());

    Ref<ObjectDatabase> back = reopen(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(test::narrow(back->name()), "Words");
    DbTable* t2 = back->table(back->find_table(w("list")));
    ASSERT_NE(t2, nullptr);
    // Rows are numbered without gaps after a load, so the old rows 2 and 3 are now 1 and 2.
    ASSERT_EQ(t2->row_count(), 3u);
    const char* want_words[] = {"apple", "apple", "damson"};
    const char* want_notes[] = {"n0", "n2", "n3"};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(test::narrow(t2->get_text(r, 0)), want_words[r]);
        EXPECT_EQ(test::narrow(t2->get_text(r, 1)), want_notes[r]);
    }
    EXPECT_EQ(t2->get_int(2, 2), 103u);
    EXPECT_EQ(back->pool().count(), 2u);
    // "apple" is used by rows 0 and 1, and the load has to count both references.
    EXPECT_EQ(back->pool().references(0), 2);
    back.reset();
}

// The file keeps null bits for the first 8 columns; column 7 must keep its
// null state through a round trip, and column 8 is always written.
TEST(ObjectDatabaseFile, NullStateOfTheEighthColumnSurvives)
{
    std::string path = test::temp_folder("nulls") + "/nulls.ebase";
    ObjectDatabase db;
    DbTable* table = db.table(db.create_table(w("wide")));
    // Text in the even columns and numbers in the odd ones, so that column 7 is a number and the
    // two columns without a null bit have one type each.
    for (int c = 0; c < 10; ++c)
        ASSERT_EQ(
            table->add_column(w("c" + std::to_string(c)), c % 2 ? TYPE_UINT : TYPE_STRING), c);
    int32_t r0 = table->add_row();
    int32_t r1 = table->add_row();
    for (int c = 0; c < 10; ++c) {
        if (c == 7)
            continue; // row 0: column 7 stays null
        if (c % 2)
            table->set_int(r0, c, 7u + uint32_t(c));
        else
            table->set_text(r0, c, w("v" + std::to_string(c)));
    }
    // Row 1 is the reverse of row 0: of the columns that have a null bit, only 7 is set.
    table->set_int(r1, 7, 77);
    EXPECT_TRUE(table->is_null(r0, 7));
    EXPECT_FALSE(table->is_null(r1, 7));
    EXPECT_FALSE(table->is_null(r1, 9)); // no bit: always a value
    // Bit n stands for column n. Row 0 lacks only column 7, which is 0x80, and row 1 lacks columns
    // 0 to 6, which is 0x7F. Columns 8 and 9 do not show up in the bits.
    EXPECT_EQ(table->null_bits(r0), 0x80u);
    EXPECT_EQ(table->null_bits(r1), 0x7Fu);

    save_and_read(db, path);
    Ref<ObjectDatabase> back = reopen(path);
    ASSERT_NE(back, nullptr);
    DbTable* t = back->table(0);
    EXPECT_TRUE(t->is_null(0, 7));
    EXPECT_FALSE(t->is_null(1, 7));
    EXPECT_EQ(t->get_int(1, 7), 77u);
    EXPECT_TRUE(t->is_null(1, 0));
    EXPECT_EQ(test::narrow(t->get_text(0, 8)), "v8");
    // Column 9 got 7 + 9 in row 0. A wrong offset caused by the null cell at column 7 would show
    // in the columns after it.
    EXPECT_EQ(t->get_int(0, 9), 16u);
    // Never set in row 1, written as a value all the same.
    EXPECT_FALSE(t->is_null(1, 8));
    EXPECT_EQ(t->get_text(1, 8).length(), 0u);
    back.reset();
}

TEST(ObjectDatabaseFile, PooledColumnPastTheNullBitsSavesAsEmptyText)
{
    std::string path = test::temp_folder("pooled9") + "/p.ebase";
    ObjectDatabase db;
    DbTable* table = db.table(db.create_table(w("t")));
    // Nine pooled columns, so the last one, column 8, has no null bit in the file.
    for (int c = 0; c < 9; ++c)
        table->add_column(w("c" + std::to_string(c)), TYPE_POOLED_STRING);
    table->add_row();
    // Only column 0 is set. Columns 1 to 7 can be marked null, but column 8 must be written as
    // some string although its cell has none.
    table->set_text(0, 0, w("x"));
    save_and_read(db, path);
    Ref<ObjectDatabase> back = reopen(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(test::narrow(back->table(0)->get_text(0, 0)), "x");
    // The null state is lost on purpose: the cell comes back as a present text of length zero,
    // while get_text still gives "x" for column 0.
    EXPECT_FALSE(back->table(0)->is_null(0, 8));
    EXPECT_EQ(back->table(0)->get_text(0, 8).length(), 0u);
    back.reset();
}

TEST(ObjectDatabaseFile, EmptyTextIsNotNullAndTablesKeepTheirOwnColumns)
{
    std::string path = test::temp_folder("two") + "/two.ebase";
    ObjectDatabase db;
    DbTable* a = db.table(db.create_table(w("a")));
    DbTable* b = db.table(db.create_table(w("b")));
    a->add_column(w("x"), TYPE_STRING);
    b->add_column(w("p"), TYPE_UBYTE);
    b->add_column(w("q"), TYPE_STRING);
    b->add_column(w("r"), TYPE_POOLED_STRING);
    a->add_row();
    a->add_row();
    // Setting an empty text makes the cell present. Row 1 is left unset and must stay null, so the
    // file has to tell the two apart.
    a->set_text(0, 0, SharedWString()); // present, empty
    b->add_row();
    // A byte column keeps the low eight bits: 300 - 256 = 44 is read back.
    b->set_int(0, 0, 300);
    // The last character lies outside the 16-bit range and is a surrogate pair in memory, so the
    // round trip must join both halves and split them again.
    b->set_text(0, 2, test::w16(u"\u00e9t\u00e9 \U0001F600"));
    save_and_read(db, path);
    Ref<ObjectDatabase> back = reopen(path);
    ASSERT_NE(back, nullptr);
    DbTable* a2 = back->table(0);
    DbTable* b2 = back->table(1);
    EXPECT_FALSE(a2->is_null(0, 0));
    EXPECT_TRUE(a2->is_null(1, 0));
    // The column counts are checked for both tables, because columns of one table that were read
    // into the other would shift its rows as well.
    EXPECT_EQ(a2->column_count(), 1);
    EXPECT_EQ(b2->column_count(), 3);
    EXPECT_EQ(b2->get_int(0, 0), 44u);
    EXPECT_TRUE(b2->is_null(0, 1));
    EXPECT_EQ(test::str(b2->get_text(0, 2)), u"\u00e9t\u00e9 \U0001F600");
    back.reset();
}

TEST(ObjectDatabaseFile, MissingFileAndBadFolder)
{
    std::string folder = test::temp_folder("missing");
    // Zero is the code for a good load, so the failed open must overwrite it.
    int32_t code = 0;
    EXPECT_EQ(reopen(folder + "/none.ebase", &code), nullptr);
    EXPECT_EQ(code, EBASE_CANNOT_OPEN);
    ObjectDatabase db;
    // Without a path there is nowhere to write, and save reports the failure with true.
    EXPECT_TRUE(db.save()); // no path
    std::u16string bad = path16(folder + "/no/such/folder/x.ebase");
    db.set_path(bad.c_str());
    // The folder of the path does not exist. The save does not make it and fails.
    EXPECT_TRUE(db.save());
}

// A save that fails part-way leaves the file on disk as it was.
TEST(ObjectDatabaseFile, FailedSaveKeepsTheOldFile)
{
    std::string path = test::temp_folder("failed") + "/keep.ebase";
    ObjectDatabase db;
    DbTable* t = db.table(db.create_table(w("t")));
    t->add_column(w("s"), TYPE_STRING);
    t->add_row();
    t->set_text(0, 0, w("good"));
    // The first save works and gives the file whose bytes the failed save must not change.
    save_and_read(db, path);
    std::vector<uint8_t> before = test::read_file(path);
    ASSERT_FALSE(before.empty());
    // Half a surrogate pair at the end cannot become UTF-8: the write fails.
    t->set_text(0, 0, test::w16(u"bad\xD800"));
    EXPECT_TRUE(db.save()); // true: the save failed
    // The whole file is compared, so even a header that was rewritten before the failure would be
    // noticed.
    EXPECT_EQ(test::read_file(path), before);
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // The failed save must also clean up after itself: no temporary file may stay beside the
    // target.
    EXPECT_TRUE(platform::save_temporaries(folder).empty());
}

// A file at the path that is no Palm database is never written over.
TEST(ObjectDatabaseFile, SaveNeverOverwritesADamagedFile)
{
    std::string path = test::temp_folder("junk") + "/junk.ebase";
    std::vector<uint8_t> junk(90, 0xEE);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(junk.data()), std::streamsize(junk.size()));
    }
    int32_t code = 0;
    EXPECT_EQ(reopen(path, &code), nullptr);
    // A file that is no Palm database gives the same code as a missing one, so a caller cannot
    // tell them apart by the code.
    EXPECT_EQ(code, EBASE_CANNOT_OPEN);
    // A new database that has loaded nothing is pointed at the junk file. The refusal therefore
    // depends on what is on disk and not on an earlier failed load.
    ObjectDatabase db;
    std::u16string p = path16(path);
    db.set_path(p.c_str());
    EXPECT_TRUE(db.save());
    EXPECT_EQ(test::read_file(path), junk);
}

TEST(ObjectDatabaseFile, LoadCodesOfDamagedRecords)
{
    StreamBytes good;
    // One table with two columns and one row, one pooled string, and a row with no null cells,
    // string id 0 and the number 5.
    good.text("n").number(1).text("t").number(2).number(1);
    good.text("a").number(TYPE_POOLED_STRING).text("b").number(TYPE_UINT);
    good.number(1).text("s");
    good.number(0).number(0).number(5);
    // The undamaged record must load first. Otherwise the cases made from it below could fail for
    // a reason of their own.
    ASSERT_EQ(load_image(good.record()), EBASE_LOADED);

    // The record is taken by value, so the good one stays unchanged for the next cases.
    auto replace_first = [](std::vector<uint8_t> r, uint8_t b) {
        r[0] = b;
        return r;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> record;
        int32_t code;
    };
    // A complete header with offset 12 and version 1, but not one byte of stream behind it. This
    // counts as no record and not as damage.
    std::vector<uint8_t> twelve = {'D', 'U', 'M', 'P', 0, 0, 0, 12, 0, 0, 0, 1};
    std::vector<uint8_t> offset_past = good.record();
    // Byte 7 is the low byte of the stream offset, so the offset goes from 12 to 200, past the end
    // of this short record.
    offset_past[7] = 200;
    // Bytes that cannot be read give EBASE_DAMAGED; this includes counts larger than the rest of
    // the record could hold. A stream that reads well but describes a table or column that cannot
    // be made, such as a repeated name or type 3, gives EBASE_CANNOT_CREATE. With one pooled
    // string the only valid id is 0, so id 1 is damage, and so are null bits of 256, which do not
    // fit in eight bits.
    Case cases[] = {
        {"version 2", good.record(2), EBASE_NEWER_VERSION},
        {"12-byte record", twelve, EBASE_NO_RECORD},
        {"not DUMP", replace_first(good.record(), 'X'), EBASE_DAMAGED},
        {"stream offset past the end", offset_past, EBASE_DAMAGED},
        {"more tables than bytes", StreamBytes().text("").number(1000).record(), EBASE_DAMAGED},
        {"more columns than bytes",
            StreamBytes().text("").number(1).text("t").number(500000).number(0).record(),
            EBASE_DAMAGED},
        {"more rows than bytes",
            StreamBytes().text("").number(1).text("t").number(0).number(100000).record(),
            EBASE_DAMAGED},
        {"more strings than bytes", StreamBytes().text("").number(0).number(70000).record(),
            EBASE_DAMAGED},
        {"pooled id past the strings",
            StreamBytes()
                .text("")
                .number(1)
                .text("t")
                .number(1)
                .number(1)
                .text("a")
                .number(6)
                .number(1)
                .text("s")
                .number(0)
                .number(1)
                .record(),
            EBASE_DAMAGED},
        {"null bits above 255",
            StreamBytes()
                .text("")
                .number(1)
                .text("t")
                .number(1)
                .number(1)
                .text("a")
                .number(2)
                .number(0)
                .number(256)
                .number(1)
                .record(),
            EBASE_DAMAGED},
        {"number without its closing byte", StreamBytes().text("").raw({0x01, 0x02}).record(),
            EBASE_DAMAGED},
        {"text longer than the record", StreamBytes().number(40).raw({'a', 'b'}).record(),
            EBASE_DAMAGED},
        {"repeated table name",
            StreamBytes()
                .text("")
                .number(2)
                .text("t")
                .number(0)
                .number(0)
                .text("t")
                .number(0)
                .number(0)
                .number(0)
                .record(),
            EBASE_CANNOT_CREATE},
        {"empty table name",
            StreamBytes().text("").number(1).text("").number(0).number(0).number(0).record(),
            EBASE_CANNOT_CREATE},
        {"unknown column type",
            StreamBytes()
                .text("")
                .number(1)
                .text("t")
                .number(1)
                .number(0)
                .text("a")
                .number(3)
                .number(0)
                .record(),
            EBASE_CANNOT_CREATE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(load_image(c.record), c.code) << c.what;

    // Every cut of a good record: short ones have no stream, the rest are
    // cut short (never a crash, never a load).
    std::vector<uint8_t> full = good.record();
    // The full length is left out because it loads. Up to 12 bytes there is at most a header; from
    // 13 on the stream has begun and breaks off, even if only its last byte is missing.
    for (size_t n = 0; n < full.size(); ++n) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
        int32_t code = load_image(cut);
        EXPECT_EQ(code, n < 13 ? EBASE_NO_RECORD : EBASE_DAMAGED) << n;
    }

    // A database that already holds a table refuses a load.
    ObjectDatabase db;
    // One table without columns or rows is enough to refuse a load, although the record itself is
    // good.
    db.create_table(w("x"));
    std::unique_ptr<RecordDatabase> rdb = test::memory_database({good.record()});
    EXPECT_EQ(db.load(rdb.get()), EBASE_NO_RECORD);
    std::unique_ptr<RecordDatabase> none = test::memory_database({});
    ObjectDatabase empty;
    // A database file with no records at all gives the same code as a record without a stream.
    EXPECT_EQ(empty.load(none.get()), EBASE_NO_RECORD);
}

// A damaged file may repeat a pooled string; both file ids then name it.
TEST(ObjectDatabaseFile, RepeatedPoolStringsShareOnePoolString)
{
    StreamBytes s;
    s.text("").number(1).text("t").number(1).number(2).text("a").number(TYPE_POOLED_STRING);
    // The file ids are 0 and 1 for "x" and 2 for "y", while the pool holds only two strings. The
    // load must translate file ids into pool ids.
    s.number(3).text("x").text("x").text("y");
    // The two rows have null bits 0 and the ids 1 and 2. Used without translation, id 1 would give
    // "y" in the first row and id 2 would lie past the pool.
    s.number(0).number(1).number(0).number(2);
    Ref<ObjectDatabase> db;
    ASSERT_EQ(load_image(s.record(), &db), EBASE_LOADED);
    EXPECT_EQ(test::narrow(db->table(0)->get_text(0, 0)), "x");
    EXPECT_EQ(test::narrow(db->table(0)->get_text(1, 0)), "y");
    EXPECT_EQ(db->pool().count(), 2u);
    db.reset();
}

TEST(ObjectDatabaseTables, CreateFindAndDrop)
{
    ObjectDatabase db;
    // A new table gives its slot number, and -1 means refused: a name already in use or an empty
    // one. Case matters, so "words" is a table beside "Words".
    EXPECT_EQ(db.create_table(w("Words")), 0);
    EXPECT_EQ(db.create_table(w("Words")), -1);
    EXPECT_EQ(db.create_table(w("words")), 1);
    EXPECT_EQ(db.create_table(SharedWString()), -1);
    EXPECT_EQ(db.create_table(w("third")), 2);
    EXPECT_EQ(db.find_table(w("words")), 1);
    EXPECT_EQ(db.find_table(w("WORDS")), -1);
    db.table(0)->lock();
    // A locked table cannot be dropped. The true here is a failure, as with save.
    EXPECT_TRUE(db.drop_table(0));
    db.table(0)->unlock();
    EXPECT_FALSE(db.drop_table(1));
    // A dropped table in the middle leaves an empty slot, so the index of the table behind it
    // stays valid and next_table has to step over the gap.
    EXPECT_EQ(db.table(1), nullptr);
    EXPECT_EQ(db.next_table(0), 2);
    EXPECT_EQ(db.table_slots(), 3u);
    EXPECT_FALSE(db.drop_table(2)); // trailing null slots go
    // Dropping slot 2 also removes the empty slot 1 before it, so three slots become one.
    EXPECT_EQ(db.table_slots(), 1u);
    EXPECT_EQ(db.table_count(), 1u);
    EXPECT_TRUE(db.drop_table(5));
    // The new table takes index 1, which belonged to a dropped table. An index kept from before a
    // drop may therefore name another table later.
    EXPECT_EQ(db.create_table(w("again")), 1);
}

TEST(ObjectDatabaseTables, ColumnSlotsRowsAndOrdinals)
{
    ObjectDatabase db;
    DbTable* t = db.table(db.create_table(w("t")));
    // Type 3 is not a column type. The refused column takes no slot, and the next one still gets
    // 0.
    EXPECT_EQ(t->add_column(w("a"), 3), -1);
    EXPECT_EQ(t->add_column(w("a"), TYPE_STRING), 0);
    EXPECT_EQ(t->add_column(w("b"), TYPE_POOLED_STRING), 1);
    for (int i = 0; i < 4; ++i) {
        t->add_row();
        t->set_text(i, 0, w("r" + std::to_string(i)));
        t->set_text(i, 1, w("shared"));
    }
    // The four cells share one pool string, which counts a reference for each.
    EXPECT_EQ(db.pool().references(0), 4);
    t->delete_row(0);
    // Deleting a row gives back its pool reference at once, although the row keeps its number.
    EXPECT_EQ(db.pool().references(0), 3);
    // True means that there is no column of that name.
    EXPECT_TRUE(t->remove_column_by_name(w("zzz")));
    EXPECT_FALSE(t->remove_column_by_name(w("b")));
    // Removing the column releases the references of the three rows that are left.
    EXPECT_EQ(db.pool().references(0), 0);
    // A number column now sits where pooled string ids were. All its cells must start as null, or
    // an old id could be read as a number.
    EXPECT_EQ(t->add_column(w("c"), TYPE_UINT), 1); // the freed slot
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(t->is_null(r, 1)) << r;
    EXPECT_EQ(t->first_row(), 1);
    EXPECT_EQ(t->last_row(), 3);
    EXPECT_EQ(t->live_row_count(), 3u);
    // Ordinals count the live rows from 1. Row 0 is deleted, so rows 1 to 3 happen to have the
    // ordinals 1 to 3.
    EXPECT_EQ(t->row_at_ordinal(1), 1);
    EXPECT_EQ(t->row_at_ordinal(3), 3);
    // One past the last live row gives -2, while -1 is handed back as it is. The two values must
    // stay distinct.
    EXPECT_EQ(t->row_at_ordinal(4), -2);
    EXPECT_EQ(t->row_at_ordinal(-1), -1);
    EXPECT_EQ(t->row_ordinal(-2), -2);
    // For live rows the two conversions undo one another.
    for (int r = 1; r < 4; ++r)
        EXPECT_EQ(t->row_at_ordinal(t->row_ordinal(r)), r);
    // Row 0 is deleted, so nothing comes before row 1. The walk ends with -1 in both directions.
    EXPECT_EQ(t->previous_row(1), -1);
    EXPECT_EQ(t->next_row(3), -1);
}

// When memory runs out set_text reports it and the cell keeps its value.
TEST(ObjectDatabaseTables, SetTextKeepsTheOldValueWhenMemoryRunsOut)
{
    ObjectDatabase db;
    DbTable* t = db.table(db.create_table(w("t")));
    t->add_column(w("plain"), TYPE_STRING);
    t->add_column(w("pooled"), TYPE_POOLED_STRING);
    t->add_row();
    ASSERT_FALSE(t->set_text(0, 0, w("old plain")));
    ASSERT_FALSE(t->set_text(0, 1, w("old pooled")));
    // The long text is made before the limit is set, so that only the work inside set_text can run
    // out of memory.
    SharedWString big = w(std::string(600, 'x'));
    SharedWString::set_allocation_limit_for_testing(0);
    // The results are kept in variables and checked after the limit is lifted, because the checks
    // below make strings themselves and would fail under it.
    bool plain_failed = t->set_text(0, 0, big);
    bool pooled_failed = t->set_text(0, 1, big);
    SharedWString::set_allocation_limit_for_testing(-1);
    EXPECT_TRUE(plain_failed);
    EXPECT_TRUE(pooled_failed);
    EXPECT_EQ(test::narrow(t->get_text(0, 0)), "old plain");
    EXPECT_EQ(test::narrow(t->get_text(0, 1)), "old pooled");
    EXPECT_FALSE(t->is_null(0, 0));
    // One reference means that the cell still holds the old string, and that the failed call
    // neither released it nor took it twice. Looking the string up with intern adds no reference.
    EXPECT_EQ(db.pool().references(uint32_t(db.pool().intern(w("old pooled"), true))), 1);
}

TEST(ObjectDatabaseNames, LinkNames)
{
    // A true result means that no name could be made. Characters other than letters and digits
    // become underscores, a text with no letter or digit fails, and 40 letters are cut to 32: the
    // 26 small ones and A to F.
    struct Case {
        const char* in;
        bool fails;
        const char* out;
    } cases[] = {
        {"My Words!", false, "My_Words_"},
        {"!!! ??", true, ""},
        {"", true, ""},
        {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN", false, "abcdefghijklmnopqrstuvwxyzABCDEF"},
    };
    for (const Case& c : cases) {
        // The output starts with old text, so the failing cases show that it is emptied and not
        // left as it was.
        SharedWString out = w("left over");
        EXPECT_EQ(make_link_name(w(c.in), out), c.fails) << c.in;
        EXPECT_EQ(test::narrow(out), c.out) << c.in;
    }
    SharedWString out;
    EXPECT_FALSE(make_link_name(test::w16(u"caf\u00e9"), out));
    // One underscore stands for the one character and not for its two UTF-8 bytes.
    EXPECT_EQ(test::narrow(out), "caf_");
}

TEST(ObjectDatabaseNames, FileLinkGivesPathAndName)
{
    // The name is what follows the last slash or backslash, and only the exact ending ".ebase" is
    // taken off. "Words.EBASE" and "Words.txt" therefore keep theirs.
    struct Case {
        const char* link;
        const char* name;
    } cases[] = {
        {"/data/lists/Words.ebase", "Words"},
        {"C:\\lists\\Words.EBASE", "Words.EBASE"},
        {"Words.txt", "Words.txt"},
    };
    for (const Case& c : cases) {
        Ref<ObjectDatabase> db = make_counted<ObjectDatabase>();
        OebLink link;
        link.kind = 3;
        link.text = w(c.link);
        db->set_link(link);
        EXPECT_EQ(test::narrow(db->name()), c.name);
        ASSERT_NE(db->path(), nullptr);
        // The path is the whole link text; only the name is shortened.
        EXPECT_EQ(std::u16string(db->path()), test::u16(c.link));
        EXPECT_EQ(db->document_kind(), 1);
        db.reset();
    }
    // A named database keeps its name; a command link sets no path.
    ObjectDatabase named;
    // A name set beforehand wins: the link would otherwise have given "Other".
    named.set_name(w("Kept"));
    OebLink link;
    link.kind = 1;
    link.text = w("/x/Other.ebase");
    named.set_link(link);
    EXPECT_EQ(test::narrow(named.name()), "Kept");
    ObjectDatabase command;
    // The same text with kind 0 must not become a path, so the kind decides and not the look of
    // the text.
    link.kind = 0;
    command.set_link(link);
    EXPECT_EQ(command.path(), nullptr);
    SharedWString title;
    // Here true means that a title exists, unlike save and drop_table, where true is a failure.
    EXPECT_FALSE(command.title(title));
    command.set_title(w("Vocabulary"));
    EXPECT_TRUE(command.title(title));
    EXPECT_EQ(test::narrow(title), "Vocabulary");
}

TEST(ObjectDatabaseNames, HolderReferences)
{
    Ref<ObjectDatabase> maker = make_counted<ObjectDatabase>();
    // A plain pointer that holds no reference. It can be used only while one of the holders below
    // is alive.
    ObjectDatabase* db = maker.get();
    {
        // Making a holder from the plain pointer adds a reference to the count kept in the object,
        // so it joins the maker and gives 2.
        Ref<ObjectDatabase> a(db);
        EXPECT_EQ(db->references(), 2);
        // The holder is given the object it already has. The temporary adds one reference and one
        // is released, so the count is 2 again. Releasing the old one must not destroy the object
        // on the way.
        a = Ref<ObjectDatabase>(db);
        EXPECT_EQ(db->references(), 2);
        Ref<ObjectDatabase> b;
        // This holder was empty, so nothing is released and the count rises to 3.
        b = Ref<ObjectDatabase>(db);
        EXPECT_EQ(db->references(), 3);
        // The first owner may leave before the others. The object lives on with two holders, and
        // the plain pointer stays valid.
        maker.reset();
        EXPECT_EQ(db->references(), 2);
        b.reset();
        // The remaining reference belongs to the first holder of the block, which gives it up at
        // the closing brace.
        EXPECT_EQ(db->references(), 1);
    } // the last holder destroys it (ASan checks)
}

} // namespace
} // namespace quil
