// Layout areas (remaining height, advance, line origin) and the fixed
// metrics measure.
#include "layout/layout_pass.h"
#include "layout/text_measure.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

TEST(LayoutAreaHeights, PendingHeightsCountOnceAndTheLargerWins)
{
    LayoutArea a = LayoutArea::of({10, 20, 300, 100});
    a.pending[0] = 5;
    a.pending[1] = 8;
    // 100 - 8: the two pending heights overlap rather than add up, which would leave 87.
    EXPECT_EQ(a.remaining_height(), 92);
    EXPECT_EQ(a.line_origin(7).x, 17);
    // The larger pending height already pushes the line down: 20 + 0 used + 8 = 28.
    EXPECT_EQ(a.line_origin(7).y, 28);
    a.advance(12);
    // The pending 8 is spent here with the 12 and then cleared, so the next line does not pay for
    // it again: 100 - 20 = 80.
    EXPECT_EQ(a.used, 20);
    EXPECT_EQ(a.pending[0], 0u);
    EXPECT_EQ(a.pending[1], 0u);
    EXPECT_EQ(a.remaining_height(), 80);
    a.mark_full();
    EXPECT_EQ(a.remaining_height(), 0);
}

TEST(LayoutAreaHeights, HugeValuesStopAtTheLimits)
{
    LayoutArea a = LayoutArea::of({0, INT32_MAX - 1, 10, INT32_MIN + 1});
    a.pending[0] = UINT32_MAX;
    EXPECT_EQ(a.remaining_height(), INT32_MIN);
    a.advance(INT32_MAX);
    EXPECT_EQ(a.used, INT32_MAX);
    EXPECT_EQ(a.line_origin(INT32_MAX).x, INT32_MAX);
}

TEST(FixedMetrics, WidthsAndShiftsFollowTheSize)
{
    FixedMeasure m;
    m.set_font({-20, 0, 1});
    Size s;
    ASSERT_TRUE(m.measure_text(u"abc\u200B", 4, s));
    // Three letters at half the height, 3 * 10; the zero width space adds nothing.
    EXPECT_EQ(s.width, 30);
    EXPECT_EQ(s.height, 20);
    EXPECT_EQ(m.font_ascent(), 15);
    EXPECT_EQ(m.font_descent(), 5);
    m.set_font({-20, uint8_t(POSITION_SUPERSCRIPT << POSITION_SHIFT), 1});
    // Raised by 6 from 15; the subscript below lowers the descent from 5 to 11 alike.
    EXPECT_EQ(m.font_ascent(), 21);
    m.set_font({-20, uint8_t(POSITION_SUBSCRIPT << POSITION_SHIFT | TEXT_BOLD), 1});
    EXPECT_EQ(m.font_descent(), 11);
    // Half of 20, and one pixel more for bold.
    EXPECT_EQ(char_width(m, u'x'), 11);
    m.set_font({0, 0, 1});
    EXPECT_EQ(char_width(m, u'x'), FixedMeasure::BASE_HEIGHT / 2);
    EXPECT_FALSE(m.measure_text(nullptr, 3, s));
}

} // namespace
} // namespace quil
