// Test-side writers of a book's navigation data.
#include "testsupport/navigation_fixture.h"

#include "core/base/byte_order.h"
#include "core/containers/sorted_index.h"

#include <algorithm>

namespace quil::test {

// Turns plain values into the byte layouts of a book's navigation data. The big-endian and varint
// writers append to a buffer, and the record, list and node writers are built on them. Ranges,
// offsets and entry numbers are written as given, without checks, so the caller must keep to the
// stated order and limits.
void put_be32(Bytes& b, uint32_t v)
{
    uint8_t w[4];
    write_u32_be(w, v);
    b.insert(b.end(), w, w + 4);
}

void put_be16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

void put_varint(Bytes& b, uint32_t v)
{
    uint8_t w[8];
    uint32_t n = write_varint_be(w, v, sizeof w);
    b.insert(b.end(), w, w + n);
}

std::vector<Bytes> fdst_records(
    const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t per_record)
{
    std::vector<Bytes> out;
    for (size_t i = 0; i < ranges.size(); i += per_record) {
        Bytes r;
        r.insert(r.end(), {'F', 'D', 'S', 'T'});
        put_be32(r, 12);
        // The header states per_record even when the last record holds fewer: 5 ranges at 2 per
        // record give three records, the last with one pair. per_record must not be 0, or the loop
        // would not advance.
        put_be32(r, per_record);
        for (size_t k = i; k < ranges.size() && k < i + per_record; ++k) {
            put_be32(r, ranges[k].first);
            put_be32(r, ranges[k].second);
        }
        out.push_back(r);
    }
    return out;
}

// The low bits of the first varint tell which fields follow: 1 an offset, 2 a record, 4 a count
// byte; without a record, 8 marks a backward step. Entry 5 of record 0 with count 2 and offset 16
// starts with 5 << 3 | 7 = 47, and a step of -3 alone is 3 << 4 | 8 = 56.
Bytes entry_items(const std::vector<EntryItem>& items)
{
    Bytes out;
    for (const EntryItem& it : items) {
        uint32_t f = 0;
        if (it.record >= 0)
            f = uint32_t(it.entry) << 3 | 2;
        else
            f = uint32_t(it.entry < 0 ? -it.entry : it.entry) << 4 | (it.entry < 0 ? 8 : 0);
        if (it.count != 1)
            f |= 4;
        if (it.offset >= 0)
            f |= 1;
        put_varint(out, f);
        if (it.record >= 0)
            put_varint(out, uint32_t(it.record));
        if (it.count != 1)
            out.push_back(uint8_t(it.count));
        if (it.offset >= 0)
            put_varint(out, uint32_t(it.offset));
    }
    return out;
}

Bytes marker_list(const std::vector<uint32_t>& offsets)
{
    Bytes out;
    uint32_t at = 0;
    for (uint32_t o : offsets) {
        // Steps are stored in units of 8, so 8, 24, 64 become 1, 2, 5. The offsets must ascend, as
        // the subtraction is unsigned.
        put_varint(out, (o - at) / 8);
        at = o;
    }
    return out;
}

Bytes text_record_with(const std::string& text, uint32_t k, uint32_t record_size,
    const std::vector<Bytes>& entries_high_to_low)
{
    // Record k must start within the text; only its end is clamped.
    size_t start = size_t(k) * record_size;
    size_t end = std::min(text.size(), start + record_size);
    Bytes rec(text.begin() + start, text.begin() + end);
    for (const Bytes& payload : entries_high_to_low) {
        Bytes e = trailing_entry(payload);
        rec.insert(rec.end(), e.begin(), e.end());
    }
    return rec;
}

void put_node(Bytes& b, const TreeNodeSpec& n)
{
    put_be16(b, n.word);
    put_be16(b, n.value);
    put_be32(b, n.position);
    put_be32(b, n.text);
    put_be16(b, n.children);
    put_be16(b, n.children_end);
}

} // namespace quil::test
