// Page drawing: where runs and objects go along a line (alignment,
// justification with carried remainders, POETRY, vertical alignment of
// objects), what the passes paint (text backgrounds, bullets, the poetry
// mark, bordered blocks), the object walk with waiting and failing objects,
// the bookmark corner, the focused item and the inverted selection. The
// flows are written by the tests with fixed widths, so positions do not
// depend on the fonts installed.
#include "core/files/path_text.h"
#include "layout/inline_objects.h"
#include "layout/page_drawing.h"
#include "layout/tests/column_fixture.h"
#include "testsupport/scratch_path.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;

// Both the window surface and the host's view rectangle have this size, so view coordinates can be
// used directly to read pixels.
constexpr int32_t W = 320, H = 200;
constexpr Colour PAPER_WHITE = Colour::rgb(255, 255, 255);
constexpr Colour RED = Colour::rgb(255, 0, 0);

// Answers what PageDrawing asks of its view from public fields, which a test sets before it draws.
// Painting goes to the fixture's surface, so results are read back as pixels.
class TestHost : public PageDrawingHost {
public:
    explicit TestHost(DrawingContext& dc)
        : m_dc(dc)
    {
    }
    DrawingContext* begin_draw() override { return m_dc.begin_draw(false); }
    void end_draw() override { m_dc.end_draw(); }
    Rect view_rect() override { return {0, 0, W, H}; }
    uint32_t default_alignment() override { return alignment; }
    BookAnnotationFile* annotations() override { return store; }
    int32_t document_link_kind() override { return link_kind; }
    int8_t font_size_adjustment() override { return size_adjustment; }
    uint32_t column_count() override { return uint32_t(columns.size()); }
    Rect column_rect(uint32_t i) override { return columns[i]; }
    int32_t left_margin() override { return 30; }
    int32_t right_margin() override { return 10; }
    Widget* drawing_widget() override { return view_widget; }
    Widget* active_object_widget(const HighlightShape&) override { return control_widget; }
    bool build_active_items(LaidOutPage&) override { return true; }
    uint32_t active_item_count(LaidOutPage&) override { return uint32_t(items.size()); }
    // An index past the end gives null, and the focus test relies on drawing bringing its index
    // into range.
    const HighlightShape* active_item_shape(LaidOutPage&, uint32_t i) override
    {
        return i < items.size() ? &items[i] : nullptr;
    }
    // Hands the page a shape prepared by the test, whatever the offsets selected, and counts the
    // calls so that a test can tell whether the shape is built again on a second draw.
    void update_selection_shape(LaidOutPage& page, bool) override
    {
        ++selection_updates;
        page.selection.shape = selection_shape;
    }

    uint32_t alignment = ALIGN_LEFT;
    int32_t link_kind = 0;
    int8_t size_adjustment = 0;
    // The columns cover x 40 to 140, 160 to 260 and 280 to 320, so x 150 lies in a gap between two
    // of them and the last one ends at the view's edge.
    std::vector<Rect> columns {{40, 0, 100, 200}, {160, 0, 100, 200}, {280, 0, 40, 200}};
    Widget* view_widget = nullptr;
    Widget* control_widget = nullptr;
    BookAnnotationFile* store = nullptr;
    std::vector<HighlightShape> items;
    HighlightShape selection_shape;
    int selection_updates = 0;

private:
    DrawingContext& m_dc;
};

// An object that counts its draws; it may wait for the second pass or fail.
class CountingObject : public InlineObject {
public:
    // The call is counted and its place noted even when the object is set to fail, so draws counts
    // attempts and not successes.
    bool draw(DrawingContext&, const Rect& r, const Rect*) override
    {
        ++draws;
        drawn_at = r;
        return succeeds;
    }
    bool natural_size(ObjectSizing& out) override
    {
        out.natural = {10, 10};
        return true;
    }
    bool is_pending() override { return pending; }
    int draws = 0;
    bool pending = false, succeeds = true;
    Rect drawn_at;
};

// One page with its drawing surface. A test appends a line, then the runs, spaces and objects that
// stand on it, calls draw and looks at the stored places or the pixels. The members are built in
// the order they are declared, and each of dc, host and drawing refers to the one before it, so
// that order must stay.
struct Fixture {
    DrawingSurfaceWindow surface {nullptr, true};
    DrawingContext& dc = surface.root_widget();
    TestHost host {dc};
    PageDrawing drawing {host};
    LaidOutPage page;
    // The document offset of the next item. Text moves it on by its length, a space or an object
    // by one, a line or a style not at all.
    uint32_t offset = 0;

    Fixture()
    {
        EXPECT_TRUE(surface.create(nullptr, 0, 0, W, H, false));
        // The tests read pixels from the window's surface, so the window is shown and its messages
        // are handled before anything is drawn.
        show_window(surface.window_handle(), SW_SHOWNA);
        pump_messages();
    }
    Colour at(int32_t x, int32_t y) const
    {
        // The pixel holds red in bits 16 to 23, green in 8 to 15 and blue in the lowest eight; the
        // top byte is ignored.
        uint32_t p = window_surface(surface.window_handle())->pixel(x, y);
        return Colour::rgb(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
    }
    // Counts every pixel that is not exactly paper white, so coloured and half-tone pixels count
    // too. The right and bottom edges are outside the rectangle.
    int dark_pixels(const Rect& r) const
    {
        int n = 0;
        for (int32_t y = r.y; y < r.bottom(); ++y)
            for (int32_t x = r.x; x < r.right(); ++x)
                n += at(x, y) != PAPER_WHITE;
        return n;
    }
    // Font measurements in the page's default style.
    int32_t ascent()
    {
        dc.begin_draw(false);
        // Takes the font the way the page's default style gives it, so expected text positions
        // follow whichever font is installed.
        dc.set_font(drawing.font_of(page.record.text_style));
        int32_t a = dc.font_ascent();
        dc.end_draw();
        return a;
    }
    int32_t descent()
    {
        dc.begin_draw(false);
        dc.set_font(drawing.font_of(page.record.text_style));
        int32_t d = dc.font_descent();
        dc.end_draw();
        return d;
    }
    int32_t width_of(const char16_t* text, int32_t n, const FontSpec& font)
    {
        dc.begin_draw(false);
        dc.set_font(font);
        Size s;
        dc.measure_text(text, n, s);
        dc.end_draw();
        return s.width;
    }

    // The line takes no offset of its own; what is appended after it belongs to it until the next
    // line.
    void line(const LineBox& l) { ASSERT_TRUE(page.flow.append_record(l, offset)); }
    // The width is the test's own figure and not a measurement, which keeps the x positions of the
    // following items the same with any font.
    void run(const char16_t* text, int32_t width)
    {
        TextRun r;
        r.text = SharedWString(text);
        r.width = width;
        EXPECT_TRUE(page.flow.append_text(r, offset));
        offset += uint32_t(r.text.length());
    }
    // The width is a single byte in the break mark, so a gap can be 255 pixels at most.
    void space(uint8_t width)
    {
        BreakMark m;
        m.code = BREAK_SPACE;
        m.value = width;
        ASSERT_TRUE(page.flow.append_record(m, offset++));
    }
    void style(const TextStyle& s) { ASSERT_TRUE(page.flow.append_style(s, offset)); }
    void object(const InlineObjectItem& item)
    {
        ASSERT_TRUE(page.flow.append_object(item, offset++));
    }
    // The stored places of the runs, in order.
    std::vector<Point> run_places()
    {
        std::vector<Point> out;
        for (FlowCursor c = page.flow.cursor_at_start(); !c.at_end(); c.advance())
            if (c.kind() == FLOW_TEXT)
                out.push_back({c.text_run()->x, c.text_run()->y});
        return out;
    }
    // Hands out the flow's own items, not copies, so after a draw they hold the places and
    // background that drawing wrote into them.
    std::vector<InlineObjectItem*> objects()
    {
        std::vector<InlineObjectItem*> out;
        for (FlowCursor c = page.flow.cursor_at_start(); !c.at_end(); c.advance())
            if (c.kind() == FLOW_OBJECT)
                out.push_back(c.object_item());
        return out;
    }
    bool draw() { return drawing.draw_page(page, false); }
};

// Fields not given here keep LineBox's defaults; a test that needs free width, gaps, flags or
// block settings sets them afterwards.
LineBox make_line(int32_t x, int32_t y, int32_t width, int32_t height, int32_t baseline)
{
    LineBox l;
    l.x = x;
    l.y = y;
    l.width = width;
    l.height = height;
    l.baseline = baseline;
    return l;
}

// The left edge is 20, so a left line has its runs at 20 and 20 + 20 + 5 = 45. Right adds all 30
// free pixels (50 and 75), centre adds half (35 and 60), and a spread line leaves the first run at
// 20 and puts all 30 into the gap (75).
TEST(PageDrawingAlignment, RunsArePlacedByTheLineAlignment)
{
    struct Case {
        const char* name;
        uint32_t alignment, host_alignment;
        uint8_t line_flags, block_flags;
        int32_t first_x, second_x;
    };
    // Runs of 20 and 20 with a gap of 5 and a trailing space; 30 pixels free.
    const Case cases[] = {
        {"left", ALIGN_LEFT, ALIGN_LEFT, LINE_WRAPPED, 0, 20, 45},
        {"right", ALIGN_RIGHT, ALIGN_LEFT, LINE_WRAPPED, 0, 50, 75},
        {"center takes half", ALIGN_CENTER, ALIGN_LEFT, 0, 0, 35, 60},
        {"unset takes the view's", ALIGN_NOT_SET, ALIGN_CENTER, 0, 0, 35, 60},
        {"justify spreads a wrapped line", ALIGN_JUSTIFY, ALIGN_LEFT, LINE_WRAPPED, 0, 20, 75},
        {"justify leaves a paragraph's last line left", ALIGN_JUSTIFY, ALIGN_LEFT,
            LINE_ENDS_PARAGRAPH, 0, 20, 45},
        {"poetry's wrapped first line is spread", ALIGN_POETRY, ALIGN_LEFT, LINE_WRAPPED,
            BLOCK_FIRST_LINE, 20, 75},
        {"poetry's whole first line is left", ALIGN_POETRY, ALIGN_LEFT, LINE_ENDS_PARAGRAPH,
            BLOCK_FIRST_LINE, 20, 45},
        {"poetry's continuation is right", ALIGN_POETRY, ALIGN_LEFT, LINE_WRAPPED, 0, 50, 75},
        {"poetry's last continuation is right", ALIGN_POETRY, ALIGN_LEFT, LINE_ENDS_PARAGRAPH, 0,
            50, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.host.alignment = c.host_alignment;
        LineBox l = make_line(20, 10, 200, 24, 0);
        // Text hangs from the baseline by the font's ascent, so this baseline puts the top of the
        // runs 2 pixels below the line's top with any font, as the check on y expects.
        l.baseline = f.ascent() + 2;
        l.free_width = 30;
        // The trailing space is one of the two gaps but takes no share, which leaves one gap
        // between the runs to receive the whole free width.
        l.gap_count = 2;
        l.flags = c.line_flags;
        l.block.alignment = c.alignment;
        l.block.flags = c.block_flags;
        f.line(l);
        f.run(u"aa", 20);
        f.space(5);
        f.run(u"bb", 20);
        f.space(5);
        ASSERT_TRUE(f.draw());
        std::vector<Point> places = f.run_places();
        ASSERT_EQ(places.size(), 2u);
        EXPECT_EQ(places[0].x, c.first_x);
        EXPECT_EQ(places[1].x, c.second_x);
        EXPECT_EQ(places[0].y, 10 + 2);
    }
}

TEST(PageDrawingAlignment, JustificationCarriesTheRemaindersForward)
{
    // Ten free pixels over three inner gaps: 3, 3 and 4; the trailing space
    // takes nothing.
    Fixture f;
    LineBox l = make_line(0, 0, 200, 20, 15);
    l.free_width = 10;
    l.gap_count = 4;
    l.flags = LINE_WRAPPED;
    l.block.alignment = ALIGN_JUSTIFY;
    f.line(l);
    for (int i = 0; i < 4; ++i) {
        f.run(u"w", 10);
        f.space(4);
    }
    // A second line without free width shows that neither the shift nor the carried remainder of
    // the first line reaches the next one.
    LineBox next = make_line(0, 20, 200, 20, 15);
    f.line(next);
    f.run(u"n", 10);
    ASSERT_TRUE(f.draw());
    std::vector<Point> places = f.run_places();
    ASSERT_EQ(places.size(), 5u);
    EXPECT_EQ(places[0].x, 0);
    // Each step is the run, its own space and its share: 0 + 10 + 4 + 3 = 17, 17 + 17 = 34, and 34
    // + 10 + 4 + 4 = 52 for the gap that takes the remainder.
    EXPECT_EQ(places[1].x, 17);
    EXPECT_EQ(places[2].x, 34);
    EXPECT_EQ(places[3].x, 52);
    EXPECT_EQ(places[3].x + 10, 40 + 3 * 4 + 10); // the line is filled exactly
    EXPECT_EQ(places[4].x, 0);
    EXPECT_EQ(places[4].y, 20 + 15 - f.ascent());
}

// Where the runs of each line begin and end, laid out from markup by line
// composition and then drawn.
struct DrawnLine {
    // A line keeps -1 until a text run is seen on it, which is how lines without text are told
    // apart.
    int32_t start = -1, end = -1;
};
// Joins composition and drawing: the column breaks the markup into lines at the given width, the
// flow moves into a fixture page, and drawing then sets the x positions read here. Before the draw
// those positions would not show the alignment.
std::vector<DrawnLine> drawn_lines(const std::u16string& markup, int32_t width)
{
    test::Column column(markup);
    column.lay(width, 2000);
    Fixture f;
    f.page.flow.take_from(column.flow);
    // The default text style is kept in the page record and not in the flow, so it has to be
    // carried over separately.
    f.page.record.text_style = column.page.text_style;
    EXPECT_TRUE(f.draw());
    std::vector<DrawnLine> lines;
    for (FlowCursor c = f.page.flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_LINE) {
            lines.push_back({});
        } else if (c.kind() == FLOW_TEXT && !lines.empty()) {
            // The first run fixes the start while each later run moves the end, so a line's entry
            // spans from its first run to the right edge of its last.
            if (lines.back().start < 0)
                lines.back().start = c.text_run()->x;
            lines.back().end = c.text_run()->x + c.text_run()->width;
        }
    }
    while (!lines.empty() && lines.back().end == -1)
        lines.pop_back(); // the end of the text makes a line with nothing on it
    return lines;
}

TEST(PageDrawingAlignment, LaidOutJustifiedAndPoetryParagraphs)
{
    const std::u16string words = u"one two three four five six seven eight nine ten eleven "
                                 u"twelve thirteen fourteen fifteen sixteen seventeen";
    // Every wrapped line of a justified paragraph reaches the right edge;
    // the paragraph's last line stays short.
    std::vector<DrawnLine> justified = drawn_lines(u"<p align=justify>" + words, 200);
    // Three lines are the least that give a first, an inner and a last line to compare.
    ASSERT_GE(justified.size(), 3u);
    for (size_t i = 0; i < justified.size(); ++i) {
        EXPECT_EQ(justified[i].start, 0) << i;
        if (i + 1 < justified.size()) {
            EXPECT_EQ(justified[i].end, 200) << i;
        }
    }
    EXPECT_LT(justified.back().end, 200);

    // A verse: its first line spreads from the left, its continuations are
    // set against the right edge.
    std::vector<DrawnLine> verse = drawn_lines(u"<p align=poetry>" + words, 200);
    // Alignment must not change where lines break, so the same words at the same width give as
    // many lines in both paragraphs.
    ASSERT_EQ(verse.size(), justified.size());
    EXPECT_EQ(verse[0].start, 0);
    for (size_t i = 0; i < verse.size(); ++i) {
        // This holds for the last line as well, unlike in the justified paragraph, because a short
        // continuation is moved to the right edge whole.
        EXPECT_EQ(verse[i].end, 200) << i;
        if (i > 0) {
            // A start beyond 0 shows that the continuation was moved as a block and not stretched
            // from the left edge.
            EXPECT_GT(verse[i].start, 0) << i;
        }
    }
}

// Marks are recognised by pixels alone: whatever is painted to the left of the text on the line's
// rows must be the bullet or the poetry mark. The pairs of cases differ in the room before the
// text, 40 against 2 for the bullet and 60 against 1 for the poetry mark.
TEST(PageDrawingMarks, PoetryContinuationsAndBulletsNeedRoomBeforeTheText)
{
    struct Case {
        const char* name;
        uint8_t list;
        uint32_t alignment;
        uint8_t block_flags;
        int32_t left_indent, free_width;
        bool drawn;
    };
    const Case cases[] = {
        {"bullet in a wide indent", LIST_UNORDERED, ALIGN_LEFT, BLOCK_FIRST_LINE, 40, 0, true},
        {"bullet in a narrow indent", LIST_UNORDERED, ALIGN_LEFT, BLOCK_FIRST_LINE, 2, 0, false},
        {"no bullet after the first line", LIST_UNORDERED, ALIGN_LEFT, 0, 40, 0, false},
        {"no bullet in an ordered list", LIST_ORDERED, ALIGN_LEFT, BLOCK_FIRST_LINE, 40, 0, false},
        {"poetry mark in the free width", 0, ALIGN_POETRY, 0, 0, 60, true},
        {"no poetry mark without room", 0, ALIGN_POETRY, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        LineBox l = make_line(60, 10, 200, 30, 0);
        l.baseline = f.ascent() + 2;
        l.left_indent = c.left_indent;
        l.free_width = c.free_width;
        l.gap_count = 1;
        l.block.alignment = c.alignment;
        l.block.list = c.list;
        l.block.flags = c.block_flags;
        f.line(l);
        f.run(u"", 20);
        f.space(5);
        ASSERT_TRUE(f.draw());
        // A poetry continuation is set right, so its free width lies before the text: with 60 free
        // the text starts at 120 and the area searched for a mark grows with it. The list cases
        // keep the text at 60.
        int32_t text_x = 60 + (c.alignment == ALIGN_POETRY ? c.free_width : 0);
        int dark = f.dark_pixels({0, 10, text_x, 30});
        EXPECT_EQ(dark > 0, c.drawn) << dark;
    }
}

TEST(PageDrawingBackgrounds, ARunWithItsOwnBackgroundIsFilledExactlyUnderIt)
{
    Fixture f;
    LineBox l = make_line(10, 20, 200, 24, 0);
    // Three rows above the ascent stay free of glyphs, so pixels in the line's top row show
    // nothing but fills.
    l.baseline = f.ascent() + 3;
    f.line(l);
    f.run(u"aa", 20);
    TextStyle marked;
    marked.background = RED;
    f.style(marked);
    f.run(u"bb", 30);
    // Going back to a plain style ends the red before the third run, which starts at 60.
    f.style(TextStyle {});
    f.run(u"cc", 20);
    ASSERT_TRUE(f.draw());
    // The line's top row holds no glyphs: only the segment fills show.
    EXPECT_EQ(f.at(29, 20), PAPER_WHITE);
    // The runs cover x 10 to 30, 30 to 60 and 60 to 80, so 30 and 59 are the first and last red
    // columns and 29 and 60 must stay paper.
    EXPECT_EQ(f.at(30, 20), RED);
    EXPECT_EQ(f.at(59, 20), RED);
    EXPECT_EQ(f.at(60, 20), PAPER_WHITE);
    // The fill is as high as the line and not just the glyphs: 20 + 24 = 44, so row 43 is the last
    // red one.
    EXPECT_EQ(f.at(45, 43), RED);
    EXPECT_EQ(f.at(45, 44), PAPER_WHITE);
}

TEST(PageDrawingBackgrounds, ABorderedBlockDrawsItsTopAndBottomRulesOnce)
{
    Fixture f;
    for (int i = 0; i < 3; ++i) {
        LineBox l = make_line(20, 20 * i, 100, 20, 10);
        l.block.flags = BLOCK_BORDERED;
        l.block.border_colour = RED;
        // Three stacked lines make one block, and just the first and last carry a rule of their
        // own; the middle one has the side borders alone.
        l.flags = LINE_NO_TEXT | (i == 0 ? LINE_TOP_BORDER : 0) | (i == 2 ? LINE_BOTTOM_BORDER : 0);
        f.line(l);
    }
    ASSERT_TRUE(f.draw());
    for (int32_t y = 0; y < 60; ++y) {
        EXPECT_EQ(f.at(20, y), RED) << y;
        EXPECT_EQ(f.at(119, y), RED) << y;
        // Column 21 lies just inside the left border. Red there at rows 19, 20, 39 or 40 would
        // mean that rules were drawn between the lines of the block.
        EXPECT_EQ(f.at(21, y) == RED, y == 0 || y == 59) << y;
    }
    EXPECT_EQ(f.at(19, 30), PAPER_WHITE);
    EXPECT_EQ(f.at(120, 30), PAPER_WHITE);
}

// The line runs from 0 to 60 with its baseline at 40 and its text band from 26 to 44, so each kind
// of alignment gives a different y. The objects stand side by side, which lets the same line check
// how much width each one takes.
TEST(PageDrawingObjects, ObjectsArePlacedByTheirVerticalAlignment)
{
    Fixture f;
    LineBox l = make_line(0, 0, 300, 60, 40);
    l.text_top = 40 - 14;
    l.text_bottom = 40 + 4;
    f.line(l);
    struct Case {
        uint32_t align;
        int32_t height, vspace, hspace;
    };
    const Case cases[] = {
        {VALIGN_ABSMIDDLE, 20, 0, 0},
        {VALIGN_MIDDLE, 10, 0, 0},
        {VALIGN_TOP, 10, 3, 2},
        {VALIGN_TEXTTOP, 10, 1, 0},
        {VALIGN_ABSBOTTOM, 15, 0, 0},
        {VALIGN_BASELINE, 12, 0, 4},
    };
    for (const Case& c : cases) {
        InlineObjectItem item;
        item.display_width = 10;
        item.display_height = c.height;
        item.vspace = c.vspace;
        item.hspace = c.hspace;
        item.vertical_align = c.align;
        item.flags = OBJECT_INLINE;
        item.object = make_counted<CountingObject>();
        f.object(item);
    }
    // An object without the inline flag takes no room.
    InlineObjectItem loose;
    // Its width of 50 would push the text run from 72 to 122 if the object took part in the line.
    loose.display_width = 50;
    loose.object = make_counted<CountingObject>();
    f.object(loose);
    f.run(u"x", 10);
    ASSERT_TRUE(f.draw());
    int32_t top = 40 - 14, bottom = 40 + 4;
    std::vector<InlineObjectItem*> items = f.objects();
    ASSERT_EQ(items.size(), 7u);
    // Worked out, the six tops are (60 - 20) / 2 = 20, (26 + 44 - 10) / 2 = 30, 0 + 3 = 3, 26 + 1
    // = 27, 60 - 15 = 45 and 40 - 12 = 28.
    EXPECT_EQ(items[0]->y, 20); // centred on the whole line
    EXPECT_EQ(items[1]->y, (top + bottom - 10) / 2); // centred on the text band
    EXPECT_EQ(items[2]->y, 3);
    EXPECT_EQ(items[3]->y, 1 + top);
    EXPECT_EQ(items[4]->y, 45);
    EXPECT_EQ(items[5]->y, 40 - 12);
    EXPECT_EQ(items[0]->x, 0);
    // The horizontal space counts on both sides. The third object's slot starts at 20, it stands
    // at 22, and its slot of 10 + 2 * 2 = 14 ends at 34. The last slot starts at 54 and is 18
    // wide, so the text follows at 72.
    EXPECT_EQ(items[2]->x, 20 + 2);
    EXPECT_EQ(items[3]->x, 34);
    EXPECT_EQ(items[5]->x, 54 + 4);
    EXPECT_EQ(items[6]->background, PAPER_WHITE);
    EXPECT_EQ(f.run_places()[0].x, 54 + 18);
    // Each object was drawn once, at its place.
    auto* absmiddle = static_cast<CountingObject*>(items[0]->object.get());
    EXPECT_EQ(absmiddle->draws, 1);
    EXPECT_EQ(absmiddle->drawn_at, (Rect {0, 20, 10, 20}));
}

// Drawing goes through the objects in order and remembers where it has to take up again. A waiting
// object is passed over at first, and the second pass starts from it; a failing one ends the walk,
// and finish_objects goes on later.
TEST(PageDrawingObjects, AWaitingObjectIsDrawnInTheSecondPassAndAFailureStopsTheWalk)
{
    Fixture f;
    f.line(make_line(0, 0, 300, 30, 20));
    Ref<CountingObject> waiting = make_counted<CountingObject>();
    Ref<CountingObject> ready = make_counted<CountingObject>();
    Ref<CountingObject> failing = make_counted<CountingObject>();
    Ref<CountingObject> after = make_counted<CountingObject>();
    waiting->pending = true;
    // The items share these objects with the test, which can therefore read the counts and change
    // the flags after the page has been drawn.
    for (const Ref<CountingObject>& o : {waiting, ready}) {
        InlineObjectItem item;
        item.display_width = item.display_height = 10;
        item.flags = OBJECT_INLINE;
        item.object = o;
        f.object(item);
    }
    ASSERT_TRUE(f.draw());
    EXPECT_EQ(waiting->draws, 1);
    EXPECT_EQ(ready->draws, 2); // drawn in pass 0, and again after the waiting one
    EXPECT_FALSE(f.drawing.has_waiting_objects(f.page));

    Fixture g;
    g.line(make_line(0, 0, 300, 30, 20));
    failing->succeeds = false;
    for (const Ref<CountingObject>& o : {failing, after}) {
        InlineObjectItem item;
        item.display_width = item.display_height = 10;
        item.flags = OBJECT_INLINE;
        item.object = o;
        g.object(item);
    }
    ASSERT_TRUE(g.draw()); // the lines were drawn; the object walk stopped
    // The object behind the failing one was not reached, so it is still owed a draw and the page
    // reports waiting objects.
    EXPECT_EQ(after->draws, 0);
    EXPECT_TRUE(g.drawing.has_waiting_objects(g.page));
    // Once the object can be drawn, finish_objects completes the walk without a new draw of the
    // page.
    failing->succeeds = true;
    g.drawing.finish_objects(g.page);
    EXPECT_EQ(after->draws, 1);
    EXPECT_FALSE(g.drawing.has_waiting_objects(g.page));
}

// The flow holds a text run with no line before it. The walk fails, yet the page is marked as
// drawn, so that mark says nothing about success; the result of draw does.
TEST(PageDrawingWalk, AnItemThatIsNoLineOrTableFailsTheWalk)
{
    Fixture f;
    f.run(u"stray", 20);
    EXPECT_FALSE(f.draw());
    EXPECT_TRUE(f.page.drawn);
}

// An update count of 1 after two draws shows that the shape is kept with the page. The black pixel
// after the second draw shows that the page is painted afresh each time, since inverting the same
// pixels twice would give white again.
TEST(PageDrawingHighlights, TheSelectionIsBuiltOnceAndDrawnInverted)
{
    Fixture f;
    f.line(make_line(0, 0, 300, 20, 15));
    f.host.selection_shape.set_rect({50, 50, 20, 10});
    ASSERT_TRUE(f.draw());
    EXPECT_EQ(f.host.selection_updates, 0); // an empty selection draws nothing
    EXPECT_EQ(f.at(55, 55), PAPER_WHITE);

    // These offsets make the selection non-empty; where it shows is decided by the host's prepared
    // rectangle, x 50 to 70 and y 50 to 60.
    f.page.selection.start.end = 6;
    f.page.selection.end.start = 2;
    f.page.selection.end.end = 6;
    ASSERT_TRUE(f.draw());
    ASSERT_TRUE(f.draw());
    EXPECT_EQ(f.host.selection_updates, 1);
    EXPECT_EQ(f.at(55, 55), Colour::rgb(0, 0, 0));
    EXPECT_EQ(f.at(49, 55), PAPER_WHITE);
    EXPECT_EQ(f.at(70, 55), PAPER_WHITE);
}

TEST(PageDrawingHighlights, AFocusedIndexBeyondTheItemsFallsToTheLast)
{
    Fixture f;
    f.line(make_line(0, 0, 300, 20, 15));
    f.host.items.resize(2);
    f.host.items[0].set_rect({0, 100, 10, 10});
    f.host.items[1].set_rect({20, 100, 10, 10});
    // Index 7 with two items is brought down to 1 and written back into the record, so the second
    // rectangle is inverted and the first stays paper.
    f.page.record.focused_item = 7;
    ASSERT_TRUE(f.draw());
    EXPECT_EQ(f.page.record.focused_item, 1);
    EXPECT_EQ(f.at(25, 105), Colour::rgb(0, 0, 0));
    EXPECT_EQ(f.at(5, 105), PAPER_WHITE);

    f.host.items.clear();
    ASSERT_TRUE(f.draw());
    // With no items left there is no last one to fall back to, and the index becomes -1.
    EXPECT_EQ(f.page.record.focused_item, -1);
}

TEST(PageDrawingHighlights, TheBookmarkCornerShowsForABookmarkOnThePage)
{
    std::filesystem::path dir = test::scratch_path("quil-page-drawing");
    std::filesystem::create_directories(dir);
    {
        Fixture f;
        BookAnnotationFile store;
        // The store's calls return an error value, so false is success here.
        ASSERT_FALSE(store.create(path_from_utf8((dir / "Book.prc").string()), "Book", 4, false));
        f.host.store = &store;
        f.page.record.start_offset = 100;
        f.page.record.end_offset = 200;
        f.line(make_line(0, 0, 300, 20, 15));
        Rect corner;
        f.drawing.bookmark_corner_rect(corner);
        EXPECT_EQ(corner, (Rect {W - 20, 0, 20, 20}));

        // A highlight is no bookmark; one outside the page does not count.
        store.add_bookmark(120, 130, 0, 0, 0x31, ANNOTATION_NOTE);
        // The page covers offsets 100 to 200, which 250 lies beyond.
        store.add_bookmark(250, 250, 0, 0, 0, ANNOTATION_BOOKMARK);
        ASSERT_TRUE(f.draw());
        EXPECT_EQ(f.dark_pixels(corner), 0);
        EXPECT_EQ(f.page.corner_annotation, ANNOTATION_NO_RECORD);

        // Offset 150 is on the page, so this record's id is the one kept for the corner, and not
        // that of the two added before it.
        uint32_t id = store.add_bookmark(150, 150, 0, 0, 0, ANNOTATION_BOOKMARK);
        ASSERT_TRUE(f.draw());
        EXPECT_EQ(f.page.corner_annotation, id);
        const Colour corner_colour = BOOKMARK_CORNER_COLOUR;
        // The square covers x 300 to 320 and y 0 to 20. Its four corner pixels are all coloured,
        // but (302, 17), just inside the bottom left, is paper while (317, 2), just inside the top
        // right, is coloured: the filled half is the upper right one.
        EXPECT_EQ(f.at(corner.right() - 1, corner.y), corner_colour);
        EXPECT_EQ(f.at(corner.x, corner.y), corner_colour);
        EXPECT_EQ(f.at(corner.x, corner.bottom() - 1), corner_colour);
        EXPECT_EQ(f.at(corner.right() - 1, corner.bottom() - 1), corner_colour);
        EXPECT_EQ(f.at(corner.x + 2, corner.bottom() - 3), PAPER_WHITE); // below the diagonal
        EXPECT_EQ(f.at(corner.right() - 3, corner.y + 2), corner_colour); // above it
    }
    std::filesystem::remove_all(dir);
}

// The highlight covers offsets 6 to 14. With "plain" at 0, "noted" at 6 and "more" at 12 it
// touches two runs, yet the page gets a single box.
TEST(PageDrawingMarks, AHighlightWithANoteGetsOneIconBoxInTheMargin)
{
    std::filesystem::path dir = test::scratch_path("quil-page-marks");
    std::filesystem::create_directories(dir);
    {
        Fixture f;
        BookAnnotationFile store;
        ASSERT_FALSE(store.create(path_from_utf8((dir / "Book.prc").string()), "Book", 4, false));
        f.host.store = &store;
        f.page.record.end_offset = 100;
        LineBox l = make_line(60, 30, 80, 24, 18);
        l.top_spacing = 2;
        f.line(l);
        f.run(u"plain", 20);
        f.space(5);
        f.run(u"noted", 20);
        f.space(5);
        f.run(u"more", 20);
        uint32_t note = store.add_bookmark(0, 0, 0, 0, 0, ANNOTATION_BOOKMARK);
        uint32_t h = store.add_bookmark(6, 14, 0, 0, 0x31, ANNOTATION_CORRECTION);
        // The highlight's tag value links it to its note's record; ANNOTATION_NO_RECORD there
        // means that it has none.
        ASSERT_FALSE(store.set_bookmark_tag_value(h, note));
        ASSERT_TRUE(f.draw());
        // The box carries the id of the highlight, not that of the note it links to.
        EXPECT_EQ(f.page.mark_box.annotation, h);
        EXPECT_TRUE(f.page.mark_box.is_icon());
        // The first column starts at 40, so the icon stands in the margin at 25. Its top is 30 + 2
        // = 32 and its height 24 - 2 = 22, the line without its top spacing.
        EXPECT_EQ(f.page.mark_box.rect, (Rect {40 - 15, 32, 10, 22}));

        // Without a note no box is made.
        ASSERT_FALSE(store.set_bookmark_tag_value(h, ANNOTATION_NO_RECORD));
        ASSERT_TRUE(f.draw());
        // Drawing again must also clear the box left on the page by the draw before.
        EXPECT_EQ(f.page.mark_box.annotation, ANNOTATION_NO_RECORD);
    }
    std::filesystem::remove_all(dir);
}

// Link kinds 1 and 3 get the library background and a strip at the left edge, kind 4 the
// background alone, and kind 2 neither.
TEST(PageDrawingBackgrounds, LibraryPagesGetTheMarginStrip)
{
    struct Case {
        int32_t kind;
        int8_t adjustment;
        bool strip;
        Colour page;
    };
    const Case cases[] = {
        {1, 0, true, LIBRARY_PAGE_BACKGROUND},
        {3, 2, true, LIBRARY_PAGE_BACKGROUND},
        {4, 0, false, LIBRARY_PAGE_BACKGROUND},
        {2, 0, false, PAPER_WHITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Fixture f;
        f.host.link_kind = c.kind;
        f.host.size_adjustment = c.adjustment;
        f.line(make_line(100, 0, 100, 20, 15));
        ASSERT_TRUE(f.draw());
        // The first column of the page beyond the strip. With no size adjustment it is 29: the
        // strip fills 0 to 27, a black rule stands at 28. An adjustment of 2 moves it to 33. The
        // pixels are read at row 100, well below the only line.
        int32_t e = 2 * c.adjustment + 29;
        EXPECT_EQ(f.page.background, c.page);
        EXPECT_EQ(f.at(e + 5, 100), c.page);
        if (c.strip) {
            EXPECT_EQ(f.at(0, 100), MARGIN_STRIP_COLOUR);
            EXPECT_EQ(f.at(e - 2, 100), MARGIN_STRIP_COLOUR);
            EXPECT_EQ(f.at(e - 1, 100), Colour::rgb(0, 0, 0));
            EXPECT_EQ(f.at(e, 100), c.page);
        } else {
            EXPECT_EQ(f.at(0, 100), c.page);
        }
    }
}

TEST(PageDrawingMarks, MarkBoxesSitAtTheTextOrInTheColumnMargin)
{
    Fixture f;
    // The text starts at 40 + 4 = 44, and without both spacings the line is 30 - 4 - 6 = 20 high,
    // which is the height of the icon boxes below.
    LineBox l = make_line(50, 40, 80, 30, 20);
    l.top_spacing = 4;
    l.bottom_spacing = 6;
    struct Case {
        const char* name;
        uint8_t flags;
        Point text;
        bool in_line;
        int8_t adjustment;
        bool found;
        Rect box;
    };
    // Metric 9 is 10, metric 10 is 20; the margins give a room of 20.
    const Case cases[] = {
        {"a plain box is a square at the text", 0, {55, 44}, true, 0, true, {55, 44, 20, 20}},
        {"an icon left of the first column", MARK_BOX_ICON, {55, 44}, true, 0, true,
            {40 - 15, 44, 10, 20}},
        {"outside a line the icon takes the whole room", MARK_BOX_ICON, {55, 44}, false, 0, true,
            {40 - 20, 44, 20, 20}},
        {"a middle column takes at least the size adjustment", MARK_BOX_ICON, {170, 44}, false, 30,
            true, {160 - 30, 44, 30, 20}},
        {"the last column keeps the margins' room", MARK_BOX_ICON, {290, 44}, false, 30, true,
            {280 - 20, 44, 20, 20}},
        {"no column holds the text", MARK_BOX_ICON, {150, 44}, true, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An adjustment of 30 is more than the margins' room of 20. The middle column's icon
        // widens to 30 and so starts at 130, while the last column keeps 20 and starts at 260.
        f.host.size_adjustment = c.adjustment;
        Rect out;
        EXPECT_EQ(f.drawing.mark_box_rect(c.flags, c.text, l, c.in_line, out), c.found);
        // When no column holds the text, the content of out is not looked at.
        if (c.found) {
            EXPECT_EQ(out, c.box);
        }
    }
}

// A widget that notes focus calls.
class FocusProbe : public Widget {
public:
    bool hit_test(const Point&) override { return false; }
    void layout(const Rect& a, Rect& r) override { r = a; }
    int32_t z_order() override { return 0; }
    bool set_focus() override
    {
        log += "set ";
        return true;
    }
    bool kill_focus() override
    {
        log += "kill ";
        return true;
    }
    std::string log;
};

// An object that reports itself active, which makes a shape count as a control with a widget of
// its own.
class ActiveControl : public ShapeActiveObject {
public:
    bool is_active() const override { return true; }
    int32_t value() const override { return 1; }
};

TEST(PageDrawingHighlights, AControlShowsItsOwnFocus)
{
    Fixture f;
    FocusProbe view, control;
    f.host.view_widget = &view;
    f.host.control_widget = &control;
    HighlightShape plain;
    plain.set_rect({10, 10, 10, 10});
    HighlightShape with_control = plain;
    // The same rectangle with an active object added, so that any difference between the two
    // shapes comes from the control.
    with_control.set_active_object(make_counted<ActiveControl>());

    f.drawing.set_item_focus(true, plain);
    f.drawing.set_item_focus(false, plain);
    f.drawing.set_item_focus(true, with_control);
    f.drawing.set_item_focus(false, with_control);
    // An item without a control gives the focus to the view's widget and leaves it there when the
    // item loses it, so no "kill" is logged. A control's widget is told of both.
    EXPECT_EQ(view.log, "set ");
    EXPECT_EQ(control.log, "set kill ");

    // The control shows its focus itself, so no inversion is painted over it.
    f.drawing.draw_item_highlight(with_control);
    EXPECT_EQ(f.at(15, 15), PAPER_WHITE);
    f.drawing.draw_item_highlight(plain);
    EXPECT_EQ(f.at(15, 15), Colour::rgb(0, 0, 0));
    f.drawing.draw_item_highlight(plain); // a second time takes it away
    EXPECT_EQ(f.at(15, 15), PAPER_WHITE);
}

// A formatter with one current page and a neighbour that may be laid out.
class FakeFormatter : public PageFormatterLink {
public:
    // The fake notes its working calls in log, in order, so a test can check the sequence as one
    // string. The plain lookups, this one included, leave no trace there.
    bool current_record(uint32_t& start) override
    {
        start = current;
        return has_current;
    }
    bool ensure_next_record(uint32_t, int mode) override
    {
        log += "ensure ";
        // Fails as many times as failures says and then succeeds: with 1, the first call compares
        // 1 with 0 and fails, the second compares 0 and passes.
        return failures-- <= 0;
    }
    bool drop_records_except(uint32_t, bool& kept) override
    {
        log += "drop ";
        kept = true;
        return true;
    }
    bool find_laid_out_page(uint32_t, LaidOutPage*& out, int move) override
    {
        // Knows just the shown page and its displayed neighbour; any other move gives null and
        // false.
        out = move == MOVE_NONE ? shown : move == MOVE_NEXT_DISPLAYED ? next : nullptr;
        return out != nullptr;
    }
    bool find_page(uint32_t& start, uint32_t, int move) override
    {
        log += "find ";
        start = 0;
        // Reports that there is no such page, so whatever drawing would do with a page found ahead
        // does not happen.
        return false;
    }
    int set_page_state(uint32_t, int state) override
    {
        log += "state" + std::to_string(state) + " ";
        return 0;
    }
    bool prepare_next_page() override
    {
        log += "prepare ";
        return true;
    }
    bool last_page_start(uint32_t& start) override
    {
        start = last;
        // The start is filled in even while it is not known; the result tells whether it counts.
        return last_known;
    }
    uint32_t current = 100, last = 900;
    bool has_current = true, last_known = false;
    int failures = 0;
    LaidOutPage* shown = nullptr;
    LaidOutPage* next = nullptr;
    std::string log;
};

// One failure to lay out the page is answered by dropping the cached records and trying again, and
// a second failure is final. The log fixes the order, and also that the page's state is set only
// after success.
TEST(PageDrawingFormatter, ShowCurrentTriesOnceMoreAfterDroppingTheCache)
{
    struct Case {
        const char* name;
        bool has_current;
        int failures;
        bool result;
        const char* log;
    };
    const Case cases[] = {
        {"laid out at once", true, 0, true, "ensure state1 "},
        {"laid out after the cache was dropped", true, 1, true, "ensure drop ensure state1 "},
        {"failing twice", true, 2, false, "ensure drop ensure "},
        {"no current record", false, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.line(make_line(0, 0, 300, 20, 15));
        FakeFormatter formatter;
        formatter.has_current = c.has_current;
        formatter.failures = c.failures;
        formatter.shown = &f.page;
        // The fixture's own drawing has no formatter, so a second one is made on the same host.
        PageDrawing drawing(f.host, &formatter);
        EXPECT_EQ(drawing.show_current(false), c.result);
        // Without a current record nothing is asked of the formatter, and the log stays empty.
        EXPECT_EQ(formatter.log, c.log);
        EXPECT_EQ(f.page.drawn, c.result);
    }
}

TEST(PageDrawingFormatter, PendingWorkIsWaitingObjectsOrAMissingNextPage)
{
    Fixture f;
    f.line(make_line(0, 0, 300, 20, 15));
    LaidOutPage neighbour;
    FakeFormatter formatter;
    formatter.shown = &f.page;
    PageDrawing drawing(f.host, &formatter);
    ASSERT_TRUE(drawing.show_current(false));

    // The next page is not laid out, and this one may not be the last.
    EXPECT_TRUE(drawing.has_pending_work(false));
    // With the last page known to start at 100, the current offset, no next page is missing
    // although none is laid out.
    formatter.last_known = true;
    formatter.last = formatter.current;
    EXPECT_FALSE(drawing.has_pending_work(false));
    // The last page is further on again, but the next one is now laid out, so nothing is left to
    // do.
    formatter.last = 900;
    formatter.next = &neighbour;
    EXPECT_FALSE(drawing.has_pending_work(false));

    // Objects left waiting count unless ignored.
    Ref<CountingObject> failing = make_counted<CountingObject>();
    failing->succeeds = false;
    InlineObjectItem item;
    item.display_width = item.display_height = 10;
    item.flags = OBJECT_INLINE;
    item.object = failing;
    f.object(item);
    // The object was added to a page already drawn, so it is drawn again. The failing object does
    // not make show_current fail; it remains as waiting work.
    ASSERT_TRUE(drawing.show_current(false));
    EXPECT_TRUE(drawing.has_pending_work(false));
    EXPECT_FALSE(drawing.has_pending_work(true));

    formatter.log.clear();
    drawing.prepare_ahead();
    // The next page is prepared first and a further one looked up after it; the lookup finds none,
    // so the work ends there.
    EXPECT_EQ(formatter.log, "prepare find ");
}

} // namespace
} // namespace quil
