// Table scrolling: the visible box and control geometry, tables drawn at
// their place (cells and lines in page coordinates), a wide table shown
// through its visible box at its scroll position with the indicators the
// position allows, the clamped scroll commands, selection, hit testing, the
// hot spot scripts and the Control+arrow deltas. Flows are written by the
// tests; the pictures are solid rectangles of fixed sizes.
#include "layout/page_drawing.h"
#include "layout/tests/column_fixture.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/widget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil::table_scroll_tests {
namespace {

using namespace platform;

constexpr int32_t W = 320, H = 160;
constexpr Colour WHITE = Colour::rgb(255, 255, 255);
constexpr Colour GREEN = Colour::rgb(0, 160, 0);
constexpr Colour BLUE = Colour::rgb(0, 0, 200);
constexpr Colour YELLOW = Colour::rgb(230, 230, 0);
constexpr Colour BLACK = Colour::rgb(0, 0, 0);
constexpr Colour BUTTON_COLOUR = Colour::rgb(90, 90, 90);
constexpr Colour LEFT_COLOUR = Colour::rgb(200, 0, 200);
constexpr Colour RIGHT_COLOUR = Colour::rgb(0, 200, 200);

// A picture that fills its rectangle (cut to the clip) with one colour and
// keeps where it was drawn.
class SolidPicture : public InlineObject {
public:
    SolidPicture(Size size, Colour colour)
        : m_size(size)
        , m_colour(colour)
    {
    }
    bool draw(DrawingContext& dc, const Rect& r, const Rect* clip) override
    {
        Rect shown = r;
        if (clip && !r.intersect(*clip, shown))
            return true;
        drawn.push_back(shown);
        dc.set_line_colour(Colour::none());
        dc.set_fill_colour(m_colour);
        dc.draw_rect(shown, true);
        return true;
    }
    bool natural_size(ObjectSizing& out) override
    {
        out.natural = m_size;
        return true;
    }
    bool is_pending() override { return pending; }
    std::vector<Rect> drawn;
    bool pending = false;

private:
    Size m_size;
    Colour m_colour;
};

class TestHost : public PageDrawingHost {
public:
    explicit TestHost(DrawingContext& dc)
        : m_dc(dc)
    {
    }
    DrawingContext* begin_draw() override { return m_dc.begin_draw(false); }
    void end_draw() override { m_dc.end_draw(); }
    Rect view_rect() override { return {0, 0, W, H}; }
    uint32_t column_count() override { return columns; }
    int32_t left_margin() override { return left; }
    int32_t right_margin() override { return right; }
    Ref<InlineObject> view_picture(uint32_t id) override
    {
        if (!with_pictures)
            return {};
        return id == TABLE_BUTTON_PICTURE ? Ref<InlineObject>(button)
            : id == TABLE_LEFT_PICTURE    ? Ref<InlineObject>(left_picture)
                                          : Ref<InlineObject>(right_picture);
    }
    void clear_active_items(LaidOutPage&) override { ++clears; }
    void repaint() override { ++repaints; }

    bool with_pictures = true;
    uint32_t columns = 1;
    int32_t left = 0, right = 0;
    Ref<SolidPicture> button = Ref<SolidPicture>::adopt(new SolidPicture({12, 12}, BUTTON_COLOUR));
    Ref<SolidPicture> left_picture
        = Ref<SolidPicture>::adopt(new SolidPicture({10, 8}, LEFT_COLOUR));
    Ref<SolidPicture> right_picture
        = Ref<SolidPicture>::adopt(new SolidPicture({10, 8}, RIGHT_COLOUR));
    int clears = 0, repaints = 0;

private:
    DrawingContext& m_dc;
};

CellBox cell_at(const Rect& r, Colour background)
{
    CellBox cell;
    cell.box.x = r.x;
    cell.box.y = r.y;
    cell.box.width = r.width;
    cell.box.height = r.height;
    cell.box.decoration.background = background;
    return cell;
}

struct Fixture {
    DrawingSurfaceWindow surface {nullptr, true};
    DrawingContext& dc = surface.root_widget();
    TestHost host {dc};
    PageDrawing drawing {host};
    TableScroll& tables = drawing.tables();
    TableScrollList states;
    LaidOutPage page;

    Fixture()
    {
        EXPECT_TRUE(surface.create(nullptr, 0, 0, W, H, false));
        show_window(surface.window_handle(), SW_SHOWNA);
        pump_messages();
        page.table_states = &states;
    }
    void load_pictures() { EXPECT_TRUE(tables.load_table_pictures()); }
    Colour at(int32_t x, int32_t y) const
    {
        uint32_t p = window_surface(surface.window_handle())->pixel(x, y);
        return Colour::rgb(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
    }
    // A table item at the placement with the laid-out size; the cells are
    // given in page coordinates, as the table flow leaves them.
    void table(uint32_t offset, const Rect& placement, Size size, std::vector<CellBox> cells)
    {
        TableBox t;
        t.placement = placement;
        t.box.x = placement.x;
        t.box.y = placement.y;
        t.box.width = size.width;
        t.box.height = size.height;
        ASSERT_TRUE(page.flow.append_record(t, offset));
        RowBox row;
        row.box.width = size.width;
        row.box.height = size.height;
        ASSERT_TRUE(page.flow.append_record(row, offset + 1));
        for (const CellBox& c : cells)
            ASSERT_TRUE(page.flow.append_record(c, offset + 2));
    }
    void line_with_run(const Rect& r, const char16_t* text)
    {
        LineBox l;
        l.x = r.x;
        l.y = r.y;
        l.width = r.width;
        l.height = r.height;
        l.baseline = r.height - 2;
        ASSERT_TRUE(page.flow.append_record(l, 90));
        TextRun run;
        run.text = SharedWString(text);
        run.width = 10;
        ASSERT_TRUE(page.flow.append_text(run, 91));
    }
    void table_end()
    {
        BreakMark m;
        m.code = BREAK_TABLE_END;
        ASSERT_TRUE(page.flow.append_record(m, 99));
    }
    // The wide table most tests use: placement (50, 20, 100, 60) and content
    // 200 wide, three cells side by side. With the pictures and no margins
    // its visible box is (64, 20, 74, 60) and its maximum x is 126.
    void wide_table()
    {
        table(7, {50, 20, 100, 60}, {200, 60},
            {cell_at({50, 20, 50, 60}, GREEN), cell_at({100, 20, 50, 60}, BLUE),
                cell_at({150, 20, 100, 60}, YELLOW)});
        table_end();
    }
    bool draw() { return drawing.draw_page(page, false); }
    TableScrollState& state(uint32_t i) { return states[i]; }
};

const Rect WIDE_VISIBLE {64, 20, 74, 60};

// The x of every run, as drawing stored it.
std::vector<int32_t> run_places(const LaidOutPage& page)
{
    std::vector<int32_t> out;
    for (FlowCursor c = page.flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_TEXT)
            out.push_back(c.text_run()->x);
    }
    return out;
}

// ---- geometry ----

TEST(TableScrollGeometry, TheVisibleBoxLeavesRoomForTheControlsBeyondTheMargins)
{
    struct Case {
        int32_t left, right;
        uint32_t columns;
        Rect visible;
    };
    // Pictures: button 12 wide, indicators 10 wide; placement (50, 20, 100, 60).
    const Case cases[] = {
        {0, 0, 1, {64, 20, 74, 60}}, // d = 12 + 2, e = 10 + 2
        {30, 10, 1, {50, 20, 98, 60}}, // the margins hold the controls: d = 0, e = 2
        {0, 20, 1, {64, 20, 86, 60}}, // e is never below 0 on one column
        {0, 20, 2, {64, 20, 94, 60}}, // with more columns e = -8
    };
    for (const Case& c : cases) {
        Fixture f;
        f.host.left = c.left;
        f.host.right = c.right;
        f.host.columns = c.columns;
        f.load_pictures();
        Rect visible;
        ASSERT_TRUE(f.tables.table_visible_box({50, 20, 100, 60}, visible));
        EXPECT_EQ(visible, c.visible) << c.left << " " << c.right << " " << c.columns;
    }
}

TEST(TableScrollGeometry, ControlsStandBesideTheVisibleBox)
{
    Fixture f;
    f.load_pictures();
    Rect visible, button, left, right;
    ASSERT_TRUE(f.tables.table_control_rects({50, 20, 100, 60}, visible, button, left, right));
    EXPECT_EQ(visible, WIDE_VISIBLE);
    EXPECT_EQ(button, (Rect {50, 20, 14, 14}));
    EXPECT_EQ(left, (Rect {50, 34, 14, 46}));
    EXPECT_EQ(right, (Rect {138, 20, 12, 60}));

    // A low table keeps strips of at least 6 pixels; a button without a
    // picture size has none and the left strip starts at the box's top.
    f.host.button = Ref<SolidPicture>::adopt(new SolidPicture({0, 0}, BUTTON_COLOUR));
    f.load_pictures();
    ASSERT_TRUE(f.tables.table_control_rects({50, 20, 100, 3}, visible, button, left, right));
    EXPECT_EQ(visible, (Rect {62, 20, 76, 3}));
    EXPECT_EQ(button, (Rect {50, 20, 0, 0}));
    EXPECT_EQ(left, (Rect {50, 20, 12, 6}));
    EXPECT_EQ(right, (Rect {138, 20, 12, 6}));
}

TEST(TableScrollGeometry, WithoutThePicturesNoTableIsScrollable)
{
    Fixture f;
    f.host.with_pictures = false;
    f.load_pictures();
    Rect visible;
    Point offset;
    EXPECT_FALSE(f.tables.table_visible_box({50, 20, 100, 60}, visible));
    EXPECT_FALSE(f.tables.table_draw_offset(&f.states, {50, 20, 100, 60}, 7, visible, offset));
    f.wide_table();
    ASSERT_TRUE(f.draw());
    EXPECT_TRUE(f.states.is_empty());
    EXPECT_FALSE(f.page.has_scrolled_table);
    // Drawn unclipped at its own size.
    EXPECT_EQ(f.at(55, 30), GREEN);
    EXPECT_EQ(f.at(160, 30), YELLOW);
    EXPECT_EQ(f.at(240, 30), YELLOW);
}

// ---- drawing ----

TEST(TableScrollDrawing, TheFirstPaintLoadsThePicturesWhenNoneWereLoaded)
{
    Fixture f;
    f.wide_table();
    ASSERT_TRUE(f.draw());
    EXPECT_TRUE(f.tables.pictures_loaded());
    EXPECT_EQ(f.states.count(), 1u);
    // Pictures loaded once are not loaded again by a paint.
    f.host.with_pictures = false;
    ASSERT_TRUE(f.draw());
    EXPECT_TRUE(f.tables.pictures_loaded());
}

TEST(TableScrollDrawing, CellsAndLinesAreDrawnAtTheirPageCoordinates)
{
    // A table placed away from the page's corner: its cells stand where the
    // table flow put them, not shifted by the placement a second time.
    Fixture f;
    CellBox bordered = cell_at({100, 30, 60, 40}, BLUE);
    bordered.box.decoration.set_borders(1, 2, BLACK);
    f.table(3, {40, 30, 120, 40}, {120, 40}, {cell_at({40, 30, 60, 40}, GREEN), bordered});
    f.line_with_run({104, 40, 50, 16}, u"x");
    f.table_end();
    ASSERT_TRUE(f.draw());
    EXPECT_EQ(f.at(41, 31), GREEN);
    EXPECT_EQ(f.at(97, 69), GREEN);
    // The border of 2 grows the cell by 2 on each side, framed in its colour.
    EXPECT_EQ(f.at(98, 50), BLACK);
    EXPECT_EQ(f.at(99, 50), BLUE);
    EXPECT_EQ(f.at(161, 50), BLACK);
    EXPECT_EQ(f.at(130, 28), BLACK);
    EXPECT_EQ(f.at(130, 29), BLUE);
    // Nothing where a doubled offset would have put the cells.
    EXPECT_EQ(f.at(120, 90), WHITE);
    EXPECT_EQ(f.at(190, 90), WHITE);
    // The line inside the cell is drawn at its own place.
    EXPECT_EQ(run_places(f.page), (std::vector<int32_t> {104}));
    EXPECT_TRUE(f.states.is_empty());
}

TEST(TableScrollDrawing, ALaidOutTableIsDrawnWhereTheTableFlowPutIt)
{
    // A paragraph first, so that the table's placement is not the page's corner.
    test::Column col(u"<p>first line</p><p>second line</p><table cellspacing=4>"
                     u"<tr><td bgcolor=#00a000>aa</td><td bgcolor=#0000c8>bb</td></tr>"
                     u"<tr><td bgcolor=#e6e600 colspan=2>cc</td></tr></table>");
    col.doc.set_inline_tables_only(false);
    col.lay(W, H);
    Fixture f;
    ASSERT_TRUE(f.page.flow.copy_from(col.flow));
    ASSERT_TRUE(f.draw());
    const Colour expected[] = {GREEN, BLUE, YELLOW};
    uint32_t cells = 0;
    for (FlowCursor c = f.page.flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() == FLOW_TABLE) {
            EXPECT_GT(c.item<TableBox>()->placement.y, 0);
            continue;
        }
        if (c.kind() != FLOW_CELL || cells >= 3)
            continue;
        // The corners of each cell's box show its colour: the box is where it is drawn.
        const LayoutBox& box = c.item<CellBox>()->box;
        SCOPED_TRACE(cells);
        EXPECT_EQ(f.at(box.x, box.y), expected[cells]);
        const int32_t right = box.x + box.width, bottom = box.y + box.height;
        EXPECT_EQ(f.at(right - 1, bottom - 1), expected[cells]);
        EXPECT_NE(f.at(right + 1, bottom + 1), expected[cells]);
        ++cells;
    }
    EXPECT_EQ(cells, 3u);
}

TEST(TableScrollDrawing, AWideTableIsShownThroughItsVisibleBoxAtItsPosition)
{
    Fixture f;
    f.load_pictures();
    f.wide_table();
    ASSERT_TRUE(f.draw());
    ASSERT_EQ(f.states.count(), 1u);
    EXPECT_EQ(f.state(0).table, 7u);
    EXPECT_EQ(f.state(0).maximum_x, 126);
    EXPECT_EQ(f.state(0).maximum_y, 0);
    EXPECT_TRUE(f.page.has_scrolled_table);
    EXPECT_TRUE(f.page.tables_scrolled);
    // Position 0: the first cell starts at the visible box, clipped at its right.
    EXPECT_EQ(f.at(64, 30), GREEN);
    EXPECT_EQ(f.at(113, 30), GREEN);
    EXPECT_EQ(f.at(114, 30), BLUE);
    EXPECT_EQ(f.at(137, 30), BLUE);
    // The button, and the right indicator three times; no left indicator.
    EXPECT_EQ(f.at(56, 26), BUTTON_COLOUR);
    EXPECT_EQ(f.host.right_picture->drawn,
        (std::vector<Rect> {{139, 20, 10, 8}, {139, 46, 10, 8}, {139, 72, 10, 8}}));
    EXPECT_TRUE(f.host.left_picture->drawn.empty());
    EXPECT_EQ(f.at(143, 22), RIGHT_COLOUR);

    // Past the right end the position stops at the maximum: the last cell
    // ends at the visible box's right, the left indicator shows, the right
    // one no more.
    f.host.right_picture->drawn.clear();
    Rect moved;
    EXPECT_TRUE(f.tables.scroll_tables(f.page, {500, 0}, false, moved, 7));
    EXPECT_EQ(moved, WIDE_VISIBLE);
    EXPECT_EQ(f.state(0).scroll_x, 126);
    ASSERT_TRUE(f.draw());
    EXPECT_EQ(f.at(64, 30), YELLOW);
    EXPECT_EQ(f.at(137, 30), YELLOW);
    EXPECT_EQ(f.at(143, 22), WHITE);
    EXPECT_TRUE(f.host.right_picture->drawn.empty());
    EXPECT_EQ(f.host.left_picture->drawn.size(), 3u);
}

TEST(TableScrollDrawing, LinesAndObjectsInAScrolledTableMoveWithIt)
{
    Fixture f;
    f.load_pictures();
    f.table(7, {50, 20, 100, 60}, {200, 60}, {cell_at({150, 20, 100, 60}, YELLOW)});
    f.line_with_run({160, 30, 80, 16}, u"x");
    // A floating picture placed by layout in page coordinates.
    Ref<SolidPicture> picture = Ref<SolidPicture>::adopt(new SolidPicture({10, 10}, BLACK));
    InlineObjectItem item;
    item.x = 200;
    item.y = 50;
    item.display_width = item.display_height = 10;
    item.object = picture;
    ASSERT_TRUE(f.page.flow.append_object(item, 95));
    f.table_end();
    ASSERT_TRUE(f.draw());
    ASSERT_EQ(f.states.count(), 1u);
    // At position 0 the picture lies beyond the visible box: clipped away.
    EXPECT_EQ(f.at(219, 55), WHITE);

    f.state(0).scroll_x = 100;
    ASSERT_TRUE(f.draw());
    // Shifted by visible.x - placement.x - scroll x = 14 - 100.
    EXPECT_EQ(run_places(f.page), (std::vector<int32_t> {74}));
    ASSERT_FALSE(picture->drawn.empty());
    EXPECT_EQ(picture->drawn.back(), (Rect {114, 50, 10, 10}));
    EXPECT_EQ(f.at(118, 55), BLACK);

    // A picture still loading waits for the second pass, which starts
    // inside the table: it is drawn where the table shows it all the same.
    picture->drawn.clear();
    picture->pending = true;
    f.state(0).scroll_x = 90;
    ASSERT_TRUE(f.draw());
    EXPECT_EQ(picture->drawn, (std::vector<Rect> {{124, 50, 10, 10}}));
}

TEST(TableScrollDrawing, TheMaximumOnlyGrowsAndAPositionBeyondItIsClamped)
{
    Fixture f;
    f.load_pictures();
    f.wide_table();
    TableScrollState kept;
    kept.table = 7;
    kept.scroll_x = 400;
    kept.maximum_x = 150;
    ASSERT_GE(f.states.append(kept), 0);
    ASSERT_TRUE(f.draw());
    ASSERT_EQ(f.states.count(), 1u);
    EXPECT_EQ(f.state(0).maximum_x, 150);
    EXPECT_EQ(f.state(0).clamped(), (Point {150, 0}));
    // The content is drawn at position 150: past the last cell's end.
    EXPECT_EQ(f.at(120, 30), WHITE);
    EXPECT_EQ(f.at(100, 30), YELLOW);
}

TEST(TableScrollDrawing, ANarrowTableHasNoEntryNoControlsAndNoHotSpots)
{
    Fixture f;
    f.load_pictures();
    f.table(7, {50, 20, 100, 60}, {80, 60}, {cell_at({50, 20, 80, 60}, GREEN)});
    f.table_end();
    ASSERT_TRUE(f.draw());
    EXPECT_TRUE(f.states.is_empty());
    EXPECT_TRUE(f.host.button->drawn.empty());
    EXPECT_FALSE(
        f.tables.add_table_hot_spots(f.page, *f.page.flow.cursor_at_start().item<TableBox>(), 7));
    EXPECT_EQ(f.page.active.items.count(), 0u);
    EXPECT_EQ(f.at(50, 30), GREEN);
}

TEST(TableScrollDrawing, IndicatorCopiesAreSpreadCentredOrCut)
{
    struct Case {
        int32_t height;
        std::vector<Rect> copies;
    };
    // The right strip is as high as the placement (at least 6); the
    // picture is 10 x 8 and the strip 12 wide.
    const Case cases[] = {
        {60, {{139, 20, 10, 8}, {139, 46, 10, 8}, {139, 72, 10, 8}}},
        {20, {{139, 20, 10, 8}, {139, 32, 10, 8}}},
        {12, {{139, 22, 10, 8}}},
        {3, {{139, 20, 10, 6}}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.load_pictures();
        TableScrollState state;
        state.maximum_x = 10;
        f.dc.begin_draw(false);
        f.tables.draw_table_controls(f.dc, {}, {50, 20, 100, c.height}, WHITE, state, {0, 0, W, H});
        f.dc.end_draw();
        EXPECT_EQ(f.host.right_picture->drawn, c.copies) << c.height;
    }
}

// ---- commands ----

TEST(TableScrollCommands, ScrollingStartsFromTheKeptPositionAndIsClamped)
{
    struct Case {
        Point delta;
        int64_t which;
        Point first, second;
        bool moved;
    };
    // Table 7 kept at (10, 5), maximum (100, 50), selected; table 9 kept at
    // (0, 0), maximum (30, 0).
    const Case cases[] = {
        {{40, 0}, 7, {50, 5}, {0, 0}, true},
        {{200, 200}, 7, {100, 50}, {0, 0}, true},
        {{-50, -50}, 7, {0, 0}, {0, 0}, true},
        {{0, 0}, 7, {10, 5}, {0, 0}, false},
        {{40, 0}, 8, {10, 5}, {0, 0}, false},
        {{40, 0}, TABLES_SELECTED, {50, 5}, {0, 0}, true},
        {{40, 0}, TABLES_SELECTED_OR_ALL, {50, 5}, {0, 0}, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        TableScrollState a;
        a.table = 7;
        a.selected = 1;
        a.kept_x = a.scroll_x = 10;
        a.kept_y = a.scroll_y = 5;
        a.maximum_x = 100;
        a.maximum_y = 50;
        TableScrollState b;
        b.table = 9;
        b.maximum_x = 30;
        ASSERT_GE(f.states.append(a), 0);
        ASSERT_GE(f.states.append(b), 0);
        Rect r;
        EXPECT_EQ(f.tables.scroll_tables(f.page, c.delta, false, r, c.which), c.moved);
        EXPECT_EQ((Point {f.state(0).scroll_x, f.state(0).scroll_y}), c.first) << c.which;
        EXPECT_EQ((Point {f.state(1).scroll_x, f.state(1).scroll_y}), c.second) << c.which;
    }
    // With none selected, -2 scrolls every table; -1 none.
    Fixture f;
    TableScrollState a;
    a.table = 7;
    a.maximum_x = 100;
    TableScrollState b = a;
    b.table = 9;
    b.maximum_x = -5; // counts as 0
    ASSERT_GE(f.states.append(a), 0);
    ASSERT_GE(f.states.append(b), 0);
    Rect r;
    EXPECT_FALSE(f.tables.scroll_tables(f.page, {40, 0}, false, r, TABLES_SELECTED));
    EXPECT_TRUE(f.tables.scroll_tables(f.page, {40, 0}, false, r, TABLES_SELECTED_OR_ALL));
    EXPECT_EQ(f.state(0).scroll_x, 40);
    EXPECT_EQ(f.state(1).scroll_x, 0);
}

TEST(TableScrollCommands, ARedrawnScrollMovesThePixelsAndFillsTheExposedStrip)
{
    Fixture f;
    f.load_pictures();
    f.wide_table();
    ASSERT_TRUE(f.draw());
    Rect r;
    ASSERT_TRUE(f.tables.scroll_tables(f.page, {40, 0}, true, r, TABLES_SELECTED_OR_ALL));
    EXPECT_EQ(r, WIDE_VISIBLE);
    // What stood at 104..137 now stands at 64..97.
    EXPECT_EQ(f.at(64, 30), GREEN);
    EXPECT_EQ(f.at(73, 30), GREEN);
    EXPECT_EQ(f.at(74, 30), BLUE);
    EXPECT_EQ(f.at(97, 30), BLUE);
    // The strip at the right edge gets the page background.
    EXPECT_EQ(f.at(98, 30), WHITE);
    EXPECT_EQ(f.at(137, 79), WHITE);
    // A full paint at the new position agrees.
    ASSERT_TRUE(f.draw());
    EXPECT_EQ(f.at(74, 30), BLUE);
    EXPECT_EQ(f.at(123, 30), BLUE);
    EXPECT_EQ(f.at(124, 30), YELLOW);
}

TEST(TableScrollCommands, TogglingAllFollowsTheFirstTableAndFramesTheChangedOnes)
{
    Fixture f;
    f.load_pictures();
    f.wide_table();
    ASSERT_TRUE(f.draw());
    TableScrollState other;
    other.table = 40; // not on the laid-out page: no frame to draw
    ASSERT_GE(f.states.append(other), 0);

    EXPECT_TRUE(f.tables.toggle_table_selection(f.page, 7));
    EXPECT_EQ(f.state(0).selected, 1);
    EXPECT_EQ(f.state(1).selected, 0);
    EXPECT_EQ(f.at(64, 20), SELECTED_TABLE_FRAME);
    EXPECT_EQ(f.at(137, 79), SELECTED_TABLE_FRAME);

    // The first is selected: -1 deselects all.
    EXPECT_TRUE(f.tables.toggle_table_selection(f.page, TABLES_SELECTED));
    EXPECT_EQ(f.state(0).selected, 0);
    EXPECT_EQ(f.state(1).selected, 0);
    EXPECT_EQ(f.at(64, 20), WHITE);
    // Now the first is not selected: -1 selects all.
    EXPECT_TRUE(f.tables.toggle_table_selection(f.page, TABLES_SELECTED));
    EXPECT_EQ(f.state(0).selected, 1);
    EXPECT_EQ(f.state(1).selected, 1);
    // A selected table is framed on the next paint too.
    ASSERT_TRUE(f.draw());
    EXPECT_EQ(f.at(64, 50), SELECTED_TABLE_FRAME);
}

TEST(TableScrollCommands, TheTableAtAPointIsFoundByItsVisibleBox)
{
    Fixture f;
    f.load_pictures();
    f.wide_table();
    int64_t table = 0;
    // Before the first paint there is no entry: not selected.
    EXPECT_FALSE(f.tables.table_at_point(f.page, {70, 30}, table));
    EXPECT_EQ(table, 7);
    ASSERT_TRUE(f.draw());
    f.state(0).selected = 1;
    EXPECT_TRUE(f.tables.table_at_point(f.page, {137, 79}, table));
    EXPECT_EQ(table, 7);
    // The button and the strips are not the table.
    EXPECT_FALSE(f.tables.table_at_point(f.page, {55, 25}, table));
    EXPECT_EQ(table, NO_TABLE);
    EXPECT_FALSE(f.tables.table_at_point(f.page, {140, 30}, table));
    EXPECT_EQ(table, NO_TABLE);
}

TEST(TableScrollCommands, HotSpotsCallMoveTableAndADragStartsWhereAClickLeftTheTable)
{
    Fixture f;
    f.load_pictures();
    f.wide_table();
    ASSERT_TRUE(
        f.tables.add_table_hot_spots(f.page, *f.page.flow.cursor_at_start().item<TableBox>(), 7));
    // Each control is an item of the page that runs its script.
    std::vector<std::pair<Rect, std::u16string>> spots;
    for (uint32_t i = 0; i < f.page.active.items.count(); ++i) {
        const ActiveItem& item = f.page.active.items[i];
        ASSERT_TRUE(item.action);
        EXPECT_EQ(item.action->kind(), uint32_t(LINK_ACTION_SCRIPT));
        EXPECT_EQ(item.flags, ACTIVE_ITEM_TABLE_CONTROL);
        EXPECT_EQ(item.table, 7u);
        const SharedWString& script = item.action->text();
        spots.push_back({item.bounds, std::u16string(script.chars(), script.length())});
    }
    ASSERT_EQ(spots.size(), 3u);
    EXPECT_EQ(spots[0], (std::pair {Rect {50, 20, 14, 14}, std::u16string(u"move_table(7)")}));
    EXPECT_EQ(spots[1], (std::pair {Rect {50, 34, 14, 46}, std::u16string(u"move_table(7,-40)")}));
    EXPECT_EQ(spots[2], (std::pair {Rect {138, 20, 12, 60}, std::u16string(u"move_table(7,40)")}));

    ASSERT_TRUE(f.draw());
    // A click on the right strip: 40 further, the items dropped, a repaint.
    EXPECT_TRUE(f.tables.move_table(f.page, 2, 7, 40));
    EXPECT_EQ(f.state(0).scroll_x, 40);
    EXPECT_EQ(f.host.clears, 1);
    EXPECT_EQ(f.host.repaints, 1);
    // A drag that follows scrolls from there.
    Rect r;
    EXPECT_TRUE(f.tables.scroll_tables(f.page, {10, 0}, false, r, TABLES_SELECTED_OR_ALL));
    EXPECT_EQ(f.state(0).scroll_x, 50);
    // At the left end a click back does nothing more than stop at 0.
    f.tables.remember_scroll_positions(f.page);
    EXPECT_TRUE(f.tables.move_table(f.page, 2, 7, -80));
    EXPECT_EQ(f.state(0).scroll_x, 0);
    EXPECT_FALSE(f.tables.move_table(f.page, 2, 7, -40));
    EXPECT_EQ(f.host.repaints, 2);

    // The button toggles the selection; a first argument that is no number
    // toggles every table.
    EXPECT_TRUE(f.tables.move_table(f.page, 1, 7, 0));
    EXPECT_EQ(f.state(0).selected, 1);
    EXPECT_TRUE(f.tables.move_table(f.page, 1, std::nullopt, 0));
    EXPECT_EQ(f.state(0).selected, 0);
}

TEST(TableScrollCommands, ControlArrowsScrollByFortyPixels)
{
    struct Case {
        uint32_t key;
        bool known;
        Point delta;
    };
    const Case cases[] = {
        {KEY_CONTROL | KEY_UP, true, {0, -40}},
        {KEY_CONTROL | KEY_DOWN, true, {0, 40}},
        {KEY_CONTROL | KEY_RIGHT, true, {40, 0}},
        {KEY_CONTROL | KEY_LEFT, true, {-40, 0}},
        {KEY_LEFT, false, {}},
        {KEY_CONTROL | KEY_HOME, false, {}},
    };
    for (const Case& c : cases) {
        Point delta;
        EXPECT_EQ(TableScroll::table_key_delta(c.key, delta), c.known) << c.key;
        if (c.known) {
            EXPECT_EQ(delta, c.delta) << c.key;
        }
    }
    Fixture f;
    f.load_pictures();
    f.wide_table();
    ASSERT_TRUE(f.draw());
    Point delta;
    ASSERT_TRUE(TableScroll::table_key_delta(KEY_CONTROL | KEY_RIGHT, delta));
    EXPECT_TRUE(f.tables.scroll_table(f.page, TABLES_SELECTED_OR_ALL, delta));
    EXPECT_TRUE(f.tables.scroll_table(f.page, TABLES_SELECTED_OR_ALL, delta));
    EXPECT_EQ(f.state(0).scroll_x, 80);
    EXPECT_EQ(f.state(0).kept_x, 80);
    EXPECT_EQ(f.host.repaints, 2);
}

} // namespace
} // namespace quil::table_scroll_tests
