// The dictionary lookup list over tables the index writer built: the
// command filter and the parameter texts, type-ahead with and without an
// input line, selection and page moves, the fallback chain of Enter in its
// order (wildcards, exact case, word forms, similar words), opening entries,
// two linked tables, and the saved state.
#include "readerctl/lookup_list.h"

#include "bookfile/open_record_database.h"
#include "browser/tests/frame_fixture.h"
#include "browser/view_commands.h"
#include "database/select_language.h"
#include "readerctl/tests/marker_resources.h"
#include "testsupport/dictionary/dictionary_fixture.h"
#include "testsupport/dictionary/index_book_fixture.h"
#include "testsupport/dictionary/level_tables_fixture.h"
#include "testsupport/dictionary/similar_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::narrow;
using test::one;
using test::wide;

// A host that records what the list asks of the controller and the frame.
class RecordingListHost : public LookupListHost {
public:
    // One line of text for each logged request, in the order of the calls, so a test can compare a
    // whole sequence and also show that nothing else was asked.
    std::vector<std::string> log;
    std::vector<ViewCommand> commands;
    std::vector<std::unique_ptr<PopupList>> popups;
    // The host runs no clock. It keeps the last request, and a test calls the listener itself when
    // the pause should be over.
    uint32_t timer_ms = 0;
    LookupTimerListener* timer_listener = nullptr;
    // Chooses the way an entry opens: true leads to `go_to_position`, false to
    // `handle_link_action` with the book's link.
    bool shows_book = true;
    bool book_opens = false, title_opens = false;
    // Not zero, so that a test can see the list clear the flags before it opens another book and
    // put the 3 back afterwards.
    uint32_t flags = 3;
    std::vector<uint32_t> flags_while_opening;
    PositionList matches;

    // Stands in for the edit field: a test writes `value` as if the user had typed it, and reads
    // it back to see what the list put there.
    struct Input : LookupInputLine {
        SharedWString value;
        Rect place;
        void set_text(const SharedWString& t) override { value = t; }
        SharedWString text() override { return value; }
        void set_active(bool) override { }
        Rect rect() override { return place; }
    };
    // Borrowed. `make_input_line` hands the line itself to the list, so this pointer is good while
    // the list keeps that line, and it follows the line made last.
    Input* input = nullptr;
    bool make_inputs = true;

    // The centre of this area is 200,150, the anchor expected when several word forms are listed.
    Rect view_rect() override { return {0, 0, 400, 300}; }
    void start_timer(uint32_t ms, LookupTimerListener* l) override
    {
        timer_ms = ms;
        timer_listener = l;
    }
    bool list_matches_in_dictionary(BookDatabase&, const PositionList& m, const SharedWString& key,
        const Point& anchor) override
    {
        log.push_back("matches " + std::to_string(m.count()) + " at " + std::to_string(anchor.x)
            + "," + std::to_string(anchor.y));
        return true;
    }
    void show_message(uint32_t id, const SharedWString& argument) override
    {
        log.push_back("message " + std::to_string(id) + " " + narrow(argument));
    }
    uint32_t load_flags() override { return flags; }
    void set_load_flags(uint32_t f) override { flags = f; }
    void show_popup(std::unique_ptr<PopupList> popup) override
    {
        // The popup's runs are joined into one text, so title and suggestions are compared
        // together, as in "Spell correction:" followed by "house".
        std::string text;
        for (uint32_t i = 0; i < popup->list().run_count(); ++i)
            text += narrow(popup->list().run(i).text);
        log.push_back("popup " + text);
        // The list gives the popup away, so the host keeps it alive here.
        popups.push_back(std::move(popup));
    }
    bool change_text_size(int32_t steps) override
    {
        log.push_back("size " + std::to_string(steps));
        return true;
    }
    bool go_back() override
    {
        log.push_back("back");
        return true;
    }
    bool run_view_command(const ViewCommand& command) override
    {
        commands.push_back(command);
        log.push_back("command " + std::to_string(command.method));
        return true;
    }
    SharedWString document_link() override { return wide("/books/dict.prc"); }
    bool shows_book_of(BookDatabase&) override { return shows_book; }
    SharedWString book_link_of(BookDatabase&) override { return wide("/books/dict.prc"); }
    bool go_to_position(uint32_t position) override
    {
        log.push_back("go " + std::to_string(position));
        return true;
    }
    bool handle_link_action(const LinkAction& action) override
    {
        log.push_back("action " + std::to_string(action.kind()) + " " + narrow(action.text()) + " "
            + std::to_string(action.value()));
        return true;
    }
    // The link is made from the tag's number, so book 7 becomes "/books/other7.prc" and the log
    // shows that the number arrived.
    bool book_of_entry(uint32_t value, SharedWString& link, SharedWString& title) override
    {
        link = wide("/books/other" + std::to_string(value) + ".prc");
        title = wide("Other Book");
        return true;
    }
    bool run_in_book(const SharedWString& link, const ViewCommand& command) override
    {
        // Taken at the moment of the call, because the list has restored the flags by the time a
        // test could look.
        flags_while_opening.push_back(flags);
        log.push_back("in " + narrow(link) + " " + narrow(command.text(0)));
        // A link that begins with "oeb:" is the search by title and answers with `title_opens`;
        // any other is the direct link and answers with `book_opens`.
        return narrow(link).rfind("oeb:", 0) == 0 ? title_opens : book_opens;
    }
    void add_search_history(const SharedWString& link, int32_t table, int32_t entry) override
    {
        log.push_back("history " + narrow(link) + " " + std::to_string(entry));
    }
    std::unique_ptr<LookupInputLine> make_input_line(uint32_t id, const Rect& r, Widget&) override
    {
        // With `make_inputs` off the list gets null and has to do without an input line.
        if (!make_inputs)
            return nullptr;
        auto line = std::make_unique<Input>();
        line->place = r;
        // The pointer is taken before the line is moved out to the caller.
        input = line.get();
        return line;
    }
};

// A table of words, each with its text position (tag 1) at 100 times its
// place; "grey" has display flags 0x10 (not to be opened) and "zeta" names
// another book (tag 41).
struct WordTable {
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    std::vector<std::string> words;
    // The words are expected in key order, so that a word's index here is also its entry number.
    // Delta is word 3: its text position is 300 and its history line ends in 3.
    explicit WordTable(std::vector<std::string> list)
        : words(std::move(list))
    {
        test::IndexWriter w;
        for (size_t i = 0; i < words.size(); ++i) {
            if (words[i] == "grey")
                w.add(words[i].c_str(), {{one(1), {uint32_t(100 * i)}}, {one(4), {0x10}}});
            else if (words[i] == "zeta") {
                // Tag 41 lies in the reference range: a plain number here.
                const int32_t entry = w.add(words[i].c_str(), {{one(1), {uint32_t(100 * i)}}});
                const uint32_t book = 7;
                // The writer's calls and `open_index` return false on success, hence the
                // EXPECT_FALSE around calls that must work.
                EXPECT_FALSE(w.w.add_number_values(entry, &book, one(41)));
            } else
                w.add(words[i].c_str(), {{one(1), {uint32_t(100 * i)}}});
        }
        const int32_t header = w.w.write(*db);
        EXPECT_GE(header, 0);
        EXPECT_FALSE(table->open_index(db.get(), header));
    }
    // The table reads from `db`, so it is let go while the database still exists.
    ~WordTable() { table.reset(); }
    std::string key(const IndexPosition& p)
    {
        SharedWString k;
        table->key_text(p, k);
        return narrow(k);
    }
};

// The moves tests count on this order: with four rows a page from "alpha" ends at "delta" and the
// next begins at "echo". "kilo" is the fourth from the end, and "zeta", word 14, has position
// 1400.
const std::vector<std::string> ALPHABET = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot",
    "golf", "grey", "hotel", "india", "juliet", "kilo", "lima", "mike", "zeta"};

// A list over the table laid out to hold four rows (lines of 16 below the
// input line).
struct ListRig {
    // The list works on the host and the table. Members are destroyed in reverse order, so the
    // list has to stay declared after both.
    RecordingListHost host;
    WordTable words {ALPHABET};
    LookupList list {host, nullptr};
    explicit ListRig(uint32_t options = 0)
    {
        // The options are set before the layout because they decide whether there is an input line
        // at all; with LOOKUP_NO_INPUT_LAST the host is never asked for one.
        list.set_options(options);
        list.bind_table(words.table.get());
        Rect rest;
        list.layout({0, 0, 200, 100}, rest);
        (void)list.set_visible(true);
    }
    std::vector<std::string> shown()
    {
        std::vector<std::string> out;
        // Sixteen is more than the fifteen words of the alphabet, so this gives everything from
        // the top row to the table's end, not just the rows that fit.
        for (const IndexPosition& p : list.entries_from_top(16))
            out.push_back(words.key(p));
        return out;
    }
    void type_in_line(const std::string& word)
    {
        // The event carries no character. The list reads the whole word from the input line, so
        // the value has to be set before the key is sent.
        host.input->value = wide(word);
        EXPECT_TRUE(list.key({KEY_CHAR, 0}));
    }
};

// ---- the command filter and the parameter texts ----

TEST(LookupListCommands, TheFilterRefusesTheReadingCommands)
{
    // The numbers lie at the borders of the refused ranges: 15 passes and 16 does not, 23 passes
    // and 24 does not, 42 is refused and 43 passes, 70 passes and 71 does not, 79 is refused and
    // 80 passes.
    for (int32_t c : {16, 24, 30, 42, 48, 52, 71, 75, 79})
        EXPECT_FALSE(LookupList::command_enabled(c)) << c;
    for (int32_t c : {0, 13, 15, 21, 23, 43, 47, 53, 63, 70, 80})
        EXPECT_TRUE(LookupList::command_enabled(c)) << c;
}

// Each text is split at "&" and its parts fill the fields in order: table, linking table, tag,
// entry, then the text.
TEST(LookupListParameters, IndexParameterTexts)
{
    struct Case {
        const char* text;
        bool valid;
        IndexListParameters expected;
    };
    // A field that is absent or empty stays -1. A part that is no number ends the numbers and
    // becomes the text, so "5&first&second" gives table 5 and the text "first", and "second" is
    // dropped.
    const Case cases[] = {
        {"qstindex&12&&&&", true, {false, 12, -1, -1, -1, {}}},
        {"qstindex&12&13", false, {false, 12, 13, -1, -1, {}}}, // a linking table needs its tag
        {"qstindex&12&13&70&4&house", true, {false, 12, 13, 70, 4, wide("house")}},
        {"qstideo", true, {true, -1, -1, -1, -1, {}}},
        {"qstindex", true, {false, -1, -1, -1, -1, {}}},
        {"qstindex&word", false, {false, -1, -1, -1, -1, wide("word")}}, // no table
        {"qstindex&5&first&second", true, {false, 5, -1, -1, -1, wide("first")}},
        {"qstindexes&5", false, {}},
        {"qstsql&5", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IndexListParameters got;
        EXPECT_EQ(parse_index_list_parameters(wide(c.text), got), c.valid);
        // A refused text is still compared where something is expected of it: "qstindex&12&13" is
        // refused for lack of a tag, yet 12 and 13 have been read by then.
        if (!c.valid && !c.expected.table && c.expected.text.is_empty())
            continue;
        EXPECT_EQ(got.ideogram, c.expected.ideogram);
        EXPECT_EQ(got.table, c.expected.table);
        EXPECT_EQ(got.linking_table, c.expected.linking_table);
        EXPECT_EQ(got.link_tag, c.expected.link_tag);
        EXPECT_EQ(got.entry, c.expected.entry);
        EXPECT_EQ(narrow(got.text), narrow(c.expected.text));
    }
}

TEST(LookupListParameters, SqlParameterTexts)
{
    SqlListParameters p;
    // The query is percent-decoded, so its spaces come back. Everything after it is kept as one
    // text, with the "&" between "filter" and "more" still in it.
    ASSERT_TRUE(
        parse_sql_list_parameters(wide("qstsql&403&1&SELECT%20*%20FROM%20'x'&filter&more"), p));
    EXPECT_EQ(p.icon, 403);
    EXPECT_TRUE(p.flag);
    EXPECT_EQ(narrow(p.query), "SELECT * FROM 'x'");
    EXPECT_EQ(narrow(p.rest), "filter&more");

    SqlListParameters kept;
    // A value set beforehand shows that a part that is no number leaves the icon alone rather than
    // setting it to zero.
    kept.icon = 9;
    ASSERT_TRUE(parse_sql_list_parameters(wide("qstsql&icon&0"), kept));
    EXPECT_EQ(kept.icon, 9); // not a number: left as it was
    EXPECT_FALSE(kept.flag);
    EXPECT_TRUE(kept.query.is_empty());
    // The leading word has to match as a whole: a longer word that merely begins with "qstsql" is
    // refused, and so is the prefix of the index lists.
    EXPECT_FALSE(parse_sql_list_parameters(wide("qstsqlx&1"), kept));
    EXPECT_FALSE(parse_sql_list_parameters(wide("qstindex&1"), kept));
}

// ---- typing ----

TEST(LookupListTyping, TheInputLineMovesTheListToTheWord)
{
    ListRig rig;
    ASSERT_NE(rig.host.input, nullptr);
    // The rows' height of 16 is what makes four rows fit in the rig's area, and the page moves
    // below depend on it.
    EXPECT_EQ(rig.list.row_height(), 16);
    rig.type_in_line("golf");
    EXPECT_EQ(rig.shown().front(), "golf");
    EXPECT_EQ(rig.list.selected_row(), 0); // found: the first row is selected
    // "gol" sorts just before "golf", so the list moves to the same row as before, but without an
    // exact match the earlier selection has to go.
    rig.type_in_line("gol");
    EXPECT_EQ(rig.shown().front(), "golf"); // where the word would stand
    EXPECT_EQ(rig.list.selected_row(), -1);
    EXPECT_EQ(narrow(rig.list.word()), "gol");
}

TEST(LookupListTyping, WithoutAnInputLineTypingPausesStartANewWord)
{
    ListRig rig(LOOKUP_NO_INPUT_LAST);
    EXPECT_EQ(rig.host.input, nullptr);
    // Without an input line the characters come with the key events, and the list builds the word
    // itself.
    EXPECT_TRUE(rig.list.key({KEY_CHAR, u'h'}));
    EXPECT_TRUE(rig.list.key({KEY_CHAR, u'o'}));
    EXPECT_EQ(narrow(rig.list.word()), "ho");
    EXPECT_EQ(rig.shown().front(), "hotel");
    EXPECT_EQ(rig.host.timer_ms, LOOKUP_TYPE_AHEAD_MS);
    // The list has to register itself, since the next step calls whatever listener was given.
    ASSERT_EQ(rig.host.timer_listener, &rig.list);
    // The pause of 1.5 seconds is the controller's timer.
    rig.host.timer_listener->timer_expired();
    // Had the pause not ended the word, this key would have made "hod" instead of "d".
    EXPECT_TRUE(rig.list.key({KEY_CHAR, u'd'}));
    EXPECT_EQ(narrow(rig.list.word()), "d");
    EXPECT_EQ(rig.shown().front(), "delta");
    EXPECT_TRUE(rig.list.key({KEY_BACKSPACE, 0}));
    EXPECT_EQ(narrow(rig.list.word()), "");
    // An unhandled Backspace returns false, which leaves the key to whoever sent it.
    EXPECT_FALSE(rig.list.key({KEY_BACKSPACE, 0})); // nothing left to remove

    ListRig ignoring(LOOKUP_NO_INPUT_LAST | LOOKUP_IGNORE_TYPING);
    // The key still counts as handled although the word stays empty.
    EXPECT_TRUE(ignoring.list.key({KEY_CHAR, u'm'}));
    EXPECT_EQ(narrow(ignoring.list.word()), "");
}

TEST(LookupListTyping, AWildcardMovesToThePartBeforeItAndSelectsNothing)
{
    ListRig rig(LOOKUP_WILDCARDS);
    // The list seeks "ju", the part before the star. Its first row is "juliet", but a pattern
    // names no single entry, so Enter must be left free to run the wildcard search.
    rig.type_in_line("ju*t");
    EXPECT_EQ(rig.shown().front(), "juliet");
    EXPECT_EQ(rig.list.selected_row(), -1);
}

// ---- selection and page moves ----

TEST(LookupListMoves, TheSelectionPagesAtTheEndsOfTheRows)
{
    ListRig rig;
    ASSERT_EQ(rig.shown().size(), 15u);
    // The steps below are worked out for four rows. Another font or layout would make their
    // expected tops wrong, so the count is checked first.
    const int32_t rows = rig.list.list_area().height / 16;
    ASSERT_EQ(rows, 4);
    struct Step {
        uint32_t code;
        const char* top;
        int32_t selected;
    };
    // The steps share one list and each starts where the last one ended, so their order matters.
    // From "echo" (word 4) a row down gives "foxtrot" (5), a row up "echo" again, and a page up
    // takes four away, to "alpha" (0).
    const Step steps[] = {
        {KEY_DOWN, "alpha", 0}, // from no selection Down takes the first row
        {KEY_DOWN, "alpha", 1}, {KEY_DOWN, "alpha", 2}, {KEY_DOWN, "alpha", 3},
        {KEY_DOWN, "echo", 0}, // past the last row: a page down, the new first row
        {KEY_UP, "alpha", 3}, // before the first: a page up, the new last row
        {1, "echo", -1}, // Page Down clears the selection
        {3, "foxtrot", -1}, // a row down
        {4, "echo", -1}, {2, "alpha", -1}, {2, "alpha", -1}, // already at the top: nothing moves
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        // A move that cannot go further is still handled, as the second page up at "alpha" shows.
        EXPECT_TRUE(rig.list.key({s.code, 0}));
        EXPECT_EQ(rig.shown().front(), s.top);
        EXPECT_EQ(rig.list.selected_row(), s.selected);
    }
}

TEST(LookupListMoves, ThreeRowsForwardNeedsThreeRowsAndTheEndStopsPaging)
{
    ListRig rig;
    rig.type_in_line("kilo"); // kilo, lima, mike, zeta: the end shows
    // Moving three rows on from "kilo" would leave just "zeta" in view, so the list stays. The
    // page move after it stays for the same reason: the last entry already shows.
    EXPECT_TRUE(rig.list.key({5, 0}));
    EXPECT_EQ(rig.shown().front(), "kilo");
    EXPECT_TRUE(rig.list.key({1, 0}));
    EXPECT_EQ(rig.shown().front(), "kilo");
    rig.type_in_line("hotel");
    // "hotel" is word 8 and "kilo" word 11, the last top at which four rows are still filled.
    EXPECT_TRUE(rig.list.key({5, 0})); // three rows on
    EXPECT_EQ(rig.shown().front(), "kilo");
}

// ---- opening ----

TEST(LookupListOpening, EnterOpensTheSelectedEntryAtItsTextPosition)
{
    ListRig rig;
    rig.type_in_line("delta");
    EXPECT_TRUE(rig.list.key({KEY_ENTER, 0}));
    // The history line comes after the move to the text and carries the entry number 3, while the
    // position is the 300 stored under tag 1.
    EXPECT_EQ(rig.host.log, (std::vector<std::string> {"go 300", "history /books/dict.prc 3"}));

    // A table of another book: the book opens at the position.
    rig.host.log.clear();
    // The table is now said to belong to a book that is not on show, so the position has to travel
    // with the book's link.
    rig.host.shows_book = false;
    rig.type_in_line("echo");
    EXPECT_TRUE(rig.list.key({KEY_ENTER, 0}));
    EXPECT_EQ(rig.host.log,
        (std::vector<std::string> {"action 2 /books/dict.prc 400", "history /books/dict.prc 4"}));

    // An entry whose flags say it is no entry to open.
    rig.host.log.clear();
    rig.type_in_line("grey");
    // Typing may select "grey", unlike a click on its row in the painting test. What stops Enter
    // is the entry's display flags, so neither a move nor a history line follows.
    ASSERT_EQ(rig.list.selected_row(), 0);
    EXPECT_TRUE(rig.list.key({KEY_ENTER, 0}));
    EXPECT_TRUE(rig.host.log.empty());
}

TEST(LookupListOpening, AnEntryInAnotherBookTriesItsLinkThenItsTitleThenTellsTheUser)
{
    // Each attempt is made only after the one before it has failed, so the expected log grows from
    // one line to three.
    struct Case {
        bool link_opens, title_opens;
        std::vector<std::string> log;
    };
    // All the attempts carry the position 1400, which is 14 times 100 for "zeta". The title is
    // percent-encoded in the link but plain in the message shown to the user.
    const Case cases[] = {
        {true, false, {"in /books/other7.prc 1400"}},
        {false, true, {"in /books/other7.prc 1400", "in oeb:redirect?title=Other%20Book 1400"}},
        {false, false,
            {"in /books/other7.prc 1400", "in oeb:redirect?title=Other%20Book 1400",
                "message 5042 Other Book"}},
    };
    for (const Case& c : cases) {
        ListRig rig;
        rig.host.book_opens = c.link_opens;
        rig.host.title_opens = c.title_opens;
        rig.type_in_line("zeta");
        EXPECT_TRUE(rig.list.key({KEY_ENTER, 0}));
        EXPECT_EQ(rig.host.log, c.log);
        // The load flags are cleared while the book opens and restored after.
        for (uint32_t f : rig.host.flags_while_opening)
            EXPECT_EQ(f, 0u);
        // The flags have to come back whether a book opened or not, or later loads would run with
        // them cleared.
        EXPECT_EQ(rig.host.flags, 3u);
    }
}

// ---- the fallback chain ----

TEST(LookupListFallbacks, TheWildcardSearchQuotesTheWordInTheStatement)
{
    test::ScopedTableResources strings;
    // Similar words are switched on too, so the single command expected below also shows that a
    // word with a wildcard goes no further down the chain.
    ListRig rig(LOOKUP_WILDCARDS | LOOKUP_SIMILAR_WORDS);
    rig.list.set_identifier(7);
    rig.list.set_recordset_name(wide("words"));
    // The word has a quote, a star and something that reads like a condition. All of it has to
    // stay inside the statement's text literal.
    rig.type_in_line("o'k* OR 1=1");
    EXPECT_TRUE(rig.list.key({KEY_ENTER, 0}));
    ASSERT_EQ(rig.host.commands.size(), 1u);
    const ViewCommand& c = rig.host.commands[0];
    EXPECT_EQ(c.method, int32_t(COMMAND_ATOM_SQL_SEARCH));
    EXPECT_EQ(c.object, int32_t(COMMAND_ATOM_DOCUMENT));
    const std::string statement = narrow(c.text(0));
    // The quote is doubled, the star becomes "%", and the rest is unchanged. The table is named by
    // its number, so the statement does not depend on the table's name.
    EXPECT_EQ(statement,
        "SELECT * FROM '$tableid=" + std::to_string(rig.words.table->table_number())
            + "' AS tab WHERE tab LIKE 'o''k% OR 1=1'");
    EXPECT_EQ(narrow(c.text(1)), "TwinSeeker list:");
    // The identifier is a number in the list but travels as text among the command's arguments.
    EXPECT_EQ(narrow(c.text(2)), "7");
    EXPECT_EQ(narrow(c.text(3)), "words");
    EXPECT_EQ(narrow(c.text(4)), "256");
    // The select language reads the whole word back as one text.
    std::u16string s(statement.begin(), statement.end());
    // Writing the statement is half of the rule; this reads it back. The doubled quote becomes a
    // backslash and a quote, and "OR 1=1" is still within the literal instead of a condition of
    // its own.
    QueryCompiler compiler(nullptr, {});
    ASSERT_TRUE(compiler.rewrite(QueryCompiler::escape_quotes(s.data(), uint32_t(s.size()))));
    EXPECT_NE(compiler.condition().find(u"'o\\'k% OR 1=1'"), std::u16string::npos);

    // A question mark stands for one character.
    ListRig queried(LOOKUP_WILDCARDS);
    queried.type_in_line("a?c");
    EXPECT_TRUE(queried.list.key({KEY_ENTER, 0}));
    ASSERT_EQ(queried.host.commands.size(), 1u);
    EXPECT_NE(
        narrow(queried.host.commands[0].text(0)).find("WHERE tab LIKE 'a_c'"), std::string::npos);
}

TEST(LookupListFallbacks, EnterRunsTheStepsInOrder)
{
    test::ScopedTableResources strings;
    struct Case {
        const char* name;
        uint32_t options;
        const char* word;
        std::string first_log; // what answered
    };
    // "Hose*" would also suit the later steps, so the command in its log shows that wildcards go
    // first. "hause" is one letter from "house". "paris" is in the table, yet a word in lower case
    // is not taken by the exact scan.
    const Case cases[] = {
        {"wildcards first", LOOKUP_WILDCARDS | LOOKUP_EXACT_CASE | LOOKUP_SIMILAR_WORDS, "Hose*",
            "command 96"},
        {"similar words", LOOKUP_SIMILAR_WORDS, "hause", "popup Spell correction:\n  house"},
        {"lower case passes the exact scan", LOOKUP_EXACT_CASE, "paris",
            "popup Sorry, can't help."},
        {"nothing helps", LOOKUP_WILDCARDS, "zzzz", "popup Sorry, can't help."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingListHost host;
        test::Dictionary d(
            {"battle", "bottle", "horse", "hose", "house", "houses", "mouse", "paris"}, true, true);
        ASSERT_TRUE(d.built);
        LookupList list(host, nullptr);
        list.set_options(c.options);
        list.bind_table(d.table.get());
        Rect rest;
        list.layout({0, 0, 200, 100}, rest);
        host.input->value = wide(c.word);
        EXPECT_TRUE(list.key({KEY_CHAR, 0}));
        // The steps are called directly because Enter would first open a selected entry: "paris"
        // is in the table and typing it selects its row.
        list.run_fallbacks();
        ASSERT_FALSE(host.log.empty());
        // The expectation is a beginning, not the whole line, so a popup may go on with more
        // suggestions.
        EXPECT_EQ(host.log.front().substr(0, c.first_log.size()), c.first_log);
        // One line in all means that the first step with an answer ends the chain.
        EXPECT_EQ(host.log.size(), 1u);
    }
}

TEST(LookupListFallbacks, TheExactCaseScanOpensTheEntryOfThatCaseBeforeSimilarWords)
{
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    test::IndexWriter w;
    // "paris" and "Paris" differ in case alone and stand side by side, so a search that ignores
    // case could stop at the wrong one. Their positions are 20 and 30.
    const char* keys[] = {"nice", "paris", "Paris", "parish"};
    for (int i = 0; i < 4; ++i) {
        int32_t entry = -1;
        ASSERT_FALSE(w.w.add_entry(reinterpret_cast<const uint8_t*>(keys[i]),
            uint32_t(std::strlen(keys[i])), true, nullptr, 0, &entry));
        const uint32_t place = uint32_t(10 * (i + 1));
        ASSERT_FALSE(w.w.add_values(entry, &place, one(1)));
    }
    const int32_t header = w.w.write(*db);
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_FALSE(table->open_index(db.get(), header));

    struct Case {
        const char* word;
        std::vector<std::string> log;
    };
    // "Paris" has to reach position 30 and entry 2, not its neighbour at 20. "PARIS" matches both
    // when case is ignored and neither when it counts.
    const Case cases[] = {
        {"Paris", {"go 30", "history /books/dict.prc 2"}},
        {"paris", {"popup Sorry, can't help."}}, // lower case: the scan passes
        {"PARIS", {"popup Sorry, can't help."}}, // no entry of that case
    };
    test::ScopedTableResources strings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        RecordingListHost host;
        LookupList list(host, nullptr);
        list.set_options(LOOKUP_EXACT_CASE);
        list.bind_table(table.get());
        Rect rest;
        list.layout({0, 0, 200, 100}, rest);
        host.input->value = wide(c.word);
        // No key is sent first: the fallbacks read the word from the input line themselves.
        list.run_fallbacks();
        EXPECT_EQ(host.log, c.log);
    }
    table.reset();
}

TEST(LookupListFallbacks, WordFormsOpenTheOneBaseFormOrListSeveral)
{
    testing_dictionary::BuiltDictionary built;
    testing_dictionary::DictionaryBuilder b(1252, 0x409);
    // The headwords are added out of order, but the entries are numbered by key: lay 0, lie 1,
    // walk 2. That is why the history line for "walked" ends in 2.
    const int32_t walk = b.add_headword("walk");
    b.add_form(walk, "walked", "past");
    const uint32_t place = 700;
    b.writer().add_values(walk, &place, 256 + 1);
    const int32_t lie = b.add_headword("lie");
    const int32_t lay = b.add_headword("lay");
    // "lay" is now both a headword and the past form of "lie", which gives the second search two
    // base forms to offer.
    b.add_form(lie, "lay", "past");
    b.add_form(lay, "laid", "past");
    ASSERT_TRUE(b.build(built));

    RecordingListHost host;
    LookupList list(host, nullptr);
    list.set_options(LOOKUP_WORD_FORMS);
    list.bind_table(built.table.get());
    Rect rest;
    list.layout({0, 0, 200, 100}, rest);
    host.input->value = wide("walked");
    list.run_fallbacks();
    // One base form leaves nothing to choose, so "walked" opens "walk" at its position 700 at
    // once.
    EXPECT_EQ(host.log, (std::vector<std::string> {"go 700", "history /books/dict.prc 2"}));

    host.log.clear();
    host.input->value = wide("lay");
    list.run_fallbacks();
    ASSERT_EQ(host.log.size(), 1u);
    // With two candidates the list opens neither. It hands both to the host, anchored at the
    // middle of the 400 by 300 view.
    EXPECT_EQ(host.log[0], "matches 2 at 200,150");
}

TEST(LookupListFallbacks, NothingRunsWithoutFallbackOptionsOrWithABlankWord)
{
    // The options are not empty, but this one changes how rows look and switches on no fallback
    // step.
    ListRig rig(LOOKUP_NO_ITALIC); // no option of the low byte
    rig.type_in_line("qqq");
    EXPECT_TRUE(rig.list.key({KEY_ENTER, 0}));
    EXPECT_TRUE(rig.host.log.empty());
    ListRig blank(LOOKUP_SIMILAR_WORDS);
    // A word of spaces would otherwise be sent to the search for similar words and end in a popup.
    blank.type_in_line("   ");
    EXPECT_TRUE(blank.list.key({KEY_ENTER, 0}));
    EXPECT_TRUE(blank.host.log.empty());
}

// ---- two linked tables ----

// Headwords whose tag 70 lists entry numbers of a table of senses.
struct LinkedTables {
    // Both tables live in this database, so the destructor lets go of them before it is destroyed.
    std::unique_ptr<RecordDatabase> db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    Ref<BookDatabase> heads = Ref<BookDatabase>::adopt(new BookDatabase());
    Ref<BookDatabase> senses = Ref<BookDatabase>::adopt(new BookDatabase());
    LinkedTables()
    {
        test::IndexWriter s;
        // The numbers of the senses, 0 to 5, are what tag 70 of the headwords refers to: bank has
        // 0 and 1, river 2, and run 3 to 5.
        const char* sense_words[] = {"bank 1", "bank 2", "river", "run 1", "run 2", "run 3"};
        // Positions from 1000 on cannot be mistaken for those of the headwords, 1 to 4, so a log
        // line tells which table an entry was opened from.
        for (int i = 0; i < 6; ++i)
            s.add(sense_words[i], {{one(1), {uint32_t(1000 + i)}}});
        test::IndexWriter h;
        h.add("bank", {{one(1), {1}}, {one(70), {0}}, {one(70), {1}}});
        // This headword has a text position but no tag 70, which makes it the case of a group
        // without entries.
        h.add("nothing", {{one(1), {2}}});
        h.add("river", {{one(1), {3}}, {one(70), {2}}});
        h.add("run", {{one(1), {4}}, {one(70), {3}}, {one(70), {4}}, {one(70), {5}}});
        const int32_t sense_header = s.w.write(*db);
        const int32_t head_header = h.w.write(*db);
        EXPECT_FALSE(senses->open_index(db.get(), sense_header));
        EXPECT_FALSE(heads->open_index(db.get(), head_header));
    }
    ~LinkedTables()
    {
        heads.reset();
        senses.reset();
    }
};

TEST(LookupListLinked, EnterGoesDownToTheGroupAndBackComesUp)
{
    RecordingListHost host;
    LinkedTables t;
    LookupList list(host, nullptr);
    // The tag given here joins the tables. A linked pair counts its levels from 1, while a result
    // set starts at level 0.
    list.bind_linked_tables(t.heads.get(), t.senses.get(), 70);
    list.set_second_template(wide("Senses of %key"));
    Rect rest;
    list.layout({0, 0, 200, 160}, rest);
    EXPECT_EQ(list.current_level(), 1);
    EXPECT_EQ(list.level_count(), 2);
    host.input->value = wide("run");
    EXPECT_TRUE(list.key({KEY_CHAR, 0}));
    // The headword "run" has a text position of its own, 4, but Enter shows its group instead, so
    // the log stays empty.
    EXPECT_TRUE(list.key({KEY_ENTER, 0}));
    EXPECT_EQ(list.current_level(), 2);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(list.entries_from_top(10).size(), 3u);
    EXPECT_EQ(narrow(list.header().run(0).text), "Senses of ");
    // The chosen key is a run of its own, apart from the words of the template around it.
    EXPECT_EQ(narrow(list.header().run(1).text), "run");
    // Nothing is selected after going down. The first Down takes row 0 and the second row 1, which
    // is "run 2", sense 4, at position 1004.
    EXPECT_TRUE(list.key({KEY_DOWN, 0}));
    EXPECT_TRUE(list.key({KEY_DOWN, 0}));
    EXPECT_TRUE(list.key({KEY_ENTER, 0}));
    EXPECT_EQ(host.log.front(), "go 1004");
    EXPECT_TRUE(list.key({KEY_ESCAPE, 0}));
    EXPECT_EQ(list.current_level(), 1);
    // Coming up also puts the word of the upper level back into the input line, so typing can go
    // on from there.
    EXPECT_EQ(narrow(host.input->value), "run");

    // A group of one entry with the same key is opened at once.
    host.log.clear();
    host.input->value = wide("river");
    EXPECT_TRUE(list.key({KEY_CHAR, 0}));
    EXPECT_TRUE(list.key({KEY_ENTER, 0}));
    // The one sense of "river" is number 2, so position 1002 shows that the sense was opened and
    // not the headword, whose position is 3.
    EXPECT_EQ(host.log.front(), "go 1002");

    // An entry without a group shows an empty level, left by any key.
    list.run_command(RC_BACK);
    host.input->value = wide("nothing");
    EXPECT_TRUE(list.key({KEY_CHAR, 0}));
    // Cleared after coming back and typing, so that later lines in the log can come from Enter
    // alone.
    host.log.clear();
    EXPECT_TRUE(list.key({KEY_ENTER, 0}));
    EXPECT_TRUE(list.empty_level());
    // The key leaves the empty level, and the next checks look at the level above.
    EXPECT_TRUE(list.key({KEY_CHAR, u'x'}));
    EXPECT_FALSE(list.empty_level());
    EXPECT_EQ(list.current_level(), 1);
}

TEST(LookupListLinked, ABindingAtAnEntryShowsItsGroupWithNoLevelAbove)
{
    struct Case {
        int32_t entry;
        std::vector<std::string> rows; // none: an empty level
    };
    // The rows are read from the list's top to the end of the senses, so entry 0 gives all six and
    // entry 3 the last three. A number outside the table, above or below, has to give an empty
    // level and not a read past the end.
    const Case cases[] = {
        {3, {"run 1", "run 2", "run 3"}},
        {0, {"bank 1", "bank 2", "river", "run 1", "run 2", "run 3"}},
        {6, {}}, // past the table's end
        {-2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        RecordingListHost host;
        LinkedTables t;
        LookupList list(host, nullptr);
        list.bind_linked_tables_at(t.heads.get(), t.senses.get(), 70, c.entry);
        Rect rest;
        list.layout({0, 0, 200, 160}, rest);
        EXPECT_EQ(list.current_level(), 2);
        // The list stands on level 2, but just that one level is counted, since there is no list
        // of headwords to return to.
        EXPECT_EQ(list.level_count(), 1);
        EXPECT_EQ(list.empty_level(), c.rows.empty());
        std::vector<std::string> rows;
        for (const IndexPosition& p : list.entries_from_top(10)) {
            SharedWString key;
            t.senses->key_text(p, key);
            rows.push_back(narrow(key));
        }
        EXPECT_EQ(rows, c.rows);
        if (c.rows.empty())
            continue;
        // The first row opens its entry; back leaves the page, not the level.
        EXPECT_TRUE(list.key({KEY_DOWN, 0}));
        EXPECT_TRUE(list.key({KEY_ENTER, 0}));
        ASSERT_FALSE(host.log.empty());
        // Entry 0 has sense 0 as its first and entry 3 has sense 3, so for both the position is
        // 1000 plus the entry.
        EXPECT_EQ(host.log.front(), "go " + std::to_string(1000 + c.entry));
        host.log.clear();
        (void)list.run_command(RC_BACK);
        EXPECT_EQ(list.current_level(), 2);
        // With nothing above, the request goes to the host as `go_back` and the level stays as it
        // is.
        EXPECT_EQ(host.log, std::vector<std::string> {"back"});
    }
}

// ---- the saved state ----

TEST(LookupListState, TheStateRecordRoundTrips)
{
    RecordingListHost host;
    LinkedTables t;
    LookupList list(host, nullptr);
    list.bind_linked_tables(t.heads.get(), t.senses.get(), 70);
    // Options, identifier and templates are given to the first list alone, so the restored one can
    // have them from nowhere but the record.
    list.set_options(LOOKUP_SIMILAR_WORDS | LOOKUP_WILDCARDS);
    list.set_identifier(12);
    list.set_title_template(wide("Heads"));
    list.set_second_template(wide("Senses of %key"));
    Rect rest;
    list.layout({0, 0, 200, 160}, rest);
    host.input->value = wide("run");
    EXPECT_TRUE(list.key({KEY_CHAR, 0}));
    EXPECT_TRUE(list.key({KEY_ENTER, 0}));
    // A selection is made on the lower level so that the record has a level, a top row and a
    // selected row to bring back.
    EXPECT_TRUE(list.key({KEY_DOWN, 0}));
    ASSERT_EQ(list.current_level(), 2);

    ByteStream state;
    ASSERT_TRUE(list.save_state(state));
    // The texts in the record have any length, so this checks that the whole is filled up to a
    // multiple of four bytes.
    EXPECT_EQ(state.length() % 4, 0u);
    uint32_t tag = 0;
    state.set_cursor(0);
    state.read_u32_array(&tag, 1);
    EXPECT_EQ(tag, LOOKUP_STATE_TAG);
    state.set_cursor(0);

    RecordingListHost other_host;
    LookupList restored(other_host, nullptr);
    // The tables are not part of what the record brings back. The list has to be bound to the same
    // pair before it is restored.
    restored.bind_linked_tables(t.heads.get(), t.senses.get(), 70);
    ASSERT_TRUE(restored.restore_state(state));
    // Nothing may be left over: whoever reads on in the same stream starts right after the record.
    EXPECT_EQ(state.remaining(), 0u);
    EXPECT_EQ(restored.current_level(), 2);
    EXPECT_EQ(restored.options(), LOOKUP_SIMILAR_WORDS | LOOKUP_WILDCARDS);
    EXPECT_EQ(restored.identifier(), 12);
    EXPECT_EQ(restored.selected_row(), 0);
    EXPECT_EQ(restored.top(), list.top());
    EXPECT_EQ(restored.entries_from_top(10).size(), 3u);
    restored.run_command(RC_BACK);
    // The word of the upper level is in the record too, although the lower level was on show when
    // it was saved.
    EXPECT_EQ(narrow(restored.word()), "run");
}

TEST(LookupListState, ShortOrForeignRecordsAreRefusedAndChangeNothing)
{
    ListRig rig;
    rig.list.set_identifier(3);
    ByteStream good;
    ASSERT_TRUE(rig.list.save_state(good));
    struct Case {
        const char* name;
        uint32_t keep; // bytes kept
        bool wrong_tag;
    };
    // 67 is one byte short of the fixed part. 70 passes that limit and ends within the texts, so
    // it has to be refused at a later step than the first case.
    const Case cases[] = {
        {"shorter than 68 bytes", 67, false},
        {"another tag", good.length(), true},
        {"cut inside the words", 70, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(good.length());
        good.set_cursor(0);
        good.read(bytes.data(), good.length());
        // The length stays right and one byte of the tag changes, so nothing but the tag can cause
        // the refusal.
        if (c.wrong_tag)
            bytes[0] = 'X';
        ByteStream in;
        in.write(bytes.data(), c.keep);
        in.set_cursor(0);
        rig.type_in_line("mike");
        LookupList other(rig.host, nullptr);
        other.bind_table(rig.words.table.get());
        // The record holds identifier 3. Finding 99 afterwards shows that a refused record was not
        // applied halfway.
        other.set_identifier(99);
        EXPECT_FALSE(other.restore_state(in));
        EXPECT_EQ(other.identifier(), 99);
        // The stream is put back to where it stood, so the caller can try the same bytes as
        // something else.
        EXPECT_EQ(in.cursor(), 0u);
    }
    // A word past the record's end.
    rig.type_in_line("mike");
    ByteStream with_word;
    ASSERT_TRUE(rig.list.save_state(with_word));
    // The record keeps its full length and its tag, so it passes the earlier checks. The list has
    // to compare the word's own length with the bytes that remain.
    std::vector<uint8_t> bytes(with_word.length());
    with_word.set_cursor(0);
    with_word.read(bytes.data(), with_word.length());
    bytes[8] = 200; // the first word claims 200 bytes
    ByteStream in;
    in.write(bytes.data(), uint32_t(bytes.size()));
    in.set_cursor(0);
    LookupList other(rig.host, nullptr);
    other.bind_table(rig.words.table.get());
    EXPECT_FALSE(other.restore_state(in));
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// ---- painting ----

// Counts the pixels inside a rectangle of the window that are dark and
// blue (navy text), or dark and grey (black text).
int dark_pixels(platform::WindowHandle window, const Rect& r, bool blue)
{
    // A window without a surface counts as zero pixels, because the outer loop tests the pointer
    // before it asks for the height.
    const platform::Surface* s = platform::window_surface(window);
    int n = 0;
    for (int32_t y = r.y; s && y < r.bottom() && y < s->height(); ++y)
        for (int32_t x = r.x; x < r.right() && x < s->width(); ++x) {
            const uint32_t p = s->pixel(x, y);
            const int c[3] = {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
            // Navy, with red 0 and blue 128, differs by 128 and counts as blue; black differs by 0
            // and counts as grey. A difference from 20 to 60 counts as neither, which keeps the
            // blended edges of letters out of both.
            const int low = std::min(c[0], c[2]), high = std::max(c[0], c[2]);
            if (c[1] < 90 && high < 200)
                n += blue ? high - low > 60 : high - low < 20;
        }
    return n;
}

TEST(LookupListPainting, RowsShowTheEntriesAndPlainEntriesAreBlackAndNotSelectable)
{
    test::ScopedTableResources strings;
    DrawingSurfaceWindow surface(nullptr, false);
    // Painting needs a real window, so unlike the other lists this one is given a parent widget
    // and a surface to draw on.
    ASSERT_TRUE(surface.create(nullptr, 0, 0, 240, 200, false));
    RecordingListHost host;
    WordTable words(ALPHABET);
    LookupList list(host, &surface.root_widget());
    ASSERT_TRUE(list.set_parent(&surface.root_widget()));
    list.bind_table(words.table.get());
    Rect rest;
    list.layout({0, 0, 240, 200}, rest);
    ASSERT_TRUE(list.set_visible(true));
    host.input->value = wide("foxtrot");
    EXPECT_TRUE(list.key({KEY_CHAR, 0}));
    platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
    surface.root_widget().invalidate(nullptr);
    // The paint request is handled while messages are pumped. The rows and pixels are examined
    // after that.
    platform::pump_messages();

    const ChunkArray<LookupRow>& rows = list.rows();
    const int32_t fit = list.list_area().height / list.row_height();
    // Ten words are left from "foxtrot" to "zeta", so a taller area would not show more rows than
    // that.
    ASSERT_EQ(int32_t(rows.count()), std::min<int32_t>(fit, 10));
    EXPECT_EQ(words.key(rows[0].entry), "foxtrot");
    EXPECT_EQ(words.key(rows[2].entry), "grey");
    EXPECT_EQ(rows[0].enabled, 1);
    EXPECT_EQ(rows[2].enabled, 0);
    EXPECT_EQ(rows[1].full, 1);
    // Without a header the label "Search string:" stands before the input
    // line; the rows are navy, the plain entry black.
    EXPECT_GT(host.input->place.x, 40);
    EXPECT_GT(dark_pixels(surface.window_handle(), rows[1].rect, true), 10);
    // The two counts are checked against each other: a row in navy has no black text, and the
    // plain row below has no navy.
    EXPECT_EQ(dark_pixels(surface.window_handle(), rows[1].rect, false), 0);
    EXPECT_GT(dark_pixels(surface.window_handle(), rows[2].rect, false), 10);
    EXPECT_EQ(dark_pixels(surface.window_handle(), rows[2].rect, true), 0);

    const Point on_grey {rows[2].rect.x + 4, rows[2].rect.y + 4};
    // The click is handled even though the plain row takes no selection, so it does not go on to
    // another widget.
    EXPECT_TRUE(list.mouse_down(on_grey));
    EXPECT_EQ(list.selected_row(), -1);
    const Point on_golf {rows[1].rect.x + 4, rows[1].rect.y + 4};
    EXPECT_TRUE(list.mouse_down(on_golf));
    EXPECT_EQ(list.selected_row(), 1);
    EXPECT_TRUE(list.mouse_up(on_golf));
    // The entry opens when the button is released. "golf" is word 6, so its position is 600.
    EXPECT_EQ(host.log.front(), "go 600");
    list.detach();
}

// ---- a result set ----

TEST(LookupListResultSet, TheMatchesAreTheRowsAndTheStateKeepsTheLevels)
{
    RecordingListHost host;
    WordTable words(ALPHABET);
    Ref<SearchResultSet> all = Ref<SearchResultSet>::adopt(new SearchResultSet(words.table.get()));
    // "delta" is the one word that begins with d, so "not like" leaves fourteen of the fifteen.
    ASSERT_FALSE(all->add_text_condition(u"d%", 2, PLAN_NOT_LIKE, false));
    LookupList list(host, nullptr);
    list.bind_result_set(all.get(), wide("Not d"), SharedWString());
    Rect rest;
    list.layout({0, 0, 200, 100}, rest);
    EXPECT_EQ(list.level_count(), 1);
    std::vector<std::string> shown;
    for (const IndexPosition& p : list.entries_from_top(4))
        shown.push_back(words.key(p));
    // Delta is no match.
    EXPECT_EQ(shown, (std::vector<std::string> {"alpha", "bravo", "charlie", "echo"}));
    EXPECT_EQ(narrow(list.header().run(0).text), "Not d");
    ASSERT_NE(host.input, nullptr);
    EXPECT_EQ(host.input->place.x, 0); // with a header there is no label
    // A set that lists only its matches marks none: no room is made for
    // marks (a marking set's margin is tested below).
    list.set_match_marker(403, true);
    // The room for marks is worked out by the layout, so a change of marker is followed by a new
    // one before the position is read.
    list.layout({0, 0, 200, 100}, rest);
    EXPECT_EQ(host.input->place.x, 0);
    (void)list.key({1, 0});
    shown.clear();
    for (const IndexPosition& p : list.entries_from_top(1))
        shown.push_back(words.key(p));
    // The page counts matches, not table entries: after "alpha", "bravo", "charlie" and "echo" the
    // next is "foxtrot".
    EXPECT_EQ(shown.front(), "foxtrot"); // a page of four rows on

    ByteStream state;
    ASSERT_TRUE(list.save_state(state));
    state.set_cursor(0);
    LookupList restored(host, nullptr);
    restored.bind_result_set(all.get(), wide("Not d"), SharedWString());
    ASSERT_TRUE(restored.restore_state(state));
    EXPECT_EQ(restored.top(), list.top());
    // A record for another number of levels is refused.
    ByteStream other;
    // The tag is the right one, so the refusal has to come from the words after it.
    const uint32_t words_of_state[] = {LOOKUP_STATE_TAG, 0, 5, 0, 0};
    other.write_u32_array(words_of_state, 5);
    other.set_cursor(0);
    EXPECT_FALSE(restored.restore_state(other));
}

// ---- a result set with levels ----

std::vector<std::string> shown_keys(LookupList& list, test::LevelTables& t, uint32_t n = 16)
{
    std::vector<std::string> out;
    // The rows of one level may belong to another table than those of the next, so the keys are
    // read from the list's current table.
    for (const IndexPosition& p : list.entries_from_top(n))
        out.push_back(t.key(*list.current_table(), p));
    return out;
}

TEST(LookupListLevels, EnterGoesDownToTheChosenGroupsMatchesAndBackComesUp)
{
    RecordingListHost host;
    test::LevelTables t;
    Ref<SearchResultSet> set = t.plain_set();
    LookupList list(host, nullptr);
    // "%%%" parts the titles of the levels: the first is for the groups, the second for the words
    // of the chosen group.
    list.bind_result_set(set.get(), wide("Groups%%%Words of %key"), SharedWString());
    Rect rest;
    list.layout({0, 0, 200, 100}, rest);
    ASSERT_TRUE(list.set_visible(true));
    EXPECT_TRUE(set->has_navigation());
    EXPECT_EQ(list.level_count(), 2);
    EXPECT_EQ(list.current_level(), 0);
    EXPECT_EQ(list.top(), (IndexPosition {1, 0}));
    EXPECT_FALSE(list.empty_level());
    EXPECT_EQ(list.current_table(), t.groups.get());
    EXPECT_EQ(shown_keys(list, t), (std::vector<std::string> {"first", "last", "plain", "second"}));
    EXPECT_EQ(narrow(list.header().run(0).text), "Groups");

    // Typing moves the level's own table; Enter goes down to the matches.
    host.input->value = wide("second");
    EXPECT_TRUE(list.key({KEY_CHAR, 0}));
    EXPECT_EQ(list.selected_row(), 0);
    EXPECT_TRUE(list.key({24, 0}));
    EXPECT_EQ(list.current_level(), 1);
    EXPECT_EQ(list.current_table(), t.words.get());
    // Going down also records the choice in the set itself, and that is what narrows the matches
    // to this group's words.
    EXPECT_EQ(t.key(*t.groups, set->chosen(0)), "second");
    EXPECT_EQ(shown_keys(list, t),
        (std::vector<std::string> {"echo", "foxtrot", "golf", "hotel", "india", "juliet"}));
    std::string header;
    for (uint32_t i = 0; i < list.header().run_count(); ++i)
        header += narrow(list.header().run(i).text) + "|";
    // The bars show where one run ends: the chosen key is its own run between the two parts of the
    // template, the last of them empty.
    EXPECT_EQ(header, "Words of |second|");
    EXPECT_TRUE(host.log.empty()); // nothing opened on the way down

    // Typing among the matches: a word that is no match is not selected.
    host.input->value = wide("delta");
    EXPECT_TRUE(list.key({KEY_CHAR, 0}));
    EXPECT_EQ(list.selected_row(), -1);
    // "delta" belongs to another group, so the list stops where it would stand among these
    // matches, just before "echo".
    EXPECT_EQ(shown_keys(list, t, 1), (std::vector<std::string> {"echo"}));
    host.input->value = wide("hotel");
    EXPECT_TRUE(list.key({KEY_CHAR, 0}));
    EXPECT_EQ(list.selected_row(), 0);
    EXPECT_EQ(shown_keys(list, t, 2), (std::vector<std::string> {"hotel", "india"}));

    // The saved state brings a list over a fresh set back to the same
    // group's matches.
    ByteStream state;
    ASSERT_TRUE(list.save_state(state));
    state.set_cursor(0);
    // A new set has no choice made in it, so the group found after restoring must have come from
    // the record.
    Ref<SearchResultSet> fresh = t.plain_set();
    LookupList restored(host, nullptr);
    restored.bind_result_set(fresh.get(), wide("Groups%%%Words of %key"), SharedWString());
    ASSERT_TRUE(restored.restore_state(state));
    EXPECT_EQ(restored.current_level(), 1);
    EXPECT_EQ(t.key(*t.groups, fresh->chosen(0)), "second");
    EXPECT_EQ(shown_keys(restored, t, 2), (std::vector<std::string> {"hotel", "india"}));

    // Back shows the groups again where they were left; Down and Up page
    // through a level's own table.
    EXPECT_TRUE(list.run_command(RC_BACK));
    EXPECT_EQ(list.current_level(), 0);
    // The upper level keeps its own top row while the lower one is shown.
    EXPECT_EQ(shown_keys(list, t, 1), (std::vector<std::string> {"second"}));
    EXPECT_TRUE(list.run_command(66));
    // "plain" stands right before "second", so this command moves the top back by one entry.
    EXPECT_EQ(shown_keys(list, t, 1), (std::vector<std::string> {"plain"}));
    // Another choice lists that group's words.
    host.input->value = wide("first");
    EXPECT_TRUE(list.key({KEY_CHAR, 0}));
    EXPECT_TRUE(list.key({24, 0}));
    // A new choice replaces the old one: none of the words listed under "second" remain.
    EXPECT_EQ(
        shown_keys(list, t), (std::vector<std::string> {"alpha", "bravo", "charlie", "delta"}));
}

// A title template has a segment per level: "%key" is the headword chosen
// just above, "%" and a digit d the one chosen at level d - 1 (nothing when
// that is the current level); on level 0 and before any other character
// the "%" stays.
TEST(LookupListLevels, TheTitleOfALevelNamesTheHeadwordsChosenAbove)
{
    RecordingListHost host;
    test::LevelTables t;
    Ref<SearchResultSet> set = Ref<SearchResultSet>::adopt(new SearchResultSet(t.words.get()));
    // The same table serves as filter twice, which gives two levels of groups above the matches.
    // Both conditions are joined by the operator, so a word has to be in both chosen groups.
    ASSERT_FALSE(set->add_filter(t.groups.get(), false));
    ASSERT_FALSE(set->add_filter(t.groups.get(), false));
    ASSERT_FALSE(set->add_operator(PLAN_AND));
    LookupList list(host, nullptr);
    list.bind_result_set(
        set.get(), wide("A %1 %key %x%%%B %1|%key|%2|%q%%%C %1 %2 %key %3."), SharedWString());
    Rect rest;
    list.layout({0, 0, 200, 100}, rest);
    ASSERT_TRUE(list.set_visible(true));
    auto header = [&] {
        std::string out;
        for (uint32_t i = 0; i < list.header().run_count(); ++i) {
            const RichTextList::Run& run = list.header().run(i);
            // Runs of style 1 are put in brackets, so the expected text shows which parts are
            // chosen headwords and which are plain template.
            out += run.style == 1 ? "[" + narrow(run.text) + "]" : narrow(run.text);
        }
        return out;
    };
    auto choose = [&](const char* group) {
        host.input->value = wide(group);
        EXPECT_TRUE(list.key({KEY_CHAR, 0}));
        EXPECT_TRUE(list.key({24, 0}));
    };
    EXPECT_EQ(list.level_count(), 3);
    EXPECT_EQ(header(), "A %1 %key %x");
    choose("second");
    EXPECT_EQ(list.current_level(), 1);
    // On level 1 both "%1" and "%key" mean the group chosen on level 0. "%2" would be the current
    // level and gives nothing, which leaves the two bars side by side.
    EXPECT_EQ(header(), "B [second]|[second]||%q");
    choose("plain");
    EXPECT_EQ(list.current_level(), 2);
    // "%2" is now level 1 with "plain", the same as "%key", and "%3" has become the current level,
    // so just the full stop follows.
    EXPECT_EQ(header(), "C [second] [plain] [plain] .");
    // "echo" and "golf" are the words that "second" and "plain" have in common.
    EXPECT_EQ(shown_keys(list, t), (std::vector<std::string> {"echo", "golf"}));
}

// A set without filters is one level, its matches; with no match at all
// that level is empty.
TEST(LookupListLevels, ASetWithoutFiltersIsOneLevelOfMatches)
{
    RecordingListHost host;
    test::LevelTables t;
    Ref<SearchResultSet> set = Ref<SearchResultSet>::adopt(new SearchResultSet(t.words.get()));
    // The second argument is the pattern's length in characters, 3 for "%o%", and has to change
    // with the pattern.
    ASSERT_FALSE(set->add_text_condition(u"%o%", 3, PLAN_LIKE, false));
    LookupList list(host, nullptr);
    list.bind_result_set(set.get(), SharedWString(), SharedWString());
    EXPECT_EQ(list.level_count(), 1);
    EXPECT_EQ(shown_keys(list, t),
        (std::vector<std::string> {"bravo", "echo", "foxtrot", "golf", "hotel", "kilo"}));
    // Nothing matches: the level is empty.
    Ref<SearchResultSet> none = Ref<SearchResultSet>::adopt(new SearchResultSet(t.words.get()));
    ASSERT_FALSE(none->add_text_condition(u"zz%", 3, PLAN_LIKE, false));
    LookupList empty(host, nullptr);
    empty.bind_result_set(none.get(), SharedWString(), SharedWString());
    // The level is known to be empty right after binding, before any layout.
    EXPECT_TRUE(empty.empty_level());
}

TEST(LookupListLevels, MarksStandBesideTheMatchesOnEveryLevel)
{
    constexpr uint32_t MARK = 403;
    test::MarkerResources resources(MARK);
    ASSERT_FALSE(resources.png.empty());
    // The source is global, so it is set back to null at the end, before `resources` goes out of
    // scope.
    set_resource_source(&resources);
    DrawingSurfaceWindow surface(nullptr, false);
    ASSERT_TRUE(surface.create(nullptr, 0, 0, 240, 200, false));
    RecordingListHost host;
    test::LevelTables t;
    Ref<SearchResultSet> set = t.marking_set();
    LookupList list(host, &surface.root_widget());
    ASSERT_TRUE(list.set_parent(&surface.root_widget()));
    // With false the list leaves it to the set to say which rows are marked.
    list.set_match_marker(int32_t(MARK), false);
    list.bind_result_set(set.get(), wide("Groups%%%Words of %key"), SharedWString());
    Rect rest;
    list.layout({0, 0, 240, 200}, rest);
    ASSERT_TRUE(list.set_visible(true));
    platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
    auto paint = [&] {
        surface.root_widget().invalidate(nullptr);
        platform::pump_messages();
    };
    auto marks = [&] {
        std::vector<std::string> out;
        const ChunkArray<LookupRow>& rows = list.rows();
        for (uint32_t i = 0; i < rows.count(); ++i) {
            // A mark stands in the square at the left end of the row, as wide as the row is high,
            // so red further right is not counted.
            const Rect left {rows[i].rect.x, rows[i].rect.y, list.row_height(), list.row_height()};
            const bool red
                = test::red_pixels(platform::window_surface(surface.window_handle()), left) > 50;
            // The row's own flag has to agree with what was painted, for marked and unmarked rows
            // alike.
            EXPECT_EQ(red, rows[i].marked != 0) << i;
            if (red)
                out.push_back(t.key(*list.current_table(), rows[i].entry));
        }
        return out;
    };
    paint();
    // Kept from the layout with a marking set, to be compared with the place of the line once a
    // set without marks is bound.
    const int32_t input_x = host.input->place.x;
    // Groups whose words have an i are marked; "plain" has none.
    ASSERT_EQ(list.rows().count(), 4u);
    EXPECT_EQ(marks(), (std::vector<std::string> {"first", "last", "second"}));
    host.input->value = wide("second");
    EXPECT_TRUE(list.key({KEY_CHAR, 0}));
    EXPECT_TRUE(list.key({24, 0}));
    paint();
    // A marking set lists all six words of the group and marks the two that match, where a plain
    // set would leave the others out.
    EXPECT_EQ(list.rows().count(), 6u);
    EXPECT_EQ(marks(), (std::vector<std::string> {"india", "juliet"}));
    // The rows' texts stand on the list's background, not in the header's
    // grey.
    const platform::Surface* drawn = platform::window_surface(surface.window_handle());
    ASSERT_NE(drawn, nullptr);
    int grey = 0;
    // The mask takes the top byte away, so the comparison is with the colour alone.
    for (uint32_t i = 0; i < list.rows().count(); ++i) {
        const Rect& r = list.rows()[i].rect;
        for (int32_t y = r.y; y < r.bottom() && y < drawn->height(); ++y)
            for (int32_t x = r.x; x < r.right() && x < drawn->width(); ++x)
                grey += (drawn->pixel(x, y) & 0xFFFFFF) == 0xDDDDDD;
    }
    EXPECT_EQ(grey, 0);
    // With the list's flag every row is marked.
    list.set_match_marker(int32_t(MARK), true);
    paint();
    // The flag marks the four words that do not match as well.
    EXPECT_EQ(marks().size(), 6u);
    // A set that lists only its matches marks none.
    Ref<SearchResultSet> plain = t.plain_set();
    list.set_match_marker(int32_t(MARK), true);
    list.bind_result_set(plain.get(), wide("Groups%%%Words of %key"), SharedWString());
    // Binding the other set changes whether room for marks is needed, so the list is laid out
    // again before the input line's place is compared.
    list.layout({0, 0, 240, 200}, rest);
    paint();
    EXPECT_EQ(list.rows().count(), 4u);
    EXPECT_TRUE(marks().empty());
    // Marks take a row's height of margin where there is none: the label
    // and the input line after it stand further right.
    EXPECT_EQ(input_x - host.input->place.x, list.row_height());
    // The list is taken out of the window's widgets while both still exist.
    list.detach();
    set_resource_source(nullptr);
}

} // namespace
} // namespace quil
