// A reader of a book's frame records written from their record tables alone
// (the reader program reads only the FDST table): the FDST parts, the FLIS
// trees and the FCIS sections turned back into parts, sections and trees
// that the tests compare with what they gave the packer. Every offset and
// count is checked; a record that does not hold what it claims gives an
// error text instead of a crash. Not product code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quil::test {

struct DecodedFrameNode {
    uint32_t flags = 0; // as written (children bits included)
    uint32_t kind = 0;
    int32_t side = 0;
    std::string name; // bytes; empty for no name
    bool has_children = false;
    int32_t part_index = -1; // leaves, from the FCIS item
    std::vector<DecodedFrameNode> children;
};

struct DecodedSection {
    uint32_t position = 0;
    uint32_t fcis_reference = 0; // packed reference to the item
    uint32_t flis_reference = 0; // packed reference to the tree
    int32_t start_position = -1; // only when the FCIS flag is set
    DecodedFrameNode root;
};

struct DecodedFrames {
    std::string error; // empty when every record read cleanly
    uint32_t fdst_per_record = 0;
    std::vector<std::pair<uint32_t, uint32_t>> parts;
    uint32_t offset_bits = 0;
    bool start_flag = false;
    std::vector<uint32_t> record_starts; // the first FCIS record's table
    std::vector<uint32_t> sections_per_record;
    std::vector<DecodedSection> sections;
};

using RecordBytes = std::vector<uint8_t>;

// parts_count: the part count of record 0 (the last FDST record may hold
// fewer pairs than its header count).
DecodedFrames decode_frame_records(const std::vector<RecordBytes>& fdst, uint32_t parts_count,
    const std::vector<RecordBytes>& flis, const std::vector<RecordBytes>& fcis);

} // namespace quil::test
