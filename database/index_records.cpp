// INDX header parsing, tag-value numbers and the entry value cursor.
#include "database/index_records.h"

#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "database/book_database.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quil {

namespace {

// The fixed fields up to offset 52 are read from every INDX record.
constexpr uint32_t FIXED_FIELDS = 52;

// Does no bounds check of its own: the caller must know that offset + 4 lies within the record.
uint32_t field(const uint8_t* data, uint32_t offset)
{
    return read_be32(data + offset);
}

// Takes 64-bit operands so that the sum cannot wrap: offset 0xFFFFFFFF plus length 4 would come
// out as 3 in 32 bits and pass.
bool fits(uint64_t offset, uint64_t length, uint32_t size)
{
    return offset + length <= size;
}

} // namespace

// Bytes 02 81 give (2 << 7) | 1 = 257 with 2 bytes used. Without a byte that has bit 7 set, the
// number ends at end or after 8 bytes, and only the low 32 bits are kept.
uint32_t read_index_number(const uint8_t* p, const uint8_t* end, uint32_t& value)
{
    uint64_t v = 0;
    uint32_t n = 0;
    while (p + n < end && n < 8) {
        uint8_t b = p[n++];
        v = (v << 7) | (b & 0x7F);
        if (b & 0x80)
            break;
    }
    value = uint32_t(v);
    return n;
}

// The result points into the record and lives no longer than it. On failure the length is 0 and
// the result null, whereas an empty key gives length 0 with a valid pointer.
const uint8_t* IndexRecordView::entry_key(uint32_t i, uint32_t& length) const
{
    length = 0;
    if (!data || i >= entry_count)
        return nullptr;
    // read_index_header has checked that the offset table holds entry_count entries, so this read
    // is covered. The offset it yields comes from the record and is checked before use.
    uint32_t offset = read_be16(entry_offsets + 2 * i);
    uint32_t lf = length_field();
    if (!fits(offset, lf, size))
        return nullptr;
    uint32_t n = lf == 2 ? read_be16(data + offset) : data[offset];
    if (!fits(uint64_t(offset) + lf, n, size))
        return nullptr;
    length = n;
    return data + offset + lf;
}

// Parses into a local view and copies it out only at the end, so a refused record leaves the
// caller's view cleared. The view's table pointers lead into data, which must outlive it.
bool read_index_header(IndexRecordView& view, const uint8_t* data, uint32_t size)
{
    view.clear();
    if (!data || size <= 8 || std::memcmp(data, "INDX", 4) != 0)
        return true;
    // A record too short for the fixed fields is refused, not read past.
    if (size < FIXED_FIELDS)
        return true;
    uint32_t header_length = field(data, 4);
    if (header_length > size)
        return true;
    IndexRecordView v;
    v.header_length = header_length;
    v.record_kind = field(data, 12);
    v.entry_count = field(data, 24);
    v.total_entries = field(data, 36);
    v.index_type = field(data, 8);
    uint32_t idxt = field(data, 20);
    // The bounds test must come first: it covers the four tag bytes as well as the offsets, even
    // with no entries, so the comparison cannot read past the record.
    if (!fits(uint64_t(idxt) + 4, uint64_t(2) * v.entry_count, size)
        || std::memcmp(data + idxt, "IDXT", 4) != 0)
        return true;
    v.entry_offsets = data + idxt + 4;
    // header_length was checked against size, so a header of at least 56 bytes really has the
    // field at 52. Shorter headers lack these later fields and get 0.
    v.string_records = header_length >= 56 ? field(data, 52) : 0;
    v.following_tables = header_length >= 60 ? field(data, 56) : 0;
    uint32_t lig = field(data, 44), lig_count = field(data, 48);
    // A damaged ligature table is dropped and the record stays usable, unlike a damaged offset
    // table, which refuses the record.
    if (lig && lig_count && fits(uint64_t(lig) + 4, uint64_t(4) * lig_count, size)
        && std::memcmp(data + lig, "LIGT", 4) == 0) {
        v.ligatures = data + lig + 4;
        v.ligature_count = lig_count;
    }
    uint32_t cp = field(data, 28);
    v.code_page = cp == 0xFFFFFFFF ? 1252 : int32_t(cp);
    uint32_t ordt = field(data, 40);
    // 260 bytes are the four tag bytes and one weight for each of the 256 byte values, so any key
    // byte can index the table.
    if (ordt && fits(ordt, 260, size) && std::memcmp(data + ordt, "ORDT", 4) == 0)
        v.collation_table = data + ordt + 4;
    v.ordt_keys = v.code_page == CODEPAGE_UTF16;
    if (header_length >= 180) {
        v.ordt_one_byte = field(data, 164) != 0;
        v.ordt_count = field(data, 168);
        uint32_t weights = field(data, 172), points = field(data, 176);
        // Weights take one or two bytes each depending on the flag, while code points take two.
        // With 100 one-byte weights that is 100 and 200 bytes, each after 4 bytes that are
        // skipped.
        uint64_t wbytes = uint64_t(v.ordt_count) * (v.ordt_one_byte ? 1 : 2);
        bool ok = weights && points && fits(uint64_t(weights) + 4, wbytes, size)
            && fits(uint64_t(points) + 4, uint64_t(2) * v.ordt_count, size);
        if (ok) {
            v.ordt_weights = data + weights + 4;
            v.ordt_code_points = data + points + 4;
        } else {
            // Clearing the count keeps it in step with the pointers, which are still null here.
            v.ordt_count = 0;
        }
    }
    if (header_length >= 188) {
        uint32_t name = field(data, 180), name_length = field(data, 184);
        if (name_length && fits(name, name_length, size)) {
            // An index with UTF-16 keys has its name read as UTF-8; otherwise the name uses the
            // page of the keys.
            int32_t name_page = v.code_page == CODEPAGE_UTF16 ? CODEPAGE_UTF8 : v.code_page;
            bytes_to_text(data + name, name_length, v.name, name_page, false);
        }
    }
    v.flag = header_length >= 164 && field(data, 160) != 0;
    v.data = data;
    v.size = size;
    view = v;
    return false;
}

// Entry cursor ---------------------------------------------------------------

IndexEntryReader::IndexEntryReader(BookDatabase& table)
    : m_table(&table)
{
    // The descriptors belong to the table, which must outlive the reader. Without them every seek
    // fails.
    m_tags = table.tag_table(m_tag_count, m_control_count);
    m_usable = m_tags != nullptr;
}

// Stops early at the entry data's end, so the result is never past m_end even when fewer than n
// numbers remain.
const uint8_t* IndexEntryReader::skip_numbers(const uint8_t* p, uint32_t n) const
{
    for (uint32_t i = 0; i < n && p < m_end; ++i) {
        uint32_t v;
        p += read_index_number(p, m_end, v);
    }
    return p;
}

bool IndexEntryReader::seek(const IndexPosition& position)
{
    // Cleared first so that after a failed seek the reader holds no entry, and the walking and
    // reading calls refuse instead of using the previous one.
    m_control = nullptr;
    if (!m_usable)
        return true;
    uint32_t available = 0;
    const uint8_t* control = m_table->entry_data(position.record, position.entry, &available);
    if (!control || available < m_control_count)
        return true;
    m_control = control;
    m_end = control + available;
    begin_entry();
    return false;
}

// An entry holds its control bytes, then the explicit byte lengths, then the values. This pass
// counts the explicit lengths to find where the values begin, and rewinds the walk to before the
// first descriptor.
void IndexEntryReader::begin_entry()
{
    const uint8_t* p = m_control + m_control_count;
    uint32_t ci = 0;
    for (uint32_t d = 0; d < m_tag_count && ci < m_control_count; ++d) {
        const TagDescriptor& t = m_tags[d];
        if (t.end) {
            ++ci;
            continue;
        }
        // Only a mask of several bits, all set in the control byte, has an explicit length. With
        // mask 0x03, bits 11 mean a stored length, while 01 and 10 are group counts.
        if ((t.mask & (t.mask - 1)) != 0 && (m_control[ci] & t.mask) == t.mask)
            p = skip_numbers(p, 1);
    }
    m_values_begin = p;
    m_descriptor = -1;
    m_control_index = -1;
    m_read = p;
    m_value_start = p;
    m_value_length = 0;
}

// Values carry no tags of their own, so each one starts where the one before ended. The walk must
// therefore visit every descriptor in order, keeping the control byte and the explicit lengths in
// step.
uint8_t IndexEntryReader::next_tag(uint32_t& byte_length, uint32_t& per_group)
{
    byte_length = 0;
    per_group = 0;
    if (!m_usable || !m_control)
        return TAG_END;
    if (m_descriptor < 0) {
        m_descriptor = 0;
        m_control_index = 0;
        m_explicit = m_control + m_control_count;
        m_value_length = 0;
        m_value_start = m_values_begin;
    } else {
        m_value_start += m_value_length;
        m_value_length = 0;
        if (uint32_t(m_descriptor) + 1 >= m_tag_count)
            return TAG_END;
        ++m_descriptor;
    }
    // An end descriptor closes the set that shares one control byte, so passing it moves on to the
    // next control byte.
    while (m_tags[m_descriptor].end) {
        ++m_control_index;
        if (uint32_t(m_control_index) >= m_control_count
            || uint32_t(m_descriptor) + 1 >= m_tag_count) {
            m_control_index = int32_t(m_control_count);
            return TAG_END;
        }
        ++m_descriptor;
    }
    if (uint32_t(m_control_index) >= m_control_count)
        return TAG_END;
    const TagDescriptor& t = m_tags[m_descriptor];
    uint8_t c = m_control[m_control_index];
    per_group = t.per_group;
    // An absent tag is still returned, with byte_length 0, so that callers can tell it from the
    // end of the walk.
    if ((c & t.mask) == 0) {
        m_read = m_value_start;
        return t.tag;
    }
    uint32_t length;
    // A one-bit mask means exactly one group, whose byte length is found by stepping over its
    // numbers.
    if (t.mask && (t.mask & (t.mask - 1)) == 0) {
        length = uint32_t(skip_numbers(m_value_start, t.per_group) - m_value_start);
    } else if ((c & t.mask) != t.mask) {
        // The masked bits shifted down are the group count: mask 0x0C with 0x08 set gives 8 >> 2 =
        // 2 groups.
        uint32_t groups = uint32_t(c & t.mask) >> __builtin_ctz(t.mask);
        length = uint32_t(skip_numbers(m_value_start, groups * t.per_group) - m_value_start);
    } else {
        uint32_t n = read_index_number(m_explicit, m_end, length);
        m_explicit += n;
        // An explicit length that reaches past the record ends the walk.
        if (n == 0 || length == 0 || length > uint32_t(m_end - m_value_start))
            return TAG_END;
    }
    m_value_length = length;
    byte_length = length;
    m_read = m_value_start;
    return t.tag;
}

// Restarts the walk each time, so tags can be asked for in any order. False only means that the
// descriptor exists; callers must also test byte_length, which is 0 when this entry lacks the tag.
bool IndexEntryReader::find_tag(uint8_t tag, uint32_t& byte_length, uint32_t& per_group)
{
    if (!m_usable || !m_control)
        return true;
    begin_entry();
    for (;;) {
        uint8_t t = next_tag(byte_length, per_group);
        if (t == TAG_END)
            return true;
        if (t == tag)
            return false;
    }
}

// Reads from the tag that next_tag or find_tag stopped at. It fails when nothing is left, but if
// the value runs out part way the remaining outputs are 0 and the call succeeds.
bool IndexEntryReader::read_values(uint32_t* out, uint32_t count, bool advance)
{
    if (!m_usable || !m_control || m_descriptor < 0)
        return true;
    const uint8_t* end = m_value_start + m_value_length;
    if (m_read >= end)
        return true;
    const uint8_t* p = m_read;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v = 0;
        p += read_index_number(p, end, v);
        out[i] = v;
    }
    if (advance)
        m_read = p;
    return false;
}

// Each number ends in a byte with bit 7 set, so counting those bytes counts numbers without
// decoding them. Bytes 02 81 85 83 hold 3 numbers, one group of three; an incomplete group is
// dropped.
uint32_t IndexEntryReader::count_groups(uint32_t byte_length, uint32_t per_group) const
{
    if (!per_group || !m_control || m_descriptor < 0)
        return 0;
    uint32_t n = std::min<uint32_t>(byte_length, uint32_t(m_end - m_value_start));
    uint32_t terminating = 0;
    for (uint32_t i = 0; i < n; ++i)
        terminating += m_value_start[i] >> 7;
    return terminating / per_group;
}

// The tag's numbers must be ascending for the binary search. The run begins at the first number
// not below value, moved by skip: in 10 20 30 40, value 25 with skip -1 starts at 20.
uint32_t IndexEntryReader::find_value_run(
    uint32_t value, uint8_t tag, uint32_t* out, uint32_t max_count, int32_t skip)
{
    uint32_t length = 0, per_group = 0;
    if (find_tag(tag, length, per_group) || length == 0)
        return 0;
    std::vector<uint32_t> numbers;
    const uint8_t* p = m_value_start;
    const uint8_t* end = m_value_start + length;
    while (p < end) {
        uint32_t v;
        p += read_index_number(p, end, v);
        numbers.push_back(v);
    }
    auto it = std::lower_bound(numbers.begin(), numbers.end(), value);
    if (it == numbers.end())
        return 0;
    int64_t at = int64_t(it - numbers.begin()) + skip;
    if (at < 0)
        at = 0;
    uint32_t n = 0;
    for (; n < max_count && size_t(at) + n < numbers.size(); ++n)
        out[n] = numbers[size_t(at) + n];
    return n;
}

// Uses the tag's first number as an entry number of the same table. The position changes only on
// success, and the reader stays on the entry the link came from.
bool IndexEntryReader::follow_link(IndexPosition& position, uint8_t tag)
{
    uint32_t length = 0, per_group = 0, n = 0;
    if (seek(position) || find_tag(tag, length, per_group) || length == 0
        || read_values(&n, 1, false))
        return true;
    if (n >= m_table->header().total_entries)
        return true;
    IndexPosition target = m_table->number_to_position(int32_t(n));
    if (target == POSITION_INVALID)
        return true;
    position = target;
    return false;
}

// Tag 22 is looked up on the entry that tag 25 led to, or on the original if there was none. A
// chain that returns to its start counts as no move, and the reader is left on the final position
// either way.
bool IndexEntryReader::follow_redirect(IndexPosition& position)
{
    IndexPosition at = position;
    bool moved = !follow_link(at, 25);
    IndexPosition second = at;
    if (!follow_link(second, 22)) {
        at = second;
        moved = true;
    }
    if (moved && !(at == position)) {
        position = at;
        seek(position);
        return true;
    }
    seek(position);
    return false;
}

} // namespace quil
