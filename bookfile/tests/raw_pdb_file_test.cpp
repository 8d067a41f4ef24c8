// In-place access: single records read and written back, the book's name and
// identifier, and rewriting record 0.
#include "bookfile/raw_pdb_file.h"
#include "bookfile/record_database.h"
#include "bookfile/tests/test_files.h"
#include "core/base/byte_order.h"
#include "testsupport/book_fixture.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using test::Bytes;
using test::PdbImage;
using test::ScratchFolder;

// Runs the in-place book file code on real files in a scratch folder and checks the results by
// reading the raw bytes back. One half works through an open RawPdbFile, where a record is read
// into a buffer, edited there and flushed before the next read; the other half calls the
// path-based helpers for the identifier and record 0. Both use the same small book, whose record 0
// carries the id at byte 32.
std::string text_of(String s)
{
    s.convert_to(CODEPAGE_UTF8);
    return std::string((const char*)s.data(), s.byte_length());
}

PdbImage book_with_id()
{
    PdbImage img;
    img.name = "My_Book";
    Bytes r0(40, 0);
    // The id is read with its low byte first, so 01 00 00 00 is 1 and the identifier ends in ":1".
    r0[32] = 0x01; // the id bytes as they lie: 01 00 00 00
    img.records = {r0, test::bytes("text one"), test::bytes("two")};
    return img;
}

TEST(RawPdbFile, ReadsAndRewritesOneRecord)
{
    ScratchFolder dir;
    dir.write("b.pdb", book_with_id().build());
    RawPdbFile f;
    uint32_t creator = 0, type = 0;
    ASSERT_EQ(f.open(dir.text_path("b.pdb"), &creator, &type, false), 0);
    EXPECT_EQ(creator, four_cc("QUIL"));
    EXPECT_EQ(type, four_cc("BOOK"));
    uint32_t length = 0;
    EXPECT_EQ(f.flush(), 1); // nothing read yet
    ASSERT_NE(f.read_record(2, &length), nullptr);
    EXPECT_EQ(length, 3u);
    ASSERT_NE(f.read_record(1, &length), nullptr);
    // The edit keeps the record's length, so it can go back in place without moving any offset.
    std::memcpy(f.current_record(), "TEXT", 4);
    f.set_type_creator(four_cc("TEXt"), four_cc("REAd"));
    EXPECT_EQ(f.flush(), 0);
    EXPECT_EQ(f.read_record(3, &length), nullptr);
    f.close();
    Bytes file = dir.read("b.pdb");
    EXPECT_EQ(std::string((char*)&file[60], 8), "TEXtREAd");
    EXPECT_NE(std::string(file.begin(), file.end()).find("TEXT one"), std::string::npos);
    // One byte less than the 78-byte header, so the open itself fails.
    dir.write("short.pdb", Bytes(77, 0));
    EXPECT_EQ(f.open(dir.text_path("short.pdb"), nullptr, nullptr, true), 1);
}

TEST(RawPdbFile, EntriesOutsideTheFileAreRefused)
{
    ScratchFolder dir;
    Bytes file = book_with_id().build();
    // Record 0 ends where record 1 begins, so one bad offset spoils both. Opening still succeeds,
    // because entries are checked when a record is read.
    write_u32_be(&file[78 + 8], uint32_t(file.size() + 10));
    dir.write("b.pdb", file);
    RawPdbFile f;
    ASSERT_EQ(f.open(dir.text_path("b.pdb"), nullptr, nullptr, true), 0);
    uint32_t length = 0;
    EXPECT_EQ(f.read_record(0, &length), nullptr); // ends past the file
    EXPECT_EQ(f.read_record(1, &length), nullptr);
}

TEST(BookFileHelpers, IdentifierIsTheNameAndTheStoredIdBytes)
{
    ScratchFolder dir;
    dir.write("b.pdb", book_with_id().build());
    String id;
    ASSERT_EQ(book_identifier(dir.text_path("b.pdb"), id), 0);
    EXPECT_EQ(text_of(id), "My_Book:1");
    String name;
    identifier_name(id, name);
    EXPECT_EQ(text_of(name), "My_Book");
    PdbImage other = book_with_id();
    // With this creator and type the stored id is passed over: record 0 is unchanged, yet the
    // identifier ends in ":0".
    other.creator = "REAd";
    other.type = "TEXt";
    dir.write("o.pdb", other.build());
    ASSERT_EQ(book_identifier(dir.text_path("o.pdb"), id), 0);
    EXPECT_EQ(text_of(id), "My_Book:0");
    EXPECT_EQ(book_identifier(String(u""), id), 1);
    PdbImage tiny = book_with_id();
    // Twenty bytes end before the id at byte 32, which has its own error code, 7.
    tiny.records[0].resize(20);
    dir.write("t.pdb", tiny.build());
    char raw[32];
    uint32_t n = 0, value = 0;
    EXPECT_EQ(read_book_name_and_id(dir.text_path("t.pdb"), raw, &n, &value), 7);
    dir.write("s.pdb", Bytes(89, 0));
    EXPECT_EQ(read_book_name_and_id(dir.text_path("s.pdb"), raw, &n, &value), 1);
}

TEST(BookFileHelpers, Record0IsRewrittenOnlyAtItsOwnLength)
{
    ScratchFolder dir;
    dir.write("b.pdb", book_with_id().build());
    std::vector<uint8_t> r0;
    ASSERT_TRUE(read_record0(dir.text_path("b.pdb"), r0));
    ASSERT_EQ(r0.size(), 40u);
    Bytes changed(40, 0x33);
    EXPECT_EQ(rewrite_record0(dir.text_path("b.pdb"), changed.data(), 39, four_cc("QUIL")), 1);
    // Passing this creator changes the type too: both header fields, type at 60 and creator at 64,
    // are rewritten along with the record.
    EXPECT_EQ(rewrite_record0(dir.text_path("b.pdb"), changed.data(), 40, four_cc("REAd")), 0);
    ASSERT_TRUE(read_record0(dir.text_path("b.pdb"), r0));
    EXPECT_EQ(r0, changed);
    Bytes file = dir.read("b.pdb");
    EXPECT_EQ(std::string((char*)&file[60], 8), "TEXtREAd");
}

} // namespace
} // namespace quil
