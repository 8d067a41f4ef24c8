// The lines of a laid-out flow as layout_column prints them and the
// outside checks read them: each line box with its document offset, the
// line's text (text runs as they stand, a space mark as a space, a
// zero-width opportunity as U+200B, a hyphen the layout added as "-",
// an object as U+FFFC) and the width its items take. A line's items end at
// the next line box or the next table, row or cell.
#pragma once

#include "layout/content_flow.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quil {

// What ended a line, from the last break mark on it.
enum class LineEnd : uint8_t {
    NONE, // the line ends without a mark (a wrap, or the flow ended)
    PARAGRAPH,
    LINE_BREAK,
    PAGE_BREAK,
    OTHER, // table, row or cell end, end of text
};

struct ColumnLine {
    LineBox box;
    uint32_t offset = 0;
    std::u16string text;
    // Width of the runs, spaces, added hyphens and objects (hspace on both
    // sides), without the spaces at the line's end.
    int64_t used_width = 0;
    // Break opportunities (space marks) between the line's first and last
    // visible item: 0 when the line is a single unit.
    uint32_t inner_breaks = 0;
    bool added_hyphen = false; // the layout ended the line with a hyphen of its own
    LineEnd end = LineEnd::NONE;
};

// The lines whose boxes stand between two cursors of the flow, in order.
std::vector<ColumnLine> column_lines(const FlowCursor& first, const FlowCursor& last);

// One line as text: "y x width height used offset flags | text" (UTF-8).
std::string describe_line(const ColumnLine& line);

} // namespace quil
