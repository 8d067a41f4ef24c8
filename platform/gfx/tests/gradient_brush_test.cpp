// The gradient brush: its rows, truncated per channel, and the solid brush
// of a band without height.
#include "platform/gfx/gradient_brush.h"

#include <gtest/gtest.h>

namespace quil::platform {
namespace {

TEST(GradientBrushTest, RowsRunFromTopToBottomTruncated)
{
    Brush b = make_gradient_brush(0x000010, 0x102000, 4);
    ASSERT_TRUE(b.pattern);
    ASSERT_EQ(b.pattern->height(), 4);
    // Per channel: top + (bottom - top) * r / 4.
    EXPECT_EQ(colorref_from_argb(b.pattern->pixel(0, 0)), 0x000010u);
    EXPECT_EQ(colorref_from_argb(b.pattern->pixel(0, 1)), 0x04080Cu);
    EXPECT_EQ(colorref_from_argb(b.pattern->pixel(0, 3)), 0x0C1804u);
    EXPECT_FALSE(make_gradient_brush(0x123456, 0, 0).pattern);
}

} // namespace
} // namespace quil::platform
