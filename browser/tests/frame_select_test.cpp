// Select statements of a page shown in a page frame, over a dictionary book
// the test writes beside the page: the quoted source opens the book through
// the frame's documents relative to the page, its query names the table,
// null tests find their fields through the book's naming and directory
// table, and a quoted text that is no book table of the page's folder opens
// nothing. A server page held by the page's document quotes the same book
// through that document's manager, under the same rules.
#include "bookfile/open_record_database.h"
#include "browser/server_page_document.h"
#include "browser/server_page_host.h"
#include "browser/tests/frame_fixture.h"
#include "database/book_index_tables.h"
#include "database/book_record_set.h"
#include "script/script_engine.h"
#include "testsupport/dictionary/dictionary_book_fixture.h"
#include "testsupport/dictionary/index_book_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace quil {
namespace frame_select {

using test::dictionary_book;

class FrameSelect : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_book_index_tables(); }

    FrameSelect()
    {
        folder.write("dict.prc", dictionary_book());
        EXPECT_TRUE(
            rig.open(folder.write_book("page.prc", "<html><body><p>Page</p></body></html>")));
    }

    // sql_execute of the frame's window object: the status, and the
    // headwords of the rows.
    int32_t select(const std::string& query, std::vector<std::string>& rows)
    {
        rows.clear();
        ScriptHeap heap;
        ScriptRunStack stack(heap);
        ScriptValue text = SCRIPT_NONE;
        EXPECT_EQ(heap.new_string(ScriptText(test::wide(query)), text), 0);
        stack.push_owned(text);
        FrameScriptObject& window = rig.frame->script_object();
        MemberRef ref {&window, WINDOW_SCOPE_GLOBAL, 98, 0}; // sql_execute
        ScriptValue result = SCRIPT_NONE;
        ScriptStatus st;
        window.call_method(st, ref, 1, stack, result);
        if (st.code() == 0 && result != SCRIPT_NONE) {
            auto* records = dynamic_cast<BookRecordSet*>(heap.object_at(result).object);
            EXPECT_NE(records, nullptr) << query;
            SearchResultSet* set = records ? records->result_set() : nullptr;
            for (IndexPosition p = set ? set->first() : POSITION_INVALID;
                 !(p == POSITION_INVALID) && rows.size() < 100; p = set->next(p)) {
                SharedWString key;
                EXPECT_FALSE(set->table()->key_text(p, key));
                rows.push_back(test::narrow(key));
            }
        }
        if (result != SCRIPT_NONE)
            heap.release(result);
        return st.code();
    }

    test::BookFolder folder;
    test::FrameRig rig;
};

TEST_F(FrameSelect, QuotedDictionaryReturnsItsRows)
{
    struct Case {
        const char* query;
        std::vector<std::string> rows;
    } cases[] = {
        {"SELECT * FROM 'dict.prc' AS tab WHERE tab LIKE 'ab%'", {"ab", "abbey", "able"}},
        {"select * from 'dict.prc?table=words' as w where w like '%t'", {"bat", "cat"}},
        {"select * from 'dict.prc' as tab where tab like 'a%' or tab like 'c%'",
            {"ab", "abbey", "able", "cat"}},
        // Null tests ("is null": the entry has the field) by a field of the
        // naming table, and by a key table through the directory entry of
        // the words table.
        {"select * from 'dict.prc' as tab where gloss is null", {"ab", "bat"}},
        {"select * from 'dict.prc' as tab where gloss is not null", {"abbey", "able", "cat"}},
        {"select * from 'dict.prc' as tab where pos is null and tab like 'c%'", {"cat"}},
        {"select * from 'dict.prc' as tab where pos is null", {"abbey", "cat"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> rows;
        EXPECT_EQ(select(c.query, rows), 0) << c.query;
        EXPECT_EQ(rows, c.rows) << c.query;
    }
    // The dictionary's document goes with the last table of it: the page's
    // is the one left.
    EXPECT_EQ(rig.manager.document_count(), 1u);
}

TEST_F(FrameSelect, QuotedTextsThatAreNoTableOfThePagesFolderOpenNothing)
{
    const std::string absolute = folder.path("dict.prc");
    const char* sources[] = {
        "missing.prc",
        "dict.prc?table=absent",
        "dict.prc?eo=page.html", // an embedded part is no table
        "dict.prc?name=words",
        "../dict.prc",
        "oeb:library",
        "oeb:redirect?title=dict",
        "http://example.invalid/dict.prc",
    };
    for (const char* source : sources) {
        std::vector<std::string> rows;
        const std::string query
            = std::string("select * from '") + source + "' as tab where tab like 'a%'";
        EXPECT_EQ(select(query, rows), QUERY_UNKNOWN) << source;
    }
    std::vector<std::string> rows;
    EXPECT_EQ(
        select("select * from '" + absolute + "' as tab where tab like 'a%'", rows), QUERY_UNKNOWN);
}

// What a server page that the frame's page document holds writes for a
// query over a quoted source: the headwords it lists, or its error block.
std::string server_page_rows(PageDocument* holder, const std::string& source)
{
    const std::string text = "<%@Language=Javascript%><% var r = sql_execute(\"select * from '"
        + source
        + "' as tab where tab like 'ab%'\"); r.MoveFirst();"
          " while (!r.EOF) { %><%= r.orth %>,<% r.MoveNext(); } %>";
    const SharedWString page = test::wide(text);
    ServerPageCache cache;
    ServerPageOpening opening
        = open_server_page_text(cache, test::wide("page.asp"), holder, page.chars(), page.length());
    if (!opening.document)
        return "<none>";
    SharedWString shown;
    EXPECT_TRUE(read_source_text(opening.document->page_source(), 0, 0, UINT32_MAX, shown));
    return test::narrow(shown);
}

TEST_F(FrameSelect, AServerPageQuotesTheBookThroughItsDocumentsManager)
{
    PageDocument* holder = rig.frame->document();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(server_page_rows(holder, "dict.prc"), "ab,abbey,able,");
    EXPECT_EQ(server_page_rows(holder, "dict.prc?table=words"), "ab,abbey,able,");
    // Texts that are no table of the page's folder open nothing: the page
    // shows its error block.
    for (const char* source : {"../dict.prc", "oeb:library", "dict.prc?eo=page.html"}) {
        const std::string shown = server_page_rows(holder, source);
        EXPECT_EQ(shown.find("ab,"), std::string::npos) << source;
        EXPECT_NE(shown.find("<b>Script</b>"), std::string::npos) << source;
    }
}

} // namespace frame_select
} // namespace quil
