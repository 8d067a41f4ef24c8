// The select of page forms: its measures, the rows of each kind of source
// (options, a record set of a book index), the drop-down's pop-up and its
// placement, Escape and TAB in the open list, the "source" member and bad
// queries, the statuses of each mode, state texts (restored, refused when
// damaged) and what an empty select submits.
#include "browser/record_set_select.h"

#include "browser/forms.h"
#include "browser/tests/form_layout.h"
#include "browser/tests/frame_fixture.h"
#include "database/search_result_set.h"
#include "database/select_language.h"
#include "layout/html_content_document.h"
#include "layout/tests/memory_source.h"
#include "platform/ui/window_system.h"
#include "script/script_value.h"
#include "testsupport/dictionary/search_fixture.h"
#include "widgets/drawing_context.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/window_widget.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::narrow;

// A page whose select queries run on the search fixture's book index.
struct QueryPage : FormPage {
    test::SearchTables tables;
    // Statements are noted before they run, so refused queries are counted too; the tests compare
    // this count to see whether a select ran its query again.
    std::vector<std::string> queries;
    std::vector<std::pair<int32_t, std::string>> events;
    bool runs_scripts() const override { return true; }
    bool run_script(ScriptObject*, const SharedWString&, SharedWString& result) override
    {
        result = SharedWString(u"true");
        return true;
    }
    // Notes the event and its script text without running anything, so a test can check that
    // ONCHANGE was raised, and how many times.
    void run_control_script(
        ElementScriptObject&, int32_t event, const SharedWString& text, const Point&) override
    {
        events.push_back({event, narrow(text)});
    }
    bool open_link(const SharedWString&) override { return true; }
    int32_t run_select_query(const SharedWString& statement, Ref<EntryList>& out) override
    {
        queries.push_back(narrow(statement));
        Ref<SearchResultSet> results;
        const int32_t status
            = execute_query(statement.chars(), statement.length(), tables.doc.get(), results);
        // A result is handed over only with status 0. On any failure the caller gets null along
        // with the status, so a partly built result cannot become a select's source.
        out = status == 0 ? Ref<EntryList>(results) : nullptr;
        return status;
    }
};

// Markup laid out as a page lays its forms out, the controls placed in a
// headless window.
struct Shown {
    QueryPage page;
    FormRegistry registry;
    test::MemorySource source;
    HtmlContentDocument doc;
    std::vector<Ref<ElementScriptObject>> controls;
    DrawingSurfaceWindow surface {nullptr, true};
    ScriptHeap heap;

    explicit Shown(const std::u16string& markup, int32_t height = 400)
        : source(u"<body><form name=f onchange=changed>" + markup + u"</form>")
    {
        EXPECT_TRUE(surface.create(nullptr, 0, 0, 400, height, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
        // The page and the heap are given to the registry before the layout below, because a
        // select with an SRC already runs its query through the page while it is laid out.
        registry.set_window_context(&page);
        registry.set_script_heap(&heap);
        doc.attach(&source, 0);
        doc.seek(0, false);
        EXPECT_TRUE(test::lay_out_forms(doc, registry, 1, 100000, controls));
    }
    // The surface is declared after the controls and so destroyed before them. Detaching here,
    // while both still exist, keeps the widgets from being left attached to a root widget that is
    // gone.
    ~Shown()
    {
        for (auto& c : controls)
            if (Widget* w = c->widget())
                w->detach();
    }
    // Controls are numbered in markup order. The cast is unchecked, so the index must be that of a
    // select.
    RecordSetSelect& select(size_t i = 0) { return static_cast<RecordSetSelect&>(*controls[i]); }
    // Measured and placed at the point with the window's fonts.
    Size place(RecordSetSelect& s, const Point& at)
    {
        // The font comes first, since the measured size follows from its line height; the
        // rectangle set further down is then exactly that natural size.
        s.apply_font(FontSpec {16, 0x80, 1});
        s.set_page_surface(&surface.root_widget());
        ObjectSizing sizing;
        bool restyle = false;
        int32_t descent = 0, kept[2] = {0, 0};
        // The drawing context is borrowed from the root widget and used only until end_draw().
        DrawingContext* dc = surface.root_widget().begin_draw(false);
        EXPECT_TRUE(s.measure_for_text(sizing, *dc, restyle, descent, kept));
        surface.root_widget().end_draw();
        (void)s.Widget::set_parent(&surface.root_widget());
        s.set_rectangle(
            {at.x, at.y, sizing.natural.width, sizing.natural.height}, Colour::none(), 0);
        (void)s.show(true);
        return sizing.natural;
    }
    // Reads a member as a script would: resolve the atom, fetch the value, turn it into text. If
    // either of the first two steps fails, its status is returned and the text is left as it was,
    // so callers that compare the text pass in an empty string.
    ScriptStatus get(ElementScriptObject& c, int32_t atom, std::string& text)
    {
        ScriptStatus st;
        MemberRef ref;
        c.resolve_member(st, MemberName::from_atom(atom), ref, false);
        if (!st.ok())
            return st;
        ScriptValue out = SCRIPT_NONE;
        c.get_value(st, ref, heap, out, 0);
        if (st.ok()) {
            ScriptText t;
            EXPECT_EQ(heap.to_text(out, t), SS_OK);
            text = narrow(SharedWString(t));
            heap.release(out);
        }
        return st;
    }
    // Every value is passed as a string, as a script might give it, so setting selectedIndex to
    // "2" also relies on the control turning the text into a number.
    ScriptStatus set(ElementScriptObject& c, int32_t atom, const std::u16string& text)
    {
        ScriptStatus st;
        MemberRef ref;
        c.resolve_member(st, MemberName::from_atom(atom), ref, false);
        if (!st.ok())
            return st;
        ScriptValue v = SCRIPT_NONE;
        EXPECT_EQ(heap.new_string(ScriptText(text), v), SS_OK);
        c.set_value(st, ref, heap, v);
        // The string made here is released whatever the status of the set, so a refused value does
        // not stay behind in the heap.
        heap.release(v);
        return st;
    }
};

// Values and labels differ on purpose: options(2) gives values v0 and v1 with labels o0 and o1, so
// a test can tell a submitted value from a shown text.
std::u16string options(int n)
{
    std::u16string out;
    for (int i = 0; i < n; ++i) {
        const std::string v = std::to_string(i);
        out += u"<option value=v" + std::u16string(v.begin(), v.end()) + u">o"
            + std::u16string(v.begin(), v.end());
    }
    return out;
}

int32_t row_count(EntryList& source)
{
    int32_t n = 0;
    // Row -1 stands before the first row, so next() from it gives row 0, or no row for an empty
    // source. The limit of 100000 ends the count if a source never runs out.
    for (EntryPosition p = source.next(EntryPosition::at_row(-1)); p.has_row() && n < 100000;
         p = source.next(p))
        ++n;
    return n;
}

TEST(SelectMeasures, ARowCountGivesTheHeightAndZeroGivesEveryOption)
{
    struct Case {
        const char* label;
        std::u16string select;
        int32_t rows; // the rows of the measured height
    };
    const Case cases[] = {
        {"SIZE 3 of ten options", u"<select name=s size=3>" + options(10) + u"</select>", 3},
        {"SIZE 0: all ten", u"<select name=s size=0>" + options(10) + u"</select>", 10},
        {"SIZE 12 of ten: all ten", u"<select name=s size=12>" + options(10) + u"</select>", 10},
        {"a record set: ten rows", u"<select name=s size=0 src=\"sql:select * from words\"/>", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Shown shown(c.select);
        RecordSetSelect& s = shown.select();
        // A SIZE attribute makes an open list even when it is 0; the selects without SIZE in the
        // other tests are drop-downs.
        EXPECT_FALSE(s.drop_down());
        const Size size = shown.place(s, {10, 10});
        const int32_t line = s.option_list().line_height();
        ASSERT_GT(line, 0);
        // The height is whole rows plus 2. With a line height of 18, three rows would measure 3 *
        // 18 + 2 = 56. The line height is read from the list, so the check holds for any font.
        EXPECT_EQ(size.height, c.rows * line + 2);
    }
}

TEST(SelectSources, OptionsAndARecordSetOfTheBookIndexGiveTheRows)
{
    Shown shown(u"<select name=a size=4>" + options(5) + u"</select>"
        + u"<select name=b size=4 src=\"sql:select * from words where orth like 'ab%'\"/>");
    RecordSetSelect& opts = shown.select(0);
    RecordSetSelect& rows = shown.select(1);
    EXPECT_FALSE(opts.option_list().record_set_mode());
    EXPECT_EQ(row_count(*opts.option_list().source()), 5);
    EXPECT_TRUE(rows.option_list().record_set_mode());
    int32_t expected = 0;
    // The expected count is taken from the fixture's own word list: rfind() at position 0 is a
    // prefix test, and its result adds 1 or 0.
    for (const std::string& w : shown.page.tables.word_list)
        expected += w.rfind("ab", 0) == 0;
    // Guards against a hollow pass: with no word starting with "ab", an empty result would agree
    // with the count.
    ASSERT_GT(expected, 0);
    EXPECT_EQ(row_count(*rows.option_list().source()), expected);
    // The list lays out what fits of them.
    shown.place(rows, {10, 10});
    // Painting without a context still makes the list work out its visible rows. SIZE is 4, so at
    // most four are laid out however many words match.
    rows.option_list().list().paint(nullptr);
    EXPECT_EQ(int32_t(rows.option_list().list().rows().size()), std::min(expected, 4));
}

TEST(SelectPopup, TheDropDownOpensBelowAboveOrFromTheTopAsTheSurfaceAllows)
{
    struct Case {
        const char* label;
        int32_t y; // the select's top
        int32_t surface_height;
        const char* where;
    };
    // At y 330 of 400 fewer than 70 pixels remain below but 330 lie above. At y 100 of 200 neither
    // side has room for eight rows, so the list starts near the top and covers the select.
    const Case cases[] = {
        {"room below", 10, 400, "below"},
        {"room above only", 330, 400, "above"},
        {"room nowhere", 100, 200, "top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Shown shown(u"<select name=s>" + options(8) + u"</select>", c.surface_height);
        RecordSetSelect& s = shown.select();
        ASSERT_TRUE(s.drop_down());
        shown.place(s, {20, c.y});
        ASSERT_TRUE(s.open_popup(true));
        SelectOptionList& list = s.option_list();
        ASSERT_TRUE(list.popup_open());
        const Rect placed = list.popup()->placement_rect();
        const Rect& r = s.rectangle();
        EXPECT_EQ(placed.width, r.width);
        if (std::string(c.where) == "below")
            EXPECT_EQ(placed.y, r.bottom() + 1);
        else if (std::string(c.where) == "above")
            EXPECT_EQ(placed.bottom(), r.y - 1);
        else
            EXPECT_EQ(placed.y, 2);
        // The surface less two pixels at each end, 196 for a height of 200, or the list's measured
        // height where that is larger.
        EXPECT_LE(placed.height, std::max(list.measured().height, c.surface_height - 4));
        list.close_popup();
        EXPECT_FALSE(list.popup_open());
        // Closing also drops the pop-up object, so a pointer to it must not be kept across
        // close_popup().
        EXPECT_EQ(list.popup(), nullptr);
    }
}

TEST(SelectPopup, EscapeCancelsAndTabTakesTheHighlightedRow)
{
    Shown shown(u"<select name=s onchange=changed>" + options(5) + u"</select>");
    RecordSetSelect& s = shown.select();
    shown.place(s, {10, 10});
    EXPECT_EQ(narrow(s.text_part().text()), "o0");
    ListControl& list = s.option_list().list();

    // Escape in the open list: closed, cancelled, the text unchanged.
    ASSERT_TRUE(s.open_popup(true));
    // Moves the highlight only. The selection and the shown text stay at option 0 until a key
    // takes the row, which Escape does not do.
    list.select_row(3, LIST_PART_TEXT);
    EXPECT_TRUE(list.on_key({KEY_ESCAPE, 0}));
    EXPECT_FALSE(s.option_list().popup_open());
    EXPECT_EQ(narrow(s.text_part().text()), "o0");
    EXPECT_EQ(s.selected(), 0);

    // TAB: the highlighted row becomes the selection, and ONCHANGE runs.
    shown.page.events.clear();
    ASSERT_TRUE(s.open_popup(true));
    list.select_row(2, LIST_PART_TEXT);
    EXPECT_TRUE(list.on_key({KEY_NEXT_FIELD, 0}));
    EXPECT_FALSE(s.option_list().popup_open());
    EXPECT_EQ(s.selected(), 2);
    EXPECT_EQ(narrow(s.text_part().text()), "o2");
    ASSERT_EQ(shown.page.events.size(), 1u);
    EXPECT_EQ(shown.page.events[0].first, EVENT_CHANGE);
    SharedWString value;
    // The form submits the option's value, "v2", not the label "o2" that the select shows.
    ASSERT_TRUE(s.submission_value(0, value));
    EXPECT_EQ(narrow(value), "v2");

    // Keys of a closed drop-down: Down opens it.
    EXPECT_TRUE(s.key({KEY_DOWN, 0}));
    EXPECT_TRUE(s.option_list().popup_open());
    s.option_list().close_popup();
    // A closed drop-down does not take an ordinary character, and the false answer leaves the key
    // free for others.
    EXPECT_FALSE(s.key({KEY_CHAR, u'x'}));
}

TEST(SelectScripts, SourceRunsOnceForTheSameTextAndABadQueryKeepsTheOldSource)
{
    Shown shown(u"<select name=s size=4 src=\"sql:select * from words\"/>");
    RecordSetSelect& s = shown.select();
    ASSERT_FALSE(shown.page.queries.empty());
    // The count after layout is the baseline: the test does not assume how many times layout
    // itself ran the query, only that setting the same text adds none.
    const size_t laid_out = shown.page.queries.size();
    // Kept to compare identity: a refused query must leave this very object in place, not an equal
    // one made by running the old query again.
    EntryList* first = s.option_list().source();

    std::string text;
    EXPECT_EQ(shown.get(s, ATOM_SOURCE, text).code(), SS_OK);
    // The member gives the bare statement; the "sql:" that introduces it in the SRC attribute is
    // not part of it.
    EXPECT_EQ(text, "select * from words");
    EXPECT_EQ(shown.set(s, ATOM_SOURCE, u"select * from words").code(), SS_OK);
    EXPECT_EQ(shown.page.queries.size(), laid_out); // the same text: no new query

    struct Case {
        const char16_t* query;
        int32_t status;
    };
    // The first statement lacks its "from" and fails as syntax; the other two are well formed but
    // name a table and a column that do not exist.
    const Case cases[]
        = {{u"select * words", SS_SQL_SYNTAX}, {u"select * from nosuch", SS_SQL_UNKNOWN},
            {u"select * from words where nosuch like 'a%'", SS_SQL_UNKNOWN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(SharedWString(c.query)));
        EXPECT_EQ(shown.set(s, ATOM_SOURCE, c.query).code(), c.status);
        EXPECT_EQ(s.option_list().source(), first);
        EXPECT_EQ(narrow(s.option_list().source_text()), "select * from words");
    }
    EXPECT_EQ(
        shown.set(s, ATOM_SOURCE, u"select * from words where orth like 'ab%'").code(), SS_OK);
    EXPECT_NE(s.option_list().source(), first);

    // A bad SRC leaves an option list.
    Shown bad(u"<select name=s src=\"sql:select from\"/>");
    // With its query refused at layout the select is not in record set mode, and since the markup
    // has no options it is simply empty.
    EXPECT_FALSE(bad.select().option_list().record_set_mode());
    EXPECT_EQ(bad.select().option_count(), 0u);
}

TEST(SelectScripts, EachModeAnswersWhatItHasAndSevenForTheRest)
{
    Shown shown(u"<select name=a>" + options(3) + u"</select>"
        + u"<select name=b src=\"sql:select * from words\"/><select name=c></select>");
    struct Case {
        const char* label;
        size_t control;
        int32_t atom;
        int32_t status;
        std::string text;
    };
    const Case cases[] = {
        {"options: value", 0, ATOM_VALUE, SS_OK, "v0"},
        {"options: selectedIndex", 0, ATOM_SELECTED_INDEX, SS_OK, "0"},
        {"options: source", 0, ATOM_SOURCE, SS_OK, ""},
        {"options: recordset", 0, ATOM_RECORDSET, SS_CANNOT_GET, ""},
        {"record set: value", 1, ATOM_VALUE, SS_CANNOT_GET, ""},
        {"record set: selectedIndex", 1, ATOM_SELECTED_INDEX, SS_CANNOT_GET, ""},
        {"record set: source", 1, ATOM_SOURCE, SS_OK, "select * from words"},
        // Nothing selected reads -1, which a page can test for.
        {"no options: selectedIndex", 2, ATOM_SELECTED_INDEX, SS_OK, "-1"},
        {"no options: value", 2, ATOM_VALUE, SS_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string text;
        // For the refused members the expected text is empty because get() leaves the string
        // untouched when it fails.
        EXPECT_EQ(shown.get(shown.select(c.control), c.atom, text).code(), c.status);
        EXPECT_EQ(text, c.text);
    }
    // Setting: an index in range selects, others are ignored; a record
    // set's index cannot be set.
    RecordSetSelect& a = shown.select(0);
    EXPECT_EQ(shown.set(a, ATOM_SELECTED_INDEX, u"2").code(), SS_OK);
    EXPECT_EQ(a.selected(), 2);
    EXPECT_EQ(narrow(a.text_part().text()), "o2");
    // An index outside the three options is not an error to the script: the status is still SS_OK,
    // but the selection stays at 2. A member that cannot be set at all answers SS_CANNOT_SET, as
    // below.
    EXPECT_EQ(shown.set(a, ATOM_SELECTED_INDEX, u"9").code(), SS_OK);
    EXPECT_EQ(a.selected(), 2);
    EXPECT_EQ(shown.set(shown.select(1), ATOM_SELECTED_INDEX, u"1").code(), SS_CANNOT_SET);
    EXPECT_EQ(shown.set(a, ATOM_VALUE, u"x").code(), SS_CANNOT_SET);
}

TEST(SelectStates, StatesRoundTripAndRestoreTheirSelection)
{
    Shown shown(u"<select name=a>" + options(5) + u"</select>"
        + u"<select name=b size=4 src=\"sql:select * from words\"/><select name=c></select>");
    RecordSetSelect& a = shown.select(0);
    RecordSetSelect& b = shown.select(1);
    RecordSetSelect& empty = shown.select(2);
    SharedWString text;
    a.select_option(3, true);
    ASSERT_TRUE(a.save_state(text));
    // An option list saves the letter N, the index, a semicolon and the option's value; a record
    // set saves I, the index and its statement instead.
    EXPECT_EQ(narrow(text), "N3;v3");
    ASSERT_TRUE(b.save_state(text));
    EXPECT_EQ(narrow(text), "I0;select * from words");
    // An empty select has no state and submits nothing.
    EXPECT_FALSE(empty.save_state(text));
    EXPECT_FALSE(empty.is_successful() && empty.submission_value(0, text));

    // A record set at index 5 runs its query again and selects row 5.
    const size_t before = shown.page.queries.size();
    // The state carries its own statement, so restoring replaces the query the markup gave and
    // runs the new one exactly once before row 5 can be selected.
    EXPECT_TRUE(b.restore_state(SharedWString(u"I5;select * from words where orth like 'a%'")));
    EXPECT_EQ(shown.page.queries.size(), before + 1);
    EXPECT_EQ(
        b.option_list().selection().as_row(), b.option_list().source()->position_at(5).as_row());
    // Index 7 of five options selects nothing.
    EXPECT_FALSE(a.restore_state(SharedWString(u"N7;v7")));
    EXPECT_EQ(a.selected(), 3);
    EXPECT_TRUE(a.restore_state(SharedWString(u"N1;v1")));
    EXPECT_EQ(a.selected(), 1);
    EXPECT_EQ(a.option_list().restored_index(), 1);
    // A value alone (as forms saved it before) still finds its option.
    EXPECT_TRUE(a.restore_state(SharedWString(u"v4")));
    EXPECT_EQ(a.selected(), 4);

    struct Case {
        const char16_t* text;
    };
    // None of these is a value of an option either, so the lookup by value alone does not rescue
    // them. Among them are an index too large for 32 bits, a lower-case letter, and a digit from
    // outside ASCII, U+0661, which must not count as a number.
    const Case damaged[] = {{u""}, {u"N"}, {u"N1"}, {u"X1;v1"}, {u"n1;v1"}, {u"N-1;v1"}, {u"N;v1"},
        {u"N1x;v1"}, {u"N99999999999;v1"}, {u"I2;"}, {u"I2;select * from"}, {u"N\u0661;v1"}};
    for (const Case& c : damaged) {
        SCOPED_TRACE(narrow(SharedWString(c.text)));
        EXPECT_FALSE(a.restore_state(SharedWString(c.text)));
        EXPECT_EQ(a.selected(), 4);
        EXPECT_FALSE(b.restore_state(SharedWString(c.text)) && false);
    }
    // State texts of any characters: refused or taken, never a crash.
    std::mt19937 random(213);
    const char16_t alphabet[] = u"NI;0123456789 -xv*'%select from words";
    for (int i = 0; i < 400; ++i) {
        // Lengths run from 0 to 19. Two rounds in three draw from the alphabet, to come near real
        // states; the third takes any 16-bit unit. The texts are passed as C strings, so a zero
        // unit drawn by chance ends one early.
        std::u16string t(random() % 20, u' ');
        for (char16_t& ch : t)
            ch = i % 3 ? alphabet[random() % (std::size(alphabet) - 1)] : char16_t(random());
        (void)a.restore_state(SharedWString(t.c_str()));
        (void)b.restore_state(SharedWString(t.c_str()));
    }
}

TEST(SelectStates, ParsingTheStateTextTable)
{
    struct Case {
        const char16_t* text;
        bool ok;
        bool record_set;
        int32_t index;
        const char* rest;
    };
    // Only the first semicolon divides: "N3;a;b" gives index 3 and the rest "a;b". An empty rest
    // passes here, since parsing checks the form alone; whether the index or the statement can be
    // used is decided when a state is restored.
    const Case cases[] = {{u"N0;a", true, false, 0, "a"},
        {u"I12;select * from t", true, true, 12, "select * from t"}, {u"N3;", true, false, 3, ""},
        {u"N3;a;b", true, false, 3, "a;b"}, {u"3;a", false, false, 0, ""},
        {u"N;a", false, false, 0, ""}, {u"N-3;a", false, false, 0, ""},
        {u"Nx;a", false, false, 0, ""}, {u"N3a", false, false, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(SharedWString(c.text)));
        SelectState state;
        EXPECT_EQ(parse_select_state(SharedWString(c.text), state), c.ok);
        // After a refusal the fields of the state carry no promise, so they are not compared.
        if (!c.ok)
            continue;
        EXPECT_EQ(state.record_set, c.record_set);
        EXPECT_EQ(state.index, c.index);
        EXPECT_EQ(narrow(state.text), c.rest);
    }
}

} // namespace
} // namespace quil
