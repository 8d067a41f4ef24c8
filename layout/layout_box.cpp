// Box decorations (borders, paddings, spacings and their inheritance from
// table to row to cell) and the flagged size list of the table arithmetic.
#include "layout/layout_box.h"

namespace quil {

void BoxSide::take_stronger(const BoxSide& other)
{
    // Width sits above the style, so one comparison orders by width first.
    if (other.border > border) {
        border = other.border;
        border_colour = other.border_colour;
    }
}

void BoxDecoration::set_borders(uint32_t style, int32_t width, Colour colour)
{
    // A BORDER beyond what a side holds is the widest border, not a wrapped one.
    if (width < 0)
        width = 0;
    if (width > BoxSide::MAX_BORDER_WIDTH)
        width = BoxSide::MAX_BORDER_WIDTH;
    uint16_t value = uint16_t(uint32_t(width) << 4 | (style & 15u));
    for (BoxSide& side : sides) {
        side.border = value;
        side.border_colour = colour;
    }
}

void BoxDecoration::set_paddings(LayoutLength length)
{
    for (BoxSide& side : sides)
        side.padding = length;
}

void BoxDecoration::set_spacings(LayoutLength length)
{
    for (BoxSide& side : sides)
        side.spacing = length;
}

void BoxDecoration::default_paddings(LayoutLength length)
{
    for (BoxSide& side : sides)
        if (side.padding.is_auto())
            side.padding = length;
}

void BoxDecoration::inherit_from(const BoxDecoration& parent, uint32_t side_mask)
{
    if (background.is_none())
        background = parent.background;
    if (vertical_align == VALIGN_NOT_SET)
        vertical_align = parent.vertical_align;
    for (uint32_t i = 0; i < 4; ++i)
        if (side_mask & (1u << i))
            sides[i].take_stronger(parent.sides[i]);
}

bool SizeArray::set(uint32_t i, int32_t size)
{
    if (i == UINT32_MAX || !m_sizes.reserve(i + 1))
        return false;
    // Elements skipped on the way are sizes of 0.
    for (uint32_t k = m_sizes.count(); k < i; ++k)
        *m_sizes.at_extend(k) = 0;
    *m_sizes.at_extend(i) = size;
    return true;
}

int64_t SizeArray::sum_sizes_prefix(uint32_t n) const
{
    if (n > count())
        n = count();
    int64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum += size_at(i);
    return sum;
}

} // namespace quil
