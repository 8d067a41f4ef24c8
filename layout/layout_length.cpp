// The packed length: its value, resolution to pixels and arithmetic.
#include "layout/layout_length.h"

namespace quil {

LayoutLength LayoutLength::make(int32_t value, LengthUnit unit)
{
    if (value > MAX_VALUE)
        value = MAX_VALUE;
    if (value < MIN_VALUE)
        value = MIN_VALUE;
    uint32_t v = uint32_t(value);
    return LayoutLength {(v & VALUE_BITS) | (v & SIGN) | uint32_t(unit) << UNIT_SHIFT};
}

int32_t length_value(LayoutLength length)
{
    if (length.bits & LayoutLength::SIGN)
        return int32_t(length.bits | ~LayoutLength::VALUE_BITS);
    return int32_t(length.bits & LayoutLength::VALUE_BITS);
}

int32_t resolve_length(LayoutLength length, int32_t em, int32_t reference)
{
    // The value is taken with its sign: a negative length (a parent's
    // indent less the default) resolves to negative pixels, not to the
    // unit bits read as a number.
    int64_t v = length_value(length);
    switch (length.unit()) {
    case LengthUnit::PIXELS:
        return int32_t(v);
    case LengthUnit::EM:
        return clamp_to_int32(v * em);
    case LengthUnit::PERCENT:
        return clamp_to_int32(int64_t(reference) * v / 100);
    case LengthUnit::ONE:
        break;
    }
    return 1;
}

LayoutLength combine_lengths(LayoutLength a, LayoutLength b, int32_t factor)
{
    if (a.unit() == b.unit()) {
        // Nested indents add up step by step; past the range the sum stays
        // at its end rather than wrapping to the other side.
        int64_t sum = int64_t(length_value(a)) + int64_t(factor) * length_value(b);
        int32_t v = sum > LayoutLength::MAX_VALUE ? LayoutLength::MAX_VALUE
            : sum < LayoutLength::MIN_VALUE       ? LayoutLength::MIN_VALUE
                                                  : int32_t(sum);
        return LayoutLength::make(v, a.unit());
    }
    return length_value(a) != 0 ? a : b;
}

} // namespace quil
