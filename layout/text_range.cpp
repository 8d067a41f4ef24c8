// Word scans over a content flow.
#include "layout/text_range.h"

namespace quil {

bool is_text_item(const FlowCursor& at)
{
    switch (at.kind()) {
    case FLOW_TEXT:
    case FLOW_OBJECT:
        return true;
    // A hyphen mark lies inside a word, so the parts on both sides of it stay one word; any other
    // break mark separates words.
    case FLOW_BREAK_MARK:
        return at.item<BreakMark>()->code == BREAK_HYPHEN;
    default:
        return false;
    }
}

bool is_neutral_item(const FlowCursor& at)
{
    const uint32_t kind = at.kind();
    return kind == FLOW_BLOCK_STYLE || kind == FLOW_LINE || kind == FLOW_TEXT_STYLE;
}

bool word_boundary(FlowCursor& cursor, bool forward, bool stop_at_text)
{
    if (forward) {
        for (; !cursor.at_end(); cursor.advance())
            if (!is_neutral_item(cursor) && is_text_item(cursor) == stop_at_text)
                return true;
        return !stop_at_text;
    }
    while (cursor.index() > 0) {
        cursor.step_back();
        if (!is_neutral_item(cursor) && is_text_item(cursor) == stop_at_text) {
            // The item found lies outside the stretch, so the cursor returns to the item just
            // after it, which may be a neutral one.
            cursor.advance();
            return true;
        }
    }
    return !stop_at_text;
}

void skip_words(FlowCursor& cursor, uint32_t n)
{
    for (uint32_t i = 0; i < n && !cursor.at_end(); ++i) {
        // If no text item is left, this leaves the cursor at the end, and the second scan stays
        // there too.
        word_boundary(cursor, true, true);
        word_boundary(cursor, true, false);
    }
}

} // namespace quil
