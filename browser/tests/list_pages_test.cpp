// List pages: the markers list pages leave in the fragment (written and
// read back), the bullet icons, the record of a word to add, the word-list
// tables of the object database, and the display commands' arguments as
// the frame and its list pages receive them.
#include "browser/list_pages.h"

#include "database/object_database.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace list_pages_test {

// Widens each byte to one UTF-16 unit without decoding, so it is right for ASCII literals only. A
// multi-byte UTF-8 character would come out as several wrong units.
SharedWString text(const std::string& s)
{
    std::u16string w(s.begin(), s.end());
    return SharedWString(w.data(), uint32_t(w.size()));
}

// The way back for comparisons: a unit of 128 or more becomes a question mark, so unexpected
// non-ASCII output shows up in a failure message instead of being cut to a byte.
std::string ascii(const SharedWString& t)
{
    std::string o;
    for (uint32_t i = 0; i < t.length(); ++i)
        o += t[i] < 128 ? char(t[i]) : '?';
    return o;
}

// ---- markers ----

TEST(ListMarkers, IndexMarkers)
{
    // Each marker is checked in both directions: it must be written as this text, and that text
    // must read back to the same fields.
    struct Case {
        IndexListMarker marker;
        const char* written;
    };
    IndexListMarker plain;
    plain.table = 12;
    IndexListMarker ideo = plain;
    ideo.ideogram = true;
    // The second table and its field follow the first table as a pair, which gives &14&3 after
    // &12.
    IndexListMarker second = plain;
    second.second_table = 14;
    second.field = 3;
    // The filter holds the separator itself. It is written last and unescaped, so the reader has
    // to take everything after the entry number as one text: a&b, not a filter a with something
    // left over.
    IndexListMarker entry = second;
    entry.entry = 77;
    entry.filter = text("a&b");
    // A filter directly after the table. Since x is not a number, it must be read as the filter
    // and not as a second table.
    IndexListMarker filtered = plain;
    filtered.filter = text("x");
    const Case cases[] = {
        {plain, "$qstindex&12"},
        {ideo, "$qstideo&12"},
        {second, "$qstindex&12&14&3"},
        {entry, "$qstindex&12&14&3&77&a&b"},
        {filtered, "$qstindex&12&x"},
    };
    for (const Case& c : cases) {
        SharedWString out;
        ASSERT_TRUE(write_index_marker(c.marker, out));
        EXPECT_EQ(ascii(out), c.written);
        // A new marker for each case, so a field that the text leaves out must read back as its
        // default and cannot pass on a value from the case before.
        IndexListMarker back;
        SharedWString name;
        // The readers take the marker's name without the leading dollar sign that the writers put
        // in front.
        name.assign_tail(out, 1);
        ASSERT_TRUE(read_index_marker(name, back)) << c.written;
        EXPECT_EQ(back.ideogram, c.marker.ideogram) << c.written;
        EXPECT_EQ(back.table, c.marker.table) << c.written;
        EXPECT_EQ(back.second_table, c.marker.second_table) << c.written;
        EXPECT_EQ(back.field, c.marker.field) << c.written;
        EXPECT_EQ(back.entry, c.marker.entry) << c.written;
        EXPECT_EQ(ascii(back.filter), ascii(c.marker.filter)) << c.written;
    }
    // Refused in turn: no table at all, a table that is not a number, the name of another kind of
    // marker, and 70000, which is above the 16-bit limit of 65535.
    IndexListMarker ignored;
    for (const char* bad : {"qstindex", "qstindex&x", "qstsql&1", "qstindex&70000"})
        EXPECT_FALSE(read_index_marker(text(bad), ignored)) << bad;
}

TEST(ListMarkers, QueryMarkers)
{
    QueryListMarker plain;
    plain.bullet_icon = 409;
    plain.bullet_flag = true;
    // The statement has spaces and a percent sign on purpose. A space is written as %20 and the
    // percent sign as %25, so that a literal percent cannot be mistaken for the start of an escape
    // when the marker is read back.
    plain.statement = text("select * from words where orth like 'a%'");
    SharedWString out;
    ASSERT_TRUE(write_query_marker(plain, out));
    // Without the combination flag the icon and flag are written as 0 and 0.
    EXPECT_EQ(ascii(out), "$qstsql&0&0&select%20*%20from%20words%20where%20orth%20like%20'a%25'");
    // The same icon and flag as before; only now that the marker is combined do 409 and 1 reach
    // the text.
    QueryListMarker combined = plain;
    combined.combined = true;
    combined.filter = text("f");
    ASSERT_TRUE(write_query_marker(combined, out));
    // Seventeen characters reach just into the statement: seven for the name with its dollar sign,
    // four for &409, two for &1 and four for &sel. The rest is covered by reading the marker back.
    EXPECT_EQ(ascii(out).substr(0, 17), "$qstsql&409&1&sel");
    SharedWString name;
    name.assign_tail(out, 1);
    QueryListMarker back;
    ASSERT_TRUE(read_query_marker(name, back));
    // Compared with the original statement, not the written one, so the reader must have undone
    // the escapes.
    EXPECT_EQ(ascii(back.statement), ascii(plain.statement));
    EXPECT_EQ(back.bullet_icon, 409);
    EXPECT_TRUE(back.bullet_flag);
    EXPECT_EQ(ascii(back.filter), "f");
    // One number after the name is not enough: the flag and the statement are missing, so the
    // reader refuses.
    EXPECT_FALSE(read_query_marker(text("qstsql&1"), back));
}

TEST(ListMarkers, WordListAndHistoryMarkers)
{
    SharedWString out;
    // Only the primary language, the low ten bits, goes into the marker: 0x0809 & 0x3FF is 9, so
    // all regional forms of English share one list.
    ASSERT_TRUE(write_word_list_marker(0x0809, out)); // English (United Kingdom)
    EXPECT_EQ(ascii(out), "$qstwordlist&9");
    uint16_t language = 0;
    ASSERT_TRUE(read_word_list_marker(text("qstwordlist&9"), language));
    EXPECT_EQ(language, 9);
    // Language 0 is refused just like a marker with no number.
    EXPECT_FALSE(read_word_list_marker(text("qstwordlist&0"), language));
    EXPECT_FALSE(read_word_list_marker(text("qstwordlist"), language));
    ASSERT_TRUE(write_search_history_marker(out));
    EXPECT_EQ(ascii(out), "$qstsearchhistory");
}

TEST(ListBullets, IconsOfCodesAndKeywords)
{
    struct Case {
        const char* argument;
        bool numeric;
        int32_t icon;
    };
    const Case cases[] = {
        {"BUL_CROSS_RED", false, 409},
        {"BUL_CHECK_GREEN", false, 404},
        {"BUL_HOSPITAL", false, 411},
        {"BUL_BLUE", false, 403},
        {"34", true, 409},
        {"37", true, 411},
        {"99", true, 403},
        {"something", false, 403},
    };
    // The argument first becomes a bullet code, then the code an icon, so a keyword and its number
    // must meet: BUL_CROSS_RED and 34 both give 409. An unknown keyword and an unknown code both
    // fall back to 403, the icon of BUL_BLUE.
    for (const Case& c : cases)
        EXPECT_EQ(bullet_icon(bullet_code_of({text(c.argument), c.numeric})), c.icon) << c.argument;
}

// ---- word lists ----

ViewCommand command(int32_t method, const std::vector<ViewArgument>& arguments, int32_t object = 0)
{
    ViewCommand c;
    c.method = method;
    c.object = object;
    c.arguments = arguments;
    return c;
}

TEST(WordLists, TitleRedirectOfTheArguments)
{
    // One record serves all the calls, so the second call also shows that values left by the
    // first, such as the number 12, are replaced.
    TitleRedirect r;
    ASSERT_TRUE(
        make_title_redirect(command(DC_ADD_ENTRY_TO_WORDLIST,
                                {{text("cat"), false}, {text("en"), false}, {text("Cat"), false},
                                    {text("words"), false}, {text("12"), true},
                                    {text("cat"), false}, {text("x"), false}}),
            r));
    EXPECT_EQ(ascii(r.title), "cat");
    // The link is built from the third and fourth arguments, Cat and words, while the title keeps
    // the first argument as given.
    EXPECT_EQ(ascii(r.link), "oeb:redirect?title=Cat$table=words");
    EXPECT_EQ(r.number, 12);
    EXPECT_TRUE(r.second_text.is_empty()); // the same as the word
    EXPECT_EQ(ascii(r.extra), "x");

    ASSERT_TRUE(
        make_title_redirect(command(DC_ADD_TO_WORDLIST,
                                {{text("dog"), false}, {text("en"), false}, {text("Dog"), false}}),
            r));
    // With no table argument the link ends after the title, and the number is -1 for none.
    EXPECT_EQ(ascii(r.link), "oeb:redirect?title=Dog");
    EXPECT_EQ(r.number, -1);
    // A fifth argument that is text instead of a number, together with an empty title and table,
    // makes no record.
    EXPECT_FALSE(
        make_title_redirect(command(DC_ADD_ENTRY_TO_WORDLIST,
                                {{text("a"), false}, {text("en"), false}, {text(""), false},
                                    {text(""), false}, {text("no"), false}}),
            r));
}

TEST(WordLists, TableOfALanguageWithItsColumns)
{
    Ref<ObjectDatabase> db = Ref<ObjectDatabase>::adopt(new ObjectDatabase());
    DbTable* table = open_word_list_table(*db, 0x409);
    ASSERT_TRUE(table);
    EXPECT_EQ(ascii(table->name()), "wl_en-us");
    struct Column {
        const char* name;
        bool number;
    };
    const Column columns[] = {{"orth", false}, {"dict", false}, {"icon", true},
        {"formatted", false}, {"ent", true}, {"shortid", false}};
    // Starts below the first valid index, so that a column at 0 passes the order check.
    int32_t last = -1;
    for (const Column& c : columns) {
        const int32_t at = table->find_column(text(c.name));
        // Stops the test on a missing column, because the index is used for a lookup just below.
        ASSERT_GE(at, 0) << c.name;
        EXPECT_GT(at, last) << c.name; // in this order
        EXPECT_EQ(table->is_number_column(at), c.number) << c.name;
        last = at;
    }
    // Asked again: the same table, no column twice; a missing column added.
    table->remove_column(table->find_column(text("icon")));
    // Opening repairs the existing table: five columns are left after the removal, and a count of
    // six means that icon came back and the other five were not added again.
    EXPECT_EQ(open_word_list_table(*db, 0x409), table);
    EXPECT_EQ(table->column_count(), 6);
    EXPECT_EQ(db->table_count(), 1u);
    SharedWString name;
    // An id with all ten primary language bits set belongs to no language, so there is no table
    // name for it.
    EXPECT_FALSE(word_list_table_name(0x3FF, name));
}

// ---- display commands ----

class Host : public ListPageHost {
public:
    // Null unless a test sets it; the word-list commands then fail without asking the frame to
    // show anything.
    PageDocument* document() override { return doc; }
    // Like the other show methods here, it records the call and succeeds. A command that returns
    // false in these tests was therefore turned down before it reached the host.
    bool show_page_view(int64_t position) override
    {
        log.push_back("page " + std::to_string(position));
        return true;
    }
    int64_t target_offset(const SharedWString& name, int32_t kind) override
    {
        // The name toc is found only when asked for as kind 2, whereas there is found under any
        // kind. Everything else gives -1, for not found.
        return ascii(name) == "toc" && kind == 2 ? 300 : (ascii(name) == "there" ? 55 : -1);
    }
    int64_t current_page_offset() override { return page_offset; }
    int32_t target_table(const SharedWString& name, int32_t kind, int32_t table) override
    {
        // Kind 4 looks up an index by its name; the book of these tests has just words, as table
        // 7.
        if (kind == 4)
            return ascii(name) == "words" ? 7 : -1;
        // Kind 5 looks up a field within a table. The answer packs the second table into the high
        // 16 bits and the field into the low ones, so 9 << 16 | 2 must turn up in a marker as
        // &9&2.
        return kind == 5 && table == 7 && ascii(name) == "gram" ? (9 << 16 | 2) : -1;
    }
    bool show_index_list(const IndexListMarker& m, const SharedWString& start,
        const SharedWString& condition, const SharedWString& row, const SharedWString& second,
        int32_t flags, int64_t position) override
    {
        // The marker is logged in its written form, so one string shows the table, the second
        // table, the field and the filter together.
        SharedWString marker;
        EXPECT_TRUE(write_index_marker(m, marker));
        log.push_back("index " + ascii(marker) + " start=" + ascii(start)
            + " cond=" + ascii(condition) + " row=" + ascii(row) + " second=" + ascii(second)
            + " flags=" + std::to_string(flags) + " at=" + std::to_string(position));
        return true;
    }
    bool show_query_list(const QueryListMarker& m, const SharedWString& row, int32_t flags,
        int64_t position) override
    {
        log.push_back("query " + ascii(m.statement) + " icon=" + std::to_string(m.bullet_icon)
            + " flag=" + std::to_string(m.bullet_flag) + " row=" + ascii(row)
            + " at=" + std::to_string(position));
        return true;
    }
    // A null record means that no word was added, and a negative message means that there is none
    // to show; both are then left out of the log.
    bool show_word_list(uint16_t language, const TitleRedirect* added, int32_t message) override
    {
        log.push_back("words " + std::to_string(language)
            + (added ? " +" + ascii(added->title) : "")
            + (message >= 0 ? " message " + std::to_string(message) : ""));
        return true;
    }
    bool show_search_history() override
    {
        log.push_back("history");
        return true;
    }
    bool show_audio_page(const SharedWString& link, int64_t position) override
    {
        log.push_back("audio " + ascii(link) + " at=" + std::to_string(position));
        return true;
    }
    // Borrowed: the test keeps its own reference to the database while the host uses it.
    PageDocument* doc = nullptr;
    int64_t page_offset = -1;
    std::vector<std::string> log;
};

ViewArgument t(const char* s)
{
    return {text(s), false};
}
// Differs from the text form only in the flag: n("3") and t("3") carry the same characters, yet
// only the first is accepted where a command wants a number.
ViewArgument n(const char* s)
{
    return {text(s), true};
}

TEST(DisplayCommands, WhatTheFrameIsAskedToShow)
{
    // The log is the text of all show calls joined together; empty means that the frame was asked
    // for nothing.
    struct Case {
        const char* label;
        ViewCommand command;
        bool shown;
        const char* log;
    };
    // An index search takes the index, row format, start, position, filter and flags in that
    // order. A query without a usable statement still counts as shown, but as a page view. A
    // bullet query joins a condition to its statement with __qst_bwhere, and an empty condition
    // leaves the statement as it is.
    const Case cases[] = {
        {"table of contents", command(DC_GOTO_TOC, {}), true, "page 300"},
        {"a position", command(DC_GOTO_POSITION, {n("42")}), true, "page 42"},
        {"index search of the default table", command(DC_INDEX_SEARCH, {}), true,
            "index $qstindex&65535 start= cond= row= second= flags=0 at=-1"},
        {"index search by name",
            command(
                DC_INDEX_SEARCH, {t("words"), t("<b>%s</b>"), t("ca"), t("there"), t("f"), n("3")}),
            true, "index $qstindex&7&f start=ca cond= row=<b>%s</b> second= flags=3 at=55"},
        {"an index the book lacks", command(DC_INDEX_SEARCH, {t("nothing")}), false, ""},
        {"flags that are not a number",
            command(DC_INDEX_SEARCH, {t("words"), t(""), t(""), t(""), t(""), t("3")}), false, ""},
        {"filtered search",
            command(
                DC_FILTERED_INDEX_SEARCH, {t("words"), t("gram"), t("r"), t("s"), t("k"), n("9")}),
            true, "index $qstindex&7&9&2 start=k cond= row=r second=s flags=0 at=9"},
        {"a field the index lacks", command(DC_FILTERED_INDEX_SEARCH, {t("words"), t("nope")}),
            false, ""},
        {"conditional search",
            command(DC_COND_INDEX_SEARCH, {t("words"), t("gram"), t("noun"), t("s")}), true,
            "index $qstindex&7&9&2 start= cond=noun row= second=s flags=0 at=-1"},
        {"conditional search too short", command(DC_COND_INDEX_SEARCH, {t("words"), t("gram")}),
            false, ""},
        {"ideogram search", command(DC_IDEOGRAM_SEARCH, {t("words"), t("r"), n("4")}), true,
            "index $qstideo&7 start= cond= row=r second= flags=0 at=4"},
        {"query", command(DC_SQL_SEARCH, {t("select * from words"), t("r")}), true,
            "query select * from words icon=0 flag=0 row=r at=-1"},
        {"query without statement", command(DC_SQL_SEARCH, {}), true, "page -1"},
        {"query given as a number", command(DC_SQL_SEARCH, {n("5")}), true, "page -1"},
        {"bullet query",
            command(DC_SQL_BULLET_SEARCH,
                {t("BUL_BLUE"), t("true"), t("select * from w"), t("orth = 'a'"), t("r")}),
            true, "query select * from w __qst_bwhere orth = 'a' icon=403 flag=1 row=r at=-1"},
        {"bullet query of a code",
            command(DC_SQL_BULLET_SEARCH, {n("34"), t("false"), t("s"), t("")}), true,
            "query s icon=409 flag=0 row= at=-1"},
        {"bullet query too short",
            command(DC_SQL_BULLET_SEARCH, {t("BUL_BLUE"), t("true"), t("s")}), true, "page -1"},
        {"search history", command(DC_DISPLAY_SEARCH_HISTORY, {}), true, "history"},
        {"audio page", command(DC_SHOW, {t("oeb:audio"), t("there")}, DC_AUDIO_OBJECT), true,
            "audio oeb:audio at=55"},
        {"show on another object", command(DC_SHOW, {t("x")}, 25), false, ""},
        {"word list without the database", command(DC_DISPLAY_WORDLIST, {t("en")}), false, ""},
        {"another command", command(50, {}), false, ""},
    };
    for (const Case& c : cases) {
        // A new host for each case keeps the calls of one command out of the next log.
        Host host;
        EXPECT_EQ(run_display_command(host, c.command), c.shown) << c.label;
        std::string log;
        for (const std::string& line : host.log)
            log += line;
        EXPECT_EQ(log, c.log) << c.label;
    }
}

TEST(DisplayCommands, ListPositionsFromNumbersNamesOrTheCurrentPage)
{
    struct Case {
        const char* label;
        std::vector<ViewArgument> position; // the fourth argument of an index search
        int64_t at;
    };
    const Case cases[] = {
        {"no position", {}, 777},
        {"an empty text", {t("")}, 777},
        {"a number", {n("12")}, 12},
        {"a target's name", {t("there")}, 55},
        {"a name the book lacks", {t("nowhere")}, -1},
    };
    for (const Case& c : cases) {
        // The three arguments that come before the position. Adding an empty list leaves the
        // position out altogether, which is a different case from an empty text.
        std::vector<ViewArgument> arguments {t("words"), t(""), t("")};
        arguments.insert(arguments.end(), c.position.begin(), c.position.end());
        Host host;
        // Differs from every other expected position, so 777 can only mean the fallback to the
        // current page. A name that is not found gives -1 and does not fall back.
        host.page_offset = 777;
        ASSERT_TRUE(run_display_command(host, command(DC_INDEX_SEARCH, arguments))) << c.label;
        ASSERT_EQ(host.log.size(), 1u) << c.label;
        const std::string& line = host.log[0];
        // The position is the last field of the line, so the search runs from the end; four
        // characters skip the label itself.
        EXPECT_EQ(line.substr(line.rfind(" at=") + 4), std::to_string(c.at)) << c.label;
    }
    // With no current page the host reports -1, and an empty text passes that on.
    Host without_formatter;
    EXPECT_EQ(position_of_text(without_formatter, SharedWString()), -1);
}

TEST(DisplayCommands, WordListsOverTheObjectDatabase)
{
    // Shared by all the cases, so their order matters: chat is new the first time it is added and
    // already there the second time.
    Ref<ObjectDatabase> db = Ref<ObjectDatabase>::adopt(new ObjectDatabase());
    struct Case {
        const char* label;
        ViewCommand command;
        bool shown;
        const char* log;
    };
    // Tags are reduced to the primary language, so en-US gives 9. A new word comes with its record
    // and message 5114; a repeated one comes with no record and message 5115, but the list is
    // still shown.
    const Case cases[] = {
        {"the user's language", command(DC_DISPLAY_WORDLIST, {}), true, "words 9"},
        {"a language by tag", command(DC_DISPLAY_WORDLIST, {t("fr")}), true, "words 12"},
        {"a tag in any case", command(DC_DISPLAY_WORDLIST, {t("en-US")}), true, "words 9"},
        {"a tag of no language", command(DC_DISPLAY_WORDLIST, {t("zz-ZZ-bad")}), false, ""},
        {"a word to add", command(DC_ADD_TO_WORDLIST, {t("chat"), t("fr"), t("Chat")}), true,
            "words 12 +chat message 5114"},
        {"a word already there", command(DC_ADD_TO_WORDLIST, {t("chat"), t("fr"), t("Chat")}), true,
            "words 12 message 5115"},
        {"another word",
            command(DC_ADD_ENTRY_TO_WORDLIST,
                {t("chien"), t("fr"), t("Chien"), t("t"), n("4"), t("x")}),
            true, "words 12 +chien message 5114"},
        {"adding needs a language", command(DC_ADD_TO_WORDLIST, {t("chat")}), false, ""},
    };
    for (const Case& c : cases) {
        Host host;
        host.doc = db.get();
        EXPECT_EQ(run_display_command(host, c.command), c.shown) << c.label;
        std::string log;
        for (const std::string& line : host.log)
            log += line;
        EXPECT_EQ(log, c.log) << c.label;
    }
    SharedWString name;
    ASSERT_TRUE(word_list_table_name(12, name));
    DbTable* table = db->table(db->find_table(name));
    ASSERT_TRUE(table);
    // Three add commands with a language ran, but chat was given twice, so two rows are left.
    EXPECT_EQ(table->live_row_count(), 2u);
    // New words go to the end, so the last row is chien, and its columns show where each part of
    // the record is stored: the link in dict, the number in ent and the extra text in formatted.
    const int32_t last = table->last_row();
    EXPECT_EQ(ascii(table->get_text(last, table->find_column(text("orth")))), "chien");
    EXPECT_EQ(ascii(table->get_text(last, table->find_column(text("dict")))),
        "oeb:redirect?title=Chien$table=t");
    EXPECT_EQ(table->get_int(last, table->find_column(text("ent"))), 4u);
    EXPECT_EQ(ascii(table->get_text(last, table->find_column(text("formatted")))), "x");

    struct ReadOnly : Host {
        bool word_lists_read_only() override { return true; }
    } host;
    host.doc = db.get();
    // A read-only list does not make the command fail: the list is shown with message 5232 and no
    // record, and the row count below stays at two.
    EXPECT_TRUE(run_display_command(host, command(DC_ADD_TO_WORDLIST, {t("loup"), t("fr")})));
    EXPECT_EQ(host.log, (std::vector<std::string> {"words 12 message 5232"}));
    EXPECT_EQ(table->live_row_count(), 2u);
}

} // namespace list_pages_test
} // namespace quil
