// Reading the lines back out of a flow.
#include "layout/tools/column_lines.h"

#include "core/text/code_page.h"
#include "core/text/string.h"

#include <cstdio>

namespace quil {

namespace {

// Walks the items of a laid-out flow, gathers them into ColumnLine records and formats a record
// for printing. column_lines keeps one LineReader: a line box opens a line, the items after it add
// text and width, and the next box, a table item or the end of the range closes it. Spaces are
// held back until something visible follows, which keeps those at a line's end out of used_width.
// describe_line needs only the finished record, not the flow.
constexpr char16_t ZERO_WIDTH_SPACE = 0x200B;
constexpr char16_t OBJECT_REPLACEMENT = 0xFFFC;

// The running state of the line being read.
struct LineReader {
    ColumnLine line;
    int64_t trailing_space = 0; // width of the spaces after the last visible item
    uint32_t pending_breaks = 0; // opportunities since the last visible item
    bool seen_visible = false;

    // Settles the spaces held back so far. For a run of 30, a space of 4 and a run of 20, the
    // first call gives a used width of 30 and the second adds 4 + 20, making 54 with one inner
    // break. Spaces before the first visible item add width but no inner break.
    void visible(int64_t width)
    {
        if (seen_visible)
            line.inner_breaks += pending_breaks;
        line.used_width += trailing_space + width;
        trailing_space = 0;
        pending_breaks = 0;
        seen_visible = true;
    }
    // The whole reader is reset after the move, so no width, break or flag carries over into the
    // next line.
    void finish(std::vector<ColumnLine>& out)
    {
        out.push_back(std::move(line));
        *this = {};
    }
};

// Space and hyphen marks are dealt with before this is called, so they do not end up as OTHER.
LineEnd end_of(uint32_t code)
{
    switch (code) {
    case BREAK_PARAGRAPH:
        return LineEnd::PARAGRAPH;
    case BREAK_LINE:
        return LineEnd::LINE_BREAK;
    case BREAK_PAGE:
        return LineEnd::PAGE_BREAK;
    default:
        return LineEnd::OTHER;
    }
}

} // namespace

// The range excludes last. Items before the first line box are skipped, because no line is open
// yet.
std::vector<ColumnLine> column_lines(const FlowCursor& first, const FlowCursor& last)
{
    std::vector<ColumnLine> out;
    LineReader reader;
    bool in_line = false;
    for (FlowCursor c = first; c < last && !c.at_end(); c.advance()) {
        switch (c.kind()) {
        case FLOW_LINE:
            if (in_line)
                reader.finish(out);
            in_line = true;
            // A copy of the box, so the record stays good after next_column removes the flow's
            // items.
            reader.line.box = *c.item<LineBox>();
            reader.line.offset = c.offset();
            break;
        case FLOW_TABLE:
        case FLOW_ROW:
        case FLOW_CELL:
            // Table structure ends the line before it; items that follow
            // belong to no line until the next line box.
            if (in_line)
                reader.finish(out);
            in_line = false;
            break;
        case FLOW_TEXT: {
            if (!in_line)
                break;
            const TextRun* run = c.text_run();
            reader.line.text.append(run->text.chars(), run->text.length());
            // An added hyphen counts only while nothing visible follows it, so a later run or
            // object clears the flag.
            reader.line.added_hyphen = false;
            reader.visible(run->width);
            break;
        }
        case FLOW_OBJECT: {
            if (!in_line)
                break;
            const InlineObjectItem* item = c.object_item();
            reader.line.text += OBJECT_REPLACEMENT;
            reader.line.added_hyphen = false;
            // Widened before the sum. An object 40 wide with an hspace of 5 takes 50.
            reader.visible(int64_t(item->display_width) + 2 * int64_t(item->hspace));
            break;
        }
        case FLOW_BREAK_MARK: {
            if (!in_line)
                break;
            const BreakMark* mark = c.item<BreakMark>();
            // The value of a space mark is its width: 4 adds a blank and 4 to the held-back space,
            // 0 adds only the zero-width character. Either counts as one opportunity.
            if (mark->code == BREAK_SPACE) {
                reader.line.text += mark->value ? u' ' : ZERO_WIDTH_SPACE;
                reader.trailing_space += mark->value;
                ++reader.pending_breaks;
            } else if (mark->code == BREAK_HYPHEN) {
                reader.line.text += u'-';
                // The hyphen is a visible item, so any space held back before it is settled into
                // the width.
                reader.visible(mark->value);
                reader.line.added_hyphen = true;
            } else {
                reader.line.end = end_of(mark->code);
            }
            break;
        }
        default:
            break;
        }
    }
    // The last line has no box after it to close it.
    if (in_line)
        reader.finish(out);
    return out;
}

std::string describe_line(const ColumnLine& line)
{
    const LineBox& b = line.box;
    char head[160];
    std::snprintf(head, sizeof head, "%6d %5d %5d %4d %5lld %8u %02x | ", b.y, b.x, b.width,
        b.height, static_cast<long long>(line.used_width), line.offset, unsigned(b.flags));
    std::u16string shown;
    // Zero-width marks are dropped from the printed text only; line.text keeps them.
    for (char16_t c : line.text)
        if (c != ZERO_WIDTH_SPACE)
            shown += c;
    std::string text;
    uint32_t size = 0;
    const uint32_t bytes = uint32_t(shown.size() * sizeof(char16_t));
    // A zero result means success. This call passes no buffer and learns the size, and the next
    // one fills the text. If this one fails, nothing is printed after the bar.
    if (!encode_utf8_text(shown.data(), bytes, CODEPAGE_UTF16, nullptr, size)) {
        text.resize(size);
        if (encode_utf8_text(
                shown.data(), bytes, CODEPAGE_UTF16, reinterpret_cast<uint8_t*>(text.data()), size))
            text.clear();
        text.resize(size);
    }
    return head + text;
}

} // namespace quil
