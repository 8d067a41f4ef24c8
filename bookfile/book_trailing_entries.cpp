// What the trailing entries of text records place at a position: the
// entries of an index whose ranges cover it, and the markers, moved onto
// the nearest element boundary. Everything read is bounded by its record;
// damaged data makes a look-up fail, never stray.
#include "bookfile/book_file_reader.h"

#include "bookfile/book_index_access.h"
#include "bookfile/book_navigation_state.h"
#include "bookfile/trailing_entries.h"
#include "core/base/byte_order.h"
#include "core/containers/sorted_index.h"
#include "core/text/code_page.h"
#include "core/text/string.h"

#include <new>
#include <vector>

namespace quil {

namespace {

// Entries a single index trailing entry may name for one position.
constexpr size_t MAX_CANDIDATES = 1024;

} // namespace

// Decodes items front to back until the bytes run out; a number or count cut short returns false.
// Items decoded before that stay in the vector, and index_entry_at relies on this by working with
// whatever was read. Optional fields come in a fixed order: index number, count, offset.
bool read_span_items(const uint8_t* p, uint32_t size, std::vector<SpanItem>& items)
{
    const uint8_t* end = p + size;
    SpanItem previous;
    bool any = false;
    while (p < end) {
        uint32_t f = 0;
        uint32_t used = read_varint_be(p, f, uint32_t(end - p));
        if (!used)
            return false;
        p += used;
        SpanItem item;
        // An item that names its own index holds an absolute entry number in every bit above the
        // low three, so 0x08 is no sign here. For example, f = 0x2A has 0x02 set and gives entry
        // 5.
        if (f & 0x02) {
            uint32_t r = 0;
            used = read_varint_be(p, r, uint32_t(end - p));
            if (!used)
                return false;
            p += used;
            item.has_index = true;
            item.index_number = r;
            item.entry = f >> 3;
        } else {
            // A difference counts from the entry written last: a run's last.
            int64_t step = f >> 4;
            // With a previous item at entry 10 and count 3, the last entry is 12, so f = 0x10
            // gives 13 and f = 0x18 gives 11. The first item counts from 0. The result can be
            // negative; index_entry_at drops such entries.
            int64_t last = any ? previous.entry + previous.count - 1 : 0;
            // The index carries over from item to item. Until one has named an index, items have
            // none and index_entry_at skips them.
            item.has_index = any && previous.has_index;
            item.index_number = previous.index_number;
            item.entry = (f & 0x08) ? last - step : last + step;
        }
        if (f & 0x04) {
            if (p >= end)
                return false;
            // The count is one plain byte, not a varint, so it is at most 255; zero makes the item
            // name no entry.
            item.count = *p++;
        }
        if (f & 0x01) {
            uint32_t offset = 0;
            used = read_varint_be(p, offset, uint32_t(end - p));
            if (!used)
                return false;
            p += used;
            item.offset = offset;
        }
        try {
            items.push_back(item);
        } catch (const std::bad_alloc&) {
            return false;
        }
        previous = item;
        any = true;
    }
    return true;
}

// Turns a chain of distances, each in steps of 8, into absolute positions. From record start 4096,
// the distances 2 and 3 give 4112 and 4136. As with the span items, positions read before a
// failure stay in the vector.
bool read_boundary_positions(
    const uint8_t* p, uint32_t size, uint32_t record_start, std::vector<uint32_t>& positions)
{
    const uint8_t* end = p + size;
    // Kept in 64 bits so that a large distance times 8 can't wrap before the range check below
    // sees it.
    uint64_t at = record_start;
    while (p < end) {
        uint32_t distance = 0;
        uint32_t used = read_varint_be(p, distance, uint32_t(end - p));
        if (!used)
            return false;
        p += used;
        at += uint64_t(distance) * 8;
        if (at >= 0xFFFFFFFFu)
            return false;
        try {
            positions.push_back(uint32_t(at));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

// ---- index entries at a position -----------------------------------------------------

const uint8_t* BookFileReader::trailing_entry(uint16_t record, uint32_t bit, uint32_t* length)
{
    *length = 0;
    BookNavigation* n = navigation();
    // Bit 0 is refused because the walk below starts at bit 1, and bits from 32 up would make the
    // shift undefined.
    if (!n || !m_db || bit == 0 || bit >= 32 || !(m_trailing_flags & (1u << bit)))
        return nullptr;
    if (record == 0 || record > m_text_records)
        return nullptr;
    PdbRecord* view = m_db->get_record(record, false);
    if (!view)
        return nullptr;
    const uint8_t* data = view->data();
    uint32_t end = view->size();
    const uint8_t* result = nullptr;
    // Entries are stacked at the record's end with the lowest flag bit last, so those of lower
    // bits must be peeled off first. With flags 0x06, reaching bit 2 means measuring bit 1's entry
    // and moving end down past it.
    for (uint32_t b = 1; b < 32; ++b) {
        if (!(m_trailing_flags & (1u << b)))
            continue;
        // The entry's size integer, read backwards from its last byte.
        uint32_t size = 0;
        uint32_t used = 0;
        // Seven bits per byte, lowest group last, up to four bytes or until one has 0x80 set. A
        // record ending in 0x81 0x05 gives 5 + (1 << 7) = 133 with used = 2.
        for (uint32_t shift = 0; used < 4 && used < end; shift += 7) {
            uint8_t byte = data[end - 1 - used];
            size |= uint32_t(byte & 0x7F) << shift;
            ++used;
            if (byte & 0x80)
                break;
        }
        // The size counts its own bytes, so one smaller than used is damage, as is one larger than
        // what is left. Breaking out rather than returning still releases the record.
        if (size == 0 || size > end || size < used)
            break;
        if (b == bit) {
            try {
                // The bytes are copied because the record is released before returning. The copy
                // lives in one buffer shared by all calls, so a returned pointer holds only until
                // the next successful look-up.
                n->entry.assign(data + end - size, data + end - used);
                result = n->entry.data();
                *length = size - used;
                // An empty vector may give a null pointer, which callers would take for a missing
                // entry; an entry that is present but empty must come back non-null.
                if (!result)
                    result = reinterpret_cast<const uint8_t*>("");
            } catch (const std::bad_alloc&) {
                result = nullptr;
            }
            break;
        }
        end -= size;
    }
    m_db->release_record(view, false);
    return result;
}

int32_t BookFileReader::index_entry_at(uint32_t position, uint16_t header_record)
{
    // Works in two steps: the record's first trailing entry proposes candidates, then the index
    // table's own ranges decide. The first candidate in item order whose range covers the position
    // wins; -1 stands for both no match and failure.
    BookIndexAccess* access = book_index_access();
    if (!(m_trailing_flags & 0x02) || !access || header_record == NO_RECORD)
        return -1;
    uint16_t record = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    if (!map_position(position, &record, &start, &length))
        return -1;
    uint32_t size = 0;
    const uint8_t* p = trailing_entry(record, 1, &size);
    if (!p)
        return -1;
    std::vector<SpanItem> items;
    (void)read_span_items(p, size, items);
    int64_t base = record_base(m_first_non_text);
    std::vector<int32_t> candidates;
    for (const SpanItem& item : items) {
        // An item with a negative offset gets -1, which is never past the position, so it can't
        // end the list.
        int64_t item_position = item.offset < 0 ? -1 : int64_t(start) + item.offset;
        // Items come in text order: one that starts past the position ends
        // the list.
        if (item_position > int64_t(position))
            break;
        // Items number their index relative to the first non-text record, so the base is added
        // before comparing with the absolute header record.
        if (!item.has_index || int64_t(item.index_number) + base != header_record)
            continue;
        for (uint32_t k = 0; k < item.count && candidates.size() < MAX_CANDIDATES; ++k) {
            int64_t e = item.entry + k;
            if (e >= 0 && e <= 0x7FFFFFFF)
                candidates.push_back(int32_t(e));
        }
    }
    if (candidates.empty())
        return -1;
    // The table of that header record: a look-up table when one is open on
    // it, else a table of its own for this search.
    BookDatabase* table = nullptr;
    // Tells a table opened here, which must be released, from one borrowed from the navigation
    // state, which must stay open.
    bool own = false;
    if (m_navigation) {
        for (int32_t kind = 0; kind < INDEX_KINDS && !table; ++kind) {
            if (m_navigation->tables[kind] && index_record(kind) == header_record)
                table = m_navigation->tables[kind];
        }
    }
    if (!table) {
        table = open_index_at(header_record);
        own = table != nullptr;
    }
    if (!table)
        return -1;
    int32_t answer = -1;
    for (int32_t e : candidates) {
        uint32_t v[2] = {0, 0};
        bool covers = false;
        // Tag 1 holds the start and tag 2 the length, the end being exclusive: start 100 and span
        // 50 cover 100 to 149. The sum is taken in 64 bits so that it can't wrap.
        if (access->tag_values(table, e, 1, v, 1)) {
            uint32_t span = 0;
            access->tag_values(table, e, 2, &span, 1);
            covers = position >= v[0] && uint64_t(position) < uint64_t(v[0]) + span;
        } else {
            // Without tag 1, each of these tags may hold a start and length pair; one with fewer
            // than two values is passed over.
            for (uint8_t tag = 101; tag <= 108 && !covers; ++tag) {
                if (access->tag_values(table, e, tag, v, 2) >= 2)
                    covers = position >= v[0] && uint64_t(position) < uint64_t(v[0]) + v[1];
            }
        }
        if (covers) {
            answer = e;
            // Leaves the loop instead of returning, so that a table opened here is still released.
            break;
        }
    }
    if (own)
        access->release_table(table);
    return answer;
}

SearchResultSet* BookFileReader::index_entries_at(uint32_t position, int32_t index)
{
    BookIndexAccess* access = book_index_access();
    // The upper bound keeps the cast to 16 bits below lossless and shuts out NO_RECORD itself.
    if (index < 0 || index >= NO_RECORD || !access)
        return nullptr;
    int32_t entry = index_entry_at(position, uint16_t(index));
    if (entry < 0)
        return nullptr;
    BookDatabase* table = open_index_at(index);
    if (!table)
        return nullptr;
    SearchResultSet* set = access->entry_set(table, entry);
    access->release_table(table);
    return set;
}

bool BookFileReader::index_entry_name_at(uint32_t position, SharedWString& name)
{
    uint16_t header = index_record(8);
    if (header == NO_RECORD)
        return false;
    int32_t entry = index_entry_at(position, header);
    BookDatabase* table = lookup_table(8);
    if (entry < 0 || !table)
        return false;
    // The access object needs no null check: index_entry_at gives -1 without one, and a negative
    // entry has already returned.
    return book_index_access()->entry_key_text(table, entry, name);
}

// ---- markers ------------------------------------------------------------------------

namespace {

// Source units around positions, read through raw blocks of one section;
// holds at most one block at a time.
class UnitWindow {
public:
    UnitWindow(BookFileReader& reader, uint32_t section, uint32_t section_start, bool wide)
        : m_reader(reader)
        , m_section(section)
        , m_base(section_start)
        , m_wide(wide)
    {
    }
    ~UnitWindow() { drop(); }

    // -1 when the position has no text.
    int32_t at(int64_t position)
    {
        if (position < m_base)
            return -1;
        uint64_t offset = uint64_t(position) - m_base;
        // The held block is reused while the offset lies in its source range, so the neighbouring
        // reads of snap_to_element seldom fetch a new one.
        if (!m_held || offset < m_block.start
            || offset >= uint64_t(m_block.start) + m_block.source_length) {
            drop();
            if (offset > 0xFFFFFFFFu
                || !m_reader.get_block(uint32_t(offset), &m_block, m_section, true))
                return -1;
            // Set only after a successful fetch, so a failed one leaves nothing for drop to
            // release.
            m_held = true;
        }
        uint32_t i = uint32_t(offset - m_block.start);
        // The source range may reach further than the units delivered, so the index is checked
        // again against length.
        if (i >= m_block.length)
            return -1;
        return m_wide ? read_be16(m_block.data + 2 * i) : m_block.data[i];
    }

private:
    void drop()
    {
        if (m_held)
            m_reader.release_block(m_block.id);
        m_held = false;
    }

    BookFileReader& m_reader;
    uint32_t m_section;
    uint32_t m_base;
    bool m_wide;
    TextBlock m_block;
    bool m_held = false;
};

// A marker moved onto the nearest element boundary.
uint32_t snap_to_element(UnitWindow& units, uint32_t position)
{
    // Markers come in steps of 8 and may fall inside a tag. The search looks up to seven units
    // back for '<' and, from the position itself, up to six ahead for '>'.
    if (units.at(position) == '<')
        return position;
    int64_t before = -1;
    for (int64_t i = 1; i <= 7 && int64_t(position) - i >= 0; ++i) {
        if (units.at(int64_t(position) - i) == '<') {
            before = int64_t(position) - i;
            break;
        }
    }
    int64_t after = -1;
    for (int64_t i = 0; i < 7; ++i) {
        int32_t c = units.at(int64_t(position) + i);
        if (c < 0)
            break;
        if (c == '>') {
            after = int64_t(position) + i;
            break;
        }
    }
    // An end tag or a self-closing one puts the boundary behind it. With "</p>" at 100 to 103,
    // marker 101 moves to 104; with "<p>" at 100 to 102, marker 101 moves back to 100.
    bool closing = (before >= 0 && units.at(before + 1) == '/')
        || (after >= 1 && units.at(after - 1) == '/');
    if (closing && after >= 0)
        return uint32_t(after + 1);
    if (before >= 0)
        return uint32_t(before);
    if (after >= 0)
        return uint32_t(after + 1);
    return position;
}

} // namespace

int32_t BookFileReader::find_marker(uint32_t from, uint32_t to, bool backwards)
{
    // Searches the half-open range record by record, for the lowest marker going forwards or the
    // highest going backwards, and stops at the first record that yields one.
    if (from >= to || !(m_trailing_flags & 0x04) || !m_db)
        return -1;
    // The section that holds the range's start.
    uint32_t section = 0;
    uint32_t s = 0;
    uint32_t e = 0;
    for (uint32_t k = 0;; ++k) {
        if (!section_range(k, &s, &e))
            return -1;
        if (from >= s && from < e) {
            section = k;
            break;
        }
        if (k + 1 >= m_section_count)
            return -1;
    }
    // The window is tied to the section holding the range's start, and its destructor releases the
    // last block on every return below.
    UnitWindow units(*this, section, s, m_text_encoding == CODEPAGE_UTF16);
    uint32_t position = backwards ? to - 1 : from;
    // The count bounds the walk by the number of text records, so it ends even if the position
    // mapping fails to advance.
    for (uint32_t visited = 0; visited <= m_text_records; ++visited) {
        uint16_t record = 0;
        uint32_t start = 0;
        uint32_t length = 0;
        if (!map_position(position, &record, &start, &length) || length == 0)
            return -1;
        uint32_t size = 0;
        const uint8_t* p = trailing_entry(record, 2, &size);
        int64_t best = -1;
        if (p) {
            std::vector<uint32_t> markers; // snapping reads blocks
            (void)read_boundary_positions(p, size, start, markers);
            for (uint32_t at : markers) {
                uint32_t marker = snap_to_element(units, at);
                // The range is tested after snapping, since the move can carry a marker across
                // either end.
                if (marker < from || marker >= to)
                    continue;
                if (best < 0 || (backwards ? marker > best : marker < best))
                    best = marker;
            }
        }
        if (best >= 0)
            return int32_t(best);
        if (backwards) {
            // Stops once this record reaches back to the range's start; the test for 0 also keeps
            // start - 1 from wrapping.
            if (start <= from || start == 0)
                return -1;
            position = start - 1;
        } else {
            uint64_t next = uint64_t(start) + length;
            if (next >= to || next > 0xFFFFFFFFu)
                return -1;
            position = uint32_t(next);
        }
    }
    return -1;
}

} // namespace quil
