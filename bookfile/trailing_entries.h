// The contents of the flagged trailing entries of text records, as the
// reader takes them apart: the span entry (index entries whose ranges reach
// into the record) and the boundary entry (element boundaries, in units of
// 8 bytes). Bounded by the bytes given; damaged content stops the list.
#pragma once

#include <cstdint>
#include <vector>

namespace quil {

struct SpanItem {
    bool has_index = false; // no absolute item came before a difference item
    uint32_t index_number = 0; // as stored: relative to the first non-text record
    int64_t entry = 0; // the first entry the item stands for
    uint32_t count = 1; // consecutive entries from entry on
    int64_t offset = -1; // from the record's start; -1 when the item has none
};

// The items of a span entry's content (its size field excluded); false
// when the content ends inside an item (the items before it are kept).
bool read_span_items(const uint8_t* content, uint32_t size, std::vector<SpanItem>& items);

// The positions of a boundary entry's content, counted from the record's
// start; false when the content ends inside a number or runs past 32 bits.
bool read_boundary_positions(
    const uint8_t* content, uint32_t size, uint32_t record_start, std::vector<uint32_t>& positions);

} // namespace quil
