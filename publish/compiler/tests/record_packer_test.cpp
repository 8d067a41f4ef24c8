// The record packer: the FDST table of text parts and its record split, the
// FLIS trees stored once per distinct tree, the FCIS sections with shared
// items and the first record's table reserve, and what write refuses. The
// records are read back through the decoder of testsupport, written from
// the record tables alone.
#include "bookfile/open_record_database.h"
#include "bookfile/record_database.h"
#include "core/base/byte_order.h"
#include "publish/compiler/record_packer.h"
#include "testsupport/frame_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::DecodedFrameNode;
using test::DecodedFrames;
using Bytes = std::vector<uint8_t>;

// Builds frame trees and part tables, has a RecordPacker write them into an in-memory database,
// and reads the records back to compare them with what was given. PackedBook sets the lengths and
// parts first, keeps a copy of each tree because the packer empties the one it takes, and after
// write checks the decoded sections against those copies. The PackerResult links the two halves:
// its first indexes and counts tell decode_packed which records to hand to the decoder. Other
// tests look at raw record sizes and at the input that the packer refuses.
std::unique_ptr<RecordDatabase> packer_db()
{
    return new_memory_database(four_cc("QUIL"), four_cc("DATA"));
}

// A record that cannot be fetched comes back as an empty vector, so the decoder or a size check
// reports it. The bytes are copied before the release, after which the record's pointer must not
// be used.
Bytes db_record(RecordDatabase& db, uint32_t i)
{
    PdbRecord* r = db.get_record(uint16_t(i), false);
    if (!r)
        return {};
    Bytes out(r->data(), r->data() + r->size());
    db.release_record(r, false);
    return out;
}

std::vector<Bytes> db_records(RecordDatabase& db, uint32_t first, uint32_t count)
{
    std::vector<Bytes> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(db_record(db, first + i));
    return out;
}

// 0xFFFFFFFF in first_fdst means that no part table was written. The count is then 0, so the 0 put
// in its place reads no record.
DecodedFrames decode_packed(RecordDatabase& db, const PackerResult& r)
{
    return test::decode_frame_records(
        db_records(db, r.first_fdst == 0xFFFFFFFFu ? 0 : r.first_fdst, r.fdst_count), r.text_parts,
        db_records(db, r.first_flis, r.flis_count), db_records(db, r.first_fcis, r.fcis_count));
}

// A frame that shows one text part. It has no child list, which is what tells it from a container
// here and in expect_tree.
FrameTreeNode leaf(int32_t part, const char* name = "", int32_t kind = 1, int32_t side = 0)
{
    FrameTreeNode n;
    n.kind = kind;
    n.side = side;
    n.depth = 1;
    n.flags = 0x0208;
    n.part_index = part;
    n.name = String(name, CODEPAGE_UTF8);
    return n;
}

// A container {kind 3, flags 6} over the given children.
FrameTreeNode frameset(std::vector<FrameTreeNode> children, int32_t depth = 1, int32_t side = 1)
{
    FrameTreeNode n;
    n.kind = 3;
    n.side = side;
    n.depth = depth;
    n.flags = 6;
    // The list is made even when no children are given; the loop then appends them in order, as
    // index -1 means the end.
    n.make_child_list();
    for (const FrameTreeNode& c : children)
        EXPECT_TRUE(n.insert_child(c, -1));
    return n;
}

// The root is a container of depth 0 and side 0. The depth matters: expect_tree wants flag 0x40 on
// a node with children only at depth 0.
FrameTreeNode root_of(std::vector<FrameTreeNode> children, int32_t start = 0)
{
    FrameTreeNode r = frameset(std::move(children), 0, 0);
    r.start_position = start;
    return r;
}

// The decoded tree against the given one: names, kinds, sides, flags with
// the children bits, and the part indexes of the leaves.
void expect_tree(const DecodedFrameNode& got, const FrameTreeNode& given, bool root)
{
    EXPECT_EQ(got.has_children, given.has_children());
    // Bits 0x01 and 0x40 are worked out from the tree's shape and not taken from the given flags.
    // A container with flags 6 at depth 1 reads back as 7, a root as 0x41 whatever flags, kind and
    // side it was given, and a leaf keeps 0x0208.
    uint32_t flags = root ? 0 : given.flags & ~0x41u;
    if (given.has_children())
        flags |= 0x01 | (given.depth == 0 ? 0x40 : 0);
    EXPECT_EQ(got.flags, flags);
    EXPECT_EQ(got.kind, root ? 0u : uint32_t(given.kind));
    EXPECT_EQ(got.side, root ? 0 : given.side);
    EXPECT_EQ(got.name,
        std::string(reinterpret_cast<const char*>(given.name.data()), given.name.byte_length()));
    if (!given.has_children()) {
        EXPECT_EQ(got.part_index, given.part_index);
        return;
    }
    // The sizes must agree before the loop indexes got.children, so this check ends the function
    // on a mismatch.
    ASSERT_EQ(got.children.size(), given.child_count());
    for (uint32_t i = 0; i < given.child_count(); ++i)
        expect_tree(got.children[i], given.child(i), false);
}

// A packer together with the trees and positions it was given, so that the decoded sections can be
// checked after write.
struct PackedBook {
    RecordPacker packer;
    std::vector<FrameTreeNode> trees; // as given, before the packer took them
    std::vector<uint32_t> positions;

    PackedBook(uint32_t body, uint32_t total, uint32_t parts)
    {
        packer.set_body_length(body);
        packer.set_text_length(total);
        // Part 0 covers the body and each later part takes the next 10 bytes. The caller's total
        // must therefore be body + 10 * (parts - 1): with 500, 530 and 4 the parts end at 500,
        // 510, 520 and 530.
        for (uint32_t p = 0; p < parts; ++p) {
            uint32_t start = p == 0 ? 0 : body + (p - 1) * 10;
            uint32_t end = p == 0 ? body : start + 10;
            EXPECT_TRUE(packer.set_part(int32_t(p), int32_t(start), int32_t(end)));
        }
    }
    void add(FrameTreeNode tree, uint32_t position)
    {
        // The tree is stored before the call below, which moves the children out of it. On success
        // the local tree has none left.
        trees.push_back(tree);
        positions.push_back(position);
        ASSERT_TRUE(packer.add_section_moved(tree, position));
        EXPECT_FALSE(tree.has_children()); // taken over
    }
    void expect_sections(const DecodedFrames& d) const
    {
        // A decoding error makes the sections meaningless, so it ends the check before they are
        // counted.
        ASSERT_EQ(d.error, "");
        ASSERT_EQ(d.sections.size(), trees.size());
        for (size_t i = 0; i < trees.size(); ++i) {
            SCOPED_TRACE("section " + std::to_string(i));
            EXPECT_EQ(d.sections[i].position, positions[i]);
            expect_tree(d.sections[i].root, trees[i], true);
        }
    }
};

// ---- the part table ----

TEST(RecordPackerParts, OnePartOverTheBodyAndNoSectionsWritesNothing)
{
    struct Case {
        const char* what;
        int parts; // 0 none, 1 (0, body)
        uint32_t body, total;
        bool ok;
    } cases[] = {
        {"no part", 0, 100, 100, true},
        {"one part over the body", 1, 100, 100, true},
        {"one part, text longer than the body", 1, 100, 120, false},
        {"text shorter than the body", 0, 100, 90, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordPacker packer;
        packer.set_body_length(c.body);
        packer.set_text_length(c.total);
        if (c.parts) {
            ASSERT_TRUE(packer.set_part(0, 0, int32_t(c.body)));
        }
        auto db = packer_db();
        PackerResult r;
        EXPECT_EQ(packer.write(*db, 0, r), c.ok);
        EXPECT_EQ(db->record_count(), 0);
        // After a refusal only the empty database is checked, as the result's fields are not
        // expected to hold anything.
        if (!c.ok)
            continue;
        // The whole text still counts as one part although no table is written. The first indexes
        // hold all ones as the mark for no records.
        EXPECT_EQ(r.text_parts, 1u);
        EXPECT_EQ(r.first_fdst, 0xFFFFFFFFu);
        EXPECT_EQ(r.fdst_count, 0);
        EXPECT_EQ(r.first_fcis, 0xFFFF);
        EXPECT_EQ(r.fcis_count, 0);
        EXPECT_EQ(r.first_flis, 0xFFFF);
        EXPECT_EQ(r.flis_count, 0);
    }
}

TEST(RecordPackerParts, TheTableSplitsPast7748Parts)
{
    struct Case {
        uint32_t parts;
        uint16_t records;
        uint32_t per_record;
        uint32_t last_pairs;
    } cases[] = {{2, 1, 2, 2}, {7748, 1, 7748, 7748}, {7749, 2, 3875, 3874}};
    // One record holds up to 7748 pairs of 8 bytes after a 12-byte head, 61,996 bytes in all. One
    // part more splits the table evenly, rounding up: 7749 gives 3875 pairs in the first record
    // and 3874 in the last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts);
        PackedBook book(1000, 1000 + 10 * (c.parts - 1), c.parts);
        auto db = packer_db();
        // With three records already in place, a packer that counted from 0 and not from the index
        // passed to write would give a wrong first_fdst.
        for (uint16_t i = 0; i < 3; ++i) { // records before the frame part
            PdbRecord* before = db->insert_record(i, 4);
            ASSERT_NE(before, nullptr);
            db->release_record(before, true);
        }
        PackerResult r;
        ASSERT_TRUE(book.packer.write(*db, 3, r));
        EXPECT_EQ(r.first_fdst, 3u);
        EXPECT_EQ(r.fdst_count, c.records);
        EXPECT_EQ(r.text_parts, c.parts);
        EXPECT_EQ(r.fcis_count, 0);
        ASSERT_EQ(db->record_count(), 3u + c.records);
        Bytes last = db_record(*db, 3u + c.records - 1);
        // The number at offset 8 is the pairs per full record, so the last record carries 3875 too
        // although it holds only 3874.
        EXPECT_EQ(read_be32(last.data() + 8), c.per_record);
        EXPECT_EQ(last.size(), 12 + 8 * c.last_pairs);
        DecodedFrames d = decode_packed(*db, r);
        ASSERT_EQ(d.error, "");
        ASSERT_EQ(d.parts.size(), c.parts);
        EXPECT_EQ(d.parts[0], std::make_pair(0u, 1000u));
        EXPECT_EQ(d.parts.back().second, 1000 + 10 * (c.parts - 1));
    }
}

TEST(RecordPackerParts, UnsetPartsFailTheTable)
{
    RecordPacker packer;
    EXPECT_FALSE(packer.set_part(-1, 0, 1));
    packer.set_body_length(10);
    packer.set_text_length(30);
    ASSERT_TRUE(packer.set_part(0, 0, 10));
    ASSERT_TRUE(packer.set_part(2, 20, 30)); // part 1 left (-1, -1)
    // Setting part 2 stretches the list to three entries. The gap is accepted at this point and
    // refused only by write.
    EXPECT_EQ(packer.part_count(), 3u);
    auto db = packer_db();
    PackerResult r;
    EXPECT_FALSE(packer.write(*db, 0, r));
}

// ---- sections and trees ----

TEST(RecordPackerSections, TreesAndSectionsReadBackAsGiven)
{
    // The four parts need a table, so the records come in the order FDST, FLIS, FCIS at 0, 1 and
    // 2. Two sections share position 120, and the last tree nests a container inside a container.
    PackedBook book(500, 530, 4);
    book.add(root_of({leaf(0)}), 0);
    book.add(root_of({leaf(1, "left", 1, 1), frameset({leaf(0), leaf(2, "foot", 2, 3)})}), 120);
    book.add(root_of({frameset({frameset({leaf(3, "deep")}, 2), leaf(0)}), leaf(1, "left")}), 120);
    auto db = packer_db();
    PackerResult r;
    ASSERT_TRUE(book.packer.write(*db, 0, r));
    EXPECT_EQ(r.first_fdst, 0u);
    EXPECT_EQ(r.fdst_count, 1);
    EXPECT_EQ(r.first_flis, 1);
    EXPECT_EQ(r.flis_count, 1);
    EXPECT_EQ(r.first_fcis, 2);
    EXPECT_EQ(r.fcis_count, 1);
    DecodedFrames d = decode_packed(*db, r);
    book.expect_sections(d);
    EXPECT_EQ(d.offset_bits, 16u);
    EXPECT_FALSE(d.start_flag);
    // The entry for a record is the position at which the next record's sections begin. The only
    // record here has no successor, so the body length, 500, stands in.
    EXPECT_EQ(d.record_starts, std::vector<uint32_t>({500}));
    // "left" is stored once in the record.
    Bytes flis = db_record(*db, 1);
    std::string text(flis.begin(), flis.end());
    // Equal first and last finds mean a single copy. Two sections use the name, and
    // expect_sections has already shown that both read it back.
    EXPECT_EQ(text.find("left"), text.rfind("left"));
    EXPECT_EQ(flis.size() % 4, 0u);
}

TEST(RecordPackerSections, EqualTreesShareOneFlisTreeAndEqualItemsOneItem)
{
    PackedBook book(100, 120, 3);
    FrameTreeNode tree = root_of({leaf(1, "side"), frameset({leaf(0)})});
    book.add(tree, 0);
    book.add(root_of({leaf(2, "other"), frameset({leaf(0)})}), 10);
    book.add(tree, 40);
    auto db = packer_db();
    PackerResult r;
    ASSERT_TRUE(book.packer.write(*db, 0, r));
    DecodedFrames d = decode_packed(*db, r);
    book.expect_sections(d);
    EXPECT_EQ(d.sections[0].flis_reference, d.sections[2].flis_reference);
    EXPECT_NE(d.sections[0].flis_reference, d.sections[1].flis_reference);
    // Sections 0 and 2 share an item although they start at 0 and 40, so a section's position is
    // kept apart from its item.
    EXPECT_EQ(d.sections[0].fcis_reference, d.sections[2].fcis_reference);
    EXPECT_NE(d.sections[0].fcis_reference, d.sections[1].fcis_reference);
    // Two distinct trees in the FLIS record: "side" once.
    Bytes flis = db_record(*db, r.first_flis);
    std::string text(flis.begin(), flis.end());
    EXPECT_EQ(text.find("side"), text.rfind("side"));
}

TEST(RecordPackerSections, StartPositionsGoIntoEveryItemWhenOneIsSet)
{
    PackedBook book(100, 110, 2);
    book.add(root_of({leaf(0)}, 1), 0);
    book.add(root_of({leaf(1)}, 77), 50);
    auto db = packer_db();
    PackerResult r;
    ASSERT_TRUE(book.packer.write(*db, 0, r));
    DecodedFrames d = decode_packed(*db, r);
    book.expect_sections(d);
    // One flag covers the whole set of sections, and each section still gives back its own start
    // position. The trees of the other tests start at 0, and there the flag stays off.
    EXPECT_TRUE(d.start_flag);
    EXPECT_EQ(d.sections[0].start_position, 1);
    EXPECT_EQ(d.sections[1].start_position, 77);
}

TEST(RecordPackerSections, RecordsSplitWithTheirTablesAndReferences)
{
    // Narrow records: many FLIS and FCIS records, each reference inside.
    PackedBook book(1000, 1000 + 10 * 19, 20);
    // Part and name repeat together only after 100 sections, so all 60 pairs differ while only 25
    // names occur. This gives enough data to fill several records of each kind.
    for (uint32_t i = 0; i < 60; ++i) {
        std::string name = "frame" + std::to_string(i % 25);
        book.add(root_of({leaf(int32_t(i % 20), name.c_str()), frameset({leaf(0)})}), i * 10);
    }
    book.packer.set_record_limit(300);
    auto db = packer_db();
    PackerResult r;
    ASSERT_TRUE(book.packer.write(*db, 0, r));
    EXPECT_GT(r.flis_count, 1);
    EXPECT_GT(r.fcis_count, 1);
    DecodedFrames d = decode_packed(*db, r);
    book.expect_sections(d);
    EXPECT_EQ(d.offset_bits, 9u); // the bit length of 299
    ASSERT_EQ(d.record_starts.size(), r.fcis_count);
    uint32_t seen = 0;
    // After record k, seen is the index of the first section not yet covered. Its position must be
    // the entry for record k, or the body length, 1000, once no section is left.
    for (size_t k = 0; k < d.sections_per_record.size(); ++k) {
        seen += d.sections_per_record[k];
        uint32_t next = seen < d.sections.size() ? d.sections[seen].position : 1000;
        EXPECT_EQ(d.record_starts[k], next) << k;
    }
    // The FCIS records follow the FLIS records directly, so one loop over both counts reaches them
    // all. Each may pass the limit by up to 3 bytes.
    for (uint32_t i = 0; i < r.flis_count + r.fcis_count; ++i)
        EXPECT_LE(db_record(*db, r.first_flis + i).size(), 300u + 3) << i;
}

TEST(RecordPackerSections, TheFirstFcisRecordCanStayWithoutSections)
{
    // Limit 44: a record has room for 24 bytes, the first 12 less for its
    // table of three records. An item of a root with one frame is 12 bytes
    // and needs 20 with its table entry.
    PackedBook book(100, 100, 1);
    FrameTreeNode tree = root_of({leaf(0)});
    book.add(tree, 0);
    book.add(tree, 5);
    // The first record has 24 - 12 = 12 bytes left, too few for the 20 that a section needs. The
    // second takes section 0 and has 4 bytes over, less than the 8 of another table entry, even
    // though the item itself could be shared.
    book.packer.set_record_limit(44);
    auto db = packer_db();
    PackerResult r;
    ASSERT_TRUE(book.packer.write(*db, 0, r));
    DecodedFrames d = decode_packed(*db, r);
    book.expect_sections(d);
    ASSERT_GE(d.sections_per_record.size(), 2u);
    EXPECT_EQ(d.sections_per_record[0], 0u);
    EXPECT_EQ(d.record_starts[0], 0u); // the second record opens with section 0
}

TEST(RecordPackerSections, WriteRefusesWhatCannotBeRead)
{
    struct Case {
        const char* what;
        FrameTreeNode tree;
    };
    // Only part 0 is set in the book below, so leaves naming part 1 or part 5 point at nothing.
    // The nested case shows that the check goes down into containers.
    FrameTreeNode bare = leaf(0); // a root without a child list
    FrameTreeNode nested_unset = root_of({frameset({leaf(5)})});
    FrameTreeNode unset = root_of({leaf(1)});
    FrameTreeNode huge = root_of({leaf(0, std::string(70000, 'n').c_str())});
    Case cases[] = {{"root without children", bare}, {"leaf names an unset part", unset},
        {"nested leaf names an unset part", nested_unset}, {"tree larger than a record", huge}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackedBook book(10, 10, 1);
        // Adding accepts each of these trees, so a caller learns of the problem only from the
        // result of write.
        ASSERT_TRUE(book.packer.add_section_moved(c.tree, 0));
        auto db = packer_db();
        PackerResult r;
        EXPECT_FALSE(book.packer.write(*db, 0, r));
    }
}

TEST(RecordPackerSections, ASectionBelowTheLastIsRefused)
{
    RecordPacker packer;
    FrameTreeNode a = root_of({leaf(0)});
    FrameTreeNode b = root_of({leaf(0), leaf(0)});
    FrameTreeNode c = root_of({leaf(0)});
    ASSERT_TRUE(packer.add_section_moved(a, 50));
    // Sections must come in order of position. A refused tree keeps its children and the count
    // stays the same, so the caller can still use the tree.
    EXPECT_FALSE(packer.add_section_moved(b, 49));
    EXPECT_TRUE(b.has_children()); // left as it was
    EXPECT_EQ(b.child_count(), 2u);
    EXPECT_EQ(packer.section_count(), 1u);
    EXPECT_TRUE(packer.add_section_moved(c, 50)); // equal positions are allowed
    EXPECT_EQ(packer.section_count(), 2u);
}

TEST(FrameTreeNodes, InsertCopyAndMove)
{
    FrameTreeNode n;
    EXPECT_FALSE(n.has_children());
    ASSERT_TRUE(n.insert_child(leaf(1, "a"), -1));
    ASSERT_TRUE(n.insert_child(leaf(2, "b"), 7)); // past the end: appended
    // Index 0 puts the new child in front, which turns the order 1, 2 into 3, 1, 2.
    ASSERT_TRUE(n.insert_child(leaf(3, "c"), 0));
    ASSERT_EQ(n.child_count(), 3u);
    EXPECT_EQ(n.child(0).part_index, 3);
    EXPECT_EQ(n.child(1).part_index, 1);
    EXPECT_EQ(n.child(2).part_index, 2);
    FrameTreeNode copy = n; // deep
    // Changing the copy must leave n alone; children shared between the two would show 9 in both.
    copy.child(0).part_index = 9;
    EXPECT_EQ(n.child(0).part_index, 3);
    FrameTreeNode moved = std::move(copy);
    EXPECT_EQ(moved.child(0).part_index, 9);
    moved.clear_children();
    EXPECT_FALSE(moved.has_children());
    EXPECT_EQ(moved.child_count(), 0u);
}

} // namespace
} // namespace quil
