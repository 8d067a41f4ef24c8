// Selection on a laid-out page: the reader points and drags to set the two
// anchors of the selection, each on a whole word, or steps the keyboard's
// word cursor and copies it into an anchor. PageSelector orders the anchors
// into a range of the page's flow, builds the selection's shape from the
// positions page drawing stored in the runs and objects and keeps it drawn
// inverted on the page (only the rows that change flip as the selection
// grows or shrinks), and turns the range into text with its language.
//
// No selection gives empty text and empty ranges rather than errors; a shape
// that cannot be built keeps the previous one on screen. User-interface
// thread; every drawing step is bracketed by begin and end of drawing.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/util/geometry.h"
#include "layout/highlight_shape.h"
#include "layout/text_range.h"

#include <cstdint>
#include <optional>

namespace quil {

class DrawingContext;
class TableScroll;
struct LaidOutPage;

// The document sources whose selections are copied whole answer this to the
// selection-limit query; the others are cut to SELECTION_WORD_LIMIT words.
constexpr int32_t SELECTION_UNLIMITED = 2;
constexpr uint32_t SELECTION_WORD_LIMIT = 50;
// The words first_words takes.
constexpr uint32_t FIRST_WORDS = 3;

// Which anchor a point or the word cursor sets.
enum SelectionEnd : int { ANCHOR_START = 0, ANCHOR_END = 1 };

// Commands of the word cursor.
enum WordCursorCommand : int {
    WORD_LINE_START = 7,
    WORD_NEXT_LINE = 8,
    WORD_NEXT = 9,
    WORD_PREVIOUS = 10,
};

// A selection as it stands: its text (cut as selected_text cuts it) with
// the text's language, its range of document offsets and its rectangle on
// the view. The page view hands one up when a selection ends.
struct Selection {
    SharedWString text;
    uint16_t language = 0;
    TextRange range;
    Rect area;
};

// What selection asks of the page view.
class SelectionHost {
public:
    // The laid-out page on show, or null.
    virtual LaidOutPage* selection_page() = 0;
    // The view's drawing pass (begin answers null when there is no context).
    virtual DrawingContext* begin_draw() = 0;
    virtual void end_draw() = 0;
    // Shows what the drawing changed at once (the auto-scroller's region).
    virtual void flush_changes() { }
    // The document source's answer to the selection-limit query.
    virtual int32_t selection_limit() { return SELECTION_UNLIMITED; }
    // The view's table scrolling, or null (no table scrolls).
    virtual const TableScroll* table_scroll() { return nullptr; }

protected:
    virtual ~SelectionHost() = default;
};

class PageSelector {
public:
    explicit PageSelector(SelectionHost& host)
        : m_host(host)
    {
    }

    // Sets an anchor on the word at a point of the view and redraws the
    // selection; false when no word lies there.
    bool anchor_at_point(const Point& p, int which);
    // The range of the word nearest a point of the view, the selection left
    // as it is: on the line nearest the point (the one under it, else the
    // one beside it or closest above or below), the word under the point or
    // the line's word nearest it. False when the page shows no word.
    bool word_near_point(const Point& p, TextRange& out);
    // The cursor at the earlier anchor's word and the cursor after the later
    // anchor's word; false when either anchor is unset.
    bool selection_range(FlowCursor& earlier, FlowCursor& later);
    bool selection_range(LaidOutPage& page, FlowCursor& earlier, FlowCursor& later);
    // The document offsets of selection_range, or (0, 0).
    void selection_offsets(TextRange& out);
    // Sets the anchors on the words of the page that hold the range's first
    // and last characters (a find's match); the page draws the selection
    // when it is next painted. False when no text item of the page lies in
    // the range (the selection is then unset).
    static bool select_range(LaidOutPage& page, const TextRange& range);

    // Builds the shape of the selected range; with redraw only the rows that
    // change are flipped on screen. A shape that cannot be built keeps the
    // old one.
    void update_selection_shape(bool redraw);
    void update_selection_shape(LaidOutPage& page, bool redraw);
    // False unless the range gives exactly one shape.
    bool build_selection_shape(HighlightShape& out);
    bool build_selection_shape(LaidOutPage& page, HighlightShape& out);

    // Unsets both anchors, removes the shape from the screen and puts the
    // word cursor at the page's start.
    void clear_selection();
    // Blinks the shape twice; it ends as it was.
    void flash_selection();
    void selection_bounds(Rect& out);
    void selection_anchor_point(Point& out);
    bool selection_is_empty();

    // The text of the items between two cursors of one flow: runs and the
    // texts of objects, one space for each run of separating breaks (none
    // for hyphens and zero-width spaces), blanks trimmed at both ends. The
    // language becomes that of the last text style at or before the first
    // item that gave text, else stays. False only when memory runs out.
    static bool extract_text(
        const FlowCursor& from, const FlowCursor& to, SharedWString& text, uint16_t& language);
    // The selection's text (empty without a selection), cut to its first
    // SELECTION_WORD_LIMIT words for sources that limit it; false when there
    // is no page.
    bool selected_text(SharedWString& text, uint16_t& language);
    // The selection as one value; none when there is no page.
    std::optional<Selection> selection();
    // The first three words of the page (a bookmark's default title).
    bool first_words(SharedWString& text);

    // Moves the word cursor (WordCursorCommand); other commands do nothing.
    // False when the page has no word to go to.
    bool word_cursor_command(int command);
    // Copies the current word into an anchor; with redraw the selection is
    // updated on screen.
    void anchor_from_word_cursor(int which, bool redraw);
    // The link text of the first object in the selected range that has one.
    bool selection_link_text(SharedWString& text);

private:
    // Draws the shape inverted inside a drawing pass.
    void draw_shape(const HighlightShape& shape);
    bool next_word(LaidOutPage& page, FlowCursor cursor, bool skip_current);
    bool previous_word(LaidOutPage& page, FlowCursor cursor);

    SelectionHost& m_host;
};

} // namespace quil
