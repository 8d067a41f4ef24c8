// The content flow: entries and per-kind arrays kept in step through every
// append, insertion, removal, copy and split, and the cursor over them.
#include "layout/content_flow.h"

#include "widgets/drawing_context.h"

namespace quil {

namespace {

// These records are kept in arrays that know just an element size, so no constructor, destructor
// or reference count can run for them. A type that gains a counted member has to move to a typed
// array.
static_assert(std::is_trivially_copyable_v<BlockStyle>);
static_assert(std::is_trivially_copyable_v<LineBox>);
static_assert(std::is_trivially_copyable_v<TableBox>);
static_assert(std::is_trivially_copyable_v<RowBox>);
static_assert(std::is_trivially_copyable_v<CellBox>);

// Pages of the typed arrays as shifts: text runs, styles and objects 16,
// entries 32.
constexpr uint8_t ITEM_SHIFT = 4;
constexpr uint8_t ENTRY_SHIFT = 5;
constexpr uint32_t ENTRY_TABLE_SLOTS = 8;

// Vacated elements of a typed array keep what they held until written
// again: their texts and counted references go back now.
template <typename T> void release_from(ChunkArray<T>& array, uint32_t from, uint32_t to)
{
    // These slots lie past the array's current count, so their storage must still be there: this
    // has to run before the array is shrunk.
    for (uint32_t k = from; k < to; ++k)
        *array.at(k) = T();
}

// With 10 items, erasing 3 at index 2 moves items 5 to 9 down to 2 to 6; slots 7 to 9 are then
// reset.
template <typename T> void erase_items(ChunkArray<T>& array, uint32_t i, uint32_t n)
{
    if (!n)
        return;
    uint32_t old = array.count();
    array.erase(i, n);
    release_from(array, array.count(), old);
}

template <typename T> void truncate_items(ChunkArray<T>& array, uint32_t count)
{
    uint32_t old = array.count();
    if (count >= old)
        return;
    array.drop_back(old - count);
    release_from(array, count, old);
}

template <typename T>
bool append_items(ChunkArray<T>& to, const ChunkArray<T>& from, uint32_t first, uint32_t last)
{
    // Room for the whole range is reserved first, which is why the results of the appends below go
    // unchecked.
    if (!to.reserve_more(last - first))
        return false;
    for (uint32_t k = first; k < last; ++k)
        to.append(from[k]);
    return true;
}

} // namespace

// Measures with whatever font the context has selected, so the caller selects the run's font
// first. On failure the old width and height stay.
bool TextRun::measure(DrawingContext& context)
{
    Size size;
    if (!context.measure_text(text.chars(), int32_t(text.length()), size))
        return false;
    width = size.width;
    height = size.height;
    return true;
}

// ---- the cursor ----

FlowCursor::FlowCursor(const ContentFlow& flow, bool at_start)
    : m_flow(&flow)
{
    if (at_start)
        return;
    // The cursor's rule: m_counts[k] is the number of items of kind k before m_index, and so the
    // index of the next such item in its own array. At the end these are the full item counts, so
    // an insertion there works as an append.
    m_index = flow.entry_count();
    for (uint32_t k = 0; k < FLOW_KIND_COUNT; ++k)
        m_counts[k] = flow.item_count(k);
}

bool FlowCursor::at_end() const
{
    return !m_flow || m_index >= m_flow->entry_count();
}

uint32_t FlowCursor::kind() const
{
    // The end value matches no kind and is no valid index into m_counts, so callers test for the
    // end before counting with it.
    return at_end() ? FLOW_KIND_COUNT : m_flow->m_entries[m_index].kind;
}

void FlowCursor::advance()
{
    if (at_end())
        return;
    // The count goes up before the index moves, because kind() reads the entry under the cursor.
    // Over text, style, text, two steps give one text and one style, and text_run() then finds the
    // second run.
    ++m_counts[kind()];
    ++m_index;
}

void FlowCursor::step_back()
{
    if (m_index == 0)
        return;
    // The reverse order of advance: the index moves back first, so that kind() names the entry
    // being stepped over.
    --m_index;
    --m_counts[kind()];
}

uint32_t FlowCursor::offset() const
{
    if (at_end())
        return m_flow ? m_flow->end_offset() : 0;
    // The stored word is masked because just part of it is the offset.
    return m_flow->m_entries[m_index].offset & FLOW_OFFSET_MASK;
}

TextRun* FlowCursor::text_run() const
{
    // Does not check the kind: on an entry of another kind this is the next run further on, so
    // callers test kind() first. The same holds for the styles and objects below.
    return m_flow->m_runs.at(m_counts[FLOW_TEXT]);
}

TextStyle* FlowCursor::text_style() const
{
    return m_flow->m_styles.at(m_counts[FLOW_TEXT_STYLE]);
}

InlineObjectItem* FlowCursor::object_item() const
{
    return m_flow->m_objects.at(m_counts[FLOW_OBJECT]);
}

// ---- the flow ----

ContentFlow::ContentFlow()
    : m_runs(ITEM_SHIFT)
    , m_styles(ITEM_SHIFT)
    , m_objects(ITEM_SHIFT)
    , m_entries(ENTRY_SHIFT)
    , m_records {ChunkArray<>(sizeof(BlockStyle), 3, 0, 0),
          ChunkArray<>(sizeof(SectionMark), 4, 0, 0), ChunkArray<>(sizeof(BreakMark), 4, 0, 0),
          ChunkArray<>(sizeof(LineBox), 3, 0, 0), ChunkArray<>(sizeof(TableBox), 1, 0, 0),
          ChunkArray<>(sizeof(RowBox), 3, 0, 0), ChunkArray<>(sizeof(CellBox), 4, 0, 0)}
{
    m_entries.reserve_pages(ENTRY_TABLE_SLOTS);
}

uint32_t ContentFlow::item_count(uint32_t kind) const
{
    switch (kind) {
    case FLOW_TEXT:
        return m_runs.count();
    case FLOW_TEXT_STYLE:
        return m_styles.count();
    case FLOW_OBJECT:
        return m_objects.count();
    default:
        // A record kind is also its index in m_records, so the constructor's list of record sizes
        // must follow the order of the kinds.
        return kind < FLOW_RECORD_KINDS ? m_records[kind].count() : 0;
    }
}

void ContentFlow::clear()
{
    m_runs.clear();
    m_styles.clear();
    m_objects.clear();
    m_entries.clear();
    for (ChunkArray<>& records : m_records)
        records.clear();
    m_end_offset = 0;
    m_owner = nullptr;
}

bool ContentFlow::copy_from(const ContentFlow& other)
{
    if (&other == this)
        return true;
    bool ok = m_runs.copy_from(other.m_runs) && m_styles.copy_from(other.m_styles)
        && m_objects.copy_from(other.m_objects) && m_entries.copy_from(other.m_entries);
    for (uint32_t k = 0; ok && k < FLOW_RECORD_KINDS; ++k)
        ok = m_records[k].copy_from(other.m_records[k]);
    // A partial copy would leave entries without items, so a failure empties this flow instead;
    // its former content is lost either way.
    if (!ok) {
        clear();
        return false;
    }
    m_end_offset = other.m_end_offset;
    m_owner = other.m_owner;
    return true;
}

void ContentFlow::take_from(ContentFlow& other)
{
    // Without this test, taking from itself would end by zeroing the flow's own end offset and
    // owner.
    if (&other == this)
        return;
    m_runs.take_from(other.m_runs);
    m_styles.take_from(other.m_styles);
    m_objects.take_from(other.m_objects);
    m_entries.take_from(other.m_entries);
    for (uint32_t k = 0; k < FLOW_RECORD_KINDS; ++k)
        m_records[k].take_from(other.m_records[k]);
    m_end_offset = other.m_end_offset;
    m_owner = other.m_owner;
    other.m_end_offset = 0;
    other.m_owner = nullptr;
}

void ContentFlow::shrink()
{
    m_runs.shrink();
    m_styles.shrink();
    m_objects.shrink();
    m_entries.shrink();
    for (ChunkArray<>& records : m_records)
        records.shrink();
}

// The difference of the two cursors' counts is the number of items of each kind between them. A
// failure may leave some arrays with spare room, but no item is added.
bool ContentFlow::reserve_range(const FlowCursor& first, const FlowCursor& last)
{
    bool ok = m_entries.reserve_more(last.m_index - first.m_index)
        && m_runs.reserve_more(last.count(FLOW_TEXT) - first.count(FLOW_TEXT))
        && m_styles.reserve_more(last.count(FLOW_TEXT_STYLE) - first.count(FLOW_TEXT_STYLE))
        && m_objects.reserve_more(last.count(FLOW_OBJECT) - first.count(FLOW_OBJECT));
    for (uint32_t k = 0; ok && k < FLOW_RECORD_KINDS; ++k)
        ok = m_records[k].reserve_more(last.count(k) - first.count(k));
    return ok;
}

bool ContentFlow::first_offset(uint32_t& out) const
{
    // An empty flow begins where it ends. Zero counts as no offset, and out is set even when the
    // result is false, which split relies on.
    out = is_empty() ? m_end_offset : m_entries[0].offset & FLOW_OFFSET_MASK;
    return out != 0;
}

void ContentFlow::offset_span(uint32_t& first, uint32_t& end) const
{
    first_offset(first);
    end = m_end_offset;
}

// ---- adding ----

bool ContentFlow::append_item(uint32_t kind, const void* record, uint32_t offset)
{
    // The kind is tested before the entry is added, so texts, styles and objects cannot enter
    // through this untyped path.
    if (kind >= FLOW_RECORD_KINDS || m_entries.append(FlowEntry {offset, kind}) < 0)
        return false;
    if (m_records[kind].append(record) < 0) {
        m_entries.drop_back(1);
        return false;
    }
    return true;
}

template <typename T>
bool ContentFlow::append_typed(ChunkArray<T>& items, uint32_t kind, const T& item, uint32_t offset)
{
    if (m_entries.append(FlowEntry {offset, kind}) < 0)
        return false;
    if (items.append(item) < 0) {
        // Dropping the entry again keeps the entries and the item arrays in step.
        m_entries.drop_back(1);
        return false;
    }
    return true;
}

bool ContentFlow::append_text(const TextRun& run, uint32_t offset)
{
    return append_typed(m_runs, FLOW_TEXT, run, offset);
}

bool ContentFlow::append_style(const TextStyle& style, uint32_t offset)
{
    return append_typed(m_styles, FLOW_TEXT_STYLE, style, offset);
}

bool ContentFlow::append_object(const InlineObjectItem& item, uint32_t offset)
{
    return append_typed(m_objects, FLOW_OBJECT, item, offset);
}

// ---- inserting ----

bool ContentFlow::insert_entry(uint32_t index, uint32_t kind, uint32_t offset)
{
    // Adds the entry alone; the caller must insert the matching item or take the entry out again.
    FlowEntry entry {offset, kind};
    return m_entries.insert(index, &entry, 1);
}

bool ContentFlow::insert_item(
    const FlowCursor& at, uint32_t kind, const void* record, uint32_t offset)
{
    if (kind >= FLOW_RECORD_KINDS || !insert_entry(at.m_index, kind, offset))
        return false;
    // The cursor's count places the record among its own kind. In text, style, text with the
    // cursor at index 2, a new text run goes to position 1, before the second run. The cursor then
    // stands on the new item with its counts still right.
    if (!m_records[kind].insert(at.count(kind), record, 1)) {
        // Entries and items stay in step: the entry goes out again.
        m_entries.erase(at.m_index, 1);
        return false;
    }
    return true;
}

template <typename T>
bool ContentFlow::insert_typed(
    ChunkArray<T>& items, const FlowCursor& at, uint32_t kind, const T& item, uint32_t offset)
{
    if (!insert_entry(at.m_index, kind, offset))
        return false;
    if (!items.insert(at.count(kind), &item, 1)) {
        m_entries.erase(at.m_index, 1);
        return false;
    }
    return true;
}

bool ContentFlow::insert_text(const FlowCursor& at, const TextRun& run, uint32_t offset)
{
    return insert_typed(m_runs, at, FLOW_TEXT, run, offset);
}

bool ContentFlow::insert_style(const FlowCursor& at, const TextStyle& style, uint32_t offset)
{
    return insert_typed(m_styles, at, FLOW_TEXT_STYLE, style, offset);
}

bool ContentFlow::insert_object(const FlowCursor& at, const InlineObjectItem& item, uint32_t offset)
{
    return insert_typed(m_objects, at, FLOW_OBJECT, item, offset);
}

// ---- removing ----

void ContentFlow::remove_at(const FlowCursor& at)
{
    if (at.at_end())
        return;
    // The cursor at stays usable after the removal: it then stands on the item that followed.
    FlowCursor next = at;
    next.advance();
    remove_range(at, next);
}

// Both cursors must belong to this flow as it is now. If first counts 2 texts and last 5, runs 2
// to 4 go. Afterwards first is still right, but last is stale.
void ContentFlow::remove_range(const FlowCursor& first, const FlowCursor& last)
{
    if (last.m_index <= first.m_index)
        return;
    m_entries.erase(first.m_index, last.m_index - first.m_index);
    erase_items(m_runs, first.count(FLOW_TEXT), last.count(FLOW_TEXT) - first.count(FLOW_TEXT));
    erase_items(m_styles, first.count(FLOW_TEXT_STYLE),
        last.count(FLOW_TEXT_STYLE) - first.count(FLOW_TEXT_STYLE));
    erase_items(
        m_objects, first.count(FLOW_OBJECT), last.count(FLOW_OBJECT) - first.count(FLOW_OBJECT));
    // Plain records hold no references, so their vacated slots need no reset.
    for (uint32_t k = 0; k < FLOW_RECORD_KINDS; ++k) {
        uint32_t n = last.count(k) - first.count(k);
        if (n)
            m_records[k].erase(first.count(k), n);
    }
}

// ---- splitting ----

bool ContentFlow::append_range(
    const ContentFlow& from, const FlowCursor& first, const FlowCursor& last)
{
    // Both cursors belong to from, not to this flow. With all room reserved up front, the copies
    // below need no check of their own. The end offset and owner are left to the caller.
    if (!reserve_range(first, last))
        return false;
    for (uint32_t i = first.m_index; i < last.m_index; ++i)
        m_entries.append(from.m_entries[i]);
    bool ok = append_items(m_runs, from.m_runs, first.count(FLOW_TEXT), last.count(FLOW_TEXT))
        && append_items(
            m_styles, from.m_styles, first.count(FLOW_TEXT_STYLE), last.count(FLOW_TEXT_STYLE))
        && append_items(
            m_objects, from.m_objects, first.count(FLOW_OBJECT), last.count(FLOW_OBJECT));
    for (uint32_t k = 0; ok && k < FLOW_RECORD_KINDS; ++k) {
        uint32_t n = last.count(k) - first.count(k);
        m_records[k].copy_range_from(m_records[k].count(), n, from.m_records[k], first.count(k));
    }
    return ok;
}

// Items before the cursor go to head, the rest to tail; either may be this flow. The copies that
// can fail are made before anything is removed here, so a failure leaves this flow's items whole.
bool ContentFlow::split(ContentFlow& head, ContentFlow& tail, const FlowCursor& at)
{
    if (&head == &tail && &head != this)
        return false;
    // Saved now, because clear and take_from reset both members.
    uint32_t end = m_end_offset;
    FlowOwner* owner = m_owner;
    if (is_empty()) {
        head.clear();
        tail.clear();
        return true;
    }
    if (at.m_index == 0) {
        // Everything goes to tail; head is left empty.
        if (&tail != this)
            tail.take_from(*this);
        if (&head != &tail)
            head.clear();
        // Set after the clear, which zeroes the end offset: the empty head ends where tail begins.
        uint32_t first;
        tail.first_offset(first);
        head.m_end_offset = first;
        return true;
    }
    if (at.at_end()) {
        if (&head != this)
            head.take_from(*this);
        if (&tail != &head)
            tail.clear();
        head.m_end_offset = end;
        return true;
    }
    // Taken before any change, while their counts still match the arrays.
    FlowCursor start = cursor_at_start(), stop = cursor_at_end();
    if (&head != this && &tail != this) {
        // The tail is copied out and the rest, most often the larger part,
        // moves to head whole.
        tail.clear();
        if (!tail.append_range(*this, at, stop)) {
            tail.clear();
            return false;
        }
        tail.m_end_offset = end;
        tail.m_owner = owner;
        // Runs before the move, so that head receives just the items before the cut.
        remove_range(at, stop);
        head.take_from(*this);
        uint32_t first;
        tail.first_offset(first);
        head.m_end_offset = first;
        return true;
    }
    // Here one of the two results is this flow. A separate head is copied out first, while the
    // front items are still in place.
    if (&head != this) {
        head.clear();
        if (!head.append_range(*this, start, at)) {
            head.clear();
            return false;
        }
        head.m_owner = owner;
    }
    if (&tail == this) {
        // The tail stays here: its front is cut off, its end offset and owner remain, and the
        // unused room is given back.
        remove_range(start, at);
        shrink();
    } else {
        tail.clear();
        if (!tail.append_range(*this, at, stop)) {
            tail.clear();
            return false;
        }
        tail.m_end_offset = end;
        tail.m_owner = owner;
        remove_range(at, stop);
    }
    // With entries at 100, 140 and 180 and the end at 220, a cut at the second entry gives a head
    // from 100 to 140 and a tail from 140 to 220.
    uint32_t first;
    tail.first_offset(first);
    head.m_end_offset = first;
    return true;
}

} // namespace quil
