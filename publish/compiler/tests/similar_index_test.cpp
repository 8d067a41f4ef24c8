// The writer's similar-word settings and the word-rule tables of a
// dictionary header, read from the written records byte by byte.
#include "core/base/byte_order.h"
#include "core/text/string.h"
#include "publish/compiler/index_writer.h"
#include "publish/compiler/tests/record_fixture.h"
#include "publish/compiler/word_rule_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::memory_database;
using test::record;

// Sets up index writers with and without similar-word search, adds a few words and checks the
// return values, the status and the bytes of the header record. The calls here return true on
// failure, hence the many EXPECT_FALSE on success. enable_similar_words has to come before the
// first key, because a changed request after it is refused. After write, record 0 is the header,
// followed by the entry records and then by the records of the similar-word index.
void add_words(IndexRecordWriter& writer, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        ASSERT_FALSE(writer.add_entry(reinterpret_cast<const uint8_t*>(w), uint32_t(std::strlen(w)),
            false, nullptr, 0, nullptr));
}

TEST(SimilarWordSettings, EnableRules)
{
    RawRecordIndexWriter raw(1252, 0x409);
    EXPECT_TRUE(raw.enable_similar_words(true, false)); // type 3 has none

    IndexRecordWriter plain(1252, 0x409);
    // Asking for neither feature succeeds and creates nothing, while asking for word rules alone
    // also creates the similar-word index.
    EXPECT_FALSE(plain.enable_similar_words(false, false));
    EXPECT_EQ(plain.similar_index(), nullptr);
    EXPECT_FALSE(plain.enable_similar_words(false, true)); // word rules imply similar
    ASSERT_NE(plain.similar_index(), nullptr);
    EXPECT_TRUE(plain.word_rule_keys());
    EXPECT_TRUE(plain.word_rules().loaded());
    EXPECT_EQ(plain.status().condition(), 0);
    add_words(plain, {"house"});
    // The same request again is fine; a different one after the first key is not.
    EXPECT_FALSE(plain.enable_similar_words(true, true));
    EXPECT_TRUE(plain.enable_similar_words(true, false));
    EXPECT_EQ(plain.status().error(), IDX_ERR_SIMILAR_CHANGED);

    IndexRecordWriter late(1252, 0x409);
    add_words(late, {"house"});
    // The refusal leaves the writer without a similar-word index, so a late request does not take
    // effect halfway.
    EXPECT_TRUE(late.enable_similar_words(true, false));
    EXPECT_EQ(late.status().error(), IDX_ERR_SIMILAR_CHANGED);
    EXPECT_EQ(late.similar_index(), nullptr);

    // French has no rule tables of its own: the call succeeds with the English ones and leaves a
    // condition in the status. Spanish, 0x0C0A, gets its own tables.
    IndexRecordWriter french(1252, 0x040C);
    EXPECT_FALSE(french.enable_similar_words(true, true));
    EXPECT_EQ(french.status().condition(), IDX_COND_NO_WORD_RULES);
    EXPECT_EQ(french.word_rules().rule_text(), english_word_rules().rules);
    IndexRecordWriter spanish(1252, 0x0C0A);
    EXPECT_FALSE(spanish.enable_similar_words(true, true));
    EXPECT_EQ(spanish.word_rules().rule_text(), spanish_word_rules().rules);
}

TEST(SimilarWordSettings, HeaderCarriesTheRuleTables)
{
    auto db = memory_database();
    IndexRecordWriter writer(1252, 0x409);
    ASSERT_FALSE(writer.enable_similar_words(true, true));
    add_words(writer, {"house", "mouse", "horse", "a"});
    ASSERT_EQ(writer.write(*db), 0);
    std::vector<uint8_t> h = record(*db, 0);
    uint32_t entry_records = read_be32(&h[24]);
    uint32_t similar_records = read_be32(&h[56]);
    EXPECT_GT(similar_records, 1u);
    // The header is one record, so the similar-word index starts at record 1 + entry_records and
    // its records run to the end of the database.
    EXPECT_EQ(db->record_count(), 1 + entry_records + similar_records);
    // The similar-word index is an index of its own right behind.
    std::vector<uint8_t> s = record(*db, uint16_t(1 + entry_records));
    EXPECT_EQ(std::memcmp(s.data(), "INDX", 4), 0);
    EXPECT_EQ(read_be32(&s[12]), 0u);
    EXPECT_EQ(read_be32(&s[60]), 0u); // no rule tables of its own

    struct Table {
        uint32_t field;
        const char* tag;
        const uint8_t* bytes;
        uint32_t length;
    };
    // Each header field holds the offset of a four-byte tag, and the table's bytes begin right
    // after the tag. The field order differs from the record order: SPL3 is found through field
    // 76, behind the fields of SPL4 and SPL5.
    const WordRuleTables& en = english_word_rules();
    const Table tables[]
        = {{60, "SPL1", en.fold, 256}, {64, "SPL2", en.classes, 256}, {76, "SPL3", en.rules, 2317},
            {68, "SPL4", en.key_first, 256}, {72, "SPL5", en.key_next, 256}};
    for (const Table& t : tables) {
        uint32_t at = read_be32(&h[t.field]);
        // A zero offset means that the table is absent. Both bounds are asserted so that the
        // comparisons below stay inside the record.
        ASSERT_GT(at, 0u) << t.tag;
        ASSERT_LE(at + 4 + t.length, h.size()) << t.tag;
        EXPECT_EQ(at % 4, 0u);
        EXPECT_EQ(std::memcmp(&h[at], t.tag, 4), 0) << t.tag;
        EXPECT_EQ(std::memcmp(&h[at + 4], t.bytes, t.length), 0) << t.tag;
    }
    uint32_t spl6 = read_be32(&h[80]);
    ASSERT_LE(spl6 + 4 + 512, h.size());
    EXPECT_EQ(std::memcmp(&h[spl6], "SPL6", 4), 0);
    // SPL6 holds 256 two-byte numbers, one for each byte value. The entry of 'a', 97, lies 194
    // bytes after the tag.
    EXPECT_EQ(read_be16(&h[spl6 + 4 + 2 * 'a']), 0u);
    EXPECT_EQ(read_be16(&h[spl6 + 4 + 2 * 'A']), 0xFFFFu);
    // In record order: SPL1, SPL2, SPL3, SPL4, SPL5, SPL6.
    EXPECT_LT(read_be32(&h[60]), read_be32(&h[64]));
    EXPECT_LT(read_be32(&h[64]), read_be32(&h[76]));
    EXPECT_LT(read_be32(&h[76]), read_be32(&h[68]));
    EXPECT_LT(read_be32(&h[72]), read_be32(&h[80]));
    EXPECT_EQ(read_be32(&h[84]), 2317u);
    EXPECT_EQ(read_be32(&h[88]), 65u);
    EXPECT_EQ(read_be32(&h[92]), 90u);
    EXPECT_EQ(read_be32(&h[96]), 36u);
    // The twelve numbers fill the fields from 100 to 144. They are read as signed because one of
    // them is -90.
    const int32_t weights[] = {130, 120, 90, 60, 40, -90, 1, 4, 7, 13, 50, 4};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(int32_t(read_be32(&h[100 + 4 * i])), weights[i]) << i;
}

TEST(SimilarWordSettings, WithoutRulesTheFieldsStayZero)
{
    auto db = memory_database();
    IndexRecordWriter writer(1252, 0x409);
    ASSERT_FALSE(writer.enable_similar_words(true, false));
    add_words(writer, {"house", "mouse"});
    ASSERT_EQ(writer.write(*db), 0);
    std::vector<uint8_t> h = record(*db, 0);
    EXPECT_GT(read_be32(&h[56]), 0u);
    // The range covers every field that the rule tables fill in the test above, from the first
    // table offset at 60 to the last weight at 144.
    for (uint32_t at = 60; at <= 144; at += 4)
        EXPECT_EQ(read_be32(&h[at]), 0u) << at;

    auto none = memory_database();
    IndexRecordWriter bare(1252, 0x409);
    add_words(bare, {"house"});
    ASSERT_EQ(bare.write(*none), 0);
    // The record's copy is a temporary that lives until the end of this statement, so the pointer
    // into it must not be kept.
    EXPECT_EQ(read_be32(&record(*none, 0)[56]), 0u);
}

} // namespace
} // namespace quil
