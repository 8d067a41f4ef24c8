// The metadata block: building, replacing items, and reading items out of a
// record 0 with every length and count bounded.
#include "bookfile/exth_block.h"
#include "bookfile/record_database.h"
#include "bookfile/tests/test_files.h"
#include "core/base/byte_order.h"
#include "testsupport/book_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace quil {
namespace {

using test::BookBuilder;
using test::Bytes;

// Builds metadata blocks and reads them back, checking exact byte offsets on the way out and
// damaged counts and lengths on the way in. A block is a 12-byte header (tag, total length, item
// count) followed by items, each with a big-endian type, a length that includes its own 8 header
// bytes, and the data. The reading tests take record 0 from BookBuilder, and the last one goes
// through a whole book file. Strings are compared as UTF-8 bytes, converted on a by-value copy
// because the conversion changes the string in place.
std::string utf8_of(String s)
{
    s.convert_to(CODEPAGE_UTF8);
    return std::string((const char*)s.data(), s.byte_length());
}

TEST(ExthBlock, BuildsItemsInListOrderAndReplacesTheFirstOfAType)
{
    ExthBlock block;
    EXPECT_TRUE(block.set_item(3, String("store-3", CODEPAGE_WINDOWS_1252)));
    // The length is passed separately because the data starts with a zero byte, which would end a
    // C string at once.
    EXPECT_TRUE(block.set_item_bytes(300, "\x00\x01\x02", 3));
    // Setting type 3 again replaces its data in place: the count stays 2, and item 300 keeps index
    // 1.
    EXPECT_TRUE(block.set_item(3, String("again", CODEPAGE_WINDOWS_1252)));
    EXPECT_EQ(block.count(), 2u);
    EXPECT_EQ(block.find_item(300), 1);
    EXPECT_EQ(block.find_item(5), -1);
    uint32_t length = 0;
    const uint8_t* p = block.build(&length);
    ASSERT_NE(p, nullptr);
    // Items follow one another without padding: 12 + 13 + 11 = 36 bytes. The first takes bytes 12
    // to 24, so the second starts at 25 and its data at 33, which puts its last byte at 35.
    ASSERT_EQ(length, 12u + 8 + 5 + 8 + 3);
    EXPECT_EQ(std::string((const char*)p, 4), "EXTH");
    EXPECT_EQ(read_be32(p + 4), length);
    EXPECT_EQ(read_be32(p + 8), 2u);
    EXPECT_EQ(read_be32(p + 12), 3u);
    EXPECT_EQ(read_be32(p + 16), 13u);
    EXPECT_EQ(std::string((const char*)p + 20, 5), "again");
    EXPECT_EQ(read_be32(p + 25), 300u);
    EXPECT_EQ(p[35], 0x02);
    block.clear();
    EXPECT_EQ(block.count(), 0u);
}

Bytes record0_with(std::vector<std::pair<uint32_t, Bytes>> items)
{
    BookBuilder b;
    b.text = "x";
    b.spec.metadata = std::move(items);
    return b.record0();
}

TEST(ExthBlock, ItemsAreFoundInsideTheRecordOnly)
{
    Bytes r0 = record0_with({{1, test::bytes("one")}, {3, test::bytes("three")}});
    uint32_t length = 0;
    const uint8_t* item = find_metadata_item(3, r0.data(), uint32_t(r0.size()), &length);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(std::string((const char*)item, length), "three");
    // A missing item gives null and also resets the length, which still held 5 from the lookup of
    // "three".
    EXPECT_EQ(find_metadata_item(2, r0.data(), uint32_t(r0.size()), &length), nullptr);
    EXPECT_EQ(length, 0u);
    int32_t encoding = 0;
    uint32_t creator = four_cc("QUIL"), type = four_cc("BOOK"), other = four_cc("TEXt");
    EXPECT_TRUE(check_book_record0(r0.data(), uint32_t(r0.size()), &creator, &type, &encoding));
    EXPECT_EQ(encoding, 1252);
    // The type must match as well as the creator. A type passed with a null creator is refused
    // too, even though the type itself is right.
    EXPECT_FALSE(check_book_record0(r0.data(), uint32_t(r0.size()), &creator, &other, nullptr));
    EXPECT_FALSE(check_book_record0(r0.data(), uint32_t(r0.size()), nullptr, &type, nullptr));
    // 223 bytes are too few for a book header, even with no creator or type to compare; the block
    // search refuses the same length.
    EXPECT_FALSE(check_book_record0(r0.data(), 223, nullptr, nullptr, nullptr));
    EXPECT_EQ(find_metadata_block(r0.data(), 223, nullptr, nullptr), nullptr);
}

TEST(ExthBlock, DamagedCountsAndLengthsStopTheWalk)
{
    Bytes base = record0_with({{1, test::bytes("one")}, {2, test::bytes("two")}});
    // The block follows the 16 bytes at the front of the record and the header, whose length is
    // stored at offset 20.
    uint32_t block = 16 + read_be32(&base[20]);
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        uint32_t wanted;
        bool found;
    };
    // Offsets count from the block: item 1 takes 12 to 22, so item 2 starts at 23 and its length
    // is at 27. A count that is too high does no harm to items that exist, but a bad item length
    // ends the walk there. A total of 23 leaves room for item 1 alone, and without the flag at 128
    // not even item 1 is found.
    const Case cases[] = {
        {"count 3 with two items", [&](Bytes& r) { write_u32_be(&r[block + 8], 3); }, 7, false},
        {"count 3 still finds item 2", [&](Bytes& r) { write_u32_be(&r[block + 8], 3); }, 2, true},
        {"item length below 8", [&](Bytes& r) { write_u32_be(&r[block + 16], 4); }, 2, false},
        {"item length past the record",
            [&](Bytes& r) { write_u32_be(&r[block + 12 + 11 + 4], 5000); }, 2, false},
        {"total length cuts the walk", [&](Bytes& r) { write_u32_be(&r[block + 4], 12 + 11); }, 2,
            false},
        {"no metadata flag", [&](Bytes& r) { write_u32_be(&r[128], 0); }, 1, false},
    };
    for (const Case& c : cases) {
        // The damage is done to a fresh copy, so one case cannot affect the next.
        Bytes r0 = base;
        c.damage(r0);
        uint32_t length = 0;
        const uint8_t* item = find_metadata_item(c.wanted, r0.data(), uint32_t(r0.size()), &length);
        EXPECT_EQ(item != nullptr, c.found) << c.what;
    }
}

// The ids are found by type, not position: item 3 is stored before item 1. The absent item 2 gives
// an empty string and the read still succeeds, while a missing file makes it fail.
TEST(ExthBlock, StoreIdsOfABookFile)
{
    test::ScratchFolder dir;
    BookBuilder b;
    b.text = "x";
    // The encoding matters for the accented letter: C3 A9 is one character in UTF-8 but two in
    // Windows-1252.
    b.spec.encoding = CODEPAGE_UTF8;
    b.spec.metadata = {{3, test::bytes("caf\xC3\xA9-3")}, {1, test::bytes("one")}};
    dir.write("book.quil", b.image().build());
    String id3, id1, id2;
    ASSERT_TRUE(read_book_store_ids(dir.text_path("book.quil"), id3, id1, id2));
    EXPECT_EQ(utf8_of(id3), "caf\xC3\xA9-3");
    EXPECT_EQ(utf8_of(id1), "one");
    EXPECT_TRUE(id2.is_empty());
    EXPECT_FALSE(read_book_store_ids(dir.text_path("missing"), id3, id1, id2));
}

} // namespace
} // namespace quil
