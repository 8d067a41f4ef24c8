// The table flow: how TABLE, TR, TD and TH become table, row and cell items
// of a content flow, and how the line-layout driver lays out a table item.
// Each cell's content is laid out by the driver itself in a cell-sized area
// (so tables nest), the grid arithmetic is the TableLayout's, and a table
// taller than the room left on a page is cut after the last row that fits:
// a generated table end and a copy of the table box stand at the cut, and
// the remaining rows are read again for the next page.
//
// The driver's entries (append_table_part, layout_table) are declared with
// the block flow; the steps are here for the tests. User-interface thread.
#pragma once

#include "core/containers/byte_stream.h"
#include "core/containers/chunk_array.h"
#include "layout/block_flow.h"
#include "layout/content_flow.h"
#include "layout/layout_pass.h"
#include "layout/style_stack.h"
#include "layout/table_layout.h"

#include <cstdint>

namespace quil {

class ContentDocument;
class ElementSource;

// Tag codes of the table parts.
constexpr uint32_t TAG_TABLE = 44, TAG_TR = 45, TAG_TD = 46, TAG_TH = 47;
// Tables inside tables laid out as tables; a table deeper than this shows
// its content as lines of the cell around it.
constexpr uint32_t MAX_TABLE_DEPTH = 8;
// The widest BORDER a table draws as given; wider ones draw 1 pixel.
constexpr int32_t MAX_TABLE_BORDER = 4095;

// Where a table row starts, so that layout can return there when the rows
// from it on go to the next page.
struct RowState {
    TextStyle text_style;
    BlockStyle block_style;
    FlowCursor cursor;
    ByteStream document_state;
    StyleStack open_elements;
    uint32_t unpushed_depth = 0;
    uint32_t row_index = 0;
    // Items from the cursor to the flow's end when the state was taken: the
    // rest of the token read with the row's start, which a cut keeps.
    uint32_t trailing = 0;
};
using RowStateList = ChunkArray<RowState>;

// Fills a box's background, size specs, borders and alignment from the
// element's attributes (the document's current tag, or an open element).
void read_box_attributes(ElementSource& element, LayoutBox& box);
// The table, row or cell item of a TABLE, TR, TD or TH start tag; other
// tags add nothing. False when the flow cannot grow.
[[nodiscard]] bool append_table_element(
    ElementSource& element, uint32_t tag, ContentFlow& flow, uint32_t offset);

// Records the state at the cursor for the row (the styles given, the page
// record's open elements, the document's reading state); false when memory
// runs out or the document cannot save its state.
[[nodiscard]] bool append_row_state(RowStateList& list, LayoutPass& pass, const FlowCursor& cursor,
    uint32_t row_index, const TextStyle& text_style, const BlockStyle& block_style);

// Reads one row from the cursor. Measuring (place false) begins the row and
// adds its cells to the table layout; placing lays the cells out in their
// columns' widths. more: the row was kept and content follows; rows_out:
// the rows its tallest span covers; table_ended: the table's end (or the
// text's) was met. False only on an error.
[[nodiscard]] bool layout_row(TableLayout& table, LayoutPass& pass, LayoutArea& area,
    FlowCursor& cursor, bool& more, bool first_line, bool place, uint32_t& rows_out,
    bool& table_ended, bool& row_started);

// Completes a table whose rows were read: the grid, the widths, the rows
// laid out again in their cells, the rows that fit, the table's place in the
// area, and the cut when not all of it stays on this page.
[[nodiscard]] bool place_table(LayoutPass& pass, LayoutArea& area, FlowCursor& cursor, bool& more,
    bool first_line, TableLayout& table, uint32_t rows_read, bool table_ended,
    RowStateList& row_states);

// Removes a table that cannot be laid out, from the cursor up to and with
// its end mark; the styles met on the way become the page record's.
[[nodiscard]] bool skip_table(LayoutPass& pass, FlowCursor& cursor);

// A cell's content width (its widest unbreakable run) and height (the union
// of its lines) from the items between the cursors; an auto width spec
// takes the width of the lines as its value.
void measure_cell_content(CellBox& cell, const FlowCursor& from, const FlowCursor& to);

// Moves every cell to the table's place and every line of a cell to the
// cell's content origin (padding and vertical alignment), from the table's
// item up to its end; paddings in em units are of em.
void position_cell_content(
    ContentFlow& flow, const FlowCursor& table_start, const FlowCursor& end, int32_t em);

} // namespace quil
