// The state that the block flow, line composition and the table flow share
// while they lay out a page: LayoutArea (the rectangle a column or a table
// cell offers to lines), PageRecord (the resume point of a page: the
// document's reading state, the open elements, the current styles and the
// offset where layout goes on), LayoutFormatter (what the page formatter
// lends a layout: the measure, the document, the style context, the object
// host and its display settings) and LayoutPass, which binds a record, a
// flow and a formatter for one layout.
//
// The page formatter owns the records and the formatter; a pass lives for
// one layout. User-interface thread.
#pragma once

#include "core/containers/byte_stream.h"
#include "core/util/geometry.h"
#include "layout/content_flow.h"
#include "layout/layout_style.h"
#include "layout/style_stack.h"
#include "layout/table_scroll.h"

#include <cstdint>

namespace quil {

class ContentDocument;
class EmbeddedItemHost;
class TextMeasure;

struct LayoutArea {
    int32_t used = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    // Set by the block flow; the larger of the two counts.
    uint32_t pending[2] = {};
    uint8_t full = 0;

    static LayoutArea of(const Rect& r)
    {
        LayoutArea a;
        a.x = r.x;
        a.y = r.y;
        a.width = r.width;
        a.height = r.height;
        return a;
    }
    int32_t max_pending() const;
    // 0 when full, else height - used - the larger pending height.
    int32_t remaining_height() const;
    // used += h + the larger pending height; both pending heights become 0.
    void advance(int32_t h);
    Point line_origin(int32_t indent) const;
    void mark_full() { full = 1; }
};

// Where the reading stands in text whose white space is kept: the column
// a tab goes on from, and what the last tokens were.
struct KeptSpaceState {
    uint32_t column = 0;
    uint8_t after_start = 0; // the start tag of the element that keeps it
    uint8_t after_cr = 0; // a carriage return, which a line feed joins
};

// The resume point of a page and the state carried from line to line.
class PageRecord : public FlowOwner {
public:
    PageRecord() { carried.set_owner(this); }
    PageRecord(const PageRecord&) = delete;
    PageRecord& operator=(const PageRecord&) = delete;
    // Everything but the table states is copied (the stack and the carried
    // content deeply); false when memory runs out.
    [[nodiscard]] bool copy_from(const PageRecord& other);
    // Every field back to its empty value.
    void clear();

    void set_section_value(int32_t value) override
    {
        section_value = value;
        has_section = 1;
    }

    int32_t page_number = -1;
    uint32_t start_offset = 0;
    // Where layout goes on: the document offset of the first item not laid out.
    uint32_t resume_offset = 0;
    // The content document's state block at the resume point.
    ByteStream document_state;
    // The open elements at the resume point.
    StyleStack open_elements;
    // Start tags beyond MAX_NESTING_DEPTH that were not pushed; their end
    // tags pop nothing.
    uint32_t unpushed_depth = 0;
    KeptSpaceState kept_space;
    TextStyle text_style;
    BlockStyle block_style;
    int32_t section_value = 0;
    uint8_t has_section = 0;
    // The scroll states of the page's tables; they belong to this page and
    // are not copied with the resume point.
    TableScrollList table_states;

    // The page formatter's links: this record was reached from the page
    // that starts at the origin by the move (0: made for an offset).
    uint32_t origin_offset = 0;
    int32_t move = 0;
    // The start of the next page once this page was laid out, -1 before.
    int64_t end_offset = -1;
    // Where the page ends even when more would fit, -1 nowhere: the page
    // after it was shown first, and this page was found to end where that
    // one starts.
    int64_t stop_offset = -1;
    uint32_t use_stamp = 0;
    // Content read from the document that belongs to this page (a table cut
    // at the page end continues in it).
    ContentFlow carried;
    Colour table_colour = Colour::none();
    int32_t focused_item = -1;
};

// What the page formatter lends a layout.
struct LayoutFormatter {
    TextMeasure* measure = nullptr; // required
    ContentDocument* document = nullptr; // required
    const StyleContext* styles = nullptr; // required
    EmbeddedItemHost* host = nullptr; // none: pictures, controls and log markers make nothing
    // Added to every style's size byte (the view's base size).
    int8_t size_adjustment = 0;
    // The face of styles whose face is 0.
    uint8_t default_face = 1;
    // Extra leading in quarters of the font height; 0 means none.
    int32_t line_spacing = 0;
    // The colour of styles without one.
    Colour default_text_colour = Colour::rgb(0, 0, 0);
    // Where the texts of runs are copied, many to a block; none: each run
    // gets a buffer of its own.
    SharedWStringPool* run_texts = nullptr;
};

// Open elements the block flow keeps at most; deeper start tags only lose
// their style.
constexpr uint32_t MAX_NESTING_DEPTH = 512;

struct LayoutPass {
    PageRecord* page = nullptr;
    ContentFlow* flow = nullptr;
    // Set by the token reader when the current font must be selected again.
    uint8_t restyle = 0;
    LayoutFormatter* formatter = nullptr;

    // The document offset of the cursor's item; at the end of the flow the
    // document's current offset.
    uint32_t offset_at(const FlowCursor& cursor) const;
    // The document's state into the page record; false when it could not
    // be written.
    bool save_document_state() const;

    TextMeasure& measure() const { return *formatter->measure; }
    ContentDocument& document() const { return *formatter->document; }
    const StyleContext& styles() const { return *formatter->styles; }
};

} // namespace quil
