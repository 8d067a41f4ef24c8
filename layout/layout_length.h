// LayoutLength: the packed 32-bit length of the layout style records and
// table boxes: a 28-bit two's-complement value with its sign in bit 31, a
// unit in bits 28-29 (pixels, em, percent, or one) and a no-value flag in
// bit 30. The attribute value parser writes the same bits for WIDTH, HEIGHT
// and the other lengths of page markup, so a parsed word is a length as it
// stands. Plain values, shared by every thread.
#pragma once

#include <cstdint>

namespace quil {

enum class LengthUnit : uint32_t {
    PIXELS = 0,
    EM = 1,
    PERCENT = 2,
    ONE = 3, // always resolves to 1
};

struct LayoutLength {
    static constexpr uint32_t VALUE_BITS = 0x0FFFFFFFu;
    static constexpr uint32_t UNIT_SHIFT = 28;
    static constexpr uint32_t UNIT_BITS = 0x30000000u;
    static constexpr uint32_t AUTO = 0x40000000u; // no value given
    static constexpr uint32_t SIGN = 0x80000000u;
    // The values a length can hold; arithmetic on lengths stops at these.
    static constexpr int32_t MAX_VALUE = 0x07FFFFFF;
    static constexpr int32_t MIN_VALUE = -0x08000000;

    uint32_t bits = 0;

    static constexpr LayoutLength from_bits(uint32_t word) { return LayoutLength {word}; }
    // The value is clamped to the range a length holds.
    static LayoutLength make(int32_t value, LengthUnit unit);
    static LayoutLength pixels(int32_t value) { return make(value, LengthUnit::PIXELS); }
    static LayoutLength em(int32_t value) { return make(value, LengthUnit::EM); }
    static LayoutLength percent(int32_t value) { return make(value, LengthUnit::PERCENT); }
    // No value given; resolves to value (0 for a bare auto).
    static LayoutLength auto_length(int32_t value = 0)
    {
        return LayoutLength {pixels(value).bits | AUTO};
    }

    LengthUnit unit() const { return LengthUnit((bits & UNIT_BITS) >> UNIT_SHIFT); }
    bool is_auto() const { return (bits & AUTO) != 0; }
    bool is_percent() const { return unit() == LengthUnit::PERCENT; }
    bool operator==(const LayoutLength&) const = default;
};

// The signed value (the unit and flag bits read as the sign's extension).
int32_t length_value(LayoutLength length);
// Pixels: em is the font size of the text in question, reference the length
// a percentage is a share of. Results beyond 32 bits stop at the limits.
int32_t resolve_length(LayoutLength length, int32_t em, int32_t reference);
// a + factor * b when both have one unit (the sum stops at the limits of a
// length); otherwise a when its value is not 0, else b.
LayoutLength combine_lengths(LayoutLength a, LayoutLength b, int32_t factor);

// A 64-bit result brought into the 32-bit range.
inline int32_t clamp_to_int32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

} // namespace quil
