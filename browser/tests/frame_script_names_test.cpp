// Page scripts of a book with indexes, through the browser frame's script
// face: a name the window lacks is defined by the script the book's index
// of named scripts gives it, location.hash moves to an anchor of the
// book's anchor index, and an index entry handed to add_entry_to_wordlist
// becomes the seven arguments of the word-list command; the entries a table
// query hands out stay readable after the frame leaves the book. The book
// is written by the test: text with two named scripts and an anchor, its
// headword index, anchor index and script index.
#include "bookfile/open_record_database.h"
#include "browser/tests/frame_session_fixture.h"
#include "browser/tests/script_frame_fixture.h"
#include "browser/view_commands.h"
#include "database/book_index_tables.h"
#include "testsupport/dictionary/index_book_fixture.h"
#include "testsupport/navigation_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace quil {
namespace frame_script_names {

using test::one;
using test::pair;
using test::wide;

// Record 0 fields: the default index, the naming table (the directory of
// the tables), the anchor index, the script index and the base record of
// the tables.
constexpr uint32_t FIELD_KIND0 = 40, FIELD_KIND7 = 48, FIELD_KIND4 = 68, FIELD_KIND5 = 72,
                   FIELD_BASE = 80;
constexpr uint32_t TAG_TEXT_POSITION = 1, TAG_SPAN = 2, TAG_SCRIPT_RANGE = 8, TAG_GLOSS = 9;

const char GREETING[] = "var greeting = 'hello from the book';";
// Runs, but defines another name than the one it is found by.
const char ELSEWHERE[] = "var unrelated = 1;";
// Closes its window before it defines its name.
const char CLOSING[] = "window.close(); var closing = 1;";

test::Bytes indexed_book()
{
    std::string text = "<html><body><p>A page with scripts.</p><p>";
    struct Script {
        const char* key;
        const char* code;
        uint32_t start = 0;
    } scripts[] = {{"{greeting", GREETING}, {"{elsewhere", ELSEWHERE}, {"{closing", CLOSING}};
    for (Script& s : scripts) {
        s.start = uint32_t(text.size());
        text += s.code;
        text += " ";
    }
    text += "</p>" + test::long_text(20);
    const auto far = uint32_t(text.size());
    text += "<p>The far place.</p>" + test::long_text(4) + "</body></html>";

    test::BookBuilder builder;
    builder.text = text;
    // Every text record lists entry 0 of the first table (the headwords) as
    // one that may cover its text.
    builder.spec.trailing_flags = 0x02;
    builder.trailing_payloads = {{1, test::entry_items({{0, 0, 1, 0}})}};
    std::unique_ptr<RecordDatabase> db = test::book_records(builder);
    const uint32_t base = db->record_count();
    test::IndexWriter words, anchors, names;
    words.w.set_name(String("words", 1252));
    // "apple" covers the first page's text.
    words.add(
        "apple", {{one(TAG_GLOSS), {1}}, {one(TAG_TEXT_POSITION), {0}}, {one(TAG_SPAN), {400}}});
    words.add("bat", {{one(TAG_GLOSS), {2}}});
    anchors.add("far", {{one(TAG_TEXT_POSITION), {far}}});
    for (const Script& s : scripts)
        names.add(s.key, {{pair(TAG_SCRIPT_RANGE), {s.start, uint32_t(std::strlen(s.code))}}});
    const int32_t words_header = words.w.write(*db);
    const int32_t anchors_header = anchors.w.write(*db);
    const int32_t names_header = names.w.write(*db);
    test::IndexWriter naming;
    naming.add("words", {{one(1), {uint32_t(words_header) - base}}});
    const int32_t naming_header = naming.w.write(*db);
    test::patch32(*db, 0, FIELD_BASE, base);
    test::patch32(*db, 0, FIELD_KIND7, uint32_t(naming_header));
    test::patch32(*db, 0, FIELD_KIND0, uint32_t(words_header));
    test::patch32(*db, 0, FIELD_KIND4, uint32_t(anchors_header));
    test::patch32(*db, 0, FIELD_KIND5, uint32_t(names_header));
    return test::book_image(*db);
}

class FrameScriptNames : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_book_index_tables(); }

    void SetUp() override
    {
        ASSERT_TRUE(frame().open_link(wide(folder.write("indexed.prc", indexed_book())), true));
    }
    BrowserFrame& frame() { return session.main(); }
    test::TestEntry& window() { return *session.entries[0]; }
    bool run(const std::string& code)
    {
        return frame().run_element_script(nullptr, wide(code), Point {});
    }
    std::string member(const char16_t* name)
    {
        return script_test::member_text(frame().script_object(), session.heap, name);
    }

    test::BookFolder folder;
    test::TestSession session;
};

TEST_F(FrameScriptNames, ANameTheWindowLacksIsDefinedByTheBooksNamedScript)
{
    ASSERT_TRUE(run("seen = greeting;"));
    EXPECT_EQ(member(u"seen"), "hello from the book");
    // The script ran once: its name is the window's now.
    ASSERT_TRUE(run("greeting = 'changed'; again = greeting;"));
    EXPECT_EQ(member(u"again"), "changed");

    // A named script that does not define its name fails the lookup; a name
    // the book does not have is simply unknown.
    EXPECT_FALSE(run("x = elsewhere;"));
    EXPECT_EQ(member(u"unrelated"), "1");
    EXPECT_FALSE(run("y = nowhere_at_all;"));
    // Assigning a new name still makes it the window's.
    ASSERT_TRUE(run("fresh = 5; z = fresh;"));
    EXPECT_EQ(member(u"z"), "5");
}

TEST_F(FrameScriptNames, TheHashMovesToTheBooksAnchor)
{
    ASSERT_EQ(frame().current_page(), 1);
    ASSERT_TRUE(run("location.hash = 'far';"));
    EXPECT_GT(frame().current_page(), 3);
    const int32_t far = frame().current_page();
    ASSERT_TRUE(run("location.hash = 'not_an_anchor';"));
    EXPECT_EQ(frame().current_page(), far);
}

TEST_F(FrameScriptNames, TheCurrentIndexEntryIsTheRecordOfThePlaceShown)
{
    ASSERT_TRUE(run("var e = window.current_index_entry('words'); h = e.orth;"
                    " t = typeof window.current_index_entry('nosuch');"));
    EXPECT_EQ(member(u"h"), "apple");
    EXPECT_EQ(member(u"t"), "undefined");
    // Past the entry's text no entry covers the page.
    ASSERT_TRUE(run("location.hash = 'far'; t = typeof window.current_index_entry('words');"));
    EXPECT_EQ(member(u"t"), "undefined");
}

TEST_F(FrameScriptNames, ATableQuerysEntriesStayReadableAfterTheFrameMovesOn)
{
    Ref<SearchResultSet> entries = frame().open_table_query(0, wide("words"));
    ASSERT_TRUE(entries);
    // The frame leaves the book: what the entries read must go with them.
    ASSERT_TRUE(frame().open_link(wide(folder.write_book("plain.prc", test::long_text(3))), true));
    const IndexPosition first = entries->first();
    SharedWString key;
    ASSERT_TRUE(entries->key_text(first, key));
    EXPECT_EQ(test::narrow(key), "apple");
    EXPECT_EQ(entries->next(first), POSITION_INVALID);
}

TEST_F(FrameScriptNames, ClosingTheBookStartsTheNextBooksScriptsInAFreshGlobalScope)
{
    const std::string plain = folder.write_book("plain.prc", test::long_text(3));
    ASSERT_TRUE(run("kept = 'from the first book'; var declared = 1; seen = greeting;"
                    " before = typeof eval + ' ' + Math.max(2, 3) + ' ' + navigator.appVersion;"));
    const std::string built_in = member(u"before");
    EXPECT_EQ(member(u"kept"), "from the first book");
    // Another book: nothing the first book's scripts left reaches its own.
    ASSERT_TRUE(frame().open_link(wide(plain), true));
    for (const char16_t* name : {u"kept", u"declared", u"seen", u"greeting", u"before"})
        EXPECT_EQ(member(name), "<none>") << test::narrow(SharedWString(name));
    EXPECT_FALSE(run("t = kept;"));
    EXPECT_FALSE(run("t = declared;"));
    ASSERT_TRUE(run("after = typeof eval + ' ' + Math.max(2, 3) + ' ' + navigator.appVersion;"));
    // The engine's globals and the window's own names are there again.
    EXPECT_EQ(member(u"after"), built_in);

    // Back in the book with named scripts, its script defines its name anew.
    ASSERT_TRUE(frame().open_link(wide(folder.path("indexed.prc")), true));
    EXPECT_EQ(member(u"t"), "<none>");
    ASSERT_TRUE(run("again = greeting;"));
    EXPECT_EQ(member(u"again"), "hello from the book");
}

TEST_F(FrameScriptNames, ANamedScriptThatClosesItsWindowLeavesTheFreedWindowAlone)
{
    // The owner frees a window as it closes; the lookup that ran the named
    // script, and the script that asked for the name, go on without it.
    session.free_on_close = true;
    auto* popup = dynamic_cast<BrowserFrame*>(frame().create_popup(wide("closing"), nullptr, 0, 0));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->open_link(wide(folder.path("indexed.prc")), true));
    ASSERT_EQ(session.entries.size(), 2u);
    EXPECT_FALSE(popup->run_element_script(nullptr, wide("x = closing; y = x + 1;"), Point {}));
    EXPECT_EQ(session.entries.size(), 1u);
    ASSERT_TRUE(run("still = greeting;"));
    EXPECT_EQ(member(u"still"), "hello from the book");
}

TEST_F(FrameScriptNames, AnIndexEntryBecomesTheSevenArgumentsOfTheWordListCommand)
{
    window().messages.clear();
    ASSERT_TRUE(run("var r = sql_execute(\"select * from words where orth = 'bat'\");"
                    " r.MoveNext();"));
    // Made directly, the entry number is the one numeric argument.
    ScriptStatus st;
    MemberRef ref;
    FrameScriptObject& script = frame().script_object();
    script.resolve_member(st, MemberName::from_text(ScriptText(u"r")), ref, false);
    ScriptValue record = SCRIPT_NONE;
    ASSERT_TRUE(st.ok());
    script.get_value(st, ref, session.heap, record, SV_ANY);
    ASSERT_TRUE(st.ok());
    ViewCommand command(112, HOST_WINDOW);
    EXPECT_EQ(script.record_arguments(session.heap, record, command), SS_OK);
    session.heap.release(record);
    ASSERT_EQ(command.argument_count(), 7u);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(command.argument(i).numeric, i == 4) << i;

    // Through the window, after the record was read directly (the failed
    // open of the word list leaves the book, and the book's scripts with it).
    ASSERT_TRUE(run("window.add_entry_to_wordlist('first', r);"));
    // No word list is there: the failed open names the command it carried.
    ASSERT_EQ(window().messages.size(), 1u);
    const std::string& text = window().messages[0].text;
    // Headword, language, the book's database name, the table's name (the
    // book names none), the entry number, the formatted entry, the title.
    EXPECT_EQ(text,
        "Could not open: oeb:database(add_entry_to_wordlist(first, bat, en-us, fixture, , 1, "
        "bat, A Fixture Book))");

    // A record before its first entry has no entry to give.
    window().messages.clear();
    EXPECT_FALSE(
        run("var s = sql_execute(\"select * from words\"); window.add_entry_to_wordlist(s);"));
    EXPECT_TRUE(window().messages.empty());
}

} // namespace frame_script_names
} // namespace quil
