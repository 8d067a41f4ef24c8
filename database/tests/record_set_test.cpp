// Record sets and the script face of the object database: scripts that open
// tables, move, find, read and write fields and change the schema, and the
// EntryList face that word lists page through.
#include "database/record_set.h"
#include "database/tests/ebase_test_util.h"
#include "testsupport/script/script_harness.h"

#include <gtest/gtest.h>

#include <set>

namespace quil {
namespace {

using test::w;

// A script context with a database bound to the global name "db".
struct DatabaseScript : test::ScriptBox {
    // The test's own reference. The heap object made in the constructor holds a second one, and
    // each open record set adds another.
    Ref<ObjectDatabase> db = make_counted<ObjectDatabase>();

    DatabaseScript()
    {
        ScriptObject* g = heap.object_at(global).object;
        MemberRef r;
        ScriptStatus st;
        // The member has to be resolved into r before a value can be stored through it.
        g->resolve_member(st, MemberName::from_text(ScriptText(u"db")), r, true);
        ScriptValue v = SCRIPT_NONE;
        heap.new_object(db.get(), v);
        g->set_value(st, r, heap, v);
        // The global keeps the object from here on, so the local hold on it is given up.
        heap.release(v);
    }
    ~DatabaseScript()
    {
        // The heap lets go first (bind 1), then the test's own reference.
        scope.release_all();
        heap.release(global);
        // Clearing the handle keeps the released global from being used again.
        global = SCRIPT_NONE;
        db.reset();
    }
    // A table "words" with word (pooled), note (text), hits (uint), level
    // (ubyte) and one row per word.
    DbTable* words(std::initializer_list<const char*> list)
    {
        DbTable* t = db->table(db->create_table(w("words")));
        t->add_column(w("word"), TYPE_POOLED_STRING);
        t->add_column(w("note"), TYPE_STRING);
        t->add_column(w("hits"), TYPE_UINT);
        t->add_column(w("level"), TYPE_UBYTE);
        uint32_t n = 0;
        for (const char* s : list) {
            int32_t r = t->add_row();
            t->set_text(r, 0, w(s));
            // Hits count up from 1, so they tell apart rows with the same word: for "x", "y", "x"
            // they are 1, 2 and 3. Note and level are left unset, which the tests on null fields
            // depend on.
            t->set_int(r, 2, ++n);
        }
        return t;
    }
};

// A missing table gives null and not a script error. An empty table opens with EOF true and BOF
// false, while a filled one opens on its first row, so rs.word can be read without MoveFirst.
TEST(RecordSetScript, OpenTableAndBofEof)
{
    DatabaseScript s;
    s.db->create_table(w("empty"));
    s.words({"alpha", "beta"});
    ASSERT_EQ(s.run("var none = db.OpenTable('missing');"
                    "var e = db.OpenTable('empty'); var e_eof = e.EOF; var e_bof = e.BOF;"
                    "var rs = db.OpenTable('words'); var first = rs.word;"
                    "var text = '' + rs; var dbtext = '' + db;"),
        0);
    EXPECT_EQ(s.get("none"), "null");
    EXPECT_EQ(s.get("e_eof"), "b:true");
    EXPECT_EQ(s.get("e_bof"), "b:false");
    EXPECT_EQ(s.get("first"), "'alpha'");
    EXPECT_EQ(s.get("text"), "'[Object RecordSet]'");
    EXPECT_EQ(s.get("dbtext"), "'[Object Database]'");
}

TEST(RecordSetScript, Navigation)
{
    DatabaseScript s;
    DbTable* t = s.words({"a", "b", "c", "d"});
    // Rows 0, 1 and 3 stay live. From -1 the script steps to 0 ('a'), then 1, then 3 ('d').
    // MoveNext past the end can be repeated without going further, so a single MovePrevious
    // returns to 'd' after two such calls.
    t->delete_row(2);
    ASSERT_EQ(s.run("var rs = db.OpenTable('words');"
                    "rs.MovePrevious(); var bof1 = rs.BOF; var eof1 = rs.EOF;"
                    "rs.MoveNext(); var w1 = rs.word;"
                    "rs.MoveNext(); rs.MoveNext(); var w3 = rs.word;"
                    "rs.MoveNext(); var eof2 = rs.EOF; var bof2 = rs.BOF;"
                    "rs.MoveNext(); var eof3 = rs.EOF;"
                    "rs.MovePrevious(); var last = rs.word;"
                    "rs.MoveFirst(); var f = rs.word; rs.MoveLast(); var l = rs.word;"),
        0);
    EXPECT_EQ(s.get("bof1"), "b:true");
    EXPECT_EQ(s.get("eof1"), "b:true"); // -1 read unsigned is past every row
    EXPECT_EQ(s.get("w1"), "'a'");
    EXPECT_EQ(s.get("w3"), "'d'"); // the deleted row is skipped
    EXPECT_EQ(s.get("eof2"), "b:true");
    EXPECT_EQ(s.get("bof2"), "b:false");
    EXPECT_EQ(s.get("eof3"), "b:true");
    EXPECT_EQ(s.get("last"), "'d'");
    EXPECT_EQ(s.get("f"), "'a'");
    EXPECT_EQ(s.get("l"), "'d'");
}

TEST(RecordSetScript, DeleteAddNewAndFields)
{
    DatabaseScript s;
    s.words({"a", "b"});
    // Deleting the last row leaves the record set at EOF. AddNew then makes a row and moves onto
    // it, so the assignments that follow write to the new row.
    ASSERT_EQ(s.run("var rs = db.OpenTable('words'); rs.MoveLast(); rs.Delete(); var eof = rs.EOF;"
                    "rs.AddNew(); rs.word = 'new'; rs.hits = 300; rs.level = 300; rs.note = 12;"
                    "var nw = rs.word; var nh = rs.hits; var nl = rs.level; var nn = rs.note;"
                    "rs.MoveFirst(); var null_note = rs.note;"),
        0);
    EXPECT_EQ(s.get("eof"), "b:true");
    EXPECT_EQ(s.get("nw"), "'new'");
    EXPECT_EQ(s.get("nh"), "i:300");
    // Level is an unsigned byte, so 300 is stored as 300 - 256 = 44, while the uint column hits
    // keeps 300.
    EXPECT_EQ(s.get("nl"), "i:44");
    // A number assigned to a text column is stored as its text.
    EXPECT_EQ(s.get("nn"), "'12'");
    // The first row's note was never set, and an unset field reads as null, not as an empty
    // string.
    EXPECT_EQ(s.get("null_note"), "null");
    DbTable* t = s.db->table(0);
    EXPECT_EQ(t->live_row_count(), 2u);
    // The new row is at index 2: the deleted row 1 keeps its place and is not used again.
    EXPECT_EQ(test::narrow(t->get_text(2, 0)), "new");

    // Programs that must stop with a script status, unlike the schema errors, which come back as
    // texts. With no current row, Delete, writing a field and reading one each give a different
    // status. Assigning to a method gives SS_NO_MEMORY. A wrong argument count is reported even
    // though a record set is open on "words", so it is found before the table lock is.
    struct Case {
        const char* program;
        int status;
    } cases[] = {
        {"var r = db.OpenTable('words'); r.MovePrevious(); r.Delete();", SS_UNHANDLED},
        {"var r = db.OpenTable('words'); r.MoveLast(); r.MoveNext(); r.word = 'x';", SS_CANNOT_SET},
        {"var r = db.OpenTable('words'); r.MoveLast(); r.MoveNext(); var x = '' + r.word;",
            SS_CANNOT_GET},
        {"var r = db.OpenTable('words'); var x = r.nothing;", SS_MEMBER_UNKNOWN},
        {"var r = db.OpenTable('words'); r.MoveNext = 1;", SS_NO_MEMORY},
        {"var x = db.CloseTable;", SS_MEMBER_UNKNOWN},
        {"var x = db.OpenTable();", SS_BAD_PARAM_COUNT},
        {"var x = db.AddField('words', 'x');", SS_BAD_PARAM_COUNT},
        {"var x = db.RemoveField('words');", SS_BAD_PARAM_COUNT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.run(c.program), c.status) << c.program;
}

TEST(RecordSetScript, FindFirstAndFindNext)
{
    DatabaseScript s;
    DbTable* t = s.words({"x", "y", "x", "z", "x"});
    // The live rows are now x (hits 1), y (2), z (4) and x (5), so the second match must come from
    // hits 5 and not 3.
    t->delete_row(2);
    // FindNext without an earlier search goes to EOF. An unknown column returns an error text and
    // leaves the position on 'y'. FindFirst searches from the top wherever the record set stands,
    // so from 'y' it still finds hits 1. A numeric column can be searched with a number.
    ASSERT_EQ(s.run("var rs = db.OpenTable('words'); rs.FindNext(); var no_search = rs.EOF;"
                    "rs.MoveFirst(); rs.MoveNext(); var bad = rs.FindFirst('nope', 'x'); var stay "
                    "= rs.word;"
                    "var ok = rs.FindFirst('word', 'x'); var h1 = rs.hits;"
                    "rs.FindNext(); var h2 = rs.hits; rs.FindNext(); var end = rs.EOF;"
                    "rs.FindFirst('hits', 4); var by_number = rs.word;"
                    "rs.FindFirst('note', 'x'); var null_never = rs.EOF;"),
        0);
    EXPECT_EQ(s.get("no_search"), "b:true");
    EXPECT_EQ(s.get("bad"), "'Database ERROR 06: column not found'");
    EXPECT_EQ(s.get("stay"), "'y'");
    EXPECT_EQ(s.get("ok"), "''");
    EXPECT_EQ(s.get("h1"), "i:1");
    EXPECT_EQ(s.get("h2"), "i:5");
    EXPECT_EQ(s.get("end"), "b:true");
    EXPECT_EQ(s.get("by_number"), "'z'");
    // No row has a note, and a null field matches no search text, so the search runs to the end.
    EXPECT_EQ(s.get("null_never"), "b:true");
    EXPECT_EQ(s.run("var rs = db.OpenTable('words'); rs.FindFirst('word');"), SS_BAD_PARAM_COUNT);
}

// The schema methods return a text, empty on success and an error message otherwise, so the script
// itself still ends with status 0.
TEST(RecordSetScript, SchemaMethodsAndTheirErrors)
{
    DatabaseScript s;
    s.words({"a"});
    ASSERT_EQ(s.run("var c1 = db.CreateTable('more'); var c2 = db.CreateTable('more'); var c3 = "
                    "db.CreateTable('');"
                    "var a1 = db.AddField('more', 'n', 2); var a2 = db.AddField('more', 'n', 2);"
                    "var a3 = db.AddField('more', 'n', 0); var a4 = db.AddField('nope', 'n', 0);"
                    "var a5 = db.AddField('more', 'k', 3);"
                    "var r1 = db.RemoveField('more', 'zz'); var r2 = db.RemoveField('nope', 'n');"
                    "var r3 = db.RemoveField('more', 'n');"
                    "var d1 = db.DropTable('nope'); var d2 = db.DropTable('more');"
                    "var sv = db.Save();"),
        0);
    const std::string exists = "'Database ERROR 01: the table already exists or there is not "
                               "enough memory to create it.'";
    EXPECT_EQ(s.get("c1"), "''");
    EXPECT_EQ(s.get("c2"), exists);
    // An empty table name is refused with the same text as a name already in use.
    EXPECT_EQ(s.get("c3"), exists);
    EXPECT_EQ(s.get("a1"), "''");
    // Adding a column again with the same type, here 2, succeeds and changes nothing the script
    // can see. Only a different type, as in a3, is an error.
    EXPECT_EQ(s.get("a2"), "''");
    EXPECT_EQ(s.get("a3"),
        "'Database ERROR 07: cannot create column because it already exists with a different "
        "type'");
    EXPECT_EQ(s.get("a4"), "'Database ERROR 02: table not found'");
    EXPECT_EQ(s.get("a5"), "'Database ERROR 05: not enough memory for this operation.'");
    EXPECT_EQ(s.get("r1"), "'Database ERROR 06: column not found'");
    EXPECT_EQ(s.get("r2"), "'Database ERROR 02: table not found'");
    EXPECT_EQ(s.get("r3"), "''");
    EXPECT_EQ(s.get("d1"), "'Database ERROR 02: table not found'");
    EXPECT_EQ(s.get("d2"), "''");
    // This database was never given a path, and Save reports that as a failure.
    EXPECT_EQ(s.get("sv"), "'Database ERROR 04: could not save the database.'");
}

TEST(RecordSetScript, OpenRecordSetLocksItsTable)
{
    DatabaseScript s;
    s.words({"a"});
    // Each of the three calls meets the lock first: removing the unknown column 'zz' gives the
    // lock error and not "column not found".
    ASSERT_EQ(
        s.run("var rs = db.OpenTable('words');"
              "var add = db.AddField('words', 'word', 6); var rem = db.RemoveField('words', 'zz');"
              "var drop = db.DropTable('words');"),
        0);
    const std::string locked = "'Database ERROR 03: the table is locked. Discard existing RecorSet "
                               "objects and try again.'";
    EXPECT_EQ(s.get("add"), locked); // before any column check
    EXPECT_EQ(s.get("rem"), locked);
    EXPECT_EQ(s.get("drop"), locked);
    EXPECT_EQ(s.db->references(), 3); // test, heap, record set
    // Overwriting rs drops the last reference to the record set. That ends the lock and gives back
    // its reference to the database, so DropTable works at once and the count falls from 3 to 2.
    ASSERT_EQ(s.run("rs = 0; var again = db.DropTable('words');"), 0);
    EXPECT_EQ(s.get("again"), "''");
    EXPECT_EQ(s.db->references(), 2);
}

TEST(RecordSetScript, SaveThroughTheScript)
{
    DatabaseScript s;
    s.words({"kept"});
    std::string path = test::temp_folder("script") + "/Words.ebase";
    std::u16string p = test::u16(path);
    // The path has to be set before the script calls Save, which takes no file name.
    s.db->set_path(p.c_str());
    // The record set is still open during the save: its lock holds off schema changes but neither
    // field writes nor saving.
    ASSERT_EQ(s.run("var rs = db.OpenTable('words'); rs.note = 'n'; var sv = db.Save();"), 0);
    EXPECT_EQ(s.get("sv"), "''");
    Ref<ObjectDatabase> back = ObjectDatabase::open_path(p.c_str());
    ASSERT_NE(back, nullptr);
    // The value is read from a second database loaded from the file, so it shows what was written
    // and not what the first one holds in memory.
    EXPECT_EQ(test::narrow(back->table(0)->get_text(0, 1)), "n");
    back.reset();
}

TEST(RecordSetScript, MoveRandomLandsOnLiveRows)
{
    DatabaseScript s;
    DbTable* t = s.words({"a", "b", "c", "d", "e"});
    t->delete_row(1);
    t->delete_row(4);
    Ref<RecordSet> rs = make_counted<RecordSet>(*s.db, 0);
    // A fixed seed makes the sequence the same on each run.
    rs->seed_random(7);
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        rs->move_random();
        ASSERT_TRUE(t->is_live_row(rs->current_row())) << rs->current_row();
        seen.insert(rs->current_row());
    }
    // Comparing whole sets shows two things: the deleted rows 1 and 4 were never chosen, and each
    // live row came up at least once in the 200 moves.
    EXPECT_EQ(seen, (std::set<int32_t> {0, 2, 3}));
    rs.reset();
    ObjectDatabase empty;
    empty.create_table(w("e"));
    Ref<RecordSet> none = make_counted<RecordSet>(empty, 0);
    none->move_random();
    // With no live row to choose, move_random returns and leaves the current row at -2 instead of
    // searching on.
    EXPECT_EQ(none->current_row(), -2);
    // The record set refers to a database on the stack, so it is let go before that database is
    // destroyed.
    none.reset();
}

// ---------------------------------------------------------------- entry list

TEST(RecordSetEntries, PositionsOrdinalsAndCounts)
{
    ObjectDatabase db;
    DbTable* t = db.table(db.create_table(w("t")));
    t->add_column(w("k"), TYPE_STRING);
    for (int i = 0; i < 4; ++i)
        t->add_row();
    // Rows 1, 2 and 3 stay live, so row numbers and places in the list differ from here on.
    t->delete_row(0);
    Ref<RecordSet> rs = make_counted<RecordSet>(db, 0);
    EntryList& list = *rs;
    // Row -1 stands before the first row, so next() from here gives the first live row, which is
    // 1.
    EntryPosition start = EntryPosition::at_row(-1);
    EntryPosition p = list.next(start);
    EXPECT_EQ(p.row, 1u);
    EXPECT_FALSE(p.at_start);
    EXPECT_EQ(list.ordinal(p), 1);
    // The index counts live rows from 0: row 1 has index 0 because the deleted row before it is
    // not counted.
    EXPECT_EQ(list.index(p), 0);
    p = list.next(list.next(p));
    EXPECT_EQ(p.row, 3u);
    EntryPosition end = list.next(p);
    EXPECT_TRUE(end.at_end);
    // The end position carries the number of all rows, 4, deleted ones included. Stepping back
    // from it gives the last live row, 3.
    EXPECT_EQ(end.row, 4u);
    EXPECT_EQ(list.ordinal(end), -2);
    EXPECT_EQ(list.index(end), -1);
    EXPECT_EQ(list.previous(end).row, 3u);
    EntryPosition before = list.previous(list.next(start));
    EXPECT_TRUE(before.at_start);
    // The two ends have different ordinals, -1 before the first row and -2 past the last, while
    // index() gives -1 at the end.
    EXPECT_EQ(list.ordinal(before), -1);
    // Both flags: each direction keeps its own.
    EntryPosition both = EntryPosition::at_row(-1);
    both.at_end = 1;
    EXPECT_FALSE(list.next(both).at_start);
    EXPECT_TRUE(list.next(both).at_end);
    EXPECT_FALSE(list.previous(both).at_end);
    EXPECT_EQ(list.count(), 3);
    // Of the live rows 1, 2 and 3, the argument 2 gives row 2. An argument outside the list gives
    // one of its ends: 9 the end, -1 the start.
    EXPECT_EQ(list.position_at(2).row, 2u);
    EXPECT_TRUE(list.position_at(9).at_end);
    EXPECT_TRUE(list.position_at(-1).at_start);
    ScriptHeap heap;
    ScriptValue v = 0;
    EXPECT_EQ(list.entry_object(p, heap, v), SS_NOT_IMPLEMENTED);
    // The refused call still leaves v as a defined value, none.
    EXPECT_EQ(v, SCRIPT_NONE);
    rs.reset();
}

TEST(RecordSetEntries, TextsIconsAndTables)
{
    ObjectDatabase db;
    DbTable* t = db.table(db.create_table(w("vocabulary")));
    // The number column comes first so that "orth" is not column 0: the record set has to find its
    // text, icon and id columns by name, not by place.
    t->add_column(w("n"), TYPE_UINT);
    t->add_column(w("orth"), TYPE_POOLED_STRING);
    t->add_column(w("formatted"), TYPE_STRING);
    t->add_column(w("icon"), TYPE_UBYTE);
    t->add_column(w("shortid"), TYPE_STRING);
    for (int i = 0; i < 6; ++i)
        t->add_row();
    t->set_text(0, 1, w("word"));
    t->set_text(0, 2, w("word, n."));
    t->set_text(1, 1, w("only orth"));
    t->set_text(0, 4, w("W1"));
    const int icons[] = {0, 1, 2, 3, 7};
    for (int i = 0; i < 5; ++i)
        t->set_int(i, 3, uint32_t(icons[i]));
    Ref<RecordSet> rs = make_counted<RecordSet>(db, 0);
    SharedWString text;
    rs->key_text(EntryPosition::at_row(0), text);
    EXPECT_EQ(test::narrow(text), "word");
    // The display text comes from "formatted" when the row has one and falls back to "orth" when
    // it does not. Row 2 has neither and gives an empty text.
    rs->display_text(EntryPosition::at_row(0), text);
    EXPECT_EQ(test::narrow(text), "word, n.");
    rs->display_text(EntryPosition::at_row(1), text);
    EXPECT_EQ(test::narrow(text), "only orth");
    rs->display_text(EntryPosition::at_row(2), text);
    EXPECT_TRUE(text.is_empty());
    rs->key_text(EntryPosition::at_row(2), text);
    EXPECT_TRUE(text.is_empty());
    rs->short_id(EntryPosition::at_row(0), text);
    EXPECT_EQ(test::narrow(text), "W1");
    // The variable still holds "W1" from the call before, so this shows that a position without a
    // row clears the text and does not leave it as it was.
    rs->key_text(EntryPosition::at_row(-2), text);
    EXPECT_TRUE(text.is_empty());
    // Stored icons 0, 1, 2 and 3 turn into 403, 404, 410 and 409. Another value, here 7, passes
    // through unchanged. Row 5 has no icon set and gives -1, as does a position before the first
    // row.
    const int want_icons[] = {403, 404, 410, 409, 7, -1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rs->icon(EntryPosition::at_row(i)), want_icons[i]) << i;
    EXPECT_EQ(rs->icon(EntryPosition::at_row(-1)), -1);
    EntryExtra extra;
    // This value is put in beforehand to show that entry_extra sets byte 3 and leaves byte 0
    // alone.
    extra.bytes[0] = 9;
    rs->entry_extra(EntryPosition::at_row(0), extra);
    EXPECT_EQ(extra.bytes[3], 1);
    EXPECT_EQ(extra.bytes[0], 9);

    EXPECT_TRUE(rs->table_name(false, text));
    EXPECT_EQ(test::narrow(text), "vocabulary");
    EXPECT_FALSE(rs->table_name(true, text)); // one table only
    db.create_table(w("second"));
    // The same call succeeds once a second table exists, even though the record set was opened
    // before that table was made.
    EXPECT_TRUE(rs->table_name(true, text));
    EXPECT_EQ(test::narrow(text), "second");
    // The title is stored in the database, not in the record set, so it is read back from db.
    rs->set_title(w("My list"));
    EXPECT_EQ(test::narrow(db.title_text()), "My list");
    rs.reset();
}

} // namespace
} // namespace quil
