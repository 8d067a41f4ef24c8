// Fuzz target: text parts, sections and frame trees built from the input
// bytes are packed into frame records; when the packer accepts them the
// records are decoded from their tables and must give back the parts, the
// section positions and every tree as given (a difference traps).
#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "publish/compiler/record_packer.h"
#include "testsupport/frame_records.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quil;

// Past the end next() keeps giving 0, so the readers below need no length checks. A node begun at
// the end of the input becomes a nameless frame of kind 0 with part index 0.
struct PackerInput {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
};

// A node from the input: a frame, or a frameset of up to four children
// while the depth allows; nodes stop when the input does.
FrameTreeNode packer_node(PackerInput& in, int depth, uint32_t parts, uint32_t& budget)
{
    FrameTreeNode n;
    // One byte sets the shape: 0xC2 gives kind 2, keeps the depth, and has its top bit set for a
    // frameset of 12 % 5 = 2 children. Bit 3 forces the depth to 0 even in a nested node, a case
    // packer_same treats apart.
    uint8_t b = in.next();
    n.kind = b & 7;
    n.side = int32_t(in.next()) - 128;
    n.depth = (b >> 3) & 1 ? 0 : depth;
    n.flags = uint16_t(in.next() << 8 | in.next());
    uint8_t name = in.next() % 8;
    for (uint8_t i = 0; i < name; ++i)
        n.name.append_raw(reinterpret_cast<const char*>("abcdefgh") + (in.next() & 7), 1);
    n.name.set_code_page(CODEPAGE_UTF8);
    uint8_t children = (b >> 4) % 5;
    if (depth < 8 && budget > 0 && (b & 0x80)) {
        // The list is made before the loop, so a count of 0 or input that has run out still leaves
        // a frameset, only with no children.
        n.make_child_list();
        for (uint8_t i = 0; i < children && budget > 0 && !in.done(); ++i) {
            --budget;
            (void)n.insert_child(packer_node(in, depth + 1, parts, budget), -1);
        }
    } else {
        // Now and then a part that is not set.
        n.part_index = int32_t(in.next() % (parts + 1));
    }
    return n;
}

bool packer_same(const test::DecodedFrameNode& got, const FrameTreeNode& given, bool root)
{
    if (got.has_children != given.has_children())
        return false;
    // Bits 0x01 and 0x40 are worked out from the tree, not taken from the input. Given flags 0x43
    // are expected as 0x02 on a frame, 0x03 on a frameset of depth 2 and 0x43 on one of depth 0. A
    // root starts from 0, and its kind and side are expected as 0 too.
    uint32_t flags = root ? 0 : given.flags & ~0x41u;
    if (given.has_children())
        flags |= 0x01 | (given.depth == 0 ? 0x40 : 0);
    std::string name = given.name.is_empty()
        ? std::string()
        : std::string(reinterpret_cast<const char*>(given.name.data()), given.name.byte_length());
    if (got.flags != flags || got.kind != (root ? 0u : uint32_t(given.kind) & 0xFFFF)
        || got.side != (root ? 0 : given.side) || got.name != name)
        return false;
    if (!given.has_children())
        return got.part_index == given.part_index;
    // Equal counts must be settled first, since the loop indexes the decoded children by the given
    // count.
    if (got.children.size() != given.child_count())
        return false;
    for (uint32_t i = 0; i < given.child_count(); ++i)
        if (!packer_same(got.children[i], given.child(i), false))
            return false;
    return true;
}

std::vector<test::RecordBytes> packer_records(RecordDatabase& db, uint32_t first, uint32_t count)
{
    std::vector<test::RecordBytes> out;
    for (uint32_t i = 0; i < count; ++i) {
        PdbRecord* r = db.get_record(uint16_t(first + i), false);
        if (!r)
            __builtin_trap();
        // The bytes are copied out because the record is released before the caller decodes them.
        out.emplace_back(r->data(), r->data() + r->size());
        db.release_record(r, false);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PackerInput in {data, size};
    RecordPacker packer;
    packer.set_code_page(CODEPAGE_UTF8);
    uint8_t head = in.next();
    uint32_t parts = head % 6;
    const uint32_t limits[] = {44, 64, 120, 300, 1000, PACKER_RECORD_LIMIT};
    packer.set_record_limit(limits[(head >> 3) % 6]);
    uint32_t body = 1000;
    packer.set_body_length(body);
    // With 3 parts the text length is 1020 and the parts run 0 to 1000, 1000 to 1010 and 1010 to
    // 1020. With none the length stays 1000.
    packer.set_text_length(body + 10 * (parts ? parts - 1 : 0));
    for (uint32_t p = 0; p < parts; ++p)
        (void)packer.set_part(
            int32_t(p), int32_t(p ? body + 10 * (p - 1) : 0), int32_t(p ? body + 10 * p : body));
    std::vector<FrameTreeNode> given;
    std::vector<uint32_t> positions;
    uint32_t position = 0;
    uint32_t budget = 2000;
    while (!in.done() && given.size() < 300) {
        // Positions never go down, and a step of 0 lets neighbouring sections share one.
        position += in.next() % 4 == 0 ? 0 : in.next();
        FrameTreeNode tree = packer_node(in, 0, parts, budget);
        // The copy is made before the tree is handed over, and kept only if the packer accepts it,
        // so given[i] and positions[i] describe decoded section i.
        FrameTreeNode copy = tree;
        if (packer.add_section_moved(tree, position)) {
            given.push_back(std::move(copy));
            positions.push_back(position);
        }
    }
    auto db = new_memory_database(four_cc("QUIL"), four_cc("DATA"));
    PackerResult r;
    // A refusal by the packer is a valid outcome; only records it did write are checked.
    if (!db || !packer.write(*db, 0, r))
        return 0;
    test::DecodedFrames d = test::decode_frame_records(
        packer_records(*db, r.first_fdst == 0xFFFFFFFFu ? 0 : r.first_fdst, r.fdst_count),
        r.text_parts, packer_records(*db, r.first_flis, r.flis_count),
        packer_records(*db, r.first_fcis, r.fcis_count));
    if (!d.error.empty() || d.sections.size() != given.size())
        __builtin_trap();
    if (r.fdst_count && d.parts.size() != parts)
        __builtin_trap();
    for (size_t i = 0; i < given.size(); ++i)
        if (d.sections[i].position != positions[i]
            || !packer_same(d.sections[i].root, given[i], true))
            __builtin_trap();
    return 0;
}
