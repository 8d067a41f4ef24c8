// Frame records read back from their record tables.
#include "testsupport/frame_records.h"

#include <algorithm>
#include <cstring>

namespace quil::test {

// Named, not unnamed: the fuzz runner compiles this file beside others.
namespace frame_records_detail {

// Decodes FDST, FLIS and FCIS records into part ranges, node trees and sections, checking the
// stored counts and lengths on the way. decode_frame_records reads the part ranges first, then
// follows each FCIS section to its FLIS tree; read_flis_node builds that tree and
// read_item_children walks it again to attach part numbers. The readers share one error string,
// and a failed number read returns 0, which is also a valid value, so code must test the string
// before trusting a number. Sections decoded before an error stay in the result.
struct FrameRecordReader {
    const RecordBytes& bytes;
    std::string& error;

    bool has(uint64_t at, uint64_t n) const { return at + n <= bytes.size(); }
    uint32_t u16(uint64_t at)
    {
        if (!has(at, 2)) {
            error = "read past the record at " + std::to_string(at);
            return 0;
        }
        return uint32_t(bytes[at]) << 8 | bytes[at + 1];
    }
    uint32_t u32(uint64_t at)
    {
        if (!has(at, 4)) {
            error = "read past the record at " + std::to_string(at);
            return 0;
        }
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16
            | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    }
    bool tag(const char* name)
    {
        if (!has(0, 4) || std::memcmp(bytes.data(), name, 4) != 0) {
            error = std::string("record is no ") + name;
            return false;
        }
        return true;
    }
};

// A FLIS node record at offset; its length in bytes, 0 on error.
uint32_t read_flis_node(FrameRecordReader& r, uint32_t at, DecodedFrameNode& node, int depth)
{
    // Each level of nesting takes at least 16 more bytes, so a long record could otherwise recurse
    // until the stack runs out.
    if (depth > 10000) {
        r.error = "FLIS tree too deep";
        return 0;
    }
    node.flags = r.u16(at);
    node.kind = r.u16(at + 2);
    node.side = int32_t(r.u32(at + 4));
    uint32_t name_at = r.u32(at + 8);
    if (!r.error.empty())
        return 0;
    // All bits set means the node has no name. Otherwise the value is an offset from the start of
    // the record to a two-byte length and then the characters.
    if (name_at != 0xFFFFFFFFu) {
        uint32_t length = r.u16(name_at);
        if (!r.error.empty() || !r.has(uint64_t(name_at) + 2, length)) {
            r.error = "FLIS name outside the record";
            return 0;
        }
        node.name.assign(reinterpret_cast<const char*>(r.bytes.data()) + name_at + 2, length);
    }
    node.has_children = node.flags & 1;
    // A leaf ends after its flags, kind, side and name offset: 2 + 2 + 4 + 4 bytes.
    if (!node.has_children)
        return 12;
    uint32_t count = r.u16(at + 12);
    uint32_t words = r.u16(at + 14);
    uint32_t child_at = at + 16;
    for (uint32_t i = 0; i < count && r.error.empty(); ++i) {
        node.children.emplace_back();
        uint32_t length = read_flis_node(r, child_at, node.children.back(), depth + 1);
        if (length == 0)
            return 0;
        child_at += length;
    }
    if (!r.error.empty())
        return 0;
    // The stored length counts four-byte words and leaves out the 16 bytes before the children.
    // Two leaves take 24 bytes, so words must be 6, and the node returns 40.
    if (child_at - (at + 16) != 4 * words) {
        r.error = "FLIS child length differs from its records";
        return 0;
    }
    return child_at - at;
}

// The FCIS children entries of node at offset; the end offset, 0 on error.
uint32_t read_item_children(FrameRecordReader& r, uint32_t at, DecodedFrameNode& node, int depth)
{
    if (depth > 10000) {
        r.error = "FCIS item too deep";
        return 0;
    }
    uint32_t count = r.u16(at);
    uint32_t words = r.u16(at + 2);
    if (!r.error.empty())
        return 0;
    // Entries carry no node identity and are matched to the tree by order alone, so a differing
    // count would give parts to the wrong nodes.
    if (count != node.children.size()) {
        r.error = "FCIS child count differs from the FLIS tree";
        return 0;
    }
    uint32_t p = at + 4;
    for (DecodedFrameNode& child : node.children) {
        if (child.has_children) {
            // A child with children has its own count and length here and returns where its
            // entries end; a leaf takes one four-byte part number. Two leaves give a words value
            // of 2 and an end at at + 12.
            p = read_item_children(r, p, child, depth + 1);
            if (p == 0)
                return 0;
        } else {
            child.part_index = int32_t(r.u32(p));
            p += 4;
        }
    }
    if (!r.error.empty())
        return 0;
    if (p - (at + 4) != 4 * words) {
        r.error = "FCIS child length differs from its entries";
        return 0;
    }
    return p;
}

} // namespace frame_records_detail

using namespace frame_records_detail;

DecodedFrames decode_frame_records(const std::vector<RecordBytes>& fdst, uint32_t parts_count,
    const std::vector<RecordBytes>& flis, const std::vector<RecordBytes>& fcis)
{
    DecodedFrames out;
    std::string& error = out.error;
    for (size_t k = 0; k < fdst.size() && error.empty(); ++k) {
        FrameRecordReader r {fdst[k], error};
        if (!r.tag("FDST"))
            break;
        uint32_t header = r.u32(4);
        uint32_t per = r.u32(8);
        if (k == 0)
            out.fdst_per_record = per;
        else if (per != out.fdst_per_record)
            error = "FDST records differ in their entry count";
        // The last record may be partly filled: 10 parts at 4 a record give 4, 4 and 2. The inner
        // min keeps the unsigned subtraction from wrapping when there are more records than the
        // parts need, so a fourth record would give 0.
        uint64_t want
            = std::min<uint64_t>(per, parts_count - std::min<uint64_t>(parts_count, k * per));
        for (uint64_t i = 0; i < want && error.empty(); ++i) {
            uint32_t start = r.u32(header + 8 * i);
            uint32_t end = r.u32(header + 8 * i + 4);
            out.parts.emplace_back(start, end);
        }
    }
    if (!error.empty())
        return out;

    for (size_t k = 0; k < fcis.size() && error.empty(); ++k) {
        FrameRecordReader r {fcis[k], error};
        if (!r.tag("FCIS"))
            break;
        uint32_t header = r.u32(4);
        uint32_t bits = r.u32(8);
        uint32_t m = r.u32(12);
        bool flag = r.u32(16) == 1;
        if (!error.empty())
            break;
        // The range keeps the shifts below valid and leaves at least 8 of the 32 bits for the
        // record number.
        if (bits == 0 || bits > 24) {
            error = "FCIS offset bits out of range";
            break;
        }
        if (k == 0) {
            out.offset_bits = bits;
            out.start_flag = flag;
        } else if (bits != out.offset_bits || flag != out.start_flag) {
            error = "FCIS records differ in their header";
            break;
        }
        uint32_t table = header;
        // The first record alone holds a list of record starts, one for each FCIS record, ahead of
        // its section table. With three records the table begins 12 bytes after header.
        if (k == 0) {
            for (size_t i = 0; i < fcis.size(); ++i)
                out.record_starts.push_back(r.u32(header + 4 * i));
            table += uint32_t(4 * fcis.size());
        }
        out.sections_per_record.push_back(m);
        // A reference holds the record number above an offset of this many bits: with bits 16,
        // 0x00020040 means record 2, offset 0x40.
        const uint32_t mask = (1u << bits) - 1;
        for (uint32_t i = 0; i < m && error.empty(); ++i) {
            DecodedSection s;
            s.position = r.u32(table + 8 * i);
            s.fcis_reference = r.u32(table + 8 * i + 4);
            if (!error.empty())
                break;
            // A table entry must refer to the record that holds it, since the item is read through
            // this same reader.
            if ((s.fcis_reference >> bits) != k) {
                error = "FCIS table entry points into another record";
                break;
            }
            uint32_t item = s.fcis_reference & mask;
            s.flis_reference = r.u32(item);
            if (!error.empty())
                break;
            uint32_t flis_record = s.flis_reference >> bits;
            if (flis_record >= flis.size()) {
                error = "FCIS item names a FLIS record that is not there";
                break;
            }
            FrameRecordReader tree {flis[flis_record], error};
            // The tree must be complete before the item is read, because read_item_children checks
            // its counts against it.
            if (!tree.tag("FLIS") || read_flis_node(tree, s.flis_reference & mask, s.root, 0) == 0)
                break;
            uint32_t end = 0;
            // The part entries follow the four-byte FLIS reference. A root without children has a
            // single part number and no count or length.
            if (s.root.has_children) {
                end = read_item_children(r, item + 4, s.root, 0);
            } else {
                s.root.part_index = int32_t(r.u32(item + 4));
                end = item + 8;
            }
            if (end == 0)
                break;
            // The start position comes straight after the part entries, so it can be found only
            // through the end offset they gave.
            if (flag)
                s.start_position = int32_t(r.u32(end));
            // If the start position could not be read, the section is still added and the loop
            // test then stops on the error.
            out.sections.push_back(std::move(s));
        }
    }
    return out;
}

} // namespace quil::test
