// The resampler: areas averaged when shrinking, bilinear steps when
// growing, flat colours kept exactly, sizes beyond the limit refused.
#include "platform/image/picture.h"

#include <gtest/gtest.h>

namespace quil::platform {
namespace {

// The first row sets the width, so there must be at least one row and none may be longer than the
// first.
Surface from_rows(std::initializer_list<std::initializer_list<uint32_t>> rows)
{
    Surface s(int32_t(rows.begin()->size()), int32_t(rows.size()));
    int32_t y = 0;
    for (const auto& r : rows) {
        int32_t x = 0;
        for (uint32_t p : r)
            s.row(y)[x++] = p;
        ++y;
    }
    return s;
}

TEST(Resample, ShrinkingAveragesTheAreaEachPixelCovers)
{
    // In the second case each target pixel covers one and a half source pixels: (0x00 + 0x60 / 2)
    // / 1.5 = 0x20 and (0x60 / 2 + 0xC0) / 1.5 = 0xA0. Averages of 127.5 are expected to round up
    // to 0x80.
    const struct {
        const char* label;
        Surface source;
        int32_t w, h;
        Surface want;
    } cases[] = {
        {"halves", from_rows({{0xFF000000, 0xFFFFFFFF}, {0xFFFFFFFF, 0xFF000000}}), 1, 1,
            from_rows({{0xFF808080}})},
        {"three into two: a third of the middle each way",
            from_rows({{0xFF000000, 0xFF606060, 0xFFC0C0C0}}), 2, 1,
            from_rows({{0xFF202020, 0xFFA0A0A0}})},
        {"alpha averaged like a colour", from_rows({{0x00000000, 0xFF0000FF}}), 1, 1,
            from_rows({{0x80000080}})},
        {"same size: unchanged", from_rows({{0xFF123456, 0xFF654321}}), 2, 1,
            from_rows({{0xFF123456, 0xFF654321}})},
    };
    for (const auto& c : cases) {
        Surface out;
        ASSERT_TRUE(resample(c.source, c.w, c.h, out)) << c.label;
        EXPECT_EQ(out, c.want) << c.label << std::hex << " got " << out.pixel(0, 0);
    }
}

TEST(Resample, GrowingStepsBetweenNeighboursAndKeepsTheEdges)
{
    Surface out;
    // A quarter of 255 is 63.75, rounded to 0x40, and three quarters are 191.25, rounded to 0xBF.
    ASSERT_TRUE(resample(from_rows({{0xFF000000, 0xFFFFFFFF}}), 4, 1, out));
    // Centres at -0.25, 0.25, 0.75, 1.25 of the source: clamped, then a quarter steps.
    EXPECT_EQ(out, from_rows({{0xFF000000, 0xFF404040, 0xFFBFBFBF, 0xFFFFFFFF}}));
}

TEST(Resample, AFlatColourStaysExactAtAnySize)
{
    Surface flat(97, 61, 0xFF3C7A11);
    // The sizes shrink both ways, shrink one way only and grow both ways. Weights that do not add
    // up to exactly one would shift a channel by a step.
    for (auto [w, h] : {std::pair {13, 7}, {97, 1}, {1, 61}, {200, 150}, {40, 60}}) {
        Surface out;
        ASSERT_TRUE(resample(flat, w, h, out));
        EXPECT_EQ(out, Surface(w, h, 0xFF3C7A11)) << w << " x " << h;
    }
}

TEST(Resample, EmptySourcesAndHugeTargetsAreRefused)
{
    // The target starts with pixels in it, so finding it empty shows that a refused call clears
    // it.
    Surface out(3, 3);
    EXPECT_FALSE(resample(Surface(), 10, 10, out));
    EXPECT_TRUE(out.is_empty());
    EXPECT_FALSE(resample(Surface(2, 2), 40000, 40000, out));
    // Widened 40,000 times while as tall as it is: the rows across alone exceed the limit.
    EXPECT_FALSE(resample(Surface(1, 20000), 40000, 1, out));
    // This source has as many pixels as the refused one above, but here both passes shrink.
    EXPECT_TRUE(resample(Surface(20000, 1), 1, 1, out));
    EXPECT_FALSE(resample(Surface(2, 2), 0, 5, out));
    EXPECT_FALSE(resample(Surface(2, 2), -3, 5, out));
}

} // namespace
} // namespace quil::platform
