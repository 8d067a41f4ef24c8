// A book whose content is plain text opens in a frame at its first page,
// laid out from the plain-text content document.
#include "browser/page_frame.h"

#include "browser/tests/frame_fixture.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

TEST(PlainTextBook, OpensAtItsFirstPageFromThePlainTextDocument)
{
    test::BookFolder folder;
    test::FrameRig rig;
    const std::string plain = folder.write(
        "plain.pdb", test::palmdoc_document("Plain text,\r\nof two lines.", false).build());
    ASSERT_TRUE(rig.open(plain));
    EXPECT_TRUE(rig.controller.messages.empty());
    PageFrame& frame = *rig.frame;
    ASSERT_NE(frame.formatter(), nullptr);
    EXPECT_EQ(frame.current_page(), 1);
    EXPECT_TRUE(frame.page_view_is_content());
    EXPECT_EQ(frame.current_position(), 0);
}

} // namespace
} // namespace quil
