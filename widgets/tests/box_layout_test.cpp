// Box layout: sizes of rows and columns, positions by alignment, and boxes
// nested inside boxes.
#include "widgets/box_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace quil {
namespace {

TEST(BoxLayout, ColumnMeasuresItemsSpacingAndMarginAndCentresThem)
{
    Rect a {50, 50, 10, 5}, b {0, 0, 20, 7};
    RectItem ia(a), ib(b);
    BoxLayout column(4, 2, true);
    ASSERT_TRUE(column.add(&ia, BoxLayout::ALIGN_CENTRE));
    ASSERT_TRUE(column.add(&ib, BoxLayout::ALIGN_CENTRE));
    column.measure();
    EXPECT_EQ(column.size().width, 28);
    EXPECT_EQ(column.size().height, 22);
    column.place({0, 0});
    EXPECT_EQ(a.x, 9);
    EXPECT_EQ(a.y, 4);
    EXPECT_EQ(b.x, 4);
    EXPECT_EQ(b.y, 11);
    // Placing moves an item, never resizes it.
    EXPECT_EQ(a.width, 10);
    EXPECT_EQ(b.height, 7);
}

TEST(BoxLayout, EmptyBoxesHaveOnlyTheirMarginAcrossTheAxis)
{
    BoxLayout column(3, 5, true), row(3, 5, false);
    column.measure();
    row.measure();
    EXPECT_EQ(column.size().width, 6);
    EXPECT_EQ(column.size().height, 0);
    EXPECT_EQ(row.size().width, 0);
    EXPECT_EQ(row.size().height, 6);
}

struct AlignCase {
    const char* label;
    bool vertical;
    uint8_t alignment;
    Point expected; // of the small item, the box placed at (100, 200)
};

TEST(BoxLayout, AlignmentPlacesItemsAcrossTheAxis)
{
    // Items 10x5 and 20x7, margin 4, spacing 2: the column is 28x22, the row
    // 40x15; the small item comes second.
    const AlignCase cases[] = {
        {"column centre", true, BoxLayout::ALIGN_CENTRE, {109, 213}},
        {"column leading is left", true, BoxLayout::ALIGN_LEADING, {104, 213}},
        {"column trailing is right", true, BoxLayout::ALIGN_TRAILING, {114, 213}},
        {"column unknown keeps the previous left", true, 7, {104, 213}},
        {"row centre", false, BoxLayout::ALIGN_CENTRE, {126, 205}},
        {"row leading is top", false, BoxLayout::ALIGN_LEADING, {126, 204}},
        {"row trailing is bottom", false, BoxLayout::ALIGN_TRAILING, {126, 206}},
        {"row unknown keeps the previous top", false, 9, {126, 204}},
    };
    for (const auto& c : cases) {
        Rect big {0, 0, 20, 7}, small {0, 0, 10, 5};
        RectItem ib(big), is(small);
        BoxLayout box(4, 2, c.vertical);
        box.add(&ib, BoxLayout::ALIGN_LEADING);
        box.add(&is, c.alignment);
        box.measure();
        box.place({100, 200});
        EXPECT_EQ(small.x, c.expected.x) << c.label;
        EXPECT_EQ(small.y, c.expected.y) << c.label;
        EXPECT_EQ(box.rect().x, 100) << c.label;
        EXPECT_EQ(box.rect().y, 200) << c.label;
    }
}

TEST(BoxLayout, NestedBoxIsMeasuredAndPlacedWithItsParent)
{
    // A row of two 6x4 icons inside a column under a 30x10 title.
    Rect title {0, 0, 30, 10}, left {0, 0, 6, 4}, right {0, 0, 6, 4};
    RectItem it(title), il(left), ir(right);
    BoxLayout row(0, 3, false);
    row.add(&il, BoxLayout::ALIGN_CENTRE);
    row.add(&ir, BoxLayout::ALIGN_CENTRE);
    BoxLayout column(1, 2, true);
    column.add(&it, BoxLayout::ALIGN_LEADING);
    column.add(&row, BoxLayout::ALIGN_TRAILING);
    column.measure();
    EXPECT_EQ(row.size().width, 15);
    EXPECT_EQ(row.size().height, 4);
    EXPECT_EQ(column.size().width, 32);
    EXPECT_EQ(column.size().height, 18);
    column.place({10, 20});
    EXPECT_EQ(row.rect().x, 10 + 32 - 1 - 15);
    EXPECT_EQ(row.rect().y, 20 + 1 + 10 + 2);
    EXPECT_EQ(left.x, 26);
    EXPECT_EQ(right.x, 26 + 6 + 3);
    EXPECT_EQ(left.y, 33);
}

} // namespace
} // namespace quil
