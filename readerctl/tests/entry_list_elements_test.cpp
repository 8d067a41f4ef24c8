// The vocabulary-list and search-history pages a reader window's frame
// shows: the title rule, words added through the frame and after a
// lookup's question, duplicates, the marker cycle, deleting, rows of one
// word from two dictionaries, the dictionary links of rows, the flash
// messages, the history's rows and clearing it, and the saved place.
#include "readerctl/entry_list_elements.h"

#include "browser/list_pages.h"
#include "core/containers/byte_stream.h"
#include "core/files/path_text.h"
#include "core/text/code_page.h"
#include "database/book_index_tables.h"
#include "database/object_database.h"
#include "database/record_set.h"
#include "layout/frame_content.h"
#include "readerctl/tests/controller_fixture.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "testsupport/dictionary/dictionary_book_fixture.h"
#include "testsupport/palm_pdb_dump.h"
#include "widgets/reader_command_numbers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::narrow;
using test::wide;

// Each test writes rows straight into `table` and compares them with what a page bound to the same
// database shows. The frame, controller and recorded popups and message boxes come from `rig`, so
// user answers are set up in advance and read back afterwards.
class WordLists : public ::testing::Test {
protected:
    // Runs once, before the first fixture object of the suite is constructed.
    static void SetUpTestSuite() { install_book_index_tables(); }

    WordLists()
    {
        // Commands reach the frame's content.
        rig.frame->pass_on = true;
        // 0x09 is the English list, which the next lookup finds under the name "wl_en".
        table = open_word_list_table(*database, 0x09);
        // EXPECT and not ASSERT: gtest's ASSERT macros return from the function, which a
        // constructor does not allow. A failure here is reported but the test body still runs.
        EXPECT_NE(table, nullptr);
        number = database->find_table(wide("wl_en"));
    }
    static TitleRedirect word(const char* title, const char* dict = nullptr, int32_t n = -1)
    {
        // A link is filled in even when no dictionary is given, because rows are told apart by
        // word and link together.
        TitleRedirect w;
        w.title = wide(title);
        // The `+` binds tighter than the `?:`, so the title is appended to the default link only.
        // word("apple") gets "oeb:redirect?title=apple", while a given `dict` is kept as it is.
        w.link = wide(dict ? std::string(dict) : std::string("oeb:redirect?title=") + title);
        w.number = n;
        return w;
    }
    // Opens the page through the frame and makes it the frame's content.
    WordListElement* open(int32_t message = -1, const TitleRedirect* added = nullptr)
    {
        SharedWString marker;
        // Each call binds a new record set to the same table, so rows written earlier by the test
        // are there when the page opens. The defaults stand for no status message and no word just
        // added.
        std::unique_ptr<FrameContent> page = rig.frame->open_record_list_page(
            FRAME_CONTENT_WORD_LIST, make_counted<RecordSet>(*database, uint32_t(number)), marker,
            0x09, message, 0, 0, 0, added);
        if (!page)
            return nullptr;
        // Ownership passes to the frame here, so the page has to be asked back from it. After a
        // second open() use the pointer that call returned, not the earlier one.
        rig.frame->show_list_content(std::move(page), marker, true);
        // Yields null when the frame holds nothing or content of another type; callers assert on
        // it before going on.
        auto* shown = dynamic_cast<WordListElement*>(rig.frame->owned_content());
        if (shown) {
            Rect rest;
            // The page needs a place before it can set out its rows. Tests look at rows and
            // selection after this first layout and paint.
            shown->layout({0, 0, 240, 160}, rest);
            shown->paint(nullptr);
        }
        return shown;
    }
    // Reads the table and not the page, so an expectation on it shows what was really stored. Rows
    // come in table order, duplicates included; a negative row number ends the walk, and an empty
    // table gives an empty vector.
    std::vector<std::string> words()
    {
        std::vector<std::string> out;
        const int32_t orth = table->find_column(wide("orth"));
        for (int32_t r = table->first_row(); r >= 0; r = table->next_row(r))
            out.push_back(narrow(table->get_text(r, orth)));
        return out;
    }
    // Goes from the page's selection through its record set to the key text. An empty string means
    // that nothing is selected.
    std::string selected_word(WordListElement& page)
    {
        EntryPosition p;
        if (!page.selected(p))
            return "";
        SharedWString text;
        page.records()->key_text(p, text);
        return narrow(text);
    }
    // First text of the latest popup, or "" when there is none. Popups pile up in `rig.ui`, so
    // clear them before the step under test or an older message may be read.
    std::string last_flash()
    {
        return rig.ui.popups.empty() || rig.ui.popups.back().empty()
            ? ""
            : narrow(rig.ui.popups.back()[0].text);
    }

    // Declared first and so destroyed last: the database reference is dropped while the controller
    // and frame still exist.
    test::ControllerRig rig;
    Ref<ObjectDatabase> database = make_counted<ObjectDatabase>();
    // A plain pointer to a table of `database`; it must not be used beyond that database's life.
    DbTable* table = nullptr;
    // Signed as find_table returns it, but cast to uint32_t for a RecordSet, where -1 would turn
    // into 4294967295.
    int32_t number = -1;
};

TEST_F(WordLists, TheTitleNamesTheLanguageOnlyAmongSeveralTables)
{
    struct Case {
        const char* label;
        std::vector<uint16_t> languages; // the first is the list's
        const char* title;
    };
    // The list under test is that of the first language. With a second table present English and
    // Spanish are spelled out and French appears by its code, "(fr)"; with one table the language
    // is left out altogether.
    const Case cases[] = {
        {"English among two", {0x09, 0x0C}, "My English Vocabulary List"},
        {"Spanish among two", {0x0A, 0x09}, "My Spanish Vocabulary List"},
        {"French among two", {0x0C, 0x09}, "My Vocabulary List (fr)"},
        {"English alone", {0x09}, "My Vocabulary List"},
        {"French alone", {0x0C}, "My Vocabulary List"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new database for every case, so the number of tables is exactly the number of
        // languages listed.
        Ref<ObjectDatabase> db = make_counted<ObjectDatabase>();
        for (uint16_t language : c.languages)
            ASSERT_NE(open_word_list_table(*db, language), nullptr);
        SharedWString name;
        // The name is derived from the language code and then looked up, which ties the record set
        // to the list's own table.
        ASSERT_TRUE(word_list_table_name(c.languages[0], name));
        Ref<RecordSet> set = make_counted<RecordSet>(*db, uint32_t(db->find_table(name)));
        EXPECT_EQ(narrow(word_list_title(*set)), c.title);
    }
}

TEST_F(WordLists, TheFrameShowsTheWordsAndAddsNewOnesOnce)
{
    // The same word is stored in the table and handed to open() as the one just added; that second
    // use is what makes the page select it.
    const TitleRedirect house = word("house");
    ASSERT_EQ(add_word_to_list(*table, word("apple")), WordAdd::added);
    ASSERT_EQ(add_word_to_list(*table, house), WordAdd::added);
    WordListElement* page = open(int32_t(STR_THE_WORD_HAS_BEEN_ADDED), &house);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->kind(), FRAME_CONTENT_WORD_LIST);
    EXPECT_EQ(page->widget(), page);
    EXPECT_EQ(narrow(page->title_text()), "My Vocabulary List");
    // The word just added is selected; the status line tells so.
    EXPECT_EQ(selected_word(*page), "house");
    EXPECT_EQ(narrow(page->footer_text()), "The word has been added to your list");
    ASSERT_EQ(page->list().rows().size(), 2u);

    struct Case {
        const char* label;
        TitleRedirect word;
        int32_t status;
        std::vector<std::string> words;
        const char* selected;
    };
    // The cases build on each other: `words` is the whole table after that step, so their order
    // matters. Plain "apple" has the link "oeb:redirect?title=apple" and differs from
    // "oeb:redirect?title=Other$table=x", which makes a fourth row. With "$table=y" the part
    // before the "$" is again "oeb:redirect?title=Other", so no fifth row appears.
    const Case cases[] = {
        {"a new word", word("garden", nullptr, 3), STR_THE_WORD_HAS_BEEN_ADDED,
            {"apple", "house", "garden"}, "garden"},
        {"a word already there (5115)", word("apple"), STR_THIS_WORD_IS_ALREADY_IN,
            {"apple", "house", "garden"}, "apple"},
        // Another dictionary's row of the same word is a row of its own.
        {"the same word from another dictionary", word("apple", "oeb:redirect?title=Other$table=x"),
            STR_THE_WORD_HAS_BEEN_ADDED, {"apple", "house", "garden", "apple"}, "apple"},
        // Links are told apart only up to their "$".
        {"that dictionary with other table parameters",
            word("apple", "oeb:redirect?title=Other$table=y"), STR_THIS_WORD_IS_ALREADY_IN,
            {"apple", "house", "garden", "apple"}, "apple"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // True is returned for a duplicate as well; the status and the row count tell the two
        // outcomes apart.
        EXPECT_TRUE(rig.frame->add_to_word_list(c.word));
        EXPECT_EQ(page->status(), c.status);
        EXPECT_EQ(words(), c.words);
        // A duplicate moves the selection to the row already there, so the user sees where the
        // word is.
        EXPECT_EQ(selected_word(*page), c.selected);
    }
    // The word reached the table as cell values: a quote is only a letter.
    EXPECT_TRUE(rig.frame->add_to_word_list(word("o'clock'; drop table wl_en")));
    EXPECT_EQ(words().back(), "o'clock'; drop table wl_en");
}

TEST_F(WordLists, APendingWordIsAddedAfterTheQuestionFromTheQueuedCommand)
{
    WordListElement* page = open();
    ASSERT_NE(page, nullptr);
    struct Case {
        const char* label;
        int answer; // 1 OK, 2 Cancel
        size_t rows;
    };
    // Cancel comes first because the table is shared by both turns: 0 rows after it, then 1 after
    // OK.
    const Case cases[] = {{"Cancel adds nothing", 2, 0}, {"OK adds the word", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        rig.ui.boxes.clear();
        // The answer has to be in place before the timer fires, since the question is asked and
        // answered within that call.
        rig.ui.box_answers = {c.answer};
        page->set_pending_word(word("lantern"));
        // The command runs later, from the controller's queue.
        EXPECT_TRUE(rig.ui.boxes.empty());
        // Exactly one in the second turn too, which shows that the first turn's command has left
        // the queue.
        EXPECT_EQ(rig.controller->pending_count(), 1u);
        // No message loop runs here; calling the timer by hand is what makes the controller carry
        // out the queued command.
        rig.controller->on_timer(rig.controller->timers(), rig.controller->pending_timer());
        ASSERT_EQ(rig.ui.boxes.size(), 1u);
        EXPECT_EQ(
            narrow(SharedWString(rig.ui.boxes[0].text.c_str())), "Add 'lantern' to your list?");
        EXPECT_EQ(narrow(SharedWString(rig.ui.boxes[0].caption.c_str())), "Vocabulary List");
        EXPECT_EQ(words().size(), c.rows);
        // The pending word is dropped after Cancel as well as after OK.
        EXPECT_TRUE(page->pending_word().title.is_empty());
    }
    // Left by the last case, the one answered with OK.
    EXPECT_EQ(page->status(), STR_THE_WORD_HAS_BEEN_ADDED);
    // A word without a dictionary that no dictionary knows: asked as such.
    rig.ui.boxes.clear();
    rig.ui.box_answers = {2};
    // Built by hand because word() would supply a link, and the empty link is what leads to the
    // other question.
    TitleRedirect bare;
    bare.title = wide("zzyzx");
    page->set_pending_word(bare);
    rig.controller->on_timer(rig.controller->timers(), rig.controller->pending_timer());
    ASSERT_FALSE(rig.ui.boxes.empty());
    EXPECT_EQ(narrow(SharedWString(rig.ui.boxes[0].text.c_str())),
        "The word 'zzyzx' has not been found in any dictionary. Add anyway?");
}

TEST_F(WordLists, MarkersCycleAndCommandsThatCannotActFlash)
{
    ASSERT_EQ(add_word_to_list(*table, word("apple")), WordAdd::added);
    WordListElement* page = open();
    ASSERT_NE(page, nullptr);
    const int32_t icon = table->find_column(wide("icon"));
    // Nothing selected: 93 and 94 have no effect and say so.
    rig.ui.popups.clear();
    // The command counts as handled although it changes nothing; the popup is the sign that it had
    // no effect.
    EXPECT_TRUE(page->on_command(RC_ADVANCE_MARKER));
    EXPECT_EQ(last_flash(), "Key has no effect");
    page->list().select_row(0, LIST_PART_TEXT);
    const int32_t row = table->first_row();
    // A null marker advances to 0; from 0 three advances come back to 0.
    EXPECT_TRUE(table->is_null(row, icon));
    std::vector<int32_t> seen;
    // Four advances, not three: the first takes null to 0, the others go 0 to 1, 1 to 2 and 2 back
    // to 0.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(page->on_command(RC_ADVANCE_MARKER));
        seen.push_back(int32_t(table->get_int(row, icon)));
    }
    EXPECT_EQ(seen, (std::vector<int32_t> {0, 1, 2, 0}));
    struct Case {
        int32_t command;
        int32_t marker;
    };
    // The marker stands at 0 before the loop and goes to 2, 1 and 0, so each command makes a
    // visible change. The command for marker 1 is reached as RC_SET_MARKER_0 + 1, which relies on
    // those numbers being consecutive.
    for (const Case& c :
        {Case {RC_SET_MARKER_2, 2}, Case {RC_SET_MARKER_0 + 1, 1}, Case {RC_SET_MARKER_0, 0}}) {
        EXPECT_TRUE(page->on_command(c.command));
        EXPECT_EQ(int32_t(table->get_int(row, icon)), c.marker);
    }
    // The toolkit's Space advances too.
    EXPECT_TRUE(page->key({KEY_SPACE, u' '}));
    // The loop above ended on 0, so a single advance gives 1.
    EXPECT_EQ(int32_t(table->get_int(row, icon)), 1);
}

TEST_F(WordLists, DeletingTheLastRowLeavesTheSelectionOnTheOneBefore)
{
    for (const char* w : {"apple", "house", "garden"})
        ASSERT_EQ(add_word_to_list(*table, word(w)), WordAdd::added);
    WordListElement* page = open();
    ASSERT_NE(page, nullptr);
    // Index 2 is "garden", the last of the three rows.
    page->list().select_row(2, LIST_PART_TEXT);
    rig.ui.box_answers = {2};
    // True even when the user cancels: the command was handled, and the row count shows that
    // nothing was removed.
    EXPECT_TRUE(page->on_command(RC_DELETE_WORD)); // Cancel: nothing goes
    EXPECT_EQ(words().size(), 3u);
    EXPECT_EQ(
        narrow(SharedWString(rig.ui.boxes.back().text.c_str())), "Delete 'garden' from your list?");
    rig.ui.box_answers = {1};
    // The Delete key asks the same kind of question as the command, so it needs an answer of its
    // own queued first.
    EXPECT_TRUE(page->key({KEY_DELETE, 0}));
    EXPECT_EQ(words(), (std::vector<std::string> {"apple", "house"}));
    EXPECT_EQ(page->status(), STR_THE_WORD_HAS_BEEN_DELETED);
    // The page is painted again after a deletion before its selection is read, here and below.
    page->paint(nullptr);
    EXPECT_EQ(selected_word(*page), "house");
    // Deleting a row in the middle selects the next.
    page->list().select_row(0, LIST_PART_TEXT);
    rig.ui.box_answers = {1};
    EXPECT_TRUE(page->on_command(RC_DELETE_WORD));
    page->paint(nullptr);
    // Rows were "apple" and "house"; with row 0 gone "house" moves up into its place and is the
    // selected one.
    EXPECT_EQ(selected_word(*page), "house");
}

TEST_F(WordLists, ARowOpensItsDictionaryOrFlashesThatItHasNone)
{
    struct Case {
        const char* dict;
        const char* link;
    };
    // A link without a "$" gets "$special_table=default" appended. One that already has a "$"
    // names its table itself and comes back unchanged.
    const Case links[] = {{"file:///d/dict.prc", "file:///d/dict.prc$special_table=default"},
        {"file:///d/dict.prc$table=words", "file:///d/dict.prc$table=words"},
        {"oeb:redirect?title=Dict$key_table=k", "oeb:redirect?title=Dict$key_table=k"}};
    for (const Case& c : links)
        EXPECT_EQ(narrow(dictionary_table_link(wide(c.dict))), c.link) << c.dict;

    ASSERT_EQ(add_word_to_list(*table, word("apple", "file:///nowhere/dict.prc")), WordAdd::added);
    // This row is made directly in the table, since word() always supplies a link and the row must
    // have no dictionary.
    const int32_t r = table->add_row();
    // The table's setters return false on success, hence ASSERT_FALSE.
    ASSERT_FALSE(table->set_text(r, table->find_column(wide("orth")), wide("pear")));
    WordListElement* page = open();
    ASSERT_NE(page, nullptr);
    struct Row {
        int32_t row;
        const char* flash;
    };
    // A dictionary that cannot be opened, and a row without one: 5116.
    for (const Row& row :
        {Row {table->first_row(), "This word is not associated with a dictionary."},
            Row {r, "This word is not associated with a dictionary."}}) {
        // Both rows expect the same text, so without clearing, the first row's message could pass
        // for the second's.
        rig.ui.popups.clear();
        // at_row() takes the table's row number, as given by first_row() or add_row(), not an
        // index into the rows on the page.
        EXPECT_FALSE(page->open_dictionary_entry(EntryPosition::at_row(row.row)));
        EXPECT_EQ(last_flash(), row.flash);
    }
}

TEST_F(WordLists, ARowOpensTheDictionaryAtItsWordsEntry)
{
    // Headwords ab, abbey, able, bat, cat at text places 0, 4, 8, 12, 16.
    const std::string book = rig.folder.write("dict.prc", test::dictionary_book(false, true));
    struct Case {
        const char* label;
        const char* word;
        std::string dict;
        bool opens;
        const char* place; // the fragment's start and its entry
        const char* entry;
    };
    // Counting from 0, "bat" is entry 3 at place 12 and "abbey" entry 1 at place 4. The last two
    // cases fail for different reasons, a missing word and a missing table, yet the user gets the
    // same message.
    const Case cases[] = {
        {"a word of the dictionary's default table", "bat", book, true, "##-pos12-tableid",
            "-entry3"},
        {"a link with its $ as it stands", "abbey", book + "$special_table=default", true,
            "##-pos4-tableid", "-entry1"},
        {"a word the dictionary lacks", "zebra", book, false, "", ""},
        {"a table the dictionary lacks", "cat", book + "$table=nosuch", false, "", ""},
    };
    for (const Case& c : cases) {
        // Adding in case order lets the loop below step through table rows and cases side by side.
        ASSERT_EQ(add_word_to_list(*table, word(c.word, c.dict.c_str())), WordAdd::added);
    }
    WordListElement* page = open();
    ASSERT_NE(page, nullptr);
    int32_t row = table->first_row();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        rig.ui.popups.clear();
        EXPECT_EQ(page->open_dictionary_entry(EntryPosition::at_row(row)), c.opens);
        if (c.opens) {
            // The frame shows the book at the entry's place.
            ASSERT_NE(rig.frame->document(), nullptr);
            const std::string fragment = narrow(rig.frame->fragment());
            // rfind with position 0 tests for a prefix. Only the start and the end of the fragment
            // are compared; the table id between them is left open.
            EXPECT_EQ(fragment.rfind(c.place, 0), 0u) << fragment;
            const std::string entry = c.entry;
            // The min keeps the unsigned subtraction from wrapping. A fragment of 3 characters
            // against "-entry3" gives 3 - 3 = 0, so the whole fragment is compared and the test
            // fails cleanly instead of substr throwing.
            EXPECT_EQ(
                fragment.substr(fragment.size() - std::min(fragment.size(), entry.size())), entry)
                << fragment;
            // Back to the list for the next row.
            page = open();
            // Opening the entry replaced the list in the frame, so later cases need this new page.
            ASSERT_NE(page, nullptr);
        } else {
            EXPECT_EQ(last_flash(), "This word is not associated with a dictionary.");
        }
        // Row numbers belong to the table, so they stay usable after the page has been replaced.
        row = table->next_row(row);
    }
}

TEST_F(WordLists, ATableWithoutItsColumnsDoesNothingAndNeverFails)
{
    // A word list made by other page code: no "icon", no "dict", "orth" a
    // number.
    Ref<ObjectDatabase> odd = make_counted<ObjectDatabase>();
    // It bears the name of a real word list, so only the missing and mistyped columns set it
    // apart.
    const int32_t t = odd->create_table(wide("wl_en"));
    DbTable& bare = *odd->table(t);
    const int32_t orth = bare.add_column(wide("orth"), 5);
    ASSERT_GE(orth, 0);
    ASSERT_FALSE(bare.set_int(bare.add_row(), orth, 7));
    // A local page that the frame does not own. It is declared after `odd`, so it is destroyed
    // before the database reference goes.
    WordListElement page(rig.controller.get(), *rig.frame);
    ASSERT_TRUE(page.bind(make_counted<RecordSet>(*odd, uint32_t(t)), 0, 0, 0));
    Rect rest;
    page.layout({0, 0, 240, 160}, rest);
    page.paint(nullptr);
    page.list().select_row(0, LIST_PART_TEXT);
    // "orth" holds the number 7 here, so no row can match a word and the search answers -1.
    EXPECT_EQ(page.find_word(word("apple")), -1);
    EXPECT_FALSE(page.set_marker(1, false));
    EXPECT_FALSE(page.open_dictionary_entry(EntryPosition::at_row(0)));
    rig.ui.box_answers = {1};
    EXPECT_TRUE(page.on_command(RC_DELETE_WORD)); // the row goes; nothing to show for it
    // Commands on the page are still reported as handled once its only row is gone.
    EXPECT_TRUE(page.on_command(RC_ADVANCE_MARKER));
    EXPECT_FALSE(page.on_command(RC_OTHER_LANGUAGE_LIST));
    // A word added where "orth" is no text: the row keeps no word.
    EXPECT_FALSE(page.add_word(word("apple")) && page.find_word(word("apple")) >= 0);
}

TEST_F(WordLists, TheSavedPlaceComesBackAndADamagedOneChangesNothing)
{
    // Thirty rows, "w0" to "w29", so that RC_NEXT_PAGE has further rows to go to in a page 160
    // high.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(
            add_word_to_list(*table, word(("w" + std::to_string(i)).c_str())), WordAdd::added);
    WordListElement* page = open();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->on_command(RC_NEXT_PAGE));
    page->list().select_row(1, LIST_PART_TEXT);
    // The top is remembered as a table row number, which can be compared with that of a newly
    // opened page.
    const int32_t top = page->list().rows()[0].position.as_row();
    int32_t position[2] = {-1, -1};
    ByteStream state;
    // The saved place is in two parts, the position pair and the stream; restoring needs both.
    ASSERT_TRUE(page->save_state(position, state));

    WordListElement* again = open();
    ASSERT_NE(again, nullptr);
    // Writing left the cursor at the end; without going back to 0 the restore would find nothing
    // to read.
    state.set_cursor(0);
    ASSERT_TRUE(again->restore_state(position, state));
    again->paint(nullptr);
    EXPECT_EQ(again->list().rows()[0].position.as_row(), top);
    EXPECT_EQ(again->list().selected_row(), 1);
    // A foreign record: the list keeps its place.
    ByteStream foreign;
    // The record begins with the letters "LISX", which the list does not take for its own.
    const uint8_t bytes[] = {'L', 'I', 'S', 'X', 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    foreign.write(bytes, sizeof bytes);
    foreign.set_cursor(0);
    const int32_t none[2] = {-1, 0};
    // The return value is true although nothing was taken over, so the unchanged top row is the
    // real check.
    EXPECT_TRUE(again->restore_state(none, foreign));
    EXPECT_EQ(again->list().rows()[0].position.as_row(), top);
}

// Outside check: ten words a lookup offers, added after the question, are
// in the vocabulary database the list saves when it closes; the file reads
// with Debian's Palm::PDB as a "DUMP" database holding every word, and a
// new session opens the list with the ten rows.
TEST_F(WordLists, TheSavedVocabularyDatabaseHoldsTheWordsForAnOutsideReader)
{
    const std::string folder = rig.folder.path("databases");
    // Set before open_database(), so that the new database is kept in the test's own folder.
    rig.manager.set_databases_folder(path_from_utf8(folder));
    OebLink link;
    ASSERT_TRUE(link.parse(wide("oeb:database?name=quillstone_wordlist"), true));
    // The apostrophe and the non-ASCII letter are there on purpose: both must survive storing, the
    // outside reader and reopening.
    const std::vector<std::u16string> ten = {u"abbey", u"lantern", u"quill", u"meadow", u"harbour",
        u"tinder", u"ember", u"willow", u"o'brien", u"na\u00EFve"};
    auto utf8 = [](const std::u16string& w) {
        std::vector<uint8_t> out;
        for (char16_t c : w) {
            uint8_t bytes[4];
            out.insert(out.end(), bytes, bytes + utf8_encode(c, bytes));
        }
        return out;
    };
    {
        Ref<ObjectDatabase> db = rig.manager.open_database(link);
        ASSERT_TRUE(db);
        ASSERT_NE(open_word_list_table(*db, 0x09), nullptr);
        // A second language table, which is why the title below names English.
        ASSERT_NE(open_word_list_table(*db, 0x0C), nullptr);
        const int32_t t = db->find_table(wide("wl_en"));
        WordListElement page(rig.controller.get(), *rig.frame);
        ASSERT_TRUE(page.bind(make_counted<RecordSet>(*db, uint32_t(t)), 0, 0, 0));
        EXPECT_EQ(narrow(page.title_text()), "My English Vocabulary List");
        for (const std::u16string& w : ten) {
            // One answer for each question; every turn of the loop asks once.
            rig.ui.box_answers = {1};
            TitleRedirect offered;
            offered.title = SharedWString(w.c_str());
            // All ten share this link, so the words alone keep their rows apart.
            offered.link = wide("/books/wordnet.prc");
            page.set_pending_word(offered);
            // Sent straight to the page, so the word is added without waiting for the controller's
            // timer.
            page.on_command(RC_ADD_PENDING_WORD);
        }
        EXPECT_EQ(page.status(), STR_THE_WORD_HAS_BEEN_ADDED);
    } // closing the list saves its database, at its own path
    const std::string file = folder + "/quillstone_wordlist.ebase";
    // Preset to -1, so a status that was not filled in counts as a failure; on failure the first
    // output line becomes the message.
    int status = -1;
    const std::vector<std::string> lines = test::palm_pdb_lines(file, status);
    ASSERT_EQ(status, 0) << (lines.empty() ? std::string() : lines[0]);
    // Value of the first "key=value" line, or "" when the key is missing. Including the "=" in the
    // match keeps "type" from matching a longer key; "type=DUMP" is cut after 5 characters and
    // gives "DUMP".
    auto field = [&](const std::string& key) {
        for (const std::string& l : lines)
            if (l.rfind(key + "=", 0) == 0)
                return l.substr(key.size() + 1);
        return std::string();
    };
    EXPECT_EQ(field("type"), "DUMP");
    EXPECT_EQ(field("creator"), "QUIL");
    EXPECT_EQ(field("records"), "1");
    // Stays empty if the dump has no record 0, and then each word search below fails. The 5 skips
    // "data=", leaving the hex digits that are searched for the words' UTF-8 bytes.
    std::string record;
    for (const std::string& l : lines)
        if (l.rfind("record 0 ", 0) == 0)
            record = l.substr(l.find("data=") + 5);
    for (const std::u16string& w : ten)
        EXPECT_NE(record.find(test::hex(utf8(w))), std::string::npos) << test::hex(utf8(w));

    // A new session: the list opens with the ten words.
    test::ControllerRig again;
    // A separate rig shares nothing with the first but this folder, so the rows can come only from
    // the saved file.
    again.manager.set_databases_folder(path_from_utf8(folder));
    Ref<ObjectDatabase> db = again.manager.open_database(link);
    ASSERT_TRUE(db);
    const int32_t t = db->find_table(wide("wl_en"));
    ASSERT_GE(t, 0);
    DbTable& words_table = *db->table(t);
    std::vector<std::u16string> rows;
    const int32_t orth = words_table.find_column(wide("orth"));
    for (int32_t r = words_table.first_row(); r >= 0; r = words_table.next_row(r)) {
        const SharedWString& text = words_table.get_text(r, orth);
        // Built from pointer and length as UTF-16, so the comparison involves no conversion.
        rows.emplace_back(text.chars(), text.length());
    }
    // Compares the order too: the rows come back in the order in which the words were added.
    EXPECT_EQ(rows, ten);
}

TEST(SearchHistoryNames, TheHistoryIsTheNameThatBeginsSo)
{
    struct Case {
        const char16_t* name;
        bool is;
    };
    // A case-sensitive prefix test: a suffix such as "&2" is accepted, while a name one letter
    // short, capitals or an empty name are not.
    const Case cases[] = {{u"qstsearchhistory", true}, {u"qstsearchhistory&2", true},
        {u"qstsearchhistor", false}, {u"QSTSEARCHHISTORY", false}, {u"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(is_search_history_name(SharedWString(c.name)), c.is)
            << narrow(SharedWString(c.name));
}

} // namespace
} // namespace quil
