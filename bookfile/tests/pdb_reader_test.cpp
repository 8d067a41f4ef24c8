// The read-only reader over container images: opening checks, record views
// and sizes, ids, the shared range operations and the sorted search.
#include "bookfile/pdb_reader.h"
#include "core/base/byte_order.h"
#include "testsupport/book_fixture.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using test::Bytes;
using test::PdbImage;

// Drives the read-only reader over small images built in memory, so no test touches a file. The
// images start from the same records, apple, kiwi and pear, and a test then overwrites single
// fields in place: the record count is at byte 76 of a 78-byte header, and 8-byte table entries
// follow, each beginning with a big-endian record offset. No record size is stored; it follows
// from the next offset or the image end. The range and search tests go through the same reader.
PdbImage three_records()
{
    PdbImage img;
    img.records = {test::bytes("apple"), test::bytes("kiwi"), test::bytes("pear")};
    return img;
}

TEST(PdbReader, OpeningChecksTheHeaderAndTable)
{
    PdbReader r;
    Bytes empty = PdbImage().build();
    // Cutting the image to 78 bytes leaves the bare header, the shortest input that opens; 77
    // bytes must fail.
    empty.resize(78);
    EXPECT_TRUE(r.open_memory(empty.data(), empty.size()));
    EXPECT_EQ(r.record_count(), 0);
    EXPECT_FALSE(r.open_memory(empty.data(), 77));
    Bytes ten = empty;
    write_u16_be(&ten[76], 10);
    // Ten entries of 8 bytes need 80 bytes after the header, so 79 is one byte short.
    ten.resize(78 + 79);
    EXPECT_FALSE(r.open_memory(ten.data(), ten.size()));
    Bytes img = three_records().build();
    write_u32_be(&img[78 + 8], uint32_t(img.size() + 1)); // past the end
    EXPECT_FALSE(r.open_memory(img.data(), img.size()));
}

TEST(PdbReader, ViewsPointIntoTheImageAndTheLastRunsToTheEnd)
{
    Bytes img = three_records().build();
    img.push_back('!'); // bytes a writer appended
    PdbReader r;
    ASSERT_TRUE(r.open_memory(img.data(), img.size()));
    ASSERT_EQ(r.record_count(), 3);
    PdbRecord* v = r.get_record(1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string((const char*)v->data(), v->size()), "kiwi");
    EXPECT_EQ(v->writable_data(true), nullptr);
    r.release_record(v, false);
    uint32_t size = 0;
    EXPECT_TRUE(r.record_size(2, &size));
    // The last record has no following offset to end it, so "pear" takes in the appended byte: 4 +
    // 1 = 5.
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(r.get_record(3), nullptr);
    EXPECT_TRUE(r.is_read_only());
    EXPECT_FALSE(r.can_edit());
    EXPECT_EQ(r.insert_record(0, 4), nullptr);
    EXPECT_FALSE(r.delete_record(0));
}

TEST(PdbReader, OffsetAtTheEndGivesAnEmptyLastRecord)
{
    PdbImage p = three_records();
    p.records.push_back({});
    Bytes img = p.build();
    PdbReader r;
    ASSERT_TRUE(r.open_memory(img.data(), img.size()));
    // Starting from 9 proves that the call writes the zero itself. The offset equals the image
    // size here, which is still valid; one byte more would fail the open.
    uint32_t size = 9;
    EXPECT_TRUE(r.record_size(3, &size));
    EXPECT_EQ(size, 0u);
}

TEST(PdbReader, OffsetsThatDoNotRiseGiveNoRecord)
{
    Bytes img = three_records().build();
    uint32_t third = read_be32(&img[78 + 16]);
    // The moved offset still lies inside the image, so opening succeeds and only record 1, whose
    // end now comes before its start, is refused. Record 0 grows to 5 + 4 + 2 = 11 bytes.
    write_u32_be(&img[78 + 8], third + 2); // record 1 starts after record 2
    PdbReader r;
    ASSERT_TRUE(r.open_memory(img.data(), img.size()));
    uint32_t size = 0;
    EXPECT_FALSE(r.record_size(1, &size));
    EXPECT_EQ(r.get_record(1), nullptr);
    EXPECT_EQ(r.map_record(1, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(r.record_size(0, &size)); // 0 now spans up to the moved start
}

TEST(PdbReader, HeaderFieldsIdsAndName)
{
    PdbImage p = three_records();
    // A name of 32 characters leaves no room for a terminator in the field, so it must be compared
    // with an explicit length.
    p.name = std::string(32, 'N');
    p.ids = {7, 9, 7};
    Bytes img = p.build();
    write_u16_be(&img[34], 3);
    write_u32_be(&img[36], 1000);
    PdbReader r;
    ASSERT_TRUE(r.open_memory(img.data(), img.size()));
    EXPECT_EQ(std::string(r.name(), 32), std::string(32, 'N'));
    uint16_t version = 0;
    uint32_t type = 0, creator = 0, created = 0;
    EXPECT_TRUE(r.info(nullptr, &version, nullptr, &type, &creator));
    EXPECT_TRUE(r.dates(&created, nullptr, nullptr));
    EXPECT_EQ(version, 3);
    EXPECT_EQ(type, four_cc("BOOK"));
    EXPECT_EQ(creator, four_cc("QUIL"));
    EXPECT_EQ(created, 1000u);
    uint16_t index = 0;
    // Id 7 belongs to records 0 and 2, and the lowest index is the one expected.
    EXPECT_TRUE(r.find_record_by_id(7, &index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(r.find_record_by_id(9, &index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(r.find_record_by_id(8, &index));
    uint8_t attribute = 1;
    uint32_t id = 0;
    EXPECT_TRUE(r.record_info(2, &attribute, &id));
    EXPECT_EQ(attribute, 0);
    EXPECT_EQ(id, 7u);
    EXPECT_FALSE(r.record_info(3, &attribute, &id));
}

TEST(RecordDatabase, ReadBytesRunsAcrossRecordsAndFailsPastTheEnd)
{
    Bytes img = three_records().build();
    PdbReader r;
    ASSERT_TRUE(r.open_memory(img.data(), img.size()));
    char out[16] = {};
    EXPECT_TRUE(r.read_bytes(0, 3, 8, out)); // "le" + "kiwi" + "pe"
    EXPECT_EQ(std::string(out, 8), "lekiwipe");
    // Offset 7 passes the 5 bytes of "apple" and lands 2 bytes into "kiwi", giving "wi" and then
    // "p".
    EXPECT_TRUE(r.read_bytes(0, 7, 3, out)); // offset beyond record 0
    EXPECT_EQ(std::string(out, 3), "wip");
    std::memset(out, 0, sizeof out);
    // Records 1 and 2 hold only 8 bytes together, so a request for 10 fails after copying them.
    EXPECT_FALSE(r.read_bytes(1, 0, 10, out));
    EXPECT_EQ(std::string(out, 8), "kiwipear"); // what there was stays copied
}

TEST(RecordDatabase, RangesFailWhole)
{
    Bytes img = three_records().build();
    PdbReader r;
    ASSERT_TRUE(r.open_memory(img.data(), img.size()));
    PdbRecord* views[4] = {};
    // Records 1 to 3 are asked for but the last index is 2. The failed call leaves no view behind,
    // so there is nothing to release.
    EXPECT_FALSE(r.get_records(1, 3, false, views));
    EXPECT_EQ(views[0], nullptr);
    EXPECT_TRUE(r.get_records(0, 3, false, views));
    for (int i = 0; i < 3; ++i)
        r.release_record(views[i], false);
    uint32_t sizes[3] = {}, sum = 0;
    EXPECT_TRUE(r.record_sizes(0, 3, sizes));
    EXPECT_EQ(sizes[1], 4u);
    EXPECT_TRUE(r.record_sizes(0, 0, sizes));
    EXPECT_TRUE(r.total_size(0, 3, &sum));
    EXPECT_EQ(sum, 13u);
    EXPECT_FALSE(r.total_size(2, 2, &sum));
}

// Records carry no terminator, so the comparison stops at 4 bytes, the length of the shortest
// record; that is also why the key "appl" matches "apple".
int16_t by_text(const uint8_t* a, const uint8_t* b, uint32_t, uint32_t, void*)
{
    return int16_t(std::strncmp((const char*)a, (const char*)b, 4));
}

TEST(RecordDatabase, SortedSearchFindsOrGivesTheInsertionPoint)
{
    Bytes img = three_records().build();
    PdbReader r;
    ASSERT_TRUE(r.open_memory(img.data(), img.size()));
    struct Case {
        const char* key;
        bool found;
        // For a missing key this is where it would be inserted: "lime" sorts between kiwi at 1 and
        // pear at 2, so 2, and "zzzz" gives the record count, 3.
        uint16_t index;
    } cases[] = {{"appl", true, 0}, {"kiwi", true, 1}, {"pear", true, 2}, {"aaaa", false, 0},
        {"lime", false, 2}, {"zzzz", false, 3}};
    for (const Case& c : cases) {
        uint16_t index = 99;
        EXPECT_EQ(r.search_sorted(by_text, (const uint8_t*)c.key, 0, &index, nullptr), c.found)
            << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
    Bytes none = PdbImage().build();
    ASSERT_TRUE(r.open_memory(none.data(), none.size()));
    uint16_t index = 5;
    EXPECT_FALSE(r.search_sorted(by_text, (const uint8_t*)"a", 0, &index, nullptr));
    EXPECT_EQ(index, 0);
}

} // namespace
} // namespace quil
