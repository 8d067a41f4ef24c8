// The table arithmetic: grid placement with spans (and their failure),
// building and removing rows, decoration inheritance, column widths of
// fixed, percentage and auto cells, the width distribution, row heights and
// the choice of rows that fit a page, and a very wide table.
#include "layout/table_layout.h"

#include "layout/tests/table_fixture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quil {
namespace {

using test::CellSpec;
using test::TableFixture;

LayoutLength px(int32_t v)
{
    return LayoutLength::pixels(v);
}
LayoutLength pct(int32_t v)
{
    return LayoutLength::percent(v);
}

// Copies the whole array so that a test can compare every size in one EXPECT_EQ. The values come
// out as stored, flag included, which is why an expected auto column is written as 50 | SIZE_AUTO.
std::vector<int32_t> sizes(const SizeArray& array)
{
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < array.count(); ++i)
        out.push_back(array.at(i));
    return out;
}

// Returns void because ASSERT_TRUE may only stand in a void function. A failed append ends this
// helper alone: the failure is recorded, but the calling test goes on with a short array.
void set_sizes(SizeArray& array, const std::vector<int32_t>& values)
{
    array.clear();
    for (int32_t v : values)
        ASSERT_TRUE(array.append(v));
}

// ---- grid placement ----

TEST(TableGrid, PlacesCellsAroundSpans)
{
    using Spans = std::vector<std::vector<std::pair<uint32_t, uint32_t>>>; // colspan, rowspan
    struct Case {
        const char* what;
        Spans rows;
        bool ok;
        // Read only when ok is true; the failing cases fill them with 0.
        uint32_t columns, row_count;
        std::vector<std::pair<uint32_t, uint32_t>> at; // row, column of each cell
    };
    // In the failing span case the first row's second cell holds column 1 for rows 0 and 1. The
    // second row's cell starts in column 0 with a span of 2, so it needs column 1 as well, and
    // prepare_grid refuses the grid instead of moving the cell.
    const Case cases[] = {
        {"two by two", {{{1, 1}, {1, 1}}, {{1, 1}, {1, 1}}}, true, 2, 2,
            {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {"a row span pushes the next row's cell right", {{{1, 2}, {1, 1}}, {{1, 1}}}, true, 2, 2,
            {{0, 0}, {0, 1}, {1, 1}}},
        {"a column span", {{{3, 1}}, {{1, 1}, {1, 1}, {1, 1}}}, true, 3, 2,
            {{0, 0}, {1, 0}, {1, 1}, {1, 2}}},
        {"a row span past the rows read", {{{1, 3}}}, true, 1, 3, {{0, 0}}},
        {"spans of 0 count as 1", {{{0, 0}, {0, 0}}}, true, 2, 1, {{0, 0}, {0, 1}}},
        {"a span into a column held from above", {{{1, 1}, {1, 2}}, {{2, 1}}}, false, 0, 0, {}},
        {"no cells", {{}}, false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        TableFixture t;
        for (const auto& row : c.rows) {
            t.add_row({});
            for (auto [cs, rs] : row)
                t.add_cell({.colspan = cs, .rowspan = rs});
        }
        ASSERT_EQ(t.layout.prepare_grid(true), c.ok) << c.what;
        if (!c.ok)
            continue;
        EXPECT_EQ(t.layout.column_count(), c.columns) << c.what;
        EXPECT_EQ(t.layout.row_count(), c.row_count) << c.what;
        // Cells are numbered in the order they were added, across rows, so index i runs on from
        // one row into the next.
        for (size_t i = 0; i < c.at.size(); ++i) {
            EXPECT_EQ(t.cell(uint32_t(i)).row, c.at[i].first) << c.what << " cell " << i;
            EXPECT_EQ(t.cell(uint32_t(i)).column, c.at[i].second) << c.what << " cell " << i;
        }
    }
}

// A single cell is the whole table here, so the column and row counts must equal its clamped
// spans: 5000 becomes 1000 columns and 100000 becomes 65534 rows.
TEST(TableGrid, SpansAreClamped)
{
    TableFixture t;
    t.add_row({{.colspan = 5000, .rowspan = 100000}});
    ASSERT_TRUE(t.layout.prepare_grid(true));
    EXPECT_EQ(t.cell(0).column_span, MAX_COLUMN_SPAN);
    EXPECT_EQ(t.cell(0).row_span, MAX_ROW_SPAN);
    EXPECT_EQ(t.layout.column_count(), 1000u);
    EXPECT_EQ(t.layout.row_count(), 65534u);
    // Both ends of the range: 0 rises to 1, and 65535, one past the row limit, falls to 65534.
    EXPECT_EQ(clamp_span(0, MAX_ROW_SPAN), 1u);
    EXPECT_EQ(clamp_span(65535, MAX_ROW_SPAN), 65534u);
}

TEST(TableGrid, PreparePadsSpannedRowsAndKeepsEmptyRows)
{
    // Rows that exist only through a span become null entries.
    TableFixture spanned;
    spanned.add_row({{.rowspan = 3}, {}});
    ASSERT_TRUE(spanned.layout.prepare_grid(false));
    // One row was really added. The span of 3 makes the grid three rows high, so two null entries
    // pad the list and the entry count matches the row count. Code that walks the rows must
    // therefore expect null.
    EXPECT_EQ(spanned.layout.row_records_present(), 1u);
    EXPECT_EQ(spanned.layout.row_entry_count(), 3u);
    EXPECT_EQ(spanned.layout.row(1), nullptr);
    EXPECT_EQ(spanned.layout.row(2), nullptr);
    EXPECT_FALSE(spanned.layout.rows_complete());

    // An empty row at the end is a row of no height, not a broken table
    // whose text would be dropped.
    TableFixture trailing;
    trailing.add_row({{.content_height = 10}});
    trailing.add_row({});
    ASSERT_TRUE(trailing.layout.prepare_grid(true));
    EXPECT_EQ(trailing.layout.row_count(), 2u);
    EXPECT_TRUE(trailing.layout.rows_complete());
    // The height goes in as the room there is and comes back as the height of the rows that fit,
    // here 100 in and 10 out.
    int32_t height = 100;
    uint32_t fitting = 0;
    ASSERT_TRUE(trailing.layout.layout_vertical(height, fitting, 16, {}));
    EXPECT_EQ(height, 10);
    EXPECT_EQ(fitting, 2u);
}

TEST(TableGrid, RowsCloseAndRemove)
{
    TableFixture t;
    // This reference is read after another row has been added, so the test relies on add_row
    // handing out references that stay valid as the table grows.
    RowBox& first = t.add_row({{}, {}});
    RowBox& second = t.add_row({{}});
    EXPECT_EQ(first.first_cell, 0u);
    EXPECT_EQ(first.cell_count, 2u); // closed when the second began
    // first_cell is an index into the cells of the whole table: the first row took 0 and 1, so
    // this row starts at 2.
    EXPECT_EQ(second.first_cell, 2u);
    // A null row entry: later cells still count for the last real row.
    ASSERT_TRUE(t.layout.begin_row(nullptr));
    t.add_cell({});
    // A row's cell count is settled when the next row begins. The last row has no follower, so it
    // needs this call. Its count becomes 2: its own cell and the one added after the null entry.
    t.layout.close_last_row();
    EXPECT_EQ(second.cell_count, 2u);

    // The result is the number of row entries left, so three entries become 2. A null entry owns
    // no cells, and the cell added after it stays with the second row until that row goes.
    EXPECT_EQ(t.layout.remove_last_row(), 2u); // the null entry; no cells go
    EXPECT_EQ(t.layout.cell_count(), 4u);
    EXPECT_EQ(t.layout.remove_last_row(), 1u);
    EXPECT_EQ(t.layout.cell_count(), 2u);
    EXPECT_EQ(t.layout.remove_last_row(), 0u);
    EXPECT_EQ(t.layout.cell_count(), 0u);
    // Removing from an empty table changes nothing and again gives 0.
    EXPECT_EQ(t.layout.remove_last_row(), 0u);
}

TEST(TableGrid, DecorationPassesFromTableToRowsToCells)
{
    TableFixture t;
    t.table.box.decoration.background = Colour::rgb(1, 2, 3);
    t.table.box.decoration.set_borders(1, 2, Colour::rgb(9, 9, 9));
    t.table.cell_padding = px(3);
    t.add_row({});
    CellBox& cell = t.add_cell({});
    // Auto padding counts as not set, so the table's cell_padding may fill it. This call covers
    // all four sides and must come before the left side gets its own value.
    cell.box.decoration.set_paddings(LayoutLength::auto_length());
    cell.box.decoration.sides[SIDE_LEFT].padding = px(7);
    cell.box.decoration.background = Colour::rgb(4, 4, 4);
    ASSERT_TRUE(t.layout.prepare_grid(true));
    t.layout.inherit_decoration();
    // The row was given no decoration, so the table's background and borders reach it. The cell
    // keeps the background it set itself and takes only the borders, and the 3 pixels of cell
    // padding fill its auto sides but not the left one, which stays at 7.
    EXPECT_EQ(t.rows[0].box.decoration.background, Colour::rgb(1, 2, 3));
    EXPECT_EQ(t.rows[0].box.decoration.sides[SIDE_BOTTOM].border_width(), 2);
    EXPECT_EQ(cell.box.decoration.background, Colour::rgb(4, 4, 4));
    EXPECT_EQ(cell.box.decoration.sides[SIDE_RIGHT].border_width(), 2);
    EXPECT_EQ(cell.box.decoration.sides[SIDE_TOP].padding, px(3));
    EXPECT_EQ(cell.box.decoration.sides[SIDE_LEFT].padding, px(7));
}

// ---- columns ----

TEST(TableColumns, OneColumnFromItsCells)
{
    struct Case {
        const char* what;
        std::vector<CellSpec> cells; // one row each
        int32_t min, preferred;
    };
    // Pixel widths exclude the padding: 50 + 5 + 5 = 60. A percentage includes it: half of 400 is
    // 200, with nothing added. One percent of 400 is 4, less than the 20 of padding, so 20 stands.
    // An em is the 16 passed to column_widths, so 2 em are 32. A fixed width also clears SIZE_AUTO
    // from the preferred size.
    const Case cases[] = {
        {"auto cells: the widest content", {{.content_width = 30}, {.content_width = 50}}, 50,
            50 | SIZE_AUTO},
        {"auto content and padding", {{.content_width = 30, .padding = px(5)}}, 40, 40 | SIZE_AUTO},
        {"a fixed width and narrower content", {{.width = px(60)}, {.content_width = 40}}, 60, 60},
        {"the larger fixed width", {{.width = px(60)}, {.width = px(90)}}, 90, 90},
        {"pixels and padding", {{.width = px(50), .padding = px(5)}}, 60, 60},
        {"em", {{.width = LayoutLength::em(2)}}, 32, 32},
        {"a share of the width less the gaps", {{.width = pct(50), .padding = px(5)}}, 200, 200},
        {"a share never below the padding", {{.width = pct(1), .padding = px(10)}}, 20, 20},
    };
    for (const Case& c : cases) {
        TableFixture t;
        // A row for each cell puts them all in column 0, so one column has to reconcile them.
        for (const CellSpec& spec : c.cells)
            t.add_row({spec});
        ASSERT_TRUE(t.layout.prepare_grid(true)) << c.what;
        SizeArray min, preferred, gaps;
        ASSERT_TRUE(t.layout.column_widths(min, preferred, gaps, 16, 400)) << c.what;
        EXPECT_EQ(sizes(min), std::vector<int32_t> {c.min}) << c.what;
        EXPECT_EQ(sizes(preferred), std::vector<int32_t> {c.preferred}) << c.what;
    }
}

TEST(TableColumns, SpanningCellsWidenTheirColumns)
{
    struct Case {
        const char* what;
        std::vector<CellSpec> top;
        CellSpec spanning;
        std::vector<int32_t> min, preferred;
    };
    // With two auto columns the cell lacks 100 - 20 = 80, so the first minimum goes from 10 to 90;
    // the last preferred width is 100 - 10 = 90. Fixed columns take 40 each. With three auto
    // columns the excess of 71 gives 35 to each of the first two and the odd 1 to the last, whose
    // preferred width is 101 - 20 = 81.
    const Case cases[] = {
        // The excess goes to the auto column before the last; that column's
        // preferred width rises to its minimum and is no longer flagged.
        {"auto columns", {{.content_width = 10}, {.content_width = 10}},
            {.colspan = 2, .content_width = 100}, {90, 10}, {90, 90 | SIZE_AUTO}},
        // Fixed columns all share; the last column keeps its share on top of
        // what it needed, so the two together hold the whole cell.
        {"fixed columns", {{.width = px(10)}, {.width = px(10)}}, {.colspan = 2, .width = px(100)},
            {50, 50}, {50, 90}},
        // The remainder of the even shares stays with the last column.
        {"three auto columns",
            {{.content_width = 10}, {.content_width = 10}, {.content_width = 10}},
            {.colspan = 3, .content_width = 101}, {45, 45, 11}, {45, 45, 81 | SIZE_AUTO}},
        {"a cell its columns already hold", {{.content_width = 60}, {.content_width = 60}},
            {.colspan = 2, .content_width = 100}, {60, 60}, {60 | SIZE_AUTO, 60 | SIZE_AUTO}},
    };
    for (const Case& c : cases) {
        TableFixture t;
        t.add_row({});
        for (const CellSpec& spec : c.top)
            t.add_cell(spec);
        t.add_row({c.spanning});
        ASSERT_TRUE(t.layout.prepare_grid(true)) << c.what;
        SizeArray min, preferred, gaps;
        ASSERT_TRUE(t.layout.column_widths(min, preferred, gaps, 16, 1000)) << c.what;
        EXPECT_EQ(sizes(min), c.min) << c.what;
        EXPECT_EQ(sizes(preferred), c.preferred) << c.what;
        // At least, not equal: columns of 60 and 60 already exceed the cell's 100 and are not
        // shrunk to it.
        EXPECT_GE(min.sum_sizes(), c.spanning.content_width) << c.what;
    }
}

TEST(TableColumns, GapsAreTheWiderBorders)
{
    TableFixture t;
    t.add_row({{.content_width = 10, .border = 2}, {.content_width = 10, .border = 3}});
    ASSERT_TRUE(t.layout.prepare_grid(true));
    SizeArray min, preferred, gaps;
    ASSERT_TRUE(t.layout.column_widths(min, preferred, gaps, 16, 100));
    // Two columns have three gaps, the outer edges included: 2 on the left, the wider of 2 and 3
    // between the cells, and 3 on the right.
    EXPECT_EQ(sizes(gaps), (std::vector<int32_t> {2, 3, 3}));
}

// ---- width distribution ----

TEST(TableWidths, Distribution)
{
    const int32_t A = SIZE_AUTO;
    struct Case {
        const char* what;
        int32_t target;
        std::vector<int32_t> min, preferred, expected;
    };
    // For the short auto columns the minimums take 20 of 100 and the other 80 are shared by
    // preferences of 20 and 200: 80 * 20 / 220 gives 7, so 10 + 7 = 17, and the last column takes
    // what is left, 83. When the preferred widths fit, the slack is shared evenly instead: 200 -
    // 150 = 50 adds 25 to each column.
    const Case cases[] = {
        {"minimum widths that fill the target", 30, {10, 20}, {50 | A, 60 | A}, {10, 20}},
        {"fixed only, slack not above the count: all to the last", 103, {0, 0, 0}, {30, 30, 40},
            {30, 30, 43}},
        {"fixed only, larger slack spread", 110, {0, 0, 0}, {30, 30, 40}, {33, 33, 44}},
        {"auto columns at their preferred widths, slack shared", 200, {10, 10}, {50 | A, 100 | A},
            {75, 125}},
        {"short auto columns share the rest by preference", 100, {10, 10}, {20 | A, 200 | A},
            {17, 83}},
        {"slack goes to the auto columns only", 150, {40, 10}, {40, 30 | A}, {40, 110}},
        {"auto columns that want nothing share the slack", 100, {0, 0}, {0 | A, 0 | A}, {50, 50}},
    };
    for (const Case& c : cases) {
        SizeArray min, preferred, out;
        set_sizes(min, c.min);
        set_sizes(preferred, c.preferred);
        ASSERT_TRUE(distribute_width(c.target, min, preferred, out, min.count())) << c.what;
        EXPECT_EQ(sizes(out), c.expected) << c.what;
    }
}

TEST(TableWidths, LargeSizesDoNotWrap)
{
    // Each product of a share passes 32 bits.
    SizeArray min, preferred, out;
    set_sizes(min, {0, 0, 0});
    set_sizes(preferred,
        {MAX_TABLE_SIZE | SIZE_AUTO, MAX_TABLE_SIZE | SIZE_AUTO, (MAX_TABLE_SIZE / 2) | SIZE_AUTO});
    const int32_t target = 2000000000;
    ASSERT_TRUE(distribute_width(target, min, preferred, out, 3));
    // Summed in 64 bits so that wrapped column sizes cannot add up to the target by wrapping again
    // here.
    int64_t sum = 0;
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_GT(out.at(k), 0) << k;
        sum += out.at(k);
    }
    // The sum must be exact: whatever the divisions round away still has to land in a column.
    EXPECT_EQ(sum, target);
    EXPECT_GT(out.at(0), out.at(2));
}

TEST(TableWidths, TableWidthFromItsColumns)
{
    struct Case {
        const char* what;
        LayoutLength width_spec;
        int32_t available, border;
        int32_t width;
        std::vector<std::pair<int32_t, int32_t>> cells; // x, width
    };
    const LayoutLength automatic = LayoutLength::auto_length();
    // At 400 the slack over the preferred 150 is 250, so each column gains 125: 225 and 175. With
    // borders of 1 there are three gaps, so the width is 150 + 3 and the second cell starts at 1 +
    // 100 + 1 = 102.
    const Case cases[] = {
        {"an auto table takes its preferred width", automatic, 600, 0, 150, {{0, 100}, {100, 50}}},
        {"a width spec is kept", px(400), 600, 0, 400, {{0, 225}, {225, 175}}},
        {"a percentage of the room", pct(50), 600, 0, 300, {{0, 175}, {175, 125}}},
        {"never below the minimum widths", automatic, 120, 0, 150, {{0, 100}, {100, 50}}},
        {"borders make gaps", automatic, 600, 1, 153, {{1, 100}, {102, 50}}},
    };
    for (const Case& c : cases) {
        TableFixture t;
        t.table.box.width_spec = c.width_spec;
        t.add_row({{.content_width = 100, .border = c.border},
            {.content_width = 50, .border = c.border}});
        ASSERT_TRUE(t.layout.prepare_grid(true)) << c.what;
        // Passed in as the room available and replaced by the width the table took, which may be
        // larger than that room, as with 120 in and 150 out.
        int32_t width = c.available;
        ASSERT_TRUE(t.layout.layout_horizontal(width, 16)) << c.what;
        EXPECT_EQ(width, c.width) << c.what;
        EXPECT_EQ(t.table.box.width, c.width) << c.what;
        EXPECT_EQ(t.table.box.x, 0) << c.what;
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(t.cell(uint32_t(i)).box.x, c.cells[i].first) << c.what << " cell " << i;
            EXPECT_EQ(t.cell(uint32_t(i)).box.width, c.cells[i].second) << c.what << " cell " << i;
        }
    }
}

// ---- rows ----

TEST(TableRows, HeightsFromCells)
{
    // A percentage is a share of the height less the row gaps, never below
    // the padding; a height above the content is not stretched later.
    TableFixture t;
    t.add_row({{.content_height = 10, .height = pct(50), .padding = px(5), .border = 2}});
    t.add_row({{.content_height = 0, .height = pct(1), .padding = px(20)}});
    RowBox& fixed = t.add_row({{.content_height = 10}});
    fixed.box.height_spec = px(50);
    ASSERT_TRUE(t.layout.prepare_grid(true));
    SizeArray heights, gaps;
    ASSERT_TRUE(t.layout.row_heights(heights, gaps, 16, 200));
    EXPECT_EQ(sizes(gaps), (std::vector<int32_t> {2, 2, 0, 0}));
    // The gaps take 4 of 200, so half of the remaining 196 is 98, above the content, and the row
    // is not flagged. One percent is 1, so the padding of 40 stands and the row stays auto. The
    // third row takes its height from the row's own spec.
    EXPECT_EQ(sizes(heights), (std::vector<int32_t> {98, 40 | SIZE_AUTO, 50}));
}

// The spanning cell is settled in the row where it ends: 100 less the 30 of the first row leaves
// 70, which outweighs that row's own 20. Both rows stay flagged as auto.
TEST(TableRows, RowSpansNeedOnlyWhatTheirRowsLack)
{
    TableFixture t;
    t.add_row({{.rowspan = 2, .content_height = 100}, {.content_height = 30}});
    t.add_row({{.content_height = 20}});
    ASSERT_TRUE(t.layout.prepare_grid(true));
    SizeArray heights, gaps;
    ASSERT_TRUE(t.layout.row_heights(heights, gaps, 16, 500));
    EXPECT_EQ(sizes(heights), (std::vector<int32_t> {30 | SIZE_AUTO, 70 | SIZE_AUTO}));
    int32_t height = 500;
    uint32_t fitting = 0;
    ASSERT_TRUE(t.layout.layout_vertical(height, fitting, 16, {}));
    EXPECT_EQ(height, 100);
    EXPECT_EQ(t.cell(0).box.height, 100);
    EXPECT_EQ(t.cell(2).box.y, 30);
}

TEST(TableRows, RowsThatFitThePage)
{
    struct Case {
        const char* what;
        int32_t available;
        // An entry n allows a cut before row n, leaving n rows on the page.
        std::vector<uint32_t> breaks;
        uint32_t fitting;
        int32_t height;
    };
    // Rows are 10 high. With room for 25 the third row overflows, and break 2 leaves two rows.
    // With room for 5 the first row already overflows and 0 is no break, so the cut moves on to 1
    // and the height of 10 exceeds the room. With room for 15 the second row overflows and the
    // last break before it is 0, so no row fits.
    const Case cases[] = {
        {"cut before the row that overflows", 25, {0, 1, 2, 3}, 2, 20},
        {"no break reached before the overflow: on to the next", 5, {1, 2, 3}, 1, 10},
        {"the last good break may leave nothing", 15, {0, 2}, 0, 0},
        {"without break rows every row fits", 25, {}, 4, 40},
        {"a table that fits", 100, {0, 1, 2, 3}, 4, 40},
    };
    for (const Case& c : cases) {
        TableFixture t;
        for (int i = 0; i < 4; ++i)
            t.add_row({{.content_height = 10}});
        ASSERT_TRUE(t.layout.prepare_grid(true)) << c.what;
        int32_t height = c.available;
        // No case expects 99, so a result that is never written shows up.
        uint32_t fitting = 99;
        ASSERT_TRUE(t.layout.layout_vertical(height, fitting, 16, c.breaks)) << c.what;
        EXPECT_EQ(fitting, c.fitting) << c.what;
        EXPECT_EQ(height, c.height) << c.what;
        EXPECT_EQ(t.table.box.height, c.height) << c.what;
        // Rows are placed even when they fall after the cut: the fourth cell stands at 30 also
        // when no row fits.
        EXPECT_EQ(t.cell(3).box.y, 30) << c.what;
    }
}

TEST(TableRows, SpannedRowsNotReadYetEndNoPart)
{
    TableFixture t;
    t.add_row({{.content_height = 10}});
    t.add_row({{.rowspan = 3, .content_height = 30}});
    ASSERT_TRUE(t.layout.prepare_grid(false));
    EXPECT_EQ(t.layout.row_count(), 4u);
    const uint32_t breaks[] = {0, 1};
    // Far more room than the rows need, so the cut at break 1 comes from the span and not from the
    // page. The second row's cell reaches rows 2 and 3, which have not been added, so only the
    // first row is given out.
    int32_t height = 1000;
    uint32_t fitting = 0;
    ASSERT_TRUE(t.layout.layout_vertical(height, fitting, 16, breaks));
    EXPECT_EQ(fitting, 1u);
    EXPECT_EQ(height, 10);
}

// The rows need 10 + 30 = 40 and the table asks for 100. The 60 left over go to the row sized by
// its content, making it 70, while the row with a height of its own stays at 30. The 500 of room
// plays no part.
TEST(TableRows, HeightSpecStretchesContentRows)
{
    TableFixture t;
    t.table.box.height_spec = px(100);
    t.add_row({{.content_height = 10}});
    RowBox& fixed = t.add_row({{.content_height = 10}});
    fixed.box.height_spec = px(30);
    ASSERT_TRUE(t.layout.prepare_grid(true));
    int32_t height = 500;
    uint32_t fitting = 0;
    ASSERT_TRUE(t.layout.layout_vertical(height, fitting, 16, {}));
    EXPECT_EQ(height, 100);
    EXPECT_EQ(t.cell(0).box.height, 70);
    EXPECT_EQ(t.cell(1).box.y, 70);
    EXPECT_EQ(t.cell(1).box.height, 30);
}

// ---- size ----

TEST(TableLayoutSize, TenThousandColumnsAndALongRowSpan)
{
    // Sweeps over columns and rows visit only the cells ending in them, so
    // 10,000 columns beside 65,534 spanned rows stay cheap.
    TableFixture t;
    t.add_row({{.rowspan = 100000, .content_width = 3, .content_height = 50}});
    for (int i = 0; i < 10000; ++i)
        t.add_cell({.content_width = 5, .content_height = 12});
    t.add_row({});
    // The long row span holds column 0, so these ten cells start at column 1 and cover the other
    // 10,000 exactly, adding no column.
    for (int i = 0; i < 10; ++i)
        t.add_cell({.colspan = 1000, .content_width = 7000});
    ASSERT_TRUE(t.layout.prepare_grid(true));
    EXPECT_EQ(t.layout.column_count(), 10001u);
    EXPECT_EQ(t.layout.row_count(), 65534u);

    int32_t width = 800;
    ASSERT_TRUE(t.layout.layout_horizontal(width, 16));
    // Each spanning cell needs 7000 where its 1000 columns hold only 5000, so the columns must
    // widen. The minimum total of 70,003 then overrides the 800 of room.
    EXPECT_EQ(width, 3 + 10 * 7000);
    int32_t previous = -1;
    for (uint32_t i = 1; i <= 10000; ++i) {
        // Strictly rising positions show that no column ended up without width, even where a
        // span's excess was shared out.
        EXPECT_GT(t.cell(i).box.x, previous);
        previous = t.cell(i).box.x;
    }
    // The spanning cell's 50 pixels end in the last row and overflow 40.
    int32_t height = 40;
    uint32_t fitting = 0;
    const uint32_t breaks[] = {0, 1, 2};
    ASSERT_TRUE(t.layout.layout_vertical(height, fitting, 16, breaks));
    EXPECT_EQ(fitting, 2u);
    // The spanning cell's height of 50 must not stretch the first row, which keeps the 12 of its
    // other cells.
    EXPECT_EQ(t.cell(1).box.height, 12);
}

} // namespace
} // namespace quil
