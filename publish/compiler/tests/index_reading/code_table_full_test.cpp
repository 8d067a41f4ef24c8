// A UTF-16 index whose code table is full: a new character whose own code
// would be a table index is refused with its key, the rest read back as
// written.
#include "testsupport/dictionary/dictionary_fixture.h"

#include "core/text/code_page.h"
#include "publish/compiler/index_writer.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using namespace testing_dictionary;

std::string utf8_of(char16_t c)
{
    uint8_t buf[4];
    uint32_t n = utf8_encode(c, buf);
    return std::string(reinterpret_cast<char*>(buf), n);
}

TEST(CodeTableFull, CollidingCharacterIsRefusedOthersReadBack)
{
    IndexRecordWriter writer(CODEPAGE_UTF16, 0x411);
    std::vector<char16_t> stored;
    std::vector<char16_t> candidates;
    // Characters of the fold tables that keys keep as they are (kana have
    // prolonged-mark forms of their own).
    for (char16_t c = 0x3100; c < 0x3180; ++c)
        candidates.push_back(c);
    for (char16_t c = 0xFF01; c <= 0xFF5F; ++c)
        candidates.push_back(c);
    for (char16_t c = 0x100; c < 0x300; ++c)
        candidates.push_back(c);
    size_t next = 0;
    while (!writer.code_table().full() && next < candidates.size()) {
        char16_t c = candidates[next++];
        if (writer.code_table().index_of(c) >= 0
            && writer.code_table().count() >= IndexCodeTable::CAPACITY)
            continue;
        std::string key = utf8_of(c);
        int32_t e = -1;
        if (!writer.add_entry(bytes_of(key), uint32_t(key.size()), true, nullptr, 0, &e) && e >= 0)
            stored.push_back(c);
    }
    ASSERT_TRUE(writer.code_table().full());
    // A Latin character the table lacks: its own code is below 768. (The
    // ligatures OE and oe are stored as two table characters.)
    char16_t lost = 0;
    for (char16_t c = 0x100; c < 0x300 && !lost; ++c)
        if (writer.code_table().index_of(c) < 0 && c != 0x152 && c != 0x153)
            lost = c;
    ASSERT_NE(lost, 0);
    uint32_t before = writer.entry_count();
    std::string key = utf8_of(lost);
    int32_t e = 7;
    EXPECT_TRUE(writer.add_entry(bytes_of(key), uint32_t(key.size()), true, nullptr, 0, &e));
    EXPECT_EQ(e, -1);
    EXPECT_EQ(writer.entry_count(), before);
    EXPECT_EQ(writer.status().error(), IDX_ERR_CODE_TABLE_FULL);
    // A character above 767 the table lacks keeps its own code, above every table index.
    char16_t kept = 0;
    for (char16_t c = 0x3180; c <= 0x31FE && !kept; ++c)
        if (writer.code_table().index_of(c) < 0)
            kept = c;
    ASSERT_NE(kept, 0);
    key = utf8_of(kept);
    ASSERT_FALSE(writer.add_entry(bytes_of(key), uint32_t(key.size()), true, nullptr, 0, &e));
    stored.push_back(kept);

    auto db = memory_database();
    int32_t header = writer.write(*db);
    ASSERT_GE(header, 0);
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_FALSE(table->open_index(db.get(), header));
    EXPECT_EQ(table->header().total_entries, stored.size());
    std::vector<char16_t> read;
    IndexPosition p = table->number_to_position(0);
    for (uint32_t i = 0; i < table->header().total_entries; ++i) {
        SharedWString text;
        ASSERT_FALSE(table->key_text(p, text));
        ASSERT_EQ(text.length(), 1u);
        read.push_back(text[0]);
        if (table->move_position(p, 1) != 0)
            break;
    }
    std::sort(read.begin(), read.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(read, stored);
    EXPECT_EQ(std::count(read.begin(), read.end(), lost), 0);
    table.reset();
}

} // namespace
} // namespace quil
