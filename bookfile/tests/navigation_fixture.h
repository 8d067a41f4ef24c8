// Test-side writers of a book's navigation data: section tables, the
// navigation tree with its string record, and the index-entry and marker
// lists of text records' trailing entries. Used with BookBuilder.
#pragma once

#include "bookfile/tests/book_fixture.h"
#include "core/containers/sorted_index.h"

#include <string>
#include <vector>

namespace quil::test {

inline void put32(Bytes& b, uint32_t v)
{
    uint8_t w[4];
    write_u32_be(w, v);
    b.insert(b.end(), w, w + 4);
}

inline void put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

inline void put_varint(Bytes& b, uint32_t v)
{
    uint8_t w[8];
    uint32_t n = write_varint_be(w, v, sizeof w);
    b.insert(b.end(), w, w + n);
}

// FDST records holding (start, end) pairs, per_record pairs in each.
inline std::vector<Bytes> fdst_records(
    const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t per_record)
{
    std::vector<Bytes> out;
    for (size_t i = 0; i < ranges.size(); i += per_record) {
        Bytes r;
        r.insert(r.end(), {'F', 'D', 'S', 'T'});
        put32(r, 12);
        put32(r, per_record);
        for (size_t k = i; k < ranges.size() && k < i + per_record; ++k) {
            put32(r, ranges[k].first);
            put32(r, ranges[k].second);
        }
        out.push_back(r);
    }
    return out;
}

// One item of an index trailing entry: with a record, an absolute entry
// number; without, a step from the previous item's entry.
struct EntryItem {
    int32_t record = -1; // stored record number (the base is added on reading)
    int64_t entry = 0; // entry number, or the step when record is -1
    uint32_t count = 1;
    int64_t offset = -1; // position within the text record, -1 none
};

inline Bytes entry_items(const std::vector<EntryItem>& items)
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

// Marker list: offsets from the record start, each a multiple of 8.
inline Bytes marker_list(const std::vector<uint32_t>& offsets)
{
    Bytes out;
    uint32_t at = 0;
    for (uint32_t o : offsets) {
        put_varint(out, (o - at) / 8);
        at = o;
    }
    return out;
}

// A text record of an uncompressed 1252 book with its own trailing entries,
// given from the highest flagged bit down (the entry of bit 1 last).
inline Bytes text_record_with(const std::string& text, uint32_t k, uint32_t record_size,
    const std::vector<Bytes>& entries_high_to_low)
{
    size_t start = size_t(k) * record_size;
    size_t end = std::min(text.size(), start + record_size);
    Bytes rec(text.begin() + start, text.begin() + end);
    for (const Bytes& payload : entries_high_to_low) {
        Bytes e = trailing_entry(payload);
        rec.insert(rec.end(), e.begin(), e.end());
    }
    return rec;
}

struct TreeNodeSpec {
    uint16_t word = 0;
    uint16_t value = 0;
    uint32_t position = 0;
    uint32_t text = 0xFFFFFFFF;
    uint16_t children = 0;
    uint16_t children_end = 0;
};

inline void put_node(Bytes& b, const TreeNodeSpec& n)
{
    put16(b, n.word);
    put16(b, n.value);
    put32(b, n.position);
    put32(b, n.text);
    put16(b, n.children);
    put16(b, n.children_end);
}

} // namespace quil::test
