// The page frame's list pages over a dictionary book the test writes: index
// searches bind the list to the book's tables (the default table, an index
// named by the naming table, a field leading to a second table and the
// entry a condition key names), a select binds it to its results, and each
// leaves its marker as the frame's fragment; names the book lacks show
// nothing. The word-list page takes words through the frame. The list
// widgets record what they are told, and in a reader window they are the
// reader controller's dictionary lookup list.
#include "browser/list_pages.h"
#include "browser/special_pages.h"
#include "browser/tests/frame_fixture.h"
#include "browser/view_commands.h"
#include "database/book_database.h"
#include "database/book_index_tables.h"
#include "database/entry_list.h"
#include "database/object_database.h"
#include "database/record_set.h"
#include "database/search_result_set.h"
#include "readerctl/lookup_list.h"
#include "readerctl/lookup_list_page.h"
#include "readerctl/reader_controller.h"
#include "readerctl/tests/controller_fixture.h"
#include "resources/string_ids.h"
#include "testsupport/dictionary/dictionary_book_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace frame_lists {

using test::narrow;
using test::wide;

// A widget that stands in for a list page's own.
class PlainWidget : public Widget {
public:
    bool hit_test(const Point&) override { return false; }
    void paint(const Rect*) override { }
    // Takes no room: the available area is handed back whole as what remains.
    void layout(const Rect& available, Rect& remaining) override { remaining = available; }
    int32_t z_order() override { return 0; }
};

// What a lookup list was told, as words.
class RecordingList : public LookupListPage {
public:
    // The log belongs to the RecordingWidgets that makes the list, and lists made one after
    // another write into the same one. A test therefore reads the calls made since the log was
    // last cleared, whichever list got them.
    explicit RecordingList(std::vector<std::string>& log)
        : m_log(log)
    {
    }
    Widget* widget() override { return &m_widget; }
    // A place in the list for the history (the list keeps none of its own).
    bool save_state(int32_t position[2], ByteStream&) override
    {
        // Reports success with a fixed position and an untouched stream; restore_state in turn
        // ignores both, so a list that comes back shows only what it is told anew.
        position[0] = position[1] = -1;
        return true;
    }
    bool restore_state(const int32_t*, ByteStream&) override { return true; }
    // Tables are logged by number, so the expected lines are built from the numbers the fixture
    // looks up in the open book.
    void bind_table(BookDatabase& table) override { say("table " + name(table)); }
    void bind_linked_tables(BookDatabase& first, BookDatabase& second, int32_t field) override
    {
        say("tables " + name(first) + " " + name(second) + " field " + std::to_string(field));
    }
    void bind_linked_tables_at(
        BookDatabase& first, BookDatabase& second, int32_t field, int32_t entry) override
    {
        say("tables " + name(first) + " " + name(second) + " field " + std::to_string(field)
            + " entry " + std::to_string(entry));
    }
    void bind_result_set(SearchResultSet& results, const SharedWString& row_template,
        const SharedWString& statement) override
    {
        // Joins the keys in result order with a comma after each, the last one included: three
        // hits read "ab,abbey,able,". An empty result leaves the string empty.
        std::string keys;
        for (IndexPosition p = results.first(); !(p == POSITION_INVALID); p = results.next(p)) {
            SharedWString key;
            (void)results.key_text(p, key);
            keys += narrow(key) + ",";
        }
        // The statement is not logged; its effect shows in the keys it selected.
        say("results " + keys + " row " + narrow(row_template));
    }
    void set_flags(int32_t flags, bool ideogram) override
    {
        say("flags " + std::to_string(flags) + (ideogram ? " ideogram" : ""));
    }
    void set_bullet(int32_t icon, bool flag) override
    {
        say("bullet " + std::to_string(icon) + (flag ? " on" : " off"));
    }
    void set_filter(const SharedWString& filter) override { say("filter " + narrow(filter)); }
    void set_start_key(const SharedWString& key) override { say("start " + narrow(key)); }
    void set_templates(const SharedWString& row, const SharedWString& second) override
    {
        say("templates " + narrow(row) + "|" + narrow(second));
    }

private:
    static std::string name(BookDatabase& table) { return std::to_string(table.table_number()); }
    void say(const std::string& what) { m_log.push_back(what); }

    std::vector<std::string>& m_log;
    PlainWidget m_widget;
};

// A word list that holds the words added to it.
class RecordingWordList : public RecordListPage {
public:
    explicit RecordingWordList(int32_t kind)
        : m_kind(kind)
    {
    }
    int32_t kind() override { return m_kind; }
    Widget* widget() override { return &m_widget; }
    // Keeps the reference for the test to look at and ignores the three numbers. A null list
    // counts as a failed bind.
    bool bind(Ref<EntryList> list, int32_t, int32_t, int32_t) override
    {
        records = std::move(list);
        return bool(records);
    }
    void set_message(int32_t id) override { messages.push_back(id); }
    void set_added_word(const TitleRedirect& word) override { added = narrow(word.title); }
    // Finds the first word with the same title and ignores the entry's number. When nothing
    // matches, the earlier selection stays as it was and -1 is returned.
    int32_t select_word(const TitleRedirect& word) override
    {
        for (size_t i = 0; i < words.size(); ++i)
            if (words[i] == narrow(word.title))
                return selected = int32_t(i);
        return -1;
    }
    // Does no check for duplicates, so a word listed twice here means the frame chose to add it
    // without finding it first. The new word becomes the selected one.
    bool add_word(const TitleRedirect& word) override
    {
        words.push_back(narrow(word.title));
        selected = int32_t(words.size() - 1);
        return true;
    }

    Ref<EntryList> records;
    std::vector<int32_t> messages;
    std::vector<std::string> words;
    std::string added;
    // Stays -1 until a word is found or added, which lets a test tell that one of the two has
    // happened.
    int32_t selected = -1;

private:
    int32_t m_kind;
    PlainWidget m_widget;
};

class RecordingWidgets : public ListWidgets {
public:
    std::unique_ptr<LookupListPage> make_lookup_list(PageFrame&) override
    {
        return std::make_unique<RecordingList>(log);
    }
    std::unique_ptr<RecordListPage> make_record_list_page(PageFrame&, int32_t kind) override
    {
        auto page = std::make_unique<RecordingWordList>(kind);
        // The plain pointer is taken before ownership passes to the caller, so it is good only
        // while the caller, or whoever it hands the page to, keeps the page.
        last_page = page.get();
        return page;
    }
    std::vector<std::string> log;
    RecordingWordList* last_page = nullptr;
};

class FrameLists : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite builds its fixture and opens the book. The
    // reader-window test at the end has no fixture and makes the same call itself.
    static void SetUpTestSuite() { install_book_index_tables(); }

    // The order matters: the book must be written before it is opened, and open before its tables
    // can be looked up. The checks here are EXPECT because gtest's fatal assertions cannot be used
    // in a constructor.
    FrameLists()
    {
        book = folder.write("dict.prc", test::dictionary_book(true));
        rig.frame->set_list_widgets(&widgets);
        EXPECT_TRUE(rig.open(book));
        words = table_number("special_table=default");
        keys = table_number("table=pos");
    }
    int32_t table_number(const char* request)
    {
        // Asks the open document for the part that the request names. A missing table gives -1,
        // which the index test rejects before it builds expected lines from the number.
        Ref<DataSource> table = rig.frame->document()->open_part(wide(request), 0);
        return table ? table->table_number() : -1;
    }
    // Runs the command on the book; what the list was told, or "nothing"
    // when it showed nothing.
    std::vector<std::string> run(int32_t method, const std::vector<const char*>& arguments)
    {
        ViewCommand command(method, COMMAND_ATOM_DOCUMENT);
        for (const char* a : arguments)
            EXPECT_GE(command.add_argument(wide(a), 0), 0);
        // Cleared just before the link is opened, so that the log holds this command's calls and
        // none from an earlier run.
        widgets.log.clear();
        OebLink link;
        EXPECT_TRUE(link.parse(wide(book), true));
        // A refused command gives the one line "nothing", which differs from the empty log of a
        // list that was shown but told nothing.
        if (!rig.frame->open_link_with_command(link, command))
            return {"nothing"};
        return widgets.log;
    }
    std::string fragment() { return narrow(rig.frame->fragment()); }

    // Declared ahead of the rig and so destroyed after it: the folder object outlives the frame
    // that has its book open.
    test::BookFolder folder;
    test::FrameRig rig;
    RecordingWidgets widgets;
    std::string book;
    int32_t words = -1, keys = -1;
};

TEST_F(FrameLists, IndexSearchesBindTheListToTheBooksTables)
{
    // Both numbers go into the expected lines and markers below, so a failed lookup stops the test
    // here instead of showing up as a mismatch in each case.
    ASSERT_GT(words, 0);
    ASSERT_GT(keys, 0);
    const std::string w = std::to_string(words), k = std::to_string(keys);
    struct Case {
        const char* label;
        int32_t method;
        // The arguments count by position. In the second case "words" picks the index, "%1"
        // becomes the row template, "ab" the start key and "pos" the filter; the empty one between
        // them leaves no line in the log.
        std::vector<const char*> arguments;
        // The log is compared in order: the tables are bound first, then come the flags, then a
        // filter and a start key if given, and the templates last.
        std::vector<std::string> told;
        // An empty marker stands for a search that must show no list.
        std::string marker;
    } cases[] = {
        {"the default table", COMMAND_ATOM_INDEX_SEARCH, {},
            {"table " + w, "flags 0", "templates |"}, "$qstindex&" + w},
        {"an index by name, a start key and a filter", COMMAND_ATOM_INDEX_SEARCH,
            {"words", "%1", "ab", "", "pos"},
            {"table " + w, "flags 0", "filter pos", "start ab", "templates %1|"},
            "$qstindex&" + w + "&pos"},
        {"a field of the index", COMMAND_ATOM_FILTERED_INDEX_SEARCH, {"words", "pos", "%r", "%s"},
            {"tables " + w + " " + k + " field 20", "flags 0", "templates %r|%s"},
            "$qstindex&" + w + "&" + k + "&20"},
        {"a condition key the second table has", COMMAND_ATOM_COND_INDEX_SEARCH,
            {"words", "pos", "noun"},
            {"tables " + w + " " + k + " field 20 entry 0", "flags 0", "templates |"},
            "$qstindex&" + w + "&" + k + "&20&0"},
        {"an ideogram list", COMMAND_ATOM_IDEOGRAM_SEARCH, {},
            {"table " + w, "flags 0 ideogram", "templates |"}, "$qstideo&" + w},
        {"an index the book lacks", COMMAND_ATOM_INDEX_SEARCH, {"phrases"}, {"nothing"}, ""},
        {"a field the index lacks", COMMAND_ATOM_FILTERED_INDEX_SEARCH, {"words", "gloss"},
            {"nothing"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(run(c.method, c.arguments), c.told);
        // After a refused search the book is opened again, so that the next case starts from the
        // book and not from what the refusal left in the frame.
        if (c.marker.empty()) {
            ASSERT_TRUE(rig.open(book));
            continue;
        }
        EXPECT_EQ(rig.frame->content_kind(), FRAME_CONTENT_LIST);
        // Only the start of the fragment is compared; whatever follows the expected marker is not
        // checked here.
        EXPECT_EQ(fragment().substr(0, c.marker.size()), c.marker);
    }
}

TEST_F(FrameLists, ASelectBindsTheListToItsResults)
{
    // The row template arrives together with the results, so this path logs no templates line. The
    // keys must come in this order, since the log is compared as text.
    EXPECT_EQ(run(COMMAND_ATOM_SQL_SEARCH, {"select * from words where words like 'ab%'", "%1"}),
        (std::vector<std::string> {"results ab,abbey,able, row %1", "bullet 0 off", "flags 0"}));
    EXPECT_EQ(rig.frame->content_kind(), FRAME_CONTENT_LIST);
    // No step combines its operands: the bullet fields are 0 and 0.
    EXPECT_EQ(fragment().substr(0, 13), "$qstsql&0&0&s");
    // A select over a table the book does not have shows no list at all, rather than an empty one.
    EXPECT_EQ(run(COMMAND_ATOM_SQL_SEARCH, {"select * from nowhere where nowhere like 'a%'"}),
        (std::vector<std::string> {"nothing"}));
}

TEST_F(FrameLists, ComingBackToAListThroughTheHistoryBuildsItAgainFromItsMarker)
{
    SpecialPages pages;
    // Going back needs a maker that can turn a marker into a page again. This one is a local of
    // the test, which is why it is taken off the frame at the end.
    rig.frame->set_content_maker(&pages);
    const std::string w = std::to_string(words);
    struct Case {
        const char* label;
        int32_t method;
        std::vector<const char*> arguments;
        // What the rebuilt list is told, which is less than the first time: the start key "ab" and
        // the row template "%1" do not come back, so the templates line and the row are empty.
        std::vector<std::string> again;
    } cases[] = {
        {"an index list", COMMAND_ATOM_INDEX_SEARCH, {"words", "%1", "ab"},
            {"table " + w, "flags 0", "templates |"}},
        {"a query list runs its statement again", COMMAND_ATOM_SQL_SEARCH,
            {"select * from words where words like 'c%'", "%1"},
            {"results cat, row ", "bullet 0 off", "flags 0"}},
    };
    // Opening a second book moves the frame off the list and gives it something to go back from.
    const std::string other = folder.write_book("other.prc", test::long_text(4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NE(run(c.method, c.arguments), (std::vector<std::string> {"nothing"}));
        const std::string marker = fragment();
        ASSERT_TRUE(rig.open(other));
        // Cleared after the other book is open, so the comparison below sees only the calls made
        // by going back.
        widgets.log.clear();
        ASSERT_TRUE(rig.frame->back());
        EXPECT_EQ(rig.frame->content_kind(), FRAME_CONTENT_LIST);
        EXPECT_EQ(fragment(), marker);
        EXPECT_EQ(widgets.log, c.again);
    }
    // The frame belongs to the fixture and outlives the local maker, so it must not keep a pointer
    // to it.
    rig.frame->set_content_maker(nullptr);
}

TEST_F(FrameLists, TheWordListPageTakesWordsThroughTheFrame)
{
    TitleRedirect word;
    word.title = wide("house");
    // No word-list page shown: the frame takes no word.
    EXPECT_FALSE(rig.frame->add_to_word_list(word));

    Ref<ObjectDatabase> held = make_counted<ObjectDatabase>();
    ASSERT_TRUE(held);
    ObjectDatabase& database = *held;
    DbTable* table = open_word_list_table(database, 0x09);
    ASSERT_NE(table, nullptr);
    // The table opened for 0x09 is found again by its name, because the record set takes an index
    // into the database and not the table itself.
    const int32_t index = database.find_table(wide("wl_en"));
    ASSERT_GE(index, 0);
    SharedWString marker;
    // Builds the page without showing it: the page is returned, its marker comes back through the
    // argument, and the word given last is passed on to the page.
    std::unique_ptr<FrameContent> page = rig.frame->open_record_list_page(FRAME_CONTENT_WORD_LIST,
        make_counted<RecordSet>(database, uint32_t(index)), marker, 0x09, -1, 0, 0, 0, &word);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(narrow(marker), "$qstwordlist&9");
    // Refers into the page just made. Moving the page into the frame below changes its owner but
    // not its address, so the reference holds while the frame keeps the page.
    RecordingWordList& list = *widgets.last_page;
    // The word is only announced to the page at this point. It is not yet in the list's words, so
    // the first case below ends with one word and not two.
    EXPECT_EQ(list.added, "house");
    EXPECT_TRUE(list.records);
    rig.frame->show_list_content(std::move(page), marker, true);
    EXPECT_EQ(rig.frame->content_kind(), FRAME_CONTENT_WORD_LIST);
    EXPECT_EQ(fragment(), "$qstwordlist&9");

    // The cases share one list and depend on their order. The word count goes 1, 1, 2, 3: "house"
    // is added, found, added a second time, and then "garden" is added.
    struct Case {
        const char* label;
        const char* word;
        // A number other than -1 makes the frame look for the word before adding it. The values 7
        // and 3 need not match anything, as the recording list compares titles alone.
        int32_t number;
        int32_t message;
        size_t words;
    } cases[] = {
        {"a new word", "house", -1, int32_t(STR_THE_WORD_HAS_BEEN_ADDED), 1},
        {"a numbered word already there", "house", 7, int32_t(STR_THIS_WORD_IS_ALREADY_IN), 1},
        {"a word without a number is added again", "house", -1,
            int32_t(STR_THE_WORD_HAS_BEEN_ADDED), 2},
        {"a numbered word not there", "garden", 3, int32_t(STR_THE_WORD_HAS_BEEN_ADDED), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TitleRedirect entry;
        entry.title = wide(c.word);
        entry.number = c.number;
        // Succeeds for a word already in the list too; the message is what tells the two outcomes
        // apart.
        EXPECT_TRUE(rig.frame->add_to_word_list(entry));
        EXPECT_EQ(list.messages.back(), c.message);
        EXPECT_EQ(list.words.size(), c.words);
        EXPECT_GE(list.selected, 0);
    }
    // A search-history page over no records is none.
    EXPECT_EQ(rig.frame->open_record_list_page(
                  FRAME_CONTENT_SEARCH_HISTORY, nullptr, marker, 0, -1, 0, 0, 0, nullptr),
        nullptr);
}

TEST_F(FrameLists, ATableQueryNamesADictionaryTableOfTheBook)
{
    // A name that is no table of the book gives null, the same answer as a known table without
    // entries at that place.
    EXPECT_EQ(rig.frame->open_table_query(0, wide("absent")), nullptr);
    // The book's text lists no entries of the table at the page shown.
    EXPECT_EQ(rig.frame->open_table_query(0, wide("words")), nullptr);
}

TEST(FrameListsInAReaderWindow, AnIndexSearchShowsTheControllersLookupListPage)
{
    // Needed here because this test does not use the FrameLists fixture, whose suite setup
    // installs the tables.
    install_book_index_tables();
    test::ControllerRig rig;
    const std::string book = rig.folder.write("dict.prc", test::dictionary_book(true));
    rig.open(book);
    ViewCommand command(COMMAND_ATOM_INDEX_SEARCH, COMMAND_ATOM_DOCUMENT);
    // Index name, an empty row template and the start key, in the same positions as in the index
    // search cases above.
    for (const char* a : {"words", "", "abb"})
        ASSERT_GE(command.add_argument(wide(a), 0), 0);
    OebLink link;
    ASSERT_TRUE(link.parse(wide(book), true));
    // No list widgets were set on the frame: the window's controller gives them.
    ASSERT_TRUE(rig.frame->open_link_with_command(link, command));
    // The cast gives null for any other kind of content, so this also proves that the page came
    // from the controller.
    auto* page = dynamic_cast<LookupListContent*>(rig.frame->owned_content());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->list().current_table(), nullptr);
    // The start key of the command ends up as the list's lookup word.
    EXPECT_EQ(narrow(page->list().word()), "abb");
}

} // namespace frame_lists
} // namespace quil
