// A page's script functions called by name through the browser frame: the
// book, written by the test, names two scripts of its text in its script
// index and one place in its anchor index. A named script runs in the
// window's script context with the arguments given; a name the book gives
// only to a place, or not at all, is unknown; a script that does not
// compile or does not end did not run, and nobody is told but the caller.
#include "bookfile/open_record_database.h"
#include "browser/tests/frame_session_fixture.h"
#include "database/book_index_tables.h"
#include "testsupport/dictionary/index_book_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace quil {
namespace frame_page_function {

using test::one;
using test::pair;
using test::wide;

// Record 0 fields: the anchor index, the script index and the base record
// of the tables.
constexpr uint32_t FIELD_KIND4 = 68, FIELD_KIND5 = 72, FIELD_BASE = 80;
constexpr uint32_t TAG_TEXT_POSITION = 1, TAG_SCRIPT_RANGE = 8;

const char GREET[] = "function greet(a, b) { calls = calls + 1; return a + ' ' + b + '!'; }";
const char BROKEN[] = "function broken( { }";
const char SPIN[] = "function spin() { for (;;) { calls = calls; } }";
// Close their window while they are read, and when they are called.
const char SHUT_READ[] = "window.close(); function shut_read() { return 1; }";
const char SHUT_CALL[] = "function shut_call() { window.close(); return 'after'; }";

test::Bytes scripted_book()
{
    std::string text = "<html><body><p>A page with scripts.</p><p id=\"place\">Place</p><p>";
    const auto place = uint32_t(text.find("<p id"));
    struct Script {
        const char* key;
        const char* code;
        uint32_t start = 0;
    } scripts[] = {{"{broken", BROKEN}, {"{greet", GREET}, {"{spin", SPIN},
        {"{shut_read", SHUT_READ}, {"{shut_call", SHUT_CALL}};
    for (Script& s : scripts) {
        s.start = uint32_t(text.size());
        text += s.code;
        text += " ";
    }
    text += "</p>" + test::long_text(4) + "</body></html>";

    test::BookBuilder builder;
    builder.text = text;
    std::unique_ptr<RecordDatabase> db = test::book_records(builder);
    const uint32_t base = db->record_count();
    test::IndexWriter anchors, names;
    anchors.add("place", {{one(TAG_TEXT_POSITION), {place}}});
    for (const Script& s : scripts)
        names.add(s.key, {{pair(TAG_SCRIPT_RANGE), {s.start, uint32_t(std::strlen(s.code))}}});
    const int32_t anchors_header = anchors.w.write(*db);
    const int32_t names_header = names.w.write(*db);
    test::patch32(*db, 0, FIELD_BASE, base);
    test::patch32(*db, 0, FIELD_KIND4, uint32_t(anchors_header));
    test::patch32(*db, 0, FIELD_KIND5, uint32_t(names_header));
    return test::book_image(*db);
}

class FramePageFunction : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_book_index_tables(); }

    test::BookFolder folder;
    test::TestSession session;

    std::string text_of(ScriptValue v)
    {
        ScriptText text;
        if (v == SCRIPT_NONE || session.heap.to_text(v, text))
            return "<none>";
        return test::narrow(text);
    }
};

TEST_F(FramePageFunction, ANamedScriptRunsInTheWindowWithItsArguments)
{
    BrowserFrame& frame = session.main();
    EXPECT_EQ(frame.run_page_function(wide("greet"), nullptr, 0, nullptr), SS_MEMBER_UNKNOWN);
    ASSERT_TRUE(frame.open_link(wide(folder.write("scripted.prc", scripted_book())), true));
    ASSERT_TRUE(frame.run_event_code(wide("calls = 0;"), 0));

    ScriptValue hello = SCRIPT_NONE, world = SCRIPT_NONE;
    ASSERT_EQ(session.heap.new_string(ScriptText(u"hello"), hello), 0);
    ASSERT_EQ(session.heap.new_string(ScriptText(u"world"), world), 0);
    const ScriptValue arguments[] = {hello, world};
    session.engine.limits().max_steps = 20000;
    struct Case {
        const char* label;
        const char* name;
        int32_t count;
        int32_t status;
        const char* result;
    } cases[] = {
        {"both arguments", "greet", 2, SS_OK, "hello world!"},
        {"one argument", "greet", 1, SS_OK, "hello undefined!"},
        {"a name the book gives a place", "place", 0, SS_MEMBER_UNKNOWN, "<none>"},
        {"a name the book does not have", "absent", 0, SS_MEMBER_UNKNOWN, "<none>"},
        {"a script that does not compile", "broken", 0, SS_CANNOT_PARSE, "<none>"},
        {"a script that does not end", "spin", 0, SS_CANNOT_PARSE, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScriptValue result = SCRIPT_NONE;
        EXPECT_EQ(frame.run_page_function(wide(c.name), arguments, c.count, &result), c.status);
        EXPECT_EQ(text_of(result), c.result);
        if (result != SCRIPT_NONE)
            session.heap.release(result);
    }
    // The script ran in the window: its function and what it counted stay
    // there for the page's other code.
    EXPECT_TRUE(frame.run_event_code(wide("again = greet('a', 'b');"), 0));
    EXPECT_TRUE(frame.run_event_code(wide("ok = calls == 3;"), 0));
    EXPECT_TRUE(frame.run_event_code(wide("if (!ok) { fails(); }"), 0));
    EXPECT_EQ(session.entries[0]->messages.size(), 0u);
    session.heap.release(hello);
    session.heap.release(world);
}

TEST_F(FramePageFunction, AScriptThatClosesItsWindowLeavesTheFreedWindowAlone)
{
    // The owner frees a window as it closes: neither the script's reading
    // nor the call after it touches the window that ran it.
    session.free_on_close = true;
    const std::string book = folder.write("scripted.prc", scripted_book());
    for (const char* name : {"shut_read", "shut_call"}) {
        auto* frame = dynamic_cast<BrowserFrame*>(
            session.main().create_popup(wide("closing"), nullptr, 0, 0));
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(frame->open_link(wide(book), true));
        ASSERT_EQ(session.entries.size(), 2u);
        (void)frame->run_page_function(wide(name), nullptr, 0, nullptr);
        EXPECT_EQ(session.entries.size(), 1u) << name;
    }
    ASSERT_TRUE(session.main().run_event_code(wide("still = 1;"), 0));
}

} // namespace frame_page_function
} // namespace quil
