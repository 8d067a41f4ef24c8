// The lookup list as the page of a frame's index and query lists, over a
// dictionary book the test writes and the reader controller's window: the
// frame's searches bind the list to the book's tables or to a select's
// results, a field leads down to the key table, a condition key opens its
// group with no level above it, the page's scripts seek a word, a row of a
// list with a record set runs the page's script over its entry, and the
// list's state record is taken by a page of the same binding.
#include "readerctl/lookup_list_page.h"

#include "browser/view_commands.h"
#include "core/containers/byte_stream.h"
#include "database/book_database.h"
#include "database/book_index_tables.h"
#include "readerctl/tests/controller_fixture.h"
#include "script/script_engine.h"
#include "testsupport/dictionary/dictionary_book_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace lookup_list_page {

using test::narrow;
using test::wide;

// The controller's lookup list pages; no record list pages here.
class ControllerWidgets : public ListWidgets {
public:
    explicit ControllerWidgets(ReaderController& controller)
        : m_controller(controller)
    {
    }
    std::unique_ptr<LookupListPage> make_lookup_list(PageFrame& frame) override
    {
        return make_lookup_list_page(m_controller, frame);
    }
    std::unique_ptr<RecordListPage> make_record_list_page(PageFrame&, int32_t) override
    {
        return nullptr;
    }

private:
    ReaderController& m_controller;
};

// The engine and heap of the window's page scripts.
class ScriptSession : public FrameSession {
public:
    ScriptHeap heap;
    ScriptEngine engine;
    uint32_t entry_count() override { return 0; }
    ViewerEntry* entry(uint32_t) override { return nullptr; }
    ViewerEntry* create_popup_entry(const SharedWString&, const Rect&, int32_t, int32_t) override
    {
        return nullptr;
    }
    ScriptEngine* script_engine() override { return &engine; }
    ScriptHeap* script_heap() override { return &heap; }
};

class LookupListPages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_book_index_tables(); }

    LookupListPages()
    {
        book = rig.folder.write("dict.prc", test::dictionary_book(true, true));
        rig.frame->set_list_widgets(&widgets);
        rig.open(book);
    }
    ~LookupListPages() override { rig.frame->set_list_widgets(nullptr); }

    // Runs the command on the book; the list page it shows, or none.
    LookupListContent* run(int32_t method, const std::vector<const char*>& arguments)
    {
        ViewCommand command(method, COMMAND_ATOM_DOCUMENT);
        for (const char* a : arguments)
            EXPECT_GE(command.add_argument(wide(a), 0), 0);
        OebLink link;
        EXPECT_TRUE(link.parse(wide(book), true));
        if (!rig.frame->open_link_with_command(link, command))
            return nullptr;
        return page();
    }
    LookupListContent* page()
    {
        return dynamic_cast<LookupListContent*>(rig.frame->owned_content());
    }
    // The headwords the rows show from the top.
    static std::vector<std::string> rows(LookupList& list)
    {
        std::vector<std::string> out;
        for (const IndexPosition& p : list.entries_from_top(10)) {
            SharedWString key;
            list.current_table()->key_text(p, key);
            out.push_back(narrow(key));
        }
        return out;
    }

    // A member of the window as the page's scripts see it, as text.
    std::string window_text(const char16_t* name)
    {
        ScriptStatus st;
        MemberRef ref;
        FrameScriptObject& window = rig.frame->script_object();
        window.resolve_member(st, MemberName::from_text(ScriptText(name)), ref, false);
        ScriptValue v = SCRIPT_NONE;
        if (st.ok())
            window.get_value(st, ref, scripts.heap, v, 0);
        std::string out = "none";
        if (st.ok() && v != SCRIPT_NONE && value_kind(v) == SV_STRING) {
            out.clear();
            for (char16_t c : scripts.heap.string_at(v).view())
                out += char(c);
        }
        if (v != SCRIPT_NONE)
            scripts.heap.release(v);
        return out;
    }

    ScriptSession scripts; // outlives the frame
    test::ControllerRig rig;
    ControllerWidgets widgets {*rig.controller};
    std::string book;
};

TEST_F(LookupListPages, TheFramesSearchesBindTheList)
{
    using Rows = std::vector<std::string>;
    struct Case {
        const char* label;
        int32_t method;
        std::vector<const char*> arguments;
        int32_t level, levels;
        Rows shown;
        std::string recordset_key;
    } cases[] = {
        {"the default table", COMMAND_ATOM_INDEX_SEARCH, {}, 0, 1,
            Rows {"ab", "abbey", "able", "bat", "cat"}, ""},
        {"a start key and a record set", COMMAND_ATOM_INDEX_SEARCH, {"words", "", "b", "", "pos"},
            0, 1, Rows {"bat", "cat"}, "pos(__global_recordset)"},
        {"a field leading to the key table", COMMAND_ATOM_FILTERED_INDEX_SEARCH, {"words", "pos"},
            1, 2, Rows {"ab", "abbey", "able", "bat", "cat"}, ""},
        {"a condition key's group", COMMAND_ATOM_COND_INDEX_SEARCH, {"words", "pos", "noun"}, 2, 1,
            Rows {"noun"}, ""},
        {"a select's results", COMMAND_ATOM_SQL_SEARCH,
            {"select * from words where words like 'ab%'", "%1"}, 0, 1,
            Rows {"ab", "abbey", "able"}, ""},
        // A "?" of the statement is a level where the user picks a key.
        {"a select with a key to choose", COMMAND_ATOM_SQL_SEARCH,
            {"select * from words, '$key_table=pos' as k where k = ?", "Kinds%%%Words"}, 0, 2,
            Rows {"noun"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LookupListContent* shown = run(c.method, c.arguments);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->kind(), FRAME_CONTENT_LIST);
        EXPECT_EQ(shown->widget(), &shown->list());
        EXPECT_EQ(shown->list().current_level(), c.level);
        EXPECT_EQ(shown->list().level_count(), c.levels);
        EXPECT_EQ(rows(shown->list()), c.shown);
        EXPECT_EQ(narrow(shown->list().recordset_key()), c.recordset_key);
    }
}

// A key that lists no words leads to an empty level ("no matching entry"),
// which any key leaves for the level of the keys again.
TEST_F(LookupListPages, AChosenKeyWithoutWordsShowsAnEmptyLevel)
{
    LookupListContent* shown = run(COMMAND_ATOM_SQL_SEARCH,
        {"select * from words, '$key_table=pos' as k where k = ?", "Kinds%%%Words of %key"});
    ASSERT_NE(shown, nullptr);
    LookupList& list = shown->list();
    ASSERT_EQ(list.level_count(), 2);
    list.set_word(wide("noun"));
    EXPECT_FALSE(list.open_position(list.top())); // going down opens nothing
    EXPECT_EQ(list.current_level(), 1);
    EXPECT_TRUE(list.empty_level());
    EXPECT_TRUE(rows(list).empty());
    EXPECT_EQ(narrow(list.header().run(1).text), "noun");
    EXPECT_TRUE(list.key({KEY_DOWN, 0}));
    EXPECT_EQ(list.current_level(), 0);
    EXPECT_FALSE(list.empty_level());
    EXPECT_EQ(rows(list), std::vector<std::string> {"noun"});
}

TEST_F(LookupListPages, TheScriptsSeekMovesTheListAndTheStateComesBack)
{
    LookupListContent* shown = run(COMMAND_ATOM_FILTERED_INDEX_SEARCH, {"words", "pos"});
    ASSERT_NE(shown, nullptr);
    LookupList& list = shown->list();
    EXPECT_TRUE(rig.frame->list_command(wide("abbey")));
    EXPECT_EQ(rows(list).front(), "abbey");
    // The first row leads down to its part of speech.
    EXPECT_TRUE(list.key({KEY_DOWN, 0}));
    EXPECT_TRUE(list.key({KEY_ENTER, 0}));
    ASSERT_EQ(list.current_level(), 2);
    EXPECT_EQ(rows(list), (std::vector<std::string> {"noun"}));

    int32_t position[2] = {-1, -1};
    ByteStream state;
    ASSERT_TRUE(shown->save_state(position, state));
    EXPECT_EQ(position[0], 2);
    EXPECT_EQ(position[1], -1);

    // A page of the same binding takes the record and shows the group again.
    LookupListContent* again = run(COMMAND_ATOM_FILTERED_INDEX_SEARCH, {"words", "pos"});
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->list().current_level(), 1);
    state.set_cursor(0);
    ASSERT_TRUE(again->restore_state(position, state));
    EXPECT_EQ(again->list().current_level(), 2);
    EXPECT_EQ(rows(again->list()), (std::vector<std::string> {"noun"}));
    // A record of something else changes nothing.
    const std::vector<uint32_t> words(20, 7);
    ByteStream foreign;
    foreign.write_u32_array(words.data(), uint32_t(words.size()));
    foreign.set_cursor(0);
    EXPECT_FALSE(again->restore_state(position, foreign));
    EXPECT_EQ(again->list().current_level(), 2);
}

TEST_F(LookupListPages, WithARecordSetARowRunsThePagesScriptOverItsEntry)
{
    rig.frame->set_session(&scripts, nullptr);
    ASSERT_TRUE(rig.frame->start(true));
    rig.open(book);
    struct Case {
        const char* label;
        std::vector<const char*> arguments;
        const char* chosen;
    } cases[] = {
        {"a table's row", {"words", "", "b", "", "picked"}, "bat"},
        {"a select's row", {"select * from words where words like 'ab%'", "%1"}, "abbey"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const bool select = c.arguments.size() == 2;
        LookupListContent* shown
            = run(select ? COMMAND_ATOM_SQL_SEARCH : COMMAND_ATOM_INDEX_SEARCH, c.arguments);
        ASSERT_NE(shown, nullptr);
        if (select)
            shown->set_filter(wide("picked"));
        ASSERT_TRUE(rig.frame->run_event_code(
            wide("chosen = 'unset'; function picked(r) { chosen = r.orth; }"), 0));
        LookupList& list = shown->list();
        for (int row = 0; row < (select ? 2 : 1); ++row)
            EXPECT_TRUE(list.key({KEY_DOWN, 0}));
        EXPECT_TRUE(list.key({KEY_ENTER, 0}));
        EXPECT_EQ(window_text(u"chosen"), c.chosen);
    }
    // A record set the page has no script for opens nothing.
    LookupListContent* shown = run(COMMAND_ATOM_INDEX_SEARCH, {"words", "", "c", "", "absent"});
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->list().key({KEY_DOWN, 0}));
    EXPECT_TRUE(shown->list().key({KEY_ENTER, 0}));
    EXPECT_EQ(rig.frame->content_kind(), FRAME_CONTENT_LIST);
    EXPECT_EQ(window_text(u"chosen"), "abbey");
    rig.frame->set_session(nullptr, nullptr);
}

TEST_F(LookupListPages, AFieldNoTagHoldsListsTheFirstTableAlone)
{
    LookupListContent* shown = run(COMMAND_ATOM_INDEX_SEARCH, {});
    ASSERT_NE(shown, nullptr);
    BookDatabase* words = shown->list().current_table();
    ASSERT_NE(words, nullptr);
    for (int32_t field : {-1, 256}) {
        SCOPED_TRACE(field);
        shown->bind_linked_tables(*words, *words, field);
        EXPECT_EQ(shown->list().level_count(), 1);
        EXPECT_EQ(shown->list().current_level(), 0);
        shown->bind_linked_tables_at(*words, *words, field, 0);
        EXPECT_EQ(shown->list().level_count(), 1);
        EXPECT_EQ(shown->list().current_level(), 0);
    }
}

} // namespace lookup_list_page
} // namespace quil
