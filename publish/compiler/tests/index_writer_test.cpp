// The index writer's bytes for small indexes, checked by hand against the
// record layout; collation comparisons; the code table.
#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "database/collation.h"
#include "publish/compiler/index_writer.h"
#include "publish/compiler/tests/record_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::memory_database;
using test::record;

// Writes small indexes into a memory database and compares the raw records with bytes worked out
// by hand, then tests the pool, collation, ligatures and code table on their own. In the layout
// tests the offsets build on each other: a longer name, another tag or a larger entry moves
// everything after it. Entries are added first and take their sorted places when write is called,
// so the records and not the order of adding decide what is expected.
const uint8_t* u8(const char* s)
{
    return reinterpret_cast<const uint8_t*>(s);
}

TEST(IndexWriterLayout, SmallCp1252Index)
{
    auto db = memory_database();
    IndexRecordWriter writer(1252, 0x409);
    writer.set_name(String("ab", 1252));
    int32_t a = -1, b = -1;
    uint32_t v1[1] = {5};
    uint32_t v3[3] = {1, 200, 3};
    // b goes in before a, yet the entry record must hold a first.
    ASSERT_FALSE(writer.add_entry(u8("b"), 1, false, v1, 257, &b));
    // The high byte is the number of values in a group and the low byte the tag: 3 * 256 + 2 is
    // tag 2 with three values, and 257 is tag 1 with one.
    ASSERT_FALSE(writer.add_entry(u8("a"), 1, false, v3, 3 * 256 + 2, &a));
    ASSERT_EQ(writer.write(*db), 0);
    // One header record and one entry record.
    ASSERT_EQ(db->record_count(), 2);

    std::vector<uint8_t> h = record(*db, 0);
    EXPECT_EQ(std::memcmp(h.data(), "INDX", 4), 0);
    EXPECT_EQ(read_be32(&h[4]), 194u); // 192 + name
    EXPECT_EQ(read_be32(&h[8]), 0u); // type
    EXPECT_EQ(read_be32(&h[12]), 0u); // header record
    EXPECT_EQ(read_be32(&h[16]), 2u);
    EXPECT_EQ(read_be32(&h[24]), 1u); // one entry record
    EXPECT_EQ(read_be32(&h[28]), 1252u);
    EXPECT_EQ(read_be32(&h[32]), 0x409u);
    EXPECT_EQ(read_be32(&h[36]), 2u);
    EXPECT_EQ(read_be32(&h[48]), 5u);
    EXPECT_EQ(read_be32(&h[52]), 0u);
    EXPECT_EQ(read_be32(&h[180]), 192u);
    EXPECT_EQ(read_be32(&h[184]), 2u);
    EXPECT_EQ(std::memcmp(&h[192], "ab", 2), 0);
    // TAGX at 194: tag 1 (one value, one-bit mask) before tag 2 (three
    // values), both in one control byte.
    const uint8_t tagx[]
        = {'T', 'A', 'G', 'X', 0, 0, 0, 24, 0, 0, 0, 1, 1, 1, 1, 0, 2, 3, 2, 0, 0, 0, 0, 1};
    // The length 24 is a head of 12 bytes and three items of 4: tag, values per group, mask and
    // end flag. The last item has only the end flag and closes the control byte. The table ends at
    // 218, which is padded to 220.
    EXPECT_EQ(std::memcmp(&h[194], tagx, sizeof tagx), 0);
    // Header entry at 220 (next multiple of 4): last key "b", count 2.
    const uint8_t head_entry[] = {1, 'b', 0, 2};
    EXPECT_EQ(std::memcmp(&h[220], head_entry, 4), 0);
    uint32_t idxt = read_be32(&h[20]);
    // The header entry takes 4 bytes, 220 to 223, so the offset table follows directly.
    EXPECT_EQ(idxt, 224u);
    EXPECT_EQ(std::memcmp(&h[idxt], "IDXT", 4), 0);
    EXPECT_EQ(read_be16(&h[idxt + 4]), 220u);
    uint32_t ordt = read_be32(&h[40]), ligt = read_be32(&h[44]);
    // The mark and one 16-bit offset end at 230, padded to 232.
    EXPECT_EQ(ordt, 232u);
    EXPECT_EQ(std::memcmp(&h[ordt], "ORDT", 4), 0);
    EXPECT_EQ(std::memcmp(&h[ordt + 4], SORT_TABLE_1252, 256), 0);
    // 232 plus a mark of 4 bytes and 256 weights is 492. The ligature part adds 4 and 20 bytes,
    // which gives the record size 516.
    EXPECT_EQ(ligt, 492u);
    EXPECT_EQ(std::memcmp(&h[ligt], "LIGT", 4), 0);
    EXPECT_EQ(std::memcmp(&h[ligt + 4], LIGATURES_1252, 20), 0);
    EXPECT_EQ(h.size(), 516u);

    std::vector<uint8_t> d = record(*db, 1);
    EXPECT_EQ(read_be32(&d[4]), 192u);
    EXPECT_EQ(read_be32(&d[12]), 1u);
    EXPECT_EQ(read_be32(&d[24]), 2u);
    EXPECT_EQ(read_be32(&d[28]), 0xFFFFFFFFu);
    // "a": bit 1 (one group of tag 2), values 1, 200, 3.
    const uint8_t entry_a[] = {1, 'a', 0x02, 0x81, 0x01, 0xC8, 0x83};
    // "b": control bit 0 (tag 1), value 5.
    const uint8_t entry_b[] = {1, 'b', 0x01, 0x85};
    // An entry is the key length, the key, the control byte and the values. Values are stored in
    // groups of seven bits, high bits first, with 0x80 on the last byte: 200 is 1 * 128 + 72, so
    // 0x01 and then 0x48 with the end bit, 0xC8.
    EXPECT_EQ(std::memcmp(&d[192], entry_a, sizeof entry_a), 0);
    EXPECT_EQ(std::memcmp(&d[199], entry_b, sizeof entry_b), 0);
    uint32_t didxt = read_be32(&d[20]);
    // The entries take 7 and 4 bytes from 192 and end at 203, padded to 204. The mark and two
    // offsets add 8 bytes, hence 212.
    EXPECT_EQ(didxt, 204u);
    EXPECT_EQ(read_be16(&d[didxt + 4]), 192u);
    EXPECT_EQ(read_be16(&d[didxt + 6]), 199u);
    EXPECT_EQ(d.size(), 212u);
}

TEST(IndexWriterLayout, ThreeGroupsTakeAnExplicitLength)
{
    auto db = memory_database();
    IndexRecordWriter writer(1252, 0x409);
    int32_t e = -1, f = -1;
    uint32_t v[2] = {7, 8};
    // x gets three groups of two values and y two groups. The mask of this tag has two bits, and
    // its highest value, 3, announces an explicit length, so only y can have its groups counted in
    // the control byte.
    writer.add_entry(u8("x"), 1, false, v, 2 * 256 + 6, &e);
    writer.add_values(e, v, 2 * 256 + 6);
    writer.add_values(e, v, 2 * 256 + 6);
    writer.add_entry(u8("y"), 1, false, v, 2 * 256 + 6, &f);
    writer.add_values(f, v, 2 * 256 + 6);
    ASSERT_EQ(writer.write(*db), 0);
    std::vector<uint8_t> d = record(*db, 1);
    // x: all-ones mask, explicit length 6, then six values.
    const uint8_t entry_x[] = {1, 'x', 0x03, 0x86, 0x87, 0x88, 0x87, 0x88, 0x87, 0x88};
    EXPECT_EQ(std::memcmp(&d[192], entry_x, sizeof entry_x), 0);
    const uint8_t entry_y[] = {1, 'y', 0x02, 0x87, 0x88, 0x87, 0x88};
    // The entry of x is 10 bytes long, so y starts at 202.
    EXPECT_EQ(std::memcmp(&d[202], entry_y, sizeof entry_y), 0);
}

TEST(IndexWriterLayout, NoValuesNoEntriesAndTooLongKeys)
{
    auto db = memory_database();
    IndexRecordWriter empty(1252, 0x409);
    // An index without entries reports -1 and must not leave a header record behind.
    EXPECT_EQ(empty.write(*db), -1);
    EXPECT_EQ(db->record_count(), 0);

    IndexRecordWriter plain(1252, 0x409);
    // One byte more than the length byte of an entry can express.
    std::string key(256, 'k');
    plain.add_entry(u8(key.c_str()), 256, false, nullptr, 0, nullptr);
    EXPECT_EQ(plain.status().condition(), IDX_COND_KEY_TOO_LONG);
    // The long key is noted in the status, but the index is still written.
    ASSERT_EQ(plain.write(*db), 0);
    std::vector<uint8_t> h = record(*db, 0);
    // Without a name the tag table starts at 192, so its length is at 196 and its count of control
    // bytes at 200.
    EXPECT_EQ(read_be32(&h[196]), 12u); // TAGX without items
    EXPECT_EQ(read_be32(&h[200]), 0u);
    std::vector<uint8_t> d = record(*db, 1);
    EXPECT_EQ(d[192], 255); // cut to 255 bytes
}

TEST(IndexWriterGrouping, SubEntriesAndHomographNumbers)
{
    auto db = memory_database();
    IndexRecordWriter writer(1252, 0x409);
    int32_t main = -1, sub = -1;
    writer.add_entry(u8("run"), 3, false, nullptr, 0, &main);
    writer.add_entry(u8("run, up"), 7, false, nullptr, 0, &sub);
    // The indent makes this entry a sub-entry of run, which is what brings in tag 3.
    writer.set_indent(sub, 1);
    std::vector<int32_t> same;
    // Seventeen equal keys go one past the point where the numbering starts again: the 16th gets 0
    // and the 17th gets 1.
    for (int i = 0; i < 17; ++i) {
        int32_t e = -1;
        writer.add_entry(u8("set"), 3, true, nullptr, 0, &e);
        writer.set_style(e, false, false, false, false, true);
        same.push_back(e);
    }
    ASSERT_EQ(writer.write(*db), 0);
    // Read the values straight from the record: tag 3 of "run, up" is 5.
    std::vector<uint8_t> d = record(*db, 1);
    uint32_t idxt = read_be32(&d[20]);
    // The offset table lists 16-bit offsets after its 4-byte mark, in sorted order: 0 is run, 1 is
    // its sub-entry, and the equal keys begin at 2.
    auto entry = [&](uint32_t i) { return &d[read_be16(&d[idxt + 4 + 2 * i])]; };
    const uint8_t* e1 = entry(1);
    ASSERT_EQ(e1[0], 7);
    // Byte 8 is the control byte, after the length byte and 7 key bytes, and the values start at
    // 9.
    EXPECT_EQ(e1[8] & 0x01, 0x01); // tag 3 present
    // Last value byte holds 5 with its end bit.
    EXPECT_EQ(e1[9], 0x85);
    // The 16th "set" is numbered 0, the 17th 1: style 32 x number.
    const uint8_t* e16 = entry(2 + 15);
    const uint8_t* e17 = entry(2 + 16);
    // One length byte, three key bytes and one control byte put the first value at 5. Number 0
    // leaves just the end bit, and number 1 adds 32.
    EXPECT_EQ(e16[5], 0x80);
    EXPECT_EQ(e17[5], 0x80 | 32);
}

TEST(IndexWriterPool, SharedStrings)
{
    IndexRecordWriter writer(1252, 0x409);
    uint32_t length = 0;
    int32_t a = writer.add_pool_text(String("shared", 1252), &length);
    int32_t b = writer.add_pool_text(String("shared", 1252), &length);
    EXPECT_EQ(a, b);
    EXPECT_EQ(length, 6u);
    // Equal bytes added as raw data do not share the place of the text.
    EXPECT_NE(writer.add_pool_data(u8("shared"), 6), a);
}

TEST(Collation, CompareCases)
{
    struct Case {
        const char* a;
        const char* b;
        uint32_t limit;
        int result;
    };
    // A limit of 0 compares whole keys. With limit 2 the results are those of comparing a with the
    // first two letters of b: abc is longer than ab and gives 1, while ab equals it and gives 0.
    // Some literals are split because a hex escape would otherwise take in the following c or E as
    // a further digit.
    const Case cases[] = {
        {"Ecole",
            "\xC9"
            "cole",
            0, 0},
        {"ab", "a-b", 0, 0},
        {"ab", "abc", 0, -1},
        {"abc", "ab", 0, 1},
        {"abc", "abd", 2, 1},
        {"ab", "abd", 2, 0},
        {"", "", 0, 0},
        {"b", "a", 0, 1},
        {"\x01"
         "E",
            "oe", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collation_compare(u8(c.a), uint32_t(std::strlen(c.a)), u8(c.b),
                      uint32_t(std::strlen(c.b)), SORT_TABLE_1252, 256, c.limit),
            c.result)
            << c.a << " / " << c.b;
}

// Keys that begin alike for up to 40 bytes (ignorable marks, case and
// accents in the shared part or just after it) compare as their weight
// sequences do: the shared bytes never change the outcome.
TEST(Collation, KeysWithLongSharedBeginningsCompareByTheirWeights)
{
    // A plain model of the comparison: bytes of weight 0 are dropped and the rest compared as a
    // list, where a list that is the beginning of another is the smaller one.
    auto weights = [](const std::string& k) {
        std::vector<uint32_t> w;
        for (unsigned char c : k)
            if (SORT_TABLE_1252[c] != 0)
                w.push_back(SORT_TABLE_1252[c]);
        return w;
    };
    const char alphabet[] = {'a', 'b', 'A', '-', '\xC9', 'e', 'z', '\''};
    // The fixed seed gives the same keys on every run, so a failure can be repeated.
    std::mt19937 rng(99);
    auto piece = [&](size_t n) {
        std::string p;
        for (size_t i = 0; i < n; ++i)
            p.push_back(alphabet[rng() % sizeof alphabet]);
        return p;
    };
    for (int round = 0; round < 4000; ++round) {
        // The shared part has 0 to 40 bytes and each tail 0 to 3, so equal keys and keys that
        // begin one another occur too.
        const std::string shared = piece(rng() % 41);
        const std::string a = shared + piece(rng() % 4);
        const std::string b = shared + piece(rng() % 4);
        const std::vector<uint32_t> wa = weights(a), wb = weights(b);
        const int expect = wa < wb ? -1 : wb < wa ? 1 : 0;
        EXPECT_EQ(collation_compare(u8(a.c_str()), uint32_t(a.size()), u8(b.c_str()),
                      uint32_t(b.size()), SORT_TABLE_1252, 256, 0),
            expect)
            << a << " / " << b;
    }
}

TEST(Collation, LigatureConversionBothWays)
{
    // One ligature: the two letters, the byte stored for them and a closing zero.
    const uint8_t table[4] = {'o', 'e', 0x9C, 0};
    uint8_t out[8];
    uint32_t cap = sizeof out;
    convert_ligatures(u8("oex"), 3, out, cap, table, 1, LIGATURES_TO_STORED);
    ASSERT_EQ(cap, 2u);
    EXPECT_EQ(out[0], 0x9C);
    // cap is the room in out on entry and the length written on return. It holds 2 now, too little
    // for the three letters, so it is set again.
    cap = sizeof out;
    const uint8_t stored[] = {0x9C, 'x'};
    convert_ligatures(stored, 2, out, cap, table, 1, LIGATURES_TO_TEXT);
    ASSERT_EQ(cap, 3u);
    EXPECT_EQ(std::memcmp(out, "oex", 3), 0);
}

TEST(CodeTable, FirstLatinKeyBringsTheBlocks)
{
    IndexCodeTable table;
    uint8_t out[16];
    // length is also both room and result, so it is set again before later calls.
    uint32_t length = sizeof out;
    bool full = false;
    EXPECT_FALSE(table.utf8_to_code_units(u8("a"), 1, out, length, full));
    // One one-letter key is enough to bring in the whole set of 113 codes, not just its own.
    EXPECT_EQ(table.count(), 113u);
    EXPECT_TRUE(table.byte_keys());
    uint32_t a = table.index_of(u'a');
    length = sizeof out;
    table.utf8_to_code_units(u8("A"), 1, out, length, full);
    uint32_t upper = table.index_of(u'A');
    EXPECT_NE(upper, a);
    // Case gives two codes but one weight, so A and a sort as equals.
    EXPECT_EQ(table.weight(upper), table.weight(a));
    table.add_code(u'Z');
    table.add_code(u' ');
    // Ranking assigns the weights anew after codes were added. The checks below hold the rules it
    // must keep: case stays equal, Z sorts after a, the space counts, and code 0 weighs nothing.
    table.rank_code_table();
    EXPECT_EQ(table.weight(upper), table.weight(a));
    EXPECT_GT(table.weight(table.index_of(u'Z')), table.weight(a));
    EXPECT_NE(table.weight(table.index_of(u' ')), 0);
    EXPECT_EQ(table.weight(0), 0);
    // A Cyrillic letter stays a raw unit and ends one-byte keys.
    length = sizeof out;
    table.utf8_to_code_units(u8("\xD0\xB4"), 2, out, length, full);
    // The two UTF-8 bytes D0 B4 stand for U+0434, written as one 16-bit unit with the high byte
    // first.
    EXPECT_EQ(read_be16(out), 0x0434);
    EXPECT_FALSE(table.byte_keys());
}

} // namespace
} // namespace quil
