// Text ranges and the positions a page's selection is made of: a range of
// document offsets, an anchor on a word of a laid-out page's flow and the
// keyboard's word cursor. A word is a stretch of text items (text runs,
// inline objects and hyphen marks) with only neutral items between them
// (block styles, line boxes and text styles); every other item separates
// words. User-interface thread.
#pragma once

#include "layout/content_flow.h"

#include <cstdint>

namespace quil {

// A range of document offsets.
struct TextRange {
    uint32_t start = 0, end = 0;

    TextRange() = default;
    TextRange(uint32_t from, uint32_t to)
        : start(from)
        , end(to)
    {
    }
    void clear() { start = end = 0; }
    bool is_empty() const { return start == end; }
};

// The word an anchor stands on: its start offset and the offset of the
// first separating item after it (equal while the anchor is unset), and a
// cursor at the word's first item.
struct SelectionAnchor {
    uint32_t start = 0, end = 0;
    FlowCursor cursor;

    bool is_set() const { return start != end; }
};

// The keyboard's current word (offsets equal when there is none).
struct WordCursor {
    uint32_t start = 0, end = 0;
    FlowCursor cursor;

    bool has_word() const { return start != end; }
};

// Text items are parts of words; neutral items are stepped over by every
// scan; the rest separate words.
bool is_text_item(const FlowCursor& at);
bool is_neutral_item(const FlowCursor& at);

// Steps the cursor forward (from its own item) or backward (from the item
// before it) over neutral items until an item whose text-ness equals
// stop_at_text; backward it then steps forward onto the item after the one
// found. At the end (forward) or the start (backward) the cursor stays there
// and the answer is !stop_at_text; true otherwise.
bool word_boundary(FlowCursor& cursor, bool forward, bool stop_at_text);

// n times: over separating items to the next text item, then over text and
// neutral items to the next separating item.
void skip_words(FlowCursor& cursor, uint32_t n);

} // namespace quil
