// Rich text list and popup list: the area budget of added text, the line
// breaks, the shape measuring chooses with its line window, measuring with
// the platform's fonts, keys and mouse over the items, where a popup goes,
// and what an activated item hands the frame.
#include "browser/rich_text_list.h"

#include "browser/tests/frame_fixture.h"
#include "browser/tests/script_frame_fixture.h"
#include "layout/text_measure.h"
#include "platform/ui/window_system.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::narrow;
using test::wide;

// Characters of FixedMeasure at the lists' default size 16 are 8 wide.
constexpr int32_t CHAR_W = 8;

std::vector<std::string> lines_of(RichTextList& list, TextMeasure& m, int32_t width)
{
    std::vector<std::string> out;
    ListPosition at;
    ListLine line;
    for (int guard = 0; guard < 100 && list.layout_line(m, at, width, line); ++guard) {
        std::string text;
        for (const LinePiece& p : line.pieces) {
            const SharedWString& t = list.run(p.run).text;
            for (uint32_t i = 0; i < p.length; ++i)
                text += char(t[p.start + i]);
        }
        out.push_back(text);
    }
    return out;
}

// ---- the area budget ----

TEST(RichTextListBudget, TextPastOneAndAQuarterOfTheMaximumAreaIsCutThenRefused)
{
    FixedMeasure m;
    RichTextList list(nullptr, false);
    list.set_measure(&m);
    list.set_maximum_rect({0, 0, 200, 100});
    // Size 10: the 16 sample characters measure 80 x 10, an area of 50 each.
    list.set_font_step(-2);

    struct Step {
        size_t length;
        uint32_t style;
        bool stop;
        uint32_t added; // characters of the new run, 0 for none
    };
    // The limit is 200 x 100 x 1.25 = 25000, 500 characters of area 50.
    const Step steps[] = {
        {0, 0, false, 0}, // an empty text is not added
        {400, 0, false, 400}, // 20000 used
        {200, 0, false, 101}, // cut after (25000 - 20000) / 50 + 1
        {10, 0, true, 0}, // full
        {30, RUN_SELECTABLE, false, 30}, // a selectable run always goes in whole
        {5, 0, true, 0},
    };
    uint32_t runs = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.length);
        const bool stop = list.add_item(wide(std::string(s.length, 'x')), s.style, nullptr);
        EXPECT_EQ(stop, s.stop);
        if (s.added) {
            ASSERT_EQ(list.run_count(), ++runs);
            EXPECT_EQ(list.run(runs - 1).text.length(), s.added);
        } else {
            EXPECT_EQ(list.run_count(), runs);
        }
    }
    EXPECT_EQ(list.average_char_area(), 50u);
    EXPECT_EQ(list.area_used(), (400u + 101u + 30u) * 50u);

    // Clearing forgets the text, the budget and the maximum but keeps the
    // settings.
    list.clear();
    EXPECT_EQ(list.run_count(), 0u);
    EXPECT_EQ(list.area_used(), 0u);
    EXPECT_EQ(list.average_char_area(), 0u);
    EXPECT_TRUE(list.maximum_rect().is_empty());
    EXPECT_EQ(list.selected_item(), -1);
    EXPECT_EQ(list.margin_x(), 3);
}

TEST(RichTextListBudget, RunsWithActionsBecomeItems)
{
    FixedMeasure m;
    RichTextList list(nullptr, false);
    list.set_measure(&m);
    list.set_maximum_rect({0, 0, 200, 100});
    LinkActionRef action = make_counted<LinkAction>();
    action->set_goto_position(42);
    EXPECT_FALSE(list.add_item(wide("plain "), 0, nullptr));
    EXPECT_FALSE(list.add_item(wide("linked"), RUN_LINK_COLOUR, action));
    ASSERT_EQ(list.item_count(), 1u);
    EXPECT_EQ(list.run(0).item, -1);
    EXPECT_EQ(list.run(1).item, 0);
    EXPECT_EQ(list.item(0).action->value(), 42);
}

// ---- line breaks ----

TEST(RichTextListLines, WordsBreakAtBlanksAfterPunctuationAndAtLineEnds)
{
    FixedMeasure m;
    struct Case {
        const char* text;
        int32_t chars; // the line width in characters
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"alpha,beta", 7, {"alpha,", "beta"}}, {"well-known fact", 6, {"well-", "known", "fact"}},
        {"wait...what", 5, {"wait.", "..", "what"}}, // a word alone on its line is cut
        {"so...then", 6, {"so...", "then"}}, {"end. Next", 20, {"end. Next"}},
        {"one two three", 8, {"one two", "three"}}, // the blank that ends a line is dropped
        {"line one\r\nline two", 20, {"line one", "line two"}},
        {"up\n\rdown", 20, {"up", "down"}}, // LF CR counts once
        {"up\n\ndown", 20, {"up", "", "down"}}, {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"  two blanks", 20, {" two blanks"}}, // one blank at a line start goes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RichTextList list(nullptr, false);
        list.set_measure(&m);
        list.set_maximum_rect({0, 0, 1000, 1000});
        list.add_item(wide(c.text), 0, nullptr);
        EXPECT_EQ(lines_of(list, m, c.chars * CHAR_W), c.lines);
    }
}

TEST(RichTextListLines, ARunOfAnotherClassStartsANewLineAndLinesKnowTheirKind)
{
    FixedMeasure m;
    RichTextList list(nullptr, false);
    list.set_measure(&m);
    list.set_maximum_rect({0, 0, 1000, 1000});
    list.add_item(wide("Heading "), 0x20, nullptr);
    list.add_item(wide("more heading"), 0x20, nullptr);
    list.add_item(wide("entry"), 0x40 | RUN_SELECTABLE, nullptr);
    EXPECT_EQ(lines_of(list, m, 500), (std::vector<std::string> {"Heading more heading", "entry"}));

    ListPosition at;
    ListLine line;
    ASSERT_TRUE(list.layout_line(m, at, 500, line));
    EXPECT_FALSE(line.selectable);
    EXPECT_EQ(line.height, 16);
    EXPECT_EQ(line.width, 20 * CHAR_W);
    ASSERT_TRUE(list.layout_line(m, at, 500, line));
    EXPECT_TRUE(line.selectable);
    EXPECT_EQ(line.first_style & RUN_ALIGN_RIGHT, RUN_ALIGN_RIGHT);
    EXPECT_FALSE(list.layout_line(m, at, 500, line));
}

// ---- measuring ----

// n lines of plain text, then s selectable lines.
void fill_lines(RichTextList& list, int plain, int selectable)
{
    for (int i = 0; i < plain; ++i)
        list.add_item(wide("text line " + std::to_string(i) + "\n"), 0, nullptr);
    for (int i = 0; i < selectable; ++i)
        list.add_item(wide("item " + std::to_string(i) + "\n"), RUN_SELECTABLE, nullptr);
}

TEST(RichTextListMeasure, TheLineWindowKeepsTheSelectableLinesAndMarksTheGap)
{
    FixedMeasure m;
    struct Case {
        const char* name;
        int plain, selectable;
        int32_t max_height;
        uint32_t leading, after_gap, tail;
        bool gap;
    };
    // Lines are 16 high.
    const Case cases[] = {
        {"all fit", 3, 2, 400, 5, 5, 0, false},
        // 10 plain lines and 6 items in 10 lines' height: 4 leading lines,
        // the marker, then every item.
        {"gap before the items", 10, 6, 160, 4, 10, 6, true},
        // The items alone are taller than the list: only items, from the first.
        {"items alone too tall", 4, 12, 160, 0, 4, 10, false},
        {"no selectable line", 20, 0, 160, 10, 20, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RichTextList list(nullptr, false);
        list.set_measure(&m);
        list.set_maximum_rect({0, 0, 400, c.max_height});
        fill_lines(list, c.plain, c.selectable);
        const Size s = list.measure(400, c.max_height);
        const LineWindow& w = list.line_window();
        EXPECT_EQ(w.leading, c.leading);
        EXPECT_EQ(w.after_gap, c.after_gap);
        EXPECT_EQ(w.tail_count, c.tail);
        EXPECT_EQ(w.has_gap(), c.gap);
        EXPECT_LE(s.height, c.max_height);
        EXPECT_EQ(s.height, int32_t(w.leading + w.tail_count) * 16);
    }
}

TEST(RichTextListMeasure, AFreeListGrowsTowardsASquareAndBarsTakeTheFullWidth)
{
    FixedMeasure m;
    RichTextList list(nullptr, false);
    list.set_measure(&m);
    list.set_maximum_rect({0, 0, 600, 400});
    for (int i = 0; i < 12; ++i)
        list.add_item(wide("several words of text "), 0, nullptr);
    const Size free = list.measure(600, 400);
    EXPECT_GT(free.width, 100);
    EXPECT_LT(free.width, 600);
    EXPECT_LE(free.height, 400);

    list.set_sizing(LIST_SIZING_LINE_BELOW);
    EXPECT_EQ(list.measure(600, 400).width, 600);

    RichTextList none(nullptr, false);
    none.set_measure(&m);
    EXPECT_EQ(none.measure(600, 400), (Size {0, 0}));
}

TEST(RichTextListMeasure, AFixedListKeepsTheWidthItIsGivenAndAnswersTheRestBelowIt)
{
    FixedMeasure m;
    RichTextList list(nullptr, true);
    list.set_measure(&m);
    list.set_maximum_rect({0, 0, 300, 200});
    list.add_item(wide("a heading line"), 0, nullptr);
    Rect rest;
    list.layout({10, 20, 300, 200}, rest);
    // One line of 16 and the margins of 3 above and below.
    EXPECT_EQ(list.own_rect(), (Rect {10, 20, 14 * CHAR_W + 6, 22}));
    EXPECT_EQ(rest, (Rect {10, 42, 300, 178}));
    EXPECT_EQ(list.preferred_size(), (Size {14 * CHAR_W + 6, 22}));
}

TEST(RichTextListMeasure, MeasuresWithThePlatformFonts)
{
    DrawingSurfaceWindow surface(nullptr, false);
    ASSERT_TRUE(surface.create(nullptr, 0, 0, 320, 200, false));
    RichTextList list(nullptr, true);
    ASSERT_TRUE(list.set_parent(&surface.root_widget()));
    list.set_maximum_rect({0, 0, 320, 200});
    list.add_item(wide("Hello there, reader"), 0, nullptr);
    Rect rest;
    list.layout({0, 0, 320, 200}, rest);

    DrawingContext& dc = surface.root_widget();
    dc.begin_draw(false);
    dc.set_font(list.run_font(0));
    Size expected;
    ASSERT_TRUE(dc.measure_text(u"Hello there, reader", 19, expected));
    const int32_t line = dc.font_ascent() + dc.font_descent();
    dc.set_font(list.run_font(1));
    Size bold;
    ASSERT_TRUE(dc.measure_text(u"Hello there, reader", 19, bold));
    dc.end_draw();

    EXPECT_GT(expected.width, 50);
    EXPECT_EQ(list.measured_size().width, expected.width);
    EXPECT_EQ(list.measured_size().height, line);
    // Bold text is measured in its own font.
    EXPECT_GT(bold.width, expected.width);
    list.detach();
}

// ---- keys and mouse ----

// A fixed list of plain text and three items in a headless window, drawn
// once so that the items have their shapes.
struct ItemRig {
    FixedMeasure m;
    DrawingSurfaceWindow surface {nullptr, false};
    RichTextList list {nullptr, true};
    ItemRig()
    {
        EXPECT_TRUE(surface.create(nullptr, 0, 0, 320, 200, false));
        list.set_measure(&m);
        (void)list.set_parent(&surface.root_widget());
        list.set_enabled(true);
        list.set_maximum_rect({0, 0, 320, 200});
        list.add_item(wide("Matches:"), 0, nullptr);
        for (int i = 0; i < 3; ++i) {
            LinkActionRef a = make_counted<LinkAction>();
            a->set_goto_position(i);
            list.add_item(wide("\n"), RUN_SELECTABLE, nullptr);
            list.add_item(wide("word" + std::to_string(i)), RUN_SELECTABLE, a);
        }
        Rect rest;
        list.layout({0, 0, 320, 200}, rest);
        list.paint(nullptr);
    }
    ~ItemRig() { list.detach(); }
};

TEST(RichTextListInput, KeysMoveTheSelectionRoundTheVisibleItems)
{
    ItemRig rig;
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(rig.list.item(i).visible);
    struct Step {
        uint32_t code;
        int32_t selected;
    };
    const Step steps[] = {
        {KEY_UP, 2}, // from no selection Up takes the last
        {KEY_DOWN, 0}, // Down from the last wraps to the first
        {KEY_PAGE_DOWN, 1}, {KEY_PAGE_UP, 0}, {KEY_UP, 2},
        {KEY_ESCAPE, 2}, // a fixed list hides nothing and keeps its selection
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.code);
        EXPECT_TRUE(rig.list.key({s.code, 0}));
        EXPECT_EQ(rig.list.selected_item(), s.selected);
    }
}

TEST(RichTextListInput, DownAndUpStepOverItemsTheListHides)
{
    // Lines are 16 high in a fixed list of margin 3: 10 lines fit in 166.
    struct Case {
        const char* label;
        int leading_items; // one a plain line, before the selectable lines
        int selectable;
        std::vector<int32_t> visible; // the items drawn
        std::vector<std::pair<uint32_t, int32_t>> steps; // key, item selected
    };
    const Case cases[] = {
        // Four leading lines, the last with the marker, the lines between hidden.
        {"items hidden in the gap", 12, 6, {0, 1, 2, 3, 12, 13, 14, 15, 16, 17},
            {{KEY_DOWN, 0}, {KEY_DOWN, 1}, {KEY_DOWN, 2}, {KEY_DOWN, 3}, {KEY_DOWN, 12},
                {KEY_UP, 3}, {KEY_PAGE_DOWN, 12}, {KEY_PAGE_UP, 3}}},
        // The selectable lines alone are too tall: the last ones are hidden.
        {"items hidden at the end", 0, 14, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
            {{KEY_UP, 9}, {KEY_DOWN, 0}, {KEY_UP, 9}, {KEY_PAGE_DOWN, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FixedMeasure m;
        DrawingSurfaceWindow surface {nullptr, false};
        ASSERT_TRUE(surface.create(nullptr, 0, 0, 320, 400, false));
        RichTextList list {nullptr, true};
        list.set_measure(&m);
        (void)list.set_parent(&surface.root_widget());
        list.set_enabled(true);
        list.set_maximum_rect({0, 0, 320, 166});
        auto item = [&](int i, uint32_t style) {
            LinkActionRef a = make_counted<LinkAction>();
            a->set_goto_position(i);
            if (i > 0)
                list.add_item(wide("\n"), style, nullptr);
            list.add_item(wide("word" + std::to_string(i)), style, a);
        };
        int n = 0;
        for (int i = 0; i < c.leading_items; ++i)
            item(n++, 0);
        for (int i = 0; i < c.selectable; ++i)
            item(n++, RUN_SELECTABLE);
        Rect rest;
        list.layout({0, 0, 320, 166}, rest);
        list.paint(nullptr);
        std::vector<int32_t> visible;
        for (uint32_t i = 0; i < uint32_t(n); ++i)
            if (list.item(i).visible)
                visible.push_back(int32_t(i));
        EXPECT_EQ(visible, c.visible);
        for (const auto& [code, selected] : c.steps) {
            SCOPED_TRACE(code);
            EXPECT_TRUE(list.key({code, 0}));
            EXPECT_EQ(list.selected_item(), selected);
        }
        list.detach();
    }
}

TEST(RichTextListInput, TheMouseSelectsTheItemUnderItAndNothingWhileDisabled)
{
    ItemRig rig;
    // The second item's line: margin 3, lines of 16.
    const Point second {3 + CHAR_W, 3 + 2 * 16 + 4};
    EXPECT_TRUE(rig.list.mouse_down(second));
    EXPECT_EQ(rig.list.selected_item(), 1);
    EXPECT_TRUE(rig.list.mouse_move(1, {3 + CHAR_W, 3 + 3 * 16 + 4}));
    EXPECT_EQ(rig.list.selected_item(), 2);
    EXPECT_TRUE(rig.list.mouse_down({3 + CHAR_W, 3 + 4}));
    EXPECT_EQ(rig.list.selected_item(), -1);

    rig.list.set_enabled(false);
    EXPECT_FALSE(rig.list.mouse_down(second));
    EXPECT_FALSE(rig.list.key({KEY_DOWN, 0}));
    EXPECT_EQ(rig.list.selected_item(), -1);
}

// ---- popups ----

TEST(PopupListPlacement, ThePopupStaysInsideItsParent)
{
    struct Case {
        const char* name;
        Point anchor;
        bool centred;
        Size size;
        Rect expected;
    };
    const Rect parent {0, 0, 400, 300};
    const Case cases[] = {
        {"at the anchor", {50, 40}, false, {100, 60}, {50, 40, 100, 60}},
        {"pushed left", {350, 40}, false, {100, 60}, {300, 40, 100, 60}},
        {"pushed up", {50, 280}, false, {100, 60}, {50, 240, 100, 60}},
        {"too wide: cut to the parent", {50, 40}, false, {500, 60}, {0, 40, 400, 60}},
        {"too tall: cut to the parent", {50, 40}, false, {100, 900}, {50, 0, 100, 300}},
        {"centred on the anchor", {200, 150}, true, {100, 60}, {150, 120, 100, 60}},
    };
    PopupList popup(nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        popup.set_anchor(c.anchor, c.centred);
        EXPECT_EQ(popup.placement_rect_for(c.size, parent), c.expected);
    }
}

TEST(PopupListFilling, ALookupLineSearchesItsDictionaryForItsWord)
{
    test::ScopedTableResources strings;
    PopupList popup(nullptr, nullptr);
    FixedMeasure m;
    popup.list().set_measure(&m);
    popup.list().set_maximum_rect({0, 0, 400, 300});
    EXPECT_TRUE(popup.add_lookup_item(wide("/dicts/it's.prc"), wide("o'clock\\"), SharedWString()));
    ASSERT_EQ(popup.list().run_count(), 1u);
    EXPECT_EQ(narrow(popup.list().run(0).text), "manual search");
    EXPECT_EQ(popup.list().run(0).style, RUN_STYLE_LOOKUP_LINE);
    // The texts stand as they are: no script text is composed of them.
    const LinkAction& action = *popup.list().item(0).action;
    EXPECT_EQ(action.kind(), uint32_t(LINK_ACTION_MANUAL_SEARCH));
    EXPECT_EQ(narrow(action.text()), "/dicts/it's.prc");
    EXPECT_EQ(narrow(action.title()), "o'clock\\");

    EXPECT_TRUE(popup.add_lookup_item(wide("d.prc"), wide("w"), wide("Look in d")));
    EXPECT_EQ(narrow(popup.list().run(1).text), "Look in d");
    EXPECT_TRUE(popup.list().is_disabled() == false);
}

// A popup over a headless page surface: shown at its anchor, closed by a key
// that is not a move, and by activating an item, which reaches the frame.
TEST(PopupListShowing, ShowsAtTheAnchorAndHidesOnOtherKeysAndOnActivation)
{
    test::FrameRig rig(320, 200);
    PopupList popup(&rig.surface.root_widget(), rig.frame.get());
    FixedMeasure m;
    popup.list().set_measure(&m);
    popup.list().set_maximum_rect({0, 0, 320, 200});
    LinkActionRef open = make_counted<LinkAction>();
    open->set_goto_position(0);
    popup.list().add_item(wide("Go to the start"), RUN_SELECTABLE, open);
    popup.set_anchor({300, 20}, false);
    ASSERT_TRUE(popup.set_visible(true));
    EXPECT_TRUE(popup.is_shown());
    const Rect placed = popup.placement_rect();
    EXPECT_EQ(placed.right(), 320); // pushed back inside the surface
    EXPECT_EQ(placed.y, 20);
    EXPECT_EQ(placed.width, 15 * CHAR_W + 6);

    EXPECT_TRUE(popup.list().key({KEY_ESCAPE, 0}));
    EXPECT_FALSE(popup.is_shown());

    ASSERT_TRUE(popup.set_visible(true));
    popup.paint(nullptr);
    EXPECT_TRUE(popup.list().key({KEY_DOWN, 0}));
    EXPECT_EQ(popup.list().selected_item(), 0);
    EXPECT_TRUE(popup.list().key({KEY_ENTER, 0}));
    EXPECT_FALSE(popup.is_shown());
    EXPECT_EQ(popup.list().activation_point(), (Point {placed.x, placed.y}));
}

// An activated item hands the frame a copy of its action that asks what
// the item's own asks, a lookup's entries and flags included; the item
// keeps its record as it was.
using PopupListActivation = script_test::ScriptFrameTest;

TEST_F(PopupListActivation, AnEntryListItemReachesTheFrameWithItsEntries)
{
    const LinkEntry entries[] = {{1, 2}, {3, 4}, {5, 6}};
    const uint8_t flags[] = {9, 8, 7};
    struct Case {
        const char* label;
        bool flagged;
        bool highlighted;
        std::string call;
    };
    const Case cases[] = {
        {"entries and their flags", true, false, "matches 2 [3:4/8 5:6/7] pear|dict.prc"},
        {"highlighted, without flags", false, true,
            "matches 2 [3:4/0 5:6/0] pear|dict.prc redirect"},
    };
    FixedMeasure m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host().calls.clear();
        LinkActionRef own = make_counted<LinkAction>();
        ASSERT_TRUE(own->set_entry_list(entries, 1, 2, wide("dict.prc"), wide("pear"),
            c.flagged ? std::span<const uint8_t>(flags) : std::span<const uint8_t>(),
            c.highlighted));
        PopupList popup(&session.surface.root_widget(), &frame());
        popup.list().set_measure(&m);
        popup.list().set_maximum_rect({0, 0, 200, 100});
        popup.list().add_item(wide("pear"), RUN_SELECTABLE, own);
        popup.set_anchor({10, 10}, false);
        ASSERT_TRUE(popup.set_visible(true));
        popup.paint(nullptr);
        EXPECT_TRUE(popup.list().key({KEY_DOWN, 0}));
        EXPECT_TRUE(popup.list().key({KEY_ENTER, 0}));
        EXPECT_EQ(host().calls, std::vector<std::string> {c.call});
        EXPECT_EQ(own->value(), 2);
        ASSERT_NE(own->entries(), nullptr);
        EXPECT_EQ(own->entries()[0].first, 3u);
    }
}

} // namespace
} // namespace quil
