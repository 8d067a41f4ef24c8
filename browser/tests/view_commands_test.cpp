// View commands: their atoms and texts, the methods a document's command
// run takes, a frame opening a link together with a command (the document
// that answers it, the one that refuses it, the one that cannot be had),
// and which reader commands a frame says are available.
#include "browser/view_commands.h"

#include "browser/list_pages.h"
#include "browser/tests/frame_fixture.h"
#include "resources/string_ids.h"
#include "script/script_atoms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::narrow;
using test::wide;

// Turns each constant back into its text, so a constant that has drifted from the script's atom
// table shows up as the wrong name. The number is printed on failure to find the row.
TEST(ViewCommandAtoms, EachAtomNamesItsMethodOrObject)
{
    const struct {
        int32_t atom;
        const char* name;
    } cases[] = {
        {COMMAND_ATOM_DOCUMENT, "document"},
        {COMMAND_ATOM_WINDOW, "window"},
        {COMMAND_ATOM_GOTO_TOC, "goto_toc"},
        {COMMAND_ATOM_INDEX_SEARCH, "index_search"},
        {COMMAND_ATOM_FILTERED_INDEX_SEARCH, "filtered_index_search"},
        {COMMAND_ATOM_COND_INDEX_SEARCH, "cond_index_search"},
        {COMMAND_ATOM_SQL_SEARCH, "sql_search"},
        {COMMAND_ATOM_SQL_BULLET_SEARCH, "sql_bullet_search"},
        {COMMAND_ATOM_DISPLAY_WORDLIST, "display_wordlist"},
        {COMMAND_ATOM_ADD_TO_WORDLIST, "add_to_wordlist"},
        {COMMAND_ATOM_ADD_ENTRY_TO_WORDLIST, "add_entry_to_wordlist"},
        {COMMAND_ATOM_DISPLAY_SEARCH_HISTORY, "display_search_history"},
        {COMMAND_ATOM_IDEOGRAM_SEARCH, "ideogram_search"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(narrow(script_atom_name(c.atom)), c.name) << c.atom;
}

TEST(ViewCommandValue, ArgumentsKeepTheirOrderAndTheCommandReadsAsACall)
{
    ViewCommand command(COMMAND_ATOM_INDEX_SEARCH, COMMAND_ATOM_DOCUMENT);
    EXPECT_EQ(command.argument_count(), 0u);
    EXPECT_EQ(narrow(command.call_text()), "index_search()");
    // The result is the index the argument was given, so the first one returns 0; the tests
    // further down use the same check to make sure an argument was taken.
    EXPECT_EQ(command.add_argument(wide("apple"), 0), 0);
    // An argument without text is written as its number in the call text, hence the 3 between
    // "apple" and "pear"; "pear" has a text, so its 9 does not show.
    EXPECT_EQ(command.add_argument(SharedWString(), 3), 1);
    EXPECT_EQ(command.add_argument(wide("pear"), 9), 2);
    ASSERT_EQ(command.argument_count(), 3u);
    EXPECT_EQ(narrow(command.argument(2).text), "pear");
    EXPECT_EQ(command.argument(2).number, 9);
    EXPECT_EQ(narrow(command.call_text()), "index_search(apple, 3, pear)");
}

// The rows sit on both sides of each limit: the filtered search needs two arguments and the
// conditional one three, while an index search and the word list do with none. A script atom that
// is no view command, and atom 0, are not understood.
TEST(ViewCommandValue, TheCommandRunTakesKnownMethodsWithTheArgumentsTheyNeed)
{
    const struct {
        int32_t method;
        int arguments;
        bool understood;
    } cases[] = {
        {COMMAND_ATOM_FILTERED_INDEX_SEARCH, 1, false},
        {COMMAND_ATOM_FILTERED_INDEX_SEARCH, 2, true},
        {COMMAND_ATOM_COND_INDEX_SEARCH, 2, false},
        {COMMAND_ATOM_COND_INDEX_SEARCH, 3, true},
        {COMMAND_ATOM_INDEX_SEARCH, 0, true},
        {COMMAND_ATOM_GO_TO_POSITION, 1, true},
        {COMMAND_ATOM_DISPLAY_WORDLIST, 0, true},
        {ATOM_REPLACE, 1, false},
        {0, 0, false},
    };
    for (const auto& c : cases) {
        ViewCommand command(c.method, COMMAND_ATOM_DOCUMENT);
        for (int i = 0; i < c.arguments; ++i)
            ASSERT_GE(command.add_argument(wide("a"), i), 0);
        EXPECT_EQ(view_command_understood(command), c.understood)
            << c.method << " with " << c.arguments;
    }
}

// A list page that answers view commands, or refuses them.
class CommandPage : public PageDocument, public ViewCommandDocument {
public:
    // Set by a test to make run_command() answer false; the call is logged all the same.
    bool refuse = false;
    std::vector<int32_t> methods;

    // The method is logged before the answer is given, so a refused command leaves a trace as
    // well. An empty log therefore proves that the frame stopped the command before it came here.
    // Both output flags are set on every call, also when the page refuses.
    bool run_command(PageFrame& frame, const ViewCommand& command, bool changed, bool& full,
        bool& restore) override
    {
        methods.push_back(command.method);
        full = true;
        restore = false;
        return !refuse;
    }
};

// The command page of the word-list link, open in the document manager so
// that the frame is given it for that link.
class CommandDocuments {
public:
    // The kind and code set here must equal those of word_list_link(), or the frame would not be
    // given this page for that link. The link is set before the page is added, so the page enters
    // the manager already carrying it. A constructor cannot use a gtest ASSERT, which returns from
    // the function, so the check is an EXPECT.
    explicit CommandDocuments(DocumentManager& manager)
        : m_manager(manager)
    {
        OebLink link;
        link.kind = LINK_COMMAND_PAGE;
        link.code = OEB_WORD_LIST;
        page->set_link(link);
        EXPECT_TRUE(manager.add_document(page.get()));
    }
    // The page leaves the manager: the link opens nothing.
    void drop_page()
    {
        m_manager.remove_document(page.get());
        // The page lives on through the reference held here, so it must not go on pointing to a
        // manager that no longer lists it.
        page->set_manager(nullptr);
    }

    // This reference keeps the page alive whatever the frame and the manager do with it, so its
    // log can still be read after the frame has dropped it.
    Ref<CommandPage> page = Ref<CommandPage>::adopt(new CommandPage);

private:
    DocumentManager& m_manager;
};

// Kind and code are all that is set: the link names a page of the program and no book.
OebLink word_list_link()
{
    OebLink link;
    link.kind = LINK_COMMAND_PAGE;
    link.code = OEB_WORD_LIST;
    return link;
}

// documents is built from the rig's manager, so rig must be declared before it; on the way out
// documents goes first, while the manager still exists.
class ViewCommandFrameTest : public ::testing::Test {
protected:
    test::BookFolder folder;
    test::FrameRig rig;
    CommandDocuments documents {rig.manager};
    PageFrame& frame() { return *rig.frame; }
};

TEST_F(ViewCommandFrameTest, TheWordListLinkRunsItsCommandInTheDocumentThatAnswersIt)
{
    ASSERT_TRUE(rig.open(folder.write_book("novel.prc", test::long_text(20))));
    const uint32_t places = frame().history().count();
    // No command is passed along: the frame derives display_wordlist from the link itself, as the
    // page's log shows. The open counts as one new place in the history.
    ASSERT_TRUE(frame().open_resolved_link(word_list_link()));
    EXPECT_EQ(frame().document(), documents.page.get());
    EXPECT_EQ(documents.page->methods, std::vector<int32_t> {COMMAND_ATOM_DISPLAY_WORDLIST});
    EXPECT_EQ(frame().history().count(), places + 1);
    EXPECT_TRUE(rig.controller.messages.empty());

    // The same command again, on the link shown.
    ViewCommand again(COMMAND_ATOM_DISPLAY_SEARCH_HISTORY, COMMAND_ATOM_WINDOW);
    // The document shown is handed the new command in place of the one its link stands for, so the
    // last logged method changes.
    ASSERT_TRUE(frame().rerun_with_command(again));
    EXPECT_EQ(documents.page->methods.back(), COMMAND_ATOM_DISPLAY_SEARCH_HISTORY);
}

TEST_F(ViewCommandFrameTest, ACommandTheDocumentRefusesLeavesTheFrameEmpty)
{
    ViewCommand one(COMMAND_ATOM_FILTERED_INDEX_SEARCH, COMMAND_ATOM_DOCUMENT);
    ASSERT_EQ(one.add_argument(wide("apple"), 0), 0);
    // One argument is one short of the two a filtered search needs, so the frame turns the command
    // down by itself, lets go of its document and reports a link that could not be opened.
    EXPECT_FALSE(frame().open_link_with_command(word_list_link(), one));
    EXPECT_EQ(frame().document(), nullptr);
    // The document never saw a command with too few arguments.
    EXPECT_TRUE(documents.page->methods.empty());
    ASSERT_EQ(rig.controller.messages.size(), 1u);
    EXPECT_EQ(rig.controller.messages[0].id, STR_COULD_NOT_OPEN);

    // The same command object gets its missing argument, at index 1, and the same link now opens.
    ASSERT_EQ(one.add_argument(wide("fruit"), 0), 1);
    EXPECT_TRUE(frame().open_link_with_command(word_list_link(), one));
    EXPECT_EQ(frame().document(), documents.page.get());

    // Now the command is complete and is refused by the page itself; the frame ends as empty as
    // when it stopped the command on its own.
    documents.page->refuse = true;
    EXPECT_FALSE(frame().open_link_with_command(word_list_link(), one));
    EXPECT_EQ(frame().document(), nullptr);
}

TEST_F(ViewCommandFrameTest, ACommandWhoseDocumentCannotBeOpenedTellsTheCommandAndTakesBackItsPlace)
{
    const std::string novel = folder.write_book("novel.prc", test::long_text(20));
    ASSERT_TRUE(rig.open(novel));
    // Leaves the first page, so that a return to this place can be told from the book being opened
    // afresh at its start.
    ASSERT_TRUE(frame().move(MOVE_NEXT));
    const int32_t page = frame().current_page();
    // Count and index are both kept: a failed open that left its entry behind would change the
    // count, and one that only moved the current place would change the index.
    const uint32_t places = frame().history().count();
    const uint32_t index = frame().history_index();

    documents.drop_page();
    ViewCommand search(COMMAND_ATOM_INDEX_SEARCH, COMMAND_ATOM_DOCUMENT);
    ASSERT_EQ(search.add_argument(wide("apple"), 0), 0);
    // Here no document is found at all. Unlike after a refused command, the frame does not stay
    // empty but goes back to the novel, on the page it showed.
    EXPECT_FALSE(frame().open_link_with_command(word_list_link(), search));
    ASSERT_EQ(rig.controller.messages.size(), 1u);
    EXPECT_EQ(rig.controller.messages[0].id, STR_COULD_NOT_OPEN);
    // The message carries the command as call_text() writes it, in brackets, so the user can see
    // which command failed.
    EXPECT_NE(rig.controller.messages[0].text.find("(index_search(apple))"), std::string::npos)
        << rig.controller.messages[0].text;
    EXPECT_EQ(frame().history().count(), places);
    EXPECT_EQ(frame().history_index(), index);
    ASSERT_NE(frame().document(), nullptr);
    EXPECT_EQ(frame().current_page(), page);
}

TEST_F(ViewCommandFrameTest, WhichReaderCommandsAreAvailable)
{
    // Without content nothing is, and without history neither way leads.
    EXPECT_FALSE(frame().is_command_enabled(RC_HISTORY_FORWARD));
    EXPECT_FALSE(frame().is_command_enabled(RC_BACK));
    EXPECT_FALSE(frame().is_command_enabled(RC_NEXT_PAGE));

    // Two books give the history two places. On the second only the way back is open; after back()
    // the second book lies ahead, and forward() uses that up again. Opening the first book leaves
    // nothing ahead either.
    ASSERT_TRUE(rig.open(folder.write_book("one.prc", test::long_text(20))));
    EXPECT_FALSE(frame().is_command_enabled(RC_HISTORY_FORWARD));
    ASSERT_TRUE(rig.open(folder.write_book("two.prc", test::long_text(20))));
    EXPECT_FALSE(frame().is_command_enabled(RC_HISTORY_FORWARD));
    EXPECT_TRUE(frame().is_command_enabled(RC_BACK));
    ASSERT_TRUE(frame().back());
    EXPECT_TRUE(frame().is_command_enabled(RC_HISTORY_FORWARD));
    ASSERT_TRUE(frame().forward());
    EXPECT_FALSE(frame().is_command_enabled(RC_HISTORY_FORWARD));
    EXPECT_FALSE(frame().is_command_enabled(RC_LAUNCH_COMPANION));
}

// The window's list pages as a recorder.
class RecordingLists : public ListPageHost {
public:
    // Lists that were shown, in order. The methods that answer false add nothing, so a command
    // sent to one of them would show as a failed open and not as an entry here.
    std::vector<std::string> shown;
    SharedWString start_key;
    uint32_t table = 0;

    PageDocument* document() override { return nullptr; }
    bool show_page_view(int64_t) override { return false; }
    int64_t target_offset(const SharedWString&, int32_t) override { return -1; }
    int32_t target_table(const SharedWString&, int32_t, int32_t) override { return -1; }
    // Keeps the start key and the table of the latest request for the test to compare, and answers
    // true so that the command counts as carried out.
    bool show_index_list(const IndexListMarker& marker, const SharedWString& start,
        const SharedWString&, const SharedWString&, const SharedWString&, int32_t, int64_t) override
    {
        shown.push_back("index");
        start_key = start;
        table = marker.table;
        return true;
    }
    bool show_query_list(const QueryListMarker&, const SharedWString&, int32_t, int64_t) override
    {
        shown.push_back("query");
        return true;
    }
    bool show_word_list(uint16_t, const TitleRedirect*, int32_t) override { return false; }
    bool show_search_history() override
    {
        shown.push_back("history");
        return true;
    }
    bool show_audio_page(const SharedWString&, int64_t) override { return false; }
};

TEST_F(ViewCommandFrameTest, ABooksCommandsShowItsPlacesAndTheWindowsLists)
{
    const std::string novel = folder.write_book("novel.prc", test::long_text(40));
    ASSERT_TRUE(rig.open(novel));
    const OebLink book = frame().link();

    // The nameless command goes to the position in its argument.
    ASSERT_TRUE(frame().go_to_page(3));
    uint32_t start = 0, end = 0;
    // The page's own start serves as the target, so the test does not depend on where the
    // formatter breaks the text into pages.
    ASSERT_TRUE(frame().current_range(start, end));
    const uint32_t third = start;
    // Back on page 1 first, so that arriving at page 3 can only be the command's doing.
    ASSERT_TRUE(frame().go_to_page(1));
    ViewCommand place(COMMAND_ATOM_GO_TO_POSITION, COMMAND_ATOM_DOCUMENT);
    const std::string digits = std::to_string(third);
    // The position is given both as text and as a number. add_argument() has no parameter for
    // numeric, so the flag is set on the stored argument afterwards.
    ASSERT_EQ(place.add_argument(wide(digits), int32_t(third)), 0);
    place.arguments[0].numeric = true;
    ASSERT_TRUE(frame().open_link_with_command(book, place));
    EXPECT_EQ(frame().current_page(), 3);

    // A book without a table of contents goes to its start.
    ViewCommand toc(COMMAND_ATOM_GOTO_TOC, COMMAND_ATOM_DOCUMENT);
    // The command before left the book on page 3, so page 1 is a real move and not the place it
    // already had.
    ASSERT_TRUE(frame().open_link_with_command(book, toc));
    EXPECT_EQ(frame().current_page(), 1);

    // An index search is shown by the window's list pages; without them
    // the command fails as a link that cannot be opened.
    ViewCommand search(COMMAND_ATOM_INDEX_SEARCH, COMMAND_ATOM_DOCUMENT);
    // The first argument is empty and its number is 0; it keeps its place in the call text as a
    // blank, which gives "index_search(, row, apple)" with its leading comma.
    for (const char* a : {"", "row", "apple"})
        ASSERT_GE(search.add_argument(wide(a), 0), 0);
    EXPECT_FALSE(frame().open_link_with_command(book, search));
    ASSERT_EQ(rig.controller.messages.size(), 1u);
    EXPECT_NE(
        rig.controller.messages[0].text.find("(index_search(, row, apple))"), std::string::npos)
        << rig.controller.messages[0].text;

    RecordingLists lists;
    frame().set_list_pages(&lists);
    ASSERT_TRUE(frame().open_resolved_link(frame().link()));
    // The very link and command that failed above succeed now that the frame has a host for its
    // lists and the link has been opened again.
    EXPECT_TRUE(frame().open_link_with_command(book, search));
    EXPECT_EQ(lists.shown, std::vector<std::string> {"index"});
    // The last of the three arguments arrives as the start key, and the marker comes without a
    // table of its own.
    EXPECT_EQ(narrow(lists.start_key), "apple");
    EXPECT_EQ(lists.table, NO_INDEX_TABLE);
    // lists is a local and is destroyed before the fixture's frame, so the frame has to let go of
    // its pointer first.
    frame().set_list_pages(nullptr);
}

TEST(ViewCommandAvailability, AnnotationCommandsNeedTheBooksAnnotationStore)
{
    test::BookFolder folder;
    test::FrameRig rig;
    rig.controller.main_frame = nullptr; // no annotation store for a frame that is not the main one
    ASSERT_TRUE(rig.open(folder.write_book("novel.prc", test::long_text(20))));
    // Checks the premise before the commands: the book is open and has content, so what turns them
    // off below is the absent store.
    ASSERT_EQ(rig.frame->annotation_store(), nullptr);
    for (int command : {15, 16, 40, 48, 52})
        EXPECT_FALSE(rig.frame->is_command_enabled(command)) << command;
}

} // namespace
} // namespace quil
