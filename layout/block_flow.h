// The block flow: the token reader that turns the tokens of a content
// document into the items of a content flow (text runs, space marks, break
// marks from the elements' break levels, block and text styles, objects and
// table parts), and the driver that fills a layout area with lines and
// tables. Line composition calls the reader whenever the flow runs out; the
// page formatter calls run_column for each column of a page and
// finish_page once the page is full.
//
// The table flow's two entries are declared here, where the reader and the
// driver call them. User-interface thread.
#pragma once

#include "layout/content_flow.h"
#include "layout/layout_pass.h"

#include <cstdint>

namespace quil {

// The break mark a break level asks for; false for levels that make none.
// display is the element's display kind, in_table whether a TABLE is open.
bool break_mark_for_level(uint32_t level, uint32_t display, bool in_table, BreakMark& out);

// Handles the document's current token (read until it is not "again");
// items get the offset. False when the flow cannot grow or a builder fails.
[[nodiscard]] bool append_next_token(LayoutPass& pass, uint32_t offset);
// Reads the next token of the document and hands it to append_next_token
// with the document's offset; false as it is.
[[nodiscard]] bool read_next_token(LayoutPass& pass);
// As read_next_token for a replay that keeps only the reading state, from
// start (the document's offset now): text, a space or a non-joiner that
// ends at or before the offset makes nothing; end takes the offset after
// the token.
[[nodiscard]] bool read_next_token_for_state(
    LayoutPass& pass, uint32_t start, uint32_t before, uint32_t& end);

// Fills the area from the cursor with lines and tables; with one_line set
// it stops after the first line or table row that made progress.
[[nodiscard]] bool layout_area(
    LayoutPass& pass, LayoutArea& area, FlowCursor& cursor, bool& first_line, bool one_line);
// Restores the document's state and the font from the page record and runs
// layout_area; more tells whether content remains after the area.
[[nodiscard]] bool run_column(
    LayoutPass& pass, LayoutArea& area, FlowCursor& cursor, bool& more, bool one_line);
// Consumes the marks and styles after a page's last line and records the
// resume offset and document state.
[[nodiscard]] bool finish_page(LayoutPass& pass, FlowCursor& cursor);

// ---- the table flow ----

// The item of a TABLE, TR, TD or TH tag.
[[nodiscard]] bool append_table_part(ContentDocument& document, LayoutPass& pass, uint32_t offset);
// Lays out the table at the cursor. progress: at least one row was started.
[[nodiscard]] bool layout_table(LayoutPass& pass, LayoutArea& area, FlowCursor& cursor, bool& more,
    bool& first_line, bool one_line, bool& progress);

} // namespace quil
