// Test-side writers of a book's navigation data: section tables, the
// navigation tree with its string record, and the index-entry and marker
// lists of text records' trailing entries. Used with BookBuilder.
#pragma once

#include "testsupport/book_fixture.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quil::test {

// Big-endian words and the book's forward varints, appended.
void put_be32(Bytes& b, uint32_t v);
void put_be16(Bytes& b, uint16_t v);
void put_varint(Bytes& b, uint32_t v);

// FDST records holding (start, end) pairs, per_record pairs in each.
std::vector<Bytes> fdst_records(
    const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t per_record);

// One item of an index trailing entry: with a record, an absolute entry
// number; without, a step from the previous item's entry.
struct EntryItem {
    int32_t record = -1; // stored record number (the base is added on reading)
    int64_t entry = 0; // entry number, or the step when record is -1
    uint32_t count = 1;
    int64_t offset = -1; // position within the text record, -1 none
};

Bytes entry_items(const std::vector<EntryItem>& items);

// Marker list: offsets from the record start, each a multiple of 8.
Bytes marker_list(const std::vector<uint32_t>& offsets);

// A text record of an uncompressed 1252 book with its own trailing entries,
// given from the highest flagged bit down (the entry of bit 1 last).
Bytes text_record_with(const std::string& text, uint32_t k, uint32_t record_size,
    const std::vector<Bytes>& entries_high_to_low);

struct TreeNodeSpec {
    uint16_t word = 0;
    uint16_t value = 0;
    uint32_t position = 0;
    uint32_t text = 0xFFFFFFFF;
    uint16_t children = 0;
    uint16_t children_end = 0;
};

// The node's 16 bytes, appended.
void put_node(Bytes& b, const TreeNodeSpec& n);

} // namespace quil::test
