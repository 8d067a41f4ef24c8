// The string table: sorted, found by identifier, blocks of 16.
#include "resources/string_table.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

TEST(StringTable, IsSortedAndFindsTextsByIdentifier)
{
    uint32_t count = 0;
    const StringTableEntry* entries = string_table_entries(&count);
    ASSERT_GT(count, 0u);
    for (uint32_t i = 1; i < count; ++i)
        EXPECT_LT(entries[i - 1].id, entries[i].id);
    ASSERT_NE(string_table_text(5106), nullptr);
    EXPECT_EQ(
        std::u16string(string_table_text(5106)), u"Please wait while loading from memory card");
    EXPECT_EQ(string_table_text(5105), nullptr);
    EXPECT_TRUE(string_table_block_exists(5105)); // same block as 5106
    EXPECT_FALSE(string_table_block_exists(1));
}

} // namespace
} // namespace quil
