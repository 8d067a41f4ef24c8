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

#include "layout/content_flow.h"
#include "layout/table_layout.h"

#include <cstdint>

namespace quil {

class ContentDocument;

// Tag codes of the table parts.
constexpr uint32_t TAG_TABLE = 44, TAG_TR = 45, TAG_TD = 46, TAG_TH = 47;
// Tables inside tables laid out as tables; a table deeper than this shows
// its content as lines of the cell around it.
constexpr uint32_t MAX_TABLE_DEPTH = 16;
// The widest BORDER a table draws as given; wider ones draw 1 pixel.
constexpr int32_t MAX_TABLE_BORDER = 4095;

// Fills a box's background, size specs, borders and alignment from the
// attributes of the document's current tag.
void read_box_attributes(ContentDocument& document, LayoutBox& box);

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
