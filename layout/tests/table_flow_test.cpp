// The table flow: table, row and cell items from real markup (attributes,
// spans clamped, borders from BORDER and BGCOLOR), the measure of a cell's
// content from its lines, and the move of cell content to the cell's place
// by its padding and vertical alignment.
#include "layout/table_flow.h"

#include "layout/html_content_document.h"
#include "layout/inline_objects.h"
#include "layout/tests/memory_source.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

using test::MemorySource;

// Markup inside a BODY whose tags go, one by one, to append_table_part.
struct TagReader {
    MemorySource source;
    HtmlContentDocument doc;
    ContentFlow flow;
    LayoutPass pass;

    explicit TagReader(const std::u16string& markup)
        : source(u"<body>" + markup)
    {
        doc.attach(&source, 0);
        doc.set_inline_tables_only(false);
        doc.seek(0, false);
        // pass points at this object's own flow, so a TagReader must not be copied: the copy would
        // still fill the first one's flow.
        pass.flow = &flow;
        // Reading BODY here keeps it away from append_table_part; read_all starts with the first
        // tag of the test's own markup.
        EXPECT_TRUE(next_tag()); // BODY
    }
    // The next tag; false at the text's end.
    bool next_tag()
    {
        int32_t kind;
        // Texts and other tokens between tags are passed over. CONTENT_END is the one way out of
        // the loop without a tag.
        while ((kind = doc.next_token()) != CONTENT_TAG)
            if (kind == CONTENT_END)
                return false;
        return true;
    }
    // Every further tag into the flow.
    void read_all()
    {
        // End tags and tags that have nothing to do with tables, such as P, come through here too,
        // and append_table_part has to return true for them. A failing ASSERT leaves read_all but
        // not the test that called it.
        while (next_tag())
            ASSERT_TRUE(append_table_part(doc, pass, 7));
    }
    // Finds the i-th item of type T, counting from 0, or null when there are fewer. The && keeps i
    // from being counted down on records of other kinds: nth<CellBox>(1) passes the table, the row
    // and the first cell before it stops.
    template <typename T> T* nth(uint32_t i = 0)
    {
        for (FlowCursor c = flow.cursor_at_start(); !c.at_end(); c.advance())
            if (c.kind() == FlowRecordKind<T>::kind && i-- == 0)
                return c.item<T>();
        return nullptr;
    }
};

TEST(TableParts, ItemsFromTags)
{
    TagReader r(u"<table border=2 bgcolor=#204060 cellpadding=3 width=50% height=80>"
                u"<tr height=20 valign=top><td colspan=5000 rowspan=0 valign=bottom>a</td>"
                u"<th width=40>b</th></tr></table><p>after</p>");
    r.read_all();
    ASSERT_EQ(r.flow.item_count(FLOW_TABLE), 1u);
    ASSERT_EQ(r.flow.item_count(FLOW_ROW), 1u);
    ASSERT_EQ(r.flow.item_count(FLOW_CELL), 2u); // TD and TH alike; end tags make nothing

    const TableBox& table = *r.nth<TableBox>();
    EXPECT_EQ(table.box.decoration.background, Colour::rgb(0x20, 0x40, 0x60));
    EXPECT_EQ(table.box.width_spec, LayoutLength::percent(50));
    EXPECT_EQ(table.box.height_spec, LayoutLength::pixels(80));
    EXPECT_EQ(table.cell_padding, LayoutLength::pixels(3));
    for (const BoxSide& side : table.box.decoration.sides) {
        EXPECT_EQ(side.border_width(), 2);
        EXPECT_EQ(side.border_style(), 1u);
        EXPECT_EQ(side.border_colour, Colour::rgb(0x10, 0x20, 0x30)); // the background halved
        // CELLPADDING=3 goes into the table's cell_padding; the table's own sides keep automatic
        // padding and spacing.
        EXPECT_TRUE(side.padding.is_auto());
        EXPECT_TRUE(side.spacing.is_auto());
    }

    const RowBox& row = *r.nth<RowBox>();
    EXPECT_EQ(row.box.height_spec, LayoutLength::pixels(20));
    EXPECT_EQ(row.box.decoration.vertical_align, uint32_t(VALIGN_TOP));
    EXPECT_TRUE(row.box.width_spec.is_auto());
    EXPECT_EQ(row.box.decoration.sides[SIDE_TOP].border, 0);

    const CellBox& td = *r.nth<CellBox>(0);
    // COLSPAN=5000 is cut to the upper limit and ROWSPAN=0 is raised to 1, so the cell still
    // covers a row.
    EXPECT_EQ(td.column_span, MAX_COLUMN_SPAN);
    EXPECT_EQ(td.row_span, 1u);
    EXPECT_EQ(td.box.decoration.vertical_align, uint32_t(VALIGN_BOTTOM));
    const CellBox& th = *r.nth<CellBox>(1);
    EXPECT_EQ(th.box.width_spec, LayoutLength::pixels(40));
    // The row's VALIGN=top isn't copied into a cell that has none of its own; the cell records
    // that nothing was given.
    EXPECT_EQ(th.box.decoration.vertical_align, uint32_t(VALIGN_NOT_SET));
    EXPECT_EQ(th.column_span, 1u);
}

TEST(TableParts, BordersAndDefaults)
{
    struct Case {
        const char* what;
        std::u16string markup;
        int32_t border;
        Colour colour;
    };
    // The oversized 5000 isn't cut to the largest width that fits but falls back to 1, the same as
    // BORDER without a number. The colour is none where the width is 0, and black where there is a
    // border but no BGCOLOR to halve.
    const Case cases[] = {
        {"no BORDER", u"<table>", 0, Colour::none()},
        {"BORDER=0", u"<table border=0>", 0, Colour::none()},
        {"BORDER without a background is black", u"<table border=3>", 3, Colour::rgb(0, 0, 0)},
        {"a BORDER past what a side holds draws thin", u"<table border=5000>", 1,
            Colour::rgb(0, 0, 0)},
        {"a bare BORDER draws thin", u"<table border>", 1, Colour::rgb(0, 0, 0)},
    };
    for (const Case& c : cases) {
        TagReader r(c.markup);
        r.read_all();
        const TableBox* table = r.nth<TableBox>();
        ASSERT_NE(table, nullptr) << c.what;
        EXPECT_EQ(table->box.decoration.sides[SIDE_LEFT].border_width(), c.border) << c.what;
        EXPECT_EQ(table->box.decoration.sides[SIDE_LEFT].border_colour, c.colour) << c.what;
        EXPECT_EQ(table->cell_padding, LayoutLength::auto_length(1)) << c.what;
        // Without CELLPADDING the padding stays automatic but carries the number 1 in its low
        // bits, beside the mark 0x40000000.
        EXPECT_EQ(table->cell_padding.bits, 0x40000001u) << c.what;
        EXPECT_TRUE(table->box.width_spec.is_auto()) << c.what;
    }
}

TEST(TableParts, RowSpanClampedAndEmptyTableMakesNothing)
{
    TagReader r(u"<table><tr><td rowspan=70000>x</td></tr></table><table/>");
    r.read_all();
    EXPECT_EQ(r.nth<CellBox>()->row_span, MAX_ROW_SPAN);
    // The empty-element TABLE is no table, and no failure of the page.
    EXPECT_EQ(r.flow.item_count(FLOW_TABLE), 1u);
}

// ---- cell content ----

LineBox line_box(int32_t x, int32_t y, int32_t width, int32_t height, int32_t free_width)
{
    LineBox line;
    line.x = x;
    line.y = y;
    line.width = width;
    line.height = height;
    line.free_width = free_width;
    return line;
}

TextRun run(int32_t width)
{
    TextRun r;
    r.width = width;
    return r;
}

TEST(TableCellContent, MeasuredFromLinesRunsAndObjects)
{
    ContentFlow flow;
    CellBox cell_record;
    ASSERT_TRUE(flow.append_record(cell_record, 0));
    // The line is 100 wide with 30 free, so 70 are filled; with indents of 4 and 2 it needs 76,
    // starting at 14 - 4 = 10.
    LineBox first = line_box(14, 100, 100, 12, 30);
    first.left_indent = 4;
    first.right_indent = 2;
    ASSERT_TRUE(flow.append_record(first, 1));
    ASSERT_TRUE(flow.append_text(run(20), 1));
    TextStyle style;
    ASSERT_TRUE(flow.append_style(style, 2)); // a style change inside a word
    ASSERT_TRUE(flow.append_text(run(30), 2));
    ASSERT_TRUE(flow.append_record(BreakMark {BREAK_SPACE, 4, 0}, 3));
    ASSERT_TRUE(flow.append_text(run(25), 4));
    ASSERT_TRUE(flow.append_record(line_box(10, 112, 100, 15, 0), 5));
    InlineObjectItem rule;
    rule.display_width = 500;
    rule.natural_width = OBJECT_FULL_WIDTH; // as wide as the line: no minimum
    rule.flags = OBJECT_INLINE;
    ASSERT_TRUE(flow.append_object(rule, 5));
    InlineObjectItem picture;
    picture.display_width = 70;
    picture.natural_width = 70;
    picture.x = 10;
    // The picture sits right below the second line, whose bottom is 112 + 15 = 127, and reaches
    // 127 + 40 = 167. That is the content's lower end; the first line's 100 is the upper one.
    picture.y = 127;
    picture.display_height = 40; // not inline: its rectangle counts
    ASSERT_TRUE(flow.append_object(picture, 6));
    ASSERT_TRUE(flow.append_record(BreakMark {BREAK_CELL_END, 1, 0}, 7));

    FlowCursor from = flow.cursor_at_start();
    // The cell is fetched before the cursor moves past it, and the end cursor is stepped back onto
    // the cell-end mark, so the measured range holds the content alone.
    CellBox* cell = from.item<CellBox>();
    from.advance();
    FlowCursor to = flow.cursor_at_end();
    to.step_back();
    measure_cell_content(*cell, from, to);
    EXPECT_EQ(cell->content_width, 70); // the picture; the widest word is 6 + 50
    EXPECT_EQ(cell->content_height, 167 - 100);
    // The lines are 76 and 100 wide from x 10.
    EXPECT_TRUE(cell->box.width_spec.is_auto());
    // An automatic width keeps the larger line extent, 100, inside the length: is_auto still
    // holds, and resolve_length gives the number back.
    EXPECT_EQ(resolve_length(cell->box.width_spec, 16, 0), 100);

    // Without the picture the widest word sets the minimum.
    ContentFlow words;
    ASSERT_TRUE(words.append_record(first, 1));
    ASSERT_TRUE(words.append_text(run(20), 1));
    ASSERT_TRUE(words.append_text(run(30), 2));
    ASSERT_TRUE(words.append_record(BreakMark {BREAK_SPACE, 4, 0}, 3));
    ASSERT_TRUE(words.append_text(run(25), 4));
    CellBox fixed;
    fixed.box.width_spec = LayoutLength::pixels(300);
    measure_cell_content(fixed, words.cursor_at_start(), words.cursor_at_end());
    // The runs 20 and 30 have no break between them and form one word of 50; the line's indents
    // add 6. The 25 after the space is a separate, narrower word.
    EXPECT_EQ(fixed.content_width, 56);
    EXPECT_EQ(fixed.content_height, 12);
    EXPECT_EQ(fixed.box.width_spec, LayoutLength::pixels(300)); // a given width stays
}

TEST(TableCellContent, PositionedByPaddingAndAlignment)
{
    struct Case {
        const char* what;
        uint32_t valign;
        int32_t y;
    };
    // The cell's top is at 50 + 7 = 57. Paddings 2 and 3 and content 20 leave 60 - 2 - 3 - 20 = 35
    // free, and centring puts half of it, 17 after integer division, above the content, giving 76.
    // Bottom counts back from the cell's lower edge instead and gives 94.
    const Case cases[] = {
        {"top", VALIGN_TOP, 57 + 2},
        {"bottom", VALIGN_BOTTOM, 57 + 60 - 3 - 20},
        {"middle", VALIGN_MIDDLE, 57 + 2 + 17},
        {"not set: centred", VALIGN_NOT_SET, 57 + 2 + 17},
    };
    for (const Case& c : cases) {
        ContentFlow flow;
        TableBox table;
        table.box.x = 100;
        table.box.y = 50;
        CellBox cell;
        cell.box.x = 5;
        cell.box.y = 7;
        cell.box.width = 80;
        cell.box.height = 60;
        // This has to match the two lines of 10 appended below, since no measuring runs in this
        // test.
        cell.content_height = 20;
        cell.box.decoration.vertical_align = c.valign;
        cell.box.decoration.sides[SIDE_TOP].padding = LayoutLength::pixels(2);
        cell.box.decoration.sides[SIDE_BOTTOM].padding = LayoutLength::pixels(3);
        cell.box.decoration.sides[SIDE_LEFT].padding = LayoutLength::pixels(4);
        ASSERT_TRUE(flow.append_record(table, 0));
        ASSERT_TRUE(flow.append_record(cell, 1));
        ASSERT_TRUE(flow.append_record(line_box(3, 0, 50, 10, 0), 2));
        ASSERT_TRUE(flow.append_record(line_box(3, 10, 50, 10, 0), 3));
        ASSERT_TRUE(flow.append_record(BreakMark {BREAK_CELL_END, 1, 0}, 4));
        ASSERT_TRUE(flow.append_record(BreakMark {BREAK_TABLE_END, 1, 0}, 5));
        ASSERT_TRUE(flow.append_record(line_box(0, 0, 50, 10, 0), 6)); // after the table

        position_cell_content(flow, flow.cursor_at_start(), flow.cursor_at_end(), 16);
        FlowCursor at = flow.cursor_at_start();
        at.advance();
        // The cell's place was relative to the table and is now absolute: 100 + 5 across and 50 +
        // 7 down.
        EXPECT_EQ(at.item<CellBox>()->box.x, 105) << c.what;
        EXPECT_EQ(at.item<CellBox>()->box.y, 57) << c.what;
        at.advance();
        // The line keeps its own 3 and moves by the cell's 105 plus the left padding of 4.
        EXPECT_EQ(at.item<LineBox>()->x, 3 + 109) << c.what;
        EXPECT_EQ(at.item<LineBox>()->y, c.y) << c.what;
        at.advance();
        EXPECT_EQ(at.item<LineBox>()->y, c.y + 10) << c.what;
        // Three steps lead over the cell-end and table-end marks to the line that follows the
        // table, which must not have moved.
        at.advance();
        at.advance();
        at.advance();
        EXPECT_EQ(at.item<LineBox>()->x, 0) << c.what; // the walk ends at the table's end
        EXPECT_EQ(at.item<LineBox>()->y, 0) << c.what;
    }
}

} // namespace
} // namespace quil
