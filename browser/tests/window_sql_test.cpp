// sql_execute of the window host object over the current document's
// tables: a result set positioned at its start, or the query's status.
#include "browser/window_host_object.h"

#include "database/book_record_set.h"
#include "script/script_engine.h"
#include "testsupport/dictionary/search_fixture.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

// Offers a document but no databases. The pointer is borrowed, so the document must outlive the
// frame.
class TablesFrame : public WindowHostFrame {
public:
    explicit TablesFrame(PageDocument* document)
        : m_document(document)
    {
    }
    PageDocument* current_document() override { return m_document; }
    Ref<ObjectDatabase> open_object_database(const OebLink&) override { return nullptr; }

private:
    PageDocument* m_document;
};

TEST(WindowSqlExecute, QueriesRunAgainstTheCurrentDocument)
{
    test::SearchTables tables;
    TablesFrame frame(tables.doc.get());
    ScriptHeap heap;
    WindowHostObject window(&frame);
    struct Case {
        const char* query;
        int32_t status;
    } cases[] = {
        {"select * from words where orth like 'ab%'", 0},
        {"select * from nosuch", 20},
    };
    for (const Case& c : cases) {
        // A fresh stack for each case, so no argument of one query is left for the next.
        ScriptRunStack stack(heap);
        ScriptValue query = SCRIPT_NONE;
        ASSERT_EQ(heap.new_string(ScriptText(test::wtext(c.query)), query), 0);
        // The stack takes over the query string, which is why only `result` is released below.
        stack.push_owned(query);
        // The reference is built by hand, without compiling a script; 98 must stay equal to the
        // number the window object gives sql_execute.
        MemberRef ref {&window, WINDOW_SCOPE_GLOBAL, 98, 0}; // sql_execute
        ScriptValue result = SCRIPT_NONE;
        ScriptStatus st;
        window.call_method(st, ref, 1, stack, result);
        EXPECT_EQ(st.code(), c.status) << c.query;
        if (c.status == 0) {
            ASSERT_NE(result, SCRIPT_NONE);
            ASSERT_EQ(value_kind(result), SV_OBJECT);
            // `set` only borrows the object from the heap, so it is used before the release of
            // `result`.
            auto* set = dynamic_cast<BookRecordSet*>(heap.object_at(result).object);
            ASSERT_NE(set, nullptr) << c.query;
            EXPECT_EQ(set->position(), POSITION_NONE); // before the first row
        }
        // Outside the success branch, so that a value left by a failed query is released too.
        if (result != SCRIPT_NONE)
            heap.release(result);
    }
}

} // namespace
} // namespace quil
