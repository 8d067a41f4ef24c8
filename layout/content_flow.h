// ContentFlow: the laid-out form of a stretch of a content document, an
// ordered list of items each tied to a document offset. The entry list
// gives the order; each item lives in the array of its kind (block styles,
// section and break marks, line boxes, table, row and cell boxes, text runs,
// text styles, embedded objects). FlowCursor walks the entries and knows, for
// every kind, how many items of it lie before it, which is the index of the
// current item in its kind's array.
//
// The block flow and line composition fill a flow while a page is laid out;
// the page formatter keeps one per page record and per laid-out page, and a
// full page's flow is split where the next page begins. The flow owns its
// items: text runs hold their text, styles their link and objects their
// renderer by count. Every growing operation answers false when memory runs
// out and leaves the entries and arrays in step. User-interface thread.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "layout/inline_object.h"
#include "layout/layout_box.h"
#include "layout/layout_style.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace quil {

class DrawingContext;

enum FlowItemKind : uint32_t {
    FLOW_BLOCK_STYLE = 0,
    FLOW_SECTION_MARK = 1,
    FLOW_BREAK_MARK = 2,
    FLOW_LINE = 3,
    FLOW_TABLE = 4,
    FLOW_ROW = 5,
    FLOW_CELL = 6,
    FLOW_TEXT = 7,
    FLOW_TEXT_STYLE = 8,
    FLOW_OBJECT = 9,
};
constexpr uint32_t FLOW_KIND_COUNT = 10;
// Kinds 0-6 are plain records kept as bytes.
constexpr uint32_t FLOW_RECORD_KINDS = 7;

// Readers use the low 31 bits of an offset; the top bit marks items the
// layout made itself (a table cut at a page end).
constexpr uint32_t FLOW_OFFSET_MASK = 0x7FFFFFFFu;
constexpr uint32_t FLOW_GENERATED = 0x80000000u;

struct FlowEntry {
    uint32_t offset = 0;
    uint32_t kind = FLOW_BLOCK_STYLE;
};

// Kind 1: with the flag set, line composition stores the value in the
// flow's owner record.
struct SectionMark {
    int32_t value = 0;
    uint8_t flag = 0;
};

// Kind 2.
enum BreakCode : uint32_t {
    BREAK_PAGE = 0,
    BREAK_PARAGRAPH = 1,
    BREAK_LINE = 2,
    BREAK_TABLE_END = 3,
    BREAK_ROW_END = 4,
    BREAK_CELL_END = 5,
    BREAK_SPACE = 6,
    BREAK_HYPHEN = 7,
    BREAK_END = 8,
};
struct BreakMark {
    uint32_t code = BREAK_PAGE;
    uint8_t value = 0;
    uint8_t flags = 0;
};

// Kind 3: one composed line; it stands before the items of its line.
struct LineBox {
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t left_indent = 0, right_indent = 0;
    int32_t top_spacing = 0, bottom_spacing = 0;
    int32_t free_width = 0; // left at the end of the line, a trailing space included
    int32_t gap_count = 0;
    BlockStyle block; // in force at the end of the line
    uint8_t flags = 0;
    int32_t baseline = 0; // from the top of the text box, below the top spacing
    int32_t text_top = 0, text_bottom = 0; // baseline - text ascent, baseline + text descent
};
constexpr uint8_t LINE_ENDS_PARAGRAPH = 0x01, LINE_WRAPPED = 0x02, LINE_TOP_BORDER = 0x04,
                  LINE_BOTTOM_BORDER = 0x08, LINE_NO_TEXT = 0x10;

// Kind 7: a slice of the document text, placed and measured.
struct TextRun {
    int32_t x = 0, y = 0, width = 0, height = 0;
    SharedWString text;
    // The source offset of each character, for a run whose characters are
    // not one source unit each; empty when character i lies at the run's
    // offset + i. A run cut in two gives each part its own offsets.
    std::vector<uint32_t> char_offsets;

    // Width and height of the text in the context's current font; false
    // when it cannot be measured.
    [[nodiscard]] bool measure(DrawingContext& context);
};

// Kind 9: an embedded object and its placement.
struct InlineObjectItem {
    int32_t x = 0, y = 0, display_width = 0, display_height = 0;
    int32_t hspace = 0, vspace = 0, natural_width = 0, natural_height = 0;
    // The least width a line may narrow the object to (a text field of more
    // than four characters); 0: the object keeps its natural width.
    int32_t minimum_width = 0;
    int32_t words[2] = {};
    uint8_t flags = 0; // four flag bits
    int32_t descent = 0;
    Colour background = Colour::none();
    uint32_t vertical_align = 0;
    Ref<InlineObject> object;
};

// The record a flow belongs to (the page formatter's page record), which
// line composition tells of section marks.
class FlowOwner {
public:
    virtual void set_section_value(int32_t value) = 0;

protected:
    virtual ~FlowOwner() = default;
};

// The record type of each plain kind.
template <typename T> struct FlowRecordKind;
template <> struct FlowRecordKind<BlockStyle> {
    static constexpr uint32_t kind = FLOW_BLOCK_STYLE;
};
template <> struct FlowRecordKind<SectionMark> {
    static constexpr uint32_t kind = FLOW_SECTION_MARK;
};
template <> struct FlowRecordKind<BreakMark> {
    static constexpr uint32_t kind = FLOW_BREAK_MARK;
};
template <> struct FlowRecordKind<LineBox> {
    static constexpr uint32_t kind = FLOW_LINE;
};
template <> struct FlowRecordKind<TableBox> {
    static constexpr uint32_t kind = FLOW_TABLE;
};
template <> struct FlowRecordKind<RowBox> {
    static constexpr uint32_t kind = FLOW_ROW;
};
template <> struct FlowRecordKind<CellBox> {
    static constexpr uint32_t kind = FLOW_CELL;
};

class ContentFlow;

class FlowCursor {
public:
    FlowCursor() = default;
    // At the start (every count 0) or at the end.
    FlowCursor(const ContentFlow& flow, bool at_start);

    uint32_t index() const { return m_index; }
    // How many items of the kind lie before the cursor.
    uint32_t count(uint32_t kind) const { return m_counts[kind]; }
    bool at_end() const;
    // The kind of the entry at the cursor; FLOW_KIND_COUNT at the end.
    uint32_t kind() const;
    // Nothing at the end.
    void advance();
    void step_back();
    // The entry's offset (low 31 bits), or the flow's end offset at the end.
    uint32_t offset() const;

    TextRun* text_run() const;
    TextStyle* text_style() const;
    InlineObjectItem* object_item() const;
    // The plain record of kinds 0-6 at the cursor.
    template <typename T> T* item() const;

    bool operator==(const FlowCursor& other) const { return m_index == other.m_index; }
    auto operator<=>(const FlowCursor& other) const { return m_index <=> other.m_index; }

private:
    friend class ContentFlow;
    const ContentFlow* m_flow = nullptr;
    uint32_t m_index = 0;
    uint32_t m_counts[FLOW_KIND_COUNT] = {};
};

class ContentFlow {
public:
    ContentFlow();
    ~ContentFlow() = default;
    ContentFlow(const ContentFlow&) = delete;
    ContentFlow& operator=(const ContentFlow&) = delete;

    // ---- whole flow ----
    void clear();
    // Deep copy (counted references shared), end offset and owner; false
    // when memory runs out (this flow is then empty).
    [[nodiscard]] bool copy_from(const ContentFlow& other);
    // Moves everything here; other is left empty (end offset and owner copied).
    void take_from(ContentFlow& other);
    // Frees the pages above each array's count.
    void shrink();
    // Room for the items between two cursors of another flow.
    [[nodiscard]] bool reserve_range(const FlowCursor& first, const FlowCursor& last);

    bool is_empty() const { return m_entries.is_empty(); }
    uint32_t entry_count() const { return m_entries.count(); }
    uint32_t item_count(uint32_t kind) const;
    const FlowEntry& entry(uint32_t i) const { return m_entries[i]; }
    uint32_t end_offset() const { return m_end_offset; }
    void set_end_offset(uint32_t offset) { m_end_offset = offset; }
    FlowOwner* owner() const { return m_owner; }
    void set_owner(FlowOwner* owner) { m_owner = owner; }

    FlowCursor cursor_at_start() const { return FlowCursor(*this, true); }
    FlowCursor cursor_at_end() const { return FlowCursor(*this, false); }
    // The first entry's offset, or the end offset when there is none; true
    // when that is not 0.
    bool first_offset(uint32_t& out) const;
    void offset_span(uint32_t& first, uint32_t& end) const;

    // ---- adding at the end ----
    [[nodiscard]] bool append_item(uint32_t kind, const void* record, uint32_t offset);
    template <typename T> [[nodiscard]] bool append_record(const T& record, uint32_t offset)
    {
        return append_item(FlowRecordKind<T>::kind, &record, offset);
    }
    [[nodiscard]] bool append_text(const TextRun& run, uint32_t offset);
    [[nodiscard]] bool append_style(const TextStyle& style, uint32_t offset);
    [[nodiscard]] bool append_object(const InlineObjectItem& item, uint32_t offset);

    // ---- inserting before the cursor's item ----
    [[nodiscard]] bool insert_item(
        const FlowCursor& at, uint32_t kind, const void* record, uint32_t offset);
    template <typename T>
    [[nodiscard]] bool insert_record(const FlowCursor& at, const T& record, uint32_t offset)
    {
        return insert_item(at, FlowRecordKind<T>::kind, &record, offset);
    }
    [[nodiscard]] bool insert_text(const FlowCursor& at, const TextRun& run, uint32_t offset);
    [[nodiscard]] bool insert_style(const FlowCursor& at, const TextStyle& style, uint32_t offset);
    [[nodiscard]] bool insert_object(
        const FlowCursor& at, const InlineObjectItem& item, uint32_t offset);

    // ---- removing ----
    // The cursor's item and its entry; later items of its kind move down.
    void remove_at(const FlowCursor& at);
    // Every item from first up to (not including) last.
    void remove_range(const FlowCursor& first, const FlowCursor& last);

    // ---- splitting ----
    // The items before the cursor end up in head, those from the cursor on
    // in tail; either may be this flow (not both the same other flow).
    // Head's end offset becomes the offset of tail's first item, or the
    // flow's end offset when the cursor stood at the end. False when memory
    // runs out or head and tail are one other flow.
    [[nodiscard]] bool split(ContentFlow& head, ContentFlow& tail, const FlowCursor& at);

private:
    friend class FlowCursor;

    // Appends the items between two cursors of another flow.
    bool append_range(const ContentFlow& from, const FlowCursor& first, const FlowCursor& last);
    bool insert_entry(uint32_t index, uint32_t kind, uint32_t offset);
    // Kinds 7-9: the entry and the item, or neither.
    template <typename T>
    bool append_typed(ChunkArray<T>& items, uint32_t kind, const T& item, uint32_t offset);
    template <typename T>
    bool insert_typed(
        ChunkArray<T>& items, const FlowCursor& at, uint32_t kind, const T& item, uint32_t offset);

    ChunkArray<TextRun> m_runs;
    ChunkArray<TextStyle> m_styles;
    ChunkArray<InlineObjectItem> m_objects;
    ChunkArray<FlowEntry> m_entries;
    ChunkArray<> m_records[FLOW_RECORD_KINDS];
    uint32_t m_end_offset = 0;
    FlowOwner* m_owner = nullptr;
};

template <typename T> T* FlowCursor::item() const
{
    static_assert(std::is_trivially_copyable_v<T>);
    constexpr uint32_t kind = FlowRecordKind<T>::kind;
    return reinterpret_cast<T*>(m_flow->m_records[kind].at(m_counts[kind]));
}

} // namespace quil
