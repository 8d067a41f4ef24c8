// String-table texts: present, missing inside a block, missing block.
#include "core/files/path_text.h"
#include "core/program/program_folders.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

TEST(ResourceText, TextsByIdentifier)
{
    String out;
    ASSERT_TRUE(load_resource_text(5106, out));
    EXPECT_EQ(out.unit_kind(), UNIT_UTF16);
    EXPECT_EQ(path_to_utf8(out), "Please wait while loading from memory card");
    ASSERT_TRUE(load_resource_text(5105, out));
    EXPECT_TRUE(out.is_empty());
    EXPECT_FALSE(load_resource_text(17, out));
}

} // namespace
} // namespace quil
