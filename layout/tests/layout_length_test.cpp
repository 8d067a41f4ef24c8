// Packed lengths: the bit layout the attribute value parser shares, signed
// values, resolution by unit, and arithmetic that stops at the limits.
#include <gtest/gtest.h>

#include "layout/layout_length.h"
#include "markup/attribute_value.h"

namespace quil {
namespace {

TEST(LayoutLength, BitsAreTheParsedWords)
{
    // The parser's em and percent flags are the unit field, so a parsed
    // WIDTH is a length as it stands.
    uint32_t word = 0;
    ASSERT_TRUE(parse_attribute_value(ATTR_WIDTH, u"3em", 3, word));
    EXPECT_EQ(LayoutLength::from_bits(word), LayoutLength::em(3));
    ASSERT_TRUE(parse_attribute_value(ATTR_WIDTH, u"50%", 3, word));
    EXPECT_EQ(LayoutLength::from_bits(word), LayoutLength::percent(50));
    ASSERT_TRUE(parse_attribute_value(ATTR_WIDTH, u"12", 2, word));
    EXPECT_EQ(LayoutLength::from_bits(word), LayoutLength::pixels(12));

    EXPECT_EQ(LayoutLength::pixels(-5).bits, 0x8FFFFFFBu);
    EXPECT_EQ(LayoutLength::em(2).bits, 0x10000002u);
    EXPECT_EQ(LayoutLength::percent(2).bits, 0x20000002u);
    EXPECT_EQ(LayoutLength::auto_length(1).bits, 0x40000001u);
    EXPECT_TRUE(LayoutLength::auto_length().is_auto());
    EXPECT_EQ(LayoutLength::from_bits(0x30000000u).unit(), LengthUnit::ONE);
}

TEST(LayoutLength, SignedValues)
{
    struct Case {
        uint32_t bits;
        int32_t value;
    };
    const Case cases[] = {
        {0x00000000u, 0},
        {0x0FFFFFFFu, 0x0FFFFFFF}, // the low 28 bits without a sign
        {0x8FFFFFFFu, -1},
        {0x9FFFFFFEu, -2}, // em: the unit bits are read as the sign's extension
        {0x40000007u, 7}, // auto keeps the value beside the flag
        {0x80000000u, -0x10000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(length_value(LayoutLength::from_bits(c.bits)), c.value) << std::hex << c.bits;
}

TEST(LayoutLength, ResolveByUnit)
{
    struct Case {
        const char* what;
        LayoutLength length;
        int32_t em, reference, pixels;
    };
    const Case cases[] = {
        {"pixels", LayoutLength::pixels(17), 12, 600, 17},
        {"em", LayoutLength::em(2), 12, 600, 24},
        {"percent", LayoutLength::percent(50), 12, 601, 300}, // integer division
        {"one", LayoutLength::from_bits(0x30000005u), 12, 600, 1},
        {"bare auto", LayoutLength::auto_length(), 12, 600, 0},
        {"auto with value", LayoutLength::auto_length(1), 12, 600, 1},
        {"negative pixels", LayoutLength::pixels(-5), 12, 600, -5},
        {"negative em", LayoutLength::em(-1), 12, 600, -12},
        {"negative percent", LayoutLength::percent(-10), 12, 600, -60},
        // Past 32 bits the result stays at the limit rather than wrapping.
        {"huge em", LayoutLength::em(LayoutLength::MAX_VALUE), 1000, 0, INT32_MAX},
        {"huge percent", LayoutLength::percent(LayoutLength::MAX_VALUE), 0, INT32_MAX, INT32_MAX},
        {"huge negative em", LayoutLength::em(LayoutLength::MIN_VALUE), 1000, 0, INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_length(c.length, c.em, c.reference), c.pixels) << c.what;
}

TEST(LayoutLength, Combine)
{
    struct Case {
        const char* what;
        LayoutLength a, b;
        int32_t factor;
        LayoutLength out;
    };
    const LayoutLength zero = LayoutLength::pixels(0);
    const Case cases[] = {
        {"same unit adds", LayoutLength::em(1), LayoutLength::em(1), 1, LayoutLength::em(2)},
        {"same unit subtracts", LayoutLength::em(1), LayoutLength::em(3), -1, LayoutLength::em(-2)},
        {"units differ, a has a value", LayoutLength::pixels(10), LayoutLength::em(1), 1,
            LayoutLength::pixels(10)},
        {"units differ, a is 0", zero, LayoutLength::em(1), 1, LayoutLength::em(1)},
        {"auto flag is dropped", LayoutLength::auto_length(2), LayoutLength::pixels(3), 1,
            LayoutLength::pixels(5)},
        // Nested indents stop at the largest length instead of wrapping
        // round to a negative one.
        {"stops at the top", LayoutLength::em(LayoutLength::MAX_VALUE), LayoutLength::em(1), 1,
            LayoutLength::em(LayoutLength::MAX_VALUE)},
        {"stops at the bottom", LayoutLength::em(LayoutLength::MIN_VALUE), LayoutLength::em(1), -1,
            LayoutLength::em(LayoutLength::MIN_VALUE)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(combine_lengths(c.a, c.b, c.factor), c.out) << c.what;

    // Making a length clamps as well.
    EXPECT_EQ(length_value(LayoutLength::pixels(INT32_MAX)), LayoutLength::MAX_VALUE);
    EXPECT_EQ(length_value(LayoutLength::pixels(INT32_MIN)), LayoutLength::MIN_VALUE);
}

} // namespace
} // namespace quil
