// The navigation tree of version 4 books and later: the cursor over its
// nodes, read in place from the tree records the reader holds, the node
// that covers a position, and node texts from the tree's string record.
// Every offset is checked against its record before it is read.
#include "bookfile/book_navigation_tree.h"

#include "bookfile/book_file_reader.h"
#include "bookfile/book_navigation_state.h"
#include "core/base/byte_order.h"

namespace quil {

namespace {

// Finds the tree node covering a text position and lets a cursor walk on to its siblings and
// children. tree_node_at searches twice by halving, first the start positions of the tree records,
// then the pairs of the record chosen, and sets the cursor on the node the pair refers to. The
// cursor points straight into a record held by the navigation state, so it must not be used once
// that view is replaced or released. tree_text needs the first tree record, which tree_node_at
// loads.
struct TreeView {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t u32(uint32_t at) const { return uint64_t(at) + 4 <= size ? read_be32(data + at) : 0; }
};

} // namespace

// Offsets count from the current node. A read beyond the record, or on an unset cursor, gives 0,
// which looks the same as a stored 0.
uint16_t BookTreeCursor::u16(uint32_t at) const
{
    return m_data && uint64_t(m_at) + at + 2 <= m_size ? read_be16(m_data + m_at + at) : 0;
}

uint32_t BookTreeCursor::u32(uint32_t at) const
{
    return m_data && uint64_t(m_at) + at + 4 <= m_size ? read_be32(m_data + m_at + at) : 0;
}

uint16_t BookTreeCursor::word() const
{
    return u16(0);
}

void BookTreeCursor::values(uint32_t* position, uint32_t* count, bool* flag) const
{
    if (position)
        *position = u32(4);
    if (count)
        *count = u16(2);
    if (flag)
        *flag = word() & TREE_FLAG;
}

uint32_t BookTreeCursor::offset() const
{
    return m_data ? u32(8) : TREE_NO_TEXT;
}

bool BookTreeCursor::text(SharedWString& text) const
{
    text.set_empty();
    if (!m_data || !m_reader)
        return false;
    uint32_t reference = u32(8);
    // A node without text is a success with an empty string; false is kept for an unset cursor or
    // an unreadable text.
    if (reference == TREE_NO_TEXT)
        return true;
    return m_reader->tree_text(reference, text);
}

bool BookTreeCursor::next()
{
    // Zero means the last node of its list. A negative count neither stops the walk nor is counted
    // down, which leaves the record's size as the limit.
    if (!m_data || m_remaining == 0)
        return false;
    uint32_t to = m_at + TREE_NODE_SIZE;
    if (has_children()) {
        // Past the children: the list must end after this node's head.
        uint32_t end = u16(14);
        // The end is an offset within the record, not from the node. Refusing one that lies before
        // the children keeps the cursor moving forward, so damaged data cannot make it circle.
        if (end < to)
            return false;
        to = end;
    }
    // A whole node must fit at the new place before the cursor moves; on failure it stays where it
    // was.
    if (uint64_t(to) + TREE_NODE_SIZE > m_size)
        return false;
    m_at = to;
    if (m_remaining > 0)
        --m_remaining;
    return true;
}

bool BookTreeCursor::enter()
{
    if (!m_data || !has_children())
        return false;
    uint32_t count = u16(12);
    uint32_t to = m_at + TREE_NODE_SIZE;
    if (count == 0 || uint64_t(to) + TREE_NODE_SIZE > m_size)
        return false;
    m_at = to;
    // The cursor now stands on the first child, so 3 children leave 2 steps for next(). The
    // parent's place is not kept; a caller wanting to return needs a copy of the cursor.
    m_remaining = int32_t(count) - 1;
    return true;
}

bool BookFileReader::tree_text(uint32_t reference, SharedWString& text)
{
    BookNavigation* n = navigation();
    if (!n || !m_db)
        return false;
    TreeView first;
    {
        BookNavigation::View& v = n->views[VIEW_TREE_FIRST];
        if (!v.view)
            return false;
        first = {v.view->data(), v.view->size()};
    }
    // The shift splits a reference into record and offset: with shift 16, 0x00020010 means 2
    // records on, at byte 16. A shift of 32 or more is undefined for a 32-bit value and is
    // refused.
    uint32_t shift = first.u32(8);
    if (shift >= 32)
        return false;
    uint64_t record = uint64_t(m_tree[2]) + (reference >> shift);
    uint32_t at = shift ? reference & ((1u << shift) - 1) : 0;
    if (m_tree[2] == 0xFFFFFFFF || record >= m_db->record_count())
        return false;
    BookNavigation::View& v = n->views[VIEW_STRING];
    // The slot holds one string record, so texts from the same record need no new fetch. After a
    // failed fetch the number is -1 and the next call tries again.
    if (v.record != int32_t(record)) {
        if (v.view)
            m_db->release_record(v.view, false);
        v.view = m_db->get_record(uint16_t(record), false);
        v.record = v.view ? int32_t(record) : -1;
    }
    if (!v.view)
        return false;
    const uint8_t* data = v.view->data();
    uint32_t size = v.view->size();
    if (uint64_t(at) + 2 > size)
        return false;
    // A text is a two-byte big-endian length followed by that many bytes, and both parts must lie
    // inside the record.
    uint32_t length = read_be16(data + at);
    if (uint64_t(at) + 2 + length > size)
        return false;
    return convert_text(text, data + at + 2, length);
}

bool BookFileReader::tree_node_at(uint32_t position, BookTreeCursor* cursor, bool* changed,
    uint32_t previous_position, uint32_t* range)
{
    if (m_file_version < 4 || !m_db)
        return false;
    uint32_t first_record = m_tree[0];
    uint32_t records = m_tree[1];
    if (first_record == 0xFFFFFFFF || first_record == 0 || records == 0
        || uint64_t(first_record) + records > m_db->record_count())
        return false;
    BookNavigation* n = navigation();
    if (!n)
        return false;
    // Fetching another record into a slot releases the one before, so a TreeView taken earlier
    // from that slot is no longer valid.
    auto view_of = [&](int slot, uint32_t record) -> TreeView {
        BookNavigation::View& v = n->views[slot];
        if (v.record != int32_t(record)) {
            if (v.view)
                m_db->release_record(v.view, false);
            v.view = m_db->get_record(uint16_t(record), false);
            v.record = v.view ? int32_t(record) : -1;
        }
        return v.view ? TreeView {v.view->data(), v.view->size()} : TreeView {};
    };
    TreeView head = view_of(VIEW_TREE_FIRST, first_record);
    if (!head.data || head.size < 16)
        return false;
    uint32_t starts = head.u32(4);
    uint32_t shift = head.u32(8);
    // This one test covers the whole list of starts, which is why record_start reads without
    // checks of its own.
    if (shift >= 32 || uint64_t(starts) + 4ull * records > head.size)
        return false;
    // The tree record whose start is the last not above the position.
    auto record_start = [&](uint32_t i) { return read_be32(head.data + starts + 4 * i); };
    if (record_start(0) > position)
        return false;
    uint32_t lo = 0;
    uint32_t hi = records;
    // Record lo starts at or before the position, and hi is the end or starts after it. With
    // starts 0, 500 and 900, position 600 moves lo to 1, then hi to 2, and record 1 is chosen.
    while (hi - lo > 1) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (record_start(mid) <= position)
            lo = mid;
        else
            hi = mid;
    }
    TreeView table = lo == 0 ? head : view_of(VIEW_NODE_TABLE, first_record + lo);
    if (!table.data || table.size < 16)
        return false;
    // In the first record the pairs follow directly after the list of starts; the other records
    // store the offset of theirs at byte 4.
    uint64_t pairs_at = lo == 0 ? uint64_t(starts) + 4ull * records : table.u32(4);
    uint32_t pairs = table.u32(12);
    if (pairs == 0 || pairs_at + 8ull * pairs > table.size)
        return false;
    auto pair_start = [&](uint32_t i) { return read_be32(table.data + pairs_at + 8 * i); };
    if (pair_start(0) > position)
        return false;
    uint32_t a = 0;
    uint32_t b = pairs;
    while (b - a > 1) {
        uint32_t mid = a + (b - a) / 2;
        if (pair_start(mid) <= position)
            a = mid;
        else
            b = mid;
    }
    uint32_t node_start = pair_start(a);
    uint32_t node_end = 0;
    // A node reaches to the next pair, or from the last pair to the start of the next record, or
    // at the very end to the end of the text.
    if (a + 1 < pairs)
        node_end = pair_start(a + 1);
    else if (lo + 1 < records)
        node_end = record_start(lo + 1);
    else
        node_end = text_length();
    // A pair is 8 bytes, the start position and then the reference, which is split by the same
    // shift as a text reference.
    uint32_t reference = read_be32(table.data + pairs_at + 8 * a + 4);
    uint64_t node_record = uint64_t(first_record) + (reference >> shift);
    uint32_t node_offset = shift ? reference & ((1u << shift) - 1) : 0;
    if (node_record >= uint64_t(first_record) + records)
        return false;
    // The node's record last: the table's view may be the one replaced.
    TreeView node = node_record == first_record ? head
        : node_record == first_record + lo      ? table
                                                : view_of(VIEW_NODE, uint32_t(node_record));
    if (!node.data || uint64_t(node_offset) + TREE_NODE_SIZE > node.size)
        return false;
    // Results are written after the last check, so a false return leaves the caller's variables
    // alone.
    if (range) {
        range[0] = node_start;
        range[1] = node_end;
    }
    // The range excludes its end: for a node from 500 to 900, a previous position of 899 is no
    // change, but 900 is.
    if (changed)
        *changed = previous_position < node_start || previous_position >= node_end;
    if (cursor)
        cursor->set(this, node.data, node.size, node_offset);
    return true;
}

} // namespace quil
