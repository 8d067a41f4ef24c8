// Box decorations (borders by strength, paddings, inheritance from table to
// row to cell) and the flagged size list.
#include <gtest/gtest.h>

#include "layout/layout_box.h"

namespace quil {
namespace {

TEST(BoxDecoration, BordersPaddingsSpacings)
{
    BoxDecoration d;
    EXPECT_TRUE(d.background.is_none());
    EXPECT_EQ(d.vertical_align, VALIGN_NOT_SET);
    d.set_borders(0x13, 2, Colour::rgb(1, 2, 3)); // only the low 4 style bits count
    for (const BoxSide& side : d.sides) {
        // A side keeps its border in one word, the width above the low four bits and the style in
        // them: width 2 and style 3 give 2 * 16 + 3 = 35, which border_width() and border_style()
        // take apart again.
        EXPECT_EQ(side.border, 2 * 16 + 3);
        EXPECT_EQ(side.border_width(), 2);
        EXPECT_EQ(side.border_style(), 3u);
        EXPECT_EQ(side.border_colour, Colour::rgb(1, 2, 3));
    }
    // A width beyond what a side holds is the widest border, never a wrapped
    // (thin) one; a negative width is none.
    d.set_borders(1, 100000, Colour::none());
    EXPECT_EQ(d.sides[SIDE_TOP].border_width(), BoxSide::MAX_BORDER_WIDTH);
    d.set_borders(1, -3, Colour::none());
    EXPECT_EQ(d.sides[SIDE_TOP].border_width(), 0);

    d.set_spacings(LayoutLength::pixels(4));
    d.sides[SIDE_LEFT].padding = LayoutLength::pixels(7);
    // Fills just the sides whose padding is still auto, so it can run after a side was set by hand
    // without undoing it; set_paddings below replaces the left side's 7 pixels as well.
    d.default_paddings(LayoutLength::pixels(1));
    EXPECT_EQ(d.sides[SIDE_TOP].padding, LayoutLength::pixels(1));
    EXPECT_EQ(d.sides[SIDE_LEFT].padding, LayoutLength::pixels(7)); // not auto: kept
    EXPECT_EQ(d.sides[SIDE_RIGHT].spacing, LayoutLength::pixels(4));
    d.set_paddings(LayoutLength::em(1));
    EXPECT_EQ(d.sides[SIDE_LEFT].padding, LayoutLength::em(1));
}

TEST(BoxSide, TakeStronger)
{
    struct Case {
        const char* what;
        uint16_t own, other;
        bool taken;
    };
    // The outcomes agree with comparing the packed words as numbers, since the width sits in the
    // high bits: 2 << 4 | 1 = 33 beats 1 << 4 | 5 = 21, and 3 << 4 = 48 holds against 2 << 4 | 15
    // = 47. A tie keeps the side's own.
    const Case cases[] = {
        {"wider", 1 << 4 | 5, 2 << 4 | 1, true},
        {"as wide, greater style", 2 << 4 | 1, 2 << 4 | 3, true},
        {"as wide, same style", 2 << 4 | 3, 2 << 4 | 3, false},
        {"narrower", 3 << 4, 2 << 4 | 15, false},
    };
    for (const Case& c : cases) {
        BoxSide side, other;
        side.border = c.own;
        // Different colours on the two sides show that the colour moves together with the border
        // word, or stays with it.
        side.border_colour = Colour::rgb(1, 1, 1);
        other.border = c.other;
        other.border_colour = Colour::rgb(2, 2, 2);
        side.take_stronger(other);
        EXPECT_EQ(side.border, c.taken ? c.other : c.own) << c.what;
        EXPECT_EQ(
            side.border_colour, Colour::rgb(c.taken ? 2 : 1, c.taken ? 2 : 1, c.taken ? 2 : 1))
            << c.what;
    }
}

TEST(BoxDecoration, InheritFromParent)
{
    BoxDecoration parent;
    parent.background = Colour::rgb(9, 9, 9);
    parent.vertical_align = VALIGN_BOTTOM;
    parent.set_borders(1, 3, Colour::rgb(5, 5, 5));

    BoxDecoration child;
    // Width 4 with style 0 is 64, against the parent's 3 << 4 | 1 = 49, so this side survives; the
    // top side still holds 0 and takes the parent's.
    child.sides[SIDE_LEFT].border = 4 << 4; // stronger than the parent's
    child.inherit_from(parent, 1u << SIDE_TOP | 1u << SIDE_LEFT | 1u << SIDE_BOTTOM);
    EXPECT_EQ(child.background, Colour::rgb(9, 9, 9));
    EXPECT_EQ(child.vertical_align, VALIGN_BOTTOM);
    EXPECT_EQ(child.sides[SIDE_TOP].border, 3 << 4 | 1);
    EXPECT_EQ(child.sides[SIDE_LEFT].border, 4 << 4);
    EXPECT_EQ(child.sides[SIDE_BOTTOM].border_colour, Colour::rgb(5, 5, 5));
    EXPECT_EQ(child.sides[SIDE_RIGHT].border, 0); // not in the mask

    // Own values stay.
    BoxDecoration own;
    own.background = Colour::rgb(1, 0, 0);
    own.vertical_align = VALIGN_TOP;
    own.inherit_from(parent, ALL_SIDES);
    EXPECT_EQ(own.background, Colour::rgb(1, 0, 0));
    EXPECT_EQ(own.vertical_align, VALIGN_TOP);
    // Borders are weighed side by side even where the background and alignment are the child's
    // own: this side held 0, so the parent's 49 wins.
    EXPECT_EQ(own.sides[SIDE_RIGHT].border, 3 << 4 | 1);
}

TEST(LayoutBox, NewRecords)
{
    TableBox table;
    EXPECT_EQ(table.cell_padding.bits, 0x40000001u); // auto with value 1
    EXPECT_TRUE(table.box.width_spec.is_auto());
    EXPECT_TRUE(table.box.height_spec.is_auto());
    CellBox cell;
    EXPECT_EQ(cell.column_span, 1u);
    EXPECT_EQ(cell.row_span, 1u);
}

TEST(SizeArray, FlagsSumsCopies)
{
    SizeArray a;
    ASSERT_TRUE(a.append(10));
    // The flag lives in the same word as the size: at() gives the word with it, size_at() and the
    // sums without it.
    ASSERT_TRUE(a.append(20 | SIZE_AUTO));
    ASSERT_TRUE(a.set(40, 5)); // the elements skipped are 0
    EXPECT_EQ(a.count(), 41u);
    EXPECT_EQ(a.at(7), 0);
    EXPECT_TRUE(a.is_auto(1));
    EXPECT_EQ(a.size_at(1), 20);
    EXPECT_EQ(a.at(1), 20 | SIZE_AUTO);
    EXPECT_EQ(strip_auto(20 | SIZE_AUTO), 20);
    // 10 + 20 + 5: the flag on element 1 adds nothing, nor do the 38 zeros that set(40, 5) put in
    // between.
    EXPECT_EQ(a.sum_sizes(), 35);
    EXPECT_EQ(a.sum_sizes_prefix(2), 30);
    // A prefix longer than the list ends at the last element.
    EXPECT_EQ(a.sum_sizes_prefix(100), 35);
    EXPECT_TRUE(is_percent(LayoutLength::percent(3)));
    EXPECT_FALSE(is_percent(LayoutLength::em(3)));

    SizeArray b;
    ASSERT_TRUE(b.copy_from(a));
    EXPECT_EQ(b.count(), 41u);
    EXPECT_EQ(b.at(1), 20 | SIZE_AUTO);
    SizeArray c;
    // Moves the elements out, so b is empty afterwards.
    c.take_from(b);
    EXPECT_EQ(b.count(), 0u);
    EXPECT_EQ(c.sum_sizes(), 35);
}

} // namespace
} // namespace quil
